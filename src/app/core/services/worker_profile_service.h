#pragma once

#include "models/empresa_model.h"
#include "models/trabajador_model.h"
#include "services/pin_attempt_service.h"

#include "services/access_policy.h"
#include "utils/identity_types.h"

#include <qcoro/qcorotask.h>

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace cloud {
class Database;
class DocumentSnapshot;
}  // namespace cloud

// The worker's own changes from his profile: the PIN and the photo. A worker
// exists as one document per company under the same id; both changes write
// the same value into every copy, in one batch, so a failure leaves every
// copy as it was. Only the worker himself may write them: in the first
// company of the list (where he acts now) the acting identity must be that
// worker (his confirmed session or the account his document names); another
// company's copy is his when he acts there too or when both copies list
// each other's company in "empresasAsignadas". Anything else raises
// "permission-denied" with nothing written.
class WorkerProfileService {
public:
    explicit WorkerProfileService(std::shared_ptr<cloud::Database> db = {},
                                  std::shared_ptr<PinAttemptService> pins = {});

    // The worker's companies: the current one first, then the assigned ones,
    // each once, blanks left out.
    static QStringList empresasDelTrabajador(const std::optional<QString>& empresaActual, const QStringList& asignadas);

    // What the profile shows: the company it works in (the one given, or the
    // first visible company where the worker's document is found), the
    // worker's document and the company's.
    struct Perfil {
        std::optional<QString> empresaId;
        std::optional<TrabajadorModel> trabajador;
        std::optional<EmpresaModel> empresa;
    };
    // Reads the worker's document only where the acting identity is that
    // worker (his confirmed session, his account, or his verified e-mail as
    // the document's "uid") or may view the company's workers; in the given
    // company anything else raises "permission-denied", in the searched
    // companies it is skipped. `knownUid` is the "uid" of a worker loaded
    // before (a reload), tried first as an identity key.
    QCoro::Task<Perfil> cargarPerfil(std::optional<QString> empresaId, QString workerId,
                                     std::optional<QString> knownUid = std::nullopt);

    // The worker's document in one company: the document `workerId` when it
    // is active (or has no "activo"), else the first active document whose
    // "uid" is one of the identity keys (known uid, account uid, verified
    // e-mail, worker id), else the inactive document `workerId`.
    static QCoro::Task<std::optional<cloud::DocumentSnapshot>> resolverTrabajadorDoc(
        std::shared_ptr<cloud::Database> db, CompanyId empresa, QString workerId,
        std::optional<QString> knownUid = std::nullopt);

    // Whether the acting identity of an operation in the document's company
    // is the person of this worker document.
    static bool esElTrabajador(const AccessPolicy::Facts& access, const cloud::DocumentSnapshot& doc);

    // A PIN check of the worker in his current company (throttled and
    // counted like every other PIN check).
    QCoro::Task<PinAttemptService::Result> verificarPin(QString empresaId, QString workerId, QString pin);
    // The same check, to let this device open his session after its own
    // check of the person (on a server, the server records the device).
    QCoro::Task<PinAttemptService::Result> permitirBiometria(QString empresaId, QString workerId, QString pin);

    enum class CambioPin {
        cambiado,
        pinActualIncorrecto,
        esperar,  // too many failures: not checked
        bloqueado,  // locked out on this device: not checked
        noEncontrado  // no copy of the worker in any of the companies
    };
    struct ResultadoCambioPin {
        CambioPin estado = CambioPin::pinActualIncorrecto;
        PinAttemptService::Result intento;
        int copias = 0;  // documents written
    };

    // Refuses unless the worker himself acts wherever a copy is; then checks
    // `actual` in `empresaId` through the PIN attempt service, then
    // writes the hash of `nuevo` into every copy of the worker in `empresas`.
    // `nuevo` must be a valid PIN (AppException otherwise, nothing checked).
    QCoro::Task<ResultadoCambioPin> cambiarPin(QString empresaId, QStringList empresas, QString workerId,
                                               QString actual, QString nuevo);

    // Writes "fotoUrl" (or null) into every copy; the number written. The
    // first company is the one the worker acts in.
    QCoro::Task<int> sincronizarFoto(QStringList empresas, QString workerId, std::optional<QString> url);

    // Removes the photo files of the current company, retrying a failed
    // removal, and clears "fotoUrl" in every copy only once no file is left.
    // False (nothing cleared) when files remain.
    QCoro::Task<bool> eliminarFoto(QString empresaId, QStringList empresas, QString workerId);

    static constexpr int kIntentosBorrado = 3;

private:
    // The worker's copies found, the company he acts in first.
    struct Copias {
        std::optional<WorkerId> trabajador;
        QList<CompanyId> empresas;
        QStringList ids() const;
    };
    // The copies found, after checking the worker himself acts in each.
    QCoro::Task<Copias> copiasPropias(QStringList empresas, QString workerId);
    QCoro::Task<> escribirFoto(Copias copias, std::optional<QString> url);
    // On a server, the photo of his copies (the first where he acts now)
    // set or removed by the server; false where there is none.
    QCoro::Task<bool> fotoEnServidor(Copias copias, std::optional<QString> url);

    std::shared_ptr<cloud::Database> db_;
    std::shared_ptr<PinAttemptService> pins_;
};
