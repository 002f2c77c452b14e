// CLogFile: the program's trace file. The file is opened at the first write
// and kept open for the object's life (one request); every line
// "[pid:tid][time] text" goes out in one unbuffered append, so the log is
// complete even when the process dies. An appending log larger than its size
// limit at construction is moved to the ".bak" name and started afresh.
#pragma once

#include <ctime>

#include "cmystr.h"

class CLogFile {
public:
    // Default name from the program path; not opened.
    CLogFile();
    // Started afresh, no size limit.
    explicit CLogFile(const char* name);
    CLogFile(const char* name, int append);
    explicit CLogFile(int append);
    CLogFile(const char* name, int append, int sizeLimit);
    CLogFile(int append, int sizeLimit);
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;
    ~CLogFile();

    void WriteLine(const char* text);
    void WriteFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Only the first line of a "\r\n"-separated text is written; other CR
    // and LF bytes are written as OneLine writes them.
    void WriteRaw(const char* text, bool withPrefix);

    const CMyStr& GetName() const { return m_name; }
    int GetAppend() const { return m_append; }
    // The program path with its extension replaced by ".log".
    static CMyStr DefaultName();
    // text with every CR and LF written as "\r" and "\n", so that a value
    // inside a logged line cannot start a line of its own.
    static CMyStr OneLine(const CMyStr& text);

private:
    void Open();
    // Appends the bytes in one write; opens the file on first use.
    void Append(const CMyStr& line);
    // "[pid:tid][time] " of the current second.
    const CMyStr& Prefix();

    CMyStr m_name;
    int m_append = 1;
    int m_sizeLimit = 0;
    // The open file, -1 before the first write or when it cannot be opened.
    int m_fd = -1;
    CMyStr m_prefix;
    time_t m_prefixTime = 0;
};
