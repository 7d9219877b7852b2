/*
 * Two sheets that each ask one question and answer through closeRoute(): which company, and which
 * category there. The first builds one row per company, and a click closes it with that row's id.
 * The second keeps a dropdown and a verify button in step, so that it can be confirmed only with a
 * category chosen. Its list can be replaced while it is open: the create button just emits
 * crearPedido, and setCategorias() takes the new list. Both read theme and language once, when
 * built.
 */
#include "screens/profile/empresa_selector_sheet.h"

#include "navigation/navigator.h"
#include "providers/appearance_scope.h"
#include "texts/app_texts.h"
#include "widgets/app_dropdown.h"
#include "widgets/app_icons.h"
#include "widgets/haptic_service.h"
#include "widgets/sheet_list.h"
#include "widgets/sheet_list.h"
#include "widgets/sheet_panel.h"
#include "utils/name_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

const QColor kSelectorViolet = QColor::fromRgba(0xFF6D39D9);
const QColor kSelectorAmber = QColor::fromRgba(0xFFF59E0B);

QColor selectorAlpha(QColor c, double a)
{
    c.setAlphaF(static_cast<float>(a));
    return c;
}

// Plain text, so a company name with markup characters in it shows as typed.
QLabel* selectorLabel(const QString& text, int px, QFont::Weight weight, const QColor& color, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPixelSize(px);
    f.setWeight(weight);
    l->setFont(f);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(color.name(QColor::HexArgb)));
    return l;
}

QColor textColor(bool dark)
{
    return dark ? QColor(Qt::white) : QColor::fromRgba(0xFF1C1C1E);
}

QColor mutedColor(bool dark)
{
    return dark ? QColor::fromRgba(0xFF8E8E93) : QColor::fromRgba(0xFF6B7280);
}

// "#7c3aed" and "7C3AED" are opaque; eight digits carry their own alpha;
// anything else is the brand violet (no trimming).
QColor colorDeEmpresa(const EmpresaModel& e)
{
    if (!e.colorHex)
        return kSelectorViolet;
    QString hex = *e.colorHex;
    // "#7c3aed" loses the sign, has 6 digits, becomes "FF7c3aed" and parses. "#fff" parses as a
    // number too but has only 3 digits, so the length test below turns it into violet; "12345Z" is
    // filled up to 8 and fails to parse.
    hex.remove(QLatin1Char('#'));
    if (hex.size() == 6)
        hex.prepend(QStringLiteral("FF"));
    bool ok = false;
    const uint argb = hex.toUInt(&ok, 16);
    return ok && hex.size() == 8 ? QColor::fromRgba(argb) : kSelectorViolet;
}

}  // namespace

EmpresaSelectorSheet::EmpresaSelectorSheet(const QList<CambioEmpresaService::Destino>& empresas,
                                           const QString& empresaActualId, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("EmpresaSelectorSheet"));
    const auto& scope = AppearanceScope::current();
    const bool dark = scope.isDark();
    const QString lang = scope.languageCode();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Made without a parent; adding it to the layout gives it to this widget.
    auto* panel = new SheetPanel(QColor::fromRgba(dark ? 0xFF1A1428 : 0xFFFFFFFF), 20, true);
    outer->addWidget(panel);
    panel->contentLayout()->addWidget(
        selectorLabel(AppTexts::seleccionarEmpresa(lang), 18, QFont::Bold, textColor(dark), panel));

    QVBoxLayout* rows = nullptr;
    // The call hands back the layout for the rows through its last argument. The rows take that
    // layout's widget as their parent.
    QScrollArea* scroll = createSheetList(panel, 0, &rows);
    QWidget* list = rows->parentWidget();
    QPointer<EmpresaSelectorSheet> self(this);
    for (const CambioEmpresaService::Destino& d : empresas) {
        const EmpresaModel& e = d.empresa;
        const bool actual = e.id == empresaActualId;
        // Kept in row order, so ids() matches what is shown.
        ids_.append(e.id);
        auto* row = new SettingsRow(selectorAlpha(kSelectorViolet, 0.06), list);
        row->setObjectName(QStringLiteral("empresa_") + e.id);
        row->setAccessibleName(e.nombre);
        row->setMinimumHeight(64);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(12, 8, 12, 8);
        h->setSpacing(14);
        const QColor color = colorDeEmpresa(e);
        // Trimmed for the initial only: " ana" gives A, while the label below shows the name as
        // stored. A blank name gives a question mark.
        const QString nombre = e.nombre.trimmed();
        auto* tile = selectorLabel(nombre.isEmpty() ? QStringLiteral("?") : NameText::firstCharacter(nombre).toUpper(), 18, QFont::Bold,
                                   color, row);
        tile->setFixedSize(40, 40);
        tile->setAlignment(Qt::AlignCenter);
        // This replaces the sheet that selectorLabel() set, so the text colour has to be given
        // again.
        tile->setStyleSheet(QStringLiteral("color:%1;background:%2;border-radius:10px;")
                                .arg(color.name(QColor::HexArgb), selectorAlpha(color, 0.10).name(QColor::HexArgb)));
        h->addWidget(tile);
        auto* col = new QVBoxLayout();
        col->setSpacing(2);
        col->addWidget(selectorLabel(e.nombre, 16, actual ? QFont::DemiBold : QFont::Normal, textColor(dark), row));
        col->addWidget(selectorLabel(AppTexts::codigo(lang) + QStringLiteral(": ") + e.codigo, 12, QFont::Normal,
                                     mutedColor(dark), row));
        h->addLayout(col, 1);
        if (actual) {
            auto* check = new AppIconView(AppIcon::check, 20, kSelectorViolet, row);
            h->addWidget(check);
        }
        // Copied for the lambda, since e refers to the caller's list, which may be gone by the
        // time of the click.
        const QString id = e.id;
        connect(row, &SettingsRow::clicked, this, [self, id] {
            HapticService::selectionClick();
            if (self)
                closeRoute(self, id);
        });
        rows->addWidget(row);
    }
    // Takes up the spare height, so a few rows stay together at the top.
    rows->addStretch(1);
    panel->contentLayout()->addWidget(scroll, 1);
}

// The dropdown and the verify button must exist before the closing setCategorias(), which uses
// both. crear_ stays null when puedeCrear is false, so users of crear() have to test it.
CategoriaDestinoSheet::CategoriaDestinoSheet(QList<CambioEmpresaService::CategoriaDestino> categorias,
                                             const QString& categoriaOrigen, bool puedeCrear, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("CategoriaDestinoSheet"));
    const auto& scope = AppearanceScope::current();
    const bool dark = scope.isDark();
    const QString lang = scope.languageCode();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    auto* panel = new SheetPanel(QColor::fromRgba(dark ? 0xFF1A1428 : 0xFFFFFFFF), 20, false);
    outer->addWidget(panel);
    QVBoxLayout* col = panel->contentLayout();
    col->setSpacing(12);
    col->addWidget(selectorLabel(AppTexts::categoriaEmpresaDestino(lang), 18, QFont::Bold, textColor(dark), panel));
    QString explicacion = AppTexts::noCategoriaEquivalenteDestino(lang);
    // Without the right to create, the text goes on with the first help step and a full stop. The
    // list is tested because first() must not be called on an empty one.
    if (!puedeCrear) {
        const QStringList pasos = AppTexts::noVesEmpresaPasos(lang);
        if (!pasos.isEmpty())
            explicacion += QLatin1Char(' ') + pasos.first() + QLatin1Char('.');
    }
    col->addWidget(selectorLabel(explicacion, 14, QFont::Normal, mutedColor(dark), panel));
    const QString origen = categoriaOrigen.trimmed();
    if (!origen.isEmpty()) {
        auto* l = selectorLabel(AppTexts::categoriaMayus(lang) + QStringLiteral(": ") + origen, 13, QFont::DemiBold,
                                kSelectorAmber, panel);
        l->setObjectName(QStringLiteral("categoriaOrigen"));
        col->addWidget(l);
    }
    dropdown_ = new AppDropdown(AppTexts::elegirCategoria(lang), panel);
    dropdown_->setObjectName(QStringLiteral("categoriaDestino"));
    col->addWidget(dropdown_);
    if (puedeCrear) {
        crear_ = new QPushButton(QStringLiteral("+ ") + AppTexts::crearCategoriaEmpresaDestino(lang), panel);
        crear_->setFlat(true);
        crear_->setObjectName(QStringLiteral("crearCategoria"));
        crear_->setStyleSheet(
            QStringLiteral("QPushButton{color:%1;font-weight:600;text-align:left;}").arg(kSelectorViolet.name()));
        connect(crear_, &QPushButton::clicked, this, &CategoriaDestinoSheet::crearPedido);
        col->addWidget(crear_, 0, Qt::AlignLeading);
    }
    auto* buttons = new QHBoxLayout();
    auto* cancelar = new QPushButton(AppTexts::cancelar(lang), panel);
    cancelar->setFlat(true);
    cancelar->setObjectName(QStringLiteral("cancelar"));
    cancelar->setMinimumHeight(44);
    verificar_ = new QPushButton(AppTexts::verificar(lang), panel);
    verificar_->setObjectName(QStringLiteral("verificar"));
    verificar_->setMinimumHeight(44);
    buttons->addWidget(cancelar, 1);
    buttons->addWidget(verificar_, 1);
    col->addLayout(buttons);
    QPointer<CategoriaDestinoSheet> self(this);
    // Cancelling closes with no value, which tells it apart from a confirmed choice.
    connect(cancelar, &QPushButton::clicked, this, [self] {
        if (self)
            closeRoute(self);
    });
    // The index is tested here as well, so the sheet does not close with a value when nothing is
    // chosen, whatever the button's state.
    connect(verificar_, &QPushButton::clicked, this, [self] {
        if (self && self->dropdown_->currentIndex() >= 0)
            closeRoute(self, self->dropdown_->currentValue());
    });
    connect(dropdown_, &AppDropdown::activated, this, [self](int) {
        if (self)
            self->verificar_->setEnabled(self->dropdown_->currentIndex() >= 0);
    });
    // No id is given, so nothing is chosen at first and the verify button starts disabled.
    setCategorias(std::move(categorias), QString());
}

// With c1 and c2 listed, the id c2 gives index 1. An id that is not listed, or an empty one, gives
// -1, so no category is taken without a choice.
void CategoriaDestinoSheet::setCategorias(QList<CambioEmpresaService::CategoriaDestino> categorias, const QString& id)
{
    categorias_ = std::move(categorias);
    dropdown_->clear();
    for (const auto& c : categorias_)
        dropdown_->addItem(c.nombre, c.id);
    if (id.isEmpty() || !dropdown_->setCurrentValue(id))
        dropdown_->setCurrentIndex(-1);
    // Set here directly, so the button is right after a refill even without a pick by the user.
    verificar_->setEnabled(dropdown_->currentIndex() >= 0);
}
