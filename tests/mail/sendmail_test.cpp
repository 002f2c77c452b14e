// The mail form of the built program ("sendmail") against a real SMTP server
// on loopback, and against scripted peers that reject or stay silent.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/temp_dir.h"
#include "cgi/program_run.h"
#include "mail/scripted_peer.h"
#include "mail/smtp_sink.h"

namespace {

using cgitest::Url;

const std::string kHeader = "Content-Type: text/html; charset=UTF-8\r\n\r\n";
const std::string kSent = kHeader + "sent";

// The header block of a stored mail, each line preceded by its line end so
// that "\r\nName: " finds a line that begins with Name.
std::string HeaderBlock(const std::string& mail) {
    return "\r\n" + mail.substr(0, mail.find("\r\n\r\n") + 2);
}

// Form fields from name and value pairs, URL-encoded.
std::string Form(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string body;
    for (const auto& [name, value] : fields)
        body += (body.empty() ? "" : "&") + name + "=" + Url(value);
    return body;
}

// A loopback port that nothing listens on: one the system handed out and
// that was let go again.
int ClosedPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

class MailForm : public cgitest::ProgramTest {
protected:
    static void SetUpTestSuite() { s_sink = std::make_unique<SmtpSink>(); }
    static void TearDownTestSuite() { s_sink.reset(); }

    void SetUp() override {
        ProgramTest::SetUp();
        ASSERT_GT(s_sink->Port(), 0) << "the SMTP server did not start";
        cgitest::WriteFile(Docs() + "/ok.htm", "sent");
        cgitest::WriteFile(Docs() + "/fail.htm", "failed -ERROR-: -ERRORMSG-");
        ConfigureMail(s_sink->Server(), 5);
    }

    // Only the shop's own addresses may receive the form's mail; attachments
    // come from the folder "files" beside the program.
    void ConfigureMail(const std::string& server, int timeout,
                       const std::string& attachments = "files") {
        Configure("[EMAIL]\nMAILSERVER=" + server + "\nTIMEOUT=" + std::to_string(timeout) +
                  "\nDESTINATION=shop@example.org, Sales <sales@example.org>\n"
                  "OKRESPONSE=ok.htm\nFAILRESPONSE=fail.htm\nATTACHMENTS=" +
                  attachments + "\n");
    }

    // The parts of the mail sent with that attachment name.
    std::string PartsWith(const std::string& attachment) {
        const std::string base = s_sink->NextMail();
        EXPECT_EQ(Post({{"FROMADDRESS", "eva@example.net"},
                        {"DESTINATION", "shop@example.org"},
                        {"MAILBODY", "text"},
                        {"ATTACHMENT", attachment}}),
                  kSent)
            << attachment;
        if (Arrived(base).empty()) return "nothing arrived";
        return TempDir::Read(base + ".parts");
    }

    // Posts the form; the page it answers.
    std::string Post(const std::vector<std::pair<std::string, std::string>>& fields) {
        return Request("Action=sendmail", Form(fields)).output;
    }

    // The stored mail's base path, "" when nothing arrived.
    static std::string Arrived(const std::string& base) {
        return SmtpSink::WaitForFile(base + ".done") ? base : "";
    }

    static std::unique_ptr<SmtpSink> s_sink;
};

std::unique_ptr<SmtpSink> MailForm::s_sink;

TEST_F(MailForm, MailArrivesWholeWithAttachment) {
    std::filesystem::create_directory(dir_ / "files");
    std::string attachment("%PDF\0\x01\xff\r\n.\r\nend", 16);
    cgitest::WriteFile(dir_ / "files/terms.pdf", attachment);
    const std::string base = s_sink->NextMail();
    EXPECT_EQ(Post({{"FROMADDRESS", "eva@example.net"},
                    {"FROMNAME", "Eva Kunde"},
                    {"CAPTION", "Question about order 7"},
                    {"DESTINATION", "shop@example.org"},
                    {"CC", "Sales <sales@example.org>"},
                    {"MAILBODY", "Hello,\r\n.\r\nis it in stock?"},
                    {"ATTACHMENT", "terms.pdf"}}),
              kSent);
    ASSERT_FALSE(Arrived(base).empty());
    EXPECT_EQ(TempDir::Read(base + ".env"),
              "eva@example.net\nshop@example.org\nsales@example.org\n");
    const std::string header = HeaderBlock(TempDir::Read(base + ".eml"));
    for (const char* line :
         {"\r\nFrom: \"Eva Kunde\" <eva@example.net>\r\n", "\r\nTo: shop@example.org\r\n",
          "\r\nCc: Sales <sales@example.org>\r\n", "\r\nSubject: Question about order 7\r\n"}) {
        EXPECT_NE(header.find(line), std::string::npos) << line << header;
    }
    EXPECT_NE(TempDir::Read(base + ".eml").find("Content-Type: text/plain; charset=\"UTF-8\"\r\n"),
              std::string::npos)
        << "the shop's character set";
    EXPECT_EQ(TempDir::Read(base + ".part1").rfind("Hello,\r\n.\r\nis it in stock?\r\n", 0), 0u);
    EXPECT_EQ(TempDir::Read(base + ".part2"), attachment);
    EXPECT_NE(TempDir::Read(base + ".parts").find("\tterms.pdf\n"), std::string::npos);
}

// Only addresses of EMAIL "DESTINATION" receive the mail, whatever the form
// names; CR and LF in an entry cannot smuggle in another recipient.
TEST_F(MailForm, OnlyConfiguredRecipientsReceive) {
    struct Case {
        const char* to;
        const char* cc;
        const char* recipients;
    } cases[] = {
        {"stranger@example.net, shop@example.org", "", "shop@example.org\n"},
        {"SHOP@Example.org", "other@example.net", "SHOP@Example.org\n"},
        {"Boss <sales@example.org>", "shop@example.org.example.net", "sales@example.org\n"},
        {"", "shop@example.org", "shop@example.org\n"},
        {"Shop\r\nBcc: x <shop@example.org>", "", "shop@example.org\n"},
    };
    for (const Case& c : cases) {
        const std::string base = s_sink->NextMail();
        EXPECT_EQ(Post({{"FROMADDRESS", "eva@example.net"},
                        {"CAPTION", "Hi"},
                        {"DESTINATION", c.to},
                        {"CC", c.cc},
                        {"MAILBODY", "text"}}),
                  kSent)
            << c.to;
        ASSERT_FALSE(Arrived(base).empty()) << c.to;
        EXPECT_EQ(TempDir::Read(base + ".env"), std::string("eva@example.net\n") + c.recipients)
            << c.to;
    }
}

TEST_F(MailForm, NoAllowedRecipientSendsNothing) {
    struct Case {
        const char* to;
        const char* cc;
    } cases[] = {
        {"stranger@example.net", "other@example.net"},
        {"", ""},
        {"shop@example.org\r\nRCPT TO:<stranger@example.net>", ""},
        {"Shop <stranger@example.net>", "shop@example.org.example.net"},
    };
    for (const Case& c : cases) {
        const std::string base = s_sink->NextMail();
        EXPECT_EQ(Post({{"FROMADDRESS", "eva@example.net"}, {"DESTINATION", c.to}, {"CC", c.cc}}),
                  kHeader + "failed 212: No allowed recipient")
            << c.to;
        EXPECT_FALSE(std::filesystem::exists(base + ".env")) << c.to;
    }
}

TEST_F(MailForm, LineEndsInValuesStayOutOfTheHeader) {
    const std::string base = s_sink->NextMail();
    EXPECT_EQ(Post({{"FROMADDRESS", "eva@example.net"},
                    {"FROMNAME", "Eva\r\nBcc: stranger@example.net"},
                    {"CAPTION", "Hi\r\nX-Injected: yes\nBcc: stranger@example.net"},
                    {"DESTINATION", "shop@example.org"},
                    {"MAILBODY", "text"}}),
              kSent);
    ASSERT_FALSE(Arrived(base).empty());
    EXPECT_EQ(TempDir::Read(base + ".env"), "eva@example.net\nshop@example.org\n");
    const std::string header = HeaderBlock(TempDir::Read(base + ".eml"));
    EXPECT_EQ(header.find("\r\nBcc:"), std::string::npos) << header;
    EXPECT_EQ(header.find("\r\nX-Injected:"), std::string::npos) << header;
    EXPECT_NE(header.find("\r\nSubject: HiX-Injected: yesBcc: stranger@example.net\r\n"),
              std::string::npos)
        << header;
}

// Only a file of the attachment folder is attached, under its whole name,
// commas and blanks included; anything else, and the program's own files
// even inside that folder, leaves the mail without it.
TEST_F(MailForm, AttachmentOnlyFromTheAttachmentFolder) {
    TempDir outside;
    outside.Write("secret.txt", "secret");
    std::filesystem::create_directory(dir_ / "files");
    std::filesystem::create_symlink(outside.Path("secret.txt"), dir_ / "files/link.txt");
    cgitest::WriteFile(dir_ / "files/price, list.txt", "prices");
    cgitest::WriteFile(dir_ / "vendaro.log", "log");
    const std::string relative =
        "../../" + std::filesystem::path(outside.Path()).filename().string();
    const std::string bodyOnly = "1\ttext/plain\t\n";
    for (const std::string& name : {relative + "/secret.txt", std::string("link.txt"),
                                    std::string("missing.txt"), std::string("../vendaro.ini"),
                                    std::string("../vendaro.cgi"), std::string("../vendaro.log")})
        EXPECT_EQ(PartsWith(name), bodyOnly) << name;
    EXPECT_EQ(PartsWith("price, list.txt"), bodyOnly + "2\ttext/plain\tprice, list.txt\n");
    ConfigureMail(s_sink->Server(), 5, ".");
    for (const char* name : {"vendaro.ini", "vendaro.cgi", "vendaro.log", "./vendaro.ini"})
        EXPECT_EQ(PartsWith(name), bodyOnly) << name;
    EXPECT_NE(PartsWith("files/price, list.txt"), bodyOnly);
    ConfigureMail(s_sink->Server(), 5, "");
    EXPECT_EQ(PartsWith("files/price, list.txt"), bodyOnly);
}

// Failures answer the FAILRESPONSE page with the code and the text; the
// server's text is escaped for the page.
TEST_F(MailForm, FailuresAnswerTheFailPage) {
    PeerScript rejecting;
    rejecting.replies["RCPT"] = {"550 <b>no</b> such user\r\n"};
    ScriptedPeer peer(rejecting);
    ConfigureMail("127.0.0.1:" + std::to_string(peer.Port()), 5);
    EXPECT_EQ(Post({{"FROMADDRESS", "eva@example.net"}, {"DESTINATION", "shop@example.org"}}),
              kHeader + "failed 212: 550 &lt;b&gt;no&lt;/b&gt; such user");
    EXPECT_EQ(peer.Transcript().find("DATA"), std::string::npos);
}

// A mail server that cannot be reached, or none at all, answers the
// FAILRESPONSE page with the system's reason; the request goes on.
TEST_F(MailForm, ServerOutOfReachAnswersTheFailPage) {
    struct Case {
        const char* label;
        std::string server;
        const char* page;
    } cases[] = {
        {"refused", "127.0.0.1:" + std::to_string(ClosedPort()), "failed 111: Connection refused"},
        {"unknown host", "no-such-host.invalid",
         "failed 202: Unknown host &#39;no-such-host.invalid&#39;"},
        {"invalid port", "127.0.0.1:smtp", "failed 203: Invalid port in &#39;127.0.0.1:smtp&#39;"},
        {"no server configured", "", "failed 201: No server configured"},
    };
    for (const Case& c : cases) {
        ConfigureMail(c.server, 5);
        EXPECT_EQ(Post({{"FROMADDRESS", "eva@example.net"}, {"DESTINATION", "shop@example.org"}}),
                  kHeader + c.page)
            << c.label;
    }
}

// A server that accepts the connection and never answers: the request ends
// with the FAILRESPONSE page once the configured time-out has passed.
TEST_F(MailForm, SilentServerEndsTheRequestWithinTheTimeout) {
    PeerScript silent;
    silent.greeting = kSilent;
    ScriptedPeer peer(silent);
    ConfigureMail("127.0.0.1:" + std::to_string(peer.Port()), 1);
    const auto start = std::chrono::steady_clock::now();
    const std::string page =
        Post({{"FROMADDRESS", "eva@example.net"}, {"DESTINATION", "shop@example.org"}});
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(page, kHeader + "failed 110: Connection timed out");
    // The default time-out is 30 s; well below it the configured one was kept.
    EXPECT_LT(seconds.count(), 10);
}

}  // namespace
