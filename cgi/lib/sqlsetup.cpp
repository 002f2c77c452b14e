#include "sqlsetup.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "cstatements.h"
#include "general.h"

namespace {

// The key of a section's marker row.
constexpr const char* kMarker = "   ";
constexpr const char* kInsertKey =
    "INSERT INTO %s SET value='%s',section='%s',entry='%s',comment=''";
// The key of the connection section that records the imported source; its
// leading blank keeps it out of the configuration.
constexpr const char* kImportedKey = " source imported";
constexpr const char* kImportedQuery =
    "SELECT value FROM %s WHERE section='%s' AND entry=' source imported'";
// Source files that name a setup table with a source of their own are
// followed this deep, so that a source naming itself cannot loop.
constexpr int kMaxSourceDepth = 4;
int s_sourceDepth = 0;

}  // namespace

CSqlSetup::CSqlSetup() { m_loaded = LoadFromSql(); }

CSqlSetup::CSqlSetup(const char* fileName) : CIniFile(fileName) { m_loaded = LoadFromSql(); }

CSqlSetup::CSqlSetup(const CIniFile& parsed) : CIniFile(parsed, Copying()) {
    m_loaded = LoadFromSql();
}

bool CSqlSetup::LoadFromSql() {
    m_error.Empty();
    const CMyStr section = ReadValue("datasource", "DIRECTORIES", "MYSQL");
    m_table = ReadValue("configtable", section);
    if (m_table.IsEmpty()) return true;
    CMySql db;
    if (!Connect(db, section) || !EnsureTable(db)) return false;
    ImportSource(db, section);
    if (!ReadTable(db)) return false;
    ExportDestination(section);
    return true;
}

bool CSqlSetup::Connect(CMySql& db, const char* section) {
    const CMyStr database = ReadValue("database", section);
    if (db.Connect(ReadValue("host", section), database, ReadValue("user", section),
                   ReadValue("password", section).XDecrypt(), ReadValue("port", section).ToInt(),
                   ReadValue("socket", section), ReadValue("flags", section).ToInt(),
                   ReadValue("timeout", section).ToInt()) &&
        !db.SetCharacterSet(ReadValue("charset", section, "utf8mb4")).IsEmpty())
        return true;
    m_error.Format("Error to connect to '%s': %d (%s)", database.c_str(),
                   static_cast<int>(db.GetErrno()), db.GetError());
    return false;
}

bool CSqlSetup::EnsureTable(CMySql& db) {
    if (db.TableExists(m_table)) return true;
    if (db.Execute(CMyStr().Format(kCreateTable, CMySql::QuotedName(m_table).c_str()))) return true;
    m_error.Format("Error creating table '%s': %s", m_table.c_str(), db.GetError());
    return false;
}

// The source is read like this configuration, so a source that names a
// setup table of its own is loaded from it too. Once imported, the source
// key is emptied in the INI file so that the next request does not import
// it again.
void CSqlSetup::ImportSource(CMySql& db, const char* section) {
    const CMyStr source = ReadValue("source", section);
    if (source.IsEmpty()) return;
    // An INI file that cannot be rewritten keeps its source key: the table
    // remembers which version of the source it holds, so that it is not
    // imported again on every request.
    const CMyStr stamp = ImportStamp(source);
    const CSqlGuard::Escaper escape = [&db](const CMyStr& text) { return db.Escape(text); };
    const CMyStr recorded = CStatements::FormatText(kImportedQuery, {m_table, section}, escape);
    if (!recorded.IsEmpty() && db.QueryValue(recorded) == stamp) return;
    if (s_sourceDepth >= kMaxSourceDepth) {
        m_error.Format("Source '%s' not imported: sources nested too deep", source.c_str());
        return;
    }
    ++s_sourceDepth;
    const CSqlSetup imported(source);
    --s_sourceDepth;
    if (ImportFile(imported, db, m_table) == 0) return;
    StoreKey(db, m_table, section, kImportedKey, stamp);
    WriteValue("source", section, "");
}

CMyStr CSqlSetup::ImportStamp(const CMyStr& source) {
    struct stat status = {};
    const long long modified = stat(source, &status) == 0 ? status.st_mtime : 0;
    return CMyStr().Format("%s %lld", source.c_str(), modified);
}

// The first row of every section (compared without regard to case) is its
// marker; keys that are empty or begin with a blank are not read.
bool CSqlSetup::ReadTable(CMySql& db) {
    const CMyStr sql = "SELECT section,entry,value FROM " + CMySql::QuotedName(m_table) +
                       " ORDER BY SECTION,ENTRY";
    MysqlResult result = db.Query(sql);
    if (result == nullptr) {
        m_error.Format("Error opening table '%s': %s", m_table.c_str(), db.GetError());
        return false;
    }
    CMyStr current;
    CArray keys;
    bool first = true;
    while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
        const CMyStr section = row[0] != nullptr ? row[0] : "";
        const CMyStr entry = row[1] != nullptr ? row[1] : "";
        if (first || StrCompareI(section, current) != 0) {
            keys = AddSection(section);
            current = section;
            first = false;
        } else if (!entry.IsEmpty() && entry[0] != ' ') {
            SetKey(keys, entry, row[2] != nullptr ? row[2] : "");
        }
    }
    return true;
}

void CSqlSetup::ExportDestination(const char* section) {
    const CMyStr destination = ReadValue("destination", section);
    if (!destination.IsEmpty() && WriteToFile(destination) > 0)
        WriteValue("Destination", section, "");
}

int CSqlSetup::ImportFile(const CIniFile& source, CMySql& db, const char* table) {
    const CArray& sections = source.GetSections();
    int stored = 0;
    for (int i = 1; i <= sections.GetCount(); ++i) {
        const CMyStr section = sections.GetName(i);
        StoreKey(db, table, section, kMarker, kMarker);
        const CArray& keys = sections.GetValue(i).AsArray();
        for (int k = 1; k <= keys.GetCount(); ++k) {
            if (StoreKey(db, table, section, keys.GetName(k), keys.GetText(k))) {
                ++stored;
            } else {
                std::fprintf(stderr, "Error importing item '%s' into section '%s'!\r\n",
                             keys.GetName(k).c_str(), section.c_str());
            }
        }
    }
    return stored;
}

// Updates the key's row or inserts one, through the shop's statements. The
// insert names COMMENT too: the table gives it no default, which strict SQL
// mode would refuse. A table name that is no plain name stores nothing.
bool CSqlSetup::StoreKey(CMySql& db, const CMyStr& table, const CMyStr& section, const char* key,
                         const CMyStr& value) {
    const CSqlGuard::Escaper escape = [&db](const CMyStr& text) { return db.Escape(text); };
    const CMyStr count = CStatements::Format(46, {table, section, key}, escape);
    if (count.IsEmpty()) return false;
    const CMyStr sql =
        db.QueryValue(count).ToInt() != 0
            ? CStatements::Format(47, {table, value, section, key}, escape)
            : CStatements::FormatText(kInsertKey, {table, value, section, key}, escape);
    return db.Execute(sql);
}

// FMASK is a mode code: its digits are the octal digits of the permission
// bits, as in 640 for rw-r-----.
int CSqlSetup::WriteToFile(const char* name) {
    const CMyStr own = m_path;
    SetName(name);
    const int mode = ReadValue("FMASK", "SECURITY").ToInt();
    const bool saved = Save() != 0;
    SetName(own);
    if (!saved) return 0;
    CMyFile(name).SetModeCode(mode == 0 ? 644 : mode);
    return GetSections().GetCount();
}

bool CSqlSetup::StoreValues(const char* section, const CArray& values, CMyStr& reason) {
    return m_table.IsEmpty() ? StoreInFile(section, values, reason)
                             : StoreInTable(section, values, reason);
}

// A section's first row is its marker: it is stored before the keys, so
// that a section the table did not hold yet is read back whole.
bool CSqlSetup::StoreInTable(const char* section, const CArray& values, CMyStr& reason) {
    const CMyStr connection = ReadValue("datasource", "DIRECTORIES", "MYSQL");
    CMySql db;
    if (!Connect(db, connection) || !EnsureTable(db)) {
        reason = m_error;
        return false;
    }
    CArray keys = AddSection(section);
    for (int i = 0; i <= values.GetCount(); ++i) {
        const CMyStr key = i == 0 ? CMyStr(kMarker) : values.GetName(i);
        const CMyStr value = i == 0 ? CMyStr(kMarker) : values.GetText(i);
        if (!StoreKey(db, m_table, section, key, value)) {
            reason.Format("the setup table '%s' refused key '%s': %s", m_table.c_str(), key.c_str(),
                          db.GetError());
            return false;
        }
        if (i > 0) SetKey(keys, key, value);
    }
    return true;
}

bool CSqlSetup::StoreInFile(const char* section, const CArray& values, CMyStr& reason) {
    for (int i = 1; i <= values.GetCount(); ++i) {
        const CMyStr key = values.GetName(i);
        if (WriteValue(key, section, values.GetText(i)) == 0) {
            // A password is named, never shown, not even in its stored form.
            const CMyStr shown = StrCompareI(key, "password") == 0 ? "***" : values.GetText(i);
            reason.Format("Error writing key '%s=%s' to ini file: %s", key.c_str(), shown.c_str(),
                          std::strerror(GetOsError()));
            return false;
        }
    }
    return true;
}

int CSqlSetup::ExportSetup() { return m_table.IsEmpty() ? 0 : WriteToFile(m_table + ".new"); }
