#include "cstdcgi.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "cmyfile.h"
#include "csmtp.h"
#include "general.h"
#include "placeholder.h"

namespace {

constexpr const char* kSource = "cgi/lib/cstdcgi";
constexpr int kSecondsPerYear = 365 * 24 * 60 * 60;
constexpr int kProgressSteps = 50;
constexpr const char* kProgressComment =
    "<!--Just a small comment to force the browser not cache the output-->";

// Tracking ids from the request: letters, digits, "-", "_", ".", "@", at most 64.
bool IsTrackingId(const CMyStr& id) {
    if (id.IsEmpty() || id.GetLength() > 64 || id[0] == '-') return false;
    for (int i = 0; i < id.GetLength(); ++i) {
        char c = id[i];
        if (!isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.' && c != '@')
            return false;
    }
    return true;
}

bool IsSecret(CMyStr name) {
    name.UrlDecode().AllTrim();
    return StrCompareI(name, "password") == 0 || StrCompareI(name, "pwreply") == 0;
}

// The fields of a query or form text with password values masked.
CMyStr MaskSecrets(const CMyStr& text) {
    CMyStr masked;
    int start = 0;
    while (start <= text.GetLength()) {
        int end = start;
        while (end < text.GetLength() && text[end] != '&' && text[end] != '?') ++end;
        CMyStr item = text.SubStr(start + 1, end - start);
        int equals = item.Find('=');
        masked +=
            equals >= 0 && IsSecret(item.Left(equals)) ? item.Left(equals + 1) + "*****" : item;
        if (end < text.GetLength()) masked += text[end];
        start = end + 1;
    }
    return masked;
}

CMyStr FirstLine(const CMyStr& text) {
    int end = 0;
    while (end < text.GetLength() && text[end] != '\r' && text[end] != '\n') ++end;
    return text.Left(end);
}

// The canonical form of path: "." and ".." and symbolic links followed; a
// missing last component is kept as written. Empty when that is impossible.
CMyStr ResolvedPath(const CMyStr& path) {
    char resolved[PATH_MAX];
    if (realpath(path, resolved) != nullptr) return resolved;
    int slash = path.ReverseFind('/');
    CMyStr base = path.SubStr(slash + 2);
    if (base.IsEmpty() || base == "." || base == "..") return CMyStr();
    CMyStr directory = slash < 0 ? CMyStr(".") : slash == 0 ? CMyStr("/") : path.Left(slash);
    if (realpath(directory, resolved) == nullptr) return CMyStr();
    CMyStr parent(resolved);
    return parent == "/" ? "/" + base : parent + "/" + base;
}

// root, a "/" unless name begins with one, and name.
CMyStr BelowRoot(const CMyStr& root, const CMyStr& name) {
    return root + (name.Left(1) == "/" ? "" : "/") + name;
}

// root and name joined by one "/".
CMyStr JoinPath(const CMyStr& root, const CMyStr& name) {
    return root + (root.Right(1) == "/" ? "" : "/") + name;
}

// Whether the address of entry is the address of one of the allowed entries.
bool IsAllowedRecipient(const CMyStr& entry, const CArray& allowed) {
    CMyStr address = CMailMessage::RecipientAddress(entry);
    for (int i = 1; i <= allowed.GetCount(); ++i) {
        if (StrCompareI(address, CMailMessage::RecipientAddress(allowed.GetText(i))) == 0)
            return true;
    }
    return false;
}

// The request values that steer writeini itself; they are no settings.
bool IsWriteIniControl(const CMyStr& name) {
    for (const char* control : {"file", "section", "response", "Action"}) {
        if (StrCompareI(name, control) == 0) return true;
    }
    return false;
}

// Whether text holds a line break or a NUL, either of which would end its
// INI line early: the rest would read as lines of its own (a new section,
// another key).
bool BreaksLine(const CMyStr& text) {
    return text.Find('\r') >= 0 || text.Find('\n') >= 0 || text.Find('\0') >= 0;
}

// A key and value that make exactly one INI line and read back as written:
// "[", "]" or "=" in a key would turn it into a section header or move the
// key's end.
bool IsStorableEntry(const CMyStr& key, const CMyStr& value) {
    return !key.IsEmpty() && !BreaksLine(key) && !BreaksLine(value) &&
           std::strpbrk(key.c_str(), "[]=") == nullptr;
}

bool IsStorableSection(const CMyStr& section) {
    return !BreaksLine(section) && std::strpbrk(section.c_str(), "[]") == nullptr;
}

// The text for a log line: line breaks become blanks.
CMyStr OneLine(CMyStr text) { return text.ReplaceChar('\r', ' ').ReplaceChar('\n', ' '); }

bool IsIniName(const CMyStr& path) {
    CMyStr extension = path.Right(4);
    return StrCompareI(extension, ".ini") == 0 || StrCompareI(extension, ".cnf") == 0;
}

}  // namespace

struct CStdCgi::Command {
    const char* action;
    bool adminOnly;
    // Whether the answer is a template page, whose placeholders the request
    // values fill; diagnostic pages show values and are not filled again.
    bool templatePage;
    CMyStr (CStdCgi::*answer)();
};

CStdCgi::CStdCgi(FILE* input, CConfigCache* configs)
    : CHttpCgi(input, ConfiguredMaxPost(configs)), m_config(LoadConfig(configs)) {
    CMyStr cookies = GetEnv("HTTP_COOKIE");
    if (!cookies.IsEmpty()) ParseQuery(m_cookieValues, cookies, ';');
    m_action = GetValue("Action").MakeLower();
    m_trackingId = ReadTrackingId();
    ApplyDirectories();
    SetContentType("text/html; charset=" + Charset());
    if (m_action == "logfile") m_log = std::make_unique<CLogFile>(1);
    m_logLevel = m_config.ReadValue("DEBUG", "ENVIRONMENT").ToInt();
}

int CStdCgi::ConfiguredMaxPost(CConfigCache* configs) {
    CMyStr limit = configs != nullptr
                       ? configs->Get(CIniFile::DefaultFileName()).ReadValue("MAXPOST", "SECURITY")
                       : CIniFile().ReadValue("MAXPOST", "SECURITY");
    return limit.IsEmpty() ? kDefaultMaxPost : std::max(limit.ToInt(), 0);
}

// A request changes its configuration only for itself (the setup table
// completes it): the kept one stays as the file says.
CSqlSetup CStdCgi::LoadConfig(CConfigCache* configs) {
    if (configs == nullptr) return CSqlSetup();
    return CSqlSetup(configs->Get(CIniFile::DefaultFileName()));
}

// The id is always a value the page can show as -ID-, also when it came
// from a cookie, which the page values do not include.
CMyStr CStdCgi::ReadTrackingId() {
    CMyStr id = GetValue("ID");
    if (!IsTrackingId(id)) id = GetEnv("UNIQUE_ID");
    if (!IsTrackingId(id)) id = RandomId();
    SetValue("ID", id);
    return id;
}

void CStdCgi::ApplyDirectories() {
    CMyStr documents = m_config.ReadValue("DOCUMENTROOT", "DIRECTORIES");
    if (!documents.IsEmpty()) m_documentPath = m_documentRoot = documents;
    CMyStr scripts = m_config.ReadValue("SCRIPTROOT", "DIRECTORIES");
    if (!scripts.IsEmpty()) m_binaryRoot = scripts;
}

void CStdCgi::LogLine(const char* text) const {
    if (m_log != nullptr && m_logLevel != 0)
        m_log->WriteLine(CLogFile::OneLine(OpenLiterals(text)));
}

void CStdCgi::LogFormat(const char* format, ...) const {
    if (m_log == nullptr || m_logLevel == 0) return;
    MY_ASSERT(format != nullptr, kSource);
    va_list args;
    va_start(args, format);
    CMyStr text;
    text.FormatV(format, args);
    va_end(args);
    m_log->WriteLine(CLogFile::OneLine(OpenLiterals(text)));
}

void CStdCgi::LogError(const CError& error) const {
    if (m_log != nullptr) error.DumpToLog(*m_log);
}

// A setup table that could not be loaded leaves the shop on its INI values
// alone: that is logged at every log level, so that the operator learns why.
void CStdCgi::WriteRequestLog() {
    if (m_logLevel == 0) {
        if (!m_config.IsLoaded()) CLogFile(1).WriteLine(CLogFile::OneLine(m_config.GetError()));
        return;
    }
    int sizeLimit = m_config.ReadValue("LOGFILESIZE", "ENVIRONMENT").ToInt();
    m_log =
        sizeLimit == 0 ? std::make_unique<CLogFile>(0) : std::make_unique<CLogFile>(1, sizeLimit);
    LogLine(VersionText());
    if (!m_config.IsLoaded()) LogLine(m_config.GetError());
    if (m_logLevel < 2) return;
    LogFormat("USER-ID       : %s", m_trackingId.c_str());
    LogFormat("REQUEST_METHOD: %s", GetEnv("REQUEST_METHOD").c_str());
    LogFormat("QUERY_STRING  : %s", MaskSecrets(GetEnv("QUERY_STRING")).c_str());
    LogFormat("CONTENT_TYPE  : %s", GetEnv("CONTENT_TYPE").c_str());
    LogFormat("CONTENT_LENGHT: %s", GetEnv("CONTENT_LENGTH").c_str());
    LogLine("HTTP_COOKIE   : " + GetEnv("HTTP_COOKIE"));
    LogLine("Content Data  : " + RequestLogBody());
    LogFormat("Binary Root   : %s", m_binaryRoot.c_str());
    LogFormat("Document Root : %s", m_documentPath.c_str());
    LogFormat("ACTION        : %s", m_action.c_str());
    LogFormat("Ini file      : %s", m_config.GetName().c_str());
    LogFormat("Ini file has mode '%d (%d)'", m_config.GetMode(), m_config.GetModeCode());
    if (m_config.GetSetupTable().IsEmpty()) {
        LogLine("Configuration deliverd by setup File");
    } else {
        LogFormat("Configuration deliverd by setup Table '%s'", m_config.GetSetupTable().c_str());
    }
}

// Form fields with their passwords masked; of other bodies only the first
// line, which ends before the first part's data.
CMyStr CStdCgi::RequestLogBody() const {
    return IsFormEncoded() ? MaskSecrets(m_rawPostBody) : FirstLine(m_rawPostBody);
}

// ---- placeholders and literals ----

namespace {

// A literal's reference: its number between two bytes that page text does
// not hold.
const char kLiteralOpen = '\x0E';
const char kLiteralClose = '\x0F';

bool IsDigits(const CMyStr& text) {
    for (int i = 0; i < text.GetLength(); ++i) {
        if (!isdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return !text.IsEmpty();
}

bool HasDashedName(const CArray& store) {
    for (int i = 1; i <= store.GetCount(); ++i) {
        if (store.GetItem(i).name.Find('-') >= 0) return true;
    }
    return false;
}

}  // namespace

CMyStr CStdCgi::ReplaceValues(const CMyStr& text,
                              std::initializer_list<const CArray*> stores) const {
    bool dashed = false;
    for (const CArray* store : stores) dashed = dashed || HasDashedName(*store);
    auto lookup = [&](const CMyStr& name, int, CMyStr& replacement) {
        if (CMyStr(name).MakeUpper() != name) return false;
        for (const CArray* store : stores) {
            const int index = store->FindName(name);
            if (index == 0) continue;
            const CMyStr value = store->GetText(index);
            if (m_logLevel > 2) LogFormat("Replacing -%s- by %s", name.c_str(), value.c_str());
            replacement = IsVisitorValue(*store, index) ? VisitorLiteral(value) : Literal(value);
            return true;
        }
        return false;
    };
    return FillPlaceholders(text, lookup, dashed);
}

CMyStr CStdCgi::ReplaceValue(const CMyStr& text, const char* name, const CMyStr& value) const {
    CMyStr placeholder = "-" + CMyStr(name).MakeUpper() + "-";
    if (m_logLevel > 2) LogFormat("Replacing %s by %s", placeholder.c_str(), value.c_str());
    return text.StrTran(placeholder, value);
}

CMyStr CStdCgi::ReplaceValue(const CMyStr& text, const char* name, int value) const {
    return ReplaceValue(text, name, CMyStr::Str(value));
}

// The tracking id answers "-ID-" before the stores do.
CMyStr CStdCgi::ReplaceRequestValues(const CMyStr& text) const {
    if (text.IsEmpty()) return text;
    CMyStr result = ReplaceByLiteral(text, "-ID-", m_trackingId.HtmlEscape());
    return ReplaceValues(result, {&m_getValues, &m_postValues, &m_scriptValues, &m_cookieValues});
}

CMyStr CStdCgi::Literal(const CMyStr& value) const {
    if (value.IsEmpty()) return value;
    m_literals.push_back(value);
    CMyStr reference;
    return reference.Format("%c%d%c", kLiteralOpen, static_cast<int>(m_literals.size()) - 1,
                            kLiteralClose);
}

CMyStr CStdCgi::ReplaceByLiteral(const CMyStr& text, const char* token, const CMyStr& value) const {
    return text.Find(token) < 0 ? text : text.StrTran(token, Literal(value));
}

// A reference that names no literal stays as it is.
CMyStr CStdCgi::OpenLiterals(const CMyStr& text) const {
    int open = text.Find(kLiteralOpen);
    if (open < 0) return text;
    CMyStr result;
    int from = 0;
    for (; open >= 0; open = text.Find(kLiteralOpen, open + 1)) {
        const int close = text.Find(kLiteralClose, open + 1);
        if (close < 0) break;
        const CMyStr number(text.c_str() + open + 1, close - open - 1);
        if (!IsDigits(number) || number.GetLength() > 9) continue;
        const size_t index = static_cast<size_t>(number.ToInt());
        if (index >= m_literals.size()) continue;
        result.Append(text.c_str() + from, open - from);
        result += m_literals[index];
        from = close + 1;
        open = close;
    }
    result.Append(text.c_str() + from, text.GetLength() - from);
    return result;
}

CMyStr CStdCgi::CanonicalPath(const char* path) { return ResolvedPath(path); }

bool CStdCgi::IsInside(const char* root, const char* path) {
    char resolved[PATH_MAX];
    if (root == nullptr || realpath(root, resolved) == nullptr) return false;
    CMyStr base(resolved);
    CMyStr target = ResolvedPath(path);
    if (target.IsEmpty()) return false;
    if (base == "/" || target == base) return true;
    return target.Left(base.GetLength() + 1) == base + "/";
}

bool CStdCgi::IsFileInside(const CMyStr& root, const CMyStr& path) const {
    if (!IsInside(root, path)) {
        LogFormat("File '%s' refused: outside of '%s'", path.c_str(), root.c_str());
        return false;
    }
    struct stat status;
    return stat(path, &status) == 0 && S_ISREG(status.st_mode);
}

CMyStr CStdCgi::MissingFilePage(const CMyStr& path) const {
    return WithStatus(kStatusNotFound,
                      MessagePage("File '" + VisitorLiteral(path) + "' does not exist", "Error"));
}

CMyStr CStdCgi::ResponseFile(const char* name) const {
    CMyStr path = BelowRoot(m_documentRoot, name);
    if (!IsFileInside(m_documentRoot, path)) {
        CMyStr text;
        text.Format("File '%s' (%d) does not exist", VisitorLiteral(path).c_str(),
                    path.GetLength());
        return WithStatus(kStatusNotFound, MessagePage(text, "Error"));
    }
    CMyStr content;
    content.LoadFile(path, false);
    return HeaderText() + content;
}

CMyStr CStdCgi::SetOneCookie(const char* name, const char* value) {
    CHttpCookie cookie(name, value);
    cookie.SetExpiry(CMyTime(time(nullptr) + kSecondsPerYear));
    return SetCookie(cookie) == 0 ? CMyStr() : CookieLine(cookie);
}

CMyStr CStdCgi::Charset() const { return m_config.ReadValue("CHARSET", "ENVIRONMENT", "UTF-8"); }

bool CStdCgi::SendMail(CMailMessage& message, const CMyStr& server, int timeout) {
    message.SetCharset(Charset());
    return CSmtp::Deliver(message, server, timeout, m_log.get(), m_errorCode, m_lastError);
}

CMyStr CStdCgi::VersionText() const { return "Standard CGI Engine"; }

void CStdCgi::MailParameters(const char* section, CMailMessage& message, CMyStr& server,
                             int& timeout) {
    message.SetFromAddress(m_config.ReadValue("FROMADDRESS", section));
    timeout = m_config.ReadValue("TIMEOUT", section).ToInt();
    server = m_config.ReadValue("MAILSERVER", section);
}

bool CStdCgi::IsAdministrator() const { return !GetEnv("REMOTE_USER").IsEmpty(); }

// ---- standard commands ----

const CStdCgi::Command* CStdCgi::FindCommand(const CMyStr& action) {
    static const Command kCommands[] = {
        {"logfile", true, false, &CStdCgi::AnswerLogFile},
        {"servervars", true, false, &CStdCgi::AnswerServerVars},
        {"error", true, false, &CStdCgi::AnswerError},
        {"listcookies", false, false, &CStdCgi::AnswerListCookies},
        {"setcookies", false, false, &CStdCgi::AnswerSetCookies},
        {"download", true, false, &CStdCgi::AnswerDownload},
        {"listsource", true, false, &CStdCgi::AnswerListSource},
        {"version", false, false, &CStdCgi::AnswerVersion},
        {"progress", true, false, &CStdCgi::AnswerProgress},
        {"href", false, true, &CStdCgi::AnswerHref},
        {"editmail", false, true, &CStdCgi::AnswerEditMail},
        {"sendmail", false, true, &CStdCgi::AnswerSendMail},
        {"readini", true, true, &CStdCgi::AnswerReadIni},
        {"writeini", true, true, &CStdCgi::AnswerWriteIni},
    };
    for (const Command& command : kCommands) {
        if (action == command.action) return &command;
    }
    return nullptr;
}

CMyStr CStdCgi::StandardCommand() {
    const Command* command = FindCommand(m_action);
    if (m_action == "logfile") return RunCommand(*command);
    WriteRequestLog();
    if (command == nullptr) return ArgumentsPage();
    const CMyStr page = RunCommand(*command);
    return command->templatePage ? ReplaceRequestValues(page) : page;
}

CMyStr CStdCgi::RunCommand(const Command& command) {
    if (command.adminOnly && !IsAdministrator()) return AccessDenied(command.action);
    return (this->*command.answer)();
}

CMyStr CStdCgi::AccessDenied(const char* action) const {
    LogFormat("Access denied: action '%s' needs an administrator", action);
    return WithStatus(kStatusForbidden, MessagePage("Access denied", "Error"));
}

CMyStr CStdCgi::AnswerLogFile() {
    CMyStr name = CLogFile::DefaultName();
    if (!FileExists(name)) return MissingFilePage(name);
    return LogFilePage(name);
}

CMyStr CStdCgi::AnswerServerVars() { return ServerEnvironmentPage(); }

CMyStr CStdCgi::AnswerError() { AssertionFailed(kSource, __LINE__); }

CMyStr CStdCgi::AnswerListCookies() { return CookiesPage(); }

CMyStr CStdCgi::AnswerSetCookies() {
    CMyStr text = SetOneCookie("USERID", RandomId());
    if (!text.IsEmpty()) text += "<br>\r\n" + SetOneCookie("CREATED", CMyTime().CookieExpiry());
    return MessagePage(text.IsEmpty() ? CMyStr("Error setting cookies") : text, "Cookies");
}

// Download names are taken below the document root (DOCUMENTROOT), which
// the template directory of a derived engine does not change.
CMyStr CStdCgi::AnswerDownload() {
    CMyStr file = GetValue("file");
    LogFormat("File Download : %s", file.c_str());
    CMyStr path = BelowRoot(m_documentPath, file);
    int length =
        IsFileInside(m_documentPath, path) ? SendFile(path, "application", "zip", nullptr) : 0;
    LogLine("Response Header: ");
    for (int i = 1; i <= m_headerLines.GetCount(); ++i) LogLine(m_headerLines.GetText(i));
    return length == 0 ? MissingFilePage(file) : CMyStr();
}

CMyStr CStdCgi::AnswerListSource() {
    CMyStr path = JoinPath(m_binaryRoot, GetValue("file"));
    if (!IsFileInside(m_binaryRoot, path)) return MissingFilePage(path);
    return LogFilePage(path);
}

CMyStr CStdCgi::AnswerVersion() {
    return MessagePage(CMyStr("Compiler Version: ") + CompilerName() + "<br>" +
                           "Operating System: " + OsDescription(),
                       "ANSI C Test");
}

CMyStr CStdCgi::AnswerProgress() {
    Write(HeaderText() + "<html>" + HeadSection("Progress Bar Test") + "\r\n<hr>\r\n" +
          kProgressComment);
    Write("<i>Progress Bar Test: &nbsp;</i>");
    CMyStr step = CMyStr(kProgressComment).Replicate(kProgressSteps) + "<b>&raquo;</b>";
    for (int i = 0; i < kProgressSteps; ++i) {
        sleep(1);
        Write(step);
    }
    Write("\r\n<hr>\r\n</html>\r\n");
    return CMyStr();
}

CMyStr CStdCgi::AnswerHref() { return ResponseFile(GetValue("file")); }

CMyStr CStdCgi::AnswerEditMail() {
    for (const char* key : {"FROMADDRESS", "DESTINATION", "CAPTION"}) {
        SetScriptValue(key, m_config.ReadValue(key, "EMAIL"));
    }
    return ResponseFile(GetValue("response"));
}

// The mail form: the request fills the mail, the configuration names the
// server. A failure leaves its code and text in ERROR and ERRORMSG; the
// server's text may quote request values, so it is HTML-escaped.
CMyStr CStdCgi::AnswerSendMail() {
    CMailMessage message;
    message.SetFromAddress(GetValue("FROMADDRESS"));
    message.SetFromName(GetValue("FROMNAME"));
    message.SetSubject(GetValue("CAPTION"));
    message.SetTo(GetValue("DESTINATION"));
    message.SetCc(GetValue("CC"));
    message.SetBody(GetValue("MAILBODY"));
    AttachRequestFile(message);
    int timeout = m_config.ReadValue("TIMEOUT", "EMAIL").ToInt();
    CMyStr server = m_config.ReadValue("MAILSERVER", "EMAIL");
    if (KeepAllowedRecipients(message) && SendMail(message, server, timeout))
        return ResponseFile(m_config.ReadValue("OKRESPONSE", "EMAIL"));
    SetScriptValue("ERROR", CMyStr::Str(m_errorCode));
    SetScriptValue("ERRORMSG", m_lastError, kVisitor);
    return ResponseFile(m_config.ReadValue("FAILRESPONSE", "EMAIL"));
}

// The request names a file of the folder EMAIL "ATTACHMENTS" (below the
// binary root when relative); without that folder nothing is attached. The
// program, its configuration and its log are never attached, wherever the
// folder lies.
void CStdCgi::AttachRequestFile(CMailMessage& message) const {
    CMyStr name = GetValue("ATTACHMENT");
    if (name.IsEmpty()) return;
    CMyStr folder = m_config.ReadValue("ATTACHMENTS", "EMAIL");
    if (folder.IsEmpty()) {
        LogFormat("Attachment '%s' dropped: EMAIL ATTACHMENTS names no folder", name.c_str());
        return;
    }
    if (folder.Left(1) != "/") folder = JoinPath(m_binaryRoot, folder);
    CMyStr path = JoinPath(folder, name);
    if (IsFileInside(folder, path) && !IsOwnFile(path)) {
        message.AddAttachment(path);
    } else {
        LogFormat("Attachment not found: %s", path.c_str());
    }
}

bool CStdCgi::IsOwnFile(const CMyStr& path) const {
    const CMyStr target = CanonicalPath(path);
    const CMyStr program = CMyFile::WithoutExtension(ProgramPath());
    for (const CMyStr& own : {CMyStr(ProgramPath()), m_config.GetName(), CLogFile::DefaultName(),
                              program + ".ini", program + ".cnf", program + ".log"}) {
        if (!own.IsEmpty() && CanonicalPath(own) == target) return true;
    }
    return false;
}

// The form names its own recipients, so only the configured ones are kept:
// the program must not relay mail to anyone a visitor names.
bool CStdCgi::KeepAllowedRecipients(CMailMessage& message) {
    CArray allowed = CMailMessage::SplitList(m_config.ReadValue("DESTINATION", "EMAIL"));
    message.SetTo(AllowedEntries(message.GetTo(), allowed));
    message.SetCc(AllowedEntries(message.GetCc(), allowed));
    if (message.GetTo().GetCount() + message.GetCc().GetCount() > 0) return true;
    m_errorCode = CSmtp::kRecipientRejected;
    m_lastError = "No allowed recipient";
    LogLine(m_lastError);
    return false;
}

CMyStr CStdCgi::AllowedEntries(const CArray& entries, const CArray& allowed) const {
    CMyStr kept;
    for (int i = 1; i <= entries.GetCount(); ++i) {
        CMyStr entry = entries.GetText(i);
        if (!IsAllowedRecipient(entry, allowed)) {
            LogFormat("Recipient dropped: %s", entry.c_str());
            continue;
        }
        kept += (kept.IsEmpty() ? "" : ", ") + entry;
    }
    return kept;
}

// The page comes from the document path; the keys of the INI section become
// script-specific values that fill the page's placeholders, escaped like a
// visitor's because the page shows them inside form fields.
CMyStr CStdCgi::AnswerReadIni() {
    CMyStr path = m_documentPath + "/" + GetValue("response");
    CMyStr page;
    if (IsFileInside(m_documentPath, path)) {
        page.LoadFile(path, false);
        page = HeaderText() + page;
    } else {
        page = MissingFilePage(path);
    }
    CMyStr iniPath = m_binaryRoot + "/" + GetValue("file");
    if (!IsFileInside(m_binaryRoot, iniPath)) return page;
    CArray keys = CIniFile(iniPath, true).GetSection(GetValue("section"));
    for (int i = 1; i <= keys.GetCount(); ++i) {
        SetScriptValue(keys.GetName(i), keys.GetText(i), kVisitor);
    }
    return page;
}

CMyStr CStdCgi::AnswerWriteIni() {
    CMyStr path = m_binaryRoot + "/" + GetValue("file");
    if (!IsIniName(path) || !IsInside(m_binaryRoot, path)) {
        LogFormat("File '%s' refused: only INI files inside '%s' are written", path.c_str(),
                  m_binaryRoot.c_str());
        return MissingFilePage(path);
    }
    CMyStr section = GetValue("section");
    if (IsStorableSection(section)) {
        WriteIniFields(path, section);
    } else {
        LogFormat("Section '%s' refused: line break, NUL, [ or ] in it", OneLine(section).c_str());
    }
    return ResponseFile(GetValue("RESPONSE"));
}

void CStdCgi::WriteIniFields(const CMyStr& path, const CMyStr& section) {
    CIniFile ini(path, true);
    for (int i = 1; i <= m_postValues.GetCount(); ++i) {
        CMyStr key = m_postValues.GetName(i);
        CMyStr value = m_postValues.GetText(i);
        if (IsWriteIniControl(key)) continue;
        if (!IsStorableEntry(key, value)) {
            LogFormat("Key '%s' refused: line break or NUL in it or in its value, or [ ] = in it",
                      OneLine(key).c_str());
            continue;
        }
        if (ini.WriteValue(key, section, value) == 0) {
            LogFormat("Error writing key '%s=%s' to ini file", key.c_str(), value.c_str());
            return;
        }
    }
}
