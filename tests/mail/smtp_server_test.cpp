/*
 * Sends real mail through an SMTP sink that one fixture starts for the whole suite. For each mail
 * the sink stores files under a base path: .env with the envelope addresses, .eml with the raw
 * message, .parts with a list of parts, .partN with each decoded part and a .done marker. Each
 * send takes the next base path from NextMail before sending. It then waits for the .done marker
 * and only then reads the files. The tests check the envelope, the headers, the bodies in every
 * encoding, attachments, dot handling and the static Deliver helper.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "clogfile.h"
#include "csmtp.h"
#include "mail/smtp_sink.h"

namespace {

// One server for the whole suite.
class SmtpServer : public ::testing::Test {
protected:
    // Built once for all tests; SetUp then fails each test early if the sink did not get a port.
    static void SetUpTestSuite() { s_sink = std::make_unique<SmtpSink>(); }
    static void TearDownTestSuite() { s_sink.reset(); }

    void SetUp() override { ASSERT_GT(s_sink->Port(), 0) << "the SMTP server did not start"; }

    static std::string Server() { return s_sink->Server(); }

    // Sends through the server; returns the base path of the stored mail
    // ("" when sending failed or nothing arrived).
    static std::string Send(CMailMessage& message, int encoding) {
        // Taken before sending so that it names the mail this send will produce.
        const std::string base = NextMail();
        CSmtp smtp(nullptr, &message);
        message.SetBodyEncoding(encoding);
        smtp.ResolveHost(Server().c_str());
        smtp.SetTimeout(10);
        if (!smtp.Send()) {
            ADD_FAILURE() << smtp.GetErrorNumber() << " " << smtp.GetErrorText();
            return "";
        }
        // An empty result also covers the case where the marker never appears.
        return WaitForFile(base + ".done") ? base : "";
    }

    static std::string Read(const std::string& path) { return TempDir::Read(path); }
    static std::string NextMail() { return s_sink->NextMail(); }
    static bool WaitForFile(const std::string& path) { return SmtpSink::WaitForFile(path); }

    static std::unique_ptr<SmtpSink> s_sink;
};

std::unique_ptr<SmtpSink> SmtpServer::s_sink;

// Lines with single dots, leading dots and bare LF ends; a line longer than
// SMTP allows fits only into an encoded body.
std::string TrickyBody(bool longLine) {
    // With longLine, 300 copies of "long line " make a 3000-character line, beyond the 1000-byte
    // line limit of SMTP, so only an encoded body can carry it. The text also ends without a line
    // end.
    std::string body = "Dear customer,\n.\n.leading dot\n..two dots\n";
    for (int i = 0; longLine && i < 300; ++i) body += "long line ";
    return body + "\nlast line without end";
}

std::string WithCrLf(const std::string& text) {
    std::string result;
    // Turns each LF into CRLF without looking for an existing CR; the bodies given here contain
    // none.
    for (char c : text) result += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return result;
}

TEST_F(SmtpServer, MailArrivesWithEnvelopeHeaderAndBody) {
    CMailMessage message;
    message.SetFromAddress("shop@example.org");
    message.SetFromName("The Shop");
    message.SetTo("Anna Meier <anna@example.org>, bob@example.org");
    message.SetCc("carl@example.org");
    message.SetSubject("Your order 42");
    message.SetBody(TrickyBody(true).c_str());
    // Quoted-printable is needed because the body carries the 3000-character line.
    const std::string base = Send(message, CMailMessage::kEncodingQuotedPrintable);
    ASSERT_FALSE(base.empty());
    // The sender comes first, then every To and Cc address one per line, in order, without display
    // names.
    EXPECT_EQ(Read(base + ".env"),
              "shop@example.org\nanna@example.org\nbob@example.org\ncarl@example.org\n");
    const std::string mail = Read(base + ".eml");
    // Cut just after the CRLF that ends the last header line, so each header line, the last one
    // included, is framed by CRLF on both sides.
    const std::string header = mail.substr(0, mail.find("\r\n\r\n") + 2);
    for (const char* line :
         {"\r\nFrom: \"The Shop\" <shop@example.org>\r\n",
          "\r\nTo: Anna Meier <anna@example.org>, bob@example.org\r\n",
          "\r\nSubject: Your order 42\r\n", "\r\nCc: carl@example.org\r\n",
          "\r\nMime-Version: 1.0\r\n", "\r\nContent-Type: text/plain; charset=\"iso-8859-1\"\r\n",
          "\r\nContent-Transfer-Encoding: quoted-printable\r\n"}) {
        EXPECT_NE(header.find(line), std::string::npos) << line << header;
    }
    // Date must be the very first header line.
    EXPECT_EQ(header.rfind("Date: ", 0), 0u) << header;
    // The body part ends with a line end and an empty line before the final dot.
    EXPECT_EQ(Read(base + ".part1"), WithCrLf(TrickyBody(true)) + "\r\n\r\n");
}

TEST_F(SmtpServer, BodyArrivesWholeInEveryEncoding) {
    for (int encoding : {CMailMessage::kEncodingNone, CMailMessage::kEncodingBase64,
                         CMailMessage::kEncodingQuotedPrintable}) {
        SCOPED_TRACE(encoding);
        CMailMessage message;
        message.SetFromAddress("shop@example.org");
        message.SetTo("anna@example.org");
        message.SetSubject("Encoding");
        const bool encoded = encoding != CMailMessage::kEncodingNone;
        message.SetBody(TrickyBody(encoded).c_str());
        const std::string base = Send(message, encoding);
        ASSERT_FALSE(base.empty());
        // The decoded base64 part equals the body exactly, while the other encodings keep the line
        // end and the empty line added before the final dot.
        const std::string trailer = encoding == CMailMessage::kEncodingBase64 ? "" : "\r\n\r\n";
        EXPECT_EQ(Read(base + ".part1"), WithCrLf(TrickyBody(encoded)) + trailer);
    }
}

TEST_F(SmtpServer, AttachmentsArriveByteForByte) {
    TempDir files;
    std::string binary;
    // Since 31 is odd, i * 31 % 256 runs through all 256 byte values before repeating, so 5000
    // bytes cover every value many times.
    for (int i = 0; i < 5000; ++i) binary += static_cast<char>(i * 31 % 256);
    const std::string text = "line one\r\n.\r\nline three\r\n";
    const std::string paths =
        files.Write("price list.bin", binary) + "," + files.Write("notes.txt", text);
    CMailMessage message;
    message.SetFromAddress("shop@example.org");
    message.SetTo("anna@example.org");
    message.SetSubject("Files");
    // A non-ASCII byte in the body, sent as quoted-printable under the iso-8859-1 charset.
    message.SetBody("See the files.\xE4");
    message.SetAttachments(paths.c_str());
    const std::string base = Send(message, CMailMessage::kEncodingQuotedPrintable);
    ASSERT_FALSE(base.empty());
    const std::string mail = Read(base + ".eml");
    EXPECT_NE(mail.find("\r\nContent-Type: "
                        "multipart/mixed;boundary=\"=====================_533353335==_\"\r\n"),
              std::string::npos);
    const std::string parts = Read(base + ".parts");
    // Each line of .parts is index, content type and file name, separated by tabs. The body part
    // has an empty name and the binary part's type is not checked.
    EXPECT_NE(parts.find("1\ttext/plain\t\n"), std::string::npos) << parts;
    EXPECT_NE(parts.find("\tprice list.bin\n"), std::string::npos) << parts;
    EXPECT_NE(parts.find("3\ttext/plain\tnotes.txt\n"), std::string::npos) << parts;
    EXPECT_EQ(Read(base + ".part1"), "See the files.\xE4\r\n");
    EXPECT_EQ(Read(base + ".part2"), binary);
    EXPECT_EQ(Read(base + ".part3"), text);
}

TEST_F(SmtpServer, BodyCannotEndTheDataAndAddCommands) {
    // If this were sent unstuffed, the lone dot would end the data and the lines after it would
    // start a second transaction to another recipient.
    const std::string body =
        ".\r\nMAIL FROM:<evil@example.net>\r\nRCPT TO:<victim@example.net>\r\nDATA\r\n"
        "Subject: injected\r\n\r\nspam\r\n.\r\n";
    for (int encoding : {CMailMessage::kEncodingNone, CMailMessage::kEncodingQuotedPrintable}) {
        SCOPED_TRACE(encoding);
        CMailMessage message;
        message.SetFromAddress("shop@example.org");
        message.SetTo("anna@example.org");
        message.SetBody(body.c_str());
        const std::string base = Send(message, encoding);
        ASSERT_FALSE(base.empty());
        EXPECT_EQ(Read(base + ".env"), "shop@example.org\nanna@example.org\n");
        // The body must arrive as the first part's text, not be cut at the lone dot.
        EXPECT_EQ(Read(base + ".part1").substr(0, body.size()), body);
    }
    // No further mail was stored, so the body did not start a transaction of its own.
    EXPECT_FALSE(std::filesystem::exists(NextMail() + ".env"));
}

TEST_F(SmtpServer, DeliverSendsAndReports) {
    TempDir dir;
    CLogFile log(dir.Path("mail.log").c_str());
    CMailMessage message;
    message.SetFromAddress("shop@example.org");
    message.SetTo("anna@example.org");
    message.SetSubject("Deliver");
    message.SetBody("Hello");
    int error = -1;
    CMyStr text = "unchanged";
    const std::string base = NextMail();
    // The error number and text are set through the reference arguments; on success the text, set
    // beforehand to "unchanged", is cleared.
    EXPECT_TRUE(CSmtp::Deliver(message, Server().c_str(), 5, &log, error, text));
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(text.IsEmpty());
    ASSERT_TRUE(WaitForFile(base + ".done"));
    EXPECT_EQ(Read(base + ".part1"), "Hello\r\n\r\n");

    // With no recipient the sink answers DATA with 503, reported as kDataRejected. The text is
    // that single reply line without its line end.
    message.SetTo("");
    EXPECT_FALSE(CSmtp::Deliver(message, Server().c_str(), 5, &log, error, text));
    EXPECT_EQ(error, CSmtp::kDataRejected);
    EXPECT_EQ(std::string(text).substr(0, 4), "503 ");
    EXPECT_EQ(std::string(text).find('\n'), std::string::npos);
}

}  // namespace
