// CLoginLimiter: failed logins as rows of the engine table "loginfail" (user,
// remote address, time), so that every process and every web node counts
// the same. An account is locked after SECURITY "LOGINATTEMPTS" failures
// within "LOGINWINDOW" seconds, a remote address after kRemoteAttempts;
// rows older than the window are removed. Borrows the engine (connection,
// configuration, log), which must outlive it.
#pragma once

#include "cmystr.h"

class CSqlCgi;

class CLoginLimiter {
public:
    static constexpr int kRemoteAttempts = 20;

    explicit CLoginLimiter(CSqlCgi& engine);
    CLoginLimiter(const CLoginLimiter&) = delete;
    CLoginLimiter& operator=(const CLoginLimiter&) = delete;

    // Whether a login of user (0: a name of no account) from remote is
    // refused for now. Without the table nothing is locked.
    bool IsLocked(int user, const char* remote);
    void RecordFailure(int user, const char* remote);
    // Forgets the failures of user: after a login or a new password.
    void Forget(int user);
    // The user's failures within the window that the last IsLocked found.
    int UserFailures() const { return m_userFailures; }
    // Makes sure table loginfail exists; false when it cannot be made. Call
    // it before a transaction that counts failures: creating the table
    // inside one would commit the transaction's part done so far.
    bool Provision();

private:

    CSqlCgi& m_engine;
    int m_attempts;
    int m_window;
    int m_userFailures = 0;
};
