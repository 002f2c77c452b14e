// The statements a page view of a visitor sends: the visit's basket totals
// come with its tracking row, and stay current when the request changes the
// basket; the tracking row is written only when it changed or its date is no
// longer fresh; a login's statements.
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

    // The statements of the last request that start with text.
    int StatementsStarting(const std::string& text) const {
        int count = 0;
        for (const std::string& sql : Statements()) count += sql.rfind(text, 0) == 0 ? 1 : 0;
        return count;
    }

    std::string Listed() const {
        std::string list;
        for (const std::string& sql : Statements()) list += "\n  " + sql;
        return list;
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

// A tracking row that holds the visit's user, language and address is not
// written while its date is younger than a tenth of the timeout (a minute
// here); a date older or ahead by that, another address, a timed-out login
// or a user that is gone is written.
TEST_F(PageStatements, TrackingRowIsWrittenWhenItChangedOrItsDateIsOld) {
    const struct {
        const char* row;
        const char* page;
        int writes;
        size_t statements;
    } cases[] = {
        {"DATE = UNIX_TIMESTAMP()", "16.50", 0, 1},
        {"DATE = UNIX_TIMESTAMP() - 50", "16.50", 0, 1},
        {"DATE = UNIX_TIMESTAMP() - 61", "16.50", 1, 2},
        {"DATE = UNIX_TIMESTAMP() + 61", "16.50", 1, 2},
        {"DATE = UNIX_TIMESTAMP(), REMOTE_ADDR = '192.0.2.8'", "16.50", 1, 2},
        {"DATE = UNIX_TIMESTAMP(), USER = 7", "30.00", 0, 2},
        {"DATE = UNIX_TIMESTAMP() - 601, USER = 7", "16.50", 1, 4},
        {"DATE = UNIX_TIMESTAMP(), USER = 8", "16.50", 1, 5},
    };
    for (const auto& c : cases) {
        Sql(std::string("UPDATE tracking SET LANGUAGE = 'eng', USER = 0, REMOTE_ADDR = '', ") +
            c.row + " WHERE TRACKING = 'view'");
        EXPECT_EQ(Visit("view", "Action=link&Response=gross.htm"), c.page) << c.row;
        EXPECT_EQ(StatementsStarting("UPDATE tracking"), c.writes) << c.row << Listed();
        EXPECT_EQ(Statements().size(), c.statements) << c.row << Listed();
    }
    Visit("view", "Action=setlanguage&NEWLANGUAGE=ger&Response=gross.htm");
    EXPECT_EQ(StatementsStarting("UPDATE tracking"), 1) << Listed();
    EXPECT_EQ(Value("SELECT LANGUAGE FROM tracking WHERE TRACKING = 'view'"), "ger");
}

// A new visitor's row is written whole at once: no refresh follows.
TEST_F(PageStatements, NewVisitorsRowIsWrittenWhole) {
    EXPECT_EQ(Visit("newcomer", "Action=link&Response=gross.htm"), "0.00");
    EXPECT_EQ(StatementsStarting("UPDATE tracking"), 0) << Listed();
    EXPECT_EQ(Statements().size(), 4u) << Listed();
}

// The login of a known visitor with an empty basket: the visit, then one
// transaction that checks the user with the country and the failed logins,
// moves the basket and writes the tracking row once with the new id. Session
// settings are not counted: a kept connection may have them already.
TEST_F(PageStatements, LoginOfAKnownVisitor) {
    Sql("DELETE FROM basket");
    WriteTemplate("who.htm", "-USER-|-COUNTRY.CAPTION-");
    // The first login stores the clear password as its hash.
    EXPECT_EQ(Visit("novat", "Action=login&email=swiss&password=secret&Response=who.htm"),
              "7|Switzerland");
    Visit("known", "Action=link&Response=gross.htm");
    EXPECT_EQ(Visit("known", "Action=login&email=swiss&password=secret&Response=who.htm"),
              "7|Switzerland");
    EXPECT_EQ(StatementsStarting("UPDATE tracking"), 2) << Listed();
    EXPECT_EQ(Statements().size() - StatementsStarting("SET "), 9u) << Listed();
}

}  // namespace
