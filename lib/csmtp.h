// CSmtp: sends one CMailMessage through an SMTP server in one dialogue
// (greeting, envelope, DATA or BDAT transfer, QUIT). The message is borrowed
// when given (it must outlive the CSmtp) and owned otherwise; the log file is
// borrowed. A failed dialogue keeps the error number and the server's reply
// that caused it.
#pragma once

#include <memory>
#include <vector>

#include "cmailmessage.h"
#include "ctcpclient.h"

class CSmtp : public CTcpClient {
public:
    enum Capability { kChunking = 1, kPipelining = 4 };
    enum ErrorCode {
        kMailFromRejected = 211,
        kRecipientRejected = 212,
        kGreetingFailed = 213,
        kDataRejected = 214,
        kEndOfDataRejected = 215,
        kQuitRejected = 216,
    };

    // Sets the message's body encoding to quoted-printable.
    explicit CSmtp(CLogFile* log, CMailMessage* message = nullptr);

    CMailMessage& GetMessage() { return *m_message; }
    // A greeting command of the caller's own, such as "EHLO name\r\n"; an
    // EHLO answered with 500 falls back to HELO. Default: HELO.
    void SetGreeting(const CMyStr& command) { m_greeting = command; }
    // kChunking and kPipelining as the server announced them in its greeting.
    int GetCapabilities() const { return m_capabilities; }
    // Runs the whole dialogue once; on false GetErrorNumber and GetErrorText
    // tell why.
    bool Send();

    // Sends `message` through `server` ("host" or "host:port", port 25 when
    // absent) with `timeout` seconds for every step (30 when 0). On failure
    // `errorNumber` and `errorText` (the server's reply without its final line
    // end, or the system's text) hold the reason.
    static bool Deliver(CMailMessage& message, const CMyStr& server, int timeout, CLogFile* log,
                        int& errorNumber, CMyStr& errorText);

private:
    bool Greet();
    bool Step(const CMyStr& command, int failure);
    std::vector<CMyStr> EnvelopeCommands() const;
    bool Envelope();
    bool EnvelopePipelined(const std::vector<CMyStr>& commands);
    bool TransferData();
    bool TransferChunks();
    bool SendChunk(const CMyStr& data, bool last);
    std::vector<CMyStr> ContentParts() const;
    bool Quit();
    bool CloseAfterFailure(bool reset);

    std::unique_ptr<CMailMessage> m_ownMessage;
    CMailMessage* m_message;
    CMyStr m_greeting;
    int m_capabilities = 0;
};
