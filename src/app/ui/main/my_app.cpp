#include "main/my_app.h"

#include "async/report_failures.h"
#include "logging/log_channels.h"
#include "main/after_first_frame.h"
#include "main/app_root_view.h"
#include "main/app_update_gate.h"
#include "main/bootstrap.h"
#include "navigation/app_routes.h"
#include "navigation/navigator.h"
#include "providers/appearance_scope.h"
#include "providers/language_provider.h"
#include "providers/skin_provider.h"
#include "providers/theme_provider.h"
#include "screens/clock/home_screen_args.h"
#include "screens/onboarding/welcome_screen_args.h"
#include "screens/role_selection_screen.h"
#include "services/push_messaging_setup.h"
#include "services/repair_notice_gate.h"
#include "services/workers/legacy_pin_migration.h"
#include "theme/app_theme.h"

#include <QGuiApplication>
#include <QLocale>
#include <QPointer>
#include <QStackedLayout>

QWidget* InitialScreens::build(const InitialScreenChoice& choice, QWidget* host)
{
    QWidget* screen = nullptr;
    switch (choice.kind) {
    case InitialScreenChoice::Kind::welcome:
        screen = AppRoutes::build(WelcomeScreenArgs{});
        break;
    case InitialScreenChoice::Kind::home: {
        // The session's ids enter here: a company that is no company id
        // leaves the worker without a company rather than reading elsewhere,
        // and a worker that is no worker id opens no home.
        if (const std::optional<WorkerId> worker = WorkerId::from(choice.workerId))
            screen = AppRoutes::build(
                HomeScreenArgs{.workerId = *worker,
                               .workerName = choice.workerName,
                               .empresaId = choice.empresaId ? CompanyId::from(*choice.empresaId) : std::nullopt});
        break;
    }
    case InitialScreenChoice::Kind::roleSelection:
        break;
    }
    return screen ? screen : new RoleSelectionScreen(host);
}

// "/" opens the first screen for the session of the moment.
KALVENTO_ROUTE(InitialScreenArgs,
               [](const InitialScreenArgs&) { return InitialScreens::build(chooseInitialScreen()); });

MyApp::MyApp(AppRootView& root, LanguageProvider& language, ThemeProvider& theme, SkinProvider& skin)
    : QObject(&root), root_(root), language_(language)
{
    root_.window()->setWindowTitle(QString::fromLatin1(kTitle));
    lightTheme_ = AppTheme::_buildLightTheme();
    darkTheme_ = AppTheme::_buildDarkTheme();
    appearance_ = new AppearanceScope(language, theme, skin, this);
    // The application's palette and style reach the widgets in no fixed
    // order. When the window came before the root, Qt drew the next frame
    // twice: once for the window as an opaque widget of its own, then again
    // for its children over it. With the root marked first, the window joins
    // the root's repaint, and the first screen is drawn once.
    root_.update();
    appearance_->applyToApplication();
    applyLocale();
    empresaProvider_ = new EmpresaProvider(this);
    navigator_ = new Navigator(root_.pageLayout(), &root_, this);

    // Made inside the page stack's own widget: under the application's style
    // sheet, a page polished elsewhere and then moved in is polished again,
    // widget by widget, before the first frame.
    navigator_->replaceAll(InitialScreens::build(chooseInitialScreen(), root_.pageLayout()->parentWidget()));

    // Not awaited: runs once the first screen is on screen; a failure goes to
    // the crash reports.
    afterFirstFrame(&root_, [] { async::reportingFailures(PushMessagingSetup::_setupFirebaseMessaging()); });
    // PINs stored in the clear by older versions become hashes, once.
    afterFirstFrame(&root_, [] { async::reportingFailures(LegacyPinMigration::atStart()); });

    // One gate over every page, checking once per start.
    // It reads the store, so it waits for the first frame as well.
    QPointer<AppUpdateGate> gate = new AppUpdateGate(*navigator_, this);
    afterFirstFrame(&root_, [gate] {
        if (gate)
            gate->schedule();
    });

    // Files the platform set aside while starting are told about once the
    // first screen is up; later ones over the page of the moment.
    QPointer<RepairNoticeGate> notices = new RepairNoticeGate(*navigator_, this);
    afterFirstFrame(&root_, [notices] {
        if (notices)
            notices->schedule();
    });

    // Screens follow language and theme themselves; the root only repeats
    // its choice, as a rebuild of the whole view would.
    connect(appearance_, &AppearanceScope::languageChanged, this, &MyApp::rebuild);
    connect(appearance_, &AppearanceScope::themeChanged, this, &MyApp::rebuild);
}

MyApp::~MyApp() = default;

void MyApp::rebuild()
{
    lightTheme_ = AppTheme::_buildLightTheme();
    darkTheme_ = AppTheme::_buildDarkTheme();
    applyLocale();
    chooseInitialScreen();
}

bool MyApp::openNamedRoute(const QString& routeName)
{
    QWidget* screen = AppRoutes::buildNamed(routeName);
    if (!screen)
        return false;
    async::reportingFailures(navigator_->push(screen));
    return true;
}

void MyApp::applyLocale()
{
    locale_ = resolveLocale(language_.locale());
    // Dates, numbers and the standard controls follow the resolved locale.
    QLocale::setDefault(AppearanceScope::localeFor(locale_));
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
