/*
 * Sends real verification and reset mails from AuthService through VerificationCodeMailer to a
 * local SMTP server, then reads the code out of the received HTML and gives it back to the
 * service. One server serves the whole suite and keeps its messages, so tests compare counts taken
 * before and after a call. Each test has its own account file, keychain and mail.ini, which the
 * mailer finds through an environment variable; that variable has to be set before a send and
 * cleared afterwards.
 */
#include "support/async_test.h"
#include "support/smtp_test_server.h"

#include "services/auth_service.h"
#include "services/onboarding/verification_code_mailer.h"
#include "texts/app_texts.h"

#include "platform/accounts/embedded_account_service.h"
#include "platform/accounts/secret_store.h"
#include "platform/mail/smtp_client.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

namespace {

using testsupport::SmtpTestServer;

// A local account's e-mail code goes out through the mail layer: mail.ini
// for the server and account, the keychain for the password, to the local
// SMTP peer over TLS with login.
class EmailVerificationTest : public ::testing::Test {
protected:
    // Shared by the suite's tests, so its message list is not empty at the start of a later one.
    // Tests note the size first and count from there.
    static inline SmtpTestServer* server_ = nullptr;
    static void SetUpTestSuite()
    {
        server_ = new SmtpTestServer();
    }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, so no test tries to send to a server that
        // isn't running.
        ASSERT_TRUE(server_->started());
        platform::EmbeddedAccountService::Options o;
        o.filePath = dir_.filePath(QStringLiteral("accounts.json"));
        o.secrets = std::make_shared<platform::MemorySecretStore>();
        o.passwordAccounts = true;
        accounts_ = std::make_shared<platform::EmbeddedAccountService>(o);
        // Leaves Ana signed in with an unverified address, the state in which a verification code
        // is requested.
        testsupport::run(accounts_->createUserWithEmailAndPassword(QStringLiteral("ana@example.com"),
                                                                   QStringLiteral("correct horse")));
        // The deployment's mail.ini and the keychain's password.
        mailIni_ = dir_.filePath(QStringLiteral("mail.ini"));
        QSettings ini(mailIni_, QSettings::IniFormat);
        ini.beginGroup(QStringLiteral("smtp"));
        ini.setValue("host", "127.0.0.1");
        ini.setValue("port", server_->port());
        ini.setValue("account", server_->user());
        ini.setValue("ca_file", server_->caFile());
        ini.setValue("timeout_seconds", 15);
        ini.endGroup();
        // Writes the file out now, because the mailer reads it from disk by path and not through
        // this object.
        ini.sync();
        qputenv("KALVENTO_MAIL_CONFIG", mailIni_.toUtf8());
        // The password goes into the keychain and not into mail.ini, so a test can take away or
        // spoil either one separately.
        testsupport::run(keychain_->write(platform::SmtpSettings::passwordKey(), server_->password().toUtf8()));
    }
    void TearDown() override
    {
        qunsetenv("KALVENTO_MAIL_CONFIG");
    }

    // Builds a service with accounts and a mailer alone; the other layers stay unset, as these
    // tests don't use them.
    AuthService serviceIn(const QString& lang)
    {
        VerificationCodeMailer::Dependencies deps;
        // A local copy lets the lambda share ownership of the store, so it doesn't depend on the
        // fixture's this pointer.
        auto keychain = keychain_;
        deps.mailSettings = [keychain]() -> QCoro::Task<platform::SmtpSettings> {
            platform::SmtpSettings s = platform::SmtpSettings::fromDeploymentFile();
            const auto password = co_await keychain->read(platform::SmtpSettings::passwordKey());
            // A missing password is not an error at this point. The settings go on without one,
            // and the send then fails with mail-not-configured.
            if (password)
                s.password = QString::fromUtf8(*password);
            co_return s;
        };
        AuthService::Dependencies auth;
        auth.auth = accounts_;
        // The 15 passed here is the number the reset test expects to find in the mail text.
        auth.codeSender = std::make_shared<VerificationCodeMailer>(lang, 15, deps);
        return AuthService(auth);
    }
    // Returns an empty string when nothing is thrown, so comparing with an expected code also
    // fails if the action wrongly succeeds. Other exception types pass through to the test.
    static QString errorCode(std::function<void()> action)
    {
        try {
            action();
        } catch (const platform::AuthException& e) {
            return e.code();
        }
        return {};
    }

    QTemporaryDir dir_;
    QString mailIni_;
    // Separate from the store given to the accounts, so removing the mail password leaves the
    // account secrets alone.
    std::shared_ptr<platform::MemorySecretStore> keychain_ = std::make_shared<platform::MemorySecretStore>();
    std::shared_ptr<platform::EmbeddedAccountService> accounts_;
};

// Uses Arabic to check the right-to-left markup along with the translated subject.
TEST_F(EmailVerificationTest, CodeArrivesByMailInThePersonsLanguageAndVerifiesTheAddress)
{
    const int before = int(server_->messages().size());
    AuthService auth = serviceIn(QStringLiteral("ar"));
    testsupport::run(auth.enviarCodigoVerificacion(QStringLiteral("ar")));
    const QList<QJsonObject> got = server_->messages(before + 1);
    ASSERT_EQ(got.size(), before + 1);
    // The server's list is cumulative, so the new mail is the last entry.
    const QJsonObject mail = got.last();
    EXPECT_EQ(mail.value("rcpt_tos").toArray().first().toString(), QStringLiteral("ana@example.com"));
    EXPECT_EQ(mail.value("subject").toString(), AppTexts::asuntoCodigoVerificacion(QStringLiteral("ar")));
    EXPECT_TRUE(mail.value("from").toString().contains(server_->user()));
    const QString html = mail.value("html").toString();
    EXPECT_TRUE(html.contains(QStringLiteral("dir=\"rtl\"")));
    // Matches exactly six digits standing alone between two tags, which keeps other numbers in the
    // markup from being taken for the code.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral(">(\\d{6})<")).match(html);
    ASSERT_TRUE(m.hasMatch()) << html.toStdString();
    const QString code = m.captured(1);

    // Picks a guess that is sure to differ: 000000 normally, 111111 if the real code happens to be
    // 000000.
    const QString wrong = code == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
    EXPECT_EQ(errorCode([&] { testsupport::run(auth.confirmarCodigoVerificacion(wrong)); }),
              QStringLiteral("invalid-verification-code"));
    EXPECT_FALSE(accounts_->currentUser()->emailVerified);
    // The right code is still accepted after one wrong guess.
    testsupport::run(auth.confirmarCodigoVerificacion(code));
    EXPECT_TRUE(accounts_->currentUser()->emailVerified);
}

// A forgotten password: the reset code goes out in the person's language
// through the same mail, and with it the new password signs the person in.
// An address without an account gets no mail at all.
TEST_F(EmailVerificationTest, ResetCodeArrivesByMailAndOpensTheAccountWithTheNewPassword)
{
    // Signs Ana out so that the current user checked at the end can only come from the reset.
    testsupport::run(accounts_->signOut());
    AuthService auth = serviceIn(QStringLiteral("de"));
    const int before = int(server_->messages().size());
    // The call returns normally for an unknown address, so the caller can't tell from it whether
    // an account exists.
    testsupport::run(auth.enviarCodigoRestablecer(QStringLiteral("nadie@example.com"), QStringLiteral("de")));
    EXPECT_EQ(int(server_->messages(0, 0).size()), before) << "no account, no mail";

    testsupport::run(auth.enviarCodigoRestablecer(QStringLiteral("ana@example.com"), QStringLiteral("de")));
    const QList<QJsonObject> got = server_->messages(before + 1);
    ASSERT_EQ(got.size(), before + 1);
    const QJsonObject mail = got.last();
    EXPECT_EQ(mail.value("rcpt_tos").toArray().first().toString(), QStringLiteral("ana@example.com"));
    EXPECT_EQ(mail.value("subject").toString(), AppTexts::asuntoCodigoRestablecer(QStringLiteral("de")));
    const QString html = mail.value("html").toString();
    // The expected text is escaped the same way as in the mail body; comparing the raw text could
    // fail on characters such as quotes.
    EXPECT_TRUE(
        html.contains(AppTexts::cuerpoCodigoRestablecer(QStringLiteral("de"), QStringLiteral("15")).toHtmlEscaped()));
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral(">(\\d{6})<")).match(html);
    ASSERT_TRUE(m.hasMatch()) << html.toStdString();

    // Letters can never equal a six-digit code, so this guess is wrong whatever code was sent.
    EXPECT_EQ(errorCode([&] {
                  testsupport::run(auth.restablecerContrasena(
                      QStringLiteral("ana@example.com"), QStringLiteral("abcdef"), QStringLiteral("brand new pass")));
              }),
              QStringLiteral("invalid-verification-code"));
    const platform::UserCredential cred = testsupport::run(
        auth.restablecerContrasena(QStringLiteral("ana@example.com"), m.captured(1), QStringLiteral("brand new pass")));
    ASSERT_TRUE(cred.user);
    EXPECT_EQ(accounts_->currentUser()->email, QStringLiteral("ana@example.com"));
    // Ana never entered a verification code here. Using a code sent to her mailbox proves the
    // address as well, so the reset also marks it verified.
    EXPECT_TRUE(accounts_->currentUser()->emailVerified);
}

// Without a mail set-up nothing is sent and the sign-in is told so; a server
// that refuses the login leaves no code behind either.
TEST_F(EmailVerificationTest, NothingIsSentOrKeptWhenMailIsMissingOrRefused)
{
    // Pairs one way of breaking the set-up with the error code the caller should see; what labels
    // the failing case in the output.
    struct Case {
        const char* what;
        std::function<void()> breakMail;
        const char* code;
    };
    // Missing settings and a refused login have different codes: mail-not-configured when the file
    // or password is absent, code-not-sent when the server rejects the password.
    const Case cases[] = {
        {"no mail.ini", [&] { qputenv("KALVENTO_MAIL_CONFIG", dir_.filePath(QStringLiteral("absent.ini")).toUtf8()); },
         "mail-not-configured"},
        {"no password in the keychain",
         [&] { testsupport::run(keychain_->remove(platform::SmtpSettings::passwordKey())); }, "mail-not-configured"},
        {"wrong password",
         [&] { testsupport::run(keychain_->write(platform::SmtpSettings::passwordKey(), "not-the-password")); },
         "code-not-sent"},
    };
    for (const auto& c : cases) {
        // Restores the working file and password on each pass, since the case before has broken
        // one of them. Otherwise the wrong-password case could fail for an earlier reason.
        qputenv("KALVENTO_MAIL_CONFIG", mailIni_.toUtf8());
        testsupport::run(keychain_->write(platform::SmtpSettings::passwordKey(), server_->password().toUtf8()));
        c.breakMail();
        const int before = int(server_->messages().size());
        AuthService auth = serviceIn(QStringLiteral("es"));
        EXPECT_EQ(errorCode([&] { testsupport::run(auth.enviarCodigoVerificacion(QStringLiteral("es"))); }),
                  QString::fromLatin1(c.code))
            << c.what;
        EXPECT_EQ(int(server_->messages(0, 0).size()), before) << c.what;
        // Confirming after a failed send gives the ordinary wrong-code error, and the address
        // stays unverified.
        for (const char* guess : {"000000", "123456", "999999"})
            EXPECT_EQ(
                errorCode([&] { testsupport::run(auth.confirmarCodigoVerificacion(QString::fromLatin1(guess))); }),
                QStringLiteral("invalid-verification-code"))
                << c.what;
        EXPECT_FALSE(accounts_->currentUser()->emailVerified) << c.what;
    }
}

// A mailer made without dependencies reads the deployment's file: an empty
// one means no mail, and the keychain is not asked.
TEST(VerificationCodeMailer, WithoutAServerInTheDeploymentFileMailIsNotConfigured)
{
    QTemporaryDir dir;
    // The file is never created, so the settings hold no server. The path also keeps the test away
    // from a mail.ini on the machine.
    qputenv("KALVENTO_MAIL_CONFIG", dir.filePath(QStringLiteral("mail.ini")).toUtf8());
    VerificationCodeMailer mailer(QStringLiteral("es"));
    try {
        testsupport::run(mailer.sendVerificationCode(QStringLiteral("ana@example.com"), QStringLiteral("123456")));
        // Does not leave the test, so the variable is still cleared at the end.
        ADD_FAILURE() << "no mail is set up";
    } catch (const platform::AuthException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("mail-not-configured"));
    }
    qunsetenv("KALVENTO_MAIL_CONFIG");
}

}  // namespace
