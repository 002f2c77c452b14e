// CLiteralComparison: decides, without asking the server, a condition that
// compares two literals ("1 > 1", "'tea' = 'CAT'"), as templates produce
// them once their placeholders are filled. Only the cases every collation
// and MySQL's number rules agree on are decided here; anything else is left
// to the server.
#pragma once

#include "cmystr.h"

class CLiteralComparison {
public:
    // True, with truth set to 1 or 0, when condition is one literal, one of
    // = <> != < > <= >=, and another literal, and the answer does not depend
    // on the connection's collation; false when the server must decide.
    static bool Decide(const CMyStr& condition, int& truth);
};
