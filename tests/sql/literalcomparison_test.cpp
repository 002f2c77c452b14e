// Conditions between two literals that the program decides itself: each
// decision must be the server's answer, and whatever depends on the
// connection's collation goes to the server.
#include <gtest/gtest.h>

#include "cliteralcomparison.h"
#include "sqltestdb.h"

namespace {

class LiteralComparison : public SqlTest {};

TEST_F(LiteralComparison, DecisionsAreTheServersAnswers) {
    const char* decided[] = {
        "1 > 1",        "1 < 5",           "0 > 0",   "-2.5 <= -2.50", "10 >= 9.99",
        "3 = 3.0",      "7 <> 7",          "7 != 8",  "'tea' = 'CAT'", "'tea' = 'tea'",
        "'tea' <> 'x'", "\"a b\" = 'a b'", "'' = ''", "  2   =   2  ", "'' = 'x'",
    };
    for (const char* condition : decided) {
        int truth = -1;
        ASSERT_TRUE(CLiteralComparison::Decide(condition, truth)) << condition;
        EXPECT_EQ(truth, m_db->QueryValue((std::string("SELECT ") + condition).c_str()).ToInt())
            << condition;
    }
}

TEST_F(LiteralComparison, CollationsAndExpressionsAreLeftToTheServer) {
    const char* asked[] = {
        "'Tea' = 'tea'",
        "'tea ' = 'tea'",
        "'a' < 'b'",
        "1 = '1'",
        "'it''s' = 'x'",
        "'a\\'b' = 'x'",
        "'ä' = 'a'",
        "1 + 1 = 2",
        "PRICE > 2",
        "1 > 1 OR 1",
        "'a' = 'a",
        "",
        "1234567890123456 = 1",
        "x",
    };
    for (const char* condition : asked) {
        int truth = -1;
        EXPECT_FALSE(CLiteralComparison::Decide(condition, truth)) << condition;
    }
}

}  // namespace
