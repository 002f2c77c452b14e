// CMySocket: the socket the mail client uses. Transfers survive interrupted
// system calls (EINTR), and text-level sending and receiving write every line
// of traffic to the borrowed log file ("[->] " out, "[<-] " in).
#pragma once

#include "csocket.h"

class CMySocket : public CSocket {
public:
    explicit CMySocket(CLogFile* log = nullptr) : CSocket(log) {}
    ~CMySocket() override;

    // Logs "Closing Socket [%d]" when a descriptor is open, then closes it.
    void Close() override;
    // Sends all `length` bytes; returns `length`, or -1 as soon as a call fails
    // for another reason than EINTR (errno tells why).
    int Send(const char* data, int length, int flags = 0) override;
    int ReceiveFrom(char* buffer, int length, int flags, sockaddr_in* from) override;
    int SendTo(const char* data, int length, int flags, const sockaddr_in& to) override;

    // One chunk of at most the receive buffer size (it may hold nul bytes);
    // empty when the peer closed, stayed silent past the time-out or failed.
    CMyStr ReceiveText();
    // The bytes sent, or 0 when sending failed.
    int SendText(const CMyStr& text);
    // Sends the block in pieces of the send buffer size, logging each piece;
    // false as soon as one piece fails (errno tells why).
    bool SendBuffer(const char* data, int length);

private:
    void LogTraffic(const char* prefix, const CMyStr& text, int minimumLine);

    int m_retries = 10;
};
