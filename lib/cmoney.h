// CMoney: an amount of money in hundredths, added exactly where doubles
// would round. It reads and writes the decimal text with two places that
// the basket's price columns hold. A plain value; holds no resources.
#pragma once

#include <cstdint>

#include "cmystr.h"

class CMoney {
public:
    CMoney() = default;

    // The amount of a decimal text such as "12.5", "-3.07" or "40"; false,
    // with amount unchanged, for any other text, more than two places or
    // more than 15 digits before the point.
    static bool Parse(const char* text, CMoney& amount);

    CMoney operator+(const CMoney& other) const { return CMoney(m_cents + other.m_cents); }
    // With two places and a "-" only before a value below zero: "12.50",
    // "-0.07", "0.00".
    CMyStr Text() const;

private:
    explicit CMoney(int64_t cents) : m_cents(cents) {}

    int64_t m_cents = 0;
};
