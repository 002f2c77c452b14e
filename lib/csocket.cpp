/*
 * Wraps one IPv4 socket descriptor together with a receive buffer sized from the kernel's buffer
 * sizes. Create or Accept gives the object a descriptor and at once applies the time-out as
 * SO_RCVTIMEO and SO_SNDTIMEO. Connect or Bind then allocates the buffer, and Close releases both
 * buffer and descriptor. Connect resolves a dotted address or a host name through LookUp, then
 * connects non-blocking and polls, so the same time-out also bounds connecting. Log writes each
 * step to the borrowed log file and restores errno, so callers can still read the failure after a
 * step has been logged.
 */
#include "csocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>

#include "clogfile.h"
#include "general.h"

namespace {

// Source tag passed to MY_ASSERT.
const char kSource[] = "lib/csocket";
// Fallback size in bytes when getsockopt fails or reports no positive buffer size.
const int kDefaultBufferSize = 2500;
// Used whenever the stored time-out is 0 or less.
const int kDefaultTimeoutSeconds = 30;

// Lets a unique_ptr release the list from getaddrinfo with freeaddrinfo on every return path.
struct AddrInfoDeleter {
    void operator()(addrinfo* info) const { freeaddrinfo(info); }
};

// Waits for a non-blocking connect to finish within `milliseconds`; 0 on
// success, -1 with errno set (ETIMEDOUT when the peer never answered).
int AwaitConnection(int descriptor, int milliseconds) {
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once, so a poll restarted after EINTR waits only for the remainder:
    // with 30000 ms and an interruption after 12000 ms, the next poll waits about 18000 ms.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    pollfd entry{descriptor, POLLOUT, 0};
    int ready;
    do {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // A deadline already past clamps to 0, which makes poll check once without waiting.
        ready = poll(&entry, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    } while (ready < 0 && errno == EINTR);
    // poll returns 0 on time-out without setting errno, so the reason is set here.
    if (ready == 0) errno = ETIMEDOUT;
    if (ready <= 0) return -1;
    int error = 0;
    socklen_t length = sizeof error;
    // POLLOUT only says the connect attempt finished; SO_ERROR tells whether it succeeded or why
    // it failed (for example ECONNREFUSED), and that value is copied into errno.
    if (getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return -1;
    if (error == 0) return 0;
    errno = error;
    return -1;
}

}  // namespace

// The descriptor starts at -1, so nothing is open until Create or Accept.
CSocket::CSocket(CLogFile* log) : m_log(log) {}

// In a destructor a virtual call reaches only this class's Close anyway; the qualified name makes
// that explicit.
CSocket::~CSocket() { CSocket::Close(); }

void CSocket::Log(const char* format, ...) {
    if (m_log == nullptr) return;
    const int savedErrno = errno;  // callers read errno after the log line
    va_list args;
    va_start(args, format);
    CMyStr line;
    line.FormatV(format, args);
    va_end(args);
    m_log->WriteLine(line);
    errno = savedErrno;
}

bool CSocket::Create(int type, int protocol, int family) {
    // An open descriptor must not be overwritten, since it would never be closed.
    MY_ASSERT(m_socket < 0, kSource);
    m_socket = socket(family, type, protocol);
    if (m_socket < 0) {
        Log("Error [%d] creating socket ...", errno);
        return false;
    }
    Log("Socket [%d] created", m_socket);
    // Applied right away, so later blocking calls are bounded even when SetTimeout is never
    // called.
    ApplyTimeout();
    return true;
}

bool CSocket::LookUp(const char* host, in_addr& address) {
    // A dotted address is parsed directly, without any name lookup.
    if (inet_pton(AF_INET, host, &address) == 1) return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // Only IPv4 stream results are requested, and only the first one is used.
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return false;
    std::unique_ptr<addrinfo, AddrInfoDeleter> owner(found);
    // The cast holds because ai_family AF_INET yields a sockaddr_in.
    address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    return true;
}

bool CSocket::Connect(const char* host, int port) {
    MY_ASSERT(host != nullptr, kSource);
    Log("Connecting to [%s:%d]", host, port);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (!LookUp(host, address.sin_addr)) {
        // getaddrinfo reports failures through its own return codes, not errno, so a fixed errno
        // lets callers report every failure the same way.
        errno = EHOSTUNREACH;
        return false;
    }
    return Connect(address);
}

bool CSocket::Connect(const sockaddr_in& address) {
    if (!ConnectWithin(address)) {
        Log("Connection failed with error code [%d]", errno);
        return false;
    }
    Log("Connection established");
    // Buffers are sized only after success, from the connected socket's kernel buffers.
    AllocateBuffers();
    return true;
}

// The connect runs non-blocking so that the time-out bounds it; the socket is
// blocking again afterwards.
bool CSocket::ConnectWithin(const sockaddr_in& address) {
    const int flags = fcntl(m_socket, F_GETFL);
    if (flags < 0 || fcntl(m_socket, F_SETFL, flags | O_NONBLOCK) < 0) return false;
    int result = connect(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // A non-blocking connect normally returns EINPROGRESS; after EINTR the connect also goes on in
    // the background, so both cases wait through poll.
    if (result != 0 && (errno == EINPROGRESS || errno == EINTR)) {
        // Seconds become milliseconds: the default of 30 gives 30000.
        result = AwaitConnection(m_socket, EffectiveTimeout() * 1000);
    }
    // Restoring the flags could overwrite errno, which callers read for the connect failure.
    const int savedErrno = errno;
    fcntl(m_socket, F_SETFL, flags);
    errno = savedErrno;
    return result == 0;
}

bool CSocket::Bind(int port, const char* address) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    // Every local address unless `address` parses as a dotted IPv4 address; host names are not
    // looked up here.
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (address != nullptr && inet_pton(AF_INET, address, &local.sin_addr) != 1) {
        Log("Invalid address created fot '%s'", address);
        return false;
    }
    const int result = bind(m_socket, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    if (result != 0) {
        // bind returns -1 on failure, and errno holds the reason.
        Log("Error code %d binding socket, last error is %d", result, errno);
        return false;
    }
    if (address != nullptr) {
        Log("Socket [%d] bound to %s:%d", m_socket, address, port);
    } else {
        Log("Socket [%d] bound", m_socket);
    }
    // Bind also allocates the buffer, so a listening or datagram socket has one without
    // connecting.
    AllocateBuffers();
    return true;
}

bool CSocket::Listen(int backlog) { return listen(m_socket, backlog) == 0; }

bool CSocket::Accept(CSocket& newSocket, sockaddr_in* address) {
    // The target must hold no descriptor, since it takes the accepted one.
    MY_ASSERT(newSocket.m_socket < 0, kSource);
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int descriptor = accept(m_socket, reinterpret_cast<sockaddr*>(&peer), &length);
    if (descriptor < 0) return false;
    newSocket.m_socket = descriptor;
    // The accepted socket gets its own stored time-out, not the listening socket's.
    newSocket.ApplyTimeout();
    newSocket.AllocateBuffers();
    Log("Socket [%d] accepted", descriptor);
    // The peer address is copied only on success.
    if (address != nullptr) *address = peer;
    return true;
}

void CSocket::Close() {
    // -1 marks a closed socket, so a second call returns here.
    if (m_socket < 0) return;
    Log("Freeing Memory for Socket [%d]", m_socket);
    m_receiveBuffer.reset();
    // The sizes are reset with the buffer, so a later Connect, Bind or Accept allocates afresh,
    // because AllocateBuffers checks for a buffer.
    m_receiveSize = 0;
    m_sendSize = 0;
    close(m_socket);
    m_socket = -1;
}

int CSocket::Receive(char* buffer, int length, int flags) {
    return static_cast<int>(recv(m_socket, buffer, length, flags));
}

// MSG_NOSIGNAL: a peer that has gone away makes the call fail with EPIPE
// instead of ending the process with SIGPIPE.
int CSocket::Send(const char* data, int length, int flags) {
    return static_cast<int>(send(m_socket, data, length, flags | MSG_NOSIGNAL));
}

int CSocket::ReceiveFrom(char* buffer, int length, int flags, sockaddr_in* from) {
    socklen_t size = sizeof(sockaddr_in);
    // With a null `from`, the length pointer is null too, so recvfrom does not report the sender.
    return static_cast<int>(recvfrom(m_socket, buffer, length, flags,
                                     reinterpret_cast<sockaddr*>(from), from ? &size : nullptr));
}

int CSocket::SendTo(const char* data, int length, int flags, const sockaddr_in& to) {
    return static_cast<int>(sendto(m_socket, data, length, flags | MSG_NOSIGNAL,
                                   reinterpret_cast<const sockaddr*>(&to), sizeof to));
}

int CSocket::EffectiveTimeout() const { return m_timeout > 0 ? m_timeout : kDefaultTimeoutSeconds; }

void CSocket::SetTimeout(int seconds) {
    m_timeout = seconds;
    // Without a descriptor the value is only stored; Create or Accept applies it later.
    if (m_socket >= 0) ApplyTimeout();
}

void CSocket::ApplyTimeout() {
    timeval limit{};
    // Whole seconds only; tv_usec stays 0.
    limit.tv_sec = EffectiveTimeout();
    // Both directions get the same limit; when it runs out, recv and send fail with EAGAIN.
    setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(m_socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

int CSocket::SocketOption(int option) const {
    int value = 0;
    socklen_t length = sizeof value;
    // A failed query or a value of 0 or less gives the 2500-byte fallback.
    if (getsockopt(m_socket, SOL_SOCKET, option, &value, &length) != 0 || value <= 0) {
        return kDefaultBufferSize;
    }
    return value;
}

// The receive buffer takes one kernel buffer's worth per call; the send size
// cuts large blocks into pieces of one kernel buffer each.
void CSocket::AllocateBuffers() {
    // An existing buffer is kept, so Connect after Bind does not replace it.
    if (m_receiveBuffer) return;
    m_receiveSize = SocketOption(SO_RCVBUF);
    m_sendSize = SocketOption(SO_SNDBUF);
    // Sized to one kernel receive buffer: an SO_RCVBUF of 131072 gives 131072 bytes.
    m_receiveBuffer = std::make_unique<char[]>(m_receiveSize);
    Log("Allocating Memory for Socket [%d]", m_socket);
}

int CSocket::GetLocalPort() const {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    // Also 0 when the socket was never bound or connected, because getsockname then reports port
    // 0.
    if (m_socket < 0 || getsockname(m_socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        return 0;
    }
    return ntohs(local.sin_port);
}

CMyStr CSocket::LocalHostName() {
    char name[256] = {};
    // The buffer is zero-filled and one byte is held back, so the name stays terminated even when
    // gethostname truncates it.
    if (gethostname(name, sizeof name - 1) != 0) return CMyStr();
    return CMyStr(name);
}

CMyStr CSocket::AddressOf(const char* host) {
    in_addr address{};
    char text[INET_ADDRSTRLEN] = {};
    if (host == nullptr || !LookUp(host, address)) return CMyStr();
    inet_ntop(AF_INET, &address, text, sizeof text);
    return CMyStr(text);
}
