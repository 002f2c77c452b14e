#include "cmytime.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "general.h"

namespace {

// One row per date format: layouts and the byte offsets at which the parser
// looks for year, month and day. Time fields sit at 0, 3 and 6 in every format.
// A packed layout has no separators: its fields are read at their offsets
// without looking for the start of a run of digits.
struct DateFormat {
    const char* date;
    const char* time;
    int year;
    int month;
    int day;
    bool packed;
};

constexpr DateFormat kFormats[] = {
    {"%m/%d/%Y", "%I:%M:%S %p", 6, 0, 3, false}, {"%Y%m%d", "%H:%M:%S", 0, 4, 6, true},
    {"%d/%m/%Y", "%H:%M:%S", 6, 3, 0, false},    {"%d/%m/%Y", "%H:%M:%S", 6, 3, 0, false},
    {"%d.%m.%Y", "%H:%M:%S", 6, 3, 0, false},    {"%d-%m-%Y", "%H:%M:%S", 6, 3, 0, false},
    {"%Y/%m/%d", "%H:%M:%S", 0, 5, 8, false},    {"%m-%d-%Y", "%I:%M:%S %p", 6, 0, 3, false},
    {"%Y-%m-%d", "%H:%M:%S", 0, 5, 8, false},
};
constexpr int kSqlFormat = 8;
constexpr int kHourAt = 0;
constexpr int kMinuteAt = 3;
constexpr int kSecondAt = 6;

const DateFormat& FormatRow(int format) {
    MY_ASSERT(format < static_cast<int>(sizeof kFormats / sizeof kFormats[0]), "lib/cmytime");
    return kFormats[format < 0 ? CurrentDateFormat() : format];
}

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Where the number looked for at `position` starts: at the start of the run
// of digits that holds that position or ends just before it, so "1.5.2002"
// still yields 2002 for the year looked for at 6. Packed layouts read at the
// offset itself. A position past the end of the text finds no number, so the
// seconds of "12:30" are 0, not the minutes read again.
int NumberStart(const char* text, int position, bool packed) {
    int length = static_cast<int>(std::strlen(text));
    int i = position < length ? position : length;
    if (packed || position > length) return i;
    if (i > 0 && !IsDigit(text[i]) && IsDigit(text[i - 1])) --i;
    while (i > 0 && IsDigit(text[i]) && IsDigit(text[i - 1])) --i;
    return i;
}

// At most `maxDigits` characters from the start, ending before the first
// non-digit, converted with atoi (no digits give 0).
int ReadNumber(const char* text, int position, int maxDigits, bool packed = false) {
    const char* start = text + NumberStart(text, position, packed);
    char digits[8] = {0};
    for (int count = 0; count < maxDigits && start[count] != '\0'; ++count) {
        digits[count] = start[count];
        if (!IsDigit(start[count + 1])) break;
    }
    return std::atoi(digits);
}

bool HasMarker(const char* text, const char* upper, const char* lower) {
    return std::strstr(text, upper) != nullptr || std::strstr(text, lower) != nullptr;
}

// 12-hour texts: PM adds 12 except to 12 itself (noon); 12 AM is midnight.
int HourOf(const char* time) {
    int hour = ReadNumber(time, kHourAt, 2);
    if (HasMarker(time, "PM", "pm")) return hour == 12 ? 12 : hour + 12;
    if (hour == 12 && HasMarker(time, "AM", "am")) return 0;
    return hour;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// mktime would carry a day past the month's end into the next month, so
// 31.02. is refused here like any other invalid field.
bool FieldsValid(int year, int month, int day) {
    return month >= 1 && month <= 12 && year >= 1900 && day >= 1 && day <= DaysInMonth(year, month);
}

int FullYear(int year) { return year < 100 ? year + 2000 : year; }

// The calendar fields as a time value; -1 when mktime fails.
time_t MakeTime(int year, int month, int day, int hour, int minute, int second, int isDst) {
    struct tm fields = {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = isDst;
    return std::mktime(&fields);
}

}  // namespace

CMyTime::CMyTime() : m_time(std::time(nullptr)) {}

CMyTime::CMyTime(int year, int month, int day, int hour, int minute, int second, int isDst) {
    year = FullYear(year);
    MY_ASSERT(FieldsValid(year, month, day), "lib/cmytime");
    m_time = MakeTime(year, month, day, hour, minute, second, isDst);
    MY_ASSERT(m_time != -1, "lib/cmytime");
}

bool CMyTime::Parse(const char* date, const char* time, bool sqlForm) {
    if (date == nullptr) return false;
    const DateFormat& format = FormatRow(sqlForm ? kSqlFormat : -1);
    int year = ReadNumber(date, format.year, 4, format.packed);
    if (year == 0) return false;
    year = FullYear(year);
    int month = ReadNumber(date, format.month, 2, format.packed);
    int day = ReadNumber(date, format.day, 2, format.packed);
    if (!FieldsValid(year, month, day)) return false;
    int hour = 6, minute = 0, second = 0;
    if (time != nullptr) {
        hour = HourOf(time);
        minute = ReadNumber(time, kMinuteAt, 2);
        second = ReadNumber(time, kSecondAt, 2);
    }
    time_t value = MakeTime(year, month, day, hour, minute, second, -1);
    if (value == -1) return false;
    m_time = value;
    return true;
}

void CMyTime::SetNow() { m_time = std::time(nullptr); }

bool CMyTime::GetGmt(struct tm& fields) const { return gmtime_r(&m_time, &fields) != nullptr; }

bool CMyTime::GetLocal(struct tm& fields) const { return localtime_r(&m_time, &fields) != nullptr; }

CMyStr CMyTime::Render(const char* layout, bool gmt) const {
    struct tm fields = {};
    if (!(gmt ? GetGmt(fields) : GetLocal(fields))) return CMyStr();
    char buffer[128];
    size_t length = std::strftime(buffer, sizeof buffer, layout, &fields);
    return CMyStr(buffer, static_cast<int>(length));
}

CMyStr CMyTime::DateText() const { return Render(DateLayout(), false); }

CMyStr CMyTime::DateOfNow() { return CMyTime().DateText(); }

CMyStr CMyTime::TimeOfNow() { return CMyTime().TimeText(); }

CMyStr CMyTime::TimeText() const { return Render(TimeLayout(), false); }

CMyStr CMyTime::CookieExpiry() const { return Render("%a, %d-%b-%Y %H:%M:%S GMT", true); }

CMyStr CMyTime::MailDate() const { return Render("%a, %d %b %Y %H:%M:%S -0000", true); }

CMyStr CMyTime::IsoDate() const { return Render("%Y-%m-%d", false); }

CMyStr CMyTime::IsoTimestamp() const { return Render("%Y-%m-%d %H:%M:%S", false); }

const char* CMyTime::DateLayout(int format) { return FormatRow(format).date; }

const char* CMyTime::TimeLayout(int format) { return FormatRow(format).time; }
