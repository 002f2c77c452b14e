// CSqlCgi, continued: the service operations around the template passes:
// dBASE conversion and the drop-folder import run, the setup page and its
// storing, uploads saved to the server, configured and alert mails.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cdbf.h"
#include "csqlcgi.h"
#include "general.h"

namespace {

constexpr const char* kTrigger = "_newdata.dbf";
constexpr const char* kProblemFile = "PROBLEM.TXT";
constexpr int kProgressStep = 1000;

// The memo file beside a .dbf name: "dbt" in place of its last three
// characters.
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
    if (m_db.TableExists(table)) m_db.DropTable(CDbf::QuotedName(table));
    ReportProgress(CMyStr().Format("Converting file '%s' to MySQL Table '%s'", path, table));
    ReportProgress(CMyStr().Format("\t%u Records (Size %u, Fields %d)", dbf.GetRecordCount(),
                                   static_cast<unsigned>(dbf.GetRecordLength()),
                                   dbf.GetFieldCount()));
    // The texts are Latin-1 after the code page conversion; the server turns
    // them into the table's character set.
    const CMyStr characterSet = m_db.SetCharacterSet("latin1");
    dbf.SetEscaper(SqlEscaper());
    bool ok = ExecuteLogged(dbf.GetCreateTable()) && InsertRecords(dbf);
    const CMyStr name = CDbf::QuotedName(table);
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

int CSqlCgi::DbaseImportRun() {
    const CMyStr folder = m_config.ReadValue("DBFPATH", "IMPORT") + "/";
    const CMyStr trigger = folder + kTrigger;
    const CMyStr problem = folder + kProblemFile;
    if (!FileExists(trigger) || FileExists(problem)) return 0;
    const int logging = m_db.SetSqlLogging(0);
    m_errorMessage.Empty();
    const int result = ConvertWaitingFiles(folder);
    if (result != 0) RemoveImported(trigger);
    m_db.SetSqlLogging(logging);
    if (!m_errorMessage.IsEmpty()) WriteProblemFile(problem);
    return result;
}

// The result of the last conversion; the first failure ends the run.
int CSqlCgi::ConvertWaitingFiles(const CMyStr& folder) {
    std::unique_ptr<DIR, DirCloser> directory(opendir(folder));
    if (directory == nullptr) {
        LogFormat("Couldn't open directory '%s'", folder.c_str());
        return 0;
    }
    int result = 0;
    for (const CMyStr& name : WaitingFiles(directory.get())) {
        result = ConvertDroppedFile(folder, name) ? 1 : 0;
        if (result == 0) break;
    }
    return result;
}

// "_x.dbf" (and "_x.dbt") lose their "_" and become table "x"; the files
// go once the table stands.
bool CSqlCgi::ConvertDroppedFile(const CMyStr& folder, const CMyStr& name) {
    const CMyStr from = folder + name;
    const CMyStr to = folder + name.SubStr(2);
    std::rename(from, to);
    std::rename(MemoOf(from), MemoOf(to));
    LogFormat("File '%s' renamed", from.c_str());
    const CMyStr base = name.SubStr(2);
    const int dot = base.Find('.');
    const CMyStr table = dot < 0 ? base : base.Left(dot);
    if (!ConvertDbaseFile(to, table)) return false;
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

// The problem file blocks further runs until someone deletes it.
void CSqlCgi::WriteProblemFile(const CMyStr& path) {
    m_errorMessage +=
        "Listed files could not be deleted after DBF import (see file attributes)!\r\n"
        "Die oben gelisteten Dateien konnten nach erfolgreichem Import nicht entfernt werden "
        "(siehe Dateiattribute)!\r\n";
    m_errorMessage.SaveFile(path);
    m_errorMessage.Empty();
}
