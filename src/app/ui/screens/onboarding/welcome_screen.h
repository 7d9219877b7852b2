#pragma once

#include "appearance/app_skin.h"

#include "navigation/app_screen.h"

#include <qcoro/qcorotask.h>

#include <QColor>
#include <QPair>
#include <QSet>
#include <QSize>

class QAbstractButton;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;
class WorkspaceData;
class BrandButton;
class WelcomeTopBar;
class RoleSelectionLogo;
struct EmpresaModel;

// The administrator workspace: figures of the account, the companies it may
// see as cards, new-company, help and logout. Its data and live worker total
// live in WorkspaceData, which ends its listeners with the screen.
class WelcomeScreen : public AppScreen {
    Q_OBJECT
public:
    static constexpr int kFundidoMs = 600;
    explicit WelcomeScreen(QWidget* parent = nullptr);
    ~WelcomeScreen() override;

    WorkspaceData& data() const
    {
        return *data_;
    }
    QPushButton* profileChip() const
    {
        return profileChip_;
    }
    // The password change of a local account; absent for other accounts.
    QPushButton* passwordChip() const
    {
        return passwordChip_;
    }
    // The colour of a company's "colorHex": "#RRGGBB", "AARRGGBB"; anything
    // unreadable gives the brand violet.
    static QColor hexToColor(const QString& text);
    static QString iniciales(const QString& nombre);
    // A company card's background, top left to bottom right.
    static QPair<QColor, QColor> empresaGradient(AppSkin skin, const QColor& color, bool dark);
    // Columns of the company grid for a body width.
    static int columnasPara(int width, int empresas);
    // Whether a body this wide shows the compact top bar and figures.
    static bool compactoPara(int width);
    // Whether a body this wide gets the wide layout (hero panel, help link
    // below the companies) rather than the narrow one.
    static bool anchoPara(int width);
    // The product logo's box, and a company card's height, for a body.
    static QSize logoPara(int width, int height);
    static int altoTarjeta(int width, int height);

    QCoro::Task<> _verificarUsuario();
    QCoro::Task<> _cargarEmpresas();
    // A plain worker's open session goes on to its home screen, once.
    void _inicializarYRedirigir();
    // The session company's worker login, from the worker-mode button.
    void abrirModoTrabajadorGuardado();

protected:
    void retranslate() override;
    void applyTheme() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    QWidget* buildCard(const EmpresaModel& empresa);
    QAbstractButton* buildHelpLink(bool wide, QWidget* parent);
    static int layoutKeyFor(int width, int height);
    QCoro::Task<> _cerrarSesionConfirmado();
    void abrirNuevaEmpresa();
    void updateProfileChip();
    void abrirLoginTrabajador(const QString& id, const QString& nombre, bool fromWorkspace);
    void abrirConfigurarEmpresa(const QString& id, const QString& nombre);
    // What the view shows depends on the window, the appearance and the
    // language: once the companies have loaded, a change of any of them
    // loads them again, one load per burst of changes.
    void recargarPronto();

    WorkspaceData* data_;
    WelcomeTopBar* topBar_ = nullptr;
    QPushButton* profileChip_ = nullptr;
    QPushButton* passwordChip_ = nullptr;
    QPushButton* themeChip_ = nullptr;
    QPushButton* logoutChip_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* contentLayout_ = nullptr;
    QLabel* loading_ = nullptr;
    int columns_ = 0;
    int layoutKey_ = -1;
    QHBoxLayout* helpFixedBox_ = nullptr;
    QAbstractButton* helpFixed_ = nullptr;
    bool cargadoUnaVez_ = false;
    // Whether the first content has faded in.
    bool fundido_ = false;
    bool redirigido_ = false;
    QTimer* recarga_ = nullptr;
    bool compacto_ = false;
    // Companies whose card has made its entrance: a rebuild (a new worker
    // total, a language change) does not replay it.
    QSet<QString> tarjetasVistas_;
};
