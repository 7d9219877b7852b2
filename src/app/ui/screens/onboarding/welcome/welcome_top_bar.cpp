/*
 * Lays out the language selector and four chip buttons in one row, and fills in their words and
 * colours in two separate steps. The constructor sets neither text nor style, so the owner has to
 * call retranslate() and applyTheme() after creating the bar, and again when the language, the
 * compact state or the theme changes. No click is connected here; the owner takes the buttons
 * through the accessors and connects them itself.
 */
#include "screens/onboarding/welcome/welcome_top_bar.h"

#include "appearance/app_skin_palette.h"
#include "navigation/app_routes.h"
#include "providers/appearance_scope.h"
#include "screens/onboarding/cambiar_contrasena_screen.h"
#include "screens/onboarding/cambiar_contrasena_screen_args.h"
#include "texts/app_texts.h"
#include "widgets/app_icons.h"
#include "widgets/language_selector_widget.h"

#include <QHBoxLayout>
#include <QPushButton>

WelcomeTopBar::WelcomeTopBar(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* bar = new QHBoxLayout(this);
    bar->setContentsMargins(16, 8, 16, 8);
    bar->setSpacing(8);
    languageSelector_ = new LanguageSelectorWidget(this);
    bar->addWidget(languageSelector_);
    // The stretch takes the spare width, which keeps the selector at one end and the chips at the
    // other.
    bar->addStretch(1);
    // The super administrator's own profile; absent for everyone else.
    profileChip_ = new QPushButton(this);
    profileChip_->setObjectName(QStringLiteral("profileChip"));
    profileChip_->setCursor(Qt::PointingHandCursor);
    // Hidden until the owner knows the account's role and shows it.
    profileChip_->setVisible(false);
    bar->addWidget(profileChip_);
    passwordChip_ = new QPushButton(this);
    passwordChip_->setObjectName(QStringLiteral("passwordChip"));
    passwordChip_->setCursor(Qt::PointingHandCursor);
    // Decided once, at construction: the account must have a password and the route must be
    // registered. Neither retranslate() nor applyTheme() looks at it again.
    passwordChip_->setVisible(CambiarContrasenaScreen::cuentaConContrasena()
                              && AppRoutes::has<CambiarContrasenaScreenArgs>());
    bar->addWidget(passwordChip_);
    themeChip_ = new QPushButton(this);
    themeChip_->setObjectName(QStringLiteral("themeChip"));
    themeChip_->setCursor(Qt::PointingHandCursor);
    bar->addWidget(themeChip_);
    logoutChip_ = new QPushButton(this);
    logoutChip_->setObjectName(QStringLiteral("logoutChip"));
    logoutChip_->setCursor(Qt::PointingHandCursor);
    bar->addWidget(logoutChip_);
    // On a narrow window the chips keep only their symbol (the tooltip keeps
    // the name); an explicit minimum lets the window get that narrow at all.
    for (QPushButton* chip : {profileChip_, passwordChip_, themeChip_, logoutChip_})
        chip->setMinimumWidth(44);
}

void WelcomeTopBar::retranslate(const QString& lang, bool compacto, bool dark)
{
    // Expects the symbol as text, so it serves the chips without an icon. The names stay reachable
    // in compact form because tooltip and accessible name are set in full either way.
    const auto chipText = [compacto](const QString& symbol, const QString& name) {
        return compacto ? symbol : symbol + QStringLiteral("  ") + name;
    };
    profileChip_->setText(chipText(QStringLiteral("👤"), AppTexts::perfilYAjustes(lang)));
    profileChip_->setToolTip(AppTexts::perfilYAjustes(lang));
    profileChip_->setAccessibleName(AppTexts::perfilYAjustes(lang));
    passwordChip_->setText(chipText(QStringLiteral("🔑"), AppTexts::cambiarContrasena(lang)));
    passwordChip_->setToolTip(AppTexts::cambiarContrasena(lang));
    passwordChip_->setAccessibleName(AppTexts::cambiarContrasena(lang));
    // The kit's sign-out glyph, turned round in a right-to-left layout.
    logoutChip_->setIcon(
        AppIcons::icon(AppIcon::logout, 16, QColor(0xEF4444), AppearanceScope::localeFor(lang).textDirection()));
    // The symbol here is the icon set above, so the compact text is empty rather than a glyph.
    logoutChip_->setText(compacto ? QString() : AppTexts::cerrarSesion(lang));
    logoutChip_->setToolTip(AppTexts::cerrarSesion(lang));
    logoutChip_->setAccessibleName(AppTexts::cerrarSesion(lang));
    themeChip_->setToolTip(AppTexts::cambiarTema(lang));
    themeChip_->setAccessibleName(AppTexts::cambiarTema(lang));
    themeChip_->setText(dark ? chipText(QStringLiteral("☀"), AppTexts::modoOscuroTexto(lang))
                             : chipText(QStringLiteral("☾"), AppTexts::modoClaroTexto(lang)));
}

void WelcomeTopBar::applyTheme(const AppSkinPalette& p)
{
    const QString chip = QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; "
                                        "border-radius: 16px; padding: 6px 14px; }");
    themeChip_->setStyleSheet(chip.arg(p.surface.name(), p.textPrimary.name(), p.border.name()));
    profileChip_->setStyleSheet(chip.arg(p.surface.name(), p.textPrimary.name(), p.border.name()));
    passwordChip_->setStyleSheet(chip.arg(p.surface.name(), p.textPrimary.name(), p.border.name()));
    // The same red at three strengths, whatever the palette: 239,68,68 is #EF4444, with alpha 26
    // of 255 (about 10%) for the fill and 90 (about 35%) for the border.
    logoutChip_->setStyleSheet(chip.arg(QStringLiteral("rgba(239,68,68,26)"), QStringLiteral("#EF4444"),
                                        QStringLiteral("rgba(239,68,68,90)")));
}
