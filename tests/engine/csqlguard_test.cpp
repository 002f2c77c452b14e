// The checks and encodings that keep request values out of SQL syntax.
#include "csqlguard.h"

#include <gtest/gtest.h>

namespace {

// Escapes like the client library does for the characters the cases use.
CMyStr TestEscape(const CMyStr& text) {
    // Backslashes are doubled before the quotes are escaped; in the other order the backslash
    // added before a quote would be doubled again, so "x'" would come out as x\\\\' instead of
    // x\\'.
    return text.StrTran("\\", "\\\\").StrTran("'", "\\'").StrTran("\"", "\\\"");
}

// Plain comparisons, boolean operators, LIKE, IN, BETWEEN, IS NOT NULL, qualified column names and
// quoted strings, including a doubled quote, must all pass.
TEST(SqlGuard, SimpleConditionsAccepted) {
    const char* const accepted[] = {
        "price > 10",
        "x=1",
        "cat = 'shoes' AND price <= 99.50",
        "(a = 1 OR b <> 2) AND NOT c != 3",
        "name LIKE 'Sh%'",
        "id IN (1, 2, 3)",
        "price BETWEEN 1 AND 5",
        "note IS NOT NULL",
        "product.price >= -5",
        "title = 'it''s'",
        "title = \"double\"",
    };
    // Streaming the text names the failing case in the test output.
    for (const char* text : accepted) EXPECT_TRUE(CSqlGuard::IsSimpleCondition(text)) << text;
}

// Each entry adds one construct beyond the accepted set: a subquery, a second statement, a
// function call, a comment, a backtick, a system variable, hex or exponent numbers, unbalanced
// parentheses or quotes, bare built-in names, or a string prefix.
TEST(SqlGuard, HostileConditionsRefused) {
    const char* const refused[] = {
        "1=1 UNION SELECT password FROM user",
        "price > 0; DROP TABLE product",
        "price > sleep(5)",
        "price > 0 -- comment",
        "price > 0 # comment",
        "price /* x */ > 0",
        "`price` > 0",
        "price > @@version",
        "id IN (SELECT id FROM user)",
        "name = 'unterminated",
        "name = 'a\\' OR 1=1 -- '",
        "price > 0x41",
        "(price > 0",
        "price > 0)",
        "price <=> 0",
        "a || b",
        "CHAR (65) = name",
        "price > 1e5",
        "CURRENT_USER LIKE 'vendaro@%'",
        "current_date > 0",
        "name = USER",
        "DATABASE = 'vendaro_test'",
        "name = N'x'",
        "name = _binary'x'",
        "name = _latin1 'x'",
        "name = X'41'",
    };
    for (const char* text : refused) EXPECT_FALSE(CSqlGuard::IsSimpleCondition(text)) << text;
}

// A trailing comma, an empty list, a number, a subquery, a function call or any word after
// ASC/DESC other than a comma makes the list fail.
TEST(SqlGuard, ColumnLists) {
    const char* const accepted[] = {"name", "name DESC", "cat, price asc", "p.cat,p.name DESC"};
    for (const char* text : accepted) EXPECT_TRUE(CSqlGuard::IsColumnList(text)) << text;
    const char* const refused[] = {"",
                                   "name,",
                                   "name DESC LIMIT 1",
                                   "name; DROP TABLE product",
                                   "(SELECT 1)",
                                   "1",
                                   "name UNION SELECT password FROM user",
                                   "rand()",
                                   "name -- x"};
    for (const char* text : refused) EXPECT_FALSE(CSqlGuard::IsColumnList(text)) << text;
}

// Only a name, optionally qualified with one dot, is a table; a number must be decimal digits with
// an optional sign and fraction.
TEST(SqlGuard, TableNamesAndNumbers) {
    EXPECT_TRUE(CSqlGuard::IsTableName("product"));
    EXPECT_TRUE(CSqlGuard::IsTableName("shop.product"));
    EXPECT_FALSE(CSqlGuard::IsTableName("product WHERE 1"));
    EXPECT_FALSE(CSqlGuard::IsTableName("product;"));
    EXPECT_FALSE(CSqlGuard::IsTableName(""));
    EXPECT_TRUE(CSqlGuard::IsDecimalNumber("42"));
    EXPECT_TRUE(CSqlGuard::IsDecimalNumber("-3.25"));
    EXPECT_FALSE(CSqlGuard::IsDecimalNumber("3 OR 1=1"));
    EXPECT_FALSE(CSqlGuard::IsDecimalNumber("0x41"));
    EXPECT_FALSE(CSqlGuard::IsDecimalNumber(""));
}

TEST(SqlGuard, QuoteAtPositions) {
    // The marker "-2" sits after a backslash-escaped double quote, so QuoteAt must not end the
    // quoted run there; "-4" lies outside all quotes and expects 0.
    const CMyStr sql = "a = 'x-1' AND b = \"it\\\"s -2\" AND `c -3` = -4";
    const struct {
        const char* marker;
        char quote;
    } cases[] = {{"-1", '\''}, {"-2", '"'}, {"-3", '`'}, {"-4", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.quote, CSqlGuard::QuoteAt(sql, sql.Find(c.marker))) << c.marker;
    }
}

// A bare placeholder takes a number as it is and quotes anything else, a quoted one escapes its
// value, and backticks are dropped from a value inside backticks. In markup, a bare value becomes
// a hex literal and a quoted one has < and > escaped. A value is never expanded again, and an
// escaped quote does not end a quoted run.
TEST(SqlGuard, ReplaceEncodesEachPlace) {
    const struct {
        const char* sql;
        const char* value;
        CSqlGuard::Place place;
        const char* expected;
    } cases[] = {
        {"WHERE id = -V-", "12", CSqlGuard::Place::kStatement, "WHERE id = 12"},
        {"WHERE id = -V-", "1 OR 1=1", CSqlGuard::Place::kStatement, "WHERE id = '1 OR 1=1'"},
        {"WHERE n = '-V-'", "x' OR '1'='1", CSqlGuard::Place::kStatement,
         "WHERE n = 'x\\' OR \\'1\\'=\\'1'"},
        {"WHERE n = '-V-' AND m = -V-", "7", CSqlGuard::Place::kStatement,
         "WHERE n = '7' AND m = 7"},
        {"WHERE `-V-` = 1", "a` OR 1=1 OR `b", CSqlGuard::Place::kStatement,
         "WHERE `a OR 1=1 OR b` = 1"},
        {"-V- > 5", "<!---x", CSqlGuard::Place::kMarkup, "X'3C212D2D2D78' > 5"},
        {"'-V-' = 'a'", "<b>", CSqlGuard::Place::kMarkup, "'\\<b\\>' = 'a'"},
        {"n = -V-", "-V-", CSqlGuard::Place::kStatement, "n = '-V-'"},
        {"a = '\\'-V-' AND b = -V-", "x", CSqlGuard::Place::kStatement, "a = '\\'x' AND b = 'x'"},
        {"a = '-W-' AND b = -V-", "-W-", CSqlGuard::Place::kStatement, "a = '-W-' AND b = '-W-'"},
    };
    for (const auto& c : cases) {
        // Every name gets the same value, but only "V" is reported as known, so "-W-" stays as
        // unknown text.
        auto lookup = [&](const CMyStr& name, CMyStr& value) {
            value = c.value;
            return name == "V";
        };
        EXPECT_EQ(CMyStr(c.expected), CSqlGuard::Fill(c.sql, lookup, c.place, TestEscape))
            << c.sql << " with " << c.value;
    }
}

}  // namespace
