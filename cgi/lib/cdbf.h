// CDbf: a reader of dBASE III tables (a .dbf file with an optional .dbt memo
// file) that turns their structure and records into MySQL statements. It owns
// both files, the field descriptors and the record buffer. Every file is
// untrusted: a header, field descriptor, record or memo block that claims more
// than the file holds is refused with an error text (GetError), never read
// past; field names reach SQL as quoted identifiers and values as escaped
// literals.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "cmyfile.h"
#include "cmystr.h"

// One field descriptor and what the statements need of it.
struct CDbfField {
    unsigned char descriptor[32] = {};
    bool quoted = false;
    CMyStr definition;
    // 0-based position of the field's bytes in a record (the deletion flag
    // is byte 0).
    int offset = 0;

    CMyStr Name() const;
    char Type() const { return static_cast<char>(descriptor[11]); }
    int Length() const { return descriptor[16]; }
    int Decimals() const { return descriptor[17]; }
};

class CDbf : public CMyFile {
public:
    // Escapes a text for a quoted SQL position.
    using Escaper = std::function<CMyStr(const CMyStr&)>;

    // `path` is the .dbf file; `table` the MySQL table the statements name.
    CDbf(const char* path, const char* table);
    ~CDbf() override;

    // Opens the file and its memo file, checks header and descriptors against
    // the file and reads the first record. 1 on success; 0 with the reason in
    // GetError, and nothing left open.
    int Open(const char* mode);
    // Closes the memo file and the .dbf; a memo file that fails to close
    // throws the close error (22). Safe to call twice.
    void Close();

    // The current record (1-based) lies past the last one.
    bool IsEof() const { return m_current > m_recordCount; }
    bool IsDeleted() const { return !IsEof() && m_record[0] == '*'; }
    // Reads the next record; a short read ends the walk (end of file).
    void ReadNext();

    // "CREATE TABLE `t` (`F` CHAR(n) NOT NULL,...)".
    CMyStr GetCreateTable() const;
    // "INSERT INTO `t` VALUES(...)" for the current record; false, with the
    // reason in GetError, when a memo cannot be read.
    bool GetInsert(CMyStr& sql);
    // Replaces the escaping of quoted values (the connection's own call);
    // without one, EscapeText is used.
    void SetEscaper(Escaper escape) { m_escape = std::move(escape); }
    // Texts go into the statements in UTF-8 instead of Latin-1.
    void SetUtf8Text(bool utf8) { m_utf8 = utf8; }

    uint32_t GetRecordCount() const { return m_recordCount; }
    uint16_t GetRecordLength() const { return m_recordLength; }
    int GetFieldCount() const { return static_cast<int>(m_fields.size()); }
    uint32_t GetRecordNumber() const { return m_current; }
    const CMyStr& GetTableName() const { return m_table; }
    const CMyStr& GetMemoName() const { return m_memoName; }
    const CMyStr& GetError() const { return m_error; }

    // The client library's escaping for single-byte character sets: NUL, LF,
    // CR, backslash, both quotes and Ctrl-Z get a backslash.
    static CMyStr EscapeText(const CMyStr& text);
    // The memo file of path: its name up to the last "." plus ".dbt"; empty
    // when the name has no ".".
    static CMyStr MemoNameOf(const char* path);

    // Longest memo text read for one field; a longer one is cut there.
    static constexpr int kMaxMemo = 16 * 1024 * 1024;

private:
    bool ReadHeader(long fileSize);
    bool ReadFields(long fileSize);
    bool AddField(const unsigned char* descriptor, int& offset);
    bool OpenMemo(const char* mode);
    bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    CMyStr FieldValue(const CDbfField& field, bool& ok);
    // The text with its DOS code page bytes turned into Latin-1, or UTF-8.
    CMyStr DecodedText(const CMyStr& raw) const;
    bool ReadMemo(const CMyStr& block, CMyStr& text);
    CMyStr Quoted(CMyStr text) const;

    uint16_t m_recordLength = 0;
    uint32_t m_recordCount = 0;
    uint16_t m_headerLength = 0;
    uint32_t m_current = 1;
    std::vector<CDbfField> m_fields;
    CMyStr m_table;
    CMyStr m_memoName;
    FilePtr m_memo;
    long m_memoSize = 0;
    std::vector<unsigned char> m_record;
    unsigned char m_header[32] = {};
    CMyStr m_error;
    Escaper m_escape;
    bool m_utf8 = false;
};
