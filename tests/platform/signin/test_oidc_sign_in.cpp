/*
 * Drives OidcClient through whole sign-ins against a local OpenID provider, then tests its
 * settings and the ID token checks by themselves. authenticate() hands the authorization address
 * to the browser opener, which the fixture points at the provider's simulated browser; the
 * redirect comes back to a loopback address, the code is exchanged, and the ID token is validated.
 * Tests steer the provider through its consent and tokenFault fields before signing in and
 * afterwards read what it recorded. The token checks skip the browser and call validate directly
 * with the provider's published keys.
 */
#include "oidc_test_provider.h"

#include "support/async_test.h"

#include "platform/clock/clock.h"
#include "platform/registry/service_locator.h"
#include "platform/signin/id_token.h"
#include "platform/signin/oidc_client.h"
#include "platform/signin/signin_errors.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

using platform::OidcClient;
using platform::OidcProviderSettings;
using platform::SignInException;
using testsupport::OidcTestProvider;

namespace {

// Shared by provider and client, so the audience of an ordinary token matches what the client
// expects.
const QString kClientId = QStringLiteral("kalvento-desktop-test");

class OidcSignInTest : public ::testing::Test {
protected:
    // Declared before client and so destroyed after it, which keeps the object used by the browser
    // opener alive as long as the fixture's client.
    OidcTestProvider provider{kClientId};
    std::shared_ptr<OidcClient> client;

    void SetUp() override
    {
        OidcProviderSettings settings;
        settings.providerId = QStringLiteral("google.com");
        settings.issuer = provider.issuer();
        settings.clientId = kClientId;
        client = std::make_shared<OidcClient>(settings);
        // Replaces the real browser: the provider fetches the page itself and follows the
        // redirect, so a sign-in completes without a person.
        client->setBrowserOpener([this](const QUrl& url) { return provider.openInBrowser(url); });
    }

    // The failure of a sign-in that must not succeed.
    SignInException failedSignIn()
    {
        try {
            testsupport::run(client->authenticate());
        } catch (const SignInException& e) {
            return e;
        }
        // ADD_FAILURE records the failure and carries on. FAIL would not compile here, because it
        // returns without a value; the empty exception below merely satisfies the return type.
        ADD_FAILURE() << "the sign-in was accepted";
        return SignInException({}, {});
    }
};

TEST_F(OidcSignInTest, SignsInThroughTheBrowserWithPkceStateAndNonce)
{
    const platform::OidcTokens tokens = testsupport::run(client->authenticate());

    EXPECT_EQ(tokens.claims.value("sub").toString(), provider.identity.subject);
    EXPECT_EQ(tokens.claims.value("email").toString(), provider.identity.email);
    EXPECT_FALSE(tokens.idToken.isEmpty());
    EXPECT_FALSE(tokens.authorizationCode.isEmpty());

    // Guards the call to first() below, which needs a non-empty list.
    ASSERT_EQ(provider.authorizationRequests.size(), 1);
    const QUrlQuery asked(provider.authorizationRequests.first());
    EXPECT_EQ(asked.queryItemValue("code_challenge_method"), "S256");
    // A digest of 32 bytes is 256 bits; at 6 bits a character that takes 43 characters without
    // padding.
    EXPECT_EQ(asked.queryItemValue("code_challenge").size(), 43);  // SHA-256, base64url
    EXPECT_GE(asked.queryItemValue("state").size(), 32);
    EXPECT_GE(asked.queryItemValue("nonce").size(), 32);
    EXPECT_TRUE(asked.queryItemValue("scope").split(' ').contains("openid"));
    // The address is percent-encoded inside the query, so it must be fully decoded before it can
    // be parsed as a URL.
    const QUrl redirect(asked.queryItemValue("redirect_uri", QUrl::FullyDecoded));
    EXPECT_EQ(redirect.host(), "127.0.0.1");
    // The nonce in the token has to be the one sent with this request; that ties the token to this
    // sign-in.
    EXPECT_EQ(tokens.claims.value("nonce").toString(), asked.queryItemValue("nonce", QUrl::FullyDecoded));
    // The token endpoint accepted the verifier that matches the challenge.
    EXPECT_EQ(provider.tokenRequests, 1);
    EXPECT_EQ(provider.refusedTokenRequests, 0);
}

TEST_F(OidcSignInTest, EachSignInUsesFreshStateNonceAndVerifier)
{
    testsupport::run(client->authenticate());
    testsupport::run(client->authenticate());
    ASSERT_EQ(provider.authorizationRequests.size(), 2);
    const QUrlQuery a(provider.authorizationRequests[0]);
    const QUrlQuery b(provider.authorizationRequests[1]);
    // The verifier itself does not appear in the request. Its challenge is derived from it, so two
    // different challenges mean two different verifiers.
    for (const char* key : {"state", "nonce", "code_challenge"})
        EXPECT_NE(a.queryItemValue(key), b.queryItemValue(key)) << key;
}

struct RefusedCase {
    const char* name;
    OidcTestProvider::Consent consent;
    OidcTestProvider::TokenFault fault;
    const char* code;
    const char* reason;  // nullptr: any
    int tokenRequests;  // a refused redirect must never reach the token endpoint
};

class OidcRefusedSignIn : public OidcSignInTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(OidcRefusedSignIn, GivesNoAccount)
{
    const RefusedCase& c = GetParam();
    // Both switches must be set before the sign-in starts, because the provider acts on them while
    // answering.
    provider.consent = c.consent;
    provider.tokenFault = c.fault;
    const SignInException e = failedSignIn();
    EXPECT_EQ(e.code(), c.code);
    if (c.reason) {
        EXPECT_EQ(e.reason(), c.reason);
    }
    EXPECT_EQ(provider.tokenRequests, c.tokenRequests);
    // A failed attempt must not leave the client marked as busy.
    EXPECT_FALSE(client->isAuthenticating());
}

using Consent = OidcTestProvider::Consent;
using Fault = OidcTestProvider::TokenFault;
// The first two cases fail at the redirect, so no code is exchanged and the token count stays 0.
// The others get through the exchange once and fail on the ID token, where the code is the same
// for all and the reason tells them apart.
INSTANTIATE_TEST_SUITE_P(
    Cases, OidcRefusedSignIn,
    ::testing::Values(
        RefusedCase{"Cancelled", Consent::Deny, Fault::None, "canceled", nullptr, 0},
        RefusedCase{"WrongState", Consent::ForgeState, Fault::None, "state-mismatch", nullptr, 0},
        RefusedCase{"BadSignature", Consent::Approve, Fault::BadSignature, "invalid-id-token", "bad-signature", 1},
        RefusedCase{"WrongAudience", Consent::Approve, Fault::WrongAudience, "invalid-id-token", "wrong-audience", 1},
        RefusedCase{"WrongIssuer", Consent::Approve, Fault::WrongIssuer, "invalid-id-token", "wrong-issuer", 1},
        RefusedCase{"Expired", Consent::Approve, Fault::Expired, "invalid-id-token", "expired", 1},
        RefusedCase{"NoIdToken", Consent::Approve, Fault::NoIdToken, "invalid-id-token", "missing", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OidcSignInTest, ReplayedTokenOfAnEarlierSignInIsRefused)
{
    // This sign-in must succeed first, as it gives the provider an earlier token to replay. That
    // token was accepted once, so what betrays it now is the nonce of the older request.
    testsupport::run(client->authenticate());
    provider.tokenFault = OidcTestProvider::TokenFault::ReplayPrevious;
    const SignInException e = failedSignIn();
    EXPECT_EQ(e.code(), "invalid-id-token");
    EXPECT_EQ(e.reason(), "nonce-mismatch");
}

TEST_F(OidcSignInTest, CancelEndsAWaitingSignIn)
{
    client->setBrowserOpener([this](const QUrl&) {
        // The zero timer lets the opener return first and cancels from the event loop, while the
        // sign-in is waiting. With the client as context object, the timer does not fire once the
        // client is gone.
        QTimer::singleShot(0, client.get(), [this] { client->cancel(); });
        return true;  // the person never comes back from the browser
    });
    EXPECT_EQ(failedSignIn().code(), "canceled");
}

TEST_F(OidcSignInTest, NoBrowserIsAPlatformError)
{
    // Returning false says that no browser could be opened. This surfaces as a PlatformException
    // with its own code, so the test catches that type itself.
    client->setBrowserOpener([](const QUrl&) { return false; });
    try {
        testsupport::run(client->authenticate());
        FAIL() << "signed in without a browser";
    } catch (const platform::PlatformException& e) {
        EXPECT_EQ(e.code(), "browser_unavailable");
    }
}

TEST(OidcSettings, UnconfiguredProviderReportsNotConfiguredWithoutNetwork)
{
    // Default settings carry no issuer and no client id, and no opener is set either; the call has
    // to end in this error all the same.
    OidcClient client(OidcProviderSettings{});
    try {
        testsupport::run(client.authenticate());
        FAIL() << "an unconfigured provider signed in";
    } catch (const platform::PlatformException& e) {
        EXPECT_EQ(e.code(), "sign_in_failed");
        EXPECT_TRUE(e.message().contains("ApiException: 10"));
    }
}

TEST(OidcSettings, ComeFromTheSettingsFileWithEnvironmentOverrides)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("signin.ini");
    {
        // The inner scope matters: QSettings writes its values out at the latest when destroyed,
        // so the file is complete before fromDeployment reads it.
        QSettings ini(path, QSettings::IniFormat);
        ini.setValue("google/issuer", "https://accounts.example.com");
        ini.setValue("google/client_id", "from-file");
        ini.setValue("google/client_secret", "file-secret");
        ini.setValue("google/scopes", "email profile");
        ini.setValue("google/prompt", "select_account");
    }
    qputenv("KALVENTO_SIGNIN_CONFIG", path.toUtf8());
    // The same value is also in the file as "from-file"; the expectation below shows that the
    // environment wins.
    qputenv("KALVENTO_GOOGLE_CLIENT_ID", "from-env");
    const OidcProviderSettings google = OidcProviderSettings::fromDeployment("google", "google.com");
    const OidcProviderSettings apple = OidcProviderSettings::fromDeployment("apple", "apple.com");
    // The environment belongs to the whole process, so both variables are removed as soon as the
    // settings are read and cannot leak into other tests.
    qunsetenv("KALVENTO_SIGNIN_CONFIG");
    qunsetenv("KALVENTO_GOOGLE_CLIENT_ID");

    EXPECT_EQ(google.issuer, "https://accounts.example.com");
    EXPECT_EQ(google.clientId, "from-env");
    EXPECT_EQ(google.clientSecret, "file-secret");
    // The file lists just "email profile"; openid is added in front, since a request without that
    // scope is not an OpenID sign-in.
    EXPECT_EQ(google.scopes, (QStringList{"openid", "email", "profile"}));
    EXPECT_EQ(google.extraAuthorizationParameters.value("prompt").toString(), "select_account");
    EXPECT_EQ(google.effectiveDiscoveryUrl(), QUrl("https://accounts.example.com/.well-known/openid-configuration"));
    EXPECT_TRUE(google.isConfigured());
    // Nothing is built in: a provider without settings is not configured.
    EXPECT_FALSE(apple.isConfigured());
}

TEST(OidcSettings, ProviderMustUseTlsUnlessOnLoopback)
{
    OidcProviderSettings settings;
    settings.providerId = QStringLiteral("google.com");
    settings.issuer = QStringLiteral("http://accounts.example.com");
    settings.clientId = kClientId;
    OidcClient client(settings);
    // Reports a browser as opened, so the expected exception cannot come from a missing browser.
    // The plain http issuer on a host other than loopback is what must stop the sign-in.
    client.setBrowserOpener([](const QUrl&) { return true; });
    EXPECT_THROW(testsupport::run(client.authenticate()), platform::PlatformException);
}

// The checks of an ID token on their own, against the provider's keys.
class IdTokenChecks : public ::testing::Test {
protected:
    OidcTestProvider provider{kClientId};
    // Reads the clock at the moment of the call, so a test that replaces the clock must do so
    // before calling this. No nonce is set here.
    platform::idtoken::Expectations expected()
    {
        platform::idtoken::Expectations e;
        e.issuer = provider.issuer();
        e.audience = kClientId;
        e.now = platform::Clock::current().nowUtc();
        return e;
    }
    // Gives "accepted" or the reason of the refusal, so both outcomes can be compared as text.
    QString reasonFor(const QString& token, platform::idtoken::Expectations e)
    {
        try {
            platform::idtoken::validate(token, provider.jwks().value("keys").toArray(), e);
            return "accepted";
        } catch (const SignInException& ex) {
            return ex.reason();
        }
    }
    // Joins header and claims in the layout of a signed token, with a fixed third part that is not
    // computed from them. It suits tokens that must be refused because of their header.
    static QString unsigned_(const QJsonObject& header, const QJsonObject& claims)
    {
        const auto part = [](const QJsonObject& o) {
            return QString::fromLatin1(QJsonDocument(o)
                                           .toJson(QJsonDocument::Compact)
                                           .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        };
        return part(header) + "." + part(claims) + ".c2ln";
    }
};

TEST_F(IdTokenChecks, RefusesTokensThatChooseTheirOwnCheck)
{
    // Issuer and audience are right and the expiry lies 600 seconds ahead, so a refusal can be put
    // down to the header.
    const QJsonObject claims{{"iss", provider.issuer()},
                             {"aud", kClientId},
                             {"sub", "x"},
                             {"exp", platform::Clock::current().nowUtc().toSecsSinceEpoch() + 600}};
    EXPECT_EQ(reasonFor(unsigned_({{"alg", "none"}}, claims), expected()), "unsupported-algorithm");
    // Naming a key the provider really has does not help, because the algorithm is refused first.
    EXPECT_EQ(reasonFor(unsigned_({{"alg", "HS256"}, {"kid", "test-key-1"}}, claims), expected()),
              "unsupported-algorithm");
    EXPECT_EQ(reasonFor(unsigned_({{"alg", "RS256"}, {"kid", "other"}}, claims), expected()), "unknown-key");
    // Two parts where a signed token has three.
    EXPECT_EQ(reasonFor("not.a-token", expected()), "malformed");
}

TEST_F(IdTokenChecks, ChecksNonceAndTheAuthorisedPartyOfSharedTokens)
{
    const QString token = provider.makeIdToken(OidcTestProvider::Identity{}, "nonce-1");
    auto e = expected();
    e.nonce = "nonce-1";
    EXPECT_EQ(reasonFor(token, e), "accepted");
    e.nonce = "nonce-2";
    EXPECT_EQ(reasonFor(token, e), "nonce-mismatch");

    const qint64 now = platform::Clock::current().nowUtc().toSecsSinceEpoch();
    // Properly signed and with this client among the audiences, but azp names other-app as the
    // party it was issued to. Being listed in aud is therefore not enough.
    const QJsonObject shared{{"iss", provider.issuer()},
                             {"aud", QJsonArray{kClientId, "other-app"}},
                             {"azp", "other-app"},
                             {"sub", "x"},
                             {"iat", now},
                             {"exp", now + 600}};
    EXPECT_EQ(reasonFor(provider.signClaims(shared), expected()), "wrong-audience");
}

TEST_F(IdTokenChecks, ExpiryFollowsTheProgramClock)
{
    const QString token = provider.makeIdToken(OidcTestProvider::Identity{});
    // The token is made under the present clock, then the time moves 3661 seconds on, an hour and
    // 61 seconds. expected() runs after the replacement and picks up the later time, so the token
    // counts as expired without any waiting.
    auto clock = std::make_shared<platform::ManualClock>(platform::Clock::current().nowUtc().addSecs(3600 + 61));
    platform::ScopedService<platform::Clock> scoped(clock);
    EXPECT_EQ(reasonFor(token, expected()), "expired");
}

}  // namespace
