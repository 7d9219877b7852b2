// Sign-in with a provider's ID token on kalvento-server: the server checks
// the token with its own copy of the provider's keys and the nonce it gave
// the connection; a token a device merely passes on opens nothing else.
#include "server_fixture.h"

#include "oidc_test_provider.h"

#include "services/pin_hasher.h"

#include "platform/accounts/account_types.h"
#include "platform/accounts/secret_store.h"
#include "platform/accounts/server_account_service.h"
#include "platform/clock/clock.h"
#include "platform/signin/oidc_client.h"
#include "platform/store/remote_session.h"

#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>

namespace {

// Runs provider sign-in and account linking end to end against a server started once for the
// suite, with one test provider signing the tokens for both configured providers. A test opens a
// device, gets a token carrying the nonce the server gave that device's connection, hands it to
// signInWithCredential or linkWithCredential, and then checks the device, its kept session and the
// server's tables. The provider's identity field is shared by the tests and decides who the
// browser flow signs in, so it has to be set before authenticate() runs. Accounts made by one step
// stay for the next, which is why people get random names.
const QString kSignInClientId = QStringLiteral("kalvento-server-test-client");

struct SignInDevice : ProgramCopy {
    // Empty when no session is kept, which is how the refusal cases prove that nothing was left
    // behind for a later start.
    QString keptSession() const
    {
        return kept(cloud::RemoteSession::kSessionEntry);
    }
    // Asks over this device's own store, so the nonce belongs to this connection and is of no use
    // on another. A reply without the field gives an empty string.
    QString nonce() const
    {
        return testsupport::run(store->call(QStringLiteral("signInNonce"), QCborMap()))
            .value(QLatin1StringView("nonce"))
            .toString();
    }
};

}  // namespace

class ProviderSignInTest : public OwnServerTest {
protected:
    // The order matters: the provider must exist first because its keys and issuer go into the
    // files, and both files must be complete before the server starts with the path of the
    // configuration.
    static void SetUpTestSuite()
    {
        provider_ = new testsupport::OidcTestProvider(kSignInClientId);
        folder_ = new QTemporaryDir;
        const QString keys = folder_->filePath(QStringLiteral("google-keys.json"));
        QFile keysFile(keys);
        ASSERT_TRUE(keysFile.open(QIODevice::WriteOnly));
        keysFile.write(QJsonDocument(provider_->jwks()).toJson());
        // Closing writes out what is still buffered; the server opens this file by name and would
        // otherwise find it short.
        keysFile.close();
        const QString config = folder_->filePath(QStringLiteral("signin.ini"));
        // Both sections carry the same issuer and client ID, so google.com and apple.com differ
        // just in where the server gets the keys. Each %1 is replaced wherever it occurs, which
        // also builds the address for the fetched keys.
        QFile configFile(config);
        ASSERT_TRUE(configFile.open(QIODevice::WriteOnly));
        // Google's keys from a file the operator keeps, Apple's fetched from
        // the provider's address.
        configFile.write(QStringLiteral("[google]\nissuer = %1\nclient_id = %2\nkeys_file = %3\n"
                                        "[apple]\nissuer = %1\nclient_id = %2\nkeys_url = %1/jwks\n")
                             .arg(provider_->issuer(), kSignInClientId, keys)
                             .toUtf8());
        configFile.close();
        startOwnServer({QStringLiteral("--sign-in-config"), config});
    }
    // The base teardown goes first, while the key files and the provider's address that the server
    // was configured with still exist.
    static void TearDownTestSuite()
    {
        OwnServerTest::TearDownTestSuite();
        delete folder_;
        folder_ = nullptr;
        delete provider_;
        provider_ = nullptr;
    }
    // Passing the keychain of an earlier device stands for a later start of that device. Without
    // one, the copy is used as a new device with nothing kept.
    std::unique_ptr<SignInDevice> device(std::shared_ptr<platform::MemorySecretStore> keychain = {})
    {
        return openCopy<SignInDevice>(std::move(keychain));
    }

    // The program's own sign-in with the provider, as the sign-in layer
    // registers it with the accounts.
    std::shared_ptr<platform::OidcClient> googleFor(SignInDevice& at)
    {
        platform::OidcProviderSettings settings;
        settings.providerId = platform::GoogleAuthProvider::PROVIDER_ID;
        settings.issuer = provider_->issuer();
        settings.clientId = kSignInClientId;
        auto client = std::make_shared<platform::OidcClient>(settings);
        // The address goes to the test provider instead of a real browser. The lambda reads
        // provider_ when it is called, so the flow signs in whoever provider_->identity names at
        // that moment.
        client->setBrowserOpener([](const QUrl& url) { return provider_->openInBrowser(url); });
        at.accounts->setCredentialVerifier(settings.providerId, client);
        return client;
    }

    // Builds a claim set the server accepts when the nonce is the connection's own: issued now,
    // valid for 3600 seconds. Refusal cases start from it and replace single claims, so that each
    // token has one reason to be refused.
    static QJsonObject claimsFor(const testsupport::OidcTestProvider::Identity& who, const QString& nonce)
    {
        const qint64 now = platform::Clock::current().nowUtc().toSecsSinceEpoch();
        return QJsonObject{
            {"iss", provider_->issuer()}, {"aud", kSignInClientId}, {"azp", kSignInClientId}, {"sub", who.subject},
            {"email", who.email},         {"email_verified", true}, {"name", who.name},       {"iat", now},
            {"exp", now + 3600},          {"nonce", nonce}};
    }

    static testsupport::OidcTestProvider::Identity someone(const char* who)
    {
        testsupport::OidcTestProvider::Identity id;
        const quint32 n = QRandomGenerator::global()->generate();
        id.subject = QStringLiteral("sub-%1-%2").arg(QLatin1String(who)).arg(n);
        id.email = QStringLiteral("%1.%2@example.com").arg(QLatin1String(who)).arg(n);
        id.name = QString::fromLatin1(who);
        return id;
    }

    // Runs the statement on the server's database, past the server itself. Trimming lets a single
    // value be compared directly with a uid or a count.
    QString sql(const QString& statement)
    {
        return cluster().sql(statement).trimmed();
    }

    // Static because the suite's setup and teardown are static and the tests share one provider;
    // the teardown owns the deletion.
    static testsupport::OidcTestProvider* provider_;
    static QTemporaryDir* folder_;
};

testsupport::OidcTestProvider* ProviderSignInTest::provider_ = nullptr;
QTemporaryDir* ProviderSignInTest::folder_ = nullptr;

TEST_F(ProviderSignInTest, TheProgramsGoogleSignInOpensTheSameAccountOnEveryDevice)
{
    // Stays set for the whole test, so the laptop's flow further down signs in the same subject as
    // the phone's.
    provider_->identity = someone("ana");
    auto phone = device();
    auto google = googleFor(*phone);
    // Kept beyond this sign-in, because the same token is presented again from a different
    // connection at the end.
    const platform::OidcTokens tokens = run(google->authenticate());
    // The flow carried the nonce the server gave this connection.
    const platform::UserCredential first =
        run(phone->accounts->signInWithCredential(platform::GoogleAuthProvider::credential(tokens.idToken)));
    ASSERT_TRUE(first.user);
    EXPECT_EQ(first.user->email, provider_->identity.email);
    EXPECT_TRUE(first.user->emailVerified);
    ASSERT_TRUE(first.additionalUserInfo);
    EXPECT_TRUE(first.additionalUserInfo->isNewUser);
    EXPECT_FALSE(phone->keptSession().isEmpty());
    const QString uid = first.user->uid;
    // The subject is new, so one row is expected. A missing row or a second one would make the
    // text differ from the uid.
    EXPECT_EQ(sql(QStringLiteral("SELECT uid FROM kv_account_providers WHERE provider_id = 'google.com'"
                                 " AND subject = '%1'")
                      .arg(provider_->identity.subject)),
              uid);
    // A later start of the device is still the account, which has no
    // password to change.
    const platform::AccountUser restarted =
        device(phone->keychain)->accounts->currentUser().value_or(platform::AccountUser{});
    // With no account restored, value_or gives an empty user and this comparison fails, where
    // reading an empty optional would be undefined.
    EXPECT_EQ(restarted.uid, uid);
    EXPECT_TRUE(restarted.hasProvider(platform::GoogleAuthProvider::PROVIDER_ID));
    EXPECT_FALSE(restarted.hasProvider(QStringLiteral("password")));

    // Another device signing in the same person reaches the same account.
    auto laptop = device();
    // The laptop needs a flow of its own, since its token must carry the nonce of its own
    // connection.
    auto google2 = googleFor(*laptop);
    const platform::OidcTokens again = run(google2->authenticate());
    const platform::UserCredential second =
        run(laptop->accounts->signInWithCredential(platform::GoogleAuthProvider::credential(again.idToken)));
    ASSERT_TRUE(second.user);
    EXPECT_EQ(second.user->uid, uid);
    EXPECT_FALSE(second.additionalUserInfo->isNewUser);

    // The first token, taken to another connection, opens nothing there:
    // its nonce was this phone's.
    auto thief = device();
    // The connection asks for a nonce first, so the refusal comes from a nonce that does not match
    // and not from having none at all.
    thief->nonce();
    EXPECT_EQ(authErrorCode([&] {
                  run(thief->accounts->signInWithCredential(platform::GoogleAuthProvider::credential(tokens.idToken)));
              }),
              QStringLiteral("invalid-credential"));
    EXPECT_FALSE(thief->accounts->currentUser());
}

TEST_F(ProviderSignInTest, ForgedWrongOrStaleTokensOpenNoAccount)
{
    // An existing password account whose address a provider also reports.
    const testsupport::OidcTestProvider::Identity taken = someone("luis");
    // Leaves an account that has this address and a password but no provider link. The last case
    // then presents a valid token with the same address.
    run(device()->accounts->createUserWithEmailAndPassword(taken.email, QStringLiteral("correct horse")));

    const qint64 now = platform::Clock::current().nowUtc().toSecsSinceEpoch();
    // One row per token. An empty refusal means the sign-in must succeed, and the name in what is
    // printed when a check fails.
    const struct {
        const char* what;
        // Called with the nonce once the connection has it, because a token cannot be signed
        // before its nonce is known.
        std::function<QString(const QString& nonce)> token;
        const char* provider;
        // False leaves the connection without a nonce. Together with the "wrong nonce" row, which
        // sends the same made-up value, this covers both a mismatch and a missing nonce.
        bool askNonce;
        const char* refusal;
    } cases[] = {
        {"a good token", [](const QString& n) { return provider_->signClaims(claimsFor(someone("ok"), n)); },
         "google.com", true, ""},
        {"forged signature", [](const QString& n) { return provider_->makeIdToken(someone("forja"), n, false); },
         "google.com", true, "invalid-credential"},
        {"wrong audience",
         [](const QString& n) {
             // Both claims move to the other client, so the token is consistent and properly
             // signed, just meant for someone else.
             QJsonObject c = claimsFor(someone("aud"), n);
             c.insert("aud", QStringLiteral("another-app"));
             c.insert("azp", QStringLiteral("another-app"));
             return provider_->signClaims(c);
         },
         "google.com", true, "invalid-credential"},
        {"expired",
         [now](const QString& n) {
             // A lifetime of one hour that ended an hour ago: issued at now - 7200, expired at now
             // - 3600. The margin is wide enough that a small clock tolerance would not change the
             // result.
             QJsonObject c = claimsFor(someone("exp"), n);
             c.insert("iat", now - 7200);
             c.insert("exp", now - 3600);
             return provider_->signClaims(c);
         },
         "google.com", true, "invalid-credential"},
        {"wrong nonce",
         [](const QString&) { return provider_->signClaims(claimsFor(someone("nonce"), QStringLiteral("made-up"))); },
         "google.com", true, "invalid-credential"},
        {"no nonce asked on the connection",
         [](const QString&) { return provider_->signClaims(claimsFor(someone("sin"), QStringLiteral("made-up"))); },
         "google.com", false, "invalid-credential"},
        {"other issuer",
         [](const QString& n) {
             // Signed with the provider's real key, so the issuer is the one claim out of place.
             QJsonObject c = claimsFor(someone("iss"), n);
             c.insert("iss", QStringLiteral("https://accounts.elsewhere.example"));
             return provider_->signClaims(c);
         },
         "google.com", true, "invalid-credential"},
        {"a good token of the provider whose keys are fetched",
         [](const QString& n) { return provider_->signClaims(claimsFor(someone("apple"), n)); }, "apple.com", true, ""},
        {"a forged token of the provider whose keys are fetched",
         [](const QString& n) { return provider_->makeIdToken(someone("forjapple"), n, false); }, "apple.com", true,
         "invalid-credential"},
        {"a provider the server does not take",
         [](const QString& n) { return provider_->signClaims(claimsFor(someone("micro"), n)); }, "microsoft.com", true,
         "operation-not-allowed"},
        {"the address of a password account",
         [taken](const QString& n) { return provider_->signClaims(claimsFor(taken, n)); }, "google.com", true,
         "account-exists-with-different-credential"},
    };
    for (const auto& c : cases) {
        // A new device for each row keeps a nonce or session of an earlier row from affecting this
        // one.
        auto at = device();
        const QString nonce = c.askNonce ? at->nonce() : QString();
        // Filled in by hand because the provider varies by row, including one the server does not
        // take. No OidcClient is registered on these devices.
        const platform::AuthCredential credential{
            QString::fromLatin1(c.provider), QString::fromLatin1(c.provider), c.token(nonce), {}};
        // authErrorCode gives an empty string when nothing is refused, which is what the rows with
        // an empty refusal expect.
        EXPECT_EQ(authErrorCode([&] { run(at->accounts->signInWithCredential(credential)); }),
                  QString::fromLatin1(c.refusal))
            << c.what;
        // Accepted tokens do open an account, so the checks for an absent one apply to refusals
        // alone.
        if (QByteArray(c.refusal).isEmpty())
            continue;
        EXPECT_FALSE(at->accounts->currentUser()) << c.what;
        EXPECT_TRUE(at->keptSession().isEmpty()) << c.what;
        // Nothing of the connection reads as an account either.
        EXPECT_TRUE(at->store->identity().isEmpty()) << c.what;
    }
    // The refused identities made no account.
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM kv_accounts WHERE email LIKE 'forja.%' OR email LIKE 'aud.%'"
                                 " OR email LIKE 'exp.%' OR email LIKE 'nonce.%' OR email LIKE 'sin.%'"
                                 " OR email LIKE 'iss.%' OR email LIKE 'micro.%' OR email LIKE 'forjapple.%'")),
              QStringLiteral("0"));
}

// Linking a provider to the signed-in account: the server checks the token
// as for a sign-in and judges the session by its own record; a refusal
// writes no link, and a link makes the provider's sign-in open this account.
TEST_F(ProviderSignInTest, ALinkedProviderOpensTheSignedInAccountAndRefusalsLinkNothing)
{
    // A provider account that made an account of its own, and a password
    // account whose address a provider also reports.
    const testsupport::OidcTestProvider::Identity held = someone("held");
    provider_->identity = held;
    // Signing in here gives this subject an account of its own, which a later row then tries to
    // link to a different account.
    auto holder = device();
    run(holder->accounts->signInWithCredential(
        platform::GoogleAuthProvider::credential(run(googleFor(*holder)->authenticate()).idToken)));
    const testsupport::OidcTestProvider::Identity rival = someone("rival");
    // Takes the rival's address with a password account, so a token reporting that address
    // collides by email and not by subject.
    run(device()->accounts->createUserWithEmailAndPassword(rival.email, QStringLiteral("correct horse")));
    // A shared device's company, whose worker is an account too.
    const QString pin = QStringLiteral("4821");
    // The worker's document stores the hash, while the login below sends the plain PIN.
    const QString pinHash = PinHasher::hash(pin);
    seed(QStringLiteral("empresas/taller"), {{QStringLiteral("nombre"), QStringLiteral("Taller")}});

    // What the connection is before it tries to link: a new password account, an account made
    // through Google, a password account with an old sign-in, no account, or a password account
    // that then opens a worker's PIN session.
    enum class Session { Password, Provider, Stale, Nobody, Worker };
    // The accepted row leaves its person and account here for the sign-in after the loop.
    testsupport::OidcTestProvider::Identity linked;
    QString linkedUid;
    const struct {
        const char* what;
        Session session;
        // Gives a person and not a token, since the token is made later with the nonce of the
        // row's own device.
        std::function<testsupport::OidcTestProvider::Identity()> token;
        bool forged;
        const char* refusal;
    } cases[] = {
        {"a new provider account", Session::Password, [] { return someone("nueva"); }, false, ""},
        {"a provider the account has already", Session::Provider, [] { return someone("otra"); }, false,
         "provider-already-linked"},
        {"a provider account that opens another account", Session::Password, [held] { return held; }, false,
         "credential-already-in-use"},
        {"a token with another account's address", Session::Password,
         [rival] {
             // A subject of its own with the rival's address, so the address is the only thing in
             // conflict.
             testsupport::OidcTestProvider::Identity id = someone("dir");
             id.email = rival.email;
             return id;
         },
         false, "email-already-in-use"},
        {"a forged token", Session::Password, [] { return someone("forja"); }, true, "invalid-credential"},
        {"a sign-in older than the window", Session::Stale, [] { return someone("vieja"); }, false,
         "requires-recent-login"},
        {"no account on the connection", Session::Nobody, [] { return someone("nadie"); }, false, "no-current-user"},
        {"a worker's PIN session that is the account too", Session::Worker, [] { return someone("kiosko"); }, false,
         "no-current-user"},
    };
    for (const auto& c : cases) {
        auto at = device();
        // Stays empty for Session::Nobody alone, and the choice of how to send the link request
        // below depends on that.
        QString uid;
        if (c.session == Session::Password || c.session == Session::Stale || c.session == Session::Worker) {
            uid = run(at->accounts->createUserWithEmailAndPassword(someone("cuenta").email,
                                                                   QStringLiteral("correct horse")))
                      .user->uid;
        } else if (c.session == Session::Provider) {
            // This person creates the account. The row's own person replaces them in
            // provider_->identity before the second flow, so the link is tried with a different
            // Google subject.
            provider_->identity = someone("google");
            uid = run(at->accounts->signInWithCredential(
                          platform::GoogleAuthProvider::credential(run(googleFor(*at)->authenticate()).idToken)))
                      .user->uid;
        }
        if (c.session == Session::Worker) {
            // The worker's document names the account: the connection is
            // both, and still the person at a shared device.
            seed(QStringLiteral("empresas/taller/trabajadores/w0"), {{QStringLiteral("nombre"), QStringLiteral("Eva")},
                                                                     {QStringLiteral("pin"), pinHash},
                                                                     {QStringLiteral("activo"), true},
                                                                     {QStringLiteral("uid"), uid}});
            QCborMap body;
            body.insert(QLatin1StringView("empresaId"), QStringLiteral("taller"));
            body.insert(QLatin1StringView("workerId"), QStringLiteral("w0"));
            body.insert(QLatin1StringView("pin"), pin);
            ASSERT_EQ(run(at->session->open(*at->store, QStringLiteral("pinLogin"), body))
                          .value(QLatin1StringView("outcome"))
                          .toString(),
                      QStringLiteral("accepted"));
            // Confirms the premise of the row: the connection does carry the account's uid, so the
            // refusal must come from its being a PIN session.
            ASSERT_EQ(at->store->identity().value(QLatin1StringView("uid")).toString(), uid);
        }
        // Moves the sign-in time back 7200000 ms, two hours, in the server's record. The device is
        // not told, so a refusal shows that the server judges by its own record.
        if (c.session == Session::Stale)
            sql(QStringLiteral("UPDATE kv_sessions SET signed_in_ms = signed_in_ms - 7200000 WHERE uid = '%1'")
                    .arg(uid));
        const testsupport::OidcTestProvider::Identity who = c.token();
        // Must come after the account is set up and before the flow below, which signs in whoever
        // is named here.
        provider_->identity = who;
        // The token comes through the program's own browser flow, with the
        // nonce the server gave this connection.
        const QString token =
            c.forged ? provider_->makeIdToken(who, at->nonce(), false) : run(googleFor(*at)->authenticate()).idToken;
        // Counted after the setup, because the Session::Provider row has already added a link of
        // its own by signing in.
        const QString linksBefore = sql(QStringLiteral("SELECT count(*) FROM kv_account_providers"));
        QString refusal;
        if (uid.isEmpty()) {
            // The program asks nothing without an account: only a client
            // speaking the protocol itself reaches the server's check.
            QCborMap body;
            body.insert(QLatin1StringView("providerId"), platform::GoogleAuthProvider::PROVIDER_ID);
            body.insert(QLatin1StringView("idToken"), token);
            // If the call is accepted, refusal stays empty and the comparison below fails. When it
            // is refused, the store's code is the general "unauthenticated" and the message holds
            // the account error compared with the table.
            try {
                run(at->store->call(QStringLiteral("linkProvider"), body));
            } catch (const cloud::StoreError& e) {
                EXPECT_EQ(e.code(), QStringLiteral("unauthenticated")) << c.what;
                refusal = e.message();
            }
        } else {
            refusal = authErrorCode(
                [&] { run(at->accounts->linkWithCredential(platform::GoogleAuthProvider::credential(token))); });
        }
        EXPECT_EQ(refusal, QString::fromLatin1(c.refusal)) << c.what;
        // Goes by what happened, not by what the row expects, so a link accepted by mistake is
        // still put through the checks below.
        if (!refusal.isEmpty()) {
            // Compares the total over all accounts, so a link written to some other account would
            // show as well.
            EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM kv_account_providers")), linksBefore) << c.what;
            continue;
        }
        EXPECT_EQ(sql(QStringLiteral("SELECT uid FROM kv_account_providers WHERE provider_id = 'google.com'"
                                     " AND subject = '%1'")
                          .arg(who.subject)),
                  uid)
            << c.what;
        // The account's ways in, as the account screen reads them, after
        // the program reads the account again and on a later start.
        run(at->accounts->reload());
        // Two users are checked alike: the one on this device after the reload, and the one a new
        // start restores from the same keychain. A missing account becomes an empty user and fails
        // on the uid.
        for (const platform::AccountUser& user :
             {at->accounts->currentUser().value_or(platform::AccountUser{}),
              device(at->keychain)->accounts->currentUser().value_or(platform::AccountUser{})}) {
            EXPECT_EQ(user.uid, uid) << c.what;
            EXPECT_TRUE(user.hasProvider(platform::GoogleAuthProvider::PROVIDER_ID)) << c.what;
            // Linking adds a way in and must not take the password away.
            EXPECT_TRUE(user.hasProvider(QStringLiteral("password"))) << c.what;
        }
        linked = who;
        linkedUid = uid;
    }

    // The linked provider account signs in to the account it was linked to,
    // on another device, and makes no account of its own.
    ASSERT_FALSE(linkedUid.isEmpty());
    // The same subject that was linked, now on a device that has never seen the account, so the
    // match has to come from the server's link.
    provider_->identity = linked;
    auto laptop = device();
    const platform::UserCredential in = run(laptop->accounts->signInWithCredential(
        platform::GoogleAuthProvider::credential(run(googleFor(*laptop)->authenticate()).idToken)));
    ASSERT_TRUE(in.user);
    EXPECT_EQ(in.user->uid, linkedUid);
    EXPECT_FALSE(in.additionalUserInfo->isNewUser);
    // The account keeps the address it was created with, so the provider's address should appear
    // on no account. A count of 1 would mean the sign-in had made a separate one.
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM kv_accounts WHERE email = '%1'").arg(linked.email)),
              QStringLiteral("0"));
}
