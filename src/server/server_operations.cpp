/*
 * Answers two requests that the server performs on a client's behalf, reading and writing the
 * store directly through the engine. A caller asks handles() whether a name belongs here and then
 * passes the request to answer(), which dispatches it. Each operation does its own checking of who
 * is asking before it gives anything out or writes. Refusals are thrown as StoreError, while an
 * activation that finds no matching invitation is an ordinary answer with "activated" false.
 */
#include "server_operations.h"

#include "platform/store/field_value.h"
#include "platform/store/remote_protocol.h"
#include "platform/store/resource_path.h"
#include "platform/store/store_error.h"

#include "platform/clock/clock.h"

#include <QCborArray>
#include <QVariantList>

namespace kvserver {

using cloud::StoreError;
namespace errc = cloud::errc;
namespace remote = cloud::remote;

namespace {

// Attempts of one activation when another commit changed the company in
// between.
constexpr int kActivationAttempts = 3;
// Accounts answered for one address: two already mean it cannot be told
// whose it is.
constexpr qint64 kAccountsPerAddress = 2;

// An address as the program compares them: trimmed, lower case, with "@".
QString normalizedEmail(const QString& email)
{
    // "  X@Y " becomes "x@y". Text without "@" becomes an empty string, which both operations
    // treat as having no address.
    const QString e = email.trimmed().toLower();
    return e.contains(QLatin1Char('@')) ? e : QString();
}

QStringList texts(const QVariantMap& data, const QString& key)
{
    // A missing field, or one that is not a list, gives an empty result, and elements that are not
    // strings are passed over, so malformed data cannot produce a match.
    QStringList out;
    for (const QVariant& v : data.value(key).toList())
        if (v.typeId() == QMetaType::QString)
            out.append(v.toString().trimmed());
    return out;
}

[[noreturn]] void refuse(const QString& why)
{
    // Always throws, and [[noreturn]] says so; callers rely on it and go on without a return after
    // a failed check.
    throw StoreError(QString::fromLatin1(errc::PermissionDenied), why);
}

}  // namespace

// Must list the same names as answer() can dispatch; a new operation has to be added in both
// places.
bool ServerOperations::handles(const QString& op)
{
    return op == QLatin1String("activatePendingWorkerSupervisor") || op == QLatin1String("findAccountsByEmail");
}

// The parameters are taken by value because this is a coroutine: it may be suspended while the
// caller's own objects go away. Every name other than the first falls through to
// findAccountsByEmail, so handles() has to be asked beforehand.
QCoro::Task<QCborMap> ServerOperations::answer(QString op, QCborMap request, ServerIdentity who)
{
    if (op == QLatin1String("activatePendingWorkerSupervisor")) {
        QCborMap out = co_await activatePendingWorkerSupervisor(std::move(request), std::move(who));
        co_return out;
    }
    QCborMap out = co_await findAccountsByEmail(std::move(request), std::move(who));
    co_return out;
}

QCoro::Task<QCborMap> ServerOperations::activatePendingWorkerSupervisor(QCborMap request, ServerIdentity who)
{
    const QString empresaId = remote::requireId(request, QLatin1StringView("empresaId"));
    const QString workerId = remote::requireId(request, QLatin1StringView("workerId"));
    // The invitation names an address: only the account that proved it owns
    // that address takes it up.
    const QString uid = who.uid.trimmed();
    const QString email = normalizedEmail(who.email);
    if (uid.isEmpty() || !who.emailVerified || email.isEmpty())
        refuse(QStringLiteral("Solo una cuenta con el correo verificado"));
    const QString companyPath = QStringLiteral("empresas/") + empresaId;
    const QString workerPath = companyPath + QStringLiteral("/trabajadores/") + workerId;
    QCborMap out;
    out.insert(QLatin1StringView("activated"), false);
    // Each round reads both documents again and repeats all the checks, because a commit that was
    // aborted means that the earlier findings may no longer hold.
    for (int attempt = 0; attempt < kActivationAttempts; ++attempt) {
        const std::optional<cloud::StoredDocument> company = co_await engine_.get(companyPath);
        const std::optional<cloud::StoredDocument> worker = co_await engine_.get(workerPath);
        // Version 0 is treated like a document that does not exist. The caller gets "activated"
        // false, without learning which of the two was absent.
        if (!company || company->version == 0 || !worker || worker->version == 0)
            co_return out;
        // Only a stored boolean false counts as inactive. A worker whose field is absent or of
        // another type goes on.
        const QVariant activo = worker->data.value(QStringLiteral("activo"));
        if (activo.typeId() == QMetaType::Bool && !activo.toBool())
            co_return out;
        // The worker the invitation is for: his document names this account,
        // by its uid or by the invited address; never another's worker.
        const QString linked = worker->data.value(QStringLiteral("uid")).toString().trimmed().toLower();
        // The linked value was lowered, so the uid is lowered for the comparison as well; email
        // already is. The empty case is tested first, so a worker linked to nobody is never taken
        // up.
        if (linked.isEmpty() || (linked != uid.toLower() && linked != email))
            co_return out;
        // Either list is enough: the worker's id among the pending ids, or the caller's address
        // among the pending addresses. Once both entries are gone, a repeated call ends below with
        // "activated" false.
        const bool byWorker = texts(company->data, QStringLiteral("pendingAdminWorkerIds")).contains(workerId);
        QVariantList invitedAs;
        for (const QString& pending : texts(company->data, QStringLiteral("pendingAdminEmails")))
            if (normalizedEmail(pending) == email && !invitedAs.contains(pending))
                invitedAs.append(pending);
        if (!byWorker && invitedAs.isEmpty())
            co_return out;
        // Entries are collected in the letter case they were listed in. With "X@Y" pending for
        // "x@y", the removal is given both "X@Y" and "x@y".
        if (!invitedAs.contains(email))
            invitedAs.append(email);
        cloud::WriteOp w;
        w.kind = cloud::WriteOp::Kind::Merge;
        w.path = companyPath;
        const QVariantList self{workerId};
        // Granting access and clearing the invitation travel in one write, so neither can be
        // stored without the other.
        w.data.insert(QStringLiteral("adminWorkerIds"), cloud::FieldValue::arrayUnion(self));
        w.data.insert(QStringLiteral("pendingAdminWorkerIds"), cloud::FieldValue::arrayRemove(self));
        w.data.insert(QStringLiteral("pendingAdminEmails"), cloud::FieldValue::arrayRemove(invitedAs));
        QList<cloud::WriteOp> writes;
        writes.append(w);
        QList<cloud::ReadVersion> reads;
        // The worker is not written, yet his version is sent too: if he is deactivated or linked
        // to another account after the reads, the commit must abort instead of granting access on
        // old data.
        reads.append(cloud::ReadVersion{companyPath, company->version});
        reads.append(cloud::ReadVersion{workerPath, worker->version});
        const qint64 now = platform::Clock::current().nowMicros();
        try {
            const PgDocumentEngine::CommitResult committed =
                co_await engine_.commit(QByteArray(), std::move(writes), std::move(reads), now);
            // The rules object is told of the committed documents before the answer goes out, and
            // only when the commit has succeeded.
            rules_.written(committed.documents);
        } catch (const StoreError& e) {
            if (e.code() == QLatin1String(errc::Aborted))
                continue;  // changed meanwhile: judged again on what is stored now
            throw;
        }
        out.insert(QLatin1StringView("activated"), true);
        co_return out;
    }
    // Reached only after three aborted commits, since all other paths return or throw. It is an
    // error and not "activated" false because nothing was decided about the invitation.
    throw StoreError(QString::fromLatin1(errc::Aborted), QStringLiteral("La empresa cambió mientras tanto"));
}

QCoro::Task<QCborMap> ServerOperations::findAccountsByEmail(QCborMap request, ServerIdentity who)
{
    const QString empresaId = remote::requireId(request, QLatin1StringView("empresaId"));
    const QString email = normalizedEmail(remote::requireText(request, QLatin1StringView("email")));
    // Whose account an address is: only for someone choosing the company's
    // supervisors, and only the uids, never the profiles.
    if (who.uid.trimmed().isEmpty())
        throw StoreError(QStringLiteral("unauthenticated"), QStringLiteral("Usuario no autenticado"));
    // Rights are looked up for the company named in the request and checked before any search, so
    // a caller without them learns nothing about the address.
    const CompanyPermissions rights = co_await rules_.rightsIn(who, empresaId);
    if (!rights.canManageAdmins)
        refuse(QStringLiteral("Sin permiso para gestionar administradores"));
    QCborArray uids;
    // Text that is no address skips the query and yields an empty list, the same answer as for an
    // address nobody has.
    if (!email.isEmpty()) {
        cloud::QuerySpec query;
        query.collectionId = QStringLiteral("perfil");
        // Searches the "perfil" collections of all users at once, as the uid is what is being
        // looked for.
        query.collectionGroup = true;
        // Only the verified key: a stored "email" may be anything someone typed.
        cloud::FieldFilter byAddress;
        byAddress.field = QStringLiteral("emailLowercase");
        byAddress.value = email;
        query.filters.append(byAddress);
        query.limit = kAccountsPerAddress;
        const QList<cloud::StoredDocument> found = co_await engine_.query(query);
        for (const cloud::StoredDocument& profile : found) {
            // users/{uid}/perfil/data
            const QStringList segments = profile.path.split(QLatin1Char('/'));
            // The group search may also match a "perfil" collection elsewhere in the store, so the
            // shape of the path is checked. "users/U1/perfil/data" has four segments and yields
            // "U1"; several profile documents of one user yield the uid once.
            if (segments.size() == 4 && segments[0] == QLatin1String("users") && !uids.contains(segments[1]))
                uids.append(segments[1]);
        }
    }
    QCborMap out;
    out.insert(QLatin1StringView("uids"), uids);
    co_return out;
}

}  // namespace kvserver
