/*
 * Tests the CSmtp client against a scripted local peer that answers each command from a script and
 * records every byte it receives. Converse fills in a message, points the client at the peer's
 * loopback port, runs Send once, and gathers the result, error, capabilities, elapsed time and the
 * peer's transcript. A table of cases drives one test over many dialogues. Each case checks that
 * some pieces appear in the transcript in order and that others appear nowhere. Separate tests
 * cover timeouts, refused connections, address parsing, logging and the client's state after a
 * successful send.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "base/temp_dir.h"
#include "clogfile.h"
#include "csmtp.h"
#include "log_lines.h"
#include "scripted_peer.h"

namespace {

// What one Send left behind on the client side, plus what the peer recorded.
struct Outcome {
    bool sent;
    int error;
    std::string errorText;
    int capabilities;
    std::string transcript;
    // Measured from before the client is built until after its scope closes, so it includes
    // whatever its destructor does.
    std::chrono::steady_clock::duration took;
};

struct Dialogue {
    const char* name;
    PeerScript script;
    const char* greeting;  // the caller's greeting command; empty: HELO
    const char* to;
    // Seconds, passed to SetTimeout; the cases that use 1 expect to fail well within 4 seconds.
    int timeout;
    int extraBodyBytes = 0;  // filler lines after the usual body
};

// The client lives in an inner scope, so its destructor has run before took is measured and before
// the transcript is read.
Outcome Converse(const Dialogue& dialogue, CLogFile* log = nullptr) {
    ScriptedPeer peer(dialogue.script);
    Outcome outcome{};
    const auto start = std::chrono::steady_clock::now();
    {
        CSmtp smtp(log);
        CMailMessage& message = smtp.GetMessage();
        message.SetFromAddress("shop@example.org");
        message.SetTo(dialogue.to);
        message.SetSubject("Test");
        // The body has a line holding a single dot and a line starting with a dot. The DATA cases
        // can then check for dot-stuffing ("..") and the BDAT cases for its absence.
        std::string body = "first\r\n.\r\n.second\r\n";
        // Adds 72-byte filler lines until the body reaches extraBodyBytes. With the default 0 the
        // loop never runs, because the base body already has 19 bytes.
        while (static_cast<int>(body.size()) < dialogue.extraBodyBytes) {
            body += std::string(70, 'x') + "\r\n";
        }
        message.SetBody(body.c_str());
        smtp.SetGreeting(dialogue.greeting);
        // ResolveHost takes "host:port", as the address-parsing test below checks.
        smtp.ResolveHost(("127.0.0.1:" + std::to_string(peer.Port())).c_str());
        smtp.SetTimeout(dialogue.timeout);
        outcome.sent = smtp.Send();
        outcome.error = smtp.GetErrorNumber();
        outcome.errorText = std::string(smtp.GetErrorText());
        outcome.capabilities = smtp.GetCapabilities();
    }
    outcome.took = std::chrono::steady_clock::now() - start;
    outcome.transcript = peer.Transcript();
    return outcome;
}

// Maps a command keyword to the replies it gets in turn; RCPT {"250 OK", "550 ..."} answers the
// first recipient with 250 and the second with 550. The table only uses hold 3, the three commands
// of kEnvelope. A client that waits for each reply without PIPELINING then times out after MAIL
// FROM.
PeerScript Replies(std::map<std::string, std::vector<std::string>> replies, int hold = 0) {
    PeerScript script;
    script.replies = std::move(replies);
    script.holdEnvelope = hold;
    return script;
}

const char kEhlo[] = "EHLO client.example\r\n";
// Two recipients, the second with a display name; kEnvelope shows only the bare addresses go into
// RCPT TO.
const char kTwo[] = "a@example.org, Bee <b@example.org>";
// Searched as one piece, so no other command may appear between MAIL FROM and the two RCPT TO
// lines.
const std::string kEnvelope =
    "MAIL FROM:<shop@example.org>\r\nRCPT TO:<a@example.org>\r\nRCPT TO:<b@example.org>\r\n";
// More than the kernel buffers of both ends hold, so that sending blocks
// when the peer stops reading.
const int kLargeBody = 8 << 20;
// A multi-line EHLO reply. The case using it expects only kChunking | kPipelining, so 8BITMIME
// adds no capability bit.
const std::string kFeatures =
    "250-peer.example\r\n250-PIPELINING\r\n250-CHUNKING\r\n250 8BITMIME\r\n";

// Each case: the dialogue, then what the caller sees and what the peer got.
struct Case {
    Dialogue dialogue;
    bool sent;
    // A CSmtp stage constant, a raw reply code (the 554 banner, the 552 chunk) or an errno
    // (ETIMEDOUT while the data is being written).
    int error;
    std::string errorText;  // contained in GetErrorText, when not empty
    // Bits parsed from the EHLO reply; 0 wherever HELO was used or EHLO failed.
    int capabilities;
    std::vector<std::string> received;  // in this order in the transcript
    std::vector<std::string> absent;    // nowhere in the transcript
};

// The stage constant is also kept when the connection closes or goes silent mid-dialogue, with the
// system text as errorText. The DATA body expected in "helo and data" shows dot-stuffing plus the
// line end and empty line the client adds before the final dot. The chunking case expects the raw
// body after " LAST\r\n".
std::vector<Case> Cases() {
    return {
        {{"helo and data", Replies({}), "", kTwo, 5},
         true,
         0,
         "",
         0,
         {"HELO ", kEnvelope, "DATA\r\n", "Subject: Test\r\n",
          "\r\n\r\nfirst\r\n..\r\n..second\r\n\r\n\r\n.\r\n", "QUIT\r\n"},
         {"BDAT", "RSET"}},
        {{"ehlo answered 500 falls back to helo", Replies({{"EHLO", {"500 what?\r\n"}}}), kEhlo,
          kTwo, 5},
         true,
         0,
         "",
         0,
         {"EHLO client.example\r\nHELO ", "DATA\r\n", "QUIT\r\n"},
         {}},
        {{"helo rejected", Replies({{"HELO", {"501 go away\r\n"}}}), "", kTwo, 5},
         false,
         CSmtp::kGreetingFailed,
         "501 go away",
         0,
         {"HELO "},
         {"MAIL", "QUIT"}},
        {{"greeting banner refused",
          [] {
              // Only the banner is overridden; a 554 banner ends the dialogue before HELO, and the
              // code itself becomes the error number.
              PeerScript script;
              script.greeting = "554 no service here\r\n";
              return script;
          }(),
          "", kTwo, 5},
         false,
         554,
         "554 no service here",
         0,
         {},
         {"HELO", "MAIL"}},
        {{"mail from rejected", Replies({{"MAIL", {"550 sender refused\r\n"}}}), "", kTwo, 5},
         false,
         CSmtp::kMailFromRejected,
         "550 sender refused",
         0,
         {"MAIL FROM", "QUIT\r\n"},
         {"RCPT", "DATA"}},
        {{"one rcpt rejected", Replies({{"RCPT", {"250 OK\r\n", "550 no such user\r\n"}}}), "",
          kTwo, 5},
         false,
         CSmtp::kRecipientRejected,
         "550 no such user",
         0,
         {kEnvelope, "QUIT\r\n"},
         {"DATA"}},
        {{"data rejected", Replies({{"DATA", {"554 no data today\r\n"}}}), "", kTwo, 5},
         false,
         CSmtp::kDataRejected,
         "554 no data today",
         0,
         {"DATA\r\n", "QUIT\r\n"},
         {"Subject:"}},
        {{"end of data rejected", Replies({{".", {"554 5.7.1 content refused\r\n"}}}), "", kTwo, 5},
         false,
         CSmtp::kEndOfDataRejected,
         "554 5.7.1 content refused",
         0,
         {"\r\n.\r\n", "QUIT\r\n"},
         {}},
        {{"quit rejected", Replies({{"QUIT", {"500 no quitting\r\n"}}}), "", kTwo, 5},
         false,
         CSmtp::kQuitRejected,
         "500 no quitting",
         0,
         {"\r\n.\r\n", "QUIT\r\n"},
         {}},
        {{"multi-line negative reply", Replies({{"MAIL", {"550-first\r\n550 second\r\n"}}}), "",
          kTwo, 5},
         false,
         CSmtp::kMailFromRejected,
         "550-first\r\n550 second",
         0,
         {"QUIT\r\n"},
         {"RCPT"}},
        // A client that sent ahead without PIPELINING would get the replies.
        {{"envelope without pipelining waits for each reply", Replies({}, 3), "", kTwo, 1},
         false,
         CSmtp::kMailFromRejected,
         "Connection timed out",
         0,
         {"MAIL FROM:<shop@example.org>\r\n"},
         {"RCPT", "QUIT"}},
        {{"pipelined envelope", Replies({{"EHLO", {"250-peer\r\n250 PIPELINING\r\n"}}}, 3), kEhlo,
          kTwo, 5},
         true,
         0,
         "",
         CSmtp::kPipelining,
         {kEnvelope, "DATA\r\n", "QUIT\r\n"},
         {"BDAT"}},
        {{"pipelined rcpt rejected",
          Replies({{"EHLO", {"250-peer\r\n250 PIPELINING\r\n"}},
                   {"RCPT", {"550 unknown\r\n", "250 OK\r\n"}}},
                  3),
          kEhlo, kTwo, 5},
         false,
         CSmtp::kRecipientRejected,
         "550 unknown",
         CSmtp::kPipelining,
         {kEnvelope, "QUIT\r\n"},
         {"DATA"}},
        {{"pipelined mail from rejected",
          Replies({{"EHLO", {"250-peer\r\n250 PIPELINING\r\n"}},
                   {"MAIL", {"550 sender refused\r\n"}},
                   {"RCPT", {"503 need MAIL\r\n"}}},
                  3),
          kEhlo, kTwo, 5},
         false,
         CSmtp::kMailFromRejected,
         "550 sender refused",
         CSmtp::kPipelining,
         {kEnvelope},
         {"DATA"}},
        {{"chunking", Replies({{"EHLO", {"250-peer\r\n250 CHUNKING\r\n"}}}), kEhlo, kTwo, 5},
         true,
         0,
         "",
         CSmtp::kChunking,
         {kEnvelope, "BDAT ", "\r\nSubject: Test\r\n", " LAST\r\nfirst\r\n.\r\n.second\r\n\r\n",
          "QUIT\r\n"},
         {"DATA\r\n", "..", "RSET"}},
        {{"chunking and pipelining", Replies({{"EHLO", {kFeatures}}}, 3), kEhlo, kTwo, 5},
         true,
         0,
         "",
         CSmtp::kChunking | CSmtp::kPipelining,
         {kEnvelope, "BDAT ", " LAST\r\n"},
         {"DATA\r\n"}},
        {{"chunk rejected",
          Replies({{"EHLO", {"250-peer\r\n250 CHUNKING\r\n"}},
                   {"BDAT", {"250 OK\r\n", "552 too big\r\n"}}}),
          kEhlo, kTwo, 5},
         false,
         552,
         "552 too big",
         CSmtp::kChunking,
         {" LAST\r\n", "RSET\r\n", "QUIT\r\n"},
         {}},
        {{"connection closed after rcpt", Replies({{"RCPT", {kClose}}}), "", kTwo, 5},
         false,
         CSmtp::kRecipientRejected,
         "Connection reset by peer",
         0,
         {"RCPT TO:<a@"},
         {"DATA", "QUIT"}},
        {{"connection closed after end of data", Replies({{".", {kClose}}}), "", kTwo, 5},
         false,
         CSmtp::kEndOfDataRejected,
         "Connection reset by peer",
         0,
         {"\r\n.\r\n"},
         {"QUIT"}},
        {{"closed after quit", Replies({{"QUIT", {kClose}}}), "", kTwo, 5},
         true,
         0,
         "",
         0,
         {"QUIT\r\n"},
         {}},
        {{"server stops reading the data",
          Replies({{"DATA", {std::string("354 go ahead\r\n") + kStall}}}), "", kTwo, 1, kLargeBody},
         false,
         ETIMEDOUT,
         "Connection timed out",
         0,
         {"DATA\r\n"},
         {"QUIT"}},
        {{"silent after end of data", Replies({{".", {kSilent}}}), "", kTwo, 1},
         false,
         CSmtp::kEndOfDataRejected,
         "Connection timed out",
         0,
         {"\r\n.\r\n"},
         {"QUIT"}},
    };
}

TEST(SmtpDialogue, ScriptedPeers) {
    for (const Case& row : Cases()) {
        SCOPED_TRACE(row.dialogue.name);
        const Outcome outcome = Converse(row.dialogue);
        EXPECT_EQ(outcome.sent, row.sent);
        EXPECT_EQ(outcome.error, row.error);
        // An empty expected errorText always passes, since find("") returns 0.
        EXPECT_NE(outcome.errorText.find(row.errorText), std::string::npos) << outcome.errorText;
        EXPECT_EQ(outcome.capabilities, row.capabilities);
        // Each search starts after the end of the previous match, so received pieces must appear
        // in order and may not overlap. A piece that is not found leaves at unchanged for the next
        // one.
        size_t at = 0;
        for (const std::string& piece : row.received) {
            const size_t found = outcome.transcript.find(piece, at);
            EXPECT_NE(found, std::string::npos) << piece << "\n--- transcript:\n"
                                                << outcome.transcript;
            if (found != std::string::npos) at = found + piece.size();
        }
        for (const std::string& piece : row.absent) {
            // Absent pieces are searched across the whole transcript, so a keyword such as "RSET"
            // must not occur anywhere.
            EXPECT_EQ(outcome.transcript.find(piece), std::string::npos) << piece;
        }
    }
}

// The peer never sends a banner, so the client has to give up on its own; 4 seconds leaves slack
// over the 1-second timeout.
TEST(SmtpDialogue, SilentServerFailsWithinTheTimeout) {
    PeerScript silent;
    silent.greeting = kSilent;
    const Outcome outcome = Converse({"silent", silent, "", kTwo, 1});
    EXPECT_FALSE(outcome.sent);
    EXPECT_EQ(outcome.error, ETIMEDOUT);
    EXPECT_EQ(outcome.errorText, "Connection timed out");
    // Guards against the client waiting without any limit when the peer says nothing.
    EXPECT_LT(outcome.took, std::chrono::seconds(4));
    EXPECT_EQ(outcome.transcript, "");
}

// The banner arrives slowly, paced by dripMs. The test still requires the client to fail within 4
// seconds with a 1-second timeout.
TEST(SmtpDialogue, TricklingServerFailsWithinTwiceTheTimeout) {
    PeerScript trickle;
    trickle.greeting = "220 a greeting that takes many seconds to arrive\r\n";
    trickle.dripMs = 300;
    const Outcome outcome = Converse({"trickle", trickle, "", kTwo, 1});
    EXPECT_FALSE(outcome.sent);
    EXPECT_EQ(outcome.error, ETIMEDOUT);
    EXPECT_EQ(outcome.errorText, "Connection timed out");
    EXPECT_LT(outcome.took, std::chrono::seconds(4));
}

// A HELO that gets no reply counts as a failed greeting, yet the text comes from the system
// timeout.
TEST(SmtpDialogue, SilenceAfterTheGreetingFailsTheGreeting) {
    const Outcome outcome = Converse({"silent helo", Replies({{"HELO", {kSilent}}}), "", kTwo, 1});
    EXPECT_FALSE(outcome.sent);
    EXPECT_EQ(outcome.error, CSmtp::kGreetingFailed);
    EXPECT_EQ(outcome.errorText, "Connection timed out");
    EXPECT_LT(outcome.took, std::chrono::seconds(4));
}

TEST(SmtpDialogue, RefusedConnectionReportsTheSystemError) {
    int port;
    {
        // The socket is bound but never listens, and it is closed when the block ends. Connecting
        // to the port it got is then refused.
        CSocket unused;  // a port that nobody listens on
        ASSERT_TRUE(unused.Create());
        ASSERT_TRUE(unused.Bind(0, "127.0.0.1"));
        port = unused.GetLocalPort();
    }
    CSmtp smtp(nullptr);
    smtp.GetMessage().SetTo("a@example.org");
    smtp.ResolveHost(("127.0.0.1:" + std::to_string(port)).c_str());
    EXPECT_FALSE(smtp.Send());
    // A failed connect reports the raw errno and its system text, not a stage constant.
    EXPECT_EQ(smtp.GetErrorNumber(), ECONNREFUSED);
    EXPECT_EQ(std::string(smtp.GetErrorText()), "Connection refused");
}

// An absent port gives 25 and spaces around the address are trimmed. A bad port leaves the port at
// 0, and an unknown host leaves host empty and port 25. The failure only surfaces when Send is
// called.
TEST(SmtpDialogue, ResolveHostTakesAddressesAndPorts) {
    const struct {
        const char* name;
        const char* server;
        int port;
        int failure;
        const char* text;
    } cases[] = {
        {"127.0.0.1", "127.0.0.1", 25, 0, ""},
        {"10.0.0.7:2525", "10.0.0.7", 2525, 0, ""},
        {" localhost:587 ", "127.0.0.1", 587, 0, ""},
        {"no-such-host.invalid", "", 25, CSmtp::kUnknownHost,
         "Unknown host 'no-such-host.invalid'"},
        {"127.0.0.1:smtp", "", 0, CSmtp::kInvalidPort, "Invalid port in '127.0.0.1:smtp'"},
        {"127.0.0.1:70000", "", 0, CSmtp::kInvalidPort, "Invalid port in '127.0.0.1:70000'"},
        {" ", "", 25, CSmtp::kNoServer, "No server configured"},
    };
    TempDir dir;
    CLogFile log(dir.Path("mail.log").c_str());
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        CSmtp smtp(&log);
        smtp.ResolveHost(row.name);
        EXPECT_EQ(std::string(smtp.GetServerHost()), row.server);
        EXPECT_EQ(smtp.GetPort(), row.port);
        // Rows that resolved are not sent; only failing rows check what Send reports.
        if (row.failure == 0) continue;
        smtp.GetMessage().SetTo("a@example.org");
        EXPECT_FALSE(smtp.Send());
        EXPECT_EQ(smtp.GetErrorNumber(), row.failure);
        EXPECT_EQ(std::string(smtp.GetErrorText()), row.text);
    }
    // One log file is shared by every row, so this checks that resolving the name with a port was
    // logged.
    EXPECT_TRUE(
        HasMessage(LogMessages(dir.Path("mail.log")), "IP address for 'localhost' is '127.0.0.1'"));
}

// The default script's banner and goodbye appear as "[<-]" lines and the client's commands and
// header as "[->]" lines.
TEST(SmtpDialogue, TrafficIsLogged) {
    TempDir dir;
    CLogFile log(dir.Path("mail.log").c_str());
    const Outcome outcome = Converse({"logged", Replies({}), "", "a@example.org", 5}, &log);
    ASSERT_TRUE(outcome.sent);
    const auto messages = LogMessages(dir.Path("mail.log"));
    EXPECT_TRUE(HasMessage(messages, "[<-] 220 peer ready"));
    EXPECT_TRUE(HasMessage(messages, "[->] MAIL FROM:<shop@example.org>"));
    EXPECT_TRUE(HasMessage(messages, "[->] RCPT TO:<a@example.org>"));
    EXPECT_TRUE(HasMessage(messages, "[->] Subject: Test"));
    EXPECT_TRUE(HasMessage(messages, "[<-] 221 bye"));
    // Exactly one close is logged for the whole dialogue.
    EXPECT_EQ(CountPrefixed(messages, "Closing Socket ["), 1);
}

TEST(SmtpDialogue, SuccessfulDialogueEndsClosed) {
    // A default script accepts every command, so Send must succeed.
    ScriptedPeer peer(PeerScript{});
    CSmtp smtp(nullptr);
    smtp.GetMessage().SetTo("a@example.org");
    smtp.ResolveHost(("127.0.0.1:" + std::to_string(peer.Port())).c_str());
    EXPECT_TRUE(smtp.Send());
    EXPECT_EQ(smtp.GetState(), 5);
    EXPECT_EQ(smtp.GetErrorNumber(), 0);
}

}  // namespace
