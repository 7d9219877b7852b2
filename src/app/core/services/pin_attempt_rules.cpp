/*
 * Turns stored attempt entries into waits and counts, and builds the entries and their document
 * names. No function here reads the clock or the store: callers pass in the time and the entry
 * they read, then write back what they get. The worker's count does not age, while the budgets
 * start over after a quiet window.
 */
#include "services/pin_attempt_rules.h"

#include <QCryptographicHash>

#include <algorithm>

namespace pin_attempt_rules {

namespace {

QString digestOf(std::initializer_list<QString> parts)
{
    // The parts with their lengths: one document name for each combination,
    // whatever characters the ids hold.
    QCryptographicHash h(QCryptographicHash::Sha256);
    // "ab","c" is hashed as 2:ab1:c and "a","bc" as 1:a2:bc, so they differ. Changing this format
    // would orphan the entries already stored.
    for (const QString& part : parts) {
        const QByteArray bytes = part.toUtf8();
        h.addData(QByteArray::number(bytes.size()) + ':');
        h.addData(bytes);
    }
    return QString::fromLatin1(h.result().toHex());
}

}  // namespace

std::chrono::milliseconds delayAfter(int failures)
{
    return budgetDelayAfter(failures, kFreeFailures, kMaxDelay);
}

std::chrono::milliseconds budgetDelayAfter(int failures, int free, std::chrono::milliseconds cap)
{
    if (failures < free)
        return std::chrono::milliseconds(0);
    // With 5 free failures, the fifth gives 1 s, the eighth 8 s, and the fourteenth 512 s, cut to
    // a cap of 300 s. Bounding the shift at 20 keeps it from overflowing at high counts.
    const int steps = std::min(failures - free, 20);
    return std::min<std::chrono::milliseconds>(std::chrono::milliseconds(1000ll << steps), cap);
}

QString workerEntryId(const QString& empresaId, const QString& workerId, const QString& deviceId)
{
    return digestOf({empresaId, workerId, deviceId});
}

QString deviceBudgetId(const QString& empresaId, const QString& deviceId)
{
    // Worker ids are never empty, so no worker's entry has this name.
    return digestOf({empresaId, QString(), deviceId});
}

QString companyBudgetId(const QString& empresaId)
{
    // The fourth part sets this name apart from the three-part names above.
    return digestOf({empresaId, QString(), QString(), QStringLiteral("company")});
}

QString deviceActor(const QString& deviceId)
{
    return QStringLiteral("device:") + digestOf({QString(), QString(), deviceId}).left(16);
}

qint64 intOf(const std::optional<QVariantMap>& entry, const QString& key)
{
    if (!entry)
        return 0;
    const QVariant v = entry->value(key);
    // A number stored as text counts as 0 instead of being parsed.
    return v.canConvert<qint64>() && v.typeId() != QMetaType::QString ? v.toLongLong() : 0;
}

int budgetFailures(const std::optional<QVariantMap>& entry, qint64 nowMs)
{
    const qint64 window = std::chrono::duration_cast<std::chrono::milliseconds>(kBudgetWindow).count();
    // The window runs from the latest failure, so each new one extends it.
    if (!entry || nowMs - intOf(entry, QStringLiteral("lastFailureMs")) >= window)
        return 0;
    return int(intOf(entry, QStringLiteral("failures")));
}

qint64 budgetWaitMs(const Budget& budget, const std::optional<QVariantMap>& entry, qint64 nowMs)
{
    const int counted = budgetFailures(entry, nowMs);
    // Twelve device failures give a 4 s delay; if the last was 1 s ago, 3000 ms remain.
    const qint64 next =
        intOf(entry, QStringLiteral("lastFailureMs")) + budgetDelayAfter(counted, budget.free, budget.cap).count();
    return counted >= budget.free && nowMs < next ? next - nowMs : 0;
}

QVariantMap budgetEntry(const QString& empresaId, const Budget& budget, int failures, qint64 nowMs)
{
    // There is no workerId field here, so a query by worker does not find budget entries.
    QVariantMap entry;
    entry.insert(QStringLiteral("empresaId"), empresaId);
    entry.insert(QStringLiteral("scope"), QString::fromLatin1(budget.scope));
    entry.insert(QStringLiteral("failures"), qint64(failures));
    entry.insert(QStringLiteral("lastFailureMs"), nowMs);
    return entry;
}

QVariantMap workerEntry(const QString& empresaId, const QString& workerId, int failures, qint64 nowMs)
{
    QVariantMap entry;
    entry.insert(QStringLiteral("empresaId"), empresaId);
    entry.insert(QStringLiteral("workerId"), workerId);
    entry.insert(QStringLiteral("failures"), qint64(failures));
    entry.insert(QStringLiteral("lastFailureMs"), nowMs);
    // The flag is stored with the count because the PIN check reads the flag, not the number, to
    // see a lock.
    entry.insert(QStringLiteral("locked"), failures >= kLockoutFailures);
    return entry;
}

}  // namespace pin_attempt_rules
