// Visitors through the built program against the private test server: the
// tracking life cycle, logging in and out with the basket following,
// registration and profile changes with their messages, addresses, the
// language, the profile placeholders, the account mails, and hostile visits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cgi/cgi_fixture.h"
#include "cmystr.h"
#include "cprofile.h"
#include "csqlcgi.h"
#include "engine/engine_fixture.h"
#include "mail/smtp_sink.h"

namespace {

using cgitest::Url;
using enginetest::EnvList;
using enginetest::kHeader;

const std::string kHead = kHeader;

const char kMessages[] =
    "MSG_NO_USER = no user\nMSG_EXISTING_REGINFO = taken\nMSG_INVALID_EMAIL = bad mail\n"
    "MSG_INVALID_REGINFO = no mail\nMSG_PW_NOMATCH = differ\nMSG_PW_MISSING = no password\n"
    "MSG_MISSING_REGINFO = missing\nMSG_MAIL_FAILED = mail failed\n";

class Visitors : public enginetest::SiteTest {
protected:
    void SetUp() override {
        SiteTest::SetUp();
        for (const char* table : {"tracking", "user", "basket", "address", "country"})
            Sql(std::string("DROP TABLE IF EXISTS ") + table);
        Sql("CREATE TABLE tracking (RECNO INT AUTO_INCREMENT PRIMARY KEY, TRACKING VARCHAR(64) "
            "NOT NULL DEFAULT '', USER INT NOT NULL DEFAULT 0, LANGUAGE CHAR(3) NOT NULL DEFAULT "
            "'', DATE INT NOT NULL DEFAULT 0, REMOTE_ADDR VARCHAR(64) NOT NULL DEFAULT '')");
        Sql("CREATE TABLE user (USER INT AUTO_INCREMENT PRIMARY KEY, LOGIN VARCHAR(64) NOT NULL "
            "DEFAULT '', EMAIL VARCHAR(128) NOT NULL DEFAULT '', PASSWORD VARCHAR(128) NOT NULL "
            "DEFAULT '', ADMIN CHAR(1) NOT NULL DEFAULT 'F', RIGHTS INT NOT NULL DEFAULT 0, FIRST "
            "VARCHAR(64) NOT NULL DEFAULT '', LAST VARCHAR(64) NOT NULL DEFAULT '', STREET "
            "VARCHAR(128) NOT NULL DEFAULT '', CITY VARCHAR(64) NOT NULL DEFAULT '', ZIP "
            "VARCHAR(16) NOT NULL DEFAULT '', COMPANY VARCHAR(128) NOT NULL DEFAULT '', PHONE "
            "VARCHAR(32) NOT NULL DEFAULT '', FAX VARCHAR(32) NOT NULL DEFAULT '', COUNTRY INT "
            "NOT NULL DEFAULT 49, LANGUAGE CHAR(3) NOT NULL DEFAULT '', PERMISSION VARCHAR(32) NOT "
            "NULL DEFAULT '', ADDRESS INT NOT NULL DEFAULT 0, CC_INFO INT NOT NULL DEFAULT 0, "
            "BANK_INFO INT NOT NULL DEFAULT 0, PRICING VARCHAR(32) NOT NULL DEFAULT '')");
        Sql("CREATE TABLE basket (RECNO INT AUTO_INCREMENT PRIMARY KEY, TRACKING VARCHAR(64) NOT "
            "NULL DEFAULT '', USER INT NOT NULL DEFAULT 0, ENTRYTYPE VARCHAR(10) NOT NULL "
            "DEFAULT 'PRODUCT', PROD_NO VARCHAR(25) NOT NULL DEFAULT '', AMOUNT INT NOT NULL "
            "DEFAULT 1)");
        Sql("CREATE TABLE address (ADDRESS INT AUTO_INCREMENT PRIMARY KEY, USER INT NOT NULL "
            "DEFAULT 0, FIRST VARCHAR(64) NOT NULL DEFAULT '', LAST VARCHAR(64) NOT NULL DEFAULT "
            "'', STREET VARCHAR(64) NOT NULL DEFAULT '', CITY VARCHAR(64) NOT NULL DEFAULT '', "
            "ZIP VARCHAR(16) NOT NULL DEFAULT '', PHONE VARCHAR(32) NOT NULL DEFAULT '', FAX "
            "VARCHAR(32) NOT NULL DEFAULT '', COUNTRY INT NOT NULL DEFAULT 49, COMPANY "
            "VARCHAR(64) NOT NULL DEFAULT '', active CHAR(1) NOT NULL DEFAULT 'F')");
        Sql("CREATE TABLE country (COUNTRY INT PRIMARY KEY, CAPTION VARCHAR(32), ger VARCHAR(32), "
            "eng VARCHAR(32), vat CHAR(1))");
        Sql("INSERT INTO country VALUES (49, 'DE', 'Deutschland', 'Germany', 'T'), "
            "(41, 'CH', 'Schweiz', 'Switzerland', 'F')");
        AddUser("alice", "alice@example.org", "S3cret", "Alice");
        Configure("");
        WriteTemplate("me.htm",
                      "[-USER-|-FIRST-|-EMAIL-|-COUNTRY.CAPTION-|-ADDRESS.CITY-|-ERRORMSG-]");
        WriteTemplate("fail.htm", "fail:-ERRORMSG-");
    }

    void TearDown() override {
        for (const char* table : {"tracking", "user", "basket", "address", "country"})
            Sql(std::string("DROP TABLE IF EXISTS ") + table);
        SiteTest::TearDown();
    }

    // The base configuration with the account messages and extra sections.
    void Configure(const std::string& extra) {
        std::string ini = enginetest::BaseIni(m_dir.Path()) + extra;
        ini.insert(ini.find("[eng]\n") + 6, kMessages);
        cgitest::WriteFile(m_dir / "vendaro.ini", ini);
    }

    int AddUser(const std::string& login, const std::string& email, const std::string& password,
                const std::string& first) {
        Sql("INSERT INTO user (LOGIN, EMAIL, PASSWORD, FIRST, LAST, STREET, CITY, ZIP) VALUES ('" +
            login + "', '" + email + "', '" + password + "', '" + first +
            "', 'L', 'S', 'Bern', '1')");
        return atoi(m_db->QueryValue("SELECT MAX(USER) FROM user").c_str());
    }

    // The page for a visitor with tracking id `id`; a POST when body is given.
    std::string Visit(const std::string& id, const std::string& query,
                      const std::string& body = "") {
        EnvList env = GetRequest("ID=" + id + "&" + query);
        env.emplace_back("REMOTE_ADDR", "192.0.2.7");
        if (!body.empty()) {
            env.emplace_back("REQUEST_METHOD", "POST");
            env.emplace_back("CONTENT_TYPE", "application/x-www-form-urlencoded");
            env.emplace_back("CONTENT_LENGTH", std::to_string(body.size()));
        }
        return Run(env, body).output;
    }

    std::string Value(const std::string& sql) { return m_db->QueryValue(sql.c_str()).c_str(); }
    void Sql(const std::string& sql) { m_db->Execute(sql.c_str()); }

    // Logs alice in on tracking id `id`; the visit's new id.
    std::string LogIn(const std::string& id, const std::string& password = "S3cret") {
        WriteTemplate("id.htm", "-ID-");
        const std::string page = Visit(id, "Action=login&Response=id.htm",
                                       "email=alice%40example.org&password=" + password);
        return page.substr(page.find("\r\n\r\n") + 4);
    }
};

TEST_F(Visitors, TrackingRowIsCreatedFoundAndTimedOut) {
    EXPECT_EQ(Visit("visitor1", "Response=me.htm"), kHeader + std::string("[0|||||]"));
    EXPECT_TRUE(Logged("New entry for ID 'visitor1' in table 'TRACKING' created"));
    EXPECT_EQ(Value("SELECT REMOTE_ADDR FROM tracking WHERE TRACKING = 'visitor1'"), "192.0.2.7");
    Visit("visitor1", "Response=me.htm");
    EXPECT_TRUE(Logged("Entry for ID 'visitor1' found in table 'TRACKING'"));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM tracking"), "1");

    const std::string id = LogIn("visitor1");
    Sql("INSERT INTO basket (TRACKING, USER, PROD_NO) VALUES ('" + std::string(id) + "', 1, 'A1')");
    EXPECT_EQ(Visit(id, "Response=me.htm"),
              kHeader + std::string("[1|Alice|alice@example.org|Germany|Bern|]"));
    Sql("UPDATE tracking SET DATE = UNIX_TIMESTAMP() - 601");
    EXPECT_EQ(Visit(id, "Response=me.htm"), kHeader + std::string("[0|||||]"));
    EXPECT_TRUE(Logged("Entry for ID '" + id + "' timed out, resetting ... "));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM basket WHERE TRACKING = '" + id + "'"), "1");
}

// An idle row is handed to a new visitor; the old visitor's anonymous basket
// rows go with it, a logged-in user's rows stay.
TEST_F(Visitors, IdleRowIsRecycled) {
    Sql("INSERT INTO tracking (TRACKING, USER, DATE) VALUES ('old', 1, "
        "UNIX_TIMESTAMP() - 2 * 86400)");
    Sql("INSERT INTO basket (TRACKING, USER, PROD_NO) VALUES ('old', 0, 'A1'), "
        "('old', 1, 'A2')");
    Visit("newcomer", "Response=me.htm");
    EXPECT_TRUE(Logged("Recycling old entry 'old' for ID 'newcomer' in table 'TRACKING'"));
    EXPECT_EQ(Value("SELECT GROUP_CONCAT(TRACKING, ':', USER) FROM tracking"), "newcomer:0");
    EXPECT_EQ(Value("SELECT GROUP_CONCAT(PROD_NO) FROM basket"), "A2");
}

// Two new visitors arriving at once never share one idle row.
TEST_F(Visitors, ConcurrentNewVisitorsGetRowsOfTheirOwn) {
    Sql("INSERT INTO tracking (TRACKING, DATE) VALUES ('idle', UNIX_TIMESTAMP() - "
        "2 * 86400)");
    std::string command = "cd " + Quoted(m_dir.Path()) + " && for i in $(seq 8); do env -i";
    for (const auto& [name, value] : GetRequest("Response=me.htm"))
        command += " " + Quoted(name + "=" + value);
    command +=
        " QUERY_STRING=\"ID=new$i&Response=me.htm\" ./vendaro.cgi </dev/null >/dev/null &"
        " done; wait";
    ASSERT_EQ(system(command.c_str()), 0);
    EXPECT_EQ(Value("SELECT COUNT(DISTINCT TRACKING) FROM tracking"), "8");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM tracking"), "8");
}

TEST_F(Visitors, LoginByMailOrNameInAnyCaseOfThePassword) {
    const int bob = AddUser("Bob", "bob@example.org", CMyStr("Secret").XCrypt().c_str(), "Bob");
    const struct {
        const char* email;
        const char* password;
        int user;
    } cases[] = {
        {"alice@example.org", "S3cret", 1},
        {"ALICE@example.org", "s3CRET", 1},
        {"alice", "S3cret", 1},
        {"alice@example.org", "wrong", 0},
        {"bob", "secret", bob},
        {"nobody@example.org", "x", 0},
        {"alice", "", 0},
    };
    WriteTemplate("who.htm", "-USER-:-FIRST-:-ERRORMSG-");
    for (const auto& c : cases) {
        const std::string page = Visit("v-login", "Action=login&Response=who.htm",
                                       "email=" + Url(c.email) + "&password=" + Url(c.password));
        const std::string first = c.user == 1 ? "Alice" : c.user == bob ? "Bob" : "";
        EXPECT_EQ(page, kHeader + std::to_string(c.user) + ":" + first + ":" +
                            (c.user == 0 ? "no user" : ""))
            << c.email << " / " << c.password;
        Sql("DELETE FROM tracking");
    }
}

// A login gives the visit a new tracking id: an id chosen or seen before
// the login is anonymous afterwards. The basket joins the user at login and
// stays with the browser at logout.
TEST_F(Visitors, LoginRenewsTheIdAndMovesTheBasket) {
    Visit("chosen-by-attacker", "Response=me.htm");
    Sql("INSERT INTO basket (TRACKING, USER, PROD_NO) VALUES "
        "('chosen-by-attacker', 0, 'A1'), ('earlier-visit', 1, 'A2')");
    const std::string id = LogIn("chosen-by-attacker");
    ASSERT_EQ(id.size(), 32u) << id;
    EXPECT_EQ(Value("SELECT GROUP_CONCAT(PROD_NO, ':', USER ORDER BY PROD_NO) FROM basket WHERE "
                    "TRACKING = '" +
                    id + "'"),
              "A1:1,A2:1");
    EXPECT_EQ(Visit("chosen-by-attacker", "Response=me.htm"), kHeader + std::string("[0|||||]"));
    EXPECT_EQ(Visit(id, "Response=me.htm").find("[1|Alice|"), kHead.size());
    Visit(id, "Action=logout&Response=me.htm");
    EXPECT_EQ(Value("SELECT GROUP_CONCAT(DISTINCT USER) FROM basket"), "0");
    EXPECT_EQ(Visit(id, "Response=me.htm"), kHeader + std::string("[0|||||]"));
}

TEST_F(Visitors, LoginCookiesAreHttpOnly) {
    const std::string page = Visit("v-cookie", "Action=login&Response=me.htm",
                                   "email=alice%40example.org&password=S3cret&setcookie=1");
    EXPECT_NE(page.find("Set-Cookie: PASSWORD=S3cret; HttpOnly; SameSite=Lax\r\n"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("Set-Cookie: EMAIL=alice@example.org; HttpOnly; SameSite=Lax\r\n"),
              std::string::npos);
}

TEST_F(Visitors, RegistrationMessages) {
    const std::string full = "&first=Carl&last=C&street=S&city=Lyon&zip=1";
    const struct {
        std::string body;
        const char* message;
    } cases[] = {
        {"email=&password=p&pwreply=p" + full, "no mail"},
        {"email=carl&password=p&pwreply=p" + full, "bad mail"},
        {"email=alice%40example.org&password=p&pwreply=p" + full, "taken"},
        {"email=carl%40example.org&password=p&pwreply=p&first=Carl&last=C&street=S&city=L",
         "missing"},
        {"email=carl%40example.org&password=p&pwreply=" + full, "no password"},
        {"email=carl%40example.org&password=p&pwreply=q" + full, "differ"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Visit("v-reg", "Action=register&Response=me.htm&FAILRESPONSE=fail.htm", c.body),
                  kHeader + std::string("fail:") + c.message)
            << c.body;
    }
    EXPECT_EQ(Value("SELECT COUNT(*) FROM user"), "1");
}

// A new user stores only the fields of the form; rights, prices, admin and
// ids stay the table's, and the password is stored scrambled.
TEST_F(Visitors, RegistrationStoresOnlyTheVisitorsFields) {
    const std::string page = Visit(
        "v-reg", "Action=register&Response=me.htm",
        "email=carl%40example.org&password=Pw%27%5C&pwreply=Pw%27%5C&first=Carl%27%3B--&last=C&"
        "street=S&city=Lyon&zip=1&ADMIN=T&RIGHTS=9&PRICING=PRICE_DEALER&USER=77&CC_INFO=5&"
        "ADDRESS=3&PERMISSION=all");
    EXPECT_NE(page.find("|Carl&#39;;--|carl@example.org|"), std::string::npos) << page;
    EXPECT_EQ(Value("SELECT CONCAT_WS('|', ADMIN, RIGHTS, PRICING, USER, CC_INFO, ADDRESS, "
                    "PERMISSION, FIRST) FROM user WHERE EMAIL = 'carl@example.org'"),
              "F|0||2|0|0||Carl';--");
    const std::string stored = Value("SELECT PASSWORD FROM user WHERE USER = 2");
    EXPECT_EQ(stored.rfind(":-)", 0), 0u) << stored;
    EXPECT_EQ(CProfile::ClearPassword(stored.c_str()), CMyStr("Pw'\\"));
}

TEST_F(Visitors, ProfileChanges) {
    AddUser("bob", "bob@example.org", "x", "Bob");
    const std::string id = LogIn("v-change");
    const struct {
        std::string body;
        std::string page;
    } cases[] = {
        {"email=bob%40example.org", "fail:taken"},
        {"email=alice%40example.org&first=Alicia&ADMIN=T", "[1|Alicia|alice@example.org|"},
        {"password=new&pwreply=ne", "fail:differ"},
        {"password=&pwreply=&city=Paris", "[1|Alicia|"},
    };
    for (const auto& c : cases) {
        const std::string page =
            Visit(id, "Action=changeprofile&Response=me.htm&FAILRESPONSE=fail.htm", c.body);
        EXPECT_EQ(page.find(c.page), kHead.size()) << c.body << "\n" << page;
    }
    EXPECT_EQ(Value("SELECT CONCAT_WS('|', FIRST, CITY, PASSWORD, ADMIN) FROM user WHERE USER = 1"),
              "Alicia|Paris|S3cret|F");
}

// Addresses: the first one from the profile, a new one active, deletion of
// the active one, and never another user's row.
TEST_F(Visitors, AddressesOfTheLoggedInUser) {
    const int bob = AddUser("bob", "bob@example.org", "x", "Bob");
    Sql("INSERT INTO address (USER, CITY) VALUES (" + std::to_string(bob) + ", 'Oslo')");
    const std::string bobs = Value("SELECT MAX(ADDRESS) FROM address");
    Visit("anonymous", "Action=showaddress&Response=me.htm");
    Visit("anonymous", "Action=newaddress&Response=me.htm", "first=A&last=B&street=C&city=D&zip=1");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM address"), "1");
    const std::string id = LogIn("v-address");
    Visit(id, "Action=showaddress&Response=me.htm");
    EXPECT_EQ(Value("SELECT CONCAT_WS('|', CITY, active) FROM address WHERE USER = 1"), "Bern|T");
    Visit(id, "Action=showaddress&Response=me.htm");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM address WHERE USER = 1"), "1");

    const std::string page =
        Visit(id, "Action=newaddress&Response=me.htm",
              "first=A&last=B&street=C&city=Rome&zip=1&USER=" + std::to_string(bob) + "&active=F");
    EXPECT_NE(page.find("|Rome|"), std::string::npos) << page;
    const std::string rome = Value("SELECT ADDRESS FROM address WHERE CITY = 'Rome'");
    EXPECT_EQ(Value("SELECT CONCAT_WS('|', USER, active) FROM address WHERE ADDRESS = " + rome),
              "1|T");
    EXPECT_EQ(Value("SELECT ADDRESS FROM user WHERE USER = 1"), rome);

    Visit(id, "Action=editaddress&Response=me.htm&address=" + bobs, "city=Hacked&active=T");
    Visit(id, "Action=deleteaddress&Response=me.htm&address=" + bobs);
    EXPECT_EQ(Value("SELECT CITY FROM address WHERE ADDRESS = " + bobs), "Oslo");

    Visit(id, "Action=deleteaddress&Response=me.htm&address=" + rome);
    EXPECT_EQ(Value("SELECT ADDRESS FROM user WHERE USER = 1"), "0");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM address WHERE USER = 1"), "1");
}

TEST_F(Visitors, LanguageOfThreeLettersOnly) {
    std::filesystem::create_directory_symlink(".", m_dir / "htdocs/tpl/ger");
    WriteTemplate("lang.htm", "-LANGUAGE-");
    const struct {
        const char* value;
        const char* language;
    } cases[] = {{"ger", "ger"}, {"de", "ger"}, {"../", "ger"}, {"eng", "eng"}};
    for (const auto& c : cases) {
        Visit("v-lang",
              std::string("Action=setlanguage&Response=lang.htm&NEWLANGUAGE=") + Url(c.value));
        EXPECT_EQ(Value("SELECT LANGUAGE FROM tracking WHERE TRACKING = 'v-lang'"), c.language)
            << c.value;
        EXPECT_TRUE(Logged(std::string("Current Language: ") + c.language)) << c.value;
    }
}

// Profile values are a visitor's text: they are shown, never read as
// mark-up or placeholders.
TEST_F(Visitors, ProfilePlaceholdersAreLiteral) {
    Sql("UPDATE user SET FIRST = '<!---(1+1)--->-MYSQL::password-', STREET = 'Main "
        "Street 1' WHERE USER = 1");
    WriteTemplate("profile.htm", "-FIRST-|-STRET-|-USER.STREET-|-PASSWORD-");
    const std::string id = LogIn("v-profile");
    EXPECT_EQ(Visit(id, "Response=profile.htm"),
              kHeader + std::string("&lt;!---(1+1)---&gt;-MYSQL::password-|MainStreet1|Main Street "
                                    "1|S3cret"));
}

// After a visitor logged in, a request without an id (on the same process,
// with the FastCGI runner) is anonymous: it sees none of that visitor's
// user, profile, values or cookies.
TEST_F(Visitors, NextVisitorWithoutAnIdIsAnonymous) {
    WriteTemplate("all.htm", "[-USER-|-FIRST-|-EMAIL-|-PASSWORD-|-ERRORMSG-|-Q-]");
    const EnvList anonymous = GetRequest("Response=all.htm");
    const std::string fresh = Run(anonymous).output;
    EXPECT_EQ(fresh, kHeader + std::string("[0|||||-Q-]"));
    const std::string id = LogIn("v-before");
    EXPECT_EQ(Visit(id, "Response=all.htm&Q=mine"),
              kHeader + std::string("[1|Alice|alice@example.org|S3cret||mine]"));
    Visit(id, "Action=login&Response=all.htm", "email=alice%40example.org&password=wrong");
    EXPECT_EQ(Run(anonymous).output, fresh);
}

class AccountMails : public Visitors {
protected:
    static void SetUpTestSuite() { s_sink = std::make_unique<SmtpSink>(); }
    static void TearDownTestSuite() { s_sink.reset(); }
    void SetUp() override {
        Visitors::SetUp();
        Configure("[EMAIL]\nMAILSERVER=" + s_sink->Server() +
                  "\nFROMADDRESS=shop@example.org\nREGCAPTION=Your account\n"
                  "DESTINATION=office@example.org\nPWSendOKResponse=sent.htm\n");
        WriteTemplate("sent.htm", "sent");
    }
    static std::unique_ptr<SmtpSink> s_sink;
};

std::unique_ptr<SmtpSink> AccountMails::s_sink;

// The password goes in clear to the address the user stored, never to one
// the request names; a scrambled stored password is unscrambled for it.
TEST_F(AccountMails, PasswordMailGoesToTheStoredAddress) {
    Sql("UPDATE user SET PASSWORD = '" + std::string(CMyStr("Clear1").XCrypt().c_str()) +
        "' WHERE USER = 1");
    const std::string base = s_sink->NextMail();
    EXPECT_EQ(Visit("v-mail", "Action=login&Response=me.htm&FAILRESPONSE=fail.htm",
                    "email=ALICE&sendpassword=1&password=x"),
              kHeader + std::string("sent"));
    ASSERT_TRUE(SmtpSink::WaitForFile(base + ".done"));
    EXPECT_EQ(TempDir::Read(base + ".env"),
              "shop@example.org\nalice@example.org\noffice@example.org\n");
    EXPECT_NE(TempDir::Read(base + ".eml").find("Your password is 'Clear1'"), std::string::npos);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM tracking WHERE USER <> 0"), "0");
}

TEST_F(AccountMails, RegistrationMailWithTheBodyTemplate) {
    WriteTemplate("welcome.txt", "Welcome -FIRST-, user -USER-, password -PASSWORD-.");
    Configure("[EMAIL]\nMAILSERVER=" + s_sink->Server() +
              "\nFROMADDRESS=shop@example.org\nREGCAPTION=Your account\nREGMAILBODY=welcome.txt\n");
    const std::string base = s_sink->NextMail();
    Visit("v-welcome", "Action=register&Response=me.htm",
          "email=dora%40example.org&password=Pw1&pwreply=Pw1&first=Dora&last=D&street=S&city=C&"
          "zip=1");
    ASSERT_TRUE(SmtpSink::WaitForFile(base + ".done"));
    EXPECT_EQ(TempDir::Read(base + ".env"), "shop@example.org\ndora@example.org\n");
    EXPECT_NE(TempDir::Read(base + ".eml").find("Welcome Dora, user 2, password Pw1."),
              std::string::npos)
        << TempDir::Read(base + ".eml");
    EXPECT_TRUE(Logged("Registration information sent"));
}

// With the mail server down the account is still created and logged in;
// the page says only that the mail could not be sent.
TEST_F(AccountMails, RegistrationWithoutMailServerKeepsTheAccount) {
    Configure("[EMAIL]\nMAILSERVER=127.0.0.1:1\nFROMADDRESS=shop@example.org\n");
    EXPECT_EQ(Visit("v-nomail", "Action=register&Response=me.htm&FAILRESPONSE=fail.htm",
                    "email=erin%40example.org&password=Pw1&pwreply=Pw1&first=Erin&last=E&"
                    "street=S&city=C&zip=1"),
              kHead + "[2|Erin|erin@example.org|Germany|C|mail failed]");
    EXPECT_TRUE(Logged("Failed to send registration information"));
}

}  // namespace

namespace {

// The profile's own stores on the user and tracking rows, in this process.
TEST_F(Visitors, CardBankFilterAndPermissionStores) {
    cgitest::CgiEnv env(GetRequest("ID=v-stores"));
    CSqlCgi engine(nullptr);
    ASSERT_TRUE(engine.Connect());
    CProfile profile(engine);
    ASSERT_TRUE(profile.Start("v-stores", false));
    ASSERT_EQ(profile.Login("alice@example.org", "s3cret"), 1);
    EXPECT_TRUE(profile.StoreCardInfo(true));
    EXPECT_TRUE(profile.StoreBankInfo(false));
    EXPECT_TRUE(profile.SetPermission("gold'"));
    EXPECT_TRUE(profile.StoreFilter("CAT_ID = \"tea\" AND x='1'"));
    EXPECT_EQ(profile.ReadFilter(), CMyStr("CAT_ID = \"tea\" AND x='1'"));
    EXPECT_GT(profile.GetUser().cardInfo, 0);
    EXPECT_EQ(Value("SELECT CONCAT_WS('|', CC_INFO > 0, BANK_INFO, PERMISSION) FROM user WHERE "
                    "USER = 1"),
              "1|0|gold'");
    CMyStr value;
    EXPECT_TRUE(profile.GetVariable("user.user", value));
    EXPECT_EQ(value, CMyStr("1"));
    EXPECT_TRUE(profile.GetVariable("PRICING", value));
    EXPECT_EQ(value, CMyStr("PRICE_RECM"));
    EXPECT_FALSE(profile.GetVariable("FIRST", value));
}

}  // namespace
