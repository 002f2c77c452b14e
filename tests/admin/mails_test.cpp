// Mails the engine sends on its own: a mail configured by a section about a
// user, and the alert that carries the log file to the administrator; both
// received by a real SMTP server on loopback.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cgi/cgi_fixture.h"
#include "csqlcgi.h"
#include "engine/engine_fixture.h"
#include "mail/smtp_sink.h"

namespace {

// Each test gets a fresh user table holding one row (ann, who takes USER 1 from AUTO_INCREMENT)
// and an INI file where [EMAIL] names the administrator and [NEWS] describes a configured mail;
// both sections point at the same sink.
class EngineMails : public enginetest::SiteTest {
protected:
    // One sink serves the whole suite, and SetUp reads its Server() to write the INI file, so it
    // must exist before any test's SetUp runs.
    static void SetUpTestSuite() { s_sink = std::make_unique<SmtpSink>(); }
    static void TearDownTestSuite() { s_sink.reset(); }

    void SetUp() override {
        SiteTest::SetUp();
        // Dropped before CREATE so that a table left by an aborted run cannot make the creation
        // fail.
        m_db->Execute("DROP TABLE IF EXISTS user");
        m_db->Execute(
            "CREATE TABLE user (USER INT AUTO_INCREMENT PRIMARY KEY, LOGIN VARCHAR(32), EMAIL "
            "VARCHAR(64), PASSWORD VARCHAR(64), FIRST VARCHAR(32), LAST VARCHAR(32))");
        m_db->Execute(
            "INSERT INTO user (LOGIN, EMAIL, FIRST, LAST) VALUES ('ann', "
            "'ann@example.org', 'Ann', 'Lee')");
        WriteIni("[EMAIL]\nMAILSERVER=" + s_sink->Server() +
                 "\nFROMADDRESS=shop@example.org\nADMINISTRATOR=admin@example.org\n"
                 "[NEWS]\nMAILSERVER=" +
                 s_sink->Server() +
                 "\nFROMADDRESS=news@example.org\nDESTINATION=office@example.org\n"
                 "CAPTION=New subscriber\n");
    }
    void TearDown() override {
        m_db->Execute("DROP TABLE IF EXISTS user");
        SiteTest::TearDown();
    }

    static std::unique_ptr<SmtpSink> s_sink;
};

std::unique_ptr<SmtpSink> EngineMails::s_sink;

TEST_F(EngineMails, ConfiguredMailAboutAUser) {
    cgitest::CgiEnv env(GetRequest(""));
    CSqlCgi engine(nullptr);
    ASSERT_TRUE(engine.Connect());
    // A recipient that matches no user row sends nothing and returns 0.
    EXPECT_EQ(engine.SendConfiguredMail("NEWS", "nobody@example.org"), 0);
    // The base name is taken before sending, so it names the files of the mail that comes next.
    const std::string base = s_sink->NextMail();
    // The login is given in capitals, yet exactly one mail goes out.
    EXPECT_EQ(engine.SendConfiguredMail("NEWS", "ANN"), 1);
    // The .done file is awaited before .env and .eml are read.
    ASSERT_TRUE(SmtpSink::WaitForFile(base + ".done"));
    // The envelope holds sender and recipient, one per line, taken from FROMADDRESS and
    // DESTINATION of [NEWS].
    EXPECT_EQ(TempDir::Read(base + ".env"), "news@example.org\noffice@example.org\n");
    const std::string mail = TempDir::Read(base + ".eml");
    EXPECT_NE(mail.find("Subject: New subscriber"), std::string::npos) << mail;
    // The body carries "@" as "=40", the quoted-printable form.
    EXPECT_NE(mail.find("User 1: Ann Lee <ann=40example.org>"), std::string::npos) << mail;
}

TEST_F(EngineMails, AlertCarriesTheLogFile) {
    cgitest::CgiEnv env(GetRequest("Response=x.htm"));
    CSqlCgi engine(nullptr);
    engine.WriteRequestLog();
    engine.LogLine("something went wrong here");
    const std::string base = s_sink->NextMail();
    engine.AlertMail();
    ASSERT_TRUE(SmtpSink::WaitForFile(base + ".done"));
    // The alert goes from the [EMAIL] sender to its ADMINISTRATOR, not through [NEWS].
    EXPECT_EQ(TempDir::Read(base + ".env"), "shop@example.org\nadmin@example.org\n");
    const std::string mail = TempDir::Read(base + ".eml");
    EXPECT_NE(mail.find("Subject: Vendaro Problem"), std::string::npos) << mail;
    EXPECT_NE(mail.find("something went wrong here"), std::string::npos) << mail;
    EXPECT_TRUE(Logged(" ... Processing Mail alert file "));
}

}  // namespace
