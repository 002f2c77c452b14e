// Conditionals, includes, database blocks, property lists, totals, expression
// blocks and hit counters, expanded by the engine object in this process
// against the private test server.
#include <string>
#include <vector>

#include "csqlcgi.h"
#include "engine/engine_fixture.h"

namespace {

using enginetest::SiteTest;

// The engine with a total tax rate that a case may set.
class TaxedEngine : public CSqlCgi {
public:
    explicit TaxedEngine(double rate) : CSqlCgi(nullptr), m_rate(rate) {}
    // Returns the case's rate whatever the argument, so a case sets the multiplier for totals
    // without any configuration.
    double TotalMultiplier(CMyStr&) override { return m_rate; }

private:
    double m_rate;
};

// One expansion: name labels a failure, query is the GET query string, text is the template and
// expected is the whole page it must become.
struct Case {
    const char* name;
    const char* query;
    const char* text;
    const char* expected;
};

// Every table a case creates, the counter included, goes into m_tables so TearDown drops it. A
// name listed twice is harmless, since IF EXISTS makes the second drop do nothing.
class BlocksTest : public SiteTest {
protected:
    void TearDown() override {
        for (const std::string& table : m_tables)
            m_db->Execute(("DROP TABLE IF EXISTS " + table).c_str());
        SiteTest::TearDown();
    }

    void CreateTable(const std::string& table, const std::string& columns,
                     const std::string& rows) {
        m_tables.push_back(table);
        m_db->Execute(("DROP TABLE IF EXISTS " + table).c_str());
        ASSERT_TRUE(m_db->Execute(("CREATE TABLE " + table + " (" + columns + ")").c_str()));
        if (!rows.empty()) {
            ASSERT_TRUE(m_db->Execute(("INSERT INTO " + table + " VALUES " + rows).c_str()));
        }
    }

    // Writes a file below the document root, with its directories.
    void WriteSiteFile(const std::string& name, const std::string& text) {
        const std::filesystem::path path = m_dir / ("htdocs/" + name);
        std::filesystem::create_directories(path.parent_path());
        cgitest::WriteFile(path, text);
    }

    // The text expanded for a GET request with the query, over the current
    // table when one is named.
    std::string Expand(const std::string& text, const std::string& query = "",
                       const char* table = nullptr, double taxRate = 0) {
        // env is declared before engine, so it is destroyed after it, because locals go in reverse
        // order of declaration.
        cgitest::CgiEnv env(GetRequest(query));
        TaxedEngine engine(taxRate);
        engine.WriteRequestLog();
        // The statements sent to MySQL, such as the quoted comparisons the hostile cases look for,
        // are logged along with the engine's own messages.
        engine.GetDb().SetLogFile(engine.GetLogFile());
        EXPECT_TRUE(engine.Connect());
        if (table != nullptr) {
            EXPECT_TRUE(engine.OpenTable(table, 1, 0));
        }
        // The page is rebuilt with GetLength rather than from c_str alone, so bytes after an
        // embedded NUL are kept for the comparison.
        CMyStr page = engine.OpenLiterals(engine.Expand(text.c_str()));
        return std::string(page.c_str(), page.GetLength());
    }

    // The counter table is created from its IMPORT script on first use.
    void ProvideCounterTable(
        const std::string& columns = "html VARCHAR(80) PRIMARY KEY, hits INT") {
        // Dropping counter and pointing its IMPORT entry at the script makes the engine create the
        // table itself, with the columns the case chose, the first time a counter is hit.
        const std::string script = m_dir / "counter.sql";
        cgitest::WriteFile(script, "CREATE TABLE counter (" + columns + ");\n");
        m_tables.push_back("counter");
        m_db->Execute("DROP TABLE IF EXISTS counter");
        WriteIni("[IMPORT]\ncounter = " + script + "\n");
    }

    void ExpectCases(const std::vector<Case>& cases, const char* table = nullptr) {
        for (const Case& c : cases) {
            EXPECT_EQ(Expand(c.text, c.query, table), c.expected) << c.name << ": " << c.text;
        }
    }

    std::vector<std::string> m_tables;
};

// The one row shows which field values count as false: '0', 'NULL' and the empty text. '00' and
// 'x' count as true. Field names match in any case, as one for ONE shows. -ZERO- is replaced by 0
// before MySQL sees the condition, so 0 + 1 = 1 holds.
TEST_F(BlocksTest, ConditionsOfRecordValues) {
    CreateTable(
        "flags",
        "ZERO VARCHAR(5), NUL VARCHAR(5), DZERO VARCHAR(5), ONE VARCHAR(5), NOTHING VARCHAR(5)",
        "('0', 'NULL', '00', 'x', '')");
    ExpectCases(
        {{"T", "", "<!---if(T)--->yes<!---else(T)--->no<!---endif(T)--->", "yes"},
         {"f", "", "<!---if(f)--->yes<!---else(f)--->no<!---endif(f)--->", "no"},
         {"sqlversion", "", "<!---if(sqlversion)--->yes<!---endif(sqlversion)--->", "yes"},
         {"0", "", "<!---if(ZERO)--->yes<!---else(ZERO)--->no<!---endif(ZERO)--->", "no"},
         {"NULL", "", "<!---if(NUL)--->yes<!---else(NUL)--->no<!---endif(NUL)--->", "no"},
         {"00", "", "<!---if(DZERO)--->yes<!---else(DZERO)--->no<!---endif(DZERO)--->", "yes"},
         {"x", "", "<!---if(one)--->yes<!---else(one)--->no<!---endif(one)--->", "yes"},
         {"empty", "", "<!---if(NOTHING)--->yes<!---else(NOTHING)--->no<!---endif(NOTHING)--->",
          "no"},
         {"placeholder", "", "<!---if(-ZERO- + 1 = 1)--->yes<!---endif(-ZERO- + 1 = 1)--->",
          "yes"}},
        "flags");
}

TEST_F(BlocksTest, ConditionsOfRequestValuesAndSql) {
    // An empty request value takes part as 0. A missing one rejects the condition and picks the
    // else part. Text that is neither a field nor a request name, such as 2 * 3 = 6 or select 1,
    // is evaluated as SQL.
    ExpectCases({
        {"3 > 5", "AMOUNT=3",
         "<!---if(-AMOUNT- > 5)--->big<!---else(-AMOUNT- > 5)--->small<!---endif(-AMOUNT- > 5)--->",
         "small"},
        {"3 < 5", "AMOUNT=3", "<!---if(-AMOUNT- < 5)--->yes<!---endif(-AMOUNT- < 5)--->", "yes"},
        {"empty is 0", "AMOUNT=", "<!---if(-AMOUNT- = 0)--->zero<!---endif(-AMOUNT- = 0)--->",
         "zero"},
        {"missing is rejected", "",
         "<!---if(-AMOUNT- < 5)--->yes<!---else(-AMOUNT- < 5)--->no<!---endif(-AMOUNT- < 5)--->",
         "no"},
        {"request value", "flag=1", "<!---if(FLAG)--->on<!---endif(FLAG)--->", "on"},
        {"SQL", "", "<!---if(2 * 3 = 6)--->six<!---endif(2 * 3 = 6)--->", "six"},
        {"select", "", "<!---if(select 1)--->one<!---endif(select 1)--->", "one"},
        {"text value", "name=Smith",
         "<!---if('-NAME-' = 'Smith')--->hi<!---endif('-NAME-' = 'Smith')--->", "hi"},
    });
}

TEST_F(BlocksTest, BlockStructure) {
    // An else or endif belongs to a block only when its condition text is the same, and the first
    // endif with that text ends the block. A nested block with the same condition therefore cuts
    // the outer one short and leaves the outer endif in the page. Mark-up lacking its endif or a
    // full end of tag is left as written.
    ExpectCases({
        {"else of another condition stays in the body", "",
         "<!---if(T)--->a<!---else(F)--->b<!---endif(T)--->", "a<!---else(F)--->b"},
        {"else of another condition is no else part", "",
         "<!---if(F)--->a<!---else(T)--->b<!---endif(F)--->c", "c"},
        {"same inner condition ends the outer block", "",
         "<!---if(F)--->a<!---if(F)--->b<!---endif(F)--->c<!---endif(F)--->", "c<!---endif(F)--->"},
        {"same inner condition, true", "",
         "<!---if(T)--->a<!---if(T)--->b<!---endif(T)--->c<!---endif(T)--->", "abc"},
        {"nested", "",
         "<!---if(T)--->a<!---if(F)--->b<!---else(F)--->B<!---endif(F)--->c<!---endif(T)--->",
         "aBc"},
        {"missing endif", "", "x<!---if(T)--->a", "x<!---if(T)--->a"},
        {"missing end of tag", "", "<!---if(T)-->a<!---endif(T)--->",
         "<!---if(T)-->a<!---endif(T)--->"},
    });
    // A block whose condition holds a placeholder is also left as written, and the log names the
    // endif it lacked, placeholder included.
    EXPECT_EQ(Expand("<!---if(-A-)--->a", "A=1"), "<!---if(-A-)--->a");
    EXPECT_TRUE(Logged("<!---endif(-A-)---> missing"));
}

// A request value never ends or opens a block, and never reaches MySQL as
// anything but a value.
TEST_F(BlocksTest, HostileConditionValues) {
    CreateTable("secrets", "secret VARCHAR(20)", "('s3cr3t')");
    const std::string text =
        "<!---if(-AMOUNT- > 5)--->big<!---else(-AMOUNT- > 5)--->small<!---endif(-AMOUNT- > 5)--->"
        "<!---if('-NAME-' = 'x')--->x<!---endif('-NAME-' = 'x')--->";
    // The queries try to close the tag and open a block, to add a subquery (%2B is a URL-encoded
    // +), to break the quotes with a backslash, and to comment out the rest. Each must still give
    // small and skip the name's branch.
    for (const char* query : {
             "AMOUNT=x)--->big<!---if(T&NAME=a",
             "AMOUNT=(SELECT COUNT(*) FROM secrets) %2B 9&NAME=' OR (SELECT COUNT(*) FROM secrets) "
             "OR '",
             "AMOUNT=1&NAME=\\')--->x<!---endif(",
             "AMOUNT=1 --&NAME=x\\",
         }) {
        EXPECT_EQ(Expand(text, query), "small") << query;
    }
    // The logged statement shows the whole request value sent as one quoted string compared with
    // 5, which is why the branch is small.
    EXPECT_EQ(Expand(text, "AMOUNT=1 OR 1=1&NAME=' OR '1'='1"), "small");
    EXPECT_TRUE(Logged("SELECT '1 OR 1=1' > 5"));
}

// Record values, which visitors may have written, reach a condition only as
// values too.
TEST_F(BlocksTest, HostileRecordValues) {
    CreateTable("address", "NOTE VARCHAR(40)", "('1 OR 1')");
    WriteIni("[SCOPE]\nall = 1 = 1\n");
    // The condition and the expression block both come out false, the latter printing 0, because
    // NOTE's '1 OR 1' is compared with 5 as a quoted string.
    EXPECT_EQ(
        Expand("<!---if(-NOTE- = 5)--->yes<!---else(-NOTE- = 5)--->no<!---endif(-NOTE- = 5)--->"
               "[<!---(-NOTE- = 5)--->]",
               "SCOPE=all", "address"),
        "no[0]");
    EXPECT_TRUE(Logged("SELECT '1 OR 1' = 5"));
}

TEST_F(BlocksTest, ExpressionBlocks) {
    // The expected scrambled text comes from CMyStr::XCrypt itself. The cases check that the
    // blocks call it and that XDECRYPT undoes it, not a particular output.
    CMyStr scrambled("abc");
    scrambled.XCrypt();
    // Results are HTML-escaped, like the apostrophe of a quoted value or the < of a built tag.
    // Text that is too short is returned as it is, and a rejected statement or an unknown
    // placeholder gives nothing.
    ExpectCases({
        {"sum", "", "<!---(1+2)--->", "3"},
        {"select", "", "<!---(SELECT 'a')--->", "a"},
        {"request value", "n=4", "<!---(-N- * 2)--->", "8"},
        {"quoted value", "name=O'Neil", "<!---(CONCAT('-NAME-', '!'))--->", "O&#39;Neil!"},
        {"rejected", "", "[<!---(NO SUCH THING)--->]", "[]"},
        {"unknown placeholder", "", "[<!---(-NOWHERE- + 1)--->]", "[]"},
        {"XCRYPT", "", "<!---(XCRYPT(abc))--->", scrambled.c_str()},
        {"XDECRYPT", "", ("<!---(XDECRYPT(" + std::string(scrambled.c_str()) + "))--->").c_str(),
         "abc"},
        {"short text", "", "<!---(xcrypt(ab))--->", "ab"},
        {"XCRYPT of a request value", "pw=abc", "<!---(XCRYPT(-PW-))--->", scrambled.c_str()},
        {"value with mark-up stays text", "", "<!---(CONCAT('<!---', '(1+2', ')---', '>'))--->",
         "&lt;!---(1+2)--->"},
    });
    // Without the full ')--->' the block stays as written and the missing end is logged.
    EXPECT_EQ(Expand("a<!---(1+2)-->b"), "a<!---(1+2)-->b");
    EXPECT_TRUE(Logged(")---> missing"));
}

TEST_F(BlocksTest, HostileExpressionValues) {
    CreateTable("secrets", "secret VARCHAR(20)", "('s3cr3t')");
    // A value reaches an expression in three ways here: bare in arithmetic, inside quotes, and as
    // the argument of XDECRYPT.
    const std::string text = "[<!---(-X- + 1)--->][<!---('-X-')--->][<!---(XDECRYPT(-X-))--->]";
    for (const char* query : {
             "X=(SELECT secret FROM secrets)",
             "X=1)--->[<!---(SELECT secret FROM secrets)",
             "X=<!---(SELECT secret FROM secrets)--->",
             "X=') , (SELECT secret FROM secrets), ('",
             "X=\\') , (SELECT secret FROM secrets) , (\\'",
         }) {
        const std::string page = Expand(text, query);
        EXPECT_EQ(page.find("s3cr3t"), std::string::npos) << query << ": " << page;
        // No '<' in the page shows that any mark-up a value produced was escaped rather than
        // expanded again.
        EXPECT_EQ(page.find('<'), std::string::npos) << query << ": " << page;
    }
    // Bare, <b> is a string that MySQL turns into 0 in arithmetic, so 0 + 1 gives 1. Quoted, or
    // passed through XDECRYPT, it comes back escaped.
    EXPECT_EQ(Expand(text, "X=<b>"), "[1][&lt;b&gt;][&lt;b&gt;]");
}

TEST_F(BlocksTest, ExpressionsTakeEachRowsValues) {
    // The expression inside the list is evaluated once per row with that row's PRICE_RECM, giving
    // one result for each of the ten rows of the product list.
    EXPECT_EQ(
        Expand("<!---startlist--->[<!---(-PRICE_RECM- * 2)--->]<!---endlist--->", "", "product"),
        "[3.00][5.00][7.00][9.00][11.00][13.00][15.00][17.00][19.00][21.00]");
}

TEST_F(BlocksTest, Totals) {
    CreateTable("tot", "PRICE DECIMAL(10,2), BRUTTO DECIMAL(10,2)", "(10.5, 1), (2, 2), (3.25, 3)");
    const std::string text =
        "-TOTAL(PRICE)- <!---startlist--->[-PRICE-|-TOTAL(PRICE)-]<!---endlist---> -TOTAL(PRICE)-";
    // The total is the sum of PRICE over the list's rows, 10.5 + 2 + 3.25 = 15.75. It is filled in
    // before and after the list but left as written inside it.
    EXPECT_EQ(Expand(text, "", "tot"),
              "15.75 [10.50|-TOTAL(PRICE)-][2.00|-TOTAL(PRICE)-][3.25|-TOTAL(PRICE)-] 15.75");
    // With rate 0.16 the same total gives 15.75 × 0.16 = 2.52. The rate 0 of the other calls
    // leaves it at 15.75, so a zero rate means no scaling.
    EXPECT_EQ(Expand("-TOTAL(PRICE)-<!---startlist---><!---endlist--->", "", "tot", 0.16), "2.52");
    // TOTAL matches the field name in any case, and TOTAL_BRUTTO gives the same sum, 1 + 2 + 3 =
    // 6.00.
    EXPECT_EQ(Expand("-TOTAL(brutto)-<!---startlist---><!---endlist--->/-TOTAL_BRUTTO-", "", "tot"),
              "6.00/6.00");
    // Without a list in the text, no total is computed and the placeholder stays.
    EXPECT_EQ(Expand("-TOTAL(PRICE)- no list", "", "tot"), "-TOTAL(PRICE)- no list");
    // An unclosed TOTAL stays as written, while the empty list still disappears.
    EXPECT_EQ(Expand("-TOTAL(PRICE <!---startlist---><!---endlist--->", "", "tot"),
              "-TOTAL(PRICE ");
}

TEST_F(BlocksTest, Includes) {
    WriteTemplate("head.inc", "<h1>Head</h1>");
    WriteSiteFile("x/a.htm", "[a <!---INCLUDE-head.inc--->]");
    WriteTemplate("self.inc", "s<!---INCLUDE-self.inc--->");
    cgitest::WriteFile(m_dir / "secret.inc", "SECRET");
    cgitest::WriteFile(m_dir / "secret.htm", "SECRET");
    // A name without a leading slash is looked up in the template directory, htdocs/tpl as the
    // logged path shows; a name with one is looked up in the document root. Includes nest, and a
    // path leading out of either directory gives nothing.
    ExpectCases({
        {"template directory", "", "<!---INCLUDE-head.inc--->|", "<h1>Head</h1>|"},
        {"document root, nested", "", "<!---INCLUDE-/x/a.htm--->", "[a <h1>Head</h1>]"},
        {"outside the template directory", "", "a<!---INCLUDE-../../secret.inc--->b", "ab"},
        {"outside the document root", "", "a<!---INCLUDE-/../secret.htm--->b", "ab"},
    });
    EXPECT_EQ(Expand("a<!---INCLUDE-none.inc--->b"), "ab");
    EXPECT_TRUE(Logged("Missing include file " + m_dir.Path() + "/htdocs/tpl/none.inc !"));
    EXPECT_EQ(Expand("a<!---INCLUDE-head.inc-->b"), "a<!---INCLUDE-head.inc-->b");
    EXPECT_TRUE(Logged("---> missing in  <!---INCLUDE-...---> construct"));
    // A file that includes itself is expanded kMaxIncludeDepth times, one 's' per level, after
    // which the innermost include is dropped and logged.
    EXPECT_EQ(Expand("<!---INCLUDE-self.inc--->"), std::string(CSqlCgi::kMaxIncludeDepth, 's'));
    EXPECT_TRUE(Logged("Include file self.inc not expanded"));
}

TEST_F(BlocksTest, DatabaseBlocks) {
    CreateTable("drink", "TITLE VARCHAR(20), KIND VARCHAR(20)",
                "('Assam', 'tea'), ('Mocha', 'coffee'), ('Sencha', 'tea')");
    CreateTable("nothing", "TITLE VARCHAR(20)", "");
    WriteIni("[SELECT]\nteas = SELECT * FROM drink WHERE KIND = '-CATEGORY-' ORDER BY TITLE\n");
    WriteTemplate("all.inc", "<!---DATABASE-drink---><!---startlist--->-TITLE-,<!---endlist--->");
    WriteTemplate("teas.inc", "<!---DATABASE-teas---><!---startlist--->-TITLE-,<!---endlist--->");
    WriteTemplate("none.inc", "<!---DATABASE-nothing--->-TITLE-");
    const std::string tag = "<!---DATABASE-drink--->";
    // A DATABASE block keeps its tag in the page and runs its list over the rows of the table or
    // [SELECT] entry it names.
    EXPECT_EQ(Expand("<!---INCLUDE-all.inc--->"), tag + "Assam,Mocha,Sencha,");
    // The teas statement takes -CATEGORY- from the current product record, since the request gives
    // none.
    EXPECT_EQ(Expand("[-NAME-]<!---INCLUDE-teas.inc--->", "", "product"),
              "[Item 1]<!---DATABASE-teas--->Assam,Sencha,");
    // A block over an empty table leaves neither its tag nor -TITLE-; only a single space remains.
    EXPECT_EQ(Expand("[<!---INCLUDE-none.inc--->]", "", "product"), "[ ]");
}

// Request and record values go into a block's statement as values only.
TEST_F(BlocksTest, HostileDatabaseBlockValues) {
    CreateTable("drink", "TITLE VARCHAR(20), KIND VARCHAR(20)",
                "('Assam', 'tea'), ('Mocha', 'coffee')");
    // The doubled quotes store the text x' OR '1'='1, the same as the hostile request value below.
    CreateTable("wish", "WANTED VARCHAR(40)", "('x'' OR ''1''=''1')");
    WriteIni("[SELECT]\nkinds = SELECT * FROM drink WHERE KIND = '-WANTED-'\n");
    WriteTemplate("kinds.inc", "<!---DATABASE-kinds---><!---startlist--->-TITLE-,<!---endlist--->");
    EXPECT_EQ(Expand("<!---INCLUDE-kinds.inc--->", "WANTED=tea"), "<!---DATABASE-kinds--->Assam,");
    // Whether it comes as a request value or is read from the wish record, the text matches no
    // KIND, so the list is empty instead of taking every row.
    EXPECT_EQ(Expand("[<!---INCLUDE-kinds.inc--->]", "WANTED=x' OR '1'='1"), "[ ]");
    EXPECT_EQ(Expand("[<!---INCLUDE-kinds.inc--->]", "", "wish"), "[ ]");
}

TEST_F(BlocksTest, MissingTableIsProvisionedOrReported) {
    const std::string script = m_dir / "drinks.sql";
    cgitest::WriteFile(script,
                       "# the drinks\nCREATE TABLE made (TITLE VARCHAR(20));\nINSERT INTO made "
                       "VALUES ('Chai');\n");
    m_tables.push_back("made");
    m_db->Execute("DROP TABLE IF EXISTS made");
    WriteIni("[IMPORT]\nmade = " + script + "\nlost = " + m_dir.Path() +
             "/lost.sql\nDBFPATH = " + m_dir.Path() + "\n");
    WriteTemplate("made.inc", "<!---DATABASE-made--->-TITLE-");
    WriteTemplate("lost.inc", "<!---DATABASE-lost--->-TITLE-");
    WriteTemplate("gone.inc", "<!---DATABASE-gone--->-TITLE-");
    // The IMPORT script creates and fills made only while the table is missing; the second
    // expansion finds it and logs no creation.
    EXPECT_EQ(Expand("<!---INCLUDE-made.inc--->"), "<!---DATABASE-made--->Chai");
    EXPECT_TRUE(Logged("Creating table 'made'"));
    EXPECT_EQ(Expand("<!---INCLUDE-made.inc--->"), "<!---DATABASE-made--->Chai");
    EXPECT_FALSE(Logged("Creating table 'made'"));
    // A table with neither an IMPORT entry nor a .dbf file in DBFPATH is reported at each step,
    // and its block gives only a space.
    EXPECT_EQ(Expand("[<!---INCLUDE-gone.inc--->]"), "[ ]");
    EXPECT_TRUE(Logged("Creating table 'gone'"));
    EXPECT_TRUE(Logged("No IMPORT entry for table 'gone'"));
    EXPECT_TRUE(Logged("No File '" + m_dir.Path() + "/gone.dbf' available, import not possible!"));
    EXPECT_EQ(Expand("[<!---INCLUDE-lost.inc--->]"), "[ ]");
    EXPECT_TRUE(Logged("File '" + m_dir.Path() + "/lost.sql' missing!"));
}

// A cluster replicates only InnoDB tables with a primary key: a table
// without one is named in the log, once per process.
TEST_F(BlocksTest, TableWithoutPrimaryKeyIsWarnedAboutOncePerProcess) {
    CreateTable("keyless", "TITLE VARCHAR(20)", "('Chai')");
    CreateTable("keyed", "NUM INT PRIMARY KEY", "(7)");
    WriteTemplate("keyless.inc", "<!---DATABASE-keyless--->-TITLE-");
    WriteTemplate("keyed.inc", "<!---DATABASE-keyed--->-NUM-");
    const std::string page = "<!---DATABASE-keyless--->Chai<!---DATABASE-keyed--->7";
    const std::string warning =
        "is not InnoDB with a primary key; a database cluster cannot "
        "replicate it safely";
    // Only keyless lacks a primary key, so only it is named in the log.
    EXPECT_EQ(Expand("<!---INCLUDE-keyless.inc---><!---INCLUDE-keyed.inc--->"), page);
    EXPECT_TRUE(Logged("Warning: table 'keyless' " + warning));
    EXPECT_FALSE(Logged("Warning: table 'keyed'"));
    // A new engine in the same process does not repeat the warning.
    EXPECT_EQ(Expand("<!---INCLUDE-keyless.inc---><!---INCLUDE-keyed.inc--->"), page);
    EXPECT_FALSE(Logged("Warning: table 'keyless'"));
}

// A configured statement reads from tables that no request names: those
// of section IMPORT that it names are provisioned like a named table.
TEST_F(BlocksTest, TablesOfConfiguredStatementsAreProvisioned) {
    const std::string script = m_dir / "made.sql";
    cgitest::WriteFile(script,
                       "CREATE TABLE made (TITLE VARCHAR(20));\n"
                       "INSERT INTO made VALUES ('Chai'), ('Assam');\n");
    m_tables.push_back("made");
    m_db->Execute("DROP TABLE IF EXISTS made");
    WriteIni("[IMPORT]\nmade = " + script + "\nunmade = " + script + "\nDBFPATH = " + m_dir.Path() +
             "\n[SELECT]\nmadenav = SELECT * FROM `made` ORDER BY TITLE\n");
    WriteTemplate("nav.inc", "<!---DATABASE-madenav---><!---startlist--->-TITLE-,<!---endlist--->");
    // The backquoted `made` in the statement is recognized as a table of section IMPORT and
    // created before the statement runs. unmade shares the script but no statement names it, and
    // DBFPATH is a setting, not a table.
    EXPECT_EQ(Expand("<!---INCLUDE-nav.inc--->"), "<!---DATABASE-madenav--->Assam,Chai,");
    EXPECT_TRUE(Logged("Creating table 'made'"));
    EXPECT_FALSE(Logged("Creating table 'unmade'"));
    EXPECT_FALSE(Logged("Creating table 'DBFPATH'"));
}

// A counter table needs only the columns html and hits: with or without a
// key on html, every hit counts on the page's one row.
TEST_F(BlocksTest, HitCounters) {
    for (const char* columns :
         {"html VARCHAR(80) PRIMARY KEY, hits INT", "html VARCHAR(80), hits INT"}) {
        ProvideCounterTable(columns);
        // The page holds two counter blocks, each adding a hit, so the two requests show [2] and
        // then [4]. The row's key is the lowercased file name, count.htm.
        WriteTemplate("Count.htm",
                      "<!---(HITCOUNTER)--->[<!---(hitcounter temp_hitcounter_display)--->]");
        for (const char* expected : {"[2]", "[4]"}) {
            cgitest::CgiEnv env(GetRequest("Response=Count.htm"));
            CSqlCgi engine(nullptr);
            engine.WriteRequestLog();
            ASSERT_TRUE(engine.Connect());
            CMyStr page = engine.OpenLiterals(engine.Expand(engine.GetResponse()));
            EXPECT_NE(std::string(page.c_str()).find(expected), std::string::npos)
                << columns << ": " << page.c_str();
        }
        EXPECT_EQ(m_db->QueryValue("SELECT GROUP_CONCAT(html, '=', hits) FROM counter"),
                  CMyStr("count.htm=4"))
            << columns;
    }
}

// Every spelling of one template counts on its one row; a response that is
// no file counts nothing.
TEST_F(BlocksTest, HitCountersKeyThePageByItsFile) {
    ProvideCounterTable();
    WriteTemplate("count.htm", "[<!---(HITCOUNTER TEMP_HITCOUNTER_DISPLAY)--->]");
    // The five spellings that reach the template, ../tpl/count.htm included, each add one hit to
    // the one row, giving 5; nosuch.htm adds no row.
    for (const char* name : {"count.htm", "./count.htm", ".//count.htm", "../tpl/count.htm",
                             "/count.htm", "nosuch.htm"}) {
        cgitest::CgiEnv env(GetRequest(std::string("Response=") + name));
        CSqlCgi engine(nullptr);
        ASSERT_TRUE(engine.Connect());
        engine.Expand(engine.GetResponse());
    }
    EXPECT_EQ(m_db->QueryValue("SELECT GROUP_CONCAT(html, '=', hits) FROM counter"),
              CMyStr("count.htm=5"));
}

TEST_F(BlocksTest, PropertyValuesAndLists) {
    WriteIni(
        "[PROPERTIES]\nIMAGE = 1\nSHEET = 1\n"
        "[IMAGE]\nname = PROD_NO\npath = /img\nextension = .jpg,.gif\ndefault = none.gif\n"
        "[SHEET]\nname = PROD_NO\npath = /doc\nextension = .pdf\n");
    // A0001 has only a .gif image, and none.gif is the default. A0002 has the numbered images _1,
    // _2, _3 and _5 and one numbered sheet.
    for (const char* file : {"img/A0001.gif", "img/none.gif", "img/A0002_1.jpg", "img/A0002_2.gif",
                             "img/A0002_3.jpg", "img/A0002_5.jpg", "doc/A0002_1.pdf"}) {
        WriteSiteFile(file, "x");
    }
    const char* list = "<!---startlist(IMAGE)--->[-IMAGE-]<!---endlist(IMAGE)--->";
    // For A0001 the .jpg is tried first and logged as missing before the .gif is found. SHEET has
    // no default, so it gives nothing, and so does the numbered list.
    EXPECT_EQ(Expand("-IMAGE-|-SHEET-|" + std::string(list), "", "product"), "/img/A0001.gif||");
    EXPECT_TRUE(
        Logged("File '" + m_dir.Path() + "/htdocs/img/A0001.jpg' for property 'IMAGE' missing"));
    EXPECT_FALSE(Logged("/htdocs/img/A0001.gif' for property"));
    // No other product in the list has an image of its own, so each gets the default none.gif.
    EXPECT_EQ(
        Expand("<!---startlist--->-IMAGE- <!---endlist--->", "", "product"),
        "/img/A0001.gif /img/none.gif /img/none.gif /img/none.gif "
        "/img/none.gif /img/none.gif /img/none.gif /img/none.gif /img/none.gif /img/none.gif ");
    const std::string second =
        "<!---startlist--->-PROD_NO-:" + std::string(list) +
        "<!---startlist(SHEET)--->{-SHEET-}<!---endlist(SHEET)--->;<!---endlist--->";
    // The numbered list counts up from _1 and stops at the first number without a file, so
    // A0002_5.jpg is never reached once _4 is missing; A0001 has no numbered files.
    EXPECT_EQ(
        Expand(second, "limit=2", "product"),
        "A0001:;A0002:[/img/A0002_1.jpg][/img/A0002_2.gif][/img/A0002_3.jpg]{/doc/A0002_1.pdf};");
    // A startlist whose property name lacks its ')' stays as written and is logged.
    EXPECT_EQ(Expand("a<!---startlist(IMAGE--->b", "", "product"), "a<!---startlist(IMAGE--->b");
    EXPECT_TRUE(Logged(") missing in  <!---startlist(...)---> construct"));
}

}  // namespace
