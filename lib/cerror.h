// CError: the one exception class. It carries a general code from a fixed
// table of 56 texts (or an errno value when the sub-code is 5333), the
// operating system's error number, a description and the raising location.
// Errors are thrown by value and caught once, by the program entry.
#pragma once

#include "cmystr.h"

class CLogFile;

class CMyException {
public:
    virtual ~CMyException() = default;
    virtual const char* Description() const = 0;
};

class CError : public CMyException {
public:
    static constexpr int kSystemSubCode = 5333;
    static constexpr int kCloseError = 22;
    static constexpr int kMemoryLow = 11;
    static constexpr int kOpenError = 21;
    static constexpr int kDataWidthError = 34;
    static constexpr int kAssertionFailed = 55;

    // A code above 55 counts as 0; a code of 0 takes the current errno.
    CError(int generalCode, const char* description, const char* source, int line);
    CError(int generalCode, const char* source, int line);
    // A system error: general code := errno, sub-code 5333, OS code 0.
    CError(const char* source, int line);
    CError(const CError& other) = default;
    ~CError() override = default;

    const char* Description() const override { return m_description; }
    // The table text, or strerror of the general code for system errors.
    CMyStr GeneralText() const;
    CMyStr OsText() const;
    // Writes the error dump, line by line without line prefix.
    void DumpToLog(CLogFile& log) const;

    int GeneralCode() const { return m_generalCode; }
    int SubCode() const { return m_subCode; }
    int OsCode() const { return m_osCode; }
    int Severity() const { return m_severity; }
    const CMyStr& Subsystem() const { return m_subsystem; }
    const CMyStr& Location() const { return m_location; }

private:
    void SetLocation(const char* source, int line);

    void* m_context = nullptr;
    CMyStr m_description;
    CMyStr m_subsystem;
    CMyStr m_location;
    int m_severity = 2;
    int m_subCode = 0;
    int m_osCode = 0;
    int m_reserved[5] = {0, 0, 0, 0, 0};
    int m_generalCode = 0;
    void* m_stackCursor = nullptr;
};
