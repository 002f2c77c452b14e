/*
 * Keeps a path together with its stdio handle and a cached permission mode. Open closes any
 * earlier handle before it opens. GetMode reads the mode once, from the open handle or else from
 * the path, and keeps it until SetName clears it or SetModeCode replaces it. Mode codes write each
 * octal permission digit as a decimal digit.
 */
#include "cmyfile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "cerror.h"

CMyFile::CMyFile() = default;

CMyFile::CMyFile(const char* path) { SetName(path); }

CMyFile::~CMyFile() {
    if (m_handle != nullptr) std::fclose(m_handle);
}

void CMyFile::SetName(const char* path) {
    m_path = path;
    // Clears the cached mode so that GetMode reads it afresh for the new path.
    m_mode = 0;
    int slash = m_path.ReverseFind('/');
    // The directory keeps its trailing slash: "data/a.txt" gives "data/".
    if (slash > 0) m_directory = m_path.Left(slash + 1);
}

int CMyFile::Open(const char* mode) {
    Close();
    m_openMode = mode;
    // Runs after Close has cleared the handle, so the mode comes from the path before fopen. A
    // missing file leaves it 0.
    GetMode();
    m_handle = std::fopen(m_path, mode);
    if (m_handle != nullptr) return 1;
    m_osError = errno;
    return 0;
}

int CMyFile::Close() {
    FILE* handle = m_handle;
    // The member is cleared before fclose, so a close that fails and throws is not closed a second
    // time by the destructor.
    m_handle = nullptr;
    if (handle != nullptr && std::fclose(handle) != 0) {
        throw CError(CError::kCloseError, m_path, "lib/cmyfile", __LINE__);
    }
    return 1;
}

int CMyFile::Create(int modeCode) {
    FilePtr file(std::fopen(m_path, "w"));
    if (!file) {
        m_osError = errno;
        return 0;
    }
    // The file is closed before the permissions are changed on its path.
    file.reset();
    SetModeCode(modeCode);
    return 1;
}

int CMyFile::GetMode() {
    if (m_mode != 0) return m_mode;
    struct stat status = {};
    int result = m_handle != nullptr ? fstat(fileno(m_handle), &status) : stat(m_path, &status);
    if (result == 0) m_mode = static_cast<int>(status.st_mode);
    return m_mode;
}

int CMyFile::GetModeCode() { return ModeToCode(GetMode()); }

void CMyFile::SetModeCode(int code) {
    int bits = CodeToMode(code);
    if (chmod(m_path, static_cast<mode_t>(bits)) != 0) {
        m_osError = errno;
        throw CError("lib/cmyfile", __LINE__);
    }
    m_mode = bits;
}

int CMyFile::ModeToCode(int mode) {
    int m = mode % 4096;
    // For example, st_mode 0100644 is 33188; % 4096 keeps 420 (0644), whose octal digits 0, 6, 4,
    // 4 give 644.
    return (m / 512) * 1000 + ((m % 512) / 64) * 100 + ((m % 64) / 8) * 10 + m % 8;
}

// Each decimal digit of the code is one octal digit of the permission bits,
// the thousands digit included (1755 is the sticky bit with rwxr-xr-x).
int CMyFile::CodeToMode(int code) {
    // 1755 gives 512 + 448 + 40 + 5 = 1005, which is 01755.
    int bits =
        ((code / 1000) % 10) * 512 + ((code / 100) % 10) * 64 + ((code / 10) % 10) * 8 + code % 10;
    return bits & 07777;
}

CMyStr CMyFile::WithoutExtension(const char* path) {
    CMyStr name(path);
    int component = name.ReverseFind('/') + 1;
    int dot = name.ReverseFind('.');
    // "a/b.tar.gz" gives "a/b.tar", while "a/.profile" has its dot at the component's start and
    // stays whole.
    return dot > component ? name.Left(dot) : name;
}
