#include "corder.h"

namespace {

// The catalogue's order statements write the gross total where the
// placeholder -TOTAL_BRUTTO- stands.
CMyStr WithTotal(int index, const CMyStr& gross) {
    return CMyStr(CStatements::Get(index)).StrTran("-TOTAL_BRUTTO-", gross);
}

}  // namespace

COrder::COrder(CSqlCgi& engine, const CMyStr& trackingId, int user)
    : m_engine(engine), m_trackingId(trackingId), m_user(user) {}

// Orders of other customers at the same moment may meet on the same index
// pages: the transaction reads committed rows only, so that it locks no row
// it does not change; a conflict the server still reports runs it again
// (the visitor's transaction it joins, when there is one).
int COrder::Place(const Choice& choice, double gross) {
    const CMyStr total = CMyStr().Format("%.2f", gross);
    int order = 0;
    const bool placed = m_engine.GetDb().RunTransaction(
        [&](CMySql&) {
            order = TakeOrderRow(choice, total);
            return order != 0 && MoveLines(order) && m_engine.ExecuteStatement(68, {order}) &&
                   m_engine.ExecuteStatement(2, {m_trackingId, m_user});
        },
        true);
    if (!placed) {
        m_engine.LogFormat("Order of ID '%s' not placed", m_trackingId.c_str());
        return 0;
    }
    m_engine.LogFormat("Order %d placed for user %d", order, m_user);
    return order;
}

// A row left open for a day is claimed by a conditional change: of two
// orders placed at the same moment only one gets it, and neither holds a
// lock on the rows around it while it inserts.
int COrder::TakeOrderRow(const Choice& choice, const CMyStr& gross) {
    const int stale = m_engine.StatementValue(69, {}).ToInt();
    const CMyStr claim = WithTotal(70, gross) + " AND ORDSTATE=0 AND DATE<(UNIX_TIMESTAMP()-86400)";
    if (stale != 0 &&
        m_engine.ExecuteOwn(claim,
                            {m_user, choice.payment, choice.address, choice.delivery, stale}) &&
        m_engine.GetDb().GetAffectedRows() > 0)
        return stale;
    if (!m_engine.ExecuteOwn(WithTotal(66, gross),
                             {m_user, choice.payment, choice.address, choice.delivery}))
        return 0;
    return m_engine.GetDb().QueryValue("SELECT LAST_INSERT_ID()").ToInt();
}

// The lines come in with order number 0 and are then given this order's
// number; an order without lines is no order.
bool COrder::MoveLines(int order) {
    CMySql& db = m_engine.GetDb();
    return m_engine.ExecuteStatement(41, {m_trackingId, m_user}) && db.GetAffectedRows() > 0 &&
           m_engine.ExecuteStatement(42, {order, m_user}) && db.GetAffectedRows() > 0;
}
