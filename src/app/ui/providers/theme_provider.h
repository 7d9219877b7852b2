#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>

namespace platform {
class PreferencesStore;
}

enum class ThemeMode { light, dark, system };

// Light, dark or the system's choice. Stored under "theme_mode".
class ThemeProvider : public QObject {
    Q_OBJECT

public:
    explicit ThemeProvider(QObject* parent = nullptr, platform::PreferencesStore* store = nullptr);

    ThemeMode themeMode() const { return mode_; }
    // Whether screens draw dark now: the mode, with the system's own
    // brightness standing in for `system`.
    bool isDark() const;

    // The system's brightness as read when this object was made, before the
    // application's own palette replaced the platform's; tests set it.
    bool systemPrefersDark() const { return systemDark_; }
    void setSystemPrefersDark(bool dark);

    static QString storedName(ThemeMode mode);

    QCoro::Task<> loadTheme();
    QCoro::Task<> setThemeMode(ThemeMode mode);
    QCoro::Task<> toggleTheme();

signals:
    void changed();

private:
    platform::PreferencesStore& store() const;

    platform::PreferencesStore* store_ = nullptr;
    ThemeMode mode_ = ThemeMode::system;
    bool systemDark_ = false;
};
