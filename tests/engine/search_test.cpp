// The product search: the word splitting of search texts and index rows,
// the search condition joined to a listing, the token index built by
// "/tokenize" and by the first quick search, the quick search and the text
// search of whole requests against the private test server, trash words and
// hostile search texts.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "cvendaro.h"
#include "engine_fixture.h"

namespace {

using cgitest::Url;
using enginetest::kHeader;

std::vector<std::string> Texts(const std::vector<CMyStr>& words) {
    return std::vector<std::string>(words.begin(), words.end());
}

// Each case pairs a search text with the words CVendaro::SearchWords must return. A text holding a
// blank is split at blanks only, so "red shirt+cotton" keeps "shirt+cotton" whole, while
// "+red++shirt+" has no blank and splits at plus signs. Runs of separators give no empty words, a
// word is cut to its first 20 characters, and only the first 16 words are kept, so the 18 numbers
// yield 1 to 16.
TEST(SearchWords, SplitAtBlanksOrPlus) {
    const struct {
        const char* text;
        std::vector<std::string> words;
    } cases[] = {
        {"red shirt", {"red", "shirt"}},
        {"red+shirt", {"red", "shirt"}},
        {"red shirt+cotton", {"red", "shirt+cotton"}},
        {"  red   shirt ", {"red", "shirt"}},
        {"+red++shirt+", {"red", "shirt"}},
        {"O'Brien", {"O'Brien"}},
        {"", {}},
        {"+", {}},
        {"abcdefghijklmnopqrstuvwxyz", {"abcdefghijklmnopqrst"}},
        {"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18",
         {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16"}},
    };
    // The text goes after the assertion so that a failing case names its input.
    for (const auto& c : cases) EXPECT_EQ(c.words, Texts(CVendaro::SearchWords(c.text))) << c.text;
}

// The word is 25 copies of one two-byte UTF-8 character, so the cut is checked in characters:
// kTokenWidth characters take 2 * kTokenWidth bytes, which with a width of 20 is 40 of the 50
// bytes.
TEST(SearchWords, LongWordsAreCutAtTheTokenWidthInCharacters) {
    std::string word;
    for (int i = 0; i < 25; ++i) word += "\xC3\xA4";
    const std::vector<CMyStr> words = CVendaro::SearchWords(word.c_str());
    ASSERT_EQ(1u, words.size());
    EXPECT_EQ(word.substr(0, 2 * CVendaro::kTokenWidth), std::string(words[0]));
}

// The words of one row: every column value in turn, one set of seen words.
std::vector<std::string> RowTokens(std::initializer_list<const char*> values,
                                   const std::set<std::string>& trash = {}) {
    // A single seen set is shared by all values of the row, so a word that already came from an
    // earlier column is not added again; the trash set is passed to each call.
    std::set<std::string> seen;
    std::vector<CMyStr> words;
    for (const char* value : values) CVendaro::AddTokens(value, trash, seen, words);
    return Texts(words);
}

// Blanks, the punctuation in the third case, tabs and line ends split words, while apostrophes,
// percent signs and underscores stay inside them. Repeats are dropped regardless of case, and the
// first spelling wins: "Red shirt" then "red SHIRT, red" gives Red and shirt. Values holding only
// separators give nothing. Both long words are cut to 20 characters, and the second then equals
// the first apart from case, so only "Supercalifragilistic" remains.
TEST(IndexTokens, SeparatorsDuplicatesAndCase) {
    const struct {
        std::vector<const char*> values;
        std::vector<std::string> words;
    } cases[] = {
        {{"Red T-Shirt (XL)"}, {"Red", "T", "Shirt", "XL"}},
        {{"Red shirt", "red SHIRT, red"}, {"Red", "shirt"}},
        {{"a;b(c)d\"e<f>g:h{i}j[k]l+m-n=o&p*q#r.s,t/u\\v~w!x\ty\nz\r0"},
         {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r",
          "s", "t", "u", "v", "w", "x", "y", "z", "0"}},
        {{"O'Brien's 100% cotton_blend"}, {"O'Brien's", "100%", "cotton_blend"}},
        {{"  --  ", ""}, {}},
        {{"Supercalifragilisticexpialidocious supercalifragilisticXYZ"},
         {"Supercalifragilistic"}},
    };
    // Each case gets a fresh seen set so no case inherits the words of another.
    for (const auto& c : cases) {
        std::set<std::string> seen;
        std::vector<CMyStr> words;
        for (const char* value : c.values) CVendaro::AddTokens(value, {}, seen, words);
        EXPECT_EQ(c.words, Texts(words)) << c.values[0];
    }
}

// The trash set is written in lower case, yet "The" and "THE" are left out, so trash words match
// regardless of case; "of" and "kind" go the same way.
TEST(IndexTokens, TrashWordsInAnyCaseAreLeftOut) {
    EXPECT_EQ((std::vector<std::string>{"Red", "shirt"}),
              RowTokens({"The Red shirt", "of THE kind"}, {"the", "of", "kind"}));
}

// ---- whole requests ----

constexpr const char kList[] = "<!---startlist--->-PROD_NO-,<!---endlist--->|-ERRORMSG-";

// Replaces the base product table with five articles and writes the search configuration and two
// templates. Both SetUp and TearDown drop qsearch and trash, so each test starts without an index
// or a trash table and builds them itself when it needs them.
class Search : public enginetest::SiteTest {
protected:
    void SetUp() override {
        SiteTest::SetUp();
        m_db->Execute("DROP TABLE IF EXISTS qsearch");
        m_db->Execute("DROP TABLE IF EXISTS trash");
        m_db->Execute("DROP TABLE product");
        m_db->Execute(
            "CREATE TABLE product (PROD_NO VARCHAR(10) PRIMARY KEY, CAPTION VARCHAR(60), "
            "DESCRIPTION VARCHAR(200), CATEGORY VARCHAR(10))");
        // P4 holds "The" and "of" for the trash tests, P3 holds "100%" and "cotton_blend", and P5
        // holds an apostrophe and a backslash. The C++ literal gives the SQL text two backslashes,
        // and SQL stores them as one.
        m_db->Execute(
            "INSERT INTO product VALUES "
            "('P1', 'Red T-Shirt (XL)', 'Red cotton shirt, red as a rose.', 'wear'),"
            "('P2', 'Blue Shirt', 'Blue cotton shirt.', 'wear'),"
            "('P3', 'Red Cap', 'A red cap of 100% cotton_blend.', 'wear'),"
            "('P4', 'The red shirt', 'A shirt of the red kind.', 'sale'),"
            "('P5', 'O''Brien Mug', 'Back\\\\slash mug.', 'home')");
        // The line before [QSEARCH] lands in the base message section, which is why a refused word
        // shows "Invalid word" on the fail page.
        WriteIni(kSettings);
        WriteTemplate("list.htm", kList);
        WriteTemplate("none.htm", "none:-ERRORMSG-");
    }

    // Drops the index and trash tables that a test or the first quick search created, before the
    // base teardown runs.
    void TearDown() override {
        m_db->Execute("DROP TABLE IF EXISTS qsearch");
        m_db->Execute("DROP TABLE IF EXISTS trash");
        SiteTest::TearDown();
    }

    // Lands in the base configuration's message section, then the search's.
    static constexpr const char* kSettings =
        "MSG_SEARCH_INVALID_TOKEN = Invalid word\n"
        "[QSEARCH]\nTABLE = qsearch\n"
        "token_base_product = SELECT PROD_NO, CAPTION, DESCRIPTION FROM product\n"
        "[SELECT]\nfound = SELECT product.* FROM found, product "
        "WHERE found.prod_no = product.prod_no ORDER BY product.PROD_NO\n"
        "[SCOPE]\nwear = CATEGORY = 'wear'\n"
        "[PRODUCTS]\nSEARCHTEXT = CAPTION LIKE '%-SEARCHTEXT-%' OR DESCRIPTION LIKE "
        "'%-SEARCHTEXT-%'\n";

    std::string Page(const std::string& query) { return Run(GetRequest(query)).output; }

    // Quick search: the SELECT entry "found" joins the found table to product. When nothing
    // matches, FAILRESPONSE switches to none.htm, which shows ERRORMSG, for example "none:Nothing
    // found".
    std::string QuickSearch(const std::string& text) {
        return Page("Action=qsearch&searchtext=" + Url(text) +
                    "&SELECT=found&Response=list.htm&FAILRESPONSE=none.htm");
    }

    // Text search: Action=products chooses the SEARCHTEXT condition of [PRODUCTS], and each word
    // is filled into it. The more argument appends extra request values such as &SCOPE=wear or
    // &CAT=red.
    std::string TextSearch(const std::string& text, const std::string& more = "") {
        return Page("Action=products&searchtext=" + Url(text) +
                    "&SELECT=product&order=PROD_NO&Response=list.htm&FAILRESPONSE=none.htm" + more);
    }

    // The program started from a shell in its folder with one argument.
    // The output of the program run from the shell with argument; its exit
    // status goes to status when given.
    std::string Console(const std::string& argument, int* status = nullptr) const {
        // env -i starts the program with an empty environment, so no request variables reach it.
        // The sanitizer options are passed on only when the test process has them set.
        std::string command = "cd " + Quoted(m_dir.Path()) + " && env -i";
        for (const char* pass : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            if (getenv(pass) != nullptr) command += " " + Quoted(pass + ("=" + std::string(getenv(pass))));
        }
        // Standard input comes from /dev/null so the program cannot wait for input.
        command += " ./vendaro.cgi " + Quoted(argument) + " </dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        std::string output;
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
        // pclose returns a wait status. A normal exit gives its exit code, and an end by signal
        // gives -1.
        const int code = pclose(pipe);
        if (status != nullptr) *status = WIFEXITED(code) ? WEXITSTATUS(code) : -1;
        return output;
    }

    // The index words of an article in the order they went in.
    std::vector<std::string> Tokens(const std::string& article) {
        // The index keeps each word in its CAPTION column. Ordering by RECNO gives insertion
        // order, where the article number comes first, as the expected vectors show.
        std::vector<std::string> words;
        MysqlResult result = m_db->Query(
            ("SELECT CAPTION FROM qsearch WHERE PROD_NO = '" + article + "' ORDER BY RECNO").c_str());
        // A null result, for instance when qsearch does not exist, gives an empty list.
        if (result == nullptr) return words;
        while (MYSQL_ROW row = mysql_fetch_row(result.get())) words.emplace_back(row[0]);
        return words;
    }

    std::string Value(const std::string& sql) { return m_db->QueryValue(sql.c_str()).c_str(); }

    // Looks for the text as a substring of every statement the fixture recorded through
    // Statements().
    bool SentSql(const std::string& text) const {
        for (const std::string& sql : Statements()) {
            if (sql.find(text) != std::string::npos) return true;
        }
        return false;
    }
};

// P1 yields its number, then words from CAPTION and DESCRIPTION in column order. The repeated Red
// and shirt are dropped, and so are the trash words A, the and of, regardless of case. P4
// therefore starts with lower-case "red", because "The" was left out, and P5's backslash splits
// "Back" from "slash".
TEST_F(Search, TokenizeBuildsTheIndexWithItsConsoleLines) {
    m_db->Execute("CREATE TABLE trash (TOKEN VARCHAR(20))");
    m_db->Execute("INSERT INTO trash VALUES ('the'), ('A'), ('of')");
    EXPECT_EQ("PASS 1: Creating search tokens from 'PRODUCT' table!\r\n", Console("/tokenize"));
    EXPECT_EQ((std::vector<std::string>{"P1", "Red", "T", "Shirt", "XL", "cotton", "as", "rose"}),
              Tokens("P1"));
    EXPECT_EQ((std::vector<std::string>{"P4", "red", "shirt", "kind"}), Tokens("P4"));
    EXPECT_EQ((std::vector<std::string>{"P5", "O'Brien", "Mug", "Back", "slash"}),
              Tokens("P5"));
    // The CREATE statement is logged with the 20-character word column, but the inserts of the
    // pass are not.
    EXPECT_TRUE(Logged("[SQL ->] CREATE TABLE qsearch (CAPTION char(20)"));
    EXPECT_FALSE(Logged("INSERT INTO qsearch")) << "the tokenizing pass is not logged";
}

// A run that builds no index says so and ends with status 1, for cron.
TEST_F(Search, TokenizeExitStatus) {
    // Starts at -1 so a status that Console never writes cannot pass as 0.
    int status = -1;
    Console("/tokenize", &status);
    EXPECT_EQ(status, 0);
    // The configuration is replaced by one whose base statement reads a table named nowhere. The
    // run prints its pass line and then a plain "\n" line, and ends with status 1.
    WriteIni("[QSEARCH]\ntoken_base_product = SELECT PROD_NO FROM nowhere\n");
    EXPECT_EQ(Console("/tokenize", &status),
              "PASS 1: Creating search tokens from 'PRODUCT' table!\r\n"
              "The search index holds no words; the log says why\n");
    EXPECT_EQ(status, 1);
}

// The upper-case /TOKENIZE is accepted as well. Without a trash table, P3 first gives P3, Red,
// Cap, A, of, 100%, cotton_blend: 7 rows. After the caption change it gives 8, with Green and with
// red from the description. So the total grows by exactly 1, and the inserted P9 row is gone.
TEST_F(Search, TokenizeTwiceRebuildsFromScratch) {
    Console("/TOKENIZE");
    const int rows = std::stoi(Value("SELECT COUNT(*) FROM qsearch"));
    m_db->Execute("INSERT INTO qsearch (PROD_NO, CAPTION) VALUES ('P9', 'stale')");
    m_db->Execute("UPDATE product SET CAPTION = 'Green Cap' WHERE PROD_NO = 'P3'");
    Console("/tokenize");
    EXPECT_EQ("0", Value("SELECT COUNT(*) FROM qsearch WHERE PROD_NO = 'P9'"));
    EXPECT_EQ((std::vector<std::string>{"P3", "Green", "Cap", "A", "red", "of", "100%",
                                        "cotton_blend"}),
              Tokens("P3"));
    EXPECT_EQ(std::to_string(rows + 1), Value("SELECT COUNT(*) FROM qsearch"));
    // Record numbers start again at 1 after the second run.
    EXPECT_EQ("1", Value("SELECT MIN(RECNO) FROM qsearch"));
}

TEST_F(Search, ProgressLinesEveryHundredRows) {
    // seq_1_to_250 is a MariaDB sequence table. It adds 250 articles Q1 to Q250 with an empty
    // description, 255 rows in all.
    m_db->Execute("INSERT INTO product SELECT CONCAT('Q', seq), 'Bulk', '', 'bulk' FROM seq_1_to_250");
    // A line is printed at 100 and at 200 rows, and the last 55 rows print none. The last article,
    // Q250, is still indexed.
    EXPECT_EQ("PASS 1: Creating search tokens from 'PRODUCT' table!\r\n"
              "100 Records tokenized ... \r\n200 Records tokenized ... \r\n",
              Console("/tokenize"));
    EXPECT_TRUE(Logged("200 Records tokenized ... "));
    EXPECT_EQ("1", Value("SELECT COUNT(*) FROM qsearch WHERE PROD_NO = 'Q250' AND CAPTION = 'Bulk'"));
}

TEST_F(Search, ForeignPassAddsOnlyWordsTheArticleLacks) {
    m_db->Execute("DROP TABLE IF EXISTS maker");
    m_db->Execute("CREATE TABLE maker (PROD_NO VARCHAR(10), NAME VARCHAR(40))");
    m_db->Execute("INSERT INTO maker VALUES ('P2', 'Blue Mills'), ('P2', 'blue mills north')");
    std::string ini = cgitest::ReadFile(m_dir / "vendaro.ini");
    // The new entry goes in just before [SELECT], that is, into the [QSEARCH] section.
    ini.replace(ini.find("[SELECT]"), 0,
                "token_base_foreign = SELECT PROD_NO AS prod_no, NAME FROM maker\n");
    cgitest::WriteFile(m_dir / "vendaro.ini", ini);
    EXPECT_EQ("PASS 1: Creating search tokens from 'PRODUCT' table!\r\n"
              "PASS 2: Creating search tokens from foreign tables!\r\n",
              Console("/tokenize"));
    // Pass 2 adds only Mills and north to P2. "Blue", "blue" and "mills" match words P2 already
    // holds, regardless of case.
    EXPECT_EQ((std::vector<std::string>{"P2", "Blue", "Shirt", "cotton", "Mills", "north"}),
              Tokens("P2"));
    // The maker table is dropped here, since TearDown removes only qsearch and trash.
    m_db->Execute("DROP TABLE maker");
}

// An article must hold every word, compared regardless of case. "red shirt+cotton" holds a blank,
// so "shirt+cotton" stays one word, which the index never holds; "+" gives no words at all.
TEST_F(Search, QuickSearchFindsArticlesHoldingEveryWord) {
    const struct {
        const char* text;
        const char* page;
    } cases[] = {
        {"shirt", "P1,P2,P4,|"},
        {"red shirt", "P1,P4,|"},
        {"red+shirt", "P1,P4,|"},
        {"RED Shirt cotton", "P1,|"},
        {"red shirt+cotton", "none:Nothing found"},
        {"O'Brien", "P5,|"},
        {"mug back", "P5,|"},
        {"+", "none:Nothing found"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kHeader + std::string(c.page), QuickSearch(c.text)) << c.text;
    }
}

TEST_F(Search, QuickSearchResultsArePaged) {
    // With limit=2, the three shirt articles P1, P2 and P4 fill page 1 with two articles and page
    // 2 with one.
    for (const auto& [page, list] : {std::pair("1", "P1,P2,|"), std::pair("2", "P4,|")}) {
        EXPECT_EQ(kHeader + std::string(list),
                  Page(std::string("Action=qsearch&searchtext=shirt&SELECT=found&Response=list.htm"
                                   "&limit=2&PAGE=") + page))
            << page;
    }
}

// The first quick search creates the index, as the log shows. A row added by hand is then found by
// the next search, which sends no CREATE or DROP, so an existing index is used as it stands.
TEST_F(Search, QuickSearchBuildsAMissingIndexButNeverRebuildsOne) {
    EXPECT_EQ(kHeader + std::string("P3,|"), QuickSearch("cap"));
    EXPECT_TRUE(Logged("[SQL ->] CREATE TABLE qsearch"));
    m_db->Execute("INSERT INTO qsearch (PROD_NO, CAPTION) VALUES ('P2', 'handmade')");
    EXPECT_EQ(kHeader + std::string("P2,|"), QuickSearch("handmade"));
    EXPECT_FALSE(SentSql("CREATE TABLE qsearch"));
    EXPECT_FALSE(SentSql("DROP TABLE"));
}

// Action=link with SECTION=QSEARCH reaches the same quick search.
TEST_F(Search, QuickSearchThroughTheSectionValue) {
    EXPECT_EQ(kHeader + std::string("P1,P4,|"),
              Page("Action=link&SECTION=QSEARCH&searchtext=red+shirt&SELECT=found&"
                   "Response=list.htm&FAILRESPONSE=none.htm"));
}

// A trash word is never indexed and a text holding one, wherever it
// stands, is not searched.
TEST_F(Search, TrashWordsAreRefused) {
    m_db->Execute("CREATE TABLE trash (TOKEN VARCHAR(20))");
    m_db->Execute("INSERT INTO trash VALUES ('the')");
    // Each spelling and position of the trash word is refused with the message "Invalid word", by
    // both searches. The quick search refuses before any temporary table is created.
    for (const char* text : {"the", "The", "the red", "red the shirt", "red THE"}) {
        EXPECT_EQ(kHeader + std::string("none:Invalid word"), QuickSearch(text)) << text;
        EXPECT_FALSE(SentSql("CREATE TEMPORARY TABLE")) << text;
        EXPECT_EQ(kHeader + std::string("none:Invalid word"), TextSearch(text)) << text;
    }
    // The index holds no row for the trash word, and a text without trash words is still searched
    // normally.
    EXPECT_EQ("0", Value("SELECT COUNT(*) FROM qsearch WHERE CAPTION = 'the'"));
    EXPECT_EQ(kHeader + std::string("P1,P4,|"), QuickSearch("red shirt"));
}

TEST_F(Search, TrashTableOfTheSection) {
    m_db->Execute("DROP TABLE IF EXISTS stopwords");
    m_db->Execute("CREATE TABLE stopwords (TOKEN VARCHAR(20))");
    m_db->Execute("INSERT INTO stopwords VALUES ('cap')");
    // trashtable is appended after [PRODUCTS], the last section of kSettings. So only the text
    // search refuses "cap", while the quick search finds P3.
    WriteIni(std::string(kSettings) + "trashtable = stopwords\n");
    EXPECT_EQ(kHeader + std::string("none:Invalid word"), TextSearch("cap"));
    EXPECT_EQ(kHeader + std::string("P3,|"), QuickSearch("cap"));
    m_db->Execute("DROP TABLE stopwords");
}

TEST_F(Search, TextSearchJoinsEveryWordToTheListing) {
    // SCOPE=wear adds the scope condition first. Each word's SEARCHTEXT condition follows in
    // parentheses, joined by AND, and the request's order closes the statement.
    EXPECT_EQ(kHeader + std::string("P1,P3,|"), TextSearch("red cotton", "&SCOPE=wear"));
    EXPECT_TRUE(SentSql(
        "WHERE CATEGORY = 'wear' AND (CAPTION LIKE '%red%' OR DESCRIPTION "
        "LIKE '%red%') AND (CAPTION LIKE '%cotton%' OR DESCRIPTION LIKE '%cotton%') ORDER BY "
        "PROD_NO"));
    EXPECT_EQ(kHeader + std::string("P1,P3,P4,|"), TextSearch("red"));
    EXPECT_EQ(kHeader + std::string("none:Nothing found"), TextSearch("purple"));
}

TEST_F(Search, TextSearchThroughTheSectionValue) {
    EXPECT_EQ(kHeader + std::string("P2,|"),
              Page("Action=link&SECTION=products&searchtext=blue&SELECT=product&"
                   "Response=list.htm&FAILRESPONSE=none.htm"));
    // For an unknown section, the log names the section and the page shows the fail response.
    EXPECT_EQ(kHeader + std::string("none:Nothing found"),
              Page("Action=link&SECTION=nosuch&searchtext=blue&SELECT=product&"
                   "Response=list.htm&FAILRESPONSE=none.htm"));
    EXPECT_TRUE(Logged("No SEARCHTEXT in section 'nosuch'"));
}

// Request values filled in after the word go in as literals too.
TEST_F(Search, TextSearchFillsRequestValuesAsLiterals) {
    // -CAT- stands unquoted in the entry, yet CAT=wear arrives as 'wear', so every filled request
    // value becomes a quoted literal.
    std::string ini = std::string(kSettings) + "[WEAR]\nSEARCHTEXT = CATEGORY = -CAT- AND "
                                               "CAPTION LIKE '-SEARCHTEXT-%'\n";
    WriteIni(ini);
    EXPECT_EQ(kHeader + std::string("P1,P3,|"),
              Page("Action=wear&searchtext=red&CAT=wear&SELECT=product&Response=list.htm"));
    // The hostile CAT becomes one escaped string that matches no category. With no FAILRESPONSE,
    // list.htm shows an empty list and ERRORMSG.
    EXPECT_EQ(kHeader + std::string("|Nothing found"),
              Page("Action=wear&searchtext=red&CAT=" + Url("'wear' OR 1=1") +
                   "&SELECT=product&Response=list.htm"));
    EXPECT_TRUE(SentSql("CATEGORY = '\\'wear\\' OR 1=1' AND CAPTION LIKE 'red%'"));
}

// Hostile words are searched for as they are: they find what holds them and
// never change the statement.
TEST_F(Search, HostileWordsAreLiterals) {
    // The quick search matches whole index words, while the text search matches substrings through
    // LIKE. So "'" and "\" find P5 only in the text search, and "%" and "_" find only P3, which
    // holds them literally.
    const std::string tenThousand(10000, 'x');
    const struct {
        std::string text;
        const char* quick;
        const char* textSearch;
    } cases[] = {
        {"'", "none:Nothing found", "P5,|"},
        {"O'Brien", "P5,|", "P5,|"},
        {"\\", "none:Nothing found", "P5,|"},
        {"%", "none:Nothing found", "P3,|"},
        {"_", "none:Nothing found", "P3,|"},
        {"100%", "P3,|", "P3,|"},
        {"' OR 1=1 -- ", "none:Nothing found", "none:Nothing found"},
        {"x' OR 'x'='x", "none:Nothing found", "none:Nothing found"},
        {"\\' OR 1=1 #", "none:Nothing found", "none:Nothing found"},
        {"red'/*", "none:Nothing found", "none:Nothing found"},
        {"-SEARCHTEXT-", "none:Nothing found", "P1,P2,P3,P4,P5,|"},
        {"red-SEARCHTEXT-", "none:Nothing found", "none:Nothing found"},
        {"red-CAT-", "none:Nothing found", "none:Nothing found"},
        {"red;DROP", "none:Nothing found", "none:Nothing found"},
        {tenThousand, "none:Nothing found", "none:Nothing found"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kHeader + std::string(c.quick), QuickSearch(c.text)) << c.text;
        // The bounds of 400 and 600 characters show that even the 10000-character text reaches SQL
        // cut short.
        for (const std::string& sql : Statements()) EXPECT_LT(sql.size(), 400u) << sql;
        EXPECT_EQ(kHeader + std::string(c.textSearch), TextSearch(c.text, "&CAT=red")) << c.text;
        for (const std::string& sql : Statements()) EXPECT_LT(sql.size(), 600u) << sql;
        EXPECT_FALSE(Logged("[SQL <-] ERROR")) << c.text;
    }
    // After all the cases, product still holds its five rows.
    EXPECT_EQ("5", Value("SELECT COUNT(*) FROM product"));
}

// Long texts are answered, not refused: 16 words, each cut at the column.
TEST_F(Search, LongTextsAreCut) {
    std::string text;
    // There are 100 words of "shirt" followed by 30 x. The quick search keeps 16 of them, each cut
    // to "shirt" plus 15 x, one join alias per word, t1 to t16.
    for (int i = 0; i < 100; ++i) text += "shirt" + std::string(30, 'x') + " ";
    EXPECT_EQ(kHeader + std::string("none:Nothing found"), QuickSearch(text));
    EXPECT_TRUE(SentSql("t16.caption='shirtxxxxxxxxxxxxxxx'"));
    EXPECT_FALSE(SentSql("t17"));
}

}  // namespace
