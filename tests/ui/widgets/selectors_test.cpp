/*
 * Checks the language and skin selectors: what they list, what a choice stores, how it is
 * confirmed, and how their menus and sheets sit in the window. Most tests share the store,
 * providers, navigator and host window of WidgetFixture. They make a choice through chooseLanguage
 * or choose, let testsupport::run finish it, and then look at the store, the widgets and the
 * current snack bar or toast. The two failure tests build the same objects themselves over a store
 * whose sync fails, and expect an error message in place of the confirmation.
 */
#include "widgets_fixture.h"

#include "support/async_test.h"
#include "texts/app_texts.h"
#include "widgets/app_bar.h"
#include "widgets/haptic_service.h"
#include "widgets/language_selector_tile.h"
#include "widgets/language_selector_widget.h"
#include "widgets/skin_selector_tile.h"
#include "widgets/snack_bar.h"

#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWidgetAction>

namespace {

using SelectorsTest = WidgetFixture;

TEST_F(SelectorsTest, PopupListsTheTwelveLanguagesWithACheckOnTheCurrentOne)
{
    testsupport::run(language.cambiarIdioma("fr"));
    auto* selector = place(new LanguageSelectorWidget);
    EXPECT_EQ(selector->toolTip(), AppTexts::idioma("fr"));
    // Held here so that the menu goes at the end of the test body, before the fixture takes down
    // its widgets.
    std::unique_ptr<QMenu> menu(selector->buildMenu());
    QStringList codes;
    int checks = 0;
    for (auto* action : menu->actions()) {
        codes << action->data().toString();
        // The cast is unchecked, so every action of this menu has to be a QWidgetAction; a plain
        // action or a separator would break this loop.
        auto* row = static_cast<QWidgetAction*>(action)->defaultWidget();
        if (row->findChild<QLabel*>("currentLanguageCheck")) {
            ++checks;
            EXPECT_EQ(action->data().toString(), "fr");
        }
    }
    // Comparing whole lists catches a missing, repeated or misplaced language, not just a wrong
    // count.
    EXPECT_EQ(codes, LanguageProvider::supportedCodes());
    EXPECT_EQ(checks, 1);
}

TEST_F(SelectorsTest, ChoosingALanguageConfirmsInTheNewLanguage)
{
    auto* selector = place(new LanguageSelectorWidget);
    // Forgets earlier haptics, because the comparison below asks for exactly one selection click.
    HapticService::clearRecorded();
    testsupport::run(selector->chooseLanguage("de"));
    EXPECT_EQ(store.getString("idioma"), QString("de"));
    ASSERT_NE(SnackBarService::current(), nullptr);
    // The sentence is the German one, so the language must have changed before the message was put
    // together.
    EXPECT_EQ(SnackBarService::current()->text(), AppTexts::idiomaCambiado("de") + " Deutsch");
    EXPECT_EQ(SnackBarService::current()->background().rgba(), 0xFF4CAF50u);
    EXPECT_EQ(HapticService::recorded(), QList<HapticKind>{HapticKind::selectionClick});

    // The current language again: stored again and confirmed again.
    store.remove("idioma");
    // The key was removed first, so the value found afterwards can only come from this second
    // call.
    testsupport::run(selector->chooseLanguage("de"));
    EXPECT_EQ(store.getString("idioma"), QString("de"));
    EXPECT_EQ(SnackBarService::current()->text(), AppTexts::idiomaCambiado("de") + " Deutsch");
}

// The language menu opens from the app bar's globe towards the inside of the
// window in both reading directions; in Arabic it once hung off the left edge.
TEST_F(SelectorsTest, LanguageMenuOpensInsideTheWindowInBothDirections)
{
    auto* bar = place(new AppBar);
    auto* selector = new LanguageSelectorWidget;
    bar->addActionWidget(selector);
    for (const char* code : {"es", "ar"}) {
        SCOPED_TRACE(code);
        testsupport::run(language.cambiarIdioma(QString::fromLatin1(code)));
        const Qt::LayoutDirection direction = QString::fromLatin1(code) == "ar" ? Qt::RightToLeft : Qt::LeftToRight;
        // Child widgets inherit the direction from the window, and the events processed next let
        // the bar move the globe to its new side before the click.
        host.setLayoutDirection(direction);
        QCoreApplication::processEvents();
        // A real click, unlike the direct buildMenu call in the test of the list, also runs the
        // code that places the menu.
        QTest::mouseClick(selector, Qt::LeftButton, {}, selector->rect().center());
        QMenu* menu = nullptr;
        // The menu may appear on a later turn of the event loop, so each try looks it up again by
        // name.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            menu = selector->findChild<QMenu*>(QStringLiteral("languageMenu"));
            return menu && menu->isVisible();
        }));
        // A popup's geometry is in screen coordinates, so the window and the globe are mapped to
        // the screen before they are compared with it.
        const QRect window(host.mapToGlobal(QPoint(0, 0)), host.size());
        const QRect globe(selector->mapToGlobal(QPoint(0, 0)), selector->size());
        EXPECT_GE(menu->geometry().left(), window.left()) << "past the window's left side";
        EXPECT_LE(menu->geometry().right(), window.right()) << "past the window's right side";
        // Hanging from the globe's outer edge.
        if (direction == Qt::RightToLeft)
            EXPECT_EQ(menu->geometry().left(), globe.left());
        else
            EXPECT_EQ(menu->geometry().right(), globe.right());
        // Closed before the next pass, which would otherwise find a visible menu left from the
        // other direction.
        menu->close();
        QCoreApplication::processEvents();
    }
    // The loop ends in Arabic. The application's own layout direction follows the language and
    // outlives this test, so Spanish is put back along with the window's direction.
    host.setLayoutDirection(Qt::LeftToRight);
    testsupport::run(language.cambiarIdioma(QStringLiteral("es")));
}

TEST_F(SelectorsTest, LanguageIconColourFollowsSkinAndBrightness)
{
    auto* selector = place(new LanguageSelectorWidget);
    // One selector lives through all the changes, so its colour has to follow them without a
    // rebuild. They add up: the white at the end is titanium in dark mode.
    EXPECT_EQ(selector->iconColor().rgba(), 0xFF6D39D9u);
    testsupport::run(skin.setSkin(AppSkin::titanium));
    EXPECT_EQ(selector->iconColor(), QColor(Qt::black));
    testsupport::run(theme.setThemeMode(ThemeMode::dark));
    EXPECT_EQ(selector->iconColor(), QColor(Qt::white));
}

TEST_F(SelectorsTest, LanguageSheetClosesAndConfirmsWithFlag)
{
    auto* tile = place(new LanguageSelectorTile(Qt::black, Qt::gray));
    EXPECT_EQ(tile->subtitleLabel()->text(), QString::fromUtf8("🇪🇸 Español"));
    // A QPointer turns null when its sheet is destroyed, so a test can hold one across the
    // closing.
    QPointer<LanguageSheet> sheet = tile->mostrarSelectorIdioma();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->listedCodes(), LanguageProvider::supportedCodes());
    // At most 62 percent of a height of 700, which is 434 pixels.
    EXPECT_LE(sheet->height(), static_cast<int>(700 * 0.62));
    // The page and the sheet over it; choosing a language brings the depth back to 1.
    EXPECT_EQ(navigator->depth(), 2);

    testsupport::run(sheet->choose("en"));
    EXPECT_EQ(navigator->depth(), 1);
    // The tile was built in Spanish and is still the same object, so its title has followed the
    // change.
    EXPECT_EQ(tile->titleLabel()->text(), AppTexts::idioma("en"));
    ASSERT_NE(SnackBarService::current(), nullptr);
    // A choice from the sheet names the language with its flag, in a floating bar of another green
    // than the one the menu's choice shows.
    EXPECT_EQ(SnackBarService::current()->text(),
              AppTexts::idiomaCambiado("en") + QString::fromUtf8(" 🇬🇧 English"));
    EXPECT_TRUE(SnackBarService::current()->isFloating());
    EXPECT_EQ(SnackBarService::current()->background().rgba(), 0xFF22C55Eu);
}

// The language sheet opens as the other sheets do: the page behind it dimmed
// as under the skin sheet, and the keyboard held inside it until it closes.
TEST_F(SelectorsTest, LanguageSheetDimsThePageAndHoldsTheKeyboard)
{
    auto* tile = place(new LanguageSelectorTile(Qt::black, Qt::gray));
    auto* skinTile = place(new SkinSelectorTile(Qt::black, Qt::gray, scope.palette()));
    // A place for the focus outside the sheet, used below to try to draw the keyboard away from
    // it.
    auto* beneath = place(new QPushButton(QStringLiteral("Debajo")));
    QApplication::setActiveWindow(&host);
    // Qt gives keyboard focus only inside an active window, so the key steps below depend on this
    // wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    const QPoint corner(5, 5);
    // The same pixel is read clear, under the skin sheet and under the language sheet. The skin
    // sheet supplies the expected shade, so no colour is written into the test.
    const QRgb clear = host.grab().toImage().pixel(corner);

    QPointer<SkinSheet> skinSheet = skinTile->_showSelector();
    ASSERT_TRUE(skinSheet);
    QCoreApplication::processEvents();
    const QRgb dimmed = host.grab().toImage().pixel(corner);
    // If the skin sheet did not dim the page, the later comparison with this shade would prove
    // nothing.
    ASSERT_NE(dimmed, clear);
    // Closed before the other sheet opens, so that two dimmed layers do not add up.
    navigator->close(skinSheet);
    QCoreApplication::processEvents();

    QPointer<LanguageSheet> sheet = tile->mostrarSelectorIdioma();
    ASSERT_TRUE(sheet);
    QCoreApplication::processEvents();
    EXPECT_EQ(host.grab().toImage().pixel(corner), dimmed);
    EXPECT_TRUE(sheet->isAncestorOf(host.focusWidget()));
    for (int i = 0; i < 16; ++i) {
        // Each key goes to the widget that holds the focus by then, so the loop walks along the
        // focus chain. Sixteen steps are more than the twelve languages listed.
        QTest::keyClick(host.focusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(sheet->isAncestorOf(host.focusWidget())) << i;
    }
    // Asks for the focus directly, a way out of the sheet that does not pass through the Tab key.
    beneath->setFocus();
    EXPECT_TRUE(sheet->isAncestorOf(host.focusWidget()));
    QTest::keyClick(host.focusWidget(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(navigator->depth(), 1);
    // The pixel is clear again, so the dimming has gone together with the sheet.
    EXPECT_EQ(host.grab().toImage().pixel(corner), clear);
}

TEST_F(SelectorsTest, ChoosingTheCurrentSkinStillConfirms)
{
    auto* tile = place(new SkinSelectorTile(Qt::black, Qt::gray, scope.palette()));
    EXPECT_EQ(tile->valueLabel()->text(), AppTexts::defaultSkinName("es"));
    QPointer<SkinSheet> sheet = tile->_showSelector();
    ASSERT_TRUE(sheet);
    // Makes sure that the option chosen next is already the current one, which is the case under
    // test.
    ASSERT_NE(sheet->optionFor(AppSkin::defaultSkin)->findChild<QLabel*>("currentSkinCheck"), nullptr);
    testsupport::run(sheet->choose(AppSkin::defaultSkin));
    EXPECT_EQ(navigator->depth(), 1);
    // Unlike the language, which is stored again when chosen again, choosing the current skin
    // writes nothing; only the toast shows that the choice was taken.
    EXPECT_FALSE(store.contains("app_skin"));
    auto* toast = ToastService::current();
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->title(), AppTexts::skinChanged("es") + " " + AppTexts::defaultSkinName("es"));
    EXPECT_EQ(toast->message(), AppTexts::defaultSkinDescription("es"));
    EXPECT_EQ(toast->icon(), AppIcon::checkCircle);
    EXPECT_EQ(toast->color().rgba(), 0xFF6D39D9u);
}

TEST_F(SelectorsTest, SkinToastUsesTheRowPaletteBeforeTheChange)
{
    testsupport::run(skin.setSkin(AppSkin::titanium));
    // Taken before the change, because the toast is expected in the accent of the palette the tile
    // was built with, not in that of the skin just chosen.
    const auto titanium = scope.palette();
    auto* tile = place(new SkinSelectorTile(Qt::black, Qt::gray, titanium));
    QPointer<SkinSheet> sheet = tile->_showSelector();
    testsupport::run(sheet->choose(AppSkin::monochrome));
    EXPECT_EQ(store.getString("app_skin"), QString("monochrome"));
    EXPECT_EQ(tile->valueLabel()->text(), AppTexts::monochromeSkinName("es"));
    ASSERT_NE(ToastService::current(), nullptr);
    EXPECT_EQ(ToastService::current()->color(), titanium.accentStrong);

    sheet = tile->_showSelector();
    testsupport::run(sheet->choose(AppSkin::defaultSkin));
    // Going back to the default skin gives the same colour as in the test above, although this
    // tile still has its titanium palette.
    EXPECT_EQ(ToastService::current()->color().rgba(), 0xFF6D39D9u);
}

TEST_F(SelectorsTest, NoConfirmationWhenTheTileIsGone)
{
    auto* tile = place(new SkinSelectorTile(Qt::black, Qt::gray, scope.palette()));
    QPointer<SkinSheet> sheet = tile->_showSelector();
    // The sheet does not go with its tile: it can still take a choice and apply the skin, but no
    // toast follows.
    delete tile;
    testsupport::run(sheet->choose(AppSkin::titanium));
    EXPECT_EQ(ToastService::current(), nullptr);
    EXPECT_EQ(skin.skin(), AppSkin::titanium);
}

// Keeps values in memory but never manages to save them.
class UnsavableStore final : public platform::PreferencesStore {
public:
    QVariant value(const QString& key) const override { return values.value(key); }
    void setValue(const QString& key, const QVariant& v) override { values.insert(key, v); }
    void remove(const QString& key) override { values.remove(key); }
    bool contains(const QString& key) const override { return values.contains(key); }
    QStringList keys() const override { return values.keys(); }
    void clear() override { values.clear(); }
    // This result is the only sign of the failure. By then the map already holds the new value, so
    // reading it back would look like success.
    bool sync() override { return false; }

    // Public so that a test can put in a saved value before a provider loads it.
    QVariantMap values;
};

TEST(SkinSheetFailure, UnsavedSkinIsReportedAsAnErrorNotAsApplied)
{
    // Declared first and so destroyed last, because the providers below are given its address.
    UnsavableStore store;
    LanguageProvider language{nullptr, &store};
    ThemeProvider theme{nullptr, &store};
    SkinProvider skin{nullptr, &store};
    AppearanceScope scope{language, theme, skin};
    QWidget host;
    host.resize(900, 700);
    auto navigator = std::make_unique<Navigator>(new QStackedLayout(&host), &host);
    auto* tile = new SkinSelectorTile(Qt::black, Qt::gray, scope.palette());
    // The tile itself serves as the only page, which makes the depth 1 until the sheet opens.
    navigator->replaceAll(tile);
    host.show();
    QCoreApplication::processEvents();

    QPointer<SkinSheet> sheet = tile->_showSelector();
    ASSERT_TRUE(sheet);
    testsupport::run(sheet->choose(AppSkin::titanium));
    // The sheet closes on a failed save too; the toast, not an open sheet, tells the person about
    // it.
    EXPECT_EQ(navigator->depth(), 1);
    auto* toast = ToastService::current();
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->title(), AppTexts::error("es"));
    EXPECT_EQ(toast->message(), AppTexts::preferenciaNoGuardada("es"));
    EXPECT_EQ(toast->color(), BrandColors::error);
    EXPECT_EQ(toast->icon(), AppIcon::warning);
    // Taken down while its window still exists, rather than left behind at the end of the test.
    toast->remove();
}

// A language that could not be saved (a full disk) is not applied, and the
// person is told so in the language still shown, from the menu and from the
// settings sheet alike.
TEST(LanguageChoiceFailure, UnsavedLanguageIsReportedAsAnErrorNotAsChanged)
{
    for (const bool fromSheet : {false, true}) {
        SCOPED_TRACE(fromSheet ? "settings sheet" : "menu");
        UnsavableStore store;
        // English is neither the Spanish the other tests start from nor the German chosen below,
        // so the texts checked at the end show which language was in use. It has to be stored
        // before cargarIdioma reads it.
        store.values.insert(QStringLiteral("idioma"), QStringLiteral("en"));
        LanguageProvider language{nullptr, &store};
        testsupport::run(language.cargarIdioma());
        ThemeProvider theme{nullptr, &store};
        SkinProvider skin{nullptr, &store};
        AppearanceScope scope{language, theme, skin};
        QWidget host;
        host.resize(900, 700);
        auto navigator = std::make_unique<Navigator>(new QStackedLayout(&host), &host);
        auto* page = new QWidget;
        auto* layout = new QVBoxLayout(page);
        navigator->replaceAll(page);
        host.show();
        if (fromSheet) {
            auto* tile = new LanguageSelectorTile(Qt::black, Qt::gray);
            layout->addWidget(tile);
            QCoreApplication::processEvents();
            QPointer<LanguageSheet> sheet = tile->mostrarSelectorIdioma();
            ASSERT_TRUE(sheet);
            testsupport::run(sheet->choose("de"));
            // Only the sheet adds a page to the navigator, so only this branch has a depth to
            // check.
            EXPECT_EQ(navigator->depth(), 1);
        } else {
            auto* selector = new LanguageSelectorWidget;
            layout->addWidget(selector);
            QCoreApplication::processEvents();
            testsupport::run(selector->chooseLanguage("de"));
        }
        // The store took the new value in memory, yet the provider must stay with the language it
        // had before.
        EXPECT_EQ(language.languageCode(), QStringLiteral("en"));
        ASSERT_NE(SnackBarService::current(), nullptr);
        // Both parts are in English: a message in German would mean that the unsaved choice had
        // been applied after all.
        EXPECT_EQ(SnackBarService::current()->text(),
                  AppTexts::error("en") + QStringLiteral(": ") + AppTexts::preferenciaNoGuardada("en"));
        EXPECT_EQ(SnackBarService::current()->background(), BrandColors::error);
    }
}

}  // namespace
