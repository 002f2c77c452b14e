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
            "('view', 7, 'PRODUCT', 'P3', 1, 30.00), ('other', 0, 'PRODUCT', 'P2', 1, 5.80)");
    }

    // The statements of the last request that name the basket table.
    int BasketStatements() const {
        int count = 0;
        for (const std::string& sql : Statements())
            count += sql.find("basket") != std::string::npos ? 1 : 0;
        return count;
    }
};

TEST_F(PageStatements, BasketTotalsComeWithTheTrackingRow) {
    EXPECT_EQ(Visit("view", "Action=link&Response=gross.htm"), "16.50");
    EXPECT_EQ(BasketStatements(), 1);
    EXPECT_EQ(Visit("empty", "Action=link&Response=gross.htm"), "0.00");
}

TEST_F(PageStatements, BasketTotalsFollowAChangeOfTheRequest) {
    EXPECT_EQ(Visit("view", "Action=addbasket&prod_no=P2&Response=gross.htm"), "22.30");
}

}  // namespace
