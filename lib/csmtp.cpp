#include "csmtp.h"

namespace {

const int kSmtpPort = 25;

// Transparency of the DATA transfer: every line that begins with "." gets a
// second one, which the server removes again, so that no line of the message
// can end the data early. `text` begins at the start of a line.
CMyStr DotStuffed(const CMyStr& text) {
    CMyStr stuffed = text.StrTran("\n.", "\n..");
    if (stuffed.GetLength() > 0 && stuffed[0] == '.') return "." + stuffed;
    return stuffed;
}

}  // namespace

CSmtp::CSmtp(CLogFile* log, CMailMessage* message)
    : CTcpClient(log, kSmtpPort),
      m_ownMessage(message == nullptr ? std::make_unique<CMailMessage>() : nullptr),
      m_message(message == nullptr ? m_ownMessage.get() : message) {
    m_message->SetBodyEncoding(CMailMessage::kEncodingQuotedPrintable);
}

bool CSmtp::Deliver(CMailMessage& message, const CMyStr& server, int timeout, CLogFile* log,
                    int& errorNumber, CMyStr& errorText) {
    CSmtp smtp(log, &message);
    smtp.ResolveHost(server);
    smtp.SetTimeout(timeout);
    const bool sent = smtp.Send();
    errorNumber = sent ? 0 : smtp.GetErrorNumber();
    errorText = sent ? CMyStr() : smtp.GetErrorText();
    errorText.TrimRight();
    return sent;
}

bool CSmtp::Send() {
    SetState(1);
    SetErrorNumber(0);
    m_capabilities = 0;
    if (!Connect()) return false;
    if (CollectReplies(1) != 1) {
        Disconnect();
        return false;
    }
    if (!Greet()) {
        SetErrorNumber(kGreetingFailed);
        Disconnect();
        return false;
    }
    SetState(2);
    const bool sent = (m_capabilities & kChunking) != 0 ? TransferChunks() : TransferData();
    Disconnect();
    return sent;
}

bool CSmtp::Greet() {
    const CMyStr helo = "HELO " + GetLocalHost() + "\r\n";
    const CMyStr command = m_greeting.IsEmpty() ? helo : m_greeting;
    bool greeted = Command(command);
    if (!greeted && GetErrorNumber() == 500 && command.AtI("EHLO") > 0) greeted = Command(helo);
    if (!greeted) return false;
    if (GetLastReply().Find("CHUNKING") >= 0) m_capabilities |= kChunking;
    if (GetLastReply().Find("PIPELINING") >= 0) m_capabilities |= kPipelining;
    return true;
}

bool CSmtp::Step(const CMyStr& command, int failure) {
    if (Command(command)) return true;
    SetErrorNumber(failure);
    return false;
}

std::vector<CMyStr> CSmtp::EnvelopeCommands() const {
    CMyStr mailFrom;
    mailFrom.Format("MAIL FROM:<%s>\r\n", m_message->GetFromAddress().c_str());
    std::vector<CMyStr> commands{mailFrom};
    for (const CArray* list : {&m_message->GetTo(), &m_message->GetCc()}) {
        for (int i = 1; i <= list->GetCount(); ++i) {
            const CMyStr address = CMailMessage::RecipientAddress(list->GetText(i));
            commands.push_back("RCPT TO:<" + address + ">\r\n");
        }
    }
    return commands;
}

bool CSmtp::Envelope() {
    const std::vector<CMyStr> commands = EnvelopeCommands();
    if ((m_capabilities & kPipelining) != 0) return EnvelopePipelined(commands);
    if (!Step(commands[0], kMailFromRejected)) return false;
    for (size_t i = 1; i < commands.size(); ++i) {
        if (!Step(commands[i], kRecipientRejected)) return false;
    }
    return true;
}

// All envelope commands go out in one write; the replies come back in order,
// so the number of positive replies before the first negative one tells
// which command was refused.
bool CSmtp::EnvelopePipelined(const std::vector<CMyStr>& commands) {
    CMyStr batch;
    for (const CMyStr& command : commands) batch += command;
    const int expected = static_cast<int>(commands.size());
    const int accepted = SendCommandText(batch) ? CollectReplies(expected) : 0;
    if (accepted == expected) return true;
    SetErrorNumber(accepted == 0 ? kMailFromRejected : kRecipientRejected);
    return false;
}

std::vector<CMyStr> CSmtp::ContentParts() const {
    std::vector<CMyStr> parts{m_message->RenderBodyPart()};
    const int attachments = m_message->GetAttachments().GetCount();
    if (attachments == 0) return parts;
    for (int i = 1; i <= attachments; ++i) parts.push_back(m_message->RenderAttachmentPart(i));
    parts.push_back(m_message->RenderClosingBoundary());
    return parts;
}

bool CSmtp::TransferData() {
    if (!Envelope() || !Step("DATA\r\n", kDataRejected)) return CloseAfterFailure(false);
    SetState(3);
    bool sent = SendCommandText(DotStuffed(m_message->RenderHeader()));
    for (const CMyStr& part : ContentParts()) sent = sent && SendData(DotStuffed(part));
    if (!sent || !Step("\r\n.\r\n", kEndOfDataRejected)) return CloseAfterFailure(false);
    return Quit();
}

// BDAT carries the message as it is (no dot-stuffing): the header block as
// one chunk, everything after it as the last chunk.
bool CSmtp::TransferChunks() {
    if (!Envelope()) return CloseAfterFailure(true);
    SetState(3);
    const bool pipelining = (m_capabilities & kPipelining) != 0;
    CMyStr rest;
    for (const CMyStr& part : ContentParts()) rest += part;
    if (m_message->GetAttachments().GetCount() > 0) rest = rest.Left(rest.GetLength() - 2);
    const bool headerSent =
        SendChunk(m_message->RenderHeader(), false) && (pipelining || CollectReplies(1) == 1);
    const int replies = pipelining ? 2 : 1;
    if (!headerSent || !SendChunk(rest, true) || CollectReplies(replies) != replies) {
        return CloseAfterFailure(true);
    }
    return Quit();
}

bool CSmtp::SendChunk(const CMyStr& data, bool last) {
    CMyStr command;
    command.Format(last ? "BDAT %d LAST\r\n" : "BDAT %d\r\n", data.GetLength());
    return SendCommandText(command) && SendData(data);
}

// A server that is gone after accepting the message does not undo the
// delivery; only a negative reply to QUIT fails.
bool CSmtp::Quit() {
    SetState(4);
    const bool answered = Command("QUIT\r\n");
    SetState(13);
    if (answered || !IsAnswering()) {
        SetErrorNumber(0);
        return true;
    }
    SetErrorNumber(kQuitRejected);
    return false;
}

// Ends the dialogue politely while the server still answers, then restores
// the error number and reply of the failed step for the caller.
bool CSmtp::CloseAfterFailure(bool reset) {
    const Failure failure = SaveFailure();
    SetState(4);
    if (reset && IsAnswering()) Command("RSET\r\n");
    if (IsAnswering()) Command("QUIT\r\n");
    SetState(13);
    RestoreFailure(failure);
    return false;
}
