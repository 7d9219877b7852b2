/*
 * Runs the start-up steps one after another and reports the outcome as a StartupState.
 * _bootstrapApp builds the step list and a test for a closed window, and runBootSteps awaits each
 * step, with a time limit where one is set. The first step that throws ends the boot: its text is
 * logged, passed to the crash reporter and stored in the state's error. Later steps then do not
 * run, so the order of the list is also the order of what is available.
 */
#include "main/bootstrap.h"

#include "async/with_timeout.h"
#include "logging/log_channels.h"
#include "main/kalvento_application.h"
#include "platform/crash/crash_reporter.h"
#include "platform/crash/file_crash_reporter.h"
#include "platform/notifications/local_notifications.h"
#include "platform/registry/service_locator.h"
#include "platform/store/database.h"
#include "platform/store/remote_document_store.h"
#include "providers/language_provider.h"
#include "providers/skin_provider.h"
#include "providers/theme_provider.h"
#include "services/payroll/scheduler_service.h"
#include "session/auth_provider.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QLocale>
#include <QTimeZone>

#include <exception>
#include <memory>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

QString bootstrapErrorText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Error desconocido");
    }
}

// The text is taken by value, because a coroutine's reference parameter could dangle once it
// suspends.
QCoro::Task<> reportBootFailure(QString error)
{
    // Nothing in here may keep the error screen from showing.
    try {
        platform::CrashReporter* reporter = platform::CrashReporter::find();
        if (!reporter)
            co_return;
        co_await reporter->recordError(error, QString(), QStringLiteral("BOOT FAILURE"), {}, true);
    } catch (...) {
    }
}

// Handler that was active before ours; it also marks that ours is installed.
QtMessageHandler previousMessageHandler = nullptr;

void crashReportingMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Qt ends the program after a fatal message's handler returns, so the report is written here
    // directly, without waiting on the event loop.
    if (type == QtFatalMsg) {
        // The cast gives null when there is no reporter or it is of another kind, and then no
        // report is written.
        if (auto* reporter = dynamic_cast<platform::FileCrashReporter*>(platform::CrashReporter::find()))
            reporter->writeReport(message, QString(), QString(),
                                  {QStringLiteral("category: %1").arg(QString::fromUtf8(context.category))},
                                  true);
    }
    // Passing the message on keeps the usual log output, for fatal and ordinary messages alike.
    if (previousMessageHandler)
        previousMessageHandler(type, context, message);
}

QCoro::Task<> initializeCloud()
{
    co_await cloud::Database::instance().initialize();
    // A server that cannot be used as set up is told at start; one that is
    // only down is not: the device works offline until it is back.
    if (auto remote = platform::ServiceLocator::shared<cloud::RemoteDocumentStore>())
        co_await remote->checkSetup();
}

QCoro::Task<> installCrashHooks()
{
    platform::CrashReporter& reporter = platform::CrashReporter::instance();
    if (auto* file = dynamic_cast<platform::FileCrashReporter*>(&reporter))
        file->installTerminateHandler();
    // Installing twice would return our own handler as the previous one, and it would then call
    // itself without end.
    if (!previousMessageHandler)
        previousMessageHandler = qInstallMessageHandler(crashReportingMessageHandler);
    // Errors escaping a view's event handlers; those of asynchronous work nobody
    // awaits go through async::reportingFailures.
    KalventoApplication::setReportingEventErrors(true);
    co_return;
}

QCoro::Task<> initializeTimeZones()
{
    // Zones are looked up by IANA name later (payroll periods); a system
    // without the zone database cannot do that.
    if (!QTimeZone(QByteArrayLiteral("Europe/Madrid")).isValid())
        throw std::runtime_error("Base de datos de zonas horarias no disponible");
    co_return;
}

QCoro::Task<> restrictOrientation()
{
    // A desktop window has no orientation to lock.
    co_return;
}

QCoro::Task<> initializeDateFormats()
{
    for (const QString& code : supportedLanguageCodes()) {
        try {
            const QLocale locale(code);
            // QLocale falls back to the C locale for a code it does not know, so that result means
            // the language has no data. The exception is caught just below, and the other
            // languages are still tried.
            if (locale.language() == QLocale::C || locale.monthName(1).isEmpty())
                throw std::runtime_error("datos de fecha no disponibles");
        } catch (const std::exception& e) {
            qCWarning(lcStartup).noquote() << "No se pudo inicializar locale " + code << e.what();
        }
    }
    co_return;
}

QCoro::Task<> initializeLocalNotifications()
{
    co_await platform::LocalNotifications::instance().initialize();
}

// Lets a step with no work here keep its place and its log lines.
QCoro::Task<> nothingToDo()
{
    co_return;
}

// Runs a step's action while holding its own copy of it: a step that passes
// its time limit keeps running after the list of steps is gone, and a
// coroutine lambda reads its captures from the closure, not from its frame.
QCoro::Task<> runHeld(std::shared_ptr<const std::function<QCoro::Task<>()>> action)
{
    co_await (*action)();
}

}  // namespace

const QStringList& supportedLanguageCodes()
{
    static const QStringList codes = {"es", "en", "fr", "de", "pt", "it", "ru", "zh", "ar", "ja", "sk", "hu"};
    return codes;
}

// The steps are taken by value, so they live in this coroutine's frame across its waits. That
// keeps the captures of a step without a limit alive while it is awaited.
QCoro::Task<StartupState> runBootSteps(std::vector<BootStep> steps, StartupState state, std::function<bool()> abandoned)
{
    for (BootStep& step : steps) {
        // A step that waited (the store opening on its thread) may come back
        // after the window closed; the next step would work on what went
        // with it.
        if (abandoned && abandoned()) {
            qCInfo(lcStartup).noquote() << "BOOT STOP -> " + step.label;
            state.error = QStringLiteral("Arranque interrumpido: la ventana se cerró");
            co_return state;
        }
        qCInfo(lcStartup).noquote() << "BOOT START -> " + step.label;
        QElapsedTimer stopwatch;
        stopwatch.start();
        // C++ does not allow co_await inside a catch handler, so the exception is kept here and
        // reported after the try block.
        std::exception_ptr failure;
        try {
            if (step.limit) {
                // The copy is on the heap and shared with runHeld, which may still be running when
                // this function has returned.
                auto held = std::make_shared<const std::function<QCoro::Task<>()>>(step.action);
                const bool inTime = co_await async::waitAtMost(runHeld(std::move(held)), *step.limit);
                if (!inTime) {
                    // A timeout is fatal unless the step allows it: CloudStore.initialize stops
                    // the boot after 12 s, while AuthProvider.validarSesionSuperAdmin only logs
                    // its warning after 8 s and the next step starts.
                    if (!step.continueOnTimeout)
                        throw std::runtime_error((step.label + QStringLiteral(" superó el tiempo límite")).toStdString());
                    qCWarning(lcStartup).noquote() << step.timeoutLog;
                }
            } else {
                co_await step.action();
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            const QString text = bootstrapErrorText(failure);
            qCCritical(lcStartup).noquote() << "BOOT FAILURE" << text;
            // Awaited before returning, so the report attempt is over when the caller gets the
            // error; a failure of the reporter is swallowed there.
            co_await reportBootFailure(text);
            state.error = text;
            co_return state;
        }
        qCInfo(lcStartup).noquote() << "BOOT OK -> " + step.label + " (" + QString::number(stopwatch.elapsed())
                                           + "ms)";
    }
    co_return state;
}

// Each entry gives the label, the action, an optional time limit, whether a timeout may be passed
// over, and the text logged in that case. The provider lambdas capture references, so the
// providers must be alive when their step starts; the abandoned test covers that.
std::vector<BootStep> defaultBootSteps(LanguageProvider& language, ThemeProvider& theme, SkinProvider& skin)
{
    std::vector<BootStep> steps;
    steps.push_back({QStringLiteral("CloudStore.initialize"), initializeCloud, 12s, false, {}});
    // Comes after the store, so a failure in the store step is reported without these hooks being
    // installed.
    steps.push_back({QStringLiteral("CrashReporting.installHooks"), installCrashHooks, std::nullopt, false, {}});
    steps.push_back({QStringLiteral("Timezone.initialize"), initializeTimeZones, std::nullopt, false, {}});
    steps.push_back({QStringLiteral("Orientation.setPortrait"), restrictOrientation, std::nullopt, false, {}});
    steps.push_back({QStringLiteral("LanguageProvider.cargarIdioma"), [&language] { return language.cargarIdioma(); },
                     std::nullopt, false, {}});
    steps.push_back({QStringLiteral("ThemeProvider.loadTheme"), [&theme] { return theme.loadTheme(); },
                     std::nullopt, false, {}});
    steps.push_back({QStringLiteral("SkinProvider.loadSkin"), [&skin] { return skin.loadSkin(); }, std::nullopt,
                     false, {}});
    steps.push_back({QStringLiteral("DateFormatting.initialize"), initializeDateFormats, std::nullopt, false, {}});
    steps.push_back({QStringLiteral("AuthProvider.cargarSesion"), [] { return AuthProvider::cargarSesion(); },
                     std::nullopt, false, {}});
    // The only step that may time out without ending the boot; an exception from it still does.
    steps.push_back({QStringLiteral("AuthProvider.validarSesionSuperAdmin"),
                     [] { return AuthProvider::validarSesionSuperAdmin(); }, 8s, true,
                     QStringLiteral("Timeout validando sesión superAdmin; se continúa sin bloquear arranque")});
    steps.push_back({QStringLiteral("LocalNotifications.initialize"), initializeLocalNotifications, std::nullopt,
                     false, {}});
    steps.push_back({QStringLiteral("Notifications platform setup"), nothingToDo, std::nullopt, false, {}});
    steps.push_back({QStringLiteral("SchedulerService.startScheduler"),
                     []() -> QCoro::Task<> {
                         SchedulerService::instance().startScheduler();
                         co_return;
                     },
                     std::nullopt, false, {}});
    return steps;
}

QCoro::Task<StartupState> _bootstrapApp(LanguageProvider* languageProvider, SkinProvider* skinProvider,
                                        ThemeProvider* themeProvider)
{
    // The state lists language, theme, skin, while this function's parameters come as language,
    // skin, theme.
    StartupState state{languageProvider, themeProvider, skinProvider, std::nullopt};
    std::vector<BootStep> steps = defaultBootSteps(*languageProvider, *themeProvider, *skinProvider);
    // QPointer turns null when its object is destroyed, so a closed window, which deletes the
    // providers, is seen without touching them.
    std::function<bool()> abandoned = [language = QPointer<LanguageProvider>(languageProvider),
                                       theme = QPointer<ThemeProvider>(themeProvider),
                                       skin = QPointer<SkinProvider>(skinProvider)] { return !language || !theme || !skin; };
    StartupState result = co_await runBootSteps(std::move(steps), state, std::move(abandoned));
    co_return result;
}
