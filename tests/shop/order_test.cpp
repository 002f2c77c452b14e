// Orders through the built program against the private test server and a
// mail sink on loopback: what a customer's sendorder leaves in the order
// tables, the basket and the mailboxes, and what it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "mail/smtp_sink.h"
#include "shop_fixture.h"

namespace {

// The order lines as the tests compare them.
constexpr const char* kLineColumns =
    "ENTRYTYPE, PROD_NO, CAPTION, AMOUNT, PRICE, NETTO, BRUTTO, TAX";

class ShopOrders : public shoptest::ShopTest {
protected:
    static void SetUpTestSuite() { s_sink = std::make_unique<SmtpSink>(); }
    static void TearDownTestSuite() { s_sink.reset(); }

    // A German customer (user 8, visit "hans") beside the fixture's Swiss one.
    void SetUp() override {
        ShopTest::SetUp();
        LoadDemoTable("orderid");
        LoadDemoTable("orditems");
        AddCustomer(8, "hans");
        Configure("MAILSERVER = " + s_sink->Server() + "\nORDERADDRESS = orders@shop.test\n");
        WriteTemplate("ordered.htm", "order -ORDERID- -ERRORMSG-");
        WriteTemplate("confirm.txt",
                      "Order -ORDERID-\n<!---startlist--->-AMOUNT- x -CAPTION-: -BRUTTO-\n"
                      "<!---endlist--->");
    }

    void AddCustomer(int user, const std::string& visit) {
        Sql("INSERT INTO user SET USER=" + std::to_string(user) + ", LOGIN='" + visit +
            "', EMAIL='" + visit + "@shop.test', PASSWORD='pw', COUNTRY=49");
        Sql("INSERT INTO tracking SET TRACKING='" + visit + "', USER=" + std::to_string(user) +
            ", DATE=UNIX_TIMESTAMP()");
    }

    // Orders on, with the case's lines of section EMAIL.
    void Configure(const std::string& email) {
        WriteShopIni(
            "[ENVIRONMENT]\nORDERS = 1\n"
            "[SCOPE]\nmine = USER = -USER-\n"
            "[EMAIL]\nFROMADDRESS = shop@shop.test\nORDERMAILBODY = confirm.txt\n" +
            email +
            "[eng]\nMSG_NO_USER = Please log in\nMSG_BASKET_EMPTY = Basket empty\n"
            "MSG_PRICES_CHANGED = Prices changed\nMSG_NO_DELIVERY = No delivery\n"
            "MSG_ORDER_FAILED = Order failed\nMSG_ORDER_MAIL_FAILED = Mail failed\n");
    }

    // P1 twice and P2 once, with delivery and payment as the order page
    // shows them.
    void Fill(const std::string& visit) {
        for (const char* article : {"P1", "P1", "P2"})
            ASSERT_EQ(Act(visit, std::string("Action=addbasket&prod_no=") + article), "ok");
        ASSERT_EQ(Act(visit, "Action=showorder"), "ok");
    }

    std::string Order(const std::string& visit) const {
        return Visit(visit, "Action=sendorder&Response=ordered.htm&FAILRESPONSE=fail.htm");
    }

    std::vector<std::string> BasketLines(const std::string& visit) const {
        return Rows(std::string("SELECT ") + kLineColumns + " FROM basket WHERE TRACKING='" +
                    visit + "' ORDER BY RECNO");
    }

    std::vector<std::string> OrderLines(const std::string& order) const {
        return Rows(std::string("SELECT ") + kLineColumns +
                    " FROM orditems WHERE ORDERID=" + order + " ORDER BY RECNO");
    }

    // The message as stored, with its line ends as "\n".
    static std::string Mail(const std::string& base) {
        std::string text = TempDir::Read(base + ".eml");
        text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
        return text;
    }

    static std::unique_ptr<SmtpSink> s_sink;
};

std::unique_ptr<SmtpSink> ShopOrders::s_sink;

// The order row holds the customer's choices and the basket's gross total
// with delivery; its lines are the basket's; the basket is empty after it;
// the customer and the shop get the confirmation with the lines.
TEST_F(ShopOrders, OrderHoldsTheBasketAndEmptiesIt) {
    Fill("hans");
    const std::vector<std::string> lines = BasketLines("hans");
    ASSERT_EQ(Value("SELECT SUM(BRUTTO) FROM basket WHERE TRACKING='hans'"), "33.90");
    const std::string mail = s_sink->NextMail();
    const std::string page = Order("hans");
    const std::string number = Value("SELECT MAX(ORDERID) FROM orderid");
    EXPECT_EQ(page, "order " + number + " ");
    EXPECT_EQ(Rows("SELECT ORDERID, USER, PAYMENT, DELIVERY, ORDSTATE, PRICE FROM orderid"),
              std::vector<std::string>{number + "|8|11|1|1|33.90"});
    EXPECT_EQ(OrderLines(number), lines);
    EXPECT_TRUE(BasketLines("hans").empty());

    ASSERT_TRUE(SmtpSink::WaitForFile(mail + ".done"));
    EXPECT_EQ(TempDir::Read(mail + ".env"), "shop@shop.test\nhans@shop.test\n");
    const std::string text = "Order " + number +
                             "\n2 x Green tea: 23.20\n1 x Black tea: 5.80\n1 x Parcel: 4.90\n"
                             "1 x Invoice: 0.00\n";
    EXPECT_NE(Mail(mail).find(text), std::string::npos) << Mail(mail);
    const size_t digits = mail.rfind("mail") + 4;
    const std::string shop =
        mail.substr(0, digits) + std::to_string(std::stoi(mail.substr(digits)) + 1);
    ASSERT_TRUE(SmtpSink::WaitForFile(shop + ".done"));
    EXPECT_EQ(TempDir::Read(shop + ".env"), "shop@shop.test\norders@shop.test\n");
    EXPECT_NE(Mail(shop).find(text), std::string::npos);
}

// Each case places nothing and leaves the basket as it was.
TEST_F(ShopOrders, RefusedOrdersPlaceNothing) {
    const struct {
        const char* name;
        const char* visit;
        const char* change;  // SQL between the order page and the order
        const char* expected;
        bool keepsBasket;  // false: the basket was priced again
    } cases[] = {
        {"not logged in", "anon", "", "fail:Please log in", true},
        {"empty basket", "hans", "DELETE FROM basket WHERE TRACKING='hans'", "fail:Basket empty",
         true},
        {"delivery of another country", "hans",
         "UPDATE basket SET PROD_NO='3' WHERE TRACKING='hans' AND ENTRYTYPE='DELIVERY'",
         "fail:No delivery", true},
        {"payment of another country", "hans",
         "UPDATE basket SET PROD_NO='13' WHERE TRACKING='hans' AND ENTRYTYPE='PAYMENT'",
         "fail:No delivery", true},
        {"changed price", "hans", "UPDATE product SET PRICE_RECM=12.00 WHERE PROD_NO='P1'",
         "fail:Prices changed", false},
        {"a failing step", "hans", "ALTER TABLE orditems DROP CARGO", "fail:Order failed", true},
        {"no delivery for the country", "hans", "DELETE FROM delivery WHERE DELIVERY<>3",
         "fail:No delivery", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoadDemoTable("orditems");
        Sql("DELETE FROM basket");
        Fill(c.visit);
        if (*c.change != '\0') Sql(c.change);
        const std::vector<std::string> before = Rows("SELECT * FROM basket ORDER BY RECNO");
        EXPECT_EQ(Order(c.visit), c.expected);
        EXPECT_EQ(Value("SELECT COUNT(*) FROM orderid"), "0");
        EXPECT_EQ(Value("SELECT COUNT(*) FROM orditems"), "0");
        if (c.keepsBasket) {
            EXPECT_EQ(Rows("SELECT * FROM basket ORDER BY RECNO"), before);
        }
    }
}

// The order page shown again after a price change holds the new prices; the
// next order takes them.
TEST_F(ShopOrders, AfterAPriceChangeTheNextOrderHasTheNewPrices) {
    Fill("hans");
    Sql("UPDATE product SET PRICE_RECM=12.00 WHERE PROD_NO='P1'");
    ASSERT_EQ(Order("hans"), "fail:Prices changed");
    EXPECT_EQ(Value("SELECT SUM(BRUTTO) FROM basket WHERE TRACKING='hans'"), "34.70");
    const std::string page = Order("hans");
    EXPECT_EQ(page, "order " + Value("SELECT MAX(ORDERID) FROM orderid") + " ");
    EXPECT_EQ(Value("SELECT PRICE FROM orderid"), "34.70");
}

// A row left open for more than a day is taken for the next order.
TEST_F(ShopOrders, AnOrderRowLeftOpenIsReused) {
    Sql("INSERT INTO orderid SET ORDERID=40, DATE=UNIX_TIMESTAMP()-2*86400, ORDSTATE=0");
    Sql("INSERT INTO orderid SET ORDERID=41, DATE=UNIX_TIMESTAMP(), ORDSTATE=0");
    Fill("hans");
    EXPECT_EQ(Order("hans"), "order 40 ");
    EXPECT_EQ(Rows("SELECT ORDERID, USER, ORDSTATE, PRICE FROM orderid ORDER BY ORDERID"),
              (std::vector<std::string>{"40|8|1|33.90", "41|0|0|0.00"}));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM orditems WHERE ORDERID=40"), "4");
}

// A double click, or eight: one order, and the basket is empty for the rest.
TEST_F(ShopOrders, ConcurrentOrdersOfOneVisitorPlaceOne) {
    Fill("hans");
    std::vector<std::string> pages(8);
    std::vector<std::thread> clients;
    for (std::string& page : pages) clients.emplace_back([&] { page = Order("hans"); });
    for (std::thread& client : clients) client.join();
    const std::multiset<std::string> answers(pages.begin(), pages.end());
    const std::string number = Value("SELECT MAX(ORDERID) FROM orderid");
    EXPECT_EQ(answers.count("order " + number + " "), 1u);
    EXPECT_EQ(answers.count("fail:Basket empty"), 7u);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM orderid"), "1");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM orditems WHERE ORDERID=" + number), "4");
}

// Eight customers at once: each gets an order of their own with their lines.
TEST_F(ShopOrders, ConcurrentCustomersGetTheirOwnOrders) {
    std::vector<std::string> visits;
    for (int user = 101; user <= 108; ++user) {
        visits.push_back("c" + std::to_string(user));
        AddCustomer(user, visits.back());
        Fill(visits.back());
    }
    std::vector<std::string> pages(visits.size());
    std::vector<std::thread> clients;
    for (size_t i = 0; i < visits.size(); ++i)
        clients.emplace_back([&, i] { pages[i] = Order(visits[i]); });
    for (std::thread& client : clients) client.join();
    std::set<std::string> numbers;
    for (size_t i = 0; i < visits.size(); ++i) {
        SCOPED_TRACE(visits[i]);
        const std::string user = visits[i].substr(1);
        const std::string number = Value("SELECT ORDERID FROM orderid WHERE USER=" + user);
        EXPECT_EQ(pages[i], "order " + number + " ");
        EXPECT_EQ(
            Value("SELECT COUNT(*) FROM orditems WHERE USER=" + user + " AND ORDERID=" + number),
            "4");
        numbers.insert(number);
    }
    EXPECT_EQ(numbers.size(), visits.size());
    EXPECT_EQ(Value("SELECT COUNT(*) FROM orditems"), "32");
}

// A confirmation that cannot be sent leaves the order standing and says so.
TEST_F(ShopOrders, UnsentMailKeepsTheOrder) {
    Configure("MAILSERVER = 127.0.0.1:1\n");
    Fill("hans");
    const std::string page = Order("hans");
    EXPECT_EQ(page, "order " + Value("SELECT MAX(ORDERID) FROM orderid") + " Mail failed");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM orderid WHERE ORDSTATE=1"), "1");
    EXPECT_TRUE(BasketLines("hans").empty());
}

// Order lines are private: a customer sees their own through a named scope,
// and a request naming the table without one sees none.
TEST_F(ShopOrders, CustomersSeeOnlyTheirOwnOrderLines) {
    AddCustomer(9, "eve");
    for (const char* visit : {"hans", "eve"}) {
        Fill(visit);
        ASSERT_NE(Order(visit).find("order "), std::string::npos);
    }
    WriteTemplate("lines.htm", "<!---startlist--->-USER-:-PROD_NO- <!---endlist--->");
    EXPECT_EQ(Visit("hans", "SELECT=orditems&SCOPE=mine&Response=lines.htm"),
              "8:P1 8:1 8:11 8:P2 ");
    for (const std::string scope : {"", "USER%3D9", "USER%3C%3E0"})
        EXPECT_EQ(Visit("hans", "SELECT=orditems&SCOPE=" + scope +
                                    "&Response=lines.htm&FAILRESPONSE=fail.htm"),
                  "fail:Nothing found")
            << scope;
}

}  // namespace
