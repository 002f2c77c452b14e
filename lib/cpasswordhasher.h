// CPasswordHasher: the stored form of account passwords and the check of a
// given password against a stored one. Hashing stores argon2id strings
// (libsodium, interactive limits) that compare exactly; scrambling stores
// the reversible ":-)" form that compares without regard to case. A stored
// clear or scrambled password is recognised in either mode, so that a
// hashing shop can replace it. Holds no resources.
#pragma once

#include "cmystr.h"

class CPasswordHasher {
public:
    enum class Verdict {
        kWrong,
        kRight,
        // Right, but stored in clear or scrambled: to be replaced by its hash.
        kRightLegacy
    };

    explicit CPasswordHasher(bool hashing) : m_hashing(hashing) {}

    bool IsHashing() const { return m_hashing; }
    // The form to store for password; empty when no hash can be made.
    CMyStr StoredForm(const CMyStr& password) const;
    // An empty stored password matches nothing. While hashing, a given
    // password is taken as typed: the scrambled form is no password.
    Verdict Check(const CMyStr& stored, const CMyStr& given) const;
    static bool IsHash(const CMyStr& stored);

private:
    bool m_hashing;
};
