/*
 * Starts the application inside the root view: creates the language, theme and skin providers,
 * awaits the boot steps, then shows either the error page or the main application. The providers
 * are children of the root view, so they live exactly as long as it does unless deleted earlier.
 */
#include "main/app_main.h"

#include "async/report_failures.h"
#include "logging/log_channels.h"
#include "main/app_root_view.h"
#include "main/bootstrap.h"
#include "main/my_app.h"
#include "main/startup_error_app.h"
#include "providers/language_provider.h"
#include "providers/skin_provider.h"
#include "providers/theme_provider.h"

#include <QPointer>
#include <QStackedLayout>

namespace {

QCoro::Task<> startApp(QPointer<AppRootView> root)
{
    auto* language = new LanguageProvider(root);
    auto* theme = new ThemeProvider(root);
    auto* skin = new SkinProvider(root);

    const StartupState state = co_await _bootstrapApp(language, skin, theme);
    // The window may close during the boot. The providers went with it, so this test must come
    // before the state's pointers are used.
    if (!root)
        co_return;
    if (state.error) {
        auto* page = new StartupErrorApp(state, root);
        root->pageLayout()->addWidget(page);
        root->pageLayout()->setCurrentWidget(page);
        co_return;
    }
    new MyApp(*root, *state.languageProvider, *state.themeProvider, *state.skinProvider);
}

}  // namespace

void appMain(AppRootView& root)
{
    qCInfo(lcMain) << "App iniciada";
    async::reportingFailures(startApp(QPointer<AppRootView>(&root)));
}
