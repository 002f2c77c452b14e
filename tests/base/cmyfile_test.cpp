/*
 * Tests a file wrapper that maps permission bits to decimal codes, creates, opens and closes
 * files, and derives a directory and a name without extension from a path. Failures are either
 * returned as 0 with errno kept in GetOsError, or thrown as CError, depending on the call.
 */
#include "cmyfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "cerror.h"
#include "temp_dir.h"

namespace {

// Each octal digit becomes one decimal digit, so 0640 maps to 640 and 04711 to 4711, including the
// special bits; both directions are checked.
TEST(CMyFileTest, ModeCodesMirrorPermissionBits) {
    struct Case {
        int bits;
        int code;
    } cases[] = {{0644, 644}, {0755, 755},   {0600, 600},   {0777, 777},  {0, 0},
                 {0640, 640}, {01755, 1755}, {04711, 4711}, {07777, 7777}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(CMyFile::ModeToCode(c.bits), c.code);
        EXPECT_EQ(CMyFile::CodeToMode(c.code), c.bits);
    }
}

// File-type bits above the permission bits are dropped from the code.
TEST(CMyFileTest, ModeCodeLeavesTheFileTypeOut) {
    EXPECT_EQ(CMyFile::ModeToCode(S_IFREG | 0644), 644);
    EXPECT_EQ(CMyFile::ModeToCode(S_IFDIR | 0755), 755);
}

TEST(CMyFileTest, CreateSetsPermissionsFromTheCode) {
    TempDir dir;
    std::string path = dir.Write("made.txt", "old content");
    CMyFile file(path.c_str());
    // Create empties an existing file and gives it mode 0640 from the code 640, which a new
    // CMyFile then reports back.
    EXPECT_EQ(file.Create(640), 1);
    EXPECT_EQ(TempDir::Read(path), "");
    CMyFile again(path.c_str());
    EXPECT_EQ(again.GetModeCode(), 640);
    struct stat status = {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST(CMyFileTest, CreateInAMissingDirectoryFails) {
    TempDir dir;
    CMyFile file(dir.Path("none/made.txt").c_str());
    EXPECT_EQ(file.Create(644), 0);
    // Create returns 0 and keeps errno ENOENT when the directory is missing.
    EXPECT_EQ(file.GetOsError(), ENOENT);
}

// Unlike Create, SetModeCode throws. The CError carries the system subcode with errno as its
// general code, and GetOsError keeps the same errno.
TEST(CMyFileTest, FailingPermissionChangeThrowsTheSystemError) {
    TempDir dir;
    CMyFile file(dir.Path("absent.txt").c_str());
    try {
        file.SetModeCode(644);
        ADD_FAILURE() << "no error";
    } catch (const CError& error) {
        EXPECT_EQ(error.SubCode(), CError::kSystemSubCode);
        EXPECT_EQ(error.GeneralCode(), ENOENT);
    }
    EXPECT_EQ(file.GetOsError(), ENOENT);
}

TEST(CMyFileTest, OpenReportsFailureWithTheSystemError) {
    TempDir dir;
    CMyFile file(dir.Path("absent.txt").c_str());
    // A failed Open leaves no handle and reports mode 0.
    EXPECT_EQ(file.Open("r"), 0);
    EXPECT_EQ(file.GetOsError(), ENOENT);
    EXPECT_EQ(file.GetHandle(), nullptr);
    EXPECT_EQ(file.GetMode(), 0);
}

TEST(CMyFileTest, OpenAndCloseAroundOneUse) {
    TempDir dir;
    std::string path = dir.Write("data.txt", "abc");
    CMyFile file(path.c_str());
    ASSERT_EQ(file.Open("rb"), 1);
    char buffer[8] = {0};
    EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, file.GetHandle()), 3u);
    EXPECT_EQ(file.Close(), 1);
    EXPECT_EQ(file.GetHandle(), nullptr);
    // Closing an already closed file still returns 1.
    EXPECT_EQ(file.Close(), 1);
}

TEST(CMyFileTest, FailingCloseThrowsTheCloseError) {
    // Writing to /dev/full is only buffered, so it fails at the flush inside Close. Close throws
    // kCloseError with the path as description, and still clears the handle.
    CMyFile file("/dev/full");
    ASSERT_EQ(file.Open("w"), 1);
    std::fputs("lost", file.GetHandle());
    try {
        file.Close();
        ADD_FAILURE() << "no error";
    } catch (const CError& error) {
        EXPECT_EQ(error.GeneralCode(), CError::kCloseError);
        EXPECT_STREQ(error.Description(), "/dev/full");
        EXPECT_EQ(error.GeneralText(), "Close error");
    }
    EXPECT_EQ(file.GetHandle(), nullptr);
}

// The directory keeps the trailing slash. A name with no slash, and a file directly under "/",
// both get "".
TEST(CMyFileTest, DirectoryIsThePathUpToTheLastSlash) {
    struct Case {
        const char* path;
        const char* directory;
    } cases[] = {{"/cgi/shop.ini", "/cgi/"},
                 {"./shop.ini", "./"},
                 {"a/b/c", "a/b/"},
                 {"/shop.ini", ""},
                 {"shop.ini", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CMyFile file(c.path);
        EXPECT_EQ(file.GetName(), c.path);
        EXPECT_EQ(file.GetDirectory(), c.directory);
    }
}

// Only the last component's last extension is cut. A name starting with a dot, such as ".hidden",
// is kept whole.
TEST(CMyFileTest, WithoutExtensionCutsOnlyTheLastComponent) {
    struct Case {
        const char* path;
        const char* bare;
    } cases[] = {{"/cgi/shop.cgi", "/cgi/shop"}, {"shop", "shop"},
                 {"my.dir/shop", "my.dir/shop"}, {"./shop", "./shop"},
                 {"a/shop.x.cgi", "a/shop.x"},   {"/cgi/.hidden", "/cgi/.hidden"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(CMyFile::WithoutExtension(c.path), c.bare);
    }
}

}  // namespace
