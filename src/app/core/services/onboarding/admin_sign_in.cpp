/*
 * Turns a signed-in account into a stored profile and the next route. _afterLogin drives the rest:
 * it reads the profile, or creates one with the role from _resolveInitialRole, claims invitations,
 * reads the profile again and lets rutaPara choose. The claims must precede that second read,
 * because the route depends on the role and companies it returns.
 */
#include "services/onboarding/admin_sign_in.h"

#include "logging/log_channels.h"
#include "services/admin_role_service.h"
#include "services/firestore_sync_service.h"
#include "session/auth_provider.h"

#include "platform/clock/clock.h"
#include "platform/registry/service_locator.h"
#include "platform/store/database.h"

#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcAuth, "auth")
}

AdminSignInRoute AdminSignIn::rutaPara(const UserModel& perfil)
{
    // The role alone is not enough: a superAdmin whose empresasAdmin is empty is still sent to
    // crearEmpresa.
    const bool administra = perfil.rol == UserRole::superAdmin || perfil.rol == UserRole::admin;
    return administra && !perfil.empresasAdmin.isEmpty() ? AdminSignInRoute::workspace
                                                         : AdminSignInRoute::crearEmpresa;
}

UserModel AdminSignIn::nuevoPerfil(const platform::AccountUser& cuenta, UserRole rol, const QDateTime& ahora)
{
    UserModel p = UserModel::empty();
    p.uid = cuenta.uid;
    p.email = cuenta.email;
    // The name falls back from the trimmed display name to the part of the e-mail before the first
    // "@", and then to the uid.
    const QString nombre = cuenta.displayName.trimmed();
    if (!nombre.isEmpty())
        p.nombre = nombre;
    else if (cuenta.email.contains(QLatin1Char('@')))
        p.nombre = cuenta.email.section(QLatin1Char('@'), 0, 0);
    else
        p.nombre = cuenta.uid;
    p.rol = rol;
    p.empresasAdmin.clear();
    p.empresasTrabajo.clear();
    p.creadoPor.reset();
    p.fotoUrl.reset();
    p.telefono.reset();
    p.fechaRegistro = ahora;
    p.activo = true;
    return p;
}

QCoro::Task<UserRole> AdminSignIn::_resolveInitialRole(platform::AccountUser cuenta)
{
    if (cuenta.email.trimmed().isEmpty())
        co_return UserRole::worker;
    try {
        // Inside the try, so an exception from the locator also ends in the worker role instead of
        // stopping the sign-in.
        auto& db = platform::ServiceLocator::require<cloud::Database>();
        const cloud::DocumentSnapshot bootstrap = co_await db.doc(QStringLiteral("app_config/bootstrap")).get();
        co_return FirestoreSyncService::bootstrapAuthorizes(bootstrap, cuenta) ? UserRole::superAdmin
                                                                               : UserRole::worker;
    } catch (const std::exception& e) {
        qCWarning(lcAuth) << "AuthScreen bootstrap no legible:" << e.what();
        co_return UserRole::worker;
    }
}

QCoro::Task<AdminSignIn::Resultado> AdminSignIn::_afterLogin(platform::AccountUser cuenta)
{
    qCInfo(lcAuth).noquote() << "AuthScreen _afterLogin iniciado para:" << cuenta.email;
    Resultado r;
    std::optional<UserModel> perfil = co_await FirestoreSyncService::obtenerUsuario(cuenta.uid);
    if (!perfil) {
        qCInfo(lcAuth) << "AuthScreen usuario nuevo, creando perfil en Firestore";
        // The role is worked out only for an account without a profile; an existing profile keeps
        // its stored role here.
        const UserRole rol = co_await _resolveInitialRole(cuenta);
        perfil = nuevoPerfil(cuenta, rol, platform::Clock::current().nowUtc());
        co_await FirestoreSyncService::guardarUsuario(*perfil);
        r.perfilNuevo = true;
        qCInfo(lcAuth).noquote() << "AuthScreen usuario guardado con rol=" + userRoleName(rol);
    } else {
        qCInfo(lcAuth).noquote() << "AuthScreen usuario encontrado: " + perfil->nombre + ", rol="
                                        + userRoleName(perfil->rol);
    }
    // The invitation service claims by e-mail only for the account's own
    // verified address; an unverified one claims nothing.
    AdminRoleService roles;
    (void)co_await roles.claimPendingAdminInvitations(cuenta.email, cuenta.displayName, cuenta.uid);
    std::optional<UserModel> releido = co_await FirestoreSyncService::obtenerUsuario(cuenta.uid);
    // If the second read finds nothing, the copy already in hand is used, so `perfil` holds a
    // value below.
    if (releido)
        perfil = releido;
    r.perfil = *perfil;
    r.ruta = rutaPara(r.perfil);
    if (r.ruta == AdminSignInRoute::workspace) {
        // Runs for the workspace route only; crearEmpresa leaves stored sessions alone.
        co_await AuthProvider::limpiarSesionTrabajador(false);
        if (r.perfil.rol == UserRole::superAdmin)
            co_await AuthProvider::guardarSesionSuperAdmin(cuenta.uid);
    }
    co_return r;
}
