// The template interpreter in this process: inline cases of template text,
// configuration and request values against the expected page, and the SELECT
// statements the engine builds from the request.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "csqlcgi.h"
#include "engine_fixture.h"

namespace {

using enginetest::kScriptUrl;

// One inline case: a label shown on failure, the query string, the configuration text, the
// template and the expected page.
struct TemplateCase {
    const char* label;
    const char* query;
    const char* ini;
    const char* text;
    std::string expected;
};

class Template : public enginetest::SiteTest {
protected:
    // Expands text as the request driver would after opening the table of
    // the request value SELECT at the page of the request value PAGE.
    std::string Expand(const TemplateCase& c) {
        // The configuration is written before the engine exists. env is declared before engine, so
        // the request environment outlives it.
        WriteIni(c.ini);
        cgitest::CgiEnv env(GetRequest(c.query));
        CSqlCgi engine;
        engine.WriteRequestLog();
        EXPECT_TRUE(engine.Connect()) << engine.GetErrorMessage().c_str();
        // A loop tag such as <!---loop=5---> sets the records per page. A value of 0, as for a
        // missing tag, keeps the configured limit.
        const int loop = CSqlCgi::LoopValue(c.text);
        if (loop != 0) engine.SetRecordLimit(loop);
        CMyStr select = engine.GetValue("SELECT");
        if (!select.IsEmpty()) {
            // A missing PAGE or one below 1 counts as page 1. The first record is (page - 1) *
            // limit + 1, for example page 2 at limit 10 gives record 11.
            const int page = std::max(engine.GetValueInt("PAGE"), 1);
            EXPECT_TRUE(engine.OpenTable(select, (page - 1) * engine.GetRecordLimit() + 1, 0));
        }
        // The copy uses GetLength, so the page is compared byte for byte.
        CMyStr page = engine.OpenLiterals(engine.Expand(c.text));
        return std::string(page.c_str(), page.GetLength());
    }

    void ExpectPages(const TemplateCase* cases, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            EXPECT_EQ(cases[i].expected, Expand(cases[i])) << cases[i].label;
        }
    }

    // The statement the engine builds for table with the request's values.
    std::string Select(const char* query, const char* ini, const char* table = "product") {
        // Builds the statement without running it. table may name a [SELECT] entry instead of a
        // table.
        WriteIni(ini);
        cgitest::CgiEnv env(GetRequest(query));
        CSqlCgi engine;
        engine.WriteRequestLog();
        EXPECT_TRUE(engine.Connect());
        return engine.BuildSelect(table).c_str();
    }
};

// A std::string copy, so that + can join it with literals.
const std::string kUrl = kScriptUrl;

TEST_F(Template, ScriptAndLinkPlaceholders) {
    const std::string order = kUrl + "?Action=sendorder";
    const std::string secure = "https://shop.test/cgi-bin/vendaro.cgi?Action=sendorder";
    const std::string again = kUrl + "?again=-SCRIPT-LOOP-";
    const std::string next = kUrl + "?Action=pagenext&SELECT=product&PAGE=0&response=list.htm";
    const std::string show = kUrl;
    const std::string unknown = kUrl + "?";
    // An unknown entry gives the script URL with a bare "?". An entry whose value holds its own
    // token is not expanded again, and a placeholder without its closing dash stays as written.
    // The next-page link carries PAGE=0, and the table comment is empty when no table is open.
    const TemplateCase cases[] = {
        {"blanks removed", "", "", "<a href='-SCRIPT-ORDER-'>", "<a href='" + order + "'>"},
        {"secure script", "", "", "-SECURE_SCRIPT-ORDER-", secure},
        {"interface script", "", "", "-API_SCRIPT-API-", "format=json"},
        {"no entry", "", "", "-SCRIPT-NOSUCH-", unknown},
        {"value brings back its token", "", "", "-SCRIPT-LOOP-", again},
        {"no closing dash", "", "", "x -SCRIPT-ORDER", "x -SCRIPT-ORDER"},
        {"next link", "", "", "-SHOWNEXT-list.htm-", next},
        {"show link without LINK entry", "", "", "-SHOW-list.htm-", show},
        {"fixed links", "", "", "-GOBACK_LINK-|-HOME_LINK-|-COOKIES-",
         "javascript:history.go(-1)|http://shop.test/index.htm|0"},
        {"table comment", "SELECT=product", "", "[-TABLECOMMENT-]", "[Our products]"},
        {"table comment without a table", "", "", "[-TABLECOMMENT-]", "[]"},
    };
    ExpectPages(cases, sizeof cases / sizeof *cases);
}

TEST_F(Template, ConfigurationPlaceholders) {
    setenv("VENDARO_TEST_GREETING", "<hello>", 1);
    const char* ini = "[FOO]\nBAR = baz\nSELF = -FOO::SELF-\nIP = ::1\n";
    // A missing key comes back as -FOO.NONE-, so it is not read again, and a value naming itself
    // stays unexpanded. A "::" between dashes becomes a dot, while a "::" with no dash before it
    // ends the pass, leaving even the later -FOO::BAR- as it is.
    const TemplateCase cases[] = {
        {"value, missing key, own token, value with ::", "", ini,
         "-FOO::BAR-|-FOO::NONE-|-FOO::SELF-|-FOO::IP-|-FOO::BAR-",
         "baz|-FOO.NONE-|-FOO::SELF-|::1|baz"},
        {"environment fallback escaped", "", ini,
         "-ENVIRONMENT::VENDARO_TEST_GREETING-|-ENVIRONMENT::DEBUG-", "&lt;hello&gt;|3"},
        {"style sheet rule between dashes", "", ini, "x-y p::before{} z-w", "x-y p.before{} z-w"},
        {"no dash before ends the pass", "", ini, "a::b -FOO::BAR-", "a::b -FOO::BAR-"},
        {"no dash after ends the pass", "", ini, "-FOO::BAR- then a::b", "baz then a::b"},
    };
    ExpectPages(cases, sizeof cases / sizeof *cases);
    // EXPECT failures do not stop the test, so the variable is always removed before the next test
    // runs.
    unsetenv("VENDARO_TEST_GREETING");
}

TEST_F(Template, RequestValuesAreShownNeverRun) {
    // Request values are HTML-escaped, so the expression, include and condition tags inside them
    // are shown, not run. A value equal to its own token comes out as it is.
    const TemplateCase cases[] = {
        {"expression and include", "NAME=%3C!---(1%2B1)---%3E&INC=%3C!---INCLUDE-x.inc---%3E", "",
         "[-NAME-][-INC-]", "[&lt;!---(1+1)---&gt;][&lt;!---INCLUDE-x.inc---&gt;]"},
        {"value brings back its token", "ME=-ME-", "", "-ME-", "-ME-"},
        {"condition text", "C=%3C!---if(T)---%3Ex%3C!---endif(T)---%3E", "", "-C-",
         "&lt;!---if(T)---&gt;x&lt;!---endif(T)---&gt;"},
    };
    ExpectPages(cases, sizeof cases / sizeof *cases);
}

TEST_F(Template, ListsAndPageLists) {
    std::string rows11to20;
    for (int i = 11; i <= 20; ++i) rows11to20 += "<Item " + std::to_string(i) + ">";
    std::string all;
    for (int i = 1; i <= 25; ++i) all += std::to_string(i) + ",";
    // 25 rows at limit 10, page 2: the page list gives the first RECNO of each page (1, 11, 21),
    // then the page's rows, then page 2 of 3, RECORDMAX 10 and RECCOUNT 25. A loop of -1 lifts the
    // limit to 268435454 and lists all 25 rows, while loop=abc keeps 10. Text outside the list
    // takes the page's first record: Item 21 and A0021 on page 3. Unclosed list tags stay in the
    // output, and with no open table PAGE is 0.
    const TemplateCase cases[] = {
        {"25 records, limit 10, page 2", "SELECT=product&PAGE=2", "",
         "<!---start_pagelist--->[-PAGE-:-RECNO-]<!---end_pagelist--->|"
         "<!---startlist---><-NAME-><!---endlist--->|-PAGE-/-MAXPAGE-/-RECORDMAX-/-RECCOUNT-",
         "[1:1][2:11][3:21]|" + rows11to20 + "|2/3/10/25"},
        {"two steps, record limit 5", "SELECT=product", "",
         "<!---loop=5---><!---startlist--->(<!---startstep--->-NAME-<!---endstep--->,"
         "<!---startstep--->-NAME-<!---endstep--->)<!---endlist--->",
         "<!---loop=5--->(Item 1,Item 2)(Item 3,Item 4)(Item 5,Item 6)"},
        {"step after the last record", "SELECT=product&SCOPE=RECNO%20%3C%3D%203", "",
         "<!---loop=5---><!---startlist--->(<!---startstep--->-NAME-<!---endstep--->,"
         "<!---startstep--->-NAME-<!---endstep--->)<!---endlist--->",
         "<!---loop=5--->(Item 1,Item 2)(Item 3,)"},
        {"one record per page", "SELECT=product&PAGE=3", "",
         "<!---loop=1--->-NAME-:-PAGE-/-MAXPAGE-", "<!---loop=1--->Item 3:3/25"},
        {"loop tag -1", "SELECT=product", "",
         "<!---loop=-1--->-RECORDMAX-:<!---startlist--->-RECNO-,<!---endlist--->",
         "<!---loop=-1--->268435454:" + all},
        {"loop tag not a number", "SELECT=product", "", "<!---loop=abc--->-RECORDMAX-",
         "<!---loop=abc--->10"},
        {"text outside the list takes the first record", "SELECT=product&PAGE=3", "",
         "-NAME-:<!---startlist--->-RECNO-<!---endlist--->:-PROD_NO-", "Item 21:2122232425:A0021"},
        {"missing endlist", "SELECT=product&WHO=me", "", "<!---startlist--->-NAME- -WHO- -PAGE-",
         "<!---startlist--->-NAME- -WHO- 1"},
        {"missing end_pagelist", "SELECT=product", "", "<!---start_pagelist--->-PAGE-|-NAME-",
         "<!---start_pagelist--->-PAGE-|Item 1"},
        {"no open table", "WHO=me", "", "<!---startlist--->[-WHO-]<!---endlist--->-PAGE-",
         "<!---startlist--->[me]<!---endlist--->0"},
    };
    ExpectPages(cases, sizeof cases / sizeof *cases);
}

TEST_F(Template, VisitorRowsAreEscapedOperatorRowsAreNot) {
    // Markup in a product row reaches the page raw. An address row is HTML-escaped, and its
    // include tag is not run.
    ASSERT_TRUE(m_db->Execute("UPDATE product SET NAME = '<b>Tea</b>' WHERE RECNO = 1"));
    // DROP IF EXISTS also clears a table left over by a run that stopped before the drop at the
    // end of the test.
    ASSERT_TRUE(m_db->Execute("DROP TABLE IF EXISTS address"));
    ASSERT_TRUE(m_db->Execute("CREATE TABLE address (ID INT PRIMARY KEY, CITY VARCHAR(60))"));
    ASSERT_TRUE(
        m_db->Execute("INSERT INTO address VALUES (1, '<!---INCLUDE-/etc/passwd---><i>x</i>')"));
    const TemplateCase cases[] = {
        {"operator table", "SELECT=product&SCOPE=RECNO%3D1", "", "-NAME-", "<b>Tea</b>"},
        {"visitor table", "SELECT=address&SCOPE=all", "[SCOPE]\nall = 1 = 1\n",
         "<!---startlist--->-CITY-<!---endlist--->",
         "&lt;!---INCLUDE-/etc/passwd---&gt;&lt;i&gt;x&lt;/i&gt;"},
    };
    ExpectPages(cases, sizeof cases / sizeof *cases);
    m_db->Execute("DROP TABLE address");
}

// A visitor's value that reaches a database block's own expansion shows as
// the text it is: it cannot name a configuration value.
TEST_F(Template, VisitorValueInADatabaseBlockNamesNoConfiguration) {
    ASSERT_TRUE(m_db->Execute("DROP TABLE IF EXISTS address"));
    ASSERT_TRUE(m_db->Execute("CREATE TABLE address (ID INT PRIMARY KEY, CITY VARCHAR(60))"));
    // The city holds a configuration placeholder. The expected page shows it, and the DATABASE tag
    // of the included file, as literal text.
    ASSERT_TRUE(m_db->Execute("INSERT INTO address VALUES (1, '-MYSQL::password-')"));
    WriteTemplate("city.inc", "-CITY-|<!---DATABASE-product--->");
    const TemplateCase cases[] = {
        {"database block", "SELECT=address&SCOPE=all", "[SCOPE]\nall = 1 = 1\n",
         "<!---INCLUDE-city.inc--->",
         "-MYSQL::password-|<!---DATABASE-product--->"},
    };
    ExpectPages(cases, sizeof cases / sizeof *cases);
    m_db->Execute("DROP TABLE address");
}

TEST_F(Template, PageMoves) {
    const struct {
        int rows;
        const char* query;
        int direction;
        const char* expected;
    } cases[] = {
        {25, "SELECT=product&PAGE=3", 1, "21,22,23,24,25,"},
        {20, "SELECT=product&PAGE=2", 1, "11,12,13,14,15,16,17,18,19,20,"},
        {25, "SELECT=product&PAGE=1", 1, "11,12,13,14,15,16,17,18,19,20,"},
        {25, "SELECT=product&PAGE=1", -1, "1,2,3,4,5,6,7,8,9,10,"},
        {25, "SELECT=product&PAGE=3", -1, "11,12,13,14,15,16,17,18,19,20,"},
    };
    for (const auto& c : cases) {
        // The products are created anew with the case's row count before each engine. The table
        // opens at a fixed 10 rows per page, matching the default limit.
        enginetest::CreateProducts(*m_db, c.rows);
        WriteTemplate("list.htm", "<!---startlist--->-RECNO-,<!---endlist--->");
        cgitest::CgiEnv env(GetRequest(std::string(c.query) + "&Response=list.htm"));
        CSqlCgi engine;
        ASSERT_TRUE(engine.Connect());
        const int page = engine.GetValueInt("PAGE");
        ASSERT_TRUE(engine.OpenTable("product", (page - 1) * 10 + 1, 0));
        // GetResponse runs first, and PageMove then renders the list.htm that the request names.
        engine.GetResponse();
        // Moves stay within the pages: with 25 rows, moving forward from page 3 keeps 21 to 25,
        // and moving back from page 1 keeps 1 to 10; with 20 rows, page 2 is the last page.
        CMyStr text = engine.OpenLiterals(engine.PageMove(c.direction));
        EXPECT_EQ(std::string(enginetest::kHeader) + c.expected, text.c_str())
            << c.rows << " rows, " << c.query << ", direction " << c.direction;
    }
}

TEST_F(Template, ResponseWithoutResponseOrLocation) {
    cgitest::CgiEnv env(GetRequest("SELECT=product"));
    CSqlCgi engine;
    engine.WriteRequestLog();
    // With neither a response nor a location, the page starts with a 404 status line before the
    // header, and the message names an empty file.
    EXPECT_EQ(
        "Status: 404 Not Found\r\n" + std::string(enginetest::kHeader) +
            "<html>\n\n<p>\n<h1>Error</h1>\nResponse File '' not found!<br>\n</p>\n</html>\r\n\r\n",
        engine.ResponseOrError().c_str());
    EXPECT_TRUE(Logged("Response File '' not found!"));
}

TEST_F(Template, SelectStatements) {
    const char* ini =
        "[SCOPE]\na = x=1\n[SELECT]\ncheap = SELECT * FROM product Where PRICE_RECM < 5\n"
        "bycat = SELECT * FROM product WHERE CATEGORY = '-CAT-' AND RECNO > -MIN-\n"
        "sorted = SELECT * FROM product ORDER BY PROD_NO LIMIT 20\n"
        "[ORDER]\nbyname = NAME DESC\n";
    const std::string search =
        "SELECT * FROM product  WHERE (RECNO LIKE '%Item 1%' OR PROD_NO LIKE '%Item 1%' OR "
        "NAME LIKE '%Item 1%' OR CATEGORY LIKE '%Item 1%' OR PRICE_RECM LIKE '%Item 1%')";
    const struct {
        const char* query;
        const char* table;
        const char* expected;
    } cases[] = {
        {"", "product", "SELECT * FROM product "},
        {"SCOPE=-SCOPE-&SCOPE1=-SCOPE1-", "product", "SELECT * FROM product "},
        {"SCOPE1=price%20%3E%2010", "product", "SELECT * FROM product  WHERE price > 10"},
        {"SCOPE=a", "product", "SELECT * FROM product  WHERE x=1"},
        {"SCOPE=a&SCOPE2=y%3D2&SCOPE3=z%3D3", "product",
         "SELECT * FROM product  WHERE x=1 AND y=2 AND z=3"},
        {"SCOPE=a&SCOPE3=z%3D3", "product", "SELECT * FROM product  WHERE x=1"},
        {"SCOPE=x%3D1&SCOPE1=y%3D2", "product", "SELECT * FROM product  WHERE x=1"},
        {"SCOPE=RECNO%3D1%20OR%20RECNO%3D2", "product",
         "SELECT * FROM product  WHERE (RECNO=1 OR RECNO=2)"},
        {"SCOPE=RECNO%3E1", "cheap", "SELECT * FROM product Where PRICE_RECM < 5 AND RECNO>1"},
        {"group=CATEGORY&order=NAME%20DESC", "product",
         "SELECT * FROM product  GROUP BY CATEGORY ORDER BY NAME DESC"},
        {"order=byname&group=-GROUP-", "product", "SELECT * FROM product  ORDER BY NAME DESC"},
        {"search=Item%201", "product", search.c_str()},
        {"search=-SEARCH-", "product", "SELECT * FROM product "},
        {"search=50%25_off", "product",
         "SELECT * FROM product  WHERE (RECNO LIKE '%50\\\\%\\\\_off%' OR PROD_NO LIKE "
         "'%50\\\\%\\\\_off%' OR NAME LIKE '%50\\\\%\\\\_off%' OR CATEGORY LIKE "
         "'%50\\\\%\\\\_off%' OR PRICE_RECM LIKE '%50\\\\%\\\\_off%')"},
        {"SCOPE=a&order=byname", "sorted",
         "SELECT * FROM product WHERE x=1 ORDER BY NAME DESC LIMIT 20"},
        {"CAT=tea&MIN=3", "bycat", "SELECT * FROM product WHERE CATEGORY = 'tea' AND RECNO > 3"},
        {"host=evil&database=mysql&user=root&password=x", "product", "SELECT * FROM product "},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, Select(c.query, ini, c.table)) << c.query;
}

TEST_F(Template, HostileSelectValuesStaySafe) {
    const char* ini =
        "[SELECT]\nbycat = SELECT * FROM product WHERE CATEGORY = '-CAT-' AND RECNO > -MIN-\n";
    const struct {
        const char* query;
        const char* table;
        const char* expected;
        const char* logged;
    } cases[] = {
        {"SCOPE=1%3D1%20UNION%20SELECT%20user%2Cpassword%20FROM%20mysql.user", "product",
         "SELECT * FROM product ",
         "SCOPE '1=1 UNION SELECT user,password FROM mysql.user' refused"},
        {"SCOPE1=1%3D1%3B%20DROP%20TABLE%20product", "product", "SELECT * FROM product ",
         "SCOPE1 '1=1; DROP TABLE product' refused"},
        {"SCOPE=RECNO%3Dsleep(5)", "product", "SELECT * FROM product ",
         "SCOPE 'RECNO=sleep(5)' refused"},
        {"order=NAME%3B%20DROP%20TABLE%20product", "product", "SELECT * FROM product ",
         "order 'NAME; DROP TABLE product' refused"},
        {"group=(SELECT%201)", "product", "SELECT * FROM product ", "group '(SELECT 1)' refused"},
        {"CAT=x'%20OR%20'1'%3D'1&MIN=0%20OR%201%3D1", "bycat",
         "SELECT * FROM product WHERE CATEGORY = 'x\\' OR \\'1\\'=\\'1' AND RECNO > '0 OR 1=1'",
         ""},
        {"SELECT=x", "product%20WHERE%201%3D1", "", ""},
    };
    for (const auto& c : cases) {
        CMyStr table(c.table);
        // The table name is URL-decoded first. "product WHERE 1=1" is no table name, and the
        // statement comes back empty.
        EXPECT_EQ(c.expected, Select(c.query, ini, table.UrlDecode())) << c.query;
        if (*c.logged) {
            EXPECT_TRUE(Logged(c.logged)) << c.logged;
        }
    }
}

TEST_F(Template, SearchTextIsEscaped) {
    const std::string expected =
        "SELECT * FROM product  WHERE (RECNO LIKE '%x\\' OR \\'1\\'=\\'1%' OR ";
    // Only the start of the statement is compared. It shows the quotes of the search value escaped
    // inside the first LIKE.
    EXPECT_EQ(expected, Select("search=x'%20OR%20'1'%3D'1", "").substr(0, expected.size()));
}

TEST_F(Template, RequestLimitIsBounded) {
    const struct {
        const char* query;
        const char* ini;
        int expected;
    } cases[] = {
        {"limit=5", "", 5},
        {"limit=5000", "", 1000},
        {"limit=5000", "[SECURITY]\nMAXLIMIT = 50\n", 50},
        {"limit=0", "", 10},
        {"limit=-3", "", 10},
        {"limit=x", "", 10},
    };
    for (const auto& c : cases) {
        WriteIni(c.ini);
        cgitest::CgiEnv env(GetRequest(c.query));
        CSqlCgi engine;
        ASSERT_TRUE(engine.Connect());
        EXPECT_EQ(c.expected, engine.GetRecordLimit()) << c.query << " " << c.ini;
    }
}

}  // namespace
