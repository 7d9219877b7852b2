// The keychain module: QtKeychain, loaded when a secret is first read,
// written or removed, never at start.
#include "platform/accounts/secret_store.h"

#include <QLoggingCategory>

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <memory>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcKeychain, "platform.accounts.secrets")

namespace platform {

namespace {

// The system keychain (Secret Service, KWallet, macOS Keychain) through
// QtKeychain; never falls back to a plain file.
class KeychainSecretStore final : public SecretStore {
public:
    explicit KeychainSecretStore(QString service);
    QCoro::Task<std::optional<QByteArray>> read(QString key) override;
    QCoro::Task<> write(QString key, QByteArray value) override;
    QCoro::Task<> remove(QString key) override;
    bool persistent() const override { return true; }

private:
    QString service_;
};

KeychainSecretStore::KeychainSecretStore(QString service) : service_(std::move(service)) {}

// Runs a job to its finished signal and leaves the outcome on the job itself: a failed job throws
// nothing here, so each caller tests error() next. The pointer is only borrowed and must stay
// valid across the await, which the callers ensure with a unique_ptr in their own coroutine frame.
template <class JobT>
QCoro::Task<> runJob(JobT* job)
{
    // A QtKeychain job deletes itself after finishing unless told otherwise, which would clash
    // with the caller's unique_ptr and with reading error() after the await.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
}

QCoro::Task<std::optional<QByteArray>> KeychainSecretStore::read(QString key)
{
    std::unique_ptr<QKeychain::ReadPasswordJob> job(new QKeychain::ReadPasswordJob(service_));
    job->setKey(key);
    co_await runJob(job.get());
    // A missing entry is an ordinary answer, so it has to be told apart before the general test
    // below turns the other errors into an exception.
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError) {
        qCWarning(lcKeychain) << "keychain read failed:" << job->errorString();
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
    // Deleting an absent entry counts as done. Other job errors are only logged, so unlike read()
    // and write() this does not report them to the caller.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        qCWarning(lcKeychain) << "keychain delete failed:" << job->errorString();
}

}  // namespace

}  // namespace platform

extern "C" Q_DECL_EXPORT platform::SecretStore* kalvento_keychain_create(const QString& service)
{
    // The loader asks for this function by name, which checks no types; the assignment makes the
    // compiler reject a signature that drifts from KeychainModuleEntry.
    [[maybe_unused]] const platform::KeychainModuleEntry checked = &kalvento_keychain_create;  // the declared signature
    return new platform::KeychainSecretStore(service);
}
