#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace platform {

// Where the secret parts of a session live. Secrets never go to a plain file.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // None when no such secret is stored; throws std::runtime_error when the
    // store could not be asked, so a passing fault is not taken for "no secret".
    virtual QCoro::Task<std::optional<QByteArray>> read(QString key) = 0;
    // Throws std::runtime_error when the secret could not be stored.
    virtual QCoro::Task<> write(QString key, QByteArray value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
    // False for a store that forgets everything when the process ends.
    virtual bool persistent() const = 0;
};

// Keeps secrets for the life of the process only.
class MemorySecretStore final : public SecretStore {
public:
    QCoro::Task<std::optional<QByteArray>> read(QString key) override;
    QCoro::Task<> write(QString key, QByteArray value) override;
    QCoro::Task<> remove(QString key) override;
    bool persistent() const override { return false; }

private:
    QHash<QString, QByteArray> values_;
};

// The keychain module's one entry point (module kalvento_keychain, symbol
// "kalvento_keychain_create"): a store on the system keychain (Secret
// Service, KWallet, macOS Keychain) under `service`, owned by the caller; it
// never falls back to a plain file.
extern "C" {
using KeychainModuleEntry = SecretStore* (*)(const QString& service);
}

// The keychain when this session has one, else a memory store (with a
// warning that sessions will not survive a restart). Which one is decided
// when a secret is first read, written or removed, not when this is called.
std::shared_ptr<SecretStore> makeSystemSecretStore(const QString& service);

}  // namespace platform
