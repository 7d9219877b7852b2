/*
 * Lets the user pick the app's skin: a settings row shows the skin in force and opens a bottom
 * sheet with one option per skin. Tapping an option runs a coroutine that saves the choice, closes
 * the sheet and reports the outcome in a toast anchored to the widget that opened the sheet. The
 * row takes its texts from the shared AppearanceScope and refreshes them on its skin and language
 * signals, while its colours are passed in from outside. The sheet works on copies of the palette
 * and language taken when it is built.
 */
#include "widgets/skin_selector_tile.h"

#include "async/report_failures.h"
#include "errors/app_exception.h"
#include "logging/log_channels.h"
#include "navigation/navigator.h"
#include "providers/appearance_scope.h"
#include "providers/skin_provider.h"
#include "texts/app_texts.h"
#include "texts/text_join.h"
#include "theme/app_theme.h"
#include "widgets/app_icons.h"
#include "widgets/haptic_service.h"
#include "widgets/sheet_panel.h"
#include "widgets/toast_service.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <exception>
#include <optional>

namespace {

// The default skin breaks out to the final return, which also serves a value outside the
// enumeration. With no default label, compilers can warn when a new skin is not handled here.
AppIcon glyphFor(AppSkin skin)
{
    switch (skin) {
    case AppSkin::titanium:
        return AppIcon::sparkles;
    case AppSkin::monochrome:
        return AppIcon::halfCircle;
    case AppSkin::defaultSkin:
        break;
    }
    return AppIcon::gridDots;
}

// The colour lives in the label's stylesheet, so recolouring a label later means replacing that
// sheet, as SkinSelectorTile::setColors() does. Labels wrap unless the caller turns it off.
QLabel* textLabel(const QString& text, int px, int weight, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPixelSize(px);
    f.setWeight(static_cast<QFont::Weight>(weight));
    label->setFont(f);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(AppTheme::css(color)));
    return label;
}

// One option box: glyph, name and subtitle; the current skin is tinted and
// carries a check.
class SkinOption : public SettingsRow {
public:
    // The base row gets a transparent hover fill, so the look of the box comes from the stylesheet
    // set here; the base still supplies clicks and key handling.
    SkinOption(AppSkin skin, bool current, const AppSkinPalette& p, const QColor& secondary, const QString& lang,
               QWidget* parent)
        : SettingsRow(Qt::transparent, parent)
    {
        // The name serves twice: as the stylesheet selector below and as the key
        // SkinSheet::optionFor() searches for. The prefix has to stay the same in both places.
        setObjectName(QStringLiteral("skin_") + AppSkins::storageId(skin));
        // A plain QWidget subclass draws its stylesheet background only with this attribute set.
        setAttribute(Qt::WA_StyledBackground);
        // The id selector keeps the fill and border on this box instead of spreading them to the
        // labels inside it.
        setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 16px; }")
                          .arg(objectName(), AppTheme::css(current ? p.accentSoft : p.surfaceMuted),
                               AppTheme::css(current ? p.accentStrong : p.border)));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(14, 12, 14, 12);
        layout->setSpacing(12);
        auto* glyph = new QLabel(this);
        glyph->setPixmap(AppIcons::pixmap(glyphFor(skin), 22, current ? p.accentStrong : secondary));
        glyph->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
        layout->addWidget(glyph);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* name = textLabel(SkinSelectorTile::_skinName(skin, lang), 15, QFont::DemiBold, p.textPrimary, this);
        // Appended to the sheet textLabel() made, because setting a new one alone would drop the
        // text colour.
        name->setStyleSheet(name->styleSheet() + QStringLiteral(" border: none;"));
        auto* subtitle = textLabel(SkinSelectorTile::_skinSubtitle(skin, lang), 12, QFont::Normal, secondary, this);
        subtitle->setStyleSheet(subtitle->styleSheet() + QStringLiteral(" border: none;"));
        texts->addWidget(name);
        texts->addWidget(subtitle);
        layout->addLayout(texts, 1);
        if (current) {
            auto* check = new QLabel(this);
            check->setObjectName(QStringLiteral("currentSkinCheck"));
            check->setPixmap(AppIcons::pixmap(AppIcon::checkCircle, 22, p.accentStrong));
            check->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
            layout->addWidget(check);
        }
    }
};

}  // namespace

SkinSheet::SkinSheet(QWidget* openedBy, const AppSkinPalette& palette, QColor secondaryTextColor, QWidget* parent)
    : QWidget(parent), openedBy_(openedBy), palette_(palette)
{
    setObjectName(QStringLiteral("SkinSheet"));
    const auto& scope = AppearanceScope::current();
    // Read once: the texts of an open sheet keep this language, and choose() uses it for the
    // toast.
    lang_ = scope.languageCode();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Created without a parent; adding it to the layout makes the sheet its owner.
    auto* panel = new SheetPanel(palette.surface, 24, true);
    outer->addWidget(panel);
    auto* content = panel->contentLayout();
    content->setSpacing(10);
    content->addWidget(textLabel(AppTexts::skin(lang_), 18, QFont::Bold, palette.textPrimary, panel));
    content->addWidget(textLabel(AppTexts::skinDescription(lang_), 13, QFont::Normal, secondaryTextColor, panel));
    content->addSpacing(6);
    QPointer<SkinSheet> self(this);
    for (AppSkin skin : AppSkins::all) {
        auto* option = new SkinOption(skin, skin == scope.appSkin(), palette, secondaryTextColor, lang_, panel);
        // The slot is not a coroutine and cannot await, so the task from choose() is handed to
        // reportingFailures(). With the sheet as context object, the connection ends when the
        // sheet is destroyed.
        connect(option, &SettingsRow::clicked, this, [self, skin] {
            if (self)
                async::reportingFailures(self->choose(skin));
        });
        content->addWidget(option);
    }
}

// Searches all descendants, since the options are children of the panel and not of the sheet
// itself. Returns null when no option carries the name.
QWidget* SkinSheet::optionFor(AppSkin skin) const
{
    return findChild<QWidget*>(QStringLiteral("skin_") + AppSkins::storageId(skin));
}

QCoro::Task<> SkinSheet::choose(AppSkin skin)
{
    // Everything needed after the co_await is copied into locals first. The coroutine can outlive
    // the sheet, so past that point members must not be touched except through a checked `self`.
    QPointer<SkinSheet> self(this);
    QPointer<QWidget> tile = openedBy_;
    // Kept by value: the sheet may be gone when the toast is shown.
    const AppSkinPalette palette = palette_;
    const QString lang = lang_;
    HapticService::selectionClick();
    // The error is kept as text and handled after the try block, so that success and failure share
    // the closing of the sheet. Exceptions not derived from std::exception are not caught here and
    // leave through the task.
    std::optional<QString> failure;
    try {
        co_await AppearanceScope::current().skin().setSkin(skin);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (failure)
        qCWarning(lcMain).noquote() << "No se pudo guardar la skin:" << *failure;
    // The sheet closes whether or not the skin was saved; the toast then tells the two cases
    // apart.
    if (self)
        closeRoute(self);
    // The toast hangs on the opener because the sheet is closing. If the opener was destroyed or
    // hidden during the wait, the outcome goes unannounced, though a failure has been logged by
    // now.
    if (!tile || !tile->isVisible())
        co_return;
    // A skin that was not saved is not reported as applied.
    if (failure) {
        ToastService::show(tile, AppTexts::error(lang), AppTexts::preferenciaNoGuardada(lang), BrandColors::error,
                           ToastService::defaultDuration, AppIcon::warning);
        co_return;
    }
    // The accent follows the skin in force after the wait, read from the scope again, while the
    // texts below name the skin that was tapped.
    const AppSkin inForce = AppearanceScope::current().appSkin();
    const QColor color = inForce == AppSkin::defaultSkin ? BrandColors::violet : palette.accentStrong;
    ToastService::show(tile, joinTextFragments(AppTexts::skinChanged(lang), SkinSelectorTile::_skinName(skin, lang)),
                       SkinSelectorTile::_skinSubtitle(skin, lang), color, ToastService::defaultDuration,
                       AppIcon::checkCircle);
}

SkinSelectorTile::SkinSelectorTile(QColor textColor, QColor secondaryTextColor, AppSkinPalette palette,
                                   QWidget* parent)
    : QWidget(parent), textColor_(textColor), secondaryTextColor_(secondaryTextColor), palette_(palette)
{
    setObjectName(QStringLiteral("SkinSelectorTile"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The hover tint is the strong accent at 4% opacity, about 10 of 255.
    QColor hover = palette_.accentStrong;
    hover.setAlphaF(0.04f);
    auto* row = new SettingsRow(hover, this);
    outer->addWidget(row);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(14);
    auto* badge = new QLabel(row);
    badge->setFixedSize(40, 40);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(AppIcons::pixmap(AppIcon::layers, 22, palette_.accentStrong));
    badge->setStyleSheet(QStringLiteral("background: %1; border: 1px solid %2; border-radius: 12px;")
                             .arg(AppTheme::css(palette_.accentContainer), AppTheme::css(palette_.border)));
    layout->addWidget(badge);
    title_ = textLabel(QString(), 16, QFont::DemiBold, textColor_, row);
    // The title takes the spare width and may wrap, while the value stays on one line at its
    // natural width.
    layout->addWidget(title_, 1);
    value_ = textLabel(QString(), 14, QFont::Normal, secondaryTextColor_, row);
    value_->setWordWrap(false);
    layout->addWidget(value_);
    chevron_ = new AppIconView(AppIcon::chevronRight, 20, secondaryTextColor_, row);
    layout->addWidget(chevron_);

    connect(row, &SettingsRow::clicked, this, [this] { _showSelector(); });
    // Both signals lead to refresh(), since the value shown depends on the skin and on the
    // language. The tile is the receiver, so the connections end with it.
    connect(&AppearanceScope::current(), &AppearanceScope::skinChanged, this, &SkinSelectorTile::refresh);
    connect(&AppearanceScope::current(), &AppearanceScope::languageChanged, this, &SkinSelectorTile::refresh);
    // The labels were created empty; this first call fills them.
    refresh();
}

// Static so that the sheet's options and the toast can name a skin without having a tile.
QString SkinSelectorTile::_skinName(AppSkin skin, const QString& lang)
{
    switch (skin) {
    case AppSkin::titanium:
        return AppTexts::titaniumSkinName(lang);
    case AppSkin::monochrome:
        return AppTexts::monochromeSkinName(lang);
    case AppSkin::defaultSkin:
        break;
    }
    return AppTexts::defaultSkinName(lang);
}

QString SkinSelectorTile::_skinSubtitle(AppSkin skin, const QString& lang)
{
    switch (skin) {
    case AppSkin::titanium:
        return AppTexts::titaniumSkinDescription(lang);
    case AppSkin::monochrome:
        return AppTexts::monochromeSkinDescription(lang);
    case AppSkin::defaultSkin:
        break;
    }
    return AppTexts::defaultSkinDescription(lang);
}

// Updates texts only; new colours arrive through setColors().
void SkinSelectorTile::refresh()
{
    const auto& scope = AppearanceScope::current();
    title_->setText(AppTexts::skin(scope.languageCode()));
    value_->setText(_skinName(scope.appSkin(), scope.languageCode()));
}

// The stored palette and secondary colour are also what the next sheet is built with; a sheet
// already open keeps its own copies. Each new stylesheet repeats the transparent background
// because it replaces the whole one from textLabel().
void SkinSelectorTile::setColors(const QColor& text, const QColor& secondary, const AppSkinPalette& palette)
{
    textColor_ = text;
    secondaryTextColor_ = secondary;
    palette_ = palette;
    title_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(AppTheme::css(text)));
    value_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(AppTheme::css(secondary)));
    chevron_->setColor(secondary);
}

// Returns null when the tile has no navigator. The tile passes itself as opener, which makes it
// the anchor for the toast after a choice.
SkinSheet* SkinSelectorTile::_showSelector()
{
    auto* navigator = Navigator::of(this);
    if (!navigator)
        return nullptr;
    auto* sheet = new SkinSheet(this, palette_, secondaryTextColor_);
    async::reportingFailures(navigator->showBottomSheet(sheet));
    return sheet;
}
