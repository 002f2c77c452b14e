// CMyTime: one calendar second, held as seconds since the Unix epoch. Built
// from the clock, from calendar fields or by parsing date and time text in one
// of the nine date layouts (SelectDateFormat in general.h); renders itself in
// the fixed forms the log, cookies, mail and SQL need. Local time zone except
// for the GMT renderings.
#pragma once

#include <ctime>

#include "cmystr.h"

class CMyTime {
public:
    // The current time.
    CMyTime();
    explicit CMyTime(time_t value) : m_time(value) {}
    // Day 1 to the month's last, month 1..12, years below 100 mean 20xx;
    // invalid fields and a failing mktime are assertion errors naming
    // lib/cmytime.
    CMyTime(int year, int month, int day, int hour, int minute, int second, int isDst = -1);

    // Parses in the current date format, or with `sqlForm` in "%Y-%m-%d";
    // the time text "%H:%M:%S" may carry AM/PM. Daylight saving is left to
    // the system (isdst -1) in both forms, so a stored value reads back as it
    // was written. Without a time text the time is 06:00:00. A zero or out of
    // range year, month or day (29.02. only in leap years) leaves the value
    // unchanged; returns whether it was set.
    bool Parse(const char* date, const char* time = nullptr, bool sqlForm = false);

    time_t GetTime() const { return m_time; }
    void SetTime(time_t value) { m_time = value; }
    void SetNow();
    bool GetGmt(struct tm& fields) const;
    bool GetLocal(struct tm& fields) const;

    CMyStr DateText() const;  // date layout of the current format
    static CMyStr DateOfNow();
    static CMyStr TimeOfNow();  // time layout of the current format
    CMyStr TimeText() const;
    CMyStr CookieExpiry() const;  // "%a, %d-%b-%Y %H:%M:%S GMT"
    CMyStr MailDate() const;      // "%a, %d %b %Y %H:%M:%S -0000", GMT
    CMyStr IsoDate() const;       // "%Y-%m-%d"
    CMyStr IsoTimestamp() const;  // "%Y-%m-%d %H:%M:%S"

    // The date and time layouts of a format index 0..8; a negative index
    // means the current selector. Format 8 takes the 24-hour time layout.
    static const char* DateLayout(int format = -1);
    static const char* TimeLayout(int format = -1);

private:
    CMyStr Render(const char* layout, bool gmt) const;

    time_t m_time;
};
