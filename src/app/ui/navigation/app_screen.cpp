#include "navigation/app_screen.h"

#include "navigation/navigator.h"
#include "providers/appearance_scope.h"

AppScreen::AppScreen(QWidget* parent) : QWidget(parent)
{
    auto& scope = AppearanceScope::current();
    connect(&scope, &AppearanceScope::languageChanged, this, [this] { retranslate(); });
    connect(&scope, &AppearanceScope::themeChanged, this, [this] { applyTheme(); });
    connect(&scope, &AppearanceScope::skinChanged, this, [this] { applyTheme(); });
}

AppearanceScope& AppScreen::appearance() const
{
    return AppearanceScope::current();
}

QString AppScreen::languageCode() const
{
    return appearance().languageCode();
}

bool AppScreen::isDark() const
{
    return appearance().isDark();
}

AppSkinPalette AppScreen::palette(const std::optional<QColor>& accentOverride) const
{
    return appearance().palette(accentOverride);
}

Navigator* AppScreen::navigator() const
{
    return Navigator::of(this);
}

bool AppScreen::closeScreen(const QVariant& result)
{
    return closeRoute(this, result);
}
