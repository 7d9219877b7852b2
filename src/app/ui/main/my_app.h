#pragma once

#include "session/initial_screen.h"
#include "theme/app_theme.h"

#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AppRootView;
class AppearanceScope;
class LanguageProvider;
class Navigator;
class SkinProvider;
class ThemeProvider;

// A change notifier the root hands to every screen next to the appearance
// objects; it carries no state.
class EmpresaProvider : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void changed();
};

// Builds the screen a first-screen choice opens, through the route table
// (the workspace, or the home of the session's worker); a choice whose
// screen is not registered opens the role
// selection. With `host`, the role selection is made inside the widget that
// will hold it: styled once for its place, it is not styled again when it
// joins the page stack (the routed screens are made on their own).
class InitialScreens {
public:
    static QWidget* build(const InitialScreenChoice& choice, QWidget* host = nullptr);
};

// The root of the running program: offers the appearance objects to every
// screen, applies language, theme and skin to the application, owns the page
// navigator and opens the first screen from the restored session.
class MyApp : public QObject {
    Q_OBJECT
public:
    MyApp(AppRootView& root, LanguageProvider& language, ThemeProvider& theme, SkinProvider& skin);
    ~MyApp() override;

    static constexpr const char* kTitle = "Kalvento - Control Horario";

    Navigator& navigator() const { return *navigator_; }
    AppearanceScope& appearance() const { return *appearance_; }
    EmpresaProvider& empresaProvider() const { return *empresaProvider_; }

    // The two themes the root applies by brightness.
    const AppThemeData& lightTheme() const { return lightTheme_; }
    const AppThemeData& darkTheme() const { return darkTheme_; }

    // Opens a named route ("/gestion_categorias", "/", anything else the
    // workspace) on top of the current page.
    bool openNamedRoute(const QString& routeName);

    // Locale resolution: the first supported language with the requested
    // language code, else Spanish.
    static QString resolveLocale(const std::optional<QString>& requested);

    // The locale the application runs in: the language's, resolved as above.
    QString locale() const { return locale_; }

private:
    void rebuild();
    void applyLocale();

    AppRootView& root_;
    LanguageProvider& language_;
    QString locale_;
    AppearanceScope* appearance_ = nullptr;
    Navigator* navigator_ = nullptr;
    EmpresaProvider* empresaProvider_ = nullptr;
    AppThemeData lightTheme_;
    AppThemeData darkTheme_;
};
