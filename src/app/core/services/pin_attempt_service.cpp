/*
 * Checks a worker's PIN while limiting how often it can be tried, and lets an administrator clear
 * the count. When the database has a server link, the check, the counting and the clearing happen
 * there and the answer is translated back. Otherwise this class reads three entries (the worker's
 * on this device, the device's and the company's), compares the PIN only if none holds the try
 * back, and records a failure in all three. The arithmetic and the entry names come from
 * pin_attempt_rules.
 */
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

// Renaming this key would give a device that relies on it a new id, and with it fresh counts.
const QString kDevicePreference = QStringLiteral("kalvento_device_id");

const QLoggingCategory& lc()
{
    return logChannel("PinAttemptService");
}

QString pathOf(const CompanyId& empresa)
{
    return FirestorePaths::empresa(empresa) + QStringLiteral("/pin_attempts");
}

// An entry as the shared arithmetic reads it: none when it does not exist.
std::optional<QVariantMap> entryOf(const cloud::DocumentSnapshot& doc)
{
    return doc.exists() ? std::optional<QVariantMap>(doc.data()) : std::nullopt;
}

}  // namespace

// A null database means the shared one, and an empty id means this device's own. The id goes into
// the entry names, so two services count together only if they use the same one.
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
    // Devices with neither a machine id nor a preferences store share this name, and therefore
    // their counts.
    if (!prefs)
        return QStringLiteral("unknown-device");
    if (auto stored = prefs->getString(kDevicePreference); stored && !stored->isEmpty())
        return *stored;
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The new id has to be found again at the next start, or the device would begin with a new
    // name and no failures.
    prefs->setString(kDevicePreference, made);
    prefs->sync();
    return made;
}

std::chrono::milliseconds PinAttemptService::delayAfter(int failures)
{
    return pin_attempt_rules::delayAfter(failures);
}

std::chrono::milliseconds PinAttemptService::budgetDelayAfter(int failures, int free, std::chrono::milliseconds cap)
{
    return pin_attempt_rules::budgetDelayAfter(failures, free, cap);
}

QString PinAttemptService::entryId(const QString& empresaId, const QString& workerId) const
{
    return pin_attempt_rules::workerEntryId(empresaId, workerId, deviceId_);
}

QString PinAttemptService::deviceBudgetId(const QString& empresaId) const
{
    return pin_attempt_rules::deviceBudgetId(empresaId, deviceId_);
}

QString PinAttemptService::companyBudgetId(const QString& empresaId)
{
    return pin_attempt_rules::companyBudgetId(empresaId);
}

// The order matters: the lock comes first, then the worker's own delay, then the budgets, and the
// PIN is compared last. A try that is held back therefore neither learns whether the PIN was right
// nor adds to a count.
QCoro::Task<PinAttemptService::Result> PinAttemptService::verificarPin(QString empresaId, QString workerId, QString pin)
{
    using std::chrono::milliseconds;
    const std::optional<CompanyId> empresa = CompanyId::from(empresaId.trimmed());
    const std::optional<WorkerId> trabajador = WorkerId::from(workerId.trimmed());
    if (!empresa || !trabajador)
        co_return Result{};
    // The trimmed ids replace the arguments because the entry names are digests of the exact text;
    // stray spaces would otherwise open a second count.
    empresaId = empresa->value();
    workerId = trabajador->value();
    // The local copy keeps the database alive across the awaits below.
    auto db = db_;
    if (const std::optional<ServerLink> server = ServerLink::of(db)) {
        QCborMap body;
        body.insert(QLatin1StringView("empresaId"), empresaId);
        body.insert(QLatin1StringView("workerId"), workerId);
        body.insert(QLatin1StringView("pin"), pin);
        co_return fromServer(co_await server->open(QStringLiteral("pinLogin"), std::move(body)));
    }
    const cloud::DocumentReference entryRef =
        db->doc(pathOf(*empresa) + QLatin1Char('/') + entryId(empresaId, workerId));
    // Taken once, so the time a try is judged by is also the time stored with its failure.
    const qint64 nowMs = platform::Clock::current().nowUtc().toMSecsSinceEpoch();

    const cloud::DocumentReference deviceRef =
        db->doc(pathOf(*empresa) + QLatin1Char('/') + deviceBudgetId(empresaId));
    const cloud::DocumentReference companyRef =
        db->doc(pathOf(*empresa) + QLatin1Char('/') + companyBudgetId(empresaId));

    const cloud::DocumentSnapshot before = co_await entryRef.get();
    const int failures = int(pin_attempt_rules::intOf(entryOf(before), QStringLiteral("failures")));
    // No wait is reported, since time does not lift a lock; the entry has to be removed, as
    // desbloquear does.
    if (before.value(QStringLiteral("locked")).toBool())
        co_return Result{Outcome::LockedOut, failures, milliseconds(0)};
    // Seven failures give 4 s; if the last was 1 s ago, the try is throttled with 3000 ms left. A
    // missing entry reads as 0 failures and passes.
    const qint64 nextTryMs =
        pin_attempt_rules::intOf(entryOf(before), QStringLiteral("lastFailureMs")) + delayAfter(failures).count();
    if (failures >= kFreeFailures && nowMs < nextTryMs)
        co_return Result{Outcome::Throttled, failures, milliseconds(nextTryMs - nowMs)};

    // The budgets across workers hold back every worker's try alike.
    const cloud::DocumentSnapshot deviceBefore = co_await deviceRef.get();
    const cloud::DocumentSnapshot companyBefore = co_await companyRef.get();
    // The longer of the two waits applies, because a try has to get past both budgets.
    const qint64 heldMs =
        std::max(pin_attempt_rules::budgetWaitMs(pin_attempt_rules::kDeviceBudget, entryOf(deviceBefore), nowMs),
                 pin_attempt_rules::budgetWaitMs(pin_attempt_rules::kCompanyBudget, entryOf(companyBefore), nowMs));
    if (heldMs > 0)
        co_return Result{Outcome::Throttled, failures, milliseconds(heldMs)};

    const cloud::DocumentSnapshot worker =
        co_await db->doc(FirestorePaths::trabajador(*empresa, *trabajador)).get();
    const QVariant activo = worker.value(QStringLiteral("activo"));
    const QVariant stored = worker.value(QStringLiteral("pin"));
    // Only an explicit false in "activo" shuts a worker out; a missing or non-boolean value counts
    // as active. A missing worker, an inactive one and a PIN not stored as text all go on to be
    // counted as failures, and the result does not tell them apart from a wrong PIN.
    const bool ok = worker.exists() && !(activo.typeId() == QMetaType::Bool && !activo.toBool())
                    && stored.typeId() == QMetaType::QString && PinHasher::verify(pin, stored.toString());

    // Success removes the worker's entry only. The budgets keep their counts until their window
    // passes, so one right PIN does not wipe out failures made on other workers.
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
    // The counts are assigned from what the transaction reads, not added to, so running the body
    // again on a conflict does not count a failure twice. They sit behind shared pointers because
    // the lambda captures by value and the code after the commit needs the results.
    std::function<QCoro::Task<>(cloud::Transaction&)> body = [=](cloud::Transaction& tx) -> QCoro::Task<> {
        // The three reads come before the first write, as Firestore transactions require.
        const cloud::DocumentSnapshot current = co_await tx.get(entryRef);
        const cloud::DocumentSnapshot deviceNow = co_await tx.get(deviceRef);
        const cloud::DocumentSnapshot companyNow = co_await tx.get(companyRef);
        *counted = int(pin_attempt_rules::intOf(entryOf(current), QStringLiteral("failures"))) + 1;
        // The worker's count grows however old the last failure is, whereas the budgets below
        // restart: 12 device failures, the last 61 minutes ago, become 1.
        tx.set(entryRef, pin_attempt_rules::workerEntry(empresaId, workerId, *counted, nowMs));
        *deviceCount = pin_attempt_rules::budgetFailures(entryOf(deviceNow), nowMs) + 1;
        *companyCount = pin_attempt_rules::budgetFailures(entryOf(companyNow), nowMs) + 1;
        tx.set(deviceRef,
               pin_attempt_rules::budgetEntry(empresaId, pin_attempt_rules::kDeviceBudget, *deviceCount, nowMs));
        tx.set(companyRef,
               pin_attempt_rules::budgetEntry(empresaId, pin_attempt_rules::kCompanyBudget, *companyCount, nowMs));
    };
    co_await db->runTransaction(body);

    // Nobody has proved who is typing: the device is the actor.
    const QString actor = pin_attempt_rules::deviceActor(deviceId_);
    // The first failure that brings a budget to its limit is written down.
    for (int i = 0; i < 2; ++i) {
        const pin_attempt_rules::Budget& budget =
            i == 0 ? pin_attempt_rules::kDeviceBudget : pin_attempt_rules::kCompanyBudget;
        const int n = i == 0 ? *deviceCount : *companyCount;
        // Equality gives one history line per climb to the limit: the device's 10th failure is
        // written and the 11th is not. After a quiet window the count starts over and can be
        // written again.
        if (n != budget.free)
            continue;
        QVariantMap details;
        details.insert(QStringLiteral("scope"), QString::fromLatin1(budget.scope));
        details.insert(QStringLiteral("failures"), n);
        const QString action = QStringLiteral("pin_attempts_throttled");
        co_await recordHistory(db, actor, action, details, *empresa);
    }

    const milliseconds budgetDelay = std::max(
        budgetDelayAfter(*deviceCount, pin_attempt_rules::kDeviceBudget.free, pin_attempt_rules::kDeviceBudget.cap),
        budgetDelayAfter(*companyCount, pin_attempt_rules::kCompanyBudget.free, pin_attempt_rules::kCompanyBudget.cap));
    if (*counted >= kLockoutFailures) {
        // A count above the limit can arise when several tries pass the lock check before any of
        // them is stored. Those are still answered as locked but add no second history line.
        if (*counted == kLockoutFailures) {
            QVariantMap details;
            details.insert(QStringLiteral("workerId"), workerId);
            details.insert(QStringLiteral("failures"), *counted);
            const QString action = QStringLiteral("worker_pin_locked");
            co_await recordHistory(db, actor, action, details, *empresa);
        }
        co_return Result{Outcome::LockedOut, *counted, milliseconds(0)};
    }
    // The longest wait is reported, since the next try will meet it. A worker's 6th failure gives
    // 2 s, and if it is also the device's 12th, that gives 4 s, so the caller is told 4 s unless
    // the company budget asks for more.
    co_return Result{Outcome::Rejected, *counted, std::max(delayAfter(*counted), budgetDelay)};
}

QCoro::Task<PinAttemptService::Result> PinAttemptService::permitirBiometria(QString empresaId, QString workerId,
                                                                            QString pin)
{
    const std::optional<ServerLink> server = ServerLink::of(db_);
    // Without a server this is an ordinary PIN check, so a wrong PIN here counts toward the same
    // limits.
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
    // With no server link there is nobody to ask, and the answer is true at once.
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
        // Only a refusal becomes false; other store errors reach the caller, who can tell a failed
        // call from a denied one.
        throw;
    }
}

// Missing fields read as an empty word or 0, so an incomplete answer leaves the default outcome
// and cannot come out as accepted.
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
    // A negative wait is raised to 0.
    r.retryAfter =
        std::chrono::milliseconds(std::max<qint64>(0, answer.value(QLatin1StringView("retryAfterMs")).toInteger()));
    return r;
}

// A standard exception while writing the history is logged and dropped, so the caller still gets
// the result of a PIN check whose failure is already stored. The parameters are taken by value
// because the coroutine uses them after it may have been suspended.
QCoro::Task<> PinAttemptService::recordHistory(std::shared_ptr<cloud::Database> db, QString actor, QString action,
                                               QVariantMap details, CompanyId empresa)
{
    try {
        AdminAuditService audit(db);
        co_await audit.logEmpresaActionAs(actor, action, details, empresa);
    } catch (const std::exception& e) {
        qCWarning(lc()).noquote() << "No se pudo registrar el bloqueo por PIN" << e.what();
    }
}

QCoro::Task<> PinAttemptService::desbloquear(QString empresaId, QString workerId)
{
    const CompanyId empresa = AccessPolicy::companyAsked(empresaId);
    empresaId = empresa.value();
    // workerEntry stores the trimmed id, so the query below has to look for the same form.
    workerId = workerId.trimmed();
    // No result is examined here, so a refusal has to arrive as an exception; it is awaited before
    // either path begins.
    co_await AccessPolicy::require(empresa, &CompanyPermissions::canEditWorkers);
    auto db = db_;
    if (const std::optional<ServerLink> server = ServerLink::of(db)) {
        // No client writes the attempt entries on a server: it clears them,
        // after its own check of the same right.
        QCborMap body;
        body.insert(QLatin1StringView("empresaId"), empresaId);
        body.insert(QLatin1StringView("workerId"), workerId);
        try {
            co_await server->call(QStringLiteral("pinUnlock"), std::move(body));
        } catch (const cloud::StoreError& e) {
            // This gets the first chance to raise its own error for a refusal; whatever it lets
            // pass is rethrown unchanged.
            AccessPolicy::denyIfRefused(e);
            throw;
        }
        co_return;
    }
    // Entry names are digests and cannot be listed by worker, so the stored workerId field is
    // queried instead. That finds the worker's entries from all devices and leaves the budgets in
    // place.
    const cloud::QuerySnapshot entries =
        co_await db->collection(pathOf(empresa)).whereEqualTo(QStringLiteral("workerId"), workerId).get();
    if (entries.empty())
        co_return;
    // One batch removes the entries together, so the worker is not left unlocked on some devices
    // and locked on others.
    cloud::WriteBatch batch = db->batch();
    for (const cloud::DocumentSnapshot& doc : entries.docs())
        batch.remove(doc.reference());
    co_await batch.commit();
}
