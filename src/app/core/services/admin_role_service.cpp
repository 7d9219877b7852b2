/*
 * Manages who supervises a company: it lists supervisors and candidates, grants and withdraws
 * supervision, and lets an invited account take up its invitation. The administrator's operations
 * pass _requireCanManageAdmins before touching the store and then work with the CompanyId it
 * returns; the two claiming operations check the signed-in account's own identity instead. The
 * state is spread over the company document, with its admins, worker supervisors and pending
 * invitations, and the account's profile, with its role and companies. Where ServerLink::of yields
 * a link, promotion and demotion of an account are sent to the server; otherwise a local
 * transaction updates both documents.
 */
#include "services/admin_role_service.h"

#include <QHash>

#include <algorithm>

#include "errors/app_exception.h"
#include "logging/log_channels.h"
#include "services/access_policy.h"
#include "services/admin_grants.h"
#include "services/firestore_paths.h"
#include "services/firestore_sync_service.h"
#include "services/server_link.h"

#include "platform/store/database.h"
#include "platform/store/store_error.h"
#include "texts/app_texts.h"

#include <QCborArray>
#include <QCborMap>

const UserText AdminRoleService::kSinPermiso = &AppTexts::sinPermisoAdministradores;
// Used on both routes of a promotion, by askServer for a not-found answer and by the local
// transaction for a missing profile, so the caller sees the same error with or without a server.
const UserText AdminRoleService::kCuentaNoEncontrada = &AppTexts::cuentaNoEncontrada;

namespace {

// An absent optional and a blank one both become the empty string, so callers need a single
// isEmpty() test.
QString trimmedOr(const std::optional<QString>& value)
{
    return value.value_or(QString()).trimmed();
}

// A missing key or a value that is not a string reads as empty. The result is already trimmed.
QString storedText(const cloud::DocumentSnapshot& snap, const QString& key)
{
    const QVariant v = snap.value(key);
    return v.typeId() == QMetaType::QString ? v.toString().trimmed() : QString();
}

// Elements that are not strings are dropped, but the rest keep their stored spelling, spaces
// included. Callers that compare ids trim them first; an array removal needs the spelling exactly
// as stored.
QStringList storedTexts(const cloud::DocumentSnapshot& snap, const QString& key)
{
    QStringList out;
    for (const QVariant& v : snap.value(key).toList())
        if (v.typeId() == QMetaType::QString)
            out.append(v.toString());
    return out;
}

// Only a stored bool counts. An account stored as inactive stays inactive after claiming an
// invitation, and a missing or malformed field becomes true.
QVariant storedActivo(const cloud::DocumentSnapshot& snap)
{
    const QVariant v = snap.value(QStringLiteral("activo"));
    return v.typeId() == QMetaType::Bool ? v : QVariant(true);
}

// Merged into a document, this adds the value to the stored array unless it is already there. No
// earlier read is needed, a repeated call adds no duplicate, and entries added by others meanwhile
// are kept.
QVariant unionOf(const QString& value)
{
    return cloud::FieldValue::arrayUnion({value});
}

// The removal matches whole elements by equality, and removing a value that is not in the array
// changes nothing.
QVariant removalOf(const QString& value)
{
    return cloud::FieldValue::arrayRemove({value});
}

const QLoggingCategory& lc()
{
    return logChannel("AdminRoleService");
}

// An operation the server carries out for an administrator: its refusal is
// the device's own, and an account it cannot find is reported as such.
QCoro::Task<> askServer(ServerLink server, QString op, QCborMap body)
{
    try {
        // `op` and `body` were taken by value, so they live in this coroutine's frame while it is
        // suspended. `body` is moved because nothing below needs it again.
        co_await server.call(op, std::move(body));
    } catch (const cloud::StoreError& e) {
        if (e.code() == QLatin1String(cloud::errc::PermissionDenied))
            AccessPolicy::deny();
        if (e.code() == QLatin1String("unauthenticated"))
            throw AppException(&AppTexts::usuarioNoAutenticado, QStringLiteral("unauthenticated"));
        if (e.code() == QLatin1String(cloud::errc::NotFound))
            throw AppException(AdminRoleService::kCuentaNoEncontrada, QStringLiteral("not-found"));
        // Other failures, such as a lost connection, leave as the original StoreError, so a caller
        // can still tell them from a refusal.
        throw;
    }
}

}  // namespace

// One instance, built on first use, stands for "nobody found". The coroutines here return a copy
// of it.
const WorkerAdminIdentityResolution& WorkerAdminIdentityResolution::empty()
{
    static const WorkerAdminIdentityResolution none;
    return none;
}

// Without a database given, the service takes shared ownership of the common instance through
// shared_from_this(), so `db_` is held the same way in both cases.
AdminRoleService::AdminRoleService(std::shared_ptr<cloud::Database> db)
    : db_(db ? std::move(db) : cloud::Database::instance().shared_from_this())
{}

// Gives the one form in which addresses are compared and written to the pending list: trimmed and
// in lower case. Text without '@' gives nothing, which is also how callers tell an address from a
// uid in a field that may hold either.
std::optional<QString> AdminRoleService::normalizeEmail(const std::optional<QString>& email)
{
    if (!email)
        return std::nullopt;
    const QString normalised = email->trimmed().toLower();
    if (normalised.isEmpty() || !normalised.contains(QLatin1Char('@')))
        return std::nullopt;
    return normalised;
}

QCoro::Task<WorkerAdminIdentityResolution> AdminRoleService::resolveWorkerIdentity(QString empresaId, QString workerId,
                                                                                   std::optional<QString> identifier)
{
    // Finding whose account an address or a uid is reads other people's
    // profiles: only for someone choosing supervisors of this company.
    const CompanyId company = co_await _requireCanManageAdmins(empresaId);
    const WorkerAdminIdentityResolution who = co_await _resolveWorkerIdentity(company, workerId, identifier);
    co_return who;
}

// Tries three cases in order. An identifier with '@' is searched as an address; any other
// non-blank identifier is taken as a uid without reading anything, which the final `true` of the
// result records; without an identifier, the worker's own id is tried as a uid. It makes no
// permission check itself, so a caller must already hold a CompanyId from _requireCanManageAdmins.
QCoro::Task<WorkerAdminIdentityResolution> AdminRoleService::_resolveWorkerIdentity(CompanyId company, QString workerId,
                                                                                    std::optional<QString> identifier)
{
    workerId = workerId.trimmed();
    const QString id = trimmedOr(identifier);
    if (id.contains(QLatin1Char('@')))
        co_return co_await _resolveUserIdentityByEmailLookup(company, id);
    if (!id.isEmpty())
        co_return WorkerAdminIdentityResolution{id, std::nullopt, true};
    // The worker's id may be an account's uid.
    const std::optional<AccountUid> cuenta = AccountUid::from(workerId);
    if (!cuenta)
        co_return WorkerAdminIdentityResolution::empty();
    try {
        if (const std::optional<ServerLink> server = ServerLink::of(db_)) {
            // Its profile only that account reads there: the server answers
            // whose it is.
            QCborMap request;
            request.insert(QLatin1StringView("empresaId"), company.value());
            request.insert(QLatin1StringView("uid"), workerId);
            const QCborMap answer = co_await server->call(QStringLiteral("accountProfiles"), request);
            const QCborArray found = answer.value(QLatin1StringView("profiles")).toArray();
            if (found.isEmpty())
                co_return WorkerAdminIdentityResolution::empty();
            const QCborValue email = found.first().toMap().value(QLatin1StringView("email"));
            // A profile without a textual address still resolves its uid, and the address then
            // stays unset. A blank stored address gives a set but empty value, which
            // normalizeEmail later turns into nothing.
            std::optional<QString> stored;
            if (email.isString())
                stored = email.toString().trimmed();
            co_return WorkerAdminIdentityResolution{workerId, stored, false};
        }
        const cloud::DocumentSnapshot perfil = co_await db_->doc(FirestorePaths::perfil(*cuenta)).get();
        if (!perfil.exists())
            co_return WorkerAdminIdentityResolution::empty();
        const QVariant email = perfil.value(QStringLiteral("email"));
        std::optional<QString> stored;
        if (email.typeId() == QMetaType::QString)
            stored = email.toString().trimmed();
        co_return WorkerAdminIdentityResolution{workerId, stored, false};
    } catch (const std::exception&) {
        // A failed or refused read looks the same as an account that does not exist. This keeps
        // one unreadable profile from ending a listing that resolves many workers in a row.
        co_return WorkerAdminIdentityResolution::empty();
    }
}

QCoro::Task<WorkerAdminIdentityResolution> AdminRoleService::resolveUserIdentityByEmail(QString empresaId,
                                                                                        QString email)
{
    // Going through the public method applies the same permission check. Text without '@' is not
    // searched: it comes back as a uid that nobody has looked up.
    co_return co_await resolveWorkerIdentity(empresaId, QString(), email);
}

// Gives a uid only when exactly one account has the address. Otherwise the address comes back
// without a uid, so the caller still has something to invite by; a blank address gives the empty
// resolution.
QCoro::Task<WorkerAdminIdentityResolution> AdminRoleService::_resolveUserIdentityByEmailLookup(CompanyId company,
                                                                                               QString email)
{
    const QString given = email.trimmed();
    WorkerAdminIdentityResolution unresolved{std::nullopt, given, false};
    if (given.isEmpty())
        co_return WorkerAdminIdentityResolution::empty();
    try {
        // No hit and two hits both fail the size test below and end as unresolved; a single hit is
        // the one case that can yield an account.
        const QStringList hits = co_await FirestoreSyncService::findAccountsByEmail(company.value(), given, 2);
        // Two profiles with one address: promoting either would be a guess.
        if (hits.size() != 1)
            co_return unresolved;
        const QString uid = hits.first();
        if (uid.trimmed().isEmpty())
            co_return unresolved;
        co_return WorkerAdminIdentityResolution{uid, given, false};
    } catch (const std::exception& e) {
        // A failed search is logged and then treated like an address without an account, so the
        // caller receives no exception from it.
        qCWarning(lc()).noquote() << "No se pudo buscar el perfil por email" << e.what();
        co_return unresolved;
    }
}

// The order decides which error is seen: without a signed-in account it is "unauthenticated",
// before any question of permission. The returned CompanyId is the one the permission was checked
// for, so callers build their paths from it and not from the text they were given.
QCoro::Task<CompanyId> AdminRoleService::_requireCanManageAdmins(QString empresaId)
{
    if (!AccessPolicy::accountUid())
        throw AppException(&AppTexts::usuarioNoAutenticado, QStringLiteral("unauthenticated"));
    const CompanyId company = AccessPolicy::companyAsked(empresaId, kSinPermiso);
    co_await AccessPolicy::require(company, &CompanyPermissions::canManageAdmins, kSinPermiso);
    co_return company;
}

// With a uid the promotion takes effect at once and the result is {true, false}. Without one, only
// an invitation is written to the company document and the result is {false, true};
// claimPendingAdminInvitations or activatePendingWorkerSupervisorAccess takes it up later. A uid
// takes precedence even when an address is given too.
QCoro::Task<AdminPromotionResult> AdminRoleService::promoteWorkerToAdmin(QString empresaId,
                                                                         std::optional<QString> email,
                                                                         std::optional<QString> fallbackName,
                                                                         std::optional<QString> uid,
                                                                         std::optional<QString> workerId)
{
    const QString cuenta = trimmedOr(uid);
    const std::optional<QString> normalised = normalizeEmail(email);
    const QString worker = trimmedOr(workerId);
    // An address without '@' counts as not given here, so a malformed address on its own is
    // refused before the permission check and before any write.
    if (cuenta.isEmpty() && !normalised && worker.isEmpty())
        throw AppException(&AppTexts::noSePudoResolverCuentaTrabajador,
                           QStringLiteral("invalid-argument"));
    const CompanyId company = co_await _requireCanManageAdmins(empresaId);
    if (!cuenta.isEmpty()) {
        co_await _promoteToAdmin(company, email, fallbackName, cuenta, workerId);
        co_return AdminPromotionResult{true, false};
    }
    // When both an address and a worker id are given, both are registered, and either one can lead
    // to the claim. The argument check above guarantees that at least one of them is present, so
    // the map is not empty.
    QVariantMap changes;
    if (normalised)
        changes.insert(QStringLiteral("pendingAdminEmails"), unionOf(*normalised));
    if (!worker.isEmpty())
        changes.insert(QStringLiteral("pendingAdminWorkerIds"), unionOf(worker));
    co_await db_->doc(FirestorePaths::empresa(company)).set(changes, cloud::SetOptions::merge());
    co_return AdminPromotionResult{false, true};
}

// Works in three passes: photos of the active workers, one entry for each uid in `admins`, and
// then the worker supervisors not yet represented. The last pass depends on the uids and addresses
// gathered by the second, so they cannot be swapped. A store error while reading a single profile
// or worker costs that entry its details, whereas a failed read of the company ends the call.
QCoro::Task<CompanyAdminsOverview> AdminRoleService::listarAdministradores(QString empresaId)
{
    const CompanyId company = co_await _requireCanManageAdmins(empresaId);
    const cloud::DocumentSnapshot empresa = co_await db_->doc(FirestorePaths::empresa(company)).get();
    CompanyAdminsOverview out;
    out.superAdminUid = storedText(empresa, QStringLiteral("superAdminUid"));
    out.adminWorkerIds = storedTexts(empresa, QStringLiteral("adminWorkerIds"));
    out.pendingEmails = storedTexts(empresa, QStringLiteral("pendingAdminEmails"));
    out.pendingWorkerIds = storedTexts(empresa, QStringLiteral("pendingAdminWorkerIds"));
    // Photos of the active workers by every name their account goes by: an
    // account supervisor without a profile photo shows his worker's. A
    // failed read only costs the photos.
    QHash<QString, QString> fotos;
    try {
        const cloud::Query activos =
            db_->collection(FirestorePaths::trabajadores(company)).whereEqualTo(QStringLiteral("activo"), true);
        const cloud::QuerySnapshot workers = co_await activos.get();
        for (const cloud::DocumentSnapshot& doc : workers.docs()) {
            const QString foto = storedText(doc, QStringLiteral("fotoUrl")).trimmed();
            if (foto.isEmpty())
                continue;
            const QString linked = storedText(doc, QStringLiteral("uid"));
            // A worker with document id W7 linked to uid U1 files his photo under both W7 and U1.
            // If the link is an address, its normalised form is a key as well. When two workers
            // share a key, the later one replaces the earlier.
            for (const QString& key :
                 {doc.id().trimmed(), linked.trimmed(), normalizeEmail(linked).value_or(QString())})
                if (!key.isEmpty())
                    fotos.insert(key, foto);
        }
    } catch (const cloud::StoreError&) {}
    const QStringList uids = storedTexts(empresa, QStringLiteral("admins"));
    const std::optional<ServerLink> server = ServerLink::of(db_);
    for (const QString& uid : uids) {
        AdminListEntry entry;
        entry.uid = uid;
        // A stored uid that AccountUid does not accept skips both ways of reading a profile. It is
        // still listed, by its uid alone, with a photo if the map has one.
        const std::optional<AccountUid> cuenta = AccountUid::from(uid);
        if (server && cuenta) {
            // No other account reads the profile there: the server answers
            // its name, address and photo.
            try {
                QCborMap request;
                request.insert(QLatin1StringView("empresaId"), company.value());
                request.insert(QLatin1StringView("uid"), uid);
                const QCborMap answer = co_await server->call(QStringLiteral("accountProfiles"), request);
                const QCborArray found = answer.value(QLatin1StringView("profiles")).toArray();
                // Tells an account whose profile has blank fields from one without a profile. With
                // an empty answer the map below is empty too, and each missing key reads as an
                // empty string.
                entry.hasProfile = !found.isEmpty();
                const QCborMap profile = found.isEmpty() ? QCborMap() : found.first().toMap();
                entry.nombre = profile.value(QLatin1StringView("nombre")).toString().trimmed();
                entry.email = profile.value(QLatin1StringView("email")).toString().trimmed();
                entry.fotoUrl = profile.value(QLatin1StringView("fotoUrl")).toString().trimmed();
            } catch (const cloud::StoreError&) {
                // Listed all the same: the card still lets the uid be removed.
            }
        } else if (cuenta) {
            try {
                const cloud::DocumentSnapshot perfil = co_await db_->doc(FirestorePaths::perfil(*cuenta)).get();
                entry.hasProfile = perfil.exists();
                entry.nombre = storedText(perfil, QStringLiteral("nombre"));
                entry.email = storedText(perfil, QStringLiteral("email"));
                entry.fotoUrl = storedText(perfil, QStringLiteral("fotoUrl")).trimmed();
            } catch (const cloud::StoreError&) {
                // Listed all the same: the card still lets the uid be removed.
            }
        }
        // The profile's own photo wins, then a worker's found by the uid, and last a worker's
        // found by the address. The last step reaches workers whose document is linked by e-mail
        // instead of by uid.
        if (entry.fotoUrl.isEmpty())
            entry.fotoUrl = fotos.value(uid.trimmed());
        if (entry.fotoUrl.isEmpty())
            if (const auto email = normalizeEmail(entry.email))
                entry.fotoUrl = fotos.value(*email);
        out.admins.append(entry);
    }
    // Worker supervisors by name. One whose account (or e-mail) is already
    // listed in "admins" is that card's person and gets no second one.
    QSet<QString> accountUids;
    QSet<QString> accountEmails;
    for (const AdminListEntry& a : out.admins) {
        // Blank uids and unusable addresses stay out of the sets, so two people who merely both
        // lack one are not taken for the same person.
        if (!a.uid.trimmed().isEmpty())
            accountUids.insert(a.uid.trimmed());
        if (const auto e = normalizeEmail(a.email))
            accountEmails.insert(*e);
    }
    // Ids are compared after trimming, so "W1" and " W1 " in the stored list produce one card.
    QSet<QString> seen;
    for (const QString& stored : out.adminWorkerIds) {
        const QString id = stored.trimmed();
        if (id.isEmpty() || seen.contains(id))
            continue;
        seen.insert(id);
        WorkerSupervisorEntry entry;
        entry.workerId = id;
        if (const std::optional<WorkerId> workerId = WorkerId::from(id)) {
            try {
                const cloud::DocumentSnapshot worker =
                    co_await db_->doc(FirestorePaths::trabajador(company, *workerId)).get();
                entry.exists = worker.exists();
                if (entry.exists) {
                    entry.nombre = storedText(worker, QStringLiteral("nombre"));
                    entry.fotoUrl = storedText(worker, QStringLiteral("fotoUrl")).trimmed();
                    const QString linked = storedText(worker, QStringLiteral("uid"));
                    // The link in a worker's document may be a uid or an address, and the
                    // resolution tells them apart. Without a link, the identifier stays unset and
                    // the worker's own id is tried as a uid.
                    std::optional<QString> identifier;
                    if (!linked.isEmpty())
                        identifier = linked;
                    const WorkerAdminIdentityResolution who =
                        co_await _resolveWorkerIdentity(company, id, identifier);
                    entry.uid = trimmedOr(who.uid);
                    // The resolved address comes first. If there is none, the link itself serves
                    // when it is an address; for a link such as "U1", normalizeEmail gives nothing
                    // and the entry's address stays empty.
                    entry.email = (who.email ? normalizeEmail(who.email) : normalizeEmail(linked)).value_or(QString());
                }
            } catch (const cloud::StoreError&) {
                // Listed all the same, by its id: it can still be removed.
            }
        }
        // A worker whose document could not be read has neither uid nor address. The isEmpty()
        // tests then let him through, and he is listed by his id.
        if ((!entry.uid.isEmpty() && accountUids.contains(entry.uid))
            || (!entry.email.isEmpty() && accountEmails.contains(entry.email)))
            continue;
        out.workerSupervisors.append(entry);
    }
    co_return out;
}

// Returns the active workers that have an id, not just those who can be promoted: `candidate`
// marks the latter, and `accountUid` is filled for them alone. Workers are resolved one after
// another, so those linked by address or not linked at all can each cost a lookup, and a large
// company makes this slow.
QCoro::Task<QList<PromotionWorker>> AdminRoleService::listarCandidatosPromocion(QString empresaId)
{
    const CompanyId company = co_await _requireCanManageAdmins(empresaId);
    const cloud::DocumentReference empresaRef = db_->doc(FirestorePaths::empresa(company));
    const cloud::DocumentSnapshot empresa = co_await empresaRef.get();
    QSet<QString> excludedUids;
    for (const QString& uid : storedTexts(empresa, QStringLiteral("admins")))
        if (!uid.trimmed().isEmpty())
            excludedUids.insert(uid.trimmed());
    // An owner has nothing to gain from a promotion, so a uid found under any of these keys is
    // excluded just like those in `admins`.
    for (const char* key : {"superAdminUid", "ownerUid", "legacySuperAdminUid"})
        if (const QString uid = storedText(empresa, QLatin1String(key)).trimmed(); !uid.isEmpty())
            excludedUids.insert(uid);
    QSet<QString> supervisorIds;
    for (const QString& id : storedTexts(empresa, QStringLiteral("adminWorkerIds")))
        supervisorIds.insert(id.trimmed());
    QSet<QString> pendingIds;
    for (const QString& id : storedTexts(empresa, QStringLiteral("pendingAdminWorkerIds")))
        pendingIds.insert(id.trimmed());
    // Stored addresses are normalised before being compared, so an invitation written with
    // capitals still rules its worker out.
    QSet<QString> pendingEmails;
    for (const QString& e : storedTexts(empresa, QStringLiteral("pendingAdminEmails")))
        if (const auto n = normalizeEmail(e))
            pendingEmails.insert(*n);

    const cloud::Query activos =
        db_->collection(FirestorePaths::trabajadores(company)).whereEqualTo(QStringLiteral("activo"), true);
    const cloud::QuerySnapshot docs = co_await activos.get();
    QList<PromotionWorker> out;
    for (const cloud::DocumentSnapshot& doc : docs.docs()) {
        PromotionWorker w;
        w.id = doc.id().trimmed();
        w.nombre = storedText(doc, QStringLiteral("nombre")).trimmed();
        w.uid = storedText(doc, QStringLiteral("uid")).trimmed();
        w.fotoUrl = storedText(doc, QStringLiteral("fotoUrl")).trimmed();
        if (w.id.isEmpty())
            continue;
        // Named first: GCC 12 destroys temporaries made inside a co_await twice.
        std::optional<QString> identifier;
        if (!w.uid.isEmpty())
            identifier = w.uid;
        const QString workerId = w.id;
        const WorkerAdminIdentityResolution who = co_await _resolveWorkerIdentity(company, workerId, identifier);
        const QString uid = trimmedOr(who.uid);
        // If the resolution brought no address, the link is used when it is one. A worker invited
        // by e-mail is thus recognised even when no account was found for him.
        const std::optional<QString> email = who.email ? normalizeEmail(who.email) : normalizeEmail(w.uid);
        // Four things rule a worker out: he already supervises, he is invited by id, he is invited
        // by address, or his account is an administrator or owner. For example, worker W3 linked
        // to U9 is no candidate once `admins` holds U9, although W3 itself is in no list. Without
        // a resolved uid the last test cannot apply.
        w.candidate = !supervisorIds.contains(w.id) && !pendingIds.contains(w.id)
                      && !(email && pendingEmails.contains(*email)) && !(!uid.isEmpty() && excludedUids.contains(uid));
        if (w.candidate && !uid.isEmpty())
            w.accountUid = uid;
        out.append(w);
    }
    // Names are compared in lower case, and the stable sort keeps workers with equal names in the
    // order the store returned them. Workers without a name come first, because the empty string
    // sorts lowest.
    std::stable_sort(out.begin(), out.end(), [](const PromotionWorker& a, const PromotionWorker& b) {
        return a.nombre.toLower() < b.nombre.toLower();
    });
    co_return out;
}

// Grants supervision to an account whose uid is already known. Unlike promoteWorkerToAdmin it does
// not fall back to an invitation, so a blank uid is an error here.
QCoro::Task<> AdminRoleService::promoteToAdmin(QString empresaId, std::optional<QString> email,
                                               std::optional<QString> fallbackName, QString uid,
                                               std::optional<QString> workerId)
{
    if (uid.trimmed().isEmpty())
        throw AppException(&AppTexts::noSePudoResolverCuentaUsuario,
                           QStringLiteral("invalid-argument"));
    const CompanyId company = co_await _requireCanManageAdmins(empresaId);
    co_await _promoteToAdmin(company, email, fallbackName, uid.trimmed(), workerId);
}

// Makes no permission check of its own: both callers pass the CompanyId that
// _requireCanManageAdmins returned. It must not be reached with a company obtained in another way.
QCoro::Task<> AdminRoleService::_promoteToAdmin(CompanyId company, std::optional<QString> email,
                                                std::optional<QString> fallbackName, QString uid,
                                                std::optional<QString> workerId)
{
    // The uid goes through AccountUid::checked ahead of the branch below, so this applies to the
    // server route as well as the local one.
    const cloud::DocumentReference perfilRef = db_->doc(FirestorePaths::perfil(AccountUid::checked(uid)));
    const cloud::DocumentReference empresaRef = db_->doc(FirestorePaths::empresa(company));
    const QString empresaId = company.value();
    const QString worker = trimmedOr(workerId);
    const QString givenEmail = trimmedOr(email);
    const QString nombre = trimmedOr(fallbackName);

    if (const std::optional<ServerLink> server = ServerLink::of(db_)) {
        // The other account's profile is the server's to change, in one
        // commit with the company, from the profile as it is then.
        QCborMap request;
        request.insert(QLatin1StringView("empresaId"), empresaId);
        request.insert(QLatin1StringView("uid"), uid);
        // Optional values are left out of the request when blank instead of being sent as empty
        // texts.
        if (!givenEmail.isEmpty())
            request.insert(QLatin1StringView("email"), givenEmail);
        if (!nombre.isEmpty())
            request.insert(QLatin1StringView("nombre"), nombre);
        if (!worker.isEmpty())
            request.insert(QLatin1StringView("workerId"), worker);
        co_await askServer(*server, QStringLiteral("promoteToAdmin"), std::move(request));
        co_return;
    }

    // The role is decided from the profile as read, so the read and the
    // writes commit together or the attempt runs again.
    std::function<QCoro::Task<>(cloud::Transaction&)> body = [=](cloud::Transaction& tx) -> QCoro::Task<> {
        const cloud::DocumentSnapshot perfil = co_await tx.get(perfilRef);
        // A typed uid with no account behind it would otherwise become a
        // profile with a role that nobody can sign in to.
        if (!perfil.exists())
            throw AppException(kCuentaNoEncontrada, QStringLiteral("not-found"));
        // The grant is built anew from the profile this attempt has read, so a repeated attempt
        // does not reuse a role decided from older data.
        const admin_grants::Promotion grant =
            admin_grants::promotion(perfil.data(), uid, empresaId, givenEmail, nombre, worker);
        // The company document is not read, because its map holds unions and removals that do not
        // depend on what is stored. Both writes commit together, so the account cannot end up in
        // `admins` with its profile left unchanged, or the other way round.
        tx.set(empresaRef, grant.company, cloud::SetOptions::merge());
        tx.set(perfilRef, grant.profile, cloud::SetOptions::merge());
    };
    // A coroutine lambda finds its captures in the closure object, not in its own frame. Keeping
    // `body` as a named local keeps that closure alive until the awaited transaction has ended.
    co_await db_->runTransaction(body);
}

// Withdraws whatever the given identifiers point to. With a uid, the profile's role and company
// list are adjusted as well; with just a worker id or an address, only the company's lists change.
// Pending invitations under the given worker id or address are removed too, so they are not left
// to be claimed after the withdrawal. With no usable identifier it returns without doing anything.
QCoro::Task<> AdminRoleService::demoteFromAdmin(std::optional<QString> email, QString empresaId, QString uid,
                                                std::optional<QString> workerId)
{
    uid = uid.trimmed();
    const QString worker = trimmedOr(workerId);
    const std::optional<QString> normalised = normalizeEmail(email);
    if (uid.isEmpty() && worker.isEmpty() && !normalised)
        co_return;
    const CompanyId asked = co_await _requireCanManageAdmins(empresaId);
    // From here on the text form is the company that passed the check; the server request and the
    // transaction below both use it.
    empresaId = asked.value();

    const cloud::DocumentReference empresaRef = db_->doc(FirestorePaths::empresa(asked));
    QVariantMap company;
    if (!uid.isEmpty())
        company.insert(QStringLiteral("admins"), removalOf(uid));
    if (!worker.isEmpty()) {
        company.insert(QStringLiteral("adminWorkerIds"), removalOf(worker));
        company.insert(QStringLiteral("pendingAdminWorkerIds"), removalOf(worker));
    }
    if (normalised)
        company.insert(QStringLiteral("pendingAdminEmails"), removalOf(*normalised));

    // Without a uid there is no profile to recompute, and removals do not depend on a previous
    // read, so a plain merge is enough and no transaction is needed.
    if (uid.isEmpty()) {
        co_await empresaRef.set(company, cloud::SetOptions::merge());
        co_return;
    }

    if (const std::optional<ServerLink> server = ServerLink::of(db_)) {
        QCborMap request;
        request.insert(QLatin1StringView("empresaId"), empresaId);
        request.insert(QLatin1StringView("uid"), uid);
        // The request carries the identifiers and not the `company` map built above, since the
        // server works out its own writes.
        if (normalised)
            request.insert(QLatin1StringView("email"), *normalised);
        if (!worker.isEmpty())
            request.insert(QLatin1StringView("workerId"), worker);
        co_await askServer(*server, QStringLiteral("demoteFromAdmin"), std::move(request));
        co_return;
    }

    const cloud::DocumentReference perfilRef = db_->doc(FirestorePaths::perfil(AccountUid::checked(uid)));
    // The remaining list is written whole, so it must come from the profile
    // as it is when the demotion commits.
    std::function<QCoro::Task<>(cloud::Transaction&)> body = [=](cloud::Transaction& tx) -> QCoro::Task<> {
        // Both reads come before the first write, as a Firestore transaction requires. The
        // snapshot therefore still shows `uid` in `admins`, which demotedProfile needs as evidence
        // that there is something to withdraw.
        const cloud::DocumentSnapshot empresa = co_await tx.get(empresaRef);
        const cloud::DocumentSnapshot perfil = co_await tx.get(perfilRef);
        tx.set(empresaRef, company, cloud::SetOptions::merge());
        // An account without a profile is still taken off the company's lists by the write above.
        // Stopping here matters because a merge into a missing document would create a profile for
        // it.
        if (!perfil.exists())
            co_return;
        if (const std::optional<QVariantMap> left = admin_grants::demotedProfile(
                perfil.data(), empresa.value(QStringLiteral("admins")).toList(), uid, empresaId))
            tx.set(perfilRef, *left, cloud::SetOptions::merge());
    };
    co_await db_->runTransaction(body);
}

// Clears entries from the two pending lists and nothing else: somebody who has already taken up
// the invitation keeps his access and has to go through demoteFromAdmin. Cancelling an invitation
// that is no longer there changes nothing.
QCoro::Task<> AdminRoleService::cancelPendingAdminPromotion(std::optional<QString> email, QString empresaId,
                                                            std::optional<QString> workerId)
{
    const std::optional<QString> normalised = normalizeEmail(email);
    const QString worker = trimmedOr(workerId);
    if (!normalised && worker.isEmpty())
        co_return;
    const CompanyId company = co_await _requireCanManageAdmins(empresaId);
    QVariantMap changes;
    if (normalised)
        changes.insert(QStringLiteral("pendingAdminEmails"), removalOf(*normalised));
    if (!worker.isEmpty())
        changes.insert(QStringLiteral("pendingAdminWorkerIds"), removalOf(worker));
    co_await db_->doc(FirestorePaths::empresa(company)).set(changes, cloud::SetOptions::merge());
}

// Works in two stages. It first searches for companies whose pending lists name the account's
// verified address or its worker, and then turns those that still stand into rights within one
// transaction. The result holds the ids of the companies claimed. An empty list can mean no
// invitation, a mismatched account or a logged failure, so a caller cannot tell these apart.
QCoro::Task<QStringList> AdminRoleService::claimPendingAdminInvitations(std::optional<QString> email,
                                                                        std::optional<QString> displayName, QString uid,
                                                                        std::optional<QString> empresaId,
                                                                        std::optional<QString> workerId)
{
    uid = uid.trimmed();
    std::optional<QString> normalised = normalizeEmail(email);
    const QString worker = trimmedOr(workerId);
    if (uid.isEmpty() || (!normalised && worker.isEmpty()))
        co_return QStringList{};

    try {
        // Only the signed-in account claims, and only for itself.
        const auto account = FirestoreSyncService::currentUser();
        if (!account || account->uid != uid)
            co_return QStringList{};
        const std::optional<QString> accountEmail = normalizeEmail(account->email);
        if (normalised && !(account->emailVerified && accountEmail == normalised)) {
            qCInfo(lc()).noquote() << "Invitación por email no reclamada: email no verificado o de otra cuenta";
            // Dropping the address closes only the route by e-mail. An invitation by worker id can
            // still be claimed below, on the strength of the worker document.
            normalised.reset();
        }
        // Taken from the account and not from the argument, so a worker linked by address is
        // recognised even when the caller passed no e-mail. It stays empty while the address is
        // unverified.
        const QString verifiedEmail = account->emailVerified ? accountEmail.value_or(QString()) : QString();

        // A worker id is claimed only where that worker document names this
        // account by uid or by its verified e-mail.
        const auto workerLinked = [&](const CompanyId& empresa, const WorkerId& trabajador) -> QCoro::Task<bool> {
            const cloud::DocumentSnapshot doc = co_await db_->doc(FirestorePaths::trabajador(empresa, trabajador)).get();
            if (!doc.exists())
                co_return false;
            const QString linked = storedText(doc, QStringLiteral("uid"));
            // A uid must match exactly, while an address is compared in lower case. The test for
            // an empty verifiedEmail keeps an unverified account out of the comparison by address.
            co_return !linked.isEmpty()
                && (linked == uid || (!verifiedEmail.isEmpty() && linked.toLower() == verifiedEmail));
        };

        QStringList empresas;
        if (normalised) {
            // ArrayContains compares whole elements exactly. promoteWorkerToAdmin stores the
            // normalised address, so searching for that same form finds its invitations.
            const cloud::QuerySnapshot hits =
                co_await db_->collection(QStringLiteral("empresas"))
                    .where(QStringLiteral("pendingAdminEmails"), cloud::FilterOp::ArrayContains, *normalised)
                    .get();
            for (const cloud::DocumentSnapshot& doc : hits.docs())
                if (!empresas.contains(doc.id()))
                    empresas.append(doc.id());
        }
        const QString empresaDada = trimmedOr(empresaId);
        // With a company given, the worker route looks at that company alone and needs one
        // document read instead of a query over all companies. The search by address above is not
        // narrowed by it.
        if (!worker.isEmpty() && !empresaDada.isEmpty()) {
            const cloud::DocumentSnapshot doc =
                co_await db_->doc(FirestorePaths::empresa(CompanyId::checked(empresaDada))).get();
            if (storedTexts(doc, QStringLiteral("pendingAdminWorkerIds")).contains(worker)
                && !empresas.contains(empresaDada))
                empresas.append(empresaDada);
        } else if (!worker.isEmpty()) {
            const cloud::QuerySnapshot hits =
                co_await db_->collection(QStringLiteral("empresas"))
                    .where(QStringLiteral("pendingAdminWorkerIds"), cloud::FilterOp::ArrayContains, worker)
                    .get();
            // The same company may already have come in through the address. The check keeps it
            // from being processed twice in the transaction.
            for (const cloud::DocumentSnapshot& doc : hits.docs())
                if (!empresas.contains(doc.id()))
                    empresas.append(doc.id());
        }
        // Each company id read here is checked once, as it enters.
        QList<CompanyId> ids;
        for (const QString& empresa : empresas)
            ids.append(CompanyId::checked(empresa));
        QStringList porWorker;
        if (!worker.isEmpty() && !ids.isEmpty()) {
            const WorkerId trabajador = WorkerId::checked(worker);
            // `porWorker` collects the companies whose worker document names this account. A
            // pending worker id alone is not enough: byWorker below also requires the company to
            // be in this list.
            for (const CompanyId& empresa : ids) {
                const bool linked = co_await workerLinked(empresa, trabajador);
                if (linked)
                    porWorker.append(empresa.value());
            }
        }
        if (empresas.isEmpty())
            co_return QStringList{};

        const cloud::DocumentReference perfilRef = db_->doc(FirestorePaths::perfil(AccountUid::checked(uid)));
        const QString nombre = trimmedOr(displayName);
        // The lambda captures by copy and its captures are const, so a plain list could not carry
        // the result out. The shared pointer lets the transaction fill the same list that is
        // returned at the end.
        auto claimed = std::make_shared<QStringList>();
        auto database = db_;
        // Each invitation is checked again as it is when the claim commits,
        // so one cancelled meanwhile is not turned into rights.
        std::function<QCoro::Task<>(cloud::Transaction&)> body = [=](cloud::Transaction& tx) -> QCoro::Task<> {
            // The body may run more than once. Without clearing, companies from an abandoned
            // attempt would be reported as claimed.
            claimed->clear();
            // The writes are collected first and issued after the profile has been read, since a
            // transaction's reads must come before its writes.
            QList<QPair<cloud::DocumentReference, QVariantMap>> companyWrites;
            for (const CompanyId& id : ids) {
                const QString& empresa = id.value();
                const cloud::DocumentReference ref = database->doc(FirestorePaths::empresa(id));
                const cloud::DocumentSnapshot doc = co_await tx.get(ref);
                const bool byEmail =
                    normalised && storedTexts(doc, QStringLiteral("pendingAdminEmails")).contains(*normalised);
                const bool byWorker = porWorker.contains(empresa)
                                      && storedTexts(doc, QStringLiteral("pendingAdminWorkerIds")).contains(worker);
                if (!doc.exists() || (!byEmail && !byWorker))
                    continue;
                QVariantMap company;
                // The account enters `admins` whichever invitation counted, but the worker id
                // enters `adminWorkerIds` only where the worker route was proven.
                company.insert(QStringLiteral("admins"), unionOf(uid));
                if (byWorker) {
                    company.insert(QStringLiteral("adminWorkerIds"), unionOf(worker));
                    company.insert(QStringLiteral("pendingAdminWorkerIds"), removalOf(worker));
                }
                // The address is also removed when the worker id was what counted, so a second
                // invitation to the same person does not stay pending.
                if (normalised)
                    company.insert(QStringLiteral("pendingAdminEmails"), removalOf(*normalised));
                companyWrites.append({ref, company});
                claimed->append(empresa);
            }
            const cloud::DocumentSnapshot perfil = co_await tx.get(perfilRef);
            if (claimed->isEmpty())
                co_return;
            for (const auto& [ref, company] : companyWrites)
                tx.set(ref, company, cloud::SetOptions::merge());

            // This `ids` hides the captured list of companies found by the search and holds only
            // those claimed. If A and B were found and B was cancelled meanwhile, it is [A], and
            // the profile gains A alone.
            QVariantList ids;
            for (const QString& id : *claimed)
                ids.append(id);
            QVariantMap profile;
            profile.insert(QStringLiteral("rol"),
                           admin_grants::keptRole(storedText(perfil, QStringLiteral("rol")), QStringLiteral("admin")));
            profile.insert(QStringLiteral("empresasAdmin"), cloud::FieldValue::arrayUnion(ids));
            profile.insert(QStringLiteral("empresasTrabajo"), cloud::FieldValue::arrayUnion(ids));
            profile.insert(QStringLiteral("activo"), storedActivo(perfil));
            // A promotion by an administrator refuses an account without a profile, but here the
            // account itself is signed in, so the merge may create one. The registration date is
            // set in that case only, leaving an existing one untouched.
            if (!perfil.exists())
                profile.insert(QStringLiteral("fechaRegistro"), cloud::FieldValue::serverTimestamp());
            if (storedText(perfil, QStringLiteral("email")).isEmpty()) {
                // Without a verified address the field is stored as null. storedText reads null as
                // empty, so a later claim with a verified address can still fill it.
                profile.insert(QStringLiteral("email"), normalised ? QVariant(*normalised) : cloud::nullValue());
                // The lower-case key is written here because this address was checked against the
                // signed-in account. An address typed by an administrator does not get it.
                if (normalised)
                    profile.insert(FirestoreSyncService::kEmailLowercaseKey, *normalised);
            }
            if (storedText(perfil, QStringLiteral("nombre")).isEmpty() && !nombre.isEmpty())
                profile.insert(QStringLiteral("nombre"), nombre);
            tx.set(perfilRef, profile, cloud::SetOptions::merge());
        };
        co_await db_->runTransaction(body);
        // The list is read once the transaction has finished, so it describes the attempt that
        // committed.
        co_return *claimed;
    } catch (const std::exception& e) {
        qCWarning(lc()).noquote() << "No se pudieron reclamar las invitaciones de supervisor" << e.what();
        co_return QStringList{};
    }
}

// Gives an invited worker supervisor access when the signed-in account has verified the invited
// address and the worker's own session is the one active here. The local route adds him to
// `adminWorkerIds` and leaves `admins` and the profile as they are. Unmet conditions give false,
// but store failures outside a refusal reach the caller, unlike in claimPendingAdminInvitations.
QCoro::Task<bool> AdminRoleService::activatePendingWorkerSupervisorAccess(std::optional<QString> identifier,
                                                                          QString empresaId, QString workerId)
{
    const std::optional<CompanyId> company = CompanyId::from(empresaId.trimmed());
    const std::optional<WorkerId> trabajador = WorkerId::from(workerId.trimmed());
    const std::optional<QString> email = normalizeEmail(identifier);
    // The identifier has to be an address; a uid normalises to nothing and ends here with false.
    if (!company || !trabajador || !email)
        co_return false;
    empresaId = company->value();
    workerId = trabajador->value();
    // The invitation names an address; only the account that proved it owns
    // that address may turn it into supervisor access.
    const auto account = FirestoreSyncService::currentUser();
    // `email` is known to hold a value at this point, so an account without a usable address
    // cannot match through both sides being absent.
    if (!account || account->uid.trimmed().isEmpty() || !account->emailVerified
        || normalizeEmail(account->email) != email)
        co_return false;
    const QString uid = account->uid.trimmed();
    // The invitation names a worker; only that worker's own PIN session on
    // this device may take it, never a session of somebody else's worker.
    const auto who = co_await AccessPolicy::identityIn(*company);
    if (!who || who->workerId != workerId)
        co_return false;
    if (const std::optional<ServerLink> server = ServerLink::of(db_)) {
        // The server takes it up in one commit, for the verified account
        // signed in on the connection that the worker's document names.
        QCborMap body;
        body.insert(QLatin1StringView("empresaId"), empresaId);
        body.insert(QLatin1StringView("workerId"), workerId);
        try {
            const QCborMap answer = co_await server->call(QStringLiteral("activatePendingWorkerSupervisor"), body);
            co_return answer.value(QLatin1StringView("activated")).toBool();
        } catch (const cloud::StoreError& e) {
            // A refusal by the server means the same as a failed condition on the local route,
            // hence false. Other errors are rethrown, so that a lost connection is not mistaken
            // for a missing invitation.
            if (e.code() == QLatin1String("permission-denied") || e.code() == QLatin1String("unauthenticated"))
                co_return false;
            throw;
        }
    }
    const cloud::DocumentReference ref = db_->doc(FirestorePaths::empresa(*company));
    const cloud::DocumentReference workerRef = db_->doc(FirestorePaths::trabajador(*company, *trabajador));
    // Another account's worker is refused before any transaction; the
    // transaction reads it again.
    const cloud::DocumentSnapshot nombrado = co_await workerRef.get();
    // The link may hold a uid or an address, so it is lowered once and compared with the
    // lower-case form of each. A worker without a link belongs to no account and is refused.
    const QString vinculo = storedText(nombrado, QStringLiteral("uid")).toLower();
    if (vinculo.isEmpty() || (vinculo != uid.toLower() && vinculo != *email))
        co_return false;
    // Shared with the transaction body, which sets it back to false at the start of each run. A
    // run that set it and then had to be repeated therefore leaves no stale true behind.
    auto activated = std::make_shared<bool>(false);
    std::function<QCoro::Task<>(cloud::Transaction&)> body = [=](cloud::Transaction& tx) -> QCoro::Task<> {
        *activated = false;
        const cloud::DocumentSnapshot doc = co_await tx.get(ref);
        const cloud::DocumentSnapshot worker = co_await tx.get(workerRef);
        const QVariant activo = worker.value(QStringLiteral("activo"));
        // Only a stored false marks the worker as inactive; a missing or malformed `activo` does
        // not block him. Returning from here writes nothing and leaves the flag false.
        if (!doc.exists() || !worker.exists() || (activo.typeId() == QMetaType::Bool && !activo.toBool()))
            co_return;
        const QString linked = storedText(worker, QStringLiteral("uid")).toLower();
        const bool workerIsAccount = !linked.isEmpty() && (linked == uid.toLower() || linked == *email);
        // The worker the invitation is for: his document names the invited
        // account, by its uid or by the invited address.
        if (!workerIsAccount)
            co_return;
        const bool byWorker = storedTexts(doc, QStringLiteral("pendingAdminWorkerIds")).contains(workerId);
        // The invitation as stored, whatever its letter case.
        QVariantList invitedAs{*email};
        // An array removal has to name each element as it is stored, so the differently written
        // forms of the address are gathered beside the normalised one. An entry with capitals
        // makes the list two long.
        for (const QString& pending : storedTexts(doc, QStringLiteral("pendingAdminEmails")))
            if (normalizeEmail(pending) == email && !invitedAs.contains(pending))
                invitedAs.append(pending);
        // More than one element means a differently written form was found. An entry stored in
        // plain lower case is not appended, because the list starts with it, so it needs the
        // second test.
        const bool byEmail =
            invitedAs.size() > 1 || storedTexts(doc, QStringLiteral("pendingAdminEmails")).contains(*email);
        if (!byWorker && !byEmail)
            co_return;
        QVariantMap changes;
        changes.insert(QStringLiteral("adminWorkerIds"), unionOf(workerId));
        // Both pending lists are cleared whichever of them matched, so the same invitation cannot
        // be taken up again by the other route.
        changes.insert(QStringLiteral("pendingAdminWorkerIds"), removalOf(workerId));
        changes.insert(QStringLiteral("pendingAdminEmails"), cloud::FieldValue::arrayRemove(invitedAs));
        tx.set(ref, changes, cloud::SetOptions::merge());
        *activated = true;
    };
    co_await db_->runTransaction(body);
    // A transaction can commit without having written anything, when the invitation was gone or
    // the worker no longer matched. The flag, not the commit, says whether access was given.
    co_return *activated;
}
