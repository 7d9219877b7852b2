/*
 * Works out whether screens draw dark from two values: the chosen mode and the system brightness,
 * sampled at construction. Loading or setting a mode ends in changed(), which AppearanceScope
 * answers by applying the theme again.
 */
#include "providers/theme_provider.h"

#include "platform/preferences/preferences_store.h"
#include "providers/preferences_write.h"

#include <QGuiApplication>
#include <QPalette>

namespace {
const QString kThemeKey = QStringLiteral("theme_mode");
}

// Lightness runs from 0 to 255 and 128 splits it in half: a window colour of #202020 has lightness
// 32 and counts as dark. Without a GUI application there is no palette to read, so systemDark_
// stays false.
ThemeProvider::ThemeProvider(QObject* parent, platform::PreferencesStore* store)
    : QObject(parent), store_(store)
{
    // Qt 6.4 offers no colour-scheme hint; the platform palette's window
    // colour tells a dark desktop from a light one.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        systemDark_ = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

bool ThemeProvider::isDark() const
{
    switch (mode_) {
    case ThemeMode::dark:
        return true;
    case ThemeMode::light:
        return false;
    case ThemeMode::system:
        break;
    }
    return systemDark_;
}

void ThemeProvider::setSystemPrefersDark(bool dark)
{
    if (systemDark_ == dark)
        return;
    systemDark_ = dark;
    // Under a fixed light or dark mode isDark() gives the same answer as before, so no signal is
    // needed; the value is still kept for a later switch to system.
    if (mode_ == ThemeMode::system)
        emit changed();
}

QString ThemeProvider::storedName(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::light:
        return QStringLiteral("light");
    case ThemeMode::dark:
        return QStringLiteral("dark");
    case ThemeMode::system:
        break;
    }
    return QStringLiteral("system");
}

platform::PreferencesStore& ThemeProvider::store() const
{
    return store_ ? *store_ : platform::PreferencesStore::instance();
}

QCoro::Task<> ThemeProvider::loadTheme()
{
    const QString stored = store().getString(kThemeKey).value_or(QStringLiteral("system"));
    if (stored == QLatin1String("dark"))
        mode_ = ThemeMode::dark;
    else if (stored == QLatin1String("light"))
        mode_ = ThemeMode::light;
    else
        mode_ = ThemeMode::system;
    emit changed();
    co_return;
}

QCoro::Task<> ThemeProvider::setThemeMode(ThemeMode mode)
{
    mode_ = mode;
    writeTextPreference(store(), kThemeKey, storedName(mode));
    emit changed();
    co_return;
}

QCoro::Task<> ThemeProvider::toggleTheme()
{
    // Toggling picks only light or dark, so it never leads back to system; from light or system
    // the next mode is dark.
    const ThemeMode next = mode_ == ThemeMode::dark ? ThemeMode::light : ThemeMode::dark;
    // Awaiting passes an exception from a failed write on to the caller of the toggle.
    co_await setThemeMode(next);
}
