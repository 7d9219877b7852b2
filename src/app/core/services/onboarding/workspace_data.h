#pragma once

#include "models/empresa_model.h"
#include "models/user_model.h"
#include "services/company_permissions.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace cloud {
class ListenerRegistration;
}

// What the administrator workspace shows: the account's role and rights,
// the companies it may see, and the live total of their active workers. The
// workspace screen owns one; its live listeners end with it.
class WorkspaceData : public QObject {
    Q_OBJECT
public:
    explicit WorkspaceData(QObject* parent = nullptr);
    ~WorkspaceData() override;

    bool esSuperAdmin() const
    {
        return esSuperAdmin_;
    }
    const CompanyPermissions& permisos() const
    {
        return permisos_;
    }
    // Whether the account supervises some company: the administrator role,
    // or a company in its profile's administrator list. The rights of a
    // company come from that company; this only names the account's access.
    bool esSupervisor() const
    {
        return esSupervisor_;
    }
    const QList<EmpresaModel>& empresas() const
    {
        return empresas_;
    }
    bool cargando() const
    {
        return cargando_;
    }
    int totalTrabajadores() const
    {
        return totalTrabajadores_;
    }
    // The session company is set and the account supervises that company.
    bool canQuickOpenWorkerMode() const;
    // The listed name of a company, or "Empresa" for one not listed.
    QString nombreEmpresa(const QString& id) const;
    // What the account may do in one listed company, by the access policy
    // at the last load; nothing for a company not listed.
    CompanyPermissions permisosEn(const QString& empresaId) const;
    // "SuperAdmin", "Supervisor" or "Trabajador": the access figure.
    QString acceso() const;
    // Whether a plain worker's open session goes on to its home screen
    // instead of the workspace: no administrator role, no remembered
    // super-administrator session, and a worker signed in.
    bool debeEntregarSesionTrabajador() const;

    // The role and the company-independent rights; a failure is logged and
    // leaves no rights. The rights in each company come from the access
    // policy (permisosEn).
    QCoro::Task<> _cargarRol();
    // The visible, active companies by name, with the account's rights in
    // each. A company that cannot be read is skipped and logged; an empty
    // list sets the total to 0. Each load replaces the previous load's live
    // listeners.
    QCoro::Task<> _cargarEmpresas();
    // One count at a time; a request during a count is dropped.
    QCoro::Task<> _calcularTotalTrabajadores();

signals:
    void changed();

private:
    void _escucharCambiosTrabajadores();

    bool esSuperAdmin_ = false;
    bool esSupervisor_ = false;
    CompanyPermissions permisos_;
    std::optional<UserModel> usuario_;
    QList<EmpresaModel> empresas_;
    QHash<QString, CompanyPermissions> permisosPorEmpresa_;
    bool cargando_ = true;
    int totalTrabajadores_ = 0;
    bool contandoTrabajadores_ = false;
    std::vector<std::unique_ptr<cloud::ListenerRegistration>> listeners_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
