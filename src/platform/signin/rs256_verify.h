#pragma once

#include <QByteArray>

namespace platform::idtoken {

// The RS256 module's one entry point (module kalvento_rs256, symbol
// "kalvento_verify_rs256"): true when `signature` over `signingInput` was
// made with the RSA key of big-endian `modulus` and `exponent`.
extern "C" {
using Rs256VerifyEntry = bool (*)(const QByteArray& modulus, const QByteArray& exponent,
                                  const QByteArray& signingInput, const QByteArray& signature);
}

}  // namespace platform::idtoken
