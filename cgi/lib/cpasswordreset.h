// CPasswordReset: one-time tokens that let whoever reads an account's mail
// choose a new password. A token is 128 random bits as letters and digits;
// only its SHA-256 is stored, with the user and the time, in the engine table
// "pwreset". A user has one live token at a time, valid for SECURITY
// "RESETTIME" seconds, and gets at most kTokensPerHour. Borrows the engine
// (connection, configuration, log), which must outlive it.
#pragma once

#include "cmystr.h"

class CSqlCgi;

class CPasswordReset {
public:
    static constexpr int kTokensPerHour = 3;
    static constexpr int kTokenLength = 22;

    explicit CPasswordReset(CSqlCgi& engine);
    CPasswordReset(const CPasswordReset&) = delete;
    CPasswordReset& operator=(const CPasswordReset&) = delete;

    // A new token for user that replaces the live one; empty when the user
    // had kTokensPerHour within the last hour or the table cannot be had.
    CMyStr Issue(int user);
    // The user of a live token (not spent, not expired); 0 when none.
    int UserOf(const CMyStr& token);
    // Spends a live token: true only for the one call that spent it.
    bool Spend(const CMyStr& token);

private:
    bool Provision();
    static CMyStr NewToken();
    // The stored form of a token: its SHA-256 in hexadecimal; empty for a
    // text that is no token.
    static CMyStr Digest(const CMyStr& token);

    CSqlCgi& m_engine;
    int m_lifetime;
};
