// COrder: places the basket of one visitor (tracking id and user) as an order
// in one transaction: it takes an order row (one left open for a day, else a
// new one), copies the basket's lines into the order, confirms it and empties
// the basket. The engine (its connection and statements) is borrowed and must
// outlive the order; the caller holds the visitor's lock.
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
    // One try in one transaction; the order number, or 0 with deadlock
    // telling whether the server ended it as a deadlock victim.
    int PlaceOnce(const Choice& choice, const CMyStr& gross, bool& deadlock);
    int TakeOrderRow(const Choice& choice, const CMyStr& gross);
    bool MoveLines(int order);

    CSqlCgi& m_engine;
    CMyStr m_trackingId;
    int m_user;
};
