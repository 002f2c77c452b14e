// COrder: places the basket of one visitor (tracking id and user) as an order
// in one transaction: it takes an order row (one left open for a day, else a
// new one), copies the basket's lines into the order, confirms it and empties
// the basket. The engine (its connection and statements) is borrowed and must
// outlive the order. Placed inside a transaction already open (the visitor's),
// the order joins it and is stored with it.
#pragma once

#include "csqlcgi.h"

class COrder {
public:
    // The customer's choices that the order row keeps.
    struct Choice {
        int payment = 0;
        int address = 0;
        int delivery = 0;
    };

    COrder(CSqlCgi& engine, const CMyStr& trackingId, int user);
    COrder(const COrder&) = delete;
    COrder& operator=(const COrder&) = delete;

    // The number of the new order with the gross total gross (two decimals);
    // 0 when any step failed, and then nothing of the order remains and the
    // basket is as it was.
    int Place(const Choice& choice, double gross);

private:
    int TakeOrderRow(const Choice& choice, const CMyStr& gross);
    bool MoveLines(int order);

    CSqlCgi& m_engine;
    CMyStr m_trackingId;
    int m_user;
};
