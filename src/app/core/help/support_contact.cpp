#include "help/support_contact.h"

namespace {

const char kDefaultSupportEmail[] = "soporte@kalvento.com";

QString encodeComponent(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

}  // namespace

namespace SupportContact {

QString supportEmail()
{
    const QString configured = qEnvironmentVariable("KALVENTO_SUPPORT_EMAIL").trimmed();
    return configured.isEmpty() ? QString::fromLatin1(kDefaultSupportEmail) : configured;
}

QUrl supportMailUrl(const QString& address)
{
    const QString subject = QStringLiteral("Soporte Kalvento");
    const QString body = QStringLiteral("Hola,\n\nNecesito ayuda con "
                                        "Kalvento.\n\nEmpresa:\nRol:\nPantalla:\nProblema:\n");
    const QString query =
        QStringLiteral("subject=") + encodeComponent(subject) + QStringLiteral("&body=") + encodeComponent(body);
    // Built from its encoded text so QUrl keeps the %20 and %0A as they are.
    return QUrl(QStringLiteral("mailto:") + QString::fromLatin1(QUrl::toPercentEncoding(address, "@+")) +
                    QLatin1Char('?') + query,
                QUrl::StrictMode);
}

}  // namespace SupportContact
