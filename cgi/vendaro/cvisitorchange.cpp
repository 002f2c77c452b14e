#include "cvisitorchange.h"

namespace {

// The row must really change: a cluster node leaves a row that an UPDATE
// left as it was out of the transaction's write set, and then two nodes'
// changes would not meet. DATE, the time of the visit's last request,
// moves on by a second when it already holds the current one.
const char kTouchVisitor[] =
    "UPDATE tracking SET DATE=IF(DATE=UNIX_TIMESTAMP(), DATE+1, UNIX_TIMESTAMP()) WHERE "
    "TRACKING='%s'";

}  // namespace

CVisitorChange::CVisitorChange(CSqlCgi& engine, const CMyStr& trackingId)
    : m_engine(engine), m_trackingId(trackingId) {}

// At READ COMMITTED a change locks only the rows it changes. At REPEATABLE
// READ a statement that scans (a login gathering the user's basket rows)
// also locks every row it reads and the gaps between them, and a cluster
// node then gives the transaction up for any other visitor's write set;
// such a node was seen to roll it back without an error to the next
// statement. The visitor's own requests are kept apart by the tracking row.
bool CVisitorChange::Run(const std::function<bool()>& change) {
    CMySql& db = m_engine.GetDb();
    const bool done = db.RunTransaction(
        [&](CMySql& sql) {
            return m_engine.ExecuteOwn(kTouchVisitor, {m_trackingId}) &&
                   sql.GetAffectedRows() > 0 && change();
        },
        true);
    if (!done) m_engine.LogFormat("Change of ID '%s' not stored", m_trackingId.c_str());
    return done;
}
