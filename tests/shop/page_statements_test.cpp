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

// A change that ends with pricing the delivery row knows the basket's
// totals from what it read and wrote; one that writes the payment row
// after it (a new basket) reads them again. The delivery is free from a
// value of 50.00.
TEST_F(PageStatements, BasketTotalsFollowAChangeOfTheRequest) {
    const struct {
        const char* visitor;
        const char* article;
        const char* gross;
        int reads;  // of the basket's gross after the change
    } cases[] = {
        {"view", "P2", "22.30", 0},  // 11.60 + 5.80 + 4.90
        {"view", "P3", "52.30", 0},  // 47.40 + 4.90
        {"view", "P3", "77.40", 0},  // 77.40, the delivery free
        {"fresh", "P2", "10.70", 1},
    };
    for (const auto& c : cases) {
        const std::string label = std::string(c.visitor) + " " + c.article;
        EXPECT_EQ(Visit(c.visitor, std::string("Action=addbasket&prod_no=") + c.article +
                                       "&Response=gross.htm"),
                  c.gross)
            << label;
        int reads = 0;
        for (const std::string& sql : Statements())
            reads += sql.rfind("SELECT CAST(IFNULL(SUM(BRUTTO), 0)", 0) == 0 ? 1 : 0;
        EXPECT_EQ(reads, c.reads) << label;
        EXPECT_EQ(Value(std::string("SELECT SUM(BRUTTO) FROM basket WHERE USER=0 AND TRACKING='") +
                        c.visitor + "'"),
                  c.gross)
            << label;
    }
}

}  // namespace
