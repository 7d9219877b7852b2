/*
 * Decides whether an OpenID Connect ID token is acceptable and returns its claims if so.
 * validate() drives the work: decode() splits the text, a key is picked from the given set,
 * verifyRs256() checks the signature, and only then are the claims compared with the caller's
 * expectations. keyId() and hasKey() help a caller find out beforehand whether its keys are out of
 * date; what keyId() returns has not been verified. Failed checks leave validate() as a
 * SignInException, while a module that cannot be loaded leaves it as a PlatformException.
 */
#include "platform/signin/id_token.h"

#include "platform/registry/on_demand_module.h"
#include "platform/signin/rs256_verify.h"
#include "platform/signin/signin_errors.h"

#include <QJsonDocument>

#include <memory>

namespace platform::idtoken {

namespace {

QByteArray b64urlDecode(const QByteArray& in, bool* ok)
{
    // With the abort option a character outside the alphabet is an error instead of being skipped,
    // so callers must look at ok before they use the bytes.
    auto result = QByteArray::fromBase64Encoding(in, QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals
                                                         | QByteArray::AbortOnBase64DecodingErrors);
    *ok = bool(result);
    return *result;
}

[[noreturn]] void reject(const char* reason)
{
    throw SignInException(QStringLiteral("invalid-id-token"), QString::fromLatin1(reason));
}

// OpenSSL stays out of the program until a token is checked: the RSA
// verification lives in the kalvento_rs256 module.
Rs256VerifyEntry verifyEntry()
{
    // One handle for the whole process, made on the first call.
    static OnDemandModule module(QStringLiteral("kalvento_rs256"), QStringLiteral("comprobar el inicio de sesión"));
    try {
        return module.entry<Rs256VerifyEntry>("kalvento_verify_rs256");
    } catch (const ModuleUnavailable& e) {
        // The detail goes to the log only. Throwing keeps a module that cannot be loaded apart
        // from a bad signature, which is a plain false.
        qWarning("kalvento_rs256: %s", qPrintable(e.detail()));
        throw PlatformException(QStringLiteral("module-unavailable"), QString::fromStdString(e.what()));
    }
}

bool audienceMatches(const QJsonValue& aud, const QString& expected)
{
    if (aud.isString())
        return aud.toString() == expected;
    if (aud.isArray())
        for (const QJsonValue& v : aud.toArray())
            if (v.toString() == expected)
                return true;
    return false;
}

}  // namespace

std::optional<DecodedJwt> decode(const QString& token)
{
    const QList<QByteArray> parts = token.toLatin1().split('.');
    // "a.b" has too few parts and "a..c" an empty one; both are refused before any decoding.
    if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty() || parts[2].isEmpty())
        return std::nullopt;
    bool ok = false;
    DecodedJwt out;
    QJsonParseError err{};
    const QJsonDocument header = QJsonDocument::fromJson(b64urlDecode(parts[0], &ok), &err);
    if (!ok || !header.isObject())
        return std::nullopt;
    const QJsonDocument claims = QJsonDocument::fromJson(b64urlDecode(parts[1], &ok), &err);
    if (!ok || !claims.isObject())
        return std::nullopt;
    out.signature = b64urlDecode(parts[2], &ok);
    if (!ok)
        return std::nullopt;
    out.header = header.object();
    out.claims = claims.object();
    // The signature covers the encoded text as it was sent. JSON written out again from the parsed
    // objects could differ in spacing or order and would not verify.
    out.signingInput = parts[0] + '.' + parts[1];
    return out;
}

bool verifyRs256(const DecodedJwt& jwt, const QJsonObject& jwk)
{
    if (jwk.value("kty").toString() != QLatin1String("RSA"))
        return false;
    bool okN = false;
    bool okE = false;
    const QByteArray n = b64urlDecode(jwk.value("n").toString().toLatin1(), &okN);
    const QByteArray e = b64urlDecode(jwk.value("e").toString().toLatin1(), &okE);
    // A missing "n" or "e" decodes to empty bytes without an error, hence the separate tests for
    // emptiness.
    if (!okN || !okE || n.isEmpty() || e.isEmpty())
        return false;
    const Rs256VerifyEntry verify = verifyEntry();
    return verify(n, e, jwt.signingInput, jwt.signature);
}

QString keyId(const QString& token)
{
    // A token that cannot be decoded and one without a "kid" both give an empty string.
    const auto jwt = decode(token);
    return jwt ? jwt->header.value("kid").toString() : QString();
}

bool hasKey(const QJsonArray& keys, const QString& kid)
{
    for (const QJsonValue& k : keys)
        if (k.toObject().value("kid").toString() == kid)
            return true;
    return false;
}

QJsonObject validate(const QString& token, const QJsonArray& keys, const Expectations& expected)
{
    const auto jwt = decode(token);
    if (!jwt)
        reject("malformed");
    // Only RS256: a token must not pick a weaker check ("none", HS256 with
    // the public key as secret).
    if (jwt->header.value("alg").toString() != QLatin1String("RS256"))
        reject("unsupported-algorithm");
    const QString kid = jwt->header.value("kid").toString();
    QJsonObject jwk;
    for (const QJsonValue& k : keys) {
        const QJsonObject o = k.toObject();
        // "use" is optional in a key, so its absence is accepted, but a key marked for anything
        // other than signing is passed over.
        if (o.value("kid").toString() == kid && o.value("kty").toString() == QLatin1String("RSA")
            && (!o.contains("use") || o.value("use").toString() == QLatin1String("sig"))) {
            jwk = o;
            break;
        }
    }
    // A key that matched holds at least "kty", so an empty object here means that none did.
    if (jwk.isEmpty())
        reject("unknown-key");
    if (!verifyRs256(*jwt, jwk))
        reject("bad-signature");

    const QJsonObject& c = jwt->claims;
    if (c.value("iss").toString() != expected.issuer)
        reject("wrong-issuer");
    if (!audienceMatches(c.value("aud"), expected.audience))
        reject("wrong-audience");
    // With several audiences the token must have been issued to us.
    if (c.value("aud").isArray() && c.value("aud").toArray().size() > 1
        && c.value("azp").toString() != expected.audience)
        reject("wrong-audience");
    const qint64 now = expected.now.toSecsSinceEpoch();
    // The leeway extends the lifetime: with exp 1000 and 60 seconds, a token passes at 1059 and is
    // expired at 1060. A missing or non-numeric exp counts as expired.
    if (!c.value("exp").isDouble() || qint64(c.value("exp").toDouble()) + expected.leewaySeconds <= now)
        reject("expired");
    // Here the leeway tolerates a provider whose clock runs ahead: iat 1000 passes from 940 on. A
    // token without iat is not refused for it.
    if (c.value("iat").isDouble() && qint64(c.value("iat").toDouble()) - expected.leewaySeconds > now)
        reject("not-yet-valid");
    // A token without a nonce compares as an empty string, so it fails whenever a non-empty one is
    // expected.
    if (expected.nonce && c.value("nonce").toString() != *expected.nonce)
        reject("nonce-mismatch");
    if (c.value("sub").toString().isEmpty())
        reject("malformed");
    return c;
}

}  // namespace platform::idtoken
