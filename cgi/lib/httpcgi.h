// CHttpCgi: one CGI invocation turned into data. Construction reads the
// environment, the query string and the POST body into named value stores;
// the object keeps the response header lines and builds the fixed diagnostic
// pages. The input stream is borrowed: it must stay open while the object
// lives (standard input for the program).
#pragma once

#include <cstdio>

#include "carray.h"
#include "cerror.h"
#include "cmystr.h"
#include "cmytime.h"
#include "cvalueresolver.h"

// The parts of one Set-Cookie line.
struct CHttpCookie {
    CHttpCookie(const char* cookieName, const char* cookieValue);
    void SetExpiry(const CMyTime& time);

    CMyStr name;
    CMyStr value;
    CMyTime expiry;
    CMyStr domain;
    CMyStr path;
    int secure = 0;
    int hasExpiry = 0;
    // Kept from page scripts, and not sent along with requests other sites
    // start: for cookies that hold credentials.
    bool httpOnly = false;
    bool sameSiteLax = false;
};

class CHttpCgi {
public:
    static constexpr int kDefaultMaxPost = 8388608;
    // Values one store takes from a query string, cookie header or POST body;
    // further pairs and parts are dropped. Every value is replaced into every
    // page, so their number must stay bounded.
    static constexpr int kMaxValues = 1000;
    // Every variable a web server may set for a CGI program, in the order
    // the server variables page shows them.
    static constexpr const char* kServerVariables[] = {
        "AUTH_TYPE",          "CONTENT_TYPE",         "CONTENT_LENGTH",  "GATEWAY_INTERFACE",
        "HTTP_ACCEPT",        "HTTP_ACCEPT_LANGUAGE", "HTTP_COOKIE",     "HTTP_CONNECTION",
        "HTTP_HOST",          "HTTP_SERVER_NAME",     "HTTP_REFERER",    "HTTP_USER_AGENT",
        "PATH_INFO",          "PATH_TRANSLATED",      "QUERY_STRING",    "REQUEST_METHOD",
        "REMOTE_HOST",        "REMOTE_ADDR",          "REMOTE_USER",     "REMOTE_IDENT",
        "SCRIPT_NAME",        "SERVER_NAME",          "SERVER_PROTOCOL", "SERVER_PORT",
        "SERVER_PORT_SECURE", "SERVER_SOFTWARE",      "UNIQUE_ID"};

    // A POST body announced larger than maxPost bytes is not read at all.
    // With kBodyLater the body waits for ReadBodyWithin.
    static constexpr int kBodyLater = -1;
    explicit CHttpCgi(FILE* input = stdin, int maxPost = kDefaultMaxPost);
    CHttpCgi(const CHttpCgi&) = delete;
    CHttpCgi& operator=(const CHttpCgi&) = delete;
    virtual ~CHttpCgi() = default;

    // The n-th (1-based) non-empty value of name in the resolver's order
    // (the engine's own values, then GET, POST, cookies); empty when none.
    // A missing name or n below 1 is an assertion error.
    CMyStr GetValue(const char* name, int n = 1) const;
    // The same, where an existing empty occurrence also ends the search.
    CMyStr GetValueKeepEmpty(const char* name, int n = 1) const;
    int GetValueInt(const char* name) const;
    // The n-th value of name in that one store, empty when absent.
    static CMyStr GetValueFrom(const char* name, int n, const CArray& store);
    // Where a value that the program sets comes from: its own (placed into
    // pages as it is) or a visitor (a copy of a request value, cookie or
    // stored visitor data, placed HTML-escaped like a request value).
    enum Origin { kEngine = 0, kVisitor = CValueResolver::kVisitorFlag };
    // Sets the n-th value of name in the engine's own store, which answers
    // before the request's and which no request can write; appends one when
    // there are fewer.
    int SetValue(const char* name, const char* value, int n = 1, Origin origin = kEngine);
    int SetValue(const char* name, int value, int n = 1);
    void SetScriptValue(const char* name, const CMyStr& value, Origin origin = kEngine);
    const CValueResolver& Resolver() const { return m_resolver; }

    // The environment variable, empty when it is not set.
    static CMyStr GetEnv(const char* name);
    // Splits text at separator (every "?" counts as one too), URL-decodes and
    // trims each name and value and appends the pairs, up to kMaxValues items
    // in the store; returns the count added.
    static int ParseQuery(CArray& store, const CMyStr& text, char separator = '&');
    // Splits a multipart body at the boundary named in contentType: plain
    // fields go to postValues, file fields add their file name to postValues
    // and their bytes to files, up to kMaxValues items in postValues.
    // Returns the number of parts handled.
    static int ParseMultipart(const CMyStr& body, const CMyStr& contentType, CArray& postValues,
                              CArray& files);
    // Reads and parses the POST body; returns the number of bytes read.
    virtual int ReadPostInput();
    // Whether the POST body is form-encoded (parameters of the type ignored).
    bool IsFormEncoded() const;

    // Status lines of the error answers, so that monitors and search engines
    // do not take them for pages.
    static constexpr const char* kStatusForbidden = "403 Forbidden";
    static constexpr const char* kStatusNotFound = "404 Not Found";
    static constexpr const char* kStatusServerError = "500 Internal Server Error";
    static constexpr const char* kStatusUnavailable = "503 Service Unavailable";
    // The response (header block and page) with a "Status:" header line
    // before its other header lines.
    static CMyStr WithStatus(const char* status, const CMyStr& response);
    // CR and LF are removed from the line; returns the number of header lines.
    int AddHeaderLine(const char* line);
    // Replaces the first header line, the page's Content-Type line, by
    // "Content-Type: " and type.
    void SetContentType(const CMyStr& type);
    // Every header line followed by CRLF, then one more CRLF.
    CMyStr HeaderText() const;
    static CMyStr DefaultHeaderText();
    // Appends the cookie's Set-Cookie line; returns its length.
    int SetCookie(const CHttpCookie& cookie);
    static CMyStr CookieLine(const CHttpCookie& cookie);
    // "http://" and HTTP_HOST when that is a plain host with optional port,
    // otherwise SERVER_NAME (with SERVER_PORT unless it is 80).
    static CMyStr BaseUrl();
    // Writes the whole text to standard output; returns the bytes written.
    static int Write(const CMyStr& text);

    int DownloadHeader(const char* major, const char* minor, const char* path, int length,
                       const char* location);
    // Sends header and content of a non-empty file to standard output (no
    // content with a location); returns its length, 0 when missing or empty.
    int SendFile(const char* path, const char* major, const char* minor, const char* location);

    CMyStr MessagePage(const CMyStr& text, const char* title = nullptr) const;
    // The runtime error page, with status 500.
    CMyStr RuntimeErrorPage(const CError& error) const;
    static CMyStr RuntimeErrorPage(const CMyStr& headerText, const CError& error);
    CMyStr ServerEnvironmentPage() const;
    CMyStr ArgumentsPage() const;
    CMyStr CookiesPage() const;
    // Throws the open error (21) when the file cannot be read.
    CMyStr LogFilePage(const char* path) const;
    static CMyStr ErrorTable(const CError& error);
    static CMyStr ValueTable(const CArray& store);
    static CMyStr HeadSection(const char* title);

    const CArray& QueryValues() const { return m_getValues; }
    const CArray& PostValues() const { return m_postValues; }
    const CArray& ScriptValues() const { return m_scriptValues; }
    const CArray& CookieValues() const { return m_cookieValues; }
    const CArray& UploadedFiles() const { return m_uploadedFiles; }
    const CMyStr& RawPostBody() const { return m_rawPostBody; }
    const CMyStr& RequestMethod() const { return m_requestMethod; }
    const CMyStr& DocumentPath() const { return m_documentPath; }
    const CMyStr& DocumentRoot() const { return m_documentRoot; }
    const CMyStr& BinaryRoot() const { return m_binaryRoot; }

protected:
    // Reads the POST body of a request when it is at most maxPost bytes.
    void ReadBodyWithin(int maxPost);

    CMyStr m_requestMethod;
    CMyStr m_queryString;
    CMyStr m_documentPath;
    CMyStr m_lastError;
    CArray m_scriptValues;
    CArray m_postValues;
    int m_errorCode = 0;
    CMyStr m_binaryRoot;
    CArray m_getValues;
    CMyStr m_rawPostBody;
    CArray m_cookieValues;
    CArray m_headerLines;
    CMyStr m_documentRoot;
    CArray m_uploadedFiles;
    CMyStr m_contentType;
    // Reads the stores above, so it is declared after them.
    CValueResolver m_resolver{m_scriptValues, m_getValues, m_postValues, m_cookieValues};

private:
    FILE* m_input;
    int m_maxPost;
};
