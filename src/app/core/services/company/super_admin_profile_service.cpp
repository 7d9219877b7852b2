/*
 * Loads and saves the profile document of whoever is signed in, and totals the companies and
 * active workers that person may see. Both the read and the save start by resolving the account,
 * so a signed-out caller fails before the store is touched, and the document path is built from
 * that account's uid rather than from an argument. Reading fills gaps in the document from the
 * account, then asks the access policy about each listed company before counting in it. Saving
 * checks its input, confirms that the document exists and only then updates it.
 */
#include "services/company/super_admin_profile_service.h"

#include "errors/app_exception.h"
#include "services/access_policy.h"
#include "services/firestore_paths.h"

#include "platform/accounts/account_service.h"
#include "platform/registry/service_locator.h"
#include "platform/store/database.h"
#include "utils/name_text.h"
#include "texts/app_texts.h"

#include <QLoggingCategory>
#include <QSet>

const UserText SuperAdminProfileService::kNoAutenticado = &AppTexts::usuarioNoAutenticado;
const UserText SuperAdminProfileService::kPerfilNoEncontrado = &AppTexts::perfilNoEncontrado;

namespace {
Q_LOGGING_CATEGORY(lcSuperAdminProfile, "SuperAdminProfile")

std::optional<platform::AccountUser> account()
{
    auto* accounts = platform::ServiceLocator::find<platform::AccountService>();
    // Without a registered account service the caller is treated as signed out, so requireAccount
    // raises its usual error instead of dereferencing null.
    if (!accounts)
        return std::nullopt;
    return accounts->currentUser();
}

// The signed-in account, with its uid as an id.
struct Cuenta {
    platform::AccountUser user;
    AccountUid uid;
};

// Two cases end in the same "unauthenticated" error: no current user, and a uid that
// AccountUid::from does not accept. Code that holds a Cuenta can therefore build paths from its
// uid without checking again.
Cuenta requireAccount()
{
    const auto user = account();
    const std::optional<AccountUid> uid = user ? AccountUid::from(user->uid) : std::nullopt;
    if (!uid)
        throw AppException(SuperAdminProfileService::kNoAutenticado, QStringLiteral("unauthenticated"));
    return Cuenta{*user, *uid};
}

QString beforeAt(const QString& email)
{
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    return at < 0 ? email : email.left(at);
}

// A missing key and a value of another type both read as empty text. Where that differs from a
// stored empty string, callers ask hasText first.
QString textOf(const QVariantMap& data, const char* key)
{
    const QVariant v = data.value(QLatin1String(key));
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

bool hasText(const QVariantMap& data, const char* key)
{
    return data.value(QLatin1String(key)).typeId() == QMetaType::QString;
}

}  // namespace

SuperAdminProfileService::SuperAdminProfileService(std::shared_ptr<cloud::Database> db) : db_(std::move(db)) {}

cloud::Database& SuperAdminProfileService::db() const
{
    return db_ ? *db_ : cloud::Database::instance();
}

QString SuperAdminProfileService::iniciales(const QString& nombre)
{
    return NameText::initials(nombre);
}

QCoro::Task<SuperAdminProfile> SuperAdminProfileService::cargar()
{
    const Cuenta cuenta = requireAccount();
    const platform::AccountUser& user = cuenta.user;
    SuperAdminProfile out;
    // The name used when the document holds none: display name first, then the part of the e-mail
    // before "@", then a fixed word, so it is never empty.
    const QString fromAccount = !user.displayName.isEmpty()     ? user.displayName
                                : !beforeAt(user.email).isEmpty() ? beforeAt(user.email)
                                                                  : QStringLiteral("SuperAdmin");
    const cloud::DocumentReference perfilRef = db().doc(FirestorePaths::perfil(cuenta.uid));
    const cloud::DocumentSnapshot snap = co_await perfilRef.get();
    out.documentoExiste = snap.exists();
    const QVariantMap data = snap.exists() ? snap.data() : QVariantMap();
    // A stored empty name stays empty: the person cleared it on purpose.
    out.nombre = hasText(data, "nombre") ? textOf(data, "nombre") : fromAccount;
    out.email = hasText(data, "email") ? textOf(data, "email") : user.email;
    out.telefono = textOf(data, "telefono");
    // A blank address counts as no photo, but one with content is kept exactly as stored,
    // untrimmed.
    if (hasText(data, "fotoUrl") && !textOf(data, "fotoUrl").trimmed().isEmpty())
        out.fotoUrl = textOf(data, "fotoUrl");

    // Each company once, however often the list names it, and only those the
    // account really administers now: a stale entry must not open another
    // company's workers to it.
    QList<CompanyId> ids;
    QSet<QString> seen;
    // Duplicates are compared after trimming, so "A1", " A1" and "A1" give one id. Text that
    // CompanyId::from turns down is dropped, and a missing list gives no rounds at all.
    for (const QVariant& v : data.value(QStringLiteral("empresasAdmin")).toList()) {
        const QString texto = v.toString().trimmed();
        if (seen.contains(texto))
            continue;
        seen.insert(texto);
        if (const std::optional<CompanyId> id = CompanyId::from(texto))
            ids.append(*id);
    }
    // A failure here costs only the remaining counts, since the profile fields are already filled.
    // The company is added before its workers are counted: if the first has 4 active workers and
    // the count of the second throws, the totals are 2 companies and 4 workers, and later
    // companies are not tried.
    try {
        for (const CompanyId& id : ids) {
            const CompanyPermissions rights = co_await AccessPolicy::rightsIn(id);
            if (!rights.canViewWorkers)
                continue;
            ++out.totalEmpresas;
            const cloud::Query activosQuery =
                db().collection(FirestorePaths::trabajadores(id)).whereEqualTo(QStringLiteral("activo"), true);
            const qint64 activos = co_await activosQuery.count();
            out.totalTrabajadores += int(activos);
        }
    } catch (const std::exception& e) {
        qCWarning(lcSuperAdminProfile).noquote() << "Error cargando perfil:" << e.what();
    }
    co_return out;
}

QCoro::Task<QString> SuperAdminProfileService::guardar(QString nombre, QString telefono, FotoPerfilCambio foto,
                                                        std::optional<QString> fotoUrl)
{
    const Cuenta cuenta = requireAccount();
    const platform::AccountUser& user = cuenta.user;
    // Only the signed-in account's own document, by the identity the access
    // policy knows; nothing the caller passes names another profile.
    const std::optional<QString> uid = AccessPolicy::accountUid();
    // The account service and the access policy must agree on who is signed in; if they differ, or
    // the policy knows nobody, nothing is read or written.
    if (!uid || *uid != user.uid)
        throw AppException(kNoAutenticado, QStringLiteral("unauthenticated"));
    QString escrito = nombre.trimmed();
    if (escrito.isEmpty())
        escrito = !user.displayName.trimmed().isEmpty() ? user.displayName.trimmed() : QStringLiteral("SuperAdmin");
    // Both texts are part of every save, so a blank phone clears the stored one. The photo key is
    // added only for set or remove; with keep it stays out of the map and the update leaves the
    // stored photo alone.
    QVariantMap update{{QStringLiteral("nombre"), escrito}, {QStringLiteral("telefono"), telefono.trimmed()}};
    if (foto == FotoPerfilCambio::set) {
        if (!fotoUrl || fotoUrl->trimmed().isEmpty())
            throw AppException(&AppTexts::fotoNoValida, QStringLiteral("invalid-argument"));
        update.insert(QStringLiteral("fotoUrl"), *fotoUrl);
    } else if (foto == FotoPerfilCambio::remove) {
        // The key stays in the document with a null value. cargar accepts only text there, so the
        // profile then reads as having no photo.
        update.insert(QStringLiteral("fotoUrl"), QVariant::fromValue(nullptr));
    }
    const cloud::DocumentReference ref = db().doc(FirestorePaths::perfil(cuenta.uid));
    // The update must not create a profile: a missing one is reported.
    const cloud::DocumentSnapshot snap = co_await ref.get();
    if (!snap.exists())
        throw AppException(kPerfilNoEncontrado, QStringLiteral("not-found"));
    co_await ref.update(update);
    // The caller gets the text after trimming and fallback, so the page can show what was stored
    // without reading again.
    co_return escrito;
}
