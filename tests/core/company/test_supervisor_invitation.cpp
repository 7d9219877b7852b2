/*
 * Sends supervisor invitations through SupervisorInvitationMailer to a real SMTP server on this
 * machine and inspects what arrived. The fixture puts a company, its owner and its one supervisor
 * into an in-memory database and registers that database and a fake account layer as services for
 * the length of a test. A test picks the signed-in user, builds a mailer from some mail settings,
 * runs enviar to completion, then compares its result and the server's message list. The server is
 * shared by the suite and its list keeps growing, so tests count from a baseline read at their
 * start.
 */
#include "support/async_test.h"
#include "support/fake_accounts.h"
#include "support/smtp_test_server.h"

#include "errors/app_exception.h"
#include "services/company/supervisor_invitation_mailer.h"
#include "session/auth_provider.h"
#include "texts/app_texts.h"

#include "platform/mail/smtp_client.h"
#include "platform/registry/service_locator.h"
#include "platform/store/database.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

namespace {

using testsupport::SmtpTestServer;

// A supervisor added by e-mail hears of it by mail, in the language the
// owner chose, through the local SMTP peer over TLS with login.
class SupervisorInvitationTest : public ::testing::Test {
protected:
    // Created once for the suite and owned here through a raw pointer; TearDownTestSuite deletes
    // it. Messages of an earlier test are still in it when the next one starts.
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
        // A fatal failure in SetUp makes GoogleTest skip the test body, so nothing tries to send
        // to a server that did not start.
        ASSERT_TRUE(server_->started());
        AuthProvider::resetForTesting();
        // The name holds markup characters and accented letters, so one value checks both the raw
        // text in the subject and the escaped text in the HTML body. "owner" and "sup" give the
        // refusal test someone who may invite and someone who may not.
        testsupport::run(db_->doc(QStringLiteral("empresas/A"))
                             .set({{QStringLiteral("nombre"), QStringLiteral("Bar <Ñandú> & Co")},
                                   {QStringLiteral("ownerUid"), QStringLiteral("owner")},
                                   {QStringLiteral("admins"), QVariantList{QStringLiteral("sup")}}}));
        actAs(QStringLiteral("owner"));
    }
    void TearDown() override
    {
        AuthProvider::resetForTesting();
    }

    // Replaces the whole user, so fields other than the uid are at their defaults.
    void actAs(const QString& uid)
    {
        platform::AccountUser u;
        u.uid = uid;
        accounts_->user = u;
    }

    // Login and CA file come from the running test server; the port is a parameter so that a test
    // can aim at one where nobody answers.
    platform::SmtpSettings mail(int port) const
    {
        platform::SmtpSettings s;
        s.host = QStringLiteral("127.0.0.1");
        s.port = port;
        s.account = server_->user();
        s.password = server_->password();
        s.caFile = server_->caFile();
        s.timeoutSeconds = 15;
        return s;
    }
    // Without a value the mailer gets default-constructed settings, which stand for "no mail set
    // up". The lambda captures the settings by value because it is called after this function has
    // returned.
    SupervisorInvitationMailer mailer(std::optional<platform::SmtpSettings> settings)
    {
        VerificationCodeMailer::Dependencies deps;
        deps.mailSettings = [settings]() -> QCoro::Task<platform::SmtpSettings> {
            co_return settings.value_or(platform::SmtpSettings{});
        };
        return SupervisorInvitationMailer(deps);
    }
    // Passes 0 for both arguments, where a test that expects mail passes the number of messages it
    // needs.
    int received() const
    {
        return int(server_->messages(0, 0).size());
    }

    // Members are destroyed in reverse order, so the scoped registrations below end before the
    // database and the accounts they refer to are released. Keep the scopes after these two.
    std::shared_ptr<cloud::Database> db_ = cloud::Database::openInMemory();
    std::shared_ptr<testsupport::FakeAccounts> accounts_ = std::make_shared<testsupport::FakeAccounts>();
    platform::ScopedService<cloud::Database> dbScope_{db_};
    platform::ScopedService<platform::AccountService> accountsScope_{accounts_};
};

TEST_F(SupervisorInvitationTest, TheMailArrivesInTheChosenLanguageWithTheCompanyNameAsText)
{
    for (const char* lang : {"ar", "ja", "hu"}) {
        SCOPED_TRACE(lang);
        const int before = received();
        auto m = mailer(mail(server_->port()));
        EXPECT_EQ(testsupport::run(
                      m.enviar(QStringLiteral("A"), QStringLiteral(" Nueva@Example.com "), QString::fromLatin1(lang))),
                  SupervisorInvitationMailer::Resultado::enviada);
        const QList<QJsonObject> got = server_->messages(before + 1);
        // Stops the test here on a missing message, since last() on an empty list is undefined.
        ASSERT_EQ(got.size(), before + 1);
        const QJsonObject sent = got.last();
        EXPECT_EQ(sent.value("rcpt_tos").toArray().first().toString(), QStringLiteral("nueva@example.com"));
        EXPECT_EQ(sent.value("subject").toString(),
                  AppTexts::asuntoInvitacionSupervisor(QString::fromLatin1(lang), QStringLiteral("Bar <Ñandú> & Co")));
        const QString html = sent.value("html").toString();
        // The subject is plain text and keeps "<Ñandú>"; in the HTML the same characters must
        // appear as entities.
        EXPECT_TRUE(html.contains(QStringLiteral("Bar &lt;Ñandú&gt; &amp; Co"))) << html.toStdString();
        EXPECT_FALSE(html.contains(QStringLiteral("<Ñandú>"))) << "a company name is never markup";
        EXPECT_TRUE(html.contains(QStringLiteral("nueva@example.com")));
        // Comparing two booleans checks both directions: the attribute must be there for "ar" and
        // absent for "ja" and "hu".
        EXPECT_EQ(html.contains(QStringLiteral("dir=\"rtl\"")), QByteArray(lang) == "ar");
    }
    // A language outside the catalogue gets Spanish.
    const int before = received();
    auto m = mailer(mail(server_->port()));
    testsupport::run(m.enviar(QStringLiteral("A"), QStringLiteral("otra@example.com"), QStringLiteral("xx")));
    EXPECT_EQ(server_->messages(before + 1).last().value("subject").toString(),
              AppTexts::asuntoInvitacionSupervisor(QStringLiteral("es"), QStringLiteral("Bar <Ñandú> & Co")));
}

// The invitation stands without mail: no mail set up sends nothing and says
// so, a server that cannot be reached says the mail failed; neither raises.
// Who may not manage the company's administrators sends nothing at all.
TEST_F(SupervisorInvitationTest, NoMailAFailedMailAndARefusalSendNothing)
{
    const int before = received();
    EXPECT_EQ(
        testsupport::run(
            mailer(std::nullopt).enviar(QStringLiteral("A"), QStringLiteral("n@example.com"), QStringLiteral("es"))),
        SupervisorInvitationMailer::Resultado::sinCorreo);
    platform::SmtpSettings closed = mail(1);  // nothing listens there
    // Shortens the 15 seconds of mail() so that an unanswered connection cannot hold up the test
    // for long.
    closed.timeoutSeconds = 5;
    EXPECT_EQ(testsupport::run(
                  mailer(closed).enviar(QStringLiteral("A"), QStringLiteral("n@example.com"), QStringLiteral("es"))),
              SupervisorInvitationMailer::Resultado::fallida);

    // One row per refusal: who is signed in, the address, and the expected error code. The last
    // address contains a line break, which would begin a new header line if it were copied into a
    // message.
    const struct {
        const char* who;
        const char* email;
        const char* code;
    } refused[] = {
        {"sup", "n@example.com", "permission-denied"},  // a supervisor does not manage administrators
        {"", "n@example.com", "permission-denied"},  // nobody signed in
        {"owner", "not an address", "invalid-argument"},
        {"owner", "a@b.com\r\nBcc: x@y.com", "invalid-argument"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.who);
        // Clears the user of the previous row first; otherwise the row with an empty name would
        // still run as "sup".
        accounts_->user.reset();
        if (*c.who)
            actAs(QString::fromLatin1(c.who));
        try {
            testsupport::run(mailer(mail(server_->port()))
                                 .enviar(QStringLiteral("A"), QString::fromLatin1(c.email), QStringLiteral("es")));
            ADD_FAILURE() << "sent";
        } catch (const AppException& e) {
            EXPECT_EQ(e.code(), QString::fromLatin1(c.code));
        }
    }
    // Compared once at the end, so it covers the unconfigured mailer, the unreachable server and
    // the four refusals together.
    EXPECT_EQ(received(), before);
}

}  // namespace
