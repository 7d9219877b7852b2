#pragma once

#include "platform/accounts/password_credentials.h"
#include "platform/mail/smtp_client.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <functional>

// Sends the one-time codes of a local account (the e-mail check and the
// password reset) through the mail layer, with the report mailer's settings
// (mail.ini and the keychain's password), in the language of the person
// signing in. Raises AuthException "mail-not-configured" when no mail is set
// up (nothing is sent) and "code-not-sent" when the server refuses or cannot
// be reached.
class VerificationCodeMailer final : public platform::EmailCodeSender {
public:
    struct Dependencies {
        // None: the deployment's mail settings, as the report mailer reads them.
        std::function<QCoro::Task<platform::SmtpSettings>()> mailSettings;
        // None: SMTP, off the user-interface thread.
        std::function<QString(const platform::SmtpSettings&, const platform::MailMessage&)> transport;
    };

    explicit VerificationCodeMailer(QString languageCode, int lifetimeMinutes = 15, Dependencies deps = {});

    // Tests replace what a mailer made without dependencies uses; empty
    // functions put back the deployment's mail.
    static void setDefaultDependencies(Dependencies deps);
    // What a mailer made without dependencies uses (the other mails of
    // accounts, such as invitations, go the same way).
    static Dependencies defaultDependencies();

    QCoro::Task<> sendVerificationCode(QString email, QString code) override;
    QCoro::Task<> sendPasswordResetCode(QString email, QString code) override;
    QCoro::Task<bool> mailConfigured() override;
    QString languageCode() const override
    {
        return language_;
    }

    enum class Purpose { verification, passwordReset };
    // The message itself (tests read it back).
    platform::MailMessage message(const platform::SmtpSettings& settings, const QString& email, const QString& code,
                                  Purpose purpose = Purpose::verification) const;

private:
    QCoro::Task<> send(QString email, QString code, Purpose purpose);

    QString language_;
    int lifetimeMinutes_;
    Dependencies deps_;
};
