// The root of the running program: its first screen, the line it logs, and
// its repetition on a language or theme change (never on a skin change).
#include "main/app_root_view.h"
#include "main/my_app.h"
#include "navigation/navigator.h"
#include "providers/appearance_scope.h"
#include "screens/role_selection_screen.h"
#include "services/repair_notice_gate.h"

#include "platform/notices/repair_notices.h"
#include "platform/preferences/preferences_store.h"
#include "platform/registry/service_locator.h"
#include "platform/store/database.h"
#include "providers/language_provider.h"
#include "providers/skin_provider.h"
#include "providers/theme_provider.h"
#include "session/auth_provider.h"
#include "support/async_test.h"
#include "texts/app_texts.h"
#include "widgets/app_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QLoggingCategory>
#include <QPushButton>
#include <QStackedLayout>

#include <gtest/gtest.h>

namespace {

// Points at the running fixture's lines_ and is null between tests, so a message that arrives then
// is dropped.
QStringList* mainLines = nullptr;

// Qt takes a message handler as a plain function pointer, which can't carry a fixture with it, so
// the captured lines travel through mainLines. Messages of other categories are swallowed while
// this is installed, because the previous handler isn't called.
void captureMain(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    // Wrapping the category in a QByteArray compares its characters; two bare char pointers would
    // compare addresses.
    if (mainLines && QByteArray(context.category) == "main")
        mainLines->append(message);
}

TEST(MyAppLocale, ResolvesToASupportedLanguageOrSpanish)
{
    // A missing request (nullopt) and an empty one (QString()) are separate cases, and both give
    // "es". A region is cut off after either separator: "en_GB" gives "en" and "pt-BR" gives "pt".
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

// Gives each test its own preferences and database and collects what the program logs under
// "main". The tests count those lines to tell how often the first screen was chosen.
class MyAppRootTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The counted line is the one logged without a session, so no sign-in may carry over from
        // an earlier test.
        AuthProvider::resetForTesting();
        // Set before the handler goes in, so that the first captured message already has a list to
        // land in.
        mainLines = &lines_;
        QLoggingCategory::setFilterRules(QStringLiteral("main.info=true"));
        previous_ = qInstallMessageHandler(captureMain);
    }
    void TearDown() override
    {
        // The handler goes back before the pointer is cleared, and both happen before lines_ is
        // destroyed with the fixture.
        qInstallMessageHandler(previous_);
        mainLines = nullptr;
        // Locale and layout direction belong to the whole process; without this, a test that ends
        // in Arabic would leave later ones running right to left.
        QLocale::setDefault(QLocale(QStringLiteral("es")));
        QApplication::setLayoutDirection(Qt::LeftToRight);
    }

    // Counts list entries equal to the whole text; a line with anything added to it doesn't count.
    int firstScreenLines() const { return int(lines_.count(QStringLiteral("Sin sesión - Mostrando RoleSelectionScreen"))); }

    QStringList lines_;
    QtMessageHandler previous_ = nullptr;
    // As members, both services are in place before SetUp runs and last until after TearDown.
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
    // The count is cumulative over the test: 1 after construction, 2 after the language, 3 after
    // the theme, still 3 after the skin, and 4 after the last language.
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
    // The resolved locale goes from "ar" to "es", so the screen is chosen again and the direction
    // turns back.
    EXPECT_EQ(firstScreenLines(), 4);
    EXPECT_EQ(app->locale(), "es");
    EXPECT_EQ(QLocale().language(), QLocale::Spanish);
    EXPECT_EQ(QApplication::layoutDirection(), Qt::LeftToRight);
}

// Files the platform set aside while starting are told about once, in the
// person's language, over the first screen; one set aside later gets its own
// dialog over the page of the moment.
TEST_F(MyAppRootTest, RepairNoticesAreToldOnceOverTheFirstScreen)
{
    using Kind = platform::RepairNotice::Kind;
    // Empties the queue, which outlives a single test, so that the dialog tells only of the
    // notices posted here.
    platform::RepairNotices::take();
    // Has to be stored before cargarIdioma() below, which loads it; the dialog's texts are then
    // expected in English.
    platform::PreferencesStore::instance().setString(QStringLiteral("idioma"), QStringLiteral("en"));
    // Both notices are waiting before MyApp exists, and one dialog is expected to tell them
    // together.
    platform::RepairNotices::post({Kind::PreferencesReset, QStringLiteral("/d/preferences.ini.damaged-1"), {}});
    platform::RepairNotices::post(
        {Kind::AccountsReset, QStringLiteral("/d/accounts.json.unreadable-1"), {QStringLiteral("ana@empresa.com")}});

    AppRootView root;
    root.resize(1080, 820);
    auto* language = new LanguageProvider(&root);
    testsupport::run(language->cargarIdioma());
    auto* theme = new ThemeProvider(&root);
    auto* skin = new SkinProvider(&root);
    new MyApp(root, *language, *theme, *skin);
    // A child widget counts as visible only once its window is shown, so openDialogs would stay
    // empty without this.
    root.show();

    // Filters by visibility because a closed dialog can remain a child of root until it is
    // deleted.
    const auto openDialogs = [&root] {
        QList<AppDialog*> open;
        for (AppDialog* d : root.findChildren<AppDialog*>())
            if (d->isVisible())
                open << d;
        return open;
    };
    ASSERT_TRUE(testsupport::waitUntil([&] { return openDialogs().size() == 1; }));
    AppDialog* dialog = openDialogs().first();
    EXPECT_EQ(dialog->titleLabel()->text(), AppTexts::archivosApartadosTitulo("en"));
    const QString message = dialog->messageLabel()->text();
    EXPECT_TRUE(message.contains(AppTexts::avisoPreferenciasRestablecidas("en", "/d/preferences.ini.damaged-1")));
    EXPECT_TRUE(
        message.contains(AppTexts::avisoCuentasDebenEntrar("en", "/d/accounts.json.unreadable-1", "ana@empresa.com")));
    // The message carries file paths and account names, which must appear literally and not be
    // read as markup.
    EXPECT_EQ(dialog->messageLabel()->textFormat(), Qt::PlainText);
    EXPECT_FALSE(platform::RepairNotices::pending());

    ASSERT_EQ(dialog->actionButtons().size(), 1);
    dialog->actionButtons().first()->click();
    ASSERT_TRUE(testsupport::waitUntil([&] { return openDialogs().isEmpty(); }));
    // Told once: nothing comes back on its own.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    // An absence can't be waited for, so a few rounds of events give a repeated dialog its chance
    // to appear first.
    EXPECT_TRUE(openDialogs().isEmpty());

    platform::RepairNotices::post({Kind::ForeignLogSetAside, QStringLiteral("/d/kalvento.db-wal.set-aside-1"), {}});
    ASSERT_TRUE(testsupport::waitUntil([&] { return openDialogs().size() == 1; }));
    // Compares the whole text, not a part of it, which also proves that the two earlier notices
    // aren't told again.
    EXPECT_EQ(openDialogs().first()->messageLabel()->text(),
              AppTexts::avisoRegistroAjenoApartado("en", "/d/kalvento.db-wal.set-aside-1"));
    openDialogs().first()->actionButtons().first()->click();
}

// The notice dialog as a person sees it over the first screen, in both
// directions, both brightnesses and at desktop and phone widths: inside the
// window, its text whole. Pictures are kept when KALVENTO_SCREENSHOT_DIR
// names a folder.
TEST_F(MyAppRootTest, RepairNoticeDialogFitsEveryLayout)
{
    using Kind = platform::RepairNotice::Kind;
    // Two languages, two brightnesses and two widths make eight rounds, each with its own store,
    // providers and window.
    for (const char* lang : {"es", "ar"})
        for (const bool dark : {false, true})
            for (const int width : {1080, 420}) {
                const QString name =
                    QStringLiteral("repair_notice_%1_%2_%3.png")
                        .arg(QLatin1String(lang), dark ? QStringLiteral("dark") : QStringLiteral("light"))
                        .arg(width);
                SCOPED_TRACE(name.toStdString());
                platform::RepairNotices::take();
                // Declared before the providers that are handed its address, so it is destroyed
                // after them.
                platform::MemoryPreferencesStore store;
                store.setString(QStringLiteral("idioma"), QString::fromLatin1(lang));
                store.setString(QStringLiteral("theme_mode"), dark ? QStringLiteral("dark") : QStringLiteral("light"));
                LanguageProvider language{nullptr, &store};
                testsupport::run(language.cargarIdioma());
                ThemeProvider theme{nullptr, &store};
                testsupport::run(theme.loadTheme());
                SkinProvider skin{nullptr, &store};
                AppearanceScope scope{language, theme, skin};
                scope.applyToApplication();
                // No MyApp is built here to follow the language, so the test sets the direction
                // itself.
                QApplication::setLayoutDirection(QByteArray(lang) == "ar" ? Qt::RightToLeft : Qt::LeftToRight);
                QWidget window;
                window.resize(width, 820);
                Navigator navigator(new QStackedLayout(&window), &window);
                navigator.replaceAll(new RoleSelectionScreen);
                window.show();
                // Long paths with no spaces, and two accounts in the next notice, make a text that
                // is hard to fit at 420 pixels.
                platform::RepairNotices::post(
                    {Kind::ForeignLogSetAside,
                     QStringLiteral(
                         "/home/ana/.local/share/Kalvento/Kalvento/kalvento.db-wal.set-aside-20260105-101500"),
                     {}});
                platform::RepairNotices::post(
                    {Kind::AccountsReset,
                     QStringLiteral("/home/ana/.local/share/Kalvento/Kalvento/accounts.json.unreadable-1767607500"),
                     {QStringLiteral("ana@empresa.com"), QStringLiteral("luis.martinez@empresa.com")}});
                RepairNoticeGate gate(navigator);
                gate.schedule();
                AppDialog* dialog = nullptr;
                // The condition also stores the dialog it finds, which the checks below use.
                ASSERT_TRUE(testsupport::waitUntil([&] {
                    for (AppDialog* d : window.findChildren<AppDialog*>())
                        if (d->isVisible())
                            dialog = d;
                    return dialog != nullptr;
                }));
                // Lets pending layout work finish, so that the sizes measured next are the final
                // ones.
                for (int i = 0; i < 10; ++i)
                    QCoreApplication::processEvents();
                // Translates the dialog's corner into window coordinates, since its own position
                // is relative to its parent. At width 420 the dialog must stay within columns 0 to
                // 419.
                const QRect inWindow(dialog->mapTo(&window, QPoint(0, 0)), dialog->size());
                EXPECT_TRUE(window.rect().contains(inWindow))
                    << inWindow.x() << "," << inWindow.y() << " " << inWindow.width() << "x" << inWindow.height();
                QLabel* message = dialog->messageLabel();
                // heightForWidth gives the height the wrapped text needs at the label's real
                // width; if it exceeded the label's height, lines would be cut off.
                EXPECT_LE(message->heightForWidth(message->width()), message->height());
                const QString dir = qEnvironmentVariable("KALVENTO_SCREENSHOT_DIR");
                // An unset variable reads as empty and skips the picture; once a folder is named,
                // a failed save fails the test.
                if (!dir.isEmpty()) {
                    EXPECT_TRUE(window.grab().save(dir + QLatin1Char('/') + name));
                }
                dialog->actionButtons().first()->click();
                QApplication::setLayoutDirection(Qt::LeftToRight);
            }
}

}  // namespace
