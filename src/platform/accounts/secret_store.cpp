/*
 * Chooses where sign-in secrets are kept and passes each request on to that place.
 * makeSystemSecretStore() returns a thin front that decides nothing until it is first used; it
 * then looks for a keychain service, loads the keychain module if there is one, and keeps the
 * resulting store for its own lifetime. Without a service, secrets go to a hash in memory; with a
 * service but no loadable module, reads and writes throw instead.
 */
#include "platform/accounts/secret_store.h"

#include "platform/registry/on_demand_module.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QLoggingCategory>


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

namespace {
// On Linux and the like this asks the session bus for a known keychain service; macOS and Windows
// have their keychain built in, so no look is needed there.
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
    // A keychain that is not running yet may still be one that D-Bus can start on demand, so the
    // activatable names count as reachable too. An invalid reply is treated as none.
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

// Where the keychain module cannot be loaded: every read and write fails
// with the sentence saying so, rather than secrets quietly kept in memory.
class UnavailableSecretStore final : public SecretStore {
public:
    explicit UnavailableSecretStore(QString message) : message_(std::move(message)) {}

    QCoro::Task<std::optional<QByteArray>> read(QString) override
    {
        throw std::runtime_error(message_.toStdString());
        // Never reached, but a co_return makes this function a coroutine: the exception then
        // travels in the task and is thrown where the caller awaits it, not at the call.
        co_return std::nullopt;
    }
    QCoro::Task<> write(QString, QByteArray) override
    {
        throw std::runtime_error(message_.toStdString());
        co_return;
    }
    // Succeeds quietly because write() above refuses everything, so this store holds nothing to
    // remove.
    QCoro::Task<> remove(QString) override { co_return; }
    bool persistent() const override { return true; }

private:
    QString message_;
};

// QtKeychain loads with the kalvento_keychain module when a secret is first
// asked for, never at start.
std::shared_ptr<SecretStore> keychainSecretStore(const QString& service)
{
    static OnDemandModule module(QStringLiteral("kalvento_keychain"), QStringLiteral("guardar la sesión en el llavero"));
    try {
        // The module hands over a raw pointer that the caller owns; the shared_ptr takes it at
        // once and later deletes it through SecretStore's virtual destructor.
        return std::shared_ptr<SecretStore>(module.entry<KeychainModuleEntry>("kalvento_keychain_create")(service));
    } catch (const ModuleUnavailable& e) {
        // The detail goes to the log only, while what() becomes the message that later reads and
        // writes throw.
        qCWarning(lcSecretStore).noquote() << "kalvento_keychain:" << e.detail();
        return std::make_shared<UnavailableSecretStore>(QString::fromStdString(e.what()));
    }
}

// A reachable service whose module fails to load does not fall through to memory:
// keychainSecretStore() then returns the store that throws. Memory is used only when no service
// was found.
std::shared_ptr<SecretStore> probeSystemSecretStore(const QString& service)
{
    if (keychainServiceReachable())
        return keychainSecretStore(service);
    qCWarning(lcSecretStore) << "no keychain service on this session: sign-in secrets are kept in memory only and "
                                "are not persisted; a restart asks for a new sign-in";
    return std::make_shared<MemorySecretStore>();
}

// Looking for the keychain costs D-Bus round trips; the first screen needs no
// secret, so the look happens when a secret is first asked for.
class SystemSecretStore final : public SecretStore {
public:
    explicit SystemSecretStore(QString service) : service_(std::move(service)) {}

    // Not a coroutine itself: it returns the chosen store's task as it is, so a first call does
    // the whole probe before it returns.
    QCoro::Task<std::optional<QByteArray>> read(QString key) override { return chosen().read(std::move(key)); }
    QCoro::Task<> write(QString key, QByteArray value) override
    {
        return chosen().write(std::move(key), std::move(value));
    }
    QCoro::Task<> remove(QString key) override { return chosen().remove(std::move(key)); }
    // Asking this settles the choice as well, D-Bus look and module load included, because the
    // answer depends on the store chosen.
    bool persistent() const override { return chosen().persistent(); }

private:
    SecretStore& chosen() const
    {
        // Decided once and then kept, so a keychain service that appears later is not picked up by
        // this object. store_ is mutable because the const persistent() may be the call that
        // decides.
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
