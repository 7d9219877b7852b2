/*
 * Answers requests that grant or take away the administration of a company or a membership in it,
 * and looks up account profiles for those who may manage them. answer picks the operation by name;
 * each one checks the ids it was given, passes requireManager and then works on documents through
 * the engine. The four changes end in commit, with the company-side write first, because only the
 * leading writes are judged by the rules as the caller's own. Promotion and demotion also commit
 * against the versions they read, and start over when those have changed.
 */
#include "admin_operations.h"

#include "services/admin_grants.h"

#include "platform/clock/clock.h"
#include "platform/store/field_value.h"
#include "platform/store/remote_protocol.h"
#include "platform/store/resource_path.h"
#include "platform/store/store_error.h"

#include <QCborArray>
#include <QVariantList>

#include <algorithm>

namespace kvserver {

using cloud::StoredDocument;
using cloud::StoreError;
using cloud::WriteOp;
namespace errc = cloud::errc;
namespace remote = cloud::remote;

namespace {
namespace admin_detail {

// Attempts of one change when another commit changed the documents it read.
constexpr int kAdminAttempts = 3;
// Profiles answered for one address at most: the program asks for two, to
// tell whether the address is one account's.
constexpr qint64 kProfilesPerAddress = 10;

// An optional text of the request: absent, or a string.
QString optionalText(const QCborMap& request, QLatin1StringView key)
{
    const QCborValue v = request.value(key);
    // Absent and null both give an empty string, so callers need only isEmpty. A value of another
    // type is refused with the key as the message, so a number is not quietly taken for a missing
    // text.
    if (v.isUndefined() || v.isNull())
        return QString();
    if (!v.isString())
        throw StoreError(QString::fromLatin1(errc::InvalidArgument), QString::fromLatin1(key));
    return v.toString().trimmed();
}

// A given id must pass as a single path segment, since accountProfiles builds a document path from
// it; an absent or blank one comes back empty and skips the check.
QString optionalId(const QCborMap& request, QLatin1StringView key)
{
    const QString id = optionalText(request, key);
    if (!id.isEmpty())
        cloud::paths::checkSegment(id);
    return id;
}

QString lowerEmail(const QString& email)
{
    // " A@B " becomes "a@b"; text without an @ becomes empty, which the callers treat as no
    // address given.
    const QString e = email.trimmed().toLower();
    return e.contains(QLatin1Char('@')) ? e : QString();
}

bool isStored(const std::optional<StoredDocument>& doc)
{
    // Version 0 stands for a document that is not there, so a filled optional alone does not prove
    // that one is stored.
    return doc && doc->version != 0;
}

QString empresaPath(const QString& empresaId)
{
    return QStringLiteral("empresas/") + empresaId;
}

QString perfilPath(const QString& uid)
{
    return QStringLiteral("users/") + uid + QStringLiteral("/perfil/data");
}

// Sent as an operation on the stored array, not as a whole new list, so the caller need not read
// the list first. removalOf is its counterpart.
QVariant unionOf(const QString& value)
{
    return cloud::FieldValue::arrayUnion(QVariantList{value});
}

QVariant removalOf(const QString& value)
{
    return cloud::FieldValue::arrayRemove(QVariantList{value});
}

WriteOp mergeInto(const QString& path, QVariantMap data)
{
    WriteOp w;
    w.kind = WriteOp::Kind::Merge;
    w.path = path;
    w.data = std::move(data);
    return w;
}

// What is answered of a profile: whose it is, its name and its address.
QCborMap profileEntry(const QString& uid, const std::optional<StoredDocument>& profile)
{
    // The profile must hold a document, as it is read below without a check; both calls in
    // accountProfiles see to that.
    QCborMap entry;
    entry.insert(QLatin1StringView("uid"), uid);
    // The photo's address is no secret: the file is readable by every
    // signed-in identity, as it stands beside the person's name.
    for (const char* key : {"email", "nombre", "fotoUrl"}) {
        const QVariant v = profile->data.value(QString::fromLatin1(key));
        // A field that is missing or not text is left out of the entry, not sent empty.
        if (v.typeId() == QMetaType::QString)
            entry.insert(QLatin1StringView(key), v.toString());
    }
    return entry;
}

}  // namespace admin_detail
}  // namespace

using namespace admin_detail;

// To be asked before answer, whose last branch takes any name it does not know as accountProfiles;
// an operation added here needs its own branch there.
bool AdminOperations::handles(const QString& op)
{
    return op == QLatin1String("promoteToAdmin") || op == QLatin1String("demoteFromAdmin")
           || op == QLatin1String("saveSuperUserMembership") || op == QLatin1String("removeSuperUserMembership")
           || op == QLatin1String("accountProfiles");
}

QCoro::Task<QCborMap> AdminOperations::answer(QString op, QCborMap request, ServerIdentity who)
{
    QCborMap out;
    if (op == QLatin1String("promoteToAdmin"))
        out = co_await promoteToAdmin(std::move(request), std::move(who));
    else if (op == QLatin1String("demoteFromAdmin"))
        out = co_await demoteFromAdmin(std::move(request), std::move(who));
    else if (op == QLatin1String("saveSuperUserMembership"))
        out = co_await saveSuperUserMembership(std::move(request), std::move(who));
    else if (op == QLatin1String("removeSuperUserMembership"))
        out = co_await removeSuperUserMembership(std::move(request), std::move(who));
    else
        out = co_await accountProfiles(std::move(request), std::move(who));
    co_return out;
}

// Throws unless the caller may manage the company's administrators, and otherwise gives back the
// trimmed uid, which the membership operations record as the actor. An identity without a uid is
// refused before the rules are asked.
QCoro::Task<QString> AdminOperations::requireManager(const ServerIdentity& who, const QString& empresaId)
{
    if (who.uid.trimmed().isEmpty())
        throw StoreError(QStringLiteral("unauthenticated"), QStringLiteral("Usuario no autenticado"));
    const CompanyPermissions rights = co_await rules_.rightsIn(who, empresaId);
    if (!rights.canManageAdmins)
        throw StoreError(QString::fromLatin1(errc::PermissionDenied),
                         QStringLiteral("Sin permiso para gestionar administradores"));
    co_return who.uid.trimmed();
}

// judged is the number of leading writes that must pass the rules in the caller's name; the rest
// are the server's own and skip that check. With a company write, a profile write and judged 1,
// mid(0, 1) checks the company write alone, and both then go into one commit. A caller must keep
// its judged writes at the front.
QCoro::Task<> AdminOperations::commit(const ServerIdentity& who, QList<WriteOp> writes, QList<cloud::ReadVersion> reads,
                                      qsizetype judged)
{
    // One time serves the rules and the commit, so the writes are judged at the moment they are
    // committed with.
    const qint64 now = platform::Clock::current().nowMicros();
    if (enforcing_)
        co_await rules_.checkCommit(who, writes.mid(0, judged), now);
    const PgDocumentEngine::CommitResult committed =
        co_await engine_.commit(QByteArray(), std::move(writes), std::move(reads), now);
    // A commit that throws does not get this far, so the rules hear only of documents that were
    // committed.
    rules_.written(committed.documents);
}

// Works out the grant from the profile as read and writes company and profile in one commit, tied
// to that profile's version. If the profile changed in between, it is read again and the grant
// worked out anew, three attempts in all. The permission is asked once, before the first attempt.
QCoro::Task<QCborMap> AdminOperations::promoteToAdmin(QCborMap request, ServerIdentity who)
{
    const QString empresaId = remote::requireId(request, QLatin1StringView("empresaId"));
    const QString uid = remote::requireId(request, QLatin1StringView("uid"));
    const QString givenEmail = optionalText(request, QLatin1StringView("email"));
    const QString nombre = optionalText(request, QLatin1StringView("nombre"));
    const QString worker = optionalId(request, QLatin1StringView("workerId"));
    co_await requireManager(who, empresaId);
    for (int attempt = 0; attempt < kAdminAttempts; ++attempt) {
        const std::optional<StoredDocument> profile = co_await engine_.get(perfilPath(uid));
        // A uid with no account behind it would become a profile with a role
        // that nobody can sign in to.
        if (!isStored(profile))
            throw StoreError(QString::fromLatin1(errc::NotFound), QStringLiteral("Cuenta no encontrada"));
        const admin_grants::Promotion grant =
            admin_grants::promotion(profile->data, uid, empresaId, givenEmail, nombre, worker);
        // The company write must stay first: the 1 given to commit has the rules judge that one
        // alone.
        QList<WriteOp> writes{mergeInto(empresaPath(empresaId), grant.company),
                              mergeInto(perfilPath(uid), grant.profile)};
        QList<cloud::ReadVersion> reads;
        reads.append(cloud::ReadVersion{perfilPath(uid), profile->version});
        try {
            co_await commit(who, std::move(writes), std::move(reads), 1);
        } catch (const StoreError& e) {
            if (e.code() == QLatin1String(errc::Aborted))
                continue;  // the profile changed: its role is decided again
            // Other failures, such as a refusal by the rules, go to the caller at once; reading
            // the profile again would not help.
            throw;
        }
        co_return QCborMap();
    }
    throw StoreError(QString::fromLatin1(errc::Aborted), QStringLiteral("La cuenta cambió mientras tanto"));
}

// Takes the uid, and the worker and address if given, off the company's lists and works out what
// is left of the profile's role. Unlike promotion it accepts an account with no profile: the
// company is still cleared of it.
QCoro::Task<QCborMap> AdminOperations::demoteFromAdmin(QCborMap request, ServerIdentity who)
{
    const QString empresaId = remote::requireId(request, QLatin1StringView("empresaId"));
    const QString uid = remote::requireId(request, QLatin1StringView("uid"));
    const QString email = lowerEmail(optionalText(request, QLatin1StringView("email")));
    const QString worker = optionalId(request, QLatin1StringView("workerId"));
    co_await requireManager(who, empresaId);

    // Built once, outside the loop: it holds only removals by value, which do not depend on what
    // an attempt reads.
    QVariantMap company;
    company.insert(QStringLiteral("admins"), removalOf(uid));
    if (!worker.isEmpty()) {
        company.insert(QStringLiteral("adminWorkerIds"), removalOf(worker));
        company.insert(QStringLiteral("pendingAdminWorkerIds"), removalOf(worker));
    }
    if (!email.isEmpty())
        company.insert(QStringLiteral("pendingAdminEmails"), removalOf(email));

    for (int attempt = 0; attempt < kAdminAttempts; ++attempt) {
        const std::optional<StoredDocument> empresa = co_await engine_.get(empresaPath(empresaId));
        const std::optional<StoredDocument> profile = co_await engine_.get(perfilPath(uid));
        QList<WriteOp> writes{mergeInto(empresaPath(empresaId), company)};
        // The remaining list is written whole, from the profile as read.
        if (isStored(profile)) {
            // This is the list as stored before the removal above takes effect, so it may still
            // contain uid.
            const QVariantList admins =
                empresa ? empresa->data.value(QStringLiteral("admins")).toList() : QVariantList();
            // No result means the profile needs no write; its version still ties the commit below.
            if (const std::optional<QVariantMap> left =
                    admin_grants::demotedProfile(profile->data, admins, uid, empresaId))
                writes.append(mergeInto(perfilPath(uid), *left));
        }
        // A document that was not found is listed with version 0, so the commit is tied to its
        // absence too. Both are listed because the profile's new state is worked out from both.
        QList<cloud::ReadVersion> reads{cloud::ReadVersion{empresaPath(empresaId), empresa ? empresa->version : 0},
                                        cloud::ReadVersion{perfilPath(uid), profile ? profile->version : 0}};
        try {
            co_await commit(who, std::move(writes), std::move(reads), 1);
        } catch (const StoreError& e) {
            if (e.code() == QLatin1String(errc::Aborted))
                continue;
            throw;
        }
        co_return QCborMap();
    }
    throw StoreError(QString::fromLatin1(errc::Aborted), QStringLiteral("La cuenta cambió mientras tanto"));
}

// The membership document is the client's write, judged as its own; the
// server adds the company to (or takes it from) the account's list, and
// records who made the change.
static WriteOp membershipWrite(const QCborMap& request, const QString& empresaId, const QString& uid,
                               const QString& actor)
{
    WriteOp w = remote::decodeWrite(request.value(QLatin1StringView("write")));
    // The permission was asked for this company, so the client's write may touch only the matching
    // member: for company e1 and uid u1, only a merge into empresas/e1/members/u1 passes.
    if (w.kind != WriteOp::Kind::Merge || w.path != empresaPath(empresaId) + QStringLiteral("/members/") + uid)
        throw StoreError(QString::fromLatin1(errc::InvalidArgument), QStringLiteral("membership-write-expected"));
    // Replaces whatever name the client sent. createdBy is replaced only if the write carries it,
    // so an edit without it does not put the editor down as the creator.
    w.data.insert(QStringLiteral("updatedBy"), actor);
    if (w.data.contains(QStringLiteral("createdBy")))
        w.data.insert(QStringLiteral("createdBy"), actor);
    return w;
}

QCoro::Task<QCborMap> AdminOperations::saveSuperUserMembership(QCborMap request, ServerIdentity who)
{
    const QString empresaId = remote::requireId(request, QLatin1StringView("empresaId"));
    const QString uid = remote::requireId(request, QLatin1StringView("uid"));
    const QString actor = co_await requireManager(who, empresaId);
    WriteOp member = membershipWrite(request, empresaId, uid, actor);
    // Set from the checked request, so the field agrees with the uid in the document's path
    // whatever the client sent.
    member.data.insert(QStringLiteral("uid"), uid);
    QList<WriteOp> writes{member,
                          mergeInto(perfilPath(uid), {{QStringLiteral("membershipCompanyIds"), unionOf(empresaId)}})};
    // Nothing was read, so there are no versions to hold to and no attempts to repeat.
    co_await commit(who, std::move(writes), QList<cloud::ReadVersion>(), 1);
    co_return QCborMap();
}

QCoro::Task<QCborMap> AdminOperations::removeSuperUserMembership(QCborMap request, ServerIdentity who)
{
    const QString empresaId = remote::requireId(request, QLatin1StringView("empresaId"));
    const QString uid = remote::requireId(request, QLatin1StringView("uid"));
    const QString actor = co_await requireManager(who, empresaId);
    // The member document is not deleted here: the client's merge says what becomes of it, and the
    // same commit takes the company off the account's list.
    QList<WriteOp> writes{membershipWrite(request, empresaId, uid, actor),
                          mergeInto(perfilPath(uid), {{QStringLiteral("membershipCompanyIds"), removalOf(empresaId)}})};
    co_await commit(who, std::move(writes), QList<cloud::ReadVersion>(), 1);
    co_return QCborMap();
}

// Looks up by uid if one is given, and by address only without it. With neither, the answer is an
// empty list, not an error.
QCoro::Task<QCborMap> AdminOperations::accountProfiles(QCborMap request, ServerIdentity who)
{
    const QString empresaId = remote::requireId(request, QLatin1StringView("empresaId"));
    const QString uid = optionalId(request, QLatin1StringView("uid"));
    const QString email = lowerEmail(optionalText(request, QLatin1StringView("email")));
    const QCborValue asked = request.value(QLatin1StringView("limit"));
    // Absent or not an integer gives 2; 50 becomes 10, and -3 becomes 0, which skips the query by
    // address.
    const qint64 limit = asked.isInteger() ? std::clamp<qint64>(asked.toInteger(), 0, kProfilesPerAddress) : 2;
    co_await requireManager(who, empresaId);
    QCborArray profiles;
    if (!uid.isEmpty()) {
        const std::optional<StoredDocument> profile = co_await engine_.get(perfilPath(uid));
        if (isStored(profile))
            profiles.append(profileEntry(uid, profile));
    } else if (!email.isEmpty() && limit > 0) {
        cloud::QuerySpec query;
        query.collectionId = QStringLiteral("perfil");
        // Searches the perfil collections of all accounts at once, since the uid is what is being
        // looked for.
        query.collectionGroup = true;
        // Only the verified key: a stored "email" may be anything someone typed.
        query.filters.append(cloud::FieldFilter{QStringLiteral("emailLowercase"), cloud::FilterOp::Equal, email});
        query.limit = limit;
        const QList<StoredDocument> found = co_await engine_.query(query);
        QStringList seen;
        for (const StoredDocument& doc : found) {
            // users/{uid}/perfil/data
            const QStringList segments = doc.path.split(QLatin1Char('/'));
            // The group may also match a perfil collection kept elsewhere, so only four-part paths
            // under users count, and each uid once: users/u1/perfil/data gives u1. The query's
            // limit applies before this, so fewer profiles than asked for may be left.
            if (segments.size() != 4 || segments[0] != QLatin1String("users") || seen.contains(segments[1]))
                continue;
            seen.append(segments[1]);
            profiles.append(profileEntry(segments[1], doc));
        }
    }
    QCborMap out;
    out.insert(QLatin1StringView("profiles"), profiles);
    co_return out;
}

}  // namespace kvserver
