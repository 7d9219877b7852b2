/*
 * Answers who is acting in a company and what they may do there. A question first gathers Facts:
 * the signed-in account, the device's worker session if its document confirms it, and the company,
 * profile and membership documents the rights come from. The rules in access_rules turn these into
 * permissions, and the Facts methods then answer or throw a permission error. The static methods
 * taking a company are one-question forms that gather and ask in one call. Reads go through
 * tryGet, which turns a failed read into an empty answer.
 */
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
    // A uid made only of blanks counts as nobody signed in. The actor then keeps its empty uid,
    // which is what the later checks test for.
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
        // A document that did not exist is remembered too, replacing any earlier content, so an
        // offline answer does not bring back a deleted document.
        lastRead.insert(path, Known{db, snap.exists(), snap.data(), snap.version()});
        co_return snap;
    } catch (const cloud::StoreError& e) {
        firestore_trace::error(path, e);
        const auto known = lastRead.constFind(path);
        // Only an unreachable server lets the remembered copy answer. A refusal or any other error
        // ends in nullopt, so a right the server now denies is not revived from an older read.
        // Comparing the locked pointer also rejects entries that came from a different database
        // instance.
        if (e.code() == QLatin1String(cloud::errc::Unavailable) && known != lastRead.cend() && known->db.lock() == db)
            co_return cloud::DocumentSnapshot(db->doc(path), known->exists, known->data, known->version);
    } catch (const std::exception& e) {
        firestore_trace::error(path, e);
    }
    co_return std::nullopt;
}

// The worker session of this device in `empresa`, when its worker document
// confirms it.
struct SessionWorker {
    QString id;
    QString linkedAccount;  // the document's "uid", trimmed
};

// `known`: a worker document the operation read itself, by id; the
// session's is not read again when it is that one.
QCoro::Task<std::optional<SessionWorker>> confirmedSessionWorker(CompanyId empresa, QString operation,
                                                                 QHash<QString, access_rules::Doc> known)
{
    // A session opened for another company proves nothing in this one, so it is turned away before
    // any document is read.
    const QString sesionEmpresa = AuthProvider::empresaId.value_or(QString()).trimmed();
    if (sesionEmpresa != empresa.value())
        co_return std::nullopt;
    const QString sessionText = AuthProvider::workerId.value_or(QString()).trimmed();
    access_rules::Doc doc;
    // A document the caller handed over is used even when it is empty; it still has to pass the
    // activeWorker test below, like one that was read.
    if (known.contains(sessionText)) {
        doc = known.value(sessionText);
    } else {
        const std::optional<WorkerId> worker = WorkerId::from(sessionText);
        if (!worker)
            co_return std::nullopt;
        const auto read = co_await tryGet(FirestorePaths::trabajador(empresa, *worker), operation);
        doc = docOf(read);
    }
    if (!access_rules::activeWorker(doc))
        co_return std::nullopt;
    co_return SessionWorker{sessionText, access_rules::linkedAccount(doc)};
}

// Whether a worker document's "uid" names the signed-in account `uid`.
bool namesAccount(const QString& linked, const QString& uid)
{
    // The account is read afresh, because it may have changed while a read was awaited. The uid in
    // question must still be the signed-in one, and the document must name it.
    const access_rules::Actor actor = accountActor();
    return !uid.isEmpty() && actor.uid == uid && access_rules::namesAccount(linked, actor);
}

}  // namespace

// What one gathering found. Copies of Facts share it through the pointer, so a worker document
// read for one copy serves the others. An empty `who` means neither an account nor a confirmed
// session, and then rights() grants only the default permissions and require() denies.
struct AccessPolicy::Facts::State {
    CompanyId company;
    QString operation;
    access_rules::Actor account;
    // The account's uid as an id, when it is one.
    std::optional<AccountUid> accountId;
    std::optional<Identity> who;
    access_rules::Sources sources;
    access_rules::Doc companyDoc;
    // Worker documents a question read, by id.
    QHash<QString, access_rules::Doc> workers;
};

AccessPolicy::Facts::Facts(std::shared_ptr<State> state) : d(std::move(state)) {}

// The account takes precedence when both are known: uid "u1" with worker "w7" gives "u1", and the
// same worker without an account gives "worker:w7".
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

access_rules::Actor AccessPolicy::signedInAccount()
{
    return accountActor();
}

QString AccessPolicy::operationOf(const std::source_location& caller)
{
    // "QCoro::Task<QString> WorkerService::guardar(QString, QVariantMap)", or
    // "...::guardar(...)::<lambda(...)>" inside a lambda: the name before the
    // first parameter list, without its result type and namespaces.
    const QString full = QString::fromUtf8(caller.function_name());
    // Looks for the first parenthesis outside angle brackets, so one inside a template argument is
    // not taken for the start of the parameters.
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
    // Walks back to the last space outside angle brackets, which is where the result type ends.
    // From this side ">" opens a level and "<" closes it, so the space in "QHash<A, B>" does not
    // cut the name.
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
    // Keeps the last two parts, normally class and method, so "WorkerService::guardar" becomes
    // "WorkerService.guardar". Parts such as "{anonymous}" go first, or they could take one of the
    // two places.
    QStringList parts = name.split(QStringLiteral("::"), Qt::SkipEmptyParts);
    parts.removeIf([](const QString& part) { return part.startsWith(QLatin1Char('{')); });
    while (parts.size() > 2)
        parts.removeFirst();
    return parts.isEmpty() ? QStringLiteral("AccessPolicy") : parts.join(QLatin1Char('.'));
}

// Gives a valid company id or throws; deny does not return, so the dereference is reached only
// with a value.
CompanyId AccessPolicy::companyAsked(const QString& text, const UserText& message)
{
    std::optional<CompanyId> company = CompanyId::from(text.trimmed());
    if (!company)
        deny(message);
    return *std::move(company);
}

QCoro::Task<AccessPolicy::Facts> AccessPolicy::in(CompanyId company, std::source_location caller)
{
    co_return co_await gather(std::move(company), operationOf(caller), {});
}

// For a caller that has already read a worker's document. It can confirm the device's session
// without a second read, and it stays in the facts for a later isWorkerHimself.
QCoro::Task<AccessPolicy::Facts> AccessPolicy::in(CompanyId company, WorkerId worker, access_rules::Doc workerDoc,
                                                  std::source_location caller)
{
    QHash<QString, access_rules::Doc> known;
    known.insert(worker.value(), std::move(workerDoc));
    co_return co_await gather(std::move(company), operationOf(caller), std::move(known));
}

// Gathers in order of dependence: the account and session decide whether there is anyone to ask
// about, the company document whether the account is its owner, and only then are the profile and
// membership read. Facts that could not be read stay empty.
QCoro::Task<AccessPolicy::Facts> AccessPolicy::gather(CompanyId company, QString operationName,
                                                      QHash<QString, access_rules::Doc> known)
{
    auto state = std::make_shared<Facts::State>(
        Facts::State{company, std::move(operationName), accountActor(), std::nullopt, std::nullopt, {}, {}, known});
    const QString operation = state->operation;
    const QString uid = state->account.uid;
    // A uid that is no valid AccountUid leaves this empty; then no profile or membership is read
    // and isOwner is false.
    if (!uid.isEmpty())
        state->accountId = AccountUid::from(uid);

    // Who acts: the account, and the worker session this company's document
    // of that worker confirms.
    Identity who;
    who.empresaId = company.value();
    who.uid = uid;
    if (const auto session = co_await confirmedSessionWorker(company, operation, known)) {
        who.workerId = session->id;
        // Without an account there is nothing to contradict the session. With account "u1" signed
        // in and a worker linked to "u2", this is false, and require() will not use the session's
        // rights.
        who.sessionIsAccount = uid.isEmpty() || namesAccount(session->linkedAccount, uid);
    }
    if (!who.uid.isEmpty() || !who.workerId.isEmpty())
        state->who = who;

    // What the rights are read from. The session's worker was confirmed
    // above (active, in this company); its link to an account is all the
    // rules read from it again.
    access_rules::Actor actor = state->account;
    actor.empresaId = company.value();
    actor.workerId = who.workerId;
    access_rules::CompanyFacts facts;
    facts.empresaId = company.value();
    // Only the link is passed on: the account's uid when the session is that account's, otherwise
    // an empty text.
    if (!who.workerId.isEmpty())
        facts.sessionWorker = QVariantMap{{QStringLiteral("uid"), who.sessionIsAccount ? uid : QString()}};
    if (state->who) {
        facts.company = docOf(co_await tryGet(FirestorePaths::empresa(company), operation));
        const std::optional<AccountUid> account = state->accountId;
        // An account that the company document already names as owner needs no further reads, and
        // without a company document there is nothing to read rights against. The profile is
        // fetched only when needsProfile asks for it.
        if (facts.company && account && !access_rules::ownerKeyIs(facts.company, uid)) {
            if (access_rules::needsProfile(actor, facts.company))
                facts.profile = docOf(co_await tryGet(FirestorePaths::perfil(*account), operation));
            facts.member = docOf(co_await tryGet(FirestorePaths::member(company, *account), operation));
        }
    }
    state->companyDoc = facts.company;
    state->sources = access_rules::sourcesOf(actor, facts);
    // Must follow sourcesOf, because the assignment above replaces the whole structure.
    state->sources.sessionIsAccount = who.sessionIsAccount;
    co_return Facts(std::move(state));
}

const CompanyId& AccessPolicy::Facts::company() const
{
    return d->company;
}

const std::optional<AccessPolicy::Identity>& AccessPolicy::Facts::identity() const
{
    return d->who;
}

const access_rules::Actor& AccessPolicy::Facts::account() const
{
    return d->account;
}

// Does not throw: with nobody identified it gives default permissions. The result merges both
// sources, so it cannot tell whose right applied; require() can.
CompanyPermissions AccessPolicy::Facts::rights() const
{
    if (!d->who)
        return CompanyPermissions{};
    return d->sources.combined();
}

// Tries the account first, then the session, and returns the actor whose right was used. If only
// the session of worker "w7" holds it, the answer is "worker:w7", even with an account signed in.
// When neither holds it, deny throws, which is why no return follows.
QString AccessPolicy::Facts::require(Right right, const UserText& message) const
{
    if (!d->who)
        deny(message);
    // The identity whose right is used is the one recorded; a session whose
    // worker is not the signed-in account lends it nothing.
    if (d->sources.account.*right)
        return d->who->uid;
    if (d->sources.session.*right && d->who->sessionIsAccount)
        return workerActor(d->who->workerId);
    deny(message);
}

QString AccessPolicy::Facts::requireIdentity(const UserText& message) const
{
    if (!d->who)
        deny(message);
    return d->who->actor();
}

// Needs both a valid account id and the company document's word; a company session without an
// account is not the owner.
bool AccessPolicy::Facts::isOwner() const
{
    return d->accountId && access_rules::ownerKeyIs(d->companyDoc, d->accountId->value());
}

const access_rules::Doc& AccessPolicy::Facts::companyDocument() const
{
    return d->companyDoc;
}

QString AccessPolicy::Facts::requireOwner(const UserText& message) const
{
    if (!isOwner())
        deny(message);
    return d->account.uid;
}

// Two ways to be the worker: the confirmed session has his id, or the signed-in account is the one
// his active document names. The id test comes first and needs no document. An empty uid must be
// ruled out before the last comparison, or it would equal an empty link.
bool AccessPolicy::Facts::isWorkerHimself(const WorkerId& worker, const access_rules::Doc& workerDoc) const
{
    if (!d->who)
        return false;
    if (d->who->workerId == worker.value())
        return true;
    if (d->who->uid.isEmpty())
        return false;
    return access_rules::activeWorker(workerDoc) && access_rules::linkedAccount(workerDoc) == d->who->uid;
}

QCoro::Task<bool> AccessPolicy::Facts::isWorkerHimself(WorkerId worker)
{
    // Only an account's claim needs the worker's document: his own session
    // was confirmed when the facts were gathered.
    if (!d->who || d->who->workerId == worker.value() || d->who->uid.isEmpty())
        co_return isWorkerHimself(worker, std::nullopt);
    auto state = d;  // this copy may go while the read waits
    // The result is kept even when the read failed, so these facts ask the store at most once per
    // worker and later questions get the same answer.
    if (!state->workers.contains(worker.value())) {
        const auto doc = co_await tryGet(FirestorePaths::trabajador(state->company, worker), state->operation);
        state->workers.insert(worker.value(), docOf(doc));
    }
    co_return Facts(state).isWorkerHimself(worker, state->workers.value(worker.value()));
}

// A worker acting on his own behalf needs only an identity; anyone else needs `right`. The shared
// state is copied before the wait and wrapped in new Facts after it, so nothing past that point
// depends on this object still existing.
QCoro::Task<QString> AccessPolicy::Facts::requireSelfOr(WorkerId worker, Right right, UserText message)
{
    auto state = d;
    const bool himself = co_await isWorkerHimself(worker);
    const Facts facts(state);
    co_return himself ? facts.requireIdentity(message) : facts.require(right, message);
}

// Gathers anew for a single question, as the other forms taking a company do. An operation with
// several questions can hold one Facts from in() and avoid repeating the reads. Passing `caller`
// along keeps the asking operation's name in the traces instead of this method's.
QCoro::Task<std::optional<AccessPolicy::Identity>> AccessPolicy::identityIn(CompanyId company,
                                                                            std::source_location caller)
{
    const Facts facts = co_await in(std::move(company), caller);
    co_return facts.identity();
}

QCoro::Task<CompanyPermissions> AccessPolicy::rightsIn(CompanyId company, std::source_location caller)
{
    const Facts facts = co_await in(std::move(company), caller);
    co_return facts.rights();
}

QCoro::Task<QString> AccessPolicy::require(CompanyId company, Right right, UserText message,
                                           std::source_location caller)
{
    const Facts facts = co_await in(std::move(company), caller);
    co_return facts.require(right, message);
}

QCoro::Task<QString> AccessPolicy::requireSelfOr(CompanyId company, WorkerId worker, Right right, UserText message,
                                                 std::source_location caller)
{
    Facts facts = co_await in(std::move(company), caller);
    co_return co_await facts.requireSelfOr(std::move(worker), right, std::move(message));
}

QCoro::Task<QString> AccessPolicy::requireIdentity(CompanyId company, UserText message, std::source_location caller)
{
    const Facts facts = co_await in(std::move(company), caller);
    co_return facts.requireIdentity(message);
}

QCoro::Task<bool> AccessPolicy::isWorkerHimself(CompanyId company, WorkerId worker, std::source_location caller)
{
    Facts facts = co_await in(std::move(company), caller);
    co_return co_await facts.isWorkerHimself(std::move(worker));
}

QCoro::Task<bool> AccessPolicy::isOwner(CompanyId company, std::source_location caller)
{
    const Facts facts = co_await in(std::move(company), caller);
    co_return facts.isOwner();
}

QCoro::Task<QString> AccessPolicy::requireOwner(CompanyId company, UserText message, std::source_location caller)
{
    const Facts facts = co_await in(std::move(company), caller);
    co_return facts.requireOwner(message);
}

// Rests on the account's own profile, with no company involved. A missing or unread profile gives
// false, but one with a field of the wrong kind makes fromMap throw TypeError.
QCoro::Task<bool> AccessPolicy::isSuperAdministrator(std::source_location caller)
{
    const auto uid = accountUid();
    const std::optional<AccountUid> account = uid ? AccountUid::from(*uid) : std::nullopt;
    if (!account)
        co_return false;
    const auto perfil = co_await tryGet(FirestorePaths::perfil(*account), operationOf(caller));
    co_return perfil && perfil->exists() && UserModel::fromMap(*uid, perfil->data()).isSuperAdmin();
}

QCoro::Task<QString> AccessPolicy::requireSuperAdministrator(UserText message, std::source_location caller)
{
    const bool holds = co_await isSuperAdministrator(caller);
    if (!holds)
        deny(message);
    co_return *accountUid();
}

// Lists the keys that stand for one worker, without blanks or repeats: the document id, then the
// linked account, then the signed-in account's own keys when he is asking himself. Id "w7" linked
// to "u1", asked by "u1" with a verified email, gives "w7", "u1" and that email.
QStringList AccessPolicy::workerRecordKeys(const QString& workerDocId, const QVariantMap& workerDoc, bool himself)
{
    // A link of any kind but text counts as none instead of throwing.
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
    // The claim alone is not enough: the document must also name the signed-in account, or a
    // session on a device with someone else's account would add that person's keys.
    if (himself && namesAccount(linked, uid)) {
        add(uid);
        auto* accounts = platform::ServiceLocator::find<platform::AccountService>();
        const auto user = accounts ? accounts->currentUser() : std::nullopt;
        // An unverified address does not prove that the account holds it, so it is left out.
        if (user && user->emailVerified)
            add(user->email);
    }
    return keys;
}

const UserText AccessPolicy::kSinPermiso = &AppTexts::sinPermisoAccion;

// Always throws, so callers can treat the code after a failed check as unreachable.
void AccessPolicy::deny(const UserText& message)
{
    throw AppException(message, kPermissionDenied);
}

// Turns the store's two refusal codes into the same exception as a local denial. For any other
// code it simply returns, and the caller still has the error to deal with.
void AccessPolicy::denyIfRefused(const cloud::StoreError& error)
{
    if (error.code() == QLatin1String(cloud::errc::PermissionDenied)
        || error.code() == QLatin1String("unauthenticated"))
        deny();
}
