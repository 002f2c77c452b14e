// CStdCgi: the standard engine over the CGI request. It owns the
// configuration and the log file, reads the action, the tracking id and the
// directory settings, writes the request log block, replaces request values
// into texts and answers the standard commands (diagnostic pages, cookies,
// downloads, INI reading and writing, the mail form).
#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cconfigcache.h"
#include "cinifile.h"
#include "clogfile.h"
#include "cmailmessage.h"
#include "httpcgi.h"
#include "sqlsetup.h"

class CStdCgi : public CHttpCgi {
public:
    // The POST body is bounded by SECURITY "MAXPOST" of the INI file. The
    // configuration is read from the file, or, when a process that serves
    // many requests lends its configs, copied from the parsed one there.
    explicit CStdCgi(FILE* input = stdin, CConfigCache* configs = nullptr);

    // Both write only when a log file exists and the log level is not 0.
    void LogLine(const char* text) const;
    void LogFormat(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    // The error dump, whatever the log level, when a log file exists.
    void LogError(const CError& error) const;
    void WriteRequestLog();

    // The value goes in unchanged: for values the engine sets itself.
    CMyStr ReplaceValue(const CMyStr& text, const char* name, const CMyStr& value) const;
    CMyStr ReplaceValue(const CMyStr& text, const char* name, int value) const;
    // Every "-NAME-" (name in upper case) that the resolver knows, in its
    // order (the engine's own values, GET, POST, cookies), as a sealed
    // literal encoded for its place.
    CMyStr ReplaceRequestValues(const CMyStr& text) const;

    // Sealed literals (see CValueResolver). A value placed with Literal
    // stands in the text only as a reference that no pass of the engine
    // reads, so it can neither run as mark-up nor form or fill a
    // placeholder, however often the text is copied or scanned.
    // OpenLiterals puts the values in, in one pass, when the text leaves the
    // engine as a page or mail body; OpenBody does so for the body of a
    // whole response and leaves its header lines as they are.
    CMyStr Literal(const CMyStr& value) const;
    // A visitor's value, HTML-escaped as it lands in page text.
    CMyStr VisitorLiteral(const CMyStr& value) const {
        return m_resolver.Seal(value.HtmlEscape(), value);
    }
    CMyStr OpenLiterals(const CMyStr& text) const;
    CMyStr OpenBody(const CMyStr& response) const;
    // Every token of text replaced by the literal of value; no literal is
    // made for a text without the token.
    CMyStr ReplaceByLiteral(const CMyStr& text, const char* token, const CMyStr& value) const;
    // The header and the named file below the document root, or the "Error"
    // page with status 404 when it is missing or lies outside the root.
    CMyStr ResponseFile(const char* name) const;
    // The page of the current action; empty when the answer went out directly.
    CMyStr StandardCommand();
    // Whether the action is a word of the standard command table.
    static bool IsStandardCommand(const CMyStr& action) { return FindCommand(action) != nullptr; }
    // Sets a cookie valid for a year; returns its Set-Cookie line.
    CMyStr SetOneCookie(const char* name, const char* value);
    // Sends message through server ("host" or "host:port", port 25 when
    // absent), each step bounded by timeout seconds (30 when 0). On failure
    // the error code and the last error text say why.
    // Declares the shop's character set in the message, then sends it.
    bool SendMail(CMailMessage& message, const CMyStr& server, int timeout);
    // ENVIRONMENT "CHARSET", "UTF-8" when not set: the character set of the
    // pages and mails, named in their Content-Type.
    CMyStr Charset() const;

    virtual CMyStr VersionText() const;
    // The compiler, and for administrators the operating system.
    CMyStr PlatformText() const;
    // The sender, server and time-out of the mails configured in section.
    virtual void MailParameters(const char* section, CMailMessage& message, CMyStr& server,
                                int& timeout);
    // The administrative commands run only for administrators: here, requests
    // that the web server authenticated (REMOTE_USER set).
    virtual bool IsAdministrator() const;

    // Whether path, with ".", ".." and symbolic links followed, lies inside
    // the existing directory root (a missing last component is allowed).
    static bool IsInside(const char* root, const char* path);
    // The same, with each root resolved once for the request.
    bool IsInsideRoot(const char* root, const char* path) const;
    // path with ".", ".." and symbolic links followed (a missing last
    // component kept as written); empty when it cannot be resolved.
    static CMyStr CanonicalPath(const char* path);

    const CMyStr& GetAction() const { return m_action; }
    const CMyStr& GetTrackingId() const { return m_trackingId; }
    int GetLogLevel() const { return m_logLevel; }
    CSqlSetup& GetConfig() { return m_config; }
    // The log file, null when none was created; owned by the engine.
    CLogFile* GetLogFile() const { return m_log.get(); }

protected:
    // The "Error" page with status 403 for an action only administrators
    // may run; the attempt is logged.
    CMyStr AccessDenied(const char* action) const;
    // Whether path is the program, its configuration or its log file.
    bool IsOwnFile(const CMyStr& path) const;

    std::unique_ptr<CLogFile> m_log;
    CMyStr m_trackingId;
    CMyStr m_action;
    CSqlSetup m_config;
    int m_logLevel = 0;

private:
    // Longest log line written; longer ones are cut with their length noted.
    static constexpr int kMaxLogLine = 4 * CValueResolver::kMaxLoggedValue;
    struct Command;
    void WriteLogLine(const CMyStr& text) const;
    // Whether the resolved path lies inside the resolved root base.
    static bool IsBelow(const CMyStr& base, const char* path);
    static bool Contains(const CMyStr& base, const CMyStr& target);
    // The canonical form of folder (empty when it cannot be resolved), and
    // of path through that of its folder: a page checks many files of the
    // same few folders, each resolved once per request.
    const std::string& ResolvedFolder(const char* folder) const;
    CMyStr ResolvedInRequest(const CMyStr& path) const;
    mutable std::map<std::string, std::string> m_resolvedFolders;
    static int ConfiguredMaxPost(const CSqlSetup& config);
    // The engine's own configuration: read from the file, or a copy of the
    // parsed one that configs holds.
    static CSqlSetup LoadConfig(CConfigCache* configs);
    static const Command* FindCommand(const CMyStr& action);
    CMyStr ReadTrackingId();
    void ApplyDirectories();
    CMyStr RequestLogBody() const;
    // Whether path is a regular file inside root; a name outside is logged.
    bool IsFileInside(const CMyStr& root, const CMyStr& path) const;
    // The "Error" page of a missing file, with status 404.
    CMyStr MissingFilePage(const CMyStr& path) const;
    CMyStr RunCommand(const Command& command);
    // Attaches the file named by the request value ATTACHMENT when it lies
    // inside the attachment folder; otherwise the mail goes without it.
    void AttachRequestFile(CMailMessage& message) const;
    // Drops the To and Cc entries whose address EMAIL "DESTINATION" does not
    // list; false, with the error set, when none is left.
    bool KeepAllowedRecipients(CMailMessage& message);
    // The entries whose address is one of allowed, as comma-separated text.
    CMyStr AllowedEntries(const CArray& entries, const CArray& allowed) const;

    CMyStr AnswerLogFile();
    CMyStr AnswerServerVars();
    CMyStr AnswerError();
    CMyStr AnswerListCookies();
    CMyStr AnswerSetCookies();
    CMyStr AnswerDownload();
    CMyStr AnswerListSource();
    CMyStr AnswerVersion();
    CMyStr AnswerProgress();
    CMyStr AnswerHref();
    CMyStr AnswerEditMail();
    CMyStr AnswerSendMail();
    CMyStr AnswerReadIni();
    CMyStr AnswerWriteIni();
    // Writes the posted fields other than the command's own control values
    // into section of the INI file at path; a field that would not make one
    // INI line is skipped (logged).
    void WriteIniFields(const CMyStr& path, const CMyStr& section);
};
