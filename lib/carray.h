// CArray: the container of named values (request values, cookies, INI
// sections and keys, column lists, recipients). A CArray is a handle to a
// shared block; copies of the handle share the block with no copy-on-write,
// so a change through one handle is seen through all. Indexes are 1-based;
// names are matched without regard to case, through a hash (NameHash) and
// then in full. CValue is the tagged value an item holds.
#pragma once

#include <cstdint>

#include "cmystr.h"

struct CArrayBlock;
struct CArrayItem;

class CArray {
public:
    CArray();
    // A size below 0 or INT32_MAX is an assertion error; 0 gives the empty
    // array, other sizes round the capacity up to a multiple of 39.
    explicit CArray(int size);
    CArray(const CArray& other);
    CArray& operator=(const CArray& other);
    ~CArray();

    int GetCount() const;
    int GetCapacity() const;
    bool HasBlock() const { return m_block != nullptr; }
    void Resize(int size);
    void RemoveAll() { Resize(0); }

    // Append variants return the new item's index.
    int Append(const class CValue& value, const char* name = nullptr);
    int AppendText(const CMyStr& text, const char* name = nullptr);
    int AppendInt(int value, const char* name = nullptr);
    int AppendArray(const CArray& array, int flag, const char* name = nullptr);
    int AppendObject(void* object, const char* name = nullptr);

    // Index 0 or above the count is an assertion error naming lib/carray.
    void SetAt(int index, const class CValue& value);
    CArrayItem& GetItem(int index) const;
    class CValue& GetValue(int index) const;
    void GetText(int index, CMyStr& text) const;
    CMyStr GetText(int index) const;
    CMyStr GetName(int index) const;
    void SetName(int index, const char* name);
    int GetFlag(int index) const;

    // First index at or after start (1-based) whose name equals name without
    // regard to case; 0 if none.
    int FindName(const char* name, int start = 1) const;
    // First index whose value text equals text without regard to case; 0 if none.
    int FindText(const char* text, int start = 1) const;
    // An absent name is an assertion error.
    class CValue& GetByName(const char* name) const;
    // 1 and the text when present; 0 and `text` untouched when absent.
    int GetTextByName(const char* name, CMyStr& text) const;
    // The value text of the first item with that name, empty when absent.
    CMyStr ValueOf(const char* name) const;
    // Replaces the first item of that name or appends one.
    void SetText(const char* name, const CMyStr& text);

private:
    // Gives the block room for `capacity` slots, creating it when absent.
    void Grow(int capacity);
    // Appends an item with that name and an empty value; returns it.
    CArrayItem& NewItem(const char* name);
    void Release();
    void CheckIndex(int index, int line) const;

    CArrayBlock* m_block;
};

class CValue {
public:
    enum Type { kNil = 0, kInteger = 1, kDouble = 3, kArray = 5, kObject = 6, kString = 7 };

    CValue() = default;
    explicit CValue(const CMyStr& text) { SetText(text); }

    void SetNil();
    void SetInt(int value);
    void SetDouble(double value);
    void SetText(const CMyStr& text);
    void SetArray(const CArray& array);
    void SetObject(void* object);

    Type GetType() const { return m_type; }
    // Cached readings: NIL / digits / 2 decimals / ARRAY / OBJECT / the text.
    const CMyStr& AsText();
    int AsInt();
    double AsDouble() const { return m_double; }
    const CArray& AsArray() const { return m_array; }
    void* AsObject() const { return m_object; }
    bool IsEmptyValue() const;

private:
    Type m_type = kNil;
    int m_length = 0;
    int m_integer = 0;
    CMyStr m_text;
    double m_double = 0.0;
    CArray m_array;
    void* m_object = nullptr;
};

struct CArrayItem {
    CValue value;
    int32_t hash = 0;
    CMyStr name;
    int position = 0;
    int flag = 0;
};
