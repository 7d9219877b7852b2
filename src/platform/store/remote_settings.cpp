/*
 * Turns server.ini in the data folder into the address, authority certificate and pending-writes
 * path of a server connection, or into a store error that tells what is wrong. The reader stops at
 * the first problem and throws it through one helper, which builds the error text from a table of
 * tags. The parser of that text searches the same table, so a problem survives the trip through a
 * plain message.
 */
#include "platform/store/remote_settings.h"

#include "platform/store/store_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace cloud {

namespace {

const struct {
    RemoteSetupProblem problem;
    const char* tag;
} kSetupTags[] = {
    {RemoteSetupProblem::MissingFile, "missing-file"},
    {RemoteSetupProblem::UnreadableCertificate, "unreadable-certificate"},
    {RemoteSetupProblem::Garbage, "garbage"},
    {RemoteSetupProblem::PlainWebSocket, "plain-ws"},
    {RemoteSetupProblem::WrongAuthority, "wrong-authority"},
    {RemoteSetupProblem::WrongHost, "wrong-host"},
    {RemoteSetupProblem::WrongPort, "wrong-port"},
    {RemoteSetupProblem::ServerDown, "server-down"},
    {RemoteSetupProblem::MissingKey, "missing-key"},
    {RemoteSetupProblem::WrongKey, "wrong-key"},
};

[[noreturn]] void wrong(RemoteSetupProblem problem, const QString& subject)
{
    throw StoreError(QString::fromLatin1(errc::FailedPrecondition), remoteSetupMessage(problem, subject));
}

}  // namespace

QString remoteSetupMessage(RemoteSetupProblem problem, const QString& subject)
{
    for (const auto& t : kSetupTags)
        if (t.problem == problem)
            return QStringLiteral("server.ini [%1] %2").arg(QLatin1String(t.tag), subject);
    // Reached only by a value with no row in the table: the text then gets no tag, and the problem
    // cannot be read back from it.
    return QStringLiteral("server.ini %1").arg(subject);
}

std::optional<RemoteSetupFailure> remoteSetupFailure(const QString& message)
{
    static const QLatin1StringView lead("server.ini [");
    if (!message.startsWith(lead))
        return std::nullopt;
    // The first "] " ends the tag, so a subject may hold brackets itself. In "server.ini
    // [wrong-port] x" the lead is 12 characters, the bracket is at 22 and the subject starts at
    // 24.
    const qsizetype close = message.indexOf(QLatin1String("] "), lead.size());
    if (close < 0)
        return std::nullopt;
    const QStringView tag = QStringView(message).mid(lead.size(), close - lead.size());
    for (const auto& t : kSetupTags)
        if (tag == QLatin1String(t.tag))
            return RemoteSetupFailure{t.problem, message.mid(close + 2)};
    return std::nullopt;
}

std::optional<RemoteSettings> readRemoteSettings(const QString& dataFolder)
{
    const QString file = QDir(dataFolder).filePath(QStringLiteral("server.ini"));
    if (!QFileInfo::exists(file))
        return std::nullopt;
    QSettings ini(file, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        wrong(RemoteSetupProblem::Garbage, file);
    RemoteSettings settings;
    const QString address = ini.value(QStringLiteral("server/address")).toString().trimmed();
    settings.address = QUrl(address, QUrl::StrictMode);
    // Tested before the general check, which would refuse ws as well but report it as Garbage.
    if (settings.address.scheme() == QLatin1String("ws"))
        wrong(RemoteSetupProblem::PlainWebSocket, address);
    // A missing address entry ends here too, since an empty QUrl is not valid.
    if (!settings.address.isValid() || settings.address.scheme() != QLatin1String("wss")
        || settings.address.host().isEmpty())
        wrong(RemoteSetupProblem::Garbage, file);
    const QString ca = ini.value(QStringLiteral("server/ca")).toString();
    if (ca.isEmpty())
        wrong(RemoteSetupProblem::Garbage, file);
    QFile caFile(QDir(dataFolder).filePath(ca));
    if (!caFile.exists())
        wrong(RemoteSetupProblem::MissingFile, caFile.fileName());
    if (!caFile.open(QIODevice::ReadOnly))
        wrong(RemoteSetupProblem::UnreadableCertificate, caFile.fileName());
    settings.caPem = caFile.readAll();
    // A certificate in binary DER form has no such marker and is refused here.
    if (!settings.caPem.contains("-----BEGIN CERTIFICATE-----"))
        wrong(RemoteSetupProblem::UnreadableCertificate, caFile.fileName());
    settings.pendingFile = QDir(dataFolder).filePath(QStringLiteral("server-pending.cbor"));
    return settings;
}

}  // namespace cloud
