/*
 * Free helpers for the library. They fold ASCII case for comparisons and hashes and strip the
 * kMarkerOpen and kMarkerClose bytes from text. They also format and parse 64-bit numbers, convert
 * code page 437 bytes to Latin-1 bytes or UTF-8, map file extensions to content types, and make
 * small system queries such as the OS description, wall-clock milliseconds and random identifiers.
 * Two pieces of process-wide state live here as well: the selected date format index and the
 * program path, each written by one function and read by another.
 */
#include "general.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "cerror.h"

namespace {

// Source tag passed to MY_ASSERT.
constexpr const char* kSource = "lib/general";
// SelectDateFormat accepts indexes 0 to 8.
constexpr int kDateFormatCount = 9;
// Shared by the whole process, with index 4 in force until SelectDateFormat changes it.
int g_dateFormat = 4;

// A function-local static is constructed on first use, so the path can be set or read from other
// static initializers without depending on their order.
CMyStr& ProgramPathStore() {
    static CMyStr path;
    return path;
}

// The program keeps the C locale, whose case mapping is ASCII's: done here
// without a library call, since name comparisons fold every byte.
int Lower(char c) {
    const unsigned char byte = static_cast<unsigned char>(c);
    return byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte;
}

// Code page 437 bytes 0x80..0xFF in ISO 8859-1 / Windows-1252.
constexpr unsigned char kDosToLatin[128] = {
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5,
    0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xA2, 0xA3, 0xA5, 0x50, 0x83,
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBA, 0xBF, 0xAC, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB,
    0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0x2B, 0x2B, 0xA6, 0xA6, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B,
    0x2B, 0x2D, 0x2D, 0x2B, 0x2D, 0x2B, 0xA6, 0xA6, 0x2B, 0x2B, 0x2D, 0x2D, 0xA6, 0x2D, 0x2B, 0x2D,
    0x2D, 0x2D, 0x2D, 0x2B, 0x2B, 0x80, 0x2B, 0x2B, 0x2B, 0x2B, 0x2B, 0xA6, 0x5F, 0xA6, 0xA6, 0xAF,
    0x61, 0xDF, 0x47, 0x70, 0x53, 0x73, 0xB5, 0x74, 0x46, 0x54, 0x4F, 0x64, 0x38, 0x66, 0x65, 0x6E,
    0x3D, 0xB1, 0x3D, 0x3D, 0x28, 0x29, 0xF7, 0x98, 0xB0, 0xB7, 0xB7, 0x76, 0x6E, 0xB2, 0xA6, 0xA0,
};

// Code page 437 bytes 0x80..0xFF as Unicode code points.
constexpr uint16_t kDosToUnicode[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The code point in UTF-8: one byte below 0x80, two below 0x800, else three.
void AppendUtf8(std::string& text, unsigned code) {
    // Code points passed here come from a byte below 0x80 or a 16-bit table entry, so they never
    // exceed 0xFFFF and three bytes always suffice.
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        // Two-byte form: 0x100 gives 0xC4 0x80.
        text += static_cast<char>(0xC0 | code >> 6);
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        // Three-byte form: 0x2500 gives 0xE2 0x94 0x80.
        text += static_cast<char>(0xE0 | code >> 12);
        text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// An extension, including its dot, paired with its content type.
struct ContentType {
    const char* extension;
    const char* type;
};

// Searched from the top; the first matching extension wins.
constexpr ContentType kContentTypes[] = {
    {".aiff", "audio/x-aiff"},
    {".asx", "video/x-ms-asf"},
    {".au", "audio/basic"},
    {".avi", "video/avi"},
    {".bmp", "image/bmp"},
    {".cat", "application/vnd.ms-pki.seccat"},
    {".cdf", "application/x-cdf"},
    {".cer", "application/pkix-cert"},
    {".crl", "application/pkix-crl"},
    {".css", "text/css"},
    {".doc", "application/msword"},
    {".fif", "application/fractals"},
    {".gif", "image/gif"},
    {".gz", "application/x-gzip"},
    {".hqx", "application/mac-binhex40"},
    {".hta", "application/hta"},
    {".htc", "text/x-component"},
    {".html", "text/html"},
    {".htt", "text/webviewhtml"},
    {".ico", "image/x-icon"},
    {".ins", "application/x-internet-signup"},
    {".ivf", "video/x-ivf"},
    {".jpeg", "image/jpeg"},
    {".jpg", "image/jpeg"},
    {".latex", "application/x-latex"},
    {".lsx", "video/x-la-asf"},
    {".m3u", "audio/x-mpegurl"},
    {".man", "application/x-troff-man"},
    {".mid", "audio/mid"},
    {".movie", "video/x-sgi-movie"},
    {".mp2", "video/x-mpeg"},
    {".mp3", "audio/mpeg"},
    {".mpeg", "video/mpeg"},
    {".nix", "application/x-mix-transfer"},
    {".p10", "application/pkcs10"},
    {".p12", "application/x-pkcs12"},
    {".p7m", "application/pkcs7-mime"},
    {".p7r", "application/x-pkcs7-certreqresp"},
    {".p7s", "application/pkcs7-signature"},
    {".pko", "application/vnd.ms-pki.pko"},
    {".png", "image/png"},
    {".ppt", "application/vnd.ms-powerpoint"},
    {".ps", "application/postscript"},
    {".qt", "video/quicktime"},
    {".ram", "audio/x-pn-realaudio"},
    {".sit", "application/x-stuffit"},
    {".spc", "application/x-pkcs7-certificates"},
    {".spl", "application/futuresplash"},
    {".sst", "application/vnd.ms-pki.certstore"},
    {".stl", "application/vnd.ms-pki.stl"},
    {".swf", "application/x-shockwave-flash"},
    {".tar", "application/x-tar"},
    {".tgz", "application/x-compressed"},
    {".tiff", "image/tiff"},
    {".txt", "text/plain"},
    {".vcf", "text/vcard"},
    {".wav", "audio/x-wav"},
    {".wsc", "text/scriptlet"},
    {".xbm", "image/x-xbitmap"},
    {".xml", "application/xml"},
    {".z", "application/x-compress"},
    {".zip", "application/x-zip-compressed"},
};

}  // namespace

void AssertionFailed(const char* source, int line) {
    // Turns a failed assertion into an exception that carries the source tag and line.
    throw CError(CError::kAssertionFailed, source, line);
}

int StrCompareI(const char* a, const char* b, bool prefix) {
    // A null string sorts before any other string, and two nulls are equal.
    if (a == nullptr || b == nullptr) return a == b ? 0 : (a == nullptr ? -1 : 1);
    // In prefix mode only b's length is compared when a is at least as long, so "Hello" against
    // "he" gives 0. Otherwise the loop runs until a terminator or a difference.
    size_t limit = prefix && strlen(a) >= strlen(b) ? strlen(b) : SIZE_MAX;
    for (size_t i = 0; i < limit; ++i) {
        // Equal bytes need no case folding.
        if (a[i] == b[i]) {
            // Both strings end at the same place, so they are equal.
            if (a[i] == '\0') return 0;
            continue;
        }
        // A terminator on only one side gives a nonzero difference, so the shorter string sorts
        // first; "abc" against "ABD" gives 'c' - 'd' = -1.
        const int difference = Lower(a[i]) - Lower(b[i]);
        if (difference != 0) return difference;
    }
    return 0;
}

char* StrLower(char* text) {
    // ASCII letters only; other bytes are unchanged.
    for (char* p = text; p != nullptr && *p != '\0'; ++p) *p = static_cast<char>(Lower(*p));
    return text;
}

char* StrUpper(char* text) {
    for (char* p = text; p != nullptr && *p != '\0'; ++p) {
        *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
    }
    return text;
}

char* StrReverse(char* text) {
    if (text == nullptr) return nullptr;
    // Swaps pairs from both ends towards the middle.
    for (char *left = text, *right = text + strlen(text) - 1; left < right; ++left, --right) {
        char c = *left;
        *left = *right;
        *right = c;
    }
    return text;
}

bool HasMarkers(const CMyStr& text) {
    // Searches the full stored length, so bytes after an embedded NUL are checked too.
    const size_t length = static_cast<size_t>(text.GetLength());
    return memchr(text.c_str(), kMarkerOpen, length) != nullptr ||
           memchr(text.c_str(), kMarkerClose, length) != nullptr;
}

CMyStr WithoutMarkers(const CMyStr& text) {
    // Text without markers is returned as it stands, without a byte-by-byte copy.
    if (!HasMarkers(text)) return text;
    std::string kept;
    kept.reserve(static_cast<size_t>(text.GetLength()));
    for (int i = 0; i < text.GetLength(); ++i) {
        if (text[i] != kMarkerOpen && text[i] != kMarkerClose) kept += text[i];
    }
    // The explicit length keeps any embedded NUL bytes.
    return CMyStr(kept.data(), static_cast<int>(kept.size()));
}

int32_t NameHash(const char* name) {
    uint32_t hash = 0;
    for (const char* p = name; p != nullptr && *p != '\0'; ++p) {
        // Each byte is folded to lower case, so names differing only in case hash alike. "ab"
        // gives 97 * 33 + 98 = 3299. Bytes of 0x80 and above enter as negative values that wrap in
        // unsigned arithmetic.
        hash = hash * 33 + static_cast<uint32_t>(static_cast<signed char>(Lower(*p)));
    }
    return static_cast<int32_t>(hash);
}

double RoundTo(double value, int decimals) {
    // Printing decides the rounding, so 2.675 (really 2.67499...) gives 2.67;
    // a field width would only add blanks, which atof skips.
    CMyStr text;
    // Negative decimal counts round to a whole number.
    text.Format("%.*f", decimals < 0 ? 0 : decimals, value);
    // The printed, already rounded text is parsed back into a double.
    return atof(text);
}

int64_t DecimalToInt64(const char* text) {
    // Unsigned arithmetic makes overflow wrap instead of being undefined.
    uint64_t value = 0;
    for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
        value = value * 10 + (*p >= '0' && *p <= '9' ? static_cast<uint64_t>(*p - '0') : 0);
    }
    return static_cast<int64_t>(value);
}

CMyStr Int64ToText(int64_t value, int base) {
    // The digit string has 16 symbols, so only bases 2 to 16 are possible.
    MY_ASSERT(base >= 2 && base <= 16, kSource);
    // Base 2 needs up to 64 digits, plus a sign and the terminator.
    char digits[72];
    char* p = digits + sizeof digits;
    *--p = '\0';
    // Negating in unsigned arithmetic also covers INT64_MIN, whose magnitude does not fit in
    // int64_t.
    uint64_t magnitude =
        value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
        *--p = "0123456789abcdef"[magnitude % static_cast<unsigned>(base)];
        magnitude /= static_cast<unsigned>(base);
    } while (magnitude != 0);
    if (value < 0) *--p = '-';
    return CMyStr(p);
}

// Bytes below 0x80 pass through; the upper half is looked up in the table.
unsigned char DosToLatinByte(unsigned char c) { return c < 0x80 ? c : kDosToLatin[c - 0x80]; }

void DosToLatin(char* data, int length) {
    // Converts in place, one byte to one byte, so the length never changes; null data or a length
    // of 0 or less changes nothing.
    for (int i = 0; data != nullptr && i < length; ++i) {
        data[i] = static_cast<char>(DosToLatinByte(static_cast<unsigned char>(data[i])));
    }
}

CMyStr DosToUtf8(const char* data, int length) {
    std::string text;
    for (int i = 0; data != nullptr && i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        // Bytes above 0x7F become two or three UTF-8 bytes, so the result can be longer than the
        // input.
        AppendUtf8(text, c < 0x80 ? c : kDosToUnicode[c - 0x80]);
    }
    return CMyStr(text.data(), static_cast<int>(text.size()));
}

const char* ContentTypeOf(const char* fileName) {
    // A null file name is treated as an empty one.
    const char* name = fileName == nullptr ? "" : fileName;
    const char* dot = strrchr(name, '.');
    // The text after the last dot is the extension ("report.tar.gz" gives ".gz"). A name without a
    // dot is itself taken as the extension ("z" gives ".z").
    CMyStr extension = dot != nullptr ? CMyStr(dot) : "." + CMyStr(name);
    for (const ContentType& entry : kContentTypes) {
        // Compared ignoring case, so "PHOTO.JPG" gives image/jpeg.
        if (StrCompareI(extension, entry.extension) == 0) return entry.type;
    }
    // Unknown and empty extensions get the generic binary type.
    return "application/octet-stream";
}

const char* CompilerName() { return "GNU C++ Compiler"; }

CMyStr OsDescription() {
    struct utsname names;
    // A fixed name stands in when uname fails.
    if (uname(&names) != 0) return "Linux";
    CMyStr text;
    // Reads "sysname release.version (machine)".
    text.Format("%s %s.%s (%s)", names.sysname, names.release, names.version, names.machine);
    return text;
}

int32_t ClockMilliseconds() {
    struct timespec now;
    // Wall-clock time, which jumps when the system clock is set.
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t milliseconds =
        static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec / 1000000);
    // Only the low 32 bits are kept, so the value wraps about every 49.7 days (2^32 ms) and has no
    // meaning as a date.
    return static_cast<int32_t>(static_cast<uint32_t>(milliseconds));
}

int LastErrno() { return errno; }

int ThreadId() { return static_cast<int>(getpid()); }

// 0x1234 becomes 0x3412.
uint16_t Swap16(uint16_t value) { return __builtin_bswap16(value); }

uint32_t Swap32(uint32_t value) { return __builtin_bswap32(value); }

// Returns the value after the change.
int IncrementCounter(int& counter) { return ++counter; }

int DecrementCounter(int& counter) { return --counter; }

int SelectDateFormat(int index) {
    MY_ASSERT(index >= 0 && index < kDateFormatCount, kSource);
    // The previous index is returned so a caller can restore it.
    int previous = g_dateFormat;
    g_dateFormat = index;
    return previous;
}

int CurrentDateFormat() { return g_dateFormat; }

void SetProgramPath(const char* path) { ProgramPathStore() = path; }

const char* ProgramPath() { return ProgramPathStore(); }

bool FileExists(const char* path) {
    struct stat status;
    // stat succeeds for any existing path, directories included; a null path or any stat failure
    // gives false.
    return path != nullptr && stat(path, &status) == 0;
}

CMyStr RandomId() {
    unsigned char bytes[16] = {};
    size_t got = 0;
    // getrandom may return fewer bytes than asked for, so the loop continues until all 16 are
    // filled.
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        // An interrupted call (EINTR) is retried; any other failure fails the assertion.
        MY_ASSERT(n > 0 || errno == EINTR, kSource);
        if (n > 0) got += static_cast<size_t>(n);
    }
    CMyStr id;
    // Two lowercase hex digits per byte give a 32-character identifier.
    for (unsigned char byte : bytes) id += CMyStr().Format("%02x", byte);
    return id;
}
