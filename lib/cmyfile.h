// CMyFile: a named file with its open stdio handle and access mode; the handle
// is closed by its owner (Close, or the destructor), and permissions are also
// handled as decimal mode codes such as 644.
#pragma once

#include <cstdio>
#include <memory>

#include "cmystr.h"
#include "cmytime.h"

// Owner of a stdio stream opened for one use; closes it when it goes.
struct FileCloser {
    void operator()(FILE* handle) const { std::fclose(handle); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

class CMyFile {
public:
    CMyFile();
    explicit CMyFile(const char* path);
    CMyFile(const CMyFile&) = delete;
    CMyFile& operator=(const CMyFile&) = delete;
    virtual ~CMyFile();

    void SetName(const char* path);
    const CMyStr& GetName() const { return m_path; }
    const CMyStr& GetDirectory() const { return m_directory; }
    // 1 when opened; 0 and the errno kept otherwise.
    int Open(const char* mode);
    // Closes what Open opened; a failing close throws the close error (22).
    int Close();
    // Creates (empties) the file and sets its permissions from a mode code.
    int Create(int modeCode);
    FILE* GetHandle() const { return m_handle; }
    int GetOsError() const { return m_osError; }

    int GetMode();
    int GetModeCode();
    // Throws a system error when the permissions cannot be changed.
    void SetModeCode(int code);

    // 644 <-> rw-r--r--
    static int ModeToCode(int mode);
    static int CodeToMode(int code);
    // The path without the extension of its last component: the text from
    // the component's last "." on, when that "." is not its first character.
    static CMyStr WithoutExtension(const char* path);

protected:
    int m_mode = 0;
    CMyStr m_path;
    CMyStr m_owner;
    CMyStr m_group;
    CMyTime m_time;
    CMyStr m_directory;
    CMyStr m_openMode;
    int m_osError = 0;
    int m_size = 0;
    FILE* m_handle = nullptr;
};
