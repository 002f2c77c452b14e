// CSqlSetup: the engine's configuration: the INI file beside the program,
// completed or wholly replaced by the rows of a setup table in MySQL that the
// INI file names (connection section "configtable"). Loading happens once, at
// construction, over a connection of its own that is closed before the
// constructor returns; it creates the table when missing, imports a source
// INI file into it, reads its rows and exports the whole configuration to a
// destination file when the INI file asks for these.
#pragma once

#include "cinifile.h"
#include "cmysql.h"
#include "cmystr.h"

class CSqlSetup : public CIniFile {
public:
    // The statement that creates a setup table (its name in place of %s).
    static constexpr const char* kCreateTable =
        "CREATE TABLE %s (SECTION char(50) NOT NULL, ENTRY char(50) NOT NULL, VALUE text NOT "
        "NULL, COMMENT text NOT NULL, RECNO int(10) unsigned auto_increment, PRIMARY KEY "
        "(RECNO));";

    // The configuration beside the program, then the setup table.
    CSqlSetup();
    explicit CSqlSetup(const char* fileName);
    // A copy of an INI file parsed before (a serving process keeps it), then
    // the setup table, which is read anew for every request.
    explicit CSqlSetup(const CIniFile& parsed);

    // Loads the setup table named by the INI file; true when none is named
    // or its rows were read. On failure GetError says why and the INI values
    // stay in force.
    bool LoadFromSql();
    // Stores every section of source (a marker row, then its keys) in table;
    // returns the number of keys stored. A key that cannot be stored is
    // reported on standard error and skipped.
    int ImportFile(const CIniFile& source, CMySql& db, const char* table);
    // Writes the whole configuration to name with the mode of SECURITY
    // "FMASK" (644 when 0); returns the number of sections, 0 on failure.
    int WriteToFile(const char* name);
    // Writes the configuration to the setup table's name plus ".new" in the
    // working directory; the number of sections, 0 without a setup table.
    int ExportSetup();

    // Stores values (names and texts) as keys of section: in the setup table
    // when one is configured, so that the program's folder can stay
    // read-only, else in the INI file. The configuration in memory takes
    // them too. False when a value could not be stored, with the reason in
    // reason; the values before it are stored.
    bool StoreValues(const char* section, const CArray& values, CMyStr& reason);

    const CMyStr& GetSetupTable() const { return m_table; }
    // Why the last load failed; empty after a successful one.
    const CMyStr& GetError() const { return m_error; }
    bool IsLoaded() const { return m_loaded; }

private:
    bool Connect(CMySql& db, const char* section);
    bool EnsureTable(CMySql& db);
    void ImportSource(CMySql& db, const char* section);
    bool ReadTable(CMySql& db);
    void ExportDestination(const char* section);
    bool StoreKey(CMySql& db, const CMyStr& table, const CMyStr& section, const char* key,
                  const CMyStr& value);
    bool StoreInTable(const char* section, const CArray& values, CMyStr& reason);
    bool StoreInFile(const char* section, const CArray& values, CMyStr& reason);
    // The text that marks source as imported: its path and modification time.
    static CMyStr ImportStamp(const CMyStr& source);

    CMyStr m_table;
    CMyStr m_error;
    bool m_loaded = true;
};
