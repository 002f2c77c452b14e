/*
 * Tests an INI configuration reader and writer, writing each sample into a fresh TempDir and
 * reading it back. The reader parses a file into sections of keys that are found without regard to
 * case, and reports a missing or unreadable file. Save and AddSection/SetKey change the sections
 * held in memory, while WriteValue patches one line of the file on disk; both replace the file as
 * a whole. ProgramPathScope sets the program path for one scope, and DefaultFileName and the
 * default constructor derive their file from it.
 */
#include "cinifile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "program_path_scope.h"
#include "temp_dir.h"

namespace {

// Each line tests one parsing rule. Trailing blanks are cut from a value but tabs inside it become
// spaces. A line starting with a blank, ';' or '#' is no key. A trailing backslash joins the next
// line. A second header that differs only in case continues the first section.
const char kSample[] =
    "top=before any section\n"
    "[MYSQL]\n"
    "Host = db.example.com \n"
    "User=\tshop\tuser\t\n"
    "Inner =  a  b  \n"
    " Indented=ignored\n"
    ";Semicolon=ignored\n"
    "#Hash=ignored\n"
    "\n"
    "Empty=\n"
    "NoEquals\n"
    "Long=first \\\n"
    "second \\\n"
    "third\n"
    "[Other]\n"
    "Key=other value\n"
    "[mysql]\n"
    "Port=3306\n"
    "host=second\n";

// A null default makes a missing key read as "". With a default given, an empty value such as
// "Empty=" also yields the default. A key above every header ("top") belongs to no section.
TEST(CIniFileTest, ReadsKeysAsTheFormatSays) {
    TempDir dir;
    CIniFile ini(dir.Write("shop.ini", kSample).c_str());
    struct Case {
        const char* section;
        const char* key;
        const char* def;
        const char* expected;
    } cases[] = {
        {"MYSQL", "Host", nullptr, "db.example.com"},
        {"mysql", "HOST", nullptr, "db.example.com"},
        {"MYSQL", "User", nullptr, " shop user "},
        {"MYSQL", "Inner", nullptr, "a  b"},
        {"MYSQL", "Indented", "dflt", "dflt"},
        {"MYSQL", "Semicolon", nullptr, ""},
        {"MYSQL", "#Hash", nullptr, ""},
        {"MYSQL", "Empty", "dflt", "dflt"},
        {"MYSQL", "Empty", nullptr, ""},
        {"MYSQL", "NoEquals", "dflt", "dflt"},
        {"MYSQL", "Long", nullptr, "first second third"},
        {"MySql", "Port", nullptr, "3306"},
        {"OTHER", "key", nullptr, "other value"},
        {"Missing", "Host", "dflt", "dflt"},
        {"MYSQL", "top", nullptr, ""},
    };
    for (const Case& c : cases) {
        // The trace names the section and key, so a failing row can be told apart inside the loop.
        SCOPED_TRACE(std::string(c.section) + "::" + c.key);
        EXPECT_EQ(ini.ReadValue(c.key, c.section, c.def), c.expected);
    }
    // [mysql] is merged into MYSQL, so only MYSQL and Other count as sections.
    EXPECT_EQ(ini.GetSections().GetCount(), 2);
    // Host, User, Inner, Empty, Long, then Port and host of the continued section.
    EXPECT_EQ(ini.GetSection("MYSQL").GetCount(), 7);
    // SectionExists gives a 1-based position in file order and 0 when the section is absent; the
    // name is matched without regard to case.
    EXPECT_EQ(ini.SectionExists("mysql"), 1);
    EXPECT_EQ(ini.SectionExists("other"), 2);
    EXPECT_EQ(ini.SectionExists("none"), 0);
    // The separator is taken from the first line end found in the file.
    EXPECT_EQ(ini.GetSeparator(), std::string("\n"));
}

// With the second argument true, continuation lines keep their backslash and line break instead of
// being joined with the break removed.
TEST(CIniFileTest, KeepBreaksKeepsBackslashAndLineBreak) {
    TempDir dir;
    CIniFile ini(dir.Write("shop.ini", kSample).c_str(), true);
    EXPECT_EQ(ini.ReadValue("Long", "MYSQL"), "first \\\nsecond \\\nthird");
}

// In a CRLF file the CR is not part of any value, even on a continued line: "two \\\r\nlines"
// joins to "two lines".
TEST(CIniFileTest, CrLfFileSetsTheSeparatorAndValuesLoseTheCr) {
    TempDir dir;
    CIniFile ini(dir.Write("shop.ini", "[A]\r\nx=1\r\ny=two \\\r\nlines\r\n").c_str());
    EXPECT_EQ(ini.GetSeparator(), std::string("\r\n"));
    EXPECT_EQ(ini.ReadValue("x", "A"), "1");
    EXPECT_EQ(ini.ReadValue("y", "A"), "two lines");
}

// Each piece is 3000 characters, so the joined value is 9000. Reading "next" afterwards shows the
// continuation neither split a line nor swallowed the one after it.
TEST(CIniFileTest, ContinuationLongerThanOnePhysicalLineIsJoinedWhole) {
    TempDir dir;
    std::string first(3000, 'a');
    std::string second(3000, 'b');
    std::string third(3000, 'c');
    CIniFile ini(
        dir.Write("long.ini", "[A]\nk=" + first + "\\\n" + second + "\\\n" + third + "\nnext=1\n")
            .c_str());
    EXPECT_EQ(std::string(ini.ReadValue("k", "A")), first + second + third);
    EXPECT_EQ(ini.ReadValue("next", "A"), "1");
}

// A request's copy of the kept configuration: the same settings, and
// changes to it stay its own.
TEST(CIniFileTest, CopyHoldsTheSettingsAndSharesNothing) {
    TempDir dir;
    const CIniFile kept(dir.Write("shop.ini", kSample).c_str());
    // CopyOf gives a deep copy. AddSection on an existing name returns that section's array, so
    // SetKey through it changes the copy, while kept keeps its Host and gets no SETUP.
    CIniFile copy = CIniFile::CopyOf(kept);
    EXPECT_STREQ(copy.GetName(), kept.GetName());
    EXPECT_STREQ(copy.ReadValue("Host", "MYSQL"), "db.example.com");
    EXPECT_EQ(copy.GetSections().GetCount(), kept.GetSections().GetCount());
    CArray mysql = copy.AddSection("MYSQL");
    CIniFile::SetKey(mysql, "Host", "elsewhere");
    copy.AddSection("SETUP");
    EXPECT_STREQ(copy.ReadValue("Host", "MYSQL"), "elsewhere");
    EXPECT_STREQ(kept.ReadValue("Host", "MYSQL"), "db.example.com");
    EXPECT_EQ(kept.SectionExists("SETUP"), 0);
}

// A missing file, even in a missing directory, counts as empty and not as unreadable. The
// separator then defaults to "\r\n".
TEST(CIniFileTest, MissingFileIsAnEmptyConfiguration) {
    TempDir dir;
    CIniFile ini(dir.Path("absent.ini").c_str());
    EXPECT_EQ(ini.GetSections().GetCount(), 0);
    EXPECT_EQ(ini.ReadValue("Host", "MYSQL", "localhost"), "localhost");
    EXPECT_FALSE(ini.GetSection("MYSQL").HasBlock());
    EXPECT_EQ(ini.GetSeparator(), std::string("\r\n"));
    EXPECT_FALSE(ini.IsUnreadable());
    EXPECT_FALSE(CIniFile(dir.Path("absent/shop.ini").c_str()).IsUnreadable());
}

TEST(CIniFileTest, FileThatCannotBeReadIsReported) {
    TempDir dir;
    // A directory under the file's name cannot be read as a file, so the load fails with EISDIR
    // and leaves no sections.
    std::filesystem::create_directory(dir.Path("dir.ini"));
    CIniFile ini(dir.Path("dir.ini").c_str());
    EXPECT_TRUE(ini.IsUnreadable());
    EXPECT_EQ(ini.GetOsError(), EISDIR);
    EXPECT_EQ(ini.GetSections().GetCount(), 0);
    EXPECT_FALSE(CIniFile(dir.Write("shop.ini", "[A]\nx=1\n").c_str()).IsUnreadable());
}

TEST(CIniFileTest, SectionsAndKeysInMemory) {
    TempDir dir;
    CIniFile ini(dir.Path("absent.ini").c_str());
    // Brackets around the name are stripped, so "[Shop]" is found as "shop". Adding "SHOP" again
    // returns the same still-empty section instead of a second one.
    CArray section = ini.AddSection("[Shop]");
    EXPECT_EQ(ini.SectionExists("shop"), 1);
    EXPECT_EQ(ini.AddSection("SHOP").GetCount(), 0);
    CIniFile::SetKey(section, "Name", "first");
    CIniFile::SetKey(section, "Other", "x");
    // SetKey matches the key without regard to case, so "name" replaces "Name": the count stays 2
    // and the value becomes "second".
    CIniFile::SetKey(section, "name", "second");
    EXPECT_EQ(section.GetCount(), 2);
    EXPECT_EQ(ini.ReadValue("NAME", "shop"), "second");
    EXPECT_EQ(ini.GetSection("Shop").GetCount(), 2);
}

TEST(CIniFileTest, SaveWritesTheFullForm) {
    TempDir dir;
    // Save writes the full form from memory. Comments are dropped, blanks around '=' go, [a]'s w
    // joins [A], and each section ends with a line holding one blank: "x = 1" becomes "x=1" and
    // [A] ends "w=3\n \n".
    std::string path = dir.Write("save.ini", "# comment\n[A]\nx = 1\ny=\n[B]\nz=2\n[a]\nw=3\n");
    CIniFile ini(path.c_str());
    EXPECT_EQ(ini.Save(), 1);
    EXPECT_EQ(TempDir::Read(path), "[A]\nx=1\ny=\nw=3\n \n[B]\nz=2\n \n");
}

TEST(CIniFileTest, SaveWithoutDetectedSeparatorUsesCrLf) {
    TempDir dir;
    std::string path = dir.Path("new.ini");
    CIniFile ini(path.c_str());
    CArray section = ini.AddSection("S");
    CIniFile::SetKey(section, "k", "v");
    EXPECT_EQ(ini.Save(), 1);
    // No file was read, so no separator was detected and CRLF is used, including after the closing
    // blank line.
    EXPECT_EQ(TempDir::Read(path), "[S]\r\nk=v\r\n \r\n");
}

TEST(CIniFileTest, SaveToAnUnwritablePathFails) {
    TempDir dir;
    CIniFile ini(dir.Path("none/x.ini").c_str());
    // Save returns 0 when the target directory does not exist.
    EXPECT_EQ(ini.Save(), 0);
}

// One WriteValue call: the file text before, the section, key and value written, and the exact
// file text expected after.
struct WriteCase {
    const char* name;
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

// WriteValue changes only the matching line and keeps every other line's ending. The rewritten
// line ends with the detected separator, so "HOST=a\r\n" becomes "HOST=b\n" in a file whose first
// line ends "\n". A new key goes right below the section's first header. A new section is appended
// after an empty line. The continuation lines of an old value are removed. A key must match whole:
// neither "dbhost" nor "#host" counts as "host".
const WriteCase kWriteCases[] = {
    {"new section", "[A]\nx=1\n", "B", "k", "v", "[A]\nx=1\n\n[B]\nk=v\n"},
    {"new section in empty file", "", "B", "k", "v", "\r\n[B]\r\nk=v\r\n"},
    {"existing key", "# head\n[A]\nx=1\ny=2\n; tail\n", "A", "x", "9",
     "# head\n[A]\nx=9\ny=2\n; tail\n"},
    {"existing key, other case", "[mysql]\nHOST=a\r\nport=1\r\n", "MYSQL", "host", "b",
     "[mysql]\nHOST=b\nport=1\r\n"},
    {"new key below the header", "[A]\r\nx=1\r\n[B]\r\ny=2\r\n", "B", "z", "3",
     "[A]\r\nx=1\r\n[B]\r\nz=3\r\ny=2\r\n"},
    {"new key below a header without line end", "[A]\nx=1\n[B]", "b", "y", "2",
     "[A]\nx=1\n[B]\ny=2\n"},
    {"key with blanks around =", "[A]\nname = old value  \nother=1\n", "A", "name", "new",
     "[A]\nname = new\nother=1\n"},
    {"continued value", "[A]\nlong=one \\\ntwo \\\nthree\nnext=1\n", "A", "long", "short",
     "[A]\nlong=short\nnext=1\n"},
    {"last line without line end", "[A]\nx=1", "A", "x", "2", "[A]\nx=2\n"},
    {"longer key ending in the same name", "[A]\ndbhost=x\nhost=a\n", "A", "host", "z",
     "[A]\ndbhost=x\nhost=z\n"},
    {"same key in an earlier section", "[B]\nhost=b\n[A]\n#host=c\nhost=a\n", "A", "host", "z",
     "[B]\nhost=b\n[A]\n#host=c\nhost=z\n"},
    {"new key below the first of two headers", "[A]\nx=1\n[B]\ny=1\n[a]\nz=1\n", "A", "w", "2",
     "[A]\nw=2\nx=1\n[B]\ny=1\n[a]\nz=1\n"},
    {"key in the continued section", "[A]\nx=1\n[B]\ny=2\n[a]\nz=3\n", "A", "z", "4",
     "[A]\nx=1\n[B]\ny=2\n[a]\nz=4\n"},
};

TEST(CIniFileTest, WriteValuePatchesOnlyTheKeyLine) {
    for (const WriteCase& c : kWriteCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Each case gets its own directory, so one case's file never feeds the next.
        std::string path = dir.Write("shop.ini", c.before);
        CIniFile ini(path.c_str());
        EXPECT_EQ(ini.WriteValue(c.key, c.section, c.value), 1);
        EXPECT_EQ(TempDir::Read(path), c.after);
        EXPECT_EQ(ini.ReadValue(c.key, c.section), c.value);
        // Reading a fresh CIniFile of the same path proves the value is in the file, not only in
        // memory.
        EXPECT_EQ(CIniFile(path.c_str()).ReadValue(c.key, c.section), c.value);
    }
}

TEST(CIniFileTest, TwoNewSectionsUseTheDetectedSeparator) {
    TempDir dir;
    std::string path = dir.Write("shop.ini", "[A]\r\nx=1\r\n");
    CIniFile ini(path.c_str());
    EXPECT_EQ(ini.WriteValue("k", "B", "1"), 1);
    EXPECT_EQ(ini.WriteValue("k", "C", "2"), 1);
    // Each appended section is preceded by an empty line and uses the CRLF found in the file.
    EXPECT_EQ(TempDir::Read(path), "[A]\r\nx=1\r\n\r\n[B]\r\nk=1\r\n\r\n[C]\r\nk=2\r\n");
}

TEST(CIniFileTest, SectionMissingFromTheFileIsAppended) {
    TempDir dir;
    std::string path = dir.Write("shop.ini", "[A]\nx=1\n");
    CIniFile ini(path.c_str());
    // The file is overwritten after loading. WriteValue patches the text now on disk, finds no [A]
    // there and appends the section.
    dir.Write("shop.ini", "# replaced\n");
    EXPECT_EQ(ini.WriteValue("x", "A", "2"), 1);
    EXPECT_EQ(TempDir::Read(path), "# replaced\n\n[A]\nx=2\n");
}

TEST(CIniFileTest, WriteToAnUnwritablePathFails) {
    TempDir dir;
    CIniFile ini(dir.Path("none/x.ini").c_str());
    EXPECT_EQ(ini.WriteValue("k", "S", "v"), 0);
    // The failed write still leaves the value in memory, so it reads back "v" though the return is
    // 0.
    EXPECT_EQ(ini.ReadValue("k", "S"), "v");
}

// The two ways a configuration reaches the disk, each changing "[S]\nk=v\n".
struct Writer {
    const char* name;
    int (*write)(CIniFile& ini);
    const char* after;
};

// Save's form ends the section with a line holding a single blank, which WriteValue's patch does
// not add.
const Writer kWriters[] = {
    {"WriteValue", [](CIniFile& ini) { return ini.WriteValue("k", "S", "a new value"); },
     "[S]\nk=a new value\n"},
    {"Save", [](CIniFile& ini) { return ini.Save(); }, "[S]\nk=v\n \n"},
};

// The stat result is not checked; on failure the zeroed status gives 0. The mask keeps permission
// and special bits and drops the file-type bits.
mode_t Permissions(const std::string& path) {
    struct stat status = {};
    stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

// A reader that opened the file before a write still reads the old text
// whole; the new text lands in the link's target with the old permissions,
// owner and group (another user's, where the test may give them).
TEST(CIniFileTest, WritesReplaceTheFileWhole) {
    for (const Writer& w : kWriters) {
        SCOPED_TRACE(w.name);
        TempDir dir;
        std::string path = dir.Write("shop.ini", "[S]\nk=v\n");
        chmod(path.c_str(), 0640);
        // Handing the file to other ids succeeds only with enough privilege. Otherwise foreign is
        // false and the owner checks below are skipped.
        const bool foreign = chown(path.c_str(), 4321, 8765) == 0;
        std::filesystem::create_symlink(path, dir.Path("link.ini"));
        // The reader opens the old file before the write. It still reads the old text whole, which
        // shows that the write replaced the file instead of overwriting it in place.
        std::ifstream reader(path, std::ios::binary);
        // Writing through the symbolic link must change its target and leave the link a link.
        CIniFile ini(dir.Path("link.ini").c_str());
        EXPECT_EQ(w.write(ini), 1);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), "[S]\nk=v\n");
        EXPECT_EQ(TempDir::Read(path), w.after);
        EXPECT_EQ(Permissions(path), 0640u);
        struct stat status = {};
        stat(path.c_str(), &status);
        if (foreign) {
            EXPECT_EQ(status.st_uid, 4321u);
            EXPECT_EQ(status.st_gid, 8765u);
        }
        EXPECT_TRUE(std::filesystem::is_symlink(dir.Path("link.ini")));
    }
}

// Runs the write in a child process whose files cannot grow past 4 bytes,
// as on a full disk; returns the write's result, 2 for an exception.
int WriteOnFullDisk(const Writer& w, const std::string& path) {
    pid_t child = fork();
    if (child == 0) {
        // With SIGXFSZ ignored, growing a file past the limit makes the write call fail instead of
        // killing the child.
        signal(SIGXFSZ, SIG_IGN);
        // 4 bytes is below the size of either new text, so every write of the configuration fails.
        struct rlimit limit = {4, 4};
        setrlimit(RLIMIT_FSIZE, &limit);
        int result = 2;
        // The child must end here, never back in the test runner.
        try {
            CIniFile ini(path.c_str());
            result = w.write(ini);
        } catch (...) {
        }
        // _exit leaves the forked child without running exit handlers or returning into the test
        // framework's state.
        _exit(result);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal reports -1, which never equals a write result.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CIniFileTest, FailedWriteLeavesTheFileAsItWas) {
    for (const Writer& w : kWriters) {
        SCOPED_TRACE(w.name);
        TempDir dir;
        std::string path = dir.Write("shop.ini", "[S]\nk=v\n");
        EXPECT_EQ(WriteOnFullDisk(w, path), 0);
        EXPECT_EQ(TempDir::Read(path), "[S]\nk=v\n");
        auto files = std::filesystem::directory_iterator(dir.Path());
        // Exactly one directory entry means the failed write left no temporary file beside the
        // configuration.
        EXPECT_EQ(std::distance(begin(files), end(files)), 1);
    }
}

// The program's extension is replaced with ".ini", unless a ".cnf" file of the same base name lies
// beside it. A dot in a directory name is no extension, and a bare program name gets "./" before
// it.
TEST(CIniFileTest, DefaultFileNameLiesBesideTheProgram) {
    TempDir dir;
    std::filesystem::create_directory(dir.Path("my.dir"));
    dir.Write("with.cnf", "");
    struct Case {
        std::string program;
        std::string name;
    } cases[] = {
        {dir.Path("shop.cgi"), dir.Path("shop.ini")},
        {dir.Path("with.cgi"), dir.Path("with.cnf")},
        {dir.Path("my.dir/shop"), dir.Path("my.dir/shop.ini")},
        {"vendaro-no-such-program", "./vendaro-no-such-program.ini"},
        {"/vendaro-no-such-program.cgi", "/vendaro-no-such-program.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        ProgramPathScope program(c.program);
        EXPECT_EQ(CIniFile::DefaultFileName(), c.name.c_str());
    }
}

TEST(CIniFileTest, DefaultConstructorReadsTheProgramsConfiguration) {
    TempDir dir;
    dir.Write("shop.ini", "[SHOP]\nName=Demo\n");
    ProgramPathScope program(dir.Path("shop.cgi"));
    CIniFile ini;
    // The default constructor takes DefaultFileName, and GetDirectory returns that path up to and
    // including the last slash.
    EXPECT_EQ(ini.GetName(), dir.Path("shop.ini").c_str());
    EXPECT_EQ(ini.GetDirectory(), (dir.Path() + "/").c_str());
    EXPECT_EQ(ini.ReadValue("name", "shop"), "Demo");
}

}  // namespace
