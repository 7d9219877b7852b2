#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace platform {

struct BiometricAuthOptions {
    bool biometricOnly = true;         // no fallback to the device password
    bool useErrorDialogs = true;
    bool stickyAuth = true;            // survives the program going to the background
    bool sensitiveTransaction = true;
};

// The device's biometric check.
class BiometricAuthenticator {
public:
    virtual ~BiometricAuthenticator() = default;
    // True when a sensor is there and the person has enrolled on it.
    virtual QCoro::Task<bool> canCheckBiometrics() = 0;
    // True when the device has a biometric sensor at all.
    virtual QCoro::Task<bool> isDeviceSupported() = 0;
    // Asks for the check; true only when the person passed it.
    virtual QCoro::Task<bool> authenticate(QString localizedReason, BiometricAuthOptions options) = 0;
};

}  // namespace platform
