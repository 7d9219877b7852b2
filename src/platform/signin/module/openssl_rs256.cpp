// The RS256 module: OpenSSL loaded only when a sign-in token is checked,
// never at start.
#include "platform/signin/rs256_verify.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>

namespace {

// An OpenSSL object owned until scope end, freed by its own free function.
template <class T, void (*Free)(T*)> struct FreeWith {
    // unique_ptr calls this only for a pointer that is not null.
    void operator()(T* p) const
    {
        Free(p);
    }
};
// The free function is part of the type, so a pointer cannot be paired with the wrong one at run
// time.
template <class T, void (*Free)(T*)> using Owned = std::unique_ptr<T, FreeWith<T, Free>>;
using PkeyPtr = Owned<EVP_PKEY, EVP_PKEY_free>;

// Builds a public key from its two numbers by way of an OpenSSL parameter list. A failure at any
// step gives null, and the owners free whatever had been made by then.
PkeyPtr rsaKey(const QByteArray& n, const QByteArray& e)
{
    // The bytes are read as an unsigned big-endian number: 01 00 01 becomes 65537.
    Owned<BIGNUM, BN_free> bnN(
        BN_bin2bn(reinterpret_cast<const unsigned char*>(n.constData()), int(n.size()), nullptr));
    Owned<BIGNUM, BN_free> bnE(
        BN_bin2bn(reinterpret_cast<const unsigned char*>(e.constData()), int(e.size()), nullptr));
    Owned<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free> bld(OSSL_PARAM_BLD_new());
    // The builder keeps only references to the numbers, so bnN and bnE must live until the
    // parameter list has been made from it.
    if (!bnN || !bnE || !bld || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, bnN.get())
        || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, bnE.get()))
        return nullptr;
    Owned<OSSL_PARAM, OSSL_PARAM_free> params(OSSL_PARAM_BLD_to_param(bld.get()));
    Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0)
        return nullptr;
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0)
        return nullptr;
    return PkeyPtr(key);
}

}  // namespace

// C linkage keeps the symbol name unmangled, so that it can be looked up by its plain text.
extern "C" Q_DECL_EXPORT bool kalvento_verify_rs256(const QByteArray& modulus, const QByteArray& exponent,
                                                    const QByteArray& signingInput, const QByteArray& signature)
{
    // Fails to compile when the parameters here and in the shared header drift apart; a lookup by
    // name could not notice that.
    [[maybe_unused]] const platform::idtoken::Rs256VerifyEntry checked =
        &kalvento_verify_rs256;  // the declared signature

    auto key = rsaKey(modulus, exponent);
    if (!key)
        return false;
    Owned<EVP_MD_CTX, EVP_MD_CTX_free> ctx(EVP_MD_CTX_new());
    // No padding is set, so the RSA default, PKCS #1 v1.5, applies; together with SHA-256 that is
    // RS256.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
        return false;
    // Only 1 means a match. Zero is a mismatch and other values are errors, so testing for nonzero
    // would accept some failures.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                            size_t(signature.size()), reinterpret_cast<const unsigned char*>(signingInput.constData()),
                            size_t(signingInput.size()))
           == 1;
}
