#pragma once

#include "platform/mail/mail_message.h"

#include <QString>

#include <memory>
#include <optional>

namespace platform {

class SecretStore;

// The mailer account and how to reach its server. Host, port, account and
// sender come from the deployment settings file; the password from the
// keychain. Certificates are always verified.
struct SmtpSettings {
    enum class Security { ImplicitTls, StartTls };

    QString host;
    int port = 465;
    Security security = Security::ImplicitTls;
    QString account;      // login name
    QString sender;       // From address; the account when empty
    QString password;
    QString caFile;       // extra trusted certificates (a private CA), optional
    int timeoutSeconds = 60;
    QString inlineLogoContentId = QStringLiteral("kalvento-logo@kalvento.app");
    QString mapsSearchHost = QStringLiteral("https://www.google.com");

    QString senderAddress() const { return sender.isEmpty() ? account : sender; }
    bool isComplete() const { return !host.isEmpty() && !account.isEmpty() && !password.isEmpty(); }

    // "mail.ini" beside "signin.ini" in the data folder, or the file named by
    // KALVENTO_MAIL_CONFIG; without the password.
    static SmtpSettings fromDeploymentFile();
    static QString deploymentFilePath();
    // The keychain entry holding the password.
    static QString passwordKey() { return QStringLiteral("smtp-password"); }
};

// Sends one message over SMTP with libcurl, blocking the calling thread (run
// it off the user-interface thread). Returns the server's final status as
// the send report; raises MailError.
class SmtpClient {
public:
    static QString send(const SmtpSettings& settings, const MailMessage& message);
    // The longest one send may take, connection, TLS, login and transfer
    // together; it then fails.
    static int timeLimitSeconds(const SmtpSettings& settings);
};

}  // namespace platform
