// CMyStr: the one text type of the system, a reference-counted byte string
// with copy-on-write. A CMyStr holds a single pointer to the first character
// of a shared buffer; the buffer carries a header (reference count, length,
// allocated length) in front of its nul-terminated characters. Copies share
// the buffer; every modifying member first makes the buffer private. Texts are
// bytes and may hold nul bytes (see Assign). A null `const char*` argument
// always counts as the empty text.
//
// Two position conventions are used on purpose: the Find family is 0-based and
// returns -1 when nothing is found; the xBase family (At, AtI, SubStr, Occurs)
// is 1-based and returns 0 when nothing is found.
#pragma once

#include <cstdarg>
#include <cstdint>

struct CMyStrData {
    int32_t refs;    // -1: locked, never shared
    int32_t length;  // bytes, without the terminating nul
    int32_t alloc;   // bytes available for characters, without the nul
    char* chars() { return reinterpret_cast<char*>(this + 1); }
};

class CMyStr {
public:
    CMyStr();
    CMyStr(const char* text);  // NOLINT: implicit on purpose, texts mix freely
    CMyStr(const char* data, int length);
    explicit CMyStr(char c);
    CMyStr(const CMyStr& other);
    CMyStr(CMyStr&& other) noexcept;
    ~CMyStr();

    CMyStr& operator=(const CMyStr& other);
    CMyStr& operator=(CMyStr&& other) noexcept;
    CMyStr& operator=(const char* text);
    // Replaces the contents with a byte block that may hold nul bytes.
    CMyStr& Assign(const char* data, int length);

    CMyStr& operator+=(const CMyStr& text);
    CMyStr& operator+=(const char* text);
    CMyStr& operator+=(char c);
    CMyStr& Append(const char* data, int length);

    friend CMyStr operator+(const CMyStr& a, const CMyStr& b);
    friend CMyStr operator+(const CMyStr& a, const char* b);
    friend CMyStr operator+(const char* a, const CMyStr& b);
    friend CMyStr operator+(const CMyStr& a, char b);

    // Case-sensitive byte comparison; CompareNoCase folds with tolower.
    int Compare(const char* text) const;
    int CompareNoCase(const char* text) const;
    friend bool operator==(const CMyStr& a, const CMyStr& b);
    friend bool operator==(const CMyStr& a, const char* b);
    friend bool operator!=(const CMyStr& a, const CMyStr& b);
    friend bool operator!=(const CMyStr& a, const char* b);
    friend bool operator<(const CMyStr& a, const CMyStr& b);

    int GetLength() const { return Data()->length; }
    bool IsEmpty() const { return Data()->length == 0; }
    void Empty();
    // 0-based; an index outside the string is an assertion error.
    char GetAt(int index) const;
    void SetAt(int index, char c);
    char operator[](int index) const { return GetAt(index); }
    operator const char*() const { return m_chars; }
    const char* c_str() const { return m_chars; }

    // At least minLength writable bytes (plus the nul); ReleaseBuffer sets the
    // new length, -1 measures up to the first nul.
    char* GetBuffer(int minLength);
    void ReleaseBuffer(int newLength = -1);
    char* GetBufferSetLength(int newLength);
    void FreeExtra();
    // A locked buffer is private until UnlockBuffer: copies take their own.
    char* LockBuffer();
    void UnlockBuffer();

    // printf-style; the buffer is sized once from the format and arguments.
    CMyStr& Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    CMyStr& FormatV(const char* format, va_list args);

    // 0-based positions, -1 when not found; case-sensitive.
    int Find(char c, int start = 0) const;
    int Find(const char* text, int start = 0) const;
    int ReverseFind(char c) const;

    // 1-based positions, 0 when not found.
    int At(const char* text, int start = 1) const;
    int AtI(const char* text, int start = 1) const;
    // Non-overlapping occurrences from the 1-based start; an empty text gives 0.
    int Occurs(const char* text, int start = 1) const;

    CMyStr Left(int count) const;
    CMyStr Right(int count) const;
    CMyStr SubStr(int start) const;
    CMyStr SubStr(int start, int count) const;

    CMyStr& MakeUpper();
    // Whether MakeUpper would leave the text as it is; no copy is made.
    bool IsUpper() const;
    CMyStr& MakeLower();
    CMyStr& TrimLeft();
    CMyStr& TrimRight();
    CMyStr& AllTrim();
    // Keeps the text between the first `open` and the first `close` after it;
    // when either is missing the string becomes empty, or stays when `keep`.
    CMyStr& Between(char open, char close, bool keep = false);
    CMyStr& ReplaceChar(char from, char to);
    // A copy with at most `count` (0 = all) occurrences of search replaced,
    // left to right; an empty search text gives an unchanged copy.
    CMyStr StrTran(const char* search, const char* replace, int count = 0) const;
    CMyStr& Replicate(int times);

    // Like atoi; a number beyond the int range gives the nearest end of it.
    int ToInt() const;
    double ToDouble() const;
    static CMyStr Str(int value);
    static CMyStr Str(double value, int decimals);

    // Text mode drops lines starting with '#'; returns the bytes taken, 0 and
    // an empty string when the file cannot be opened.
    int LoadFile(const char* path, bool textMode = true);
    int SaveFile(const char* path) const;

    CMyStr& Base64Encode();
    CMyStr& QPEncode();
    CMyStr& UrlDecode();
    CMyStr& HexEncode();
    CMyStr& HexDecode();
    CMyStr& ConvertChars();
    // The MIME body part for the file at path; empty when it cannot be read.
    CMyStr& MimeAttachment(const char* path);
    // Escapes & < > " ' for page text.
    CMyStr HtmlEscape() const;
    // Every byte but letters, digits and - _ . ~ as %XX: a value that can
    // stand inside a URL's query, and inside an HTML attribute as well.
    CMyStr UrlEscape() const;

    // The field scrambler: XCrypt gives ":-)" + hex of the scrambled bytes,
    // XDecrypt reverses it; texts already (or not) marked stay unchanged.
    CMyStr& XCrypt();
    CMyStr& XDecrypt();
    static void Scramble(unsigned char* data, int length, const char* key, int keyLength);

    void Swap(CMyStr& other) noexcept;

private:
    // Gives the empty result a buffer of capacity characters; false, with
    // result unchanged, when the memory cannot be had.
    static bool TryAllocate(int64_t capacity, CMyStr& result);
    CMyStrData* Data() const { return reinterpret_cast<CMyStrData*>(m_chars) - 1; }
    // True when this string may write its buffer in place (sole or locked owner).
    bool OwnsBuffer() const;
    void MakePrivate();
    // Makes the buffer private with room for at least `length` bytes, contents kept.
    void Reserve(int length);
    // Moves the contents into a new private buffer of `alloc` bytes.
    void Detach(int alloc);
    void SetLength(int length);
    void Release();

    char* m_chars;
};
