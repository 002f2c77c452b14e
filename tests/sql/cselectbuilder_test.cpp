// The statement builder: conditions, grouping and order of a request joined
// to a statement as text, without a connection.
#include "cselectbuilder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A statement completed at its end keeps its own text as written.
TEST(SelectBuilder, ConditionsGoBeforeTheClausesAfterWhere) {
    // AddCondition joins its text with AND after the WHERE of the outer statement, or adds a WHERE
    // before GROUP BY, ORDER BY or LIMIT. A WHERE holding OR is put in parentheses first. Keywords
    // inside subqueries, quoted strings with escaped quotes, or longer words such as BORDER are
    // not taken as clauses. The text around the insertion is kept as is, so "product " gains a
    // second space.
    const struct {
        const char* sql;
        const char* joined;
    } cases[] = {
        {"SELECT * FROM product ", "SELECT * FROM product  WHERE (c)"},
        {"SELECT * FROM product WHERE A = 1", "SELECT * FROM product WHERE A = 1 AND (c)"},
        {"SELECT * FROM product  ORDER BY CAPTION",
         "SELECT * FROM product WHERE (c) ORDER BY CAPTION"},
        {"SELECT * FROM product WHERE A = 1 GROUP BY B ORDER BY C",
         "SELECT * FROM product WHERE A = 1 AND (c) GROUP BY B ORDER BY C"},
        {"SELECT * FROM product limit 5", "SELECT * FROM product WHERE (c) limit 5"},
        {"SELECT * FROM product WHERE A = 1 OR B = 2 ORDER BY C",
         "SELECT * FROM product WHERE (A = 1 OR B = 2) AND (c) ORDER BY C"},
        {"SELECT * FROM product p WHERE p.A IN (SELECT A FROM x ORDER BY A LIMIT 1)",
         "SELECT * FROM product p WHERE p.A IN (SELECT A FROM x ORDER BY A LIMIT 1) AND (c)"},
        {"SELECT * FROM (SELECT * FROM product WHERE A = 1) AS p",
         "SELECT * FROM (SELECT * FROM product WHERE A = 1) AS p WHERE (c)"},
        {"SELECT * FROM product WHERE A = ' ORDER BY ('",
         "SELECT * FROM product WHERE A = ' ORDER BY (' AND (c)"},
        {"SELECT * FROM product WHERE A = 'it\\' ORDER BY'",
         "SELECT * FROM product WHERE A = 'it\\' ORDER BY' AND (c)"},
        {"SELECT BORDER, ORDERS FROM product", "SELECT BORDER, ORDERS FROM product WHERE (c)"},
    };
    for (const auto& c : cases) {
        // A fresh builder per case keeps conditions from carrying over.
        CSelectBuilder builder(c.sql);
        builder.AddCondition("(c)");
        EXPECT_EQ(std::string(c.joined), builder.Text().c_str()) << c.sql;
    }
}

// A request's grouping or order replaces the statement's own and stays
// before its LIMIT.
TEST(SelectBuilder, GroupAndOrderReplaceTheStatementsOwn) {
    // A non-empty group or order replaces the statement's own GROUP BY or ORDER BY, keeps HAVING
    // between them and goes before any LIMIT. Empty values leave the statement as it was, and an
    // ORDER BY inside a subquery is never touched.
    const struct {
        const char* sql;
        const char* group;
        const char* order;
        const char* built;
    } cases[] = {
        {"SELECT * FROM p", "", "NAME", "SELECT * FROM p ORDER BY NAME"},
        {"SELECT * FROM p ORDER BY CAPTION", "", "NAME DESC", "SELECT * FROM p ORDER BY NAME DESC"},
        {"SELECT * FROM p ORDER BY A LIMIT 4", "", "B", "SELECT * FROM p ORDER BY B LIMIT 4"},
        {"SELECT * FROM p LIMIT 4", "", "B", "SELECT * FROM p ORDER BY B LIMIT 4"},
        {"SELECT * FROM p ORDER BY A", "", "", "SELECT * FROM p ORDER BY A"},
        {"SELECT C, COUNT(*) FROM p ORDER BY C", "C", "",
         "SELECT C, COUNT(*) FROM p GROUP BY C ORDER BY C"},
        {"SELECT C FROM p GROUP BY D HAVING 1 ORDER BY C", "C", "N",
         "SELECT C FROM p GROUP BY C HAVING 1 ORDER BY N"},
        {"SELECT * FROM p WHERE A IN (SELECT A FROM x ORDER BY A)", "", "B",
         "SELECT * FROM p WHERE A IN (SELECT A FROM x ORDER BY A) ORDER BY B"},
    };
    for (const auto& c : cases) {
        CSelectBuilder builder(c.sql);
        builder.SetGroup(c.group);
        builder.SetOrder(c.order);
        EXPECT_EQ(std::string(c.built), builder.Text().c_str()) << c.sql;
    }
}

TEST(SelectBuilder, LikeLiteralEscapesWildcards) {
    const struct {
        const char* value;
        const char* literal;
    } cases[] = {{"tea", "tea"}, {"50%", "50\\%"}, {"a_b", "a\\_b"}, {"c:\\x", "c:\\\\x"}};
    for (const auto& c : cases)
        EXPECT_EQ(std::string(c.literal), CSelectBuilder::LikeLiteral(c.value).c_str()) << c.value;
}

}  // namespace
