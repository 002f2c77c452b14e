/*
 * Tests a money type: amounts are parsed strictly from text, added exactly, and written back with
 * two decimals.
 */
#include "cmoney.h"

#include <gtest/gtest.h>

namespace {

// Each case's amounts are added; the sum is written back as text.
TEST(CMoneyTest, SumsAreExact) {
    // The cases cover a carry into a new digit (99999999.99 + 0.01), a sign change, negative zero
    // printing as "0.00", and amounts with 15 integer digits.
    const struct {
        const char* a;
        const char* b;
        const char* sum;
    } cases[] = {
        {"17.40", "4.90", "22.30"},
        {"0.10", "0.20", "0.30"},
        {"77.40", "0", "77.40"},
        {"12.5", "0.05", "12.55"},
        {"-3.07", "1", "-2.07"},
        {"-0.10", "0.03", "-0.07"},
        {"-0.00", "0.00", "0.00"},
        {"99999999.99", "0.01", "100000000.00"},
        {"999999999999999.99", "-999999999999999.99", "0.00"},
    };
    for (const auto& c : cases) {
        CMoney a;
        CMoney b;
        ASSERT_TRUE(CMoney::Parse(c.a, a)) << c.a;
        ASSERT_TRUE(CMoney::Parse(c.b, b)) << c.b;
        EXPECT_STREQ((a + b).Text(), c.sum) << c.a << " + " << c.b;
    }
}

TEST(CMoneyTest, TextsThatAreNoAmountAreRefused) {
    // A refused text must leave the earlier value. Refused texts include a missing digit before or
    // after the point, more than two decimals, any sign but a leading '-', blanks, and 16 integer
    // digits.
    for (const char* text : {"", "-", ".5", "1.", "1.234", "1,50", " 1.50", "1.50 ", "+1", "1e3",
                             "--1", "abc", "1234567890123456.00"}) {
        CMoney amount;
        ASSERT_TRUE(CMoney::Parse("7.25", amount));
        EXPECT_FALSE(CMoney::Parse(text, amount)) << text;
        EXPECT_STREQ(amount.Text(), "7.25") << text;
    }
    CMoney amount;
    EXPECT_FALSE(CMoney::Parse(nullptr, amount));
}

}  // namespace
