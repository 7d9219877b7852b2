#pragma once

#include "errors/app_exception.h"

#include <QString>

#include <optional>

// The one scheme for a worker's "pin": a salted Argon2id hash in libsodium's
// standard encoded form ("$argon2id$v=19$m=...,t=...,p=1$salt$hash"). Values
// written before hashing are plain PINs; they are still accepted, compared in
// constant time, and can be replaced by a hash after a successful check.
// A PIN, a hash or a comparison result is never logged.
class PinHasher {
public:
    static constexpr int kMinLength = 4;
    static constexpr int kMaxLength = 6;
    // OWASP's minimum for Argon2id: 19 MiB of memory, 2 passes.
    static constexpr unsigned long long kOpsLimit = 2;
    static constexpr size_t kMemLimit = 19u * 1024u * 1024u;
    // A stored hash asking for more than this is refused before verifying:
    // the settings travel inside the stored value, and a crafted worker
    // document must not make a login allocate or spin at will. Room above
    // what we write, for a later stronger setting.
    static constexpr unsigned long long kMaxMemoryKiB = 64ull * 1024;  // 64 MiB
    static constexpr unsigned long long kMaxPasses = 4;

    // The user's sentence for a PIN of the wrong length, or an empty one when
    // the PIN is acceptable. Length counts characters, not bytes.
    static UserText validationError(const QString& pin);
    static bool isValidPin(const QString& pin)
    {
        return !validationError(pin);
    }

    // The encoded hash of a new PIN; a fresh random salt every time. Throws
    // AppException with the validation message for a PIN of the wrong length.
    static QString hash(const QString& pin);

    // Whether the typed PIN matches the stored value, hashed or legacy plain.
    // An empty typed PIN or stored value never matches.
    static bool verify(const QString& pin, const QString& storedValue);

    // Whether a stored value is in hash form (else a legacy plain PIN).
    static bool isHashed(const QString& storedValue);
    // True for a legacy plain value or a hash made with weaker settings.
    static bool needsRehash(const QString& storedValue);
};
