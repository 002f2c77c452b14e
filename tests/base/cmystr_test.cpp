/*
 * Tests a byte string that copies on write: substrings with clamped bounds, search with 1-based At
 * and 0-based Find, replacement, trimming, and buffer sharing and locking. It also tests bytes
 * that include NULs, growth on append, formatting, assertion errors, several encodings, the
 * scrambled field form, and file and MIME helpers. Bytes compares by GetLength, so embedded NUL
 * bytes count.
 */
#include "cmystr.h"

#include <gtest/gtest.h>

#include <string>

#include "cerror.h"

namespace {

// Taking GetLength bytes instead of stopping at the first NUL keeps embedded NUL bytes in the
// comparison.
std::string Bytes(const CMyStr& text) { return std::string(text.c_str(), text.GetLength()); }

// Runs `action` and returns the assertion error it raised.
template <typename Action>
CError CaughtError(Action action) {
    try {
        action();
    } catch (const CError& error) {
        return error;
    }
    // When nothing is thrown, the failure is recorded and a placeholder error is returned so the
    // caller can continue.
    ADD_FAILURE() << "no error raised";
    return CError(0, "none", 0);
}

// The start is 1-based: 0 or below counts as 1, and past the end it counts as the last character,
// so ("abc", 5, 2) gives "c". A count of 0 or below gives "".
TEST(CMyStrTest, SubStrWithCount) {
    struct Case {
        const char* text;
        int start;
        int count;
        const char* expected;
    } cases[] = {
        {"abc", 5, 2, "c"}, {"abc", 0, 2, "ab"}, {"abc", 2, 5, "bc"}, {"abc", 1, 0, ""},
        {"abc", 2, -1, ""}, {"", 1, 1, ""},      {"abc", -3, 1, "a"}, {"abc", 3, 1, "c"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Bytes(CMyStr(c.text).SubStr(c.start, c.count)), c.expected)
            << c.text << " from " << c.start << " for " << c.count;
    }
}

TEST(CMyStrTest, SubStrToEndLeftRight) {
    struct Case {
        int start;
        const char* expected;
    } cases[] = {{4, ""}, {0, ""}, {-1, ""}, {1, "abc"}, {2, "bc"}, {3, "c"}};
    for (const Case& c : cases) {
        EXPECT_EQ(Bytes(CMyStr("abc").SubStr(c.start)), c.expected) << "from " << c.start;
    }
    EXPECT_EQ(Bytes(CMyStr("abc").Left(-1)), "");
    EXPECT_EQ(Bytes(CMyStr("abc").Left(2)), "ab");
    EXPECT_EQ(Bytes(CMyStr("abc").Left(9)), "abc");
    EXPECT_EQ(Bytes(CMyStr("abc").Right(2)), "bc");
    EXPECT_EQ(Bytes(CMyStr("abc").Right(9)), "abc");
    EXPECT_EQ(Bytes(CMyStr("abc").Right(-2)), "");
}

// At gives a 1-based position with 0 for none; Find gives a 0-based offset with -1 for none. An
// empty or null search finds nothing. "aab" shows a partial match restarting: "ab" is found at
// position 2.
TEST(CMyStrTest, PositionsOfBothConventions) {
    struct Case {
        const char* text;
        const char* search;
        int start;
        int at;    // 1-based, 0 = none
        int find;  // 0-based from start - 1, -1 = none
    } cases[] = {
        {"a=b", "=", 1, 2, 1},     {"ab", "=", 1, 0, -1},      {"a=b=c", "=", 3, 4, 3},
        {"a=b", "", 1, 0, -1},     {"a=b", nullptr, 1, 0, -1}, {"abc", "c", 4, 0, -1},
        {"abcabc", "bc", 0, 2, 1}, {"", "a", 1, 0, -1},        {"aab", "ab", 1, 2, 1},
        {"abab", "abc", 1, 0, -1}, {"xx-a-b", "-b", 1, 5, 4},
    };
    for (const Case& c : cases) {
        CMyStr text(c.text);
        EXPECT_EQ(text.At(c.search, c.start), c.at)
            << c.text << " / " << (c.search ? c.search : "null");
        EXPECT_EQ(text.Find(c.search, c.start > 0 ? c.start - 1 : 0), c.find) << c.text;
    }
    EXPECT_EQ(CMyStr("a=b=c").Find('='), 1);
    EXPECT_EQ(CMyStr("a=b=c").Find('=', 2), 3);
    EXPECT_EQ(CMyStr("abc").Find('x'), -1);
    EXPECT_EQ(CMyStr("a=b=c").ReverseFind('='), 3);
    EXPECT_EQ(CMyStr("abc").ReverseFind('='), -1);
}

// AtI ignores case. Occurs counts matches that do not overlap, so "aaaa" holds "aa" twice, and
// starting at position 3 of "a,b,c" leaves one comma.
TEST(CMyStrTest, AtIgnoringCaseAndOccurs) {
    EXPECT_EQ(CMyStr("Hello World").AtI("WORLD"), 7);
    EXPECT_EQ(CMyStr("Hello World").AtI(""), 0);
    EXPECT_EQ(CMyStr("").AtI("a"), 0);
    struct Case {
        const char* text;
        const char* search;
        int start;
        int expected;
    } cases[] = {
        {"aaaa", "aa", 1, 2},   {"a,b,c", ",", 1, 2}, {"a,b,c", ",", 3, 1}, {"abc", "", 1, 0},
        {"abc", nullptr, 1, 0}, {"abc", "x", 1, 0},   {"abc", "c", 9, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CMyStr(c.text).Occurs(c.search, c.start), c.expected) << c.text;
    }
}

// StrTran returns a new string. Count 0 replaces all matches and count n only the first n,
// scanning left to right without overlap ("aaaa" to "aa"). A null replacement deletes the match;
// an empty or null search changes nothing.
TEST(CMyStrTest, StrTran) {
    struct Case {
        const char* text;
        const char* search;
        const char* replace;
        int count;
        const char* expected;
    } cases[] = {
        {"WHERE a=1 AND b=2", "WHERE", "AND", 0, "AND a=1 AND b=2"},
        {"aaa", "a", "bb", 0, "bbbbbb"},
        {"aaa", "a", "b", 2, "bba"},
        {"abcabc", "bc", "", 0, "aa"},
        {"abcabc", "bc", nullptr, 0, "aa"},
        {"ab", "abc", "x", 0, "ab"},
        {"abc", "", "x", 0, "abc"},
        {"abc", nullptr, "x", 0, "abc"},
        {"aaaa", "aa", "a", 0, "aa"},
        {"xay", "a", "LONGER", 0, "xLONGERy"},
        {"-A--A-", "-A-", "[]", 0, "[][]"},
        {"none here", "zz", "y", 0, "none here"},
    };
    for (const Case& c : cases) {
        CMyStr text(c.text);
        EXPECT_EQ(Bytes(text.StrTran(c.search, c.replace, c.count)), c.expected)
            << c.text << " / " << (c.search ? c.search : "null") << " count " << c.count;
        EXPECT_EQ(Bytes(text), c.text) << "the original stays";
    }
}

// Between gives "" when the closing character is missing, or the whole text when the flag is true.
// Replicate(0) returns the text once. IsUpper fails only on lower-case letters, so digits, '-' and
// high bytes pass.
TEST(CMyStrTest, TrimBetweenReplicateReplaceChar) {
    EXPECT_EQ(Bytes(CMyStr(" \t a b \r\n").AllTrim()), "a b");
    EXPECT_EQ(Bytes(CMyStr("  a ").TrimLeft()), "a ");
    EXPECT_EQ(Bytes(CMyStr("  a ").TrimRight()), "  a");
    EXPECT_EQ(Bytes(CMyStr("   ").AllTrim()), "");
    EXPECT_EQ(Bytes(CMyStr("x[abc]y").Between('[', ']')), "abc");
    EXPECT_EQ(Bytes(CMyStr("x[abc").Between('[', ']')), "");
    EXPECT_EQ(Bytes(CMyStr("x[abc").Between('[', ']', true)), "x[abc");
    EXPECT_EQ(Bytes(CMyStr("x]a[").Between('[', ']', true)), "x]a[");
    EXPECT_EQ(Bytes(CMyStr("ab").Replicate(3)), "ababab");
    EXPECT_EQ(Bytes(CMyStr("ab").Replicate(0)), "ab");
    EXPECT_EQ(Bytes(CMyStr("a.b.c").ReplaceChar('.', '/')), "a/b/c");
    EXPECT_EQ(Bytes(CMyStr("MiXed").MakeUpper()), "MIXED");
    for (const char* upper : {"", "MIXED", "A-1_B", "\xc3\xa4"})
        EXPECT_TRUE(CMyStr(upper).IsUpper()) << upper;
    for (const char* mixed : {"MiXed", "a", "PRICE-brutto"})
        EXPECT_FALSE(CMyStr(mixed).IsUpper()) << mixed;
    EXPECT_EQ(Bytes(CMyStr("MiXed").MakeLower()), "mixed");
}

// A copy shares the buffer until one side writes: SetAt gives b its own buffer and leaves a as it
// was. The moved-from string is empty.
TEST(CMyStrTest, CopiesShareUntilWritten) {
    CMyStr a("hello");
    CMyStr b(a);
    EXPECT_EQ(a.c_str(), b.c_str());
    b.SetAt(0, 'j');
    EXPECT_EQ(Bytes(a), "hello");
    EXPECT_EQ(Bytes(b), "jello");
    EXPECT_NE(a.c_str(), b.c_str());

    CMyStr c;
    c = a;
    c += "!";
    EXPECT_EQ(Bytes(a), "hello");
    EXPECT_EQ(Bytes(c), "hello!");

    CMyStr moved(std::move(c));
    EXPECT_EQ(Bytes(moved), "hello!");
    EXPECT_TRUE(c.IsEmpty());  // NOLINT: the moved-from string is empty on purpose
}

// While the buffer is locked, copies and assignments get their own buffers, so writes through the
// locked pointer reach only a. After UnlockBuffer, sharing resumes.
TEST(CMyStrTest, LockedBufferIsNeverShared) {
    CMyStr a("abc");
    char* locked = a.LockBuffer();
    CMyStr copy(a);
    CMyStr assigned;
    assigned = a;
    EXPECT_NE(copy.c_str(), a.c_str());
    EXPECT_NE(assigned.c_str(), a.c_str());
    locked[0] = 'X';
    EXPECT_EQ(Bytes(a), "Xbc");
    EXPECT_EQ(Bytes(copy), "abc");
    EXPECT_EQ(Bytes(assigned), "abc");
    a.UnlockBuffer();
    CMyStr shared(a);
    EXPECT_EQ(shared.c_str(), a.c_str());
}

TEST(CMyStrTest, LockingASharedBufferTakesAPrivateCopy) {
    CMyStr a("abc");
    CMyStr b(a);
    b.LockBuffer()[0] = 'Z';
    EXPECT_EQ(Bytes(a), "abc");
    EXPECT_EQ(Bytes(b), "Zbc");
}

// Comparison runs over all bytes including NULs: "a\0b" sorts before "a\0c", and differs from "a"
// by its length.
TEST(CMyStrTest, ByteBlocksKeepNulBytes) {
    CMyStr a;
    a.Assign("a\0b", 3);
    EXPECT_EQ(a.GetLength(), 3);
    EXPECT_EQ(a.GetAt(1), '\0');
    EXPECT_EQ(a.GetAt(2), 'b');
    CMyStr b("a\0c", 3);
    EXPECT_NE(a, b);
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_EQ(Bytes(a + b), std::string("a\0ba\0c", 6));
    EXPECT_NE(a, "a");
    EXPECT_EQ(CMyStr("a"), "a");
}

// A null pointer acts as "" in construction, appending, assignment, concatenation and Compare.
TEST(CMyStrTest, NullTextCountsAsEmpty) {
    const char* none = nullptr;
    CMyStr a(none);
    EXPECT_TRUE(a.IsEmpty());
    a += none;
    a = none;
    EXPECT_EQ(Bytes(a + none), "");
    EXPECT_EQ(a.Compare(none), 0);
}

TEST(CMyStrTest, AppendingIntoSpareRoomKeepsTheBuffer) {
    CMyStr text;
    // GetBuffer(100) reserves room and ReleaseBuffer(0) sets the length to 0 while keeping it, so
    // the appends below fit without moving. Growing to 100000 by doubling from about 100 needs
    // about ten moves, well under the limit of 20.
    text.GetBuffer(100);
    text.ReleaseBuffer(0);
    const char* before = text.c_str();
    text += "abc";
    text += 'd';
    EXPECT_EQ(text.c_str(), before);
    EXPECT_EQ(Bytes(text), "abcd");

    int moves = 0;
    const char* last = text.c_str();
    for (int i = 0; i < 100000; ++i) {
        text += 'x';
        if (text.c_str() != last) ++moves;
        last = text.c_str();
    }
    EXPECT_LT(moves, 20) << "growth must be geometric";
}

TEST(CMyStrTest, AppendingItsOwnText) {
    CMyStr text("abc");
    // Appending the string to itself, and appending or assigning from a pointer into its own
    // buffer, must read the source before the buffer is replaced. FreeExtra first removes the
    // spare room so the Append has to reallocate.
    text += text;
    EXPECT_EQ(Bytes(text), "abcabc");
    text.FreeExtra();
    text.Append(text.c_str() + 1, 2);
    EXPECT_EQ(Bytes(text), "abcabcbc");
    text = text.c_str() + 3;
    EXPECT_EQ(Bytes(text), "abcbc");
}

TEST(CMyStrTest, BufferAccess) {
    CMyStr text("ab");
    // GetBuffer(10) leaves room for ten characters plus the terminator that strcpy writes.
    // ReleaseBuffer with no length takes the length up to the first NUL; GetBufferSetLength(4)
    // cuts the text to four.
    char* buffer = text.GetBuffer(10);
    strcpy(buffer, "0123456789");
    text.ReleaseBuffer();
    EXPECT_EQ(Bytes(text), "0123456789");
    text.GetBufferSetLength(4);
    EXPECT_EQ(Bytes(text), "0123");
    text.FreeExtra();
    EXPECT_EQ(Bytes(text), "0123");
}

TEST(CMyStrTest, Format) {
    CMyStr text;
    EXPECT_EQ(Bytes(text.Format("%d-%s-%.2f", 42, "x", 1.5)), "42-x-1.50");
    std::string wide(10000, 'w');
    EXPECT_EQ(Bytes(text.Format("[%s]", wide.c_str())), "[" + wide + "]");
    text = "self";
    EXPECT_EQ(Bytes(text.Format("%s+%s", text.c_str(), text.c_str())), "self+self");
    EXPECT_EQ(Bytes(CMyStr::Str(-7)), "-7");
    EXPECT_EQ(Bytes(CMyStr::Str(2.5, 2)), "2.50");
    EXPECT_EQ(Bytes(CMyStr::Str(2.5, 0)), "2");
    EXPECT_EQ(CMyStr("42abc").ToInt(), 42);
    EXPECT_DOUBLE_EQ(CMyStr("2.25x").ToDouble(), 2.25);
}

// Writing past the end, reading at -1, a negative length and a negative repeat count each throw
// kAssertionFailed. The location starts "FILE: lib/cmystr, LINE: ", and text is left unchanged.
TEST(CMyStrTest, BrokenPreconditionsRaiseAssertionErrors) {
    CMyStr text("abc");
    CError errors[] = {
        CaughtError([&] { text.SetAt(3, 'x'); }),
        CaughtError([&] { text.GetAt(-1); }),
        CaughtError([&] { text.Assign("x", -1); }),
        CaughtError([&] { text.Replicate(-2); }),
    };
    for (const CError& error : errors) {
        EXPECT_EQ(error.GeneralCode(), CError::kAssertionFailed);
        EXPECT_EQ(Bytes(error.GeneralText()), "Assertion failed");
        EXPECT_EQ(error.Location().Find("FILE: lib/cmystr, LINE: "), 0) << error.Location().c_str();
    }
    EXPECT_EQ(Bytes(text), "abc");
}

std::string Repeat(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// Every 54 input bytes make one 72-character line ending in CRLF, so 55 bytes spill a single byte
// onto a second line as "YQ==". Empty input gives no line at all.
TEST(CMyStrTest, Base64) {
    struct Case {
        std::string input;
        std::string expected;
    } cases[] = {
        {"", ""},
        {"a", "YQ==\r\n"},
        {"ab", "YWI=\r\n"},
        {"abc", "YWJj\r\n"},
        {std::string("\0\xff", 2), "AP8=\r\n"},
        {std::string(54, 'a'), Repeat("YWFh", 18) + "\r\n"},
        {std::string(55, 'a'), Repeat("YWFh", 18) + "\r\nYQ==\r\n"},
        {std::string(108, 'a'), Repeat(Repeat("YWFh", 18) + "\r\n", 2)},
    };
    for (const Case& c : cases) {
        CMyStr text(c.input.data(), static_cast<int>(c.input.size()));
        EXPECT_EQ(Bytes(text.Base64Encode()), c.expected) << c.input.size() << " bytes";
    }
}

// '=', brackets, bytes above 0x7E, control bytes and the listed punctuation become "=" plus two
// upper-case hex digits. CR, LF, tab, a trailing blank, letters, digits, '_' and the other
// punctuation shown stay as they are.
TEST(CMyStrTest, QuotedPrintable) {
    struct Case {
        std::string input;
        std::string expected;
    } cases[] = {
        {"a=b", "a=3Db"},
        {"x[y]", "x=5By=5D"},
        {"\xE4", "=E4"},
        {"line\r\nnext\tend ", "line\r\nnext\tend "},
        {"%&'()*+,-./09:;<>?", "%&'()*+,-./09:;<>?"},
        {"AZ_az", "AZ_az"},
        {"!\"#$@\\^`{|}~", "=21=22=23=24=40=5C=5E=60=7B=7C=7D=7E"},
        {std::string("\0\x7f", 2), "=00=7F"},
    };
    for (const Case& c : cases) {
        CMyStr text(c.input.data(), static_cast<int>(c.input.size()));
        EXPECT_EQ(Bytes(text.QPEncode()), c.expected) << c.input;
    }
}

// '+' becomes a blank and %XX is decoded in either case. A '%' without two following characters,
// or followed by '+', stays literal, while "%zz" decodes to a NUL byte.
TEST(CMyStrTest, UrlDecode) {
    struct Case {
        const char* input;
        std::string expected;
    } cases[] = {
        {"a+b%41", "a bA"}, {"%e4%C4", "\xe4\xc4"},
        {"%", "%"},         {"%4", "%4"},
        {"ab%4", "ab%4"},   {"a%+", "a%+"},
        {"%41%", "A%"},     {"%zz", std::string(1, '\0')},
        {"plain", "plain"}, {"", ""},
    };
    for (const Case& c : cases) {
        CMyStr text(c.input);
        EXPECT_EQ(Bytes(text.UrlDecode()), c.expected) << c.input;
    }
}

TEST(CMyStrTest, Hex) {
    // HexEncode writes upper-case digits, and HexDecode reverses it for upper-case input.
    CMyStr text("\x01\xab z", 4);
    EXPECT_EQ(Bytes(text.HexEncode()), "01AB207A");
    EXPECT_EQ(Bytes(text.HexDecode()), "\x01\xab z");
    struct Case {
        const char* input;
        std::string expected;
    } cases[] = {
        {"414", "A"},    // an odd last digit is dropped
        {"4a", "\x40"},  // only upper-case digits decode
        {"G1", "\x01"},  // anything else counts as 0
        {"", ""},
    };
    for (const Case& c : cases) {
        CMyStr hex(c.input);
        EXPECT_EQ(Bytes(hex.HexDecode()), c.expected) << c.input;
    }
}

// XCrypt writes ":-)" followed by two hex digits per scrambled byte, so the length is 3 + 2n and
// the digits differ from the plain hex. Texts already carrying the prefix are left alone, and so
// is "ab". XDecrypt leaves text without the prefix unchanged and turns the bare prefix into "".
TEST(CMyStrTest, ScrambledFields) {
    const char* texts[] = {"abc", "secret password", "with\xe4 high bytes", "a:-)b"};
    for (const char* plain : texts) {
        CMyStr text(plain);
        text.XCrypt();
        EXPECT_EQ(text.Find(":-)"), 0) << plain;
        EXPECT_EQ(text.GetLength(), 3 + 2 * static_cast<int>(strlen(plain))) << plain;
        EXPECT_NE(Bytes(text).substr(3), Bytes(CMyStr(plain).HexEncode())) << plain;
        CMyStr again(text);
        EXPECT_EQ(Bytes(again.XCrypt()), Bytes(text)) << "never scrambled twice";
        EXPECT_EQ(Bytes(text.XDecrypt()), plain);
    }
    EXPECT_EQ(Bytes(CMyStr("ab").XCrypt()), "ab");
    EXPECT_EQ(Bytes(CMyStr(":-)41").XCrypt()), ":-)41");
    EXPECT_EQ(Bytes(CMyStr("plain").XDecrypt()), "plain");
    EXPECT_EQ(Bytes(CMyStr(":-)").XDecrypt()), "");
    CMyStr three("xyz");
    std::string scrambled = Bytes(three.XCrypt());
    ASSERT_EQ(scrambled.size(), 9u);
    EXPECT_EQ(scrambled.find_first_not_of("0123456789ABCDEF", 3), std::string::npos);
}

// Fixed scrambled forms, worked out apart from the program from the
// scrambler's definition: stored passwords must read back in every version.
TEST(CMyStrTest, ScrambledFormsStayTheSame) {
    struct Case {
        std::string plain;
        const char* scrambled;
    } cases[] = {
        {"abc", ":-)BF07D6"},
        {"vendaro-demo-pw", ":-)A800DB487D5C6C9F5F0165247FB7E9"},
        {"secret password", ":-)AD00D65E795A23C25A177B3C3DB5FA"},
        {"with\xe4 high bytes", ":-)A90CC144F80E6BDB5C0C28292BB3FBE8"},
        {std::string("\0\xff\0\xff", 4), ":-)DE9AB5D3"},
    };
    // Each fixed form is checked both ways, including data with NUL and 0xFF bytes.
    for (const Case& c : cases) {
        CMyStr plain(c.plain.data(), static_cast<int>(c.plain.size()));
        EXPECT_EQ(Bytes(plain.XCrypt()), c.scrambled) << c.scrambled;
        EXPECT_EQ(Bytes(CMyStr(c.scrambled).XDecrypt()), c.plain) << c.scrambled;
    }
}

// Scrambling zeros yields the keystream itself, so a XOR plain equal to b shows that the stream
// depends on the key and length, not on the data. A single byte is returned unchanged.
TEST(CMyStrTest, ScrambleKeystreamIgnoresTheData) {
    unsigned char a[] = {'a', 'b', 'c', 'd'};
    unsigned char b[] = {0, 0, 0, 0};
    const char key[] = "tamrikelovunasperdiblocanrestuv";
    CMyStr::Scramble(a, 4, key, 31);
    CMyStr::Scramble(b, 4, key, 31);
    const unsigned char plain[] = {'a', 'b', 'c', 'd'};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a[i] ^ plain[i], b[i]) << i;
    unsigned char one[] = {'q'};
    CMyStr::Scramble(one, 1, key, 31);
    EXPECT_EQ(one[0], 'q') << "texts below two bytes stay";
}

TEST(CMyStrTest, HtmlEscapeAndConvertChars) {
    // The five characters < > " ' & are escaped. ConvertChars maps the byte 0x81 to 0xFC and 0x84
    // to 0xE4 and leaves the rest.
    EXPECT_EQ(Bytes(CMyStr("<a href=\"x\">'&'</a>").HtmlEscape()),
              "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
    EXPECT_EQ(Bytes(CMyStr("plain").HtmlEscape()), "plain");
    EXPECT_EQ(Bytes(CMyStr("M\x81hle \x84").ConvertChars()), "M\xfchle \xe4");
}

class CMyStrFileTest : public ::testing::Test {
protected:
    // Files go under the test framework's temporary directory with a "cmystr_" prefix and are not
    // removed afterwards.
    std::string Path(const char* name) { return ::testing::TempDir() + "cmystr_" + name; }
};

// LoadFile by default drops lines starting with '#' and returns the loaded length, 10 for
// "key=1\nlast". With false it loads every byte, including NUL and CR. A missing file returns 0
// and empties the string, and SaveFile returns 0 when it cannot write.
TEST_F(CMyStrFileTest, LoadAndSave) {
    std::string path = Path("lines.txt");
    CMyStr content("# comment\nkey=1\n#another\nlast");
    EXPECT_EQ(content.SaveFile(path.c_str()), content.GetLength());
    CMyStr text;
    EXPECT_EQ(text.LoadFile(path.c_str()), 10);
    EXPECT_EQ(Bytes(text), "key=1\nlast");
    EXPECT_EQ(text.LoadFile(path.c_str(), false), content.GetLength());
    EXPECT_EQ(text, content);

    CMyStr binary("a\0b\r\n", 5);
    binary.SaveFile(path.c_str());
    EXPECT_EQ(text.LoadFile(path.c_str(), false), 5);
    EXPECT_EQ(text, binary);

    EXPECT_EQ(text.LoadFile(Path("missing").c_str()), 0);
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(CMyStr("x").SaveFile("/nonexistent-dir/x"), 0);
}

TEST_F(CMyStrFileTest, MimeAttachment) {
    std::string path = Path("photo.JPG");
    CMyStr("abc").SaveFile(path.c_str());
    CMyStr block;
    // The content type comes from the extension regardless of case, and the name is given without
    // its directory. The body is the Base64 form of the file.
    block.MimeAttachment(path.c_str());
    EXPECT_EQ(Bytes(block),
              "Content-Type: image/jpeg; name=\"cmystr_photo.JPG\"\r\n"
              "Content-Transfer-Encoding: base64\r\n"
              "Content-Disposition: attachment; filename=\"cmystr_photo.JPG\"\r\n"
              "\r\n"
              "YWJj\r\n");
    // A missing file, or a directory, leaves the block empty and replaces the text it held before.
    const std::string unreadable[] = {Path("missing.txt"), ::testing::TempDir()};
    for (const std::string& name : unreadable) {
        block = "before";
        block.MimeAttachment(name.c_str());
        EXPECT_TRUE(block.IsEmpty()) << name;
    }
}

}  // namespace
