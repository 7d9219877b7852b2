/*
 * Drives real key and mouse events through a navigator to check who holds the keyboard, which keys
 * go back and when the focus ring shows, and that a change of language, theme or skin leaves the
 * open page in place. The sample page counts the calls to its two appearance hooks, so a test can
 * tell an update from a rebuild. Appearance comes from providers over an in-memory store, joined
 * by a scope that lives longer than the pages. The window must be active before any key is sent.
 */
#include "navigation/app_screen.h"
#include "navigation/navigator.h"
#include "platform/preferences/preferences_store.h"
#include "providers/appearance_scope.h"
#include "providers/language_provider.h"
#include "providers/skin_provider.h"
#include "providers/theme_provider.h"
#include "widgets/app_bar.h"
#include "widgets/app_dialog.h"
#include "widgets/app_icon_button.h"
#include "widgets/focus_ring.h"

#include "support/async_test.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A page with a back bar, a button and a long scrolling column.
class SampleScreen : public AppScreen {
public:
    explicit SampleScreen(bool withBack)
    {
        auto* col = new QVBoxLayout(this);
        bar = new AppBar(QStringLiteral("Muestra"), this);
        // This flag decides whether Escape and Alt+Left leave the page; the root page is made
        // without the button.
        bar->setBackVisible(withBack);
        col->addWidget(bar);
        button = new QPushButton(QStringLiteral("Acción"), this);
        col->addWidget(button);
        scroll = new QScrollArea(this);
        auto* content = new QWidget;
        // Far taller than the 600 px window, so the scroll bar has at least 3000 - 600 = 2400 to
        // move in and can take the 1200 set later.
        content->setMinimumHeight(3000);
        scroll->setWidget(content);
        col->addWidget(scroll, 1);
    }
    // Both counters start at zero with the page, so a page built anew could not show the totals
    // expected after several changes.
    int retranslated = 0;
    int themed = 0;
    AppBar* bar;
    QPushButton* button;
    QScrollArea* scroll;

protected:
    void retranslate() override { ++retranslated; }
    void applyTheme() override { ++themed; }
};

class KeyboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.resize(800, 600);
        pages = new QStackedLayout(&host);
        navigator = std::make_unique<Navigator>(pages, &host);
        root = new SampleScreen(false);
        navigator->replaceAll(root);
        host.show();
        // Focus and key handling depend on an active window; the wait below ends the set-up with a
        // failure if that never happens.
        QApplication::setActiveWindow(&host);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    }
    // Arabic turns the layout direction of the whole application, which would otherwise carry over
    // into later tests.
    void TearDown() override { qApp->setLayoutDirection(Qt::LeftToRight); }

    // The order of these members is needed: the providers point at the store and the scope refers
    // to the providers. Host and navigator come last and so are destroyed first.
    platform::MemoryPreferencesStore store;
    LanguageProvider language{nullptr, &store};
    ThemeProvider theme{nullptr, &store};
    SkinProvider skin{nullptr, &store};
    AppearanceScope scope{language, theme, skin};
    QWidget host;
    QStackedLayout* pages = nullptr;
    std::unique_ptr<Navigator> navigator;
    SampleScreen* root = nullptr;
};

TEST_F(KeyboardTest, DialogHoldsTheKeyboardAndEscapeDismissesWhereAllowed)
{
    // Counts clicks on the page beneath, to show that no key sent to the dialog ends up there.
    QSignalSpy pressed(root->button, &QPushButton::clicked);
    root->button->setFocus();
    auto* dialog = new AppDialog(QStringLiteral("¿Seguro?"), QString(),
                                 {{QStringLiteral("No"), false, QColor()}, {QStringLiteral("Sí"), true, Qt::red}});
    auto result = navigator->showDialog(dialog);
    QCoreApplication::processEvents();
    // Focus moved into the dialog, and Tab keeps it there, round and round.
    EXPECT_TRUE(dialog->isAncestorOf(host.focusWidget()));
    // Even steps send Tab and odd ones Backtab, so focus is tried in both directions.
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(host.focusWidget(), i % 2 ? Qt::Key_Backtab : Qt::Key_Tab);
        EXPECT_TRUE(dialog->isAncestorOf(host.focusWidget())) << i;
    }
    EXPECT_EQ(pressed.count(), 0);
    // Something beneath taking focus hands it back.
    root->button->setFocus();
    EXPECT_TRUE(dialog->isAncestorOf(host.focusWidget()));
    QTest::keyClick(host.focusWidget(), Qt::Key_Escape);
    // Escape yields an invalid QVariant, which a caller can tell apart from the false of the "No"
    // button.
    EXPECT_EQ(testsupport::run(std::move(result)), QVariant());
    EXPECT_EQ(pressed.count(), 0);

    // A dialog that may not be dismissed stays on Escape, and the page
    // beneath does not go back either.
    auto* required = new AppDialog(QStringLiteral("Obligatoria"), QString(), {{QStringLiteral("OK"), 1, Qt::blue}});
    DialogOptions options;
    options.dismissible = false;
    auto second = navigator->showDialog(required, options);
    QCoreApplication::processEvents();
    QTest::keyClick(host.focusWidget(), Qt::Key_Escape);
    QTest::keyClick(host.focusWidget(), Qt::Key_Left, Qt::AltModifier);
    // Depth 2 is root plus the dialog, so neither key closed anything. The action button below
    // still does, with its own value.
    EXPECT_EQ(navigator->depth(), 2);
    required->actionButtons().first()->click();
    EXPECT_EQ(testsupport::run(std::move(second)), QVariant(1));
}

TEST_F(KeyboardTest, EscapeAndAltLeftGoBackWhereABackButtonShows)
{
    // Each pair is a key with its modifier; both must do the same, even with focus on a button
    // inside the page.
    for (auto key : {std::pair{Qt::Key_Escape, Qt::NoModifier}, std::pair{Qt::Key_Left, Qt::AltModifier}}) {
        auto* screen = new SampleScreen(true);
        auto result = navigator->push(screen);
        QCoreApplication::processEvents();
        screen->button->setFocus();
        QTest::keyClick(screen->button, key.first, key.second);
        EXPECT_EQ(testsupport::run(std::move(result)), QVariant());
        EXPECT_EQ(navigator->topPage(), root);
    }
    // Without a back button the keys do nothing.
    root->button->setFocus();
    QTest::keyClick(root->button, Qt::Key_Escape);
    EXPECT_EQ(navigator->topPage(), root);
}

TEST_F(KeyboardTest, FocusRingFollowsTheKeyboardOnly)
{
    auto* first = new AppIconButton(AppIcon::add, QStringLiteral("Añadir"), root);
    auto* second = new AppIconButton(AppIcon::edit, QStringLiteral("Editar"), root);
    // Children added to a page already on screen stay hidden until shown, and a hidden button
    // cannot take focus.
    first->show();
    second->show();
    second->move(50, 0);
    QTest::mouseClick(first, Qt::LeftButton);
    ASSERT_EQ(host.focusWidget(), first);
    EXPECT_FALSE(FocusRing::hasKeyboardFocus(first));
    QTest::keyClick(first, Qt::Key_Tab);
    QWidget* next = host.focusWidget();
    // Which widget Tab reaches is left open; it only has to be another one, and to count as
    // reached by keyboard.
    ASSERT_NE(next, first);
    EXPECT_TRUE(FocusRing::hasKeyboardFocus(next));
    EXPECT_EQ(first->accessibleName(), QStringLiteral("Añadir"));
}

TEST_F(KeyboardTest, AppearanceChangeUpdatesInPlaceAndKeepsTheScroll)
{
    auto* bar = root->scroll->verticalScrollBar();
    bar->setValue(1200);
    // Half-typed text would be lost if the page were rebuilt, and so would the scroll position.
    QLineEdit* typed = new QLineEdit(root);
    typed->setText(QStringLiteral("a medio escribir"));
    testsupport::run(language.cambiarIdioma(QStringLiteral("ar")));
    testsupport::run(theme.setThemeMode(ThemeMode::dark));
    testsupport::run(skin.setSkin(AppSkin::titanium));
    QCoreApplication::processEvents();
    EXPECT_EQ(root->retranslated, 1);
    // Three changes give three theme calls but one retranslation: the language change runs both
    // hooks, theme and skin only applyTheme.
    EXPECT_EQ(root->themed, 3);
    EXPECT_EQ(bar->value(), 1200);
    EXPECT_EQ(typed->text(), QStringLiteral("a medio escribir"));
    EXPECT_EQ(navigator->topPage(), root);
}

}  // namespace
