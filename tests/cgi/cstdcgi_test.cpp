// The standard engine in-process: configuration-driven settings, tracking
// id, value replacement, file confinement and the request log.
#include "cstdcgi.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "cgi/cgi_fixture.h"
#include "general.h"

namespace {

using cgitest::CgiEnv;
using cgitest::EnvList;
using cgitest::ReadFile;
using cgitest::TempDir;
using cgitest::WriteFile;

// A program in a throw-away directory with its INI file beside it.
class StdCgi : public ::testing::Test {
protected:
    // The program path puts the engine's vendaro.ini and vendaro.log in dir_, which is where later
    // tests write the INI and read the log. The docs folder serves as the document root in the
    // tests that configure one.
    void SetUp() override {
        SetProgramPath((dir_ / "vendaro.cgi").c_str());
        std::filesystem::create_directory(dir_ / "docs");
    }
    // Clears the program path from SetUp so that it does not outlive the temporary directory.
    void TearDown() override { SetProgramPath(nullptr); }

    // Each call overwrites the whole INI file, so in a case loop every case sees only its own
    // settings.
    void Configure(const std::string& ini) { WriteFile(dir_ / "vendaro.ini", ini); }
    std::string Docs() const { return dir_ / "docs"; }

    TempDir dir_;
};

// An id made of letters, digits and . @ - _ is kept. The literal placeholder "-ID-", the empty id,
// a space, markup and the 65-character id all fall back to UNIQUE_ID. The 64-character case
// expects the id itself, so 64 characters is the longest id accepted.
TEST_F(StdCgi, TrackingIdFromRequestOrFresh) {
    struct Case {
        const char* id;
        const char* expected;
    } cases[] = {
        {"abc_1.x@y-Z", "abc_1.x@y-Z"},
        {"-ID-", "unique-1"},
        {"", "unique-1"},
        {"a b", "unique-1"},
        {"<script>", "unique-1"},
        {"0123456789012345678901234567890123456789012345678901234567890123", nullptr},
        {"01234567890123456789012345678901234567890123456789012345678901234", "unique-1"},
    };
    for (const Case& c : cases) {
        CgiEnv env(EnvList{{"QUERY_STRING", std::string("ID=") + c.id}, {"UNIQUE_ID", "unique-1"}});
        CStdCgi cgi(nullptr);
        // A null expectation stands for the requested id itself, so the 64-digit text is not
        // written twice.
        std::string expected = c.expected != nullptr ? c.expected : c.id;
        EXPECT_EQ(std::string(cgi.GetTrackingId()), expected) << "ID=" << c.id;
        // GetValue("ID") must match GetTrackingId, so anything that reads the value sees the
        // checked id, not the raw query text.
        EXPECT_EQ(std::string(cgi.GetValue("ID")), expected) << "ID=" << c.id;
    }
    // Without UNIQUE_ID an id nobody can guess: 32 random hexadecimal digits,
    // new for every visitor.
    std::string first, second;
    // Each engine starts from an empty environment, with neither UNIQUE_ID nor a query ID, so both
    // ids are fresh.
    for (std::string* fresh : {&first, &second}) {
        CgiEnv env;
        CStdCgi cgi(nullptr);
        *fresh = cgi.GetTrackingId().c_str();
        EXPECT_EQ(fresh->size(), 32u) << *fresh;
        EXPECT_EQ(fresh->find_first_not_of("0123456789abcdef"), std::string::npos) << *fresh;
    }
    // Two equal fresh ids would mean the id is not new for each visitor.
    EXPECT_NE(first, second);
}

TEST_F(StdCgi, ActionCookiesAndDirectories) {
    Configure("[DIRECTORIES]\nDOCUMENTROOT=" + Docs() + "\nSCRIPTROOT=/srv/bin/\n");
    CgiEnv env(EnvList{{"QUERY_STRING", "Action=ListCookies"},
                       {"HTTP_COOKIE", "USERID=42; CREATED=today"},
                       {"PATH_TRANSLATED", "/var/www"}});
    CStdCgi cgi(nullptr);
    EXPECT_EQ(std::string(cgi.GetAction()), "listcookies");
    EXPECT_EQ(std::string(cgi.GetValue("created")), "today");
    EXPECT_EQ(cgi.CookieValues().GetCount(), 2);
    EXPECT_EQ(std::string(cgi.DocumentPath()), Docs());
    EXPECT_EQ(std::string(cgi.DocumentRoot()), Docs());
    EXPECT_EQ(std::string(cgi.BinaryRoot()), "/srv/bin/");
}

// CONTENT_LENGTH is 10 in every case. MAXPOST=10 still accepts the 10-byte body, MAXPOST=9 rejects
// it, and an empty INI leaves a default limit large enough to accept it.
TEST_F(StdCgi, MaxPostFromConfiguration) {
    struct Case {
        const char* ini;
        const char* posts;
    } cases[] = {
        {"", "a=12345678"},
        {"[SECURITY]\nMAXPOST=10\n", "a=12345678"},
        {"[SECURITY]\nMAXPOST=9\n", ""},
    };
    for (const Case& c : cases) {
        Configure(c.ini);
        CgiEnv env(EnvList{{"REQUEST_METHOD", "POST"},
                           {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                           {"CONTENT_LENGTH", "10"}});
        cgitest::BodyStream input("a=12345678");
        CStdCgi cgi(input.get());
        // Only whether the expected text is empty matters: c.posts[0] is 0 exactly for "".
        EXPECT_EQ(std::string(cgi.GetValue("a")), c.posts[0] ? "12345678" : "") << c.ini;
    }
}

// Upper-case -NAME- placeholders take the request value of that name, HTML-escaped: %3Cb%3E gives
// &lt;b&gt;, A%26B gives A&amp;B, and %22' gives &quot;&#39;. For EMAIL the query value get@x wins
// over the body's. The value given through SetValue is inserted unescaped. A value that is itself
// a placeholder (chain=-NAME-) is not expanded again. The lower-case -name- and the HTML comment
// are left as written.
TEST_F(StdCgi, ReplacesRequestValuesEscaped) {
    CgiEnv env(EnvList{{"REQUEST_METHOD", "POST"},
                       {"QUERY_STRING", "chain=-NAME-&ID=t1&name=%3Cb%3E&EMAIL=get@x&=nameless"},
                       {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                       {"CONTENT_LENGTH", "33"}});
    cgitest::BodyStream input("email=post@x&city=A%26B&pw=%22'x");
    CStdCgi cgi(input.get());
    cgi.SetValue("engine", "<i>set</i>");
    CMyStr page = cgi.OpenLiterals(cgi.ReplaceRequestValues(
        "-ID-|-NAME-|-EMAIL-|-CITY-|-PW-|-ENGINE-|-CHAIN-|-name-|<!-- c -->"));
    EXPECT_EQ(std::string(page),
              "t1|&lt;b&gt;|get@x|A&amp;B|&quot;&#39;x|<i>set</i>|-NAME-|-name-|<!-- c -->");
    // The integer form of ReplaceValue writes the number as text: -N- becomes 5.
    EXPECT_EQ(std::string(cgi.ReplaceValue("n=-N-", "n", 5)), "n=5");
    // The not-found page echoes the requested name, yet -NAME- must not appear literally in it, so
    // no later replacement can expand a request value there. OpenLiterals turns the name back, as
    // ResponseFileBelowDocumentRoot shows.
    EXPECT_EQ(std::string(cgi.ResponseFile("x-NAME-").Find("-NAME-") < 0 ? "sealed" : "open"),
              "sealed");
    EXPECT_EQ(std::string(cgi.ReplaceRequestValues("")), "");
}

// Paths are resolved before they are compared. A dot segment that stays below Docs() is inside,
// while a link or a symlinked file pointing to the other directory is outside. A file that does
// not exist yet counts as inside only when its folder exists, so sub/new.htm is inside and
// missing/new.htm is not. Docs()+"x" starts with the same text but is another folder. The empty
// path is outside.
TEST_F(StdCgi, FilesStayInsideTheirRoot) {
    TempDir outside;
    WriteFile(Docs() + "/page.htm", "x");
    WriteFile(outside / "secret.txt", "s");
    std::filesystem::create_directory(Docs() + "/sub");
    std::filesystem::create_symlink(outside.Path(), Docs() + "/link");
    std::filesystem::create_symlink(outside / "secret.txt", Docs() + "/secret.htm");
    struct Case {
        std::string path;
        bool inside;
    } cases[] = {
        {Docs() + "/page.htm", true},
        {Docs() + "/sub/../page.htm", true},
        {Docs() + "/./new.ini", true},
        {Docs() + "/sub/new.htm", true},
        {Docs(), true},
        {Docs() + "/../vendaro.ini", false},
        {Docs() + "/sub/../../vendaro.ini", false},
        {Docs() + "/link/secret.txt", false},
        {Docs() + "/secret.htm", false},
        {Docs() + "/missing/new.htm", false},
        {Docs() + "/..", false},
        {Docs() + "x/page.htm", false},
        {"", false},
    };
    // The request's own check, which resolves each folder once, asked twice
    // so that the second answer comes from what the first resolved.
    CgiEnv env;
    CStdCgi cgi(nullptr);
    // The second round repeats every question on the same object, so its answers come from what
    // the first round resolved and must equal the static IsInside.
    for (int round = 1; round <= 2; ++round) {
        for (const Case& c : cases) {
            EXPECT_EQ(CStdCgi::IsInside(Docs().c_str(), c.path.c_str()), c.inside) << c.path;
            EXPECT_EQ(cgi.IsInsideRoot(Docs().c_str(), c.path.c_str()), c.inside)
                << c.path << " (round " << round << ")";
        }
    }
    // A root that does not exist contains nothing, not even a path written below it.
    EXPECT_FALSE(CStdCgi::IsInside((dir_ / "nothing").c_str(), (dir_ / "nothing/a").c_str()));
    // The filesystem root contains any absolute path.
    EXPECT_TRUE(CStdCgi::IsInside("/", "/etc/passwd"));
}

// A leading slash still means a path below the document root. The file comes with a header, and
// its -ID- is left for later replacement rather than filled in by ResponseFile.
TEST_F(StdCgi, ResponseFileBelowDocumentRoot) {
    Configure("[DIRECTORIES]\nDOCUMENTROOT=" + Docs() + "\n");
    WriteFile(Docs() + "/page.htm", "<p>-ID-</p>");
    CgiEnv env;
    CStdCgi cgi(nullptr);
    EXPECT_EQ(std::string(cgi.ResponseFile("page.htm")),
              "Content-Type: text/html; charset=UTF-8\r\n\r\n<p>-ID-</p>");
    EXPECT_EQ(std::string(cgi.ResponseFile("/page.htm")),
              "Content-Type: text/html; charset=UTF-8\r\n\r\n<p>-ID-</p>");
    // The page names what was asked for, never the folder the files lie in.
    for (std::string name : {"../vendaro.ini", "missing.htm", "", "sub/../../x<y>"}) {
        std::string path = name;
        // The page must show the asked-for name HTML-escaped, so "sub/../../x<y>" appears as
        // sub/../../x&lt;y&gt;. The number in parentheses is the raw name's byte count: 14 for
        // "../vendaro.ini", 0 for the empty name.
        std::string shown(CMyStr(path.c_str()).HtmlEscape());
        // A name leaving the root, a missing file and the empty name all give the same 404 page,
        // which never shows the document folder.
        EXPECT_EQ(
            std::string(cgi.OpenLiterals(cgi.ResponseFile(name.c_str()))),
            "Status: 404 Not Found\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n<html>\n\n<p>\n"
            "<h1>Error</h1>\nFile '" +
                shown + "' (" + std::to_string(path.size()) +
                ") does not exist<br>\n</p>\n</html>\r\n\r\n")
            << name;
    }
}

// All three settings come from the named section only. ORDERS gets its own sender but an empty
// server and timeout 0, even though EMAIL defines both. A missing section clears all three. The
// preset "unset" and -1 show that every output is overwritten, not left as it was.
TEST_F(StdCgi, MailParametersFromTheNamedSection) {
    Configure(
        "[EMAIL]\nFROMADDRESS=info@example.org\nTIMEOUT=7\nMAILSERVER=relay.example.org:2525\n"
        "[ORDERS]\nFROMADDRESS=orders@example.org\n");
    struct Case {
        const char* section;
        const char* from;
        const char* server;
        int timeout;
    } cases[] = {
        {"EMAIL", "info@example.org", "relay.example.org:2525", 7},
        {"ORDERS", "orders@example.org", "", 0},
        {"NONE", "", "", 0},
    };
    CgiEnv env;
    CStdCgi cgi(nullptr);
    for (const Case& c : cases) {
        CMailMessage message;
        CMyStr server = "unset";
        int timeout = -1;
        cgi.MailParameters(c.section, message, server, timeout);
        EXPECT_EQ(std::string(message.GetFromAddress()), c.from) << c.section;
        EXPECT_EQ(std::string(server), c.server) << c.section;
        EXPECT_EQ(timeout, c.timeout) << c.section;
    }
}

// Lines of the log file without their "[pid:tid][time] " prefix.
std::string LogText(const std::string& path) {
    std::string text = ReadFile(path);
    std::string lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        // The search first finds the "][" between the pid:tid part and the time, then the "] "
        // after it. A line without that prefix gets npos from both finds and is kept whole.
        size_t prefix = line.find("] ", line.find("]["));
        lines += (prefix == std::string::npos ? line : line.substr(prefix + 2)) + "\n";
        start = end + 1;
    }
    return lines;
}

// DEBUG=2 switches the log on. Values of password-like names are masked as ***** in the query, the
// cookie and the body: password, PwReply, oldpassword, PASSWORD and token. The names user and pass
// stay visible. The query's ID is logged as USER-ID. Binary Root is the program's folder, and
// Document Root falls back to "..".
TEST_F(StdCgi, RequestLogBlockWithMaskedPasswords) {
    Configure("[ENVIRONMENT]\nDEBUG=2\n");
    const std::string body = "user=ann&password=secret&PwReply=secret&oldpassword=old&pass=ok";
    CgiEnv env(EnvList{{"REQUEST_METHOD", "POST"},
                       {"QUERY_STRING", "Action=resetpassword&ID=t7&password=qs&token=T0k3n"},
                       {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                       {"CONTENT_LENGTH", std::to_string(body.size())},
                       {"HTTP_COOKIE", "c=1; PASSWORD=:-)4142"}});
    cgitest::BodyStream input(body);
    CStdCgi cgi(input.get());
    cgi.WriteRequestLog();
    std::string log = LogText(dir_ / "vendaro.log");
    std::string expected =
        "Standard CGI Engine\nUSER-ID       : t7\nREQUEST_METHOD: POST\n"
        "QUERY_STRING  : Action=resetpassword&ID=t7&password=*****&token=*****\n"
        "CONTENT_TYPE  : application/x-www-form-urlencoded\nCONTENT_LENGHT: 63\n"
        "HTTP_COOKIE   : c=1; PASSWORD=*****\n"
        "Content Data  : user=ann&password=*****&PwReply=*****&oldpassword=*****&pass=ok\n"
        "Binary Root   : " +
        dir_.Path() +
        "/\nDocument Root : ..\nACTION        : resetpassword\n"
        "Ini file      : " +
        (dir_ / "vendaro.ini") + "\n";
    // The log's first line is skipped, and only as many characters as the expected block are
    // compared, so any lines that follow do not matter.
    EXPECT_EQ(log.substr(log.find('\n') + 1, expected.size()), expected);
    // The masked body value must not appear anywhere in the log, later lines included.
    EXPECT_EQ(log.find("secret"), std::string::npos);
    EXPECT_NE(log.find("\nConfiguration deliverd by setup File\n"), std::string::npos);
}

// The parser does receive the password part, but the log shows a multipart body only up to its
// first line break, the boundary, so no part contents reach the file.
TEST_F(StdCgi, MultipartLogShowsNoPartData) {
    Configure("[ENVIRONMENT]\nDEBUG=2\n");
    const std::string body =
        "--B\nContent-Disposition: form-data; name=\"password\"\r\n\r\nsecret\r\n--B--";
    CgiEnv env(EnvList{{"REQUEST_METHOD", "POST"},
                       {"CONTENT_TYPE", "multipart/form-data; boundary=B"},
                       {"CONTENT_LENGTH", std::to_string(body.size())}});
    cgitest::BodyStream input(body);
    CStdCgi cgi(input.get());
    ASSERT_EQ(std::string(cgi.GetValue("password")), "secret");
    cgi.WriteRequestLog();
    std::string log = ReadFile(dir_ / "vendaro.log");
    EXPECT_NE(log.find("Content Data  : --B\n"), std::string::npos);
    EXPECT_EQ(log.find("secret"), std::string::npos);
}

// With no INI there is no debug level: WriteRequestLog and LogLine do nothing, no log file is
// held, and none is created on disk.
TEST_F(StdCgi, NoLogWithoutDebugLevel) {
    CgiEnv env(EnvList{{"QUERY_STRING", "Action=show"}});
    CStdCgi cgi(nullptr);
    cgi.WriteRequestLog();
    cgi.LogLine("never");
    EXPECT_EQ(cgi.GetLogFile(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "vendaro.log"));
}

}  // namespace
