/*
 * Builds the appearance card out of a language tile, a skin tile and a row of three theme buttons,
 * separated by one-pixel dividers. A press on a theme button hands its mode to the shared
 * ThemeProvider, and the check marks are set from outside through setModo. The buttons are known
 * by position, light, dark, system, so the constructor, setModo and retranslate have to agree on
 * that order. Texts and theme colours are missing until retranslate and applyTheme have run.
 */
#include "screens/profile/super_admin_profile/super_admin_appearance_card.h"

#include "async/report_failures.h"
#include "providers/appearance_scope.h"
#include "providers/theme_provider.h"
#include "screens/profile/super_admin_profile/super_admin_profile_parts.h"
#include "texts/app_texts.h"
#include "widgets/app_icons.h"
#include "widgets/haptic_service.h"
#include "widgets/language_selector_tile.h"
#include "widgets/skin_selector_tile.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

SuperAdminAppearanceCard::SuperAdminAppearanceCard(const AppSkinPalette& palette, QWidget* parent) : AppCard(parent)
{
    super_admin_profile::shapeCard(this);
    setObjectName(QStringLiteral("appearanceCard"));
    auto* al = contentLayout();
    al->setSpacing(14);
    // The invalid colours stand in until applyTheme passes the real ones to both tiles.
    languageTile_ = new LanguageSelectorTile(QColor(), QColor(), this);
    al->addWidget(languageTile_);
    const auto divider = [&] {
        auto* d = new QWidget(this);
        d->setFixedHeight(1);
        dividers_ << d;
        al->addWidget(d);
    };
    divider();
    skinTile_ = new SkinSelectorTile(QColor(), QColor(), palette, this);
    al->addWidget(skinTile_);
    divider();
    auto* temaHead = new QHBoxLayout();
    temaHead->setSpacing(14);
    temaHead->addWidget(new AppIconView(AppIcon::halfCircle, 18, palette.accentStrong, this));
    auto* temaTexts = new QVBoxLayout();
    temaTitle_ = super_admin_profile::text(this, 15, QFont::Medium);
    temaDescripcion_ = super_admin_profile::text(this, 12, QFont::Normal);
    temaTexts->addWidget(temaTitle_);
    temaTexts->addWidget(temaDescripcion_);
    temaHead->addLayout(temaTexts, 1);
    al->addLayout(temaHead);
    auto* themes = new QHBoxLayout();
    themes->setSpacing(8);
    // This order fixes the indexes 0, 1 and 2 that setModo and retranslate use.
    for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark, ThemeMode::system}) {
        auto* b = new QPushButton(this);
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        // The profile screen's style sheet picks these buttons out by this property, not by their
        // names.
        b->setProperty("tema", true);
        b->setObjectName(QStringLiteral("tema_") + ThemeProvider::storedName(mode));
        connect(b, &QPushButton::clicked, this, [mode] {
            HapticService::lightImpact();
            async::reportingFailures(AppearanceScope::current().theme().setThemeMode(mode));
        });
        themes->addWidget(b);
        themeButtons_ << b;
    }
    themes->addStretch(1);
    al->addLayout(themes);
}

void SuperAdminAppearanceCard::setModo(ThemeMode mode)
{
    // Must repeat the constructor's order. With dark, for example, index 1 is checked and 0 and 2
    // are unchecked.
    const ThemeMode modes[3] = {ThemeMode::light, ThemeMode::dark, ThemeMode::system};
    for (int i = 0; i < 3; ++i)
        themeButtons_[i]->setChecked(modes[i] == mode);
}

void SuperAdminAppearanceCard::retranslate(const QString& lang)
{
    temaTitle_->setText(AppTexts::tema(lang));
    temaDescripcion_->setText(AppTexts::temaDescripcion(lang));
    themeButtons_[0]->setText(QStringLiteral("☀ ") + AppTexts::claro(lang));
    themeButtons_[1]->setText(QStringLiteral("☾ ") + AppTexts::oscuro(lang));
    themeButtons_[2]->setText(AppTexts::automatico(lang));
}

void SuperAdminAppearanceCard::applyTheme(const AppSkinPalette& p, const QColor& primary, const QColor& secondary)
{
    temaDescripcion_->setStyleSheet(QStringLiteral("color:%1;").arg(secondary.name()));
    // HexArgb keeps the divider's transparency, which a plain name() would drop.
    for (QWidget* d : dividers_)
        d->setStyleSheet(QStringLiteral("background:%1;").arg(p.divider.name(QColor::HexArgb)));
    languageTile_->setTextColors(primary, secondary);
    skinTile_->setColors(primary, secondary, p);
}
