#include "platform/accounts/secret_store.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QLoggingCategory>

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcSecretStore, "platform.accounts.secrets")

namespace platform {

QCoro::Task<std::optional<QByteArray>> MemorySecretStore::read(QString key)
{
    auto it = values_.constFind(key);
    if (it == values_.constEnd())
        co_return std::nullopt;
    co_return QByteArray(*it);
}

QCoro::Task<> MemorySecretStore::write(QString key, QByteArray value)
{
    values_.insert(key, value);
    co_return;
}

QCoro::Task<> MemorySecretStore::remove(QString key)
{
    values_.remove(key);
    co_return;
}

KeychainSecretStore::KeychainSecretStore(QString service) : service_(std::move(service)) {}

namespace {
template <class JobT>
QCoro::Task<> runJob(JobT* job)
{
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
}
}  // namespace

QCoro::Task<std::optional<QByteArray>> KeychainSecretStore::read(QString key)
{
    std::unique_ptr<QKeychain::ReadPasswordJob> job(new QKeychain::ReadPasswordJob(service_));
    job->setKey(key);
    co_await runJob(job.get());
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError) {
        qCWarning(lcSecretStore) << "keychain read failed:" << job->errorString();
        throw std::runtime_error("keychain read failed: " + job->errorString().toStdString());
    }
    co_return job->binaryData();
}

QCoro::Task<> KeychainSecretStore::write(QString key, QByteArray value)
{
    std::unique_ptr<QKeychain::WritePasswordJob> job(new QKeychain::WritePasswordJob(service_));
    job->setKey(key);
    job->setBinaryData(value);
    co_await runJob(job.get());
    if (job->error() != QKeychain::NoError)
        throw std::runtime_error("keychain write failed: " + job->errorString().toStdString());
}

QCoro::Task<> KeychainSecretStore::remove(QString key)
{
    std::unique_ptr<QKeychain::DeletePasswordJob> job(new QKeychain::DeletePasswordJob(service_));
    job->setKey(key);
    co_await runJob(job.get());
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        qCWarning(lcSecretStore) << "keychain delete failed:" << job->errorString();
}

namespace {
bool keychainServiceReachable()
{
#if defined(Q_OS_MACOS) || defined(Q_OS_WIN)
    return true;
#else
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QStringList wanted = {QStringLiteral("org.freedesktop.secrets"), QStringLiteral("org.kde.kwalletd5"),
                                QStringLiteral("org.kde.kwalletd6")};
    for (const QString& name : wanted)
        if (bus.interface()->isServiceRegistered(name))
            return true;
    const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
    if (activatable.isValid())
        for (const QString& name : wanted)
            if (activatable.value().contains(name))
                return true;
    return false;
#endif
}
}  // namespace

namespace {

std::shared_ptr<SecretStore> probeSystemSecretStore(const QString& service)
{
    if (keychainServiceReachable())
        return std::make_shared<KeychainSecretStore>(service);
    qCWarning(lcSecretStore) << "no keychain service on this session: sign-in secrets are kept in memory only and "
                                "are not persisted; a restart asks for a new sign-in";
    return std::make_shared<MemorySecretStore>();
}

// Looking for the keychain costs D-Bus round trips; the first screen needs no
// secret, so the look happens when a secret is first asked for.
class SystemSecretStore final : public SecretStore {
public:
    explicit SystemSecretStore(QString service) : service_(std::move(service)) {}

    QCoro::Task<std::optional<QByteArray>> read(QString key) override { return chosen().read(std::move(key)); }
    QCoro::Task<> write(QString key, QByteArray value) override
    {
        return chosen().write(std::move(key), std::move(value));
    }
    QCoro::Task<> remove(QString key) override { return chosen().remove(std::move(key)); }
    bool persistent() const override { return chosen().persistent(); }

private:
    SecretStore& chosen() const
    {
        if (!store_)
            store_ = probeSystemSecretStore(service_);
        return *store_;
    }

    QString service_;
    mutable std::shared_ptr<SecretStore> store_;
};

}  // namespace

std::shared_ptr<SecretStore> makeSystemSecretStore(const QString& service)
{
    return std::make_shared<SystemSecretStore>(service);
}

}  // namespace platform
