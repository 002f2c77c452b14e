#include "cinifile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "general.h"

namespace {

constexpr int kLineBuffer = 4096;  // physical lines of at most 4095 characters

bool EndsWith(const CMyStr& text, char c) {
    return !text.IsEmpty() && text[text.GetLength() - 1] == c;
}

// A line that opens a section or holds a key; comments, blank-led and empty
// lines are neither.
bool IsContentLine(const char* line) {
    return *line != '\0' && *line != '#' && *line != ';' && *line != ' ';
}

CMyStr TrimBlanksRight(const CMyStr& text) {
    int length = text.GetLength();
    while (length > 0 && text[length - 1] == ' ') --length;
    return text.Left(length);
}

CMyStr TrimBlanks(const CMyStr& text) {
    int start = 0;
    while (start < text.GetLength() && text[start] == ' ') ++start;
    return TrimBlanksRight(text.Right(text.GetLength() - start));
}

// The section name of a header line "[name]"; the closing bracket is optional.
CMyStr SectionName(const CMyStr& header) {
    CMyStr name = header.Left(1) == "[" ? header.SubStr(2) : header;
    return EndsWith(name, ']') ? name.Left(name.GetLength() - 1) : name;
}

// The key of a key line: the text before the first "=" without trailing blanks.
bool KeyOf(const CMyStr& line, CMyStr& key) {
    int equals = line.Find('=');
    if (equals < 0) return false;
    key = TrimBlanksRight(line.Left(equals));
    return true;
}

// Reads one physical line without its "\n" (and a "\r" before it); the first
// line that ends in "\r\n" or "\n" decides the file's separator.
bool ReadPhysicalLine(FILE* file, CMyStr& line, const char*& separator) {
    char buffer[kLineBuffer];
    if (std::fgets(buffer, sizeof buffer, file) == nullptr) return false;
    if (separator == nullptr && std::strstr(buffer, "\r\n") != nullptr) separator = "\r\n";
    if (separator == nullptr && std::strchr(buffer, '\n') != nullptr) separator = "\n";
    line = buffer;
    if (!EndsWith(line, '\n')) return true;
    line = line.Left(line.GetLength() - 1);
    if (EndsWith(line, '\r')) line = line.Left(line.GetLength() - 1);
    return true;
}

// One logical line: a line ending in a backslash continues with the next one,
// joined directly, or after "\n" with the backslash kept when `keepBreaks`.
bool ReadLogicalLine(FILE* file, CMyStr& line, const char*& separator, bool keepBreaks) {
    if (!ReadPhysicalLine(file, line, separator)) return false;
    CMyStr next;
    while (EndsWith(line, '\\') && ReadPhysicalLine(file, next, separator)) {
        line = keepBreaks ? line + "\n" : line.Left(line.GetLength() - 1);
        line += next;
    }
    return true;
}

// A logical line of a file text: [start, end) is its content, `next` the
// offset after its line end.
struct TextLine {
    int start;
    int end;
    int next;
};

TextLine LineAt(const CMyStr& text, int start) {
    const char* chars = text.c_str();
    int length = text.GetLength();
    int position = start;
    for (;;) {
        const void* found = std::memchr(chars + position, '\n', length - position);
        int lineEnd = found ? static_cast<int>(static_cast<const char*>(found) - chars) : length;
        int next = found ? lineEnd + 1 : length;
        int end = lineEnd > position && chars[lineEnd - 1] == '\r' && found ? lineEnd - 1 : lineEnd;
        if (end > position && chars[end - 1] == '\\' && next < length) {
            position = next;
            continue;
        }
        return {start, end, next};
    }
}

// Where a key of a section sits in a file text, -1 for what is missing.
struct KeyPlace {
    int headerNext = -1;      // offset after the first header line of the section
    bool headerEnded = true;  // whether that header line has a line end
    int keyStart = -1;
    int keyNext = -1;
};

void NoteLine(const CMyStr& line, const TextLine& where, const char* section, const char* key,
              bool& inSection, KeyPlace& place) {
    CMyStr lineKey;
    if (line[0] == '[') {
        inSection = SectionName(line).CompareNoCase(section) == 0;
        if (inSection && place.headerNext < 0) {
            place.headerNext = where.next;
            place.headerEnded = where.next > where.end;
        }
    } else if (inSection && KeyOf(line, lineKey) && lineKey.CompareNoCase(key) == 0) {
        place.keyStart = where.start;
        place.keyNext = where.next;
    }
}

KeyPlace FindKey(const CMyStr& text, const char* section, const char* key) {
    KeyPlace place;
    bool inSection = false;
    for (int start = 0; start < text.GetLength() && place.keyStart < 0;) {
        TextLine where = LineAt(text, start);
        CMyStr line(text.c_str() + where.start, where.end - where.start);
        if (IsContentLine(line)) NoteLine(line, where, section, key, inSection, place);
        start = where.next;
    }
    return place;
}

// The key's line from its start up to its value: the key as the file spells
// it, "=" and the blanks around it, so that a rewritten line keeps its
// layout.
CMyStr KeyPrefix(const CMyStr& text, int keyStart) {
    int end = text.Find('=', keyStart) + 1;
    while (end < text.GetLength() && (text[end] == ' ' || text[end] == '\t')) ++end;
    return CMyStr(text.c_str() + keyStart, end - keyStart);
}

// The file text with the key's value put in place: over the key's old line
// (continuation lines included) in its layout, else as key "=" value right
// below the section header, else in a new section at the end. Every other
// byte stays as it was.
CMyStr PatchText(const CMyStr& text, const char* section, const char* key, const char* value,
                 const char* separator) {
    KeyPlace place = FindKey(text, section, key);
    if (place.keyStart >= 0) {
        return text.Left(place.keyStart) + KeyPrefix(text, place.keyStart) + value + separator +
               text.SubStr(place.keyNext + 1);
    }
    const CMyStr line = CMyStr(key) + "=" + value + separator;
    if (place.headerNext >= 0) {
        CMyStr inserted = place.headerEnded ? line : separator + line;
        return text.Left(place.headerNext) + inserted + text.SubStr(place.headerNext + 1);
    }
    return text + separator + "[" + section + "]" + separator + line;
}

// The file a write lands in: the target of a symbolic link, so the link stays.
CMyStr WriteTarget(const CMyStr& path) {
    char resolved[PATH_MAX];
    return realpath(path, resolved) != nullptr ? CMyStr(resolved) : path;
}

// The permissions and owner a replacement takes: those of the file it
// replaces, or what a newly created file gets.
struct Ownership {
    mode_t mode;
    uid_t owner;
    gid_t group;
};

Ownership ReplacementOwnership(const CMyStr& path) {
    struct stat status;
    if (stat(path, &status) == 0) return {status.st_mode & 07777, status.st_uid, status.st_gid};
    mode_t mask = umask(0);
    umask(mask);
    return {0666 & ~mask, geteuid(), getegid()};
}

// The replacement keeps the file's owner and group; where the process may
// not give it those (a file of another user), it fails rather than take the
// file over.
bool TakeOwnership(int descriptor, const Ownership& ownership) {
    if (ownership.owner == geteuid() && ownership.group == getegid()) return true;
    return fchown(descriptor, ownership.owner, ownership.group) == 0;
}

// Writes text to the open temporary file and forces it to the disk; false
// when any of it did not get there (a full disk, a file size limit).
bool WriteDurably(int descriptor, const CMyStr& text, const Ownership& ownership) {
    FilePtr file(fdopen(descriptor, "wb"));
    if (!file) {
        close(descriptor);
        return false;
    }
    size_t length = static_cast<size_t>(text.GetLength());
    return TakeOwnership(descriptor, ownership) && fchmod(descriptor, ownership.mode) == 0 &&
           fwrite(text.c_str(), 1, length, file.get()) == length && fflush(file.get()) == 0 &&
           fsync(descriptor) == 0;
}

}  // namespace

CIniFile::CIniFile() : CMyFile(DefaultFileName()) { Read(false); }

CIniFile::CIniFile(const char* fileName, bool keepBreaks) : CMyFile(fileName) { Read(keepBreaks); }

CIniFile CIniFile::CopyOf(const CIniFile& parsed) { return CIniFile(parsed, Copying()); }

CIniFile::CIniFile(const CIniFile& parsed, Copying)
    : CMyFile(parsed.GetName()),
      m_separator(parsed.m_separator),
      m_unreadable(parsed.m_unreadable),
      m_missing(parsed.m_missing) {
    m_osError = parsed.m_osError;
    for (int i = 1; i <= parsed.m_sections.GetCount(); ++i) {
        CArray keys = AddSection(parsed.m_sections.GetName(i));
        const CArray& source = parsed.m_sections.GetValue(i).AsArray();
        for (int k = 1; k <= source.GetCount(); ++k)
            keys.AppendText(source.GetText(k), source.GetName(k));
    }
}

void CIniFile::Read(bool keepBreaks) {
    if (!Open("rb")) {
        m_missing = m_osError == ENOENT || m_osError == ENOTDIR;
        m_unreadable = !m_missing;
        return;
    }
    CArray section;
    CMyStr line;
    while (ReadLogicalLine(m_handle, line, m_separator, keepBreaks)) ParseLine(line, section);
    // A directory opens, and only reading it fails.
    if (std::ferror(m_handle)) {
        m_osError = errno;
        m_unreadable = true;
    }
    Close();
}

void CIniFile::ParseLine(const CMyStr& line, CArray& section) {
    if (!IsContentLine(line)) return;
    if (line[0] == '[') {
        section = AddSection(line);
        return;
    }
    CMyStr key;
    if (!section.HasBlock() || !KeyOf(line, key)) return;
    CMyStr value = TrimBlanks(line.SubStr(line.Find('=') + 2));
    section.AppendText(value.ReplaceChar('\t', ' '), key);
}

CMyStr CIniFile::ReadValue(const char* key, const char* section, const char* def) const {
    CMyStr value = GetSection(section).ValueOf(key);
    return value.IsEmpty() && def != nullptr ? CMyStr(def) : value;
}

int CIniFile::WriteValue(const char* key, const char* section, const char* value) {
    CArray keys = AddSection(section);
    SetKey(keys, key, value);
    CMyStr text;
    text.LoadFile(m_path, false);
    return Replace(PatchText(text, SectionName(section), key, value, GetSeparator()));
}

int CIniFile::SectionExists(const char* name) const { return m_sections.FindName(name); }

CArray CIniFile::GetSection(const char* name) const {
    int index = SectionExists(name);
    return index != 0 ? m_sections.GetValue(index).AsArray() : CArray();
}

CArray CIniFile::AddSection(const char* name) {
    CMyStr bare = SectionName(name);
    if (SectionExists(bare) != 0) return GetSection(bare);
    CArray section(1);
    m_sections.AppendArray(section, 0, bare);
    return section;
}

void CIniFile::SetKey(CArray& section, const char* key, const char* value) {
    section.SetText(key, value);
}

int CIniFile::Save() {
    CMyStr text;
    for (int i = 1; i <= m_sections.GetCount(); ++i) {
        text += "[" + m_sections.GetName(i) + "]" + GetSeparator();
        const CArray& keys = m_sections.GetValue(i).AsArray();
        for (int k = 1; k <= keys.GetCount(); ++k) {
            text += keys.GetName(k) + "=" + keys.GetText(k) + GetSeparator();
        }
        text += CMyStr(" ") + GetSeparator();
    }
    return Replace(text);
}

// The live file is never opened for writing: a crash or a full disk in the
// middle of a write would leave a broken configuration. The new text goes
// to a temporary file beside it, which then takes the file's place at once.
int CIniFile::Replace(const CMyStr& text) {
    CMyStr target = WriteTarget(m_path);
    std::string temporary = std::string(target.c_str()) + ".XXXXXX";
    int descriptor = mkstemp(temporary.data());
    if (descriptor < 0) {
        m_osError = errno;
        return 0;
    }
    if (WriteDurably(descriptor, text, ReplacementOwnership(target)) &&
        std::rename(temporary.c_str(), target) == 0)
        return 1;
    m_osError = errno;
    std::remove(temporary.c_str());
    return 0;
}

CMyStr CIniFile::DefaultFileName() {
    CMyStr program(ProgramPath());
    CMyStr name = program.Find('/') < 0 ? "./" + program : program;
    name = WithoutExtension(name);
    return name + (FileExists(name + ".cnf") ? ".cnf" : ".ini");
}
