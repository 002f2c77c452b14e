#include "ctcpclient.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "clogfile.h"
#include "general.h"

namespace {

// The code of a line that ends a reply ("ddd" alone or "ddd " and text);
// 0 for continuation lines ("ddd-") and for lines that are no reply.
int FinalReplyCode(const char* line, int length) {
    if (length > 0 && line[length - 1] == '\r') --length;
    if (length < 3 || (length > 3 && line[3] != ' ')) return 0;
    for (int i = 0; i < 3; ++i) {
        if (!isdigit(static_cast<unsigned char>(line[i]))) return 0;
    }
    const int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    return code >= 100 && code < 600 ? code : 0;
}

// Four dot-separated parts whose first part is a positive number.
bool LooksLikeAddress(const CMyStr& name) {
    return name.Occurs(".") == 3 && name.Left(name.Find('.')).ToInt() > 0;
}

// The port of "host:port", `fallback` without one, 0 when it is no valid port.
int PortOf(const CMyStr& name, int fallback) {
    const int colon = name.ReverseFind(':');
    if (colon < 0) return fallback;
    const CMyStr digits = name.SubStr(colon + 2);
    for (int i = 0; i < digits.GetLength(); ++i) {
        if (!isdigit(static_cast<unsigned char>(digits[i]))) return 0;
    }
    const int port = digits.GetLength() <= 5 ? digits.ToInt() : 0;
    return port <= 65535 ? port : 0;
}

}  // namespace

CTcpClient::CTcpClient(CLogFile* log, uint16_t port)
    : m_localHost(CSocket::LocalHostName()),
      m_socket(log),
      m_log(log),
      m_port(port),
      m_defaultPort(port) {
    m_socket.Create();
}

void CTcpClient::ResolveHost(const CMyStr& name) {
    CMyStr host = name;
    host.AllTrim();
    m_serverName = host;
    const int port = PortOf(host, m_defaultPort);
    if (host.Find(':') >= 0) host = host.Left(host.ReverseFind(':'));
    m_port = static_cast<uint16_t>(port);
    m_server.Empty();
    if (host.IsEmpty()) {
        m_resolveFailure = kNoServer;
    } else if (port == 0) {
        m_resolveFailure = kInvalidPort;
    } else {
        m_server = LooksLikeAddress(host) ? host : CSocket::AddressOf(host);
        m_resolveFailure = m_server.IsEmpty() ? kUnknownHost : 0;
    }
    if (m_log != nullptr) {
        m_log->WriteFormat("IP address for '%s' is '%s'", host.c_str(), m_server.c_str());
    }
}

bool CTcpClient::Connect() {
    m_transferError = 0;
    m_lastReply.Empty();
    // Without a server the system's error would only say that no route leads
    // to an empty address; the name says more.
    if (m_resolveFailure != 0) {
        m_error = m_resolveFailure;
        return false;
    }
    if (m_socket.Connect(m_server, m_port)) return true;
    LoseConnection(errno);
    return false;
}

void CTcpClient::Disconnect() {
    m_socket.Close();
    m_state = 5;
}

bool CTcpClient::Command(const CMyStr& text) {
    if (text.IsEmpty() || !SendCommandText(text)) return false;
    return CollectReplies(1) == 1;
}

bool CTcpClient::SendCommandText(const CMyStr& text) {
    if (m_socket.SendText(text) == text.GetLength()) return true;
    LoseConnection(errno);
    return false;
}

bool CTcpClient::SendData(const CMyStr& data) {
    if (m_socket.SendBuffer(data.c_str(), data.GetLength())) return true;
    LoseConnection(errno);
    return false;
}

// Only complete lines are examined, so a line split across two chunks is
// judged once, when its end has arrived. The replies must be complete within
// the time-out, so a server that trickles a byte at a time cannot hold the
// request much longer than a silent one.
int CTcpClient::CollectReplies(int count) {
    m_lastReply.Empty();
    m_replyCode = 0;
    int positive = 0;
    int scanned = 0;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(m_socket.EffectiveTimeout());
    for (;;) {
        for (int end = m_lastReply.Find('\n', scanned); end >= 0;
             end = m_lastReply.Find('\n', scanned)) {
            const int code = FinalReplyCode(m_lastReply.c_str() + scanned, end - scanned);
            scanned = end + 1;
            if (code >= 400) {
                m_error = code;
                return positive;
            }
            if (code > 0 && ++positive == count) {
                m_error = 0;
                return positive;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            LoseConnection(ETIMEDOUT);
            return positive;
        }
        if (!ReceiveChunk()) return positive;
    }
}

bool CTcpClient::ReceiveChunk() {
    errno = 0;
    const CMyStr chunk = m_socket.ReceiveText();
    if (chunk.IsEmpty()) {
        // A peer that closed leaves errno at 0.
        LoseConnection(errno != 0 ? errno : ECONNRESET);
        return false;
    }
    // A reply may end up in a page or a log line: it never brings the
    // engine's markers.
    m_lastReply += WithoutMarkers(chunk);
    m_replyCode = m_lastReply.Left(4).ToInt();
    return true;
}

// A socket time-out shows as EAGAIN. What was received so far is no reply
// to the failed step (at most part of one, or the reply to the step before),
// so the caller reads the system's text for the failure instead.
void CTcpClient::LoseConnection(int error) {
    if (error == EAGAIN || error == EWOULDBLOCK) error = ETIMEDOUT;
    m_error = error;
    m_transferError = error;
    m_lastReply.Empty();
    m_replyCode = 0;
}

void CTcpClient::RestoreFailure(const Failure& failure) {
    m_error = failure.error;
    m_transferError = failure.transferError;
    m_lastReply = failure.reply;
    m_replyCode = m_lastReply.Left(4).ToInt();
}

CMyStr CTcpClient::GetErrorText() const {
    if (!m_lastReply.IsEmpty()) return m_lastReply;
    if (m_resolveFailure != 0 && m_error == m_resolveFailure) return ResolveFailureText();
    int number = m_transferError != 0 ? m_transferError : m_error;
    if (number == 0) number = errno;
    return CMyStr(strerror(number));
}

CMyStr CTcpClient::ResolveFailureText() const {
    switch (m_resolveFailure) {
        case kNoServer:
            return "No server configured";
        case kInvalidPort:
            return "Invalid port in '" + m_serverName + "'";
        default:
            return "Unknown host '" + m_serverName + "'";
    }
}
