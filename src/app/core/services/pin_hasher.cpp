/*
 * Turns a worker's PIN into an Argon2id string and checks typed PINs against the stored value.
 * Hashing refuses a PIN of the wrong length first, while verify takes whatever is typed and picks
 * its path by the stored value's prefix: an encoded hash goes to libsodium once its size and cost
 * settings pass, anything else is compared as a plain PIN. Both paths initialise libsodium first
 * and hold the PIN's UTF-8 copy in a wrapper that wipes it on every exit, exceptions included.
 */
#include "services/pin_hasher.h"

#include "errors/app_exception.h"
#include "texts/app_texts.h"

#include <QRegularExpression>

#include <sodium.h>

#include <QByteArray>
#include <QList>

#include <stdexcept>

namespace {

void ensureSodium()
{
    // sodium_init runs once per process, even when first calls race; a failure is remembered, so
    // later calls throw without trying again.
    static const int ready = sodium_init();
    if (ready < 0)
        throw std::runtime_error("libsodium could not be initialised");
}

// Clears the PIN's bytes when the check is over.
struct SecretBytes {
    QByteArray bytes;
    explicit SecretBytes(const QString& text) : bytes(text.toUtf8()) {}
    ~SecretBytes()
    {
        if (!bytes.isEmpty())
            sodium_memzero(bytes.data(), static_cast<size_t>(bytes.size()));
    }
    // A copied QByteArray would share its buffer, and data() in the destructor would then detach
    // and wipe a new buffer instead of the PIN's.
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
};

}  // namespace

UserText PinHasher::validationError(const QString& pin)
{
    // Code points are counted: four emoji are 8 UTF-16 units in the QString but count as 4 here
    // and pass.
    const qsizetype length = pin.toUcs4().size();
    if (length < kMinLength || length > kMaxLength)
        return &AppTexts::pinEntre4y6Caracteres;
    return {};
}

QString PinHasher::hash(const QString& pin)
{
    if (const UserText error = validationError(pin))
        throw AppException(error, QStringLiteral("invalid-argument"));
    ensureSodium();
    SecretBytes secret(pin);
    char encoded[crypto_pwhash_STRBYTES];
    // A non-zero result usually means that the memory of kMemLimit could not be had.
    if (crypto_pwhash_str_alg(encoded, secret.bytes.constData(), static_cast<unsigned long long>(secret.bytes.size()),
                              kOpsLimit, kMemLimit, crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        throw AppException(&AppTexts::pinNoProtegido, QStringLiteral("resource-exhausted"));
    return QString::fromLatin1(encoded);
}

bool PinHasher::isHashed(const QString& storedValue)
{
    return storedValue.startsWith(QLatin1String("$argon2id$")) || storedValue.startsWith(QLatin1String("$argon2i$"));
}

namespace {

// Unreadable or overflowing numbers count as too costly. 19 MiB is written as m=19456 and passes;
// m=65537 is one above the limit and is refused.
bool costWithinLimits(const QString& storedValue)
{
    static const QRegularExpression params(QStringLiteral("\\$m=(\\d+),t=(\\d+),p=(\\d+)\\$"));
    const QRegularExpressionMatch m = params.match(storedValue);
    if (!m.hasMatch())
        return false;
    bool okM = false, okT = false, okP = false;
    const qulonglong memoryKiB = m.captured(1).toULongLong(&okM);
    const qulonglong passes = m.captured(2).toULongLong(&okT);
    const qulonglong lanes = m.captured(3).toULongLong(&okP);
    return okM && okT && okP && memoryKiB <= PinHasher::kMaxMemoryKiB && passes <= PinHasher::kMaxPasses && lanes <= 4;
}

}  // namespace

bool PinHasher::verify(const QString& pin, const QString& storedValue)
{
    // Without this, an empty PIN would match an empty stored value through equal digests below.
    if (pin.isEmpty() || storedValue.isEmpty())
        return false;
    ensureSodium();
    SecretBytes typed(pin);

    if (isHashed(storedValue)) {
        const QByteArray encoded = storedValue.toLatin1();
        // libsodium's limit includes the terminating zero, so the text itself must be shorter.
        if (encoded.size() >= static_cast<qsizetype>(crypto_pwhash_STRBYTES))
            return false;
        // The cost settings travel inside the stored value; a worker document
        // with absurd ones must not make a login allocate gigabytes.
        if (!costWithinLimits(storedValue))
            return false;
        return crypto_pwhash_str_verify(encoded.constData(), typed.bytes.constData(),
                                        static_cast<unsigned long long>(typed.bytes.size()))
               == 0;
    }

    // Legacy plain value: compare fixed-size digests so that neither the
    // content nor the length of the stored PIN shows in the timing.
    SecretBytes legacy(storedValue);
    unsigned char a[crypto_generichash_BYTES];
    unsigned char b[crypto_generichash_BYTES];
    crypto_generichash(a, sizeof a, reinterpret_cast<const unsigned char*>(typed.bytes.constData()),
                       static_cast<unsigned long long>(typed.bytes.size()), nullptr, 0);
    crypto_generichash(b, sizeof b, reinterpret_cast<const unsigned char*>(legacy.bytes.constData()),
                       static_cast<unsigned long long>(legacy.bytes.size()), nullptr, 0);
    const bool equal = sodium_memcmp(a, b, sizeof a) == 0;
    // A short PIN is quickly found again from its unkeyed digest, so the digests are wiped too.
    sodium_memzero(a, sizeof a);
    sodium_memzero(b, sizeof b);
    return equal;
}

bool PinHasher::needsRehash(const QString& storedValue)
{
    if (!isHashed(storedValue))
        return true;
    ensureSodium();
    const QByteArray encoded = storedValue.toLatin1();
    // Any difference in settings gives non-zero, stronger ones included, and so does a malformed
    // hash.
    return crypto_pwhash_str_needs_rehash(encoded.constData(), kOpsLimit, kMemLimit) != 0;
}
