#pragma once

#include "utils/identity_types.h"
#include "errors/app_exception.h"

#include <qcoro/qcorotask.h>

#include <QRgb>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "platform/store/listener_registration.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace cloud {
class Database;
}

// The monthly report e-mail settings of a company ("payrollCycle" and the
// keys repeated beside it).
struct ReportSettings {
    QString nombreAdmin = QStringLiteral("Administrador");
    bool envioAutomatico = false;
    int diaEnvio = 1;  // 1..31
    int horaEnvio = 23;  // 0..23
    int minutoEnvio = 59;  // 0..59
    QString timezone = QStringLiteral("UTC");
    QString idiomaReportes = QStringLiteral("es");

    // Read from a company document: the schedule from its "payrollCycle" map
    // (clamped; an unknown zone reads "UTC"), the language from
    // "reportLanguage", else "idiomaReportes", else "es".
    static ReportSettings fromCompanyData(const QVariantMap& data);
    QVariantMap payrollCycleMap() const;
    // The ten zones offered plus `timezone`, each once, sorted.
    QStringList zonasOfrecidas() const;
    // Every IANA zone of the system ("UTC" and the "Region/City" names),
    // plus `timezone`, each once, sorted.
    QStringList zonasDisponibles() const;

    bool operator==(const ReportSettings&) const = default;
};

// One company's settings as the settings screen edits them.
struct EmpresaSettings {
    QString nombre;
    QString emailAdmin;
    QString codigo;
    QRgb color = 0xFF6D39D9;
    std::optional<QString> logoLightUrl;
    std::optional<QString> logoDarkUrl;
    std::optional<double> latitudCentro;
    std::optional<double> longitudCentro;
    std::optional<double> radioKm;
    ReportSettings report;

    bool tieneZona() const
    {
        return latitudCentro && longitudCentro;
    }
};

// What a full save changes for one logo slot.
struct LogoChange {
    std::optional<QString> localPath;  // a new file to store (a working copy)
    bool eliminar = false;  // remove the stored logo
};

struct EmpresaSettingsUpdate {
    QString nombre;
    QString emailAdmin;
    QString codigo;
    QRgb color = 0xFF6D39D9;
    LogoChange light;
    LogoChange dark;
    ReportSettings report;
};

// The counters of the company hub.
struct EmpresaHubStats {
    std::optional<QRgb> color;
    // The stored name (empty when none is stored).
    QString nombre;
    qint64 trabajadoresActivos = 0;
    qint64 categoriasActivas = 0;
    qint64 admins = 0;
    qint64 registrosPendientes = 0;
};

// Reads and writes a company's own settings. Every read of the settings and
// every write asks the access policy for canEditCompanySettings in that
// company (owner rights come from the company's ownership keys); a refusal
// raises "permission-denied" and writes nothing.
class EmpresaSettingsService {
public:
    explicit EmpresaSettingsService(std::shared_ptr<cloud::Database> db = nullptr);

    static const UserText kCodigoEnUso;
    static const UserText kCodigoCorto;
    static const UserText kCodigoInvalido;
    static const UserText kEmailInvalido;
    static const UserText kNombreObligatorio;
    static const UserText kLogoNoSubido;
    static const UserText kEmpresaNoEncontrada;
    // Reservations of access codes, one document per code naming its company.
    static inline const QString kCodigosCollection = QStringLiteral("codigosEmpresa");

    // One address, "local@domain.tld", no blanks, commas or control characters.
    static bool emailAdminValido(const QString& email);
    // Trimmed and upper-cased.
    static QString normalizarCodigo(const QString& codigo);

    // None when the company does not exist. Raises on a failed read or a
    // stored value of the wrong kind.
    QCoro::Task<std::optional<EmpresaSettings>> cargar(QString empresaId);

    // The full save: validates, stores new logos under new names, then writes
    // the document and the access-code reservation in one transaction (the
    // code must be free among companies at that moment), and only then removes
    // replaced or removed logo files. Anything failing before the write leaves
    // the stored document as it was and removes the files it uploaded.
    // Gives the settings as stored afterwards.
    QCoro::Task<EmpresaSettings> guardar(QString empresaId, EmpresaSettingsUpdate update);

    // The eight report keys in one update.
    QCoro::Task<> guardarAjustesReporte(QString empresaId, ReportSettings report);

    // The hub's counters; needs any view right in the company.
    QCoro::Task<EmpresaHubStats> cargarEstadisticas(QString empresaId);

    // Calls `onChange` whenever what the hub counts may have changed (the
    // company document, its active workers and categories, its pending
    // records), by whoever changed it, for as long as the returned
    // registrations live. The rights are those of cargarEstadisticas; a list
    // that cannot be followed is left out.
    QCoro::Task<std::vector<cloud::ListenerRegistration>> escucharEstadisticas(QString empresaId,
                                                                               std::function<void()> onChange);

    // Copies a picked logo into `folder` under a generated name (never the
    // company's name) and gives the copy's path, or none when it cannot.
    static std::optional<QString> copiaDeTrabajo(const QString& pickedPath, const QString& folder);

private:
    // The settings as stored, for a caller that asked the policy.
    QCoro::Task<std::optional<EmpresaSettings>> _cargar(CompanyId empresa);

    std::shared_ptr<cloud::Database> db_;
};
