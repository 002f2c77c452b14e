/*
 * Builds the request side of the CGI engine from the environment and standard input, and writes
 * the response side to standard output. The constructor parses QUERY_STRING and, unless given
 * kBodyLater, reads a POST body of at most maxPost bytes into the form or multipart stores. Values
 * are then read through m_resolver, while SetValue writes only m_scriptValues. Header lines
 * collect in m_headerLines with the Content-Type as item 1, and HeaderText turns them into the
 * block each page builder puts before its HTML. Marker bytes are stripped from outside text as it
 * comes in, and control bytes from header lines.
 */
#include "httpcgi.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "cmyfile.h"
#include "general.h"

namespace {

constexpr const char* kSource = "cgi/lib/httpcgi";
constexpr const char* kFormType = "application/x-www-form-urlencoded";
constexpr const char* kTitleRow =
    "<TR><TD VALIGN=TOP><B>Variable</B></TD><TD VALIGN=TOP><B>Value</B></TD></TR>";

// Leading white space goes, and trailing blanks only; so do the engine's
// marker bytes, which nothing from outside may bring.
CMyStr TrimmedField(CMyStr text) {
    // Decoding comes first, so an encoded leading blank such as %20 is trimmed too; at the end
    // only ' ' is cut, so a trailing tab stays.
    text.UrlDecode().TrimLeft();
    int keep = text.GetLength();
    while (keep > 0 && text[keep - 1] == ' ') --keep;
    return WithoutMarkers(text.Left(keep));
}

// A header line ends where its text says: CR, LF and every other control
// byte that a value could bring are removed after the last substitution.
CMyStr HeaderSafe(const CMyStr& line) {
    std::string kept;
    kept.reserve(static_cast<size_t>(line.GetLength()));
    for (int i = 0; i < line.GetLength(); ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        // Bytes from 0x80 up are kept, so UTF-8 passes; only C0 controls other than tab, and DEL,
        // are removed.
        if ((c >= 0x20 && c != 0x7F) || c == '\t') kept += line[i];
    }
    return CMyStr(kept.data(), static_cast<int>(kept.size()));
}

void AppendItem(CArray& store, const CMyStr& item) {
    int equals = item.Find('=');
    // An item without '=' is stored unnamed and is not URL-decoded.
    if (equals < 0) {
        store.AppendText(WithoutMarkers(item));
        return;
    }
    CMyStr name = TrimmedField(item.Left(equals));
    // Find gives a 0-based index while SubStr counts from 1, hence +2: for "a=b" equals is 1 and
    // the value starts at 'b'.
    store.AppendText(TrimmedField(item.SubStr(equals + 2)), name);
}

// Leading decimal digits; anything beyond INT32_MAX counts as INT32_MAX.
int ContentLength(const CMyStr& text) {
    int64_t length = 0;
    for (int i = 0; i < text.GetLength() && isdigit(static_cast<unsigned char>(text[i])); ++i) {
        length = length * 10 + (text[i] - '0');
        // Returning once the sum passes INT32_MAX also keeps length * 10 from overflowing; "12ab"
        // gives 12 and an empty text gives 0.
        if (length > INT32_MAX) return INT32_MAX;
    }
    return static_cast<int>(length);
}

// An empty text when no buffer of that size can be had.
CMyStr ReadBody(FILE* input, int length) {
    CMyStr body;
    char* buffer = nullptr;
    try {
        buffer = body.GetBuffer(length);
    } catch (const std::bad_alloc&) {
        return body;
    }
    size_t total = 0;
    size_t got = 1;
    // fread may return fewer bytes than asked for; the loop ends at the full length or when a read
    // returns 0 at end of input or on error.
    while (total < static_cast<size_t>(length) && got > 0) {
        got = fread(buffer + total, 1, static_cast<size_t>(length) - total, input);
        total += got;
    }
    // The text is sized to the bytes actually read, so a body shorter than CONTENT_LENGTH comes
    // back shorter.
    body.ReleaseBuffer(static_cast<int>(total));
    return body;
}

// The media type of a content type, without parameters and blanks.
CMyStr MediaType(const CMyStr& contentType) {
    int semicolon = contentType.Find(';');
    CMyStr type = semicolon < 0 ? contentType : contentType.Left(semicolon);
    return type.AllTrim();
}

const char* FindBytes(const char* data, int length, const char* pattern, int patternLength) {
    return static_cast<const char*>(
        memmem(data, static_cast<size_t>(length), pattern, static_cast<size_t>(patternLength)));
}

// The value of attribute `name` in a part header: cut at the first ";" or
// line end, enclosing double quotes removed.
CMyStr PartAttribute(const CMyStr& header, const char* name) {
    // AtI gives a 1-based position, 0 when absent, so SubStr(at + strlen(name)) starts right after
    // the attribute name.
    int at = header.AtI(name);
    if (at == 0) return CMyStr();
    CMyStr value = header.SubStr(at + static_cast<int>(strlen(name)));
    int end = value.Find(';');
    int lineEnd = value.Find("\r\n");
    // Whichever of ';' and CRLF comes first ends the value; with neither, it runs to the end of
    // the header.
    if (end < 0 || (lineEnd >= 0 && lineEnd < end)) end = lineEnd;
    if (end >= 0) value = value.Left(end);
    if (value.IsEmpty() || value[0] != '"') return value;
    // A quoted value loses its first and last byte, so "a.txt" in quotes becomes a.txt, and a lone
    // quote gives an empty value.
    return value.GetLength() < 2 ? CMyStr() : value.SubStr(2, value.GetLength() - 2);
}

bool HandlePart(const char* part, int length, CArray& postValues, CArray& files) {
    const char* split = FindBytes(part, length, "\r\n\r\n", 4);
    if (split == nullptr) return false;
    CMyStr header(part, static_cast<int>(split - part));
    int dataStart = static_cast<int>(split - part) + 4;
    // The data stops 2 bytes short of the part's end, dropping the CRLF before the next boundary;
    // max keeps a short part from giving a negative length.
    CMyStr data(part + dataStart, std::max(length - 2 - dataStart, 0));
    CMyStr name = WithoutMarkers(PartAttribute(header, "name="));
    // A part whose header names a Content-Type is an upload: postValues gets its file name and
    // files gets its bytes under the same name. Other parts are plain fields.
    if (PartAttribute(header, "Content-Type: ").IsEmpty()) {
        postValues.AppendText(WithoutMarkers(data), name);
    } else {
        postValues.AppendText(WithoutMarkers(PartAttribute(header, "filename=")), name);
        files.AppendText(data, name);
    }
    return true;
}

bool IsHostChar(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-'; }

// A host name, IPv4 address or bracketed IPv6 address, with optional ":port".
bool IsPlainHost(const CMyStr& host) {
    int i = 0;
    int length = host.GetLength();
    // Inside brackets only hex digits, ':' and '.' may stand, and i == 1 rejects an empty "[]".
    if (length > 0 && host[0] == '[') {
        while (++i < length && (isxdigit(static_cast<unsigned char>(host[i])) || host[i] == ':' ||
                                host[i] == '.')) {
        }
        if (i >= length || host[i] != ']' || i == 1) return false;
        ++i;
    } else {
        while (i < length && IsHostChar(host[i])) ++i;
        if (i == 0) return false;
    }
    if (i == length) return true;
    // The port is 1 to 5 digits: "host:8080" passes, while "host:", "host:123456" and any host
    // holding '/', '@' or a blank fail.
    if (host[i] != ':' || i + 1 == length || length - i > 6) return false;
    while (++i < length) {
        if (!isdigit(static_cast<unsigned char>(host[i]))) return false;
    }
    return true;
}

CMyStr EscapedLogLine(const CMyStr& line) {
    // '&' is replaced first, so the entities added after it are not escaped twice; blanks become
    // &nbsp; so log columns keep their spacing.
    return line.StrTran("&", "&amp;")
        .StrTran(" ", "&nbsp;")
        .StrTran("<", "&lsaquo;")
        .StrTran(">", "&rsaquo;");
}

CMyStr FileNameOf(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash == nullptr ? CMyStr(path) : CMyStr(slash + 1);
}

CMyStr TableRow(const char* label, const CMyStr& value) {
    return CMyStr("<TR><TD>") + label + "</TD>\n<TD>" + value + "</TD></TR>\n";
}

}  // namespace

CHttpCookie::CHttpCookie(const char* cookieName, const char* cookieValue)
    : name(cookieName), value(cookieValue) {}

void CHttpCookie::SetExpiry(const CMyTime& time) {
    expiry = time;
    hasExpiry = 1;
}

CHttpCgi::CHttpCgi(FILE* input, int maxPost) : m_input(input), m_maxPost(maxPost) {
    // This line has to be item 1, because SetContentType overwrites item 1.
    m_headerLines.AppendText("Content-Type: text/html");
    m_queryString = GetEnv("QUERY_STRING");
    ParseQuery(m_getValues, m_queryString);
    m_requestMethod = GetEnv("REQUEST_METHOD").MakeUpper();
    // With kBodyLater the body stays unread until ReadBodyWithin supplies the limit, so POST
    // values are missing until then.
    if (maxPost != kBodyLater) ReadBodyWithin(maxPost);
    CMyStr program = ProgramPath();
    int slash = program.ReverseFind('/');
    // The program's directory with its trailing slash, or "." when the path has no slash or only a
    // leading one: "/srv/cgi/app" gives "/srv/cgi/".
    m_binaryRoot = slash < 1 ? CMyStr(".") : program.Left(slash + 1);
    m_documentPath = GetEnv("PATH_TRANSLATED");
    if (m_documentPath.IsEmpty()) m_documentPath = "..";
    m_documentRoot = m_documentPath;
}

CMyStr CHttpCgi::GetValue(const char* name, int n) const {
    MY_ASSERT(name != nullptr && *name != '\0' && n >= 1, kSource);
    CValueResolver::Value value;
    // With keepEmpty false, an empty query value gives way to a non-empty form or cookie value of
    // the same name.
    return m_resolver.Find(name, value, n, false) ? value.text : CMyStr();
}

CMyStr CHttpCgi::GetValueKeepEmpty(const char* name, int n) const {
    MY_ASSERT(name != nullptr && *name != '\0' && n >= 1, kSource);
    CValueResolver::Value value;
    return m_resolver.Find(name, value, n, true) ? value.text : CMyStr();
}

int CHttpCgi::GetValueInt(const char* name) const { return GetValue(name).ToInt(); }

CMyStr CHttpCgi::GetValueFrom(const char* name, int n, const CArray& store) {
    MY_ASSERT(name != nullptr && *name != '\0' && n >= 1, kSource);
    // Reads store directly, so neither the engine store's precedence nor the engine-name rule
    // applies.
    int index = CValueResolver::Occurrence(store, name, n);
    return index == 0 ? CMyStr() : store.GetText(index);
}

int CHttpCgi::SetValue(const char* name, const char* value, int n, Origin origin) {
    MY_ASSERT(name != nullptr && *name != '\0' && n >= 1, kSource);
    // Only the engine store is written; with fewer than n occurrences the value is appended, so n
    // = 3 on a name held once adds a second item.
    int index = CValueResolver::Occurrence(m_scriptValues, name, n);
    if (index == 0) {
        index = m_scriptValues.AppendText(value, name);
    } else {
        m_scriptValues.SetAt(index, CValue(CMyStr(value)));
    }
    // The origin lands in the item's flag, which Find compares with kVisitorFlag to choose the
    // escaping.
    m_scriptValues.GetItem(index).flag = origin;
    return 1;
}

void CHttpCgi::SetScriptValue(const char* name, const CMyStr& value, Origin origin) {
    SetValue(name, value, 1, origin);
}

int CHttpCgi::SetValue(const char* name, int value, int n) {
    return SetValue(name, CMyStr::Str(value), n);
}

CMyStr CHttpCgi::GetEnv(const char* name) {
    const char* value = getenv(name);
    // Marker bytes are stripped from every environment value, so no header or query string can
    // bring a reference of its own.
    return value == nullptr ? CMyStr() : WithoutMarkers(value);
}

int CHttpCgi::ParseQuery(CArray& store, const CMyStr& text, char separator) {
    if (separator == '\0') separator = '&';
    CMyStr work(text);
    // Every '?' acts as a separator, so "page?a=1&b=2" yields the unnamed item page and the pairs
    // a and b.
    work.ReplaceChar('?', separator);
    int added = 0;
    int start = 0;
    // Parsing stops once the store holds kMaxValues items, those already there included; empty
    // pieces such as the one in "a=1&&b=2" are skipped.
    while (start <= work.GetLength() && store.GetCount() < kMaxValues) {
        int end = work.Find(separator, start);
        if (end < 0) end = work.GetLength();
        if (end > start) {
            AppendItem(store, work.SubStr(start + 1, end - start));
            ++added;
        }
        start = end + 1;
    }
    return added;
}

int CHttpCgi::ParseMultipart(const CMyStr& body, const CMyStr& contentType, CArray& postValues,
                             CArray& files) {
    int at = contentType.AtI("boundary=");
    if (at == 0) return 0;
    CMyStr boundary = contentType.SubStr(at + 9);
    int size = boundary.GetLength();
    if (size == 0) return 0;
    const char* data = body.c_str();
    // A boundary counts only when at least one byte follows it.
    const int searchEnd = body.GetLength() - 1;
    int handled = 0;
    int partStart = -1;
    for (int i = 0; i < searchEnd + 1 - size && postValues.GetCount() < kMaxValues;) {
        // memmem keeps the scan linear even for a body built to match the
        // boundary's beginning at every byte.
        const void* hit = memmem(data + i, static_cast<size_t>(searchEnd - i), boundary.c_str(),
                                 static_cast<size_t>(size));
        if (hit == nullptr) break;
        i = static_cast<int>(static_cast<const char*>(hit) - data);
        // A part runs from just after one boundary to 2 bytes before the next, which drops the
        // "--" opening each boundary line; the first hit only marks a start, and the text after
        // the last boundary is never handled.
        if (partStart >= 0 && i - 2 > partStart &&
            HandlePart(data + partStart, i - 2 - partStart, postValues, files)) {
            ++handled;
        }
        partStart = i + size;
        i += size + 1;
    }
    return handled;
}

void CHttpCgi::ReadBodyWithin(int maxPost) {
    m_maxPost = maxPost;
    // The qualified call runs this class's reading even where a derived class overrides
    // ReadPostInput; only POST requests read a body.
    if (m_requestMethod == "POST") CHttpCgi::ReadPostInput();
}

int CHttpCgi::ReadPostInput() {
    int length = ContentLength(GetEnv("CONTENT_LENGTH"));
    // A missing, zero or over-limit length reads nothing, and the body is left unread in the
    // input.
    if (length == 0 || length > m_maxPost) return 0;
    m_contentType = GetEnv("CONTENT_TYPE");
    CMyStr body = ReadBody(m_input, length);
    if (IsFormEncoded()) {
        // Assigned as a C string, the form body ends at its first NUL byte; an empty read adds no
        // values.
        m_rawPostBody = body.c_str();
        if (!body.IsEmpty()) ParseQuery(m_postValues, m_rawPostBody);
    } else {
        m_rawPostBody = body;
        // Every other content type is parsed as multipart; without a boundary parameter this adds
        // nothing, but the raw body is still kept.
        ParseMultipart(m_rawPostBody, m_contentType, m_postValues, m_uploadedFiles);
    }
    return body.GetLength();
}

bool CHttpCgi::IsFormEncoded() const {
    return StrCompareI(MediaType(m_contentType), kFormType) == 0;
}

void CHttpCgi::SetContentType(const CMyStr& type) {
    // CR and LF are removed so the type cannot start a second header line.
    m_headerLines.SetAt(1, CValue("Content-Type: " + type.StrTran("\r", "").StrTran("\n", "")));
}

int CHttpCgi::AddHeaderLine(const char* line) {
    m_headerLines.AppendText(HeaderSafe(line));
    return m_headerLines.GetCount();
}

CMyStr CHttpCgi::HeaderText() const {
    CMyStr text;
    for (int i = 1; i <= m_headerLines.GetCount(); ++i) text += m_headerLines.GetText(i) + "\r\n";
    return text + "\r\n";
}

CMyStr CHttpCgi::WithStatus(const char* status, const CMyStr& response) {
    return CMyStr("Status: ") + status + "\r\n" + response;
}

CMyStr CHttpCgi::DefaultHeaderText() { return "Content-Type: text/html\r\n\r\n"; }

int CHttpCgi::SetCookie(const CHttpCookie& cookie) {
    CMyStr line = CookieLine(cookie);
    if (!line.IsEmpty()) AddHeaderLine(line);
    return line.GetLength();
}

CMyStr CHttpCgi::CookieLine(const CHttpCookie& cookie) {
    // A ";" in the value would add attributes of the sender's choosing.
    CMyStr line = "Set-Cookie: " + cookie.name + "=" + cookie.value.StrTran(";", "%3B");
    if (cookie.hasExpiry) line += "; expires=" + cookie.expiry.CookieExpiry();
    if (!cookie.path.IsEmpty()) line += "; path=" + cookie.path;
    if (!cookie.domain.IsEmpty()) line += "; domain=" + cookie.domain;
    if (cookie.secure) line += "; secure";
    if (cookie.httpOnly) line += "; HttpOnly";
    if (cookie.sameSiteLax) line += "; SameSite=Lax";
    // HeaderSafe runs on the finished line, so no name, path or domain can bring a line break
    // either.
    return HeaderSafe(line);
}

CMyStr CHttpCgi::BaseUrl() {
    CMyStr host = GetEnv("HTTP_HOST");
    if (IsPlainHost(host)) return "http://" + host;
    host = GetEnv("SERVER_NAME");
    CMyStr port = GetEnv("SERVER_PORT");
    if (!port.IsEmpty() && port != "80") host += ":" + port;
    return IsPlainHost(host) ? "http://" + host : CMyStr("http://");
}

int CHttpCgi::Write(const CMyStr& text) {
    if (text.IsEmpty()) return 0;
    size_t written = fwrite(text.c_str(), 1, static_cast<size_t>(text.GetLength()), stdout);
    fflush(stdout);
    return static_cast<int>(written);
}

int CHttpCgi::DownloadHeader(const char* major, const char* minor, const char* path, int length,
                             const char* location) {
    // Every header line goes, the default Content-Type too, so afterwards item 1 is whatever line
    // is added first.
    m_headerLines.RemoveAll();
    CMyStr file(path);
    int slash = file.ReverseFind('/');
    // SubStr is 1-based, so slash + 2 starts just after the last '/'; a slash only at position 0
    // leaves the path whole.
    if (slash > 0) file = file.SubStr(slash + 2);
    if (!file.IsEmpty()) {
        CMyStr type = ContentTypeOf(file);
        AddHeaderLine("Content-type: " + (type.IsEmpty() ? CMyStr(major) + "/" + minor : type));
    }
    if (length != 0) AddHeaderLine(CMyStr().Format("Content-length:  %d", length));
    if (!file.IsEmpty())
        AddHeaderLine("Content-Disposition: attachment; filename=\"" + file + "\"");
    if (location != nullptr && *location != '\0') AddHeaderLine(CMyStr("Location: ") + location);
    return m_headerLines.GetCount();
}

int CHttpCgi::SendFile(const char* path, const char* major, const char* minor,
                       const char* location) {
    CMyStr content;
    if (content.LoadFile(path, false) == 0) return 0;
    DownloadHeader(major, minor, path, content.GetLength(), location);
    Write(HeaderText());
    // With a location only the header block goes out; the file is still read, to give its length.
    if (location == nullptr || *location == '\0') Write(content);
    return content.GetLength();
}

CMyStr CHttpCgi::MessagePage(const CMyStr& text, const char* title) const {
    CMyStr heading = title == nullptr || *title == '\0' ? "Message from Server" : title;
    return HeaderText() + "<html>\n\n<p>\n<h1>" + heading + "</h1>\n" + text +
           "<br>\n</p>\n</html>\r\n\r\n";
}

CMyStr CHttpCgi::RuntimeErrorPage(const CError& error) const {
    return RuntimeErrorPage(HeaderText(), error);
}

CMyStr CHttpCgi::RuntimeErrorPage(const CMyStr& headerText, const CError& error) {
    return WithStatus(kStatusServerError, headerText + "<html>\n<h3> Runtime Error </h3>" +
                                              ErrorTable(error) + "</html>\r\n");
}

CMyStr CHttpCgi::ErrorTable(const CError& error) {
    CMyStr table =
        "<TABLE BORDER=1>\n<TR><TD VALIGN=TOP><B>Error Property</B></TD>"
        "<TD VALIGN=TOP><B>Value</B></TD></TR>";
    // Rows appear only for properties that are set: a zero code or an empty text adds none.
    if (!error.Subsystem().IsEmpty())
        table += TableRow("SubSystem", error.Subsystem().HtmlEscape());
    CMyStr code;
    if (error.GeneralCode() != 0) {
        code.Format("%d [%s]", error.GeneralCode(), error.GeneralText().c_str());
        table += TableRow("GenCode", code);
    }
    if (error.SubCode() != 0) table += TableRow("SubCode", CMyStr::Str(error.SubCode()));
    if (error.OsCode() != 0) {
        code.Format("%d [%s]", error.OsCode(), error.OsText().c_str());
        table += TableRow("OsCode", code);
    }
    CMyStr description(error.Description());
    if (!description.IsEmpty()) table += TableRow("Description", description.HtmlEscape());
    if (!error.Location().IsEmpty()) {
        CMyStr stack = error.Location().HtmlEscape().StrTran("\r\n", "<br>");
        table += TableRow("Call Stack", stack);
    }
    return table;
}

CMyStr CHttpCgi::ServerEnvironmentPage() const {
    CMyStr page = HeaderText() + "<html>\n\n<h3> Server Environment</h3><p>\n" +
                  "<TABLE BORDER=1>\n<TR><TD VALIGN=TOP><B>Server Variable</B></TD>"
                  "<TD VALIGN=TOP><B>Value</B></TD></TR>";
    for (const char* name : kServerVariables) {
        CMyStr value = GetEnv(name);
        page += CMyStr("<TR><TD>") + name + "</TD>\n<TD>" +
                (value.IsEmpty() ? CMyStr("&nbsp") : value.HtmlEscape()) + "</TD></TR>\n";
    }
    return page + "</TABLE><BR><BR>" + "</html>\r\n";
}

CMyStr CHttpCgi::ValueTable(const CArray& store) {
    CMyStr rows;
    for (int i = 1; i <= store.GetCount(); ++i) {
        CMyStr value = store.GetText(i);
        // Names and values are both HTML-escaped; an empty value shows &nbsp; so the cell keeps
        // its border.
        rows += "<TR>\n<TD>" + store.GetName(i).HtmlEscape() + "</TD>\n<TD>\n" +
                (value.IsEmpty() ? CMyStr("&nbsp;") : value.HtmlEscape()) + "</TD>\n</TR>\n\n";
    }
    return rows;
}

CMyStr CHttpCgi::ArgumentsPage() const {
    // The GET, POST and cookie rows share one table in that order; the engine's own values are not
    // listed.
    return HeaderText() + "<html>\n\n<p>\n<h1> Arguments for Server Application</h1>\n" +
           "<TABLE BORDER=1>\n" + kTitleRow + ValueTable(m_getValues) + ValueTable(m_postValues) +
           ValueTable(m_cookieValues) + "</TABLE><BR><BR>" + "</p>\n</html>\r\n\r\n";
}

CMyStr CHttpCgi::CookiesPage() const {
    return HeaderText() + "<html>\n\n<p>\n<h3> Cookies for Server Application</h3>\n" +
           "<TABLE BORDER=1>\n" + kTitleRow + ValueTable(m_cookieValues) + "</TABLE><BR><BR>" +
           "</p>\n</html>\r\n\r\n";
}

CMyStr CHttpCgi::HeadSection(const char* title) {
    return CMyStr("<head>\r\n<title>") + title + "</title></head>\r\n";
}

CMyStr CHttpCgi::LogFilePage(const char* path) const {
    FilePtr file(fopen(path, "r"));
    if (!file) throw CError(CError::kOpenError, path, kSource, __LINE__);
    CMyStr page = HeaderText() + "<html>\n<title>Log File</title>\n<body>\n<h3>" +
                  FileNameOf(path).HtmlEscape() +
                  " <a href='javascript:history.go(-1)'>&laquo;</a>\n</h3><hr>\r\n" +
                  "<font face='Courier New' size=2><p>\r\n";
    // fgets reads at most 4095 bytes at a time, so a longer log line is split over several rows,
    // each followed by <br>.
    char piece[4096];
    while (fgets(piece, sizeof piece, file.get()) != nullptr) {
        page += EscapedLogLine(piece) + "<br>\n";
    }
    return page + "</font></p>\r\n</body>\r\n</html>\r\n";
}
