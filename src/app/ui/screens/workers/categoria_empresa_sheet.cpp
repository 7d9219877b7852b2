/*
 * Builds a bottom sheet in one constructor and reports its outcome solely through the value its
 * route is closed with. The category list fills a dropdown, user picks overwrite the held
 * selection, and Save hands that selection back, while Cancel closes with no value and the create
 * button closes with a marker. Nothing is stored or sent from here, so whoever opened the route
 * acts on the result. Language and palette are read during construction and not kept.
 */
#include "screens/workers/categoria_empresa_sheet.h"

#include "navigation/navigator.h"
#include "screens/onboarding/welcome_screen.h"
#include "texts/app_texts.h"
#include "widgets/app_dropdown.h"
#include "widgets/app_icons.h"
#include "widgets/sheet_panel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

CategoriaEmpresaSheet::CategoriaEmpresaSheet(const QString& empresaNombre,
                                             const QList<TrabajadorAdminService::Categoria>& categorias,
                                             std::optional<QString> seleccion, bool puedeCrear, const QString& lang,
                                             const AppSkinPalette& p, QWidget* parent)
    : QWidget(parent), seleccion_(std::move(seleccion))
{
    // The body must read `seleccion_`, not the parameter `seleccion`, whose string has already
    // been moved into the member.
    setObjectName(QStringLiteral("categoriaEmpresaSheet"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new SheetPanel(p.surface, 24, true, p.divider, this);
    outer->addWidget(panel);
    QVBoxLayout* col = panel->contentLayout();
    col->setContentsMargins(24, 12, 24, 28);
    col->setSpacing(14);

    auto* title = new QLabel(AppTexts::categoriaEnEmpresa(lang, empresaNombre), panel);
    // The title contains the company name, and plain text keeps any markup-like characters in it
    // from being rendered as rich text.
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("font-size:18px;font-weight:800;color:%1;").arg(p.textPrimary.name()));
    col->addWidget(title);

    // The stored choice shows only when exactly one category has its id.
    dropdown_ = new AppDropdown(AppTexts::categoria(lang), panel);
    dropdown_->setObjectName(QStringLiteral("categoriaEmpresaDropdown"));
    int coincidencias = 0;
    int actual = -1;
    for (int i = 0; i < categorias.size(); ++i) {
        // The id travels as the item's data and is what gets returned; the name is only shown. The
        // icon call below uses `i`, so items must be added in list order, with none skipped.
        const auto& c = categorias[i];
        dropdown_->addItem(c.nombre, c.id);
        QPixmap dot(12, 12);
        dot.fill(WelcomeScreen::hexToColor(c.colorHex.toUpper()));
        dropdown_->comboBox()->setItemIcon(i, QIcon(dot));
        if (seleccion_ && c.id == *seleccion_) {
            ++coincidencias;
            actual = i;
        }
    }
    // With ids A, B, B and a stored B, the count reaches 2 and the index becomes -1, so nothing is
    // shown as chosen. `seleccion_` still holds B, and saving without a pick returns it unchanged.
    dropdown_->setCurrentIndex(coincidencias == 1 ? actual : -1);
    connect(dropdown_, &AppDropdown::activated, this, [this](int) {
        const QString id = dropdown_->currentValue().toString();
        // An item with an empty id clears the selection, which Save then returns as an empty
        // string.
        seleccion_ = id.isEmpty() ? std::nullopt : std::optional(id);
    });
    col->addWidget(dropdown_);
    if (categorias.isEmpty()) {
        auto* vacio = new QLabel(AppTexts::sinCategorias(lang), panel);
        vacio->setWordWrap(true);
        vacio->setStyleSheet(QStringLiteral("color:#F59E0B;font-size:13px;"));
        col->addWidget(vacio);
    }

    if (puedeCrear) {
        crear_ = new QPushButton(AppIcons::icon(AppIcon::add, 18, p.accentStrong),
                                 AppTexts::crearCategoriaEmpresaDestino(lang), panel);
        crear_->setObjectName(QStringLiteral("crearCategoriaDestino"));
        crear_->setFlat(true);
        crear_->setCursor(Qt::PointingHandCursor);
        crear_->setStyleSheet(QStringLiteral("QPushButton{color:%1;font-weight:600;text-align:left;padding:6px 0;"
                                             "border:none;background:transparent}")
                                  .arg(p.accentStrong.name()));
        // Leaving this way drops a pick made in the dropdown, as only the marker is returned.
        connect(crear_, &QPushButton::clicked, this, [this] { closeRoute(this, kCrear); });
        col->addWidget(crear_, 0, Qt::AlignLeading);
    }

    auto* actions = new QHBoxLayout;
    actions->setSpacing(12);
    cancelar_ = new QPushButton(AppTexts::cancelar(lang), panel);
    cancelar_->setMinimumHeight(48);
    cancelar_->setCursor(Qt::PointingHandCursor);
    // `HexArgb` keeps the fill's alpha; a plain `name()` would write the colour as opaque.
    cancelar_->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:1px solid %3;border-radius:14px;"
                                            "font-weight:600}")
                                 .arg(p.inputFill.name(QColor::HexArgb), p.textPrimary.name(), p.border.name()));
    guardar_ = new QPushButton(AppTexts::guardar(lang), panel);
    guardar_->setObjectName(QStringLiteral("guardarCategoriaEmpresa"));
    guardar_->setMinimumHeight(48);
    guardar_->setCursor(Qt::PointingHandCursor);
    guardar_->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:14px;"
                                           "font-weight:700}")
                                .arg(p.accentStrong.name(), p.onAccent.name()));
    actions->addWidget(cancelar_, 1);
    actions->addWidget(guardar_, 2);
    col->addLayout(actions);
    connect(cancelar_, &QPushButton::clicked, this, [this] { closeRoute(this); });
    // The selection is read at click time, so the last pick counts. No selection becomes an empty
    // string, which stays distinct from Cancel's close without a value.
    connect(guardar_, &QPushButton::clicked, this, [this] { closeRoute(this, seleccion_.value_or(QString())); });
}
