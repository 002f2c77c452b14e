// CTcpClient: a client for a line protocol with numbered replies (SMTP and
// the like) over one CMySocket, which it owns and creates at construction.
// Keeps the last reply, its code and an error number for the caller's
// report. The log file is borrowed and must outlive the client.
#pragma once

#include <cstdint>

#include "cmysocket.h"
#include "cmystr.h"

class CLogFile;

class CTcpClient {
public:
    // Error numbers of a server that was never reached because its name gave
    // nothing to connect to.
    enum ResolveFailure { kNoServer = 201, kUnknownHost = 202, kInvalidPort = 203 };

    CTcpClient(CLogFile* log, uint16_t port);
    CTcpClient(const CTcpClient&) = delete;
    CTcpClient& operator=(const CTcpClient&) = delete;

    // `name` is "host" or "host:port" (the port given at construction when
    // absent). A dotted address is taken as it stands, a host name is looked
    // up; the server host is empty when the lookup fails or the port is not
    // a number from 1 to 65535; Connect then fails with the ResolveFailure.
    void ResolveHost(const CMyStr& name);
    // Seconds that connecting, sending and every receive may take; 0 or less
    // means 30 seconds.
    void SetTimeout(int seconds) { m_socket.SetTimeout(seconds); }
    // Sends `text` and collects the reply; true for a positive reply. An empty
    // text is not sent and fails.
    bool Command(const CMyStr& text);

    // 0, a system error number, the code of a negative reply, or a step code
    // of the protocol run by a derived class.
    int GetErrorNumber() const { return m_error; }
    // The last reply when one arrived, otherwise the system's text for the
    // failure ("Unknown host 'name'" and the like for a ResolveFailure).
    CMyStr GetErrorText() const;
    const CMyStr& GetLastReply() const { return m_lastReply; }
    int GetReplyCode() const { return m_replyCode; }
    const CMyStr& GetServerHost() const { return m_server; }
    uint16_t GetPort() const { return m_port; }
    const CMyStr& GetLocalHost() const { return m_localHost; }
    // 1 greeting, 2 greeted, 3 header built, 4 closing, 13 after QUIT, 5 closed.
    int GetState() const { return m_state; }

protected:
    // What a failed step leaves for the caller; kept across the closing
    // commands that follow a failure.
    struct Failure {
        int error;
        int transferError;
        CMyStr reply;
    };

    bool Connect();
    void Disconnect();
    // Sends without collecting a reply; false when the connection failed.
    bool SendCommandText(const CMyStr& text);
    bool SendData(const CMyStr& data);
    // Collects replies until `count` positive ones arrived, stopping at the
    // first negative one (the error number becomes its code) or when nothing
    // more arrives in time. Returns the number of positive replies.
    int CollectReplies(int count);
    // False once sending or receiving failed: the peer is gone or silent.
    bool IsAnswering() const { return m_transferError == 0; }
    void SetErrorNumber(int error) { m_error = error; }
    void SetState(int state) { m_state = state; }
    Failure SaveFailure() const { return Failure{m_error, m_transferError, m_lastReply}; }
    void RestoreFailure(const Failure& failure);

private:
    bool ReceiveChunk();
    void LoseConnection(int error);
    CMyStr ResolveFailureText() const;

    CMyStr m_server;
    // The name given to ResolveHost, and why it gave no server (0 when it did).
    CMyStr m_serverName;
    int m_resolveFailure = 0;
    CMyStr m_localHost;
    CMyStr m_lastReply;
    CMySocket m_socket;
    CLogFile* m_log;
    uint16_t m_port;
    uint16_t m_defaultPort;
    int m_replyCode = 0;
    int m_error = 0;
    int m_transferError = 0;
    int m_state = 0;
};
