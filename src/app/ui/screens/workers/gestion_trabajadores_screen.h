#pragma once

#include "navigation/app_screen.h"
#include "screens/workers/gestion_trabajadores_screen_args.h"

#include "appearance/app_skin_palette.h"
#include "models/trabajador_model.h"
#include "responsive/responsive_size.h"
#include "services/company_permissions.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QPersistentModelIndex>
#include <QStringList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class AppBar;
class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QStackedWidget;
class QTimer;
class TrabajadorAdminService;
class TrabajadoresEmptyState;
namespace cloud {
class DocumentSnapshot;
class ListenerRegistration;
}  // namespace cloud

// The workers of one company as a live list in the company's order: search,
// drag reorder, activation, permanent deletion and the editor.
class GestionTrabajadoresScreen : public AppScreen {
    Q_OBJECT
public:
    explicit GestionTrabajadoresScreen(const GestionTrabajadoresScreenArgs& args, QWidget* parent = nullptr);
    ~GestionTrabajadoresScreen() override;

    QListWidget* list() const
    {
        return list_;
    }
    QLineEdit* searchField() const
    {
        return search_;
    }
    const CompanyPermissions& permisos() const
    {
        return permisos_;
    }
    // Rows shown, in order (tests).
    const QList<TrabajadorModel>& shown() const
    {
        return shown_;
    }
    // The name as it fits a width: whole, else first word and initial.
    static QString nombreParaAncho(const QString& nombre, const QFontMetrics& metrics, int width);
    static QString iniciales(const QString& nombre);

    QCoro::Task<> _cargarPermisos();
    QCoro::Task<> _escucharTrabajadores();
    QCoro::Task<> _toggleActivo(TrabajadorModel t);
    QCoro::Task<> _eliminarDefinitivo(TrabajadorModel t);
    QCoro::Task<> _crearTrabajador();
    QCoro::Task<> _editarTrabajador(TrabajadorModel t);

protected:
    void retranslate() override;
    void applyTheme() override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // What the cards were built from: the rows, their colours, the page's
    // look and the actions offered. The same again needs no new cards.
    struct CardsKey {
        QStringList ids;
        QList<QVariantMap> datos;
        QList<QColor> categorias;
        AppSkinPalette palette;
        QString lang;
        QColor empresa;
        bool oscuro = false;
        bool escritorio = false;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        qreal devicePixelRatio = 1.0;
        CompanyPermissions permisos;
        bool arrastrable = false;
        bool reporte = false;
        bool mapa = false;
        bool operator==(const CardsKey&) const = default;
    };

    void onDocs(const QList<cloud::DocumentSnapshot>& docs);
    // Asks for the list to be laid out again on the next turn of the loop, so
    // that the several changes of one opening build the cards once.
    void rebuild();
    void rebuildNow();
    // Builds the next cards still missing: on the first pass those in sight
    // and a few more, then a few milliseconds' worth each turn.
    void construirTanda(bool primera);
    void ajustarAlturas();
    void ajustarAltura(QListWidgetItem* item, QWidget* card);
    QWidget* buildCard(const TrabajadorModel& t);
    void onRowsMoved();
    QColor colorCategoria(const TrabajadorModel& t) const;
    QCoro::Task<> _cargarColores();
    void toast(const QString& title, const QString& message, bool isError, bool isNegative);

    // The company as it came in, handed on to the screens opened from here.
    CompanyId empresa_;
    QString empresaId_;
    QString empresaNombre_;
    std::function<void()> onCambiados_;
    bool embedded_ = false;
    // Shared: a coroutine waiting on it holds a copy, so closing the screen
    // mid-call does not free the service under its own coroutine.
    std::shared_ptr<TrabajadorAdminService> service_;
    std::unique_ptr<cloud::ListenerRegistration> listener_;
    CompanyPermissions permisos_;
    QList<cloud::DocumentSnapshot> sorted_;
    QList<TrabajadorModel> shown_;
    QHash<QString, QColor> colorPorId_;
    QHash<QString, QColor> colorPorNombre_;
    QColor colorEmpresa_ = QColor(0x6D39D9);
    bool normalizando_ = false;
    bool guardandoOrden_ = false;
    bool cargado_ = false;
    // The first cards wait for the rights and the colours, which change
    // every card, rather than being built again when each arrives.
    bool permisosListos_ = false;
    bool coloresListos_ = false;
    std::optional<CardsKey> construidas_;
    QTimer* rebuildTimer_ = nullptr;
    // The rows still without a card, in the order they get one; they follow
    // a row dragged elsewhere.
    QList<QPersistentModelIndex> porConstruir_;
    QHash<QString, int> filaPorId_;
    QHash<QObject*, QListWidgetItem*> filaDeTarjeta_;
    // A row waiting for its card is as high as the last card built.
    int altoEstimado_ = 80;
    QTimer* tandaTimer_ = nullptr;
    QString error_;

    AppBar* bar_ = nullptr;
    QPushButton* add_ = nullptr;
    QWidget* content_ = nullptr;
    QLineEdit* search_ = nullptr;
    QAction* searchGlyph_ = nullptr;
    // The width class the cards were built for.
    std::optional<ResponsiveSize> clase_;
    QStackedWidget* stack_ = nullptr;
    QListWidget* list_ = nullptr;
    QLabel* status_ = nullptr;
    TrabajadoresEmptyState* empty_ = nullptr;
};
