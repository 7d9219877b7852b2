#include "platform/mail/smtp_client.h"

#include "platform/app_info/data_location.h"

#include <QSettings>

#include <curl/curl.h>

#include <cstring>
#include <mutex>

namespace platform {

namespace {

struct Upload {
    QByteArray data;
    qsizetype offset = 0;
};

size_t readChunk(char* buffer, size_t size, size_t count, void* user)
{
    auto* upload = static_cast<Upload*>(user);
    const qsizetype room = qsizetype(size * count);
    const qsizetype left = upload->data.size() - upload->offset;
    const qsizetype n = std::min(room, left);
    if (n <= 0)
        return 0;
    std::memcpy(buffer, upload->data.constData() + upload->offset, size_t(n));
    upload->offset += n;
    return size_t(n);
}

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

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
    s.port = ini.value("port", 465).toInt();
    s.security = ini.value("security").toString().trimmed().toLower() == QLatin1String("starttls")
                     ? Security::StartTls
                     : Security::ImplicitTls;
    s.account = ini.value("account").toString().trimmed();
    s.sender = ini.value("sender").toString().trimmed();
    s.caFile = ini.value("ca_file").toString().trimmed();
    s.timeoutSeconds = ini.value("timeout_seconds", 60).toInt();
    if (ini.contains("inline_logo_content_id"))
        s.inlineLogoContentId = ini.value("inline_logo_content_id").toString().trimmed();
    ini.endGroup();
    ini.beginGroup(QStringLiteral("reports"));
    if (ini.contains("maps_search_host"))
        s.mapsSearchHost = ini.value("maps_search_host").toString().trimmed();
    ini.endGroup();
    return s;
}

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

    MailMessage outgoing = message;
    outgoing.from.address = settings.senderAddress();
    Upload upload{mime::buildMessage(outgoing), 0};

    initCurlOnce();
    CURL* curl = curl_easy_init();
    if (!curl)
        throw MailError(QStringLiteral("No se pudo iniciar el cliente SMTP"));
    const bool implicit = settings.security == SmtpSettings::Security::ImplicitTls;
    const QByteArray url = (implicit ? QByteArray("smtps://") : QByteArray("smtp://")) + settings.host.toUtf8() + ':'
                           + QByteArray::number(settings.port);
    const QByteArray user = settings.account.toUtf8();
    const QByteArray pass = settings.password.toUtf8();
    const QByteArray from = '<' + settings.senderAddress().toUtf8() + '>';
    const QByteArray to = '<' + message.to.address.toUtf8() + '>';
    const QByteArray caFile = settings.caFile.toUtf8();
    curl_slist* recipients = curl_slist_append(nullptr, to.constData());
    char errorBuffer[CURL_ERROR_SIZE] = {0};

    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, implicit ? "smtps" : "smtp");
    curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL)); // never an unencrypted fallback
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, pass.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readChunk);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L); // the exchange carries the login
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(std::min(20, timeLimitSeconds(settings))));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, long(timeLimitSeconds(settings)));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);

    const CURLcode result = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);

    if (result != CURLE_OK) {
        QString detail = QString::fromUtf8(errorBuffer).trimmed();
        if (detail.isEmpty())
            detail = QString::fromUtf8(curl_easy_strerror(result));
        throw MailError(QStringLiteral("Error SMTP (%1): %2").arg(int(result)).arg(detail));
    }
    return QStringLiteral("SMTP %1 OK, %2 bytes").arg(status).arg(upload.data.size());
}

}  // namespace platform
