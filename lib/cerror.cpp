/*
 * Builds error records from a general code, the current errno and a source location, and writes
 * them to a log in a fixed layout. A general code from 1 to 55 takes its text from the table and
 * keeps errno as the OS code. Without such a code, a nonzero errno becomes the general code and is
 * marked with the system sub-code, so its text comes from strerror instead of the table. The
 * location is formatted once as "FILE: ..., LINE: ..." and printed as the call stack.
 */
#include "cerror.h"

#include <cerrno>
#include <cstring>

#include "clogfile.h"
#include "cmytime.h"

namespace {

constexpr int kTextCount = 56;

// Indexed by general code; entry 0 is the fallback for any code outside 0..55.
constexpr const char* kGeneralTexts[kTextCount] = {
    "Unknown error",
    "Argument error",
    "Bound error",
    "String overflow",
    "Numeric overflow",
    "Zero divisor",
    "Numeric error",
    "Syntax error",
    "Operation too complex",
    "Memory block overflow",
    "SEQUENCE error",
    "Memory low",
    "Undefined function",
    "No exported method",
    "Variable does not exist",
    "Alias does not exist",
    "No exported variable",
    "Invalid character in alias",
    "Alias already in use",
    "Variable not initialized",
    "Create error",
    "Open error",
    "Close error",
    "Read error",
    "Write error",
    "Print error",
    "Undefined symbol",
    "Undefined class",
    "Wrong class",
    "Illegal reference",
    "Operation not supported",
    "Limit exceeded",
    "Corruption detected",
    "Data type error",
    "Data width error",
    "Workarea not in use",
    "Workarea not indexed",
    "Exclusive required",
    "Lock required",
    "Write not allowed",
    "Append lock failed",
    "Lock Failure",
    "To many threads",
    "Reserved error number",
    "Reserved error number",
    "Lock Error",
    "Lock Timeout",
    "Processor stack fault",
    "Eval stack fault",
    "No errorblock",
    "Access Violation",
    "Invalid pointer",
    "Page fault",
    "Errorobject create error",
    "DynAlloc: PTR to DynData",
    "Assertion failed",
};

// The location's lines, split at "\r\n" (at "\n" when it has none); the
// first line carries the "Call Stack" label, the others are indented below it.
void WriteCallStack(CLogFile& log, const CMyStr& location) {
    // The separator is chosen once for the whole text, so a location that mixes "\r\n" with bare
    // "\n" splits only at "\r\n".
    const char* separator = location.Find("\r\n") >= 0 ? "\r\n" : "\n";
    int separatorLength = static_cast<int>(strlen(separator));
    CMyStr line;
    int start = 0;
    for (;;) {
        int end = location.Find(separator, start);
        int stop = end < 0 ? location.GetLength() : end;
        // Find gives a 0-based offset and start is passed as start + 1. A single-line location
        // prints as one "Call Stack      : FILE: x, LINE: 3" line.
        CMyStr piece = location.SubStr(start + 1, stop - start);
        line.Format(start == 0 ? "Call Stack      : %s" : "                  %s", piece.c_str());
        log.WriteRaw(line, false);
        if (end < 0) return;
        start = end + separatorLength;
    }
}

}  // namespace

CError::CError(int generalCode, const char* description, const char* source, int line)
    : m_description(description) {
    // errno is read before SetLocation's formatting runs, which could change it.
    int error = errno;
    // A code outside the table is treated as 0, so it falls through to the errno reading.
    if (generalCode < 0 || generalCode >= kTextCount) generalCode = 0;
    if (generalCode != 0) {
        m_generalCode = generalCode;
        m_osCode = error;
    } else if (error != 0) {
        // An errno in the general code must take its text from the system.
        m_generalCode = error;
        m_subCode = kSystemSubCode;
    }
    SetLocation(source, line);
}

CError::CError(int generalCode, const char* source, int line)
    : CError(generalCode, nullptr, source, line) {}

// Takes the general code wholly from errno, so GeneralText reports strerror of it.
CError::CError(const char* source, int line) {
    m_generalCode = errno;
    m_subCode = kSystemSubCode;
    SetLocation(source, line);
}

void CError::SetLocation(const char* source, int line) {
    m_location.Format("FILE: %s, LINE: %d", source == nullptr ? "" : source, line);
}

CMyStr CError::GeneralText() const {
    // The system sub-code routes the text to strerror; any other code outside the table reads as
    // "Unknown error".
    if (m_subCode == kSystemSubCode) return strerror(m_generalCode);
    if (m_generalCode < 0 || m_generalCode >= kTextCount) return kGeneralTexts[0];
    return kGeneralTexts[m_generalCode];
}

CMyStr CError::OsText() const { return strerror(m_osCode); }

void CError::DumpToLog(CLogFile& log) const {
    CMyStr line;
    log.WriteRaw("***********************ERROR********************************", false);
    log.WriteRaw(CMyTime::DateOfNow() + " " + CMyTime::TimeOfNow(), false);
    log.WriteRaw(" ", false);
    log.WriteRaw("Error Object created:", false);
    log.WriteRaw("--------------------", false);
    log.WriteRaw("SubSystem       :" + m_subsystem, false);
    // Format's result is passed straight to WriteRaw, so line is reused for each formatted row.
    log.WriteRaw(line.Format("GenCode         : %d [%s]", m_generalCode, GeneralText().c_str()),
                 false);
    log.WriteRaw(line.Format("OsCode          : %d [%s]", m_osCode, OsText().c_str()), false);
    log.WriteRaw(line.Format("Severity        : %d", m_severity), false);
    log.WriteRaw("Description     : " + m_description, false);
    // Written last, so the location's lines always close the dump.
    WriteCallStack(log, m_location);
}
