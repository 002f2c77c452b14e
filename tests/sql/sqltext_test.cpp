// Statement texts and script parsing, checked without a server.
#include <gtest/gtest.h>

#include <vector>

#include "cmysql.h"
#include "csqlfield.h"
#include "csqltab.h"

namespace {

// A null or empty custom statement yields "SELECT * FROM <table> " with one trailing blank, which
// later steps append to; a non-empty statement is returned unchanged.
TEST(SqlText, BaseStatementNamesTheTableWithATrailingBlank) {
    EXPECT_STREQ(CSqlTab::BaseStatement("product", nullptr), "SELECT * FROM product ");
    EXPECT_STREQ(CSqlTab::BaseStatement("product", ""), "SELECT * FROM product ");
    EXPECT_STREQ(CSqlTab::BaseStatement("product", "SELECT id FROM p"), "SELECT id FROM p");
}

TEST(SqlText, PagedStatementAppendsTheLimit) {
    struct Case {
        int size;
        int start;
        const char* expected;
    };
    // The start is one-based: start 21 with size 10 gives offset 20 ("LIMIT 20, 10"), start 0
    // drops the offset, and size 0 adds no limit. The double blank comes from the base's own
    // trailing blank.
    const Case cases[] = {
        {10, 21, "SELECT * FROM product  LIMIT 20, 10"},
        {10, 1, "SELECT * FROM product  LIMIT 0, 10"},
        {10, 0, "SELECT * FROM product  LIMIT 10"},
        {0, 21, "SELECT * FROM product "},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(CSqlTab::PagedStatement("SELECT * FROM product ", c.size, c.start), c.expected)
            << "size " << c.size << " start " << c.start;
    }
}

TEST(SqlText, CountStatementByKeyDistinctOrAllRows) {
    struct Case {
        const char* base;
        const char* key;
        const char* expected;
    };
    // The select list is swapped for COUNT(key) or COUNT(*) and the text from FROM on is kept as
    // written, lower case included. DISTINCT with a key is dropped in favour of COUNT(key).
    // DISTINCT without a key, or any GROUP BY, wraps the base in a subquery. A statement that is
    // not a SELECT gives an empty text.
    const Case cases[] = {
        {"SELECT * FROM product ", "id", "SELECT COUNT(id)  FROM product "},
        {"SELECT * FROM product WHERE a=1", "", "SELECT COUNT(*)  FROM product WHERE a=1"},
        {"SELECT DISTINCT maker FROM product", "",
         "SELECT COUNT(*) FROM (SELECT DISTINCT maker FROM product) AS counted"},
        {"SELECT DISTINCT id FROM product", "id", "SELECT COUNT(id)  FROM product"},
        {"select name from product", "", "SELECT COUNT(*)  from product"},
        {"SELECT cat FROM product GROUP BY cat", "",
         "SELECT COUNT(*) FROM (SELECT cat FROM product GROUP BY cat) AS counted"},
        {"SELECT * FROM product group by cat", "id",
         "SELECT COUNT(*) FROM (SELECT * FROM product group by cat) AS counted"},
        {"SHOW TABLES", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(CSqlTab::CountStatement(c.base, c.key), c.expected) << c.base;
    }
}

TEST(SqlText, SplitScriptJoinsLinesAndSkipsComments) {
    struct Case {
        const char* script;
        std::vector<const char*> expected;
    };
    // Each line break becomes one blank, so "(\r\n  id INT" yields "(   id INT". Lines starting
    // with # are skipped even inside a statement, while an indented # is kept as text. A ';' ends
    // a statement, text after the last ';' still counts, and empty statements are dropped. Every
    // statement ends with one blank.
    const Case cases[] = {
        {"", {}},
        {"# only a comment\n", {}},
        {"SELECT 1;\nSELECT 2;\n", {"SELECT 1 ", "SELECT 2 "}},
        {"# head\r\nCREATE TABLE t (\r\n  id INT\r\n);\r\n", {"CREATE TABLE t (   id INT ) "}},
        {"INSERT INTO t\n# inside\nVALUES (1);  \n", {"INSERT INTO t VALUES (1) "}},
        {"SELECT 1;\nSELECT 2", {"SELECT 1 ", "SELECT 2 "}},
        {"SELECT 1;\nSELECT 2;SELECT 3", {"SELECT 1 ", "SELECT 2 ", "SELECT 3 "}},
        {"SELECT 1;\n;\n\n", {"SELECT 1 "}},
        {"  #not a comment;\n", {"  #not a comment "}},
    };
    for (const Case& c : cases) {
        std::vector<CMyStr> statements = CMySql::SplitScript(c.script);
        // ASSERT rather than EXPECT, so the index loop below never reads past either vector.
        ASSERT_EQ(statements.size(), c.expected.size()) << c.script;
        for (size_t i = 0; i < statements.size(); ++i) {
            EXPECT_STREQ(statements[i], c.expected[i]) << c.script;
        }
    }
}

TEST(SqlText, CreatedTableNamesTheTableBeforeTheParenthesis) {
    struct Case {
        const char* statement;
        int kind;
        const char* table;
    };
    // Kind 1 means a CREATE TABLE with a column list, matched in any case, with IF NOT EXISTS
    // skipped and backticks removed from the name. Kind -1 means CREATE TABLE without a
    // parenthesis, as with LIKE. Kind 0 means any other statement. The name stays empty unless the
    // kind is 1.
    const Case cases[] = {
        {"CREATE TABLE  product (id INT) ", 1, "product"},
        {"create table basket(id INT)", 1, "basket"},
        {"CREATE TABLE `order items` (id INT)", 1, "order items"},
        {"CREATE TABLE if not exists `counter` (id INT)", 1, "counter"},
        {"CREATE TABLE copy LIKE product ", -1, ""},
        {"INSERT INTO product VALUES (1) ", 0, ""},
        {"DROP TABLE product", 0, ""},
    };
    for (const Case& c : cases) {
        CMyStr table;
        EXPECT_EQ(CMySql::CreatedTable(c.statement, table), c.kind) << c.statement;
        EXPECT_STREQ(table, c.table) << c.statement;
    }
}

TEST(SqlText, FieldFlagsFollowTheTypeCode) {
    struct Case {
        enum_field_types type;
        bool quoted;
        bool decimal;
    };
    // Date, time, enum, blob and string types are quoted. DECIMAL, NEWDECIMAL, FLOAT and DOUBLE
    // are decimal. Integer types and NULL are neither.
    const Case cases[] = {
        {MYSQL_TYPE_DECIMAL, false, true},   {MYSQL_TYPE_NEWDECIMAL, false, true},
        {MYSQL_TYPE_FLOAT, false, true},     {MYSQL_TYPE_DOUBLE, false, true},
        {MYSQL_TYPE_TINY, false, false},     {MYSQL_TYPE_SHORT, false, false},
        {MYSQL_TYPE_LONG, false, false},     {MYSQL_TYPE_NULL, false, false},
        {MYSQL_TYPE_LONGLONG, false, false}, {MYSQL_TYPE_INT24, false, false},
        {MYSQL_TYPE_TIMESTAMP, true, false}, {MYSQL_TYPE_DATE, true, false},
        {MYSQL_TYPE_DATETIME, true, false},  {MYSQL_TYPE_ENUM, true, false},
        {MYSQL_TYPE_BLOB, true, false},      {MYSQL_TYPE_VAR_STRING, true, false},
        {MYSQL_TYPE_STRING, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CSqlField::IsQuotedType(c.type), c.quoted) << "type " << c.type;
        EXPECT_EQ(CSqlField::IsDecimalType(c.type), c.decimal) << "type " << c.type;
    }
}

TEST(SqlText, FieldDescriptionNamesAndScrambledColumn) {
    MYSQL_FIELD description{};
    description.name = const_cast<char*>("Password");
    description.table = const_cast<char*>("user");
    description.type = MYSQL_TYPE_VAR_STRING;
    description.flags = PRI_KEY_FLAG;
    // The field takes its name, table, type and flags from the description; the qualified name
    // joins table and name with a dot.
    CSqlField field(description);
    EXPECT_STREQ(field.GetName(), "Password");
    EXPECT_STREQ(field.GetQualifiedName(), "user.Password");
    EXPECT_TRUE(field.IsScrambled());
    EXPECT_TRUE(field.IsPrimaryKey());
    EXPECT_TRUE(field.IsQuoted());
    // A second field built from the changed description shows the name "passwords" is not taken as
    // scrambled.
    description.name = const_cast<char*>("passwords");
    EXPECT_FALSE(CSqlField(description).IsScrambled());
}

}  // namespace
