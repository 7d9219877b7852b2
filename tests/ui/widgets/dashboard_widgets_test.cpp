// The live dot, the proximity bar and the time chip of the kit.

#include "widgets_fixture.h"

#include "support/async_test.h"
#include "widgets/proximity_bar.h"
#include "widgets/pulse_dot.h"
#include "widgets/time_chip.h"

#include <QElapsedTimer>
#include <QTest>

namespace {

using DashboardWidgetsTest = WidgetFixture;

TEST_F(DashboardWidgetsTest, RingsLeaveTheDotSevenHundredMillisecondsApart)
{
    // A dot removed before its delayed starts leaves nothing behind to fire
    // (checked while the next one runs its cycle).
    auto* brief = place(new PulseDot(Qt::green));
    delete brief;

    auto* dot = new PulseDot(Qt::green);
    EXPECT_EQ(dot->runningRings(), 0);  // nothing before it shows
    // The later rings start on timers set when the dot shows. A timer may
    // fire late on a busy machine but never early, so each ring is seen no
    // sooner than its gap after the clock below started, just before the dot
    // showed.
    QElapsedTimer sinceShown;
    sinceShown.start();
    place(dot);
    EXPECT_EQ(dot->runningRings(), 1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return dot->runningRings() >= 2; }));
    const qint64 second = sinceShown.elapsed();
    ASSERT_TRUE(testsupport::waitUntil([&] { return dot->runningRings() == 3; }));
    const qint64 third = sinceShown.elapsed();
    EXPECT_GE(second, PulseDot::kRingGapMs);
    EXPECT_GE(third, 2 * PulseDot::kRingGapMs);
    // A recolour keeps them running.
    dot->setColor(Qt::red);
    EXPECT_EQ(dot->runningRings(), 3);
}

TEST_F(DashboardWidgetsTest, ProximityFillsByDistance)
{
    const struct {
        double km;
        double fraction;
    } cases[] = {{0, 1}, {0.5, 0.75}, {1.0, 0.5}, {2.0, 0}, {3.7, 0}, {-1, 1}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(ProximityBar::fractionForDistance(c.km), c.fraction) << c.km;
    auto* bar = place(new ProximityBar);
    bar->setFraction(1.5);
    EXPECT_DOUBLE_EQ(bar->fraction(), 1.0);
    bar->setIndeterminate(true);
    EXPECT_TRUE(bar->isIndeterminate());
}

TEST_F(DashboardWidgetsTest, ChipInkFollowsTheSkin)
{
    auto* chip = place(new TimeChip(QStringLiteral("Entrada"), QStringLiteral("08:00"), Qt::green, false, true));
    EXPECT_EQ(chip->value(), QStringLiteral("08:00"));
    EXPECT_EQ(TimeChip::lookFor(Qt::green, true).value, QColor(Qt::white));
    testsupport::run(skin.setSkin(AppSkin::monochrome));
    // A light monochrome card is white: black ink there.
    EXPECT_EQ(TimeChip::lookFor(Qt::green, true).value, QColor(Qt::black));
    theme.setSystemPrefersDark(true);
    EXPECT_EQ(TimeChip::lookFor(Qt::green, false).value, QColor(Qt::white));
}

}  // namespace
