// Helpers of the fuzz harnesses: the input cut into pieces, and a private
// site directory (configuration beside a program path, document root) made
// once per fuzzer process and removed when it ends.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "general.h"

namespace fuzz {

// Takes pieces off the front of the input: up to a separator byte, a fixed
// count of bytes, or all that is left.
class Input {
public:
    Input(const uint8_t* data, size_t size)
        : m_data(reinterpret_cast<const char*>(data)), m_size(size) {}

    bool Empty() const { return m_pos >= m_size; }
    uint8_t Byte() { return Empty() ? 0 : static_cast<uint8_t>(m_data[m_pos++]); }

    // The bytes before the next separator, which is consumed; all the rest
    // when there is none.
    std::string Until(char separator) {
        size_t end = m_pos;
        while (end < m_size && m_data[end] != separator) ++end;
        std::string piece(m_data + m_pos, end - m_pos);
        m_pos = end < m_size ? end + 1 : end;
        return piece;
    }

    std::string Rest() {
        std::string rest(m_data + m_pos, m_size - m_pos);
        m_pos = m_size;
        return rest;
    }

private:
    const char* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Text for the environment, which ends at the first nul byte.
inline std::string EnvText(const std::string& text) { return text.substr(0, text.find('\0')); }

inline void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// A directory below /tmp named after the harness and the process; the
// program path points into it, so the engines read `ini` as their
// configuration and find their document root there.
class Site {
public:
    Site(const char* harness, const std::string& ini) {
        m_dir = std::filesystem::temp_directory_path() /
                (std::string("vendaro-") + harness + "-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_dir + "/htdocs/tpl");
        WriteFile(m_dir + "/vendaro.ini", ini);
        m_program = m_dir + "/vendaro.cgi";
        SetProgramPath(m_program.c_str());
    }
    ~Site() { std::filesystem::remove_all(m_dir); }
    Site(const Site&) = delete;
    Site& operator=(const Site&) = delete;

    const std::string& Dir() const { return m_dir; }

private:
    std::string m_dir;
    std::string m_program;
};

}  // namespace fuzz
