// The basket, its prices and its order rows, through the built program
// against the private test server: the actions a visitor sends and the
// rows and pages that result.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "shop_fixture.h"

namespace {

using shoptest::Url;

class ShopBasket : public shoptest::ShopTest {
protected:
    // The visitor's only row of article P1 is number RECNO.
    std::string RowOf(const std::string& id, const std::string& article = "P1") const {
        // The SQL is built by pasting id and article into quotes, so both must be plain test
        // values without quotes.
        return Value("SELECT RECNO FROM basket WHERE TRACKING='" + id + "' AND PROD_NO='" +
                     article + "' AND ENTRYTYPE='PRODUCT'");
    }

    std::string SetAmount(const std::string& id, const std::string& amount,
                          const std::string& article = "P1") const {
        // RowOf runs before the request, so the row must already exist. The amount is passed
        // unchanged, which lets tests send "", "abc" or "2.5".
        return Act(id, "Action=editbasket&recno=" + RowOf(id, article) + "&amount=" + amount);
    }
};

// ---- prices ----

struct PriceCase {
    const char* name;
    // Several lines are joined with "\n" and written below a "[TAX]" header.
    const char* taxSection;  // the lines of section TAX
    const char* visitor;     // "anon" pays tax, "novat" lives where no tax is paid
    const char* price;
    // Written to product.PRICE_RECM before the article is added.
    const char* prodTax;
    // Written to product.PROD_TAX: the article's own tax value.
    const char* amount;
    // Set through editbasket after the add, which starts the row at 1.
    const char* expected;  // PRICE|TAXPRICE|NETTO|BRUTTO|TAX
};

// With 1.16 the stored 10.00 is net and the gross is 10.00 × 1.16 = 11.60; with 0.16 the stored
// 11.60 is gross and the net is 11.60 / 1.16 = 10.00. Unit rounding: 9.99 / 1.19 = 8.3949 gives
// 8.39, and × 100 gives 839.00 and a tax of 160.00. Line rounding: 999.00 / 1.19 = 839.4958 gives
// 839.50 and a tax of 159.50. With net prices, 9.99 × 1.19 = 11.8881 gives 11.89 and 999 × 1.19 =
// 1188.81. The article's 0.07 turns 10.70 into 10.00 net only while a TAX value is configured.
const PriceCase kPriceCases[] = {
    {"net prices, tax", "PRICE_RECM = 1.16", "anon", "10.00", "0", "3",
     "10.00|11.60|30.00|34.80|4.80"},
    {"gross prices, tax", "PRICE_RECM = 0.16", "anon", "11.60", "0", "3",
     "10.00|11.60|30.00|34.80|4.80"},
    {"net prices, no tax", "PRICE_RECM = 1.16", "novat", "10.00", "0", "3",
     "10.00|10.00|30.00|30.00|0.00"},
    {"gross prices, no tax", "PRICE_RECM = 0.16", "novat", "11.60", "0", "3",
     "10.00|10.00|30.00|30.00|0.00"},
    {"no tax value", "", "anon", "10.00", "0", "3", "10.00|10.00|30.00|30.00|0.00"},
    {"unit rounding by default", "PRICE_RECM = 0.19", "anon", "9.99", "0", "100",
     "8.39|9.99|839.00|999.00|160.00"},
    {"line rounding", "PRICE_RECM = 0.19\nROUNDING = line", "anon", "9.99", "0", "100",
     "8.39|9.99|839.50|999.00|159.50"},
    {"line rounding, net prices", "PRICE_RECM = 1.19\nROUNDING = line", "anon", "9.99", "0", "100",
     "9.99|11.89|999.00|1188.81|189.81"},
    {"line rounding, no tax", "PRICE_RECM = 0.19\nROUNDING = line", "novat", "9.99", "0", "100",
     "8.39|8.39|839.00|839.00|0.00"},
    {"article's own tax", "PRICE_RECM = 0.16", "anon", "10.70", "0.07", "1",
     "10.00|10.70|10.00|10.70|0.70"},
    {"article's tax needs a configured one", "", "anon", "10.70", "0.07", "1",
     "10.70|10.70|10.70|10.70|0.00"},
};

TEST_F(ShopBasket, PricesLinesInBothTaxFormsWithAndWithoutTax) {
    // Each case clears the basket and rewrites the ini before acting, so no case sees rows or
    // settings from the one before.
    for (const PriceCase& c : kPriceCases) {
        SCOPED_TRACE(c.name);
        Sql("DELETE FROM basket");
        WriteShopIni(std::string("[TAX]\n") + c.taxSection + "\n");
        Sql(std::string("UPDATE product SET PRICE_RECM=") + c.price + ", PROD_TAX=" + c.prodTax +
            " WHERE PROD_NO='P1'");
        ASSERT_EQ(Act(c.visitor, "Action=addbasket&prod_no=P1"), "ok");
        ASSERT_EQ(SetAmount(c.visitor, c.amount), "ok");
        EXPECT_EQ(Basket(c.visitor, "PRICE, TAXPRICE, NETTO, BRUTTO, TAX"),
                  std::vector<std::string>{c.expected});
    }
}

// ---- adding and changing ----

TEST_F(ShopBasket, AddingCountsPerArticleColourAndSize) {
    // An add with the same article, colour and size raises that row's amount; a different SIZE or
    // COLOR makes a new row. That gives P1 2, P1/L 2, P1/red/L 1 and P2 1.
    for (const char* query : {"prod_no=P1", "prod_no=P1", "prod_no=P1&SIZE=L",
                              "prod_no=P1&SIZE=L&COLOR=red", "prod_no=P2", "prod_no=P1&SIZE=L"})
        ASSERT_EQ(Act("anon", std::string("Action=addbasket&") + query), "ok") << query;
    EXPECT_EQ(Basket("anon", "PROD_NO, CAPTION, COLOR, SIZE, AMOUNT"),
              (std::vector<std::string>{"P1|Green tea|||2", "P1|Green tea||L|2",
                                        "P1|Green tea|red|L|1", "P2|Black tea|||1"}));
}

TEST_F(ShopBasket, UnknownOrMissingArticleAddsNothing) {
    // An unknown article, an empty prod_no and a missing prod_no all answer "fail:".
    for (const char* query : {"prod_no=P9", "prod_no=", "COLOR=red"}) {
        EXPECT_EQ(Act("anon", std::string("Action=addbasket&") + query), "fail:") << query;
    }
    // The count covers every entry type, so a refused add creates no delivery or payment rows
    // either.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM basket"), "0");
}

TEST_F(ShopBasket, ChangingAmountsRefreshesDeliveryAndPayment) {
    // A tax value of 0 makes gross equal net, so BRUTTO is simply the amount times 30.00.
    WriteShopIni("[TAX]\nPRICE_RECM = 0\n");
    Sql("UPDATE product SET PRICE_RECM=30.00 WHERE PROD_NO='P1'");
    ASSERT_EQ(Act("anon", "Action=addbasket&prod_no=P1"), "ok");
    EXPECT_EQ(Basket("anon", "PROD_NO, CAPTION, BRUTTO", "DELIVERY"),
              std::vector<std::string>{"1|Parcel|4.90"});
    EXPECT_EQ(Basket("anon", "PROD_NO, CAPTION, BRUTTO", "PAYMENT"),
              std::vector<std::string>{"11|Invoice|0.00"});

    ASSERT_EQ(SetAmount("anon", "2"), "ok");
    EXPECT_EQ(Basket("anon", "AMOUNT, BRUTTO"), std::vector<std::string>{"2|60.00"});
    // At 60.00 the parcel costs nothing, while at 30.00 it cost 4.90, so the default free
    // threshold lies above 30.00 and at or below 60.00.
    EXPECT_EQ(Basket("anon", "PROD_NO, BRUTTO", "DELIVERY"), std::vector<std::string>{"1|0.00"});

    ASSERT_EQ(SetAmount("anon", "0"), "ok");
    // An amount of 0 removes the product row, while the delivery row returns to 4.90 and the
    // payment row stays.
    EXPECT_TRUE(Basket("anon", "AMOUNT").empty());
    EXPECT_EQ(Basket("anon", "PROD_NO, BRUTTO", "DELIVERY"), std::vector<std::string>{"1|4.90"});
    EXPECT_EQ(Basket("anon", "PROD_NO", "PAYMENT"), std::vector<std::string>{"11"});
}

// Every row keeps an amount from 1 to MAXAMOUNT and the prices of that
// amount: a refused amount leaves the row as it was, also when the total
// would not fit the price columns.
// Another connection holds the basket row the change waits for, then waits
// for the visitor's tracking row that the change holds: a deadlock. The
// other side has changed more rows, so the server ends the visitor's change;
// it runs again once the other side committed, and its amount stands.
TEST_F(ShopBasket, ChangeEndedByADeadlockRunsAgain) {
    ASSERT_EQ(Act("race", "Action=addbasket&prod_no=P1"), "ok");
    const std::string row = RowOf("race");
    // The temporary table is visible only to this connection. Its 200 inserted rows make this side
    // the one with more changed rows, so the server picks the visitor's transaction as the
    // deadlock victim.
    Sql("CREATE TEMPORARY TABLE ballast (N INT PRIMARY KEY) ENGINE=InnoDB");
    Sql("START TRANSACTION");
    Sql("INSERT INTO ballast SELECT SEQ FROM seq_1_to_200");
    // This lock makes the visitor's change wait.
    Sql("SELECT AMOUNT FROM basket WHERE RECNO=" + row + " FOR UPDATE");
    std::string answer;
    std::thread change(
        [&] { answer = Act("race", "Action=editbasket&recno=" + row + "&amount=4"); });
    // Polls for up to 200 × 50 ms until the change is seen waiting. If it never is, the test goes
    // on anyway and the later checks decide.
    for (int tries = 0; tries < 200 && Value("SELECT COUNT(*) FROM information_schema.INNODB_TRX "
                                             "WHERE TRX_STATE = 'LOCK WAIT'") != "1";
         ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The change holds this row, so this update closes the cycle: each side now waits for the
    // other.
    Sql("UPDATE tracking SET DATE = DATE + 5 WHERE TRACKING = 'race'");
    Sql("COMMIT");
    // After the join, answer is set, because the thread's write happens before join returns.
    change.join();
    EXPECT_EQ(answer, "ok");
    EXPECT_EQ(Basket("race", "AMOUNT"), std::vector<std::string>{"4"});
    // The retry after error 1213 is logged as attempt 1 of 3.
    EXPECT_TRUE(Logged("Transaction failed with error 1213, attempt 1 of 3"));
}

TEST_F(ShopBasket, AmountsOutsideTheLimitLeaveTheRowAsItWas) {
    // 1.19 marks net prices, so NETTO = ROUND(AMOUNT × PRICE, 2) holds for product rows, as the
    // check at the end of the loop expects.
    WriteShopIni("[TAX]\nPRICE_RECM = 1.19\n");
    const struct {
        const char* amount;
        const char* price;
        const char* expected;  // "ok" or "fail:"
    } cases[] = {
        {"9999", "10.00", "ok"},
        {"-4", "10.00", "fail:"},
        {"10000", "10.00", "fail:"},
        {"100000000", "10.00", "fail:"},
        {"2147483647", "10.00", "fail:"},
        // 9999 x 99999999.99 does not fit the basket's price columns.
        {"9999", "99999999.99", "fail:"},
    };
    // 9999 is accepted and 10000 is refused; -4, 100000000 and 2147483647 are refused too. 9999 ×
    // 99999999.99 is about 10^12 and is refused as well.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.amount) + " at " + c.price);
        Sql("DELETE FROM basket");
        // The add runs at 10.00 so that it succeeds; only the following amount change meets the
        // case's price.
        Sql("UPDATE product SET PRICE_RECM=10.00 WHERE PROD_NO='P1'");
        ASSERT_EQ(Act("anon", "Action=addbasket&prod_no=P1"), "ok");
        // All columns are kept, so a refused change must leave every field as it was.
        const std::vector<std::string> before = Basket("anon", "*");
        Sql(std::string("UPDATE product SET PRICE_RECM=") + c.price + " WHERE PROD_NO='P1'");
        EXPECT_EQ(SetAmount("anon", c.amount), c.expected);
        if (std::string(c.expected) != "ok") {
            EXPECT_EQ(Basket("anon", "*"), before);
        }
        // The invariant is checked after every case, accepted ones included: each product row has
        // an amount from 1 to 9999 and a NETTO equal to its rounded amount times price.
        EXPECT_EQ(Value("SELECT COUNT(*) FROM basket WHERE ENTRYTYPE='PRODUCT' AND "
                        "(AMOUNT < 1 OR AMOUNT > 9999 OR ROUND(AMOUNT * PRICE, 2) <> NETTO)"),
                  "0");
    }
}

// Adding stops at the largest amount; a full basket takes no new article.
TEST_F(ShopBasket, AddingStopsAtTheLimits) {
    WriteShopIni("[SECURITY]\nMAXAMOUNT = 2\nMAXBASKETROWS = 2\n");
    for (const char* article : {"P1", "P1", "P2"})
        ASSERT_EQ(Act("anon", std::string("Action=addbasket&prod_no=") + article), "ok");
    // P1 already holds 2, the MAXAMOUNT, so a third add is refused.
    EXPECT_EQ(Act("anon", "Action=addbasket&prod_no=P1"), "fail:");
    // Two product rows already exist, so a new article is refused.
    EXPECT_EQ(Act("anon", "Action=addbasket&prod_no=P3"), "fail:");
    // 23.20 is 2 × 11.60; the refused adds left both rows unchanged.
    EXPECT_EQ(Basket("anon", "PROD_NO, AMOUNT, NETTO"),
              (std::vector<std::string>{"P1|2|23.20", "P2|1|5.80"}));
}

// An amount that is no whole number changes nothing, and the page says why.
TEST_F(ShopBasket, InvalidAmountIsNamed) {
    // The page text for a refused amount comes from MSG_INVALID_AMOUNT in section [eng] and
    // follows "fail:" in the answer.
    WriteShopIni("[eng]\nMSG_INVALID_AMOUNT = not an amount\n");
    ASSERT_EQ(Act("anon", "Action=addbasket&prod_no=P1"), "ok");
    for (const char* amount : {"abc", "", "2.5"})
        EXPECT_EQ(SetAmount("anon", amount), "fail:not an amount") << amount;
    EXPECT_EQ(Basket("anon", "AMOUNT"), std::vector<std::string>{"1"});
}

TEST_F(ShopBasket, ClearingEmptiesOnlyTheVisitorsBasket) {
    for (const char* id : {"anon", "other"}) {
        ASSERT_EQ(Act(id, "Action=addbasket&prod_no=P1"), "ok");
        ASSERT_EQ(Act(id, "Action=addbasket&prod_no=P2"), "ok");
    }
    ASSERT_EQ(Act("anon", "Action=clearbasket"), "ok");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM basket WHERE TRACKING='anon'"), "0");
    // The count is 4, not 2, because it takes every entry type of "other", not just its two
    // articles.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM basket WHERE TRACKING='other'"), "4");
}

// ---- delivery and payment ----

struct ThresholdCase {
    const char* name;
    const char* price;     // one article: the basket value
    const char* free;      // deliv_free of the delivery
    // Compared as text: "0.00" when delivery is free.
    const char* expected;  // the delivery row's BRUTTO
};

// The threshold counts inclusively: exactly 100.00 at 100 is free. A threshold of 0 makes every
// basket free.
const ThresholdCase kThresholds[] = {
    {"below", "99.00", "100", "4.90"},
    {"at", "100.00", "100", "0.00"},
    {"above", "100.01", "100", "0.00"},
    {"threshold 0: always free", "1.00", "0", "0.00"},
};

TEST_F(ShopBasket, DeliveryIsFreeFromItsThreshold) {
    // Without tax, the basket value equals the one article's price.
    WriteShopIni("[TAX]\nPRICE_RECM = 0\n");
    for (const ThresholdCase& c : kThresholds) {
        SCOPED_TRACE(c.name);
        Sql("DELETE FROM basket");
        Sql(std::string("UPDATE delivery SET deliv_free=") + c.free + " WHERE DELIVERY=1");
        Sql(std::string("UPDATE product SET PRICE_RECM=") + c.price + " WHERE PROD_NO='P1'");
        ASSERT_EQ(Act("anon", "Action=addbasket&prod_no=P1"), "ok");
        EXPECT_EQ(Basket("anon", "BRUTTO", "DELIVERY"), std::vector<std::string>{c.expected});
    }
}

TEST_F(ShopBasket, DeliveryChargeTakesTheVisitorsTax) {
    // The 4.90 charge is taken as net for a visitor who pays tax: 4.90 × 1.19 = 5.831 gives 5.83,
    // with a tax of 0.93.
    WriteShopIni("[TAX]\nPRICE_RECM = 1.19\n");
    ASSERT_EQ(Act("anon", "Action=addbasket&prod_no=P2"), "ok");
    EXPECT_EQ(Basket("anon", "PRICE, TAXPRICE, NETTO, BRUTTO, TAX", "DELIVERY"),
              std::vector<std::string>{"4.90|5.83|4.90|5.83|0.93"});
}

TEST_F(ShopBasket, CashDeliveryBringsCashPayment) {
    WriteTemplate("order.htm",
                  "cash=-CASHPAYMENT- payment=-PAYMENT- "
                  "<!---if(cashpayment)--->collects<!---else(cashpayment)--->invoices"
                  "<!---endif(cashpayment)--->");
    // The delivery and payment rows exist before any article is added; the defaults are 1 and 11,
    // and the cash flag is F.
    EXPECT_EQ(Visit("anon", "Action=showorder&Response=order.htm"), "cash=F payment=11 invoices");
    // Choosing delivery 2 also switches the payment to 12 and sets the cash flag, so the
    // template's cashpayment branch shows.
    EXPECT_EQ(Visit("anon", "Action=editorder&delivery=2&Response=order.htm"),
              "cash=T payment=12 collects");
    EXPECT_EQ(Basket("anon", "PROD_NO, CAPTION", "DELIVERY"),
              std::vector<std::string>{"2|Cash on delivery"});
    EXPECT_EQ(Basket("anon", "PROD_NO, CAPTION", "PAYMENT"), std::vector<std::string>{"12|Cash"});
    // Back to a delivery that does not collect cash: the cash payment goes.
    ASSERT_EQ(Act("anon", "Action=editorder&delivery=1"), "ok");
    EXPECT_EQ(Basket("anon", "PROD_NO", "PAYMENT"), std::vector<std::string>{"11"});
}

TEST_F(ShopBasket, ChoosingPaymentAloneKeepsIt) {
    ASSERT_EQ(Act("anon", "Action=showorder"), "ok");
    // With payment alone, the cash payment is kept for now beside delivery 1.
    ASSERT_EQ(Act("anon", "Action=editorder&payment=12"), "ok");
    EXPECT_EQ(Basket("anon", "PROD_NO, CAPTION", "PAYMENT"), std::vector<std::string>{"12|Cash"});
    // The next refresh finds a cash payment beside a delivery without cash.
    ASSERT_EQ(Act("anon", "Action=editpayment"), "ok");
    EXPECT_EQ(Basket("anon", "PROD_NO", "PAYMENT"), std::vector<std::string>{"11"});
}

TEST_F(ShopBasket, CargoNoteChangesOnlyTheNote) {
    ASSERT_EQ(Act("anon", "Action=showorder"), "ok");
    // Url encodes the spaces. The delivery and payment given in the same request are ignored once
    // a cargo note is present: the rows stay at 1 and 11.
    ASSERT_EQ(Act("anon", "Action=editorder&cargo=" + Url("Leave it at the door") +
                              "&payment=12&delivery=2"),
              "ok");
    EXPECT_EQ(Basket("anon", "PROD_NO, CARGO", "DELIVERY"),
              std::vector<std::string>{"1|Leave it at the door"});
    EXPECT_EQ(Basket("anon", "PROD_NO", "PAYMENT"), std::vector<std::string>{"11"});
}

struct CountryCase {
    // Written as "country" in section [ENVIRONMENT].
    const char* country;  // ENVIRONMENT "country"
    const char* delivery;
    const char* payment;
};

TEST_F(ShopBasket, AnonymousVisitorGetsTheDefaultsOfTheShopsCountry) {
    const CountryCase cases[] = {
        {"0049", "1|Parcel", "11|Invoice"},
        {"0041", "3|Express", "13|Card"},
        // Nothing is offered there: method 1 stands in, and where there is
        // none the row keeps the default texts.
        {"0033", "1|Parcel", "PAYMENT103|Bahrzahlung"},
    };
    for (const CountryCase& c : cases) {
        SCOPED_TRACE(c.country);
        Sql("DELETE FROM basket");
        WriteShopIni(std::string("[ENVIRONMENT]\ncountry = ") + c.country + "\n");
        // Only a non-empty answer is required, since not every country gives "ok".
        ASSERT_NE(Act("anon", "Action=showorder"), "");
        EXPECT_EQ(Basket("anon", "PROD_NO, CAPTION", "DELIVERY"),
                  std::vector<std::string>{c.delivery});
        EXPECT_EQ(Basket("anon", "PROD_NO, CAPTION", "PAYMENT"),
                  std::vector<std::string>{c.payment});
    }
}

TEST_F(ShopBasket, CustomerGetsTheDefaultsOfOwnCountry) {
    ASSERT_EQ(Act("novat", "Action=showorder"), "ok");
    // Both rows carry the customer's USER 7 and the methods 3 and 13, the same defaults as country
    // 0041 above.
    EXPECT_EQ(Basket("novat", "PROD_NO, USER", "DELIVERY"), std::vector<std::string>{"3|7"});
    EXPECT_EQ(Basket("novat", "PROD_NO, USER", "PAYMENT"), std::vector<std::string>{"13|7"});
}

// Methods are chosen from those of the visitor's country: the active
// address's, else the profile's. A refused choice changes nothing.
TEST_F(ShopBasket, MethodsOfAnotherCountryAreRefused) {
    ASSERT_EQ(Act("anon", "Action=addbasket&prod_no=P1"), "ok");
    ASSERT_EQ(Act("novat", "Action=addbasket&prod_no=P1"), "ok");
    // The table starts empty, so each visitor's country comes from the profile until an address is
    // inserted below.
    Sql("CREATE TABLE address (ADDRESS INT PRIMARY KEY, USER INT, COUNTRY INT)");
    const struct {
        const char* visitor;
        const char* choice;
        const char* expected;  // the answer, then DELIVERY|PAYMENT afterwards
    } cases[] = {
        {"anon", "delivery=3", "fail: 1|11"},
        {"anon", "payment=13", "fail: 1|11"},
        {"anon", "delivery=2&payment=13", "fail: 1|11"},
        {"anon", "delivery=2", "ok 2|12"},
        {"novat", "delivery=1", "fail: 3|13"},
        {"novat", "payment=11", "fail: 3|13"},
        {"novat", "delivery=3&payment=13", "ok 3|13"},
    };
    // Results carry over between rows: after "delivery=2" the anonymous visitor holds 2|12. A
    // request with one refused method changes nothing, not even the allowed part.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.visitor) + " " + c.choice);
        const std::string answer = Act(c.visitor, std::string("Action=editorder&") + c.choice);
        EXPECT_EQ(answer + " " + Basket(c.visitor, "PROD_NO", "DELIVERY")[0] + "|" +
                      Basket(c.visitor, "PROD_NO", "PAYMENT")[0],
                  c.expected);
    }
    // The Swiss customer's active address lies in Germany.
    Sql("INSERT INTO address VALUES (5, 7, 49)");
    // The customer's active address now points to country 49, so method 3 is refused and methods 1
    // and 11 are accepted.
    Sql("UPDATE user SET ADDRESS=5 WHERE USER=7");
    EXPECT_EQ(Act("novat", "Action=editorder&delivery=3"), "fail:");
    EXPECT_EQ(Act("novat", "Action=editorder&delivery=1&payment=11"), "ok");
    EXPECT_EQ(Basket("novat", "PROD_NO", "DELIVERY"), std::vector<std::string>{"1"});
}

// ---- pages ----

struct TotalsCase {
    const char* visitor;
    const char* expected;
};

// Gross prices at 16 %: P1 11.60 x 3 and P2 5.80 x 1. The TAXPRICE column
// (gross unit prices) has a tax value of its own for the marked totals.
TEST_F(ShopBasket, TotalsOverTheBasketList) {
    // Anon: P1 costs 11.60 gross and 10.00 net, and P2 costs 5.80 gross and 5.00 net, so net =
    // 30.00 + 5.00, gross = 34.80 + 5.80, and tax = 5.60. The TAXPRICE totals add one unit per
    // row: unitnet = 10.00 + 5.00, unittax = 1.60 + 0.80, and unitgross = 11.60 + 5.80.
    WriteShopIni("[TAX]\nPRICE_RECM = 0.16\nTAXPRICE = 0.16\n");
    WriteTemplate("basket.htm",
                  "<!---startlist--->-PROD_NO-x-AMOUNT- <!---endlist--->"
                  "net=-TOTAL(NETTO)- gross=-TOTAL(BRUTTO)- tax=-TOTAL(TAX)- "
                  "unitnet=-TOTAL(TAXPRICE-NETTO-)- unittax=-TOTAL(TAXPRICE-TAX-)- "
                  "unitgross=-TOTAL(TAXPRICE-BRUTTO-)- all=-TOTAL_BRUTTO-");
    const TotalsCase cases[] = {
        {"anon",
         "P1x3 P2x1 net=35.00 gross=40.60 tax=5.60 unitnet=15.00 unittax=2.40 unitgross=17.40 "
         "all=40.60"},
        {"novat",
         "P1x3 P2x1 net=35.00 gross=35.00 tax=0.00 unitnet=15.00 unittax=15.00 "
         "unitgross=15.00 all=35.00"},
    };
    for (const TotalsCase& c : cases) {
        SCOPED_TRACE(c.visitor);
        // Each visitor has a basket of its own, so the rows need no reset between cases.
        for (const char* add : {"P1", "P1", "P1", "P2"})
            ASSERT_EQ(Act(c.visitor, std::string("Action=addbasket&prod_no=") + add), "ok");
        EXPECT_EQ(Visit(c.visitor, "SELECT=mybasket&Response=basket.htm"), c.expected);
    }
}

TEST_F(ShopBasket, PricePlaceholderNamesTheCustomersPriceColumn) {
    // Every product gets 1.25 in the new column. Customer 7's PRICING names it, so -PRICE- shows
    // that column for that customer and PRICE_RECM for the anonymous visitor.
    Sql("ALTER TABLE product ADD PRICE_B2B DECIMAL(10,2) NOT NULL DEFAULT 1.25");
    Sql("UPDATE user SET PRICING='PRICE_B2B' WHERE USER=7");
    WriteTemplate("price.htm", "<!---startlist--->-PROD_NO-:-PRICE- <!---endlist--->");
    const std::string query = "SELECT=product&SCOPE=" + Url("PROD_NO='P2'") + "&Response=price.htm";
    EXPECT_EQ(Visit("anon", query), "P2:5.80 ");
    EXPECT_EQ(Visit("novat", query), "P2:1.25 ");
}

TEST_F(ShopBasket, HasFeatureCountsRowsOfTheRecordsValue) {
    Sql("CREATE TABLE orditems (ORDERID INT, PROD_NO VARCHAR(25))");
    // P1 is in two orders, P2 in one and P3 in none; the logged counts 2, 1 and 0 match.
    Sql("INSERT INTO orditems VALUES (1, 'P1'), (2, 'P1'), (2, 'P2')");
    WriteTemplate("sold.htm",
                  "<!---startlist--->-PROD_NO-:<!---if(HASFEATURE(orditems, prod_no))--->sold"
                  "<!---else(HASFEATURE(orditems, prod_no))--->none"
                  "<!---endif(HASFEATURE(orditems, prod_no))---> <!---endlist--->");
    EXPECT_EQ(Visit("anon", "SELECT=product&Response=sold.htm"), "P1:sold P2:sold P3:none ");
    for (const char* line : {"HASFEATURE(HASFEATURE(orditems, prod_no)) -> 2",
                             "HASFEATURE(HASFEATURE(orditems, prod_no)) -> 1",
                             "HASFEATURE(HASFEATURE(orditems, prod_no)) -> 0"})
        EXPECT_TRUE(Logged(line)) << line;
}

TEST_F(ShopBasket, FeatureListIncludesAFileWithItsScope) {
    // Only P2 at 5.80 falls under PRICE_RECM < 10, so the included list shows P2 but not P1.
    WriteShopIni("[SCOPE]\ncheap = PRICE_RECM < 10\n");
    WriteTemplate("cheap.inc",
                  "<!---DATABASE-product---><!---startlist--->-PROD_NO-,<!---endlist--->");
    WriteTemplate("features.htm", "[-FEATURELIST(cheap, cheap.inc)-][-FEATURELIST(nothing)-]");
    const std::string page = Visit("anon", "Response=features.htm");
    EXPECT_NE(page.find("P2,"), std::string::npos) << page;
    EXPECT_EQ(page.find("P1,"), std::string::npos) << page;
    // A FEATURELIST with one argument and an unknown scope stays in the page as literal text.
    EXPECT_NE(page.find("[-FEATURELIST(nothing)-]"), std::string::npos) << page;
}

// ---- login ----

// The customer's earlier basket holds P1 twice; the anonymous visit adds P1
// and P2. After the login one row of P1 counts 3, priced for a customer
// without tax.
TEST_F(ShopBasket, LoginFoldsEqualRowsAndPricesThemForTheCustomer) {
    WriteShopIni("[TAX]\nPRICE_RECM = 0.16\n");
    Sql("DELETE FROM tracking WHERE TRACKING='novat'");
    // The earlier row holds P1 twice at tax-inclusive prices: 23.20 is 2 × 11.60.
    Sql("INSERT INTO basket SET TRACKING='earlier', USER=7, PROD_NO='P1', AMOUNT=2, "
        "PRICE=10.00, NETTO=20.00, BRUTTO=23.20");
    ASSERT_EQ(Act("anon", "Action=addbasket&prod_no=P1"), "ok");
    ASSERT_EQ(Act("anon", "Action=addbasket&prod_no=P2"), "ok");
    ASSERT_EQ(Act("anon", "Action=login&email=swiss@shop.test&password=secret"), "ok");
    // After the login, P1's amounts 2 and 1 fold into one row of 3. Each row is priced without
    // tax: 10.00 and 5.00 are the nets of 11.60 and 5.80 at 16 %.
    EXPECT_EQ(
        Rows("SELECT PROD_NO, AMOUNT, PRICE, NETTO, BRUTTO, TAX FROM basket WHERE USER=7 "
             "AND ENTRYTYPE='PRODUCT' ORDER BY PROD_NO"),
        (std::vector<std::string>{"P1|3|10.00|30.00|30.00|0.00", "P2|1|5.00|5.00|5.00|0.00"}));
    // The folded basket takes the customer's methods 3 and 13.
    EXPECT_EQ(Rows("SELECT ENTRYTYPE, PROD_NO FROM basket WHERE USER=7 AND ENTRYTYPE<>'PRODUCT' "
                   "ORDER BY ENTRYTYPE"),
              (std::vector<std::string>{"DELIVERY|3", "PAYMENT|13"}));
    // No rows remain without a user, so the anonymous rows all passed to the customer.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM basket WHERE USER=0"), "0");
}

// Rows that a login joins keep at most the largest amount, priced for it.
TEST_F(ShopBasket, LoginFoldsWithinTheLargestAmount) {
    WriteShopIni("[SECURITY]\nMAXAMOUNT = 3\n");
    // The earlier row holds 2 and the visit adds 2, so the sum of 4 is cut down to the MAXAMOUNT
    // of 3.
    Sql("INSERT INTO basket SET TRACKING='earlier', USER=7, PROD_NO='P1', AMOUNT=2");
    for (int i = 0; i < 2; ++i) ASSERT_EQ(Act("anon", "Action=addbasket&prod_no=P1"), "ok");
    ASSERT_EQ(Act("anon", "Action=login&email=swiss@shop.test&password=secret"), "ok");
    // 34.80 is 3 × 11.60, priced for the capped amount rather than for 4.
    EXPECT_EQ(Rows("SELECT AMOUNT, NETTO FROM basket WHERE USER=7 AND ENTRYTYPE='PRODUCT'"),
              std::vector<std::string>{"3|34.80"});
}

// ---- sendorder and cashinit ----

TEST_F(ShopBasket, OrderActionsAreNotImplemented) {
    for (const char* action : {"sendorder", "cashinit"}) {
        // Both actions answer "fail:" followed by the text "Not implemented".
        EXPECT_EQ(Act("anon", std::string("Action=") + action), "fail:Not implemented") << action;
    }
}

}  // namespace
