#include "services/pin_attempt_service.h"

#include "errors/app_exception.h"
#include "logging/log_channels.h"
#include "services/access_policy.h"
#include "services/admin_audit_service.h"
#include "services/firestore_paths.h"
#include "services/pin_hasher.h"
#include "services/server_link.h"

#include "platform/clock/clock.h"
#include "platform/preferences/preferences_store.h"
#include "platform/registry/service_locator.h"
#include "platform/store/database.h"
#include "platform/store/store_error.h"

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

QString digestOf(std::initializer_list<QString> parts)
{
    // The parts with their lengths: one document name for each combination,
    // whatever characters the ids hold.
    QCryptographicHash h(QCryptographicHash::Sha256);
    for (const QString& part : parts) {
        const QByteArray bytes = part.toUtf8();
        h.addData(QByteArray::number(bytes.size()) + ':');
        h.addData(bytes);
    }
    return QString::fromLatin1(h.result().toHex());
}

// A budget's count as it stands now: none once its window has passed.
int budgetFailures(const cloud::DocumentSnapshot& doc, qint64 nowMs)
{
    const qint64 last = intOf(doc, QStringLiteral("lastFailureMs"));
    const qint64 window =
        std::chrono::duration_cast<std::chrono::milliseconds>(PinAttemptService::kBudgetWindow).count();
    if (!doc.exists() || nowMs - last >= window)
        return 0;
    return int(intOf(doc, QStringLiteral("failures")));
}

struct Budget {
    const char* scope;
    int free;
    std::chrono::milliseconds cap;
};

const Budget kDeviceBudget{"device", PinAttemptService::kDeviceFreeFailures, PinAttemptService::kMaxDelay};
const Budget kCompanyBudget{"company", PinAttemptService::kCompanyFreeFailures, PinAttemptService::kCompanyMaxDelay};

// How long a budget still holds every try back, in milliseconds.
qint64 budgetWaitMs(const Budget& budget, const cloud::DocumentSnapshot& doc, qint64 nowMs)
{
    const int counted = budgetFailures(doc, nowMs);
    const qint64 next = intOf(doc, QStringLiteral("lastFailureMs"))
                        + PinAttemptService::budgetDelayAfter(counted, budget.free, budget.cap).count();
    return counted >= budget.free && nowMs < next ? next - nowMs : 0;
}

QVariantMap budgetEntry(const QString& empresaId, const Budget& budget, int failures, qint64 nowMs)
{
    QVariantMap entry;
    entry.insert(QStringLiteral("empresaId"), empresaId);
    entry.insert(QStringLiteral("scope"), QString::fromLatin1(budget.scope));
    entry.insert(QStringLiteral("failures"), qint64(failures));
    entry.insert(QStringLiteral("lastFailureMs"), nowMs);
    return entry;
}

}  // namespace

PinAttemptService::PinAttemptService(std::shared_ptr<cloud::Database> db, QString deviceId)
    : db_(db ? std::move(db) : cloud::Database::sharedInstance()),
      deviceId_(deviceId.isEmpty() ? thisDeviceId() : std::move(deviceId))
{}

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

std::chrono::milliseconds PinAttemptService::budgetDelayAfter(int failures, int free, std::chrono::milliseconds cap)
{
    if (failures < free)
        return std::chrono::milliseconds(0);
    const int steps = std::min(failures - free, 20);
    return std::min<std::chrono::milliseconds>(std::chrono::milliseconds(1000ll << steps), cap);
}

QString PinAttemptService::entryId(const QString& empresaId, const QString& workerId) const
{
    return digestOf({empresaId, workerId, deviceId_});
}

QString PinAttemptService::deviceBudgetId(const QString& empresaId) const
{
    // Worker ids are never empty, so no worker's entry has this name.
    return digestOf({empresaId, QString(), deviceId_});
}

QString PinAttemptService::companyBudgetId(const QString& empresaId)
{
    return digestOf({empresaId, QString(), QString(), QStringLiteral("company")});
}

QCoro::Task<PinAttemptService::Result> PinAttemptService::verificarPin(QString empresaId, QString workerId, QString pin)
{
    using std::chrono::milliseconds;
    empresaId = empresaId.trimmed();
    workerId = workerId.trimmed();
    if (!FirestorePaths::isSegment(empresaId) || !FirestorePaths::isSegment(workerId))
        co_return Result{};
    auto db = db_;
    if (const std::optional<ServerLink> server = ServerLink::of(db)) {
        QCborMap body;
        body.insert(QLatin1StringView("empresaId"), empresaId);
        body.insert(QLatin1StringView("workerId"), workerId);
        body.insert(QLatin1StringView("pin"), pin);
        co_return fromServer(co_await server->open(QStringLiteral("pinLogin"), std::move(body)));
    }
    const cloud::DocumentReference entryRef =
        db->doc(pathOf(empresaId) + QLatin1Char('/') + entryId(empresaId, workerId));
    const qint64 nowMs = platform::Clock::current().nowUtc().toMSecsSinceEpoch();

    const cloud::DocumentReference deviceRef =
        db->doc(pathOf(empresaId) + QLatin1Char('/') + deviceBudgetId(empresaId));
    const cloud::DocumentReference companyRef =
        db->doc(pathOf(empresaId) + QLatin1Char('/') + companyBudgetId(empresaId));

    const cloud::DocumentSnapshot before = co_await entryRef.get();
    const int failures = int(intOf(before, QStringLiteral("failures")));
    if (before.value(QStringLiteral("locked")).toBool())
        co_return Result{Outcome::LockedOut, failures, milliseconds(0)};
    const qint64 nextTryMs = intOf(before, QStringLiteral("lastFailureMs")) + delayAfter(failures).count();
    if (failures >= kFreeFailures && nowMs < nextTryMs)
        co_return Result{Outcome::Throttled, failures, milliseconds(nextTryMs - nowMs)};

    // The budgets across workers hold back every worker's try alike.
    const cloud::DocumentSnapshot deviceBefore = co_await deviceRef.get();
    const cloud::DocumentSnapshot companyBefore = co_await companyRef.get();
    const qint64 heldMs =
        std::max(budgetWaitMs(kDeviceBudget, deviceBefore, nowMs), budgetWaitMs(kCompanyBudget, companyBefore, nowMs));
    if (heldMs > 0)
        co_return Result{Outcome::Throttled, failures, milliseconds(heldMs)};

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
    // both count, in the worker's entry and in both budgets.
    auto counted = std::make_shared<int>(0);
    auto deviceCount = std::make_shared<int>(0);
    auto companyCount = std::make_shared<int>(0);
    std::function<QCoro::Task<>(cloud::Transaction&)> body = [=](cloud::Transaction& tx) -> QCoro::Task<> {
        const cloud::DocumentSnapshot current = co_await tx.get(entryRef);
        const cloud::DocumentSnapshot deviceNow = co_await tx.get(deviceRef);
        const cloud::DocumentSnapshot companyNow = co_await tx.get(companyRef);
        *counted = int(intOf(current, QStringLiteral("failures"))) + 1;
        QVariantMap entry;
        entry.insert(QStringLiteral("empresaId"), empresaId);
        entry.insert(QStringLiteral("workerId"), workerId);
        entry.insert(QStringLiteral("failures"), qint64(*counted));
        entry.insert(QStringLiteral("lastFailureMs"), nowMs);
        entry.insert(QStringLiteral("locked"), *counted >= kLockoutFailures);
        tx.set(entryRef, entry);
        *deviceCount = budgetFailures(deviceNow, nowMs) + 1;
        *companyCount = budgetFailures(companyNow, nowMs) + 1;
        tx.set(deviceRef, budgetEntry(empresaId, kDeviceBudget, *deviceCount, nowMs));
        tx.set(companyRef, budgetEntry(empresaId, kCompanyBudget, *companyCount, nowMs));
    };
    co_await db->runTransaction(body);

    // Nobody has proved who is typing: the device is the actor.
    const QString actor = QStringLiteral("device:") + entryId(QString(), QString()).left(16);
    // The first failure that brings a budget to its limit is written down.
    for (int i = 0; i < 2; ++i) {
        const Budget& budget = i == 0 ? kDeviceBudget : kCompanyBudget;
        const int n = i == 0 ? *deviceCount : *companyCount;
        if (n != budget.free)
            continue;
        QVariantMap details;
        details.insert(QStringLiteral("scope"), QString::fromLatin1(budget.scope));
        details.insert(QStringLiteral("failures"), n);
        const QString action = QStringLiteral("pin_attempts_throttled");
        co_await recordHistory(db, actor, action, details, empresaId);
    }

    const milliseconds budgetDelay = std::max(budgetDelayAfter(*deviceCount, kDeviceBudget.free, kDeviceBudget.cap),
                                              budgetDelayAfter(*companyCount, kCompanyBudget.free, kCompanyBudget.cap));
    if (*counted >= kLockoutFailures) {
        if (*counted == kLockoutFailures) {
            QVariantMap details;
            details.insert(QStringLiteral("workerId"), workerId);
            details.insert(QStringLiteral("failures"), *counted);
            const QString action = QStringLiteral("worker_pin_locked");
            co_await recordHistory(db, actor, action, details, empresaId);
        }
        co_return Result{Outcome::LockedOut, *counted, milliseconds(0)};
    }
    co_return Result{Outcome::Rejected, *counted, std::max(delayAfter(*counted), budgetDelay)};
}

QCoro::Task<PinAttemptService::Result> PinAttemptService::permitirBiometria(QString empresaId, QString workerId,
                                                                            QString pin)
{
    const std::optional<ServerLink> server = ServerLink::of(db_);
    if (!server)
        co_return co_await verificarPin(std::move(empresaId), std::move(workerId), std::move(pin));
    // The server checks the PIN with the same limits, for the worker himself
    // only (his session or his account).
    QCborMap body;
    body.insert(QLatin1StringView("empresaId"), empresaId.trimmed());
    body.insert(QLatin1StringView("workerId"), workerId.trimmed());
    body.insert(QLatin1StringView("pin"), pin);
    co_return fromServer(co_await server->call(QStringLiteral("biometricEnable"), std::move(body)));
}

QCoro::Task<bool> PinAttemptService::accesoBiometrico(QString empresaId, QString workerId)
{
    const std::optional<ServerLink> server = ServerLink::of(db_);
    if (!server)
        co_return true;
    QCborMap body;
    body.insert(QLatin1StringView("empresaId"), empresaId.trimmed());
    body.insert(QLatin1StringView("workerId"), workerId.trimmed());
    try {
        const QCborMap answer = co_await server->open(QStringLiteral("biometricLogin"), std::move(body));
        co_return fromServer(answer).outcome == Outcome::Accepted;
    } catch (const cloud::StoreError& e) {
        // Not allowed on this device (or no longer active): the PIN it is.
        if (e.code() == QLatin1String("permission-denied"))
            co_return false;
        throw;
    }
}

PinAttemptService::Result PinAttemptService::fromServer(const QCborMap& answer)
{
    const QString outcome = answer.value(QLatin1StringView("outcome")).toString();
    Result r;
    if (outcome == QLatin1String("accepted"))
        r.outcome = Outcome::Accepted;
    else if (outcome == QLatin1String("throttled"))
        r.outcome = Outcome::Throttled;
    else if (outcome == QLatin1String("locked"))
        r.outcome = Outcome::LockedOut;
    // Anything else, an unknown word included, is a PIN not accepted.
    r.failures = int(answer.value(QLatin1StringView("failures")).toInteger());
    r.retryAfter =
        std::chrono::milliseconds(std::max<qint64>(0, answer.value(QLatin1StringView("retryAfterMs")).toInteger()));
    return r;
}

QCoro::Task<> PinAttemptService::recordHistory(std::shared_ptr<cloud::Database> db, QString actor, QString action,
                                               QVariantMap details, QString empresaId)
{
    try {
        AdminAuditService audit(db);
        co_await audit.logEmpresaActionAs(actor, action, details, empresaId);
    } catch (const std::exception& e) {
        qCWarning(lc()).noquote() << "No se pudo registrar el bloqueo por PIN" << e.what();
    }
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
