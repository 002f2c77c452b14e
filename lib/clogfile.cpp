/*
 * Keeps a trace file for the program. The constructors set name, append mode and size limit. Open
 * then decides once whether an existing file is kept, moved to ".bak" or emptied and given a date
 * line. Every later line goes through WriteRaw, which cuts the text to one line, adds the prefix
 * cached for the current second and passes it to Append. Append opens the descriptor with O_APPEND
 * on first use, and the destructor closes it.
 */
#include "clogfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "cmyfile.h"
#include "cmytime.h"
#include "general.h"

namespace {

constexpr int kDefaultSizeLimit = 1000000;

// Moves an appended log that has grown beyond the limit to its ".bak" name;
// false when the log must be started afresh.
bool KeepForAppending(const CMyStr& name, int sizeLimit) {
    long size = 0;
    {
        // The file is opened only to measure it, and this block closes it before the rename below;
        // a file that cannot be opened returns false, so the caller empties or creates it.
        FilePtr file(std::fopen(name, "r"));
        if (!file) return false;
        // A limit below 1 means no limit: the file is kept whatever its size.
        if (sizeLimit < 1) return true;
        std::fseek(file.get(), 0, SEEK_END);
        size = std::ftell(file.get());
    }
    // Example: with the default limit 1000000, a file of 1000001 bytes replaces any older ".bak"
    // file and false starts a new log.
    if (size <= sizeLimit) return true;
    CMyStr backup = CMyFile::WithoutExtension(name) + ".bak";
    std::remove(backup);
    std::rename(name, backup);
    return false;
}

}  // namespace

CLogFile::CLogFile() : m_name(DefaultName()) {}

CLogFile::~CLogFile() {
    if (m_fd >= 0) close(m_fd);
}

CLogFile::CLogFile(const char* name) : m_name(name), m_append(0), m_sizeLimit(-1) { Open(); }

CLogFile::CLogFile(const char* name, int append)
    : m_name(name), m_append(append), m_sizeLimit(kDefaultSizeLimit) {
    Open();
}

CLogFile::CLogFile(int append)
    : m_name(DefaultName()), m_append(append), m_sizeLimit(kDefaultSizeLimit) {
    Open();
}

CLogFile::CLogFile(const char* name, int append, int sizeLimit)
    : m_name(name), m_append(append), m_sizeLimit(sizeLimit) {
    Open();
}

CLogFile::CLogFile(int append, int sizeLimit)
    : m_name(DefaultName()), m_append(append), m_sizeLimit(sizeLimit) {
    Open();
}

void CLogFile::Open() {
    // Only mode 1 checks the size; any other nonzero mode appends without a check.
    if (m_append == 1 && !KeepForAppending(m_name, m_sizeLimit)) m_append = 0;
    if (m_append != 0) return;
    // Mode 0: "w+" empties or creates the file and closes it at once, since lines go through
    // Append's own descriptor; when it cannot be created, no date line is written.
    FilePtr file(std::fopen(m_name, "w+"));
    if (!file) return;
    file.reset();
    WriteLine("Date: " + CMyTime::DateOfNow());
}

void CLogFile::WriteLine(const char* text) { WriteRaw(text, true); }

void CLogFile::WriteFormat(const char* format, ...) {
    MY_ASSERT(format != nullptr, "lib/clogfile");
    va_list args;
    va_start(args, format);
    CMyStr text;
    text.FormatV(format, args);
    va_end(args);
    WriteRaw(text, true);
}

void CLogFile::WriteRaw(const char* text, bool withPrefix) {
    CMyStr message(text);
    // Example: "a\nb\r\nc" keeps "a", LF, "b", which OneLine turns into the four characters a\nb.
    int lineEnd = message.Find("\r\n");
    if (lineEnd >= 0) message = message.Left(lineEnd);
    message = OneLine(message);
    Append((withPrefix ? Prefix() : CMyStr()) + message + "\n");
}

// Made anew only when the second changes: a request writes many lines
// within one.
const CMyStr& CLogFile::Prefix() {
    const CMyTime now;
    if (m_prefix.IsEmpty() || now.GetTime() != m_prefixTime) {
        m_prefix.Format("[%4d:%5d][%s] ", static_cast<int>(getpid()), ThreadId(),
                        now.TimeText().c_str());
        m_prefixTime = now.GetTime();
    }
    return m_prefix;
}

void CLogFile::Append(const CMyStr& line) {
    if (m_fd < 0) m_fd = open(m_name, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (m_fd < 0) return;
    const char* data = line.c_str();
    // write may take fewer bytes than asked, so the loop resumes where it stopped; an error or a
    // zero return drops the rest of the line.
    for (size_t left = static_cast<size_t>(line.GetLength()); left > 0;) {
        const ssize_t written = write(m_fd, data, left);
        if (written <= 0) return;
        data += written;
        left -= static_cast<size_t>(written);
    }
}

CMyStr CLogFile::OneLine(const CMyStr& text) {
    if (text.Find('\r') < 0 && text.Find('\n') < 0) return text;
    return text.StrTran("\r", "\\r").StrTran("\n", "\\n");
}

CMyStr CLogFile::DefaultName() {
    const char* program = ProgramPath();
    if (program == nullptr || *program == '\0') return CMyStr();
    return CMyFile::WithoutExtension(program) + ".log";
}
