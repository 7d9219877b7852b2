#pragma once

#include "models/trabajador_model.h"
#include "services/company_permissions.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "services/access_policy.h"
#include "utils/identity_types.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace cloud {
class Database;
class DocumentSnapshot;
class ListenerRegistration;
}  // namespace cloud

// What the worker editor's form holds when it saves. Never a PIN: a new
// worker's PIN is passed on its own and stored only as its hash.
struct DatosTrabajador {
    QString nombre;
    QString email;  // stored as "uid"
    // Written only when given, and given only by an identity that holds the
    // right (see TrabajadorAdminService::derechosEditor); none keeps the
    // stored value.
    std::optional<bool> activo;
    std::optional<double> minimoHoras;
    std::optional<QString> fotoUrl;
    QStringList empresasAsignadas;
    QMap<QString, QString> categoriaIdPorEmpresa;
    QMap<QString, QString> categoriaPorEmpresa;
};

// The writes of worker administration in one company: creation, the
// multi-company edit, personal data, order, activation and permanent
// deletion. Every write asks the access policy of the signed-in user first
// and raises AppException "permission-denied" (nothing written) on refusal.
class TrabajadorAdminService {
public:
    explicit TrabajadorAdminService(QString empresaId, std::shared_ptr<cloud::Database> db = {});

    enum class Modo { creacion, edicion, datosPersonales };

    // The editor's checks in their order; the first failing sentence, or
    // none. `pin` and `confirmacion` count only when creating.
    static std::optional<QString> validar(Modo modo, const QString& nombre, const QString& categoriaNombre,
                                          const QString& email, const QString& pin, const QString& confirmacion,
                                          const QString& idioma);

    // A list row of a worker document: never fails on a value of the wrong
    // kind (it is read as absent), never carries the PIN, and names only this
    // company as assigned.
    static TrabajadorModel filaDeLista(const QString& empresaId, const cloud::DocumentSnapshot& doc);
    // The stored "sortOrder" as a whole number: a number truncated, a text
    // holding a number read tolerantly; none for anything else.
    static std::optional<int> sortOrderDe(const QVariantMap& data);
    // The list order: stored order, else (delivered position + 1) × 1000;
    // equal keys by lower-cased name.
    static QList<cloud::DocumentSnapshot> ordenar(const QList<cloud::DocumentSnapshot>& docs);

    // Gives every worker without a usable "sortOrder" its list value in one
    // batch (a text value is rewritten as a number). Only for users who may
    // reorder; for others, and when nothing is missing, writes nothing.
    // Returns the number of documents repaired.
    QCoro::Task<int> _ensureTrabajadorSortOrder(QList<cloud::DocumentSnapshot> docs);
    // Stores (position + 1) × 1000 for every listed worker in one batch.
    QCoro::Task<> _saveTrabajadorOrder(QStringList idsEnOrden);
    QCoro::Task<> setActivo(QString workerId, bool activo);
    struct Eliminacion {
        int registros = 0;
        int ubicaciones = 0;
    };
    // Records and positions of the worker in this company (by document id
    // and account uid), then the worker document. Other companies keep
    // theirs.
    QCoro::Task<Eliminacion> eliminarDefinitivo(QString workerId, QString workerUid);

    // Largest stored order + 1000 (1000 for the first worker).
    QCoro::Task<int> _nextTrabajadorSortOrder();
    // What the editor may offer the acting identity in this company, decided
    // from the company's own ownership keys and lists, never from a role
    // the caller names: the worker's other companies and the billed minimum
    // hours are the owner's; the active switch is whoever may activate
    // workers.
    struct DerechosEditor {
        bool otrasEmpresas = false;
        bool activo = false;
        bool minimoHoras = false;
    };
    QCoro::Task<DerechosEditor> derechosEditor();

    // Creates the worker in this company; the PIN is stored as its hash.
    // Minimum hours given without the right to set them are refused
    // ("permission-denied", nothing written). Returns the new document id.
    QCoro::Task<QString> crear(DatosTrabajador datos, QString categoriaId, QString categoriaNombre, QString pin);
    // Writes the worker into every target company (all assigned companies for
    // this company's owner, else this company alone), each in a transaction
    // that re-reads the stored PIN, "creadoPor" and "fechaCreacion" and keeps
    // them: the editor never writes back values it did not edit. A target
    // without a copy gets one carrying this company's stored values.
    // "activo" and "minimoHoras" given without their right in this company
    // are refused ("permission-denied", nothing written); another target
    // takes them only where the identity holds that right, and keeps its
    // stored values elsewhere.
    QCoro::Task<> _persistirTrabajadorEnEmpresas(QString workerId, DatosTrabajador datos);
    // The worker's own name and e-mail, in this company only. Allowed to the
    // worker of the open PIN session and to those who may edit workers. The
    // e-mail ("uid") links the document to an account: the worker himself may
    // only set it to the signed-in account (its uid or verified address) or
    // clear it, and only when it is empty or names that account already;
    // any other change needs the right to edit workers ("permission-denied",
    // nothing written).
    QCoro::Task<> _persistirDatosPersonalesTrabajador(QString workerId, QString nombre, QString email);
    // Whether the acting identity may change that link at all (for the
    // screen: the e-mail field is read-only otherwise).
    QCoro::Task<bool> vinculoCuentaEditable(QString workerId);
    // Removes the worker from `empresaQuitada` and rewrites the remaining
    // copies' "empresasAsignadas" and category maps, all in one batch.
    QCoro::Task<> quitarEmpresaAsignada(QString workerId, QString empresaQuitada, DatosTrabajador datos);

    // Follows every worker document of this company, as delivered but never
    // with its stored PIN; stops when the returned registration goes. Needs
    // canViewWorkers ("permission-denied" otherwise). A failure reaches
    // onError as the store's error, for the screen to word.
    QCoro::Task<std::unique_ptr<cloud::ListenerRegistration>> escucharTrabajadores(
        std::function<void(const QList<cloud::DocumentSnapshot>&)> onDocs,
        std::function<void(const std::exception&)> onError);

    // Loading of the editor and the list.
    struct Categoria {
        QString id;
        QString nombre;
        QString colorHex;
    };
    // Active categories of a company in stored order ("#7C3AED" for a
    // category without colour). This company's for whoever may see its
    // workers or categories, or works there; another company's for whoever
    // may see that one's categories ("permission-denied" otherwise).
    QCoro::Task<QList<Categoria>> _cargarCategoriasEmpresa(QString empresaId);
    // Every category of this company, for the list's colours; needs
    // canViewWorkers.
    QCoro::Task<QList<Categoria>> todasLasCategorias();
    // The worker's copies in the candidate companies merged: assigned
    // companies widened to those the copies name, category maps merged,
    // name, e-mail, active, hours and photo from the first copy (this
    // company's when it exists). None when no copy exists. Never a PIN.
    // This company's copy needs the worker himself or canViewWorkers
    // ("permission-denied"); a candidate where neither holds is left out.
    QCoro::Task<std::optional<DatosTrabajador>> _hidratarMetadataCompartida(QString workerId, QStringList candidatas);

    static constexpr int kBatchLimit = 500;

private:
    // The facts of an operation in this company; "permission-denied" when
    // the service's text names no company.
    QCoro::Task<AccessPolicy::Facts> enEstaEmpresa();
    // The acting identity's actor text when it holds the right in this
    // company.
    QCoro::Task<QString> exigir(bool CompanyPermissions::*flag);
    // This company's id; a text that names none is refused as the store
    // refuses a malformed path.
    const CompanyId& aqui() const;
    // Whether the acting identity is a worker of the company: its confirmed
    // PIN session, or an account an active worker document names.
    QCoro::Task<bool> esTrabajadorDeLaEmpresa(AccessPolicy::Facts access);
    // The account the worker's document names now ("uid"), trimmed.
    QCoro::Task<QString> cuentaVinculada(WorkerId worker);
    cloud::Database& db() const;
    // Whether `valor` names the signed-in account; an empty value counts as
    // `vacioVale` when an account is signed in, never without one.
    static bool nombraCuentaActiva(const QString& valor, bool vacioVale);

    QString empresaId_;
    // The same company as an id, when its text names one.
    std::optional<CompanyId> empresa_;
    std::shared_ptr<cloud::Database> db_;
};
