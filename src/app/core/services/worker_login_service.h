#pragma once

#include "errors/app_exception.h"

#include <qcoro/qcorotask.h>

#include <QColor>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

namespace cloud {
class Database;
}
class AuthService;

// One worker as the login's drop-down shows it: no PIN and no hash. The
// stored PIN value is read only inside WorkerLoginService::verificarPin.
struct TrabajadorLoginEntry {
    QString id;
    QString uid;
    QString nombre;
    QString categoria;
    std::optional<QString> fotoUrl;

    bool operator==(const TrabajadorLoginEntry&) const = default;
};

// The look of a company on its login screen.
struct EmpresaLoginLook {
    bool existe = false;
    bool activa = true;
    std::optional<QRgb> color;
    std::optional<QString> logoUrl;
};

// Whether the selected worker may open the company's administrator
// workspace, whether a promotion waits, and the hint that explains it.
struct EstadoSupervisor {
    // Which explanation the screen shows: the active one is a translated
    // text, the two pending ones are fixed sentences.
    enum class Hint { ninguno, activo, pendiente, pendienteOtraCuenta };

    bool canOpenWorkspace = false;
    bool hasPendingPromotion = false;
    Hint hint = Hint::ninguno;

    bool operator==(const EstadoSupervisor&) const = default;
};

// The worker's sign-in on a shared device: the company's look and active
// workers, the PIN check, the supervisor state, the profile touch and the
// session save.
class WorkerLoginService {
public:
    static const UserText kEmpresaNoDisponible;
    static const UserText kDemasiadosIntentos;
    static const UserText kHintPendiente;
    static const UserText kHintPendienteOtraCuenta;

    // The registered database when none is given.
    explicit WorkerLoginService(std::shared_ptr<cloud::Database> db = {});

    QCoro::Task<EmpresaLoginLook> cargarEmpresa(QString empresaId);

    // The company's active workers in the store's order, each without its
    // PIN. A worker document that cannot be read is skipped and logged. A
    // deactivated or missing company has no workers to offer.
    QCoro::Task<QList<TrabajadorLoginEntry>> cargarTrabajadores(QString empresaId);

    // Compares the typed PIN with the worker's stored value through
    // PinHasher; a legacy plain value is replaced by its hash after the first
    // success. Raises AppException "permission-denied" for a deactivated or
    // missing company or worker, and "resource-exhausted" while the worker's
    // attempts are throttled. True on a match.
    QCoro::Task<bool> verificarPin(QString empresaId, QString workerId, QString pin);

    // True only while the signed-in account is, by the company's own
    // document, its owner or one of its administrators. A device preference
    // never answers this.
    QCoro::Task<bool> supervisorConfirmado(QString empresaId);

    QCoro::Task<EstadoSupervisor> resolverEstadoSupervisor(QString empresaId, TrabajadorLoginEntry worker);

    // A pending supervisor promotion of the worker becomes supervisor rights
    // when the account signed in on the device is the worker's own; true
    // when a promotion was claimed. Anybody else's account claims nothing.
    QCoro::Task<bool> activarPromocionPendiente(QString empresaId, TrabajadorLoginEntry worker);

    // Whether the signed-in account is this worker's own: its uid is the
    // worker's id or "uid", or its verified e-mail is the worker's e-mail.
    static bool esCuentaDelTrabajador(const TrabajadorLoginEntry& worker);

    // Adds the company to the signed-in account's profile (creating a worker
    // profile when it has none), only right after this service accepted the
    // worker's PIN in that company, and only when the worker's stored
    // document names the signed-in account (the entry's own fields are not
    // taken on trust). Returns whether anything was written.
    QCoro::Task<bool> tocarPerfil(QString empresaId, TrabajadorLoginEntry worker);

    // Saves the session and the remember preferences of a completed sign-in.
    QCoro::Task<> guardarSesion(QString empresaId, TrabajadorLoginEntry worker, bool supervisor, bool recordar);

    // Biometric sign-in for one worker on this device.
    enum class Biometria { activada, pinIncorrecto, cancelada };
    // Turns it on after the worker's PIN is confirmed (through the same check
    // and attempt limit as the sign-in) and the device's check passed.
    QCoro::Task<Biometria> activarBiometria(AuthService& auth, QString empresaId, QString workerId, QString pin,
                                            QString razon);
    // Whether the worker switched it on here; then the device's check.
    static bool biometriaActiva(const QString& workerId);
    // On a server, the server then opens the worker's session in the
    // company, if he allowed this device.
    QCoro::Task<bool> loginBiometria(AuthService& auth, QString empresaId, QString workerId, QString razon);

    // The worker to preselect: "worker_recordado_id" while "worker_recordar".
    static std::optional<QString> trabajadorRecordado();
    static bool recordarActivo();

private:
    std::shared_ptr<cloud::Database> db_;
    // The company and worker whose PIN this service last accepted; a profile
    // touch takes it once.
    std::optional<std::pair<QString, QString>> pinAceptado_;
};
