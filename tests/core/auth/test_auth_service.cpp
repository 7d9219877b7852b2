/*
 * Exercises AuthService against working account, OpenID, database and preference layers, and the
 * fprintd backend against a fake D-Bus daemon. The main fixture builds the layers once per test
 * and hands the same shared pointers to each service it makes, so accounts and links carry over
 * between services within a test. Tests steer a run through the providers' identity, consent and
 * token fault, the scripted Google wrapper or a manual clock, then check the result, the captured
 * log and the stored state. testsupport::run drives each coroutine and lets its exception reach
 * the test. The plugin test uses the process-wide locator and empties it afterwards.
 */
#include "fake_fprintd.h"
#include "oidc_test_provider.h"

#include "support/async_test.h"

#include "errors/app_exception.h"
#include "services/auth_service.h"
#include "texts/app_texts.h"

#include "platform/accounts/embedded_account_service.h"
#include "platform/biometrics/fprintd_biometrics.h"
#include "platform/clock/clock.h"
#include "platform/preferences/preferences_store.h"
#include "platform/registry/plugin_registry.h"
#include "platform/registry/service_locator.h"
#include "platform/signin/apple_sign_in.h"
#include "platform/signin/google_sign_in.h"
#include "platform/signin/oidc_client.h"
#include "platform/signin/signin_errors.h"
#include "platform/store/database.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QUrlQuery>

using testsupport::OidcTestProvider;

namespace {

// Collects the developer log while it lives.
class LogCapture {
public:
    struct Line {
        QString category;
        QString text;
    };
    // Captures must not overlap: the handler finds its target through one static pointer, and the
    // destructor sets that pointer to null. The tests therefore give each capture its own scope.
    LogCapture()
    {
        active() = this;
        // Qt takes a plain function pointer here, so the lambda can't capture this and goes
        // through active() instead. The handler it replaces is kept for the destructor to put
        // back.
        previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& ctx, const QString& msg) {
            if (active())
                active()->lines.append({QString::fromLatin1(ctx.category), msg});
        });
    }
    ~LogCapture()
    {
        // The old handler returns before the pointer is cleared and the list is destroyed, so
        // later messages no longer come here.
        qInstallMessageHandler(previous_);
        active() = nullptr;
    }
    // Both conditions must hold on the same line: the category matches exactly, the text by a
    // case-sensitive fragment.
    bool has(const QString& category, const QString& fragment) const
    {
        for (const Line& l : lines)
            if (l.category == category && l.text.contains(fragment))
                return true;
        return false;
    }
    // Ignores the category, which suits checks that some text was logged nowhere.
    bool anyContains(const QString& fragment) const
    {
        for (const Line& l : lines)
            if (l.text.contains(fragment))
                return true;
        return false;
    }
    QList<Line> lines;

private:
    // A function-local static gives the class its shared pointer without a separate definition
    // outside it. Returning a reference to the pointer lets callers assign through it.
    static LogCapture*& active()
    {
        static LogCapture* current = nullptr;
        return current;
    }
    QtMessageHandler previous_;
};

// Google sign-in whose sign-out and answer a test chooses, around the real
// browser flow.
class ScriptedGoogleSignIn final : public platform::GoogleSignIn {
public:
    // The wrapped object does the work unless a test sets failSignOut or answer, so counters and
    // faults can be added without replacing the browser flow.
    explicit ScriptedGoogleSignIn(std::shared_ptr<platform::GoogleSignIn> real) : real_(std::move(real)) {}
    bool failSignOut = false;
    // While this is empty, authenticate() goes on to the wrapped sign-in.
    std::optional<platform::GoogleSignInAccount> answer;  // instead of the browser
    int initializations = 0;
    int authentications = 0;

    QCoro::Task<> initialize() override
    {
        // Counted before the wrapped call, so an attempt that throws is counted too.
        ++initializations;
        co_await real_->initialize();
    }
    QCoro::Task<> signOut() override
    {
        // The exception leaves through the awaited task, so the caller meets it at its co_await,
        // and the wrapped sign-out is not reached.
        if (failSignOut)
            throw platform::PlatformException(QStringLiteral("sign_out_failed"), QStringLiteral("keychain locked"));
        co_await real_->signOut();
    }
    QCoro::Task<platform::GoogleSignInAccount> authenticate() override
    {
        ++authentications;
        // Returns a copy, so the scripted answer stays in place for further calls in the same
        // test.
        if (answer)
            co_return platform::GoogleSignInAccount(*answer);
        co_return co_await real_->authenticate();
    }

private:
    std::shared_ptr<platform::GoogleSignIn> real_;
};

// Answers from plain fields and records what it was asked. With the defaults neither question says
// yes, so a test must switch on canCheck or supported before a prompt can be expected.
class FakeBiometrics final : public platform::BiometricAuthenticator {
public:
    bool canCheck = false;
    bool supported = false;
    // Makes both availability questions throw, whatever canCheck and supported say. authenticate()
    // does not look at it.
    bool failQuestions = false;
    bool passes = true;
    int prompts = 0;
    QString lastReason;
    platform::BiometricAuthOptions lastOptions;

    QCoro::Task<bool> canCheckBiometrics() override
    {
        if (failQuestions)
            throw std::runtime_error("sensor gone");
        co_return canCheck;
    }
    QCoro::Task<bool> isDeviceSupported() override
    {
        if (failQuestions)
            throw std::runtime_error("sensor gone");
        co_return supported;
    }
    QCoro::Task<bool> authenticate(QString reason, platform::BiometricAuthOptions options) override
    {
        // The count, reason and options are stored before the answer is given, so a refused prompt
        // leaves the same trace as a passed one.
        ++prompts;
        lastReason = reason;
        lastOptions = options;
        co_return passes;
    }
};

// The real layers: accounts on a temporary file, Google and Apple through
// two local OpenID providers, an in-memory database and preferences.
class AuthServiceTest : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared, and the later ones depend on it: the
    // clients need the providers, and makeAccounts() needs this directory and both clients. Moving
    // a declaration can make an initialiser read a member that does not exist yet.
    QTemporaryDir dir;
    std::shared_ptr<platform::ManualClock> clock =
        std::make_shared<platform::ManualClock>(QDateTime::currentDateTimeUtc());
    // Puts the manual clock in place before the providers, clients and accounts below are built.
    // As it is declared ahead of them, it is also destroyed after them.
    platform::ScopedService<platform::Clock> scopedClock{clock};
    OidcTestProvider googleProvider{QStringLiteral("google-client")};
    OidcTestProvider appleProvider{QStringLiteral("apple-client")};
    // The provider ids here must be the strings makeAccounts() registers its verifiers under,
    // because a credential is checked by the verifier for its provider.
    std::shared_ptr<platform::OidcClient> googleClient = clientFor(googleProvider, QStringLiteral("google.com"));
    std::shared_ptr<platform::OidcClient> appleClient = clientFor(appleProvider, QStringLiteral("apple.com"));
    std::shared_ptr<platform::EmbeddedAccountService> accounts = makeAccounts();
    // GoogleOidcSignIn uses the same client that the accounts hold as verifier, so the sign-in and
    // the token check share one set of issuer and client settings.
    std::shared_ptr<ScriptedGoogleSignIn> google =
        std::make_shared<ScriptedGoogleSignIn>(std::make_shared<platform::GoogleOidcSignIn>(googleClient));
    std::shared_ptr<platform::AppleOidcSignIn> apple = std::make_shared<platform::AppleOidcSignIn>(appleClient);
    std::shared_ptr<FakeBiometrics> biometrics = std::make_shared<FakeBiometrics>();
    std::shared_ptr<platform::MemoryPreferencesStore> prefs = std::make_shared<platform::MemoryPreferencesStore>();
    std::shared_ptr<cloud::Database> db = cloud::Database::openInMemory();

    // Takes issuer and client id from the provider itself, so both ends agree unless a test sets a
    // fault on purpose.
    std::shared_ptr<platform::OidcClient> clientFor(OidcTestProvider& p, const QString& providerId)
    {
        platform::OidcProviderSettings s;
        s.providerId = providerId;
        s.issuer = p.issuer();
        s.clientId = p.clientId();
        auto client = std::make_shared<platform::OidcClient>(s);
        // The provider answers in place of a real browser. The lambda holds it by reference, so it
        // must outlive the client; the fixture ensures this by declaring the providers first.
        client->setBrowserOpener([&p](const QUrl& url) { return p.openInBrowser(url); });
        return client;
    }

    // Runs while the fixture is still being constructed, so it may touch only members declared
    // above accounts. Secrets stay in memory and the account file goes into the temporary
    // directory, which keeps tests apart from each other.
    std::shared_ptr<platform::EmbeddedAccountService> makeAccounts()
    {
        platform::EmbeddedAccountService::Options o;
        o.filePath = dir.filePath(QStringLiteral("accounts.json"));
        o.secrets = std::make_shared<platform::MemorySecretStore>();
        auto service = std::make_shared<platform::EmbeddedAccountService>(o);
        service->setCredentialVerifier(QStringLiteral("google.com"), googleClient);
        service->setCredentialVerifier(QStringLiteral("apple.com"), appleClient);
        return service;
    }

    AuthService makeService()
    {
        // The initialiser is positional, so its entries must follow the member order of
        // Dependencies. Each call builds a new service over the same layers, which is how tests
        // tell per-service state from shared state.
        return AuthService(AuthService::Dependencies{accounts, google, apple, biometrics, prefs, db, nullptr});
    }

    // Signs in with Apple as Ana (the usual start of a link).
    QString signInAnaWithApple()
    {
        // Only the Apple identity is changed here. The Google identity, consent and fault remain
        // as the calling test left them.
        appleProvider.identity.subject = QStringLiteral("apple-ana");
        appleProvider.identity.email = QStringLiteral("ana@privaterelay.example");
        AuthService service = makeService();
        const auto result = testsupport::run(service.signInWithApple());
        // An empty string means the sign-in gave no credential. On success Ana is the current user
        // of accounts, which the link tests rely on.
        return result ? result->user->uid : QString();
    }
};

// Follows one sign-in through three observers: the returned credential, the current user of the
// accounts and the log. The user id must be the same in each.
TEST_F(AuthServiceTest, GoogleSignInRunsTheBrowserFlowAndSignsIntoTheAccounts)
{
    LogCapture log;
    AuthService service = makeService();
    const platform::UserCredential result = testsupport::run(service.signInWithGoogle());

    ASSERT_TRUE(result.user);
    EXPECT_EQ(result.user->email, googleProvider.identity.email);
    EXPECT_TRUE(result.user->hasProvider("google.com"));
    EXPECT_EQ(accounts->currentUser()->uid, result.user->uid);
    EXPECT_TRUE(log.has("AuthService.Google", "Google sign-in start ("));
    EXPECT_TRUE(log.has("AuthService.Google", "Google tokens recibidos: idToken=true"));
    EXPECT_TRUE(log.has("AuthService.Google", "Google sign-in completado para " + result.user->uid));
    // No token of any kind reaches the log.
    EXPECT_FALSE(log.anyContains("eyJ"));

    // Each instance initialises the shared component once, before its first use.
    testsupport::run(service.signInWithGoogle());
    // Two sign-ins through one service give one initialisation, and a sign-in through a second
    // service raises the count to two. The flag thus belongs to the service, not to the shared
    // Google component.
    EXPECT_EQ(google->initializations, 1);
    AuthService second = makeService();
    testsupport::run(second.signInWithGoogle());
    EXPECT_EQ(google->initializations, 2);
}

// Breaks the flow at three successive points: the person's consent, the check of the received
// token, and the accounts' acceptance of the credential. The blocks share one fixture, so each
// undoes the fault of the one before.
TEST_F(AuthServiceTest, GoogleSignInFailuresReachTheCallerAfterTheirLogLine)
{
    {
        LogCapture log;
        googleProvider.consent = OidcTestProvider::Consent::Deny;
        AuthService service = makeService();
        EXPECT_THROW(testsupport::run(service.signInWithGoogle()), platform::SignInException);
        EXPECT_TRUE(log.has("AuthService.Google", "Error inesperado en signInWithGoogle"));
    }
    {
        LogCapture log;
        // Consent has to be restored first, or the flow would end at the refusal and never reach
        // the faulty token.
        googleProvider.consent = OidcTestProvider::Consent::Approve;
        googleProvider.tokenFault = OidcTestProvider::TokenFault::WrongAudience;
        AuthService service = makeService();
        EXPECT_THROW(testsupport::run(service.signInWithGoogle()), platform::SignInException);
        // A rejected token must leave nobody signed in; no earlier step in this test has signed
        // anyone in either.
        EXPECT_FALSE(accounts->currentUser());
    }
    {
        LogCapture log;
        googleProvider.tokenFault = OidcTestProvider::TokenFault::None;
        // The provider is healthy again at this point, so the browser flow completes and the
        // refusal comes from the accounts, which now have no verifier for Google.
        accounts->setCredentialVerifier(QStringLiteral("google.com"), nullptr);  // cloud side refuses Google
        AuthService service = makeService();
        try {
            testsupport::run(service.signInWithGoogle());
            // FAIL returns from the test at once, so a sign-in that wrongly succeeds can't go on
            // to the log check below.
            FAIL() << "signed in";
        } catch (const platform::AuthException& e) {
            // The accounts' exception type and code arrive unchanged, so a caller can tell this
            // refusal from a SignInException raised in the flow.
            EXPECT_EQ(e.code(), "operation-not-allowed");
        }
        EXPECT_TRUE(log.has("AuthService.Google", "code=operation-not-allowed"));
    }
}

TEST_F(AuthServiceTest, GoogleAccountWithoutIdTokenIsRaisedAsIncomplete)
{
    LogCapture log;
    // The last two fields are left empty, so the account has an id, e-mail and name but no ID
    // token. The scripted answer also keeps the browser out of this test.
    google->answer = platform::GoogleSignInAccount{"g-1", "ana@example.com", "Ana", {}, {}};
    AuthService service = makeService();
    try {
        testsupport::run(service.signInWithGoogle());
        FAIL() << "signed in without a token";
    } catch (const AppException& e) {
        // The person reads the sign-in failure in his language; the log, why.
        EXPECT_EQ(e.text(QStringLiteral("en")), AppTexts::errorGoogle(QStringLiteral("en")));
        // The exception carries two texts: a localised one for the screen and this fixed one,
        // which the log repeats below.
        EXPECT_EQ(e.detail(), QString::fromUtf8("Google sign-in incompleto: no llegó idToken"));
    }
    EXPECT_TRUE(log.has("AuthService.Google", "Google tokens recibidos: idToken=false"));
    EXPECT_TRUE(log.has("AuthService.Google", "Google sign-in incompleto: no llegó idToken"));
    EXPECT_TRUE(log.has("AuthService.Google", "Error inesperado en signInWithGoogle"));
    // The missing token is noticed before the accounts sign anyone in.
    EXPECT_FALSE(accounts->currentUser());
}

// Signing out of Google first is only a preparation, so its failure is logged and the flow goes
// on. Sign-in and link have separate log texts for it, hence both are run.
TEST_F(AuthServiceTest, FailingGoogleSignOutDoesNotStopSignInOrLink)
{
    LogCapture log;
    google->failSignOut = true;
    AuthService service = makeService();
    EXPECT_TRUE(testsupport::run(service.signInWithGoogle()).user);
    EXPECT_TRUE(log.has("AuthService.Google", "Google signOut previo falló; se continúa con sign-in"));

    // The sign-in above left a user who already has Google, for whom linking would answer
    // alreadyLinked. Starting over with Apple gives a user without that provider.
    testsupport::run(accounts->signOut());
    signInAnaWithApple();
    // Subject and e-mail must both be new, because linking an identity or an address that another
    // account already uses gives credentialAlreadyInUse.
    googleProvider.identity.subject = QStringLiteral("google-ana-2");
    googleProvider.identity.email = QStringLiteral("ana2@gmail.example");
    EXPECT_EQ(testsupport::run(service.linkCurrentUserWithGoogle()), GoogleAccountLinkResult::linked);
    EXPECT_TRUE(log.has("AuthService.Google", "Google signOut previo falló antes de vincular; se continúa"));
}

TEST_F(AuthServiceTest, AppleSignInGivesTheCredentialOrNone)
{
    EXPECT_FALSE(signInAnaWithApple().isEmpty());
    EXPECT_TRUE(accounts->currentUser()->hasProvider("apple.com"));
    // Reads the scope from the request the provider received, so the check covers what was sent
    // and not just what was configured.
    QUrlQuery asked(appleProvider.authorizationRequests.last());
    EXPECT_EQ(asked.queryItemValue("scope", QUrl::FullyDecoded), "openid email name");

    // A refusal and a forged state both end as an empty optional with a log line. Apple failures
    // are not thrown here, unlike those of signInWithGoogle().
    for (auto consent : {OidcTestProvider::Consent::Deny, OidcTestProvider::Consent::ForgeState}) {
        LogCapture log;
        appleProvider.consent = consent;
        AuthService service = makeService();
        EXPECT_EQ(testsupport::run(service.signInWithApple()), std::nullopt);
        EXPECT_TRUE(log.has("AuthService", "Error en signInWithApple"));
    }
}

TEST_F(AuthServiceTest, LinkWritesTheProfileOnceGoogleIsLinked)
{
    LogCapture log;
    const QString uid = signInAnaWithApple();
    googleProvider.identity.subject = QStringLiteral("google-ana");
    googleProvider.identity.email = QStringLiteral("ana@gmail.example");
    AuthService service = makeService();

    EXPECT_EQ(testsupport::run(service.linkCurrentUserWithGoogle()), GoogleAccountLinkResult::linked);
    EXPECT_TRUE(accounts->currentUser()->hasProvider("google.com"));
    // The profile belongs to the uid Ana had before linking: the link adds a provider to her
    // account and does not make a new one.
    const cloud::DocumentSnapshot profile = testsupport::run(db->doc("users/" + uid + "/perfil/data").get());
    ASSERT_TRUE(profile.exists());
    // The list holds Google alone, although the account also has apple.com: the written value is
    // not a copy of the account's provider list.
    EXPECT_EQ(profile.get("authProviders").toList(), QVariantList{"google.com"});
    EXPECT_TRUE(profile.get("googleLinkedAt").canConvert<cloud::Timestamp>());
    EXPECT_TRUE(log.has("AuthService.Google", "Cuenta Google vinculada a " + uid));

    // Already linked: answered from the provider list, without a browser.
    const qsizetype asked = googleProvider.authorizationRequests.size();
    EXPECT_EQ(testsupport::run(service.linkCurrentUserWithGoogle()), GoogleAccountLinkResult::alreadyLinked);
    // An unchanged request count shows that no second browser flow was started.
    EXPECT_EQ(googleProvider.authorizationRequests.size(), asked);
}

// One way for a link to fail. The Google fields describe who answers in the browser, and
// minutesAfterSignIn sets how old Ana's sign-in is by then.
struct LinkOutcomeCase {
    // Becomes part of the test's name, so it must be unique among the cases and made of letters
    // and digits.
    const char* name;
    const char* googleSub;
    const char* googleEmail;
    qint64 minutesAfterSignIn;
    OidcTestProvider::Consent consent;
    GoogleAccountLinkResult expected;
};

// Joins the full fixture with GetParam(), so each case starts with fresh accounts, database and
// clock.
class AuthServiceLinkOutcome : public AuthServiceTest, public ::testing::WithParamInterface<LinkOutcomeCase> {};

// Sets up two people in a fixed order: Luis signs in with Google so that his identity and address
// are taken, then Ana signs in with Apple and becomes the current user who tries to link.
TEST_P(AuthServiceLinkOutcome, MapsTheAccountsAnswer)
{
    const LinkOutcomeCase& c = GetParam();
    // Another person's account, made with Google.
    googleProvider.identity.subject = QStringLiteral("google-luis");
    googleProvider.identity.email = QStringLiteral("luis@example.com");
    {
        AuthService service = makeService();
        testsupport::run(service.signInWithGoogle());
    }
    const QString uid = signInAnaWithApple();
    // Must come after Ana's sign-in, because it is the age of that sign-in that matters. For 120
    // minutes this moves the clock by 120 * 60 * 1000 = 7,200,000 ms.
    clock->advanceMs(c.minutesAfterSignIn * 60 * 1000);
    googleProvider.identity.subject = QString::fromLatin1(c.googleSub);
    googleProvider.identity.email = QString::fromLatin1(c.googleEmail);
    // Set last, because the Google sign-in for Luis above needs the consent to be given.
    googleProvider.consent = c.consent;

    AuthService service = makeService();
    EXPECT_EQ(testsupport::run(service.linkCurrentUserWithGoogle()), c.expected);
    // Whatever the reason for the failure, Ana's account must not gain the provider and no profile
    // may be written.
    EXPECT_FALSE(accounts->currentUser()->hasProvider("google.com"));
    EXPECT_FALSE(testsupport::run(db->doc("users/" + uid + "/perfil/data").get()).exists());
}

// The first two cases separate the two kinds of conflict: google-luis is an identity already in
// use, while google-new is an unknown identity whose address belongs to Luis. The third differs
// from a normal link in age alone, 120 minutes against 5, so the limit for a recent sign-in lies
// between the two.
INSTANTIATE_TEST_SUITE_P(
    Cases, AuthServiceLinkOutcome,
    ::testing::Values(LinkOutcomeCase{"CredentialInUse", "google-luis", "luis@example.com", 5,
                                      OidcTestProvider::Consent::Approve,
                                      GoogleAccountLinkResult::credentialAlreadyInUse},
                      LinkOutcomeCase{"EmailInUse", "google-new", "luis@example.com", 5,
                                      OidcTestProvider::Consent::Approve,
                                      GoogleAccountLinkResult::credentialAlreadyInUse},
                      LinkOutcomeCase{"NeedsRecentSignIn", "google-ana", "ana@gmail.example", 120,
                                      OidcTestProvider::Consent::Approve, GoogleAccountLinkResult::requiresRecentLogin},
                      LinkOutcomeCase{"BrowserCancelled", "google-ana", "ana@gmail.example", 5,
                                      OidcTestProvider::Consent::Deny, GoogleAccountLinkResult::error}),
    [](const auto& info) { return std::string(info.param.name); });

// The missing user is found before Google is asked. The wrapper counts on entry, so even a failed
// attempt would show up here.
TEST_F(AuthServiceTest, LinkWithoutSignedInUserIsAnErrorWithoutBrowser)
{
    AuthService service = makeService();
    EXPECT_EQ(testsupport::run(service.linkCurrentUserWithGoogle()), GoogleAccountLinkResult::error);
    EXPECT_EQ(google->authentications, 0);
}

// The link and the profile write are two steps, and the first is not rolled back when the second
// fails. The caller sees error although Google is now on the account, so the next attempt finds it
// there and answers alreadyLinked.
TEST_F(AuthServiceTest, FailedProfileWriteReportsErrorAndTheNextAttemptAlreadyLinked)
{
    LogCapture log;
    signInAnaWithApple();
    googleProvider.identity.subject = QStringLiteral("google-ana");
    googleProvider.identity.email = QStringLiteral("ana@gmail.example");
    AuthService service = makeService();
    // Set after the Apple sign-in and just before the link, so the failure hits the profile write.
    db->failAllOperations(QStringLiteral("unavailable"));
    EXPECT_EQ(testsupport::run(service.linkCurrentUserWithGoogle()), GoogleAccountLinkResult::error);
    db->failAllOperations(QString());
    EXPECT_TRUE(log.has("AuthService.Google", "Error inesperado vinculando Google"));
    EXPECT_TRUE(accounts->currentUser()->hasProvider("google.com"));
    EXPECT_EQ(testsupport::run(service.linkCurrentUserWithGoogle()), GoogleAccountLinkResult::alreadyLinked);
}

// The key is biometria_ followed by the worker id. Switching off stores false and keeps the key,
// so a refusal can be told from a choice never made, as for w2.
TEST_F(AuthServiceTest, BiometricSwitchIsOneBooleanPreferencePerWorker)
{
    AuthService service = makeService();
    testsupport::run(service.setBiometriaActiva(QStringLiteral("w1"), true));
    EXPECT_EQ(prefs->getBool(QStringLiteral("biometria_w1")), std::optional<bool>(true));
    testsupport::run(service.setBiometriaActiva(QStringLiteral("w1"), false));
    EXPECT_TRUE(prefs->contains(QStringLiteral("biometria_w1")));
    EXPECT_EQ(prefs->getBool(QStringLiteral("biometria_w1")), std::optional<bool>(false));
    EXPECT_FALSE(prefs->contains(QStringLiteral("biometria_w2")));
}

// The first three fields feed the fake; available is the answer expected from the service.
struct BiometricCase {
    bool canCheck;
    bool supported;
    bool failQuestions;
    bool available;
};

class AuthServiceBiometrics : public AuthServiceTest, public ::testing::WithParamInterface<BiometricCase> {};

// The expected rule is canCheck or supported, with a failing question counting as no. The same
// value decides whether authenticateWithBiometrics() prompts at all, so prompts is 1 or 0.
TEST_P(AuthServiceBiometrics, AvailabilityDecidesWhetherThePromptIsShown)
{
    const BiometricCase& c = GetParam();
    biometrics->canCheck = c.canCheck;
    biometrics->supported = c.supported;
    biometrics->failQuestions = c.failQuestions;
    AuthService service = makeService();

    EXPECT_EQ(testsupport::run(service.isBiometricsAvailable()), c.available);
    EXPECT_EQ(testsupport::run(service.authenticateWithBiometrics(QStringLiteral("Accede a Ana"))), c.available);
    EXPECT_EQ(biometrics->prompts, c.available ? 1 : 0);
    if (c.available) {
        EXPECT_EQ(biometrics->lastReason, "Accede a Ana");
        EXPECT_TRUE(biometrics->lastOptions.biometricOnly);
        EXPECT_TRUE(biometrics->lastOptions.stickyAuth);
        EXPECT_TRUE(biometrics->lastOptions.sensitiveTransaction);
    }
    // checkAvailableMethods() passes a sensor error on, while isBiometricsAvailable() turns the
    // same error into false.
    if (c.failQuestions) {
        EXPECT_ANY_THROW(testsupport::run(service.checkAvailableMethods()));
    } else {
        const auto methods = testsupport::run(service.checkAvailableMethods());
        // hasBiometrics follows the combined answer and hasDeviceSupport the single one. With
        // canCheck=true and supported=false the map holds true and false; with the two swapped it
        // holds true and true.
        EXPECT_EQ(methods.value("hasBiometrics"), c.available);
        EXPECT_EQ(methods.value("hasDeviceSupport"), c.supported);
        EXPECT_EQ(methods.size(), 2);
    }
}

// Either answer alone is enough in the second and third case. The last sets both to true and still
// expects false, because the questions throw.
INSTANTIATE_TEST_SUITE_P(Cases, AuthServiceBiometrics,
                         ::testing::Values(BiometricCase{false, false, false, false},
                                           BiometricCase{true, false, false, true},
                                           BiometricCase{false, true, false, true},
                                           BiometricCase{true, true, true, false}));

// A refusal differs from an unavailable sensor by the prompt count: the person was asked once, and
// was not asked again after failing.
TEST_F(AuthServiceTest, RefusedFingerprintIsFalse)
{
    biometrics->canCheck = true;
    biometrics->passes = false;
    AuthService service = makeService();
    EXPECT_FALSE(testsupport::run(service.authenticateWithBiometrics(QStringLiteral("x"))));
    EXPECT_EQ(biometrics->prompts, 1);
}

TEST(FprintdBiometricsTest, WithoutFprintdEverythingIsUnavailable)
{
    // A bus that cannot be reached stands for a machine without fprintd.
    auto fprintd = std::make_shared<platform::FprintdBiometrics>(QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/kalvento-test-bus"), QStringLiteral("kalvento-no-bus")));
    // The lost connection shows up as false and not as an exception, which is why
    // checkAvailableMethods() below can report two false values where a throwing sensor would make
    // it throw.
    EXPECT_FALSE(testsupport::run(fprintd->isDeviceSupported()));
    EXPECT_FALSE(testsupport::run(fprintd->canCheckBiometrics()));
    EXPECT_FALSE(testsupport::run(fprintd->authenticate(QStringLiteral("x"), {})));

    // The biometric calls need just the authenticator, so the account, sign-in and database layers
    // can be null here.
    AuthService service(AuthService::Dependencies{
        nullptr, nullptr, nullptr, fprintd, std::make_shared<platform::MemoryPreferencesStore>(), nullptr, nullptr});
    EXPECT_FALSE(testsupport::run(service.isBiometricsAvailable()));
    EXPECT_FALSE(testsupport::run(service.authenticateWithBiometrics(QStringLiteral("x"))));
    const auto methods = testsupport::run(service.checkAvailableMethods());
    EXPECT_FALSE(methods.value("hasBiometrics"));
    EXPECT_FALSE(methods.value("hasDeviceSupport"));
}

// Each method keeps its usual way of failing when its layer is null: Google sign-in throws, Apple
// gives an empty optional, linking gives error and the biometric question gives false. Passing
// empty Dependencies differs from the default constructor, which takes the registered layers.
TEST(AuthServiceWithoutPlatform, NeverCrashesWhenLayersAreMissing)
{
    AuthService service(AuthService::Dependencies{});
    EXPECT_ANY_THROW(testsupport::run(service.signInWithGoogle()));
    EXPECT_EQ(testsupport::run(service.signInWithApple()), std::nullopt);
    EXPECT_EQ(testsupport::run(service.linkCurrentUserWithGoogle()), GoogleAccountLinkResult::error);
    EXPECT_FALSE(testsupport::run(service.isBiometricsAvailable()));
}

}  // namespace

namespace {

// fprintd's own protocol, against a fake daemon on a private bus.
class FprintdProtocol : public ::testing::Test {
protected:
    // Declared before the client so that the daemon and its bus are still there when the client is
    // destroyed.
    testsupport::FakeFprintd daemon;
    std::shared_ptr<platform::FprintdBiometrics> fprintd;

    void SetUp() override
    {
        // Skipping in SetUp also keeps the test body from running, so fprintd is never used while
        // it is null.
        if (!daemon.started())
            GTEST_SKIP() << "dbus-daemon is not installed";
        fprintd = std::make_shared<platform::FprintdBiometrics>(daemon.connection());
    }
};

// The counters check the whole exchange: one claim must be matched by one stopped verification and
// one release, or the reader would stay taken for other programs.
TEST_F(FprintdProtocol, MatchingFingerPassesAndTheReaderIsReleased)
{
    EXPECT_TRUE(testsupport::run(fprintd->isDeviceSupported()));
    EXPECT_TRUE(testsupport::run(fprintd->canCheckBiometrics()));
    EXPECT_TRUE(testsupport::run(fprintd->authenticate(QStringLiteral("Accede a Ana"), {})));
    EXPECT_EQ(daemon.device.claims, 1);
    EXPECT_EQ(daemon.device.verifyStops, 1);
    EXPECT_EQ(daemon.device.releases, 1);
}

TEST_F(FprintdProtocol, OtherFingerOrNoEnrolmentFails)
{
    daemon.device.verifyResult = QStringLiteral("verify-no-match");
    EXPECT_FALSE(testsupport::run(fprintd->authenticate(QStringLiteral("x"), {})));
    // The release is due after a mismatch just as after a match.
    EXPECT_EQ(daemon.device.releases, 1);

    // Without enrolled fingers the reader still counts as supported, but checking is not possible.
    // This is the case that separates the two questions.
    daemon.device.enrolled.clear();
    EXPECT_FALSE(testsupport::run(fprintd->canCheckBiometrics()));
    EXPECT_TRUE(testsupport::run(fprintd->isDeviceSupported()));
}

TEST_F(FprintdProtocol, NoReaderMeansNoDeviceSupport)
{
    daemon.manager.hasDevice = false;
    EXPECT_FALSE(testsupport::run(fprintd->isDeviceSupported()));
    AuthService service(AuthService::Dependencies{
        nullptr, nullptr, nullptr, fprintd, std::make_shared<platform::MemoryPreferencesStore>(), nullptr, nullptr});
    EXPECT_FALSE(testsupport::run(service.authenticateWithBiometrics(QStringLiteral("x"))));
    // No claim was made, so the service gave up at the availability check and did not try to use a
    // reader.
    EXPECT_EQ(daemon.device.claims, 0);
}

}  // namespace

namespace {

// Registers the four plugins by hand, then uses them through the service locator. The sign-in
// settings come from a path with no file, so the providers are present but have no configuration.
TEST(AuthPlugins, RegisterTheirServicesAndHandTheTokenChecksToTheAccounts)
{
    QTemporaryDir dir;
    // Must be set before the registrations, so that settings read during them come from the empty
    // directory and not from the machine running the test.
    qputenv("KALVENTO_SIGNIN_CONFIG", dir.filePath("none.ini").toUtf8());
    platform::PluginRegistrar accountsRegistrar(QStringLiteral("EmbeddedAccountService"),
                                                platform::PluginKind::CloudAuthentication);
    platform::PluginRegistrar googleRegistrar(QStringLiteral("GoogleOidcSignIn"), platform::PluginKind::GoogleSignIn);
    platform::PluginRegistrar appleRegistrar(QStringLiteral("AppleOidcSignIn"), platform::PluginKind::AppleSignIn);
    platform::PluginRegistrar bioRegistrar(QStringLiteral("FprintdBiometrics"),
                                           platform::PluginKind::BiometricAuthentication);
    platform::EmbeddedAccountService::registerWith(accountsRegistrar);
    platform::GoogleOidcSignIn::registerWith(googleRegistrar);
    platform::AppleOidcSignIn::registerWith(appleRegistrar);
    platform::FprintdBiometrics::registerWith(bioRegistrar);
    qunsetenv("KALVENTO_SIGNIN_CONFIG");

    EXPECT_TRUE(accountsRegistrar.providedService() && googleRegistrar.providedService()
                && appleRegistrar.providedService() && bioRegistrar.providedService());
    auto& accounts = platform::ServiceLocator::require<platform::AccountService>();
    // Google is known to the accounts, but not configured on this machine.
    try {
        testsupport::run(accounts.signInWithCredential(platform::GoogleAuthProvider::credential("x.y.z")));
        // Records the failure and carries on. FAIL would return here and skip the removals at the
        // end, leaving the services to later tests.
        ADD_FAILURE() << "signed in";
    } catch (const platform::AuthException& e) {
        EXPECT_EQ(e.code(), "operation-not-allowed");
        // The code alone is not enough: accounts with no verifier for Google also answer
        // operation-not-allowed. The message shows that the verifier was handed over and is merely
        // unconfigured.
        EXPECT_TRUE(e.message().contains("not configured")) << e.message().toStdString();
    }
    AuthService service;  // the registered layers
    EXPECT_THROW(testsupport::run(service.signInWithGoogle()), platform::PlatformException);

    // The locator outlives the test, so each registered service is taken out again. The accounts
    // reference above must not be used after this.
    platform::ServiceLocator::remove<platform::AccountService>();
    platform::ServiceLocator::remove<platform::GoogleSignIn>();
    platform::ServiceLocator::remove<platform::AppleSignIn>();
    platform::ServiceLocator::remove<platform::BiometricAuthenticator>();
}

}  // namespace
