// The live dot, the proximity bar and the time chip of the kit.

#include "widgets_fixture.h"

#include "platform/clock/clock.h"
#include "platform/registry/service_locator.h"
#include "support/async_test.h"
#include "widgets/app_avatar.h"
#include "widgets/legend_item.h"
#include "widgets/month_calendar.h"
#include "widgets/proximity_bar.h"
#include "widgets/pulse_dot.h"
#include "widgets/time_chip.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimeZone>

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

namespace {

// The breathing dot grows from 80 % to full size in 2 s and shrinks back in
// 2 s, easing in and out both ways.
TEST_F(DashboardWidgetsTest, TheSessionDotBreathesTwoSecondsEachWay)
{
    const struct {
        qint64 ms;
        double scale;
    } cases[] = {{0, 0.8}, {1000, 0.9}, {2000, 1.0}, {3000, 0.9}, {4000, 0.8}, {6000, 1.0}, {-2000, 1.0}};
    for (const auto& c : cases)
        EXPECT_NEAR(PulseDot::breathScaleAt(c.ms), c.scale, 1e-9) << c.ms;
    // Easing: slow at the ends, fast in the middle.
    EXPECT_LT(PulseDot::breathScaleAt(250) - 0.8, 0.2 * 250 / 2000);
    EXPECT_GT(PulseDot::breathScaleAt(1250) - PulseDot::breathScaleAt(750), 0.2 * 500 / 2000);
}

// A day's own look replaces the ring and dots, and "today" is the program's.
TEST_F(DashboardWidgetsTest, CalendarTodayComesFromTheProgramsClock)
{
    auto clock = std::make_shared<platform::ManualClock>(QDateTime(QDate(2031, 7, 14), QTime(9, 0), QTimeZone::utc()));
    platform::ScopedService<platform::Clock> scope(clock);
    auto* cal = place(new MonthCalendar);
    EXPECT_EQ(cal->today(), QDate(2031, 7, 14));
    EXPECT_EQ(cal->year(), 2031);
    EXPECT_EQ(cal->month(), 7);
    // Months need four to six rows when fitted.
    const struct {
        int y, m, rows;
    } months[] = {{2021, 2, 4}, {2026, 2, 5}, {2026, 3, 6}, {2024, 2, 5}};
    cal->setFitRows(true);
    for (const auto& m : months) {
        cal->setMonth(m.y, m.m);
        EXPECT_EQ(cal->rows(), m.rows) << m.y << "-" << m.m;
    }
}

TEST_F(DashboardWidgetsTest, LegendCutsItsLabelNotItsValue)
{
    auto* item = place(new LegendItem(Qt::red));
    item->setLabel(QStringLiteral("Fuera de la zona de trabajo"));
    item->setValue(QStringLiteral("12 d"));
    item->setFixedWidth(item->sizeHint().width());
    EXPECT_EQ(item->shownLabel(), item->label());
    item->setFixedWidth(90);
    EXPECT_TRUE(item->shownLabel().endsWith(QChar(0x2026)));
    EXPECT_EQ(item->value(), QStringLiteral("12 d"));
}

// The avatar shows the letters it is given, and light grey while its
// picture loads.
TEST_F(DashboardWidgetsTest, AvatarShowsItsInitialsAndWaitsInGrey)
{
    std::function<void(const QPixmap&)> answer;
    AppAvatar::setImageLoader(
        [&](AppAvatar*, const QUrl&, std::function<void(const QPixmap&)> done) { answer = std::move(done); });
    auto* avatar = place(new AppAvatar(42));
    avatar->setName(QStringLiteral("Ana Ruiz"));
    EXPECT_EQ(avatar->shownInitials(), QStringLiteral("AR"));
    avatar->setInitials(QStringLiteral("A"));
    EXPECT_EQ(avatar->shownInitials(), QStringLiteral("A"));
    avatar->setImageUrl(QUrl(QStringLiteral("http://127.0.0.1/a.png")));
    EXPECT_TRUE(avatar->isLoading());
    answer(QPixmap());  // failed
    EXPECT_FALSE(avatar->isLoading());
    EXPECT_FALSE(avatar->hasImage());
    AppAvatar::setImageLoader({});
}

}  // namespace
