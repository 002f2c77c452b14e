// The CGI request in-process: parsers, value lookup, header lines and the
// diagnostic pages.
#include "httpcgi.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "cgi/cgi_fixture.h"
#include "general.h"

namespace {

using cgitest::BodyStream;
using cgitest::CgiEnv;

// "name=value" of every item, joined by "|".
std::string Render(const CArray& store) {
    std::string text;
    // Stores count from 1, so GetName and GetText take 1 through GetCount.
    for (int i = 1; i <= store.GetCount(); ++i) {
        if (i > 1) text += "|";
        CMyStr value = store.GetText(i);
        // The value is copied by length, so bytes after an embedded NUL stay in the rendered text.
        text += std::string(store.GetName(i)) + "=" + std::string(value.c_str(), value.GetLength());
    }
    return text;
}

// Repeated names are all kept in order, and '?' separates items as '&' does. '+' decodes to a
// space and %XX to its byte. Leading tabs and spaces and trailing spaces of a value are trimmed
// after decoding, so %20John%20 gives John. Empty pieces are skipped, and a piece without '=' gets
// an empty name. Only the first '=' splits, so a==b gives value =b. An incomplete escape such as
// %, %4 or ab% stays literal. With ';' as separator the space before b is dropped from the name.
TEST(ParseQuery, SplitsDecodesAndTrims) {
    struct Case {
        const char* text;
        char separator;
        const char* expected;
    } cases[] = {
        {"a=1&a=2", '&', "a=1|a=2"},
        {"x=1?y=2", '&', "x=1|y=2"},
        {"name=%20John%20", '&', "name=John"},
        {"v=a+b", '&', "v=a b"},
        {"e=a%26b&p=1%2B1", '&', "e=a&b|p=1+1"},
        {"t=%41%42c", '&', "t=ABc"},
        {"&&a=1&&", '&', "a=1"},
        {"flag", '&', "=flag"},
        {"a==b", '&', "a==b"},
        {"=v", '&', "=v"},
        {"k=%09v%20%20", '&', "k=v"},
        {"k=v%09", '&', "k=v\t"},
        {"", '&', ""},
        {"a=1; b=2;c=3", ';', "a=1|b=2|c=3"},
        {"t=%", '&', "t=%"},
        {"t=%4", '&', "t=%4"},
        {"t=ab%", '&', "t=ab%"},
        {"%=%&%%=a%2", '&', "%=%|%%=a%2"},
        {"g=%G1", '&', "g=\x01"},
    };
    for (const Case& c : cases) {
        CArray store;
        // The separator is passed in, so the same parser serves '&' queries and ';' cookie
        // strings.
        CHttpCgi::ParseQuery(store, c.text, c.separator);
        EXPECT_EQ(Render(store), c.expected) << "query: " << c.text;
    }
}

const char kBoundaryType[] = "multipart/form-data; boundary=XyZ";
const char kTextPart[] = "--XyZ\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nHello\r\n";
const char kFilePart[] =
    "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.txt\"\r\n"
    "Content-Type: text/plain\r\n\r\nline1\r\nline2\r\n";

// The boundary must be given unquoted and non-empty in the content type, or nothing is parsed. A
// file part puts its filename under the field name in posts and its contents in files. A part
// counts only when a later boundary closes it, so a cut-off body keeps just the complete parts
// before the cut. A part lacking the blank line after its headers is dropped. A charset parameter
// on the part's type is accepted. An unclosed name quote, or a part with no headers, gives an
// empty name.
TEST(ParseMultipart, FieldsAndFiles) {
    const std::string full = std::string(kTextPart) + kFilePart + "--XyZ--\r\n";
    struct Case {
        std::string body;
        const char* contentType;
        const char* posts;
        const char* files;
    } cases[] = {
        {full, kBoundaryType, "title=Hello|file=a.txt", "file=line1\r\nline2"},
        {full, "multipart/form-data", "", ""},
        {full, "multipart/form-data; boundary=", "", ""},
        {full, "multipart/form-data; boundary=\"XyZ\"", "", ""},
        // Truncated: the bytes after the last boundary are not handled.
        {std::string(kTextPart) + kFilePart, kBoundaryType, "title=Hello", ""},
        {full.substr(0, full.size() / 2), kBoundaryType, "title=Hello", ""},
        {"--XyZ\r\nno header end\r\n--XyZ--", kBoundaryType, "", ""},
        {"--XyZ--", kBoundaryType, "", ""},
        {"Xy", kBoundaryType, "", ""},
        {"", kBoundaryType, "", ""},
        {"--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"b.txt\"\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n\r\nx\r\n--XyZ--",
         kBoundaryType, "f=b.txt", "f=x"},
        {"--XyZ\r\nContent-Disposition: form-data; name=\"\r\n\r\nv\r\n--XyZ--", kBoundaryType,
         "=v", ""},
        {"--XyZ\r\n\r\n\r\n--XyZ--", kBoundaryType, "=", ""},
    };
    for (const Case& c : cases) {
        CArray posts;
        CArray files;
        CHttpCgi::ParseMultipart(CMyStr(c.body.data(), static_cast<int>(c.body.size())),
                                 c.contentType, posts, files);
        EXPECT_EQ(Render(posts), c.posts) << "body: " << c.body << " type: " << c.contentType;
        EXPECT_EQ(Render(files), c.files) << "body: " << c.body << " type: " << c.contentType;
    }
}

TEST(ParseMultipart, KeepsBinaryFileBytes) {
    // The 12 bytes hold NUL, 0xFF, a CRLF and "--X", which starts like a boundary. Only the full
    // CRLF--XyZ may end the part, and the stored file must equal these bytes and this length
    // exactly.
    std::string data("\0\x01\xff\r\n--X\0end", 12);
    std::string body =
        "--XyZ\r\nContent-Disposition: form-data; name=\"bin\"; filename=\"b\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\n" +
        data + "\r\n--XyZ--\r\n";
    CArray posts;
    CArray files;
    // The return value counts the items stored in posts: one, the filename of the single part.
    ASSERT_EQ(CHttpCgi::ParseMultipart(CMyStr(body.data(), static_cast<int>(body.size())),
                                       kBoundaryType, posts, files),
              1);
    CMyStr stored = files.GetText(1);
    EXPECT_EQ(std::string(stored.c_str(), stored.GetLength()), data);
}

// A request with more values than a store takes keeps the first ones.
TEST(Parsers, KeepAtMostMaxValues) {
    // Each form carries 500 items more than the store takes. Both parsers keep the first
    // kMaxValues items and drop the rest.
    const int count = CHttpCgi::kMaxValues + 500;
    std::string query;
    std::string body;
    for (int i = 1; i <= count; ++i) {
        query += "f" + std::to_string(i) + "=" + std::to_string(i) + "&";
        body += "--XyZ\r\nContent-Disposition: form-data; name=\"f" + std::to_string(i) +
                "\"\r\n\r\n" + std::to_string(i) + "\r\n";
    }
    body += "--XyZ--\r\n";
    CArray values;
    // ParseQuery returns the number of items it stored.
    EXPECT_EQ(CHttpCgi::ParseQuery(values, CMyStr(query.c_str())), CHttpCgi::kMaxValues);
    // A store that is already full takes no more, so the count is 0 and the store stays as it was.
    EXPECT_EQ(CHttpCgi::ParseQuery(values, "more=1"), 0);
    CArray posts;
    CArray files;
    EXPECT_EQ(CHttpCgi::ParseMultipart(CMyStr(body.c_str()), kBoundaryType, posts, files),
              CHttpCgi::kMaxValues);
    for (const CArray* store : {&values, &posts}) {
        EXPECT_EQ(store->GetCount(), CHttpCgi::kMaxValues);
        EXPECT_EQ(CHttpCgi::GetValueFrom("f1", 1, *store), "1");
        // f1000 present and f1001 absent, with GetCount equal to kMaxValues, pin that limit to
        // 1000 and show that it is the first items that stay.
        EXPECT_EQ(CHttpCgi::GetValueFrom("f1000", 1, *store), "1000");
        EXPECT_EQ(CHttpCgi::GetValueFrom("f1001", 1, *store), "");
    }
}

// The copy is made by length, so text containing NUL keeps its bytes after the NUL.
std::string Bytes(const CMyStr& text) { return std::string(text.c_str(), text.GetLength()); }

// The non-empty pieces between the separators "&" and "?".
int QueryPieces(const std::string& text) {
    int pieces = 0;
    size_t start = 0;
    for (size_t end; (end = text.find_first_of("&?", start)) != std::string::npos; start = end + 1)
        pieces += end > start;
    // The text after the last separator adds one piece when it is not empty.
    return pieces + (start < text.size());
}

// Whether every text of the store is a piece of body.
bool AllPiecesOf(const CArray& store, const std::string& body) {
    // Each name and each text must occur somewhere in the body. Only the absence of invented bytes
    // is checked, not position or order, and an empty text always passes.
    for (int i = 1; i <= store.GetCount(); ++i) {
        if (body.find(Bytes(store.GetText(i))) == std::string::npos) return false;
        if (body.find(store.GetName(i).c_str()) == std::string::npos) return false;
    }
    return true;
}

// Random texts from a fixed seed, built of the parsers' own syntax, NUL and
// 0xFF among them: a query keeps one item per non-empty piece between its
// separators, and what the multipart parser keeps is a piece of the body.
TEST(Parsers, SurviveRandomInput) {
    // The fixed seed gives the same 2000 inputs on every run, and SCOPED_TRACE prints the input
    // that failed.
    std::mt19937 random(20240611);
    const std::string tokens[] = {"=",
                                  "&",
                                  "?",
                                  ";",
                                  "%",
                                  "%4",
                                  "%41",
                                  "+",
                                  "--XyZ",
                                  "XyZ",
                                  "\r\n",
                                  "\r\n\r\n",
                                  "\"",
                                  "name=",
                                  "filename=",
                                  "Content-Type: ",
                                  std::string(1, '\0'),
                                  "\xff",
                                  "a",
                                  " "};
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        // Each text has 0 to 59 tokens, so no query can reach kMaxValues and the piece count holds
        // without a cap.
        for (int count = random() % 60; count > 0; --count) text += tokens[random() % 20];
        SCOPED_TRACE(testing::PrintToString(text));
        CMyStr input(text.data(), static_cast<int>(text.size()));
        CArray query;
        CArray posts;
        CArray files;
        // Both ParseQuery's return and the store's count must equal the independent piece count. A
        // piece made only of a space therefore still yields an item.
        EXPECT_EQ(CHttpCgi::ParseQuery(query, input, '&'), QueryPieces(text));
        EXPECT_EQ(query.GetCount(), QueryPieces(text));
        // The multipart result is not counted. Only its contents are checked against the input.
        CHttpCgi::ParseMultipart(input, kBoundaryType, posts, files);
        EXPECT_TRUE(AllPiecesOf(posts, text));
        EXPECT_TRUE(AllPiecesOf(files, text));
    }
}

// maxPost is the body limit handed to the CHttpCgi constructor, and posts is the rendered result
// expected.
struct PostCase {
    const char* method;
    const char* contentType;
    const char* contentLength;
    std::string body;
    int maxPost;
    const char* posts;
};

// CONTENT_LENGTH decides how much is read. Length 3 of "a=1&b=2" keeps only a=1. A length beyond
// the body reads what is there (5000 against 7 bytes keeps both items). A length over maxPost,
// non-numeric, negative, empty or huge gives no values, and so does an empty body. The method and
// form type compare case-insensitively, and the type's parameters are ignored. A text/plain POST
// and a GET are not parsed.
TEST(ReadPostInput, BodyAsAnnounced) {
    const char* form = "application/x-www-form-urlencoded";
    const std::string multipart = std::string(kTextPart) + kFilePart + "--XyZ--\r\n";
    const PostCase cases[] = {
        {"POST", form, "17", "a=1&b=x%26y&c=%2B", 100, "a=1|b=x&y|c=+"},
        {"post", form, "3", "a=1&b=2", 100, "a=1"},
        {"POST", form, "5000", "a=1&b=2", 8000, "a=1|b=2"},
        {"POST", form, "7", "a=1&b=2", 6, ""},
        {"POST", form, "99999999999999", "a=1", CHttpCgi::kDefaultMaxPost, ""},
        {"POST", form, "abc", "a=1", 100, ""},
        {"POST", form, "-3", "a=1", 100, ""},
        {"POST", form, "", "a=1", 100, ""},
        {"POST", form, "3", "", 100, ""},
        {"POST", "Application/X-WWW-Form-Urlencoded; charset=UTF-8", "3", "a=1", 100, "a=1"},
        {"POST", "text/plain", "3", "a=1", 100, ""},
        {"GET", form, "3", "a=1", 100, ""},
        {"POST", kBoundaryType, "200", multipart, 1000, "title=Hello|file=a.txt"},
    };
    for (const PostCase& c : cases) {
        CgiEnv env({{"REQUEST_METHOD", c.method},
                    {"CONTENT_TYPE", c.contentType},
                    {"CONTENT_LENGTH", c.contentLength}});
        BodyStream input(c.body);
        CHttpCgi cgi(input.get(), c.maxPost);
        EXPECT_EQ(Render(cgi.PostValues()), c.posts)
            << c.method << " " << c.contentType << " length " << c.contentLength << ": " << c.body;
    }
}

TEST(ReadPostInput, KeepsRawBodyAndUploads) {
    const std::string body = std::string(kTextPart) + kFilePart + "--XyZ--\r\n";
    CgiEnv env({{"REQUEST_METHOD", "POST"},
                {"CONTENT_TYPE", kBoundaryType},
                {"CONTENT_LENGTH", std::to_string(body.size())}});
    BodyStream input(body);
    CHttpCgi cgi(input.get());
    // The raw body is kept byte for byte after parsing, boundaries included.
    EXPECT_EQ(std::string(cgi.RawPostBody()), body);
    // The upload's contents go to UploadedFiles, while its filename stays among the post values.
    EXPECT_EQ(Render(cgi.UploadedFiles()), "file=line1\r\nline2");
    EXPECT_EQ(std::string(cgi.RequestMethod()), "POST");
}

class Lookup : public ::testing::Test {
protected:
    Lookup()
        : env_({{"REQUEST_METHOD", "POST"},
                {"QUERY_STRING", "a=1&a=2&e=&both=get"},
                {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                {"CONTENT_LENGTH", "35"}}),
          input_("e=post&both=post&RESPONSE=page.htm"),
          cgi_(input_.get()) {}

    // Members are built in declaration order, so the environment and the body stream exist before
    // cgi_ reads them in its constructor.
    CgiEnv env_;
    BodyStream input_;
    CHttpCgi cgi_;
};

// Lookup ignores case, and n counts occurrences in order. Query values answer before post values,
// so both gives "get". The empty query value e= is passed over in favour of the post's "post",
// while GetValueKeepEmpty returns the empty query value. GetValueInt converts the first occurrence
// of a.
TEST_F(Lookup, StoresInOrder) {
    struct Case {
        const char* name;
        int n;
        const char* expected;
    } cases[] = {
        {"a", 1, "1"},
        {"a", 2, "2"},
        {"A", 2, "2"},
        {"a", 3, ""},
        {"both", 1, "get"},
        {"e", 1, "post"},
        {"response", 1, "page.htm"},
        {"missing", 1, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(cgi_.GetValue(c.name, c.n)), c.expected) << c.name << " #" << c.n;
    }
    EXPECT_EQ(std::string(cgi_.GetValueKeepEmpty("e")), "");
    EXPECT_EQ(std::string(CHttpCgi::GetValueFrom("e", 1, cgi_.PostValues())), "post");
    EXPECT_EQ(cgi_.GetValueInt("a"), 1);
}

// What the engine sets lives in its own store, answers before the request
// and leaves the request's values as they came.
TEST_F(Lookup, SetValueWritesTheEngineStoreOnly) {
    // SetValue writes only the engine store, and GetValue consults that store before the request
    // stores.
    cgi_.SetValue("RESPONSE", "other.htm");
    EXPECT_EQ(Render(cgi_.PostValues()), "e=post|both=post|RESPONSE=page.htm");
    EXPECT_EQ(std::string(cgi_.GetValue("Response")), "other.htm");
    cgi_.SetValue("fresh", 7);
    cgi_.SetValue("fresh", "8");
    // Setting a name again replaces its entry in place, and an integer is stored as text: 7 then
    // "8" leaves the single entry fresh=8.
    EXPECT_EQ(Render(cgi_.ScriptValues()), "RESPONSE=other.htm|fresh=8");
}

TEST_F(Lookup, RejectsBadOccurrence) {
    // Occurrences count from 1: 0 and -1 raise CError with kAssertionFailed, and the empty name
    // raises CError too.
    for (int n : {0, -1}) {
        try {
            cgi_.GetValue("a", n);
            ADD_FAILURE() << "no error for occurrence " << n;
        } catch (const CError& error) {
            EXPECT_EQ(error.GeneralCode(), CError::kAssertionFailed);
        }
    }
    EXPECT_THROW(cgi_.GetValue(""), CError);
}

// CR and LF are removed rather than starting new header lines, so the added line and the cookie
// each stay one line. Expiry time 0 is written as Thu, 01-Jan-1970 00:00:00 GMT.
TEST(Header, LinesNeverCarryLineBreaks) {
    CgiEnv env;
    CHttpCgi cgi(nullptr);
    EXPECT_EQ(std::string(cgi.HeaderText()), "Content-Type: text/html\r\n\r\n");
    cgi.AddHeaderLine("Location: /x\r\nSet-Cookie: evil=1\n");
    CHttpCookie cookie("id\r\n", "v\nX-Injected: 1");
    cookie.path = "/";
    cookie.domain = "example.org";
    cookie.secure = 1;
    cookie.SetExpiry(CMyTime(static_cast<time_t>(0)));
    // 104 is the length of the Set-Cookie line without its CRLF: 12 for "Set-Cookie: ", 17 for the
    // name and value, 10 for "; expires=", 29 for the date, 8 for the path, 20 for the domain and
    // 8 for "; secure".
    EXPECT_EQ(cgi.SetCookie(cookie), 104);
    EXPECT_EQ(std::string(cgi.HeaderText()),
              "Content-Type: text/html\r\nLocation: /xSet-Cookie: evil=1\r\n"
              "Set-Cookie: id=vX-Injected: 1; expires=Thu, 01-Jan-1970 00:00:00 GMT; path=/; "
              "domain=example.org; secure\r\n\r\n");
}

TEST(Header, DownloadLines) {
    CgiEnv env;
    CHttpCgi cgi(nullptr);
    // The return is the number of lines written: 4 with a size and a location, 2 when the size is
    // 0 and the location is null. The filename keeps only the last path part. Neither call shows
    // the application/zip it was given: .pdf comes out as octet-stream, .JPG as image/jpeg.
    EXPECT_EQ(cgi.DownloadHeader("application", "zip", "/files/report.pdf", 1234, "/next"), 4);
    EXPECT_EQ(
        std::string(cgi.HeaderText()),
        "Content-type: application/octet-stream\r\nContent-length:  1234\r\n"
        "Content-Disposition: attachment; filename=\"report.pdf\"\r\nLocation: /next\r\n\r\n");
    EXPECT_EQ(cgi.DownloadHeader("application", "zip", "photo.JPG", 0, nullptr), 2);
    // The second call's header replaces the first's, since none of the earlier lines remain.
    EXPECT_EQ(std::string(cgi.HeaderText()),
              "Content-type: image/jpeg\r\n"
              "Content-Disposition: attachment; filename=\"photo.JPG\"\r\n\r\n");
}

TEST(Header, BaseUrlTakesOnlyPlainHosts) {
    struct Case {
        const char* host;
        const char* serverName;
        const char* port;
        const char* expected;
    } cases[] = {
        {"shop.example.org", "srv", "80", "http://shop.example.org"},
        {"shop.example.org:8080", "srv", "80", "http://shop.example.org:8080"},
        {"127.0.0.1:81", "srv", "80", "http://127.0.0.1:81"},
        {"[::1]:8080", "srv", "80", "http://[::1]:8080"},
        {"evil.org/<script>", "srv", "80", "http://srv"},
        {"evil.org:80x", "srv", "8080", "http://srv:8080"},
        {"a b", "srv", "", "http://srv"},
        {"", "srv", "443", "http://srv:443"},
        {"[]", "<x>", "80", "http://"},
    };
    for (const Case& c : cases) {
        CgiEnv env({{"HTTP_HOST", c.host}, {"SERVER_NAME", c.serverName}, {"SERVER_PORT", c.port}});
        EXPECT_EQ(std::string(CHttpCgi::BaseUrl()), c.expected) << "host: " << c.host;
    }
}

TEST(Pages, MessageAndValueTable) {
    CgiEnv env(cgitest::EnvList{{"QUERY_STRING", "q=%3Cb%3E%22&empty="}});
    CHttpCgi cgi(nullptr);
    EXPECT_EQ(std::string(cgi.MessagePage("Hello")),
              "Content-Type: text/html\r\n\r\n<html>\n\n<p>\n<h1>Message from Server</h1>\nHello"
              "<br>\n</p>\n</html>\r\n\r\n");
    // Each value is HTML-escaped, and an empty value shows as &nbsp; so its cell is not empty.
    EXPECT_EQ(std::string(CHttpCgi::ValueTable(cgi.QueryValues())),
              "<TR>\n<TD>q</TD>\n<TD>\n&lt;b&gt;&quot;</TD>\n</TR>\n\n"
              "<TR>\n<TD>empty</TD>\n<TD>\n&nbsp;</TD>\n</TR>\n\n");
    EXPECT_EQ(std::string(CHttpCgi::HeadSection("T")), "<head>\r\n<title>T</title></head>\r\n");
}

TEST(Pages, ErrorTableEscapes) {
    // The table shows the general code as its number with the name in brackets, the description
    // escaped, and file and line as the call stack.
    CError error(CError::kOpenError, "/tmp/<x>.log", "cgi/lib/httpcgi", 12);
    std::string table(CHttpCgi::ErrorTable(error));
    EXPECT_NE(table.find("<TR><TD>GenCode</TD>\n<TD>21 [Open error]</TD></TR>\n"),
              std::string::npos);
    EXPECT_NE(table.find("<TR><TD>Description</TD>\n<TD>/tmp/&lt;x&gt;.log</TD></TR>\n"),
              std::string::npos);
    EXPECT_NE(
        table.find("<TR><TD>Call Stack</TD>\n<TD>FILE: cgi/lib/httpcgi, LINE: 12</TD></TR>\n"),
        std::string::npos);
    EXPECT_EQ(table.find("<x>"), std::string::npos);
}

TEST(Pages, LogFileViewerEscapes) {
    cgitest::TempDir dir;
    cgitest::WriteFile(dir / "shop.log", "a <b> & c\nsecond\n");
    CgiEnv env;
    CHttpCgi cgi(nullptr);
    // The heading shows only the file's base name. In each line spaces become &nbsp;, < and >
    // become &lsaquo; and &rsaquo;, and & becomes &amp;. Every line is followed by <br>.
    EXPECT_EQ(std::string(cgi.LogFilePage((dir / "shop.log").c_str())),
              "Content-Type: text/html\r\n\r\n<html>\n<title>Log File</title>\n<body>\n"
              "<h3>shop.log <a href='javascript:history.go(-1)'>&laquo;</a>\n</h3><hr>\r\n"
              "<font face='Courier New' size=2><p>\r\n"
              "a&nbsp;&lsaquo;b&rsaquo;&nbsp;&amp;&nbsp;c\n<br>\nsecond\n<br>\n"
              "</font></p>\r\n</body>\r\n</html>\r\n");
    try {
        // A missing log raises CError kOpenError whose description is the full path.
        cgi.LogFilePage((dir / "missing.log").c_str());
        ADD_FAILURE() << "no error for a missing log";
    } catch (const CError& error) {
        EXPECT_EQ(error.GeneralCode(), CError::kOpenError);
        EXPECT_EQ(std::string(error.Description()), dir / "missing.log");
    }
}

// BinaryRoot is the program's folder with a trailing slash, or "." when the path has no folder
// part or lies directly under "/". DocumentPath takes PATH_TRANSLATED, else "..". Without an INI,
// DocumentRoot equals DocumentPath.
TEST(Construction, RootsAndDocumentPath) {
    struct Case {
        const char* program;
        const char* translated;
        const char* binaryRoot;
        const char* documentPath;
    } cases[] = {
        {"/srv/cgi/shop.cgi", "/var/www", "/srv/cgi/", "/var/www"},
        {"shop.cgi", "", ".", ".."},
        {"/shop.cgi", "", ".", ".."},
    };
    for (const Case& c : cases) {
        CgiEnv env(cgitest::EnvList{{"PATH_TRANSLATED", c.translated}});
        SetProgramPath(c.program);
        CHttpCgi cgi(nullptr);
        EXPECT_EQ(std::string(cgi.BinaryRoot()), c.binaryRoot) << c.program;
        EXPECT_EQ(std::string(cgi.DocumentPath()), c.documentPath) << c.program;
        EXPECT_EQ(std::string(cgi.DocumentRoot()), c.documentPath) << c.program;
    }
    // The program path goes back to null, so later tests do not inherit the last case's program.
    SetProgramPath(nullptr);
}

}  // namespace
