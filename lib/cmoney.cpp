/*
 * Turns decimal text into a whole number of hundredths and back. Parse reads an optional minus,
 * digits, and an optional point with one or two digits. Text prints the hundredths with exactly
 * two places.
 */
#include "cmoney.h"

#include <cctype>
#include <cinttypes>

namespace {

// Fifteen digits keep whole * 100 below 10^17, well inside the int64_t range.
constexpr int kMaxWholeDigits = 15;

// Reads the digits at text into value; the number of digits read.
int ReadDigits(const char*& text, int64_t& value) {
    int count = 0;
    for (; isdigit(static_cast<unsigned char>(*text)); ++text, ++count)
        value = value * 10 + (*text - '0');
    return count;
}

}  // namespace

bool CMoney::Parse(const char* text, CMoney& amount) {
    if (text == nullptr) return false;
    const bool negative = *text == '-';
    if (negative) ++text;
    int64_t whole = 0;
    const int wholeDigits = ReadDigits(text, whole);
    int64_t fraction = 0;
    int places = 0;
    if (*text == '.') {
        ++text;
        places = ReadDigits(text, fraction);
        if (places == 0) return false;
    }
    if (*text != '\0' || wholeDigits == 0 || wholeDigits > kMaxWholeDigits || places > 2)
        return false;
    // One place counts as tenths: "12.5" gives 12 * 100 + 5 * 10 = 1250, and "-3.07" gives 307
    // before the sign is applied.
    const int64_t cents = whole * 100 + (places == 1 ? fraction * 10 : fraction);
    amount = CMoney(negative ? -cents : cents);
    return true;
}

CMyStr CMoney::Text() const {
    // The size is taken in unsigned arithmetic, so even the most negative int64_t has one. For
    // example, -307 becomes 307 and is printed as "3" and "07" after the "-".
    const uint64_t size = m_cents < 0 ? 0 - static_cast<uint64_t>(m_cents) : m_cents;
    return CMyStr().Format("%s%" PRIu64 ".%02" PRIu64, m_cents < 0 ? "-" : "", size / 100,
                           size % 100);
}
