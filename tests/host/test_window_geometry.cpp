#include "host/window_geometry.h"

#include <gtest/gtest.h>

namespace {

struct PlacementCase {
    const char* name;
    QRectF visible;
    QRectF expectedFrame;
};

class InitialWindowPlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(InitialWindowPlacementTest, FrameIsCappedAndCentredOnTheVisibleArea)
{
    const PlacementCase& c = GetParam();
    const InitialWindowPlacement p = computeInitialWindowPlacement(c.visible);
    ASSERT_TRUE(p.hasScreen);
    EXPECT_DOUBLE_EQ(p.frame.width(), c.expectedFrame.width());
    EXPECT_DOUBLE_EQ(p.frame.height(), c.expectedFrame.height());
    EXPECT_DOUBLE_EQ(p.frame.x(), c.expectedFrame.x());
    EXPECT_DOUBLE_EQ(p.frame.y(), c.expectedFrame.y());
    EXPECT_EQ(p.frame.center(), c.visible.center());
}

INSTANTIATE_TEST_SUITE_P(
    Screens, InitialWindowPlacementTest,
    ::testing::Values(
        // 0.9 of the area would be 1728 x 945: the caps win.
        PlacementCase{"FullHd", QRectF(0, 0, 1920, 1050), QRectF(420, 115, 1080, 820)},
        // Below the minimum height, applied as computed: not raised to 700.
        PlacementCase{"Small", QRectF(0, 0, 1000, 700), QRectF(50, 35, 900, 630)},
        // A second display to the right: centred on that area, not the origin.
        PlacementCase{"SecondDisplay", QRectF(1920, 0, 1920, 1080), QRectF(2340, 130, 1080, 820)},
        // A Dock on the left shifts the visible area.
        PlacementCase{"DockLeft", QRectF(80, 25, 1200, 800), QRectF(140, 65, 1080, 720)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InitialWindowPlacement, WithoutScreenUsesFixedContentSize)
{
    const InitialWindowPlacement p = computeInitialWindowPlacement(std::nullopt);
    EXPECT_FALSE(p.hasScreen);
    EXPECT_EQ(p.contentSize, QSizeF(1080, 820));
}

}  // namespace
