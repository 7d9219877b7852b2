/*
 * Decides the opening screen by testing the static fields of AuthProvider in a fixed order: the
 * two administrator rules first, then a worker session, and the role selection default when
 * neither holds. The overload without arguments supplies the account check as a lambda over
 * signedInUid, so the main one runs with whatever predicate it is given.
 */
#include "session/initial_screen.h"

#include "logging/log_channels.h"
#include "session/auth_provider.h"

InitialScreenChoice chooseInitialScreen(const std::function<bool()>& accountSignedIn)
{
    InitialScreenChoice choice;

    const bool adminFlag =
        AuthProvider::superAdminSesionRecordada || AuthProvider::workspaceAdminDisponible || AuthProvider::esAdmin;
    const bool ruleA = adminFlag && accountSignedIn();
    // Opens the welcome screen without asking for a signed-in account, provided a company id that
    // is not blank is present; superAdminSesionRecordada alone does not count here.
    const bool ruleB = (AuthProvider::workspaceAdminDisponible || AuthProvider::esAdmin)
                       && AuthProvider::empresaId.has_value() && !AuthProvider::empresaId->trimmed().isEmpty();
    if (ruleA || ruleB) {
        qCInfo(lcMain) << "Sesión de workspace encontrada - Mostrando WelcomeScreen";
        choice.kind = InitialScreenChoice::Kind::welcome;
        return choice;
    }

    if (AuthProvider::sesionIniciada && AuthProvider::workerId.has_value() && !AuthProvider::workerId->isEmpty()) {
        qCInfo(lcMain) << "Sesión encontrada - Redirigiendo a HomeScreen";
        choice.kind = InitialScreenChoice::Kind::home;
        choice.workerId = *AuthProvider::workerId;
        choice.workerName = AuthProvider::workerName.value_or(QStringLiteral("Trabajador"));
        choice.empresaId = AuthProvider::empresaId;
        return choice;
    }

    qCInfo(lcMain) << "Sin sesión - Mostrando RoleSelectionScreen";
    return choice;
}

InitialScreenChoice chooseInitialScreen()
{
    return chooseInitialScreen([] { return !AuthProvider::signedInUid().isEmpty(); });
}
