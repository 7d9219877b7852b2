/*
 * Runs EmbeddedAccountService against two local OpenID providers, a memory secret store and a
 * clock that tests move by hand. A test signs an identity into a credential, hands it to
 * signInWithCredential or linkWithCredential, and the service checks the token through the
 * OidcClient registered for that provider id. State lives in two places, the accounts file in a
 * temporary directory and the secret store, and services opened in one test share both by default.
 * Opening another service therefore plays a restart or a second running instance. A reopened
 * service shows no current user until restoreSession has matched the file with the stored secret.
 */
#include "oidc_test_provider.h"

#include "support/async_test.h"

#include "platform/accounts/embedded_account_service.h"
#include "platform/clock/clock.h"
#include "platform/notices/repair_notices.h"
#include "platform/registry/service_locator.h"
#include "platform/signin/oidc_client.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

using platform::AccountUser;
using platform::AuthCredential;
using platform::AuthException;
using platform::EmbeddedAccountService;
using testsupport::OidcTestProvider;

namespace {

// Two providers, Google and Apple, each a local OpenID provider whose tokens
// the account layer checks through a real OidcClient.
class EmbeddedAccountsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Starts at the present time. Tests push it forward with advanceMs, so tokens and sign-ins
    // grow old without any waiting.
    std::shared_ptr<platform::ManualClock> clock =
        std::make_shared<platform::ManualClock>(QDateTime::currentDateTimeUtc());
    // Must follow clock, because members are initialised in the order of declaration and this one
    // takes the pointer. It also stands before the providers and clients, so the manual clock is
    // registered by the time they are built.
    platform::ScopedService<platform::Clock> scopedClock{clock};
    OidcTestProvider google{QStringLiteral("google-client")};
    OidcTestProvider apple{QStringLiteral("apple-client")};
    // Both clients need their provider to be constructed already, since clientFor asks it for its
    // issuer address during member initialisation. Moving these lines above the providers would
    // read an object that does not exist yet.
    std::shared_ptr<platform::OidcClient> googleClient = clientFor(google, QStringLiteral("google.com"));
    std::shared_ptr<platform::OidcClient> appleClient = clientFor(apple, QStringLiteral("apple.com"));
    // Belongs to the fixture and not to a service, so what one service stores is still there for
    // the next one opened in the same test.
    std::shared_ptr<platform::MemorySecretStore> secrets = std::make_shared<platform::MemorySecretStore>();

    // Takes issuer and client id from the provider itself, so the tokens it signs carry the issuer
    // and audience this client expects. Being static, it can run while the fixture is still under
    // construction.
    static std::shared_ptr<platform::OidcClient> clientFor(const OidcTestProvider& p, const QString& providerId)
    {
        platform::OidcProviderSettings s;
        s.providerId = providerId;
        s.issuer = p.issuer();
        s.clientId = p.clientId();
        return std::make_shared<platform::OidcClient>(s);
    }

    QString filePath() const { return dir.filePath(QStringLiteral("accounts.json")); }

    // Opens a service on the fixture's accounts file; a null store means the shared one. It does
    // not restore the session, which lets a test look at the state before the keychain secret has
    // been consulted.
    std::unique_ptr<EmbeddedAccountService> open(std::shared_ptr<platform::SecretStore> store = nullptr)
    {
        EmbeddedAccountService::Options o;
        o.filePath = filePath();
        o.secrets = store ? store : secrets;
        auto service = std::make_unique<EmbeddedAccountService>(o);
        // The id given here is matched with the credential's providerId. With these two
        // registered, a credential for another id such as github.com is refused as
        // operation-not-allowed.
        service->setCredentialVerifier(QStringLiteral("google.com"), googleClient);
        service->setCredentialVerifier(QStringLiteral("apple.com"), appleClient);
        return service;
    }

    // A restart as the program does it: the remembered account is proven by
    // its keychain secret first.
    std::unique_ptr<EmbeddedAccountService> openRestored(std::shared_ptr<platform::SecretStore> store = nullptr)
    {
        auto service = open(std::move(store));
        testsupport::run(service->restoreSession());
        return service;
    }

    static OidcTestProvider::Identity person(const QString& sub, const QString& email)
    {
        OidcTestProvider::Identity id;
        id.subject = sub;
        id.email = email;
        id.name = email.section('@', 0, 0);
        return id;
    }

    // Signs a new token on each call, so two credentials for one person share the subject without
    // having to share the token text. No nonce is given.
    AuthCredential googleCredential(const OidcTestProvider::Identity& who)
    {
        return AuthCredential{QStringLiteral("google.com"), QStringLiteral("google.com"), google.makeIdToken(who), {}};
    }
    AuthCredential appleCredential(const OidcTestProvider::Identity& who)
    {
        return AuthCredential{QStringLiteral("apple.com"), QStringLiteral("apple.com"), apple.makeIdToken(who),
                              QStringLiteral("code")};
    }

    // Turns a refusal into its code so that a test can compare it in one line. If the action
    // succeeds, the result is "no error", which fails the comparison with readable text. An
    // exception of another type is not caught and fails the test by itself.
    static QString errorCode(std::function<void()> action)
    {
        try {
            action();
        } catch (const AuthException& e) {
            return e.code();
        }
        return QStringLiteral("no error");
    }
};

TEST_F(EmbeddedAccountsTest, FirstSignInMakesTheAccountAndLaterOnesFindIt)
{
    auto accounts = open();
    // Connected before the first sign-in, so the count checked below covers that sign-in and not
    // the second one.
    QSignalSpy changed(accounts.get(), &platform::AccountService::currentUserChanged);
    const auto ana = person("g-ana", "ana@example.com");

    const platform::UserCredential first = testsupport::run(accounts->signInWithCredential(googleCredential(ana)));
    // Has to be an ASSERT, because the lines after it dereference the user.
    ASSERT_TRUE(first.user);
    EXPECT_TRUE(first.additionalUserInfo->isNewUser);
    // The account gets an id of its own, 28 characters long. The provider's subject, "g-ana", is
    // kept apart from it in providerData.
    EXPECT_EQ(first.user->uid.size(), 28);
    EXPECT_EQ(first.user->email, "ana@example.com");
    EXPECT_TRUE(first.user->emailVerified);
    EXPECT_EQ(first.user->displayName, "ana");
    ASSERT_EQ(first.user->providerData.size(), 1);
    EXPECT_EQ(first.user->providerData[0].providerId, "google.com");
    EXPECT_EQ(first.user->providerData[0].uid, "g-ana");
    EXPECT_TRUE(first.credential->idToken.isEmpty()) << "the result hands no token around";
    EXPECT_EQ(changed.count(), 1);

    // A newly signed token for the same subject must lead back to the same uid, leaving one
    // account in the list.
    const platform::UserCredential again = testsupport::run(accounts->signInWithCredential(googleCredential(ana)));
    EXPECT_FALSE(again.additionalUserInfo->isNewUser);
    EXPECT_EQ(again.user->uid, first.user->uid);
    EXPECT_EQ(accounts->users().size(), 1);
}

TEST_F(EmbeddedAccountsTest, RefusesCredentialsItCannotTrust)
{
    auto accounts = open();
    const auto ana = person("g-ana", "ana@example.com");
    AuthCredential forged = googleCredential(ana);
    // Same claims and same key id, but signed with another key, so the signature alone gives it
    // away.
    forged.idToken = google.makeIdToken(ana, {}, /*validSignature=*/false);
    EXPECT_EQ(errorCode([&] { testsupport::run(accounts->signInWithCredential(forged)); }), "invalid-credential");

    // A Google token offered as Apple's is checked against Apple's keys.
    AuthCredential crossed = googleCredential(ana);
    // The token is still a good Google token. Changing the provider id sends it to the other
    // verifier, which must not accept it.
    crossed.providerId = QStringLiteral("apple.com");
    EXPECT_EQ(errorCode([&] { testsupport::run(accounts->signInWithCredential(crossed)); }), "invalid-credential");

    AuthCredential unknown = googleCredential(ana);
    unknown.providerId = QStringLiteral("github.com");
    EXPECT_EQ(errorCode([&] { testsupport::run(accounts->signInWithCredential(unknown)); }), "operation-not-allowed");

    // Checked after all three refusals: none of them may leave behind an account or a current
    // user.
    EXPECT_TRUE(accounts->users().isEmpty());
    EXPECT_FALSE(accounts->currentUser());
}

// The addresses differ in case, ANA against ana, and still count as the same. Even a verified
// email does not let Apple's credential into an account made with Google; the caller is told that
// the account exists under another sign-in method.
TEST_F(EmbeddedAccountsTest, AnotherProviderWithTheSameEmailDoesNotOpenTheAccount)
{
    auto accounts = open();
    testsupport::run(accounts->signInWithCredential(googleCredential(person("g-ana", "ana@example.com"))));
    EXPECT_EQ(errorCode([&] {
                  testsupport::run(accounts->signInWithCredential(appleCredential(person("a-x", "ANA@example.com"))));
              }),
              "account-exists-with-different-credential");
}

TEST_F(EmbeddedAccountsTest, CurrentUserSurvivesARestartWithoutSecretsOnDisk)
{
    QString uid;
    QString token;
    {
        // The inner scope destroys this service before the file is read and before the next one
        // opens, as a program exit would.
        auto accounts = open();
        uid = testsupport::run(accounts->signInWithCredential(appleCredential(person("a-ana", "ana@example.com"))))
                  .user->uid;
        token = testsupport::run(accounts->getIdToken());
    }
    QFile file(filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray onDisk = file.readAll();
    // The session secret is stored under this prefix followed by the uid. It is fetched here to
    // prove that the same bytes do not occur in the accounts file.
    const auto refresh = testsupport::run(secrets->read(QStringLiteral("accounts/session/") + uid));
    ASSERT_TRUE(refresh);
    EXPECT_FALSE(onDisk.contains(*refresh));
    EXPECT_FALSE(onDisk.contains(token.toLatin1()));
    // The provider token is signed again here and may differ from the one used at sign-in, for
    // instance in its times, so the search uses its first 40 characters.
    EXPECT_FALSE(onDisk.contains(apple.makeIdToken(person("a-ana", "ana@example.com")).left(40).toLatin1()));

    auto restarted = openRestored();
    ASSERT_TRUE(restarted->currentUser());
    EXPECT_EQ(restarted->currentUser()->uid, uid);
    EXPECT_EQ(restarted->currentUser()->providerData.value(0).providerId, "apple.com");
    const QString renewed = testsupport::run(restarted->getIdToken());
    EXPECT_EQ(testsupport::run(restarted->verifyIdToken(renewed)), std::optional<QString>(uid));
    // The token issued before the restart still verifies, so the key behind it must have outlived
    // the first service.
    EXPECT_EQ(testsupport::run(restarted->verifyIdToken(token)), std::optional<QString>(uid));
}

// The session proof is the keychain secret, not the accounts file: a
// missing or different secret is a signed-out device.
TEST_F(EmbeddedAccountsTest, LostOrDifferentSessionSecretSignsOutInsteadOfTrustingTheFile)
{
    // The first pass restarts with an empty store, the second with a store that holds other bytes
    // under the right key. Both must end the same way.
    for (const bool different : {false, true}) {
        QString uid;
        {
            auto accounts = open();
            uid = testsupport::run(accounts->signInWithCredential(appleCredential(person("a-ana", "ana@example.com"))))
                      .user->uid;
        }
        auto store = std::make_shared<platform::MemorySecretStore>();
        if (different)
            testsupport::run(store->write(QStringLiteral("accounts/session/") + uid, QByteArray("another secret")));
        // Uses open and not openRestored, so that the state before the restore can be checked and
        // the spy connected in time.
        auto restarted = open(store);
        EXPECT_FALSE(restarted->currentUser()) << "the file alone proves nothing";
        QSignalSpy changed(restarted.get(), &platform::AccountService::currentUserChanged);
        testsupport::run(restarted->restoreSession());
        EXPECT_FALSE(restarted->currentUser()) << different;
        EXPECT_EQ(errorCode([&] { testsupport::run(restarted->getIdToken()); }), "no-current-user");
        // The change is announced once although there was no user before or after, so listeners
        // learn that the restore has finished.
        EXPECT_EQ(changed.count(), 1);
        // The shared store was not touched by the failed restore and still has the right secret.
        // That no user comes back even so shows that the end of the session was recorded in the
        // accounts file.
        EXPECT_FALSE(openRestored()->currentUser()) << "the session ended for good";
    }
}

// A keychain that cannot be asked right now (locked, its service timing out)
// in front of a memory store.
class UnreadableWhileLocked final : public platform::SecretStore {
public:
    explicit UnreadableWhileLocked(std::shared_ptr<platform::SecretStore> inner) : inner_(std::move(inner)) {}
    bool locked = true;

    // Throwing is not the same as returning an empty optional: the one says the keychain gave no
    // answer, the other that there is no secret. Inside a coroutine the exception reaches the
    // caller when the task is awaited.
    QCoro::Task<std::optional<QByteArray>> read(QString key) override
    {
        if (locked)
            throw std::runtime_error("keychain is locked");
        co_return co_await inner_->read(key);
    }
    // Writes and removals pass through even while locked. A service that answered the failed read
    // by replacing a key or dropping the session would therefore change the inner store, and the
    // later checks would notice.
    QCoro::Task<> write(QString key, QByteArray value) override { co_await inner_->write(key, value); }
    QCoro::Task<> remove(QString key) override { co_await inner_->remove(key); }
    bool persistent() const override { return true; }

private:
    std::shared_ptr<platform::SecretStore> inner_;
};

TEST_F(EmbeddedAccountsTest, KeychainThatCannotBeReadKeepsTheSessionAndTheTokenKey)
{
    QString uid;
    QString token;
    {
        auto accounts = open();
        uid = testsupport::run(accounts->signInWithCredential(appleCredential(person("a-ana", "ana@example.com"))))
                  .user->uid;
        token = testsupport::run(accounts->getIdToken());
    }
    // Wraps the shared store after the sign-in, so the session secret and the token key are
    // already inside when reads begin to fail.
    auto keychain = std::make_shared<UnreadableWhileLocked>(secrets);
    auto restarted = openRestored(keychain);
    EXPECT_FALSE(restarted->currentUser()) << "unproven: signed out for now";
    // Without the key the service cannot judge the token. It has to raise an error, since an empty
    // result would call a good token invalid.
    EXPECT_EQ(errorCode([&] { testsupport::run(restarted->verifyIdToken(token)); }), "internal-error");

    keychain->locked = false;
    // The same service object tries again, so a restore that failed on the keychain must remain
    // repeatable.
    testsupport::run(restarted->restoreSession());
    ASSERT_TRUE(restarted->currentUser()) << "a passing keychain fault did not end the session";
    EXPECT_FALSE(testsupport::run(restarted->getIdToken()).isEmpty());
    EXPECT_EQ(testsupport::run(restarted->verifyIdToken(token)), std::optional<QString>(uid))
        << "the token key was not replaced";
    // One more restart, this time on the plain store, shows that neither the file nor the secrets
    // were harmed by the locked phase.
    EXPECT_TRUE(openRestored()->currentUser());
}

TEST_F(EmbeddedAccountsTest, SignOutEndsTheSessionForGood)
{
    auto accounts = open();
    const QString uid =
        testsupport::run(accounts->signInWithCredential(googleCredential(person("g-ana", "ana@example.com"))))
            .user->uid;
    const QString token = testsupport::run(accounts->getIdToken());
    testsupport::run(accounts->signOut());
    EXPECT_FALSE(accounts->currentUser());
    // The secret must be gone from the store as well; the restart on the next line then has
    // nothing to prove the session with.
    EXPECT_FALSE(testsupport::run(secrets->read(QStringLiteral("accounts/session/") + uid)));
    EXPECT_FALSE(openRestored()->currentUser());
    EXPECT_EQ(errorCode([&] { testsupport::run(accounts->getIdToken()); }), "no-current-user");
    Q_UNUSED(token);
}

TEST_F(EmbeddedAccountsTest, SigningInAsSomeoneElseEndsThePreviousSession)
{
    auto accounts = open();
    const QString ana =
        testsupport::run(accounts->signInWithCredential(googleCredential(person("g-ana", "ana@example.com"))))
            .user->uid;
    const QString luis =
        testsupport::run(accounts->signInWithCredential(googleCredential(person("g-luis", "luis@example.com"))))
            .user->uid;
    EXPECT_NE(ana, luis);
    EXPECT_EQ(accounts->currentUser()->uid, luis);
    // Only the newest session keeps a secret: Ana's is removed when Luis signs in, while her
    // account remains a separate one with its own uid.
    EXPECT_FALSE(testsupport::run(secrets->read(QStringLiteral("accounts/session/") + ana)));
    EXPECT_TRUE(testsupport::run(secrets->read(QStringLiteral("accounts/session/") + luis)));
}

TEST_F(EmbeddedAccountsTest, ForgedOrExpiredIdTokensOfOursAreRefused)
{
    auto accounts = open();
    testsupport::run(accounts->signInWithCredential(googleCredential(person("g-ana", "ana@example.com"))));
    QString token = testsupport::run(accounts->getIdToken());
    QString tampered = token;
    // Replaces the last character but one, as the final character of unpadded base64url can hold
    // unused bits and a change there might decode to the same bytes. An A becomes B and anything
    // else becomes A, so the text surely changes.
    tampered[tampered.size() - 2] = tampered[tampered.size() - 2] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(testsupport::run(accounts->verifyIdToken(tampered)));
    // 2 * 3600 * 1000 ms is two hours, longer than one of these tokens lives. The session itself
    // goes on, so getIdToken can issue a different, valid one.
    clock->advanceMs(2 * 3600 * 1000);
    EXPECT_FALSE(testsupport::run(accounts->verifyIdToken(token)));
    const QString fresh = testsupport::run(accounts->getIdToken());
    EXPECT_NE(fresh, token);
    EXPECT_TRUE(testsupport::run(accounts->verifyIdToken(fresh)));
}

TEST_F(EmbeddedAccountsTest, UnreadableFileIsKeptAsideNotOverwritten)
{
    {
        QFile f(filePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{ not json");
    }
    // Opening is enough to have the bad file moved away; no restore is needed. The suffix after
    // "unreadable-" is left open in the pattern because it varies.
    auto accounts = open();
    EXPECT_FALSE(accounts->currentUser());
    const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("accounts.json.unreadable-*")});
    EXPECT_EQ(aside.size(), 1);
}

// The sessions go with a damaged file: the person is told which accounts
// must sign in again, as far as the damaged text still names them.
TEST_F(EmbeddedAccountsTest, DamagedFileTellsWhichAccountsMustSignInAgain)
{
    {
        auto accounts = open();
        testsupport::run(accounts->signInWithCredential(googleCredential(person("g-ana", "ana@empresa.com"))));
        // This sign-in replaces the current session but leaves Ana's account in the file, so the
        // saved text names two people.
        testsupport::run(accounts->signInWithCredential(appleCredential(person("a-luis", "luis@empresa.com"))));
    }
    QFile saved(filePath());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray whole = saved.readAll();
    saved.close();
    // Cutting in front of this key leaves invalid JSON that still contains both accounts, which is
    // why the first case expects both addresses.
    const qsizetype end = whole.indexOf("\"version\"");
    // indexOf gives -1 if the key is absent, and then the first case would not be the truncated
    // file it claims to be.
    ASSERT_GT(end, 0);
    struct Case {
        const char* name;
        QByteArray content;
        // Must be written in sorted order, because the addresses from the notice are sorted before
        // the comparison.
        QStringList accounts;
    };
    const Case cases[] = {
        {"cut off before its end", whole.left(end), {"ana@empresa.com", "luis@empresa.com"}},
        {"not JSON at all", "{ not json", {}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left, including the file it set aside; otherwise the
        // second case would count two of them.
        for (const QString& f : QDir(dir.path()).entryList(QDir::Files))
            QFile::remove(dir.filePath(f));
        // Drains notices raised earlier, so that the single notice expected below belongs to this
        // case.
        platform::RepairNotices::take();
        {
            QFile f(filePath());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.content);
        }
        auto accounts = openRestored();
        EXPECT_FALSE(accounts->currentUser());
        const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("accounts.json.unreadable-*")});
        ASSERT_EQ(aside.size(), 1);
        const QList<platform::RepairNotice> notices = platform::RepairNotices::take();
        ASSERT_EQ(notices.size(), 1);
        EXPECT_EQ(notices.first().kind, platform::RepairNotice::Kind::AccountsReset);
        EXPECT_EQ(notices.first().setAsideAs, dir.filePath(aside.first()));
        QStringList named = notices.first().accounts;
        named.sort();
        EXPECT_EQ(named, c.accounts);
    }
}

// Linking Google to an account made with Apple.
struct LinkCase {
    // Becomes part of the test's name, so it may hold letters and digits but no spaces.
    const char* name;
    const char* googleSub;
    const char* googleEmail;
    bool googleFirst;       // the Apple account already has Google
    // Ten minutes still counts as a recent sign-in, ninety does not.
    qint64 minutesLater;    // time between the sign-in and the link
    const char* expected;   // error code, or "linked"
};

class EmbeddedAccountLinking : public EmbeddedAccountsTest, public ::testing::WithParamInterface<LinkCase> {};

// Prepares another person's Google account, then signs in Ana with Apple, so hers is the current
// account when the link is tried. The tried credential and the time passed decide the outcome. A
// refusal must leave her signed in under the same uid with as many providers as before.
TEST_P(EmbeddedAccountLinking, Outcome)
{
    const LinkCase& c = GetParam();
    auto accounts = open();
    // Someone else's account, made with Google.
    testsupport::run(accounts->signInWithCredential(googleCredential(person("g-other", "other@example.com"))));
    const QString uid =
        testsupport::run(accounts->signInWithCredential(appleCredential(person("a-ana", "ana@privaterelay.example"))))
            .user->uid;
    // This first link happens directly after the sign-in, before the clock moves, so it is not
    // held up by the rule on recent logins.
    if (c.googleFirst)
        testsupport::run(accounts->linkWithCredential(googleCredential(person("g-ana", "ana@gmail.example"))));
    clock->advanceMs(c.minutesLater * 60 * 1000);
    // Connected after the preparation, so the expected count of one belongs to the link under
    // test.
    QSignalSpy userChanged(accounts.get(), &platform::AccountService::userChanged);

    const auto before = accounts->currentUser();
    QString outcome = QStringLiteral("linked");
    try {
        testsupport::run(accounts->linkWithCredential(googleCredential(person(c.googleSub, c.googleEmail))));
    } catch (const AuthException& e) {
        outcome = e.code();
    }
    EXPECT_EQ(outcome, c.expected);
    const AccountUser after = *accounts->currentUser();
    EXPECT_EQ(after.uid, uid);
    if (outcome == QLatin1String("linked")) {
        EXPECT_TRUE(after.hasProvider("google.com"));
        EXPECT_EQ(userChanged.count(), 1);
        // A freshly restored service has just the file and the secrets to go by, so finding Google
        // there proves the link was written.
        EXPECT_TRUE(openRestored()->currentUser()->hasProvider("google.com")) << "the link is stored";
    } else {
        EXPECT_EQ(after.providerData.size(), before->providerData.size()) << "a refused link changes nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EmbeddedAccountLinking,
    ::testing::Values(LinkCase{"Linked", "g-ana", "ana@gmail.example", false, 10, "linked"},
                      LinkCase{"ProviderAlreadyLinked", "g-ana2", "ana2@gmail.example", true, 10,
                               "provider-already-linked"},
                      LinkCase{"CredentialAlreadyInUse", "g-other", "other@example.com", false, 10,
                               "credential-already-in-use"},
                      LinkCase{"EmailAlreadyInUse", "g-new", "Other@Example.com", false, 10, "email-already-in-use"},
                      LinkCase{"RequiresRecentLogin", "g-ana", "ana@gmail.example", false, 90,
                               "requires-recent-login"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EmbeddedAccountsTest, LinkWithoutSignedInUserIsRefused)
{
    auto accounts = open();
    EXPECT_EQ(errorCode([&] {
                  testsupport::run(accounts->linkWithCredential(googleCredential(person("g-ana", "a@example.com"))));
              }),
              "no-current-user");
}

TEST_F(EmbeddedAccountsTest, ReloadSeesChangesOfAnotherInstance)
{
    auto mine = open();
    testsupport::run(mine->signInWithCredential(appleCredential(person("a-ana", "ana@example.com"))));
    // Both services are alive at once on the same file and secrets, like two running copies of the
    // program.
    auto other = openRestored();
    testsupport::run(other->linkWithCredential(googleCredential(person("g-ana", "ana@gmail.example"))));
    // The first service goes on showing its own view of the user; the stored link appears there
    // after reload.
    EXPECT_FALSE(mine->currentUser()->hasProvider("google.com"));
    testsupport::run(mine->reload());
    EXPECT_TRUE(mine->currentUser()->hasProvider("google.com"));
}

}  // namespace
