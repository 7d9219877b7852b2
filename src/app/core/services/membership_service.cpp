/*
 * Reads, grants and withdraws super-user memberships, and finds the account behind a uid or an
 * e-mail before a grant. Ids arrive as raw text, are trimmed and become CompanyId and AccountUid;
 * reading someone else's data or changing a membership then has to pass AccessPolicy. Both writes
 * start in _checkManage and build one map to merge, which goes to the server when the database has
 * a ServerLink and otherwise into a local batch that also updates the account's profile. The
 * database is the only thing the methods share, so calls may come in any order.
 */
#include "services/membership_service.h"

#include "errors/app_exception.h"
#include "models/stored_value.h"
#include "services/access_policy.h"
#include "services/firestore_paths.h"
#include "services/firestore_sync_service.h"
#include "services/firestore_trace.h"
#include "services/server_link.h"

#include "platform/store/database.h"
#include "platform/store/remote_protocol.h"
#include "platform/store/store_error.h"
#include "texts/app_texts.h"

#include <QCborArray>
#include <QCborMap>

#include <algorithm>

// Used both by the checks made here and by askServer, so a refusal reads the same whether the
// device or the server made it.
const UserText MembershipService::kSinPermisoSuperUsuarios = &AppTexts::sinPermisoSuperusuarios;

namespace {

// A membership snapshot without data reads as an empty map.
CompanyMemberModel memberFromDoc(const cloud::DocumentSnapshot& snapshot)
{
    return CompanyMemberModel::fromMap(snapshot.id(), snapshot.exists() ? snapshot.data() : QVariantMap());
}

std::optional<QString> optTextOf(const cloud::DocumentSnapshot& snap, const QString& key)
{
    // Only a stored string counts. A number such as 34 gives none rather than the text "34", which
    // toString alone would produce.
    const QVariant v = snap.value(key);
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

// An operation the server carries out for whoever manages the company's
// super users; its refusal is the device's own.
QCoro::Task<QCborMap> askServer(ServerLink server, QString op, QCborMap body)
{
    // The link, the operation and the body are taken by value, so the coroutine owns them while it
    // waits for the answer.
    try {
        QCborMap answer = co_await server.call(op, std::move(body));
        co_return answer;
    } catch (const cloud::StoreError& e) {
        if (e.code() == QLatin1String(cloud::errc::PermissionDenied))
            AccessPolicy::deny(MembershipService::kSinPermisoSuperUsuarios);
        // The same error that _checkManage raises when nobody is signed in, so callers handle one
        // case for both.
        if (e.code() == QLatin1String("unauthenticated"))
            throw AppException(&AppTexts::noHayUsuarioAutenticado, QStringLiteral("unauthenticated"));
        // Other store errors pass on unchanged, with their own code.
        throw;
    }
}

// A merge of `data` into the document at `path`.
cloud::WriteOp mergeInto(const QString& path, const QVariantMap& data)
{
    cloud::WriteOp write;
    // A merge leaves stored fields that `data` does not name as they are. A renewal relies on this
    // to keep createdAt and createdBy.
    write.kind = cloud::WriteOp::Kind::Merge;
    write.path = path;
    write.data = data;
    return write;
}

// The membership write, sent to the server: it adds the change to the
// account's own list of companies, which no other account may write.
QCoro::Task<> commitMembership(ServerLink server, QString op, QString empresaId, QString uid, cloud::WriteOp write)
{
    QCborMap body;
    body.insert(QLatin1StringView("empresaId"), empresaId);
    body.insert(QLatin1StringView("uid"), uid);
    body.insert(QLatin1StringView("write"), cloud::remote::encodeWrite(write));
    // The answer is not read: coming back without an exception is the whole sign of success.
    co_await askServer(std::move(server), std::move(op), std::move(body));
}

// Gives the text that listActiveSuperUsers sorts by. Lowering the case puts "ana" before "Bruno";
// compared as written, "Bruno" would come first, because capitals precede small letters.
QString sortKey(const CompanyMemberModel& m)
{
    if (m.displayName)
        return m.displayName->toLower();
    if (m.email)
        return m.email->toLower();
    return m.uid.toLower();
}

}  // namespace

cloud::Database& MembershipService::db()
{
    return cloud::Database::instance();
}

cloud::CollectionReference MembershipService::_membersRef(const CompanyId& empresa)
{
    return db().collection(FirestorePaths::empresa(empresa) + QStringLiteral("/members"));
}

QCoro::Task<std::optional<CompanyMemberModel>> MembershipService::getMembership(QString empresaId, QString uid)
{
    // A malformed id (from a stored list) names no membership.
    const std::optional<CompanyId> empresa = CompanyId::from(empresaId.trimmed());
    const std::optional<AccountUid> cuenta = AccountUid::from(uid.trimmed());
    // Answered before any permission check, so a bad id gives none and not a refusal.
    if (!empresa || !cuenta)
        co_return std::nullopt;
    co_return co_await _getMembership(*empresa, *cuenta);
}

// With nobody signed in, accountUid() holds no value and equals no uid, so that case goes through
// the permission check too.
QCoro::Task<std::optional<CompanyMemberModel>> MembershipService::_getMembership(CompanyId empresa, AccountUid uid)
{
    // One's own membership is one's own; anyone else's is for whoever
    // manages the company's super users.
    if (AccessPolicy::accountUid() != uid.value())
        co_await AccessPolicy::require(empresa, &CompanyPermissions::canManageAdmins, kSinPermisoSuperUsuarios);
    const cloud::DocumentSnapshot snap = co_await db().doc(FirestorePaths::member(empresa, uid)).get();
    // Absence has to be caught here, since memberFromDoc would build a model from an empty map and
    // the caller could not tell the difference.
    if (!snap.exists())
        co_return std::nullopt;
    co_return memberFromDoc(snap);
}

// A missing membership or a malformed id answers false, but a refusal to read another account's
// membership still comes out as an exception.
QCoro::Task<bool> MembershipService::userHasActiveMembership(QString empresaId, QString uid)
{
    const auto membership = co_await getMembership(empresaId, uid);
    co_return membership && membership->isActiveSuperUser();
}

// Gathers ids in two passes: the profile's own list, with each entry confirmed against its member
// document, then a search over the "members" collections for companies the list lacks. A failure
// in the first pass reaches the caller, while one in the second leaves the ids found so far.
QCoro::Task<QStringList> MembershipService::getActiveMembershipCompanyIdsForUser(QString uid)
{
    uid = uid.trimmed();
    QStringList ids;
    if (uid.isEmpty())
        co_return ids;
    // Stricter than getMembership: even someone who manages a company's super users is refused
    // another account's list.
    if (AccessPolicy::accountUid() != uid)
        AccessPolicy::deny(kSinPermisoSuperUsuarios);

    const AccountUid cuenta = AccountUid::checked(uid);
    const QString path = FirestorePaths::perfil(cuenta);
    firestore_trace::get(path, QStringLiteral("MembershipService.getActiveMembershipCompanyIdsForUser"));
    const cloud::DocumentSnapshot perfil = co_await db().doc(path).get();
    firestore_trace::okDocument(path, perfil.exists());
    const QStringList listed = stored::textList(perfil.data(), QStringLiteral("membershipCompanyIds"));
    for (const QString& empresaId : listed) {
        // `ids` holds confirmed companies only. For a list of A, B, A with A active, A is read
        // once and keeps its first place.
        if (ids.contains(empresaId))
            continue;
        // A malformed entry names no membership.
        const std::optional<CompanyId> empresa = CompanyId::from(empresaId.trimmed());
        if (!empresa)
            continue;
        // The profile list only proposes companies and the member document decides, so an entry
        // whose membership is gone or inactive is dropped.
        const std::optional<CompanyMemberModel> membership = co_await _getMembership(*empresa, cuenta);
        if (membership && membership->isActiveSuperUser())
            ids.append(empresaId);
    }

    const QString what = QStringLiteral("collectionGroup(members) where uid == ") + uid;
    try {
        firestore_trace::get(what);
        const cloud::QuerySnapshot hits =
            co_await db().collectionGroup(QStringLiteral("members")).whereEqualTo(QStringLiteral("uid"), uid).get();
        firestore_trace::ok(what + QStringLiteral(" count=") + QString::number(hits.size()));
        for (const cloud::DocumentSnapshot& hit : hits.docs()) {
            const CompanyMemberModel m = CompanyMemberModel::fromMap(hit.id(), hit.data());
            // Climbs from the member document to its collection and then to the company:
            // "empresas/e1/members/u1" gives "e1".
            const QString empresaId = hit.reference().parent().parent().id();
            if (m.isActiveSuperUser() && !empresaId.trimmed().isEmpty() && !ids.contains(empresaId))
                ids.append(empresaId);
        }
    } catch (const std::exception&) {
        // The profile list already answered; the wider search is a bonus.
    }
    co_return ids;
}

QCoro::Task<QList<CompanyMemberModel>> MembershipService::listActiveSuperUsers(QString empresaId)
{
    const CompanyId empresa = AccessPolicy::companyAsked(empresaId, kSinPermisoSuperUsuarios);
    co_await AccessPolicy::require(empresa, &CompanyPermissions::canManageAdmins, kSinPermisoSuperUsuarios);
    const cloud::QuerySnapshot docs = co_await _membersRef(empresa).get();
    QList<CompanyMemberModel> result;
    for (const cloud::DocumentSnapshot& doc : docs.docs()) {
        CompanyMemberModel m = memberFromDoc(doc);
        // Withdrawn members keep their documents, so they come back in the read and have to be
        // filtered out here.
        if (m.isActiveSuperUser())
            result.append(std::move(m));
    }
    // Being stable, the sort leaves two people with the same key in the order they were read.
    std::stable_sort(result.begin(), result.end(),
                     [](const CompanyMemberModel& a, const CompanyMemberModel& b) { return sortKey(a) < sortKey(b); });
    co_return result;
}

// Looks the rights up instead of requiring them, so that lacking permission, like a malformed id,
// is a plain false and not an error.
QCoro::Task<bool> MembershipService::currentUserCanManageSuperUsers(QString empresaId)
{
    const std::optional<CompanyId> empresa = CompanyId::from(empresaId.trimmed());
    if (!empresa)
        co_return false;
    const CompanyPermissions rights = co_await AccessPolicy::rightsIn(*empresa);
    co_return rights.canManageAdmins;
}

// Common gate of the grant and the withdrawal. The order settles which error the person sees: not
// signed in, then a blank company or account, then no permission. The ids returned are trimmed and
// typed, and callers go on with those instead of their own arguments.
QCoro::Task<MembershipService::Gestion> MembershipService::_checkManage(QString empresaId, QString uid)
{
    empresaId = empresaId.trimmed();
    uid = uid.trimmed();
    // No account and an empty uid become the same empty text, so one test covers both.
    const QString actor = AccessPolicy::accountUid().value_or(QString());
    if (actor.isEmpty())
        throw AppException(&AppTexts::noHayUsuarioAutenticado, QStringLiteral("unauthenticated"));
    if (empresaId.isEmpty() || uid.isEmpty())
        throw AppException(&AppTexts::empresaOUsuarioNoValido, QStringLiteral("invalid-argument"));
    const CompanyId empresa = AccessPolicy::companyAsked(empresaId, kSinPermisoSuperUsuarios);
    co_await AccessPolicy::require(empresa, &CompanyPermissions::canManageAdmins, kSinPermisoSuperUsuarios);
    co_return Gestion{actor, empresa, AccountUid::checked(uid)};
}

QCoro::Task<> MembershipService::createOrUpdateSuperUserMembership(std::optional<QString> displayName,
                                                                   std::optional<QString> email, QString empresaId,
                                                                   QString uid)
{
    const Gestion gestion = co_await _checkManage(empresaId, uid);
    // Refers into `gestion`, which lives as long as the coroutine does, so it stays valid across
    // the waits below.
    const QString& actor = gestion.actor;
    empresaId = gestion.empresa.value();
    uid = gestion.uid.value();
    cloud::Database& database = db();
    // Held, not only referred to: it must outlive this coroutine's waits.
    const std::shared_ptr<cloud::Database> held = cloud::Database::sharedInstance();
    const cloud::DocumentReference ref = database.doc(FirestorePaths::member(gestion.empresa, gestion.uid));
    // Read only to learn whether this is a first grant, which decides the creation fields further
    // down.
    const cloud::DocumentSnapshot existing = co_await ref.get();

    QVariantMap data;
    data.insert(QStringLiteral("uid"), uid);
    // A blank e-mail or name is left out of the map instead of being written empty, so renewing
    // without one keeps the stored value.
    const QString e = email.value_or(QString()).trimmed();
    if (!e.isEmpty())
        data.insert(QStringLiteral("email"), e);
    const QString n = displayName.value_or(QString()).trimmed();
    if (!n.isEmpty())
        data.insert(QStringLiteral("displayName"), n);
    data.insert(QStringLiteral("role"), CompanyMemberModel::kRoleSuperUser);
    data.insert(QStringLiteral("status"), CompanyMemberModel::kStatusActive);
    data.insert(QStringLiteral("permissions"), CompanyMemberPermissions{}.toMap().toMap());
    data.insert(QStringLiteral("source"), QStringLiteral("manual"));
    // Creation fields are written once. Since removeMembership leaves the document in place,
    // granting again after a withdrawal keeps the first createdAt and createdBy.
    if (!existing.exists()) {
        data.insert(QStringLiteral("createdAt"), cloud::FieldValue::serverTimestamp());
        data.insert(QStringLiteral("createdBy"), actor);
    }
    data.insert(QStringLiteral("updatedAt"), cloud::FieldValue::serverTimestamp());
    data.insert(QStringLiteral("updatedBy"), actor);

    // With a server link only the member write is sent, because the server updates the account's
    // company list itself. The return keeps the local batch from writing the same change again.
    if (const std::optional<ServerLink> server = ServerLink::of(held)) {
        co_await commitMembership(*server, QStringLiteral("saveSuperUserMembership"), empresaId, uid,
                                  mergeInto(ref.path(), data));
        co_return;
    }
    cloud::WriteBatch batch = database.batch();
    batch.set(ref, data, cloud::SetOptions::merge());
    // Goes in the same batch as the membership so that the two are stored together or not at all.
    // arrayUnion adds the id only when it is absent, so a renewal does not list the company twice.
    batch.set(database.doc(FirestorePaths::perfil(gestion.uid)),
              {{QStringLiteral("membershipCompanyIds"), cloud::FieldValue::arrayUnion({empresaId})}},
              cloud::SetOptions::merge());
    co_await batch.commit();
}

QCoro::Task<> MembershipService::removeMembership(QString empresaId, QString uid)
{
    const Gestion gestion = co_await _checkManage(empresaId, uid);
    const QString& actor = gestion.actor;
    empresaId = gestion.empresa.value();
    uid = gestion.uid.value();
    cloud::Database& database = db();
    // Held, not only referred to: it must outlive this coroutine's waits.
    const std::shared_ptr<cloud::Database> held = cloud::Database::sharedInstance();
    const cloud::DocumentReference ref = database.doc(FirestorePaths::member(gestion.empresa, gestion.uid));
    // Only the status and the update stamps change; name, e-mail and role stay in the document.
    const QVariantMap inactive{{QStringLiteral("status"), CompanyMemberModel::kStatusInactive},
                               {QStringLiteral("updatedAt"), cloud::FieldValue::serverTimestamp()},
                               {QStringLiteral("updatedBy"), actor}};
    if (const std::optional<ServerLink> server = ServerLink::of(held)) {
        co_await commitMembership(*server, QStringLiteral("removeSuperUserMembership"), empresaId, uid,
                                  mergeInto(ref.path(), inactive));
        co_return;
    }
    cloud::WriteBatch batch = database.batch();
    batch.set(ref, inactive, cloud::SetOptions::merge());
    // Taking the id off the profile in the same batch stops getActiveMembershipCompanyIdsForUser
    // from proposing this company in its first pass.
    batch.set(database.doc(FirestorePaths::perfil(gestion.uid)),
              {{QStringLiteral("membershipCompanyIds"), cloud::FieldValue::arrayRemove({empresaId})}},
              cloud::SetOptions::merge());
    co_await batch.commit();
}

QCoro::Task<std::optional<ResolvedMembershipUser>> MembershipService::resolveUserByUid(QString empresaId, QString uid)
{
    const CompanyId empresa = AccessPolicy::companyAsked(empresaId, kSinPermisoSuperUsuarios);
    // Checked before the uid is looked at, so a caller without the right is refused even when the
    // uid is malformed.
    co_await AccessPolicy::require(empresa, &CompanyPermissions::canManageAdmins, kSinPermisoSuperUsuarios);
    uid = uid.trimmed();
    const std::optional<AccountUid> cuenta = AccountUid::from(uid);
    if (!cuenta)
        co_return std::nullopt;
    if (const std::optional<ServerLink> server = ServerLink::of(cloud::Database::sharedInstance())) {
        // The server answers whose the uid is, with its name and address
        // only: no other account reads the profile itself.
        QCborMap body;
        body.insert(QLatin1StringView("empresaId"), empresa.value());
        body.insert(QLatin1StringView("uid"), uid);
        const QCborMap answer = co_await askServer(*server, QStringLiteral("accountProfiles"), std::move(body));
        const QCborArray profiles = answer.value(QLatin1StringView("profiles")).toArray();
        // An empty list means that the server knows no profile for this uid.
        if (profiles.isEmpty())
            co_return std::nullopt;
        const QCborMap found = profiles.first().toMap();
        // Same rule as optTextOf, for CBOR: a missing key or a value that is not a string gives
        // none.
        const auto text = [&found](const char* key) -> std::optional<QString> {
            const QCborValue v = found.value(QLatin1StringView(key));
            return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
        };
        co_return ResolvedMembershipUser{uid, text("email"), text("nombre")};
    }
    // Without a server link the profile is read directly, and a missing one gives none, as in the
    // server's answer.
    const cloud::DocumentSnapshot perfil = co_await db().doc(FirestorePaths::perfil(*cuenta)).get();
    if (!perfil.exists())
        co_return std::nullopt;
    co_return ResolvedMembershipUser{uid, optTextOf(perfil, QStringLiteral("email")),
                                     optTextOf(perfil, QStringLiteral("nombre"))};
}

QCoro::Task<std::optional<ResolvedMembershipUser>> MembershipService::resolveUserByEmail(QString empresaId,
                                                                                         QString email)
{
    co_await AccessPolicy::require(AccessPolicy::companyAsked(empresaId, kSinPermisoSuperUsuarios),
                                   &CompanyPermissions::canManageAdmins, kSinPermisoSuperUsuarios);
    const QString target = FirestoreSyncService::emailLowercase(email);
    if (target.isEmpty())
        co_return std::nullopt;
    // A limit of two is enough to tell a single match from an ambiguous one. With two hits the
    // answer is none, so no account is picked by chance for a grant.
    const QList<cloud::DocumentSnapshot> hits =
        co_await FirestoreSyncService::findProfilesByEmail(empresaId, target, 2);
    if (hits.size() != 1)
        co_return std::nullopt;
    const QString uid = FirestoreSyncService::uidOfProfile(hits.first());
    // A blank uid could not name a member document, so such a profile counts as not found.
    if (uid.trimmed().isEmpty())
        co_return std::nullopt;
    // Prefers the e-mail as the profile spells it and falls back to the lower-case text searched
    // for.
    co_return ResolvedMembershipUser{uid, optTextOf(hits.first(), QStringLiteral("email")).value_or(target),
                                     optTextOf(hits.first(), QStringLiteral("nombre"))};
}
