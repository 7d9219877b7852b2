#pragma once

#include <QString>
#include <QVariantMap>

#include <chrono>
#include <initializer_list>
#include <optional>

// The arithmetic of the PIN attempt limits, as plain functions of the
// attempt entries already read: the program's own PIN checks and the
// server's use the very same source, so a device and the server count and
// name every entry alike (an administrator's unlock clears both).
namespace pin_attempt_rules {

inline constexpr int kFreeFailures = 5;
inline constexpr int kLockoutFailures = 20;
inline constexpr std::chrono::seconds kMaxDelay{300};
inline constexpr int kDeviceFreeFailures = 10;
inline constexpr int kCompanyFreeFailures = 30;
inline constexpr std::chrono::seconds kCompanyMaxDelay{60};
inline constexpr std::chrono::minutes kBudgetWindow{60};

// The delay before the next try of one worker once `failures` are counted:
// none below kFreeFailures, then 1 s doubling, at most kMaxDelay.
std::chrono::milliseconds delayAfter(int failures);
// The same for a budget across workers: none below `free`, then 1 s
// doubling with each failure, at most `cap`.
std::chrono::milliseconds budgetDelayAfter(int failures, int free, std::chrono::milliseconds cap);

// A budget across workers: per device in the company, and per company.
struct Budget {
    const char* scope;
    int free;
    std::chrono::milliseconds cap;
};
inline constexpr Budget kDeviceBudget{"device", kDeviceFreeFailures, kMaxDelay};
inline constexpr Budget kCompanyBudget{"company", kCompanyFreeFailures, kCompanyMaxDelay};

// The names of the entries in "empresas/{id}/pin_attempts": the worker's on
// a device, the device's budget in the company, the company's budget.
QString workerEntryId(const QString& empresaId, const QString& workerId, const QString& deviceId);
QString deviceBudgetId(const QString& empresaId, const QString& deviceId);
QString companyBudgetId(const QString& empresaId);
// The history's actor for tries made on a device nobody proved.
QString deviceActor(const QString& deviceId);

// An integer field of an entry; 0 when missing or not a number.
qint64 intOf(const std::optional<QVariantMap>& entry, const QString& key);
// A budget's count as it stands at `nowMs`: none once its window passed.
int budgetFailures(const std::optional<QVariantMap>& entry, qint64 nowMs);
// How long a budget still holds every try back, in milliseconds.
qint64 budgetWaitMs(const Budget& budget, const std::optional<QVariantMap>& entry, qint64 nowMs);
// A budget's entry after a failure that made its count `failures`.
QVariantMap budgetEntry(const QString& empresaId, const Budget& budget, int failures, qint64 nowMs);
// The worker's entry after a failure that made his count `failures`.
QVariantMap workerEntry(const QString& empresaId, const QString& workerId, int failures, qint64 nowMs);

}  // namespace pin_attempt_rules
