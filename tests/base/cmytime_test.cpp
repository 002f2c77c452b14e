/*
 * Tests CMyTime end to end: parsing date and time text, rendering in each of the nine date formats
 * and reading that text back, GMT renderings that ignore the local zone, zone-dependent local
 * renderings, construction from calendar fields, errors for impossible fields, and the current
 * clock. The fixture pins TZ to a zone with daylight saving and selects date format 4 before each
 * test, then puts both back. LocalFields turns a CMyTime into calendar numbers through GetLocal,
 * and ExpectFields compares all six of them. Tests that change the zone or the format rely on the
 * fixture to undo it.
 */
#include "cmytime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "cerror.h"
#include "general.h"

namespace {

// Runs each test in a zone with daylight saving and in date format 4, and
// puts the previous zone and format back afterwards.
class CMyTimeTest : public testing::Test {
protected:
    // The TZ text is copied into m_zone before SetZone runs, because setenv may replace the
    // storage that getenv's pointer refers to.
    void SetUp() override {
        const char* zone = std::getenv("TZ");
        m_hadZone = zone != nullptr;
        if (m_hadZone) m_zone = zone;
        SetZone("CET-1CEST,M3.5.0,M10.5.0/3");
        // SelectDateFormat returns the format that was active before, so m_format holds the value
        // TearDown must put back.
        m_format = SelectDateFormat(4);
    }
    void TearDown() override {
        SelectDateFormat(m_format);
        // Without an earlier TZ the variable is removed rather than set to an empty value, so the
        // C library falls back to its default zone again.
        if (m_hadZone) {
            setenv("TZ", m_zone.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        // tzset makes the C library read TZ again; without it, later local-time conversions could
        // keep using the test zone.
        tzset();
    }
    // Tests can switch zones partway through; tzset has to follow setenv for the change to take
    // effect.
    static void SetZone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }

private:
    bool m_hadZone = false;
    std::string m_zone;
    int m_format = 4;
};

struct Fields {
    int year, month, day, hour, minute, second;
};

// tm counts years from 1900 and months from 0, so tm_year 102 and tm_mon 4 become 2002 and 5. A
// failed GetLocal is recorded but the fields are still returned.
Fields LocalFields(const CMyTime& time) {
    struct tm local = {};
    EXPECT_TRUE(time.GetLocal(local));
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
            local.tm_hour,        local.tm_min,     local.tm_sec};
}

void ExpectFields(const CMyTime& time, const Fields& expected) {
    Fields got = LocalFields(time);
    EXPECT_EQ(got.year, expected.year);
    EXPECT_EQ(got.month, expected.month);
    EXPECT_EQ(got.day, expected.day);
    EXPECT_EQ(got.hour, expected.hour);
    EXPECT_EQ(got.minute, expected.minute);
    EXPECT_EQ(got.second, expected.second);
}

// Without a time the result is 06:00:00. Two-digit years land in 20xx, so 99 gives 2099. 12 PM
// stays 12, while 12 AM becomes hour 0. A time without seconds gets second 0.
TEST_F(CMyTimeTest, ParsesDatesAndTimesInFormat4) {
    struct Case {
        const char* date;
        const char* time;
        Fields expected;
    } cases[] = {
        {"1.5.2002", nullptr, {2002, 5, 1, 6, 0, 0}},
        {"01.05.2002", nullptr, {2002, 5, 1, 6, 0, 0}},
        {"31.12.99", nullptr, {2099, 12, 31, 6, 0, 0}},
        {"15.1.2003", "09:05:07", {2003, 1, 15, 9, 5, 7}},
        {"01.05.2002", "01:30:00 PM", {2002, 5, 1, 13, 30, 0}},
        {"01.05.2002", "01:30:00 pm", {2002, 5, 1, 13, 30, 0}},
        {"01.05.2002", "12:15:00 PM", {2002, 5, 1, 12, 15, 0}},
        {"01.05.2002", "12:15:00 AM", {2002, 5, 1, 0, 15, 0}},
        {"01.05.2002", "11:15:00 AM", {2002, 5, 1, 11, 15, 0}},
        {"01.05.2002", "23:59:58", {2002, 5, 1, 23, 59, 58}},
        {"01.05.2002", "12:30", {2002, 5, 1, 12, 30, 0}},
        {"01.05.2002", "9:05", {2002, 5, 1, 9, 5, 0}},
        {"1.5.02", nullptr, {2002, 5, 1, 6, 0, 0}},
        {"29.02.2024", nullptr, {2024, 2, 29, 6, 0, 0}},
        {"29.02.2000", nullptr, {2000, 2, 29, 6, 0, 0}},
        {"31.01.2024", nullptr, {2024, 1, 31, 6, 0, 0}},
        {"30.04.2024", nullptr, {2024, 4, 30, 6, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.date) + " " + (c.time ? c.time : "(no time)"));
        // Starting from 0 means every checked field comes from Parse alone.
        CMyTime time(0);
        EXPECT_TRUE(time.Parse(c.date, c.time));
        ExpectFields(time, c.expected);
    }
}

// Rejected dates include day 0, month 0 or 13, year 0000 or 1850, a missing year, February 30 or
// 31, February 29 in 2023 and in 2100 (not leap years), and the 31st of April or November.
TEST_F(CMyTimeTest, UnusableDateLeavesValueUnchanged) {
    const char* dates[] = {"00.05.2002", "01.00.2002", "01.05.0000", "",           "abc",
                           "32.05.2002", "01.13.2002", "01.05.1850", "1.5",        "31.02.2024",
                           "30.02.2024", "29.02.2023", "29.02.2100", "31.04.2024", "31.11.2024"};
    for (const char* date : dates) {
        SCOPED_TRACE(date);
        CMyTime time(123456);
        EXPECT_FALSE(time.Parse(date, "10:00:00"));
        // A failed Parse must not touch the value, so 123456 survives.
        EXPECT_EQ(time.GetTime(), 123456);
    }
}

// Passing true as the third argument makes Parse read the YYYY-MM-DD form that IsoTimestamp
// writes, even while format 0 (MM/DD/YYYY) is selected.
TEST_F(CMyTimeTest, SqlFormReadsBackWhatIsoTimestampWrote) {
    SelectDateFormat(0);
    CMyTime time(0);
    ASSERT_TRUE(time.Parse("2002-07-14", "10:20:30", true));
    EXPECT_EQ(time.IsoTimestamp(), "2002-07-14 10:20:30");
    ASSERT_TRUE(time.Parse("2002-01-14", nullptr, true));
    EXPECT_EQ(time.IsoTimestamp(), "2002-01-14 06:00:00");
}

// Formats 0 and 7 write a 12-hour clock with AM/PM; the others write 24-hour time. Parsing each
// rendering must give back the same time_t.
TEST_F(CMyTimeTest, EachFormatRendersItsLayoutAndParsesItBack) {
    struct Case {
        int format;
        const char* date;
        const char* time;
    } cases[] = {
        {0, "05/01/2002", "01:30:05 PM"}, {1, "20020501", "13:30:05"},
        {2, "01/05/2002", "13:30:05"},    {3, "01/05/2002", "13:30:05"},
        {4, "01.05.2002", "13:30:05"},    {5, "01-05-2002", "13:30:05"},
        {6, "2002/05/01", "13:30:05"},    {7, "05-01-2002", "01:30:05 PM"},
        {8, "2002-05-01", "13:30:05"},
    };
    // Fields are taken as local time in the fixture zone, so this is 13:30:05 summer time.
    CMyTime written(2002, 5, 1, 13, 30, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        SelectDateFormat(c.format);
        EXPECT_EQ(written.DateText(), c.date);
        EXPECT_EQ(written.TimeText(), c.time);
        CMyTime read(0);
        EXPECT_TRUE(read.Parse(c.date, c.time));
        EXPECT_EQ(read.GetTime(), written.GetTime());
    }
}

// These zones lie on both sides of UTC, and three of them have daylight saving; 1020256205 is
// 12:30:05 UTC in every one.
TEST_F(CMyTimeTest, GmtRenderingsIgnoreTheLocalZone) {
    const char* zones[] = {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0",
                           "NZST-12NZDT,M9.5.0,M4.1.0/3"};
    for (const char* zone : zones) {
        SCOPED_TRACE(zone);
        SetZone(zone);
        EXPECT_EQ(CMyTime(0).CookieExpiry(), "Thu, 01-Jan-1970 00:00:00 GMT");
        EXPECT_EQ(CMyTime(0).MailDate(), "Thu, 01 Jan 1970 00:00:00 -0000");
        EXPECT_EQ(CMyTime(1020256205).CookieExpiry(), "Wed, 01-May-2002 12:30:05 GMT");
    }
}

TEST_F(CMyTimeTest, LocalRenderingsFollowTheZone) {
    CMyTime time(1020256205);  // 2002-05-01 12:30:05 UTC, 14:30:05 summer time
    EXPECT_EQ(time.IsoDate(), "2002-05-01");
    EXPECT_EQ(time.IsoTimestamp(), "2002-05-01 14:30:05");
    EXPECT_EQ(time.DateText(), "01.05.2002");
    EXPECT_EQ(time.TimeText(), "14:30:05");
}

// Years below 100 get 2000 added (99 becomes 2099, 2 becomes 2002); four-digit years are kept as
// given.
TEST_F(CMyTimeTest, CalendarFieldsTakeTwoDigitYearsAs20xx) {
    ExpectFields(CMyTime(99, 12, 31, 23, 0, 0), {2099, 12, 31, 23, 0, 0});
    ExpectFields(CMyTime(2, 5, 1, 6, 0, 0), {2002, 5, 1, 6, 0, 0});
    ExpectFields(CMyTime(1999, 2, 28, 0, 0, 1), {1999, 2, 28, 0, 0, 1});
}

// Unlike Parse, which returns false, the field constructor throws a CError whose location names
// lib/cmytime.
TEST_F(CMyTimeTest, InvalidCalendarFieldsAreAssertionErrors) {
    struct Case {
        int year, month, day;
    } cases[] = {{2002, 0, 1}, {2002, 13, 1}, {2002, 5, 0},  {2002, 5, 32},
                 {1850, 5, 1}, {2024, 2, 30}, {2023, 2, 29}, {2024, 6, 31}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
        try {
            CMyTime time(c.year, c.month, c.day, 0, 0, 0);
            // This line is reached only when the constructor did not throw.
            ADD_FAILURE() << "no error for " << time.GetTime();
        } catch (const CError& error) {
            EXPECT_EQ(error.GeneralCode(), CError::kAssertionFailed);
            EXPECT_NE(std::string(error.Location()).find("lib/cmytime"), std::string::npos);
        }
    }
}

// The value must lie between two readings of the clock. The lengths 10 and 8 match format 4's
// "01.05.2002" and "14:30:05".
TEST_F(CMyTimeTest, NowFollowsTheClock) {
    time_t before = std::time(nullptr);
    CMyTime now;
    EXPECT_GE(now.GetTime(), before);
    EXPECT_LE(now.GetTime(), std::time(nullptr));
    EXPECT_EQ(CMyTime::DateOfNow().GetLength(), 10);
    EXPECT_EQ(CMyTime::TimeOfNow().GetLength(), 8);
}

}  // namespace
