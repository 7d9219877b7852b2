/*
 * Reads and saves the signed-in account's profile, works out which companies it can see, and finds
 * accounts by email for those who manage a company's administrators. visibleCompanies gathers ids
 * from five sources into one list without duplicates, and getVisibleCompaniesForCurrentUser turns
 * them into loaded, active companies sorted by name. guardarUsuario compares a profile with the
 * stored one inside a transaction and refuses a higher role or added companies, except the role of
 * a first owner named in the bootstrap document. The email lookups check the caller's right first,
 * then ask the server when ServerLink gives one and query the store otherwise.
 */
#include "services/firestore_sync_service.h"

#include <QCborArray>
#include <QCborMap>
#include <QLoggingCategory>

#include "errors/app_exception.h"
#include "logging/log_channels.h"
#include "models/stored_value.h"
#include "services/access_policy.h"
#include "services/firestore_paths.h"
#include "services/firestore_trace.h"
#include "services/membership_service.h"
#include "services/server_link.h"

#include "platform/accounts/account_service.h"
#include "platform/registry/service_locator.h"
#include "platform/store/database.h"
#include "platform/store/store_error.h"
#include "texts/app_texts.h"

#include <algorithm>

namespace {
Q_LOGGING_CATEGORY(lcVisibleCompanies, "FirestoreSyncService")
}  // namespace

namespace {

const QString kPermissionDenied = QStringLiteral("permission-denied");

// A shared server's refusal of an account lookup, raised as the device's
// own refusal; any other failure as it came.
[[noreturn]] void raiseLookupRefusal(const cloud::StoreError& e)
{
    if (e.code() == kPermissionDenied)
        AccessPolicy::deny();
    if (e.code() == QLatin1String("unauthenticated"))
        throw AppException(&AppTexts::usuarioNoAutenticado, QStringLiteral("unauthenticated"));
    // Every path ends in a throw, as [[noreturn]] promises; the callers go on to read an answer
    // that a failed call never filled.
    throw e;
}

// Only ids that name one document, each checked once as it enters: a stored
// list may hold anything.
template <typename Id> void addUnique(QList<Id>& ids, const QString& id)
{
    // An id found again keeps its first place, so the list follows the order of the sources. A
    // text that is no valid id is dropped without an error.
    if (const std::optional<Id> typed = Id::from(id); typed && !ids.contains(*typed))
        ids.append(*typed);
}

template <typename Id> QStringList textsOf(const QList<Id>& ids)
{
    QStringList out;
    for (const Id& id : ids)
        out.append(id.value());
    return out;
}

// Orders the roles so that guardarUsuario can tell a promotion: worker (0) to admin (1) is a rise,
// superAdmin (2) to admin is not.
int roleRank(UserRole role)
{
    switch (role) {
    case UserRole::superAdmin:
        return 2;
    case UserRole::admin:
        return 1;
    case UserRole::worker:
        // A role added to the enum needs its own rank here; left out, it would rank 0 like worker
        // and a rise to it would go unnoticed.
        break;
    }
    return 0;
}

// Two blank addresses count as equal, so the callers test for an empty one first.
bool sameEmail(const QString& a, const QString& b)
{
    return FirestoreSyncService::emailLowercase(a) == FirestoreSyncService::emailLowercase(b);
}

}  // namespace

// Tells whether the bootstrap document names this account as first owner: the account's address
// must be verified, the switch on, and the two addresses equal apart from case and outer spaces. A
// missing document or field gives false.
bool FirestoreSyncService::bootstrapAuthorizes(const cloud::DocumentSnapshot& bootstrap,
                                               const platform::AccountUser& account)
{
    if (!account.emailVerified || !bootstrap.exists())
        return false;
    const QString email = FirestoreSyncService::emailLowercase(account.email);
    const QVariant enabled = bootstrap.value(QStringLiteral("bootstrapEnabled"));
    const QVariant owner = bootstrap.value(QStringLiteral("initialOwnerEmail"));
    // The types are tested before the values because QVariant converts: a stored text "true" or
    // the number 1 would otherwise turn the switch on. The empty test keeps an account without an
    // address from matching a blank owner.
    return !email.isEmpty() && enabled.typeId() == QMetaType::Bool && enabled.toBool()
           && owner.typeId() == QMetaType::QString && FirestoreSyncService::emailLowercase(owner.toString()) == email;
}

namespace {

// A missing value is written as an explicit null. Under the merge in guardarUsuario, leaving the
// key out would keep the old value instead of clearing it.
QVariant optionalText(const std::optional<QString>& value)
{
    return value ? QVariant(*value) : cloud::nullValue();
}

// Logs the refusal before throwing it; guardarUsuario passes an AppException on without logging,
// so the line is not written twice.
[[noreturn]] void refuse(const UserText& sentence)
{
    consoleLine(QStringLiteral("❌ Error guardando usuario: ") + sentence(QStringLiteral("es")));
    throw AppException(sentence, kPermissionDenied);
}

// Runs one company query of the visible-company sources with its trace
// lines and adds the ids it finds; a failing source costs only its own ids.
QCoro::Task<> addTracedCompanyIds(cloud::Query query, QString what, QList<CompanyId>* ids)
{
    try {
        firestore_trace::get(what);
        const cloud::QuerySnapshot result = co_await query.get();
        // Collected first so that the trace shows every hit, including those addUnique then drops
        // as already known. `ids` belongs to the caller, which awaits this task and so keeps the
        // list alive.
        QStringList found;
        for (const cloud::DocumentSnapshot& doc : result.docs())
            found.append(doc.id());
        firestore_trace::ok(what + QStringLiteral(" count=") + QString::number(result.size()) + QStringLiteral(" ids=")
                            + firestore_trace::list(found));
        for (const QString& id : found)
            addUnique(*ids, id);
    } catch (const std::exception& e) {
        firestore_trace::error(what, e);
    }
}

}  // namespace

cloud::Database& FirestoreSyncService::db()
{
    return cloud::Database::instance();
}

QString FirestoreSyncService::emailLowercase(const QString& email)
{
    return email.trimmed().toLower();
}

std::optional<platform::AccountUser> FirestoreSyncService::currentUser()
{
    auto* accounts = platform::ServiceLocator::find<platform::AccountService>();
    // Without a registered account service the app counts as signed out, and currentUid and
    // isAuthenticated follow suit.
    if (!accounts)
        return std::nullopt;
    return accounts->currentUser();
}

std::optional<QString> FirestoreSyncService::currentUid()
{
    const auto user = currentUser();
    if (!user)
        return std::nullopt;
    return user->uid;
}

bool FirestoreSyncService::isAuthenticated()
{
    return currentUser().has_value();
}

QCoro::Task<std::optional<UserModel>> FirestoreSyncService::obtenerUsuario(QString uid)
{
    // Another account's profile is private to it.
    const auto propio = currentUid();
    // Being signed out and asking for another account's profile end in the same refusal, before
    // the store is read.
    if (!propio || propio->trimmed() != uid.trimmed())
        throw AppException(&AppTexts::sinPermisoLeerPerfil, kPermissionDenied);
    const QString path = FirestorePaths::perfil(AccountUid::checked(uid));
    firestore_trace::get(path, QStringLiteral("FirestoreSyncService.obtenerUsuario"));
    const cloud::DocumentSnapshot snap = co_await db().doc(path).get();
    firestore_trace::okDocument(path, snap.exists());
    // An empty result means that the account has no profile yet; a refusal or a failed read is
    // thrown instead, so callers can tell them apart.
    if (!snap.exists())
        co_return std::nullopt;
    co_return UserModel::fromMap(uid, snap.data());
}

QCoro::Task<> FirestoreSyncService::guardarUsuario(UserModel usuario)
{
    consoleLine(QStringLiteral("📝 guardarUsuario iniciado para: ") + usuario.uid);
    const auto account = currentUser();
    if (!account) {
        consoleLine(QStringLiteral("❌ Usuario no autenticado"));
        throw AppException(&AppTexts::usuarioNoAutenticado, QStringLiteral("unauthenticated"));
    }
    if (usuario.uid.isEmpty() || usuario.uid != account->uid)
        refuse(&AppTexts::sinPermisoModificarPerfil);

    const QString path = FirestorePaths::perfil(AccountUid::checked(usuario.uid));
    consoleLine(QStringLiteral("📝 Ruta: ") + path);

    cloud::Database& database = db();
    // Held, not only referred to: it must outlive this coroutine's waits.
    const std::shared_ptr<cloud::Database> held = cloud::Database::sharedInstance();
    const cloud::DocumentReference ref = database.doc(path);
    const cloud::DocumentReference bootstrapRef = database.doc(QStringLiteral("app_config/bootstrap"));
    // Copied so that the checks in the transaction use the account as it was at the start, even if
    // the user signs out while it runs.
    const platform::AccountUser cuenta = *account;

    // Read and write in one transaction so the checks hold for what is
    // overwritten: a promotion committed meanwhile is not undone.
    std::function<QCoro::Task<>(cloud::Transaction&)> body = [ref, bootstrapRef, cuenta,
                                                              usuario](cloud::Transaction& tx) -> QCoro::Task<> {
        const cloud::DocumentSnapshot snap = co_await tx.get(ref);
        if (snap.exists()) {
            const UserModel guardado = UserModel::fromMap(usuario.uid, snap.data());
            // Only a rise is held back: an account may lower its own role or drop a company
            // without further checks.
            const bool subeRol = roleRank(usuario.rol) > roleRank(guardado.rol);
            // Each list is compared with its own stored counterpart, so moving a company from
            // "empresasTrabajo" to "empresasAdmin" counts as a gain.
            const bool sumaEmpresas =
                std::any_of(usuario.empresasAdmin.begin(), usuario.empresasAdmin.end(),
                            [&](const QString& id) { return !guardado.empresasAdmin.contains(id); })
                || std::any_of(usuario.empresasTrabajo.begin(), usuario.empresasTrabajo.end(),
                               [&](const QString& id) { return !guardado.empresasTrabajo.contains(id); });
            // A profile that holds no company yet (a push token or an account
            // link writes one early) may still take the first-owner role.
            bool bootstrapSube = false;
            // The bootstrap document is read only when it can change the answer. A stored worker
            // with one company who asks for superAdmin is refused without that read.
            if (subeRol && !sumaEmpresas && usuario.rol == UserRole::superAdmin && guardado.empresasAdmin.isEmpty()
                && guardado.empresasTrabajo.isEmpty()) {
                const cloud::DocumentSnapshot bootstrap = co_await tx.get(bootstrapRef);
                bootstrapSube = bootstrapAuthorizes(bootstrap, cuenta);
            }
            // The bootstrap excuses the role only; added companies are refused whatever it says.
            if ((subeRol && !bootstrapSube) || sumaEmpresas)
                refuse(&AppTexts::perfilNoAmpliable);
            const QString email = usuario.email.trimmed();
            // The stored address is accepted as well as the sign-in one, so a profile where the
            // two differ can still be saved unchanged.
            if (!email.isEmpty() && !sameEmail(email, cuenta.email) && !sameEmail(email, guardado.email))
                refuse(&AppTexts::emailPerfilNoCoincide);
        } else {
            // A first profile has nothing stored to compare with, so it must start without
            // companies. It may be a worker, or a superAdmin if the bootstrap allows it; admin is
            // refused outright.
            if (!usuario.empresasAdmin.isEmpty() || !usuario.empresasTrabajo.isEmpty())
                refuse(&AppTexts::perfilNoAmpliable);
            if (usuario.rol == UserRole::admin)
                refuse(&AppTexts::perfilNoAmpliable);
            if (usuario.rol == UserRole::superAdmin) {
                const cloud::DocumentSnapshot bootstrap = co_await tx.get(bootstrapRef);
                if (!bootstrapAuthorizes(bootstrap, cuenta))
                    refuse(&AppTexts::perfilNoAmpliable);
            }
            const QString email = usuario.email.trimmed();
            if (!email.isEmpty() && !sameEmail(email, cuenta.email))
                refuse(&AppTexts::emailPerfilNoCoincide);
        }

        QVariantMap fields;
        fields.insert(QStringLiteral("email"), usuario.email);
        // Only an address the sign-in provider verified becomes a lookup key.
        const bool verificado =
            cuenta.emailVerified && !usuario.email.trimmed().isEmpty() && sameEmail(usuario.email, cuenta.email);
        // Written on every save, so a changed or unverified address clears the old key instead of
        // leaving the account findable under it.
        fields.insert(FirestoreSyncService::kEmailLowercaseKey,
                      verificado ? FirestoreSyncService::emailLowercase(usuario.email) : QString());
        fields.insert(QStringLiteral("nombre"), usuario.nombre);
        fields.insert(QStringLiteral("rol"), userRoleName(usuario.rol));
        fields.insert(QStringLiteral("empresasAdmin"), usuario.empresasAdmin);
        fields.insert(QStringLiteral("empresasTrabajo"), usuario.empresasTrabajo);
        fields.insert(QStringLiteral("creadoPor"), optionalText(usuario.creadoPor));
        fields.insert(QStringLiteral("fechaRegistro"),
                      QVariant::fromValue(cloud::Timestamp::fromDateTime(usuario.fechaRegistro)));
        fields.insert(QStringLiteral("activo"), usuario.activo);
        fields.insert(QStringLiteral("fotoUrl"), optionalText(usuario.fotoUrl));
        fields.insert(QStringLiteral("telefono"), optionalText(usuario.telefono));
        // The merge keeps stored keys not listed above. The two company lists are replaced as
        // wholes, so a company missing from `usuario` is removed from the profile.
        tx.set(ref, fields, cloud::SetOptions::merge());
    };

    try {
        // `body` is a named local because a coroutine lambda keeps its captures in the function
        // object, not in its own frame; the object must live until the transaction ends.
        co_await database.runTransaction(body);
    } catch (const AppException&) {
        throw;
    } catch (const std::exception& e) {
        consoleLine(QStringLiteral("❌ Error guardando usuario: ") + QString::fromUtf8(e.what()));
        throw;
    }
    consoleLine(QStringLiteral("✅ Usuario guardado correctamente en: ") + path);
}

QCoro::Task<std::optional<EmpresaModel>> FirestoreSyncService::obtenerEmpresa(QString empresaId)
{
    co_return co_await obtenerEmpresa(CompanyId::checked(empresaId));
}

QCoro::Task<std::optional<EmpresaModel>> FirestoreSyncService::obtenerEmpresa(CompanyId empresa)
{
    const cloud::DocumentSnapshot snap = co_await db().doc(FirestorePaths::empresa(empresa)).get();
    if (!snap.exists())
        co_return std::nullopt;
    co_return EmpresaModel::fromMap(empresa.value(), snap.data());
}

QCoro::Task<QStringList> FirestoreSyncService::getVisibleCompanyIdsForCurrentUser(std::optional<QString> workerId)
{
    const QList<CompanyId> ids = co_await visibleCompanies(std::move(workerId));
    co_return textsOf(ids);
}

QCoro::Task<QList<CompanyId>> FirestoreSyncService::visibleCompanies(std::optional<QString> workerId)
{
    const auto uidOpt = currentUid();
    if (!uidOpt)
        co_return QList<CompanyId>{};
    const QString uid = *uidOpt;
    cloud::Database& database = db();
    // Held, not only referred to: it must outlive this coroutine's waits.
    const std::shared_ptr<cloud::Database> held = cloud::Database::sharedInstance();

    // This read is not caught: if the profile cannot be read the whole call fails, whereas a
    // failing source further down costs only the ids it would have added.
    const std::optional<UserModel> perfil = co_await obtenerUsuario(uid);
    // False without a profile too, so the membership and worker sources are still asked for an
    // account that has none.
    const bool esSuperAdmin = perfil && perfil->isSuperAdmin();
    QList<CompanyId> ids;

    // Source 1: the profile's own lists.
    if (!perfil) {
        firestore_trace::line(QStringLiteral("VisibleCompanies profile uid=") + uid + QStringLiteral(" not found"));
    } else {
        for (const QString& id : perfil->empresasAdmin)
            if (!id.trimmed().isEmpty())
                addUnique(ids, id);
        for (const QString& id : perfil->empresasTrabajo)
            if (!id.trimmed().isEmpty())
                addUnique(ids, id);
        firestore_trace::line(QStringLiteral("VisibleCompanies profile uid=") + uid + QStringLiteral(" role=")
                              + userRoleName(perfil->rol) + QStringLiteral(" empresasAdmin=")
                              + firestore_trace::list(perfil->empresasAdmin) + QStringLiteral(" empresasTrabajo=")
                              + firestore_trace::list(perfil->empresasTrabajo));
    }

    // Source 2: super-user memberships.
    if (!esSuperAdmin) {
        firestore_trace::line(
            QStringLiteral(
                "TRACE Firestore membership source MembershipService.getActiveMembershipCompanyIdsForUser uid=")
            + uid);
        try {
            const QStringList membership = co_await MembershipService::getActiveMembershipCompanyIdsForUser(uid);
            for (const QString& id : membership)
                addUnique(ids, id);
            // The number is the size of the whole list after this source, ids from the profile
            // included.
            firestore_trace::ok(QStringLiteral("membership source ids=") + QString::number(ids.size()));
        } catch (const std::exception& e) {
            firestore_trace::error(QStringLiteral("membership source uid=") + uid, e);
        }
    }

    // Source 3: the owner keys.
    for (const QString& key :
         {QStringLiteral("ownerUid"), QStringLiteral("superAdminUid"), QStringLiteral("legacySuperAdminUid")}) {
        // An equality filter tests one key, so each of the three has its own query; a company
        // found under two of them is still listed once.
        const cloud::Query query = database.collection(QStringLiteral("empresas")).whereEqualTo(key, uid);
        co_await addTracedCompanyIds(query, QStringLiteral("empresas where ") + key + QStringLiteral(" == ") + uid,
                                     &ids);
    }

    // Source 4: the administrator array.
    {
        const cloud::Query query = database.collection(QStringLiteral("empresas"))
                                       .where(QStringLiteral("admins"), cloud::FilterOp::ArrayContains, uid);
        co_await addTracedCompanyIds(query, QStringLiteral("empresas where admins arrayContains ") + uid, &ids);
    }

    // Source 5: worker documents under the account and the given worker id.
    if (!esSuperAdmin) {
        QStringList keys{uid};
        const QString worker = workerId.value_or(QString()).trimmed();
        // The worker id is a second key only when it differs from the uid, which avoids running
        // the same query twice.
        if (!worker.isEmpty() && worker != uid)
            keys.append(worker);
        for (const QString& key : keys) {
            const QString what = QStringLiteral("collectionGroup(trabajadores) where uid == ") + key;
            try {
                firestore_trace::get(what);
                // The company is what is being looked for, so the query covers the "trabajadores"
                // collections of all companies at once.
                const cloud::QuerySnapshot result = co_await database.collectionGroup(QStringLiteral("trabajadores"))
                                                        .whereEqualTo(QStringLiteral("uid"), key)
                                                        .get();
                firestore_trace::ok(what + QStringLiteral(" count=") + QString::number(result.size()));
                for (const cloud::DocumentSnapshot& doc : result.docs()) {
                    // In empresas/{empresaId}/trabajadores/{id} the first parent is the collection
                    // and the second the company's document, whose id is wanted.
                    const QString empresa = doc.reference().parent().parent().id();
                    if (!empresa.trimmed().isEmpty())
                        addUnique(ids, empresa);
                    // A worker document may assign further companies. A missing value reads as an
                    // empty list, and entries that are not text are skipped.
                    const QVariant asignadas = doc.value(QStringLiteral("empresasAsignadas"));
                    for (const QVariant& v : asignadas.toList()) {
                        if (v.typeId() != QMetaType::QString)
                            continue;
                        const QString id = v.toString();
                        if (!id.trimmed().isEmpty())
                            addUnique(ids, id);
                    }
                }
            } catch (const std::exception& e) {
                firestore_trace::error(what, e);
            }
        }
    }

    // Sorted for the trace line only; the caller receives the ids in the order in which they were
    // found.
    QStringList sorted = textsOf(ids);
    std::sort(sorted.begin(), sorted.end());
    firestore_trace::line(QStringLiteral("VisibleCompanies final ids for uid=") + uid + QStringLiteral(" ids=")
                          + firestore_trace::list(sorted));
    co_return ids;
}

QCoro::Task<QList<EmpresaModel>> FirestoreSyncService::getVisibleCompaniesForCurrentUser()
{
    if (!isAuthenticated())
        co_return QList<EmpresaModel>{};
    const QList<CompanyId> ids = co_await visibleCompanies();
    QList<EmpresaModel> kept;
    QStringList keptIds;
    for (const CompanyId& empresaId : ids) {
        const QString& id = empresaId.value();
        firestore_trace::get(QStringLiteral("empresas/") + id,
                             QStringLiteral("FirestoreSyncService.getVisibleCompaniesForCurrentUser"));
        std::optional<EmpresaModel> empresa;
        try {
            empresa = co_await obtenerEmpresa(empresaId);
        } catch (const std::exception& e) {
            // One unreadable company must not hide the others.
            firestore_trace::error(QStringLiteral("empresas/") + id, e);
            qCWarning(lcVisibleCompanies).noquote() << "empresa no legible, omitida:" << id << e.what();
            continue;
        }
        firestore_trace::ok(QStringLiteral("empresas/") + id + QStringLiteral(" exists=")
                            + firestore_trace::flag(empresa.has_value()) + QStringLiteral(" activo=")
                            + (empresa ? firestore_trace::flag(empresa->activo) : QStringLiteral("null")));
        // An id can name a company that is gone or inactive. Both are left out, so this list can
        // be shorter than the one from getVisibleCompanyIdsForCurrentUser.
        if (empresa && empresa->activo) {
            kept.append(*empresa);
            keptIds.append(id);
        }
    }
    firestore_trace::line(QStringLiteral("VisibleCompanies final rendered ids=") + firestore_trace::list(keptIds));
    // Equal names keep their visiting order.
    std::stable_sort(kept.begin(), kept.end(), [](const EmpresaModel& a, const EmpresaModel& b) {
        // Case is ignored, so "alfa" comes before "Beta"; a plain comparison would put the capital
        // letter first.
        return a.nombre.toLower() < b.nombre.toLower();
    });
    co_return kept;
}

QCoro::Task<QList<EmpresaModel>> FirestoreSyncService::obtenerMisEmpresas()
{
    co_return co_await getVisibleCompaniesForCurrentUser();
}

// Works in two steps: it reads "superAdminUid" from each given company, then asks once per
// distinct owner for all companies naming it. Given A and B of an owner who also has C, a single
// query returns all three.
QCoro::Task<QStringList> FirestoreSyncService::getCompanyIdsForSameSuperAdminAs(QStringList empresaIds)
{
    QList<CompanyId> dados;
    for (const QString& id : empresaIds)
        addUnique(dados, id.trimmed());
    QList<CompanyId> result;
    if (dados.isEmpty())
        co_return QStringList{};
    cloud::Database& database = db();
    // Held, not only referred to: it must outlive this coroutine's waits.
    const std::shared_ptr<cloud::Database> held = cloud::Database::sharedInstance();

    QList<AccountUid> superAdmins;
    for (const CompanyId& id : dados) {
        const cloud::DocumentSnapshot snap = co_await database.doc(FirestorePaths::empresa(id)).get();
        const QVariant v = snap.value(QStringLiteral("superAdminUid"));
        // A company that is missing or holds no text here adds no owner, and so does not reach the
        // result on its own account. A failed read ends the whole call, unlike the sources in
        // visibleCompanies.
        const QString uid = v.typeId() == QMetaType::QString ? v.toString().trimmed() : QString();
        if (!uid.isEmpty())
            addUnique(superAdmins, uid);
    }
    for (const AccountUid& uid : superAdmins) {
        const cloud::QuerySnapshot hits = co_await database.collection(QStringLiteral("empresas"))
                                              .whereEqualTo(QStringLiteral("superAdminUid"), uid.value())
                                              .get();
        for (const cloud::DocumentSnapshot& doc : hits.docs())
            addUnique(result, doc.id());
    }
    co_return textsOf(result);
}

QString FirestoreSyncService::uidOfProfile(const cloud::DocumentSnapshot& profile)
{
    // users/{uid}/perfil/data: the document above the "perfil" collection.
    return profile.reference().parent().parent().id();
}

// Returns profile snapshots in the same form whether the server or the store answered, so callers
// need not know which. Those from the server carry at most the address and the name.
QCoro::Task<QList<cloud::DocumentSnapshot>> FirestoreSyncService::findProfilesByEmail(QString empresaId, QString email,
                                                                                      int limit)
{
    if (!AccessPolicy::accountUid())
        throw AppException(&AppTexts::usuarioNoAutenticado, QStringLiteral("unauthenticated"));
    const CompanyId empresa = AccessPolicy::companyAsked(empresaId);
    // Asked before the address is looked at, so a caller without the right is refused even for a
    // blank address, instead of getting an empty list.
    co_await AccessPolicy::require(empresa, &CompanyPermissions::canManageAdmins);
    QList<cloud::DocumentSnapshot> found;
    const QString normalised = emailLowercase(email);
    if (normalised.isEmpty() || limit <= 0)
        co_return found;
    if (const std::optional<ServerLink> server = ServerLink::of(cloud::Database::sharedInstance())) {
        // The server searches, and answers of each profile only whose it is,
        // its name and its address: no other account reads the profile.
        QCborMap body;
        body.insert(QLatin1StringView("empresaId"), empresa.value());
        body.insert(QLatin1StringView("email"), normalised);
        body.insert(QLatin1StringView("limit"), limit);
        QCborMap answer;
        try {
            answer = co_await server->call(QStringLiteral("accountProfiles"), std::move(body));
        } catch (const cloud::StoreError& e) {
            raiseLookupRefusal(e);
        }
        QStringList uids;
        // A missing or differently typed "profiles" reads as an empty array, which means that
        // nobody was found.
        for (const QCborValue& entry : answer.value(QLatin1StringView("profiles")).toArray()) {
            const QCborMap profile = entry.toMap();
            const QString uid = profile.value(QLatin1StringView("uid")).toString().trimmed();
            // Applied to the server's answer as well, so the result holds at most `limit` distinct
            // accounts whatever was sent.
            if (found.size() >= limit || uids.contains(uid))
                continue;
            // The snapshot's path is built from this uid, so an entry whose uid cannot name a
            // document is skipped.
            const std::optional<AccountUid> cuenta = AccountUid::from(uid);
            if (!cuenta)
                continue;
            uids.append(uid);
            QVariantMap data;
            // Only these two keys are copied, and only as text. Code using these snapshots must
            // not expect a role or company lists in them.
            for (const char* key : {"email", "nombre"}) {
                const QCborValue v = profile.value(QLatin1StringView(key));
                if (v.isString())
                    data.insert(QString::fromLatin1(key), v.toString());
            }
            // Built with the account's real profile path, so uidOfProfile works on it as on a
            // document read from the store.
            found.append(cloud::DocumentSnapshot(db().doc(FirestorePaths::perfil(*cuenta)), true, data));
        }
        co_return found;
    }
    // Only the verified key: a stored "email" may be anything someone typed.
    const cloud::QuerySnapshot hits = co_await db()
                                          .collectionGroup(QStringLiteral("perfil"))
                                          .whereEqualTo(kEmailLowercaseKey, normalised)
                                          .limit(limit)
                                          .get();
    QStringList uids;
    for (const cloud::DocumentSnapshot& doc : hits.docs()) {
        const QString uid = uidOfProfile(doc);
        // Two documents in the same account's "perfil" collection give the same uid and count
        // once, so fewer than `limit` accounts may come back.
        if (found.size() < limit && !uids.contains(uid)) {
            uids.append(uid);
            found.append(doc);
        }
    }
    co_return found;
}

// Finds uids alone. Without a server it relies on findProfilesByEmail, which makes the sign-in and
// permission checks itself; with one it uses a different server call and so repeats those checks
// here, in the same order.
QCoro::Task<QStringList> FirestoreSyncService::findAccountsByEmail(QString empresaId, QString email, int limit)
{
    const std::optional<ServerLink> server = ServerLink::of(cloud::Database::sharedInstance());
    if (!server) {
        const QList<cloud::DocumentSnapshot> hits = co_await findProfilesByEmail(empresaId, email, limit);
        QStringList uids;
        for (const cloud::DocumentSnapshot& hit : hits)
            uids.append(uidOfProfile(hit));
        co_return uids;
    }
    if (!AccessPolicy::accountUid())
        throw AppException(&AppTexts::usuarioNoAutenticado, QStringLiteral("unauthenticated"));
    const CompanyId empresa = AccessPolicy::companyAsked(empresaId);
    co_await AccessPolicy::require(empresa, &CompanyPermissions::canManageAdmins);
    QStringList uids;
    const QString normalised = emailLowercase(email);
    if (normalised.isEmpty() || limit <= 0)
        co_return uids;
    // The limit is not sent with this call, so it is applied to the answer below.
    QCborMap body;
    body.insert(QLatin1StringView("empresaId"), empresa.value());
    body.insert(QLatin1StringView("email"), normalised);
    QCborMap answer;
    try {
        answer = co_await server->call(QStringLiteral("findAccountsByEmail"), std::move(body));
    } catch (const cloud::StoreError& e) {
        raiseLookupRefusal(e);
    }
    for (const QCborValue& uid : answer.value(QLatin1StringView("uids")).toArray()) {
        const QString text = uid.toString().trimmed();
        // Blank and repeated uids are skipped without using up the limit: with a limit of 2, the
        // answers "a", "a", "b" give "a" and "b".
        if (uids.size() < limit && !text.isEmpty() && !uids.contains(text))
            uids.append(text);
    }
    co_return uids;
}
