// CFastCgiResponder: the program as a FastCGI responder. It accepts the web
// server's requests on the listening socket the server started it with
// (standard input) and answers each with a fresh engine object, exactly as a
// new CGI process would. It owns what the engines share: the parsed
// configuration files and the database connection, which each engine
// borrows for its one request.
#pragma once

#include <fcgiapp.h>

#include "cconfigcache.h"
#include "cmysql.h"

class CFastCgiResponder {
public:
    // Whether the web server started the process as a FastCGI responder:
    // standard input is a socket that listens instead of a connected one.
    static bool IsResponder();

    CFastCgiResponder();
    CFastCgiResponder(const CFastCgiResponder&) = delete;
    CFastCgiResponder& operator=(const CFastCgiResponder&) = delete;
    ~CFastCgiResponder();

    // Answers requests until the web server closes the socket or asks the
    // process to stop; returns the exit status, 0.
    int Run();

private:
    void Answer();

    FCGX_Request m_request;
    CConfigCache m_configs;
    CMySql m_connection;
    // The environment the process was started with.
    char** m_processEnvironment;
};
