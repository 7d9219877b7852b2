/*
 * Hashes and checks passwords with Argon2id through libsodium, and turns repeated failures into a
 * growing lock-out. The encoded hash carries its own salt and cost, and verify() checks that cost
 * before libsodium spends memory on it. AttemptThrottle stands apart: neither hash() nor verify()
 * touches it, so the caller has to ask locked() and report fail().
 */
#include "platform/accounts/password_credentials.h"

#include <sodium.h>

#include <QRegularExpression>

#include <algorithm>

namespace platform {

namespace password_credentials {

namespace {
constexpr unsigned long long kOpsLimit = 2;
constexpr size_t kMemLimit = 19u * 1024u * 1024u;

bool ensureSodium()
{
    // sodium_init() answers 0 the first time, 1 when already initialised and -1 on failure, so
    // both 0 and 1 mean ready.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The m= and t= settings of an encoded hash, refused beyond four times ours.
bool sensibleCost(const QByteArray& encoded)
{
    static const QRegularExpression re(QStringLiteral("^\\$argon2id\\$v=19\\$m=(\\d{1,9}),t=(\\d{1,4}),p=1\\$"));
    const auto m = re.match(QString::fromLatin1(encoded));
    if (!m.hasMatch())
        return false;
    const qint64 memKiB = m.captured(1).toLongLong();
    const qint64 passes = m.captured(2).toLongLong();
    // m= counts KiB while kMemLimit is in bytes: 4 * 19 MiB / 1024 allows up to 77824 KiB, and at
    // most 8 passes. Our own hashes, at 19456 KiB and 2 passes, fit well inside.
    return memKiB > 0 && memKiB <= qint64(4 * kMemLimit / 1024) && passes > 0 && passes <= qint64(4 * kOpsLimit);
}
}  // namespace

QString hash(const QString& password)
{
    if (!ensureSodium())
        throw std::runtime_error("libsodium could not start");
    const QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, utf8.constData(), size_t(utf8.size()), kOpsLimit, kMemLimit,
                              crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        throw std::runtime_error("out of memory while hashing a password");
    return QString::fromLatin1(out);
}

bool verify(const QString& password, const QString& encoded)
{
    if (!ensureSodium() || password.isEmpty() || encoded.isEmpty())
        return false;
    const QByteArray enc = encoded.toLatin1();
    if (!sensibleCost(enc))
        return false;
    const QByteArray utf8 = password.toUtf8();
    return crypto_pwhash_str_verify(enc.constData(), utf8.constData(), size_t(utf8.size())) == 0;
}

void verifyNothing(const QString& password)
{
    // Made with the same limits as a real hash, so it passes sensibleCost() and a non-empty
    // password costs verify() a full Argon2id run.
    static const QString dummy = hash(QStringLiteral("kalvento-no-such-account"));
    (void)verify(password, dummy);
}

}  // namespace password_credentials

void AttemptThrottle::fail(const QDateTime& now)
{
    ++failures;
    if (failures <= kFreeAttempts)
        return;
    // The sixth failure gives 0 doublings and 30 s, the seventh 60 s, the tenth 480 s; from the
    // eleventh on, 30 << 5 is 960 s and is cut to 900. The limit of 5 also keeps the shift small
    // however many failures pile up.
    const int doublings = std::min(failures - kFreeAttempts - 1, 5);
    const qint64 seconds = std::min<qint64>(30ll << doublings, 15 * 60);
    lockedUntil = now.addSecs(seconds);
}

}  // namespace platform
