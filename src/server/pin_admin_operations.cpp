/*
 * Serves the worker requests that need more than a plain document write: clearing PIN attempts,
 * creating a worker with a PIN, finding the companies a worker can switch to, and setting his
 * photo in several companies at once. A request comes in as a CBOR map with the caller's identity,
 * is routed by its operation name, and leaves as a CBOR map or as a thrown StoreError. The
 * operations that write check the request and the caller's rights before they touch anything
 * through engine_, and those that write worker documents then report the committed ones to rules_.
 * A separate check on ordinary commits keeps devices from writing PINs by themselves.
 */
#include "pin_admin_operations.h"

#include "auth_work.h"
#include "server_auth.h"

#include "services/access_rules.h"
#include "services/pin_hasher.h"

#include "errors/app_exception.h"
#include "platform/clock/clock.h"
#include "platform/store/remote_protocol.h"
#include "platform/store/resource_path.h"
#include "platform/store/store_error.h"
#include "platform/store/store_values.h"

#include <QCborArray>

#include <algorithm>
#include <functional>

namespace kvserver {

using cloud::StoredDocument;
using cloud::StoreError;
using cloud::WriteOp;
namespace errc = cloud::errc;
namespace remote = cloud::remote;

namespace {
namespace pin_admin_detail {

// Deletes of one unlock per commit, well under a commit's limit.
constexpr int kUnlockBatch = 400;
// A worker's copies whose photo changes at once: far more companies than
// anyone works in.
constexpr qsizetype kMaxPhotoCopies = 100;

// Throws instead of returning, so the lines after a failed check may rely on what was checked. The
// text is either a short code such as not-the-worker or a Spanish sentence.
[[noreturn]] void refused(const QString& why)
{
    throw StoreError(QString::fromLatin1(errc::PermissionDenied), why);
}

// The id goes into the path as it is. One holding a slash would name a document at another depth,
// so ids read from stored data pass through addIds first, which drops them.
QString companyPath(const QString& empresaId)
{
    return QStringLiteral("empresas/") + empresaId;
}

QString workerDocPath(const QString& empresaId, const QString& workerId)
{
    return companyPath(empresaId) + QStringLiteral("/trabajadores/") + workerId;
}

// A missing field and one of another type both give an empty string, so callers test only for
// empty. A stored number 12 gives empty, not "12".
QString textOf(const StoredDocument& doc, const QString& key)
{
    const QVariant v = doc.data.value(key);
    return v.typeId() == QMetaType::QString ? v.toString().trimmed() : QString();
}

// Entries that are blank or not text are dropped and the rest trimmed: [" a ", 5, ""] gives ["a"].
// Duplicates stay; addIds removes them where that matters.
QStringList textsOf(const StoredDocument& doc, const QString& key)
{
    QStringList out;
    for (const QVariant& v : doc.data.value(key).toList())
        if (v.typeId() == QMetaType::QString && !v.toString().trimmed().isEmpty())
            out.append(v.toString().trimmed());
    return out;
}

// Whether a worker document's "uid" names the identity's account: its uid,
// or the address its sign-in verified.
bool namesAccount(const ServerIdentity& who, const QString& named)
{
    // Without this guard a worker document with no uid would match an identity that has no
    // account, since both sides would be empty.
    if (named.isEmpty() || who.uid.isEmpty())
        return false;
    // Both comparisons are exact, letter case included. Only the identity's address is trimmed
    // here, because textOf has already trimmed the stored name.
    return named == who.uid || (who.emailVerified && !who.email.trimmed().isEmpty() && named == who.email.trimmed());
}

// Only an explicit false makes a worker inactive; a missing field or another type counts as
// active. The query in workersNamed is stricter and asks for a stored true.
bool isActive(const StoredDocument& worker)
{
    const QVariant activo = worker.data.value(QStringLiteral("activo"));
    return !(activo.typeId() == QMetaType::Bool && !activo.toBool());
}

// Keeps the order in which ids were first found and skips empty ones, repeats and ids with a
// slash. It also serves for the list of lookup keys in workerCompanies.
void addIds(QStringList& ids, const QStringList& more)
{
    for (const QString& id : more)
        if (!id.isEmpty() && !ids.contains(id) && !id.contains(QLatin1Char('/')))
            ids.append(id);
}

// Fields of a company document that can name an owner's account. They are both read from a company
// and used as query fields, so a change here affects both directions.
const char* const kOwnerKeys[] = {"ownerUid", "superAdminUid", "legacySuperAdminUid"};
// Fields of a user's profile that each hold a list of company ids.
const char* const kProfileCompanyLists[] = {"empresasAdmin", "empresasTrabajo", "membershipCompanyIds"};

// Empty fields are left out, so two companies that name no owner do not look as if they shared
// one.
QStringList ownersOf(const StoredDocument& company)
{
    QStringList out;
    for (const char* key : kOwnerKeys) {
        const QString uid = textOf(company, QString::fromLatin1(key));
        if (!uid.isEmpty() && !out.contains(uid))
            out.append(uid);
    }
    return out;
}

// Whether `doc`, a worker document of `empresaId`, is the identity's own:
// his PIN session there, or the account it names (by uid, or by the
// address the account verified).
bool namesIdentity(const ServerIdentity& who, const QString& empresaId, const StoredDocument& doc)
{
    // Sections count from 0: in empresas/E/trabajadores/W, section 3 is W.
    const QString id = doc.path.section(QLatin1Char('/'), 3, 3);
    // A PIN session counts only in its own company. The same worker id in another company proves
    // nothing here, and the document's uid has to decide.
    if (!who.workerId.isEmpty() && who.empresaId == empresaId && who.workerId == id)
        return true;
    return !who.uid.isEmpty() && namesAccount(who, textOf(doc, QStringLiteral("uid")));
}

// Finds one active worker document of this company whose uid field holds the key. The key need not
// be a uid: the caller also tries an address and a worker id.
cloud::QuerySpec workersNamed(const QString& empresaId, const QString& key)
{
    cloud::QuerySpec query;
    query.parentPath = companyPath(empresaId);
    query.collectionId = QStringLiteral("trabajadores");
    query.filters.append(cloud::FieldFilter{QStringLiteral("uid"), cloud::FilterOp::Equal, key});
    query.filters.append(cloud::FieldFilter{QStringLiteral("activo"), cloud::FilterOp::Equal, true});
    query.limit = 1;
    return query;
}

cloud::QuerySpec companiesWhere(const QString& field, const QString& value)
{
    cloud::QuerySpec query;
    query.collectionId = QStringLiteral("empresas");
    query.filters.append(cloud::FieldFilter{field, cloud::FilterOp::Equal, value});
    return query;
}

}  // namespace pin_admin_detail
}  // namespace

using namespace pin_admin_detail;

// Has to name the same operations as answer, which does not reject an unknown name itself.
bool PinAdminOperations::handles(const QString& op)
{
    return op == QLatin1String("pinUnlock") || op == QLatin1String("createWorker")
           || op == QLatin1String("workerCompanies") || op == QLatin1String("workerPhoto");
}

// The arguments are taken by value because the coroutine can be suspended while its caller's own
// variables are gone.
QCoro::Task<QCborMap> PinAdminOperations::answer(QString op, QCborMap request, ServerIdentity who)
{
    if (op == QLatin1String("pinUnlock")) {
        QCborMap out = co_await pinUnlock(std::move(request), std::move(who));
        co_return out;
    }
    if (op == QLatin1String("createWorker")) {
        QCborMap out = co_await createWorker(std::move(request), std::move(who));
        co_return out;
    }
    if (op == QLatin1String("workerPhoto")) {
        QCborMap out = co_await workerPhoto(std::move(request), std::move(who));
        co_return out;
    }
    // Whatever matched no name above ends here, so answer must be called only for names that
    // handles accepts.
    QCborMap out = co_await workerCompanies(std::move(request), std::move(who));
    co_return out;
}

void PinAdminOperations::refuseDirectPinWrites(const QList<WriteOp>& writes)
{
    for (const WriteOp& w : writes) {
        // A delete brings no PIN, and a field called pin in any other kind of document is not
        // restricted.
        if (w.kind == WriteOp::Kind::Delete || !ServerAuth::isWorkerDocument(w.path))
            continue;
        for (auto it = w.data.cbegin(); it != w.data.cend(); ++it) {
            // Catches the field itself and paths below it: "pin" and "pin.hash" are looked at,
            // "pinned" is not.
            if (it.key() != QLatin1String("pin") && !it.key().startsWith(QLatin1String("pin.")))
                continue;
            // A reference stands for a PIN the server already holds; anything
            // else would be a PIN (or a hash) the device made.
            const QVariant& value = it.value();
            // Values that are not text are refused too, so a map or a number cannot take the place
            // of the reference.
            if (value.typeId() != QMetaType::QString || !value.toString().startsWith(ServerAuth::kPinReferencePrefix))
                refused(QStringLiteral("pin-write-refused"));
        }
    }
}

QCoro::Task<QCborMap> PinAdminOperations::pinUnlock(QCborMap request, ServerIdentity who)
{
    const QString empresaId = remote::requireId(request, QLatin1StringView("empresaId"));
    const QString workerId = remote::requireId(request, QLatin1StringView("workerId"));
    const CompanyPermissions rights = co_await rules_.rightsIn(who, empresaId);
    // Asked before the query, so a caller without the right does not learn whether there are
    // entries.
    if (!rights.canEditWorkers)
        refused(QStringLiteral("Sin permiso para desbloquear el PIN"));
    cloud::QuerySpec query;
    query.parentPath = companyPath(empresaId);
    query.collectionId = QStringLiteral("pin_attempts");
    query.filters.append(cloud::FieldFilter{QStringLiteral("workerId"), cloud::FilterOp::Equal, workerId});
    const QList<StoredDocument> entries = co_await engine_.query(query);
    // 900 entries make three commits of 400, 400 and 100. If a later one fails, the earlier
    // deletes stay done, and a repeated request queries again and finds only the rest. Without
    // entries nothing is committed and the answer is 0.
    for (qsizetype from = 0; from < entries.size(); from += kUnlockBatch) {
        QList<WriteOp> deletes;
        for (qsizetype i = from; i < std::min<qsizetype>(entries.size(), from + kUnlockBatch); ++i) {
            WriteOp remove;
            remove.kind = WriteOp::Kind::Delete;
            remove.path = entries[i].path;
            deletes.append(remove);
        }
        co_await engine_.commit(QByteArray(), std::move(deletes), {}, platform::Clock::current().nowMicros());
    }
    QCborMap out;
    out.insert(QLatin1StringView("cleared"), qint64(entries.size()));
    co_return out;
}

QCoro::Task<QCborMap> PinAdminOperations::createWorker(QCborMap request, ServerIdentity who)
{
    const QString empresaId = remote::requireId(request, QLatin1StringView("empresaId"));
    // Trimmed before it is validated and hashed, so blanks around the PIN never become part of it.
    const QString pin = remote::requireText(request, QLatin1StringView("pin")).trimmed();
    WriteOp write = remote::decodeWrite(request.value(QLatin1StringView("write")));
    // The rights are asked for empresaId but the write goes to write.path, so the two must name
    // the same company. Otherwise the right to create workers in one company would serve for
    // another.
    if (write.kind != WriteOp::Kind::Create || !ServerAuth::isWorkerDocument(write.path)
        || write.path.section(QLatin1Char('/'), 1, 1) != empresaId)
        throw StoreError(QString::fromLatin1(errc::InvalidArgument), QStringLiteral("worker-write-expected"));
    // The worker id is taken from the write's path, not from a field read with requireId, so it
    // needs its own check.
    cloud::paths::checkSegment(write.path.section(QLatin1Char('/'), 3, 3));
    // The PIN has its own request field. One inside the document would be silently replaced by the
    // hash inserted further down.
    if (write.data.contains(QStringLiteral("pin")))
        throw StoreError(QString::fromLatin1(errc::InvalidArgument), QStringLiteral("pin-in-document"));
    // The validator returns a message that is empty for an acceptable PIN and otherwise gives its
    // text for a language, here Spanish.
    if (const UserText error = PinHasher::validationError(pin))
        throw StoreError(QString::fromLatin1(errc::InvalidArgument), error(QStringLiteral("es")));
    const CompanyPermissions rights = co_await rules_.rightsIn(who, empresaId);
    if (!rights.canCreateWorkers)
        refused(QStringLiteral("Sin permiso para crear trabajadores"));
    // Hashing is handed to offThread so that it does not hold up this thread, and only after the
    // rights check, so a refused request costs no hash. The closure holds its own copy of the PIN.
    std::function<QString()> hashing = [pin] { return PinHasher::hash(pin); };
    const QString hash = co_await offThread(hashing);
    write.data.insert(QStringLiteral("pin"), hash);
    QList<WriteOp> writes{write};
    // One time for both the rule check and the commit, so the rules judge the write at the moment
    // it is recorded with.
    const qint64 now = platform::Clock::current().nowMicros();
    // Everything else in the document is judged as the client's own create.
    if (enforcing_)
        co_await rules_.checkCommit(who, writes, now);
    const PgDocumentEngine::CommitResult committed = co_await engine_.commit(QByteArray(), std::move(writes), {}, now);
    // Called only once the commit has succeeded, so rules_ hears of documents that are really
    // stored.
    rules_.written(committed.documents);
    co_return QCborMap();
}

// Works in two phases: it first gathers candidate ids, then judges each one as actual (where he is
// now), copia (he has a document there) or crear (one could be made). Being a candidate proves
// nothing, and an id without a verdict is left out of the answer.
QCoro::Task<QCborMap> PinAdminOperations::workerCompanies(QCborMap request, ServerIdentity who)
{
    const QString origen = remote::requireId(request, QLatin1StringView("empresaId"));
    const QString workerId = remote::requireId(request, QLatin1StringView("workerId"));
    // Only the worker himself, in the company he works in now.
    const std::optional<StoredDocument> source = co_await engine_.get(workerDocPath(origen, workerId));
    // Version 0 stands for a document that does not exist, so it is refused like a missing one.
    if (!source || source->version == 0 || !namesIdentity(who, origen, *source))
        refused(QStringLiteral("not-the-worker"));
    const QString named = textOf(*source, QStringLiteral("uid"));
    // The account a new worker document elsewhere would be made for.
    const QString account = !who.uid.isEmpty() && namesAccount(who, named) ? who.uid : QString();

    // One company asked about is judged alone, wherever it was found.
    const QCborValue target = request.value(QLatin1StringView("targetEmpresaId"));
    // The mere presence of the field selects this mode; a present but unusable value goes to
    // requireId and does not fall back to the full search.
    const bool oneTarget = !target.isUndefined();
    QStringList ids;
    if (oneTarget)
        ids.append(remote::requireId(request, QLatin1StringView("targetEmpresaId")));
    else
        ids.append(origen);
    if (!oneTarget)
        addIds(ids, textsOf(*source, QStringLiteral("empresasAsignadas")));
    if (!oneTarget && !account.isEmpty()) {
        const std::optional<StoredDocument> profile =
            co_await engine_.get(QStringLiteral("users/%1/perfil/data").arg(account));
        if (profile && profile->version != 0)
            for (const char* key : kProfileCompanyLists)
                addIds(ids, textsOf(*profile, QString::fromLatin1(key)));
        // A collection group query reaches the members collections under any parent, so the path
        // prefix is tested before section 1 is taken as a company id.
        cloud::QuerySpec members;
        members.collectionId = QStringLiteral("members");
        members.collectionGroup = true;
        members.filters.append(cloud::FieldFilter{QStringLiteral("uid"), cloud::FilterOp::Equal, account});
        const QList<StoredDocument> memberships = co_await engine_.query(members);
        for (const StoredDocument& m : memberships)
            if (m.path.startsWith(QLatin1String("empresas/")))
                addIds(ids, {m.path.section(QLatin1Char('/'), 1, 1)});
        // One query for each field, since a company may name the account in any one of them.
        for (const char* key : kOwnerKeys) {
            const QList<StoredDocument> owned =
                co_await engine_.query(companiesWhere(QString::fromLatin1(key), account));
            for (const StoredDocument& c : owned)
                addIds(ids, {c.path.section(QLatin1Char('/'), 1, 1)});
        }
    }
    // The companies of the owners of those found so far.
    QStringList superAdmins;
    // The owners are collected completely before ids grows, so the list is not changed while it is
    // walked. The widening goes one step only: companies added below are not searched for further
    // owners.
    for (const QString& id : oneTarget ? QStringList() : ids) {
        const std::optional<StoredDocument> company = co_await engine_.get(companyPath(id));
        const QString uid = company ? textOf(*company, QStringLiteral("superAdminUid")) : QString();
        if (!uid.isEmpty() && !superAdmins.contains(uid))
            superAdmins.append(uid);
    }
    for (const QString& uid : superAdmins) {
        const QList<StoredDocument> same = co_await engine_.query(companiesWhere(QStringLiteral("superAdminUid"), uid));
        for (const StoredDocument& c : same)
            addIds(ids, {c.path.section(QLatin1Char('/'), 1, 1)});
    }

    // Read once for the comparison with each candidate. If the company is missing the list is
    // empty, and no candidate can share an owner with it.
    const std::optional<StoredDocument> sourceCompany = co_await engine_.get(companyPath(origen));
    const QStringList sourceOwners = sourceCompany ? ownersOf(*sourceCompany) : QStringList();
    QList<QCborMap> reachable;
    for (const QString& id : ids) {
        const std::optional<StoredDocument> company = co_await engine_.get(companyPath(id));
        if (!company || company->version == 0)
            continue;
        QString reach;
        if (id == origen) {
            reach = QStringLiteral("actual");
        } else {
            // His document there: by his id (an active one first), else the
            // first active one naming him.
            std::optional<StoredDocument> there = co_await engine_.get(workerDocPath(id, workerId));
            if (there && there->version == 0)
                there.reset();
            // An inactive document under his id does not end the search, as he may have an active
            // one under another id. If no key finds one, the inactive document is kept and judged
            // below.
            if (!there || !isActive(*there)) {
                QStringList keys;
                // The order is the preference: the name in his present document, his uid, his
                // verified address, then his worker id. Empty and repeated keys drop out, and the
                // first hit ends the search.
                addIds(keys, {named, who.uid, who.emailVerified ? who.email.trimmed() : QString(), workerId});
                for (const QString& key : keys) {
                    const QList<StoredDocument> hits = co_await engine_.query(workersNamed(id, key));
                    if (!hits.isEmpty()) {
                        there = hits.first();
                        break;
                    }
                }
            }
            if (there) {
                // The same person when both copies name each other's company.
                const bool linked = there->path.section(QLatin1Char('/'), 3, 3) == workerId
                                    && textsOf(*source, QStringLiteral("empresasAsignadas")).contains(id)
                                    && textsOf(*there, QStringLiteral("empresasAsignadas")).contains(origen);
                // If neither holds, reach stays empty. Since a document was found, crear is not
                // considered either, so no second one is offered beside it.
                if (namesIdentity(who, id, *there) || linked)
                    reach = QStringLiteral("copia");
            } else if (!account.isEmpty()) {
                const CompanyPermissions rights = co_await rules_.rightsIn(who, id);
                const QStringList owners = ownersOf(*company);
                const bool sameOwner = std::any_of(owners.cbegin(), owners.cend(),
                                                   [&](const QString& uid) { return sourceOwners.contains(uid); });
                // Either the account may create workers there itself, or the company has an owner
                // in common with the present one: if both name u1 in any owner field, that
                // suffices.
                if (rights.canCreateWorkers || sameOwner)
                    reach = QStringLiteral("crear");
            }
        }
        if (reach.isEmpty())
            continue;
        // What the switch shows of a company, never the rest of its document.
        QCborMap entry;
        entry.insert(QLatin1StringView("empresaId"), id);
        entry.insert(QLatin1StringView("nombre"), textOf(*company, QStringLiteral("nombre")));
        entry.insert(QLatin1StringView("codigo"), textOf(*company, QStringLiteral("codigo")));
        entry.insert(QLatin1StringView("reach"), reach);
        // The categories are needed only where a new worker document would be made, so the other
        // companies cost no extra query.
        if (reach == QLatin1String("crear")) {
            cloud::QuerySpec categories;
            categories.parentPath = companyPath(id);
            categories.collectionId = QStringLiteral("categorias");
            const QList<StoredDocument> found = co_await engine_.query(categories);
            QCborArray list;
            for (const StoredDocument& c : found) {
                const QString nombre = textOf(c, QStringLiteral("nombre"));
                // A category without a name could not be shown for choosing, so it is skipped.
                if (nombre.isEmpty())
                    continue;
                QCborMap category;
                category.insert(QLatin1StringView("id"), c.path.section(QLatin1Char('/'), 3, 3));
                category.insert(QLatin1StringView("nombre"), nombre);
                list.append(category);
            }
            entry.insert(QLatin1StringView("categories"), list);
        }
        reachable.append(entry);
    }
    // Sorts by lower-cased name, and companies with equal names stay in the order they were found.
    // Letters compare by their code units, so "Álamo" comes after "Zeta".
    std::stable_sort(reachable.begin(), reachable.end(), [](const QCborMap& a, const QCborMap& b) {
        return a.value(QLatin1StringView("nombre")).toString().toLower()
               < b.value(QLatin1StringView("nombre")).toString().toLower();
    });
    QCborArray companies;
    for (const QCborMap& entry : reachable)
        companies.append(entry);
    QCborMap out;
    out.insert(QLatin1StringView("companies"), companies);
    co_return out;
}

QCoro::Task<QCborMap> PinAdminOperations::workerPhoto(QCborMap request, ServerIdentity who)
{
    const QString empresaId = remote::requireId(request, QLatin1StringView("empresaId"));
    const QString workerId = remote::requireId(request, QLatin1StringView("workerId"));
    const QCborValue url = request.value(QLatin1StringView("url"));
    // A request without url is refused as well: removing the photo takes an explicit null, so a
    // forgotten field cannot remove it.
    if (!url.isNull() && !url.isString())
        throw StoreError(QString::fromLatin1(errc::InvalidArgument), QStringLiteral("url is text or null"));
    const QCborValue asked = request.value(QLatin1StringView("copies"));
    if (!asked.isUndefined() && !asked.isArray())
        throw StoreError(QString::fromLatin1(errc::InvalidArgument), QStringLiteral("copies is a list"));
    // An absent list counts as empty and means only his own company. The size is tested before the
    // loop below, because each copy costs at least one read.
    if (asked.toArray().size() > kMaxPhotoCopies)
        throw StoreError(QString::fromLatin1(errc::InvalidArgument), QStringLiteral("too many copies"));
    if (!co_await rules_.isWorkerHimself(who, empresaId, workerId))
        refused(QStringLiteral("not-the-worker"));
    const std::optional<StoredDocument> own = co_await engine_.get(workerDocPath(empresaId, workerId));
    // The document is needed beyond this check, because its data is compared with each copy below.
    if (!own)
        refused(QStringLiteral("not-the-worker"));
    // Each other copy is his by his session or account there, or because
    // both copies name each other's company; one that is not refuses all.
    QStringList companies{empresaId};
    for (const QCborValue& v : asked.toArray()) {
        const QString other = v.toString();
        // toString gives an empty string for a value that is not text, so the type is tested
        // before the id is used.
        if (!v.isString())
            throw StoreError(QString::fromLatin1(errc::InvalidArgument), QStringLiteral("copies names a company"));
        cloud::paths::checkSegment(other);
        // Skips repeats and his own company, so each document gets exactly one update in the
        // commit.
        if (companies.contains(other))
            continue;
        const std::optional<StoredDocument> copy = co_await engine_.get(workerDocPath(other, workerId));
        if (!copy)
            refused(QStringLiteral("not-the-worker"));
        // The link is tested first because it needs only the two documents already read; the rules
        // are asked only when it fails.
        const bool linked = access_rules::copiesLinked(empresaId, own->data, other, copy->data);
        if (!linked && !co_await rules_.isWorkerHimself(who, other, workerId))
            refused(QStringLiteral("not-the-worker"));
        companies.append(other);
    }
    // A removed photo leaves no file behind in the company he acts in.
    if (url.isNull()) {
        // Takes all files listed for this worker, not just the one his photo field names. Setting
        // a new url removes no file.
        const QStringList files =
            co_await engine_.listFiles(QStringLiteral("trabajadores/%1/%2").arg(empresaId, workerId));
        for (const QString& file : files)
            co_await engine_.removeFile(file);
    }
    // All copies go into one commit instead of one for each company. With the limit above that is
    // at most 101 updates: 100 copies and his own document.
    QList<WriteOp> writes;
    for (const QString& e : companies) {
        WriteOp update;
        update.kind = WriteOp::Kind::Update;
        update.path = workerDocPath(e, workerId);
        // Removing the photo stores a null in the field, and the update's data names no other
        // field.
        update.data.insert(QStringLiteral("fotoUrl"), url.isNull() ? cloud::nullValue() : QVariant(url.toString()));
        writes.append(update);
    }
    const PgDocumentEngine::CommitResult committed =
        co_await engine_.commit(QByteArray(), std::move(writes), {}, platform::Clock::current().nowMicros());
    rules_.written(committed.documents);
    QCborMap out;
    // Counts his own document too, so a request without copies answers 1.
    out.insert(QLatin1StringView("copies"), qint64(companies.size()));
    co_return out;
}

}  // namespace kvserver
