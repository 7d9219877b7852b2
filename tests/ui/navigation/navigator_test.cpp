/*
 * Exercises the navigator's stack of pages, dialogs and sheets over one window. Each opening
 * returns a task that ends when its route closes, with the value given then or an invalid QVariant
 * when there is none. The tests follow that value through pop, close, replacement and destruction,
 * and check what is visible after each step. The overlay, which is not a route, has its own rules
 * about when it shows and stays on top.
 */
#include "async/report_failures.h"
#include "navigation/navigator.h"
#include "navigation/overlay_layer.h"
#include "widgets/app_dialog.h"

#include <QPushButton>

#include "support/async_test.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QStackedLayout>
#include <QTest>

namespace {

// Root is the first route, so depth 1 means that nothing else is open. The host is shown because
// the visibility checks would fail in a hidden window.
class NavigatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.resize(800, 600);
        pages = new QStackedLayout(&host);
        navigator = std::make_unique<Navigator>(pages, &host);
        root = new QLabel("root");
        navigator->replaceAll(root);
        host.show();
    }

    QWidget host;
    QStackedLayout* pages = nullptr;
    std::unique_ptr<Navigator> navigator;
    QLabel* root = nullptr;
};

TEST_F(NavigatorTest, PushedScreenReturnsItsResultAndUncoversTheOneBeneath)
{
    auto* screen = new QLabel("detail");
    auto* inner = new QWidget(screen);
    // Becomes null when the label is destroyed, which lets the test see the deletion without
    // touching a dead pointer.
    QPointer<QLabel> gone(screen);
    auto result = navigator->push(screen);
    EXPECT_EQ(pages->currentWidget(), screen);
    // The lookup starts from a nested widget, so it has to climb through the parents to reach the
    // navigator.
    EXPECT_EQ(Navigator::of(inner), navigator.get());
    EXPECT_TRUE(navigator->canPop());

    // A widget inside the screen closes the screen it is in.
    EXPECT_TRUE(closeRoute(inner, 42));
    EXPECT_EQ(testsupport::run(std::move(result)), QVariant(42));
    EXPECT_EQ(pages->currentWidget(), root);
    EXPECT_EQ(navigator->depth(), 1);
    // The closed page is deleted later, not at once, so a widget may close its own screen from
    // inside a handler. The pending deletion is carried out here before checking.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
}

TEST_F(NavigatorTest, BackActionGivesNoResultAndTheLastPageStays)
{
    auto result = navigator->push(new QLabel("a"));
    EXPECT_TRUE(navigator->pop());
    EXPECT_FALSE(testsupport::run(std::move(result)).isValid());
    // Root is the last page: pop() refuses with false and keeps it, so the window is never left
    // empty.
    EXPECT_FALSE(navigator->pop());
    EXPECT_EQ(navigator->topPage(), root);
}

TEST_F(NavigatorTest, ReplaceAllEndsEveryWaiterAndLeavesOnePage)
{
    auto first = navigator->push(new QLabel("a"));
    auto second = navigator->push(new QLabel("b"));
    auto* fresh = new QLabel("fresh");
    navigator->replaceAll(fresh);
    EXPECT_EQ(navigator->pages(), QList<QWidget*>{fresh});
    EXPECT_EQ(pages->currentWidget(), fresh);
    EXPECT_FALSE(testsupport::run(std::move(first)).isValid());
    EXPECT_FALSE(testsupport::run(std::move(second)).isValid());
    // The old pages have to leave the layout as well, not only the navigator's own list.
    EXPECT_EQ(pages->count(), 1);
}

// There are two waiters here: replacing a ends the first with "replaced", while the second stays
// open until b itself is popped with 7.
TEST_F(NavigatorTest, PushReplacementHandsTheResultToTheReplacedPage)
{
    auto* a = new QLabel("a");
    auto first = navigator->push(a);
    auto* b = new QLabel("b");
    auto second = navigator->pushReplacement(b, QStringLiteral("replaced"));
    EXPECT_EQ(testsupport::run(std::move(first)), QVariant(QStringLiteral("replaced")));
    // The extra parentheses keep the macro from splitting the braced list at its comma.
    EXPECT_EQ(navigator->pages(), (QList<QWidget*>{root, b}));
    navigator->pop(7);
    EXPECT_EQ(testsupport::run(std::move(second)), QVariant(7));
}

TEST_F(NavigatorTest, DialogIsTheTopRouteAndTheBackdropDismissesIt)
{
    auto* page = new QLabel("page");
    // Nobody awaits this page's result, so the task is handed over instead of being held in a
    // variable.
    async::reportingFailures(navigator->push(page));
    auto* content = new QLabel("dialog");
    // Gives the dialog a definite size, well short of the 800 x 600 window, so that the corner
    // point clicked below lies on the backdrop.
    content->setMinimumSize(200, 100);
    auto dialog = navigator->showDialog(content);
    EXPECT_TRUE(content->isVisible());
    // The backdrop covers the page; a click outside the content dismisses.
    QWidget* barrier = content->parentWidget();
    QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(testsupport::run(std::move(dialog)).isValid());
    EXPECT_EQ(navigator->topPage(), page);

    // pop() closes a dialog before the page beneath it.
    auto second = navigator->showDialog(new QLabel("again"));
    navigator->pop(QStringLiteral("ok"));
    EXPECT_EQ(testsupport::run(std::move(second)), QVariant(QStringLiteral("ok")));
    // Root and page remain: the pop took only the dialog.
    EXPECT_EQ(navigator->depth(), 2);
}

TEST_F(NavigatorTest, PageOpenedFromADialogCoversItUntilClosed)
{
    auto* content = new QLabel("dialog");
    async::reportingFailures(navigator->showDialog(content));
    auto* page = new QLabel("from dialog");
    async::reportingFailures(navigator->push(page));
    EXPECT_FALSE(content->isVisible());
    navigator->pop();
    EXPECT_TRUE(content->isVisible());
    // The dialog is visible again while root is the current page, as a dialog lies over the layout
    // instead of being one of its pages.
    EXPECT_EQ(pages->currentWidget(), root);
}

TEST_F(NavigatorTest, BottomSheetSitsAtTheBottomWithinItsHeightShare)
{
    // Content that would like to be far taller than the window.
    struct Tall : QWidget {
        QSize sizeHint() const override
        {
            return {300, 2000};
        }
    };
    auto* content = new Tall;
    BottomSheetOptions options;
    options.maxHeightFactor = 0.62;
    auto sheet = navigator->showBottomSheet(content, options);
    // 600 * 0.62 = 372, far below the 2000 the content asks for, so the share of the window wins.
    EXPECT_EQ(content->height(), static_cast<int>(600 * 0.62));
    // QRect::bottom() is top + height - 1, so the last row of a 600 px window is 599.
    EXPECT_EQ(content->geometry().bottom(), 599);
    EXPECT_LE(content->width(), 640);
    // Closing the page under a sheet closes the sheet too.
    EXPECT_TRUE(navigator->close(content, 1));
    EXPECT_EQ(testsupport::run(std::move(sheet)), QVariant(1));
}

// Whatever the overlay holds is drawn above every route, including routes
// opened after it got something; while it holds nothing it is hidden, so it
// covers no page.
TEST_F(NavigatorTest, AnOverlayHoldingSomethingStaysAboveNewRoutesAndAnEmptyOneIsHidden)
{
    OverlayLayer* overlay = navigator->overlay();
    EXPECT_EQ(OverlayLayer::of(root), overlay);
    const auto topmost = [this] {
        // The last visible widget child is drawn on top.
        QWidget* top = nullptr;
        // Qt keeps children in stacking order, lowest first, so the loop lets each visible widget
        // replace the one before.
        for (auto* child : host.children()) {
            if (auto* w = qobject_cast<QWidget*>(child); w && w->isVisible())
                top = w;
        }
        return top;
    };
    const auto openRoutes = [this] {
        // Opens one page and one dialog, since either kind could end up above the overlay. The
        // event turn lets queued raising happen before the check.
        async::reportingFailures(navigator->push(new QLabel("x")));
        async::reportingFailures(navigator->showDialog(new QLabel("d")));
        QCoreApplication::processEvents();
    };

    openRoutes();
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_NE(topmost(), overlay);

    // Something put in the overlay shows it on top at once, and a turn later
    // even when nobody asked it to come up.
    auto* notice = new QLabel("notice", overlay);
    overlay->raiseToTop();
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(topmost(), overlay);
    openRoutes();
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(topmost(), overlay);

    // The overlay hides as soon as its last child goes; no event turn is needed, unlike when it
    // fills up unannounced.
    delete notice;
    EXPECT_FALSE(overlay->isVisible());

    auto* unannounced = new QLabel("unannounced", overlay);
    QCoreApplication::processEvents();
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(topmost(), overlay);
    openRoutes();
    EXPECT_TRUE(unannounced->isVisible());
    EXPECT_EQ(topmost(), overlay);
    // Taking the label out without deleting it must empty the overlay too. It then has no parent,
    // so the test deletes it.
    unannounced->setParent(nullptr);
    EXPECT_FALSE(overlay->isVisible());
    delete unannounced;
}

TEST_F(NavigatorTest, DialogActionClosesWithItsValue)
{
    auto answer = AppDialog::show(root, "Eliminar", "¿Seguro?",
                                  {{"Cancelar", false, QColor()}, {"Eliminar", true, QColor(0xEF, 0x44, 0x44)}});
    auto* dialog = host.findChild<AppDialog*>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->actionButtons().size(), 2);
    // The second action carries true, and that value, not the button's position, is what the
    // caller receives.
    QTest::mouseClick(dialog->actionButtons()[1], Qt::LeftButton);
    EXPECT_EQ(testsupport::run(std::move(answer)), QVariant(true));
    EXPECT_EQ(navigator->depth(), 1);
}

TEST(NavigatorLifetime, DestroyedNavigatorReleasesItsWaiters)
{
    QWidget host;
    auto* pages = new QStackedLayout(&host);
    auto navigator = std::make_unique<Navigator>(pages, &host);
    auto result = navigator->push(new QLabel("a"));
    // The task is still waiting when the navigator goes. Unless the destructor ends it, whoever
    // awaits the page would never continue.
    navigator.reset();
    EXPECT_FALSE(testsupport::run(std::move(result)).isValid());
}

}  // namespace
