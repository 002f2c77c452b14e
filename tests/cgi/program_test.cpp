// The built program run as a web server runs it: a fixed CGI environment, the
// body on standard input, the whole standard output compared.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "cgi/cgi_fixture.h"
#include "cgi/program_run.h"
#include "cvendaro.h"
#include "general.h"
#include "test_config.h"

namespace {

using cgitest::EnvList;
using cgitest::Outcome;
using cgitest::ReadFile;
using cgitest::RunProgram;
using cgitest::TempDir;
using cgitest::WriteFile;

// Every page in these tests begins with this CGI header, or with a Status line and then this
// header; the empty line (\r\n\r\n) ends the header block.
const std::string kHeader = "Content-Type: text/html; charset=UTF-8\r\n\r\n";

// Builds a message page the way the program prints one. For example, Message("Access denied",
// "Error") gives kHeader + "<html>\n\n<p>\n<h1>Error</h1>\nAccess
// denied<br>\n</p>\n</html>\r\n\r\n".
std::string Message(const std::string& text, const std::string& title) {
    return kHeader + "<html>\n\n<p>\n<h1>" + title + "</h1>\n" + text +
           "<br>\n</p>\n</html>\r\n\r\n";
}

// An error answer: the status line before the header of the page.
std::string WithStatus(const std::string& status, const std::string& page) {
    return "Status: " + status + "\r\n" + page;
}

// The 404 page the program gives for a file it will not serve, whether the file is absent, empty
// or outside the allowed folder.
std::string Missing(const std::string& text) {
    return WithStatus("404 Not Found", Message(text, "Error"));
}

// One table row as listcookies prints it: the value sits on its own line inside its cell, and the
// row ends with a blank line.
std::string Row(const std::string& name, const std::string& value) {
    return "<TR>\n<TD>" + name + "</TD>\n<TD>\n" + value + "</TD>\n</TR>\n\n";
}

// The size check comes first so that the offset text.size() - end.size() cannot wrap around; an
// empty end always matches.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The program in its own directory, with its INI file and document root.
class Program : public cgitest::ProgramTest {};

// No CGI variables and no body: the program answers as if started from a shell, prints only its
// version line, exits with 0 and writes no vendaro.log.
TEST_F(Program, ShellStartPrintsVersion) {
    Outcome run = RunProgram(dir_.Path(), {}, "");
    EXPECT_EQ(run.output, "Vendaro Scripting Engine, 3.0.1.57\r\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "vendaro.log"));
}

// Only administrators learn the operating system.
TEST_F(Program, VersionPages) {
    // Visitors without REMOTE_USER see only this compiler line.
    const std::string compiler = std::string("Compiler Version: ") + CompilerName();
    EXPECT_EQ(Request("Action=version").output, Message(compiler, "ANSI C Test"));
    std::string platform = compiler + "<br>Operating System: " + std::string(OsDescription());
    const std::string page = Admin("Action=getversioninfo").output;
    const std::string expected =
        Message("Vendaro Scripting Engine, 3.0.1.57<br><br>" + platform, "Version");
    // The test site's database adds its server version behind the platform.
    const size_t platformEnd = expected.find(platform) + platform.size();
    // Only the text up to the end of the platform line is compared, so the database's version that
    // follows is never checked.
    EXPECT_EQ(page.substr(0, platformEnd), expected.substr(0, platformEnd));
    // For an administrator, the version page also carries the operating system.
    EXPECT_EQ(Admin("Action=version").output, Message(platform, "ANSI C Test"));
}

// With the database out of reach for the whole request, pages that need it
// answer with the connection error and status 503; the version page leaves
// out the server's version and the standard commands answer as always.
TEST_F(Program, DatabaseDown) {
    // The socket is a path in the test directory that nothing here creates, and there is no
    // password line, so the database cannot be reached for the whole request.
    WriteFile(dir_ / "vendaro.ini", "[DIRECTORIES]\nDOCUMENTROOT=" + Docs() + "\n[MYSQL]\nsocket=" +
                                        dir_.Path("down.sock") + "\ndatabase=shop\nuser=shop\n");
    // The template exists, so the failure can only come from the database.
    WriteFile(Docs() + "/page.htm", "page");
    // The client library's own error text follows its error number.
    const std::string down =
        WithStatus("503 Service Unavailable", kHeader) + "<html>\n\n<p>\n<h1>Error</h1>\n";
    // Both a show command with a template and a SELECT request need the database.
    for (const char* query :
         {"Action=show&Response=page.htm", "SELECT=product&Response=page.htm"}) {
        std::string page = Request(query).output;
        // The page is compared only up to the start of the error text, because that text comes
        // from the client library and varies.
        EXPECT_EQ(page.substr(0, down.size()), down) << query;
        EXPECT_NE(page.find(" - ", down.size()), std::string::npos) << page;
        EXPECT_TRUE(EndsWith(page, "<br>\n</p>\n</html>\r\n\r\n")) << page;
    }
    // The visitor is not told which user, host or socket was tried.
    EXPECT_EQ(Request("Action=show&Response=page.htm").output.find("down.sock"), std::string::npos);
    // Without the database the version page stops at the compiler line: it has no operating system
    // (no REMOTE_USER) and no server version.
    std::string platform = std::string("Compiler Version: ") + CompilerName();
    EXPECT_EQ(Request("Action=getversioninfo").output,
              Message("Vendaro Scripting Engine, 3.0.1.57<br><br>" + platform, "Version"));
    EXPECT_EQ(Request("Action=version").output, Message(platform, "ANSI C Test"));
}

// A configuration that is missing or cannot be read stops every request
// with a plain page that does not show the path; the web server's error log
// gets the path and the reason.
TEST_F(Program, MissingOrUnreadableConfiguration) {
    // Each case turns the INI path into one kind of unreadable file; failure is the word shown in
    // the page and in the log, and reason is the system's error text that appears only in the log.
    struct Case {
        const char* label;
        void (*make)(const std::string& path);
        const char* failure;
        const char* reason;
    } cases[] = {
        {"missing", [](const std::string&) {}, "is missing", "No such file or directory"},
        {"directory", [](const std::string& path) { std::filesystem::create_directory(path); },
         "cannot be read", "Is a directory"},
        {"link loop", [](const std::string& path) { std::filesystem::create_symlink(path, path); },
         "cannot be read", "Too many levels of symbolic links"},
    };
    const std::string ini = dir_.Path("vendaro.ini");
    for (const Case& c : cases) {
        // The previous case's directory or link is removed first; remove does not throw when the
        // path is absent.
        std::filesystem::remove(ini);
        c.make(ini);
        // Even the standard version command fails, so the configuration is read before any command
        // runs.
        for (const char* query : {"Action=show&Response=page.htm", "Action=version"}) {
            Outcome run = Request(query);
            EXPECT_EQ(run.output,
                      WithStatus("500 Internal Server Error",
                                 Message(std::string("configuration ") + c.failure, "Error")))
                << c.label;
            // The log line must match exactly: the full path, the failure word, then the reason,
            // ending in one newline.
            EXPECT_EQ(run.errors,
                      "vendaro: configuration " + ini + " " + c.failure + ": " + c.reason + "\n")
                << c.label;
        }
    }
}

TEST_F(Program, ArgumentsAndCookies) {
    // With this setting the program reads HTTP_COOKIE; listcookies below shows the parsed pairs.
    Configure("[ENVIRONMENT]\ncookies=1\n");
    EnvList cookie = {{"HTTP_COOKIE", "USERID=42; theme=<dark>"}};
    // The placeholders take the values of q, e and c. Trace: q=%3Cx%3E decodes to "<x>" and is
    // printed as "&lt;x&gt;"; e is empty; c comes from the POST body, where a%26b%2B decodes to
    // "a&b+" and is printed as "a&amp;b+".
    WriteFile(Docs() + "/values.htm", "-Q-|-E-|-C-");
    EXPECT_EQ(Request("Action=show&Response=values.htm&q=%3Cx%3E&e=", "c=a%26b%2B", cookie).output,
              kHeader + "&lt;x&gt;||a&amp;b+");
    // The cookie header is split at "; ", and each value is escaped, so "<dark>" becomes
    // "&lt;dark&gt;".
    EXPECT_EQ(Request("Action=listcookies", "", cookie).output,
              kHeader +
                  "<html>\n\n<p>\n<h3> Cookies for Server Application</h3>\n<TABLE BORDER=1>\n" +
                  "<TR><TD VALIGN=TOP><B>Variable</B></TD><TD VALIGN=TOP><B>Value</B></TD></TR>" +
                  Row("USERID", "42") + Row("theme", "&lt;dark&gt;") +
                  "</TABLE><BR><BR></p>\n</html>\r\n\r\n");
}

TEST_F(Program, DefaultScriptWhenNoGetValues) {
    // The default script runs when the query is empty; its x=1 fills -X- in values.htm.
    Configure("[SCRIPTS]\ndefault=Action=ListCookies&x=1&Response=values.htm\n");
    WriteFile(Docs() + "/values.htm", "-X-");
    EXPECT_EQ(Request("").output, kHeader + "1");
}

TEST_F(Program, AdministrativeCommandsNeedRemoteUser) {
    // Without REMOTE_USER, each of these commands is refused with a 403 page, yet the program
    // still ends with status 0.
    for (const char* action : {"logfile", "servervars", "error", "download", "listsource",
                               "readini", "writeini", "progress"}) {
        Outcome run = Request(std::string("Action=") + action + "&file=x");
        EXPECT_EQ(run.output, WithStatus("403 Forbidden", Message("Access denied", "Error")))
            << action;
        EXPECT_EQ(run.status, 0) << action;
    }
}

TEST_F(Program, HrefAndEditMail) {
    // The caption contains a bare "&" on purpose: editmail prints it unescaped.
    Configure("[EMAIL]\nFROMADDRESS=shop@example.org\nCAPTION=Hello & welcome\n");
    WriteFile(Docs() + "/page.htm", "<p>-A-|-ID-|-FROMADDRESS-</p>");
    WriteFile(Docs() + "/mail.htm", "<p>-FROMADDRESS-|-CAPTION-|-DESTINATION-</p>");
    // The href command fills -A- (escaped) and -ID- from the query but leaves -FROMADDRESS-
    // untouched; only editmail fills the mail settings from the INI file, and -DESTINATION-
    // becomes empty there.
    EXPECT_EQ(Request("Action=href&file=page.htm&a=%3Ci%3E&ID=v1").output,
              kHeader + "<p>&lt;i&gt;|v1|-FROMADDRESS-</p>");
    EXPECT_EQ(Request("Action=editmail&response=mail.htm").output,
              kHeader + "<p>shop@example.org|Hello & welcome|</p>");
    // A path that leaves the document root is answered as a missing file; the "(14)" is part of
    // the message text as the program prints it.
    EXPECT_EQ(Request("Action=href&file=../vendaro.ini").output,
              Missing("File '../vendaro.ini' (14) does not exist"));
}

TEST_F(Program, Download) {
    std::filesystem::create_directory(Docs() + "/files");
    // The length argument is needed because the data contains a NUL byte, which would otherwise
    // end the literal at two characters.
    WriteFile(Docs() + "/files/r.zip", std::string("PK\0\x03\x04", 5));
    WriteFile(Docs() + "/files/empty.zip", "");
    // The template directory of the engine does not move the download root.
    std::filesystem::create_directory(Docs() + "/tpl");
    // The same download is checked with and without a template directory set in the INI file; both
    // must give the same bytes and headers, including the two spaces after Content-length.
    for (const char* extra : {"", "[DIRECTORIES]\nhtm=/tpl\n"}) {
        Configure(extra);
        EXPECT_EQ(Admin("Action=download&file=files/r.zip").output,
                  "Content-type: application/x-zip-compressed\r\nContent-length:  5\r\n"
                  "Content-Disposition: attachment; filename=\"r.zip\"\r\n\r\n" +
                      std::string("PK\0\x03\x04", 5))
            << extra;
    }
    // An empty file, a path leaving the root, an absent file and a directory all get the same 404
    // page.
    for (const char* file : {"files/empty.zip", "../vendaro.ini", "files/none.zip", "files"}) {
        EXPECT_EQ(Admin(std::string("Action=download&file=") + file).output,
                  Missing(std::string("File '") + file + "' does not exist"))
            << file;
    }
}

TEST_F(Program, ListSource) {
    // The file lies in the program's directory, not in the document root; listsource reads from
    // there.
    WriteFile(dir_ / "notes.txt", "if (a < b) x;\n");
    // Each space becomes &nbsp;, "<" becomes &lsaquo; and each line is followed by <br>.
    EXPECT_EQ(Admin("Action=listsource&file=notes.txt").output,
              kHeader +
                  "<html>\n<title>Log File</title>\n<body>\n"
                  "<h3>notes.txt <a href='javascript:history.go(-1)'>&laquo;</a>\n</h3><hr>\r\n"
                  "<font face='Courier New' size=2><p>\r\n"
                  "if&nbsp;(a&nbsp;&lsaquo;&nbsp;b)&nbsp;x;\n<br>\n"
                  "</font></p>\r\n</body>\r\n</html>\r\n");
    // The refusal names the full joined path, so "../" is not resolved before the check.
    EXPECT_EQ(Admin("Action=listsource&file=../../etc/passwd").output,
              Missing("File '" + dir_.Path() + "/../../etc/passwd' does not exist"));
}

TEST_F(Program, ReadAndWriteIni) {
    WriteFile(dir_ / "shop.ini", "[SHOP]\nname=Demo & Co\n");
    WriteFile(Docs() + "/ini.htm", "<input value='-NAME-'>");
    WriteFile(Docs() + "/done.htm", "saved");
    // The key is stored as "name" but filled into -NAME-, and its "&" is escaped in the page.
    EXPECT_EQ(Admin("Action=readini&file=shop.ini&section=SHOP&response=ini.htm").output,
              kHeader + "<input value='Demo &amp; Co'>");
    EXPECT_EQ(
        Admin("Action=writeini", "file=shop.ini&section=SHOP&response=done.htm&color=red").output,
        kHeader + "saved");
    // The write adds color=red and keeps the existing key unchanged.
    std::string ini = ReadFile(dir_ / "shop.ini");
    EXPECT_NE(ini.find("color=red"), std::string::npos) << ini;
    EXPECT_NE(ini.find("name=Demo & Co"), std::string::npos) << ini;
    for (const char* file : {"page.htm", "../shop.ini", "vendaro.cgi"}) {
        // The program joins the directory and the file name with "//", and the expected message
        // repeats that join exactly.
        std::string path = dir_.Path() + "//" + file;
        EXPECT_EQ(Admin("Action=writeini", std::string("file=") + file + "&section=S&k=v").output,
                  Missing("File '" + path + "' does not exist"))
            << file;
    }
    // A refused write must not create the file in the program's directory.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "page.htm"));
}

// writeini stores the posted settings only: never its own control values,
// and nothing that would add lines, sections or keys of its own to the file.
TEST_F(Program, WriteIniStoresOnlyPlainSettings) {
    WriteFile(Docs() + "/done.htm", "saved");
    const std::string command = "file=shop.ini&section=SHOP&response=done.htm";
    struct Case {
        const char* label;
        std::string body;
        std::string after;
    } cases[] = {
        {"control values", command + "&RESPONSE=done.htm&Action=writeini&color=red",
         "[SHOP]\ncolor=red\nname=x\n"},
        {"line breaks and NUL",
         command + "&a=x%0D%0A[MYSQL]%0D%0Apassword=x&b%0A[MYSQL]=1&c=a%00b&size=L",
         "[SHOP]\nsize=L\nname=x\n"},
        {"brackets and = in a key", command + "&a%5Bb=1&c%5D=1&d%3De=1&=1&e=[f]=g",
         "[SHOP]\ne=[f]=g\nname=x\n"},
        {"section with a line break",
         "file=shop.ini&section=SHOP%0A[MYSQL]&response=done.htm&color=red", "[SHOP]\nname=x\n"},
    };
    for (const Case& c : cases) {
        // The file is reset before each case so that the cases do not build on one another.
        WriteFile(dir_ / "shop.ini", "[SHOP]\nname=x\n");
        EXPECT_EQ(Admin("Action=writeini", c.body).output, kHeader + "saved") << c.label;
        EXPECT_EQ(ReadFile(dir_ / "shop.ini"), c.after) << c.label;
    }
}

// The text with the digits after `marker` replaced by "N".
std::string WithoutNumber(std::string text, const std::string& marker) {
    // Example: with marker "LINE: ", "LINE: 123</TD>" becomes "LINE: N</TD>". If no digits follow,
    // "N" is inserted. If the digits run to the end, end is npos and replace clips the count to
    // the end of the text.
    size_t start = text.find(marker);
    if (start == std::string::npos) return text;
    start += marker.size();
    size_t end = text.find_first_not_of("0123456789", start);
    return text.replace(start, end - start, "N");
}

TEST_F(Program, ErrorCommandGivesRuntimeErrorPage) {
    Outcome run = Admin("Action=error");
    EXPECT_EQ(run.status, 0);
    // The line number in the call stack varies, so it is masked before comparing.
    std::string page = WithoutNumber(run.output, "LINE: ");
    size_t osRow = page.find("<TR><TD>OsCode</TD>");
    // The OsCode row may be absent; when present it is cut out up to and including "</TR>\n" (6
    // characters).
    if (osRow != std::string::npos) page.erase(osRow, page.find("</TR>\n", osRow) + 6 - osRow);
    // The error command produces a 500 page but still exits with status 0.
    EXPECT_EQ(page, WithStatus("500 Internal Server Error", kHeader) +
                        "<html>\n<h3> Runtime Error </h3><TABLE BORDER=1>\n"
                        "<TR><TD VALIGN=TOP><B>Error Property</B></TD><TD VALIGN=TOP><B>Value</B>"
                        "</TD></TR><TR><TD>GenCode</TD>\n<TD>55 [Assertion failed]</TD></TR>\n"
                        "<TR><TD>Call Stack</TD>\n<TD>FILE: cgi/lib/cstdcgi, LINE: N</TD></TR>\n"
                        "</html>\r\n");
}

TEST_F(Program, ServerVariablesEscaped) {
    // REMOTE_USER is passed directly here because Request would otherwise only add it through
    // Admin.
    Outcome run = Request("Action=servervars", "",
                          {{"REMOTE_USER", "admin"}, {"HTTP_USER_AGENT", "<script>x</script>"}});
    // rfind(x, 0) == 0 checks that the output starts with x.
    EXPECT_EQ(run.output.rfind(kHeader + "<html>\n\n<h3> Server Environment</h3><p>\n", 0), 0u);
    EXPECT_NE(run.output.find(
                  "<TR><TD>HTTP_USER_AGENT</TD>\n<TD>&lt;script&gt;x&lt;/script&gt;</TD></TR>\n"),
              std::string::npos);
    // An unset variable is shown as "&nbsp" without a semicolon, exactly as the program prints it.
    EXPECT_NE(run.output.find("<TR><TD>AUTH_TYPE</TD>\n<TD>&nbsp</TD></TR>\n"), std::string::npos);
    EXPECT_NE(run.output.find("<TR><TD>REMOTE_USER</TD>\n<TD>admin</TD></TR>\n"),
              std::string::npos);
    EXPECT_TRUE(EndsWith(run.output, "</TABLE><BR><BR></html>\r\n"));
}

// "Wdy, DD-Mon-YYYY HH:MM:SS GMT"
bool IsCookieTime(const std::string& text) {
    // The 29 characters break down as: "Wdy," at 0–3, a "-" at 7 and 11 around the month, and "
    // GMT" at 25–28.
    return text.size() == 29 && text[3] == ',' && text[7] == '-' && text[11] == '-' &&
           text.compare(25, 4, " GMT") == 0;
}

TEST_F(Program, SetCookies) {
    std::string output = Request("Action=setcookies").output;
    // The two Set-Cookie lines follow the Content-Type line; their positions are found from the
    // CRLFs.
    size_t first = output.find("\r\n") + 2;
    size_t second = output.find("\r\n", first) + 2;
    std::string id = output.substr(first, second - first - 2);
    std::string created = output.substr(second, output.find("\r\n", second) - second);
    // The body repeats both header lines, joined by "<br>\r\n".
    EXPECT_EQ(output, "Content-Type: text/html; charset=UTF-8\r\n" + id + "\r\n" + created +
                          "\r\n\r\n" + "<html>\n\n<p>\n<h1>Cookies</h1>\n" + id + "<br>\r\n" +
                          created + "<br>\n</p>\n</html>\r\n\r\n");
    size_t idEnd = id.find("; expires=");
    ASSERT_NE(idEnd, std::string::npos) << id;
    EXPECT_EQ(id.compare(0, 19, "Set-Cookie: USERID="), 0) << id;
    // "Set-Cookie: USERID=" is 19 characters, so the id is exactly 32 characters long, up to ";
    // expires=".
    EXPECT_EQ(idEnd, 19u + 32u) << id;
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 19), idEnd) << id;
    // idEnd + 10 skips "; expires=", which is 10 characters.
    EXPECT_TRUE(IsCookieTime(id.substr(idEnd + 10))) << id;
    EXPECT_EQ(created.compare(0, 20, "Set-Cookie: CREATED="), 0) << created;
    // The CREATED value is itself a 29-character time at 20–48, followed by "; expires=" at 49–58
    // and the expiry time from 59.
    EXPECT_TRUE(IsCookieTime(created.substr(20, 29))) << created;
    EXPECT_EQ(created.compare(49, 10, "; expires="), 0) << created;
    EXPECT_TRUE(IsCookieTime(created.substr(59))) << created;
}

TEST_F(Program, LogFileViewer) {
    // With DEBUG=2 the first request writes vendaro.log, which the admin request then shows.
    Configure("[ENVIRONMENT]\nDEBUG=2\n");
    Request("Action=show&ID=<v>");
    std::string page = Admin("Action=logfile").output;
    EXPECT_NE(page.find("<h3>vendaro.log <a href='javascript:history.go(-1)'>"), std::string::npos);
    EXPECT_NE(
        page.find("ACTION&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;:&nbsp;show\n<br>\n"),
        std::string::npos)
        << page;
    EXPECT_NE(page.find("Response&nbsp;sent&nbsp;to&nbsp;client!"), std::string::npos);
    // The raw "<v>" from the query must never reach the viewer page unescaped.
    EXPECT_EQ(page.find("<v>"), std::string::npos);
}

TEST_F(Program, ResponseCopyOnRequest) {
    Outcome run = Request("Action=show&setcookie=1");
    // The copy in response.log must match the whole standard output byte for byte.
    EXPECT_EQ(ReadFile(dir_ / "response.log"), run.output);
}

TEST_F(Program, ProgressStreamsForAdministrators) {
    // RunProgram is called directly so that stopAt can be given: reading ends once the marker
    // appears and the program is killed, so only the start of the stream is checked.
    Outcome run = RunProgram(dir_.Path(),
                             {{"SCRIPT_NAME", "/vendaro.cgi"},
                              {"QUERY_STRING", "Action=progress"},
                              {"REMOTE_USER", "admin"}},
                             "", {}, "<b>&raquo;</b>");
    EXPECT_EQ(
        run.output.rfind(kHeader + "<html><head>\r\n<title>Progress Bar Test</title></head>\r\n"
                                   "\r\n<hr>\r\n<!--Just a small comment to force ",
                         0),
        0u);
    EXPECT_NE(run.output.find("output--><i>Progress Bar Test: &nbsp;</i><!--Just"),
              std::string::npos);
}

// Malformed, truncated and oversized requests: the program always answers
// with a whole page (none of them names a response) and ends with status 0.
TEST_F(Program, HostileRequestsAlwaysAnswered) {
    // 100000 characters, used to make the query, the body and the cookie oversized.
    std::string huge(100000, 'a');
    struct Case {
        const char* label;
        EnvList env;
        std::string body;
    } cases[] = {
        {"long query", {{"QUERY_STRING", "x=" + huge + "&%=%&&?&=="}}, ""},
        {"length beyond body",
         {{"REQUEST_METHOD", "POST"},
          {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
          {"CONTENT_LENGTH", "100000"}},
         "a=1"},
        {"length beyond limit",
         {{"REQUEST_METHOD", "POST"},
          {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
          {"CONTENT_LENGTH", "9999999999999999999"}},
         "a=1"},
        {"large body",
         {{"REQUEST_METHOD", "POST"},
          {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
          {"CONTENT_LENGTH", std::to_string(huge.size() + 2)}},
         "b=" + huge},
        {"multipart without boundary",
         {{"REQUEST_METHOD", "POST"},
          {"CONTENT_TYPE", "multipart/form-data"},
          {"CONTENT_LENGTH", "20"}},
         "--x\r\n\r\n\r\n--x--\r\n\r\n"},
        {"binary body",
         {{"REQUEST_METHOD", "POST"},
          {"CONTENT_TYPE", "multipart/form-data; boundary=\x01"},
          {"CONTENT_LENGTH", "12"}},
         std::string("\x01\0\r\n\r\n\x01\xff\x01\r\n", 12)},
        {"cookie soup", {{"HTTP_COOKIE", ";;=;%;a=%0D%0AX: y;" + huge}}, ""},
    };
    for (Case& c : cases) {
        // Only SCRIPT_NAME is added; the cases without REQUEST_METHOD run as GET requests.
        c.env.emplace_back("SCRIPT_NAME", "/vendaro.cgi");
        Outcome run = RunProgram(dir_.Path(), c.env, c.body);
        EXPECT_EQ(run.status, 0) << c.label;
        // Each answer must start with the 404 status, the header and "<html>".
        EXPECT_EQ(run.output.rfind(WithStatus("404 Not Found", kHeader + "<html>"), 0), 0u)
            << c.label;
        EXPECT_TRUE(EndsWith(run.output, "</html>\r\n\r\n")) << c.label;
    }
}

// Error objects and standard exceptions alike end in the runtime error page.
TEST(Entry, ErrorWhileEngineIsBuilt) {
    // This test runs in-process rather than as a program: Serve gets a factory that throws, so
    // building the engine fails.
    struct Case {
        std::exception_ptr error;
        const char* row;
    } cases[] = {
        {std::make_exception_ptr(CError(CError::kOpenError, "/etc/<conf>", "x", 7)),
         "<TD>Description</TD>\n<TD>/etc/&lt;conf&gt;</TD>"},
        {std::make_exception_ptr(std::bad_alloc()), "<TD>GenCode</TD>\n<TD>11 [Memory low]</TD>"},
        {std::make_exception_ptr(std::length_error("<size>")),
         "<TD>Description</TD>\n<TD>&lt;size&gt;</TD>"},
    };
    for (const Case& c : cases) {
        // Serve writes its answer to standard output, so that output is captured around the call.
        testing::internal::CaptureStdout();
        int status = CVendaro::Serve(
            [&c]() -> std::unique_ptr<CVendaro> { std::rethrow_exception(c.error); });
        std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 0);
        // The expected header comes from the program's own default header text, so any change
        // there is not a test failure.
        EXPECT_EQ(output.rfind(WithStatus("500 Internal Server Error",
                                          CHttpCgi::DefaultHeaderText().c_str()) +
                                   "<html>\n<h3> Runtime Error </h3><TABLE BORDER=1>\n",
                               0),
                  0u)
            << c.row;
        EXPECT_NE(output.find(c.row), std::string::npos) << output;
        EXPECT_TRUE(EndsWith(output, "</html>\r\n")) << c.row;
    }
}

}  // namespace
