/*
 * Produces and checks stored passwords: StoredForm writes an argon2id string while hashing and the
 * ":-)" scrambled form otherwise. Check first recognises a hash by its prefix. It treats anything
 * else as scrambled or clear text, which XDecrypt turns back into clear text before comparing.
 */
#include "cpasswordhasher.h"

#include <sodium.h>

#include "general.h"

namespace {

constexpr char kHashPrefix[] = "$argon2id$";

// The static local runs sodium_init once, on first use; if it fails, every hash and every verify
// fails.
bool SodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

CMyStr CPasswordHasher::StoredForm(const CMyStr& password) const {
    if (!m_hashing) {
        CMyStr scrambled = password;
        return scrambled.XCrypt();
    }
    char hash[crypto_pwhash_STRBYTES];
    if (!SodiumReady() || crypto_pwhash_str_alg(hash, password.c_str(), password.GetLength(),
                                                crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                                crypto_pwhash_MEMLIMIT_INTERACTIVE,
                                                crypto_pwhash_ALG_ARGON2ID13) != 0)
        return CMyStr();
    return hash;
}

CPasswordHasher::Verdict CPasswordHasher::Check(const CMyStr& stored, const CMyStr& given) const {
    if (stored.IsEmpty()) return Verdict::kWrong;
    if (IsHash(stored)) {
        const bool right = SodiumReady() && crypto_pwhash_str_verify(stored.c_str(), given.c_str(),
                                                                     given.GetLength()) == 0;
        return right ? Verdict::kRight : Verdict::kWrong;
    }
    CMyStr clear = stored;
    clear.XDecrypt();
    if (!m_hashing) {
        CMyStr typed = given;
        // Without hashing, a given scrambled value is unscrambled as well, and case is ignored.
        return StrCompareI(typed.XDecrypt(), clear) == 0 ? Verdict::kRight : Verdict::kWrong;
    }
    // An empty given password never matches a legacy entry.
    return !given.IsEmpty() && StrCompareI(given, clear) == 0 ? Verdict::kRightLegacy
                                                              : Verdict::kWrong;
}

bool CPasswordHasher::IsHash(const CMyStr& stored) {
    return stored.Left(sizeof kHashPrefix - 1) == kHashPrefix;
}
