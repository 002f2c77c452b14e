/*
 * Tests a log writer. Each line of it carries the process id, thread id and time, and a fresh log
 * starts with a date line. The tests check truncating versus appending, moving an oversized log to
 * ".bak", line splitting, and the default name derived from the program path. The fixture sets
 * date format 4 for every test and restores the previous format afterwards, so the "##.##.####"
 * date pattern holds.
 */
#include "clogfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "general.h"
#include "program_path_scope.h"
#include "temp_dir.h"

namespace {

// The line "[%4d:%5d][##:##:##] " + message + "\n" of this process, in which
// every '#' stands for a digit.
std::string LinePattern(const std::string& message) {
    // The process id is padded to width 4 and the thread id to width 5, matching the writer's
    // prefix for this process.
    char ids[32];
    std::snprintf(ids, sizeof ids, "[%4d:%5d]", static_cast<int>(getpid()), ThreadId());
    return ids + std::string("[##:##:##] ") + message + "\n";
}

// Under date format 4 a date line looks like this pattern; the fixture sets that format before any
// log is opened.
const std::string kDateLine = LinePattern("Date: ##.##.####");

// Whether text has the pattern's characters, with a digit for every '#'.
bool Matches(const std::string& text, const std::string& pattern) {
    // Unequal lengths fail at once, so the loop below can index both strings safely.
    if (text.size() != pattern.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        bool digit = pattern[i] == '#' && std::isdigit(static_cast<unsigned char>(text[i]));
        if (!digit && text[i] != pattern[i]) return false;
    }
    return true;
}

class CLogFileTest : public testing::Test {
protected:
    // SelectDateFormat returns the format in force before, which TearDown puts back so other tests
    // see it unchanged.
    void SetUp() override { m_format = SelectDateFormat(4); }
    void TearDown() override { SelectDateFormat(m_format); }

    TempDir m_dir;

private:
    int m_format = 4;
};

// Only the last path component's last extension is replaced: "my.dir" stays whole and "shop.x.cgi"
// becomes "shop.x.log". A name without an extension simply gets ".log".
TEST_F(CLogFileTest, DefaultNameReplacesTheProgramExtension) {
    struct Case {
        const char* program;
        const char* log;
    } cases[] = {
        {"/cgi/shop.cgi", "/cgi/shop.log"},
        {"shop", "shop.log"},
        {"./shop.cgi", "./shop.log"},
        {"/srv/my.dir/shop", "/srv/my.dir/shop.log"},
        {"/srv/my.dir/shop.x.cgi", "/srv/my.dir/shop.x.log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        ProgramPathScope program(c.program);
        EXPECT_EQ(CLogFile::DefaultName(), c.log);
    }
}

// Without the append flag the existing text is discarded and the file holds only the new date
// line.
TEST_F(CLogFileTest, FreshLogStartsWithTheDateLine) {
    std::string path = m_dir.Write("fresh.log", "old content\n");
    CLogFile log(path.c_str());
    EXPECT_EQ(log.GetAppend(), 0);
    EXPECT_TRUE(Matches(TempDir::Read(path), kDateLine)) << TempDir::Read(path);
}

// Append was asked for, but with no file there GetAppend reports 0 and the log starts with a date
// line.
TEST_F(CLogFileTest, AppendingToAMissingLogStartsItAfresh) {
    std::string path = m_dir.Path("new.log");
    CLogFile log(path.c_str(), 1);
    EXPECT_EQ(log.GetAppend(), 0);
    EXPECT_TRUE(Matches(TempDir::Read(path), kDateLine)) << TempDir::Read(path);
}

// The size limit used here is 1000000 bytes. A log of exactly that size is appended to; one byte
// more moves it to shop.bak and starts afresh. std::remove clears the previous case's backup.
TEST_F(CLogFileTest, RotatesOnlyWhenLargerThanTheLimit) {
    struct Case {
        int size;
        bool rotated;
    } cases[] = {{1000000, false}, {1000001, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::string content(c.size, 'x');
        std::string path = m_dir.Write("shop.log", content);
        std::remove(m_dir.Path("shop.bak").c_str());
        CLogFile log(path.c_str(), 1);
        log.WriteLine("after");
        std::string text = TempDir::Read(path);
        if (c.rotated) {
            EXPECT_EQ(TempDir::Read(m_dir.Path("shop.bak")), content);
            EXPECT_TRUE(Matches(text, kDateLine + LinePattern("after")));
        } else {
            EXPECT_FALSE(FileExists(m_dir.Path("shop.bak").c_str()));
            EXPECT_EQ(text.substr(0, content.size()), content);
            EXPECT_TRUE(Matches(text.substr(content.size()), LinePattern("after")));
        }
    }
}

TEST_F(CLogFileTest, DefaultLogOfTheProgramRotatesToBak) {
    ProgramPathScope program(m_dir.Path("shop.cgi"));
    std::string content(2000, 'y');
    m_dir.Write("shop.log", content);
    // The arguments ask for append with a 1000-byte limit. The 2000-byte default log is therefore
    // moved to shop.bak on opening.
    CLogFile log(1, 1000);
    EXPECT_EQ(log.GetName(), m_dir.Path("shop.log").c_str());
    EXPECT_EQ(TempDir::Read(m_dir.Path("shop.bak")), content);
    EXPECT_TRUE(Matches(TempDir::Read(m_dir.Path("shop.log")), kDateLine));
}

TEST_F(CLogFileTest, NoLimitKeepsAppending) {
    std::string content(5000, 'z');
    std::string path = m_dir.Write("big.log", content);
    // A limit of 0 disables rotation. Opening an existing log in append mode adds no date line, so
    // the 5000 bytes stay exactly as they were.
    CLogFile log(path.c_str(), 1, 0);
    EXPECT_EQ(log.GetAppend(), 1);
    EXPECT_EQ(TempDir::Read(path), content);
}

TEST_F(CLogFileTest, WritesOneLinePerCall) {
    std::string path = m_dir.Write("lines.log", "");
    CLogFile log(path.c_str(), 1, 0);
    // Only the text before the first line break is written, so "second line" is lost. WriteRaw
    // with false writes the text without the pid and time prefix.
    log.WriteLine("first\r\nsecond line");
    log.WriteFormat("%s=%d", "count", 5);
    log.WriteRaw("Description     : none", false);
    std::string expected =
        LinePattern("first") + LinePattern("count=5") + "Description     : none\n";
    EXPECT_TRUE(Matches(TempDir::Read(path), expected)) << TempDir::Read(path);
}

TEST_F(CLogFileTest, UnwritableLogLosesLinesSilently) {
    std::string path = m_dir.Path("missing/dir/x.log");
    // The log's directory does not exist, yet construction and WriteLine raise nothing and no file
    // appears.
    CLogFile log(path.c_str());
    log.WriteLine("lost");
    EXPECT_FALSE(FileExists(path.c_str()));
}

TEST_F(CLogFileTest, DefaultConstructorOpensNothing) {
    ProgramPathScope program(m_dir.Path("shop.cgi"));
    // The default constructor only sets append mode; it creates no shop.log.
    CLogFile log;
    EXPECT_EQ(log.GetAppend(), 1);
    EXPECT_FALSE(FileExists(m_dir.Path("shop.log").c_str()));
}

}  // namespace
