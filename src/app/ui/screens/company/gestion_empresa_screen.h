#pragma once

#include "navigation/app_screen.h"
#include "screens/company/gestion_empresa_screen_args.h"
#include "platform/store/listener_registration.h"
#include "services/company_permissions.h"

#include <qcoro/qcorotask.h>

#include <QColor>
#include <QPointer>
#include <QStringList>

#include <vector>

class FloatingActionButton;
class HubHeader;
class ScrollRow;
class QHBoxLayout;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class QTimer;

// The administration hub of one company: a header with its name and three
// counters, and one tab per area the user's rights open (workers,
// categories, records, administrators, settings), each the screen of that
// area embedded. A tab whose screen is not part of this build is absent.
// Closes with true when an embedded screen changed the company list.
class GestionEmpresaScreen : public AppScreen {
    Q_OBJECT

public:
    explicit GestionEmpresaScreen(const GestionEmpresaScreenArgs& args, QWidget* parent = nullptr);

    // The tab ids in display order that `permissions` open, among those
    // whose screen `available` says is built; "workers" alone when none.
    static QStringList visibleTabs(const CompanyPermissions& permissions,
                                   const std::function<bool(const QString& tabId)>& available);
    // "" for 0, the number up to 99, "99+" above.
    static QString badgeText(qint64 pending);

    QStringList tabIds() const
    {
        return tabIds_;
    }
    int currentTab() const
    {
        return current_;
    }
    void selectTab(int index);
    QString tabLabel(int index) const;
    QString pendingBadge() const;
    bool permissionsLoaded() const
    {
        return permissionsLoaded_;
    }
    bool hasFloatingAction() const;

    // Both loads at once, as on first show (tests await it).
    QCoro::Task<> load();

    // Back (the header's arrow, Escape): closes with true when something
    // shown on the workspace changed here.
    bool goBack() override;
    bool companyChanged() const
    {
        return companyChanged_;
    }
    QString empresaNombre() const
    {
        return empresaNombre_;
    }

protected:
    void retranslate() override;
    void applyTheme() override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    void noteCompanyChanged();
    void reloadStats();

private:
    QCoro::Task<> _cargarPermisos();
    QCoro::Task<> _cargarDatos();
    // The counters follow the store from the first show on.
    QCoro::Task<> _escucharDatos();
    // Leaves the hub with `result` once unsaved settings, if any, may go.
    QCoro::Task<> salir(QVariant result);
    void rebuildTabs();
    QWidget* pageFor(const QString& tabId);
    void updateCounters();
    void layoutForWidth();
    void updateFloatingAction();
    void showTab(int index);
    void onFloatingAction();
    bool isSupervisor() const;

    // The company as it came in, handed on to every tab.
    CompanyId empresa_;
    QString empresaId_;
    QString empresaNombre_;
    CompanyPermissions permissions_;
    bool permissionsLoaded_ = false;
    bool permissionsFailed_ = false;
    bool started_ = false;
    QStringList tabIds_;
    int current_ = 0;
    QColor companyColor_ = QColor::fromRgba(0xFF6D39D9);
    qint64 trabajadores_ = 0;
    qint64 categorias_ = 0;
    qint64 admins_ = 0;
    qint64 pendientes_ = 0;

    bool companyChanged_ = false;
    bool wideLayout_ = false;
    bool placed_ = false;
    QWidget* column_ = nullptr;
    QVBoxLayout* columnLayout_ = nullptr;
    ScrollRow* tabScroll_ = nullptr;
    HubHeader* header_ = nullptr;
    QWidget* tabBar_ = nullptr;
    QHBoxLayout* tabRow_ = nullptr;
    QList<QPushButton*> tabButtons_;
    QStackedWidget* stack_ = nullptr;
    QWidget* loading_ = nullptr;
    QWidget* failure_ = nullptr;
    QMap<QString, QPointer<QWidget>> pages_;
    FloatingActionButton* fab_ = nullptr;
    std::vector<cloud::ListenerRegistration> vigilancia_;
    // Changes come in bursts (a bulk approval): one reload after the last.
    QTimer* recarga_ = nullptr;
    bool saliendo_ = false;
};
