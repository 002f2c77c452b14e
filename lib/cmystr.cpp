/*
 * Implements CMyStr's shared buffers. Each buffer is one malloc block holding a CMyStrData header
 * followed by the characters and a nul, and m_chars points just past the header, so Data() steps
 * one header back. Every empty string points at one static buffer that is never counted or freed.
 * Copies only raise the reference count. Writers first go through MakePrivate, Reserve or Detach,
 * or build a fresh string and Swap it in, so a shared buffer never changes under its other
 * holders. A count of -1 marks a locked buffer, which assignment copies rather than shares.
 */
#include "cmystr.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "cerror.h"
#include "general.h"

namespace {

constexpr const char* kSource = "lib/cmystr";
// Largest character count a buffer may hold: the header and the nul must fit too.
constexpr int64_t kMaxLength = INT32_MAX - static_cast<int64_t>(sizeof(CMyStrData)) - 1;

// The one buffer of every empty string: never freed, never counted.
struct EmptyBuffer {
    CMyStrData header;
    // Directly follows the header, so chars() of the static buffer points at this nul.
    char nul;
};
// Zero references and zero room: OwnsBuffer rejects it, so the first write always allocates.
EmptyBuffer g_empty = {{0, 0, 0}, '\0'};

char* EmptyChars() { return g_empty.header.chars(); }
bool IsEmptyBuffer(const CMyStrData* data) { return data == &g_empty.header; }

// A fresh buffer with reference count 1, length 0 and room for `alloc` bytes;
// null when the memory is not there.
CMyStrData* TryNewData(int64_t alloc) {
    // The size check comes before malloc; the extra byte holds the nul.
    if (alloc < 0 || alloc > kMaxLength) return nullptr;
    void* memory = std::malloc(sizeof(CMyStrData) + static_cast<size_t>(alloc) + 1);
    if (memory == nullptr) return nullptr;
    CMyStrData* data = static_cast<CMyStrData*>(memory);
    data->refs = 1;
    data->length = 0;
    data->alloc = static_cast<int32_t>(alloc);
    // A new buffer starts out as the empty text.
    data->chars()[0] = '\0';
    return data;
}

CMyStrData* NewData(int64_t alloc) {
    CMyStrData* data = TryNewData(alloc);
    if (data == nullptr) throw std::bad_alloc();
    return data;
}

// Takes the largest of the need, double the old room and 16, capped at kMaxLength. For example,
// room 20 with need 25 gives 40, and room 0 with need 3 gives 16.
int64_t GrownCapacity(int64_t alloc, int64_t needed) {
    return std::min(kMaxLength, std::max({needed, alloc * 2, int64_t{16}}));
}

int Length(const char* text) { return text == nullptr ? 0 : static_cast<int>(strlen(text)); }

// Lexicographic comparison of two byte blocks, bytes taken as unsigned.
int CompareBytes(const char* a, int aLength, const char* b, int bLength) {
    int common = std::min(aLength, bLength);
    // memcmp is skipped when either side is empty; the lengths then decide, so "ab" against "abc"
    // gives -1.
    int result = common == 0 ? 0 : memcmp(a, b, static_cast<size_t>(common));
    if (result != 0) return result;
    return aLength < bLength ? -1 : (aLength > bLength ? 1 : 0);
}

// The first occurrence of needle (not empty); null when there is none. The
// C library's search skips ahead where a byte-by-byte scan would stop at
// every dash of a page looking for "-DATE-".
const char* FindBytes(const char* haystack, int haystackLength, const char* needle,
                      int needleLength) {
    // A haystack shorter than the needle cannot hold it.
    if (haystackLength < needleLength) return nullptr;
    return static_cast<const char*>(memmem(haystack, static_cast<size_t>(haystackLength), needle,
                                           static_cast<size_t>(needleLength)));
}

// Offsets of the non-overlapping occurrences of needle in text, at most `limit`.
std::vector<int> Occurrences(const char* text, int length, const char* needle, int needleLength,
                             int limit) {
    std::vector<int> offsets;
    const char* from = text;
    const char* end = text + length;
    const char* hit;
    while (static_cast<int>(offsets.size()) < limit &&
           (hit = FindBytes(from, static_cast<int>(end - from), needle, needleLength)) != nullptr) {
        offsets.push_back(static_cast<int>(hit - text));
        // The search resumes after the whole hit, so "aa" in "aaaa" is found at 0 and 2 only.
        from = hit + needleLength;
    }
    return offsets;
}

struct FileCloser {
    void operator()(FILE* file) const { fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Reads the whole file; false when it cannot be opened or read (a directory
// opens but cannot be read).
bool ReadWholeFile(const char* path, CMyStr& text) {
    // Emptied first, so a file that cannot be opened leaves the text empty.
    text.Empty();
    // A null path is passed as "", which fopen fails to open.
    FilePtr file(fopen(path == nullptr ? "" : path, "rb"));
    if (!file) return false;
    char chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file.get())) > 0) {
        text.Append(chunk, static_cast<int>(got));
    }
    // The loop ends at end of file or on an error; ferror tells which, and bytes read before an
    // error stay in text.
    return ferror(file.get()) == 0;
}

void ReadTextLines(FILE* file, CMyStr& text) {
    char piece[4096];
    while (fgets(piece, sizeof piece, file) != nullptr) {
        // Lines whose first byte is '#' are skipped; kept lines keep their line ends.
        if (piece[0] != '#') text += piece;
    }
}

}  // namespace

// ---- buffer management ----

bool CMyStr::TryAllocate(int64_t capacity, CMyStr& result) {
    CMyStrData* data = TryNewData(capacity);
    if (data == nullptr) return false;
    // Nothing is released, so result must still hold the empty buffer.
    result.m_chars = data->chars();
    return true;
}

CMyStr::CMyStr() : m_chars(EmptyChars()) {}

CMyStr::CMyStr(const char* text) : m_chars(EmptyChars()) { Assign(text, Length(text)); }

CMyStr::CMyStr(const char* data, int length) : m_chars(EmptyChars()) { Assign(data, length); }

CMyStr::CMyStr(char c) : m_chars(EmptyChars()) { Assign(&c, 1); }

// Starts on the empty buffer so that operator= can Release it.
CMyStr::CMyStr(const CMyStr& other) : m_chars(EmptyChars()) { *this = other; }

// The moved-from string gets the empty buffer, so its destructor frees nothing.
CMyStr::CMyStr(CMyStr&& other) noexcept : m_chars(other.m_chars) { other.m_chars = EmptyChars(); }

CMyStr::~CMyStr() { Release(); }

void CMyStr::Swap(CMyStr& other) noexcept { std::swap(m_chars, other.m_chars); }

bool CMyStr::OwnsBuffer() const {
    const CMyStrData* data = Data();
    // A locked buffer (-1) counts as owned even though it is not counted.
    return !IsEmptyBuffer(data) && (data->refs == 1 || data->refs == -1);
}

void CMyStr::Release() {
    CMyStrData* data = Data();
    // m_chars is reset before the free, so this string never points at freed memory.
    m_chars = EmptyChars();
    if (IsEmptyBuffer(data)) return;
    // A locked buffer is never shared and is freed at once; otherwise the last reference frees it.
    if (data->refs == -1 || --data->refs == 0) std::free(data);
}

void CMyStr::Detach(int alloc) {
    CMyStrData* old = Data();
    // At least the old length, so the copy, which includes the nul, always fits.
    CMyStrData* fresh = NewData(std::max(alloc, old->length));
    memcpy(fresh->chars(), m_chars, static_cast<size_t>(old->length) + 1);
    fresh->length = old->length;
    // The lock moves with the contents.
    if (old->refs == -1) fresh->refs = -1;
    Release();
    m_chars = fresh->chars();
}

void CMyStr::MakePrivate() {
    // Only a buffer with more than one holder is copied; owned, locked and empty buffers stay.
    if (Data()->refs > 1) Detach(Data()->length);
}

void CMyStr::Reserve(int length) {
    MY_ASSERT(length >= 0, kSource);
    if (OwnsBuffer()) {
        // An owned buffer is regrown only when too small; a shared or empty one is copied at
        // exactly the length asked.
        if (Data()->alloc < length) Detach(static_cast<int>(GrownCapacity(Data()->alloc, length)));
        return;
    }
    Detach(length);
}

void CMyStr::SetLength(int length) {
    // The static empty buffer is shared by every empty string and is never written.
    if (IsEmptyBuffer(Data())) return;
    Data()->length = length;
    m_chars[length] = '\0';
}

void CMyStr::Empty() { Release(); }

CMyStr& CMyStr::operator=(const CMyStr& other) {
    // The same buffer, including self-assignment, needs nothing.
    if (m_chars == other.m_chars) return *this;
    CMyStrData* data = other.Data();
    // A locked source is copied, so its buffer stays private.
    if (data->refs == -1) return Assign(other.m_chars, data->length);
    // The empty buffer is never counted.
    if (!IsEmptyBuffer(data)) ++data->refs;
    Release();
    m_chars = other.m_chars;
    return *this;
}

CMyStr& CMyStr::operator=(CMyStr&& other) noexcept {
    if (this != &other) {
        Release();
        Swap(other);
    }
    return *this;
}

CMyStr& CMyStr::operator=(const char* text) { return Assign(text, Length(text)); }

CMyStr& CMyStr::Assign(const char* data, int length) {
    MY_ASSERT(length >= 0, kSource);
    if (data == nullptr || length == 0) {
        Empty();
        return *this;
    }
    // memmove because data may lie in this buffer, as when TrimLeft passes m_chars + skip.
    if (OwnsBuffer() && Data()->alloc >= length) {
        memmove(m_chars, data, static_cast<size_t>(length));
        SetLength(length);
        return *this;
    }
    CMyStr fresh;
    fresh.m_chars = NewData(length)->chars();
    memcpy(fresh.m_chars, data, static_cast<size_t>(length));
    fresh.SetLength(length);
    // The new buffer is filled before the swap, so data stays readable even inside the old buffer;
    // fresh releases that buffer when it goes.
    Swap(fresh);
    return *this;
}

CMyStr& CMyStr::Append(const char* data, int length) {
    MY_ASSERT(length >= 0, kSource);
    if (data == nullptr || length == 0) return *this;
    int oldLength = GetLength();
    // The sum is checked in 64 bits so it cannot wrap.
    MY_ASSERT(static_cast<int64_t>(oldLength) + length <= kMaxLength, kSource);
    // The text may lie in this very buffer, which Reserve may move.
    std::less_equal<const char*> le;
    // std::less_equal orders unrelated pointers too; the range includes the nul.
    bool inside = le(m_chars, data) && le(data, m_chars + oldLength);
    ptrdiff_t offset = data - m_chars;
    Reserve(oldLength + length);
    // Reserve may have moved the buffer, so the offset is re-applied.
    if (inside) data = m_chars + offset;
    memmove(m_chars + oldLength, data, static_cast<size_t>(length));
    SetLength(oldLength + length);
    return *this;
}

CMyStr& CMyStr::operator+=(const CMyStr& text) { return Append(text.m_chars, text.GetLength()); }

CMyStr& CMyStr::operator+=(const char* text) { return Append(text, Length(text)); }

CMyStr& CMyStr::operator+=(char c) { return Append(&c, 1); }

namespace {
CMyStr Concat(const char* a, int aLength, const char* b, int bLength) {
    CMyStr result;
    // The result starts empty, so Reserve allocates exactly aLength + bLength.
    char* buffer = result.GetBuffer(aLength + bLength);
    std::copy_n(a, aLength, buffer);
    std::copy_n(b, bLength, buffer + aLength);
    result.ReleaseBuffer(aLength + bLength);
    return result;
}
}  // namespace

CMyStr operator+(const CMyStr& a, const CMyStr& b) {
    return Concat(a.c_str(), a.GetLength(), b.c_str(), b.GetLength());
}

CMyStr operator+(const CMyStr& a, const char* b) {
    return Concat(a.c_str(), a.GetLength(), b, Length(b));
}

CMyStr operator+(const char* a, const CMyStr& b) {
    return Concat(a, Length(a), b.c_str(), b.GetLength());
}

CMyStr operator+(const CMyStr& a, char b) { return Concat(a.c_str(), a.GetLength(), &b, 1); }

char* CMyStr::GetBuffer(int minLength) {
    Reserve(minLength);
    return m_chars;
}

void CMyStr::ReleaseBuffer(int newLength) {
    if (IsEmptyBuffer(Data())) return;
    // -1 measures up to the first nul, never beyond the room.
    if (newLength == -1) newLength = static_cast<int>(strnlen(m_chars, Data()->alloc));
    MY_ASSERT(newLength >= 0 && newLength <= Data()->alloc, kSource);
    SetLength(newLength);
}

char* CMyStr::GetBufferSetLength(int newLength) {
    GetBuffer(newLength);
    // A nul is written at newLength; the bytes between the old length and newLength are whatever
    // the buffer held.
    SetLength(newLength);
    return m_chars;
}

void CMyStr::FreeExtra() {
    // Shrinks an owned buffer to its exact length, keeping any lock.
    if (OwnsBuffer() && Data()->alloc > Data()->length) Detach(Data()->length);
}

char* CMyStr::LockBuffer() {
    // Makes the buffer private first; even an empty string gets its own buffer, so the static one
    // is never marked locked.
    Reserve(GetLength());
    Data()->refs = -1;
    return m_chars;
}

void CMyStr::UnlockBuffer() {
    // Only a locked buffer changes.
    if (Data()->refs == -1) Data()->refs = 1;
}

// ---- comparison and access ----

int CMyStr::Compare(const char* text) const {
    return CompareBytes(m_chars, GetLength(), text == nullptr ? "" : text, Length(text));
}

int CMyStr::CompareNoCase(const char* text) const { return StrCompareI(m_chars, text ? text : ""); }

bool operator==(const CMyStr& a, const CMyStr& b) {
    // Lengths are compared first, so bytes after an embedded nul are compared too.
    return a.GetLength() == b.GetLength() &&
           memcmp(a.c_str(), b.c_str(), static_cast<size_t>(a.GetLength())) == 0;
}

bool operator==(const CMyStr& a, const char* b) { return a.Compare(b) == 0; }

bool operator!=(const CMyStr& a, const CMyStr& b) { return !(a == b); }

bool operator!=(const CMyStr& a, const char* b) { return !(a == b); }

bool operator<(const CMyStr& a, const CMyStr& b) {
    return CompareBytes(a.c_str(), a.GetLength(), b.c_str(), b.GetLength()) < 0;
}

char CMyStr::GetAt(int index) const {
    MY_ASSERT(index >= 0 && index < GetLength(), kSource);
    return m_chars[index];
}

void CMyStr::SetAt(int index, char c) {
    MY_ASSERT(index >= 0 && index < GetLength(), kSource);
    // Copies a shared buffer before the write so the other holders keep the old text.
    MakePrivate();
    m_chars[index] = c;
}

// ---- formatting ----

CMyStr& CMyStr::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
    return *this;
}

CMyStr& CMyStr::FormatV(const char* format, va_list args) {
    MY_ASSERT(format != nullptr, kSource);
    va_list measure;
    // Measuring consumes a va_list, so a copy is measured and args is kept for the write.
    va_copy(measure, args);
    int length = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    MY_ASSERT(length >= 0, kSource);
    // Written into a new buffer: the arguments may point into this string.
    CMyStr fresh;
    // GetBuffer(length) leaves room for length bytes plus the nul, hence length + 1.
    vsnprintf(fresh.GetBuffer(length), static_cast<size_t>(length) + 1, format, args);
    fresh.ReleaseBuffer(length);
    Swap(fresh);
    return *this;
}

// ---- searching ----

int CMyStr::Find(char c, int start) const {
    // A negative start counts as 0.
    start = std::max(start, 0);
    if (start >= GetLength()) return -1;
    const void* hit = memchr(m_chars + start, c, static_cast<size_t>(GetLength() - start));
    return hit == nullptr ? -1 : static_cast<int>(static_cast<const char*>(hit) - m_chars);
}

int CMyStr::Find(const char* text, int start) const {
    int textLength = Length(text);
    start = std::max(start, 0);
    // An empty needle gives -1, not a match at start.
    if (textLength == 0 || start >= GetLength()) return -1;
    const char* hit = FindBytes(m_chars + start, GetLength() - start, text, textLength);
    return hit == nullptr ? -1 : static_cast<int>(hit - m_chars);
}

int CMyStr::ReverseFind(char c) const {
    const void* hit = memrchr(m_chars, c, static_cast<size_t>(GetLength()));
    return hit == nullptr ? -1 : static_cast<int>(static_cast<const char*>(hit) - m_chars);
}

// For example, "abc".At("b") calls Find("b", 0) = 1 and returns 2; a miss gives -1 + 1 = 0. A
// start below 1 counts as 1.
int CMyStr::At(const char* text, int start) const { return Find(text, std::max(start, 1) - 1) + 1; }

int CMyStr::AtI(const char* text, int start) const {
    CMyStr lowerText(text);
    CMyStr lowerSelf(*this);
    // Both are lowered on copies, and this string stays unchanged.
    return lowerSelf.MakeLower().At(lowerText.MakeLower(), start);
}

int CMyStr::Occurs(const char* text, int start) const {
    int textLength = Length(text);
    int from = std::max(start, 1) - 1;
    if (textLength == 0 || from >= GetLength()) return 0;
    return static_cast<int>(
        Occurrences(m_chars + from, GetLength() - from, text, textLength, INT_MAX).size());
}

// ---- pieces ----

CMyStr CMyStr::Left(int count) const { return CMyStr(m_chars, std::clamp(count, 0, GetLength())); }

CMyStr CMyStr::Right(int count) const {
    count = std::clamp(count, 0, GetLength());
    return CMyStr(m_chars + GetLength() - count, count);
}

CMyStr CMyStr::SubStr(int start) const {
    if (start < 1 || start > GetLength()) return CMyStr();
    return CMyStr(m_chars + start - 1, GetLength() - start + 1);
}

CMyStr CMyStr::SubStr(int start, int count) const {
    if (count <= 0 || IsEmpty()) return CMyStr();
    start = std::clamp(start, 1, GetLength());
    // The start is clamped into the text: "hello".SubStr(10, 2) starts at 5 and keeps min(2, 1) =
    // 1 character, "o".
    count = std::min(count, GetLength() - start + 1);
    return CMyStr(m_chars + start - 1, count);
}

// ---- in-place changes ----

CMyStr& CMyStr::MakeUpper() {
    MakePrivate();
    for (int i = 0; i < GetLength(); ++i) {
        m_chars[i] = static_cast<char>(toupper(static_cast<unsigned char>(m_chars[i])));
    }
    return *this;
}

// In the C locale only ASCII letters have a case.
bool CMyStr::IsUpper() const {
    for (int i = 0; i < GetLength(); ++i) {
        // Only ASCII lowercase letters are checked.
        if (m_chars[i] >= 'a' && m_chars[i] <= 'z') return false;
    }
    return true;
}

CMyStr& CMyStr::MakeLower() {
    MakePrivate();
    for (int i = 0; i < GetLength(); ++i) {
        m_chars[i] = static_cast<char>(tolower(static_cast<unsigned char>(m_chars[i])));
    }
    return *this;
}

namespace {
// The unsigned char cast keeps isspace defined for bytes above 127.
bool IsSpace(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }
}  // namespace

CMyStr& CMyStr::TrimLeft() {
    int skip = 0;
    while (skip < GetLength() && IsSpace(m_chars[skip])) ++skip;
    if (skip > 0) Assign(m_chars + skip, GetLength() - skip);
    return *this;
}

CMyStr& CMyStr::TrimRight() {
    int keep = GetLength();
    while (keep > 0 && IsSpace(m_chars[keep - 1])) --keep;
    if (keep < GetLength()) Assign(m_chars, keep);
    return *this;
}

// The right side is trimmed first, so the left trim moves fewer bytes.
CMyStr& CMyStr::AllTrim() { return TrimRight().TrimLeft(); }

CMyStr& CMyStr::Between(char open, char close, bool keep) {
    int first = Find(open);
    int last = first < 0 ? -1 : Find(close, first + 1);
    if (last < 0) {
        if (!keep) Empty();
        return *this;
    }
    // "<a@b>" with '<' and '>' keeps "a@b"; the close is searched only after the open.
    return Assign(m_chars + first + 1, last - first - 1);
}

CMyStr& CMyStr::ReplaceChar(char from, char to) {
    // Without a match, a shared buffer is not copied.
    if (Find(from) < 0) return *this;
    MakePrivate();
    std::replace(m_chars, m_chars + GetLength(), from, to);
    return *this;
}

CMyStr CMyStr::StrTran(const char* search, const char* replace, int count) const {
    int searchLength = Length(search);
    int replaceLength = Length(replace);
    if (searchLength == 0 || GetLength() < searchLength) return *this;
    std::vector<int> hits =
        Occurrences(m_chars, GetLength(), search, searchLength, count > 0 ? count : INT_MAX);
    if (hits.empty()) return *this;
    int64_t newLength =
        GetLength() - static_cast<int64_t>(hits.size()) * (searchLength - replaceLength);
    MY_ASSERT(newLength <= kMaxLength, kSource);
    CMyStr result;
    char* out = result.GetBufferSetLength(static_cast<int>(newLength));
    int copied = 0;
    for (int hit : hits) {
        out = std::copy(m_chars + copied, m_chars + hit, out);
        out = std::copy(replace, replace + replaceLength, out);
        copied = hit + searchLength;
    }
    out = std::copy(m_chars + copied, m_chars + GetLength(), out);
    // The copies must end exactly at the nul that GetBufferSetLength wrote at newLength; otherwise
    // this throws instead of returning.
    if (out != result.m_chars + newLength || *out != '\0') {
        throw CError(CError::kDataWidthError, "Memory block end overwrite in StrTran()", kSource,
                     __LINE__);
    }
    return result;
}

CMyStr& CMyStr::Replicate(int times) {
    MY_ASSERT(times >= 0, kSource);
    // The product is taken in 64 bits so an oversized result is caught before allocation.
    int64_t total = static_cast<int64_t>(GetLength()) * times;
    // Zero or one repetition, an empty text or an oversized result leaves the text unchanged.
    if (times <= 1 || IsEmpty() || total > kMaxLength) return *this;
    CMyStr result;
    // When memory is short the text stays unchanged, with no exception.
    if (!TryAllocate(total, result)) return *this;
    for (int i = 0; i < times; ++i) {
        memcpy(result.m_chars + static_cast<int64_t>(i) * GetLength(), m_chars,
               static_cast<size_t>(GetLength()));
    }
    result.SetLength(static_cast<int>(total));
    Swap(result);
    return *this;
}

// ---- numbers ----

int CMyStr::ToInt() const {
    const long long value = strtoll(m_chars, nullptr, 10);
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// atof gives 0 for text that is not a number.
double CMyStr::ToDouble() const { return atof(m_chars); }

CMyStr CMyStr::Str(int value) {
    CMyStr text;
    text.Format("%d", value);
    return text;
}

CMyStr CMyStr::Str(double value, int decimals) {
    MY_ASSERT(decimals >= 0, kSource);
    CMyStr text;
    // For example, Str(2.5, 2) gives "2.50".
    text.Format("%.*f", decimals, value);
    return text;
}

// ---- files ----

int CMyStr::LoadFile(const char* path, bool textMode) {
    if (!textMode) {
        // Read as binary; when the file cannot be read the text is left empty.
        ReadWholeFile(path, *this);
        return GetLength();
    }
    Empty();
    FilePtr file(fopen(path == nullptr ? "" : path, "r"));
    if (file) ReadTextLines(file.get(), *this);
    return GetLength();
}

int CMyStr::SaveFile(const char* path) const {
    // "w+b" truncates; the count returned is of bytes written, 0 when the file cannot be opened.
    FilePtr file(fopen(path == nullptr ? "" : path, "w+b"));
    if (!file) return 0;
    return static_cast<int>(fwrite(m_chars, 1, static_cast<size_t>(GetLength()), file.get()));
}

// A file as a Base64 mail part.
CMyStr& CMyStr::MimeAttachment(const char* path) {
    CMyStr body;
    if (!ReadWholeFile(path, body)) {
        Empty();
        return *this;
    }
    CMyStr pathText(path);
    // Either separator counts; with neither, slash is -1 and SubStr(1) keeps the whole path, while
    // "dir\\a.pdf" gives "a.pdf".
    int slash = std::max(pathText.ReverseFind('/'), pathText.ReverseFind('\\'));
    CMyStr name = pathText.SubStr(slash + 2);
    // Replaces this string with the part headers, which end in the blank line before the body.
    Format(
        "Content-Type: %s; name=\"%s\"\r\n"
        "Content-Transfer-Encoding: base64\r\n"
        "Content-Disposition: attachment; filename=\"%s\"\r\n"
        "\r\n",
        ContentTypeOf(name), name.c_str(), name.c_str());
    // Base64Encode changes body in place before it is appended.
    return *this += body.Base64Encode();
}
