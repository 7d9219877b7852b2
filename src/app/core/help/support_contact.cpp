/*
 * Reads the support address from the environment and builds a mailto link with a ready-made
 * Spanish subject and body for whatever address the caller passes in.
 */
#include "help/support_contact.h"

namespace {

QString encodeComponent(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

}  // namespace

namespace SupportContact {

QString supportEmail()
{
    return qEnvironmentVariable("KALVENTO_SUPPORT_EMAIL").trimmed();
}

QUrl supportMailUrl(const QString& address)
{
    const QString subject = QStringLiteral("Soporte Kalvento");
    const QString body = QStringLiteral("Hola,\n\nNecesito ayuda con "
                                        "Kalvento.\n\nEmpresa:\nRol:\nPantalla:\nProblema:\n");
    // Each value is encoded on its own, so an & or = inside the text cannot split the query.
    const QString query =
        QStringLiteral("subject=") + encodeComponent(subject) + QStringLiteral("&body=") + encodeComponent(body);
    // Built from its encoded text so QUrl keeps the %20 and %0A as they are.
    return QUrl(QStringLiteral("mailto:") + QString::fromLatin1(QUrl::toPercentEncoding(address, "@+")) +
                    QLatin1Char('?') + query,
                QUrl::StrictMode);
}

}  // namespace SupportContact
