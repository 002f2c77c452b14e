// CSqlCgi, continued: the service operations around the template passes:
// dBASE conversion and the drop-folder import run, the setup page and its
// storing, uploads saved to the server, configured and alert mails.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cdbf.h"
#include "cmailmessage.h"
#include "csqlcgi.h"
#include "general.h"

namespace {

constexpr const char* kTrigger = "_newdata.dbf";
constexpr const char* kProblemFile = "PROBLEM.TXT";
constexpr int kProgressStep = 1000;

// The memo file beside a .dbf name: "dbt" in place of its last three
// characters.
bool IsLatin1(const CMyStr& charset) {
    for (const char* name : {"ISO-8859-1", "ISO8859-1", "latin1", "Latin-1", "windows-1252"}) {
        if (StrCompareI(charset, name) == 0) return true;
    }
    return false;
}

CMyStr MemoOf(const CMyStr& path) { return path.Left(path.GetLength() - 3) + "dbt"; }

// Names of the folder that wait for conversion: "_" first, ".dbf" inside,
// not the trigger; sorted, so that a run converts them in a fixed order.
std::vector<CMyStr> WaitingFiles(DIR* folder) {
    std::vector<CMyStr> names;
    while (const dirent* entry = readdir(folder)) {
        const CMyStr name = entry->d_name;
        if (name.Left(1) == "_" && name.Find(".dbf") >= 0 && StrCompareI(name, kTrigger) != 0)
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct DirCloser {
    void operator()(DIR* folder) const { closedir(folder); }
};

}  // namespace

// ---- dBASE conversion ----

void CSqlCgi::ReportProgress(const CMyStr& line) {
    LogLine(line);
    if (m_reportToConsole) Write(line + "\n");
}

// A failed statement is sent once more with statement logging on, so that
// the log shows it and MySQL's reason even in a quiet run.
bool CSqlCgi::ExecuteLogged(const CMyStr& sql) {
    if (m_db.Execute(sql)) return true;
    const int previous = m_db.SetSqlLogging(1);
    const bool ok = m_db.Execute(sql);
    m_db.SetSqlLogging(previous);
    return ok;
}

bool CSqlCgi::ConvertDbaseFile(const char* path, const char* table) {
    if (!FileExists(path)) {
        LogFormat("No File '%s' available, import not possible!", path);
        return false;
    }
    CDbf dbf(path, table);
    if (dbf.Open("rb") == 0) {
        ReportProgress(dbf.GetError());
        return false;
    }
    if (m_db.TableExists(table)) m_db.DropTable(CMySql::QuotedName(table));
    ReportProgress(CMyStr().Format("Converting file '%s' to MySQL Table '%s'", path, table));
    ReportProgress(CMyStr().Format("\t%u Records (Size %u, Fields %d)", dbf.GetRecordCount(),
                                   static_cast<unsigned>(dbf.GetRecordLength()),
                                   dbf.GetFieldCount()));
    // The texts go in as Latin-1 for a Latin-1 shop, as the DOS code page's
    // Latin-1 approximation; every other shop gets each character in UTF-8.
    // The server turns them into the table's character set.
    const bool latin = IsLatin1(Charset());
    dbf.SetUtf8Text(!latin);
    const CMyStr characterSet = m_db.SetCharacterSet(latin ? "latin1" : "utf8mb4");
    dbf.SetEscaper(SqlEscaper());
    bool ok = ExecuteLogged(dbf.GetCreateTable()) && InsertRecords(dbf);
    const CMyStr name = CMySql::QuotedName(table);
    ok = ok && m_db.Execute("ALTER TABLE " + name + " AUTO_INCREMENT = 1") &&
         m_db.Execute("ALTER TABLE " + name +
                      " ADD RECNO INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY");
    if (!characterSet.IsEmpty()) m_db.SetCharacterSet(characterSet);
    dbf.Close();
    if (ok) LogLine("Conversion OK!");
    return ok;
}

// Every record not marked deleted, until a statement fails twice or a
// record cannot be read.
bool CSqlCgi::InsertRecords(CDbf& dbf) {
    int counter = 1;
    for (; !dbf.IsEof(); dbf.ReadNext()) {
        if (dbf.IsDeleted()) continue;
        CMyStr sql;
        if (!dbf.GetInsert(sql)) {
            ReportProgress(dbf.GetError());
            return false;
        }
        if (!m_db.Execute(sql)) {
            if (m_reportToConsole)
                LogFormat("Error importing record %u, see Log File!", dbf.GetRecordNumber());
            if (!ExecuteLogged(sql)) return false;
        }
        if (m_reportToConsole && counter % kProgressStep == 0)
            Write(CMyStr().Format("%d Records imported ...!\n", counter));
        ++counter;
    }
    return true;
}

// ---- the drop-folder import run ----

// A run ends with its trigger removed, whatever its outcome: a refused file
// would be refused again on every request. What went wrong is written to the
// problem file, which holds further runs back until the operator removes it.
int CSqlCgi::DbaseImportRun() {
    const CMyStr folder = m_config.ReadValue("DBFPATH", "IMPORT") + "/";
    const CMyStr trigger = folder + kTrigger;
    const CMyStr problem = folder + kProblemFile;
    m_importFailure.Empty();
    if (!FileExists(trigger)) return 0;
    if (FileExists(problem)) {
        m_importFailure.Format("'%s' holds the import back; remove it after reading it",
                               problem.c_str());
        return 0;
    }
    const int logging = m_db.SetSqlLogging(0);
    m_errorMessage.Empty();
    const int result = ConvertWaitingFiles(folder);
    RemoveImported(trigger);
    m_db.SetSqlLogging(logging);
    if (!m_importFailure.IsEmpty() || !m_errorMessage.IsEmpty()) WriteProblemFile(problem);
    return result;
}

// The result of the last conversion; the first failure ends the run.
int CSqlCgi::ConvertWaitingFiles(const CMyStr& folder) {
    std::unique_ptr<DIR, DirCloser> directory(opendir(folder));
    if (directory == nullptr) {
        LogFormat("Couldn't open directory '%s'", folder.c_str());
        m_importFailure.Format("The folder '%s' cannot be read", folder.c_str());
        return 0;
    }
    const std::vector<CMyStr> names = WaitingFiles(directory.get());
    if (names.empty()) {
        m_importFailure.Format("No file '_name.dbf' to convert in '%s'", folder.c_str());
        return 0;
    }
    int result = 0;
    for (const CMyStr& name : names) {
        result = ConvertDroppedFile(folder, name) ? 1 : 0;
        if (result == 0) break;
    }
    return result;
}

// "_x.dbf" (and "_x.dbt") lose their "_" and become table "x"; the files
// go once the table stands. A file is checked before it is renamed, and
// gets its name back when the conversion fails, so that the operator finds
// it as it was dropped.
bool CSqlCgi::ConvertDroppedFile(const CMyStr& folder, const CMyStr& name) {
    const CMyStr from = folder + name;
    const CMyStr to = folder + name.SubStr(2);
    const CMyStr base = name.SubStr(2);
    const int dot = base.Find('.');
    const CMyStr table = dot < 0 ? base : base.Left(dot);
    CDbf check(from, table);
    if (check.Open("rb") == 0) {
        ReportProgress(check.GetError());
        m_importFailure.Format("'%s' refused: %s", from.c_str(), check.GetError().c_str());
        return false;
    }
    check.Close();
    std::rename(from, to);
    std::rename(MemoOf(from), MemoOf(to));
    LogFormat("File '%s' renamed", from.c_str());
    if (!ConvertDbaseFile(to, table)) {
        std::rename(to, from);
        std::rename(MemoOf(to), MemoOf(from));
        m_importFailure.Format("'%s' could not be converted into table '%s'; the log says why",
                               from.c_str(), table.c_str());
        return false;
    }
    RemoveImported(to);
    return true;
}

// A file that stays after its removal is listed with its mode in the error
// message; otherwise its memo file goes too.
void CSqlCgi::RemoveImported(const CMyStr& path) {
    std::remove(path);
    if (FileExists(path)) {
        CMyStr line;
        line.Format("%s (%d)\r\n", path.c_str(), CMyFile(path).GetModeCode());
        m_errorMessage += line;
        LogFormat("Failed to remove %s", line.c_str());
        return;
    }
    std::remove(MemoOf(path));
    LogFormat("File '%s' removed", path.c_str());
}

// The reason of a failed conversion, then the files that could not be
// removed, each listed with its mode (the octal permission digits).
void CSqlCgi::WriteProblemFile(const CMyStr& path) {
    CMyStr text = m_importFailure.IsEmpty() ? CMyStr() : m_importFailure + "\r\n";
    if (!m_errorMessage.IsEmpty())
        text += m_errorMessage +
                "Listed files could not be deleted after DBF import (see file attributes)!\r\n"
                "Die oben gelisteten Dateien konnten nach erfolgreichem Import nicht entfernt "
                "werden (siehe Dateiattribute)!\r\n";
    text += "No further import runs until this file is removed.\r\n";
    text.SaveFile(path);
    if (m_importFailure.IsEmpty())
        m_importFailure.Format("Files could not be removed after the import; see '%s'",
                               path.c_str());
    m_errorMessage.Empty();
}

// ---- setup table ----

int CSqlCgi::ImportSetup() {
    const char* table = kSetupTable;
    if (!m_config.GetName().IsEmpty() && !ProvisionTable(table))
        m_db.Execute(CMyStr().Format(CSqlSetup::kCreateTable, CMySql::QuotedName(table).c_str()));
    if (!m_db.TableExists(table)) {
        // Standard output carries the answer to the web server.
        std::fprintf(stderr, "Failure importing setup, table '%s' missing!\r\n", table);
        return 0;
    }
    return m_config.ImportFile(m_config, m_db, table);
}

// ---- setup page ----

// Keys, values and the section name are sealed literals, HTML-escaped: a
// value holding a quote or mark-up can neither break the form nor run.
CMyStr CSqlCgi::SetupPage() {
    CMyStr name = GetValue("section");
    name.MakeUpper();
    const CMyStr section = VisitorLiteral(name);
    CMyStr page =
        HeaderText() + "<html>\r\n<head>\r\n<title>Setup section [" + section +
        "]</title>\r\n</head>\r\n<body>\r\n" + SetupHeading(section) +
        "<table width='100%'>\r\n<form action='-SCRIPT-ADM_WRITE_SETUP-&section=" + section +
        "' method='post'>\r\n";
    const CArray keys = m_config.GetSection(name);
    for (int i = 1; i <= keys.GetCount(); ++i) page += SetupRow(keys.GetName(i), keys.GetText(i));
    return page + SetupFooter();
}

CMyStr CSqlCgi::SetupHeading(const CMyStr& section) const {
    return "<table width='100%'>\r\n<tr>\r\n  <td>\r\n    <h3>  [" + section +
           "]</h3>\r\n  </td>\r\n  <td>\r\n    <a href='-SCRIPT-GETVERSIONINFO-'>\r\n"
           "          <i>Version</i>\r\n    </a>\r\n  </td>\r\n</tr>\r\n</table>\r\n<hr>\r\n"
           "<br>\r\n";
}

// The password is shown in its stored, scrambled form.
CMyStr CSqlCgi::SetupRow(const CMyStr& key, const CMyStr& value) const {
    const CMyStr name = VisitorLiteral(key);
    return "  <tr>\r\n    <td><i>" + name + "    </i></td>\r\n    <td>=</td>\r\n<td><input name='" +
           name + "' value='" + VisitorLiteral(value) + "' size='70' " +
           (StrCompareI(key, "password") == 0 ? " type='password' " : "") +
           "></td><td></td>\r\n</tr>\r\n";
}

CMyStr CSqlCgi::SetupFooter() const {
    return "<tr><td></td><td></td><td><P></P>\r\n<input type='submit' value='Save Values'>\r\n"
           "</td></tr></form></table><br>\r\n<hr><font size='2'><i>" +
           VisitorLiteral(VersionText()) +
           "</i>&nbsp;&nbsp;| <a href='javascript:history.go(-1)'> &#8593;</a> | "
           "<a href='-SCRIPT-LOGFILE-'>\r\n    <i>&#8801;</i></a> | </font> "
           "<hr></body></html>\r\n";
}

// Only keys that the named section has are written, into the program's own
// INI file: a form cannot add keys or sections, nor lines through a break
// in a value.
// The page the request names answers, its -ERRORMSG- saying whether the
// values were stored, and where, or why not.
CMyStr CSqlCgi::WriteSetup() {
    const CMyStr section = GetValue("section");
    const CArray values = AcceptedSetupValues(section);
    CMyStr reason;
    if (m_config.StoreValues(section, values, reason)) {
        const CMyStr& table = m_config.GetSetupTable();
        m_errorMessage.Format(
            "%d values of section [%s] stored in %s", values.GetCount(), section.c_str(),
            table.IsEmpty() ? "the INI file" : ("the setup table '" + table + "'").c_str());
    } else {
        m_errorMessage.Format("Values of section [%s] not stored: %s", section.c_str(),
                              reason.c_str());
    }
    LogLine(m_errorMessage);
    GetResponse();
    return ResponseOrError();
}

// The posted keys that the section has, with a password scrambled; a key
// the section lacks or a value with a line break is refused.
CArray CSqlCgi::AcceptedSetupValues(const CMyStr& section) {
    const CArray keys = m_config.GetSection(section);
    CArray accepted;
    for (int i = 1; i <= m_postValues.GetCount(); ++i) {
        const CMyStr key = m_postValues.GetName(i);
        CMyStr value = m_postValues.GetText(i);
        if (keys.FindName(key) == 0 || value.Find('\r') >= 0 || value.Find('\n') >= 0 ||
            value.GetLength() != static_cast<int>(std::strlen(value))) {
            LogFormat(
                "Setup key '%s' refused: not a key of section '%s', or a line break in "
                "its value",
                key.c_str(), section.c_str());
            continue;
        }
        if (StrCompareI(key, "password") == 0) value.XCrypt();
        accepted.AppendText(value, key);
    }
    return accepted;
}

// ---- uploads ----

int CSqlCgi::SaveUploads() {
    int result = 0;
    for (int i = 1; i <= m_uploadedFiles.GetCount(); ++i) {
        const CMyStr field = m_uploadedFiles.GetName(i);
        CMyStr publicName;
        result = SaveUploadedFile(field, GetValueFrom(field, 1, m_postValues), publicName,
                                  m_uploadedFiles.GetText(i));
        SetScriptValue(field, result != 0 ? publicName : CMyStr(), kVisitor);
    }
    return result;
}

// The client's name is cut to its base name; the target folder, request
// value REMOTE plus the field (below the document root when relative), must
// lie inside the document root, and the program, its configuration and its
// log are never written over.
int CSqlCgi::SaveUploadedFile(const char* field, const char* clientName, CMyStr& publicName,
                              const CMyStr& content) {
    CMyStr base = CMyStr(clientName).ReplaceChar('\\', '/');
    base = base.SubStr(base.ReverseFind('/') + 2);
    CMyStr folder = WithSlash(GetValue(CMyStr("REMOTE") + field));
    if (folder.Left(1) != "/") folder = WithSlash(m_documentPath) + folder;
    const CMyStr target = folder + base;
    CMyStr name = GetValue(CMyStr("NAME") + field);
    publicName = name.IsEmpty() ? base : WithSlash(name) + base;
    if (base.IsEmpty() || content.IsEmpty()) return 0;
    if (base.Left(1) == "." || !IsInsideRoot(m_documentPath, target) || IsOwnFile(target)) {
        LogFormat("Upload '%s' refused: target '%s' outside of '%s' or not a plain name",
                  base.c_str(), target.c_str(), m_documentPath.c_str());
        return 0;
    }
    FilePtr file(std::fopen(target, "wb"));
    const bool written = file != nullptr &&
                         std::fwrite(content.c_str(), 1, content.GetLength(), file.get()) ==
                             static_cast<size_t>(content.GetLength()) &&
                         std::fclose(file.release()) == 0;
    if (!written) {
        LogFormat("Error (%d) saving '%s' as '%s' to server", errno, base.c_str(), target.c_str());
        return 0;
    }
    LogFormat("Saving '%s' as '%s' to server", base.c_str(), target.c_str());
    return 1;
}

CMyStr CSqlCgi::WithSlash(const CMyStr& folder) {
    return folder.Right(1) == "/" ? folder : folder + "/";
}

void CSqlCgi::ReplaceContentFiles() {
    for (int i = 1; i <= m_uploadedFiles.GetCount(); ++i) {
        const CMyStr field = m_uploadedFiles.GetName(i);
        if (m_table->FindField(field) == 0) continue;
        CMyStr old;
        m_table->GetString(field, old);
        const CMyStr fresh = GetValueFrom(field, 1, m_postValues);
        if (old.IsEmpty() || fresh.IsEmpty()) continue;
        CheckOldContentFile(old, fresh);
        SetScriptValue(field, fresh, kVisitor);
    }
}

void CSqlCgi::CheckOldContentFile(const char* oldName, const char* newName) {
    if (std::strcmp(oldName, newName) == 0) {
        LogFormat("New and old content file have identical name '%s'", oldName);
    } else if (!FileExists(oldName)) {
        LogFormat("Could not find old content file '%s' for deleting", oldName);
    }
}

// ---- configured and alert mails ----

// The mail names the user it is about; its recipient is the section's own.
int CSqlCgi::SendConfiguredMail(const char* section, const char* user) {
    CProfile finder(*this);
    const CMyStr users = m_config.ReadValue("USERTABLE", "SECURITY");
    if (!users.IsEmpty()) finder.SetUserTable(users);
    CProfile::User found;
    if (!finder.FindUser(user, found)) return 0;
    CMailMessage message;
    CMyStr server;
    int timeout = 0;
    MailParameters(section, message, server, timeout);
    message.SetTo(m_config.ReadValue("DESTINATION", section));
    message.SetSubject(m_config.ReadValue("CAPTION", section));
    CMyStr body;
    body.Format("User %d: %s %s <%s>", found.id, found.first.c_str(), found.last.c_str(),
                found.email.c_str());
    message.SetBody(body);
    return SendMail(message, server, timeout) ? 1 : 0;
}

void CSqlCgi::AlertMail() {
    const CMyStr recipient = m_config.ReadValue("ADMINISTRATOR", "EMAIL");
    if (m_log == nullptr || recipient.IsEmpty()) return;
    const CMyStr name = m_log->GetName();
    LogFormat(" ... Processing Mail alert file %s ...", name.c_str());
    CMyStr body;
    body.LoadFile(name, false);
    body = WithoutMarkers(body);
    CMailMessage message;
    message.SetFromAddress(m_config.ReadValue("FROMADDRESS", "EMAIL"));
    message.SetSubject("Vendaro Problem");
    message.SetTo(recipient);
    message.SetBody(body);
    SendMail(message, m_config.ReadValue("MAILSERVER", "EMAIL"),
             m_config.ReadValue("TIMEOUT", "EMAIL").ToInt());
}
