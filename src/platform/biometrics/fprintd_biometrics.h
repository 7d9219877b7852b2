#pragma once

#include "platform/biometrics/biometric_authenticator.h"
#include "platform/export.h"

#include <QDBusConnection>
#include <QObject>

#include <chrono>
#include <optional>

namespace platform {

class PluginRegistrar;

// Fingerprint checks through fprintd on the system bus. Where fprintd (or
// the bus) is missing, everything answers "unavailable".
class FprintdBiometrics final : public QObject, public BiometricAuthenticator {
    Q_OBJECT
public:
    // Without a connection, the system bus is joined when fingerprints are
    // first asked about: start-up does not wait for the bus.
    explicit FprintdBiometrics(std::optional<QDBusConnection> bus = std::nullopt,
                               QString service = QStringLiteral("net.reactivated.Fprint"),
                               QObject* parent = nullptr);

    QCoro::Task<bool> canCheckBiometrics() override;
    QCoro::Task<bool> isDeviceSupported() override;
    QCoro::Task<bool> authenticate(QString localizedReason, BiometricAuthOptions options) override;

    // How long a finger may take before the check counts as failed.
    void setVerifyTimeout(std::chrono::milliseconds timeout) { verifyTimeout_ = timeout; }

    KALVENTO_EXPORT static void registerWith(PluginRegistrar& registrar);

signals:
    void verifyFinished(bool matched);

private slots:
    void onVerifyStatus(const QString& result, bool done);

private:
    bool serviceReachable() const;
    QCoro::Task<std::optional<QString>> defaultDevice();

    QDBusConnection& bus() const;

    mutable std::optional<QDBusConnection> bus_;
    QString service_;
    std::chrono::milliseconds verifyTimeout_{std::chrono::seconds(30)};
};

}  // namespace platform
