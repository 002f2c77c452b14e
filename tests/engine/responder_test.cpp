// What one request leaves behind for the next: nothing. Run by both runners;
// with the FastCGI runner every request of a case goes to the same process,
// which keeps its configuration and its database connection between them.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "cgi/cgi_fixture.h"
#include "cgi/fastcgi_run.h"
#include "engine/engine_fixture.h"

namespace {

using enginetest::EnvList;
using enginetest::kHeader;

const char kList[] = "<!---startlist--->-RECNO-,<!---endlist--->|-PAGE-/-MAXPAGE-|-Q-";
// Conditions are asked of MySQL: a template can take a named lock and set a
// user variable on the connection.
const char kLock[] =
    "<!---if(GET_LOCK('vendaro-responder', 0))--->locked<!---else(GET_LOCK('vendaro-responder', "
    "0))--->busy<!---endif(GET_LOCK('vendaro-responder', 0))--->";
const char kLockFree[] =
    "<!---if(IS_USED_LOCK('vendaro-responder') IS NULL)--->free<!---else(IS_USED_LOCK("
    "'vendaro-responder') IS NULL)--->held<!---endif(IS_USED_LOCK('vendaro-responder') IS "
    "NULL)--->";
const char kVariable[] =
    "<!---if(@vendaro_seen IS NULL)--->first<!---else(@vendaro_seen IS NULL)--->again"
    "<!---endif(@vendaro_seen IS NULL)---><!---if(@vendaro_seen := 1)---><!---endif(@vendaro_seen "
    ":= 1)--->";

class Responder : public enginetest::SiteTest {
protected:
    void SetUp() override {
        SiteTest::SetUp();
        WriteTemplate("list.htm", kList);
        WriteTemplate("lock.htm", kLock);
        WriteTemplate("seen.htm", kVariable);
    }

    std::string Page(const std::string& query, EnvList extra = {}, const std::string& body = "") {
        EnvList env = GetRequest(query);
        env.insert(env.end(), extra.begin(), extra.end());
        if (!body.empty()) {
            env.emplace_back("REQUEST_METHOD", "POST");
            env.emplace_back("CONTENT_TYPE", "application/x-www-form-urlencoded");
            env.emplace_back("CONTENT_LENGTH", std::to_string(body.size()));
        }
        return Run(env, body).output;
    }

    std::string ListPage(int page) {
        return Page("SELECT=product&Response=list.htm&PAGE=" + std::to_string(page));
    }
};

// Request values, cookies, header lines and the error message of one
// request never reach the next.
TEST_F(Responder, NextRequestSeesNothingOfTheLastOne) {
    const std::string plain = ListPage(2);
    EXPECT_EQ(plain, kHeader + std::string("11,12,13,14,15,16,17,18,19,20,|2/3|-Q-"));
    const std::string ini = cgitest::ReadFile(m_dir / "vendaro.ini");
    std::string withCookies = ini;
    withCookies.replace(ini.find("cookies = 0"), 11, "cookies = 1");
    cgitest::WriteFile(m_dir / "vendaro.ini", withCookies);
    const std::string admin =
        Page("Action=servervars&Q=secret", {{"HTTP_COOKIE", "Q=crumb"}, {"REMOTE_USER", "admin"}});
    EXPECT_NE(admin.find("<TD>admin</TD>"), std::string::npos) << admin;
    Page("SELECT=product&Response=list.htm&PAGE=3&setcookie=1", {{"HTTP_COOKIE", "Q=crumb"}},
         "Q=posted");
    Page("SELECT=nosuchtable&Response=list.htm&Q=secret");
    cgitest::WriteFile(m_dir / "vendaro.ini", ini);
    EXPECT_EQ(ListPage(2), plain);
    EXPECT_NE(Page("Action=servervars").find("Access denied"), std::string::npos);
}

// A request that ends in the runtime error page, or that fails to open its
// table, leaves the next answer as it would have been.
TEST_F(Responder, FailedRequestLeavesTheNextAnswerAlone) {
    const std::string before = ListPage(1);
    const std::string error = Page("Action=error", {{"REMOTE_USER", "admin"}});
    EXPECT_EQ(error.rfind("Status: 500 Internal Server Error\r\n", 0), 0u) << error;
    EXPECT_EQ(ListPage(1), before);
    Page("SELECT=product&Response=list.htm&order=(SELECT%20SLEEP(5))&SCOPE=1%3D1%3B");
    EXPECT_EQ(ListPage(1), before);
}

// Locks and user variables live on the connection; none outlives its request.
TEST_F(Responder, NoLockOrVariableSurvivesTheRequest) {
    // The session is reset after the answer went out, before the next
    // request is read.
    WriteTemplate("free.htm", kLockFree);
    EXPECT_EQ(Page("Response=lock.htm"), kHeader + std::string("locked"));
    EXPECT_EQ(Page("Response=free.htm"), kHeader + std::string("free"));
    EXPECT_EQ(Page("Response=seen.htm"), kHeader + std::string("first"));
    EXPECT_EQ(Page("Response=seen.htm"), kHeader + std::string("first"));
}

// A changed configuration holds from the next request on.
TEST_F(Responder, ChangedConfigurationHoldsAtOnce) {
    EXPECT_EQ(ListPage(1), kHeader + std::string("1,2,3,4,5,6,7,8,9,10,|1/3|-Q-"));
    // Of the same size, and written within the same tick of the file clock.
    std::string ini = cgitest::ReadFile(m_dir / "vendaro.ini");
    ini.replace(ini.find("limit = 10"), 10, "limit = 5 ");
    cgitest::WriteFile(m_dir / "vendaro.ini", ini);
    EXPECT_EQ(ListPage(1), kHeader + std::string("1,2,3,4,5,|1/5|-Q-"));
}

// A database server that went away between two requests is connected to
// again.
TEST_F(Responder, LostConnectionIsMadeAgain) {
    EXPECT_EQ(ListPage(1), kHeader + std::string("1,2,3,4,5,6,7,8,9,10,|1/3|-Q-"));
    std::stringstream ids(m_db->QueryValue("SELECT GROUP_CONCAT(ID) FROM "
                                           "information_schema.PROCESSLIST WHERE USER = "
                                           "'vendaro' AND ID <> CONNECTION_ID()")
                              .c_str());
    for (std::string id; std::getline(ids, id, ',');) m_db->Execute(("KILL " + id).c_str());
    EXPECT_EQ(ListPage(2), kHeader + std::string("11,12,13,14,15,16,17,18,19,20,|2/3|-Q-"));
}

// Thousands of mixed requests on one process: every answer is right, the
// memory stays flat, and the process ends without a leak (the sanitizer
// build reports leaks at that exit).
TEST_F(Responder, ThousandsOfMixedRequestsOnOneProcess) {
    if (!cgitest::FastCgiRunner())
        GTEST_SKIP() << "one process serves many requests only as a responder";
    const std::string pages[] = {ListPage(1), ListPage(2), ListPage(3)};
    const std::string notFound = Page("Response=missing.htm");
    [[maybe_unused]] long warm = 0;
    for (int i = 0; i < 3000; ++i) {
        switch (i % 6) {
            case 0:
            case 1:
                ASSERT_EQ(ListPage(i % 3 + 1), pages[i % 3]) << "request " << i;
                break;
            case 2:
                ASSERT_EQ(Page("Response=missing.htm"), notFound) << "request " << i;
                break;
            case 3:
                ASSERT_EQ(Page("Action=error", {{"REMOTE_USER", "admin"}}).rfind("Status: 500", 0),
                          0u);
                break;
            case 4:
                ASSERT_EQ(
                    Page("SELECT=product&Response=list.htm&PAGE=1", {}, "Q=" + std::to_string(i)),
                    pages[0].substr(0, pages[0].size() - 3) + std::to_string(i));
                break;
            default:
                ASSERT_EQ(Page("Response=lock.htm"), kHeader + std::string("locked"));
        }
        if (i == 500) warm = cgitest::CurrentFastCgiProcess()->ResidentKiB();
    }
#ifndef __SANITIZE_ADDRESS__
    // The sanitizer keeps freed memory in quarantine; its leak check at the
    // exit speaks for that build.
    EXPECT_LT(cgitest::CurrentFastCgiProcess()->ResidentKiB() - warm, 1024) << warm;
#endif
}

}  // namespace
