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
    return StrCompareI(name, "password") == 0 || StrCompareI(name, "pwreply") == 0 ||
           StrCompareI(name, "oldpassword") == 0 || StrCompareI(name, "token") == 0;
}

// The fields of a query, form or cookie text, split at any byte of
// separators, with password values masked.
CMyStr MaskSecrets(const CMyStr& text, const char* separators = "&?") {
    auto separates = [separators](char c) {
        return c != '\0' && std::strchr(separators, c) != nullptr;
    };
    CMyStr masked;
    int start = 0;
    while (start <= text.GetLength()) {
        int end = start;
        while (end < text.GetLength() && !separates(text[end])) ++end;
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

// The configuration is read once, before the body whose size it bounds.
CStdCgi::CStdCgi(FILE* input, CConfigCache* configs)
    : CHttpCgi(input, kBodyLater), m_config(LoadConfig(configs)) {
    ReadBodyWithin(ConfiguredMaxPost(m_config));
    CMyStr cookies = GetEnv("HTTP_COOKIE");
    if (!cookies.IsEmpty()) ParseQuery(m_cookieValues, cookies, ';');
    m_action = GetValue("Action").MakeLower();
    m_trackingId = ReadTrackingId();
    ApplyDirectories();
    SetContentType("text/html; charset=" + Charset());
    if (m_action == "logfile") m_log = std::make_unique<CLogFile>(1);
    m_logLevel = m_config.ReadValue("DEBUG", "ENVIRONMENT").ToInt();
}

int CStdCgi::ConfiguredMaxPost(const CSqlSetup& config) {
    const CMyStr limit = config.ReadValue("MAXPOST", "SECURITY");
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
    CMyStr id = m_resolver.RequestValue("ID");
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
    if (m_log != nullptr && m_logLevel != 0) WriteLogLine(text);
}

// Values in a log line are shown cut at a few KiB, so that a huge request
// cannot fill the log; the line itself is bounded likewise.
void CStdCgi::WriteLogLine(const CMyStr& text) const {
    const CMyStr line = m_resolver.OpenForLog(text);
    m_log->WriteLine(CLogFile::OneLine(line.GetLength() > kMaxLogLine
                                           ? line.Left(kMaxLogLine) +
                                                 CMyStr().Format("... (%d bytes)", line.GetLength())
                                           : line));
}

void CStdCgi::LogFormat(const char* format, ...) const {
    if (m_log == nullptr || m_logLevel == 0) return;
    MY_ASSERT(format != nullptr, kSource);
    va_list args;
    va_start(args, format);
    CMyStr text;
    text.FormatV(format, args);
    va_end(args);
    WriteLogLine(text);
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
    LogFormat("QUERY_STRING  : %s",
              CValueResolver::CutForLog(MaskSecrets(GetEnv("QUERY_STRING"))).c_str());
    LogFormat("CONTENT_TYPE  : %s", GetEnv("CONTENT_TYPE").c_str());
    LogFormat("CONTENT_LENGHT: %s", GetEnv("CONTENT_LENGTH").c_str());
    LogLine("HTTP_COOKIE   : " +
            CValueResolver::CutForLog(MaskSecrets(GetEnv("HTTP_COOKIE"), ";")));
    LogLine("Content Data  : " + CValueResolver::CutForLog(WithoutMarkers(RequestLogBody())));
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

CMyStr CStdCgi::ReplaceValue(const CMyStr& text, const char* name, const CMyStr& value) const {
    CMyStr placeholder = "-" + CMyStr(name).MakeUpper() + "-";
    if (m_logLevel > 2) LogFormat("Replacing %s by %s", placeholder.c_str(), value.c_str());
    return text.StrTran(placeholder, value);
}

CMyStr CStdCgi::ReplaceValue(const CMyStr& text, const char* name, int value) const {
    return ReplaceValue(text, name, CMyStr::Str(value));
}

CMyStr CStdCgi::ReplaceRequestValues(const CMyStr& text) const { return m_resolver.FillPage(text); }

CMyStr CStdCgi::Literal(const CMyStr& value) const { return m_resolver.Seal(value); }

CMyStr CStdCgi::ReplaceByLiteral(const CMyStr& text, const char* token, const CMyStr& value) const {
    return text.Find(token) < 0 ? text : text.StrTran(token, Literal(value));
}

CMyStr CStdCgi::OpenLiterals(const CMyStr& text) const { return m_resolver.Open(text); }

// Header lines were built from filled values and hold no references; only
// the body after them is opened.
CMyStr CStdCgi::OpenBody(const CMyStr& response) const {
    const int end = response.Find("\r\n\r\n");
    if (end < 0) return OpenLiterals(response);
    const int headerLength = end + 4;
    return response.Left(headerLength) +
           OpenLiterals(response.Right(response.GetLength() - headerLength));
}

CMyStr CStdCgi::CanonicalPath(const char* path) { return ResolvedPath(path); }

bool CStdCgi::IsInside(const char* root, const char* path) {
    char resolved[PATH_MAX];
    if (root == nullptr || realpath(root, resolved) == nullptr) return false;
    return IsBelow(resolved, path);
}

bool CStdCgi::IsBelow(const CMyStr& base, const char* path) {
    return Contains(base, ResolvedPath(path));
}

bool CStdCgi::Contains(const CMyStr& base, const CMyStr& target) {
    if (target.IsEmpty()) return false;
    if (base == "/" || target == base) return true;
    return target.Left(base.GetLength() + 1) == base + "/";
}

bool CStdCgi::IsInsideRoot(const char* root, const char* path) const {
    if (root == nullptr) return false;
    const std::string& resolved = ResolvedFolder(root);
    return !resolved.empty() && Contains(resolved.c_str(), ResolvedInRequest(path));
}

const std::string& CStdCgi::ResolvedFolder(const char* folder) const {
    auto known = m_resolvedFolders.find(folder);
    if (known == m_resolvedFolders.end()) {
        char resolved[PATH_MAX];
        known = m_resolvedFolders
                    .emplace(folder, realpath(folder, resolved) != nullptr ? resolved : "")
                    .first;
    }
    return known->second;
}

// A last component that is a symbolic link, "." or ".." is resolved with
// the whole path.
CMyStr CStdCgi::ResolvedInRequest(const CMyStr& path) const {
    const int slash = path.ReverseFind('/');
    const CMyStr base = path.SubStr(slash + 2);
    if (slash <= 0 || base.IsEmpty() || base == "." || base == "..") return ResolvedPath(path);
    const std::string& folder = ResolvedFolder(path.Left(slash));
    if (folder.empty()) return ResolvedPath(path);
    const CMyStr target = JoinPath(folder.c_str(), base);
    struct stat status;
    if (lstat(target, &status) == 0 && S_ISLNK(status.st_mode)) return ResolvedPath(path);
    return target;
}

bool CStdCgi::IsFileInside(const CMyStr& root, const CMyStr& path) const {
    if (!IsInsideRoot(root, path)) {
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
        // The visitor learns the name asked for, not where the shop's files lie.
        LogFormat("Response file '%s' missing", path.c_str());
        CMyStr text;
        text.Format("File '%s' (%d) does not exist", VisitorLiteral(name).c_str(),
                    static_cast<int>(strlen(name)));
        return WithStatus(kStatusNotFound, MessagePage(text, "Error"));
    }
    CMyStr content;
    content.LoadFile(path, false);
    return HeaderText() + WithoutMarkers(content);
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

CMyStr CStdCgi::AnswerVersion() { return MessagePage(PlatformText(), "ANSI C Test"); }

// The operating system tells an attacker which holes to try: only
// administrators see it.
CMyStr CStdCgi::PlatformText() const {
    CMyStr text = CMyStr("Compiler Version: ") + CompilerName();
    if (IsAdministrator()) text += CMyStr("<br>Operating System: ") + OsDescription();
    return text;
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
        page = HeaderText() + WithoutMarkers(page);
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
    if (!IsIniName(path) || !IsInsideRoot(m_binaryRoot, path)) {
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
