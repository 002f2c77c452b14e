#include "cfastcgistreams.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "general.h"
#include "httpcgi.h"

namespace {

constexpr const char* kSource = "cgi/lib/cfastcgistreams";

ssize_t ReadInput(void* cookie, char* buffer, size_t size) {
    return FCGX_GetStr(buffer, static_cast<int>(size), static_cast<FCGX_Stream*>(cookie));
}

// Each flush of the stdio stream reaches the web server at once, as it does
// through the pipe of a CGI process: a page written in steps arrives in
// steps.
ssize_t WriteOutput(void* cookie, const char* buffer, size_t size) {
    FCGX_Stream* stream = static_cast<FCGX_Stream*>(cookie);
    int written = FCGX_PutStr(buffer, static_cast<int>(size), stream);
    if (written < 0 || FCGX_FFlush(stream) != 0) return 0;
    return written;
}

// The streams are closed before the request is finished; the FastCGI
// streams themselves belong to the request.
FILE* OpenStream(FCGX_Stream* stream, const char* mode) {
    cookie_io_functions_t functions = {ReadInput, WriteOutput, nullptr, nullptr};
    FILE* file = fopencookie(stream, mode, functions);
    MY_ASSERT(file != nullptr, kSource);
    return file;
}

bool HasName(const char* entry, const char* name) {
    const size_t length = std::strlen(name);
    return std::strncmp(entry, name, length) == 0 && entry[length] == '=';
}

}  // namespace

CFastCgiStreams::CFastCgiStreams(FCGX_Request& request, char** processEnvironment)
    : m_input(OpenStream(request.in, "r")),
      m_output(OpenStream(request.out, "w")),
      m_errors(OpenStream(request.err, "w")),
      m_savedInput(stdin),
      m_savedOutput(stdout),
      m_savedErrors(stderr),
      m_savedEnvironment(environ) {
    stdin = m_input.get();
    stdout = m_output.get();
    stderr = m_errors.get();
    SetEnvironment(request.envp, processEnvironment);
}

CFastCgiStreams::~CFastCgiStreams() {
    environ = m_savedEnvironment;
    stdin = m_savedInput;
    stdout = m_savedOutput;
    stderr = m_savedErrors;
}

bool CFastCgiStreams::IsRequestVariable(const char* entry) {
    if (std::strncmp(entry, "HTTP_", 5) == 0) return true;
    for (const char* name : CHttpCgi::kServerVariables) {
        if (HasName(entry, name)) return true;
    }
    return false;
}

// A process variable named like a request variable (REMOTE_USER, say) would
// answer for every request that does not set it.
void CFastCgiStreams::SetEnvironment(char** requestEnvironment, char** processEnvironment) {
    for (char** entry = requestEnvironment; *entry != nullptr; ++entry)
        m_environment.push_back(*entry);
    for (char** entry = processEnvironment; entry != nullptr && *entry != nullptr; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        if (equals == nullptr || IsRequestVariable(*entry)) continue;
        const std::string name(*entry, static_cast<size_t>(equals - *entry));
        if (FCGX_GetParam(name.c_str(), requestEnvironment) == nullptr)
            m_environment.push_back(*entry);
    }
    m_environment.push_back(nullptr);
    environ = m_environment.data();
}
