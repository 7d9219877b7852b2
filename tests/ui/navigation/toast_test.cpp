/*
 * Checks how transient notices behave over a navigator's screens: toasts, snack bars, the colours
 * a toast derives from its skin, and the haptic kinds recorded for each outcome. A fixture builds
 * an 800 × 600 host with one screen, and the notice tests pass a screen to a static show call,
 * then read the result back through the service's current(). Expiry is either called directly,
 * which fixes its order, or left to a real short timer. The colour and haptic tests need no window
 * and run without the fixture.
 */
#include "widgets/toast_service.h"

#include "async/report_failures.h"
#include "navigation/navigator.h"
#include "navigation/overlay_layer.h"
#include "platform/preferences/preferences_store.h"
#include "providers/appearance_scope.h"
#include "providers/language_provider.h"
#include "providers/skin_provider.h"
#include "providers/theme_provider.h"
#include "support/async_test.h"
#include "widgets/haptic_service.h"
#include "widgets/snack_bar.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QStackedLayout>

namespace {

class ToastTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.resize(800, 600);
        pages = new QStackedLayout(&host);
        navigator = std::make_unique<Navigator>(pages, &host);
        screen = new QLabel("screen");
        navigator->replaceAll(screen);
        host.show();
    }
    // The current toast is reached through a static call, so one left showing could reach the next
    // test. It goes here, while the navigator and host still exist: members are destroyed only
    // after TearDown.
    void TearDown() override
    {
        if (auto* t = ToastService::current())
            t->remove();
    }

    // Declaration order matters, since members are destroyed in reverse: the store outlives the
    // providers that were given its address, and the navigator goes before the host it was built
    // on.
    platform::MemoryPreferencesStore store;
    LanguageProvider language{nullptr, &store};
    ThemeProvider theme{nullptr, &store};
    SkinProvider skin{nullptr, &store};
    AppearanceScope scope{language, theme, skin};
    QWidget host;
    QStackedLayout* pages = nullptr;
    std::unique_ptr<Navigator> navigator;
    QLabel* screen = nullptr;
};

TEST_F(ToastTest, NewToastReplacesTheShownOneAndOldTimerTouchesNothing)
{
    QPointer<ToastView> first = ToastService::show(screen, "Guardado", "", BrandColors::success);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->parentWidget(), navigator->overlay());
    EXPECT_EQ(first->icon(), AppIcon::check);

    QPointer<ToastView> second = ToastService::show(screen, "Error", "detalle", BrandColors::error,
                                                    std::chrono::seconds(2), AppIcon::warning);
    EXPECT_EQ(ToastService::current(), second.data());
    // Replacement may delete the first toast at once or later; the QPointer reads null in the
    // first case, so both outcomes pass.
    EXPECT_TRUE(!first || !first->isShownInOverlay());

    // The first toast's timer fires later: the second one stays.
    ToastService::expire(first.data());
    EXPECT_EQ(ToastService::current(), second.data());
    EXPECT_TRUE(second->isShownInOverlay());

    ToastService::expire(second.data());
    EXPECT_EQ(ToastService::current(), nullptr);
    // Deferred deletions wait for an event loop, so they are delivered by hand before the pointer
    // is expected to be null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(second.isNull());
}

TEST_F(ToastTest, ToastOutlivesTheScreenThatShowedItAndItsTimerRemovesIt)
{
    auto* detail = new QLabel("detail");
    async::reportingFailures(navigator->push(detail));
    QPointer<ToastView> toast =
        ToastService::show(detail, "Enviado", "", BrandColors::info, std::chrono::milliseconds(1));
    navigator->pop();
    // Only deferred deletions are delivered here, not timers, so the 1 ms toast cannot expire
    // before the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(toast);
    EXPECT_TRUE(testsupport::waitUntil([] { return ToastService::current() == nullptr; }));
}

TEST_F(ToastTest, PlacedAtTheBottomBetweenSideInsets)
{
    auto* toast = ToastService::show(screen, "Title", "Message", BrandColors::info);
    EXPECT_EQ(toast->cardGeometry().x(), 24);
    EXPECT_EQ(toast->cardGeometry().width(), 800 - 48);
    // QRect::bottom() is y + height - 1, so adding 1 gives the true lower edge: 600 - 28 = 572.
    EXPECT_EQ(toast->cardGeometry().bottom() + 1, 600 - 28);
    host.resize(1000, 700);
    QCoreApplication::processEvents();
    EXPECT_EQ(toast->cardGeometry().width(), 1000 - 48);
    EXPECT_EQ(toast->cardGeometry().bottom() + 1, 700 - 28);
}

TEST(ToastColors, FollowSkinAndBrightness)
{
    const auto alpha = [](const QColor& c) { return c.alpha(); };
    const int mono = static_cast<int>(AppSkin::monochrome);
    // Alphas are the opacity times 255, rounded: 0.14 gives 35.7, so 36, and 0.10 gives 25.5, so
    // 26.
    EXPECT_EQ(alpha(ToastView::colorsFor(BrandColors::success, mono, true).badge), 36);   // 0.14
    EXPECT_EQ(alpha(ToastView::colorsFor(BrandColors::error, mono, true).badge), 41);     // 0.16
    EXPECT_EQ(alpha(ToastView::colorsFor(BrandColors::info, mono, true).badge), 26);      // 0.10
    EXPECT_EQ(alpha(ToastView::colorsFor(BrandColors::info, mono, false).badge), 26);
    EXPECT_EQ(alpha(ToastView::colorsFor(BrandColors::success, mono, false).badge), 31);  // 0.12

    const auto def = ToastView::colorsFor(BrandColors::warning, static_cast<int>(AppSkin::defaultSkin), true);
    EXPECT_EQ(def.fill, BrandColors::warning);
    EXPECT_EQ(def.icon, QColor(Qt::white));
    EXPECT_EQ(def.border.alpha(), 209);  // 0.82

    const auto ti = ToastView::colorsFor(BrandColors::info, static_cast<int>(AppSkin::titanium), false);
    EXPECT_EQ(ti.fill.rgba(), 0xFFE3E8EDu);
    EXPECT_EQ(ti.title.rgba(), 0xFF111111u);
    EXPECT_EQ(ti.message.rgba(), 0xFF374151u);
    EXPECT_EQ(ti.icon, BrandColors::info);
}

TEST(Haptics, WarningAndErrorAreHeavySuccessIsMedium)
{
    // The record is static, so earlier entries would break the exact list compared below.
    HapticService::clearRecorded();
    HapticService::success();
    HapticService::warning();
    HapticService::error();
    EXPECT_EQ(HapticService::recorded(),
              (QList<HapticKind>{HapticKind::mediumImpact, HapticKind::heavyImpact, HapticKind::heavyImpact}));
}

TEST_F(ToastTest, SnackBarReplacesTheShownOne)
{
    QPointer<SnackBar> first = SnackBarService::show(screen, "uno", Qt::darkGreen);
    QPointer<SnackBar> second = SnackBarService::show(screen, "dos", Qt::darkGreen, std::chrono::seconds(2), true);
    EXPECT_EQ(SnackBarService::current(), second.data());
    EXPECT_TRUE(!first || first->isHidden());
    EXPECT_EQ(second->geometry().bottom() + 1, 600 - 16);
}

}  // namespace
