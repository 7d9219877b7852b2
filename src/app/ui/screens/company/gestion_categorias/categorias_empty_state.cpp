/*
 * Builds the page shown in place of an empty category list: an icon tile, a title, a hint, example
 * chips and a button for creating the first category. The constructor makes the widgets without
 * any text, so retranslate() and applyTheme() must both run before the page looks complete, and
 * again on a change of language or theme. The chips are kept in exampleChips_ in the order of
 * their colours, which is how retranslate() matches each with its word.
 */
#include "screens/company/gestion_categorias/categorias_empty_state.h"

#include "screens/company/gestion_categorias/categorias_look.h"
#include "texts/app_texts.h"
#include "theme/app_theme.h"
#include "widgets/app_icons.h"
#include "widgets/layout/flow_layout.h"
#include "widgets/state_chip.h"

#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

CategoriasEmptyState::CategoriasEmptyState(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("emptyBody"));
    // Centred in the page: the texts take its width (wrapping where a narrow
    // window needs it), the tile and the button their own.
    auto* emptyCol = new QVBoxLayout(this);
    emptyCol->setContentsMargins(24, 0, 24, 0);
    emptyCol->setSpacing(14);
    // This stretch and the one at the end share the spare height equally, which keeps the content
    // vertically centred.
    emptyCol->addStretch();
    tile_ = new QLabel;
    tile_->setObjectName(QStringLiteral("emptyTile"));
    tile_->setFixedSize(100, 100);
    tile_->setAlignment(Qt::AlignCenter);
    tile_->setPixmap(AppIcons::pixmap(AppIcon::tag, 44, Qt::white));
    emptyCol->addWidget(tile_, 0, Qt::AlignHCenter);
    title_ = new QLabel;
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    emptyCol->addWidget(title_);
    hint_ = new QLabel;
    hint_->setAlignment(Qt::AlignCenter);
    hint_->setWordWrap(true);
    emptyCol->addWidget(hint_);
    // The example categories wrap onto a second line where the language's
    // words do not fit one.
    auto* examples = new QWidget;
    auto* chips = new FlowLayout(examples, 8);
    chips->setCentred(true);
    // The values are alpha, red, green and blue: 0xFF3B82F6 is opaque with red 59, green 130 and
    // blue 246. Adding a colour here adds a chip, which then needs its own word in
    // ejemplosCategorias.
    for (const QRgb rgb : {0xFF3B82F6u, 0xFFEF4444u, 0xFF22C55Eu, 0xFF7C3AEDu}) {
        auto* chip = new StateChip;
        chip->setColor(QColor::fromRgba(rgb));
        chips->addWidget(chip);
        exampleChips_.append(chip);
    }
    emptyCol->addWidget(examples);
    create_ = new QPushButton;
    create_->setIcon(AppIcons::icon(AppIcon::add, 18, Qt::white));
    // Starts hidden, and neither method below shows it; that is left to the owner of the page.
    create_->setVisible(false);
    emptyCol->addWidget(create_, 0, Qt::AlignHCenter);
    emptyCol->addStretch();
}

void CategoriasEmptyState::retranslate(const QString& lang, bool forCompany)
{
    title_->setText(AppTexts::sinCategorias(lang));
    hint_->setText(forCompany ? AppTexts::categoriasExplicacion(lang) : AppTexts::creaCategoriasGlobales(lang));
    const QStringList examples = AppTexts::ejemplosCategorias(lang);
    // value(i) returns an empty string past the end, so a language with fewer words than chips
    // leaves the last chips blank instead of reading out of range; surplus words are ignored.
    for (qsizetype i = 0; i < exampleChips_.size(); ++i)
        exampleChips_[i]->setText(examples.value(i));
    create_->setText(AppTexts::crearPrimeraCategoria(lang));
}

void CategoriasEmptyState::applyTheme(const AppSkinPalette& p, bool dark)
{
    // A QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    // The object name in the selector confines the background to this widget; a bare rule would
    // also reach the labels and chips inside it.
    setStyleSheet(QStringLiteral("QWidget#emptyBody{background:%1;}").arg(p.background.name()));
    tile_->setStyleSheet(QStringLiteral("border-radius:28px;background:qlineargradient(x1:0,y1:0,x2:1,y2:1,"
                                        "stop:0 %1,stop:1 %2);")
                             .arg(p.gradientStart.name(), p.gradientEnd.name()));
    title_->setStyleSheet(
        QStringLiteral("font-size:24px;font-weight:800;color:%1;").arg(CategoriasLook::primaryText(dark).name()));
    hint_->setStyleSheet(QStringLiteral("font-size:14px;color:%1;").arg(CategoriasLook::secondaryText(dark).name()));
    // Readable on the strong accent of every skin (a light one in the dark
    // monochrome skin takes dark text).
    const AppTheme::ReadableFill fill = AppTheme::readableFill(p.accentStrong);
    create_->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:%2;border-radius:16px;"
                                          "padding:12px 20px;font-weight:700;}")
                               .arg(AppTheme::css(fill.text), AppTheme::css(fill.fill)));
    // A style sheet cannot recolour an icon already drawn, so the white one from the constructor
    // is replaced by one in the button's text colour.
    create_->setIcon(AppIcons::icon(AppIcon::add, 18, fill.text));
}
