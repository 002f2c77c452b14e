// Hostile basket requests against the built program: rows of other
// visitors, SQL metacharacters in every value the basket actions take, and
// many requests of one visitor at the same moment.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "shop_fixture.h"

namespace {

using shoptest::Url;

class HostileBasket : public shoptest::ShopTest {
protected:
    void SetUp() override {
        ShopTest::SetUp();
        ASSERT_EQ(Act("victim", "Action=addbasket&prod_no=P1"), "ok");
        m_victimRow = Value("SELECT RECNO FROM basket WHERE TRACKING='victim' AND PROD_NO='P1'");
        m_victimBefore = VictimRows();
    }

    // Everything of the victim's basket, prices included.
    std::vector<std::string> VictimRows() const {
        return Rows("SELECT * FROM basket WHERE TRACKING='victim' ORDER BY RECNO");
    }

    std::string m_victimRow;
    std::vector<std::string> m_victimBefore;
};

TEST_F(HostileBasket, AnotherVisitorsRowStaysAsItIs) {
    for (const char* amount : {"0", "5", "-1"}) {
        EXPECT_EQ(Act("intruder", "Action=editbasket&recno=" + m_victimRow + "&amount=" + amount),
                  "fail:")
            << amount;
    }
    EXPECT_EQ(VictimRows(), m_victimBefore);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM basket WHERE TRACKING='intruder'"), "0");
}

// A customer's row is no one else's either, not even on the same tracking
// id after a logout.
TEST_F(HostileBasket, LoggedInCustomersRowIsNotTheAnonymousVisitsRow) {
    ASSERT_EQ(Act("novat", "Action=addbasket&prod_no=P2"), "ok");
    const std::string row = Value("SELECT RECNO FROM basket WHERE USER=7 AND PROD_NO='P2'");
    Sql("UPDATE tracking SET USER=0 WHERE TRACKING='novat'");
    EXPECT_EQ(Act("novat", "Action=editbasket&recno=" + row + "&amount=0"), "fail:");
    EXPECT_EQ(Value("SELECT AMOUNT FROM basket WHERE RECNO=" + row), "1");
}

const char* const kSqlPayloads[] = {
    "P1' OR '1'='1",   "P1'; DELETE FROM basket; --", "P1\\' OR 1=1 #",
    "P1\" OR \"\"=\"", "P1%' AND SLEEP(1) AND '%'='",
};

TEST_F(HostileBasket, ArticleNumbersAreTexts) {
    for (const char* payload : kSqlPayloads) {
        EXPECT_EQ(Act("intruder", "Action=addbasket&prod_no=" + Url(payload)), "fail:") << payload;
    }
    EXPECT_EQ(Value("SELECT COUNT(*) FROM basket WHERE TRACKING='intruder'"), "0");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM product"), "3");
    EXPECT_EQ(VictimRows(), m_victimBefore);
}

// A colour or size is stored as written and finds its own row again.
TEST_F(HostileBasket, ColoursAndSizesAreTexts) {
    for (const char* name : {"COLOR", "SIZE"}) {
        for (const char* payload : kSqlPayloads) {
            SCOPED_TRACE(std::string(name) + " " + payload);
            Sql("DELETE FROM basket WHERE TRACKING='intruder'");
            const std::string query =
                "Action=addbasket&prod_no=P1&" + std::string(name) + "=" + Url(payload);
            ASSERT_EQ(Act("intruder", query), "ok");
            ASSERT_EQ(Act("intruder", query), "ok");
            EXPECT_EQ(Basket("intruder", std::string(name) + ", AMOUNT"),
                      std::vector<std::string>{std::string(payload) + "|2"});
        }
    }
    EXPECT_EQ(VictimRows(), m_victimBefore);
}

// Neither a row number nor an amount that is not a plain whole number
// changes anything.
TEST_F(HostileBasket, RowNumbersAndAmountsAreWholeNumbers) {
    const std::vector<std::string> rows = {m_victimRow + " OR 1=1",
                                           m_victimRow + ";DELETE FROM basket",
                                           "0x1",
                                           "1e0",
                                           m_victimRow + ".0",
                                           "",
                                           "99999999999"};
    const std::vector<std::string> amounts = {
        "0 OR 1=1", "5;DELETE FROM basket", "1e3", "2.5", "0x10", "", "99999999999", "-"};
    for (const std::string& row : rows) {
        EXPECT_EQ(Act("victim", "Action=editbasket&recno=" + Url(row) + "&amount=0"), "fail:")
            << row;
    }
    for (const std::string& amount : amounts) {
        EXPECT_EQ(
            Act("victim", "Action=editbasket&recno=" + m_victimRow + "&amount=" + Url(amount)),
            "fail:")
            << amount;
    }
    EXPECT_EQ(VictimRows(), m_victimBefore);
}

TEST_F(HostileBasket, OrderChoicesAreWholeNumbers) {
    for (const char* value : {"2 OR 1=1", "2;DELETE FROM basket", "0x2", "2.0"}) {
        ASSERT_EQ(Act("victim", "Action=editorder&delivery=" + Url(value)), "ok") << value;
        ASSERT_EQ(Act("victim", "Action=editorder&payment=" + Url(value)), "ok") << value;
    }
    EXPECT_EQ(VictimRows(), m_victimBefore);
}

// Eight clients add the same article for the same visitor at once, a fixed
// number of times each; the basket ends with one row counting every add,
// and one delivery and one payment row.
TEST_F(HostileBasket, ConcurrentAddsEndInOneRow) {
    constexpr int kClients = 8;
    constexpr int kAdds = 6;
    // The visit's tracking row exists before the crowd arrives.
    ASSERT_EQ(Visit("crowd", "Response=ok.htm"), "ok");
    std::atomic<int> failed{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&] {
            for (int n = 0; n < kAdds; ++n) {
                if (Act("crowd", "Action=addbasket&prod_no=P2") != "ok") failed++;
            }
        });
    }
    for (std::thread& client : clients) client.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(Basket("crowd", "PROD_NO, AMOUNT"),
              std::vector<std::string>{"P2|" + std::to_string(kClients * kAdds)});
    EXPECT_EQ(Basket("crowd", "ENTRYTYPE", "DELIVERY").size(), 1u);
    EXPECT_EQ(Basket("crowd", "ENTRYTYPE", "PAYMENT").size(), 1u);
}

// A login in the middle of adds moves and folds the basket in the visitor's
// transaction: no add answered as done is lost or counted twice, and no
// article has two rows in one basket. An add that began before the login
// and comes to its change after it finds the visit renamed: it is refused,
// not stored in a basket of the old id that no visitor sees any more.
TEST_F(HostileBasket, LoginAmidAddsLosesNoAdd) {
    constexpr int kClients = 4;
    constexpr int kAdds = 5;
    ASSERT_EQ(Visit("race", "Response=ok.htm"), "ok");
    std::atomic<int> done{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&] {
            for (int n = 0; n < kAdds; ++n) {
                if (Act("race", "Action=addbasket&prod_no=P2") == "ok") done++;
            }
        });
    }
    const std::string login = Act("race", "Action=login&email=swiss@shop.test&password=secret");
    for (std::thread& client : clients) client.join();
    EXPECT_EQ(login, "ok");
    EXPECT_GT(done, 0);
    EXPECT_EQ(Value("SELECT SUM(AMOUNT) FROM basket WHERE PROD_NO='P2'"), std::to_string(done));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM (SELECT 1 FROM basket WHERE ENTRYTYPE='PRODUCT' GROUP "
                    "BY TRACKING, USER, PROD_NO HAVING COUNT(*) > 1) twice"),
              "0");
}

}  // namespace
