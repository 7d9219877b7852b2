#pragma once

#include "appearance/app_skin_palette.h"
#include "models/empresa_model.h"
#include "navigation/app_screen.h"
#include "responsive/responsive_size.h"

#include <qcoro/qcorotask.h>

#include <QIcon>

#include <memory>
#include <optional>

class AppBar;
class AppCard;
class QFrame;
class QSpacerItem;
class NoticeBox;
class QAction;
class BrandButton;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;
class WorkerCompanySearchResults;
class WorkerCompanySearchService;

// The worker's first step: find the company by name or internal code, then
// open its worker login. Reads companies only; writes nothing.
class WorkerCompanySearchScreen : public AppScreen {
    Q_OBJECT
public:
    explicit WorkerCompanySearchScreen(QWidget* parent = nullptr);
    ~WorkerCompanySearchScreen() override;

    QLineEdit* searchField() const
    {
        return search_;
    }
    QList<QWidget*> suggestionRows() const;

    // The screen's own colours in a skin: the accent of the field, the icons
    // and the rows, and the brand gradient of the badge and the button.
    struct Acento {
        QColor accent;
        QColor gradientStart;
        QColor gradientEnd;
    };
    static Acento acentoPara(AppSkin skin, const AppSkinPalette& palette);

    // The card's measures in a width class: its widest (unbounded on phones
    // and tablets), the room inside it, the header badge's side, the title's
    // size and the field's inner vertical room.
    struct Medidas {
        int cardMaxWidth;
        int padding;
        int badge;
        int titlePx;
        int fieldPadding;
    };
    static Medidas medidasPara(ResponsiveSize size);

protected:
    void retranslate() override;
    void applyTheme() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _onSearchChanged();
    QCoro::Task<> _buscarSugerencias(QString q);
    QCoro::Task<> _buscarEmpresa();
    QCoro::Task<> _irALogin(EmpresaModel empresa);
    void _resetResults();
    void rebuildResults();
    void setBusy(bool busy);
    Acento acento() const;
    void applyWidthClass();

    // Shared: a coroutine waiting on it holds a copy, so closing the screen
    // mid-call does not free the service under its own coroutine.
    std::shared_ptr<WorkerCompanySearchService> service_;
    QList<EmpresaModel> suggestions_;
    bool loading_ = false;
    bool showing_ = false;
    bool busy_ = false;
    std::optional<QString> error_;
    std::optional<QString> openingId_;

    AppBar* bar_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QLineEdit* search_ = nullptr;
    QLabel* helper_ = nullptr;
    BrandButton* searchButton_ = nullptr;
    WorkerCompanySearchResults* results_ = nullptr;
    NoticeBox* footer_ = nullptr;
    AppCard* card_ = nullptr;
    QFrame* languageBox_ = nullptr;
    QVBoxLayout* pageLayout_ = nullptr;
    QSpacerItem* gapAfterBar_ = nullptr;
    QSpacerItem* gapAfterHeader_ = nullptr;
    QSpacerItem* gapAfterHelper_ = nullptr;
    QSpacerItem* gapAfterButton_ = nullptr;
    QSpacerItem* gapAfterResults_ = nullptr;
    std::optional<ResponsiveSize> widthClass_;
    Medidas medidas_ = medidasPara(ResponsiveSize::mobile);
    QLabel* badge_ = nullptr;
    QAction* searchIcon_ = nullptr;
};
