// Whole requests of the built program against the private test server:
// redirects, missing responses, the base URL, and hostile request values,
// checked on the page, on the statements in the log and on the data.
#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "cvendaro.h"
#include "engine_fixture.h"

namespace {

using enginetest::kHeader;

// Each listed record prints its RECNO and a comma, then the page number and page count; with the
// 25 products the tests expect and 10 records a page, this gives three pages, e.g. page 2 is
// "11,...,20,|2/3".
const char kList[] = "<!---startlist--->-RECNO-,<!---endlist--->|-PAGE-/-MAXPAGE-";

// Every test here starts with list.htm in place; the base SetUp runs first, then the template is
// written.
class Request : public enginetest::SiteTest {
protected:
    void SetUp() override {
        SiteTest::SetUp();
        WriteTemplate("list.htm", kList);
    }

    // Extra environment pairs are appended after the GET pairs of the query; only the output of
    // the run is returned, not the log or the status.
    std::string Page(const std::string& query, enginetest::EnvList extra = {}) {
        enginetest::EnvList env = GetRequest(query);
        env.insert(env.end(), extra.begin(), extra.end());
        return Run(env).output;
    }

    // The paged SELECT of the last request: the last one of the table (the
    // search sends a probe for the column names first).
    std::string PagedSelect() const {
        // rfind with position 0 is a prefix test; the loop keeps overwriting, so the last match
        // wins, and an empty string comes back if no statement matched.
        std::string paged;
        for (const std::string& sql : Statements()) {
            if (sql.rfind("SELECT * FROM product", 0) == 0) paged = sql;
        }
        return paged;
    }

    // Used after hostile requests to show no row was deleted; atoi turns a non-numeric answer into
    // 0, which would also fail the check against 25.
    int Products() { return atoi(m_db->QueryValue("SELECT COUNT(*) FROM product").c_str()); }
};

// Inclusive range, each number followed by a comma, e.g. Records(11, 13) is "11,12,13,"; from
// greater than to gives an empty string.
std::string Records(int from, int to) {
    std::string list;
    for (int i = from; i <= to; ++i) list += std::to_string(i) + ",";
    return list;
}

// Page 2 starts at offset (2 - 1) * 10 = 10, hence LIMIT 10, 10; the COUNT statement gives the 25
// records that make MAXPAGE 3.
TEST_F(Request, PagedListWithItsStatements) {
    EXPECT_EQ(kHeader + Records(11, 20) + "|2/3", Page("SELECT=product&Response=list.htm&PAGE=2"));
    const std::vector<std::string> expected = {"SELECT * FROM product  LIMIT 10, 10 ",
                                               "SELECT COUNT(RECNO)  FROM product  "};
    std::vector<std::string> listing;
    // Only statements naming the product table are compared, so statements on other tables in the
    // log do not disturb the expected order.
    for (const std::string& sql : Statements()) {
        if (sql.find("product") != std::string::npos) listing.push_back(sql);
    }
    EXPECT_EQ(expected, listing);
    // An empty host in the log line means the connection went through the socket named after it.
    EXPECT_TRUE(Logged("Connection to MySQL Database 'vendaro_test' via host '' (socket '"));
}

// pagenext and pageprev move one page from PAGE but stay within 1 and MAXPAGE: pageprev on page 1
// stays on 1, pagenext on page 3 stays on 3, and PAGE=9 falls back to the last page.
TEST_F(Request, PageActionsMoveTheStartRecord) {
    EXPECT_EQ(kHeader + Records(21, 25) + "|3/3",
              Page("Action=pagenext&SELECT=product&Response=list.htm&PAGE=2"));
    EXPECT_EQ(kHeader + Records(1, 10) + "|1/3",
              Page("Action=pageprev&SELECT=product&Response=list.htm&PAGE=2"));
    EXPECT_EQ(kHeader + Records(1, 10) + "|1/3",
              Page("Action=pageprev&SELECT=product&Response=list.htm&PAGE=1"));
    EXPECT_EQ(kHeader + Records(21, 25) + "|3/3",
              Page("Action=pagenext&SELECT=product&Response=list.htm&PAGE=3"));
    EXPECT_EQ(kHeader + Records(21, 25) + "|3/3", Page("SELECT=product&Response=list.htm&PAGE=9"));
}

// A loop of 5 with two step blocks shows three whole rows, six records, on
// a page; the next page starts after them, and PAGE, MAXPAGE and the page
// links count six records a page, so no record is on two pages.
TEST_F(Request, PagesWithStepsHoldWholeRows) {
    WriteTemplate("steps.htm",
                  "<!---loop=5---><!---startlist---><!---startstep--->-RECNO-,<!---endstep--->"
                  "<!---startstep--->-RECNO-;<!---endstep---><!---endlist--->|-PAGE-/-MAXPAGE-"
                  "|<!---start_pagelist--->-PAGE-@-RECNO- <!---end_pagelist--->");
    // Six records a page put page n at record 6 * (n - 1) + 1, so 1, 7, 13, 19 and 25; 25 records
    // need five pages, and the fifth holds record 25 alone.
    const std::string links = "|1@1 2@7 3@13 4@19 5@25 ";
    struct Case {
        const char* query;
        const char* page;
    } cases[] = {
        {"PAGE=1", "1,2;3,4;5,6;|1/5"},
        {"PAGE=2", "7,8;9,10;11,12;|2/5"},
        {"PAGE=4", "19,20;21,22;23,24;|4/5"},
        {"PAGE=5", "25,|5/5"},
        {"PAGE=9", "25,|5/5"},
        {"Action=pagenext&PAGE=1", "7,8;9,10;11,12;|2/5"},
        {"Action=pageprev&PAGE=3", "7,8;9,10;11,12;|2/5"},
    };
    // The loop marker is copied to the page as it stands, and the link list is the same on every
    // page.
    for (const Case& c : cases) {
        EXPECT_EQ(kHeader + std::string("<!---loop=5--->") + c.page + links,
                  Page(std::string("SELECT=product&Response=steps.htm&") + c.query))
            << c.query;
    }
}

TEST_F(Request, VersionPageNamesTheDatabaseServer) {
    const std::string page = Page("Action=getversioninfo");
    // The expected version comes from the same server the engine is connected to, so the test
    // holds for any installed MySQL.
    const std::string version = m_db->QueryValue("SELECT Version()").c_str();
    EXPECT_NE(page.find("Vendaro Scripting Engine, 3.0.1.57<br><br>Compiler Version: "),
              std::string::npos);
    EXPECT_NE(page.find("<br>MySQL Version " + version + "<br>"), std::string::npos) << page;
}

TEST_F(Request, PriceVariantsFromTheTaxSection) {
    // The TAX section gives a factor for PRICE_RECM: 1.50 * 1.19 gives the gross 1.78 and the tax
    // 0.28, while PRICE and PRICE-NETTO stay at the net 1.50.
    WriteIni("[TAX]\nPRICE_RECM = 1.19\n");
    WriteTemplate("price.htm",
                  "<!---startlist--->-PRICE-BRUTTO-/-PRICE-TAX-/-PRICE-NETTO-/-PRICE-;"
                  "<!---endlist--->");
    EXPECT_EQ(std::string(kHeader) + "1.78/0.28/1.50/1.50;2.97/0.47/2.50/2.50;",
              Page("SELECT=product&Response=price.htm&limit=2"));

    // ASSERT stops the test here if the table cannot be made, so the page check never runs against
    // a missing table.
    ASSERT_TRUE(
        m_db->Execute("CREATE TABLE taxed (RECNO INT PRIMARY KEY, PRICE_RECM DECIMAL(10,2), "
                      "PROD_TAX DECIMAL(4,2))"));
    ASSERT_TRUE(m_db->Execute("INSERT INTO taxed VALUES (1, 10, 0), (2, 10, 1.07)"));
    // A PROD_TAX of 0 falls back to the factor 1.19 (10 becomes 11.90), while a row's own 1.07 is
    // used in its place (10 becomes 10.70).
    EXPECT_EQ(std::string(kHeader) + "11.90/1.90/10.00/10.00;10.70/0.70/10.00/10.00;",
              Page("SELECT=taxed&Response=price.htm"));
    m_db->Execute("DROP TABLE taxed");
}

// Pages carry the connection's bytes and name their character set: UTF-8
// by default, Latin-1 for a shop that sets both keys.
TEST_F(Request, CharacterSetOfThePage) {
    // The bytes are the UTF-8 form of u-umlaut; the Latin-1 case expects the single byte 0xFC, so
    // the page carries what the connection delivers.
    ASSERT_TRUE(m_db->Execute("UPDATE product SET NAME = 'J\xC3\xBCrgen' WHERE RECNO = 1"));
    WriteTemplate("name.htm", "<!---startlist--->-NAME-<!---endlist--->");
    const struct {
        const char* ini;
        const char* page;
    } cases[] = {
        {"", "Content-Type: text/html; charset=UTF-8\r\n\r\nJ\xC3\xBCrgen"},
        {"[ENVIRONMENT]\nCHARSET = ISO-8859-1\n[MYSQL]\ncharset = latin1\n",
         "Content-Type: text/html; charset=ISO-8859-1\r\n\r\nJ\xFCrgen"},
    };
    for (const auto& c : cases) {
        // The empty ini of the first case leaves both the page charset and the MySQL charset at
        // their defaults.
        WriteIni(c.ini);
        // SCOPE decodes to RECNO=1, so the page holds only the renamed record.
        EXPECT_EQ(Page("SELECT=product&SCOPE=RECNO%3D1&Response=name.htm"), c.page) << c.ini;
    }
}

TEST_F(Request, NoResponseAndNoLocation) {
    // With no Response the file name is empty, and the request ends as a 404 whose text is also
    // written to the log.
    EXPECT_EQ(
        "Status: 404 Not Found\r\n" + std::string(kHeader) +
            "<html>\n\n<p>\n<h1>Error</h1>\nResponse File '' not found!<br>\n</p>\n</html>\r\n\r\n",
        Page("SELECT=product"));
    EXPECT_TRUE(Logged("Response File '' not found!"));
}

// An engine whose action fails with a standard exception.
class ThrowingEngine : public CVendaro {
public:
    // The exception is stored once and rethrown on every DispatchAction call, so each case
    // controls which standard exception reaches the engine's request handling.
    explicit ThrowingEngine(std::exception_ptr error) : m_error(std::move(error)) {}
    int DispatchAction() override { std::rethrow_exception(m_error); }

private:
    std::exception_ptr m_error;
};

// A standard exception in the middle of a request is answered with the
// runtime error page and dumped to the log like an error object.
TEST_F(Request, StandardExceptionsEndInTheRuntimeErrorPage) {
    // bad_alloc is reported with GenCode 11, while other exceptions show their what() text as
    // Description: escaped on the page, raw in the log.
    struct Case {
        std::exception_ptr error;
        const char* row;
        const char* logged;
    } cases[] = {
        {std::make_exception_ptr(std::bad_alloc()), "<TD>GenCode</TD>\n<TD>11 [Memory low]</TD>",
         "GenCode         : 11 [Memory low]"},
        {std::make_exception_ptr(std::out_of_range("<index>")),
         "<TD>Description</TD>\n<TD>&lt;index&gt;</TD>", "Description     : <index>"},
    };
    for (const Case& c : cases) {
        // The environment object lives through the Serve call below, which reads the request from
        // it.
        cgitest::CgiEnv env(GetRequest("Action=show&Response=list.htm"));
        testing::internal::CaptureStdout();
        // Serve builds the engine through the factory and still returns 0 when the action throws;
        // the error goes to the page instead.
        EXPECT_EQ(CVendaro::Serve([&c] { return std::make_unique<ThrowingEngine>(c.error); }), 0);
        const std::string page = testing::internal::GetCapturedStdout();
        // Prefix test: the page must begin with the 500 status and the header before the runtime
        // error heading.
        EXPECT_EQ(page.rfind("Status: 500 Internal Server Error\r\n" + std::string(kHeader) +
                                 "<html>\n<h3> Runtime Error </h3>",
                             0),
                  0u)
            << page;
        EXPECT_NE(page.find(c.row), std::string::npos) << page;
        EXPECT_TRUE(Logged(c.logged)) << c.logged;
        EXPECT_TRUE(Logged("Response sent to client!"));
    }
}

TEST_F(Request, LocationRedirectsToAScript) {
    // Location names a key of the SCRIPTS section; its value becomes the query of the redirect
    // URL, built on the script URL of the request.
    WriteIni("[SCRIPTS]\nSTART = Action=link&Response=list.htm\n");
    EXPECT_EQ(
        "Content-Type: text/html; charset=UTF-8\r\nLocation: "
        "http://shop.test/cgi-bin/vendaro.cgi?Action=link&"
        "Response=list.htm\r\n\r\n",
        Page("Location=START"));
}

TEST_F(Request, MissingTemplateAndUnknownTable) {
    // A missing template reports only the start of its message here; the case below checks a whole
    // page.
    EXPECT_NE(std::string::npos, Page("Response=nosuch.htm").find("<h1>Error</h1>\nFile '"));
    // The MySQL error reaches the page with its apostrophes HTML-escaped as &#39;.
    EXPECT_EQ("Status: 404 Not Found\r\n" + std::string(kHeader) +
                  "<html>\n\n<p>\n<h1>Error</h1>\nError opening table 'nosuch': Table "
                  "&#39;vendaro_test.nosuch&#39; doesn&#39;t exist<br>\n</p>\n</html>\r\n\r\n",
              Page("SELECT=nosuch&Response=list.htm"));
    // The log is plain text: the page's escaping stays out of it.
    EXPECT_TRUE(Logged("Error opening table 'nosuch': Table 'vendaro_test.nosuch' doesn't exist"));
}

// Error pages quote the request's names and pass the template passes: a
// name shaped like a configuration placeholder stays that text.
TEST_F(Request, ErrorPagesNameNoConfiguration) {
    // The name is echoed literally, and neither the database password nor the template directory
    // path may appear anywhere in the page.
    const char* message = "<h1>Error</h1>\n";
    const struct {
        const char* query;
        const char* shown;
    } cases[] = {
        {"Response=-MYSQL::password-", "File '-MYSQL::password-' ("},
        {"SELECT=product&Response=x-MYSQL::user-.htm", "File 'x-MYSQL::user-.htm' ("},
    };
    for (const auto& c : cases) {
        const std::string page = Page(c.query);
        EXPECT_NE(std::string::npos, page.find(message)) << c.query;
        EXPECT_NE(std::string::npos, page.find(c.shown)) << c.query << "\n" << page;
        EXPECT_EQ(std::string::npos, page.find(testcfg::kDbPassword)) << c.query;
        EXPECT_EQ(std::string::npos, page.find("/tpl/")) << c.query;
    }
}

TEST_F(Request, DefaultScriptWithoutQuery) {
    // With an empty query the default script of the SCRIPTS section runs as the request; its
    // PAGE=3 gives records 21 to 25.
    WriteIni("[SCRIPTS]\ndefault = SELECT=product&Response=list.htm&PAGE=3\n");
    EXPECT_EQ(kHeader + Records(21, 25) + "|3/3", Page(""));
}

TEST_F(Request, BaseUrlFromACheckedHost) {
    WriteTemplate("url.htm", "-SCRIPT_NAME-");
    const struct {
        const char* host;
        const char* port;
        const char* expected;
    } cases[] = {
        {"shop.test:8080", "80", "http://shop.test:8080/cgi-bin/vendaro.cgi"},
        {"evil.test/<x>", "80", "http://shop.test/cgi-bin/vendaro.cgi"},
        {"evil.test\"onload=", "8080", "http://shop.test:8080/cgi-bin/vendaro.cgi"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kHeader + std::string(c.expected),
                  Page("Response=url.htm", {{"HTTP_HOST", c.host}, {"SERVER_PORT", c.port}}))
            << c.host;
    }
}

// A tracking id that came as a cookie is the page's -ID- too, so that the
// links of the page keep the visit.
TEST_F(Request, TrackingIdFromACookieFillsThePage) {
    // The cookie value is expected as it stands between the brackets, with no ID in the query.
    WriteTemplate("id.htm", "[-ID-]");
    EXPECT_EQ(kHeader + std::string("[cookie-visit]"),
              Page("Response=id.htm", {{"HTTP_COOKIE", "ID=cookie-visit"}}));
}

// The secure link changes the scheme only, whatever the host and path hold.
TEST_F(Request, SecureScriptUrlChangesTheSchemeOnly) {
    WriteTemplate("url.htm", "-SSCRIPT_NAME-|-SCRIPT_NAME-");
    // The host and path both contain "https", yet only the scheme differs between the two links.
    EXPECT_EQ(kHeader + std::string("https://httpsbin.example/cgi-bin/https-shop.cgi|"
                                    "http://httpsbin.example/cgi-bin/https-shop.cgi"),
              Page("Response=url.htm", {{"HTTP_HOST", "httpsbin.example"},
                                        {"SCRIPT_NAME", "/cgi-bin/https-shop.cgi"}}));
}

// First hits arriving together each count: the counter row is made and
// counted up by one statement.
TEST_F(Request, HitsArrivingTogetherAllCount) {
    // The table is made fresh so that the count starts at zero for this test.
    m_db->Execute("DROP TABLE IF EXISTS counter");
    m_db->Execute("CREATE TABLE counter (html VARCHAR(80) PRIMARY KEY, hits INT)");
    WriteTemplate("hit.htm", "<!---(HITCOUNTER TEMP_HITCOUNTER_DISPLAY)--->");
    constexpr int kRequests = 16;
    // Each shell loop pass starts one engine in the background with a cleared environment holding
    // only the request's variables; the trailing wait holds system() until all 16 have finished.
    std::string command = "cd " + Quoted(m_dir.Path()) + " && for i in $(seq " +
                          std::to_string(kRequests) + "); do env -i";
    for (const auto& [name, value] : GetRequest("Response=hit.htm"))
        command += " " + Quoted(name + "=" + value);
    command += " ./vendaro.cgi </dev/null >hit$i.out & done; wait";
    ASSERT_EQ(system(command.c_str()), 0);
    // Sixteen hits after sixteen concurrent first requests means no insert or update was lost to a
    // race.
    EXPECT_EQ(m_db->QueryValue("SELECT hits FROM counter WHERE html = 'hit.htm'"),
              CMyStr(std::to_string(kRequests).c_str()));
    // Each request is answered its own count: none reads another's hit.
    std::set<std::string> answered;
    for (int i = 1; i <= kRequests; ++i) {
        const std::string page = cgitest::ReadFile(m_dir / ("hit" + std::to_string(i) + ".out"));
        // The body starts after the blank line ending the header; sixteen different bodies mean
        // each process printed a different count.
        answered.insert(page.substr(page.find("\r\n\r\n") + 4));
    }
    EXPECT_EQ(answered.size(), static_cast<size_t>(kRequests));
    // Concurrent first hits must not make a second row for the same page.
    EXPECT_EQ(m_db->QueryValue("SELECT COUNT(*) FROM counter"), CMyStr("1"));
    m_db->Execute("DROP TABLE counter");
}

// A table is not looked for before its use: the statement that misses it
// has it made and is sent again.
TEST_F(Request, MissingTableIsMadeWhenAStatementMissesIt) {
    // Dropping the table makes the first UPDATE fail, which starts the create-and-retry path.
    m_db->Execute("DROP TABLE IF EXISTS counter");
    WriteTemplate("hit.htm", "[<!---(HITCOUNTER TEMP_HITCOUNTER_DISPLAY)--->]");
    EXPECT_EQ(kHeader + std::string("[1]"), Page("Response=hit.htm"));
    std::vector<std::string> counting;
    for (const std::string& sql : Statements()) {
        // The first 14 characters are enough to tell the statement kinds apart; the retried UPDATE
        // finds no row, so an INSERT follows it.
        if (sql.find("counter") != std::string::npos) counting.push_back(sql.substr(0, 14));
    }
    EXPECT_EQ(counting, (std::vector<std::string>{"UPDATE counter", "CREATE TABLE `",
                                                  "UPDATE counter", "INSERT INTO co"}));
    EXPECT_TRUE(Logged("Table 'counter' created from the engine's schema"));
    m_db->Execute("DROP TABLE counter");
}

// A hit hands its count back in the statement that counts it; the first
// hit of a page adds its row.
TEST_F(Request, HitOfACountedPageIsOneStatement) {
    m_db->Execute("DROP TABLE IF EXISTS counter");
    m_db->Execute("CREATE TABLE counter (html VARCHAR(80) PRIMARY KEY, hits INT)");
    WriteTemplate("hit.htm", "[<!---(HITCOUNTER TEMP_HITCOUNTER_DISPLAY)--->]");
    const struct {
        const char* page;
        size_t statements;
    } hits[] = {{"[1]", 2}, {"[2]", 1}, {"[3]", 1}};
    for (const auto& hit : hits) {
        EXPECT_EQ(kHeader + std::string(hit.page), Page("Response=hit.htm"));
        size_t counting = 0;
        for (const std::string& sql : Statements())
            counting += sql.find("counter") != std::string::npos ? 1 : 0;
        EXPECT_EQ(counting, hit.statements) << hit.page;
    }
    m_db->Execute("DROP TABLE counter");
}

TEST_F(Request, ScriptInARequestValueComesBackEscaped) {
    WriteTemplate("echo.htm", "<p>-Q-</p>");
    // The value is URL-decoded and then HTML-escaped, so the INCLUDE directive in it is shown as
    // text and never runs.
    EXPECT_EQ(
        kHeader + std::string("<p>&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&lt;!---INCLUDE-"
                              "list.htm---&gt;</p>"),
        Page("Response=echo.htm&Q=%3Cscript%3Ealert('x')%3C/"
             "script%3E%3C!---INCLUDE-list.htm---%3E"));
}

TEST_F(Request, HostileValuesLeaveTheStatementSafe) {
    // The search quotes are sent with backslashes, so the OR stays inside the LIKE pattern; only
    // this prefix of the statement is compared.
    const std::string safeSearch =
        "SELECT * FROM product  WHERE (RECNO LIKE '%x\\' OR \\'1\\'=\\'1%' OR PROD_NO LIKE ";
    const struct {
        const char* query;
        std::string select;
        std::string page;
    } cases[] = {
        {"SCOPE=1%3D1%20UNION%20SELECT%20user,password,1,2,3%20FROM%20mysql.user",
         "SELECT * FROM product  LIMIT 0, 10 ", Records(1, 10) + "|1/3"},
        {"SCOPE1=1%3D1;%20DROP%20TABLE%20product", "SELECT * FROM product  LIMIT 0, 10 ",
         Records(1, 10) + "|1/3"},
        {"SCOPE=RECNO%3C3%20OR%201%3D1&SCOPE2=RECNO%3E1",
         "SELECT * FROM product  WHERE (RECNO<3 OR 1=1) AND RECNO>1 LIMIT 0, 10 ",
         Records(2, 11) + "|1/3"},
        {"search=x'%20OR%20'1'%3D'1", safeSearch, "|1/0"},
        {"group=CATEGORY;DROP%20TABLE%20product", "SELECT * FROM product  LIMIT 0, 10 ",
         Records(1, 10) + "|1/3"},
        {"order=(SELECT%20SLEEP(5))", "SELECT * FROM product  LIMIT 0, 10 ",
         Records(1, 10) + "|1/3"},
        {"limit=5;DROP%20TABLE%20product", "SELECT * FROM product  LIMIT 0, 5 ",
         Records(1, 5) + "|1/5"},
        {"limit=100000", "SELECT * FROM product  LIMIT 0, 1000 ", Records(1, 25) + "|1/1"},
        {"PAGE=2;DROP%20TABLE%20product", "SELECT * FROM product  LIMIT 10, 10 ",
         Records(11, 20) + "|2/3"},
        {"PAGE=-7", "SELECT * FROM product  LIMIT 0, 10 ", Records(1, 10) + "|1/3"},
        {"database=mysql&user=root&password=&host=127.0.0.1&socket=/tmp/x.sock",
         "SELECT * FROM product  LIMIT 0, 10 ", Records(1, 10) + "|1/3"},
    };
    for (const auto& c : cases) {
        std::string page = Page(std::string("SELECT=product&Response=list.htm&") + c.query);
        EXPECT_EQ(kHeader + c.page, page) << c.query;
        // Only a prefix is compared, since the search statement continues past safeSearch.
        EXPECT_EQ(c.select, PagedSelect().substr(0, c.select.size())) << c.query;
        EXPECT_TRUE(Logged("Connection to MySQL Database 'vendaro_test' via host ''")) << c.query;
        // Still 25 rows after every case: no DROP TABLE reached the server.
        EXPECT_EQ(25, Products()) << c.query;
    }
}

}  // namespace
