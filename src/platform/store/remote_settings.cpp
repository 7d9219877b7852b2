#include "platform/store/remote_settings.h"

#include "platform/store/store_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace cloud {

namespace {
[[noreturn]] void wrong(const QString& file, const QString& why)
{
    throw StoreError(QString::fromLatin1(errc::FailedPrecondition), QStringLiteral("%1: %2").arg(file, why));
}
}  // namespace

std::optional<RemoteSettings> readRemoteSettings(const QString& dataFolder)
{
    const QString file = QDir(dataFolder).filePath(QStringLiteral("server.ini"));
    if (!QFileInfo::exists(file))
        return std::nullopt;
    QSettings ini(file, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        wrong(file, QStringLiteral("no se puede leer"));
    RemoteSettings settings;
    settings.address = QUrl(ini.value(QStringLiteral("server/address")).toString());
    if (!settings.address.isValid() || settings.address.scheme() != QLatin1String("wss")
        || settings.address.host().isEmpty())
        wrong(file, QStringLiteral("[server] address debe ser una dirección wss://servidor:puerto"));
    const QString ca = ini.value(QStringLiteral("server/ca")).toString();
    if (ca.isEmpty())
        wrong(file, QStringLiteral("[server] ca debe nombrar el certificado de la autoridad del servidor"));
    QFile caFile(QDir(dataFolder).filePath(ca));
    if (!caFile.open(QIODevice::ReadOnly))
        wrong(file, QStringLiteral("no se puede leer el certificado %1").arg(caFile.fileName()));
    settings.caPem = caFile.readAll();
    if (!settings.caPem.contains("-----BEGIN CERTIFICATE-----"))
        wrong(file, QStringLiteral("%1 no es un certificado PEM").arg(caFile.fileName()));
    settings.pendingFile = QDir(dataFolder).filePath(QStringLiteral("server-pending.cbor"));
    return settings;
}

}  // namespace cloud
