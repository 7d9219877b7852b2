#pragma once

#include "models/user_model.h"

#include "platform/accounts/account_types.h"

#include <QDateTime>

#include <qcoro/qcorotask.h>

// Where an administrator goes after signing in.
enum class AdminSignInRoute {
    workspace,     // administers at least one company
    crearEmpresa,  // no company yet: the company creation
};

// Everything between a successful sign-in and the next screen: the first
// profile with its initial role, the claim of invitations waiting for the
// account's verified e-mail, and the route. The sign-in screen calls it after
// any of the ways in (Google, Apple, local account).
class AdminSignIn {
public:
    struct Resultado {
        AdminSignInRoute ruta = AdminSignInRoute::crearEmpresa;
        UserModel perfil;
        bool perfilNuevo = false;
    };

    // The route for a profile as read after the claims.
    static AdminSignInRoute rutaPara(const UserModel& perfil);
    // The profile of an account's first sign-in.
    static UserModel nuevoPerfil(const platform::AccountUser& cuenta, UserRole rol, const QDateTime& ahora);

    // "superAdmin" only when the operators' first-owner setting names the
    // account's verified e-mail; else "worker". Reads nothing without e-mail.
    static QCoro::Task<UserRole> _resolveInitialRole(platform::AccountUser cuenta);

    // Makes sure the account has a profile, claims its invitations, and for
    // the workspace route drops any worker session (keeping a
    // super-administrator session for "superAdmin"). Failures of the profile
    // read or write and of the session reach the caller.
    static QCoro::Task<Resultado> _afterLogin(platform::AccountUser cuenta);
};
