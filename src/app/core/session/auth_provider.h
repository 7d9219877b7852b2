#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// Who is using the program on this device: a worker session, the
// availability of the administrator workspace and a remembered
// super-administrator session. Process-wide fields that screens read, mirrored
// in the device preferences so a remembered session survives a restart.
class AuthProvider {
public:
    AuthProvider() = delete;

    static bool esAdmin;
    static std::optional<QString> workerId;
    static std::optional<QString> workerName;
    static std::optional<QString> empresaId;
    static bool sesionIniciada;
    static bool superAdminSesionRecordada;
    static bool workspaceAdminDisponible;

    struct GuardarSesionArgs {
        QString workerId;
        QString workerName;
        std::optional<QString> empresaId;
        bool esAdmin = false;
        bool persistir = false;
    };

    static QCoro::Task<> cargarSesion();
    static QCoro::Task<> guardarSesion(GuardarSesionArgs args);
    static QCoro::Task<> cerrarSesion();
    static QCoro::Task<> limpiarSesionTrabajador(bool preserveWorkspaceContext = false);
    static QCoro::Task<> guardarSesionSuperAdmin(QString uid);
    static QCoro::Task<> validarSesionSuperAdmin();
    static QCoro::Task<> _limpiarSesionSuperAdmin();

    // The signed-in cloud account's uid, empty when nobody is signed in or
    // no account layer is registered.
    static QString signedInUid();

    // Back to the start values, as at process start (tests).
    static void resetForTesting();

    // The eleven preference keys of the session, in the order they are removed.
    static const QStringList& preferenceKeys();
};
