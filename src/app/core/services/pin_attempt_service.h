#pragma once

#include <qcoro/qcorotask.h>

#include <QString>

#include <chrono>
#include <memory>

namespace cloud {
class Database;
}

// Every check of a worker's PIN goes through here: the worker login, turning
// biometrics on and changing the PIN. Failures are counted per worker and
// device in the store (so every running copy of the program on a machine
// shares them); after kFreeFailures each further try waits a growing delay,
// after kLockoutFailures the worker is locked out on that device, with an
// entry in the company's administration history, until an administrator
// who may edit workers unlocks him. A success clears the count.
class PinAttemptService {
public:
    static constexpr int kFreeFailures = 5;
    static constexpr int kLockoutFailures = 20;
    static constexpr std::chrono::seconds kMaxDelay{300};

    enum class Outcome {
        Accepted,
        Rejected,   // wrong PIN, or no such active worker
        Throttled,  // too soon after the last failure: not checked at all
        LockedOut,  // not checked at all
    };

    struct Result {
        Outcome outcome = Outcome::Rejected;
        int failures = 0;                       // counted failures after this try
        std::chrono::milliseconds retryAfter{0};  // for Throttled, and after a failure
    };

    // The store's "empresas/{id}/pin_attempts" entry names the device by a
    // digest of this id: the machine's own id, else one kept in preferences.
    explicit PinAttemptService(std::shared_ptr<cloud::Database> db = {}, QString deviceId = {});

    // The delay before the next try once `failures` have been counted.
    static std::chrono::milliseconds delayAfter(int failures);

    // Checks `pin` against the stored "pin" of the active worker document
    // `empresas/{empresaId}/trabajadores/{workerId}`.
    QCoro::Task<Result> verificarPin(QString empresaId, QString workerId, QString pin);

    // Clears the worker's counts on every device; needs canEditWorkers in
    // the company ("permission-denied" otherwise).
    QCoro::Task<> desbloquear(QString empresaId, QString workerId);

    static QString thisDeviceId();

private:
    QString entryId(const QString& empresaId, const QString& workerId) const;

    std::shared_ptr<cloud::Database> db_;
    QString deviceId_;
};
