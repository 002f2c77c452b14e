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
// The failures of the user and of the remote address within the window.
const char kFailures[] =
    "SELECT IFNULL(SUM(USER = %d), 0), IFNULL(SUM(REMOTE = '%s'), 0) FROM loginfail WHERE (USER "
    "= %d OR REMOTE = '%s') AND UNIX_TIMESTAMP() - DATE <= %d";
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
    const std::vector<CMyStr> counts =
        m_engine.OwnRow(kFailures, {user, remote, user, remote, m_window});
    m_userFailures = counts.size() == 2 ? counts[0].ToInt() : 0;
    const bool locked = (user != 0 && m_userFailures >= m_attempts) ||
                        (counts.size() == 2 && counts[1].ToInt() >= kRemoteAttempts);
    if (locked) m_engine.LogFormat("Login of user %d from '%s' refused: locked", user, remote);
    return locked;
}

// A single insert of a new row conflicts with nothing but a cluster
// node's write to the same index page; run again then, it is not lost.
// Failures older than the window are removed here, where one is written
// anyway, rather than at every check.
void CLoginLimiter::RecordFailure(int user, const char* remote) {
    if (!Provision()) return;
    m_engine.GetDb().RunTransaction([this, user, remote](CMySql&) {
        return m_engine.ExecuteOwn(kPurge, {m_window}) &&
               m_engine.ExecuteOwn(kRecord, {user, remote});
    });
}

void CLoginLimiter::Forget(int user) {
    if (Provision()) m_engine.ExecuteOwn(kForget, {user});
}
