#include "platform/signin/id_token.h"

#include "platform/signin/signin_errors.h"

#include <QJsonDocument>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>

namespace platform::idtoken {

namespace {

QByteArray b64urlDecode(const QByteArray& in, bool* ok)
{
    auto result = QByteArray::fromBase64Encoding(in, QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals
                                                         | QByteArray::AbortOnBase64DecodingErrors);
    *ok = bool(result);
    return *result;
}

[[noreturn]] void reject(const char* reason)
{
    throw SignInException(QStringLiteral("invalid-id-token"), QString::fromLatin1(reason));
}

struct PkeyDeleter {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct CtxDeleter {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct BnDeleter {
    void operator()(BIGNUM* p) const { BN_free(p); }
};
struct BldDeleter {
    void operator()(OSSL_PARAM_BLD* p) const { OSSL_PARAM_BLD_free(p); }
};
struct ParamDeleter {
    void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};

std::unique_ptr<EVP_PKEY, PkeyDeleter> rsaKeyFromJwk(const QJsonObject& jwk)
{
    if (jwk.value("kty").toString() != QLatin1String("RSA"))
        return nullptr;
    bool okN = false;
    bool okE = false;
    const QByteArray n = b64urlDecode(jwk.value("n").toString().toLatin1(), &okN);
    const QByteArray e = b64urlDecode(jwk.value("e").toString().toLatin1(), &okE);
    if (!okN || !okE || n.isEmpty() || e.isEmpty())
        return nullptr;
    std::unique_ptr<BIGNUM, BnDeleter> bnN(
        BN_bin2bn(reinterpret_cast<const unsigned char*>(n.constData()), int(n.size()), nullptr));
    std::unique_ptr<BIGNUM, BnDeleter> bnE(
        BN_bin2bn(reinterpret_cast<const unsigned char*>(e.constData()), int(e.size()), nullptr));
    std::unique_ptr<OSSL_PARAM_BLD, BldDeleter> bld(OSSL_PARAM_BLD_new());
    if (!bnN || !bnE || !bld || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, bnN.get())
        || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, bnE.get()))
        return nullptr;
    std::unique_ptr<OSSL_PARAM, ParamDeleter> params(OSSL_PARAM_BLD_to_param(bld.get()));
    std::unique_ptr<EVP_PKEY_CTX, CtxDeleter> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0)
        return nullptr;
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0)
        return nullptr;
    return std::unique_ptr<EVP_PKEY, PkeyDeleter>(key);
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
    out.signingInput = parts[0] + '.' + parts[1];
    return out;
}

bool verifyRs256(const DecodedJwt& jwt, const QJsonObject& jwk)
{
    auto key = rsaKeyFromJwk(jwk);
    if (!key)
        return false;
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(jwt.signature.constData()),
                            size_t(jwt.signature.size()),
                            reinterpret_cast<const unsigned char*>(jwt.signingInput.constData()),
                            size_t(jwt.signingInput.size()))
           == 1;
}

QString keyId(const QString& token)
{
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
        if (o.value("kid").toString() == kid && o.value("kty").toString() == QLatin1String("RSA")
            && (!o.contains("use") || o.value("use").toString() == QLatin1String("sig"))) {
            jwk = o;
            break;
        }
    }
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
    if (!c.value("exp").isDouble() || qint64(c.value("exp").toDouble()) + expected.leewaySeconds <= now)
        reject("expired");
    if (c.value("iat").isDouble() && qint64(c.value("iat").toDouble()) - expected.leewaySeconds > now)
        reject("not-yet-valid");
    if (expected.nonce && c.value("nonce").toString() != *expected.nonce)
        reject("nonce-mismatch");
    if (c.value("sub").toString().isEmpty())
        reject("malformed");
    return c;
}

}  // namespace platform::idtoken
