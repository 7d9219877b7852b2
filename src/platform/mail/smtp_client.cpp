/*
 * Reads the mail settings from an INI file and turns a message into a transfer for the separately
 * loaded SMTP module. Sending checks settings and addresses first, then builds the message, and
 * loads the module last, so a configuration mistake is reported without loading libcurl. The
 * password is not read from the file; the caller has to fill it in before sending. Failures of the
 * checks, the module load and the transfer itself come out as MailError.
 */
#include "platform/mail/smtp_client.h"

#include "platform/app_info/data_location.h"
#include "platform/mail/smtp_transfer.h"
#include "platform/registry/on_demand_module.h"

#include <QSettings>

#include <algorithm>

namespace platform {

namespace {

// libcurl and its TLS library stay out of the program until a message is
// sent: the transfer itself lives in the kalvento_mail module.
SmtpSendEntry sendEntry()
{
    // Static, so later sends reuse the same module object.
    static OnDemandModule module(QStringLiteral("kalvento_mail"), QStringLiteral("el envío de correo"));
    try {
        return module.entry<SmtpSendEntry>("kalvento_mail_send");
    } catch (const ModuleUnavailable& e) {
        // The technical detail goes to the log, while the user gets the exception's own text.
        qWarning("kalvento_mail: %s", qPrintable(e.detail()));
        throw MailError(QString::fromStdString(e.what()));
    }
}

// The host is pasted into a URL, so characters such as "/", "@" and "?" that would change its
// structure are refused. Brackets and colons let "[::1]" through; an empty name fails.
bool isHostName(const QString& host)
{
    for (QChar c : host)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-') || c == QLatin1Char(':')
              || c == QLatin1Char('[') || c == QLatin1Char(']')))
            return false;
    return !host.isEmpty();
}

}  // namespace

QString SmtpSettings::deploymentFilePath()
{
    const QString path = qEnvironmentVariable("KALVENTO_MAIL_CONFIG");
    return path.isEmpty() ? dataFilePath(QStringLiteral("mail.ini")) : path;
}

SmtpSettings SmtpSettings::fromDeploymentFile()
{
    SmtpSettings s;
    QSettings ini(deploymentFilePath(), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("smtp"));
    s.host = ini.value("host").toString().trimmed();
    // Text that is not a number reads as 0, which send() refuses as a port.
    s.port = ini.value("port", 465).toInt();
    // A missing or misspelt value falls back to implicit TLS, so no spelling turns encryption off.
    s.security = ini.value("security").toString().trimmed().toLower() == QLatin1String("starttls")
                     ? Security::StartTls
                     : Security::ImplicitTls;
    s.account = ini.value("account").toString().trimmed();
    s.sender = ini.value("sender").toString().trimmed();
    s.caFile = ini.value("ca_file").toString().trimmed();
    s.timeoutSeconds = ini.value("timeout_seconds", 60).toInt();
    // An absent key keeps the struct's default, while a key present with no value replaces it with
    // an empty text.
    if (ini.contains("inline_logo_content_id"))
        s.inlineLogoContentId = ini.value("inline_logo_content_id").toString().trimmed();
    ini.endGroup();
    ini.beginGroup(QStringLiteral("reports"));
    if (ini.contains("maps_search_host"))
        s.mapsSearchHost = ini.value("maps_search_host").toString().trimmed();
    ini.endGroup();
    return s;
}

// For example 0 and -5 give 60, 1 gives 2, and 90 stays 90.
int SmtpClient::timeLimitSeconds(const SmtpSettings& settings)
{
    // A missing or zero setting must not mean "no limit".
    return settings.timeoutSeconds > 0 ? std::max(2, settings.timeoutSeconds) : 60;
}

QString SmtpClient::send(const SmtpSettings& settings, const MailMessage& message)
{
    if (!settings.isComplete())
        throw MailError(QStringLiteral("Cuenta de correo no configurada"));
    if (!isHostName(settings.host) || settings.port <= 0 || settings.port > 65535)
        throw MailError(QStringLiteral("Servidor de correo no válido"));
    if (!mime::isValidAddress(message.to.address))
        throw MailError(QStringLiteral("Destinatario no válido"));
    if (!mime::isValidAddress(settings.senderAddress()))
        throw MailError(QStringLiteral("Remitente no válido"));

    // The copy takes the configured sender, so the From header agrees with the envelope address
    // below; a display name set by the caller is kept.
    MailMessage outgoing = message;
    outgoing.from.address = settings.senderAddress();
    const bool implicit = settings.security == SmtpSettings::Security::ImplicitTls;
    SmtpTransfer transfer;
    transfer.url = (implicit ? QByteArray("smtps://") : QByteArray("smtp://")) + settings.host.toUtf8() + ':'
                   + QByteArray::number(settings.port);
    transfer.implicitTls = implicit;
    transfer.user = settings.account.toUtf8();
    transfer.password = settings.password.toUtf8();
    transfer.caFile = settings.caFile.toUtf8();
    transfer.from = '<' + settings.senderAddress().toUtf8() + '>';
    transfer.to = '<' + message.to.address.toUtf8() + '>';
    transfer.message = mime::buildMessage(outgoing);
    // Connecting may use at most 20 s of the total: a limit of 90 gives 20, a limit of 10 gives
    // 10.
    transfer.connectTimeoutSeconds = long(std::min(20, timeLimitSeconds(settings)));
    transfer.timeoutSeconds = long(timeLimitSeconds(settings));

    const SmtpSendEntry send = sendEntry();
    long status = 0;
    QString error;
    if (!send(transfer, &status, &error))
        throw MailError(error);
    return QStringLiteral("SMTP %1 OK, %2 bytes").arg(status).arg(transfer.message.size());
}

}  // namespace platform
