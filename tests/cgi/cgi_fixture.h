// Helpers of the CGI tests: a throw-away directory, the CGI environment of
// the test process, and whole-file reading and writing.
#pragma once

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "base/temp_dir.h"
#include "httpcgi.h"

namespace cgitest {

using EnvList = std::vector<std::pair<std::string, std::string>>;

using ::TempDir;

inline void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string ReadFile(const std::string& path) { return TempDir::Read(path); }

// The text percent-encoded for a query string or form body: every byte but
// letters, digits and . @ - _.
inline std::string Url(const std::string& text) {
    std::string encoded;
    for (unsigned char c : text) {
        if (isalnum(c) || c == '.' || c == '@' || c == '-' || c == '_') {
            encoded += static_cast<char>(c);
        } else {
            char hex[4];
            snprintf(hex, sizeof hex, "%%%02X", c);
            encoded += hex;
        }
    }
    return encoded;
}

// Sets the CGI environment of this process to exactly `vars`; cleared again
// when the object goes.
class CgiEnv {
public:
    explicit CgiEnv(const EnvList& vars = {}) {
        Clear();
        for (const auto& [name, value] : vars) setenv(name.c_str(), value.c_str(), 1);
    }
    ~CgiEnv() { Clear(); }
    CgiEnv(const CgiEnv&) = delete;
    CgiEnv& operator=(const CgiEnv&) = delete;

private:
    static void Clear() {
        for (const char* name : CHttpCgi::kServerVariables) unsetenv(name);
    }
};

// A stream holding body, positioned at its start; closed when it goes.
class BodyStream {
public:
    explicit BodyStream(const std::string& body) : file_(std::tmpfile()) {
        std::fwrite(body.data(), 1, body.size(), file_);
        std::rewind(file_);
    }
    ~BodyStream() { std::fclose(file_); }
    BodyStream(const BodyStream&) = delete;
    BodyStream& operator=(const BodyStream&) = delete;
    FILE* get() const { return file_; }

private:
    FILE* file_;
};

}  // namespace cgitest
