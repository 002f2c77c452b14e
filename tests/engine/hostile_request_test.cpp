// Hostile requests against the built program and the private test server:
// request values on every route the engine copies them along, tables a
// request names directly, oversized conditions, page arithmetic at the ends
// of the integer range, the host of the absolute links and the request log.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cmystr.h"
#include "engine_fixture.h"
#include "general.h"

namespace {

using cgitest::Url;

using enginetest::EnvList;
using enginetest::kHeader;

std::string Escaped(const std::string& text) { return CMyStr(text.c_str()).HtmlEscape().c_str(); }

class HostileRequest : public enginetest::SiteTest {
protected:
    void SetUp() override {
        SiteTest::SetUp();
        WriteTemplate("show.htm", "[-V-]");
        WriteTemplate("secret.inc", "PWNED");
        WriteTemplate("list.htm", "<!---startlist--->-RECNO-,<!---endlist--->");
        WriteTemplate("none.htm", "none:-ERRORMSG-");
    }

    // The page of a GET request, or of a form POST when body is not empty.
    std::string Page(const std::string& query, EnvList extra = {}, const std::string& body = "") {
        EnvList env = GetRequest(query);
        env.insert(env.end(), extra.begin(), extra.end());
        if (!body.empty()) {
            env.emplace_back("REQUEST_METHOD", "POST");
            env.emplace_back("CONTENT_TYPE", "application/x-www-form-urlencoded");
            env.emplace_back("CONTENT_LENGTH", std::to_string(body.size()));
        }
        return Run(env, body).output;
    }

    // Whether a statement of the last request names the text.
    // Whether a statement other than the visitor's own tracking statements
    // (which the engine sends for every request) holds text.
    bool SentSql(const std::string& text) const {
        for (const std::string& sql : Statements()) {
            if (!IsTrackingStatement(sql) && sql.find(text) != std::string::npos) return true;
        }
        return false;
    }
    // The engine's own statements about the visit, which name the tracking
    // and basket tables whatever the request asks.
    static bool IsTrackingStatement(const std::string& sql) {
        return sql.find("tracking WHERE tracking='") != std::string::npos ||
               sql.find("tracking WHERE TRACKING='") != std::string::npos ||
               sql.find("tracking WHERE DATE > 0 AND DATE < UNIX_TIMESTAMP()") != std::string::npos ||
               sql.find("b.USER = t.USER WHERE t.TRACKING='") != std::string::npos;
    }
};

// Each payload would, if it were read as mark-up or placeholder, put
// "PWNED", the database password or another value into the page.
const char* const kPayloads[] = {
    "<!---(CONCAT('PWN','ED'))--->",
    "<!---if(1=1)--->PW<!---endif(1=1)--->NED",
    "<!---INCLUDE-secret.inc--->",
    "<!---DATABASE-product--->-NAME-",
    "<!---startlist(picture)--->PW<!---endlist(picture)--->NED",
    "x-MYSQL::password-y",
    "-DATE-|-ID-|-RECORDMAX-|-SCRIPT_NAME-|-PAGE-|-ADMHOME_LINK-|-CGI-IMG-",
    "-OTHER--OTHER-",
};

// A route: how the payload travels and where the page shows it.
struct Route {
    const char* name;
    std::string query;
    std::string body;
    EnvList env;
    bool shown;
};

std::vector<Route> RoutesFor(const std::string& payload) {
    const std::string value = Url(payload);
    const std::string other = "&OTHER=PWNED";
    return {
        {"GET value", "Response=show.htm&V=" + value + other, "", {}, true},
        {"POST value", "Response=show.htm", "V=" + value + other, {}, true},
        {"cookie", "Action=href&file=show.htm" + other, "", {{"HTTP_COOKIE", "V=" + value}}, true},
        {"FAILRESPONSE without records",
         "SELECT=product&SCOPE=1%3D0&FAILRESPONSE=" + value + "-RESPONSE-" + other,
         "",
         {},
         true},
        {"FAILRESPONSE with records",
         "SELECT=product&Response=show.htm&V=-FAILRESPONSE-&FAILRESPONSE=" + value + other,
         "",
         {},
         false},
        {"FAILRESPONSE of an action",
         "Action=sendorder&FAILRESPONSE=" + value + other,
         "",
         {},
         true},
        {"response name", "Response=" + value + other, "", {}, true},
        {"Location", "Location=" + value + other, "", {}, false},
        {"SELECT",
         "Response=list.htm&FAILRESPONSE=none.htm&SELECT=" + value + other,
         "",
         {},
         false},
        {"value naming another", "Response=show.htm&V=-W-&W=" + value + other, "", {}, false},
        {"Referer",
         "Response=show.htm&V=-GOBACK_LINK-" + other,
         "",
         {{"HTTP_REFERER", payload}},
         false},
        {"User-Agent",
         "Response=show.htm&V=-ENVIRONMENT::HTTP_USER_AGENT-" + other,
         "",
         {{"HTTP_USER_AGENT", payload}},
         false},
    };
}

TEST_F(HostileRequest, RequestValuesAreLiteralOnEveryRoute) {
    std::string ini = enginetest::BaseIni(m_dir.Path()) +
                      "[PROPERTIES]\npicture = 1\n[picture]\nname = PROD_NO\npath = /img\n"
                      "extension = .gif\n";
    ini.replace(ini.find("cookies = 0"), 11, "cookies = 1");
    ini.replace(ini.find("home = "), 0, "admhome = /admin/\n");
    cgitest::WriteFile(m_dir / "vendaro.ini", ini);
    WriteTemplate("show.htm", "[-V-]<a href='-GOBACK_LINK-'>-ENVIRONMENT::HTTP_USER_AGENT-</a>");
    for (const char* payload : kPayloads) {
        for (const Route& route : RoutesFor(payload)) {
            const std::string page = Page(route.query, route.env, route.body);
            const std::string where = std::string(route.name) + " with " + payload;
            EXPECT_EQ(page.find("PWNED"), std::string::npos) << where << "\n" << page;
            EXPECT_EQ(page.find(testcfg::kDbPassword), std::string::npos) << where;
            EXPECT_EQ(page.find("/admin/"), std::string::npos) << where << "\n" << page;
            EXPECT_EQ(page.find("<!---"), std::string::npos) << where << "\n" << page;
            if (route.shown) {
                EXPECT_NE(page.find(Escaped(payload)), std::string::npos) << where << "\n" << page;
            }
            EXPECT_FALSE(SentSql("PWN")) << where;
        }
    }
}

// ---- every input channel by every payload by every sink ----

// Ten forged references, line breaks that would start header lines of the
// sender's choosing, the engine's mark-up, an expression, a configuration
// placeholder, the engine's own values and a placeholder of another value.
const std::string kReferences = [] {
    std::string text;
    for (char n = '0'; n <= '9'; ++n) text += std::string("\x0E") + n + "\x0F";
    return text;
}();
const std::string kChannelPayloads[] = {
    kReferences,
    "a\r\nSet-Cookie: ID=evil\r\nX-Injected: 1",
    "<!---INCLUDE-secret.inc--->",
    "<!---(CONCAT('PWN','ED'))--->",
    "x-MYSQL::password-y",
    "-USER-|-ID-",
    "-OTHER-",
};

std::string WithoutMarkers(std::string text) {
    text.erase(
        std::remove_if(text.begin(), text.end(), [](char c) { return c == '\x0E' || c == '\x0F'; }),
        text.end());
    return text;
}

// How a payload reaches the engine; `shown` is what the page must show of it
// (empty when the channel's template does not show it).
struct Channel {
    const char* name;
    std::string query;
    std::string body;
    EnvList env;
    std::string shown;
};

std::string MultipartBody(const std::string& part) {
    return "--XyZ\r\n" + part + "\r\n--XyZ--\r\n";
}

const EnvList kMultipart = {{"CONTENT_TYPE", "multipart/form-data; boundary=XyZ"}};

std::vector<Channel> ChannelsFor(const std::string& payload) {
    const std::string value = Url(payload);
    const std::string inert = Escaped(WithoutMarkers(payload));
    const std::string page = "Response=show.htm&OTHER=PWNED";
    EnvList multipart = kMultipart;
    return {
        {"query", page + "&V=" + value, "", {}, inert},
        {"form body", page, "V=" + value, {}, inert},
        {"multipart value", page,
         MultipartBody("Content-Disposition: form-data; name=\"V\"\r\n\r\n" + payload), multipart,
         inert},
        {"multipart name", page,
         MultipartBody("Content-Disposition: form-data; name=\"" + payload + "\"\r\n\r\nPWNED"),
         multipart, ""},
        {"multipart file name", page,
         MultipartBody("Content-Disposition: form-data; name=\"V\"; filename=\"" + payload +
                       "\"\r\nContent-Type: text/plain\r\n\r\ndata"),
         multipart, ""},
        {"cookie", page, "", {{"HTTP_COOKIE", "V=" + value}}, inert},
        {"Referer", page, "", {{"HTTP_REFERER", payload}}, ""},
        {"Host", page, "", {{"HTTP_HOST", payload}}, ""},
        {"User-Agent", page, "", {{"HTTP_USER_AGENT", payload}}, ""},
        // The operator's rows may hold HTML: shown as stored, never run.
        {"catalogue row",
         "SELECT=product&SCOPE=RECNO%3D1&Response=row.htm&OTHER=PWNED",
         "",
         {},
         WithoutMarkers(payload)},
        {"visitor row", "SELECT=notes&Response=note.htm&OTHER=PWNED", "", {}, inert},
    };
}

// The header block of a response, one line each.
std::vector<std::string> HeaderLines(const std::string& response) {
    std::vector<std::string> lines;
    const size_t end = response.find("\r\n\r\n");
    for (size_t from = 0; end != std::string::npos && from < end;) {
        const size_t next = response.find("\r\n", from);
        lines.push_back(response.substr(from, next - from));
        from = next + 2;
    }
    return lines;
}

// Each cell: the page body shows the payload as inert text or not at all,
// every header line is one the engine made, no statement carries it, the
// log keeps one event per line and no byte of it opens a reference.
TEST_F(HostileRequest, EveryChannelKeepsEveryPayloadInert) {
    std::string ini =
        enginetest::BaseIni(m_dir.Path()) + "[SELECT]\nnotes = SELECT NOTE FROM basket\n";
    ini.replace(ini.find("cookies = 0"), 11, "cookies = 1");
    cgitest::WriteFile(m_dir / "vendaro.ini", ini);
    WriteTemplate("show.htm",
                  "[-V-]<a href=\"-SCRIPT_NAME-?CAT=-V-\">-GOBACK_LINK-</a>"
                  "-ENVIRONMENT::HTTP_USER_AGENT-|-HOME_LINK-");
    WriteTemplate("secret.inc", "PWNED");
    WriteTemplate("row.htm", "<!---startlist--->[-NAME-]<!---endlist--->");
    WriteTemplate("note.htm", "<!---startlist--->[-NOTE-]<!---endlist--->");
    m_db->Execute("DROP TABLE IF EXISTS basket");
    m_db->Execute("CREATE TABLE basket (NOTE VARCHAR(200))");
    for (const std::string& payload : kChannelPayloads) {
        const std::string stored =
            m_db->Escape(payload.c_str(), static_cast<int>(payload.size())).c_str();
        m_db->Execute(("UPDATE product SET NAME = '" + stored + "' WHERE RECNO = 1").c_str());
        m_db->Execute("DELETE FROM basket");
        m_db->Execute(("INSERT INTO basket VALUES ('" + stored + "')").c_str());
        for (const Channel& channel : ChannelsFor(payload)) {
            EnvList env = channel.env;
            env.emplace_back("REQUEST_METHOD", channel.body.empty() ? "GET" : "POST");
            if (!channel.body.empty() && channel.env.empty())
                env.emplace_back("CONTENT_TYPE", "application/x-www-form-urlencoded");
            env.emplace_back("CONTENT_LENGTH", std::to_string(channel.body.size()));
            EnvList all = GetRequest(channel.query);
            all.insert(all.end(), env.begin(), env.end());
            const std::string answer = Run(all, channel.body).output;
            const std::string where = std::string(channel.name) + " with " + Escaped(payload);
            const std::string body = answer.substr(answer.find("\r\n\r\n") + 4);
            EXPECT_EQ(body.find("PWNED"), std::string::npos) << where << "\n" << body;
            EXPECT_EQ(body.find(testcfg::kDbPassword), std::string::npos) << where;
            if (std::string(channel.name) != "catalogue row") {
                EXPECT_EQ(body.find("<!---"), std::string::npos) << where << "\n" << body;
            }
            EXPECT_EQ(body.find_first_of("\x0E\x0F"), std::string::npos) << where;
            if (!channel.shown.empty()) {
                EXPECT_NE(body.find("[" + channel.shown + "]"), std::string::npos) << where << "\n"
                                                                                   << body;
            }
            // A value in a link's query is URL-encoded: it adds no parameter.
            if (!channel.shown.empty() && channel.query.rfind("Response=show.htm", 0) == 0) {
                const std::string encoded =
                    CMyStr(WithoutMarkers(payload).c_str()).UrlEscape().c_str();
                EXPECT_NE(body.find("?CAT=" + encoded + "\""), std::string::npos) << where << "\n"
                                                                                  << body;
            }
            for (const std::string& line : HeaderLines(answer)) {
                EXPECT_TRUE(line.rfind("Content-Type: ", 0) == 0 || line.rfind("Status: ", 0) == 0)
                    << where << ": " << line;
            }
            EXPECT_FALSE(SentSql("PWN")) << where;
            for (const std::string& line : LogLines()) {
                EXPECT_EQ(line.find_first_of("\x0E\x0F"), std::string::npos) << where;
                EXPECT_NE(line.rfind("X-Injected", 0), 0u) << where << ": " << line;
            }
        }
    }
    m_db->Execute("DROP TABLE basket");
}

// Values naming each other form a chain that doubles at every link; each
// is placed once, as it stands, so the page grows with the chain, not with
// two to the power of its length.
TEST_F(HostileRequest, ValueChainsAnswerAtOnce) {
    for (int depth : {10, 20, 40}) {
        std::string query = "Response=show.htm&V=-P0--P0-";
        std::string page = "[-P0--P0-";
        std::string all = "-V-";
        for (int i = 0; i < depth; ++i) {
            const std::string link =
                "-P" + std::to_string(i + 1) + "--P" + std::to_string(i + 1) + "-";
            query += "&P" + std::to_string(i) + "=" + link;
            all += "-P" + std::to_string(i) + "-";
            page += link;
        }
        WriteTemplate("show.htm", "[" + all + "]");
        EXPECT_EQ(Page(query), kHeader + page + "]") << depth;
    }
}

// A private table or a name outside the shop's database answers as a
// selection without records, the same whatever the condition; named scopes
// still reach them.
TEST_F(HostileRequest, PrivateTablesAnswerNothing) {
    m_db->Execute("DROP TABLE IF EXISTS user");
    m_db->Execute(
        "CREATE TABLE user (USER INT PRIMARY KEY, LOGIN VARCHAR(20), PASSWORD "
        "VARCHAR(20))");
    m_db->Execute("INSERT INTO user VALUES (1, 'alice', 's3cr3t')");
    WriteIni(
        "[SCOPE]\nalice = LOGIN = 'alice'\n[QSEARCH]\nTABLE = words\n"
        "[MYSQL]\nconfigtable = setup\n");
    WriteTemplate("list.htm", "<!---startlist--->-LOGIN-,<!---endlist--->");
    const std::string none = Page(
        "SELECT=product&SCOPE=1%3D0&Response=list.htm&"
        "FAILRESPONSE=none.htm");
    ASSERT_EQ(none, kHeader + std::string("none:Nothing found"));
    for (const char* table : {"user", "USER", "tracking", "address", "basket", "counter", "words",
                              "trash", "setup", "vendaro", "orderid", "orditems", "ecashapi",
                              "information_schema.tables", "vendaro_test.product"}) {
        for (const char* scope : {"", "&SCOPE=1%3D1",
                                  "&SCOPE=LOGIN%3D'alice'%20AND%20PASSWORD"
                                  "%20LIKE%20's%25'",
                                  "&SCOPE=alice&SCOPE2=1%3D1", "&search=s3", "&order=PASSWORD"}) {
            const std::string query =
                std::string("SELECT=") + table + scope + "&Response=list.htm&FAILRESPONSE=none.htm";
            EXPECT_EQ(Page(query), none) << query;
            EXPECT_TRUE(Logged(std::string("Table '") + table + "' refused")) << query;
            EXPECT_FALSE(SentSql(std::string("FROM ") + table)) << query;
        }
    }
    EXPECT_EQ(Page("SELECT=user&SCOPE=alice&Response=list.htm"), kHeader + std::string("alice,"));
    m_db->Execute("DROP TABLE user");
}

TEST_F(HostileRequest, SecurityTablesListsTheTablesARequestMayName) {
    WriteIni("[SECURITY]\nTABLES = product, catalogue\n[SELECT]\nall = SELECT * FROM product\n");
    WriteTemplate("list.htm", "<!---startlist--->-RECNO-,<!---endlist--->|-ERRORMSG-");
    EXPECT_EQ(Page("SELECT=product&SCOPE=RECNO%3C3&Response=list.htm"),
              kHeader + std::string("1,2,|"));
    EXPECT_EQ(Page("SELECT=all&SCOPE=RECNO%3C3&Response=list.htm"), kHeader + std::string("1,2,|"));
    EXPECT_EQ(Page("SELECT=category&Response=list.htm"), kHeader + std::string("|Nothing found"));
    EXPECT_TRUE(Logged("Table 'category' refused: not listed in SECURITY TABLES"));
}

// Raw conditions and search texts over 256 bytes are not used; the
// statement stays small whatever the request sends.
TEST_F(HostileRequest, LongConditionsAndSearchesAreNotUsed) {
    const std::string longScope = "RECNO > 0" + std::string(300, ' ') + "AND RECNO < 3";
    const std::string longSearch(1024 * 1024, 'x');
    EXPECT_EQ(Page("SELECT=product&Response=list.htm&limit=30&SCOPE=" + Url(longScope)),
              Page("SELECT=product&Response=list.htm&limit=30"));
    EXPECT_TRUE(Logged("SCOPE '"));
    Page("SELECT=product&Response=list.htm", {}, "search=" + longSearch);
    EXPECT_TRUE(Logged("Search text of 1048576 bytes refused: too long"));
    for (const std::string& sql : Statements()) {
        if (!IsTrackingStatement(sql)) {
            EXPECT_LT(sql.size(), 200u) << sql;
        }
    }
    // The log shows a few KiB of a huge value and says how long it was.
    EXPECT_TRUE(Logged("... (1048583 bytes)"));
    for (const std::string& line : LogLines()) EXPECT_LT(line.size(), 20000u);
}

// Page moves at the ends of the integer range stay on the last or first page.
TEST_F(HostileRequest, PageNumbersAtTheEndsOfTheRange) {
    EXPECT_EQ(Page("Action=pagenext&SELECT=product&Response=list.htm&PAGE=2147483647"),
              kHeader + std::string("21,22,23,24,25,"));
    EXPECT_EQ(Page("Action=pageprev&SELECT=product&Response=list.htm&PAGE=-2147483648"),
              kHeader + std::string("1,2,3,4,5,6,7,8,9,10,"));
    EXPECT_EQ(Page("SELECT=product&Response=list.htm&PAGE=99999999999999999999"),
              Page("SELECT=product&Response=list.htm&PAGE=3"));
}

// The absolute links name ENVIRONMENT "SERVERNAME" when it is set; a Host
// header is taken whole, an IPv6 address as well as a name that looks like
// a placeholder.
TEST_F(HostileRequest, HostOfTheAbsoluteLinks) {
    WriteTemplate("show.htm", "<a href='-SCRIPT_NAME-'>-</a><a href='-HOME_LINK-'>-</a>");
    const struct {
        const char* host;
        const char* url;
    } cases[] = {
        {"[::1]:8080", "http://[::1]:8080"},
        {"x-ID-y.test", "http://x-ID-y.test"},
        {"a-MYSQL", "http://a-MYSQL"},
    };
    for (const auto& c : cases) {
        const std::string url = c.url;
        EXPECT_EQ(Page("Response=show.htm", {{"HTTP_HOST", c.host}}),
                  std::string(kHeader) + "<a href='" + url + enginetest::kScript +
                      "'>-</a><a href='" + url + "/index.htm'>-</a>")
            << c.host;
    }
    WriteIni("[ENVIRONMENT]\nSERVERNAME = shop.example:8443\n");
    EXPECT_EQ(Page("Response=show.htm", {{"HTTP_HOST", "evil.example"}}),
              kHeader + std::string("<a href='http://shop.example:8443") + enginetest::kScript +
                  "'>-</a><a href='http://shop.example:8443/index.htm'>-</a>");
}

// A redirect's header line is built whole: the entry's values go in
// URL-encoded, so nothing a request sends starts a header line of its own.
TEST_F(HostileRequest, LocationCarriesValuesEncoded) {
    WriteIni("[SCRIPTS]\nback = SELECT=product&SCOPE=-SCOPE-&ID=-ID-\n");
    EXPECT_EQ(Page("Response=&Location=back&ID=v1&SCOPE=x%0D%0ASet-Cookie:%20ID=evil%0E0%0F"),
              "Content-Type: text/html; charset=UTF-8\r\nLocation: " +
                  std::string(enginetest::kScriptUrl) +
                  "?SELECT=product&SCOPE=x%0D%0ASet-Cookie%3A%20ID%3Devil0&ID=v1\r\n\r\n");
}

// Names are compared in full: one that only shares the hash of "Response"
// or "Action" is a name of its own.
TEST_F(HostileRequest, NamesSharingAHashStayApart) {
    ASSERT_EQ(NameHash("xavpvmvmj"), NameHash("Response"));
    EXPECT_EQ(Page("xavpvmvmj=show.htm&V=1").find("[1]"), std::string::npos);
    EXPECT_NE(Page("Response=show.htm&V=1").find("[1]"), std::string::npos);
}

// A posted value cannot write a line of its own into the log.
TEST_F(HostileRequest, LoggedValuesKeepOneEventPerLine) {
    Page("Response=show.htm", {}, "V=a\r\n[SQL ->] DROP TABLE product\nforged line&W=b\rc");
    EXPECT_TRUE(
        Logged("Content Data  : V=a\\r\\n[SQL ->] DROP TABLE product\\nforged line&W=b\\rc"));
    for (const std::string& line : LogLines()) {
        EXPECT_NE(line.rfind("forged", 0), 0u) << line;
        EXPECT_NE(line.rfind("[SQL ->] DROP", 0), 0u) << line;
    }
}

}  // namespace
