/*
 * Sends one-time codes by mail through two replaceable functions, one that loads the settings and
 * one that transports the message. Both public send methods meet in send(), which loads the
 * settings, builds the message and runs the transport off the calling thread. Failures of the mail
 * layer come back as AuthException, so the sign-in code has one kind of error to handle. The
 * default functions are shared by the whole process and are read when a mailer is constructed.
 */
#include "services/onboarding/verification_code_mailer.h"

#include "async/run_off_thread.h"
#include "logging/log_channels.h"
#include "platform/accounts/account_types.h"
#include "services/onboarding/code_mail_message.h"
#include "services/reports/email_service.h"

namespace {

VerificationCodeMailer::Dependencies& defaults()
{
    // Built on first use, so it does not depend on the order in which static objects of other
    // source files are initialised.
    static VerificationCodeMailer::Dependencies deps;
    return deps;
}

// The deployment's mail; without a server or account in mail.ini the
// keychain is not even asked.
QCoro::Task<platform::SmtpSettings> deploymentMail()
{
    const platform::SmtpSettings file = platform::SmtpSettings::fromDeploymentFile();
    if (file.host.isEmpty() || file.account.isEmpty())
        co_return file;
    co_return co_await EmailService::loadMailSettings();
}

}  // namespace

void VerificationCodeMailer::setDefaultDependencies(Dependencies deps)
{
    defaults() = std::move(deps);
}

VerificationCodeMailer::Dependencies VerificationCodeMailer::defaultDependencies()
{
    // Works on a copy: the stored functions stay empty, and an empty one keeps meaning the
    // deployment's mail.
    Dependencies deps = defaults();
    if (!deps.mailSettings)
        deps.mailSettings = [] { return deploymentMail(); };
    if (!deps.transport)
        deps.transport = [](const platform::SmtpSettings& s, const platform::MailMessage& m) {
            return platform::SmtpClient::send(s, m);
        };
    return deps;
}

VerificationCodeMailer::VerificationCodeMailer(QString languageCode, int lifetimeMinutes, Dependencies deps)
    : language_(std::move(languageCode)), lifetimeMinutes_(lifetimeMinutes), deps_(std::move(deps))
{
    // Each function is filled in separately, so a caller may replace the transport alone. A later
    // setDefaultDependencies() does not change a mailer that already exists.
    const Dependencies fallback = defaultDependencies();
    if (!deps_.mailSettings)
        deps_.mailSettings = fallback.mailSettings;
    if (!deps_.transport)
        deps_.transport = fallback.transport;
}

platform::MailMessage VerificationCodeMailer::message(const platform::SmtpSettings& settings, const QString& email,
                                                      const QString& code, Purpose purpose) const
{
    return code_mail::message(settings.senderAddress(), email, code, language_, lifetimeMinutes_,
                              purpose == Purpose::passwordReset ? code_mail::Purpose::passwordReset
                                                                : code_mail::Purpose::verification);
}

QCoro::Task<bool> VerificationCodeMailer::mailConfigured()
{
    const platform::SmtpSettings settings = co_await deps_.mailSettings();
    co_return settings.isComplete();
}

QCoro::Task<> VerificationCodeMailer::sendVerificationCode(QString email, QString code)
{
    co_await send(std::move(email), std::move(code), Purpose::verification);
}

QCoro::Task<> VerificationCodeMailer::sendPasswordResetCode(QString email, QString code)
{
    co_await send(std::move(email), std::move(code), Purpose::passwordReset);
}

QCoro::Task<> VerificationCodeMailer::send(QString email, QString code, Purpose purpose)
{
    // Settings are asked for again at each send, before the message is built, because the sender
    // address comes from them.
    const platform::SmtpSettings settings = co_await deps_.mailSettings();
    if (!settings.isComplete())
        throw platform::AuthException(QStringLiteral("mail-not-configured"),
                                      QStringLiteral("No mail is configured to send the code."), email);
    const platform::MailMessage mail = message(settings, email, code, purpose);
    // Named, not a temporary inside the co_await: GCC 12 destroys such
    // temporaries twice.
    auto transport = deps_.transport;
    // The work holds copies of all it needs, so the other thread does not reach into the mailer.
    std::function<QString()> work = [transport, settings, mail] { return transport(settings, mail); };
    try {
        // Only MailError is translated below; any other exception passes to the caller unchanged.
        co_await async::runOffThread<QString>(std::move(work));
    } catch (const platform::MailError& e) {
        qCWarning(logChannel("AuthScreen")) << "one-time code not sent:" << e.what();
        throw platform::AuthException(QStringLiteral("code-not-sent"), QString::fromUtf8(e.what()), email);
    }
}
