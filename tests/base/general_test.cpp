/*
 * Tests the free helpers from general.h: case-insensitive comparison, in-place case changes and
 * reversal, name hashing, rounding, decimal and integer text conversion, DOS byte conversion,
 * content types by file extension, platform texts, the millisecond clock, date-format selection,
 * the program path, and MY_ASSERT. The date format and the program path are process-wide state, so
 * DateFormatSelector selects format 4 again when it ends.
 */
#include "general.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "cerror.h"

namespace {

// Only the sign of StrCompareI's result is compared, not its size.
int Sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

// A null text sorts before any text. With prefix set, only b's length is compared when a is
// longer; when a is shorter, the whole texts decide.
TEST(GeneralTest, StrCompareI) {
    struct Case {
        const char* a;
        const char* b;
        bool prefix;
        int sign;
    } cases[] = {
        {nullptr, nullptr, false, 0},
        {nullptr, "a", false, -1},
        {"a", nullptr, false, 1},
        {"Action", "ACTION", false, 0},
        {"abc", "abd", false, -1},
        {"abc", "ab", false, 1},
        {"ab", "abc", false, -1},
        {"application/x-www-form-urlencoded; charset=UTF-8", "application/x-www-form-urlencoded",
         true, 0},
        {"application/x-www-form-urlencoded; charset=UTF-8", "application/x-www-form-urlencoded",
         false, 1},
        {"ab", "abc", true, -1},  // a shorter than b: the whole texts count
        {"ABCD", "abx", true, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sign(StrCompareI(c.a, c.b, c.prefix)), c.sign)
            << (c.a ? c.a : "null") << " / " << (c.b ? c.b : "null") << " prefix " << c.prefix;
    }
}

// All three calls work in place on the same array and return it, so each call sees the previous
// call's result.
TEST(GeneralTest, InPlaceCaseAndReverse) {
    char text[] = "MiXed 1";
    EXPECT_STREQ(StrLower(text), "mixed 1");
    EXPECT_STREQ(StrUpper(text), "MIXED 1");
    EXPECT_STREQ(StrReverse(text), "1 DEXIM");
    char empty[] = "";
    EXPECT_STREQ(StrReverse(empty), "");
    EXPECT_EQ(StrLower(nullptr), nullptr);
    EXPECT_EQ(StrUpper(nullptr), nullptr);
    EXPECT_EQ(StrReverse(nullptr), nullptr);
}

// The hash is h * 33 + byte on lower-cased text: "ab" gives 97 * 33 + 98 = 3299. Bytes are taken
// as signed chars, so 0xE4 adds -28.
TEST(GeneralTest, NameHash) {
    EXPECT_EQ(NameHash("a"), 97);
    EXPECT_EQ(NameHash("ab"), 97 * 33 + 98);
    EXPECT_EQ(NameHash("Action"), NameHash("ACTION"));
    EXPECT_EQ(NameHash("\xe4"), -28) << "bytes count signed";
    EXPECT_EQ(NameHash(""), 0);
    EXPECT_EQ(NameHash(nullptr), 0);
    // 32-bit wrap-around: a long name must still hash the same both ways.
    std::string longName(100, 'z');
    EXPECT_EQ(NameHash(longName.c_str()), NameHash(std::string(100, 'Z').c_str()));
}

// Exact halves such as 2.5 and 0.125 go to the even digit. 2.675 and 1.005 round down because
// their binary values lie just below the half.
TEST(GeneralTest, RoundTo) {
    struct Case {
        double value;
        int decimals;
        double expected;
    } cases[] = {
        {2.675, 2, 2.67}, {1.005, 2, 1.0},   {2.5, 0, 2.0},          {-1.236, 2, -1.24},
        {0.125, 2, 0.12}, {19.999, 2, 20.0}, {1234.5678, 1, 1234.6}, {7.0, 3, 7.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(RoundTo(c.value, c.decimals), c.expected)
            << c.value << " to " << c.decimals;
    }
}

// Every non-digit character counts as a 0 digit, so "12a4" gives 1204 and "-5" gives 05, which is
// 5. No sign is read.
TEST(GeneralTest, DecimalToInt64) {
    struct Case {
        const char* text;
        int64_t expected;
    } cases[] = {
        {"12a4", 1204}, {"0", 0},  {"", 0},
        {nullptr, 0},   {"-5", 5}, {"9223372036854775807", INT64_MAX},
        {"007", 7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecimalToInt64(c.text), c.expected) << (c.text ? c.text : "null");
    }
}

// Letters above 9 are lower case, and INT64_MIN must come out whole even though its negation does
// not fit in int64_t.
TEST(GeneralTest, Int64ToText) {
    struct Case {
        int64_t value;
        int base;
        const char* expected;
    } cases[] = {
        {0, 10, "0"},
        {-42, 10, "-42"},
        {255, 16, "ff"},
        {5, 2, "101"},
        {INT64_MAX, 10, "9223372036854775807"},
        {INT64_MIN, 10, "-9223372036854775808"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(Int64ToText(c.value, c.base).c_str(), c.expected) << c.value;
    }
}

// Bytes below 0x80 pass through unchanged. DosToLatin converts in place over the length it is
// given.
TEST(GeneralTest, DosToLatin) {
    struct Case {
        unsigned char dos;
        unsigned char latin;
    } cases[] = {
        {0x41, 0x41}, {0x7F, 0x7F}, {0x80, 0xC7}, {0x81, 0xFC}, {0x84, 0xE4}, {0x8E, 0xC4},
        {0x94, 0xF6}, {0x99, 0xD6}, {0x9A, 0xDC}, {0xE1, 0xDF}, {0xD5, 0x80}, {0xFF, 0xA0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DosToLatinByte(c.dos), c.latin) << std::hex << int{c.dos};
    }
    // 0x65 is written as an escape because a literal e right after \xe1 would be read as part of
    // that hex escape.
    char text[] = "Gr\x94\xe1\x65 \x84";
    DosToLatin(text, static_cast<int>(strlen(text)));
    EXPECT_STREQ(text, "Gr\xf6\xdf\x65 \xe4");
}

// ASCII passes through unchanged; every other byte becomes a two- or three-byte UTF-8 sequence.
// Strings are split where an escape is followed by a hex letter.
TEST(GeneralTest, DosToUtf8) {
    struct Case {
        const char* dos;
        const char* utf8;
    } cases[] = {
        {"plain", "plain"},
        {"Gr\x94\xe1\x65 \x84",
         "Gr\xC3\xB6\xC3\x9F"
         "e \xC3\xA4"},
        {"\xC9\xCD\xBB", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"},
        {"\xE3r\xFD", "\xCF\x80r\xC2\xB2"},
        {"\xFF", "\xC2\xA0"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(DosToUtf8(c.dos, static_cast<int>(strlen(c.dos))).c_str(), c.utf8) << c.dos;
    }
}

// Extensions are matched regardless of case, and only the last one counts. A trailing dot, an
// empty name or null gives application/octet-stream.
TEST(GeneralTest, ContentTypeOf) {
    struct Case {
        const char* name;
        const char* type;
    } cases[] = {
        {"readme", "application/octet-stream"},
        {"PHOTO.JPG", "image/jpeg"},
        {"site.css", "text/css"},
        {"favicon.ico", "image/x-icon"},
        {"card.vcf", "text/vcard"},
        {"icon.xbm", "image/x-xbitmap"},
        {"page.html", "text/html"},
        {"data.xml", "application/xml"},
        {"sound.wav", "audio/x-wav"},
        {"archive.tar.gz", "application/x-gzip"},
        {"old.Z", "application/x-compress"},
        {"z", "application/x-compress"},  // no dot: looked up as ".z"
        {"file.", "application/octet-stream"},
        {"", "application/octet-stream"},
        {nullptr, "application/octet-stream"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(ContentTypeOf(c.name), c.type) << (c.name ? c.name : "null");
    }
}

// OsDescription joins uname's fields as "sysname release.version (machine)"; ThreadId equals the
// process id here.
TEST(GeneralTest, PlatformTexts) {
    EXPECT_STREQ(CompilerName(), "GNU C++ Compiler");
    struct utsname names;
    ASSERT_EQ(uname(&names), 0);
    std::string expected = std::string(names.sysname) + " " + names.release + "." + names.version +
                           " (" + names.machine + ")";
    EXPECT_EQ(std::string(OsDescription().c_str()), expected);
    EXPECT_EQ(Swap16(0x1234), 0x3412);
    EXPECT_EQ(Swap32(0x12345678u), 0x78563412u);
    int counter = 5;
    EXPECT_EQ(IncrementCounter(counter), 6);
    EXPECT_EQ(DecrementCounter(counter), 5);
    EXPECT_EQ(ThreadId(), static_cast<int>(getpid()));
}

// Both values are wall-clock milliseconds cut to 32 bits. measured is read second, so the unsigned
// difference is small even across a wrap, while a clock that ran behind would give a huge value
// and fail.
TEST(GeneralTest, ClockMilliseconds) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    uint32_t expected = static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000 +
                                              static_cast<uint64_t>(now.tv_nsec / 1000000));
    uint32_t measured = static_cast<uint32_t>(ClockMilliseconds());
    EXPECT_LT(measured - expected, 1000u);
}

// SelectDateFormat returns the previous format and accepts only 0 to 8. Any other index throws
// code 55 with a location in lib/general and leaves the current format as it was.
TEST(GeneralTest, DateFormatSelector) {
    EXPECT_EQ(CurrentDateFormat(), 4) << "the default";
    EXPECT_EQ(SelectDateFormat(0), 4);
    EXPECT_EQ(SelectDateFormat(8), 0);
    EXPECT_EQ(CurrentDateFormat(), 8);
    for (int invalid : {-1, 9, 100}) {
        try {
            SelectDateFormat(invalid);
            ADD_FAILURE() << invalid << " accepted";
        } catch (const CError& error) {
            EXPECT_EQ(error.GeneralCode(), 55);
            EXPECT_EQ(error.Location().Find("FILE: lib/general, LINE: "), 0);
        }
    }
    EXPECT_EQ(SelectDateFormat(4), 8) << "a rejected index changes nothing";
}

// A null path is stored as the empty string; FileExists is also true for a directory.
TEST(GeneralTest, ProgramPathAndFiles) {
    SetProgramPath("/srv/cgi-bin/shop.cgi");
    EXPECT_STREQ(ProgramPath(), "/srv/cgi-bin/shop.cgi");
    SetProgramPath(nullptr);
    EXPECT_STREQ(ProgramPath(), "");
    EXPECT_TRUE(FileExists("/"));
    EXPECT_FALSE(FileExists("/nonexistent/file"));
    EXPECT_FALSE(FileExists(nullptr));
}

TEST(GeneralTest, AssertionFailedThrowsCode55) {
    // MY_ASSERT sits two lines below, so its __LINE__ is the line number the location text must
    // carry.
    const int line = __LINE__ + 2;
    try {
        MY_ASSERT(1 + 1 == 3, "lib/sample");
        FAIL() << "no error";
    } catch (const CError& error) {
        EXPECT_EQ(error.GeneralCode(), CError::kAssertionFailed);
        EXPECT_STREQ(error.GeneralText().c_str(), "Assertion failed");
        CMyStr expected;
        expected.Format("FILE: lib/sample, LINE: %d", line);
        EXPECT_EQ(error.Location(), expected);
    }
}

}  // namespace
