#include "services/access_policy.h"

#include "services/access_rules.h"

#include "errors/app_exception.h"
#include "models/company_member_model.h"
#include "models/user_model.h"
#include "services/firestore_paths.h"
#include "services/firestore_trace.h"
#include "session/auth_provider.h"
#include "texts/app_texts.h"

#include "platform/accounts/account_service.h"
#include "platform/registry/service_locator.h"
#include "platform/store/database.h"
#include "platform/store/store_error.h"

#include <QHash>

#include <memory>

namespace {

const QString kWorkerPrefix = QStringLiteral("worker:");

// A document as the rules take it: none when it does not exist.
access_rules::Doc docOf(const cloud::DocumentSnapshot& snap)
{
    return snap.exists() ? access_rules::Doc(snap.data()) : std::nullopt;
}

access_rules::Doc docOf(const std::optional<cloud::DocumentSnapshot>& snap)
{
    return snap ? docOf(*snap) : std::nullopt;
}

// The signed-in account as the rules know it.
access_rules::Actor accountActor()
{
    access_rules::Actor actor;
    auto* accounts = platform::ServiceLocator::find<platform::AccountService>();
    const auto user = accounts ? accounts->currentUser() : std::nullopt;
    if (user && !user->uid.trimmed().isEmpty()) {
        actor.uid = user->uid.trimmed();
        actor.email = user->email.trimmed();
        actor.emailVerified = user->emailVerified;
    }
    return actor;
}

// One read that may fail without failing the question: a source that cannot
// be read grants nothing.
//
// While the data server cannot be reached, the answer is the document as
// this program last read it: a worker clocks himself in and out offline by
// the session the server confirmed, and the server judges the queued write
// again when it arrives.
QCoro::Task<std::optional<cloud::DocumentSnapshot>> tryGet(QString path, QString operation)
{
    // The database it was read from is only watched, never kept open.
    struct Known {
        std::weak_ptr<cloud::Database> db;
        bool exists = false;
        QVariantMap data;
        qint64 version = 0;
    };
    static QHash<QString, Known> lastRead;
    std::shared_ptr<cloud::Database> db = cloud::Database::sharedInstance();
    if (!db)
        co_return std::nullopt;
    try {
        firestore_trace::get(path, operation);
        cloud::DocumentSnapshot snap = co_await db->doc(path).get();
        firestore_trace::okDocument(path, snap.exists());
        // A small memory: the session's own documents, not a copy of the store.
        if (lastRead.size() >= 512)
            lastRead.clear();
        lastRead.insert(path, Known{db, snap.exists(), snap.data(), snap.version()});
        co_return snap;
    } catch (const cloud::StoreError& e) {
        firestore_trace::error(path, e);
        const auto known = lastRead.constFind(path);
        if (e.code() == QLatin1String(cloud::errc::Unavailable) && known != lastRead.cend()
            && known->db.lock() == db)
            co_return cloud::DocumentSnapshot(db->doc(path), known->exists, known->data, known->version);
    } catch (const std::exception& e) {
        firestore_trace::error(path, e);
    }
    co_return std::nullopt;
}

// The worker session of this device in that company, when its worker
// document confirms it.
struct SessionWorker {
    QString id;
    QString linkedAccount;  // the document's "uid", trimmed
};

QCoro::Task<std::optional<SessionWorker>> confirmedSessionWorker(QString empresaId, QString operation)
{
    const QString sesionEmpresa = AuthProvider::empresaId.value_or(QString()).trimmed();
    const QString worker = AuthProvider::workerId.value_or(QString()).trimmed();
    if (sesionEmpresa != empresaId || !FirestorePaths::isSegment(worker))
        co_return std::nullopt;
    const auto doc =
        co_await tryGet(FirestorePaths::empresa(empresaId) + QStringLiteral("/trabajadores/") + worker, operation);
    if (!doc || !access_rules::activeWorker(docOf(*doc)))
        co_return std::nullopt;
    co_return SessionWorker{worker, access_rules::linkedAccount(docOf(*doc))};
}

// Whether a worker document's "uid" names the signed-in account `uid`.
bool namesAccount(const QString& linked, const QString& uid)
{
    const access_rules::Actor actor = accountActor();
    return !uid.isEmpty() && actor.uid == uid && access_rules::namesAccount(linked, actor);
}

}  // namespace

QString AccessPolicy::Identity::actor() const
{
    return uid.isEmpty() ? workerActor(workerId) : uid;
}

QString AccessPolicy::workerActor(const QString& workerId)
{
    return kWorkerPrefix + workerId;
}

std::optional<QString> AccessPolicy::accountUid()
{
    auto* accounts = platform::ServiceLocator::find<platform::AccountService>();
    if (!accounts)
        return std::nullopt;
    const auto user = accounts->currentUser();
    if (!user || user->uid.trimmed().isEmpty())
        return std::nullopt;
    return user->uid.trimmed();
}

QString AccessPolicy::operationOf(const std::source_location& caller)
{
    // "QCoro::Task<QString> WorkerService::guardar(QString, QVariantMap)", or
    // "...::guardar(...)::<lambda(...)>" inside a lambda: the name before the
    // first parameter list, without its result type and namespaces.
    const QString full = QString::fromUtf8(caller.function_name());
    int depth = 0;
    qsizetype open = -1;
    for (qsizetype i = 0; i < full.size() && open < 0; ++i) {
        const QChar c = full.at(i);
        if (c == QLatin1Char('<'))
            ++depth;
        else if (c == QLatin1Char('>'))
            --depth;
        else if (c == QLatin1Char('(') && depth == 0)
            open = i;
    }
    QString name = open < 0 ? full : full.left(open);
    depth = 0;
    for (qsizetype i = name.size() - 1; i >= 0; --i) {
        const QChar c = name.at(i);
        if (c == QLatin1Char('>'))
            ++depth;
        else if (c == QLatin1Char('<'))
            --depth;
        else if (c == QLatin1Char(' ') && depth == 0) {
            name = name.mid(i + 1);
            break;
        }
    }
    QStringList parts = name.split(QStringLiteral("::"), Qt::SkipEmptyParts);
    parts.removeIf([](const QString& part) { return part.startsWith(QLatin1Char('{')); });
    while (parts.size() > 2)
        parts.removeFirst();
    return parts.isEmpty() ? QStringLiteral("AccessPolicy") : parts.join(QLatin1Char('.'));
}

QCoro::Task<std::optional<AccessPolicy::Identity>> AccessPolicy::identityIn(QString empresaId,
                                                                            std::source_location caller)
{
    co_return co_await identityFor(std::move(empresaId), operationOf(caller));
}

QCoro::Task<std::optional<AccessPolicy::Identity>> AccessPolicy::identityFor(QString empresaId, QString operation)
{
    empresaId = empresaId.trimmed();
    Identity who;
    who.empresaId = empresaId;
    who.uid = accountUid().value_or(QString());
    if (FirestorePaths::isSegment(empresaId)) {
        const auto session = co_await confirmedSessionWorker(empresaId, operation);
        if (session) {
            who.workerId = session->id;
            who.sessionIsAccount = who.uid.isEmpty() || namesAccount(session->linkedAccount, who.uid);
        }
    }
    if (who.uid.isEmpty() && who.workerId.isEmpty())
        co_return std::nullopt;
    co_return who;
}

QCoro::Task<CompanyPermissions> AccessPolicy::rightsIn(QString empresaId, std::source_location caller)
{
    const QString operation = operationOf(caller);
    const auto who = co_await identityFor(empresaId, operation);
    if (!who)
        co_return CompanyPermissions{};
    const Sources sources = co_await sourcesOf(*who, operation);
    co_return combined(*who, sources);
}

CompanyPermissions AccessPolicy::combined(const Identity& who, const Sources& sources)
{
    access_rules::Sources both = sources;
    both.sessionIsAccount = who.sessionIsAccount;
    return both.combined();
}

QCoro::Task<AccessPolicy::Sources> AccessPolicy::sourcesOf(Identity who, QString operation)
{
    const QString empresaId = who.empresaId;
    access_rules::Actor actor = accountActor();
    actor.uid = who.uid;
    actor.empresaId = empresaId;
    actor.workerId = who.workerId;
    access_rules::CompanyFacts facts;
    facts.empresaId = empresaId;
    // identityFor confirmed the session's worker (active, in this company);
    // its link to an account is all the rules read from it again.
    if (!who.workerId.isEmpty())
        facts.sessionWorker = QVariantMap{{QStringLiteral("uid"), who.sessionIsAccount ? who.uid : QString()}};
    if (FirestorePaths::isSegment(empresaId)) {
        facts.company = docOf(co_await tryGet(FirestorePaths::empresa(empresaId), operation));
        if (facts.company && FirestorePaths::isSegment(who.uid) && !access_rules::ownerKeyIs(facts.company, who.uid)) {
            if (access_rules::needsProfile(actor, facts.company))
                facts.profile = docOf(co_await tryGet(FirestorePaths::perfil(who.uid), operation));
            facts.member = docOf(co_await tryGet(
                FirestorePaths::empresa(empresaId) + QStringLiteral("/members/") + who.uid, operation));
        }
    }
    Sources sources = access_rules::sourcesOf(actor, facts);
    sources.sessionIsAccount = who.sessionIsAccount;
    co_return sources;
}

QCoro::Task<QString> AccessPolicy::require(QString empresaId, Right right, UserText message,
                                           std::source_location caller)
{
    const QString operation = operationOf(caller);
    const auto who = co_await identityFor(empresaId, operation);
    if (!who)
        deny(message);
    const Sources sources = co_await sourcesOf(*who, operation);
    // The identity whose right is used is the one recorded; a session whose
    // worker is not the signed-in account lends it nothing.
    if (sources.account.*right)
        co_return who->uid;
    if (sources.session.*right && who->sessionIsAccount)
        co_return workerActor(who->workerId);
    deny(message);
}

QCoro::Task<QString> AccessPolicy::requireSelfOr(QString empresaId, QString workerId, Right right, UserText message,
                                                 std::source_location caller)
{
    const bool himself = co_await isWorkerHimself(empresaId, workerId, caller);
    if (himself)
        co_return co_await requireIdentity(empresaId, message, caller);
    co_return co_await require(empresaId, right, message, caller);
}

QCoro::Task<QString> AccessPolicy::requireIdentity(QString empresaId, UserText message, std::source_location caller)
{
    const auto who = co_await identityFor(empresaId, operationOf(caller));
    if (!who)
        deny(message);
    co_return who->actor();
}

QCoro::Task<bool> AccessPolicy::isSuperAdministrator(std::source_location caller)
{
    const auto uid = accountUid();
    if (!uid || !FirestorePaths::isSegment(*uid))
        co_return false;
    const auto perfil = co_await tryGet(FirestorePaths::perfil(*uid), operationOf(caller));
    co_return perfil && perfil->exists() && UserModel::fromMap(*uid, perfil->data()).isSuperAdmin();
}

QCoro::Task<QString> AccessPolicy::requireSuperAdministrator(UserText message, std::source_location caller)
{
    const bool holds = co_await isSuperAdministrator(caller);
    if (!holds)
        deny(message);
    co_return *accountUid();
}

QCoro::Task<bool> AccessPolicy::isWorkerHimself(QString empresaId, QString workerId,
                                                std::source_location caller)
{
    const QString operation = operationOf(caller);
    empresaId = empresaId.trimmed();
    workerId = workerId.trimmed();
    if (!FirestorePaths::isSegment(empresaId) || !FirestorePaths::isSegment(workerId))
        co_return false;
    const auto who = co_await identityFor(empresaId, operation);
    if (!who)
        co_return false;
    if (who->workerId == workerId)
        co_return true;
    if (who->uid.isEmpty())
        co_return false;
    const auto doc =
        co_await tryGet(FirestorePaths::empresa(empresaId) + QStringLiteral("/trabajadores/") + workerId, operation);
    const access_rules::Doc worker = docOf(doc);
    co_return access_rules::activeWorker(worker) && access_rules::linkedAccount(worker) == who->uid;
}

QCoro::Task<bool> AccessPolicy::isOwner(QString empresaId, std::source_location caller)
{
    empresaId = empresaId.trimmed();
    const QString uid = accountUid().value_or(QString());
    if (!FirestorePaths::isSegment(empresaId) || !FirestorePaths::isSegment(uid))
        co_return false;
    const auto company = co_await tryGet(FirestorePaths::empresa(empresaId), operationOf(caller));
    co_return access_rules::ownerKeyIs(docOf(company), uid);
}

QCoro::Task<QString> AccessPolicy::requireOwner(QString empresaId, UserText message, std::source_location caller)
{
    const bool owner = co_await isOwner(empresaId, caller);
    if (!owner)
        deny(message);
    co_return accountUid().value_or(QString());
}

QStringList AccessPolicy::workerRecordKeys(const QString& workerDocId, const QVariantMap& workerDoc, bool himself)
{
    const QVariant stored = workerDoc.value(QStringLiteral("uid"));
    const QString linked = stored.typeId() == QMetaType::QString ? stored.toString().trimmed() : QString();
    QStringList keys;
    const auto add = [&keys](const QString& key) {
        const QString k = key.trimmed();
        if (!k.isEmpty() && !keys.contains(k))
            keys.append(k);
    };
    add(workerDocId);
    add(linked);
    const QString uid = accountUid().value_or(QString());
    if (himself && namesAccount(linked, uid)) {
        add(uid);
        auto* accounts = platform::ServiceLocator::find<platform::AccountService>();
        const auto user = accounts ? accounts->currentUser() : std::nullopt;
        if (user && user->emailVerified)
            add(user->email);
    }
    return keys;
}

const UserText AccessPolicy::kSinPermiso = &AppTexts::sinPermisoAccion;

void AccessPolicy::deny(const UserText& message)
{
    throw AppException(message, kPermissionDenied);
}

void AccessPolicy::denyIfRefused(const cloud::StoreError& error)
{
    if (error.code() == QLatin1String(cloud::errc::PermissionDenied)
        || error.code() == QLatin1String("unauthenticated"))
        deny();
}
