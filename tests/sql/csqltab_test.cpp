// CSqlTab against the private MariaDB server.
#include "csqltab.h"

#include <gtest/gtest.h>

#include <string>

#include "general.h"
#include "sqltestdb.h"

namespace {

// SetUp makes this many rows; with pages of 10, the last page holds 5 rows.
constexpr int kRecords = 25;

class CSqlTabTest : public SqlTest {
protected:
    void SetUp() override {
        SqlTest::SetUp();
        // Date format 4 shows dates as day.month.year, as DatesInTheCurrentDateFormat expects. The
        // previous format is returned and kept for TearDown.
        m_previousFormat = SelectDateFormat(4);
        CreateTable("t_product",
                    "id INT PRIMARY KEY, name VARCHAR(40), price DECIMAL(10,2), born DATE NULL, "
                    "note VARCHAR(40) NULL");
        // One INSERT adds all rows. Row N has id N, name "nameN", price N.00, date 2024-03-N and a
        // NULL note, so id, name and record number agree.
        CMyStr insert = "INSERT INTO t_product VALUES ";
        for (int id = 1; id <= kRecords; ++id) {
            CMyStr row;
            // ", " goes before every row but the first, so the value list stays valid SQL.
            row.Format("%s(%d, 'name%d', %d.00, '2024-03-%02d', NULL)", id > 1 ? ", " : "", id, id,
                       id, id);
            insert += row;
        }
        ASSERT_TRUE(m_db->Execute(insert));
    }

    void TearDown() override {
        m_tab.Close();
        SelectDateFormat(m_previousFormat);
        SqlTest::TearDown();
    }

    std::string Name() const {
        // A missing value, as when there is no current row, becomes "(no row)", so cases can
        // compare positions past the end as strings.
        const char* name = m_tab.GetValue("name");
        return name != nullptr ? name : "(no row)";
    }

    CSqlTab m_tab;
    int m_previousFormat = 0;
};

TEST_F(CSqlTabTest, PagedOpenSendsTheLimitAndStartsAtThePageStart) {
    // Page size 10 and start 21 give LIMIT 20, 10, since the offset is the start minus one. Only
    // rows 21 to 25 exist, so the page holds 5.
    ASSERT_TRUE(m_tab.Open(m_db.get(), "t_product", nullptr, 10, 21));
    EXPECT_STREQ(m_tab.GetSql(), "SELECT * FROM t_product  LIMIT 20, 10");
    EXPECT_TRUE(Logged("[SQL ->] SELECT * FROM t_product  LIMIT 20, 10 "));
    EXPECT_EQ(m_tab.GetRecordNumber(), 21u);
    EXPECT_EQ(Name(), "name21");
    EXPECT_EQ(m_tab.GetRowCount(), 5u);
    EXPECT_FALSE(m_tab.IsEof());
}

TEST_F(CSqlTabTest, TotalsWithAndWithoutTheCountStatement) {
    struct Case {
        int size;
        int start;
        uint64_t total;
        int counts;
        const char* first;
    };
    // A page shorter than its size shows where the rows end, so the total is start + rows - 1 = 21
    // + 5 - 1 = 25, with no COUNT. A full page, even one ending exactly at row 25, or an empty
    // page past the end needs the COUNT statement. With size 0 every row is fetched and counted
    // directly.
    const Case cases[] = {
        {10, 21, 25, 0, "name21"},    // short page: start + rows - 1
        {10, 1, 25, 1, "name1"},      // full page: counted
        {10, 11, 25, 1, "name11"},    // full page: counted
        {0, 1, 25, 0, "name1"},       // no paging: all rows
        {25, 1, 25, 1, "name1"},      // exactly full
        {10, 40, 25, 1, "(no row)"},  // empty page after the end: counted
    };
    for (const Case& c : cases) {
        // The log keeps all earlier cases, so the count is read before and after each Open.
        int before = CountLogged("[SQL ->] SELECT COUNT(id)  FROM t_product ");
        ASSERT_TRUE(m_tab.Open(m_db.get(), "t_product", nullptr, c.size, c.start));
        EXPECT_EQ(m_tab.GetRecordCount(), c.total) << "size " << c.size << " start " << c.start;
        EXPECT_EQ(CountLogged("[SQL ->] SELECT COUNT(id)  FROM t_product ") - before, c.counts)
            << "size " << c.size << " start " << c.start;
        EXPECT_EQ(Name(), c.first) << "size " << c.size << " start " << c.start;
    }
    EXPECT_TRUE(Logged("Selected Records: 25"));
}

TEST_F(CSqlTabTest, CountWithoutKeyColumnAndEmptySelection) {
    // The selection has no id column, so COUNT(*) is used over the FROM and WHERE part of the
    // statement. With 20 rows the first page of 10 is full, so the count is asked.
    ASSERT_TRUE(
        m_tab.Open(m_db.get(), "t_product", "SELECT name FROM t_product WHERE id <= 20", 10, 1));
    EXPECT_EQ(m_tab.GetRecordCount(), 20u);
    EXPECT_TRUE(Logged("[SQL ->] SELECT COUNT(*)  FROM t_product WHERE id <= 20 "));
    // Grouped statements are counted by groups. (id - 1) DIV 2 over ids 1 to 25 gives 0 to 12, and
    // so does id DIV 2: 13 groups each.
    const char* grouped[] = {"SELECT MIN(id) AS first FROM t_product GROUP BY (id - 1) DIV 2",
                             "SELECT * FROM t_product GROUP BY id DIV 2"};
    for (const char* sql : grouped) {
        ASSERT_TRUE(m_tab.Open(m_db.get(), "t_product", sql, 10, 1)) << sql;
        EXPECT_EQ(m_tab.GetRecordCount(), 13u) << sql << ": groups, not rows of the first group";
    }
    // An empty selection gives a total of 0 and starts at end of file.
    ASSERT_TRUE(
        m_tab.Open(m_db.get(), "t_product", "SELECT * FROM t_product WHERE id > 99", 10, 1));
    EXPECT_EQ(m_tab.GetRecordCount(), 0u);
    EXPECT_TRUE(m_tab.IsEof());
    EXPECT_TRUE(Logged("Selected Records: 0"));
}

TEST_F(CSqlTabTest, OpenFailures) {
    // A missing table fails and leaves no row, so GetValue gives null.
    EXPECT_FALSE(m_tab.Open(m_db.get(), "no_such_table", nullptr, 10, 1));
    EXPECT_TRUE(m_tab.IsEof());
    EXPECT_EQ(m_tab.GetValue(1), nullptr);
    CMySql closed;
    int statements = CountLogged("[SQL ->]");
    // A closed connection, or none at all, fails before any statement is sent, so the logged
    // statement count does not change.
    EXPECT_FALSE(m_tab.Open(&closed, "t_product", nullptr, 10, 1));
    EXPECT_FALSE(m_tab.Open(nullptr, "t_product", nullptr, 10, 1));
    EXPECT_EQ(CountLogged("[SQL ->]"), statements);
    EXPECT_TRUE(m_tab.IsEof());
    EXPECT_FALSE(m_tab.GoTo(1));
}

TEST_F(CSqlTabTest, MovingAcrossPagesAndPastTheEnd) {
    struct Case {
        uint64_t to;
        uint64_t recno;
        const char* name;
        bool eof;
    };
    // Moving outside the loaded page fetches a page starting at the target: 11 asks LIMIT 10, 10,
    // 25 asks LIMIT 24, 10, and going back to 2 asks LIMIT 1, 10. The position past the end is 26,
    // one past the last row, at end of file, and moving to 40 stops there. The total stays 25
    // throughout.
    const Case cases[] = {
        {3, 3, "name3", false},    {10, 10, "name10", false},  {11, 11, "name11", false},
        {25, 25, "name25", false}, {26, 26, "(no row)", true}, {40, 26, "(no row)", true},
        {2, 2, "name2", false},    {1, 1, "name1", false},
    };
    ASSERT_TRUE(m_tab.Open(m_db.get(), "t_product", nullptr, 10, 1));
    for (const Case& c : cases) {
        EXPECT_TRUE(m_tab.GoTo(c.to)) << "to " << c.to;
        EXPECT_EQ(m_tab.GetRecordNumber(), c.recno) << "to " << c.to;
        EXPECT_EQ(Name(), c.name) << "to " << c.to;
        EXPECT_EQ(m_tab.IsEof(), c.eof) << "to " << c.to;
        EXPECT_EQ(m_tab.GetRecordCount(), 25u) << "to " << c.to;
    }
    EXPECT_TRUE(Logged("[SQL ->] SELECT * FROM t_product  LIMIT 10, 10 "));
    EXPECT_TRUE(Logged("[SQL ->] SELECT * FROM t_product  LIMIT 24, 10 "));
    EXPECT_TRUE(Logged("[SQL ->] SELECT * FROM t_product  LIMIT 1, 10 "));
}

TEST_F(CSqlTabTest, SkipMovesRelativelyAndStopsAtTheFirstRecord) {
    struct Case {
        uint64_t from;
        int64_t by;
        uint64_t recno;
    };
    // Skip adds the offset to the current record. 3 - 5 and 3 - 3 stop at 1, 3 - 2 gives 1, 5 - 2
    // gives 3, and 24 + 5 stops at 26, one past the last row.
    const Case cases[] = {{3, -5, 1}, {3, -3, 1},  {3, -2, 1},  {5, -2, 3},
                          {3, 2, 5},  {10, 1, 11}, {24, 5, 26}, {25, 0, 25}};
    ASSERT_TRUE(m_tab.Open(m_db.get(), "t_product", nullptr, 10, 1));
    for (const Case& c : cases) {
        ASSERT_TRUE(m_tab.GoTo(c.from));
        EXPECT_TRUE(m_tab.Skip(c.by)) << c.from << " by " << c.by;
        EXPECT_EQ(m_tab.GetRecordNumber(), c.recno) << c.from << " by " << c.by;
    }
    ASSERT_TRUE(m_tab.GoLast());
    EXPECT_EQ(Name(), "name25");
    ASSERT_TRUE(m_tab.GoFirst());
    EXPECT_EQ(Name(), "name1");
}

TEST_F(CSqlTabTest, FieldsByNumberAndName) {
    ASSERT_TRUE(m_tab.Open(m_db.get(), "t_product", nullptr, 10, 1));
    struct Case {
        const char* name;
        int field;
    };
    // Field numbers start at 1, and 0 means not found. Names match without regard to case, with or
    // without this table's name and a dot before them, but another table's prefix or an empty name
    // does not match.
    const Case cases[] = {
        {"id", 1},   {"NAME", 2},    {"t_product.price", 3}, {"T_PRODUCT.BORN", 4},
        {"note", 5}, {"missing", 0}, {"other.name", 0},      {"", 0}};
    for (const Case& c : cases) EXPECT_EQ(m_tab.FindField(c.name), c.field) << c.name;
    EXPECT_EQ(m_tab.GetFieldCount(), 5u);
    EXPECT_STREQ(m_tab.GetQualifiedName(3), "t_product.price");
    EXPECT_TRUE(m_tab.IsDecimal(3));
    EXPECT_FALSE(m_tab.IsDecimal(1));
    EXPECT_EQ(m_tab.GetFieldType(4), MYSQL_TYPE_DATE);
    // Numbers outside 1 to 5 give -1 as the type, and a null field or value.
    EXPECT_EQ(m_tab.GetFieldType(6), -1);
    EXPECT_EQ(m_tab.GetField(0), nullptr);
    EXPECT_EQ(m_tab.GetValue(6), nullptr);
    int id = 0;
    double price = 0;
    EXPECT_TRUE(m_tab.GetInt("id", id));
    EXPECT_TRUE(m_tab.GetDouble("price", price));
    EXPECT_EQ(id, 1);
    EXPECT_DOUBLE_EQ(price, 1.0);
    // GetRecno gives 1 on the first row here; the tables without an id column in later tests give
    // 0.
    EXPECT_EQ(m_tab.GetRecno(), 1);
}

TEST_F(CSqlTabTest, NullColumnsGiveNoValue) {
    ASSERT_TRUE(m_tab.Open(m_db.get(), "t_product", nullptr, 10, 1));
    CMyStr text = "unchanged";
    int number = -1;
    double amount = -1;
    // A NULL column gives a null value. The typed getters return false and leave their output as
    // it was, and markers for that column become empty.
    EXPECT_EQ(m_tab.GetValue("note"), nullptr);
    EXPECT_FALSE(m_tab.GetString("note", text));
    EXPECT_FALSE(m_tab.GetInt("note", number));
    EXPECT_FALSE(m_tab.GetDouble("note", amount));
    EXPECT_STREQ(text, "unchanged");
    EXPECT_EQ(number, -1);
    EXPECT_EQ(amount, -1);
    EXPECT_STREQ(m_tab.ReplaceMarkers("[-NOTE-][-T_PRODUCT.NOTE-]", false), "[][]");
    EXPECT_STREQ(m_tab.ReplacePlusMarkers("[+NOTE+]"), "[]");
}

TEST_F(CSqlTabTest, DatesInTheCurrentDateFormat) {
    ASSERT_TRUE(m_tab.Open(m_db.get(), "t_product", nullptr, 10, 1));
    ASSERT_TRUE(m_tab.GoTo(5));
    CMyStr date;
    // GetString shows the date in the selected format, while GetValue keeps the server's form.
    EXPECT_TRUE(m_tab.GetString("born", date));
    EXPECT_STREQ(date, "05.03.2024");
    EXPECT_STREQ(m_tab.GetValue("born"), "2024-03-05");
    // Setting the date the row already has records nothing. A new date given in the display format
    // goes into the pending change in server form.
    EXPECT_FALSE(m_tab.SetValue("born", "05.03.2024"));
    EXPECT_TRUE(m_tab.SetValue("born", "24.12.2023"));
    EXPECT_STREQ(m_tab.GetPendingChanges(), "born='2023-12-24' ");
    // Writing and requerying keeps the position at record 5.
    ASSERT_TRUE(m_tab.UpdateAndRequery());
    EXPECT_EQ(m_tab.GetRecordNumber(), 5u);
    EXPECT_STREQ(m_tab.GetValue("born"), "2023-12-24");
    EXPECT_STREQ(m_tab.ReplaceMarkers("-BORN-", false), "24.12.2023");
}

TEST_F(CSqlTabTest, CaseOnlyChangesAreNotRecorded) {
    ASSERT_TRUE(m_db->Execute("UPDATE t_product SET name='abc' WHERE id=1"));
    ASSERT_TRUE(m_tab.Open(m_db.get(), "t_product", nullptr, 10, 1));
    struct Case {
        const char* value;
        bool changed;
    };
    // Each value is compared with the stored "abc" without regard to case, so only "abd" counts as
    // a change and is left pending. An unknown name or field 0 is refused.
    const Case cases[] = {{"ABC", false}, {"abc", false}, {"Abc", false}, {"abd", true}};
    for (const Case& c : cases) EXPECT_EQ(m_tab.SetValue("name", c.value), c.changed) << c.value;
    EXPECT_STREQ(m_tab.GetPendingChanges(), "name='abd' ");
    EXPECT_FALSE(m_tab.SetValue("missing", "x"));
    EXPECT_FALSE(m_tab.SetValue(0, "x"));
}

TEST_F(CSqlTabTest, SetValueWithoutCurrentRowRecordsNothing) {
    ASSERT_TRUE(m_tab.Open(m_db.get(), "t_product", nullptr, 10, 1));
    // GoTo(26) leaves no current row, so nothing can be changed and Update returns false.
    ASSERT_TRUE(m_tab.GoTo(26));
    EXPECT_FALSE(m_tab.SetValue("name", "other"));
    EXPECT_STREQ(m_tab.GetPendingChanges(), "");
    EXPECT_FALSE(m_tab.Update());
}

TEST_F(CSqlTabTest, UpdateByPrimaryKey) {
    ASSERT_TRUE(m_tab.Open(m_db.get(), "t_product", nullptr, 10, 1));
    ASSERT_TRUE(m_tab.GoTo(3));
    // With a primary key the row is found by id alone.
    EXPECT_STREQ(m_tab.RecordCondition(), " WHERE id=3");
    EXPECT_TRUE(m_tab.SetValue("name", "third"));
    EXPECT_TRUE(m_tab.SetValue("price", 30));
    // Text is quoted and followed by a space, numbers are written bare, and changes are joined
    // with " , ".
    EXPECT_STREQ(m_tab.GetPendingChanges(), "name='third' , price=30");
    ASSERT_TRUE(m_tab.GoTo(4));  // moving writes the pending changes
    EXPECT_TRUE(Logged("[SQL ->] UPDATE t_product SET name='third' , price=30 WHERE id=3 "));
    EXPECT_STREQ(m_tab.GetPendingChanges(), "");
    EXPECT_STREQ(m_db->QueryValue("SELECT CONCAT(name, '/', price) FROM t_product WHERE id=3"),
                 "third/30.00");
    EXPECT_STREQ(m_db->QueryValue("SELECT COUNT(*) FROM t_product WHERE name='third'"), "1");
    // With nothing pending, Update still returns true.
    EXPECT_TRUE(m_tab.Update());
}

TEST_F(CSqlTabTest, UpdateWithoutKeyNamesAllColumnsAndOneRow) {
    CreateTable("t_nokey", "a VARCHAR(10), n INT, z VARCHAR(10) NULL");
    ASSERT_TRUE(
        m_db->Execute("INSERT INTO t_nokey VALUES ('x', 1, NULL), ('x', 1, NULL), ('y', 2, 'z')"));
    ASSERT_TRUE(m_tab.Open(m_db.get(), "t_nokey", "SELECT * FROM t_nokey ORDER BY a", 0, 1));
    // Without a key every column is named, NULL as IS NULL. LIMIT 1 keeps both equal rows from
    // changing, so only one "x" becomes "w".
    EXPECT_STREQ(m_tab.RecordCondition(), " WHERE a='x'  AND n=1 AND z IS NULL LIMIT 1");
    EXPECT_TRUE(m_tab.SetValue("a", "w"));
    EXPECT_TRUE(m_tab.Update());
    EXPECT_STREQ(m_db->QueryValue("SELECT GROUP_CONCAT(a ORDER BY a) FROM t_nokey"), "w,x,y");
    ASSERT_TRUE(m_tab.GoTo(3));
    EXPECT_STREQ(m_tab.RecordCondition(), " WHERE a='y'  AND n=2 AND z='z'  LIMIT 1");
    // GetRecno is 0 here, as the table has no id column.
    EXPECT_EQ(m_tab.GetRecno(), 0);
}

TEST_F(CSqlTabTest, UpdateWithACompositeKeyChangesOneRow) {
    CreateTable("t_pair", "a INT, b INT, v VARCHAR(10), PRIMARY KEY (a, b)");
    ASSERT_TRUE(m_db->Execute("INSERT INTO t_pair VALUES (1, 1, 'p'), (2, 1, 'q')"));
    ASSERT_TRUE(m_tab.Open(m_db.get(), "t_pair", "SELECT * FROM t_pair ORDER BY a", 0, 1));
    // With a composite key the condition still names every column and ends in LIMIT 1, so only the
    // first row changes.
    EXPECT_STREQ(m_tab.RecordCondition(), " WHERE a=1 AND b=1 AND v='p'  LIMIT 1");
    EXPECT_TRUE(m_tab.SetValue("v", "r"));
    EXPECT_TRUE(m_tab.Update());
    EXPECT_STREQ(m_db->QueryValue("SELECT GROUP_CONCAT(v ORDER BY a) FROM t_pair"), "r,q");
}

TEST_F(CSqlTabTest, QuotesAndBackslashesSurviveWriteAndRead) {
    const char* values[] = {"O'Brien", "C:\\shop\\new", "say \"hi\"", "\\'",
                            "'; DELETE FROM t_product; --"};
    ASSERT_TRUE(m_tab.Open(m_db.get(), "t_product", nullptr, 10, 1));
    // Each value is written, read back unchanged, and leaves the row count at 25.
    for (const char* value : values) {
        ASSERT_TRUE(m_tab.GoTo(2));
        EXPECT_TRUE(m_tab.SetValue("name", value)) << value;
        ASSERT_TRUE(m_tab.UpdateAndRequery()) << value;
        CMyStr read;
        EXPECT_TRUE(m_tab.GetString("name", read));
        EXPECT_STREQ(read, value);
    }
    EXPECT_STREQ(m_db->QueryValue("SELECT COUNT(*) FROM t_product"), "25");
}

TEST_F(CSqlTabTest, UnquotedColumnsTakeOnlyPlainNumbersAsTheyAre) {
    ASSERT_TRUE(m_tab.Open(m_db.get(), "t_product", nullptr, 10, 1));
    // A plain number goes into the unquoted price column as it is. Anything else is quoted and
    // escaped, so the extra assignment stays inside the literal, the update fails and no row is
    // renamed.
    EXPECT_TRUE(m_tab.SetValue("price", "-12.5"));
    EXPECT_STREQ(m_tab.GetPendingChanges(), "price=-12.5");
    ASSERT_TRUE(m_tab.Update());
    EXPECT_TRUE(m_tab.SetValue("price", "1, name='hacked'"));
    EXPECT_STREQ(m_tab.GetPendingChanges(), "price='1, name=\\'hacked\\'' ");
    EXPECT_FALSE(m_tab.Update());
    EXPECT_STREQ(m_db->QueryValue("SELECT COUNT(*) FROM t_product WHERE name='hacked'"), "0");
}

TEST_F(CSqlTabTest, PasswordColumnIsScrambledOnWrite) {
    CreateTable("t_user", "id INT PRIMARY KEY, password VARCHAR(100)");
    ASSERT_TRUE(m_db->Execute("INSERT INTO t_user VALUES (1, '')"));
    ASSERT_TRUE(m_tab.Open(m_db.get(), "t_user", nullptr, 0, 1));
    // A value written to the password column is scrambled with XCrypt, and the stored form starts
    // with ":-)". Setting the same plain text again, or the scrambled form itself, is not a
    // change, and XDecrypt gives the plain text back.
    EXPECT_TRUE(m_tab.SetValue("password", "secret"));
    ASSERT_TRUE(m_tab.UpdateAndRequery());
    CMyStr stored = m_tab.GetValue("password");
    CMyStr expected = "secret";
    expected.XCrypt();
    EXPECT_STREQ(stored, expected);
    EXPECT_EQ(stored.Find(":-)"), 0);
    EXPECT_FALSE(m_tab.SetValue("password", "secret"));
    EXPECT_FALSE(m_tab.SetValue("password", stored));
    stored.XDecrypt();
    EXPECT_STREQ(stored, "secret");
}

TEST_F(CSqlTabTest, PriceMarkers) {
    ASSERT_TRUE(m_tab.Open(m_db.get(), "t_product", nullptr, 10, 1));
    ASSERT_TRUE(m_tab.GoTo(10));
    struct Case {
        double rate;
        bool prices;
        const char* expected;
    };
    const char* text = "-PRICE-BRUTTO-|-PRICE-TAX-|-PRICE-NETTO-|-PRICE-";
    // Row 10 has price 10.00, and the TaxRate callback gives the rate per column. With 1.16 the
    // price is taken as net: 10.00 * 1.16 = 11.60 gross, with 1.60 tax. With 0.16 it is taken as
    // gross: 10.00 / 1.16 = 8.62 net, with 1.38 tax. A rate of zero or below, or prices switched
    // off, replaces only -PRICE- and leaves the suffixes as text.
    const Case cases[] = {
        {1.16, true, "11.60|1.60|10.00|10.00"},
        {0.16, true, "10.00|1.38|8.62|10.00"},
        {0.0, true, "10.00BRUTTO-|10.00TAX-|10.00NETTO-|10.00"},
        {-1.16, true, "10.00BRUTTO-|10.00TAX-|10.00NETTO-|10.00"},
        {1.16, false, "10.00BRUTTO-|10.00TAX-|10.00NETTO-|10.00"},
    };
    for (const Case& c : cases) {
        CSqlTab::TaxRate rate = [&c](const char* column) {
            return StrCompareI(column, "price") == 0 ? c.rate : 0.0;
        };
        EXPECT_STREQ(m_tab.ReplaceMarkers(text, c.prices, rate), c.expected)
            << "rate " << c.rate << " prices " << c.prices;
    }
}

TEST_F(CSqlTabTest, RecordMarkers) {
    // Opening at 11 and skipping one lands on record 12. Markers match upper-case field names,
    // plain or with the table name, while "-name-" in lower case is left; -RECNO- and -POSITION-
    // both give 12.
    ASSERT_TRUE(m_tab.Open(m_db.get(), "t_product", nullptr, 10, 11));
    ASSERT_TRUE(m_tab.Skip(1));
    EXPECT_STREQ(
        m_tab.ReplaceMarkers("<-ID->-NAME-/-T_PRODUCT.NAME-/-name-/-RECNO-/-POSITION-", false),
        "<12>name12/name12/-name-/12/12");
    // ReplacePlusMarkers handles only the +NAME+ form and leaves -NAME- alone.
    EXPECT_STREQ(m_tab.ReplacePlusMarkers("+NAME+ +T_PRODUCT.ID+ -NAME-"), "name12 12 -NAME-");
    ASSERT_TRUE(
        m_tab.Open(m_db.get(), "t_product", "SELECT name FROM t_product ORDER BY id", 0, 1));
    // With no id column -RECNO- is 0, while -POSITION- still counts the record.
    EXPECT_STREQ(m_tab.ReplaceMarkers("-RECNO-/-POSITION-", false), "0/1");
}

TEST_F(CSqlTabTest, FillItemsHandsFieldValuesToNumberedItems) {
    ASSERT_TRUE(m_tab.Open(m_db.get(), "t_product", nullptr, 10, 1));
    CArray items;
    // Each item's flag picks a field number: 2 is name, and 5 is the NULL note, which becomes
    // empty. The item with no flag set keeps its text.
    items.GetItem(items.AppendText("before", "name")).flag = 2;
    items.GetItem(items.AppendText("before", "note")).flag = 5;
    items.AppendText("kept", "other");
    m_tab.FillItems(items);
    EXPECT_STREQ(items.GetText(1), "name1");
    EXPECT_STREQ(items.GetText(2), "");
    EXPECT_STREQ(items.GetText(3), "kept");
}

TEST_F(CSqlTabTest, CommentQuietFlagAndRequery) {
    ASSERT_TRUE(m_db->Execute("ALTER TABLE t_product COMMENT='Our products'"));
    ASSERT_TRUE(m_tab.Open(m_db.get(), "t_product", nullptr, 10, 1));
    EXPECT_STREQ(m_tab.GetComment(), "Our products");
    // SetQuiet returns the previous flag, which Open set to 1.
    EXPECT_EQ(m_tab.SetQuiet(0), 1);
    EXPECT_EQ(m_tab.SetQuiet(1), 0);
    int statements = CountLogged("[SQL ->]");
    int selections = CountLogged("Selected Records: 25");
    // With the quiet flag on, Requery to record 21 fetches its page without a "[SQL ->]" line, yet
    // still logs the selection count.
    ASSERT_TRUE(m_tab.Requery(21));
    EXPECT_EQ(CountLogged("[SQL ->]"), statements);
    EXPECT_EQ(CountLogged("Selected Records: 25"), selections + 1);
    EXPECT_EQ(Name(), "name21");
    EXPECT_EQ(m_tab.GetRecordCount(), 25u);
    EXPECT_EQ(m_tab.SetQuiet(0), 1);
    ASSERT_TRUE(m_tab.Open(m_db.get(), "t_product", nullptr, 10, 1));
    // The flag was switched off just before, so a return of 1 shows that Open set it again.
    EXPECT_EQ(m_tab.SetQuiet(1), 1) << "every open starts with the quiet flag set";
}

}  // namespace
