// The statements a page view of a visitor sends: the visit's basket totals
// come with its tracking row, and stay current when the request changes the
// basket.
#include <gtest/gtest.h>

#include <string>

#include "shop_fixture.h"

namespace {

class PageStatements : public shoptest::ShopTest {
protected:
    void SetUp() override {
        ShopTest::SetUp();
        WriteTemplate("gross.htm", "-BASKET_GROSS-");
        Sql("INSERT INTO tracking SET TRACKING='view', DATE=UNIX_TIMESTAMP()");
        Sql("INSERT INTO basket (TRACKING, USER, ENTRYTYPE, PROD_NO, AMOUNT, BRUTTO) VALUES "
            "('view', 0, 'PRODUCT', 'P1', 1, 11.60), ('view', 0, 'DELIVERY', '1', 1, 4.90), "
            "('view', 0, 'PAYMENT', '11', 1, 0), "
            "('view', 7, 'PRODUCT', 'P3', 1, 30.00), ('other', 0, 'PRODUCT', 'P2', 1, 5.80)");
    }

    // The statements of the last request that name the basket table.
    int BasketStatements() const {
        int count = 0;
        for (const std::string& sql : Statements())
            count += sql.find("basket") != std::string::npos ? 1 : 0;
        return count;
    }

    // The reads of the last request that name the delivery or payment table.
    int MethodReads() const {
        int count = 0;
        for (const std::string& sql : Statements()) {
            const bool names = sql.find("delivery") != std::string::npos ||
                               sql.find("payment") != std::string::npos;
            count += sql.rfind("SELECT", 0) == 0 && names ? 1 : 0;
        }
        return count;
    }
};

TEST_F(PageStatements, BasketTotalsComeWithTheTrackingRow) {
    EXPECT_EQ(Visit("view", "Action=link&Response=gross.htm"), "16.50");
    EXPECT_EQ(BasketStatements(), 1);
    EXPECT_EQ(Visit("empty", "Action=link&Response=gross.htm"), "0.00");
}

// The delivery and payment rows that fit the visitor's country and each
// other are checked, and the delivery priced, from one read.
TEST_F(PageStatements, AChangeReadsDeliveryAndPaymentOnce) {
    EXPECT_EQ(Visit("view", "Action=addbasket&prod_no=P2&Response=gross.htm"), "22.30");
    EXPECT_EQ(MethodReads(), 1);
}

TEST_F(PageStatements, BasketTotalsFollowAChangeOfTheRequest) {
    EXPECT_EQ(Visit("view", "Action=addbasket&prod_no=P2&Response=gross.htm"), "22.30");
}

}  // namespace
