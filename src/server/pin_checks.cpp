// Worker PIN checks, their attempt limits and the worker sessions they
// open; the company switch that a worker may not write himself.
#include "auth_work.h"
#include "server_auth.h"

#include "pg_document_engine.h"

#include "services/access_rules.h"
#include "services/pin_attempt_rules.h"
#include "services/pin_hasher.h"

#include "errors/app_exception.h"
#include "platform/clock/clock.h"
#include "platform/store/field_value.h"
#include "platform/store/remote_protocol.h"
#include "platform/store/store_error.h"

#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QRandomGenerator>

#include <algorithm>

namespace kvserver {

Q_LOGGING_CATEGORY(lcPins, "kalvento.server.pins")

using cloud::StoredDocument;
using cloud::StoreError;
using cloud::WriteOp;
namespace errc = cloud::errc;
namespace remote = cloud::remote;
namespace limits = pin_attempt_rules;

namespace {

// Counts all tries, the first included. The loop in checkPin numbers them from 0 and rethrows once
// attempt + 1 reaches 5, so the fifth conflict in a row goes to the caller.
constexpr int kCommitTries = 5;

// Being noreturn, it lets callers use an optional straight after "if (!x) deny(...)", as pinChange
// does with copy->data.
[[noreturn]] void deny(const char* reason)
{
    throw StoreError(QString::fromLatin1(errc::PermissionDenied), QString::fromLatin1(reason));
}

// Ids are pasted into slash-separated paths, so a slash inside one would shift every later
// segment: worker "a/b" would turn a four-segment path into five. The length is counted in UTF-16
// units, not bytes.
bool isSegment(const QString& id)
{
    return !id.isEmpty() && id.size() <= 1500 && !id.contains(QLatin1Char('/')) && id != QLatin1String(".")
           && id != QLatin1String("..") && !id.startsWith(QLatin1String("__"));
}

// Trims before it checks, so " w1 " is taken as "w1" and a text of blanks alone is refused as
// empty. The path builders below check nothing, so ids from a request must pass here or through
// isSegment first.
QString requireSegment(const QCborMap& request, QLatin1StringView key)
{
    const QString id = remote::requireText(request, key).trimmed();
    if (!isSegment(id))
        throw StoreError(QString::fromLatin1(errc::InvalidArgument), QStringLiteral("\"%1\" no es un id").arg(key));
    return id;
}

// The entry of one worker on one device, the device's budget and the company's budget all live in
// this one collection; only the ids made by pin_attempt_rules tell them apart.
QString attemptsPath(const QString& empresaId, const QString& id)
{
    return QStringLiteral("empresas/%1/pin_attempts/%2").arg(empresaId, id);
}

QString workerPath(const QString& empresaId, const QString& workerId)
{
    return QStringLiteral("empresas/%1/trabajadores/%2").arg(empresaId, workerId);
}

// An attempt entry as the shared arithmetic reads it.
std::optional<QVariantMap> entryOf(const std::optional<StoredDocument>& doc)
{
    return doc ? std::optional<QVariantMap>(doc->data) : std::nullopt;
}

// Draws 20 characters out of 62 from the system generator. bounded(62) gives 0 to 61, so the
// terminating zero of the array is never picked. Callers write to the new id without looking
// whether it is taken.
QString autoId()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString id;
    for (int i = 0; i < 20; ++i)
        id.append(QLatin1Char(alphabet[QRandomGenerator::system()->bounded(62)]));
    return id;
}

WriteOp makeWrite(WriteOp::Kind kind, QString path, QVariantMap data = {})
{
    WriteOp op;
    op.kind = kind;
    op.path = std::move(path);
    op.data = std::move(data);
    return op;
}

// Whether two companies have an owner in common (any of the ownership keys).
bool sharesOwner(const StoredDocument& a, const StoredDocument& b)
{
    static const char* const keys[] = {"ownerUid", "superAdminUid", "legacySuperAdminUid"};
    QStringList owners;
    for (const char* key : keys) {
        const QString uid = a.data.value(QString::fromLatin1(key)).toString();
        // Empty values are left out; otherwise two companies that both lack a key would count as
        // having an owner in common.
        if (!uid.isEmpty())
            owners.append(uid);
    }
    // Keys are compared crosswise: ownerUid "u1" in one company matches superAdminUid "u1" in the
    // other.
    for (const char* key : keys) {
        const QString uid = b.data.value(QString::fromLatin1(key)).toString();
        if (!uid.isEmpty() && owners.contains(uid))
            return true;
    }
    return false;
}

// Only a stored boolean false makes a worker inactive. A missing "activo", or one of another type
// such as the number 0, counts as active; a missing document does not.
bool activeWorker(const std::optional<StoredDocument>& worker)
{
    if (!worker)
        return false;
    const QVariant activo = worker->data.value(QStringLiteral("activo"));
    return !(activo.typeId() == QMetaType::Bool && !activo.toBool());
}

}  // namespace

bool ServerAuth::isWorkerDocument(const QString& path)
{
    // Four segments, read in place: every document that leaves is asked.
    const qsizetype first = path.indexOf(QLatin1Char('/'));
    // A search that finds nothing hands -1 down the chain, so the one test on third covers every
    // path that is too short. In "empresas/e1/trabajadores/w1" the slashes are at 8, 11 and 24,
    // and the collection name is the 12 characters from 12 on. A fourth slash means a document
    // below the worker, which is not one itself.
    const qsizetype second = first < 0 ? -1 : path.indexOf(QLatin1Char('/'), first + 1);
    const qsizetype third = second < 0 ? -1 : path.indexOf(QLatin1Char('/'), second + 1);
    if (third < 0 || path.indexOf(QLatin1Char('/'), third + 1) >= 0)
        return false;
    const QStringView view(path);
    return view.left(first) == QLatin1String("empresas")
           && view.mid(second + 1, third - second - 1) == QLatin1String("trabajadores");
}

namespace {
// One setting for the whole process, not one per ServerAuth object. It is off until
// setWithholdPins turns it on, and while it is off withoutSecrets hands documents on unchanged.
bool withholdPinsSetting = false;
}  // namespace

void ServerAuth::setWithholdPins(bool withhold)
{
    withholdPinsSetting = withhold;
}

// Puts a reference, the prefix followed by the document's own path, in place of the stored PIN;
// resolvePinReferences turns it back when a client writes it. A worker without a "pin" gets none,
// so readers can still tell that no PIN is set.
StoredDocument ServerAuth::withoutSecrets(StoredDocument doc)
{
    if (!withholdPinsSetting)
        return doc;
    // Services copy a worker's stored PIN into his documents in other
    // companies and write whole documents back: a reference keeps those
    // writes whole without the hash leaving the server.
    if (isWorkerDocument(doc.path) && doc.data.contains(QStringLiteral("pin")))
        doc.data.insert(QStringLiteral("pin"), kPinReferencePrefix + doc.path);
    return doc;
}

namespace {

// Looks only at a top-level "pin" whose text starts with the prefix; any other value is not a
// reference and is left alone by resolvePinReferences. Deletes are passed over because they carry
// no data to resolve.
bool holdsPinReference(const WriteOp& op)
{
    if (op.kind == WriteOp::Kind::Delete || !ServerAuth::isWorkerDocument(op.path))
        return false;
    const auto pin = op.data.constFind(QStringLiteral("pin"));
    return pin != op.data.cend() && pin->typeId() == QMetaType::QString
           && pin->toString().startsWith(ServerAuth::kPinReferencePrefix);
}

}  // namespace

// Needs no database read, so a caller can find out whether there is anything for
// resolvePinReferences to do before awaiting it.
bool ServerAuth::holdsPinReferences(const QList<WriteOp>& writes)
{
    return std::any_of(writes.cbegin(), writes.cend(), holdsPinReference);
}

// Replaces each reference with the PIN text stored in the document it names and returns the list
// in the same order, other writes untouched. One bad reference throws and so refuses the whole
// list. The list is taken by value because the coroutine changes it across its suspensions.
QCoro::Task<QList<WriteOp>> ServerAuth::resolvePinReferences(QList<WriteOp> writes)
{
    PgDocumentEngine& engine = engine_;
    for (WriteOp& op : writes) {
        if (!holdsPinReference(op))
            continue;
        const QVariant pin = op.data.value(QStringLiteral("pin"));
        // What follows the prefix is a document path. A write to empresas/e2/trabajadores/w1 may
        // refer to empresas/e1/trabajadores/w1, since both end in w1, but not to
        // empresas/e1/trabajadores/w2.
        const QString source = pin.toString().mid(kPinReferencePrefix.size());
        // Copies of a worker keep his id: a reference to another worker
        // would hand one worker's PIN to another.
        if (!isWorkerDocument(source) || source.section(QLatin1Char('/'), 3) != op.path.section(QLatin1Char('/'), 3))
            throw StoreError(QString::fromLatin1(errc::InvalidArgument), QStringLiteral("pin-reference-mismatch"));
        const std::optional<StoredDocument> held = co_await engine.get(source);
        // A missing document, a missing PIN and a PIN that is not text all end in the same refusal
        // below, so no empty value is ever written in place of a hash.
        const QVariant hash = held ? held->data.value(QStringLiteral("pin")) : QVariant();
        if (hash.typeId() != QMetaType::QString)
            throw StoreError(QString::fromLatin1(errc::InvalidArgument), QStringLiteral("pin-reference-unknown"));
        op.data.insert(QStringLiteral("pin"), hash);
    }
    co_return writes;
}

bool ServerAuth::queryTouchesSecrets(const cloud::QuerySpec& query)
{
    if (query.collectionId != QLatin1String("trabajadores"))
        return false;
    // Filters, orders and the cursors that follow them would let a client
    // find a hash one comparison at a time.
    const auto secret = [](const QString& field) {
        // Matches the field itself and anything nested under it; a field such as "pinned" stays
        // open to queries.
        return field == QLatin1String("pin") || field.startsWith(QLatin1String("pin."));
    };
    return std::any_of(query.filters.cbegin(), query.filters.cend(),
                       [&](const cloud::FieldFilter& f) { return secret(f.field); })
           || std::any_of(query.orderBy.cbegin(), query.orderBy.cend(),
                          [&](const cloud::OrderBy& o) { return secret(o.field); });
}

QCborMap ServerAuth::encodePinResult(const PinResult& r)
{
    // Indexed by the numeric value of the outcome, so the order must follow the enumerators of
    // PinOutcome; a new outcome needs its name here at the same position.
    static const char* const names[] = {"accepted", "rejected", "throttled", "locked"};
    QCborMap out;
    out.insert(QLatin1StringView("outcome"), QString::fromLatin1(names[int(r.outcome)]));
    out.insert(QLatin1StringView("failures"), r.failures);
    out.insert(QLatin1StringView("retryAfterMs"), r.retryAfterMs);
    return out;
}

// Goes from cheap to costly: a locked entry, the worker's own delay and the budgets are looked at
// before the PIN is verified. A try refused at one of those points returns without comparing the
// PIN and without counting a failure. After that, a match clears the worker's entry, and anything
// else is counted in three entries at once. Callers must have checked the ids and the device
// already.
QCoro::Task<ServerAuth::PinResult> ServerAuth::checkPin(QString empresaId, QString workerId, QString pin,
                                                        QString device, bool refreshOutdated)
{
    PgDocumentEngine& engine = engine_;
    const QString entryPath = attemptsPath(empresaId, limits::workerEntryId(empresaId, workerId, device));
    const QString devicePath = attemptsPath(empresaId, limits::deviceBudgetId(empresaId, device));
    const QString companyPath = attemptsPath(empresaId, limits::companyBudgetId(empresaId));
    // Taken once and used for the whole check, so retried commits further down still record the
    // moment the attempt began. The clock gives microseconds: they are divided by 1000 here and
    // multiplied again for each commit.
    const qint64 nowMs = platform::Clock::current().nowMicros() / 1000;

    const std::optional<StoredDocument> before = co_await engine.get(entryPath);
    const int failures = int(limits::intOf(entryOf(before), QStringLiteral("failures")));
    // Comes before the PIN is compared, so even the right PIN does not open a locked entry.
    if (before && before->data.value(QStringLiteral("locked")).toBool())
        co_return PinResult{PinOutcome::LockedOut, failures, 0};
    // With a last failure at 10000 and a delay of 30000, the next try is due at 40000; a try at
    // 25000 is told to wait 15000. Below kFreeFailures the delay is not applied at all.
    const qint64 nextTryMs =
        limits::intOf(entryOf(before), QStringLiteral("lastFailureMs")) + limits::delayAfter(failures).count();
    if (failures >= limits::kFreeFailures && nowMs < nextTryMs)
        co_return PinResult{PinOutcome::Throttled, failures, nextTryMs - nowMs};

    // A device that had a PIN accepted in the company before keeps to its
    // own budget: failures sprayed from other devices do not hold it back.
    const QString knownKey = QStringLiteral("pin:%1:%2").arg(empresaId, deviceDigest(device));
    const bool known = co_await knownDevice(knownKey);
    const std::optional<StoredDocument> deviceBefore = co_await engine.get(devicePath);
    const std::optional<StoredDocument> companyBefore = co_await engine.get(companyPath);
    // The longer wait wins. With no device wait and a company wait of 60000, a new device waits
    // 60000 and a known one goes ahead; a wait on the device's own budget holds both back.
    const qint64 heldMs =
        std::max(limits::budgetWaitMs(limits::kDeviceBudget, entryOf(deviceBefore), nowMs),
                 known ? qint64(0) : limits::budgetWaitMs(limits::kCompanyBudget, entryOf(companyBefore), nowMs));
    if (heldMs > 0)
        co_return PinResult{PinOutcome::Throttled, failures, heldMs};

    const std::optional<StoredDocument> worker = co_await engine.get(workerPath(empresaId, workerId));
    const QVariant stored = worker ? worker->data.value(QStringLiteral("pin")) : QVariant();
    // A missing worker or a PIN that is not text becomes an empty text, which never verifies. Such
    // a try is counted and answered like a wrong PIN, not reported as an error.
    const QString storedText = stored.typeId() == QMetaType::QString ? stored.toString() : QString();
    // Captures copies, so the work done on the other thread does not reach into the coroutine's
    // own variables.
    std::function<bool()> verifying = [pin, storedText] {
        return !storedText.isEmpty() && PinHasher::verify(pin, storedText);
    };
    const bool matches = co_await offThread(verifying);
    // An inactive worker with the right PIN falls through to the counting below and is treated as
    // a failure.
    if (activeWorker(worker) && matches) {
        // Only the entry of this worker on this device is cleared. The device and company budgets
        // keep their counts, so one accepted PIN does not wipe out failures made against other
        // workers.
        if (before) {
            QList<WriteOp> clear{makeWrite(WriteOp::Kind::Delete, entryPath)};
            co_await engine.commit({}, std::move(clear), {}, nowMs * 1000);
        }
        // The version passed is the one read before verifying, which ties the new hash to the
        // value that was actually checked. pinChange turns this off because it writes a new hash
        // itself.
        if (refreshOutdated && PinHasher::needsRehash(storedText))
            co_await storeCurrentHash(workerPath(empresaId, workerId), worker->version, pin);
        // From the next check on, this device is no longer held back by the company's budget.
        if (!known)
            co_await rememberDevice(knownKey);
        co_return PinResult{PinOutcome::Accepted, 0, 0};
    }

    // Counted against the versions read, so concurrent failures on several
    // server processes all count.
    int counted = 0;
    // Declared outside the loop because the history and the returned delay need the counts of the
    // try that was committed, not those of one that was aborted.
    int deviceCount = 0;
    int companyCount = 0;
    for (int attempt = 0;; ++attempt) {
        // All three entries are read again on each try. If two processes both read 2 failures, one
        // commits 3; the other is aborted, reads 3 and commits 4. Counting on from the values read
        // before verifying would lose one of them.
        const std::optional<StoredDocument> current = co_await engine.get(entryPath);
        const std::optional<StoredDocument> deviceNow = co_await engine.get(devicePath);
        const std::optional<StoredDocument> companyNow = co_await engine.get(companyPath);
        counted = int(limits::intOf(entryOf(current), QStringLiteral("failures"))) + 1;
        deviceCount = limits::budgetFailures(entryOf(deviceNow), nowMs) + 1;
        companyCount = limits::budgetFailures(entryOf(companyNow), nowMs) + 1;
        QList<WriteOp> writes{
            makeWrite(WriteOp::Kind::Set, entryPath, limits::workerEntry(empresaId, workerId, counted, nowMs)),
            makeWrite(WriteOp::Kind::Set, devicePath,
                      limits::budgetEntry(empresaId, limits::kDeviceBudget, deviceCount, nowMs)),
            makeWrite(WriteOp::Kind::Set, companyPath,
                      limits::budgetEntry(empresaId, limits::kCompanyBudget, companyCount, nowMs))};
        // An entry that does not exist yet is given as version 0. All three are listed, so a
        // change to any one of them since the read makes the whole count start over.
        QList<cloud::ReadVersion> reads{{entryPath, current ? current->version : 0},
                                        {devicePath, deviceNow ? deviceNow->version : 0},
                                        {companyPath, companyNow ? companyNow->version : 0}};
        bool conflict = false;
        try {
            co_await engine.commit({}, std::move(writes), std::move(reads), nowMs * 1000);
        } catch (const StoreError& e) {
            // Only a conflict is worth another try. Any other error, or a conflict on the last
            // try, is thrown, so a failure that could not be counted is never answered as a plain
            // rejection.
            if (e.code() != QLatin1String(errc::Aborted) || attempt + 1 >= kCommitTries)
                throw;
            conflict = true;
        }
        if (!conflict)
            break;
    }

    // The first failure that brings a budget to its limit, and a lock-out,
    // go into the company's administration history; nobody has proved who
    // is typing, so the device is the actor.
    const QString actor = limits::deviceActor(device);
    QList<WriteOp> history;
    const auto record = [&](const QString& action, QVariantMap details) {
        QVariantMap entry;
        entry.insert(QStringLiteral("action"), action);
        entry.insert(QStringLiteral("actorUid"), actor);
        entry.insert(QStringLiteral("details"), details);
        entry.insert(QStringLiteral("timestamp"), cloud::FieldValue::serverTimestamp());
        history.append(makeWrite(WriteOp::Kind::Set,
                                 QStringLiteral("empresas/%1/historial_admin/%2").arg(empresaId, autoId()), entry));
    };
    for (const auto& [budget, n] :
         {std::pair{limits::kDeviceBudget, deviceCount}, std::pair{limits::kCompanyBudget, companyCount}}) {
        // Equality, not "at least", gives one entry as the limit is reached instead of one for
        // each later failure. With a limit of 20, the 20th failure is recorded and the 21st is
        // not. Since commits are checked against versions, two processes do not both arrive at the
        // same count.
        if (n == budget.free)
            record(QStringLiteral("pin_attempts_throttled"),
                   {{QStringLiteral("scope"), QString::fromLatin1(budget.scope)}, {QStringLiteral("failures"), n}});
    }
    if (counted == limits::kLockoutFailures)
        record(QStringLiteral("worker_pin_locked"),
               {{QStringLiteral("workerId"), workerId}, {QStringLiteral("failures"), counted}});
    // Committed after the counts and apart from them, so the failure stays counted even if the
    // history cannot be written.
    if (!history.isEmpty())
        co_await engine.commit({}, std::move(history), {}, nowMs * 1000);

    // Here "at least" is used, unlike for the history entry, so a count past the limit is still
    // answered as locked. The 0 means there is no waiting time to offer, not that another try is
    // due now.
    if (counted >= limits::kLockoutFailures)
        co_return PinResult{PinOutcome::LockedOut, counted, 0};
    // Tells the client the wait that the start of checkPin will apply next time, with the same
    // exemption for known devices. A worker delay of 30000 and a budget delay of 60000 are
    // answered as 60000.
    const std::chrono::milliseconds budgetDelay = std::max(
        limits::budgetDelayAfter(deviceCount, limits::kDeviceBudget.free, limits::kDeviceBudget.cap),
        known ? std::chrono::milliseconds(0)
              : limits::budgetDelayAfter(companyCount, limits::kCompanyBudget.free, limits::kCompanyBudget.cap));
    co_return PinResult{PinOutcome::Rejected, counted, std::max(limits::delayAfter(counted), budgetDelay).count()};
}

QCoro::Task<> ServerAuth::storeCurrentHash(QString path, qint64 readVersion, QString pin)
{
    // Written only over the very version that was checked, so a PIN changed
    // meanwhile is never overwritten; the login stands either way.
    try {
        std::function<QString()> hashing = [pin] { return PinHasher::hash(pin); };
        const QString hash = co_await offThread(hashing);
        QList<WriteOp> update{makeWrite(WriteOp::Kind::Update, path, {{QStringLiteral("pin"), hash}})};
        QList<cloud::ReadVersion> reads{{path, readVersion}};
        co_await engine_.commit({}, std::move(update), std::move(reads), platform::Clock::current().nowMicros());
    } catch (const StoreError& e) {
        // A conflict means the document changed after it was read; the newer state is kept and
        // there is nothing to report. Other errors are logged with path and code, and the login
        // goes on.
        if (e.code() != QLatin1String(errc::Aborted))
            qCWarning(lcPins) << "outdated PIN value of" << path << "not replaced:" << e.code();
    } catch (const std::exception&) {
        qCWarning(lcPins) << "outdated PIN value of" << path << "not replaced: hashing failed";
    }
}

// Two proofs count: a session already open for this very worker in this company, or a signed-in
// account whose uid stands in the worker's document.
QCoro::Task<bool> ServerAuth::isWorkerHimself(const ConnectionAuth& current, QString empresaId, QString workerId)
{
    // Copied before the co_await, so the comparison after it does not depend on the caller's
    // object staying unchanged.
    const ServerIdentity identity = current.identity;
    if (identity.empresaId == empresaId && identity.workerId == workerId && !workerId.isEmpty())
        co_return true;
    // Must come before the comparison below: a worker document without a "uid" reads as an empty
    // text and would equal the empty uid of a connection with no account.
    if (identity.uid.isEmpty())
        co_return false;
    const std::optional<StoredDocument> worker = co_await engine_.get(workerPath(empresaId, workerId));
    co_return worker && worker->data.value(QStringLiteral("uid")).toString() == identity.uid;
}

// Checks nothing about the person: callers come here only after an accepted PIN or an enabled
// biometric login. The answer carries the token for the client in result and the matching identity
// for the connection in auth.
QCoro::Task<AuthAnswer> ServerAuth::openWorkerSession(QString empresaId, QString workerId, ConnectionAuth current,
                                                      QCborMap result)
{
    // The person at the device is now the worker: an account signed in on
    // the same connection gives way to him, unless his worker document names
    // that account, when it is the same person and both stay.
    ServerIdentity identity;
    if (!current.identity.uid.isEmpty()) {
        const std::optional<StoredDocument> worker = co_await engine_.get(workerPath(empresaId, workerId));
        access_rules::Actor account;
        account.uid = current.identity.uid;
        account.email = current.identity.email;
        account.emailVerified = current.identity.emailVerified;
        // When the account is not the worker's, the uid stays empty in the new identity.
        // Operations that need an account, such as selfAssign, then refuse this session until
        // someone signs in.
        if (worker && access_rules::namesAccount(access_rules::linkedAccount(worker->data), account)) {
            identity.uid = current.identity.uid;
            identity.email = current.identity.email;
            identity.emailVerified = current.identity.emailVerified;
        }
    }
    identity.empresaId = empresaId;
    identity.workerId = workerId;
    // The identity holds only the digest of the device token; the token itself stays in
    // auth.device, where later PIN checks need it. The identity must be complete before issueToken
    // receives it.
    identity.deviceId = deviceDigest(current.device);
    const Issued issued = co_await issueToken(identity, current.device);
    result.insert(QLatin1StringView("token"), issued.token);
    result.insert(QLatin1StringView("expires"), issued.expiresMs);
    result.insert(QLatin1StringView("empresaId"), empresaId);
    result.insert(QLatin1StringView("workerId"), workerId);
    AuthAnswer answer;
    answer.result = std::move(result);
    ConnectionAuth auth;
    auth.identity = identity;
    auth.device = current.device;
    // The connection keeps only the SHA-256 of the token, while the token itself goes out in the
    // result.
    auth.tokenHash = QCryptographicHash::hash(issued.token.toUtf8(), QCryptographicHash::Sha256);
    answer.auth = auth;
    co_return answer;
}

namespace {
// Attempt entries, device budgets and biometric bindings are all keyed by the device, so each
// operation that uses them calls this before anything else.
void requireDevice(const ConnectionAuth& current)
{
    if (!ServerAuth::validDeviceToken(current.device))
        throw StoreError(QString::fromLatin1(errc::FailedPrecondition), QStringLiteral("device-not-presented"));
}
}  // namespace

// A refused PIN is a normal answer, not an error: the client gets outcome, failures and waiting
// time. That answer has no auth; only the accepted path fills one in.
QCoro::Task<AuthAnswer> ServerAuth::pinLogin(QCborMap request, ConnectionAuth current)
{
    requireDevice(current);
    const QString empresaId = requireSegment(request, QLatin1StringView("empresaId"));
    const QString workerId = requireSegment(request, QLatin1StringView("workerId"));
    const QString pin = remote::requireText(request, QLatin1StringView("pin"));
    const PinResult checked = co_await checkPin(empresaId, workerId, pin, current.device);
    if (checked.outcome != PinOutcome::Accepted) {
        AuthAnswer answer;
        answer.result = encodePinResult(checked);
        co_return answer;
    }
    co_return co_await openWorkerSession(empresaId, workerId, current, encodePinResult(checked));
}

// The current PIN is checked last, after the form of the new one, the caller's identity and every
// copy. A request that fails on any of those uses up no PIN attempt, and nothing is written until
// all of it holds.
QCoro::Task<AuthAnswer> ServerAuth::pinChange(QCborMap request, ConnectionAuth current)
{
    requireDevice(current);
    const QString empresaId = requireSegment(request, QLatin1StringView("empresaId"));
    const QString workerId = requireSegment(request, QLatin1StringView("workerId"));
    const QString pin = remote::requireText(request, QLatin1StringView("pin"));
    const QString newPin = remote::requireText(request, QLatin1StringView("newPin"));
    if (const UserText error = PinHasher::validationError(newPin))
        throw StoreError(QString::fromLatin1(errc::InvalidArgument), error(QStringLiteral("es")));
    // Nobody but the worker gets his PIN checked or written here.
    if (!co_await isWorkerHimself(current, empresaId, workerId))
        deny("not-the-worker");
    // His copies in other companies take the same hash in the same commit:
    // each must be his, by his account or session there, or because both
    // copies name each other's company (each list is kept by its own
    // company's administrators). One that is not refuses the whole change.
    QStringList copies;
    const QCborValue asked = request.value(QLatin1StringView("copies"));
    if (!asked.isUndefined() && !asked.isArray())
        throw StoreError(QString::fromLatin1(errc::InvalidArgument), QStringLiteral("copies is a list"));
    // The limit applies to the list as sent, before repeats are dropped, so 101 mentions of one
    // company are refused too. A missing list reads as an empty one.
    if (asked.toArray().size() > 100)
        throw StoreError(QString::fromLatin1(errc::InvalidArgument), QStringLiteral("too many copies"));
    if (!asked.toArray().isEmpty()) {
        const std::optional<StoredDocument> own = co_await engine_.get(workerPath(empresaId, workerId));
        const QStringList ownLinks =
            own ? own->data.value(QStringLiteral("empresasAsignadas")).toStringList() : QStringList();
        for (const QCborValue& v : asked.toArray()) {
            const QString other = v.toString();
            if (!v.isString() || !isSegment(other))
                throw StoreError(QString::fromLatin1(errc::InvalidArgument), QStringLiteral("copies names a company"));
            // Skipping the main company and repeats keeps one write per document in the commit and
            // makes the count returned at the end correct.
            if (other == empresaId || copies.contains(other))
                continue;
            const std::optional<StoredDocument> copy = co_await engine_.get(workerPath(other, workerId));
            if (!copy)
                deny("not-the-worker");
            // Both directions are needed: w1 in e1 must list e2, and w1 in e2 must list e1. With
            // only one of them, the copy has to be proved through isWorkerHimself instead.
            const bool linked =
                ownLinks.contains(other)
                && copy->data.value(QStringLiteral("empresasAsignadas")).toStringList().contains(empresaId);
            if (!linked && !co_await isWorkerHimself(current, other, workerId))
                deny("not-the-worker");
            copies.append(other);
        }
    }
    // The new hash replaces the old value below, whatever its form.
    const PinResult checked = co_await checkPin(empresaId, workerId, pin, current.device, false);
    AuthAnswer answer;
    answer.result = encodePinResult(checked);
    if (checked.outcome != PinOutcome::Accepted)
        co_return answer;
    // Hashed once, and the same text goes into every copy, so the PIN reads the same in all of his
    // companies.
    std::function<QString()> hashing = [newPin] { return PinHasher::hash(newPin); };
    const QString hash = co_await offThread(hashing);
    QList<WriteOp> update{
        makeWrite(WriteOp::Kind::Update, workerPath(empresaId, workerId), {{QStringLiteral("pin"), hash}})};
    for (const QString& other : copies)
        update.append(makeWrite(WriteOp::Kind::Update, workerPath(other, workerId), {{QStringLiteral("pin"), hash}}));
    co_await engine_.commit({}, std::move(update), {}, platform::Clock::current().nowMicros());
    // Counts the main document as well: two other companies give 3.
    answer.result.insert(QLatin1StringView("copies"), qint64(copies.size() + 1));
    co_return answer;
}

// Being the worker is not enough: his PIN is asked for again, under the same attempt limits as a
// login, before this device is bound to him. The answer carries no new session.
QCoro::Task<AuthAnswer> ServerAuth::biometricEnable(QCborMap request, ConnectionAuth current)
{
    requireDevice(current);
    const QString empresaId = requireSegment(request, QLatin1StringView("empresaId"));
    const QString workerId = requireSegment(request, QLatin1StringView("workerId"));
    const QString pin = remote::requireText(request, QLatin1StringView("pin"));
    if (!co_await isWorkerHimself(current, empresaId, workerId))
        deny("not-the-worker");
    const PinResult checked = co_await checkPin(empresaId, workerId, pin, current.device);
    AuthAnswer answer;
    answer.result = encodePinResult(checked);
    if (checked.outcome != PinOutcome::Accepted)
        co_return answer;
    QList<PgStatement> bind;
    // Enabling twice on the same device leaves the existing row and still succeeds. The table
    // holds the digest of the device token, and biometricLogin must look it up in the same form.
    bind.append(
        PgStatement{"INSERT INTO kv_device_workers (device_hash, empresa_id, worker_id) VALUES ($1, $2, $3)"
                    " ON CONFLICT DO NOTHING",
                    {PgParam::text(deviceDigest(current.device)), PgParam::text(empresaId), PgParam::text(workerId)}});
    co_await engine_.execute(std::move(bind));
    co_return answer;
}

QCoro::Task<AuthAnswer> ServerAuth::biometricLogin(QCborMap request, ConnectionAuth current)
{
    requireDevice(current);
    const QString empresaId = requireSegment(request, QLatin1StringView("empresaId"));
    const QString workerId = requireSegment(request, QLatin1StringView("workerId"));
    // The device's own check of the person stands for the PIN only where
    // the worker proved his PIN on this very device first.
    QList<PgStatement> find;
    find.append(
        PgStatement{"SELECT 1 FROM kv_device_workers WHERE device_hash = $1 AND empresa_id = $2 AND worker_id = $3",
                    {PgParam::text(deviceDigest(current.device)), PgParam::text(empresaId), PgParam::text(workerId)}});
    const QList<PgResult> found = co_await engine_.execute(std::move(find));
    if (found.constFirst().rows() != 1)
        deny("biometric-not-enabled");
    // checkPin, which looks at this for PIN logins, is not part of this path, and the binding
    // outlives a change to the worker. Without this step a worker made inactive later could still
    // log in here.
    const std::optional<StoredDocument> worker = co_await engine_.get(workerPath(empresaId, workerId));
    if (!activeWorker(worker))
        deny("worker-inactive");
    // Holds only the outcome; failures and retryAfterMs, which encodePinResult adds for a PIN, are
    // absent, so clients must not expect them here.
    QCborMap accepted;
    accepted.insert(QLatin1StringView("outcome"), QStringLiteral("accepted"));
    co_return co_await openWorkerSession(empresaId, workerId, current, accepted);
}

// Copies the worker's document into another company under the same worker id. It needs a signed-in
// account, because the uid is what proves whose document it is; a session opened by PIN alone is
// not enough. The empty answer leaves the session as it was.
QCoro::Task<AuthAnswer> ServerAuth::selfAssign(QCborMap request, ConnectionAuth current)
{
    if (current.identity.uid.isEmpty())
        throw StoreError(QStringLiteral("unauthenticated"), QStringLiteral("sign-in-required"));
    const QString source = requireSegment(request, QLatin1StringView("sourceEmpresaId"));
    const QString target = requireSegment(request, QLatin1StringView("targetEmpresaId"));
    const QString workerId = requireSegment(request, QLatin1StringView("workerId"));
    const QString categoryId = requireSegment(request, QLatin1StringView("categoryId"));
    const QString categoryName = remote::requireText(request, QLatin1StringView("categoryName"));
    if (source == target)
        throw StoreError(QString::fromLatin1(errc::InvalidArgument), QStringLiteral("same-company"));
    PgDocumentEngine& engine = engine_;
    const std::optional<StoredDocument> own = co_await engine.get(workerPath(source, workerId));
    // Only the worker himself, from a company whose administrators assigned
    // him the target company, with a category the target company has.
    if (!own || own->data.value(QStringLiteral("uid")).toString() != current.identity.uid || !activeWorker(own))
        deny("not-the-worker");
    const std::optional<StoredDocument> company = co_await engine.get(QStringLiteral("empresas/") + target);
    if (!company)
        throw StoreError(QString::fromLatin1(errc::NotFound), QStringLiteral("company-not-found"));
    // The target is his when its administrators assigned it to him, or when
    // it belongs to the owner of the company he works in, as the program's
    // company switch offers it.
    const std::optional<StoredDocument> sourceCompany = co_await engine.get(QStringLiteral("empresas/") + source);
    const bool assigned = own->data.value(QStringLiteral("empresasAsignadas")).toStringList().contains(target);
    // Either ground is enough, and a missing source company rules out the owner comparison without
    // being an error of its own.
    if (!assigned && !(sourceCompany && sharesOwner(*sourceCompany, *company)))
        deny("company-not-assigned");
    const std::optional<StoredDocument> category =
        co_await engine.get(QStringLiteral("empresas/%1/categorias/%2").arg(target, categoryId));
    if (!category)
        throw StoreError(QString::fromLatin1(errc::NotFound), QStringLiteral("category-not-found"));
    const std::optional<StoredDocument> existing = co_await engine.get(workerPath(target, workerId));
    // If the copy is already his, the call succeeds and writes nothing, so repeating it does no
    // harm, but it does not update the category either. The same id held by another account, or by
    // none, is refused.
    if (existing) {
        if (existing->data.value(QStringLiteral("uid")).toString() != current.identity.uid)
            deny("worker-id-taken");
        co_return AuthAnswer{};
    }
    // The copy carries the stored PIN as it is on the server; whatever PIN
    // value a client sends is not taken.
    QVariantMap data = own->data;
    data.insert(QStringLiteral("categoria"), categoryName);
    // The per-company maps are extended, not replaced: {e1: c1} becomes {e1: c1, e2: c7}. Only the
    // single "categoria" field is overwritten with the target's name.
    QVariantMap ids = data.value(QStringLiteral("categoriaIdPorEmpresa")).toMap();
    ids.insert(target, categoryId);
    data.insert(QStringLiteral("categoriaIdPorEmpresa"), ids);
    QVariantMap names = data.value(QStringLiteral("categoriaPorEmpresa")).toMap();
    names.insert(target, categoryName);
    data.insert(QStringLiteral("categoriaPorEmpresa"), names);
    QList<WriteOp> create{makeWrite(WriteOp::Kind::Create, workerPath(target, workerId), data)};
    // His profile lists the company he now works in, as the switch on the
    // device did.
    const QString profilePath = QStringLiteral("users/%1/perfil/data").arg(current.identity.uid);
    const std::optional<StoredDocument> profile = co_await engine.get(profilePath);
    // A missing profile is not created. arrayUnion adds just the target, leaving companies added
    // to the list in the meantime in place.
    if (profile && !profile->data.value(QStringLiteral("empresasTrabajo")).toStringList().contains(target))
        create.append(makeWrite(WriteOp::Kind::Update, profilePath,
                                {{QStringLiteral("empresasTrabajo"), cloud::FieldValue::arrayUnion({target})}}));
    // The new copy and the profile change go in one commit, so the profile does not list a company
    // where the worker's document failed to be created.
    co_await engine.commit({}, std::move(create), {}, platform::Clock::current().nowMicros());
    co_return AuthAnswer{};
}

}  // namespace kvserver
