#include "cloginlimiter.h"

#include "csqlcgi.h"

namespace {

constexpr int kDefaultAttempts = 5;
constexpr int kDefaultWindow = 900;

const char kCreate[] =
    "CREATE TABLE IF NOT EXISTS loginfail (RECNO INT UNSIGNED NOT NULL AUTO_INCREMENT, USER INT "
    "NOT NULL DEFAULT 0, REMOTE VARCHAR(64) NOT NULL DEFAULT '', DATE INT NOT NULL, PRIMARY KEY "
    "(RECNO), KEY USER (USER), KEY REMOTE (REMOTE)) ENGINE=InnoDB COMMENT='Failed logins'";
const char kPurge[] = "DELETE FROM loginfail WHERE UNIX_TIMESTAMP() - DATE > %d";
const char kUserFailures[] = "COUNT(*) FROM loginfail WHERE USER = %d";
const char kRemoteFailures[] = "COUNT(*) FROM loginfail WHERE REMOTE = '%s'";
const char kRecord[] =
    "INSERT INTO loginfail SET USER = %d, REMOTE = '%s', DATE = UNIX_TIMESTAMP()";
const char kForget[] = "DELETE FROM loginfail WHERE USER = %d";

int Setting(CSqlCgi& engine, const char* key, int fallback) {
    const int value = engine.GetConfig().ReadValue(key, "SECURITY").ToInt();
    return value > 0 ? value : fallback;
}

}  // namespace

CLoginLimiter::CLoginLimiter(CSqlCgi& engine)
    : m_engine(engine),
      m_attempts(Setting(engine, "LOGINATTEMPTS", kDefaultAttempts)),
      m_window(Setting(engine, "LOGINWINDOW", kDefaultWindow)) {}

bool CLoginLimiter::Provision() { return m_engine.ProvisionEngineTable("loginfail", kCreate); }

bool CLoginLimiter::IsLocked(int user, const char* remote) {
    if (!Provision()) return false;
    m_engine.ExecuteOwn(kPurge, {m_window});
    const bool locked =
        (user != 0 && m_engine.OwnValue(kUserFailures, {user}).ToInt() >= m_attempts) ||
        m_engine.OwnValue(kRemoteFailures, {remote}).ToInt() >= kRemoteAttempts;
    if (locked) m_engine.LogFormat("Login of user %d from '%s' refused: locked", user, remote);
    return locked;
}

// A single insert of a new row conflicts with nothing but a cluster
// node's write to the same index page; run again then, it is not lost.
void CLoginLimiter::RecordFailure(int user, const char* remote) {
    if (!Provision()) return;
    m_engine.GetDb().RunTransaction([this, user, remote](CMySql&) {
        return m_engine.ExecuteOwn(kRecord, {user, remote});
    });
}

void CLoginLimiter::Forget(int user) {
    if (Provision()) m_engine.ExecuteOwn(kForget, {user});
}
