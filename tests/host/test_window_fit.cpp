#include "host/main_window.h"
#include "host/window_geometry.h"

#include <gtest/gtest.h>

#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

namespace {

TEST(WindowFit, MinimumSizeLargerThanTheFrameStaysInsideTheVisibleArea)
{
    struct Case {
        QRectF visible;
        QRectF expected;
    };
    const Case cases[] = {
        // Large screen: the computed frame already holds the minimum.
        {QRectF(0, 0, 1920, 1080), QRectF(420, 130, 1080, 820)},
        // 1024 x 768: 0.9 of it is below the minimum; grown, and inside.
        {QRectF(0, 0, 1024, 768), QRectF(51.2, 34, 921.6, 700)},
        // A panel at the top: the frame stays below it.
        {QRectF(0, 40, 1024, 728), QRectF(51.2, 54, 921.6, 700)},
        // Smaller than the minimum: the top-left corner stays visible.
        {QRectF(100, 50, 800, 600), QRectF(100, 50, 900, 700)},
    };
    for (const Case& c : cases) {
        const InitialWindowPlacement p = computeInitialWindowPlacement(c.visible);
        const QRectF frame = fitFrameWithin(p.frame, kMainWindowMinimumSize, c.visible);
        EXPECT_NEAR(frame.x(), c.expected.x(), 0.01);
        EXPECT_NEAR(frame.y(), c.expected.y(), 0.01);
        EXPECT_NEAR(frame.width(), c.expected.width(), 0.01);
        EXPECT_NEAR(frame.height(), c.expected.height(), 0.01) << c.visible.width() << "x" << c.visible.height();
        if (c.visible.width() >= 900 && c.visible.height() >= 700) {
            EXPECT_TRUE(c.visible.contains(frame));
        }
    }
}

TEST(WindowFit, NoMenuBarInTheWindowAndCtrlQStillQuits)
{
    MainWindow window;
    window.setUp();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
#ifndef Q_OS_MACOS
    EXPECT_EQ(window.findChild<QMenuBar*>(), nullptr);
#endif
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(window.focusWidget() ? window.focusWidget() : &window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(window.isVisible());
}

}  // namespace
