// The dBASE reader: the statements it gives for files of an independent
// writer, and files that lie about their size, fields or memos.
#include "cdbf.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "cmysql.h"
#include "dbase/dbase_files.h"

namespace {

using dbasetest::kArticleHeader;
using dbasetest::kArticleRecord;

// Each test gets its own TempDir holding the fixture files. Edited copies go beside them under
// other names, so article.dbf and article.dbt stay unchanged for every case.
class DbfTest : public ::testing::Test {
protected:
    // A fatal assertion in SetUp ends the test before its body runs, so no test reads fixtures
    // that the script failed to write.
    void SetUp() override { ASSERT_TRUE(dbasetest::WriteFixtures(m_dir.Path())); }

    // Every INSERT of the file's records not marked deleted.
    static std::vector<std::string> Inserts(CDbf& dbf) {
        std::vector<std::string> inserts;
        for (; !dbf.IsEof(); dbf.ReadNext()) {
            CMyStr sql;
            // The loop consumes the reader from its current record to end of file. A record whose
            // GetInsert fails is dropped without a trace, which is why the lying-file cases call
            // GetInsert directly.
            if (!dbf.IsDeleted() && dbf.GetInsert(sql)) inserts.emplace_back(sql.c_str());
        }
        return inserts;
    }

    TempDir m_dir;
};

// The expected text fixes the column type of each of the seven fields in file order, with NOT NULL
// on every column but the memo NOTES.
TEST_F(DbfTest, StructureBecomesTheCreateStatement) {
    CDbf dbf(m_dir.Path("article.dbf").c_str(), "article");
    ASSERT_EQ(dbf.Open("rb"), 1) << dbf.GetError().c_str();
    EXPECT_EQ(dbf.GetFieldCount(), 7);
    EXPECT_EQ(dbf.GetRecordCount(), 3u);
    EXPECT_EQ(dbf.GetRecordLength(), kArticleRecord);
    EXPECT_STREQ(dbf.GetCreateTable().c_str(),
                 "CREATE TABLE `article` (`PROD_NO` CHAR(10) NOT NULL,`NAME` CHAR(30) NOT NULL,"
                 "`PRICE` DECIMAL(8,2) NOT NULL,`STOCK` INT(5) NOT NULL,`ADDED` BIGINT NOT NULL,"
                 "`ACTIVE` ENUM('F','T') NOT NULL,`NOTES` TEXT NULL)");
}

TEST_F(DbfTest, RecordsBecomeInserts) {
    CDbf dbf(m_dir.Path("article.dbf").c_str(), "article");
    ASSERT_EQ(dbf.Open("rb"), 1) << dbf.GetError().c_str();
    // Read before the records, so that the time put in for the empty date can be bounded from both
    // sides.
    const long before = static_cast<long>(time(nullptr));
    const std::vector<std::string> inserts = Inserts(dbf);
    ASSERT_EQ(inserts.size(), 2u) << "the deleted record is left out";
    // Code page 437 0x84 is Latin-1 0xE4; the memo spans two blocks.
    EXPECT_EQ(inserts[0],
              "INSERT INTO `article` VALUES('A1','O\\'Neil \xE4 back\\\\slash',12.50,3,"
              "20021231,'T','" +
                  std::string(600, 'x') + "end')");
    // Empty numbers are 0, an empty date the current time; the memo's end
    // mark straddles two blocks.
    const std::string start = "INSERT INTO `article` VALUES('A2','',0,0,";
    // atol below may read from the end of start only once the ASSERT has shown that inserts[1]
    // begins with it; atol then stops at the comma after the date digits.
    ASSERT_EQ(inserts[1].compare(0, start.size(), start), 0) << inserts[1];
    const long stamp = std::atol(inserts[1].c_str() + start.size());
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, static_cast<long>(time(nullptr)));
    // Exactly 511 'y' characters right before the closing parenthesis show that no byte of the end
    // mark went into the text.
    EXPECT_NE(inserts[1].find(",'F','" + std::string(511, 'y') + "')"), std::string::npos);
}

// A shop in UTF-8 gets each character of the code page in UTF-8.
TEST_F(DbfTest, TextsInUtf8) {
    CDbf dbf(m_dir.Path("article.dbf").c_str(), "article");
    ASSERT_EQ(dbf.Open("rb"), 1) << dbf.GetError().c_str();
    // Set after Open and before any insert is built. The expected bytes are the UTF-8 form of the
    // character that RecordsBecomeInserts expects as the single byte 0xE4.
    dbf.SetUtf8Text(true);
    const std::vector<std::string> inserts = Inserts(dbf);
    ASSERT_FALSE(inserts.empty());
    EXPECT_NE(inserts[0].find("'O\\'Neil \xC3\xA4 back\\\\slash'"), std::string::npos)
        << inserts[0];
}

TEST_F(DbfTest, DeletedFlagIsTheFirstByte) {
    CDbf dbf(m_dir.Path("article.dbf").c_str(), "article");
    ASSERT_EQ(dbf.Open("rb"), 1);
    std::vector<bool> deleted;
    for (; !dbf.IsEof(); dbf.ReadNext()) deleted.push_back(dbf.IsDeleted());
    EXPECT_EQ(deleted, (std::vector<bool>{false, false, true}));
}

// An edit of article.dbf, what it should make the reader say, and whether
// the file still opens (the error then comes with the record).
struct LyingFile {
    const char* what;
    // Changes the copy's bytes in place, or the directory, as the missing-memo case does by
    // removing lying.dbt. It runs before the bytes are written out as lying.dbf.
    std::function<void(std::string&, TempDir&)> edit;
    const char* error;
    bool opens;
};

TEST_F(DbfTest, LyingFilesAreRefusedWithAReason) {
    using dbasetest::PutLe16;
    using dbasetest::PutLe32;
    // The first record's memo pointer: 257 header bytes plus 73 - 10 = 63 bytes into the record,
    // which is byte 320.
    const size_t memoAt = kArticleHeader + dbasetest::kMemoOffset;
    // The edits follow the dBASE header: the record count at byte 4, the header and record lengths
    // at 8 and 10, and 32-byte field descriptors from byte 32, with the type at 11 and the length
    // at 16. So 32 + 32 + 16 sets the second field's length to 255.
    const LyingFile cases[] = {
        {"header cut short", [](std::string& f, TempDir&) { f.resize(20); }, "header truncated",
         false},
        {"descriptors cut short", [](std::string& f, TempDir&) { f.resize(100); },
         "header length 257 does not fit", false},
        {"records cut short", [](std::string& f, TempDir&) { f.resize(f.size() - 40); },
         "claim more than the file holds", false},
        {"record count too high", [](std::string& f, TempDir&) { PutLe32(f, 4, 0xFFFFFFFFu); },
         "claim more than the file holds", false},
        {"header length too high", [](std::string& f, TempDir&) { PutLe16(f, 8, 0xFFFF); },
         "does not fit the file", false},
        {"header length too small", [](std::string& f, TempDir&) { PutLe16(f, 8, 40); },
         "does not fit the file", false},
        {"record length against the fields",
         [](std::string& f, TempDir&) {
             // The record length is one byte more than the fields add up to. The count drops to 2
             // so that 2 × 74 = 148 record bytes still fit in the 3 × 73 = 219 the file holds, and
             // only the field check can fail.
             PutLe16(f, 10, kArticleRecord + 1);
             PutLe32(f, 4, 2);
         },
         "does not match the fields", false},
        {"field longer than the record",
         [](std::string& f, TempDir&) { f[32 + 32 + 16] = static_cast<char>(0xFF); },
         "ends past the record length", false},
        {"field without a name", [](std::string& f, TempDir&) { f[32] = '\0'; }, "no name", false},
        {"unknown field type", [](std::string& f, TempDir&) { f[32 + 11] = 'X'; }, "type 'X'",
         false},
        {"memo file missing",
         [](std::string&, TempDir& d) { std::remove(d.Path("lying.dbt").c_str()); },
         "cannot be opened", false},
        {"memo block past the end",
         [&](std::string& f, TempDir&) { f.replace(memoAt, 10, "    999999"); },
         "lies past the end", true},
        {"memo pointer not a number",
         [&](std::string& f, TempDir&) { f.replace(memoAt, 10, "      -1.5"); },
         "is no block number", true},
    };
    for (const LyingFile& lying : cases) {
        SCOPED_TRACE(lying.what);
        std::string bytes = TempDir::Read(m_dir.Path("article.dbf"));
        // Written before edit runs, so the case that removes lying.dbt finds it there.
        m_dir.Write("lying.dbt", TempDir::Read(m_dir.Path("article.dbt")));
        lying.edit(bytes, m_dir);
        m_dir.Write("lying.dbf", bytes);
        CDbf dbf(m_dir.Path("lying.dbf").c_str(), "lying");
        ASSERT_EQ(dbf.Open("rb"), lying.opens ? 1 : 0);
        if (lying.opens) {
            CMyStr sql;
            // Both memo edits overwrite the first record's pointer, so the first GetInsert already
            // fails.
            EXPECT_FALSE(dbf.GetInsert(sql));
        }
        EXPECT_NE(std::string(dbf.GetError().c_str()).find(lying.error), std::string::npos)
            << dbf.GetError().c_str();
    }
}

// A numeric or date field is written bare only when it is a plain number.
TEST_F(DbfTest, HostileNumbersGoInQuoted) {
    // Surrounding spaces are trimmed, and a value that is not a plain number is quoted and
    // escaped. The control bytes of the last case are dropped, yet the value stays quoted. Its
    // literal is split because a hex escape takes every hex digit that follows it.
    struct Case {
        const char* stock;
        const char* written;
    } cases[] = {{"   42", ",42,"},
                 {"  -42", ",-42,"},
                 {"1),(2", ",'1),(2',"},
                 {"1' --", ",'1\\' --',"},
                 {"0x1F ", ",'0x1F',"},
                 {"1\x0E" "2\x0F ", ",'12',"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stock);
        std::string bytes = TempDir::Read(m_dir.Path("article.dbf"));
        // STOCK starts 1 + 10 + 30 + 8 = 49 bytes into the record. Every stock has exactly five
        // characters, so later fields keep their place.
        bytes.replace(kArticleHeader + dbasetest::kStockOffset, 5, c.stock);
        m_dir.Write("hostile.dbf", bytes);
        m_dir.Write("hostile.dbt", TempDir::Read(m_dir.Path("article.dbt")));
        CDbf dbf(m_dir.Path("hostile.dbf").c_str(), "hostile");
        ASSERT_EQ(dbf.Open("rb"), 1);
        CMyStr sql;
        ASSERT_TRUE(dbf.GetInsert(sql));
        EXPECT_NE(std::string(sql.c_str()).find(std::string("12.50") + c.written),
                  std::string::npos)
            << sql.c_str();
    }
}

// Captureless lambdas convert to the function pointer, so each entry adapts its call to the one
// signature the table holds; EscapeText fits that signature as it is.
TEST(DbfNames, QuotingEscapingAndMemoNames) {
    struct Case {
        CMyStr (*function)(const CMyStr&);
        const char* input;
        const char* expected;
    } cases[] = {
        {[](const CMyStr& name) { return CMySql::QuotedName(name); }, "NAME", "`NAME`"},
        {[](const CMyStr& name) { return CMySql::QuotedName(name); }, "a`b", "`a``b`"},
        {CDbf::EscapeText, "O'Neil", "O\\'Neil"},
        {CDbf::EscapeText, "a\\b\"c\r\n\x1A", "a\\\\b\\\"c\\r\\n\\Z"},
        {[](const CMyStr& path) { return CDbf::MemoNameOf(path); }, "/x/a.dbf", "/x/a.dbt"},
        {[](const CMyStr& path) { return CDbf::MemoNameOf(path); }, "noext", ""},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(c.function(c.input).c_str(), c.expected) << c.input;
    }
}

}  // namespace
