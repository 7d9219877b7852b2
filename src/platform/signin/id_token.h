#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace platform::idtoken {

struct DecodedJwt {
    QJsonObject header;
    QJsonObject claims;
    QByteArray signingInput;
    QByteArray signature;
};

// Splits and decodes a compact JWS; none when it is not one.
std::optional<DecodedJwt> decode(const QString& token);

// True when the RS256 signature was made by the RSA key of the JWK.
bool verifyRs256(const DecodedJwt& jwt, const QJsonObject& jwk);

struct Expectations {
    QString issuer;
    QString audience;
    std::optional<QString> nonce;  // checked when set
    QDateTime now;
    qint64 leewaySeconds = 60;
};

// Checks an ID token against the provider's keys and what this client
// expects; returns its claims. Throws SignInException "invalid-id-token" with
// the reason: "malformed", "unsupported-algorithm", "unknown-key",
// "bad-signature", "wrong-issuer", "wrong-audience", "expired",
// "not-yet-valid", "nonce-mismatch".
QJsonObject validate(const QString& token, const QJsonArray& keys, const Expectations& expected);

// The key id a token names, so a caller can refetch keys it does not know.
QString keyId(const QString& token);
bool hasKey(const QJsonArray& keys, const QString& kid);

}  // namespace platform::idtoken
