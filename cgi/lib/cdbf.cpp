/*
 * Reads a dBASE table file and its memo file and turns them into MySQL statements: a CREATE TABLE
 * from the field descriptors and one INSERT per record. Open resets the object, checks the header
 * against the file size, reads and validates the descriptors, opens the memo file only when a memo
 * field exists, and then loads the first record. ReadNext moves through the records, and GetInsert
 * renders the current one, reading memo text through ReadMemo. Every check reports through Fail,
 * which stores the message in m_error and returns false so callers can return it directly.
 */
#include "cdbf.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstring>
#include <ctime>

#include "cerror.h"
#include "cmysql.h"
#include "general.h"

namespace {

constexpr int kHeaderSize = 32;
constexpr int kDescriptorSize = 32;
// Memo text is stored in 512-byte blocks, and a memo field in the record holds the number of its
// first block.
constexpr int kMemoBlock = 512;
constexpr unsigned char kDescriptorEnd = 0x0D;
const char kMemoEnd[] = "\x1A\x1A";

// Header numbers are little-endian: the bytes {0x34, 0x12} give 0x1234.
uint16_t Le16(const unsigned char* bytes) {
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

uint32_t Le32(const unsigned char* bytes) {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// Returns -1 when fstat fails.
long SizeOf(FILE* file) {
    struct stat status = {};
    return fstat(fileno(file), &status) == 0 ? static_cast<long>(status.st_size) : -1;
}

// Needs at least one character, so "0042" passes and "" fails.
bool IsDigits(const CMyStr& text) {
    for (int i = 0; i < text.GetLength(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return !text.IsEmpty();
}

// An optional sign, digits with at most one decimal point, and at least one
// digit: a number MySQL reads as it is written, nothing that could be syntax.
bool IsPlainNumber(const CMyStr& text) {
    // A sign counts only at position 0. "-3.5" passes, while "+", "." and "1.2.3" fail.
    int i = text.GetLength() > 0 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    bool digit = false;
    bool point = false;
    for (; i < text.GetLength(); ++i) {
        const char c = text[i];
        if (std::isdigit(static_cast<unsigned char>(c))) {
            digit = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digit;
}

// Numeric types: dBASE IV writes its floats ("F") in the same text form as "N".
bool IsNumeric(char type) { return type == 'N' || type == 'F'; }

}  // namespace

// The name takes at most the first 11 descriptor bytes, stops at the first NUL and is trimmed.
CMyStr CDbfField::Name() const {
    const char* name = reinterpret_cast<const char*>(descriptor);
    CMyStr text(name, static_cast<int>(strnlen(name, 11)));
    return text.AllTrim();
}

CDbf::CDbf(const char* path, const char* table)
    : CMyFile(path), m_table(table), m_memoName(MemoNameOf(path)) {}

CDbf::~CDbf() = default;

// "items.dbf" gives "items.dbt". A path with no dot gives an empty name, which OpenMemo rejects
// when a memo field exists.
CMyStr CDbf::MemoNameOf(const char* path) {
    CMyStr name(path);
    const int dot = name.ReverseFind('.');
    return dot < 0 ? CMyStr() : name.Left(dot) + ".dbt";
}

// Returning false lets each check read as `return Fail(...)`.
bool CDbf::Fail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    m_error.FormatV(format, args);
    va_end(args);
    return false;
}

int CDbf::Open(const char* mode) {
    // Close and the clears come first, so a reopen never keeps fields, memo or counters from an
    // earlier file.
    Close();
    m_error.Empty();
    m_fields.clear();
    if (CMyFile::Open(mode) == 0) {
        Fail("File '%s' cannot be opened: %s", m_path.c_str(), std::strerror(m_osError));
        return 0;
    }
    const long size = SizeOf(m_handle);
    // The order matters: the descriptor count comes from the header, and whether a memo file is
    // needed comes from the fields.
    if (!ReadHeader(size) || !ReadFields(size) || !OpenMemo(mode)) {
        Close();
        return 0;
    }
    // One byte more than a record, so the buffer always ends in a zero byte.
    m_record.assign(static_cast<size_t>(m_recordLength) + 1, 0);
    m_current = 0;
    // Records start at the header length, which may lie past the last descriptor read.
    std::fseek(m_handle, m_headerLength, SEEK_SET);
    // With m_current at 0, this makes the first record current right after Open.
    ReadNext();
    return 1;
}

// The header's counts must fit the file: every record it announces lies
// inside the file.
bool CDbf::ReadHeader(long fileSize) {
    if (std::fread(m_header, 1, kHeaderSize, m_handle) != kHeaderSize)
        return Fail("File '%s': header truncated", m_path.c_str());
    // Record count at header offset 4, header length at offset 8, record length at offset 10.
    m_recordCount = Le32(m_header + 4);
    m_headerLength = Le16(m_header + 8);
    m_recordLength = Le16(m_header + 10);
    // The header must have room for at least one descriptor after its own 32 bytes.
    if (m_headerLength < kHeaderSize + kDescriptorSize || m_headerLength > fileSize)
        return Fail("File '%s': header length %u does not fit the file (%ld bytes)", m_path.c_str(),
                    m_headerLength, fileSize);
    // Fields start at offset 1, so a record needs at least one byte beyond byte 0.
    if (m_recordLength < 2)
        return Fail("File '%s': record length %u", m_path.c_str(), m_recordLength);
    // The product is taken in 64 bits, because a count near 4,000,000,000 times 65,535 would
    // overflow 32 bits.
    const unsigned long long records =
        static_cast<unsigned long long>(m_recordCount) * m_recordLength;
    if (records > static_cast<unsigned long long>(fileSize - m_headerLength))
        return Fail("File '%s': %u records of %u bytes claim more than the file holds (%ld bytes)",
                    m_path.c_str(), m_recordCount, m_recordLength, fileSize);
    return true;
}

// Header length / 32 - 1 descriptors; a descriptor that begins with the
// terminator byte ends the list early. The fields must fill the record
// exactly.
bool CDbf::ReadFields(long fileSize) {
    // A header length of 97 gives 97 / 32 - 1 = 2 descriptors.
    const int count = m_headerLength / kDescriptorSize - 1;
    int offset = 1;
    for (int i = 0; i < count; ++i) {
        unsigned char descriptor[kDescriptorSize];
        if (std::fread(descriptor, 1, kDescriptorSize, m_handle) != kDescriptorSize)
            return Fail("File '%s': field descriptor %d truncated (%ld bytes)", m_path.c_str(),
                        i + 1, fileSize);
        if (descriptor[0] == kDescriptorEnd) break;
        if (!AddField(descriptor, offset)) return false;
    }
    if (m_fields.empty()) return Fail("File '%s' describes no fields", m_path.c_str());
    // Fields of 10 and 5 bytes end at offset 16, which must equal the record length 16.
    if (offset != m_recordLength)
        return Fail("File '%s': record length %u does not match the fields (%d bytes)",
                    m_path.c_str(), m_recordLength, offset);
    return true;
}

bool CDbf::AddField(const unsigned char* descriptor, int& offset) {
    CDbfField field;
    std::memcpy(field.descriptor, descriptor, kDescriptorSize);
    // The name is quoted for SQL before it is used in definitions and messages.
    const CMyStr name = CMySql::QuotedName(field.Name());
    if (field.Name().IsEmpty() || field.Length() == 0)
        return Fail("File '%s': field %d has no name or no length", m_path.c_str(),
                    GetFieldCount() + 1);
    const char type = field.Type();
    if (type == 'C') {
        field.definition.Format("%s CHAR(%d) NOT NULL", name.c_str(), field.Length());
    } else if (IsNumeric(type) && field.Decimals() == 0) {
        field.definition.Format("%s INT(%d) NOT NULL", name.c_str(), field.Length());
    } else if (IsNumeric(type)) {
        field.definition.Format("%s DECIMAL(%d,%d) NOT NULL", name.c_str(), field.Length(),
                                field.Decimals());
    } else if (type == 'D') {
        field.definition.Format("%s BIGINT NOT NULL", name.c_str());
    } else if (type == 'L') {
        field.definition.Format("%s ENUM('F','T') NOT NULL", name.c_str());
    } else if (type == 'M') {
        field.definition.Format("%s TEXT NULL", name.c_str());
    } else {
        return Fail("File '%s': field %s has type '%c', which cannot be imported", m_path.c_str(),
                    name.c_str(), std::isprint(static_cast<unsigned char>(type)) ? type : '?');
    }
    field.quoted = type == 'C' || type == 'L';
    field.offset = offset;
    offset += field.Length();
    // Checking each field as it is added keeps every field slice inside m_record.
    if (offset > m_recordLength)
        return Fail("File '%s': field %s ends past the record length %u", m_path.c_str(),
                    name.c_str(), m_recordLength);
    m_fields.push_back(field);
    return true;
}

bool CDbf::OpenMemo(const char* mode) {
    bool memo = false;
    // The memo file is opened only when at least one field has type 'M'.
    for (const CDbfField& field : m_fields) memo = memo || field.Type() == 'M';
    if (!memo) return true;
    if (!m_memoName.IsEmpty()) m_memo.reset(std::fopen(m_memoName, mode));
    if (m_memo == nullptr)
        return Fail("Memo file '%s' of '%s' cannot be opened", m_memoName.c_str(), m_path.c_str());
    m_memoSize = SizeOf(m_memo.get());
    return true;
}

void CDbf::ReadNext() {
    if (IsEof()) return;
    ++m_current;
    // Once past the last record, m_current stays at count + 1. A short read jumps straight there,
    // so a truncated file simply ends.
    if (m_current > m_recordCount) return;
    if (std::fread(m_record.data(), 1, m_recordLength, m_handle) != m_recordLength)
        m_current = m_recordCount + 1;
}

void CDbf::Close() {
    // The memo handle is released before the main file is closed, so that file is closed even when
    // the memo's fclose fails and the error is thrown.
    FILE* memo = m_memo.release();
    m_record.clear();
    m_current = 1;
    m_recordCount = 0;
    const bool memoClosed = memo == nullptr || std::fclose(memo) == 0;
    CMyFile::Close();
    if (!memoClosed) throw CError(CError::kCloseError, m_path, "cgi/lib/cdbf", __LINE__);
}

CMyStr CDbf::GetCreateTable() const {
    CMyStr sql = "CREATE TABLE " + CMySql::QuotedName(m_table) + " (";
    // Definitions are joined with commas in descriptor order, which is also the order of the
    // INSERT values.
    for (size_t i = 0; i < m_fields.size(); ++i) sql += (i ? "," : "") + m_fields[i].definition;
    return sql + ")";
}

bool CDbf::GetInsert(CMyStr& sql) {
    // The first failing field aborts the statement and leaves sql unchanged.
    if (IsEof()) return Fail("File '%s': no current record", m_path.c_str());
    CMyStr text = "INSERT INTO " + CMySql::QuotedName(m_table) + " VALUES(";
    for (size_t i = 0; i < m_fields.size(); ++i) {
        bool ok = true;
        const CMyStr value = FieldValue(m_fields[i], ok);
        if (!ok) return false;
        text += (i ? "," : "") + value;
    }
    sql = text + ")";
    return true;
}

// Numbers and dates go in as written when they are plain digits; anything
// else in such a field goes in as a quoted text, which MySQL converts or
// refuses, so a value never becomes syntax.
CMyStr CDbf::FieldValue(const CDbfField& field, bool& ok) {
    // The field's bytes are copied from the record buffer at its offset and then trimmed.
    CMyStr raw(reinterpret_cast<const char*>(m_record.data()) + field.offset, field.Length());
    raw.AllTrim();
    const char type = field.Type();
    if (type == 'M') {
        CMyStr memo;
        ok = ReadMemo(raw, memo);
        return Quoted(DecodedText(memo));
    }
    // An empty number becomes 0, and an empty date becomes the current Unix time, such as
    // 1700000000.
    if (raw.IsEmpty() && IsNumeric(type)) return "0";
    if (raw.IsEmpty() && type == 'D') return CMyStr().Format("%d", static_cast<int>(time(nullptr)));
    if (IsNumeric(type) && IsPlainNumber(raw)) return raw;
    // A date is passed unquoted only when it is exactly eight digits. Anything else goes through
    // the quoted path.
    if (type == 'D' && IsDigits(raw) && raw.GetLength() == 8) return raw;
    return Quoted(DecodedText(raw));
}

// Suppliers' files never bring the engine's reference markers.
CMyStr CDbf::DecodedText(const CMyStr& raw) const {
    // Engine markers are removed first. The DOS text is then converted to UTF-8 or to Latin, the
    // latter in place.
    const CMyStr clean = WithoutMarkers(raw);
    if (m_utf8) return DosToUtf8(clean, clean.GetLength());
    CMyStr text = clean;
    const int length = text.GetLength();
    // The length guard keeps an empty string from reaching the buffer call.
    if (length > 0) DosToLatin(text.GetBufferSetLength(length), length);
    return text;
}

CMyStr CDbf::Quoted(CMyStr text) const {
    // An escaper set on the object takes precedence over the built-in EscapeText.
    return "'" + (m_escape ? m_escape(text) : EscapeText(text)) + "'";
}

// The memo starts at block × 512 and runs to the first pair of 0x1A bytes,
// also when the pair straddles two blocks, or to the end of the file.
bool CDbf::ReadMemo(const CMyStr& block, CMyStr& text) {
    text.Empty();
    if (block.IsEmpty()) return true;
    // At most nine digits keeps the block number within int before it is multiplied by 512.
    if (!IsDigits(block) || block.GetLength() > 9)
        return Fail("File '%s' record %u: memo pointer '%s' is no block number", m_path.c_str(),
                    m_current, block.c_str());
    const long start = static_cast<long>(block.ToInt()) * kMemoBlock;
    // Block 0 means the record has no memo text.
    if (start == 0) return true;
    if (start >= m_memoSize)
        return Fail("File '%s' record %u: memo block %s lies past the end of '%s'", m_path.c_str(),
                    m_current, block.c_str(), m_memoName.c_str());
    FILE* memo = m_memo.get();
    std::fseek(memo, start, SEEK_SET);
    char buffer[kMemoBlock];
    for (size_t got; (got = std::fread(buffer, 1, kMemoBlock, memo)) > 0;) {
        // The search starts one byte before the new data, so a 0x1A at the end of one read and
        // another at the start of the next still count as a pair.
        const int searchFrom = std::max(0, text.GetLength() - 1);
        text.Append(buffer, static_cast<int>(got));
        const int end = text.Find(kMemoEnd, searchFrom);
        if (end >= 0) {
            text = text.Left(end);
            break;
        }
        // A short read means end of file, and kMaxMemo caps how much text one memo can gather.
        if (got < kMemoBlock || text.GetLength() >= kMaxMemo) break;
    }
    return true;
}

CMyStr CDbf::EscapeText(const CMyStr& text) {
    CMyStr escaped;
    for (int i = 0; i < text.GetLength(); ++i) {
        const char c = text[i];
        // These are the MySQL string escapes. Byte 26 is Ctrl-Z, which becomes \Z, and every other
        // byte is copied as it is.
        const char* replacement = c == '\0'   ? "\\0"
                                  : c == '\n' ? "\\n"
                                  : c == '\r' ? "\\r"
                                  : c == '\\' ? "\\\\"
                                  : c == '\'' ? "\\'"
                                  : c == '"'  ? "\\\""
                                  : c == 26   ? "\\Z"
                                              : nullptr;
        if (replacement != nullptr) {
            escaped += replacement;
        } else {
            escaped += c;
        }
    }
    return escaped;
}
