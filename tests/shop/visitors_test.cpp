// Visitors through the built program against the private test server: the
// tracking life cycle, logging in and out with the basket following,
// registration and profile changes with their messages, addresses, the
// language, the profile placeholders, the account mails, and hostile visits.
// Passwords are hashed unless a case keeps them scrambled.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cgi/cgi_fixture.h"
#include "cmystr.h"
#include "cpasswordreset.h"
#include "cprofile.h"
#include "csqlcgi.h"
#include "engine/engine_fixture.h"
#include "mail/smtp_sink.h"

namespace {

using cgitest::Url;
using enginetest::EnvList;
using enginetest::kHeader;

// A std::string copy of the response header, so expectations can be written as kHead + "literal";
// each expected page is this header followed by the template's output.
const std::string kHead = kHeader;

// The account message texts, which Configure splices into the eng section; the cases compare pages
// against these short values, e.g. a refused login shows "no user" through -ERRORMSG-.
const char kMessages[] =
    "MSG_NO_USER = no user\nMSG_EXISTING_REGINFO = taken\nMSG_INVALID_EMAIL = bad mail\n"
    "MSG_INVALID_REGINFO = no mail\nMSG_PW_NOMATCH = differ\nMSG_PW_MISSING = no password\n"
    "MSG_MISSING_REGINFO = missing\nMSG_MAIL_FAILED = mail failed\n";
// The SECURITY section that ScrambledVisitors puts into m_security before SetUp, so that every
// Configure of those cases, including the one in SetUp, carries it.
const char kScramble[] = "[SECURITY]\nPASSWORDS = scramble\n";

class Visitors : public enginetest::SiteTest {
protected:
    // The base SetUp runs first because the steps below use m_db and m_dir. Tables are dropped
    // before they are created, so rows from an earlier case cannot reach this one.
    void SetUp() override {
        SiteTest::SetUp();
        // pwreset and loginfail are dropped but not created here, so each case starts without
        // them; the cases read them only after the program has run.
        for (const char* table :
             {"tracking", "user", "basket", "address", "country", "pwreset", "loginfail"})
            Sql(std::string("DROP TABLE IF EXISTS ") + table);
        // DATE holds a Unix time in seconds; rows left at 0 are visits that never wrote their
        // date, which IdleRowIsRecycled relies on.
        Sql("CREATE TABLE tracking (RECNO INT AUTO_INCREMENT PRIMARY KEY, TRACKING VARCHAR(64) "
            "NOT NULL DEFAULT '', USER INT NOT NULL DEFAULT 0, LANGUAGE CHAR(3) NOT NULL DEFAULT "
            "'', DATE INT NOT NULL DEFAULT 0, REMOTE_ADDR VARCHAR(64) NOT NULL DEFAULT '')");
        // EMAIL and LOGIN are unique keys, and RacingRegistrationsMakeOneUser depends on that.
        // PASSWORD is 255 wide, which StoredPasswordsAreReplacedByHashes narrows and expects to
        // see widened again. COUNTRY defaults to 49, the row the expectations show as "Germany".
        Sql("CREATE TABLE user (USER INT AUTO_INCREMENT PRIMARY KEY, LOGIN VARCHAR(64) DEFAULT "
            "NULL UNIQUE, EMAIL VARCHAR(128) NOT NULL DEFAULT '' UNIQUE, PASSWORD VARCHAR(255) NOT "
            "NULL "
            "DEFAULT '', ADMIN CHAR(1) NOT NULL DEFAULT 'F', RIGHTS INT NOT NULL DEFAULT 0, FIRST "
            "VARCHAR(64) NOT NULL DEFAULT '', LAST VARCHAR(64) NOT NULL DEFAULT '', STREET "
            "VARCHAR(128) NOT NULL DEFAULT '', CITY VARCHAR(64) NOT NULL DEFAULT '', ZIP "
            "VARCHAR(16) NOT NULL DEFAULT '', COMPANY VARCHAR(128) NOT NULL DEFAULT '', PHONE "
            "VARCHAR(32) NOT NULL DEFAULT '', FAX VARCHAR(32) NOT NULL DEFAULT '', COUNTRY INT "
            "NOT NULL DEFAULT 49, LANGUAGE CHAR(3) NOT NULL DEFAULT '', PERMISSION VARCHAR(32) NOT "
            "NULL DEFAULT '', ADDRESS INT NOT NULL DEFAULT 0, CC_INFO INT NOT NULL DEFAULT 0, "
            "BANK_INFO INT NOT NULL DEFAULT 0, PRICING VARCHAR(32) NOT NULL DEFAULT '')");
        // Rows with USER 0 are a visitor's anonymous basket; the tests move and count rows by
        // TRACKING and USER.
        Sql("CREATE TABLE basket (RECNO INT AUTO_INCREMENT PRIMARY KEY, TRACKING VARCHAR(64) NOT "
            "NULL DEFAULT '', USER INT NOT NULL DEFAULT 0, ENTRYTYPE VARCHAR(10) NOT NULL "
            "DEFAULT 'PRODUCT', PROD_NO VARCHAR(25) NOT NULL DEFAULT '', COLOR VARCHAR(32) NOT "
            "NULL DEFAULT '', SIZE VARCHAR(32) NOT NULL DEFAULT '', AMOUNT INT NOT NULL DEFAULT "
            "1)");
        // The active flag is 'T' or 'F'; AddressesOfTheLoggedInUser checks which row the engine
        // marks active.
        Sql("CREATE TABLE address (ADDRESS INT AUTO_INCREMENT PRIMARY KEY, USER INT NOT NULL "
            "DEFAULT 0, FIRST VARCHAR(64) NOT NULL DEFAULT '', LAST VARCHAR(64) NOT NULL DEFAULT "
            "'', STREET VARCHAR(64) NOT NULL DEFAULT '', CITY VARCHAR(64) NOT NULL DEFAULT '', "
            "ZIP VARCHAR(16) NOT NULL DEFAULT '', PHONE VARCHAR(32) NOT NULL DEFAULT '', FAX "
            "VARCHAR(32) NOT NULL DEFAULT '', COUNTRY INT NOT NULL DEFAULT 49, COMPANY "
            "VARCHAR(64) NOT NULL DEFAULT '', active CHAR(1) NOT NULL DEFAULT 'F')");
        // One caption column per language; an eng visitor is expected to see the eng text, e.g.
        // "Germany" for 49.
        Sql("CREATE TABLE country (COUNTRY INT PRIMARY KEY, CAPTION VARCHAR(32), ger VARCHAR(32), "
            "eng VARCHAR(32), vat CHAR(1))");
        // 49 matches the user table's default COUNTRY, so every user added here shows "Germany".
        Sql("INSERT INTO country VALUES (49, 'DE', 'Deutschland', 'Germany', 'T'), "
            "(41, 'CH', 'Schweiz', 'Switzerland', 'F')");
        // The password is stored in clear; under the hashing configuration the first successful
        // login replaces it by its hash.
        AddUser("alice", "alice@example.org", "S3cret", "Alice");
        // An empty extra means no sections beyond the base, the messages and m_security.
        Configure("");
        // An anonymous visitor renders as "[0|||||]": user 0 and five empty fields.
        WriteTemplate("me.htm",
                      "[-USER-|-FIRST-|-EMAIL-|-COUNTRY.CAPTION-|-ADDRESS.CITY-|-ERRORMSG-]");
        // Used as FAILRESPONSE, so a refused action shows up as "fail:" followed by its message.
        WriteTemplate("fail.htm", "fail:-ERRORMSG-");
    }

    // The tables are dropped while the base fixture still holds m_db.
    void TearDown() override {
        for (const char* table :
             {"tracking", "user", "basket", "address", "country", "pwreset", "loginfail"})
            Sql(std::string("DROP TABLE IF EXISTS ") + table);
        SiteTest::TearDown();
    }

    // The base configuration with the account messages and extra sections.
    void Configure(const std::string& extra) {
        // m_security comes before extra; both are appended after the base sections.
        std::string ini = enginetest::BaseIni(m_dir.Path()) + m_security + extra;
        // 6 is the length of "[eng]\n", so the messages become the first keys of the eng section.
        ini.insert(ini.find("[eng]\n") + 6, kMessages);
        // The whole file is rewritten on each call, so a later Configure inside a case replaces
        // the earlier extra sections rather than adding to them.
        cgitest::WriteFile(m_dir / "vendaro.ini", ini);
    }

    // Returns the new user's id as the largest USER. With alice at 1, the first call in a case
    // gives 2.
    int AddUser(const std::string& login, const std::string& email, const std::string& password,
                const std::string& first) {
        // LAST, STREET, CITY and ZIP get fixed values; "Bern" is what me.htm shows as
        // -ADDRESS.CITY- after a login.
        Sql("INSERT INTO user (LOGIN, EMAIL, PASSWORD, FIRST, LAST, STREET, CITY, ZIP) VALUES ('" +
            login + "', '" + email + "', '" + password + "', '" + first +
            "', 'L', 'S', 'Bern', '1')");
        return atoi(m_db->QueryValue("SELECT MAX(USER) FROM user").c_str());
    }

    // The page for a visitor with tracking id `id`; a POST when body is given.
    std::string Visit(const std::string& id, const std::string& query, const std::string& body = "",
                      const EnvList& extra = {}) {
        // The tracking id always leads the query string, followed by the case's own parameters.
        EnvList env = GetRequest("ID=" + id + "&" + query);
        // A fixed remote address: the tracking row records it, and RepeatedFailuresLockTheAccount
        // inserts failures under this same address.
        env.emplace_back("REMOTE_ADDR", "192.0.2.7");
        // Extra variables come after the standard ones, e.g. HTTPS=on for the secure cookie case.
        env.insert(env.end(), extra.begin(), extra.end());
        // An empty body makes the visit a GET, so a case cannot send an empty POST through this
        // helper.
        if (!body.empty()) {
            env.emplace_back("REQUEST_METHOD", "POST");
            env.emplace_back("CONTENT_TYPE", "application/x-www-form-urlencoded");
            // The length in bytes of the url-encoded body, which is what the program reads from
            // standard input.
            env.emplace_back("CONTENT_LENGTH", std::to_string(body.size()));
        }
        // The output includes the header; Page strips it.
        return Run(env, body).output;
    }

    // Only the first value of the result is returned, so the queries aggregate with COUNT,
    // CONCAT_WS or GROUP_CONCAT.
    std::string Value(const std::string& sql) { return m_db->QueryValue(sql.c_str()).c_str(); }
    void Sql(const std::string& sql) { m_db->Execute(sql.c_str()); }

    // The page without its header.
    std::string Page(const std::string& id, const std::string& query,
                     const std::string& body = "") {
        // Delegates to Visit, so the same id, address and POST rules apply.
        const std::string page = Visit(id, query, body);
        // Everything after the first blank line; the + 4 skips the "\r\n\r\n" itself.
        return page.substr(page.find("\r\n\r\n") + 4);
    }

    // The stored form, whether clear, scrambled or hashed, for comparing against pages, logs and
    // prefixes.
    std::string StoredPassword(int user) {
        return Value("SELECT PASSWORD FROM user WHERE USER = " + std::to_string(user));
    }

    // The SECURITY section of every configuration of the case.
    std::string m_security;

    // Logs alice in on tracking id `id`; the visit's new id.
    std::string LogIn(const std::string& id, const std::string& password = "S3cret") {
        // A template that prints only -ID-, so the body after the header is the tracking id the
        // engine gave the visit after the login.
        WriteTemplate("id.htm", "-ID-");
        // Alice's address with '@' encoded as %40; the default password is her real one.
        const std::string page = Visit(id, "Action=login&Response=id.htm",
                                       "email=alice%40example.org&password=" + password);
        // The returned id is the new one; callers use it for the rest of the logged-in visit.
        return page.substr(page.find("\r\n\r\n") + 4);
    }
};

// The reversible form the operator may keep for other programs.
class ScrambledVisitors : public Visitors {
protected:
    // Set before Visitors::SetUp, whose Configure("") then already writes the scrambled setting.
    void SetUp() override {
        m_security = kScramble;
        Visitors::SetUp();
    }
};

// An anonymous first visit creates the row with user 0, language eng, the remote address and the
// current time. A second visit finds it. After a login the row is set 601 seconds into the past,
// and the next visit reads as anonymous.
TEST_F(Visitors, TrackingRowIsCreatedFoundAndTimedOut) {
    EXPECT_EQ(Visit("visitor1", "Response=me.htm"), kHeader + std::string("[0|||||]"));
    EXPECT_TRUE(Logged("New entry for ID 'visitor1' in table 'TRACKING' created"));
    // The last field is 1 when DATE lies within 5 seconds of now.
    EXPECT_EQ(Value("SELECT CONCAT_WS('|', USER, LANGUAGE, REMOTE_ADDR, ABS(UNIX_TIMESTAMP() - "
                    "DATE) < 5) FROM tracking WHERE TRACKING = 'visitor1'"),
              "0|eng|192.0.2.7|1");
    Visit("visitor1", "Response=me.htm");
    EXPECT_TRUE(Logged("Entry for ID 'visitor1' found in table 'TRACKING'"));
    // The second visit reused the row instead of adding one.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM tracking"), "1");

    const std::string id = LogIn("visitor1");
    // A basket row of user 1 on the new id, to show that the timeout leaves it in place.
    Sql("INSERT INTO basket (TRACKING, USER, PROD_NO) VALUES ('" + std::string(id) + "', 1, 'A1')");
    EXPECT_EQ(Visit(id, "Response=me.htm"),
              kHeader + std::string("[1|Alice|alice@example.org|Germany|Bern|]"));
    // All rows are moved, including the one from before the login.
    Sql("UPDATE tracking SET DATE = UNIX_TIMESTAMP() - 601");
    EXPECT_EQ(Visit(id, "Response=me.htm"), kHeader + std::string("[0|||||]"));
    EXPECT_TRUE(Logged("Entry for ID '" + id + "' timed out, resetting ... "));
    // The timeout resets the visit, not the basket: the user's row is still on that id.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM basket WHERE TRACKING = '" + id + "'"), "1");
}

// An idle row is handed to a new visitor; the old visitor's anonymous basket
// rows go with it, a logged-in user's rows stay.
TEST_F(Visitors, IdleRowIsRecycled) {
    // Rows of visits that never wrote their date cannot be claimed: they are
    // not offered, and however many there are, no second page is read.
    for (int i = 0; i < 12; ++i)
        Sql("INSERT INTO tracking (TRACKING, DATE) VALUES ('undated" + std::to_string(i) + "', 0)");
    // Idle for two days, logged in as user 1 with German: everything that must not pass to the
    // newcomer.
    Sql("INSERT INTO tracking (TRACKING, USER, LANGUAGE, DATE) VALUES ('old', 1, 'ger', "
        "UNIX_TIMESTAMP() - 2 * 86400)");
    // A1 is the old visitor's anonymous row, A2 belongs to user 1.
    Sql("INSERT INTO basket (TRACKING, USER, PROD_NO) VALUES ('old', 0, 'A1'), "
        "('old', 1, 'A2')");
    // A new id with no row of its own, so the engine may claim an idle one.
    Visit("newcomer", "Response=me.htm");
    EXPECT_TRUE(Logged("Recycling old entry 'old' for ID 'newcomer' in table 'TRACKING'"));
    // The only dated row is the newcomer's: the user reset to 0, the language back to eng and the
    // new address.
    EXPECT_EQ(Value("SELECT GROUP_CONCAT(TRACKING, ':', USER, ':', LANGUAGE, ':', REMOTE_ADDR) "
                    "FROM tracking WHERE DATE > 0"),
              "newcomer:0:eng:192.0.2.7");
    // Statements lists the SQL the run issued; an offset of 5 would mean a second page read past
    // the 12 undated rows.
    for (const std::string& sql : Statements()) EXPECT_EQ(sql.find("LIMIT 5,"), std::string::npos);
    // A1 went with the recycled row, and the user's A2 stayed.
    EXPECT_EQ(Value("SELECT GROUP_CONCAT(PROD_NO) FROM basket"), "A2");
}

// Two new visitors arriving at once never share one idle row.
TEST_F(Visitors, ConcurrentNewVisitorsGetRowsOfTheirOwn) {
    // A single idle row that all eight visitors could try to claim.
    Sql("INSERT INTO tracking (TRACKING, DATE) VALUES ('idle', UNIX_TIMESTAMP() - "
        "2 * 86400)");
    // env -i clears the environment, so each run sees only the variables listed after it.
    std::string command = "cd " + Quoted(m_dir.Path()) + " && for i in $(seq 8); do env -i";
    // Each variable of a normal request, quoted for the shell.
    for (const auto& [name, value] : GetRequest("Response=me.htm"))
        command += " " + Quoted(name + "=" + value);
    // QUERY_STRING is listed last, and the shell expands $i into the ids new1 to new8; each run
    // goes to the background, and wait holds system until all of them end.
    command +=
        " QUERY_STRING=\"ID=new$i&Response=me.htm\" ./vendaro.cgi </dev/null >/dev/null &"
        " done; wait";
    ASSERT_EQ(system(command.c_str()), 0);
    // Eight distinct ids and eight rows in all. Without a recycle there would be nine, the idle
    // row included; so exactly one visitor took the idle row and no two share one.
    EXPECT_EQ(Value("SELECT COUNT(DISTINCT TRACKING) FROM tracking"), "8");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM tracking"), "8");
}

TEST_F(ScrambledVisitors, LoginByMailOrNameInAnyCaseOfThePassword) {
    // Bob is stored in the scrambled form of "Secret" and is matched below with "secret".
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
    // User, first name and message, so both a success and the refusal text are checked on one
    // line.
    WriteTemplate("who.htm", "-USER-:-FIRST-:-ERRORMSG-");
    for (const auto& c : cases) {
        // Both fields are url-encoded, so '@' and empty values reach the program as typed.
        const std::string page = Visit("v-login", "Action=login&Response=who.htm",
                                       "email=" + Url(c.email) + "&password=" + Url(c.password));
        // The first name expected for each case: Alice for 1, Bob for bob, empty otherwise.
        const std::string first = c.user == 1 ? "Alice" : c.user == bob ? "Bob" : "";
        // Only a refused login shows "no user"; a successful one has an empty message.
        EXPECT_EQ(page, kHeader + std::to_string(c.user) + ":" + first + ":" +
                            (c.user == 0 ? "no user" : ""))
            << c.email << " / " << c.password;
        // Each case begins as a new visitor, not as one already logged in by the case before.
        Sql("DELETE FROM tracking");
    }
}

// A login gives the visit a new tracking id: an id chosen or seen before
// the login is anonymous afterwards. The basket joins the user at login and
// stays with the browser at logout.
TEST_F(Visitors, LoginRenewsTheIdAndMovesTheBasket) {
    // An anonymous visit creates a tracking row under the id the visitor chose.
    Visit("chosen-by-attacker", "Response=me.htm");
    // A1 lies anonymously on the chosen id; A2 is user 1's row from another visit.
    Sql("INSERT INTO basket (TRACKING, USER, PROD_NO) VALUES "
        "('chosen-by-attacker', 0, 'A1'), ('earlier-visit', 1, 'A2')");
    const std::string id = LogIn("chosen-by-attacker");
    // The engine's own id of 32 characters, not the chosen one.
    ASSERT_EQ(id.size(), 32u) << id;
    // Both rows now lie on the new id under user 1: the anonymous one joined the user, and the
    // earlier one followed.
    EXPECT_EQ(Value("SELECT GROUP_CONCAT(PROD_NO, ':', USER ORDER BY PROD_NO) FROM basket WHERE "
                    "TRACKING = '" +
                    id + "'"),
              "A1:1,A2:1");
    // The id from before the login stays anonymous.
    EXPECT_EQ(Visit("chosen-by-attacker", "Response=me.htm"), kHeader + std::string("[0|||||]"));
    // The user's fields start right after the header.
    EXPECT_EQ(Visit(id, "Response=me.htm").find("[1|Alice|"), kHead.size());
    Visit(id, "Action=logout&Response=me.htm");
    // After the logout every basket row is anonymous again; none was deleted.
    EXPECT_EQ(Value("SELECT GROUP_CONCAT(DISTINCT USER) FROM basket"), "0");
    // The same id no longer belongs to alice.
    EXPECT_EQ(Visit(id, "Response=me.htm"), kHeader + std::string("[0|||||]"));
}

// The user is read with the country's caption; a user table of the shop's
// own without a country column still logs its users in, without a caption.
TEST_F(Visitors, LoginWithAndWithoutTheCountry) {
    // The country caption is read together with the user.
    EXPECT_EQ(Visit(LogIn("v-country"), "Response=me.htm"),
              kHead + "[1|Alice|alice@example.org|Germany|Bern|]");
    // A user table of the shop's own without a COUNTRY column.
    Sql("ALTER TABLE user DROP COLUMN COUNTRY");
    // The login still succeeds; only the caption field is empty.
    EXPECT_EQ(Visit(LogIn("v-nocountry"), "Response=me.htm"),
              kHead + "[1|Alice|alice@example.org||Bern|]");
}

// A visitor logged out by the timeout logs in again: the basket rows that
// are the user's already go along to the new id.
TEST_F(Visitors, LoginAfterTheTimeoutKeepsTheBasket) {
    const std::string id = LogIn("v-again");
    // A row that is already the user's, on the id that will time out.
    Sql("INSERT INTO basket (TRACKING, USER, PROD_NO) VALUES ('" + id + "', 1, 'A3')");
    // Puts the visit past the timeout, so the next step is a fresh login.
    Sql("UPDATE tracking SET DATE = UNIX_TIMESTAMP() - 601");
    // Logging in again on the timed-out id gives a new id.
    const std::string renewed = LogIn(id);
    ASSERT_NE(renewed, id);
    // The single basket row moved to the new id and still belongs to user 1.
    EXPECT_EQ(Value("SELECT GROUP_CONCAT(TRACKING, ':', USER) FROM basket"), renewed + ":1");
}

// In the scrambled configuration setcookie=1 sends the password as it was typed, marked HttpOnly
// and SameSite=Lax.
TEST_F(ScrambledVisitors, LoginCookiesAreHttpOnly) {
    const std::string page = Visit("v-cookie", "Action=login&Response=me.htm",
                                   "email=alice%40example.org&password=S3cret&setcookie=1");
    EXPECT_NE(page.find("Set-Cookie: PASSWORD=S3cret; HttpOnly; SameSite=Lax\r\n"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("Set-Cookie: EMAIL=alice@example.org; HttpOnly; SameSite=Lax\r\n"),
              std::string::npos);
}

// Neither the page, its cookies nor the log show the password or its stored
// form; the EMAIL cookie is secure when the request came over HTTPS.
TEST_F(Visitors, LoginShowsNoPassword) {
    // Every password placeholder next to -USER-, which shows whether the login succeeded.
    WriteTemplate("pw.htm", "[-PASSWORD-|-PWREPLY-|-OLDPASSWORD-|-USER.PASSWORD-|-USER-]");
    // HTTPS=on is what makes the EMAIL cookie secure.
    const std::string page =
        Visit("v-cookie", "Action=login&Response=pw.htm",
              "email=alice%40example.org&password=S3cret&pwreply=S3cret&oldpassword=S3cret&"
              "setcookie=1",
              {{"HTTPS", "on"}});
    // The "\r\n" in front anchors the match at the start of a header line.
    EXPECT_NE(page.find("\r\nSet-Cookie: EMAIL=alice@example.org; secure; HttpOnly; "
                        "SameSite=Lax\r\n"),
              std::string::npos)
        << page;
    // No PASSWORD cookie is sent in the hashing configuration, unlike in the scrambled case.
    EXPECT_EQ(page.find("PASSWORD="), std::string::npos) << page;
    // The four password fields render empty, and the user is 1.
    EXPECT_NE(page.find("\r\n\r\n[||||1]"), std::string::npos) << page;
    const std::string log = cgitest::ReadFile(m_dir / "vendaro.log");
    EXPECT_EQ(log.find("S3cret"), std::string::npos);
    // Neither the clear text nor the stored hash appears in the log.
    EXPECT_EQ(log.find(StoredPassword(1)), std::string::npos);
}

// A stored clear or scrambled password logs in once as before (letter case
// aside) and is then replaced by its hash, the narrow column widened; from
// then on only the exact password opens the account, never the stored form.
TEST_F(Visitors, StoredPasswordsAreReplacedByHashes) {
    // Too narrow for a hash, so the conversion has to widen the column first.
    Sql("ALTER TABLE user MODIFY PASSWORD VARCHAR(40) NOT NULL DEFAULT ''");
    // The stored form, used below as a typed password to show that it does not open the account.
    const std::string scrambled = CMyStr("Secret").XCrypt().c_str();
    const int bob = AddUser("bob", "bob@example.org", scrambled, "Bob");
    const struct {
        const char* name;
        std::string password;
        int user;
    } cases[] = {
        {"bob", scrambled, 0},  {"bob", "SECRET", bob}, {"bob", "Secret", 0},
        {"bob", "SECRET", bob}, {"alice", "s3cret", 1}, {"alice", "S3cret", 0},
        {"alice", "s3cret", 1},
    };
    WriteTemplate("who.htm", "-USER-");
    // The order of the cases matters, because each successful login changes the stored form for
    // the cases after it.
    for (const auto& c : cases) {
        EXPECT_EQ(Page("v-legacy", "Action=login&Response=who.htm",
                       "email=" + Url(c.name) + "&password=" + Url(c.password)),
                  std::to_string(c.user))
            << c.name << " / " << c.password;
        // Clears the tracking rows so each case logs in as a new visitor.
        Sql("DELETE FROM tracking");
    }
    // Each stored password now begins with the argon2id prefix.
    for (const int user : {1, bob}) EXPECT_EQ(StoredPassword(user).rfind("$argon2id$", 0), 0u);
    // The column was widened back to 255 characters.
    EXPECT_EQ(Value("SELECT CHARACTER_MAXIMUM_LENGTH FROM information_schema.COLUMNS WHERE "
                    "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'user' AND COLUMN_NAME = "
                    "'PASSWORD'"),
              "255");
}

// After LOGINATTEMPTS failures within the window the account refuses even
// its password, with the wrong password's message; other accounts are not
// touched. A remote address that failed too often is refused for every
// account. Both end when the window has passed.
TEST_F(Visitors, RepeatedFailuresLockTheAccount) {
    // Three failures within 600 seconds lock the account.
    Configure("[SECURITY]\nLOGINATTEMPTS = 3\nLOGINWINDOW = 600\n");
    // Bob is user 2, an account that alice's failures must not touch.
    AddUser("bob", "bob@example.org", "B0b", "Bob");
    WriteTemplate("who.htm", "-USER-");
    // Every attempt starts as a new visitor, so no earlier login carries over.
    auto login = [this](const std::string& name, const std::string& password) {
        Sql("DELETE FROM tracking");
        return Page("v-lock", "Action=login&Response=who.htm&FAILRESPONSE=fail.htm",
                    "email=" + name + "&password=" + password);
    };
    // Three wrong passwords reach the limit.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(login("alice", "guess"), "fail:no user");
    // The right password is now refused with the same message a wrong one gets.
    EXPECT_EQ(login("alice", "S3cret"), "fail:no user");
    // The lock belongs to alice's account only.
    EXPECT_EQ(login("bob", "B0b"), "2");
    // Moves every failure 601 seconds back, out of the window.
    Sql("UPDATE loginfail SET DATE = DATE - 601");
    EXPECT_EQ(login("alice", "S3cret"), "1");

    // Twenty failures from the visitors' own address under USER 0; information_schema.COLUMNS only
    // supplies enough rows for LIMIT 20.
    Sql("INSERT INTO loginfail (USER, REMOTE, DATE) SELECT 0, '192.0.2.7', UNIX_TIMESTAMP() "
        "FROM information_schema.COLUMNS LIMIT 20");
    // The address lock refuses even bob, who never failed.
    EXPECT_EQ(login("bob", "B0b"), "fail:no user");
    Sql("UPDATE loginfail SET DATE = DATE - 601");
    // Once the address's failures are out of the window, bob logs in again.
    EXPECT_EQ(login("bob", "B0b"), "2");
}

TEST_F(Visitors, RegistrationMessages) {
    // The other fields a full registration needs; the zip-less case leaves out zip.
    const std::string full = "&first=Carl&last=C&street=S&city=Lyon&zip=1";
    const struct {
        std::string body;
        const char* message;
    } cases[] = {
        {"email=&password=p&pwreply=p" + full, "no mail"},
        {"email=carl&password=p&pwreply=p" + full, "bad mail"},
        {"email=carl%40example.org%2Ceve%40example.org&password=p&pwreply=p" + full, "bad mail"},
        {"email=carl%40example.org%3Beve%40example.org&password=p&pwreply=p" + full, "bad mail"},
        {"email=carl%40example.org+eve&password=p&pwreply=p" + full, "bad mail"},
        {"email=%3Ccarl%40example.org%3E&password=p&pwreply=p" + full, "bad mail"},
        {"email=carl%40example.org%0Abcc%3Aeve&password=p&pwreply=p" + full, "bad mail"},
        {"email=carl%40eve%40example.org&password=p&pwreply=p" + full, "bad mail"},
        {"email=ALICE%40example.org&password=p&pwreply=p" + full, "taken"},
        {"email=carl%40example.org&login=alice&password=p&pwreply=p" + full, "taken"},
        {"email=alice%40example.org&password=p&pwreply=p" + full, "taken"},
        {"email=carl%40example.org&password=p&pwreply=p&first=Carl&last=C&street=S&city=L",
         "missing"},
        {"email=carl%40example.org&password=p&pwreply=" + full, "no password"},
        {"email=carl%40example.org&password=p&pwreply=q" + full, "differ"},
    };
    for (const auto& c : cases) {
        // Every case must land on FAILRESPONSE with its own message.
        EXPECT_EQ(Visit("v-reg", "Action=register&Response=me.htm&FAILRESPONSE=fail.htm", c.body),
                  kHeader + std::string("fail:") + c.message)
            << c.body;
    }
    // None of the cases created a user; alice is still the only one.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM user"), "1");
}

// Guesses at the logged-in user's password (checkid, the current password
// of a profile change) count towards the lock-out like failed logins.
TEST_F(Visitors, PasswordChecksOfAnOpenVisitAreLimited) {
    // Two failures lock the account.
    Configure("[SECURITY]\nLOGINATTEMPTS = 2\n");
    WriteTemplate("ok.htm", "ok");
    const std::string id = LogIn("v-guess");
    const std::string check = "Action=checkid&Response=ok.htm&FAILRESPONSE=fail.htm";
    // The right password passes checkid and does not count.
    EXPECT_EQ(Page(id, check, "email=alice%40example.org&password=S3cret"), "ok");
    // First failure.
    EXPECT_EQ(Page(id, check, "email=alice%40example.org&password=guess"), "fail:no user");
    // A wrong current password in a profile change is the second failure.
    EXPECT_EQ(Page(id, "Action=changeprofile&Response=ok.htm&FAILRESPONSE=fail.htm",
                   "email=new%40example.org&oldpassword=guess"),
              "fail:no user");
    // The account is locked, so even the right password is refused.
    EXPECT_EQ(Page(id, check, "email=alice%40example.org&password=S3cret"), "fail:no user");
}

// Registrations of one address at the same moment: the unique key lets one
// of them through.
TEST_F(Visitors, RacingRegistrationsMakeOneUser) {
    // Six runs register the same address at once.
    std::string command = "cd " + Quoted(m_dir.Path()) + " && for i in $(seq 6); do env -i";
    for (const auto& [name, value] : GetRequest("Action=register&Response=me.htm"))
        command += " " + Quoted(name + "=" + value);
    const std::string body =
        "email=race%40example.org&password=p&pwreply=p&first=R&last=R&street=S&city=C&zip=1";
    // <<< is a bash here-string that feeds the body on standard input; CONTENT_LENGTH gives its
    // byte count.
    command +=
        " QUERY_STRING=\"ID=racer$i&Action=register&Response=me.htm\" "
        "REQUEST_METHOD=POST CONTENT_TYPE=application/x-www-form-urlencoded "
        "CONTENT_LENGTH=" +
        std::to_string(body.size()) + " ./vendaro.cgi <<< " + Quoted(body) +
        " >/dev/null & done; wait";
    // Run through bash -c because system's shell may not understand <<<.
    ASSERT_EQ(system(("bash -c " + Quoted(command)).c_str()), 0);
    // The unique EMAIL key let exactly one registration through.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM user WHERE EMAIL = 'race@example.org'"), "1");
}

// A new user stores only the fields of the form; rights, prices, admin and
// ids stay the table's, and the password is stored as its hash.
TEST_F(Visitors, RegistrationStoresOnlyTheVisitorsFields) {
    // The first name carries a quote and SQL comment text, and the password a quote and a
    // backslash. The fields after zip try to set privileged columns and ids.
    const std::string page = Visit(
        "v-reg", "Action=register&Response=me.htm",
        "email=carl%40example.org&password=Pw%27%5C&pwreply=Pw%27%5C&first=Carl%27%3B--&last=C&"
        "street=S&city=Lyon&zip=1&ADMIN=T&RIGHTS=9&PRICING=PRICE_DEALER&USER=77&CC_INFO=5&"
        "ADDRESS=3&PERMISSION=all");
    // The quote is shown as &#39; in the page.
    EXPECT_NE(page.find("|Carl&#39;;--|carl@example.org|"), std::string::npos) << page;
    // Every privileged column keeps the table's default, USER is the next id, 2, not the posted
    // 77, and FIRST is stored exactly as typed.
    EXPECT_EQ(Value("SELECT CONCAT_WS('|', ADMIN, RIGHTS, PRICING, USER, CC_INFO, ADDRESS, "
                    "PERMISSION, FIRST) FROM user WHERE EMAIL = 'carl@example.org'"),
              "F|0||2|0|0||Carl';--");
    EXPECT_EQ(StoredPassword(2).rfind("$argon2id$", 0), 0u) << StoredPassword(2);
}

TEST_F(ScrambledVisitors, RegistrationStoresTheScrambledPassword) {
    // The password contains a quote and a backslash, to check that the scrambled store keeps them.
    Visit("v-reg", "Action=register&Response=me.htm",
          "email=carl%40example.org&password=Pw%27%5C&pwreply=Pw%27%5C&first=C&last=C&street=S&"
          "city=Lyon&zip=1");
    const std::string stored = StoredPassword(2);
    // The scrambled form starts with ":-)".
    EXPECT_EQ(stored.rfind(":-)", 0), 0u) << stored;
    // ClearPassword gives back the exact typed text.
    EXPECT_EQ(CProfile::ClearPassword(stored.c_str()), CMyStr("Pw'\\"));
}

TEST_F(Visitors, ProfileChanges) {
    // Bob holds the address the first case tries to take.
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
        {"email=al%40example.org&city=Rome", "fail:no user"},
        {"email=al%40example.org&oldpassword=s3cret", "fail:no user"},
        {"password=N3w&pwreply=N3w", "fail:no user"},
        {"password=N3w&pwreply=N3w&oldpassword=S3cret&email=al%40example.org", "[1|Alicia|al@"},
    };
    for (const auto& c : cases) {
        const std::string page =
            Visit(id, "Action=changeprofile&Response=me.htm&FAILRESPONSE=fail.htm", c.body);
        // Each expected text must start right after the header.
        EXPECT_EQ(page.find(c.page), kHead.size()) << c.body << "\n" << page;
    }
    // The first name and city changed; ADMIN stayed 'F'.
    EXPECT_EQ(Value("SELECT CONCAT_WS('|', FIRST, CITY, ADMIN) FROM user WHERE USER = 1"),
              "Alicia|Paris|F");
    WriteTemplate("who.htm", "-USER-");
    // The new address and new password log in on a fresh visit.
    EXPECT_EQ(Page("v-new", "Action=login&Response=who.htm", "email=al%40example.org&password=N3w"),
              "1");
}

// Addresses: the first one from the profile, a new one active, deletion of
// the active one, and never another user's row.
TEST_F(Visitors, AddressesOfTheLoggedInUser) {
    const int bob = AddUser("bob", "bob@example.org", "x", "Bob");
    // Bob's row, which alice must never be able to change or delete.
    Sql("INSERT INTO address (USER, CITY) VALUES (" + std::to_string(bob) + ", 'Oslo')");
    const std::string bobs = Value("SELECT MAX(ADDRESS) FROM address");
    // An anonymous visitor's address actions create nothing.
    Visit("anonymous", "Action=showaddress&Response=me.htm");
    Visit("anonymous", "Action=newaddress&Response=me.htm", "first=A&last=B&street=C&city=D&zip=1");
    // Still only bob's row.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM address"), "1");
    const std::string id = LogIn("v-address");
    // The first showaddress builds the address from alice's profile and makes it active.
    Visit(id, "Action=showaddress&Response=me.htm");
    EXPECT_EQ(Value("SELECT CONCAT_WS('|', CITY, active) FROM address WHERE USER = 1"), "Bern|T");
    // A second showaddress adds no duplicate.
    Visit(id, "Action=showaddress&Response=me.htm");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM address WHERE USER = 1"), "1");

    // Posts bob's USER and active=F, which the engine must overrule.
    const std::string page =
        Visit(id, "Action=newaddress&Response=me.htm",
              "first=A&last=B&street=C&city=Rome&zip=1&USER=" + std::to_string(bob) + "&active=F");
    EXPECT_NE(page.find("|Rome|"), std::string::npos) << page;
    const std::string rome = Value("SELECT ADDRESS FROM address WHERE CITY = 'Rome'");
    // The row belongs to user 1 and is active, whatever the form said.
    EXPECT_EQ(Value("SELECT CONCAT_WS('|', USER, active) FROM address WHERE ADDRESS = " + rome),
              "1|T");
    // The user row points at the new active address.
    EXPECT_EQ(Value("SELECT ADDRESS FROM user WHERE USER = 1"), rome);

    // An edit and a delete aimed at bob's address must leave it as it was.
    Visit(id, "Action=editaddress&Response=me.htm&address=" + bobs, "city=Hacked&active=T");
    Visit(id, "Action=deleteaddress&Response=me.htm&address=" + bobs);
    EXPECT_EQ(Value("SELECT CITY FROM address WHERE ADDRESS = " + bobs), "Oslo");

    // Deleting the active address clears the user's pointer to 0 and leaves the Bern row.
    Visit(id, "Action=deleteaddress&Response=me.htm&address=" + rome);
    EXPECT_EQ(Value("SELECT ADDRESS FROM user WHERE USER = 1"), "0");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM address WHERE USER = 1"), "1");
}

TEST_F(Visitors, LanguageOfThreeLettersOnly) {
    // A ger directory that points back at the template directory, so German pages find the same
    // templates.
    std::filesystem::create_directory_symlink(".", m_dir / "htdocs/tpl/ger");
    WriteTemplate("lang.htm", "-LANGUAGE-");
    const struct {
        const char* value;
        const char* language;
    } cases[] = {{"ger", "ger"}, {"de", "ger"}, {"../", "ger"}, {"eng", "eng"}};
    for (const auto& c : cases) {
        Visit("v-lang",
              std::string("Action=setlanguage&Response=lang.htm&NEWLANGUAGE=") + Url(c.value));
        // All cases share one tracking id, so a refused value shows the previous language.
        EXPECT_EQ(Value("SELECT LANGUAGE FROM tracking WHERE TRACKING = 'v-lang'"), c.language)
            << c.value;
        EXPECT_TRUE(Logged(std::string("Current Language: ") + c.language)) << c.value;
    }
}

// Profile values are a visitor's text: they are shown, never read as
// mark-up or placeholders.
TEST_F(ScrambledVisitors, ProfilePlaceholdersAreLiteral) {
    // Text that looks like mark-up and placeholders is stored in FIRST.
    Sql("UPDATE user SET FIRST = '<!---(1+1)--->-MYSQL::password-', STREET = 'Main "
        "Street 1' WHERE USER = 1");
    // -PASSWORD- shows the clear password in the scrambled configuration.
    WriteTemplate("profile.htm", "-FIRST-|-STRET-|-USER.STREET-|-PASSWORD-");
    const std::string id = LogIn("v-profile");
    // The mark-up is escaped and the placeholder-like text stays as written.
    EXPECT_EQ(Visit(id, "Response=profile.htm"),
              kHeader + std::string("&lt;!---(1+1)---&gt;-MYSQL::password-|MainStreet1|Main Street "
                                    "1|S3cret"));
}

// After a visitor logged in, a request without an id (on the same process,
// with the FastCGI runner) is anonymous: it sees none of that visitor's
// user, profile, values or cookies.
TEST_F(Visitors, NextVisitorWithoutAnIdIsAnonymous) {
    // -Q- is a request value that is not part of the profile.
    WriteTemplate("all.htm", "[-USER-|-FIRST-|-EMAIL-|-PASSWORD-|-ERRORMSG-|-Q-]");
    const EnvList anonymous = GetRequest("Response=all.htm");
    // No ID at all; an unset -Q- stays literal in the output.
    const std::string fresh = Run(anonymous).output;
    EXPECT_EQ(fresh, kHeader + std::string("[0|||||-Q-]"));
    const std::string id = LogIn("v-before");
    // The logged-in visit shows the user, the mail address and Q.
    EXPECT_EQ(Visit(id, "Response=all.htm&Q=mine"),
              kHeader + std::string("[1|Alice|alice@example.org|||mine]"));
    // A failed login on the same visit, as one more source of leftover state.
    Visit(id, "Action=login&Response=all.htm", "email=alice%40example.org&password=wrong");
    // The anonymous run is unchanged byte for byte.
    EXPECT_EQ(Run(anonymous).output, fresh);
}

// One SMTP sink serves the whole suite, and every case points the mail server at it.
class AccountMails : public Visitors {
protected:
    static void SetUpTestSuite() { s_sink = std::make_unique<SmtpSink>(); }
    static void TearDownTestSuite() { s_sink.reset(); }
    // The base SetUp first; then Configure replaces its empty extra with the EMAIL section.
    void SetUp() override {
        Visitors::SetUp();
        Configure("[EMAIL]\nMAILSERVER=" + s_sink->Server() +
                  "\nFROMADDRESS=shop@example.org\nREGCAPTION=Your account\n"
                  "DESTINATION=office@example.org\nPWSendOKResponse=sent.htm\n");
        WriteTemplate("sent.htm", "sent");
    }
    // The token of the reset link in the mail stored under base.
    static std::string ResetToken(const std::string& base) {
        // The first part of the stored message, where the reset link is expected.
        const std::string body = TempDir::Read(base + ".part1");
        const std::string link =
            std::string(enginetest::kScriptUrl) + "?Action=resetpassword&token=";
        const size_t at = body.find(link);
        // An empty token when no link is found; otherwise kTokenLength characters after the link.
        return at == std::string::npos
                   ? std::string()
                   : body.substr(at + link.size(), CPasswordReset::kTokenLength);
    }
    static std::unique_ptr<SmtpSink> s_sink;
};

// The suite's sink, created in SetUpTestSuite and reset in TearDownTestSuite.
std::unique_ptr<SmtpSink> AccountMails::s_sink;

// The password mail carries a one-time link, to the one address the user
// stored and to no copy; an unknown address gets the same answer and no
// mail. The engine keeps only the token's SHA-256.
TEST_F(AccountMails, PasswordMailSendsAResetLink) {
    // The base name under which the sink will store the next mail.
    const std::string base = s_sink->NextMail();
    const std::string body = "sendpassword=1&password=x&email=";
    // An unknown address, for comparison with a known one.
    const std::string unknown =
        Visit("v-mail", "Action=login&Response=me.htm&FAILRESPONSE=fail.htm",
              body + "nobody%40example.org");
    // Alice's login name in capitals gets exactly the same page as the unknown address.
    EXPECT_EQ(Visit("v-mail", "Action=login&Response=me.htm&FAILRESPONSE=fail.htm", body + "ALICE"),
              unknown);
    // Both show the PWSendOKResponse page.
    EXPECT_EQ(unknown, kHeader + std::string("sent"));
    ASSERT_TRUE(SmtpSink::WaitForFile(base + ".done"));
    // The envelope names only the sender and alice, with no copy to DESTINATION.
    EXPECT_EQ(TempDir::Read(base + ".env"), "shop@example.org\nalice@example.org\n");
    const std::string token = ResetToken(base);
    ASSERT_EQ(token.size(), 22u) << TempDir::Read(base + ".part1");
    // The table holds the token's SHA-256, never the token itself.
    EXPECT_EQ(
        Value("SELECT COUNT(*) FROM pwreset WHERE USER = 1 AND TOKEN = SHA2('" + token + "', 256)"),
        "1");
    // Asking for the mail logged nobody in.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM tracking WHERE USER <> 0"), "0");
}

// The link's form sets a new password once: it ends every visit of the user
// and the new password logs in. Spent, replaced, expired, unknown and
// malformed tokens are refused.
TEST_F(AccountMails, ResetLinkSetsThePasswordOnce) {
    WriteTemplate("reset.htm", "form:-TOKEN-:-ERRORMSG-");
    // An open visit of alice that the reset must end.
    const std::string visit = LogIn("v-alice");
    // Requests a mail and returns its token, or an empty string if the mail never finished.
    const auto mailToken = [this] {
        const std::string base = s_sink->NextMail();
        Visit("v-reset", "Action=login&Response=me.htm", "sendpassword=1&email=alice");
        return SmtpSink::WaitForFile(base + ".done") ? ResetToken(base) : std::string();
    };
    // Taken first and later replaced by the second token.
    const std::string replaced = mailToken();
    const std::string token = mailToken();
    const std::string reset =
        "Action=resetpassword&Response=reset.htm&FAILRESPONSE=fail.htm&token=";
    // A GET shows the form with the token and no message.
    EXPECT_EQ(Page("v-reset", reset + token), "form:" + token + ":");
    EXPECT_EQ(Page("v-reset", reset + token, "password=N3w&pwreply=N3W"), "fail:differ");
    EXPECT_EQ(Page("v-reset", reset + token, "password=&pwreply="), "fail:no password");
    // A successful reset shows the form again with no message.
    EXPECT_EQ(Page("v-reset", reset + token, "password=N3w&pwreply=N3w"), "form:" + token + ":");
    // Every logged-in visit of alice has ended, the one from LogIn included.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM tracking WHERE USER <> 0"), "0");
    WriteTemplate("who.htm", "-USER-");
    EXPECT_EQ(Page("v-new", "Action=login&Response=who.htm", "email=alice&password=N3w"), "1");

    // The third token, moved 3601 seconds back.
    const std::string expired = mailToken();
    Sql("UPDATE pwreset SET DATE = DATE - 3601 WHERE TOKEN = SHA2('" + expired + "', 256)");
    // In order: spent, replaced, expired, made up, with an added quote, and empty.
    for (const std::string& refused :
         {token, replaced, expired, std::string(22, 'A'), Url(token + "'"), std::string()}) {
        // Each is refused for a GET and for a POST.
        EXPECT_EQ(Page("v-reset", reset + refused), "fail:no user") << refused;
        EXPECT_EQ(Page("v-reset", reset + refused, "password=X&pwreply=X"), "fail:no user")
            << refused;
    }
    // The refused POSTs changed nothing; N3w still logs in.
    EXPECT_EQ(Page("v-new", "Action=login&Response=who.htm", "email=alice&password=N3w"), "1");
}

// At most three reset mails per account and hour.
TEST_F(AccountMails, ThreeResetMailsPerHour) {
    // Four requests in a row, one more than allowed.
    for (int i = 0; i < 4; ++i)
        Visit("v-flood", "Action=login&Response=me.htm", "sendpassword=1&email=alice");
    // Only three reset rows were stored for alice.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM pwreset WHERE USER = 1"), "3");
    EXPECT_TRUE(Logged("No password reset mail for user 1: none may be sent now"));
}

TEST_F(AccountMails, RegistrationMailWithTheBodyTemplate) {
    // -PASSWORD- is expected to render empty in the mail.
    WriteTemplate("welcome.txt", "Welcome -FIRST-, user -USER-, password -PASSWORD-.");
    // Replaces the EMAIL section from SetUp with one that names REGMAILBODY.
    Configure("[EMAIL]\nMAILSERVER=" + s_sink->Server() +
              "\nFROMADDRESS=shop@example.org\nREGCAPTION=Your account\nREGMAILBODY=welcome.txt\n");
    const std::string base = s_sink->NextMail();
    Visit("v-welcome", "Action=register&Response=me.htm",
          "email=dora%40example.org&password=Pw1&pwreply=Pw1&first=Dora&last=D&street=S&city=C&"
          "zip=1");
    ASSERT_TRUE(SmtpSink::WaitForFile(base + ".done"));
    EXPECT_EQ(TempDir::Read(base + ".env"), "shop@example.org\ndora@example.org\n");
    // The first name and the new id 2 are filled in, and the password is left out.
    EXPECT_NE(TempDir::Read(base + ".eml").find("Welcome Dora, user 2, password ."),
              std::string::npos)
        << TempDir::Read(base + ".eml");
    EXPECT_TRUE(Logged("Registration information sent"));
}

// With the mail server down the account is still created and logged in;
// the page says only that the mail could not be sent.
TEST_F(AccountMails, RegistrationWithoutMailServerKeepsTheAccount) {
    // Port 1 on the local host, which no mail server is expected to serve.
    Configure("[EMAIL]\nMAILSERVER=127.0.0.1:1\nFROMADDRESS=shop@example.org\n");
    // The normal Response page with user 2 logged in; only -ERRORMSG- reports the mail failure.
    EXPECT_EQ(Visit("v-nomail", "Action=register&Response=me.htm&FAILRESPONSE=fail.htm",
                    "email=erin%40example.org&password=Pw1&pwreply=Pw1&first=Erin&last=E&"
                    "street=S&city=C&zip=1"),
              kHead + "[2|Erin|erin@example.org|Germany|C|mail failed]");
    EXPECT_TRUE(Logged("Failed to send registration information"));
}

}  // namespace

namespace {

// The profile's own stores on the user and tracking rows, in this process.
// The customer number and the tracking id are the engine's: a request that
// sends its own, by GET or POST, reads nobody else's rows with them.
TEST_F(Visitors, RequestCannotPoseAsAnotherCustomer) {
    // Scopes whose filters use -USER- and -ID-; the engine supplies those values, not the request.
    Configure("[SCOPE]\nmine = USER=-USER-\nvisit = TRACKING='-ID-' AND USER=-USER-\n");
    WriteTemplate("addresses.htm", "<!---startlist--->[-CITY-]<!---endlist--->|-ID-");
    WriteTemplate("none.htm", "none|-ID-");
    // Alice's address, the row a stranger must not list.
    Sql("INSERT INTO address (USER, CITY) VALUES (1, 'Bern')");
    // Alice's basket on her own visit.
    Sql("INSERT INTO basket (TRACKING, USER, PROD_NO) VALUES ('alice-visit', 1, 'A0001')");
    const std::string list =
        "Action=link&SELECT=address&SCOPE=mine&Response=addresses.htm"
        "&FAILRESPONSE=none.htm";
    // USER=0 in the query and USER=1 in the body: the stranger still gets FAILRESPONSE and keeps
    // its own id.
    EXPECT_EQ(Visit("stranger", list + "&USER=0", "USER=1"), kHead + "none|stranger");
    // USER=1 in the query does not pose as alice either.
    EXPECT_EQ(Visit("stranger", list + "&USER=1"), kHead + "none|stranger");
    const std::string basket =
        "Action=link&SELECT=basket&SCOPE=visit&Response=addresses.htm"
        "&FAILRESPONSE=none.htm";
    // A posted ID and USER do not change -ID-, which still shows "stranger".
    EXPECT_EQ(Visit("stranger", basket, "ID=alice-visit&USER=1"), kHead + "none|stranger");
    const std::string id = LogIn("v-own");
    // Logged in, alice sees her address even though USER=0 is sent.
    EXPECT_EQ(Visit(id, list + "&USER=0"), kHead + "[Bern]|" + id);
}

TEST_F(Visitors, CardBankFilterAndPermissionStores) {
    // The request environment for the engine built below.
    cgitest::CgiEnv env(GetRequest("ID=v-stores"));
    CSqlCgi engine(nullptr);
    ASSERT_TRUE(engine.Connect());
    CProfile profile(engine);
    // Starts the profile on the tracking id "v-stores".
    ASSERT_TRUE(profile.Start("v-stores", false));
    // Alice is stored in clear, so "s3cret" matches with letter case ignored and returns user 1.
    ASSERT_EQ(profile.Login("alice@example.org", "s3cret"), 1);
    // true stores a card reference, seen below as CC_INFO > 0; false leaves BANK_INFO at 0.
    EXPECT_TRUE(profile.StoreCardInfo(true));
    EXPECT_TRUE(profile.StoreBankInfo(false));
    // The quote is stored literally in PERMISSION.
    EXPECT_TRUE(profile.SetPermission("gold'"));
    EXPECT_TRUE(profile.StoreFilter("CAT_ID = \"tea\" AND x='1'"));
    // The filter comes back exactly, double and single quotes included.
    EXPECT_EQ(profile.ReadFilter(), CMyStr("CAT_ID = \"tea\" AND x='1'"));
    EXPECT_GT(profile.GetUser().cardInfo, 0);
    EXPECT_EQ(Value("SELECT CONCAT_WS('|', CC_INFO > 0, BANK_INFO, PERMISSION) FROM user WHERE "
                    "USER = 1"),
              "1|0|gold'");
    CMyStr value;
    EXPECT_TRUE(profile.GetVariable("user.user", value));
    EXPECT_EQ(value, CMyStr("1"));
    // PRICING gives PRICE_RECM although the user's column is empty.
    EXPECT_TRUE(profile.GetVariable("PRICING", value));
    EXPECT_EQ(value, CMyStr("PRICE_RECM"));
    // FIRST is not a variable of the profile, so the lookup fails.
    EXPECT_FALSE(profile.GetVariable("FIRST", value));
}

}  // namespace
