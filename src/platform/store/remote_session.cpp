#include "platform/store/remote_session.h"

#include "platform/accounts/secret_store.h"
#include "platform/async/report_failures.h"

#include <QRandomGenerator>

namespace cloud {

namespace {

QString newDeviceToken()
{
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(bytes.data()),
                                         reinterpret_cast<quint32*>(bytes.data() + bytes.size()));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QCoro::Task<RemoteDocumentStore::Credentials> readCredentials(std::shared_ptr<platform::SecretStore> secrets)
{
    RemoteDocumentStore::Credentials out;
    std::optional<QByteArray> device = co_await secrets->read(RemoteSession::kDeviceEntry);
    if (!device || device->isEmpty()) {
        // Made once per device: PIN attempts are counted by it, and a
        // worker session is bound to it.
        device = newDeviceToken().toLatin1();
        co_await secrets->write(RemoteSession::kDeviceEntry, *device);
    }
    out.device = QString::fromLatin1(*device);
    const std::optional<QByteArray> token = co_await secrets->read(RemoteSession::kSessionEntry);
    out.token = token ? QString::fromLatin1(*token) : QString();
    co_return out;
}

QCoro::Task<> forgetToken(std::shared_ptr<platform::SecretStore> secrets, QString token)
{
    // Only the token that was refused: a sign-in may have stored a new one
    // meanwhile.
    const std::optional<QByteArray> stored = co_await secrets->read(RemoteSession::kSessionEntry);
    if (stored && QString::fromLatin1(*stored) == token)
        co_await secrets->remove(RemoteSession::kSessionEntry);
}

}  // namespace

RemoteSession::RemoteSession(std::shared_ptr<platform::SecretStore> secrets) : secrets_(std::move(secrets)) {}

void RemoteSession::attachTo(RemoteDocumentStore::Options& options) const
{
    std::shared_ptr<platform::SecretStore> secrets = secrets_;
    options.credentials = [secrets] { return readCredentials(secrets); };
    options.sessionRefused = [secrets](QString token) {
        async::reportingFailures(forgetToken(secrets, std::move(token)));
    };
}

void RemoteSession::attach(std::shared_ptr<RemoteSession> session, RemoteDocumentStore::Options& options)
{
    session->attachTo(options);
    options.session = std::move(session);
}

QCoro::Task<RemoteDocumentStore::Credentials> RemoteSession::credentials() const
{
    co_return co_await readCredentials(secrets_);
}

QCoro::Task<QCborMap> RemoteSession::open(RemoteDocumentStore& store, QString op, QCborMap body)
{
    std::shared_ptr<platform::SecretStore> secrets = secrets_;
    QCborMap result = co_await store.call(std::move(op), std::move(body));
    const QString token = result.value(QLatin1StringView("token")).toString();
    if (!token.isEmpty())
        co_await secrets->write(kSessionEntry, token.toLatin1());
    // The token is the keychain's business, not the caller's.
    result.remove(QLatin1StringView("token"));
    co_return result;
}

QCoro::Task<> RemoteSession::signOut(RemoteDocumentStore& store)
{
    std::shared_ptr<platform::SecretStore> secrets = secrets_;
    // Forgotten here even when the server cannot be told: the device must
    // not stay signed in because the network was down.
    co_await secrets->remove(kSessionEntry);
    co_await store.call(QStringLiteral("signOut"), QCborMap());
}

}  // namespace cloud
