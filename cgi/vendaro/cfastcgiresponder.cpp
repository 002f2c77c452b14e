#include "cfastcgiresponder.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cfastcgistreams.h"
#include "cvendaro.h"
#include "general.h"

namespace {

// Web servers start a CGI program in its own folder; a responder started
// elsewhere moves there, so that relative paths mean the same in both modes.
void EnterProgramFolder() {
    CMyStr program(ProgramPath());
    const int slash = program.ReverseFind('/');
    if (slash > 0 && chdir(program.Left(slash)) != 0)
        std::fprintf(stderr, "vendaro: cannot enter %s: %s\n", program.Left(slash).c_str(),
                     std::strerror(errno));
}

}  // namespace

// The library's own test (FCGX_IsCGI) would install its signal handlers in
// every CGI process too; this is the same test without them.
bool CFastCgiResponder::IsResponder() {
    sockaddr_storage address;
    socklen_t length = sizeof address;
    errno = 0;
    return getpeername(STDIN_FILENO, reinterpret_cast<sockaddr*>(&address), &length) != 0 &&
           errno == ENOTCONN;
}

CFastCgiResponder::CFastCgiResponder() : m_processEnvironment(environ) {
    FCGX_Init();
    FCGX_InitRequest(&m_request, STDIN_FILENO, 0);
    EnterProgramFolder();
}

CFastCgiResponder::~CFastCgiResponder() { FCGX_Free(&m_request, 1); }

int CFastCgiResponder::Run() {
    while (FCGX_Accept_r(&m_request) >= 0) {
        Answer();
        FCGX_Finish_r(&m_request);
        // The visitor has the answer by now; the session is reset while the
        // process waits for the next request.
        m_connection.ResetSession();
    }
    return 0;
}

// Everything a request may change outside its engine object is set back
// before the next one: the date format, errno, and the connection's log file
// (the engine's, which goes with the engine); the session after the answer.
void CFastCgiResponder::Answer() {
    SelectDateFormat(4);
    errno = 0;
    {
        CFastCgiStreams streams(m_request, m_processEnvironment);
        CVendaro::Serve(
            [this] { return std::make_unique<CVendaro>(stdin, &m_configs, &m_connection); });
    }
    m_connection.EndRequest();
}
