// CFastCgiStreams: the standard streams and the environment of the process
// given to one FastCGI request while the object lives: standard input reads
// the request body, standard output and standard error write to the
// request's output and error streams, and the environment holds the
// request's parameters. The request is borrowed and must outlive the
// object; the previous streams and environment come back when it goes.
#pragma once

#include <fcgiapp.h>

#include <cstdio>
#include <vector>

#include "cmyfile.h"

class CFastCgiStreams {
public:
    // processEnvironment: the environment the process was started with; its
    // variables that no request sets (PATH, TZ, ...) stay visible.
    CFastCgiStreams(FCGX_Request& request, char** processEnvironment);
    CFastCgiStreams(const CFastCgiStreams&) = delete;
    CFastCgiStreams& operator=(const CFastCgiStreams&) = delete;
    ~CFastCgiStreams();

    // Whether the environment entry "NAME=value" is a variable that
    // describes a request (the CGI variables and the HTTP_ headers): only
    // the request itself sets those.
    static bool IsRequestVariable(const char* entry);

private:
    void SetEnvironment(char** requestEnvironment, char** processEnvironment);

    FilePtr m_input;
    FilePtr m_output;
    FilePtr m_errors;
    FILE* m_savedInput;
    FILE* m_savedOutput;
    FILE* m_savedErrors;
    char** m_savedEnvironment;
    // The entries environ points at during the request, null-terminated;
    // the texts belong to the request and the process.
    std::vector<char*> m_environment;
};
