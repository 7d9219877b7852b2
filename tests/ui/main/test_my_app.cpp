// The root of the running program: its first screen, the line it logs, and
// its repetition on a language or theme change (never on a skin change).
#include "main/app_root_view.h"
#include "main/my_app.h"

#include "platform/preferences/preferences_store.h"
#include "platform/registry/service_locator.h"
#include "platform/store/database.h"
#include "providers/language_provider.h"
#include "providers/skin_provider.h"
#include "providers/theme_provider.h"
#include "session/auth_provider.h"
#include "support/async_test.h"

#include <QApplication>
#include <QLocale>
#include <QLoggingCategory>
#include <QStackedLayout>

#include <gtest/gtest.h>

namespace {

QStringList* mainLines = nullptr;

void captureMain(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    if (mainLines && QByteArray(context.category) == "main")
        mainLines->append(message);
}

TEST(MyAppLocale, ResolvesToASupportedLanguageOrSpanish)
{
    const struct {
        std::optional<QString> requested;
        const char* resolved;
    } cases[] = {
        {std::nullopt, "es"},        {QStringLiteral("en"), "en"},    {QStringLiteral("en_GB"), "en"},
        {QStringLiteral("pt-BR"), "pt"}, {QStringLiteral("ar"), "ar"}, {QStringLiteral("xx"), "es"},
        {QString(), "es"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MyApp::resolveLocale(c.requested), c.resolved) << c.requested.value_or("(none)").toStdString();
}

class MyAppRootTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AuthProvider::resetForTesting();
        mainLines = &lines_;
        QLoggingCategory::setFilterRules(QStringLiteral("main.info=true"));
        previous_ = qInstallMessageHandler(captureMain);
    }
    void TearDown() override
    {
        qInstallMessageHandler(previous_);
        mainLines = nullptr;
        QLocale::setDefault(QLocale(QStringLiteral("es")));
        QApplication::setLayoutDirection(Qt::LeftToRight);
    }

    int firstScreenLines() const { return int(lines_.count(QStringLiteral("Sin sesión - Mostrando RoleSelectionScreen"))); }

    QStringList lines_;
    QtMessageHandler previous_ = nullptr;
    platform::ScopedService<platform::PreferencesStore> prefs_{std::make_shared<platform::MemoryPreferencesStore>()};
    platform::ScopedService<cloud::Database> db_{cloud::Database::openInMemory()};
};

TEST_F(MyAppRootTest, FirstScreenIsChosenOnceAndAgainOnLanguageOrThemeChange)
{
    AppRootView root;
    root.resize(1080, 820);
    auto* language = new LanguageProvider(&root);
    auto* theme = new ThemeProvider(&root);
    auto* skin = new SkinProvider(&root);
    auto* app = new MyApp(root, *language, *theme, *skin);

    EXPECT_EQ(root.window()->windowTitle(), QString::fromLatin1(MyApp::kTitle));
    EXPECT_EQ(firstScreenLines(), 1) << lines_.join('\n').toStdString();
    ASSERT_NE(root.pageLayout()->currentWidget(), nullptr);
    EXPECT_EQ(app->locale(), "es");

    testsupport::run(language->cambiarIdioma(QStringLiteral("ar")));
    EXPECT_EQ(firstScreenLines(), 2);
    EXPECT_EQ(app->locale(), "ar");
    EXPECT_EQ(QLocale().language(), QLocale::Arabic);
    EXPECT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);

    testsupport::run(theme->setThemeMode(ThemeMode::dark));
    EXPECT_EQ(firstScreenLines(), 3);

    testsupport::run(skin->setSkin(AppSkin::titanium));
    EXPECT_EQ(firstScreenLines(), 3);

    // A language the program does not speak resolves to Spanish.
    testsupport::run(language->cambiarIdioma(QStringLiteral("xx")));
    EXPECT_EQ(firstScreenLines(), 4);
    EXPECT_EQ(app->locale(), "es");
    EXPECT_EQ(QLocale().language(), QLocale::Spanish);
    EXPECT_EQ(QApplication::layoutDirection(), Qt::LeftToRight);
}

}  // namespace
