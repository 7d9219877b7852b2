#pragma once

#include "services/pin_attempt_rules.h"

#include "utils/identity_types.h"

#include <qcoro/qcorotask.h>

#include <QCborMap>
#include <QString>
#include <QVariantMap>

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
// who may edit workers unlocks him. A success clears the worker's count.
//
// Trying a few common PINs on every worker stays under each worker's count,
// so failures are also counted across workers: per device in the company
// and per company on every device. Past a budget's free failures each try,
// any worker's, waits a growing delay after the last failure (the company's
// delay is kept short: it holds every device of the company), and the first
// try held back writes one history entry. A budget starts again after
// kBudgetWindow without failures; successes do not reset it.
class PinAttemptService {
public:
    static constexpr int kFreeFailures = pin_attempt_rules::kFreeFailures;
    static constexpr int kLockoutFailures = pin_attempt_rules::kLockoutFailures;
    static constexpr std::chrono::seconds kMaxDelay = pin_attempt_rules::kMaxDelay;
    static constexpr int kDeviceFreeFailures = pin_attempt_rules::kDeviceFreeFailures;
    static constexpr int kCompanyFreeFailures = pin_attempt_rules::kCompanyFreeFailures;
    static constexpr std::chrono::seconds kCompanyMaxDelay = pin_attempt_rules::kCompanyMaxDelay;
    static constexpr std::chrono::minutes kBudgetWindow = pin_attempt_rules::kBudgetWindow;

    enum class Outcome {
        Accepted,
        Rejected,  // wrong PIN, or no such active worker
        Throttled,  // too soon after the last failure: not checked at all
        LockedOut,  // not checked at all
    };

    struct Result {
        Outcome outcome = Outcome::Rejected;
        int failures = 0;  // counted failures after this try
        std::chrono::milliseconds retryAfter{0};  // for Throttled, and after a failure
    };

    // The store's "empresas/{id}/pin_attempts" entry names the device by a
    // digest of this id: the machine's own id, else one kept in preferences.
    explicit PinAttemptService(std::shared_ptr<cloud::Database> db = {}, QString deviceId = {});

    // The delay before the next try once `failures` have been counted.
    static std::chrono::milliseconds delayAfter(int failures);
    // The same for a budget across workers: none below `free`, then 1 s
    // doubling with each failure, at most `cap`.
    static std::chrono::milliseconds budgetDelayAfter(int failures, int free, std::chrono::milliseconds cap);

    // Checks `pin` against the stored "pin" of the active worker document
    // `empresas/{empresaId}/trabajadores/{workerId}`. On a server the
    // server checks it, with the same limits, and an accepted PIN makes the
    // connection that worker's session on this device.
    QCoro::Task<Result> verificarPin(QString empresaId, QString workerId, QString pin);

    // The worker lets this device open his session after its own check of
    // the person: his PIN is checked as by verificarPin; on a server the
    // server checks it (only for the worker himself) and records the device
    // as allowed.
    QCoro::Task<Result> permitirBiometria(QString empresaId, QString workerId, QString pin);
    // After the device's check of the person passed: on a server, the
    // server opens the worker's session if he allowed this device (false
    // otherwise); on the device alone there is nothing more to ask.
    QCoro::Task<bool> accesoBiometrico(QString empresaId, QString workerId);

    // The outcome of one of the server's PIN operations.
    static Result fromServer(const QCborMap& answer);

    // Clears the worker's counts on every device; needs canEditWorkers in
    // the company ("permission-denied" otherwise).
    QCoro::Task<> desbloquear(QString empresaId, QString workerId);

    static QString thisDeviceId();

private:
    QString entryId(const QString& empresaId, const QString& workerId) const;
    // The budget entries: this device's in the company, and the company's.
    QString deviceBudgetId(const QString& empresaId) const;
    static QString companyBudgetId(const QString& empresaId);
    // One entry of the company's administration history; a failure is logged.
    static QCoro::Task<> recordHistory(std::shared_ptr<cloud::Database> db, QString actor, QString action,
                                       QVariantMap details, CompanyId empresa);

    std::shared_ptr<cloud::Database> db_;
    QString deviceId_;
};
