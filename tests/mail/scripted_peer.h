// ScriptedPeer: an SMTP server on 127.0.0.1 that answers one connection from
// a script, for the cases a well-behaved server never shows. It runs on its
// own thread and records every byte it receives.
#pragma once

#include <map>
#include <string>
#include <thread>
#include <vector>

struct PeerScript {
    // Sent on accept; kSilent sends nothing and waits for the client to go.
    std::string greeting = "220 peer ready\r\n";
    // Replies by command ("EHLO", "HELO", "MAIL", "RCPT", "DATA", "BDAT",
    // "QUIT", "RSET", and "." for the end of data), used in order; the last
    // one repeats. kClose closes the connection instead of answering,
    // kSilent stops answering. A reply that ends in kStall is sent without
    // it; then the peer reads nothing more until the client has gone: a
    // server that stopped taking data. Commands without an entry get a
    // default.
    std::map<std::string, std::vector<std::string>> replies;
    // Read this many envelope commands (MAIL and RCPT) before answering any
    // of them: a client that waits for each reply never gets one.
    int holdEnvelope = 0;
    // When positive, every byte of a reply goes out on its own, this many
    // milliseconds after the one before: a server that trickles.
    int dripMs = 0;
};

extern const char kClose[];
extern const char kSilent[];
extern const char kStall[];

class ScriptedPeer {
public:
    explicit ScriptedPeer(PeerScript script);
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;
    ~ScriptedPeer();

    int Port() const { return m_port; }
    // Waits for the dialogue to end (the client must have closed) and returns
    // everything the peer received.
    std::string Transcript();

private:
    void Serve();
    void Converse(int connection);
    void Stall(int connection);
    bool ReadLine(int connection, std::string& line);
    bool ReadBytes(int connection, size_t count, std::string& bytes);
    bool ReadUntil(int connection, const std::string& end);
    std::string NextReply(const std::string& command);

    PeerScript m_script;
    std::map<std::string, size_t> m_used;
    std::string m_transcript;
    std::string m_pending;
    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
};
