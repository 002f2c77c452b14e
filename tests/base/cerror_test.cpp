/*
 * Tests CError. It maps general codes to fixed texts, falls back to errno and its system text for
 * codes outside the table, and keeps a file path as its description with errno as its OS code. Its
 * location reads "FILE: source, LINE: n". DumpToLog writes an eleven-line block for each error.
 * Each constructor reads errno, so the tests set errno right before constructing.
 */
#include "cerror.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "clogfile.h"
#include "cmytime.h"
#include "general.h"

namespace {

std::string Text(const CMyStr& text) { return std::string(text.c_str(), text.GetLength()); }

TEST(CErrorTest, GeneralTexts) {
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {1, "Argument error"},
        {10, "SEQUENCE error"},
        {21, "Open error"},
        {22, "Close error"},
        {34, "Data width error"},
        {41, "Lock Failure"},
        {42, "To many threads"},
        {43, "Reserved error number"},
        {44, "Reserved error number"},
        {50, "Access Violation"},
        {53, "Errorobject create error"},
        {54, "DynAlloc: PTR to DynData"},
        {55, "Assertion failed"},
    };
    for (const Case& c : cases) {
        CError error(c.code, "src", 1);
        EXPECT_EQ(error.GeneralCode(), c.code);
        EXPECT_EQ(error.SubCode(), 0);
        EXPECT_EQ(Text(error.GeneralText()), c.text) << c.code;
    }
}

TEST(CErrorTest, CodesOutsideTheTable) {
    struct Case {
        int code;
        int errnoValue;
        int generalCode;
        int subCode;
        std::string text;
    } cases[] = {
        {56, 0, 0, 0, "Unknown error"},
        {0, 0, 0, 0, "Unknown error"},
        {-3, 0, 0, 0, "Unknown error"},
        {56, ENOENT, ENOENT, CError::kSystemSubCode, strerror(ENOENT)},
        {0, EACCES, EACCES, CError::kSystemSubCode, strerror(EACCES)},
    };
    for (const Case& c : cases) {
        errno = c.errnoValue;
        CError error(c.code, "src", 1);
        EXPECT_EQ(error.GeneralCode(), c.generalCode) << c.code << "/" << c.errnoValue;
        EXPECT_EQ(error.SubCode(), c.subCode) << c.code << "/" << c.errnoValue;
        EXPECT_EQ(error.OsCode(), 0) << c.code << "/" << c.errnoValue;
        EXPECT_EQ(Text(error.GeneralText()), c.text) << c.code << "/" << c.errnoValue;
    }
}

TEST(CErrorTest, FileErrorCarriesPathAndErrno) {
    errno = EIO;
    // With a path, errno is kept as OsCode, the path becomes the description, and the severity is
    // 2.
    CError error(CError::kCloseError, "/tmp/shop.ini", "lib/cmyfile", 77);
    EXPECT_EQ(error.GeneralCode(), 22);
    EXPECT_EQ(Text(error.GeneralText()), "Close error");
    EXPECT_STREQ(error.Description(), "/tmp/shop.ini");
    EXPECT_EQ(error.OsCode(), EIO);
    EXPECT_EQ(Text(error.OsText()), strerror(EIO));
    EXPECT_EQ(error.Severity(), 2);
    EXPECT_TRUE(error.Subsystem().IsEmpty());
    EXPECT_EQ(Text(error.Location()), "FILE: lib/cmyfile, LINE: 77");
    const CMyException& base = error;
    // The description read through the CMyException base is the same path.
    EXPECT_STREQ(base.Description(), "/tmp/shop.ini");
}

TEST(CErrorTest, SystemErrorTakesItsTextFromTheSystem) {
    errno = EPERM;
    // Given only a source and a line, the error is built entirely from errno.
    CError error("lib/cmyfile", 12);
    EXPECT_EQ(error.GeneralCode(), EPERM);
    EXPECT_EQ(error.SubCode(), CError::kSystemSubCode);
    EXPECT_EQ(error.OsCode(), 0);
    EXPECT_EQ(Text(error.GeneralText()), strerror(EPERM));
    EXPECT_EQ(Text(error.Location()), "FILE: lib/cmyfile, LINE: 12");
}

TEST(CErrorTest, AssertionFailure) {
    try {
        AssertionFailed("lib/carray", 498);
    } catch (const CError& error) {
        // The copy keeps code, text and location; an assertion carries an empty description.
        CError copy(error);
        EXPECT_EQ(copy.GeneralCode(), 55);
        EXPECT_EQ(Text(copy.GeneralText()), "Assertion failed");
        EXPECT_EQ(Text(copy.Location()), "FILE: lib/carray, LINE: 498");
        EXPECT_STREQ(copy.Description(), "");
        return;
    }
    FAIL() << "nothing thrown";
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(CErrorTest, DumpToLog) {
    std::string path = ::testing::TempDir() + "cerror_dump.log";
    errno = ENOENT;
    CError error(CError::kOpenError, "missing.log", "cgi/lib/httpcgi", 321);
    CError plain(CError::kAssertionFailed, "lib/carray", 498);
    std::string before = Text(CMyTime::DateOfNow() + " " + CMyTime::TimeOfNow());
    {
        CLogFile log(path.c_str());
        error.DumpToLog(log);
        plain.DumpToLog(log);
    }
    std::string after = Text(CMyTime::DateOfNow() + " " + CMyTime::TimeOfNow());
    std::vector<std::string> lines = ReadLines(path);
    // One line precedes the two dumps, and each dump takes eleven lines.
    ASSERT_EQ(lines.size(), 1u + 2 * 11u);
    std::vector<std::string> expected = {
        "***********************ERROR********************************",
        "(time)",
        " ",
        "Error Object created:",
        "--------------------",
        "SubSystem       :",
        "GenCode         : 21 [Open error]",
        std::string("OsCode          : 2 [") + strerror(ENOENT) + "]",
        "Severity        : 2",
        "Description     : missing.log",
        "Call Stack      : FILE: cgi/lib/httpcgi, LINE: 321",
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        if (i == 1) {
            // The time line may fall on either side of a second boundary, so it is compared with
            // the clock both before and after the dump.
            EXPECT_TRUE(lines[1 + i] == before || lines[1 + i] == after) << lines[1 + i];
            continue;
        }
        EXPECT_EQ(lines[1 + i], expected[i]) << "line " << i;
    }
    // The second dump starts at index 12, so offsets 6, 9 and 10 are its code, description and
    // call stack.
    EXPECT_EQ(lines[12 + 6], "GenCode         : 55 [Assertion failed]");
    EXPECT_EQ(lines[12 + 9], "Description     : ") << "written even without a description";
    EXPECT_EQ(lines[12 + 10], "Call Stack      : FILE: lib/carray, LINE: 498");
}

TEST(CErrorTest, DumpIndentsFurtherCallStackLines) {
    std::string path = ::testing::TempDir() + "cerror_stack.log";
    {
        CLogFile log(path.c_str());
        // A CR LF inside the source splits the call stack into two lines.
        CError(CError::kAssertionFailed, "caller\r\nlib/carray", 7).DumpToLog(log);
    }
    std::vector<std::string> lines = ReadLines(path);
    ASSERT_EQ(lines.size(), 1u + 12u);
    EXPECT_EQ(lines[11], "Call Stack      : FILE: caller");
    // The continuation line is indented 18 spaces, the width of "Call Stack      : ", so it lines
    // up under the first value; this is why the log has 13 lines.
    EXPECT_EQ(lines[12], "                  lib/carray, LINE: 7");
}

}  // namespace
