#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "base/temp_dir.h"
#include "clogfile.h"
#include "csmtp.h"
#include "test_config.h"

namespace {

using std::chrono::steady_clock;

bool WaitForFile(const std::string& path) {
    const auto deadline = steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(path)) {
        if (steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// A real SMTP server (python3-aiosmtpd) on 127.0.0.1 and a free port for the
// whole suite; it stores what it receives in a temporary directory.
class SmtpServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = std::make_unique<TempDir>();
        const std::string script = std::string(testcfg::kSourceDir) + "/tests/mail/smtp_sink.py";
        s_pid = fork();
        if (s_pid == 0) {
            execl("/usr/bin/python3", "python3", script.c_str(), s_dir->Path().c_str(), nullptr);
            _exit(127);
        }
        if (WaitForFile(s_dir->Path("port")))
            s_port = std::stoi(TempDir::Read(s_dir->Path("port")));
    }

    static void TearDownTestSuite() {
        if (s_pid > 0) {
            kill(s_pid, SIGTERM);
            int status;
            const auto deadline = steady_clock::now() + std::chrono::seconds(10);
            while (waitpid(s_pid, &status, WNOHANG) == 0) {
                if (steady_clock::now() > deadline) kill(s_pid, SIGKILL);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        s_dir.reset();
    }

    void SetUp() override { ASSERT_GT(s_port, 0) << "the SMTP server did not start"; }

    static std::string Server() { return "127.0.0.1:" + std::to_string(s_port); }

    // Sends through the server; returns the base path of the stored mail
    // ("" when sending failed or nothing arrived).
    static std::string Send(CMailMessage& message, int encoding) {
        const std::string base = NextMail();
        CSmtp smtp(nullptr, &message);
        message.SetBodyEncoding(encoding);
        smtp.ResolveHost(Server().c_str());
        smtp.SetTimeout(10);
        if (!smtp.Send()) {
            ADD_FAILURE() << smtp.GetErrorNumber() << " " << smtp.GetErrorText();
            return "";
        }
        return WaitForFile(base + ".done") ? base : "";
    }

    static std::string Read(const std::string& path) { return TempDir::Read(path); }

    // The base path under which the server stores the next mail it receives.
    static std::string NextMail() {
        int number = 1;
        while (std::filesystem::exists(s_dir->Path("mail" + std::to_string(number) + ".env"))) {
            ++number;
        }
        return s_dir->Path("mail" + std::to_string(number));
    }

    static std::unique_ptr<TempDir> s_dir;
    static pid_t s_pid;
    static int s_port;
};

std::unique_ptr<TempDir> SmtpServer::s_dir;
pid_t SmtpServer::s_pid = -1;
int SmtpServer::s_port = 0;

// Lines with single dots, leading dots and bare LF ends; a line longer than
// SMTP allows fits only into an encoded body.
std::string TrickyBody(bool longLine) {
    std::string body = "Dear customer,\n.\n.leading dot\n..two dots\n";
    for (int i = 0; longLine && i < 300; ++i) body += "long line ";
    return body + "\nlast line without end";
}

std::string WithCrLf(const std::string& text) {
    std::string result;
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
    const std::string base = Send(message, CMailMessage::kEncodingQuotedPrintable);
    ASSERT_FALSE(base.empty());
    EXPECT_EQ(Read(base + ".env"),
              "shop@example.org\nanna@example.org\nbob@example.org\ncarl@example.org\n");
    const std::string mail = Read(base + ".eml");
    const std::string header = mail.substr(0, mail.find("\r\n\r\n") + 2);
    for (const char* line :
         {"\r\nFrom: \"The Shop\" <shop@example.org>\r\n",
          "\r\nTo: Anna Meier <anna@example.org>, bob@example.org\r\n",
          "\r\nSubject: Your order 42\r\n", "\r\nCc: carl@example.org\r\n",
          "\r\nMime-Version: 1.0\r\n", "\r\nContent-Type: text/plain; charset=\"iso-8859-1\"\r\n",
          "\r\nContent-Transfer-Encoding: quoted-printable\r\n"}) {
        EXPECT_NE(header.find(line), std::string::npos) << line << header;
    }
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
        const std::string trailer = encoding == CMailMessage::kEncodingBase64 ? "" : "\r\n\r\n";
        EXPECT_EQ(Read(base + ".part1"), WithCrLf(TrickyBody(encoded)) + trailer);
    }
}

TEST_F(SmtpServer, AttachmentsArriveByteForByte) {
    TempDir files;
    std::string binary;
    for (int i = 0; i < 5000; ++i) binary += static_cast<char>(i * 31 % 256);
    const std::string text = "line one\r\n.\r\nline three\r\n";
    const std::string paths =
        files.Write("price list.bin", binary) + "," + files.Write("notes.txt", text);
    CMailMessage message;
    message.SetFromAddress("shop@example.org");
    message.SetTo("anna@example.org");
    message.SetSubject("Files");
    message.SetBody("See the files.\xE4");
    message.SetAttachments(paths.c_str());
    const std::string base = Send(message, CMailMessage::kEncodingQuotedPrintable);
    ASSERT_FALSE(base.empty());
    const std::string mail = Read(base + ".eml");
    EXPECT_NE(mail.find("\r\nContent-Type: "
                        "multipart/mixed;boundary=\"=====================_533353335==_\"\r\n"),
              std::string::npos);
    const std::string parts = Read(base + ".parts");
    EXPECT_NE(parts.find("1\ttext/plain\t\n"), std::string::npos) << parts;
    EXPECT_NE(parts.find("\tprice list.bin\n"), std::string::npos) << parts;
    EXPECT_NE(parts.find("3\ttext/plain\tnotes.txt\n"), std::string::npos) << parts;
    EXPECT_EQ(Read(base + ".part1"), "See the files.\xE4\r\n");
    EXPECT_EQ(Read(base + ".part2"), binary);
    EXPECT_EQ(Read(base + ".part3"), text);
}

TEST_F(SmtpServer, BodyCannotEndTheDataAndAddCommands) {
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
        EXPECT_EQ(Read(base + ".part1").substr(0, body.size()), body);
    }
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
    EXPECT_TRUE(CSmtp::Deliver(message, Server().c_str(), 5, &log, error, text));
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(text.IsEmpty());
    ASSERT_TRUE(WaitForFile(base + ".done"));
    EXPECT_EQ(Read(base + ".part1"), "Hello\r\n\r\n");

    message.SetTo("");
    EXPECT_FALSE(CSmtp::Deliver(message, Server().c_str(), 5, &log, error, text));
    EXPECT_EQ(error, CSmtp::kDataRejected);
    EXPECT_EQ(std::string(text).substr(0, 4), "503 ");
    EXPECT_EQ(std::string(text).find('\n'), std::string::npos);
}

}  // namespace
