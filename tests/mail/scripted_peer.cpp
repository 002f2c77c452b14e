#include "scripted_peer.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>

const char kClose[] = "<close>";
const char kSilent[] = "<silent>";
const char kStall[] = "<stall>";

namespace {

// No test dialogue lasts longer: the peer gives up rather than hang a test.
const int kPatienceMs = 15000;
// The peer's receive window: small, so that a client that sends more than
// its own kernel buffer holds must wait for the peer to read.
const int kReceiveBuffer = 64 * 1024;

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

const std::map<std::string, std::string> kDefaults = {
    {"DATA", "354 end with .\r\n"}, {".", "250 queued\r\n"}, {"QUIT", "221 bye\r\n"}};

bool Readable(int descriptor) {
    pollfd entry{descriptor, POLLIN, 0};
    return poll(&entry, 1, kPatienceMs) > 0;
}

void SendAll(int descriptor, const std::string& text, int dripMs) {
    for (size_t done = 0; done < text.size();) {
        const size_t piece = dripMs > 0 ? 1 : text.size() - done;
        if (dripMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(dripMs));
        const ssize_t sent = send(descriptor, text.data() + done, piece, MSG_NOSIGNAL);
        if (sent <= 0) return;
        done += static_cast<size_t>(sent);
    }
}

}  // namespace

ScriptedPeer::ScriptedPeer(PeerScript script) : m_script(std::move(script)) {
    m_listener = socket(AF_INET, SOCK_STREAM, 0);
    setsockopt(m_listener, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(m_listener, 1);
    getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Serve(); });
}

ScriptedPeer::~ScriptedPeer() {
    if (m_thread.joinable()) m_thread.join();
    close(m_listener);
}

std::string ScriptedPeer::Transcript() {
    if (m_thread.joinable()) m_thread.join();
    return m_transcript;
}

void ScriptedPeer::Serve() {
    if (!Readable(m_listener)) return;
    const int connection = accept(m_listener, nullptr, nullptr);
    if (connection < 0) return;
    Converse(connection);
    close(connection);
}

std::string ScriptedPeer::NextReply(const std::string& command) {
    const auto found = m_script.replies.find(command);
    if (found == m_script.replies.end() || found->second.empty()) {
        const auto fallback = kDefaults.find(command);
        return fallback != kDefaults.end() ? fallback->second : "250 OK\r\n";
    }
    size_t& used = m_used[command];
    const std::string& reply = found->second[std::min(used, found->second.size() - 1)];
    ++used;
    return reply;
}

void ScriptedPeer::Converse(int connection) {
    if (m_script.greeting == kSilent) {
        ReadUntil(connection, std::string(1, '\0'));
        return;
    }
    SendAll(connection, m_script.greeting, m_script.dripMs);
    int envelope = 0;
    for (std::string line; ReadLine(connection, line);) {
        std::string command = line.substr(0, 4);
        std::transform(command.begin(), command.end(), command.begin(), ::toupper);
        if (command == "BDAT" && !ReadBytes(connection, std::atoi(line.c_str() + 5), line)) return;
        std::string reply = NextReply(command);
        if (EndsWith(reply, kStall)) {
            SendAll(connection, reply.substr(0, reply.size() - strlen(kStall)), m_script.dripMs);
            Stall(connection);
            return;
        }
        if (command == "DATA" && reply[0] == '3') {
            SendAll(connection, reply, m_script.dripMs);
            if (!ReadUntil(connection, "\r\n.\r\n")) return;
            reply = NextReply(".");
        }
        if (reply == kClose) return;
        if (reply == kSilent) {
            ReadUntil(connection, std::string(1, '\0'));
            return;
        }
        const bool held = (command == "MAIL" || command == "RCPT") && m_script.holdEnvelope > 0;
        m_pending += reply;
        if (held && ++envelope < m_script.holdEnvelope) continue;
        SendAll(connection, m_pending, m_script.dripMs);
        m_pending.clear();
        if (command == "QUIT") return;
    }
}

// Reads nothing more until the client has gone. Once the client sends, a
// line it does not wait for follows, so that closing with that line unread
// resets the connection: the client cannot end with a plain close while its
// unsent data waits for the peer to read.
void ScriptedPeer::Stall(int connection) {
    if (!Readable(connection)) return;
    SendAll(connection, "\r\n", 0);
    pollfd entry{connection, 0, 0};
    poll(&entry, 1, kPatienceMs);
}

// Reads one line ending in LF; false when the client closed or went quiet.
bool ScriptedPeer::ReadLine(int connection, std::string& line) {
    line.clear();
    char c;
    while (Readable(connection) && recv(connection, &c, 1, 0) == 1) {
        m_transcript += c;
        line += c;
        if (c == '\n') return true;
    }
    return false;
}

bool ScriptedPeer::ReadBytes(int connection, size_t count, std::string& bytes) {
    bytes.clear();
    char c;
    while (bytes.size() < count && Readable(connection) && recv(connection, &c, 1, 0) == 1) {
        m_transcript += c;
        bytes += c;
    }
    return bytes.size() == count;
}

// Reads until the transcript ends with `end` (or the client closes).
bool ScriptedPeer::ReadUntil(int connection, const std::string& end) {
    char c;
    while (Readable(connection) && recv(connection, &c, 1, 0) == 1) {
        m_transcript += c;
        if (EndsWith(m_transcript, end)) return true;
    }
    return false;
}
