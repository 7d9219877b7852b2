// kalvento-server-testing: the server for the test suite. It is the same
// server with one more option, which the program for devices never takes:
// "--test-identities FILE" gives, per access key, the identity a connection
// presenting it speaks as, until the tests can sign in the way devices do.
// FILE is a JSON object {"key": {"uid", "email", "emailVerified",
// "empresaId", "workerId", "deviceId"}}. "--still-clock MS" stops the
// server's clock at MS milliseconds since the epoch, so that a test of
// delays counted by the server does not depend on how fast it runs.
// "--log-read-ms MS" lets the change feed go that long without reading the
// log, so that only notices bring other processes' commits meanwhile.
#include "run_server.h"

#include "platform/clock/clock.h"
#include "platform/registry/service_locator.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

std::optional<QString> readTestIdentities(QStringList& arguments, kvserver::ServerConfig& config)
{
    const qsizetype at = arguments.indexOf(QStringLiteral("--test-identities"));
    if (at < 0)
        return std::nullopt;
    if (at + 1 >= arguments.size())
        return QStringLiteral("--test-identities needs a file");
    QFile file(arguments.at(at + 1));
    arguments.remove(at, 2);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1").arg(file.fileName());
    const QJsonObject keys = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        const QJsonObject o = it.value().toObject();
        kvserver::ServerIdentity who;
        who.uid = o.value(QLatin1String("uid")).toString();
        who.email = o.value(QLatin1String("email")).toString();
        who.emailVerified = o.value(QLatin1String("emailVerified")).toBool();
        who.empresaId = o.value(QLatin1String("empresaId")).toString();
        who.workerId = o.value(QLatin1String("workerId")).toString();
        who.deviceId = o.value(QLatin1String("deviceId")).toString();
        const QByteArray hash = kvserver::accessKeyHash(it.key().toUtf8());
        config.accessKeyHashes.insert(hash);
        config.testIdentities.insert(hash, who);
    }
    return std::nullopt;
}

std::optional<QString> readStillClock(QStringList& arguments)
{
    const qsizetype at = arguments.indexOf(QStringLiteral("--still-clock"));
    if (at < 0)
        return std::nullopt;
    bool ok = false;
    const qint64 ms = at + 1 < arguments.size() ? arguments.at(at + 1).toLongLong(&ok) : 0;
    if (!ok || ms <= 0)
        return QStringLiteral("--still-clock needs milliseconds since the epoch");
    arguments.remove(at, 2);
    platform::ServiceLocator::provide<platform::Clock>(
        std::make_shared<platform::ManualClock>(QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc())));
    return std::nullopt;
}

std::optional<QString> readLogReadInterval(QStringList& arguments, kvserver::ServerConfig& config)
{
    const qsizetype at = arguments.indexOf(QStringLiteral("--log-read-ms"));
    if (at < 0)
        return std::nullopt;
    bool ok = false;
    const int ms = at + 1 < arguments.size() ? arguments.at(at + 1).toInt(&ok) : 0;
    if (!ok || ms <= 0)
        return QStringLiteral("--log-read-ms needs milliseconds");
    arguments.remove(at, 2);
    config.logReadMs = ms;
    return std::nullopt;
}

std::optional<QString> readTestOptions(QStringList& arguments, kvserver::ServerConfig& config)
{
    if (auto error = readStillClock(arguments))
        return error;
    if (auto error = readLogReadInterval(arguments, config))
        return error;
    return readTestIdentities(arguments, config);
}

}  // namespace

int main(int argc, char** argv)
{
    return kvserver::runServer(argc, argv, readTestOptions);
}
