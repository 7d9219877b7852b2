#include "errors/app_exception.h"
#include "services/pin_hasher.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sodium.h>

namespace {

// One hash shared by the cases: each costs a fair share of a second by design.
const QString& hashOf1234()
{
    static const QString h = PinHasher::hash(QStringLiteral("1234"));
    return h;
}

TEST(PinHasherTest, HashIsArgon2idAtLeastOwaspMinimum)
{
    const QString& h = hashOf1234();
    EXPECT_TRUE(h.startsWith("$argon2id$v=19$")) << "unexpected encoding";
    // m in KiB, t passes.
    EXPECT_TRUE(h.contains("m=19456,t=2,")) << "unexpected cost settings";
    EXPECT_FALSE(h.contains("1234$"));
    EXPECT_TRUE(PinHasher::isHashed(h));
    EXPECT_FALSE(PinHasher::needsRehash(h));
}

TEST(PinHasherTest, SaltMakesEveryHashDifferent)
{
    const QString again = PinHasher::hash(QStringLiteral("1234"));
    EXPECT_NE(again, hashOf1234());
    EXPECT_TRUE(PinHasher::verify(QStringLiteral("1234"), again));
}

TEST(PinHasherTest, VerifyTable)
{
    const struct {
        const char* name;
        QString typed;
        QString stored;
        bool ok;
    } cases[] = {
        {"right pin", "1234", hashOf1234(), true},
        {"wrong pin", "1235", hashOf1234(), false},
        {"prefix of pin", "123", hashOf1234(), false},
        {"longer pin", "12345", hashOf1234(), false},
        {"legacy plain", "4321", "4321", true},
        {"legacy plain wrong", "4322", "4321", false},
        {"legacy plain longer", "43210", "4321", false},
        {"empty typed", "", "", false},
        {"empty stored", "1234", "", false},
        {"damaged hash", "1234", "$argon2id$v=19$m=19456,t=2,p=1$garbage", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PinHasher::verify(c.typed, c.stored), c.ok) << c.name;
    EXPECT_TRUE(PinHasher::needsRehash(QStringLiteral("4321")));
}

TEST(PinHasherTest, LengthIsFourToSixCharacters)
{
    const struct {
        QString pin;
        bool valid;
    } cases[] = {
        {"123", false}, {"1234", true}, {"123456", true}, {"1234567", false}, {"", false},
        {QString::fromUtf8("ñññ1"), true},  // characters, not bytes
        {QString::fromUtf8("😀😀😀"), false},  // three characters in six UTF-16 units
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PinHasher::isValidPin(c.pin), c.valid) << c.pin.toStdString();
        if (!c.valid) {
            try {
                PinHasher::hash(c.pin);
                ADD_FAILURE() << "accepted " << c.pin.toStdString();
            } catch (const AppException& e) {
                EXPECT_EQ(e.message(), "El PIN debe tener entre 4 y 6 caracteres");
            }
        }
    }
}

TEST(PinHasherTest, StoredHashWithAbsurdCostIsRefusedWithoutTryingIt)
{
    // Salt and hash are well-formed; only the cost settings are hostile.
    const QString stored = PinHasher::hash("1234");
    QString hostile = stored;
    hostile.replace(QRegularExpression("\\$m=\\d+,t=\\d+,"), "$m=4194304,t=4294967295,");
    ASSERT_NE(hostile, stored);
    EXPECT_FALSE(PinHasher::verify("1234", hostile));
    EXPECT_TRUE(PinHasher::verify("1234", stored));
}

// Hashes made by another writer with the given cost: the limit sits just
// above what this program writes, so a stronger hash up to 64 MiB and 4
// passes still verifies and anything beyond is refused.
TEST(PinHasherTest, CostLimitIsSixtyFourMebibytesAndFourPasses)
{
    ASSERT_GE(sodium_init(), 0);
    const struct {
        unsigned long long passes;
        size_t memBytes;
        bool accepted;
    } cases[] = {
        {4, 19u << 20, true},
        {5, 19u << 20, false},
        {1, 64u << 20, true},
        {1, (64u << 20) + 1024, false},
    };
    for (const auto& c : cases) {
        char encoded[crypto_pwhash_STRBYTES];
        ASSERT_EQ(crypto_pwhash_str_alg(encoded, "1234", 4, c.passes, c.memBytes, crypto_pwhash_ALG_ARGON2ID13), 0);
        EXPECT_EQ(PinHasher::verify("1234", QString::fromLatin1(encoded)), c.accepted)
            << c.passes << " passes, " << c.memBytes << " bytes";
    }
}

}  // namespace
