// CMyStr, continued: the encodings (Base64, quoted-printable, URL, hex, HTML)
// and the field scrambler.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

#include "cmystr.h"
#include "general.h"

namespace {

constexpr const char kHexDigits[] = "0123456789ABCDEF";
constexpr const char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kBase64LineLength = 72;
// Prefix of scrambled values; XCrypt skips text that already carries it, so nothing is scrambled
// twice.
constexpr const char kScrambleMarker[] = ":-)";
constexpr int kScrambleMarkerLength = 3;
constexpr const char kScrambleKey[] = "tamrikelovunasperdiblocanrestuv";

// Lenient digit reading for URL escapes: lower case is accepted and any other character counts as
// 0, so "%zz" decodes to a zero byte.
int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

// The scrambler's digit reading: only 0-9 and A-F decode, anything else is 0.
unsigned char StrictHexValue(unsigned char c) {
    // Characters below '0' wrap around to a large value, and lower case lands above 15: 'a' (97)
    // gives 42, so it reads as 0.
    unsigned char value = static_cast<unsigned char>(c < ':' ? c - 48 : c - 55);
    return value > 15 ? 0 : value;
}

// Tab, line breaks, space, letters, underscore and '%' through '?' except '=' pass through
// unchanged; every other byte, '=' included, becomes an escape.
bool IsQpLiteral(unsigned char c) {
    if (c == '\t' || c == '\n' || c == '\r' || c == ' ') return true;
    if (c >= '%' && c <= '?') return c != '=';
    return (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z');
}

uint16_t RotateRight16(uint16_t value, unsigned count) {
    count &= 0xF;
    if (count == 0) return value;
    return static_cast<uint16_t>((value >> count) | (value << (16 - count)));
}

bool BeginsWithMarker(const CMyStr& text) {
    return text.GetLength() >= kScrambleMarkerLength &&
           memcmp(text.c_str(), kScrambleMarker, kScrambleMarkerLength) == 0;
}

void ScrambleWithKey(char* data, int length) {
    CMyStr::Scramble(reinterpret_cast<unsigned char*>(data), length, kScrambleKey,
                     static_cast<int>(sizeof kScrambleKey - 1));
}

// Writes the 4 Base64 characters of up to 3 bytes (count 1 to 3).
char* EncodeBase64Group(const unsigned char* in, int count, char* out) {
    // Bytes missing from a short final group stay zero and their output characters become '=', so
    // one byte yields two letters and "==".
    unsigned value = in[0] << 16;
    if (count > 1) value |= in[1] << 8;
    if (count > 2) value |= in[2];
    out[0] = kBase64Alphabet[(value >> 18) & 0x3F];
    out[1] = kBase64Alphabet[(value >> 12) & 0x3F];
    out[2] = count > 1 ? kBase64Alphabet[(value >> 6) & 0x3F] : '=';
    out[3] = count > 2 ? kBase64Alphabet[value & 0x3F] : '=';
    return out + 4;
}

int64_t Base64Length(int64_t inputLength) {
    // Every started group of 3 bytes gives 4 characters, and every started line adds a CRLF: 100
    // bytes give 136 characters on 2 lines, 140 in all.
    int64_t chars = (inputLength + 2) / 3 * 4;
    int64_t lines = (chars + kBase64LineLength - 1) / kBase64LineLength;
    return chars + 2 * lines;
}

}  // namespace

CMyStr& CMyStr::Base64Encode() {
    // total is exactly what the loop writes; empty input or a failed allocation leaves the string
    // empty.
    int64_t total = Base64Length(GetLength());
    CMyStr result;
    if (total == 0 || !TryAllocate(total, result)) {
        Empty();
        return *this;
    }
    const unsigned char* in = reinterpret_cast<const unsigned char*>(m_chars);
    char* out = result.m_chars;
    int lineFill = 0;
    for (int done = 0; done < GetLength(); done += 3) {
        out = EncodeBase64Group(in + done, std::min(3, GetLength() - done), out);
        lineFill += 4;
        // A line ends after 72 characters and after the final group, so non-empty output always
        // ends with CRLF.
        if (lineFill == kBase64LineLength || done + 3 >= GetLength()) {
            *out++ = '\r';
            *out++ = '\n';
            lineFill = 0;
        }
    }
    result.SetLength(static_cast<int>(total));
    Swap(result);
    return *this;
}

CMyStr& CMyStr::QPEncode() {
    int64_t encoded = 0;
    for (int i = 0; i < GetLength(); ++i) {
        // The first pass counts the bytes to escape so the result is allocated at its exact size,
        // each escape turning one byte into three.
        if (!IsQpLiteral(static_cast<unsigned char>(m_chars[i]))) ++encoded;
    }
    // With nothing to escape the string stays as it is; lines are never wrapped.
    if (encoded == 0) return *this;
    CMyStr result;
    if (!TryAllocate(GetLength() + 2 * encoded, result)) {
        Empty();
        return *this;
    }
    char* out = result.m_chars;
    for (int i = 0; i < GetLength(); ++i) {
        unsigned char c = static_cast<unsigned char>(m_chars[i]);
        if (IsQpLiteral(c)) {
            *out++ = static_cast<char>(c);
            continue;
        }
        *out++ = '=';
        *out++ = kHexDigits[c >> 4];
        *out++ = kHexDigits[c & 0xF];
    }
    result.SetLength(static_cast<int>(out - result.m_chars));
    Swap(result);
    return *this;
}

CMyStr& CMyStr::UrlDecode() {
    // Returns before MakePrivate when there is nothing to decode; decoding works in place because
    // out never passes in.
    if (Find('%') < 0 && Find('+') < 0) return *this;
    MakePrivate();
    int length = GetLength();
    int out = 0;
    for (int in = 0; in < length; ++in) {
        char c = m_chars[in];
        if (c == '+') {
            c = ' ';
        } else if (c == '%' && in + 2 < length) {
            c = static_cast<char>(HexValue(static_cast<unsigned char>(m_chars[in + 1])) * 16 +
                                  HexValue(static_cast<unsigned char>(m_chars[in + 2])));
            in += 2;
        } else if (c == '%') {
            // Too short to be an escape: the rest stays as it is.
            memmove(m_chars + out, m_chars + in, static_cast<size_t>(length - in));
            out += length - in;
            break;
        }
        m_chars[out++] = c;
    }
    SetLength(out);
    return *this;
}

CMyStr& CMyStr::HexEncode() {
    if (IsEmpty()) return *this;
    CMyStr result;
    char* out = result.GetBufferSetLength(GetLength() * 2);
    for (int i = 0; i < GetLength(); ++i) {
        unsigned char c = static_cast<unsigned char>(m_chars[i]);
        *out++ = kHexDigits[c >> 4];
        *out++ = kHexDigits[c & 0xF];
    }
    Swap(result);
    return *this;
}

CMyStr& CMyStr::HexDecode() {
    // An odd final character is dropped; pair i is read from 2i and 2i+1, never behind the write
    // position, so decoding in place works.
    int pairs = GetLength() / 2;
    MakePrivate();
    for (int i = 0; i < pairs; ++i) {
        // Only upper-case digits decode, as HexEncode writes them: "3c" gives 0x30 because 'c'
        // reads as 0.
        unsigned char high = StrictHexValue(static_cast<unsigned char>(m_chars[2 * i]));
        unsigned char low = StrictHexValue(static_cast<unsigned char>(m_chars[2 * i + 1]));
        m_chars[i] = static_cast<char>(high * 16 + low);
    }
    SetLength(pairs);
    return *this;
}

CMyStr& CMyStr::ConvertChars() {
    MakePrivate();
    DosToLatin(m_chars, GetLength());
    return *this;
}

CMyStr CMyStr::UrlEscape() const {
    CMyStr result;
    result.Reserve(GetLength());
    for (int i = 0; i < GetLength(); ++i) {
        const unsigned char c = static_cast<unsigned char>(m_chars[i]);
        // Letters, digits and "-_.~" stay; every other byte, space included, becomes "%XX" with
        // upper-case digits.
        if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            result += static_cast<char>(c);
            continue;
        }
        const char escape[] = {'%', kHexDigits[c >> 4], kHexDigits[c & 15], '\0'};
        result += escape;
    }
    return result;
}

CMyStr CMyStr::HtmlEscape() const {
    CMyStr result;
    result.Reserve(GetLength());
    for (int i = 0; i < GetLength(); ++i) {
        switch (m_chars[i]) {
            case '&':
                result += "&amp;";
                break;
            case '<':
                result += "&lt;";
                break;
            case '>':
                result += "&gt;";
                break;
            case '"':
                result += "&quot;";
                break;
            case '\'':
                result += "&#39;";
                break;
            default:
                result += m_chars[i];
        }
    }
    return result;
}

// ---- the field scrambler ----

CMyStr& CMyStr::XCrypt() {
    // Strings of two characters or fewer, and marked ones, are returned unchanged; Scramble itself
    // does nothing below length 2.
    if (GetLength() <= 2 || BeginsWithMarker(*this)) return *this;
    MakePrivate();
    ScrambleWithKey(m_chars, GetLength());
    // Hex makes the scrambled bytes printable: 5 characters become the marker plus 10 digits, 13
    // in all.
    HexEncode();
    *this = kScrambleMarker + *this;
    return *this;
}

CMyStr& CMyStr::XDecrypt() {
    // Text without the marker passes through as it is, so unscrambled values read back unchanged.
    if (!BeginsWithMarker(*this)) return *this;
    *this = SubStr(kScrambleMarkerLength + 1);
    HexDecode();
    MakePrivate();
    // The same call undoes XCrypt's scrambling, because the stream XORed into the data depends
    // only on the key and the position, not on the data.
    ScrambleWithKey(m_chars, GetLength());
    return *this;
}

void CMyStr::Scramble(unsigned char* data, int length, const char* key, int keyLength) {
    // The state is 16 bits wide on purpose: scrambled values stored earlier
    // must still unscramble, so lengths count modulo 65536.
    uint16_t dataLength = static_cast<uint16_t>(length);
    uint16_t keyLen = static_cast<uint16_t>(keyLength);
    if (dataLength < 2 || keyLen < 2) return;
    const unsigned char* k = reinterpret_cast<const unsigned char*>(key);
    // x is seeded from the key length and the first two key bytes, and y always starts at 0xAAAA,
    // so equal keys give equal streams.
    uint16_t x = static_cast<uint16_t>(keyLen ^ (k[0] + 256 * k[1]));
    uint16_t y = 0xAAAA;
    for (uint16_t i = 0; i < dataLength; ++i) {
        unsigned char plain = static_cast<unsigned char>(data[i] ^ k[i % keyLen]);
        x = static_cast<uint16_t>(x ^ (x >> 8));
        x = RotateRight16(x, x & 0xF);
        x = static_cast<uint16_t>((x ^ y) + 16);
        unsigned char b = 0;
        // count starts even, from 2 to 32, and falls by two per pass, so y is rotated by count-1,
        // count-3 down to 1: a start of 4 rotates by 3, then by 1.
        for (uint16_t count = static_cast<uint16_t>((x & 0x1E) + 2); count != 0; --count) {
            --count;
            y = RotateRight16(y, count);
            y = static_cast<uint16_t>(((y & 0xFF) << 8) | ((y >> 8) ^ 0xFF));
            y = static_cast<uint16_t>(RotateRight16(y, 15) ^ 0xAAAA);
            // b is y's low byte rotated left by one bit; it replaces that byte, and after the last
            // pass it is the stream byte.
            b = static_cast<unsigned char>(((y & 0xFF) << 1) | ((y & 0xFF) >> 7));
            y = static_cast<uint16_t>((y & 0xFF00) | b);
        }
        data[i] = static_cast<unsigned char>(b ^ plain);
    }
}
