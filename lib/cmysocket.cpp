/*
 * Wraps the base socket so that each transfer call is repeated when a signal interrupts it. Send
 * loops until every byte is out, and SendBuffer splits a block into send-buffer-sized pieces over
 * Send. ReceiveText reads one chunk into the base class's receive buffer. The text calls log their
 * traffic through LogTraffic.
 */
#include "cmysocket.h"

#include <algorithm>
#include <cerrno>

// Qualified so that the destructor runs this class's logging close.
CMySocket::~CMySocket() { CMySocket::Close(); }

void CMySocket::Close() {
    // A socket without a descriptor is neither logged nor closed, so a second Close stays quiet.
    if (GetDescriptor() < 0) return;
    Log("Closing Socket [%d]", GetDescriptor());
    CSocket::Close();
}

int CMySocket::Send(const char* data, int length, int flags) {
    int done = 0;
    while (done < length) {
        const int sent = CSocket::Send(data + done, length - done, flags);
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0) return -1;
        // A partial send moves on by the bytes taken, while an interrupted one retries at the same
        // offset.
        done += sent;
    }
    return length;
}

int CMySocket::ReceiveFrom(char* buffer, int length, int flags, sockaddr_in* from) {
    int received;
    do {
        received = CSocket::ReceiveFrom(buffer, length, flags, from);
    } while (received < 0 && errno == EINTR);
    return received;
}

int CMySocket::SendTo(const char* data, int length, int flags, const sockaddr_in& to) {
    int sent;
    do {
        sent = CSocket::SendTo(data, length, flags, to);
    } while (sent < 0 && errno == EINTR);
    return sent;
}

CMyStr CMySocket::ReceiveText() {
    int received = -1;
    // At most m_retries (10) reads are tried; any result other than an interrupted one ends the
    // loop.
    for (int attempt = 0; attempt < m_retries; ++attempt) {
        received = Receive(ReceiveBuffer(), GetReceiveBufferSize());
        if (received >= 0 || errno != EINTR) break;
    }
    CMyStr text;
    // Zero (the peer closed) or a failure leaves the text empty; the explicit length keeps nul
    // bytes.
    if (received > 0) text.Assign(ReceiveBuffer(), received);
    // Incoming empty lines are left out of the log, and outgoing lines need at least two
    // characters.
    LogTraffic("[<-] ", text, 1);
    return text;
}

int CMySocket::SendText(const CMyStr& text) {
    LogTraffic("[->] ", text, 2);
    const int sent = Send(text.c_str(), text.GetLength());
    return sent < 0 ? 0 : sent;
}

bool CMySocket::SendBuffer(const char* data, int length) {
    // At least 1, so a non-positive buffer size cannot keep the offset from advancing.
    const int pieceSize = std::max(GetSendBufferSize(), 1);
    for (int offset = 0; offset < length; offset += pieceSize) {
        const int sent = Send(data + offset, std::min(pieceSize, length - offset));
        Log("[->] %d bytes", sent);
        if (sent < 0) return false;
    }
    return true;
}

// A text with line ends is logged line by line (lines shorter than
// `minimumLine` characters are left out); a text without is logged whole.
void CMySocket::LogTraffic(const char* prefix, const CMyStr& text, int minimumLine) {
    if (text.Find("\r\n") < 0) {
        Log("%s%s", prefix, text.c_str());
        return;
    }
    int start = 0;
    // Text after the last "\r\n" is not logged.
    for (int end = text.Find("\r\n"); end >= 0; end = text.Find("\r\n", start)) {
        if (end - start >= minimumLine) {
            // SubStr is 1-based, hence start + 1. For example, "HELO x\r\nQUIT\r\n" logs "HELO x"
            // (SubStr(1, 6)) and then "QUIT" (SubStr(9, 4)).
            Log("%s%s", prefix, text.SubStr(start + 1, end - start).c_str());
        }
        start = end + 2;
    }
}
