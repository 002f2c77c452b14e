// CIniFile: a configuration file in INI form, read once into memory as
// sections of keys (both matched without regard to case) and written back by
// patching the file text, so comments and layout of the file survive.
#pragma once

#include "carray.h"
#include "cmyfile.h"
#include "cmystr.h"

class CIniFile : public CMyFile {
public:
    // The configuration beside the program: its path without extension plus
    // ".cnf" when that exists, else ".ini". A missing file is an empty config.
    CIniFile();
    CIniFile(const char* fileName, bool keepBreaks = false);
    // A configuration of its own with the name, sections and keys of
    // `parsed`: it shares no section with it, so a change to either never
    // reaches the other.
    static CIniFile CopyOf(const CIniFile& parsed);

    // The value, or `def` when it is empty or missing (the empty text without).
    CMyStr ReadValue(const char* key, const char* section, const char* def = nullptr) const;
    // Changes memory and replaces the file by its text patched; 1 or 0.
    int WriteValue(const char* key, const char* section, const char* value);
    // 1-based position of the section, 0 when none.
    int SectionExists(const char* name) const;
    // The section's keys (name = key, text = value); no block when missing.
    CArray GetSection(const char* name) const;
    CArray AddSection(const char* name);
    static void SetKey(CArray& section, const char* key, const char* value);
    // Replaces the file by the whole configuration; 1 when it was written.
    int Save();

    // Whether the file exists but could not be read (GetOsError says why);
    // the configuration is then empty. A missing file is no such failure.
    bool IsUnreadable() const { return m_unreadable; }
    // Whether there was no file to read when the object was made.
    bool IsMissing() const { return m_missing; }
    const CArray& GetSections() const { return m_sections; }
    const char* GetSeparator() const { return m_separator ? m_separator : "\r\n"; }
    static CMyStr DefaultFileName();

protected:
    // A deep copy of parsed, for CopyOf and for derived configurations.
    struct Copying {};
    CIniFile(const CIniFile& parsed, Copying);

private:
    void Read(bool keepBreaks);
    void ParseLine(const CMyStr& line, CArray& section);
    // Replaces the file (the target of a link) by text, keeping its
    // permissions; a failed write leaves the file as it was. 1 or 0, with
    // the system error kept.
    int Replace(const CMyStr& text);

    const char* m_separator = nullptr;
    CArray m_sections;
    bool m_unreadable = false;
    bool m_missing = false;
};
