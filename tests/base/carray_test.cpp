/*
 * Tests CArray, an array of CValue items addressed from 1. Its capacity grows in steps of 39.
 * Copies are handles to one shared block. Items may carry names, which are found by a
 * case-insensitive hash whose match is then confirmed by comparing the names themselves. Bad
 * sizes, indices and names throw the assertion CError, whose location names lib/carray;
 * ExpectAssertion checks both. The CValue tests cover each value type's text, integer and
 * emptiness readings, and setting a value from its own readings.
 */
#include "carray.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <string>

#include "cerror.h"
#include "general.h"

namespace {

// Copies by length, so the comparison covers exactly GetLength() bytes.
std::string Text(const CMyStr& text) { return std::string(text.c_str(), text.GetLength()); }

// Passes only when the action throws a CError with the assertion code and a location starting with
// the carray source; a normal return is reported under the given label.
void ExpectAssertion(const std::function<void()>& action, const char* what) {
    try {
        action();
        ADD_FAILURE() << what << ": no error";
    } catch (const CError& error) {
        EXPECT_EQ(error.GeneralCode(), CError::kAssertionFailed) << what;
        EXPECT_EQ(error.Location().Find("FILE: lib/carray, LINE: "), 0) << what;
    }
}

TEST(CArrayTest, CapacityIsAMultipleOf39) {
    struct Case {
        int size;
        int capacity;
    } cases[] = {{0, 0}, {1, 39}, {39, 39}, {40, 78}, {78, 78}, {79, 117}};
    for (const Case& c : cases) {
        CArray array(c.size);
        EXPECT_EQ(array.GetCapacity(), c.capacity) << "size " << c.size;
        EXPECT_EQ(array.GetCount(), 0);
        EXPECT_EQ(array.HasBlock(), c.size > 0);
    }
    ExpectAssertion([] { CArray array(-1); }, "size -1");
    // INT_MAX is refused as well: rounded up to 39s it would become 2147483676, beyond an int.
    ExpectAssertion([] { CArray array(INT_MAX); }, "size INT_MAX");
}

TEST(CArrayTest, The40thItemGrowsTheBlockBy39) {
    CArray array(1);
    // AppendInt returns the new item's 1-based position.
    for (int i = 1; i <= 39; ++i) EXPECT_EQ(array.AppendInt(i), i);
    EXPECT_EQ(array.GetCapacity(), 39);
    // The 40th append finds all 39 slots full and grows the block by one step.
    EXPECT_EQ(array.AppendInt(40), 40);
    EXPECT_EQ(array.GetCapacity(), 78);
    for (int i = 1; i <= 40; ++i) {
        EXPECT_EQ(array.GetValue(i).AsInt(), i);
        EXPECT_EQ(array.GetItem(i).position, i);
    }
    // A default array has no block; its first append allocates one step of 39.
    CArray empty;
    empty.AppendText("first");
    EXPECT_EQ(empty.GetCapacity(), 39);
}

// The copy constructor and assignment share a single block, so a change through any handle shows
// through all of them.
TEST(CArrayTest, HandlesShareOneBlock) {
    CArray a;
    a.AppendText("x", "one");
    CArray b(a);
    CArray c;
    c = b;
    c.AppendText("y", "two");
    b.SetText("one", "changed");
    EXPECT_EQ(a.GetCount(), 2);
    EXPECT_EQ(Text(a.ValueOf("two")), "y");
    EXPECT_EQ(Text(c.ValueOf("one")), "changed");
    // Self-assignment must not release the block it is about to take again.
    c = c;  // self-assignment keeps the block alive
    EXPECT_EQ(c.GetCount(), 2);
    // RemoveAll on one handle empties the shared block for every handle.
    a.RemoveAll();
    EXPECT_EQ(c.GetCount(), 0);
}

TEST(CArrayTest, NamesMatchByCaseInsensitiveHash) {
    CArray array;
    array.AppendText("add", "Action");
    array.AppendText("7", "id");
    array.AppendText("second", "ACTION");
    // With a duplicate name, the first match from the start wins; the second argument is a 1-based
    // start position, and 0 is refused.
    EXPECT_EQ(array.FindName("action"), 1);
    EXPECT_EQ(array.FindName("ACTION"), 1);
    EXPECT_EQ(array.FindName("Action", 2), 3);
    EXPECT_EQ(array.FindName("missing"), 0);
    EXPECT_EQ(Text(array.GetName(3)), "ACTION");
    ExpectAssertion([&] { array.FindName("id", 0); }, "start 0");
}

// A request name that shares the hash of "Response" or "Action" must not
// act as it.
TEST(CArrayTest, NamesWithEqualHashesStayDifferent) {
    // With h = h * 33 + byte, "aa" gives 97 * 33 + 97 = 3298 and "b@" gives 98 * 33 + 64 = 3298,
    // so the two collide whatever the starting value; FindName must compare the names too.
    ASSERT_EQ(NameHash("aa"), NameHash("b@"));
    ASSERT_EQ(NameHash("xavpvmvmj"), NameHash("Response"));
    CArray array;
    array.AppendText("first", "b@");
    array.AppendText("second", "aa");
    array.AppendText("category.htm", "xavpvmvmj");
    EXPECT_EQ(array.FindName("aa"), 2);
    EXPECT_EQ(Text(array.ValueOf("aa")), "second");
    EXPECT_EQ(array.FindName("Response"), 0);
}

TEST(CArrayTest, IndexOutsideTheItemsIsAnAssertion) {
    CArray array;
    array.AppendText("a", "name");
    CValue value(CMyStr("v"));
    // Index 0, an index past the count, a negative index and an absent name for GetByName all
    // assert; ValueOf instead answers an empty text.
    ExpectAssertion([&] { array.GetValue(0); }, "GetValue(0)");
    ExpectAssertion([&] { array.GetItem(2); }, "GetItem(2)");
    ExpectAssertion([&] { array.SetAt(0, value); }, "SetAt(0)");
    ExpectAssertion([&] { array.GetText(2); }, "GetText(2)");
    ExpectAssertion([&] { array.SetName(-1, "x"); }, "SetName(-1)");
    ExpectAssertion([&] { array.GetByName("absent"); }, "GetByName");
    CArray empty;
    ExpectAssertion([&] { empty.GetValue(1); }, "empty GetValue(1)");
    // The failed calls left the item untouched.
    EXPECT_EQ(Text(array.GetText(1)), "a") << "nothing changed";
}

TEST(CArrayTest, LookupsByName) {
    CArray array;
    array.AppendText("Mail", "Destination");
    CMyStr text("untouched");
    // On a miss GetTextByName returns 0 and leaves its out parameter as it was.
    EXPECT_EQ(array.GetTextByName("absent", text), 0);
    EXPECT_EQ(Text(text), "untouched");
    EXPECT_EQ(array.GetTextByName("DESTINATION", text), 1);
    EXPECT_EQ(Text(text), "Mail");
    EXPECT_EQ(Text(array.ValueOf("absent")), "");
    // SetText by name replaces the value of a matching item; without a match it appends a new
    // named item.
    array.SetText("destination", "Other");
    array.SetText("new", "added");
    EXPECT_EQ(array.GetCount(), 2);
    EXPECT_EQ(Text(array.GetByName("Destination").AsText()), "Other");
    array.SetName(2, "Renamed");
    EXPECT_EQ(array.FindName("renamed"), 2);
    // After SetName the old name is no longer found.
    EXPECT_EQ(array.FindName("new"), 0);
}

TEST(CArrayTest, FindTextIgnoresCase) {
    CArray array;
    array.AppendText("Alpha");
    array.AppendText("beta");
    array.AppendText("ALPHA");
    array.AppendInt(12);
    EXPECT_EQ(array.FindText("alpha"), 1);
    EXPECT_EQ(array.FindText("alpha", 2), 3);
    EXPECT_EQ(array.FindText("BETA"), 2);
    // FindText compares each item's text reading, so the integer 12 matches "12".
    EXPECT_EQ(array.FindText("12"), 4);
    EXPECT_EQ(array.FindText("gamma"), 0);
}

TEST(CArrayTest, Resize) {
    CArray array(1);
    for (int i = 1; i <= 5; ++i) array.AppendInt(i);
    // Resize sets the capacity exactly, without rounding to 39s; shrinking drops trailing items.
    array.Resize(100);
    EXPECT_EQ(array.GetCapacity(), 100) << "exactly the requested slots";
    EXPECT_EQ(array.GetCount(), 5);
    EXPECT_EQ(array.GetValue(5).AsInt(), 5);
    array.Resize(3);
    EXPECT_EQ(array.GetCount(), 3);
    array.Resize(50);
    EXPECT_EQ(array.GetCount(), 3) << "growing never invents items";
    EXPECT_EQ(array.AppendInt(9), 4);
    array.RemoveAll();
    EXPECT_EQ(array.GetCount(), 0);
    ExpectAssertion([&] { array.Resize(-1); }, "Resize(-1)");
}

TEST(CArrayTest, ArraysObjectsAndFlags) {
    CArray inner;
    inner.AppendText("deep");
    CArray outer;
    int tag = 0;
    EXPECT_EQ(outer.AppendArray(inner, 7, "list"), 1);
    EXPECT_EQ(outer.AppendObject(&tag, "object"), 2);
    // AppendArray stores the given flag; AppendObject leaves the flag at 0.
    EXPECT_EQ(outer.GetFlag(1), 7);
    EXPECT_EQ(outer.GetFlag(2), 0);
    inner.AppendText("later");
    EXPECT_EQ(outer.GetValue(1).AsArray().GetCount(), 2) << "the handle is shared";
    EXPECT_EQ(outer.GetValue(2).AsObject(), &tag);
    CValue copy = outer.GetValue(1);
    // SetAt replaces the slot, but the earlier copy keeps its own handle to the inner array.
    outer.SetAt(1, CValue(CMyStr("replaced")));
    EXPECT_EQ(copy.AsArray().GetCount(), 2);
    EXPECT_EQ(Text(outer.GetText(1)), "replaced");
}

TEST(CValueTest, Readings) {
    CArray someArray(1);
    int object = 0;
    struct Case {
        std::function<void(CValue&)> set;
        const char* text;
        int integer;
        // Every case starts from the text "stale cache", so a text reading cached by an earlier
        // SetText would show. Doubles print with two decimals. AsInt truncates toward zero (-3.9
        // gives -3), and a double outside int range or NaN reads 0. Text reads its leading digits
        // ("12abc" gives 12). Nil, zero, an empty array, a null object and empty text count as
        // empty.
        bool empty;
    } cases[] = {
        {[](CValue& v) { v.SetNil(); }, "NIL", 0, true},
        {[](CValue& v) { v.SetInt(42); }, "42", 42, false},
        {[](CValue& v) { v.SetInt(0); }, "0", 0, true},
        {[](CValue& v) { v.SetDouble(2.5); }, "2.50", 2, false},
        {[](CValue& v) { v.SetDouble(-3.9); }, "-3.90", -3, false},
        {[](CValue& v) { v.SetDouble(0.0); }, "0.00", 0, true},
        {[](CValue& v) { v.SetDouble(1e20); }, "100000000000000000000.00", 0, false},
        {[](CValue& v) { v.SetDouble(NAN); }, "nan", 0, false},
        {[&](CValue& v) { v.SetArray(someArray); }, "ARRAY", 0, false},
        {[](CValue& v) { v.SetArray(CArray()); }, "ARRAY", 0, true},
        {[&](CValue& v) { v.SetObject(&object); }, "OBJECT", 0, false},
        {[](CValue& v) { v.SetObject(nullptr); }, "OBJECT", 0, true},
        {[](CValue& v) { v.SetText("12abc"); }, "12abc", 12, false},
        {[](CValue& v) { v.SetText(""); }, "", 0, true},
    };
    int row = 0;
    for (const Case& c : cases) {
        CValue value;
        value.SetText("stale cache");
        c.set(value);
        EXPECT_EQ(value.IsEmptyValue(), c.empty) << "row " << row;
        EXPECT_EQ(Text(value.AsText()), c.text) << "row " << row;
        EXPECT_EQ(value.AsInt(), c.integer) << "row " << row;
        ++row;
    }
}

TEST(CValueTest, SettingFromItsOwnCache) {
    CValue value;
    value.SetInt(5);
    // The argument is the value's own text cache, which SetText replaces; the result still reads
    // "5".
    value.SetText(value.AsText());
    EXPECT_EQ(value.GetType(), CValue::kString);
    EXPECT_EQ(Text(value.AsText()), "5");
    CArray array;
    array.AppendInt(1);
    value.SetArray(array);
    // SetArray with its own array keeps the single item.
    value.SetArray(value.AsArray());
    EXPECT_EQ(value.AsArray().GetCount(), 1);
}

}  // namespace
