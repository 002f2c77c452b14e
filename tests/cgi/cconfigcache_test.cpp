// CConfigCache: the configuration files a serving process keeps parsed.
#include "cconfigcache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "base/temp_dir.h"

namespace {

// The cache is expected to notice each rewrite, even one that keeps the file's size and lands
// within the same file-clock tick: "one" and "two" have the same length, so a size check alone
// could not tell them apart.
TEST(CConfigCacheTest, ChangedFileIsReadAgain) {
    TempDir dir;
    const std::string path = dir.Write("shop.ini", "[A]\nkey=one\n");
    CConfigCache cache;
    EXPECT_STREQ(cache.Get(path.c_str()).ReadValue("key", "A"), "one");
    // Of the same size, within the same tick of the file clock.
    dir.Write("shop.ini", "[A]\nkey=two\n");
    EXPECT_STREQ(cache.Get(path.c_str()).ReadValue("key", "A"), "two");
    dir.Write("shop.ini", "[A]\nkey=three\n");
    EXPECT_STREQ(cache.Get(path.c_str()).ReadValue("key", "A"), "three");
}

// One path goes through absent, present, replaced by a directory, then present again. Absent gives
// a parse with no sections, and the directory reports IsUnreadable. Neither state stays in the
// cache, so the file written after each one is read on the next Get.
TEST(CConfigCacheTest, MissingAndUnreadableFilesAreNotKept) {
    TempDir dir;
    const std::string path = dir.Path("shop.ini");
    CConfigCache cache;
    EXPECT_EQ(cache.Get(path.c_str()).GetSections().GetCount(), 0);
    dir.Write("shop.ini", "[A]\nkey=here\n");
    EXPECT_STREQ(cache.Get(path.c_str()).ReadValue("key", "A"), "here");
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    EXPECT_TRUE(cache.Get(path.c_str()).IsUnreadable());
    std::filesystem::remove(path);
    dir.Write("shop.ini", "[A]\nkey=back\n");
    EXPECT_STREQ(cache.Get(path.c_str()).ReadValue("key", "A"), "back");
}

// Entries are kept per path. Reading the second file does not replace the first, so asking for the
// first again still gives "1".
TEST(CConfigCacheTest, FilesAreKeptByPath) {
    TempDir dir;
    const std::string first = dir.Write("first.ini", "[A]\nkey=1\n");
    const std::string second = dir.Write("second.ini", "[A]\nkey=2\n");
    CConfigCache cache;
    EXPECT_STREQ(cache.Get(first.c_str()).ReadValue("key", "A"), "1");
    EXPECT_STREQ(cache.Get(second.c_str()).ReadValue("key", "A"), "2");
    EXPECT_STREQ(cache.Get(first.c_str()).ReadValue("key", "A"), "1");
}

}  // namespace
