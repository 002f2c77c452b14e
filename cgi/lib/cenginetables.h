// CEngineTables: the schema of the tables the engine reads and writes on its
// own (visitors, accounts, addresses, baskets, the shop's countries, payment
// and delivery methods, and the hit counter). A shop whose configuration names
// no script for one of them still works: the engine creates it from here.
// Holds only read-only data; the statements it returns are the caller's.
#pragma once

#include <vector>

#include "cmystr.h"

class CEngineTables {
public:
    // The names of the engine tables, the user table as configured.
    static std::vector<CMyStr> Names(const CMyStr& userTable);
    // The CREATE TABLE statement of table when it is an engine table (the
    // user table being named userTable, compared without regard to case);
    // empty for any other table.
    static CMyStr CreateStatement(const CMyStr& table, const CMyStr& userTable);
};
