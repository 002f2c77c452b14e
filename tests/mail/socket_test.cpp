/*
 * Checks the socket classes' logging and error behaviour over real loopback connections. The
 * fixture builds a listener, a client and the accepted server side, all writing to one log file in
 * a temporary directory. Each test drives the sockets and then reads the log back with
 * LogMessages, checking lines with HasMessage or counting them with CountPrefixed. The tests that
 * stand alone cover refused and unresolvable connections, bind errors, precondition failures that
 * throw CError, datagrams and host name lookup.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "base/temp_dir.h"
#include "cerror.h"
#include "clogfile.h"
#include "cmysocket.h"
#include "log_lines.h"

namespace {

// A listening socket on 127.0.0.1, a client connected to it and the accepted
// server side, all logging into one file.
class SocketPair : public ::testing::Test {
protected:
    // Binding to port 0 lets the system pick a free port, and GetLocalPort then gives the real
    // port to connect to. Connect comes before Accept so that Accept finds a pending connection
    // instead of blocking; a backlog of 1 is enough for the one client.
    void SetUp() override {
        ASSERT_TRUE(m_listener.Create());
        ASSERT_TRUE(m_listener.Bind(0, "127.0.0.1"));
        ASSERT_TRUE(m_listener.Listen(1));
        ASSERT_TRUE(m_client.Create());
        ASSERT_TRUE(m_client.Connect("127.0.0.1", m_listener.GetLocalPort()));
        ASSERT_TRUE(m_listener.Accept(m_server));
    }

    std::vector<std::string> Log() const { return LogMessages(m_logPath); }

    // Members are built in declaration order: m_logPath needs m_dir, m_log needs m_logPath, and
    // the sockets keep a pointer to m_log. They are destroyed in reverse, so the sockets close
    // while the log still exists.
    TempDir m_dir;
    std::string m_logPath = m_dir.Path("socket.log");
    CLogFile m_log{m_logPath.c_str()};
    CMySocket m_listener{&m_log};
    CMySocket m_client{&m_log};
    CMySocket m_server{&m_log};
};

std::string Number(int value) { return std::to_string(value); }

// The bind line shows the requested port 0, not the one the system assigned.
TEST_F(SocketPair, LogsCreateConnectAndBufferAllocation) {
    const std::string client = Number(m_client.GetDescriptor());
    const std::string port = Number(m_listener.GetLocalPort());
    const auto log = Log();
    EXPECT_TRUE(HasMessage(log, "Socket [" + client + "] created"));
    EXPECT_TRUE(HasMessage(log, "Connecting to [127.0.0.1:" + port + "]"));
    EXPECT_TRUE(HasMessage(log, "Connection established"));
    EXPECT_TRUE(HasMessage(log, "Allocating Memory for Socket [" + client + "]"));
    EXPECT_TRUE(HasMessage(
        log, "Socket [" + Number(m_listener.GetDescriptor()) + "] bound to 127.0.0.1:0"));
    EXPECT_TRUE(HasMessage(log, "Socket [" + Number(m_server.GetDescriptor()) + "] accepted"));
    EXPECT_GT(m_client.GetReceiveBufferSize(), 0);
    EXPECT_GT(m_client.GetSendBufferSize(), 0);
}

// Three CRLF-terminated lines arrive as one received text, but the log gets one "[<-] " entry per
// line, with the line end removed.
TEST_F(SocketPair, ReceivedLinesAreLoggedOneByOne) {
    const CMyStr reply = "220 first\r\n250-second\r\n250 third\r\n";
    ASSERT_EQ(m_server.SendText(reply), reply.GetLength());
    EXPECT_EQ(std::string(m_client.ReceiveText()), std::string(reply));
    const auto log = Log();
    EXPECT_EQ(CountPrefixed(log, "[<-] "), 3);
    EXPECT_TRUE(HasMessage(log, "[<-] 220 first"));
    EXPECT_TRUE(HasMessage(log, "[<-] 250-second"));
    EXPECT_TRUE(HasMessage(log, "[<-] 250 third"));
}

TEST_F(SocketPair, ChunkWithoutLineEndIsLoggedWhole) {
    // 7 is the length of "partial"; without a line end, the whole chunk becomes one log entry.
    ASSERT_EQ(m_server.SendText("partial"), 7);
    EXPECT_EQ(std::string(m_client.ReceiveText()), "partial");
    EXPECT_TRUE(HasMessage(Log(), "[<-] partial"));
}

TEST_F(SocketPair, SentLinesShorterThanTwoCharactersAreNotLogged) {
    const struct {
        const char* text;
        int logged;
    } cases[] = {{"ab\r\n", 1}, {"\r\n", 0}, {"x\r\n", 0}, {"MAIL\r\n\r\nRCPT\r\n", 2}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text);
        // The log only grows, so each row counts the "[->] " entries before and after its own
        // send.
        const int before = CountPrefixed(Log(), "[->] ");
        EXPECT_EQ(m_client.SendText(row.text), static_cast<int>(strlen(row.text)));
        EXPECT_EQ(CountPrefixed(Log(), "[->] ") - before, row.logged);
        // The server drains each row so that the next receive does not see earlier text.
        EXPECT_EQ(std::string(m_server.ReceiveText()), row.text);
    }
}

TEST_F(SocketPair, SendBufferSendsInPiecesOfTheSendBufferSize) {
    // Three full pieces plus a 17-byte remainder, so the log must show both a piece of the buffer
    // size and a "[->] 17 bytes" piece.
    const int size = m_client.GetSendBufferSize() * 3 + 17;
    std::string data(size, '\0');
    // The i * 7 pattern includes zero bytes, so the reader appends by length rather than as a C
    // string.
    for (int i = 0; i < size; ++i) data[i] = static_cast<char>(i * 7);
    std::string received;
    // Sending more than the kernel buffers hold would block without a concurrent reader. An empty
    // chunk ends the loop so the thread cannot wait forever.
    std::thread reader([&] {
        while (static_cast<int>(received.size()) < size) {
            const CMyStr chunk = m_server.ReceiveText();
            if (chunk.IsEmpty()) break;
            received.append(chunk.c_str(), chunk.GetLength());
        }
    });
    EXPECT_TRUE(m_client.SendBuffer(data.data(), size));
    reader.join();
    EXPECT_EQ(received, data);
    const auto log = Log();
    EXPECT_TRUE(HasMessage(log, "[->] " + Number(m_client.GetSendBufferSize()) + " bytes"));
    EXPECT_TRUE(HasMessage(log, "[->] 17 bytes"));
}

TEST_F(SocketPair, ReceiveFromAClosedPeerGivesEmptyText) {
    // After the peer closes, the client's receive sees the end of the stream and returns empty
    // text.
    m_server.Close();
    EXPECT_TRUE(m_client.ReceiveText().IsEmpty());
}

TEST_F(SocketPair, SendToAClosedPeerFailsWithoutEndingTheProcess) {
    m_server.Close();
    // The first sends may still fit into the kernel buffers before the reset arrives, so up to
    // eight 1 MiB blocks are tried, stopping at the first failure. Reaching the checks shows that
    // SIGPIPE, whose default action ends the process, did not stop the run.
    const std::string block(1 << 20, 'x');
    bool sent = true;
    for (int i = 0; i < 8 && sent; ++i) sent = m_client.SendBuffer(block.data(), block.size());
    EXPECT_FALSE(sent);
    // Which error appears depends on timing: EPIPE or ECONNRESET.
    EXPECT_TRUE(errno == EPIPE || errno == ECONNRESET) << errno;
}

TEST_F(SocketPair, SilentPeerEndsTheReceiveAfterTheTimeout) {
    // The bound of 5 seconds leaves room above the timeout of 1 while still catching a receive
    // that waits for data indefinitely.
    m_client.SetTimeout(1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(m_client.ReceiveText().IsEmpty());
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(SocketPair, CloseLogsOnceAndASecondCloseDoesNothing) {
    // The descriptor is taken before Close, because Close sets it to -1.
    const std::string client = Number(m_client.GetDescriptor());
    m_client.Close();
    const auto log = Log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "Closing Socket [" + client + "]");
    EXPECT_EQ(log.back(), "Freeing Memory for Socket [" + client + "]");
    EXPECT_EQ(m_client.GetDescriptor(), -1);
    m_client.Close();
    // The log is the same length after the second Close, so that call wrote nothing.
    EXPECT_EQ(Log().size(), log.size());
}

TEST(Socket, RefusedConnectionIsLoggedWithTheSystemError) {
    TempDir dir;
    CLogFile log(dir.Path("socket.log").c_str());
    int port;
    {
        // The probe binds a free port without listening and closes it at the end of the block, so
        // a connect to that port is refused.
        CSocket probe;
        ASSERT_TRUE(probe.Create());
        ASSERT_TRUE(probe.Bind(0, "127.0.0.1"));
        port = probe.GetLocalPort();
    }
    CMySocket client(&log);
    ASSERT_TRUE(client.Create());
    EXPECT_FALSE(client.Connect("127.0.0.1", port));
    EXPECT_EQ(errno, ECONNREFUSED);
    EXPECT_TRUE(HasMessage(LogMessages(dir.Path("socket.log")),
                           "Connection failed with error code [" + Number(ECONNREFUSED) + "]"));
}

TEST(Socket, UnknownHostFailsWithoutConnecting) {
    CMySocket client;
    ASSERT_TRUE(client.Create());
    // A name under .invalid does not resolve, and Connect reports that as EHOSTUNREACH.
    EXPECT_FALSE(client.Connect("no-such-host.invalid", 25));
    EXPECT_EQ(errno, EHOSTUNREACH);
}

TEST(Socket, BindRejectsAnAddressThatDoesNotParse) {
    TempDir dir;
    CLogFile log(dir.Path("socket.log").c_str());
    CSocket socket(&log);
    ASSERT_TRUE(socket.Create());
    // 300 is outside the range of an address byte, so the address does not parse and the bind
    // fails with a log line.
    EXPECT_FALSE(socket.Bind(0, "300.1.2.3"));
    EXPECT_TRUE(
        HasMessage(LogMessages(dir.Path("socket.log")), "Invalid address created fot '300.1.2.3'"));
    // The same socket still binds without an address after the failed attempt.
    EXPECT_TRUE(socket.Bind(0));
    EXPECT_TRUE(HasMessage(LogMessages(dir.Path("socket.log")),
                           "Socket [" + Number(socket.GetDescriptor()) + "] bound"));
}

TEST(Socket, BrokenPreconditionsRaiseTheAssertionError) {
    CMySocket socket;
    ASSERT_TRUE(socket.Create());
    // A second Create, a null host and an Accept on a socket that never listened each throw CError
    // instead of returning false.
    EXPECT_THROW(socket.Create(), CError);
    EXPECT_THROW(socket.Connect(nullptr, 25), CError);
    CMySocket listener;
    ASSERT_TRUE(listener.Create());
    EXPECT_THROW(listener.Accept(socket), CError);
}

TEST(Socket, DatagramsGoToAndComeFromAnAddress) {
    CMySocket receiver;
    CMySocket sender;
    ASSERT_TRUE(receiver.Create(SOCK_DGRAM));
    ASSERT_TRUE(receiver.Bind(0, "127.0.0.1"));
    ASSERT_TRUE(sender.Create(SOCK_DGRAM));
    ASSERT_TRUE(sender.Bind(0, "127.0.0.1"));
    // The destination is built by hand in network byte order; the receiver is bound on loopback,
    // so INADDR_LOOPBACK reaches it.
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(receiver.GetLocalPort()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(sender.SendTo("ping", 4, 0, to), 4);
    // The buffer is zeroed, so the 4 received bytes form a terminated string.
    char buffer[16] = {};
    sockaddr_in from{};
    EXPECT_EQ(receiver.ReceiveFrom(buffer, sizeof buffer, 0, &from), 4);
    EXPECT_EQ(std::string(buffer), "ping");
    // The sender is bound too, so the source port that ReceiveFrom reports must equal the sender's
    // local port.
    EXPECT_EQ(ntohs(from.sin_port), sender.GetLocalPort());
}

TEST(Socket, AddressOfHostNames) {
    const struct {
        const char* host;
        const char* address;
    } cases[] = {{"127.0.0.1", "127.0.0.1"},
                 {"10.1.2.3", "10.1.2.3"},
                 {"localhost", "127.0.0.1"},
                 {"no-such-host.invalid", ""}};
    for (const auto& row : cases) {
        EXPECT_EQ(std::string(CSocket::AddressOf(row.host)), row.address) << row.host;
    }
    EXPECT_FALSE(CSocket::LocalHostName().IsEmpty());
}

}  // namespace
