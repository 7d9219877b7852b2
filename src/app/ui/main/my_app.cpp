#include "main/my_app.h"

#include "async/report_failures.h"
#include "logging/log_channels.h"
#include "main/app_root_view.h"
#include "main/app_update_gate.h"
#include "main/bootstrap.h"
#include "navigation/navigator.h"
#include "providers/appearance_scope.h"
#include "providers/language_provider.h"
#include "providers/skin_provider.h"
#include "providers/theme_provider.h"
#include "screens/role_selection_screen.h"
#include "services/push_messaging_setup.h"

#include <QGuiApplication>
#include <QLocale>

namespace {

InitialScreens::WelcomeFactory& welcomeFactory()
{
    static InitialScreens::WelcomeFactory f;
    return f;
}

InitialScreens::HomeFactory& homeFactory()
{
    static InitialScreens::HomeFactory f;
    return f;
}

}  // namespace

void InitialScreens::setWelcomeFactory(WelcomeFactory factory)
{
    welcomeFactory() = std::move(factory);
}

void InitialScreens::setHomeFactory(HomeFactory factory)
{
    homeFactory() = std::move(factory);
}

QWidget* InitialScreens::build(const InitialScreenChoice& choice)
{
    switch (choice.kind) {
    case InitialScreenChoice::Kind::welcome:
        if (welcomeFactory())
            return welcomeFactory()();
        break;
    case InitialScreenChoice::Kind::home:
        if (homeFactory())
            return homeFactory()(choice.workerId, choice.workerName, choice.empresaId);
        break;
    case InitialScreenChoice::Kind::roleSelection:
        break;
    }
    return new RoleSelectionScreen();
}

MyApp::MyApp(AppRootView& root, LanguageProvider& language, ThemeProvider& theme, SkinProvider& skin)
    : QObject(&root), root_(root), language_(language)
{
    root_.window()->setWindowTitle(QString::fromLatin1(kTitle));
    appearance_ = new AppearanceScope(language, theme, skin, this);
    appearance_->applyToApplication();
    applyLocale();
    empresaProvider_ = new EmpresaProvider(this);
    navigator_ = new Navigator(root_.pageLayout(), &root_, this);

    navigator_->replaceAll(InitialScreens::build(chooseInitialScreen()));

    // Not awaited: runs alongside the first screen; a failure goes to the crash reports.
    async::reportingFailures(PushMessagingSetup::_setupFirebaseMessaging());

    // One gate over every page, checking once per start.
    auto* gate = new AppUpdateGate(*navigator_, this);
    gate->schedule();

    // Screens follow language and theme themselves; the root only repeats
    // its choice, as a rebuild of the whole view would.
    connect(appearance_, &AppearanceScope::languageChanged, this, &MyApp::rebuild);
    connect(appearance_, &AppearanceScope::themeChanged, this, &MyApp::rebuild);
}

MyApp::~MyApp() = default;

void MyApp::rebuild()
{
    applyLocale();
    chooseInitialScreen();
}

void MyApp::applyLocale()
{
    locale_ = resolveLocale(language_.locale());
    // Dates, numbers and the standard controls follow the resolved locale.
    QLocale::setDefault(QLocale(locale_));
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        app->setLayoutDirection(locale_ == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
}

QString MyApp::resolveLocale(const std::optional<QString>& requested)
{
    if (!requested)
        return QStringLiteral("es");
    const QString language = requested->section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0);
    for (const QString& code : supportedLanguageCodes())
        if (code == language)
            return code;
    return QStringLiteral("es");
}
