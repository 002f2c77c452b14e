// CSocket: one Berkeley socket descriptor (IPv4) with its receive buffer,
// writing every step to a log file. Owns the descriptor and the buffer and
// frees both in Close; the log file is borrowed and must outlive the socket
// (null: nothing is logged). The stored time-out bounds connect, accept, send
// and receive: a peer that stays silent makes the call fail with errno
// EAGAIN (receive, send) or ETIMEDOUT (connect) instead of blocking.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>

#include "cmystr.h"

class CLogFile;

class CSocket {
public:
    explicit CSocket(CLogFile* log = nullptr);
    CSocket(const CSocket&) = delete;
    CSocket& operator=(const CSocket&) = delete;

    // Requires that `newSocket` holds no descriptor; it takes the accepted one.
    virtual bool Accept(CSocket& newSocket, sockaddr_in* address = nullptr);
    // Safe to call twice; the second call does nothing.
    virtual void Close();
    // One system call each; results as the system returns them (-1 and errno).
    virtual int Receive(char* buffer, int length, int flags = 0);
    virtual int Send(const char* data, int length, int flags = 0);
    virtual ~CSocket();
    virtual bool Connect(const sockaddr_in& address);
    virtual int ReceiveFrom(char* buffer, int length, int flags, sockaddr_in* from);
    virtual int SendTo(const char* data, int length, int flags, const sockaddr_in& to);

    // Requires that no descriptor is open. The SMTP client uses the defaults.
    bool Create(int type = SOCK_STREAM, int protocol = 0, int family = AF_INET);
    // `host` is a dotted address or a name to look up; a null host is an
    // assertion error. Fails with errno EHOSTUNREACH when the lookup fails.
    bool Connect(const char* host, int port);
    // No address (null) binds to every local address.
    bool Bind(int port, const char* address = nullptr);
    bool Listen(int backlog);
    // The local port of a bound or connected socket; 0 when there is none.
    int GetLocalPort() const;

    // Seconds; 0 or less means the default of 30 seconds.
    void SetTimeout(int seconds);
    int GetTimeout() const { return m_timeout; }
    // The time-out in force: the stored one, or the default of 30 seconds.
    int EffectiveTimeout() const;
    int GetDescriptor() const { return m_socket; }
    int GetReceiveBufferSize() const { return m_receiveSize; }
    int GetSendBufferSize() const { return m_sendSize; }

    // The system's host name; empty when it cannot be read.
    static CMyStr LocalHostName();
    // The dotted address of a dotted address or host name (first address of
    // the lookup); empty when the lookup fails.
    static CMyStr AddressOf(const char* host);

protected:
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    char* ReceiveBuffer() { return m_receiveBuffer.get(); }

private:
    static bool LookUp(const char* host, in_addr& address);
    bool ConnectWithin(const sockaddr_in& address);
    void ApplyTimeout();
    void AllocateBuffers();
    int SocketOption(int option) const;

    int m_socket = -1;
    CLogFile* m_log;
    std::unique_ptr<char[]> m_receiveBuffer;
    int m_receiveSize = 0;
    int m_sendSize = 0;
    int m_timeout = 0;
};
