/*
 * Gives a screen its ties to the shared appearance and to the navigator that holds it. Changes of
 * language, theme or skin all pass through one handler, which has the subclass refresh itself
 * through retranslate() and applyTheme() while the scroll positions are kept.
 */
#include "navigation/app_screen.h"

#include "navigation/navigator.h"
#include "providers/appearance_scope.h"
#include "widgets/app_bar.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>

AppScreen::AppScreen(QWidget* parent) : QWidget(parent)
{
    auto& scope = AppearanceScope::current();
    connect(&scope, &AppearanceScope::languageChanged, this, [this] { onAppearanceChanged(true); });
    connect(&scope, &AppearanceScope::themeChanged, this, [this] { onAppearanceChanged(false); });
    connect(&scope, &AppearanceScope::skinChanged, this, [this] { onAppearanceChanged(false); });
}

void AppScreen::onAppearanceChanged(bool language)
{
    // Guarded pointers, because refreshing may delete and rebuild the scroll areas before the
    // values are put back.
    QList<QPair<QPointer<QScrollBar>, int>> positions;
    for (auto* area : findChildren<QAbstractScrollArea*>())
        for (QScrollBar* bar : {area->verticalScrollBar(), area->horizontalScrollBar()})
            positions.append({bar, bar->value()});
    // Holds back painting so that half-refreshed content is not shown.
    setUpdatesEnabled(false);
    if (language)
        retranslate();
    applyTheme();
    setUpdatesEnabled(true);
    // Longer or shorter texts change the content's height only once laid
    // out; put the view back where the person left it after that.
    QTimer::singleShot(0, this, [positions] {
        for (const auto& [bar, value] : positions)
            if (bar)
                bar->setValue(value);
    });
    // Also restored at once, to avoid a visible jump where the range already fits. A bar limits
    // the value to its range: 400 set while the maximum is 250 becomes 250, and the later pass
    // sets 400 again once the layout has grown.
    for (const auto& [bar, value] : positions)
        if (bar)
            bar->setValue(value);
}

// Acts through the first app bar whose back button is showing, so going back takes the same path
// as pressing it. True means that a bar was asked, not that the page has closed.
bool AppScreen::goBack()
{
    for (auto* bar : findChildren<AppBar*>())
        if (bar->isVisible() && bar->isBackVisible()) {
            bar->goBack();
            return true;
        }
    return false;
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
