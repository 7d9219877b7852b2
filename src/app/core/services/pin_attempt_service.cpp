#include "services/pin_attempt_service.h"

#include "errors/app_exception.h"
#include "logging/log_channels.h"
#include "services/access_policy.h"
#include "services/admin_audit_service.h"
#include "services/firestore_paths.h"
#include "services/pin_hasher.h"

#include "platform/clock/clock.h"
#include "platform/preferences/preferences_store.h"
#include "platform/registry/service_locator.h"
#include "platform/store/database.h"

#include <QCryptographicHash>
#include <QSysInfo>
#include <QUuid>

#include <algorithm>

namespace {

const QString kDevicePreference = QStringLiteral("kalvento_device_id");

const QLoggingCategory& lc()
{
    return logChannel("PinAttemptService");
}

qint64 intOf(const cloud::DocumentSnapshot& doc, const QString& key)
{
    const QVariant v = doc.value(key);
    return v.canConvert<qint64>() && v.typeId() != QMetaType::QString ? v.toLongLong() : 0;
}

QString pathOf(const QString& empresaId)
{
    return FirestorePaths::empresa(empresaId) + QStringLiteral("/pin_attempts");
}

}  // namespace

PinAttemptService::PinAttemptService(std::shared_ptr<cloud::Database> db, QString deviceId)
    : db_(db ? std::move(db) : cloud::Database::sharedInstance())
    , deviceId_(deviceId.isEmpty() ? thisDeviceId() : std::move(deviceId))
{
}

QString PinAttemptService::thisDeviceId()
{
    // The machine's id survives a wiped preferences file, so clearing the
    // preferences does not clear the count.
    const QByteArray machine = QSysInfo::machineUniqueId();
    if (!machine.isEmpty())
        return QString::fromLatin1(machine);
    auto* prefs = platform::ServiceLocator::find<platform::PreferencesStore>();
    if (!prefs)
        return QStringLiteral("unknown-device");
    if (auto stored = prefs->getString(kDevicePreference); stored && !stored->isEmpty())
        return *stored;
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces);
    prefs->setString(kDevicePreference, made);
    prefs->sync();
    return made;
}

std::chrono::milliseconds PinAttemptService::delayAfter(int failures)
{
    if (failures < kFreeFailures)
        return std::chrono::milliseconds(0);
    // 1 s after the fifth failure, doubling with each further one.
    const int steps = std::min(failures - kFreeFailures, 20);
    const auto delay = std::chrono::milliseconds(1000ll << steps);
    return std::min<std::chrono::milliseconds>(delay, kMaxDelay);
}

QString PinAttemptService::entryId(const QString& empresaId, const QString& workerId) const
{
    // A digest of the three parts with their lengths: one document name for
    // each (worker, device), whatever characters the ids hold.
    QCryptographicHash h(QCryptographicHash::Sha256);
    for (const QString& part : {empresaId, workerId, deviceId_}) {
        const QByteArray bytes = part.toUtf8();
        h.addData(QByteArray::number(bytes.size()) + ':');
        h.addData(bytes);
    }
    return QString::fromLatin1(h.result().toHex());
}

QCoro::Task<PinAttemptService::Result> PinAttemptService::verificarPin(QString empresaId, QString workerId, QString pin)
{
    using std::chrono::milliseconds;
    empresaId = empresaId.trimmed();
    workerId = workerId.trimmed();
    if (!FirestorePaths::isSegment(empresaId) || !FirestorePaths::isSegment(workerId))
        co_return Result{};
    auto db = db_;
    const cloud::DocumentReference entryRef = db->doc(pathOf(empresaId) + QLatin1Char('/') + entryId(empresaId, workerId));
    const qint64 nowMs = platform::Clock::current().nowUtc().toMSecsSinceEpoch();

    const cloud::DocumentSnapshot before = co_await entryRef.get();
    const int failures = int(intOf(before, QStringLiteral("failures")));
    if (before.value(QStringLiteral("locked")).toBool())
        co_return Result{Outcome::LockedOut, failures, milliseconds(0)};
    const qint64 nextTryMs = intOf(before, QStringLiteral("lastFailureMs")) + delayAfter(failures).count();
    if (failures >= kFreeFailures && nowMs < nextTryMs)
        co_return Result{Outcome::Throttled, failures, milliseconds(nextTryMs - nowMs)};

    const cloud::DocumentSnapshot worker =
        co_await db->doc(FirestorePaths::empresa(empresaId) + QStringLiteral("/trabajadores/") + workerId).get();
    const QVariant activo = worker.value(QStringLiteral("activo"));
    const QVariant stored = worker.value(QStringLiteral("pin"));
    const bool ok = worker.exists() && !(activo.typeId() == QMetaType::Bool && !activo.toBool())
                    && stored.typeId() == QMetaType::QString && PinHasher::verify(pin, stored.toString());

    if (ok) {
        if (before.exists())
            co_await entryRef.remove();
        co_return Result{Outcome::Accepted, 0, milliseconds(0)};
    }

    // Counted in a transaction: two copies of the program failing at once
    // both count.
    auto counted = std::make_shared<int>(0);
    std::function<QCoro::Task<>(cloud::Transaction&)> body = [=](cloud::Transaction& tx) -> QCoro::Task<> {
        const cloud::DocumentSnapshot current = co_await tx.get(entryRef);
        *counted = int(intOf(current, QStringLiteral("failures"))) + 1;
        QVariantMap entry;
        entry.insert(QStringLiteral("empresaId"), empresaId);
        entry.insert(QStringLiteral("workerId"), workerId);
        entry.insert(QStringLiteral("failures"), qint64(*counted));
        entry.insert(QStringLiteral("lastFailureMs"), nowMs);
        entry.insert(QStringLiteral("locked"), *counted >= kLockoutFailures);
        tx.set(entryRef, entry);
    };
    co_await db->runTransaction(body);

    if (*counted >= kLockoutFailures) {
        if (*counted == kLockoutFailures) {
            // Nobody has proved who is typing: the device is the actor.
            const QString actor = QStringLiteral("device:") + entryId(QString(), QString()).left(16);
            const QString action = QStringLiteral("worker_pin_locked");
            QVariantMap details;
            details.insert(QStringLiteral("workerId"), workerId);
            details.insert(QStringLiteral("failures"), *counted);
            try {
                AdminAuditService audit(db);
                co_await audit.logEmpresaActionAs(actor, action, details, empresaId);
            } catch (const std::exception& e) {
                qCWarning(lc()).noquote() << "No se pudo registrar el bloqueo por PIN" << e.what();
            }
        }
        co_return Result{Outcome::LockedOut, *counted, milliseconds(0)};
    }
    co_return Result{Outcome::Rejected, *counted, delayAfter(*counted)};
}

QCoro::Task<> PinAttemptService::desbloquear(QString empresaId, QString workerId)
{
    empresaId = empresaId.trimmed();
    workerId = workerId.trimmed();
    co_await AccessPolicy::require(empresaId, &CompanyPermissions::canEditWorkers);
    auto db = db_;
    const cloud::QuerySnapshot entries =
        co_await db->collection(pathOf(empresaId)).whereEqualTo(QStringLiteral("workerId"), workerId).get();
    if (entries.empty())
        co_return;
    cloud::WriteBatch batch = db->batch();
    for (const cloud::DocumentSnapshot& doc : entries.docs())
        batch.remove(doc.reference());
    co_await batch.commit();
}
