// One-time codes of accounts on kalvento-server: the server makes them,
// mails them with its own mail settings and checks them; the device only
// passes on what the person typed.
#include "server_fixture.h"

#include "services/onboarding/verification_code_mailer.h"
#include "texts/app_texts.h"

#include "support/smtp_test_server.h"

#include "platform/accounts/account_types.h"
#include "platform/accounts/secret_store.h"
#include "platform/accounts/server_account_service.h"
#include "platform/store/remote_session.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace {

QString codesEmail(const char* who)
{
    return QStringLiteral("%1.%2@example.net").arg(QLatin1String(who)).arg(QRandomGenerator::global()->generate());
}

// The six digits of a mailed code, as the person reads them.
QString mailedCode(const QJsonObject& mail)
{
    static const QRegularExpression digits(QStringLiteral(">(\\d{6})<"));
    return digits.match(mail.value(QStringLiteral("html")).toString()).captured(1);
}

QString addressedTo(const QJsonObject& mail)
{
    const QJsonArray to = mail.value(QStringLiteral("rcpt_tos")).toArray();
    return to.size() == 1 ? to.first().toString() : QString();
}

const QString kMailPassword = QStringLiteral("smtp-secret-4417");

}  // namespace

class AccountCodesTest : public OwnServerTest {
protected:
    static void SetUpTestSuite()
    {
        smtp_ = new testsupport::SmtpTestServer(testsupport::SmtpTestServer::Mode::ImplicitTls,
                                                QStringLiteral("mailer@kalvento.test"), kMailPassword);
        ASSERT_TRUE(smtp_->started());
        folder_ = new QTemporaryDir;
        startOwnServer({QStringLiteral("--mail-config"), mailConfig(QStringLiteral("mail.ini"), kMailPassword)});
    }
    static void TearDownTestSuite()
    {
        OwnServerTest::TearDownTestSuite();
        delete folder_;
        folder_ = nullptr;
        delete smtp_;
        smtp_ = nullptr;
    }
    void SetUp() override
    {
        OwnServerTest::SetUp();
        mailsBefore_ = int(smtp_->messages().size());
    }

    // The server's mail settings, as an operator writes them.
    static QString mailConfig(const QString& name, const QString& password)
    {
        const QString path = folder_->filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("[smtp]\nhost = 127.0.0.1\nport = %1\nsecurity = tls\naccount = %2\n"
                                  "password = %3\nsender = codes@kalvento.test\nca_file = %4\n")
                       .arg(smtp_->port())
                       .arg(smtp_->user(), password, smtp_->caFile())
                       .toUtf8());
        return path;
    }

    std::unique_ptr<ProgramCopy> device(std::shared_ptr<platform::MemorySecretStore> keychain = {}, QUrl url = {})
    {
        return openCopy(std::move(keychain), std::move(url));
    }

    // The mails that arrived since the test began, waiting for `count`.
    QList<QJsonObject> newMails(int count)
    {
        return smtp_->messages(mailsBefore_ + count).mid(mailsBefore_);
    }

    QString sql(const QString& statement)
    {
        return cluster().sql(statement).trimmed();
    }

    static testsupport::SmtpTestServer* smtp_;
    static QTemporaryDir* folder_;
    int mailsBefore_ = 0;
};

testsupport::SmtpTestServer* AccountCodesTest::smtp_ = nullptr;
QTemporaryDir* AccountCodesTest::folder_ = nullptr;

TEST_F(AccountCodesTest, TheAddressIsVerifiedWithTheCodeTheServerMailedAndOnlyWithIt)
{
    const QString email = codesEmail("ana");
    auto phone = device();
    run(phone->accounts->createUserWithEmailAndPassword(email, QStringLiteral("correct horse")));
    ASSERT_TRUE(phone->accounts->currentUser());
    EXPECT_FALSE(phone->accounts->currentUser()->emailVerified);
    const QString uid = phone->accounts->currentUser()->uid;

    // The person reads French; the mail comes in French from the server's
    // own sender, with the code and nothing of the server's mail password.
    phone->accounts->setEmailCodeSender(std::make_shared<VerificationCodeMailer>(QStringLiteral("fr")));
    run(phone->accounts->sendEmailVerificationCode());
    const QList<QJsonObject> first = newMails(1);
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(addressedTo(first[0]), email.toLower());
    EXPECT_EQ(first[0].value(QStringLiteral("subject")).toString(),
              AppTexts::asuntoCodigoVerificacion(QStringLiteral("fr")));
    EXPECT_TRUE(first[0].value(QStringLiteral("from")).toString().contains(QStringLiteral("codes@kalvento.test")))
        << first[0].value(QStringLiteral("from")).toString().toStdString();
    const QString code = mailedCode(first[0]);
    ASSERT_EQ(code.size(), 6);
    // Only a hash of the code is kept.
    const QString kept = sql(QStringLiteral("SELECT code_hash FROM kv_account_codes WHERE uid = '%1'").arg(uid));
    EXPECT_FALSE(kept.isEmpty());
    EXPECT_FALSE(kept.contains(code));
    EXPECT_FALSE(server_->errors().contains(kMailPassword));

    // Another account's code, a wrong one, a signed-out device: refused, and
    // the address stays unverified.
    auto other = device();
    run(other->accounts->createUserWithEmailAndPassword(codesEmail("otro"), QStringLiteral("correct horse")));
    run(other->accounts->sendEmailVerificationCode());
    const QString othersCode = mailedCode(newMails(2).at(1));
    ASSERT_EQ(othersCode.size(), 6);
    auto signedOut = device();
    const QString wrong = code == QLatin1String("000000") ? QStringLiteral("000001") : QStringLiteral("000000");
    const struct {
        const char* what;
        ProgramCopy* at;
        QString code;
        const char* refusal;
    } refused[] = {
        {"a wrong code", phone.get(), wrong, "invalid-verification-code"},
        {"another account's code", phone.get(), othersCode, "invalid-verification-code"},
        {"my code on a signed-out device", signedOut.get(), code, "no-current-user"},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(authErrorCode([&] { run(r.at->accounts->confirmEmailVerificationCode(r.code)); }),
                  QString::fromLatin1(r.refusal))
            << r.what;
        EXPECT_EQ(sql(QStringLiteral("SELECT email_verified FROM kv_accounts WHERE uid = '%1'").arg(uid)),
                  QStringLiteral("f"))
            << r.what;
    }

    // The right code verifies the address on the server and on the device;
    // it is used up.
    int changes = 0;
    QObject::connect(phone->accounts.get(), &platform::AccountService::userChanged, [&] { ++changes; });
    run(phone->accounts->confirmEmailVerificationCode(QLatin1Char(' ') + code + QLatin1Char(' ')));
    EXPECT_TRUE(phone->accounts->currentUser()->emailVerified);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(sql(QStringLiteral("SELECT email_verified FROM kv_accounts WHERE uid = '%1'").arg(uid)),
              QStringLiteral("t"));
    EXPECT_EQ(authErrorCode([&] { run(phone->accounts->confirmEmailVerificationCode(code)); }),
              QStringLiteral("invalid-verification-code"));
    // A later start of the device knows the address as verified.
    EXPECT_TRUE(device(phone->keychain)->accounts->currentUser().value_or(platform::AccountUser{}).emailVerified);
}

TEST_F(AccountCodesTest, ACodeAllowsFiveTriesAndLastsFifteenMinutes)
{
    auto phone = device();
    run(phone->accounts->createUserWithEmailAndPassword(codesEmail("luz"), QStringLiteral("correct horse")));
    const QString uid = phone->accounts->currentUser().value_or(platform::AccountUser{}).uid;
    const auto freshCode = [&](int sent) {
        run(phone->accounts->sendEmailVerificationCode());
        return mailedCode(newMails(sent).at(sent - 1));
    };

    const auto wrongFor = [](const QString& code) {
        return code == QLatin1String("999999") ? QStringLiteral("999998") : QStringLiteral("999999");
    };
    const auto confirm = [&](const QString& code) {
        return authErrorCode([&] { run(phone->accounts->confirmEmailVerificationCode(code)); });
    };

    // Five wrong tries use the code up: the right one no longer works.
    const QString spent = freshCode(1);
    ASSERT_EQ(spent.size(), 6);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(confirm(wrongFor(spent)), QStringLiteral("invalid-verification-code"));
    EXPECT_EQ(confirm(spent), QStringLiteral("invalid-verification-code"));

    // Past its lifetime a code is refused even when right.
    const QString late = freshCode(2);
    sql(QStringLiteral("UPDATE kv_account_codes SET expires_ms = %1 WHERE uid = '%2'")
            .arg(QDateTime::currentMSecsSinceEpoch() - 1000)
            .arg(uid));
    EXPECT_EQ(confirm(late), QStringLiteral("invalid-verification-code"));
    EXPECT_FALSE(phone->accounts->currentUser()->emailVerified);

    // A new code starts the count again: after four wrong tries the fifth,
    // right, is taken.
    const QString last = freshCode(3);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(confirm(wrongFor(last)), QStringLiteral("invalid-verification-code"));
    EXPECT_EQ(confirm(last), QString());
    EXPECT_TRUE(phone->accounts->currentUser()->emailVerified);
}

TEST_F(AccountCodesTest, AForgottenPasswordIsResetWithTheMailedCodeAndEndsEverySession)
{
    const QString email = codesEmail("eva");
    const QString password = QStringLiteral("correct horse");
    const QString renewed = QStringLiteral("battery staple");
    auto laptop = device();
    run(laptop->accounts->createUserWithEmailAndPassword(email, password));
    const QString uid = laptop->accounts->currentUser().value_or(platform::AccountUser{}).uid;
    // A code of the other purpose, to try as a reset code.
    run(laptop->accounts->sendEmailVerificationCode());
    const QString verification = mailedCode(newMails(1).at(0));

    // An address without an account gets no mail and the same answer.
    auto phone = device();
    phone->accounts->setEmailCodeSender(std::make_shared<VerificationCodeMailer>(QStringLiteral("de")));
    run(phone->accounts->sendPasswordResetCode(codesEmail("nadie")));
    run(phone->accounts->sendPasswordResetCode(QLatin1Char(' ') + email.toUpper()));
    const QList<QJsonObject> mails = newMails(2);
    ASSERT_EQ(mails.size(), 2);
    EXPECT_EQ(addressedTo(mails[1]), email.toLower());
    EXPECT_EQ(mails[1].value(QStringLiteral("subject")).toString(),
              AppTexts::asuntoCodigoRestablecer(QStringLiteral("de")));
    const QString code = mailedCode(mails[1]);
    ASSERT_EQ(code.size(), 6);
    EXPECT_EQ(authErrorCode([&] { run(phone->accounts->sendPasswordResetCode(QStringLiteral("no-at"))); }),
              QStringLiteral("invalid-email"));

    const QString wrong = code == QLatin1String("123456") ? QStringLiteral("654321") : QStringLiteral("123456");
    const struct {
        const char* what;
        QString email;
        QString code;
        QString password;
        const char* refusal;
    } refused[] = {
        {"a wrong code", email, wrong, renewed, "invalid-verification-code"},
        {"the verification code", email, verification, renewed, "invalid-verification-code"},
        {"another address", codesEmail("nadie"), code, renewed, "invalid-verification-code"},
        {"a short password", email, code, QStringLiteral("short"), "weak-password"},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(authErrorCode([&] { run(phone->accounts->resetPasswordWithCode(r.email, r.code, r.password)); }),
                  QString::fromLatin1(r.refusal))
            << r.what;
        EXPECT_EQ(authErrorCode([&] { run(device()->accounts->signInWithEmailAndPassword(email, password)); }),
                  QString())
            << r.what;
    }

    run(phone->accounts->resetPasswordWithCode(email, code, renewed));
    EXPECT_EQ(authErrorCode([&] { run(device()->accounts->signInWithEmailAndPassword(email, password)); }),
              QStringLiteral("invalid-credential"));
    auto again = device();
    run(again->accounts->signInWithEmailAndPassword(email, renewed));
    ASSERT_TRUE(again->accounts->currentUser());
    EXPECT_EQ(again->accounts->currentUser()->uid, uid);
    // The code came back, so the address counts as verified.
    EXPECT_TRUE(again->accounts->currentUser()->emailVerified);
    // The laptop's kept session no longer opens the account.
    EXPECT_FALSE(device(laptop->keychain)->accounts->currentUser());
    // The code is used once.
    EXPECT_EQ(
        authErrorCode([&] { run(phone->accounts->resetPasswordWithCode(email, code, QStringLiteral("third horse"))); }),
        QStringLiteral("invalid-verification-code"));
}

// Without mail settings, or when the mail server refuses the server's
// login, nothing is sent, no code waits, and the device hears why; a reset
// is told only what every address is told (a refusal to mail would say the
// account exists), and its failed mail is in the server's log.
TEST_F(AccountCodesTest, WithoutWorkingMailNoCodeIsKept)
{
    const QString refusedPassword = QStringLiteral("not-the-mailers-password");
    testsupport::ServerProcess badMail(
        cluster().conninfo(), shared().credentials(),
        {QStringLiteral("--mail-config"), mailConfig(QStringLiteral("bad-mail.ini"), refusedPassword)});
    ASSERT_TRUE(badMail.start()) << badMail.errors().toStdString();
    const struct {
        const char* what;
        QUrl url;
        const char* refusal;
        const char* resetRefusal;
    } servers[] = {
        {"no mail settings", shared().url(), "mail-not-configured", "mail-not-configured"},
        {"mail login refused", badMail.url(), "code-not-sent", ""},
    };
    for (const auto& s : servers) {
        const QString email = codesEmail("sin");
        auto phone = device({}, s.url);
        run(phone->accounts->createUserWithEmailAndPassword(email, QStringLiteral("correct horse")));
        const QString uid = phone->accounts->currentUser().value_or(platform::AccountUser{}).uid;
        EXPECT_EQ(authErrorCode([&] { run(phone->accounts->sendEmailVerificationCode()); }),
                  QString::fromLatin1(s.refusal))
            << s.what;
        EXPECT_EQ(authErrorCode([&] { run(phone->accounts->sendPasswordResetCode(email)); }),
                  QString::fromLatin1(s.resetRefusal))
            << s.what;
        if (s.url == badMail.url()) {
            EXPECT_TRUE(testsupport::waitUntil([&] {
                return badMail.errors().contains(QLatin1String("one-time code not sent"));
            })) << badMail.errors().toStdString();
        }
        // A reset's code is withdrawn after its mail failed, which the log
        // says first.
        EXPECT_TRUE(testsupport::waitUntil([&] {
            return sql(QStringLiteral("SELECT count(*) FROM kv_account_codes WHERE uid = '%1'").arg(uid))
                   == QLatin1String("0");
        })) << s.what;
    }
    EXPECT_EQ(smtp_->messages().size(), mailsBefore_);
    EXPECT_FALSE(badMail.errors().contains(refusedPassword));
}

// A server whose mail or sign-in settings cannot be used does not start, and
// says why without printing the mailer's password.
TEST_F(AccountCodesTest, UnusableMailOrSignInSettingsStopTheServerAtStart)
{
    const QString secret = QStringLiteral("pw-never-printed-8812");
    const auto write = [&](const QString& name, const QString& text) {
        const QString path = folder_->filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        return path;
    };
    const struct {
        const char* what;
        const char* option;
        QString text;
        const char* said;
    } cases[] = {
        {"mail without a host", "--mail-config",
         QStringLiteral("[smtp]\naccount = a@b.test\npassword = %1\n").arg(secret), "needs host, account and password"},
        {"mail on port 0", "--mail-config",
         QStringLiteral("[smtp]\nhost = 127.0.0.1\nport = 0\naccount = a@b.test\npassword = %1\n").arg(secret),
         "port must be 1 to 65535"},
        {"a provider without a client", "--sign-in-config",
         QStringLiteral("[google]\nissuer = https://accounts.google.com\nkeys_url = https://keys.test/\n"),
         "needs issuer and client_id"},
        {"keys over plain http from elsewhere", "--sign-in-config",
         QStringLiteral("[google]\nissuer = https://a.test\nclient_id = c\nkeys_url = http://keys.example.org/\n"),
         "keys_url must be https"},
        {"both a keys file and address", "--sign-in-config",
         QStringLiteral("[apple]\nissuer = https://a.test\nclient_id = c\nkeys_url = https://k.test/\n"
                        "keys_file = /k.json\n"),
         "one of keys_file and keys_url"},
        {"an unknown provider", "--sign-in-config", QStringLiteral("[yahoo]\nissuer = x\nclient_id = c\n"),
         "unknown section"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString path = write(QStringLiteral("bad-%1.ini").arg(++n), c.text);
        testsupport::ServerProcess server(cluster().conninfo(), shared().credentials(),
                                          {QString::fromLatin1(c.option), path});
        EXPECT_FALSE(server.start()) << c.what;
        const QString said = server.errors();
        EXPECT_TRUE(said.contains(QLatin1String(c.said))) << c.what << ": " << said.toStdString();
        EXPECT_FALSE(said.contains(secret)) << c.what;
    }
}

// Codes are mailed a few times per account and more per peer within a
// window; past either, the device hears "too-many-requests" and nothing is
// mailed. A reset counts by the address asked for, with an account or not.
TEST_F(AccountCodesTest, SendingCodesIsLimitedPerAccountAndPerPeer)
{
    const QString email = codesEmail("rita");
    auto laptop = device();
    run(laptop->accounts->createUserWithEmailAndPassword(email, QStringLiteral("correct horse")));
    auto phone = device();
    int asked = 0;  // every request from this machine counts for its address
    const QString nobody = codesEmail("nadie");
    const struct {
        const char* what;
        std::function<void()> send;
        int allowed;
    } limits[] = {
        {"a verification of the signed-in account", [&] { run(laptop->accounts->sendEmailVerificationCode()); }, 5},
        {"a reset for an address with no account", [&] { run(phone->accounts->sendPasswordResetCode(nobody)); }, 5},
        {"a reset for the account's address", [&] { run(phone->accounts->sendPasswordResetCode(email)); }, 5},
    };
    for (const auto& l : limits) {
        SCOPED_TRACE(l.what);
        for (int i = 0; i < l.allowed; ++i) {
            ++asked;
            EXPECT_EQ(authErrorCode(l.send), QString()) << i;
        }
        ++asked;
        EXPECT_EQ(authErrorCode(l.send), QStringLiteral("too-many-requests"));
    }
    // Ten mails went, five of each purpose; the refused ones sent nothing.
    EXPECT_EQ(newMails(10).size(), 10);
    // Other addresses from the same peer, until the peer's own limit.
    while (asked < 20) {
        ++asked;
        EXPECT_EQ(authErrorCode([&] { run(phone->accounts->sendPasswordResetCode(codesEmail("otra"))); }), QString())
            << asked;
    }
    EXPECT_EQ(authErrorCode([&] { run(phone->accounts->sendPasswordResetCode(codesEmail("otra"))); }),
              QStringLiteral("too-many-requests"));
    EXPECT_EQ(smtp_->messages(0, 0).size(), mailsBefore_ + 10);
}
