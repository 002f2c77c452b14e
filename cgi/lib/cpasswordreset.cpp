/*
 * Issues, looks up and spends one-time password-reset tokens kept in the engine table pwreset.
 * Issue clears out old rows and draws a fresh token. It inserts the token's SHA-256 hex digest
 * only while the user is under the hourly limit, and then blanks that user's other tokens. UserOf
 * and Spend hash the text they are given the same way and match it against stored digests no older
 * than the lifetime. Each public call makes sure the table exists first, and the plain token is
 * never stored.
 */
#include "cpasswordreset.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>

#include "csqlcgi.h"

namespace {

constexpr int kHour = 3600;
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

const char kCreate[] =
    "CREATE TABLE IF NOT EXISTS pwreset (RECNO INT UNSIGNED NOT NULL AUTO_INCREMENT, USER INT NOT "
    "NULL, TOKEN CHAR(64) NOT NULL DEFAULT '', DATE INT NOT NULL, PRIMARY KEY (RECNO), KEY USER "
    "(USER), KEY TOKEN (TOKEN)) ENGINE=InnoDB COMMENT='Password reset tokens'";
// Rows stay for an hour at least: they count the mails of that hour. A spent
// or replaced token keeps its row with an empty TOKEN.
const char kPurge[] = "DELETE FROM pwreset WHERE UNIX_TIMESTAMP() - DATE > %d";
// One statement counts and inserts, so that racing requests cannot both
// pass the limit of the hour.
const char kInsert[] =
    "INSERT INTO pwreset (USER, TOKEN, DATE) SELECT %d, '%s', UNIX_TIMESTAMP() FROM DUAL WHERE "
    "(SELECT COUNT(*) FROM pwreset WHERE USER = %d AND UNIX_TIMESTAMP() - DATE < %d) < %d";
const char kReplace[] = "UPDATE pwreset SET TOKEN = '' WHERE USER = %d AND TOKEN <> '%s'";
const char kUser[] = "USER FROM pwreset WHERE TOKEN = '%s' AND UNIX_TIMESTAMP() - DATE <= %d";
const char kSpend[] =
    "UPDATE pwreset SET TOKEN = '' WHERE TOKEN = '%s' AND UNIX_TIMESTAMP() - DATE <= %d";

}  // namespace

CPasswordReset::CPasswordReset(CSqlCgi& engine) : m_engine(engine) {
    const int seconds = engine.GetConfig().ReadValue("RESETTIME", "SECURITY").ToInt();
    // A RESETTIME that is missing, zero or negative falls back to one hour.
    m_lifetime = seconds > 0 ? seconds : kHour;
}

bool CPasswordReset::Provision() { return m_engine.ProvisionEngineTable("pwreset", kCreate); }

CMyStr CPasswordReset::Issue(int user) {
    if (user == 0 || !Provision()) return CMyStr();
    // Only rows older than both an hour and the lifetime go. With a lifetime of 600, rows stay
    // 3600 seconds so the hourly count still sees them; with 7200, live tokens are kept.
    m_engine.ExecuteOwn(kPurge, {std::max(m_lifetime, kHour)});
    const CMyStr token = NewToken();
    const CMyStr digest = Digest(token);
    // No affected row means the last hour's rows, blanked ones included, had already reached
    // kTokensPerHour, so no token is handed out.
    if (digest.IsEmpty() ||
        !m_engine.ExecuteOwn(kInsert, {user, digest, user, kHour, kTokensPerHour}) ||
        m_engine.GetDb().GetAffectedRows() == 0)
        return CMyStr();
    // Blanking runs only after the insert succeeded, so a refused request leaves the live token
    // valid; the new digest itself is spared.
    m_engine.ExecuteOwn(kReplace, {user, digest});
    return token;
}

int CPasswordReset::UserOf(const CMyStr& token) {
    const CMyStr digest = Digest(token);
    if (digest.IsEmpty() || !Provision()) return 0;
    return m_engine.OwnValue(kUser, {digest, m_lifetime}).ToInt();
}

bool CPasswordReset::Spend(const CMyStr& token) {
    const CMyStr digest = Digest(token);
    // Of two calls racing on one token, only the UPDATE that blanks it sees one affected row.
    return !digest.IsEmpty() && Provision() && m_engine.ExecuteOwn(kSpend, {digest, m_lifetime}) &&
           m_engine.GetDb().GetAffectedRows() == 1;
}

// 22 letters or digits hold 130 bits.
CMyStr CPasswordReset::NewToken() {
    if (sodium_init() < 0) return CMyStr();
    CMyStr token;
    for (int i = 0; i < kTokenLength; ++i)
        token += kAlphabet[randombytes_uniform(sizeof kAlphabet - 1)];
    return token;
}

CMyStr CPasswordReset::Digest(const CMyStr& token) {
    // A token from a failed sodium_init is empty and so yields no digest, which Issue treats as
    // failure.
    if (token.GetLength() != kTokenLength) return CMyStr();
    for (int i = 0; i < token.GetLength(); ++i) {
        if (!isalnum(static_cast<unsigned char>(token[i]))) return CMyStr();
    }
    unsigned char hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(token.c_str()),
                       token.GetLength());
    char hex[2 * crypto_hash_sha256_BYTES + 1];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    // The 64 hex digits fill the CHAR(64) TOKEN column exactly.
    return hex;
}
