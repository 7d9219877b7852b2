#pragma once

#include "models/categoria_empresa.h"
#include "navigation/app_screen.h"
#include "screens/company/gestion_categorias/categoria_card.h"
#include "screens/company/gestion_categorias_screen_args.h"

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class AppBar;
class CategoriaService;
class CategoriasEmptyState;
class EmptyState;
class FloatingActionButton;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
namespace cloud {
class ListenerRegistration;
}

// The work categories of a company as a live, ordered list of cards. The
// management controls (new, activate, edit, delete, drag) show only to whom
// may manage categories there; everybody else sees the same cards.
class GestionCategoriasScreen : public AppScreen {
    Q_OBJECT

public:
    // `embedded`: inside the company hub, without app bar and floating
    // button; the hub opens the editor through abrirNuevaCategoria().
    explicit GestionCategoriasScreen(const GestionCategoriasScreenArgs& args = {}, QWidget* parent = nullptr);
    ~GestionCategoriasScreen() override;

    // The editor for a new category (no argument) or an existing one (the
    // stored data plus "id"). Completes when the sheet has closed.
    QCoro::Task<> abrirDialog(std::optional<QVariantMap> cat = std::nullopt);
    Q_INVOKABLE void abrirNuevaCategoria();

    // For tests and the hub.
    bool puedeGestionar() const
    {
        return canManage_;
    }
    QStringList shownIds() const;
    QList<CategoriaCard*> cards() const;
    QWidget* floatingButton() const;
    bool loaded() const
    {
        return loaded_;
    }
    // The order after moving the card at `from` to `to` (indexes of the
    // shown list), saved unless an order save is still running.
    QCoro::Task<> _moveCategory(int from, int to);
    QCoro::Task<> _toggleCategoriaActiva(QString id, QString nombre, bool activa);
    QCoro::Task<> _eliminar(QString id, QString nombre);

protected:
    void retranslate() override;
    void applyTheme() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void listen();
    void onDocs(const QList<CategoriaEmpresa>& delivered);
    void onError(const QString& message);
    void rebuildCards();
    void placeFab();
    QCoro::Task<> loadRights();

    std::optional<QString> empresaId_;
    std::optional<QString> empresaNombre_;
    bool embedded_ = false;
    std::function<void()> onCategoriasCambiadas_;
    std::shared_ptr<CategoriaService> service_;
    std::unique_ptr<cloud::ListenerRegistration> listener_;
    QList<CategoriaEmpresa> delivered_;
    QList<CategoriaEmpresa> shown_;
    bool loaded_ = false;
    bool canManage_ = false;
    bool ensuring_ = false;
    bool savingOrder_ = false;

    AppBar* bar_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QWidget* loading_ = nullptr;
    EmptyState* error_ = nullptr;
    CategoriasEmptyState* empty_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    FloatingActionButton* fab_ = nullptr;
};
