#include "cvisitorlock.h"

namespace {

// Seconds a request waits for another request of the same visitor.
constexpr int kLockWait = 10;

// The name stays within the server's 64 characters whatever the tracking
// id, and apart from the locks of other shops on the same server.
const char kGetLock[] =
    "SELECT GET_LOCK(CONCAT('vendaro-basket-', MD5(CONCAT(DATABASE(), '/', '%s'))), %d)";
const char kReleaseLock[] =
    "SELECT RELEASE_LOCK(CONCAT('vendaro-basket-', MD5(CONCAT(DATABASE(), '/', '%s'))))";

}  // namespace

CVisitorLock::CVisitorLock(CSqlCgi& engine, const CMyStr& trackingId)
    : m_db(engine.GetDb()), m_release(engine.OwnStatement(kReleaseLock, {trackingId})) {
    const CMyStr lock = engine.OwnStatement(kGetLock, {trackingId, kLockWait});
    m_held = !lock.IsEmpty() && !m_release.IsEmpty() && m_db.QueryValue(lock) == "1";
    if (!m_held) engine.LogFormat("Basket of ID '%s' is busy", trackingId.c_str());
}

CVisitorLock::~CVisitorLock() {
    if (m_held) m_db.QueryValue(m_release);
}
