/*
 * Implements a reference-counted block of named items that CArray handles share. Items live in
 * unique_ptr slots; the first count slots are filled and the rest are null. Appends grow the
 * capacity in steps of 39. Index access is checked against 1..count. Name lookups compare a
 * precomputed hash first and then the name without regard to case. Each CValue setter resets the
 * whole value before setting its tag, so no stale cached text or array survives a change of type.
 */
#include "carray.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "general.h"

namespace {

constexpr const char* kSource = "lib/carray";
// Capacity step used both when a fresh array is sized and when a full one takes another append.
constexpr int kGrowth = 39;

// Rounds up to a multiple of 39, so 1 gives 39 and 40 gives 78; the addition is done in 64 bits.
int RoundUpToGrowth(int size) {
    return static_cast<int>((static_cast<int64_t>(size) + kGrowth - 1) / kGrowth * kGrowth);
}

}  // namespace

// The shared block: `slots` holds `capacity` entries, the first `count` of
// them filled, the rest null.
struct CArrayBlock {
    // Number of handles pointing at this block; the Release that brings it to zero deletes the
    // block.
    int refs = 1;
    int count = 0;
    std::vector<std::unique_ptr<CArrayItem>> slots;
};

// ---- handles ----

CArray::CArray() : m_block(nullptr) {}

// Size 0 leaves the handle without a block; any positive size creates one with the rounded
// capacity but a count of 0.
CArray::CArray(int size) : m_block(nullptr) { Resize(size); }

// Shares the block rather than copying it, so later appends through either handle are seen by
// both.
CArray::CArray(const CArray& other) : m_block(other.m_block) {
    if (m_block != nullptr) ++m_block->refs;
}

CArray& CArray::operator=(const CArray& other) {
    CArrayBlock* block = other.m_block;  // other may be this very handle
    // Taking the reference before Release keeps refs above zero when other is this handle, so the
    // block is not deleted and then reused.
    if (block != nullptr) ++block->refs;
    Release();
    m_block = block;
    return *this;
}

CArray::~CArray() { Release(); }

void CArray::Release() {
    if (m_block != nullptr && --m_block->refs == 0) delete m_block;
    m_block = nullptr;
}

// A handle without a block reads as empty, so callers need no null check.
int CArray::GetCount() const { return m_block == nullptr ? 0 : m_block->count; }

int CArray::GetCapacity() const {
    return m_block == nullptr ? 0 : static_cast<int>(m_block->slots.size());
}

// Resizing the vector keeps the existing items and fills the new slots with null.
void CArray::Grow(int capacity) {
    if (m_block == nullptr) m_block = new CArrayBlock;
    m_block->slots.resize(static_cast<size_t>(capacity));
}

void CArray::Resize(int size) {
    MY_ASSERT(size >= 0 && size != INT_MAX, kSource);
    if (m_block == nullptr) {
        // For example, Resize(50) on a blockless handle gives capacity 78 with count still 0.
        if (size > 0) Grow(RoundUpToGrowth(size));
        return;
    }
    if (GetCapacity() < size) {
        // Growth here uses the exact size, without rounding to 39.
        Grow(size);
        return;
    }
    // Shrinking drops the items above the new size; the count never grows
    // here, so every index up to the count keeps an item.
    for (int slot = size; slot < GetCapacity(); ++slot) m_block->slots[slot].reset();
    if (m_block->count > size) m_block->count = size;
}

// ---- appending ----

CArrayItem& CArray::NewItem(const char* name) {
    // On a blockless handle both counts are 0, so this creates the block with 39 slots.
    if (GetCount() == GetCapacity()) Grow(GetCapacity() + kGrowth);
    auto item = std::make_unique<CArrayItem>();
    item->name = name;
    item->hash = NameHash(name);
    // The 1-based index the item received when it was appended.
    item->position = m_block->count + 1;
    m_block->slots[m_block->count] = std::move(item);
    // The slot index is read before the post-increment, so the returned item is the one just
    // stored.
    return *m_block->slots[m_block->count++];
}

int CArray::Append(const CValue& value, const char* name) {
    NewItem(name).value = value;
    // After the append the count equals the new item's 1-based index.
    return GetCount();
}

int CArray::AppendText(const CMyStr& text, const char* name) {
    NewItem(name).value.SetText(text);
    return GetCount();
}

int CArray::AppendInt(int value, const char* name) {
    NewItem(name).value.SetInt(value);
    return GetCount();
}

int CArray::AppendArray(const CArray& array, int flag, const char* name) {
    CArrayItem& item = NewItem(name);
    item.value.SetArray(array);
    item.flag = flag;
    return GetCount();
}

int CArray::AppendObject(void* object, const char* name) {
    NewItem(name).value.SetObject(object);
    return GetCount();
}

// ---- access by index ----

void CArray::CheckIndex(int index, int line) const {
    // Reports the caller's line, so the failure points at the accessor that was misused.
    if (index < 1 || index > GetCount()) AssertionFailed(kSource, line);
}

void CArray::SetAt(int index, const CValue& value) {
    CheckIndex(index, __LINE__);
    m_block->slots[index - 1]->value = value;
}

CArrayItem& CArray::GetItem(int index) const {
    CheckIndex(index, __LINE__);
    return *m_block->slots[index - 1];
}

CValue& CArray::GetValue(int index) const { return GetItem(index).value; }

void CArray::GetText(int index, CMyStr& text) const { text = GetValue(index).AsText(); }

CMyStr CArray::GetText(int index) const { return GetValue(index).AsText(); }

CMyStr CArray::GetName(int index) const { return GetItem(index).name; }

void CArray::SetName(int index, const char* name) {
    CArrayItem& item = GetItem(index);
    item.name = name;
    // The hash is recomputed so FindName can still match the renamed item.
    item.hash = NameHash(name);
}

int CArray::GetFlag(int index) const { return GetItem(index).flag; }

// ---- access by name ----

int CArray::FindName(const char* name, int start) const {
    MY_ASSERT(start >= 1, kSource);
    // The hash only narrows the search: two names that share it stay
    // different names.
    int32_t hash = NameHash(name);
    // A start above the count skips the loop and gives 0.
    for (int index = start; index <= GetCount(); ++index) {
        const CArrayItem& item = *m_block->slots[index - 1];
        if (item.hash == hash && StrCompareI(item.name, name) == 0) return index;
    }
    return 0;
}

int CArray::FindText(const char* text, int start) const {
    MY_ASSERT(start >= 1, kSource);
    for (int index = start; index <= GetCount(); ++index) {
        // A null text compares as empty. AsText fills the item's cache, and a nil value reads as
        // "NIL", so FindText("nil") matches it.
        if (StrCompareI(GetValue(index).AsText(), text == nullptr ? "" : text) == 0) return index;
    }
    return 0;
}

CValue& CArray::GetByName(const char* name) const {
    int index = FindName(name);
    MY_ASSERT(index != 0, kSource);
    return GetValue(index);
}

int CArray::GetTextByName(const char* name, CMyStr& text) const {
    int index = FindName(name);
    if (index == 0) return 0;
    GetText(index, text);
    return 1;
}

CMyStr CArray::ValueOf(const char* name) const {
    CMyStr text;
    // GetTextByName leaves text untouched when the name is absent, so the result stays empty.
    GetTextByName(name, text);
    return text;
}

void CArray::SetText(const char* name, const CMyStr& text) {
    // Only the first item with that name is updated; later duplicates keep their old values.
    int index = FindName(name);
    if (index == 0) {
        AppendText(text, name);
    } else {
        GetValue(index).SetText(text);
    }
}

// ---- values ----

void CValue::SetNil() { *this = CValue(); }

void CValue::SetInt(int value) {
    *this = CValue();
    m_type = kInteger;
    m_length = 4;
    m_integer = value;
}

void CValue::SetDouble(double value) {
    *this = CValue();
    m_type = kDouble;
    m_double = value;
}

void CValue::SetText(const CMyStr& text) {
    CMyStr copy(text);  // the text may be this value's own cache
    *this = CValue();
    m_type = kString;
    m_length = copy.GetLength();
    m_text = std::move(copy);
}

void CValue::SetArray(const CArray& array) {
    CArray handle(array);  // the array may be this value's own
    *this = CValue();
    m_type = kArray;
    m_array = handle;
}

void CValue::SetObject(void* object) {
    *this = CValue();
    m_type = kObject;
    m_length = 4;
    m_object = object;
}

const CMyStr& CValue::AsText() {
    // An empty cache is recomputed on every call. A string value returns its own text, so an empty
    // string stays empty.
    if (!m_text.IsEmpty()) return m_text;
    switch (m_type) {
        case kNil:
            m_text = "NIL";
            break;
        case kInteger:
            // For example, an integer 42 caches "42" until a setter resets the value.
            m_text = CMyStr::Str(m_integer);
            break;
        case kDouble:
            m_text = CMyStr::Str(m_double, 2);
            break;
        case kArray:
            m_text = "ARRAY";
            break;
        case kObject:
            m_text = "OBJECT";
            break;
        case kString:
            break;
    }
    return m_text;
}

int CValue::AsInt() {
    // A zero reading is not cached and is recomputed each call; a double of 3.9 gives 3.
    if (m_integer != 0) return m_integer;
    if (m_type == kDouble) {
        // Values outside the int range (and NaN) have no integer reading.
        bool fits = m_double > INT_MIN - 1.0 && m_double < INT_MAX + 1.0;
        m_integer = fits ? static_cast<int>(m_double) : 0;
    } else if (m_type == kString) {
        // atoi reads leading digits only, so "12abc" gives 12 and "abc" gives 0.
        m_integer = atoi(m_text);
    }
    return m_integer;
}

bool CValue::IsEmptyValue() const {
    switch (m_type) {
        case kNil:
            return true;
        case kInteger:
            return m_integer == 0;
        case kDouble:
            return m_double == 0.0;
        case kArray:
            // Only a missing block counts as empty; an array emptied by RemoveAll keeps its block
            // and reads as non-empty.
            return !m_array.HasBlock();
        case kObject:
            return m_object == nullptr;
        case kString:
            return m_text.IsEmpty();
    }
    return false;
}
