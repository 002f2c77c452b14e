// The stored forms of passwords and the check of a typed password against
// each of them, in both modes.
#include "cpasswordhasher.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Verdict = CPasswordHasher::Verdict;

// In hashing mode the stored form starts with "$argon2id$", and two calls on the same password
// differ because each hash gets its own salt. In the other mode the stored form is XCrypt's
// scramble.
TEST(PasswordHasher, HashesAreSaltedArgon2idStrings) {
    const CPasswordHasher hasher(true);
    const CMyStr first = hasher.StoredForm("Tea4Two");
    EXPECT_EQ(std::string(first.c_str()).rfind("$argon2id$", 0), 0u) << first.c_str();
    EXPECT_NE(first, hasher.StoredForm("Tea4Two"));
    EXPECT_EQ(CPasswordHasher(false).StoredForm("Tea4Two"), CMyStr("Tea4Two").XCrypt());
}

// With hashing on, an argon2 hash matches only the exact text typed. Plain or scrambled stored
// values match regardless of case but report kRightLegacy. With hashing off, typing the scrambled
// form itself also matches, and argon2 hashes are still checked. An empty stored value never
// matches.
TEST(PasswordHasher, Verdicts) {
    const CMyStr hash = CPasswordHasher(true).StoredForm("Tea4Two");
    const CMyStr scrambled = CMyStr("Tea4Two").XCrypt();
    const struct {
        bool hashing;
        CMyStr stored;
        CMyStr typed;
        Verdict verdict;
    } cases[] = {
        {true, hash, "Tea4Two", Verdict::kRight},
        {true, hash, "tea4two", Verdict::kWrong},
        {true, hash, hash, Verdict::kWrong},
        {true, hash, "", Verdict::kWrong},
        {true, "Tea4Two", "TEA4TWO", Verdict::kRightLegacy},
        {true, "Tea4Two", "Tea4Tw", Verdict::kWrong},
        {true, scrambled, "tea4two", Verdict::kRightLegacy},
        {true, scrambled, scrambled, Verdict::kWrong},
        {true, "", "", Verdict::kWrong},
        {false, scrambled, "tea4two", Verdict::kRight},
        {false, scrambled, scrambled, Verdict::kRight},
        {false, "Tea4Two", "TEA4TWO", Verdict::kRight},
        {false, hash, "Tea4Two", Verdict::kRight},
        {false, hash, "tea4two", Verdict::kWrong},
        {false, "", "", Verdict::kWrong},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CPasswordHasher(c.hashing).Check(c.stored, c.typed), c.verdict)
            << c.hashing << " " << c.stored.c_str() << " / " << c.typed.c_str();
    }
}

}  // namespace
