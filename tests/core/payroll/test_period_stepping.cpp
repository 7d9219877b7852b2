/*
 * Checks how payroll periods follow one another, first against dates written out by hand for start
 * days 1, 15 and 31 in a zone on either side of Greenwich, then by rules that must hold over two
 * years of steps. The first period comes from a config, through an instant or a calendar date, and
 * is then fed to stepPeriod. A period carries its config, so a step needs no other input.
 */
#include "services/payroll/payroll_cycle_service.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

struct SteppingCase {
    const char* name;
    int startDay;
    const char* zone;
    QDate current[2];
    QDate back[2];
    QDate forward[2];
};

// 2026-03-01 05:00 UTC is already March 1 east of Greenwich and still
// February 28 west of it: the period shown first depends on the company's zone.
const QDateTime kInstant(QDate(2026, 3, 1), QTime(5, 0), QTimeZone::utc());

TEST(PeriodStepping, WholePeriodsByStartDayAndZone)
{
    const SteppingCase cases[] = {
        {"day 1 east", 1, "Pacific/Auckland",
         {{2026, 3, 1}, {2026, 3, 31}}, {{2026, 2, 1}, {2026, 2, 28}}, {{2026, 4, 1}, {2026, 4, 30}}},
        {"day 1 west", 1, "America/Los_Angeles",
         {{2026, 2, 1}, {2026, 2, 28}}, {{2026, 1, 1}, {2026, 1, 31}}, {{2026, 3, 1}, {2026, 3, 31}}},
        {"day 15 east", 15, "Pacific/Auckland",
         {{2026, 2, 15}, {2026, 3, 14}}, {{2026, 1, 15}, {2026, 2, 14}}, {{2026, 3, 15}, {2026, 4, 14}}},
        {"day 15 west", 15, "America/Los_Angeles",
         {{2026, 2, 15}, {2026, 3, 14}}, {{2026, 1, 15}, {2026, 2, 14}}, {{2026, 3, 15}, {2026, 4, 14}}},
        // February has no 31st: its period starts on the 28th, and one month
        // back from there would land inside January's period, not before it.
        {"day 31 east", 31, "Pacific/Auckland",
         {{2026, 2, 28}, {2026, 3, 30}}, {{2026, 1, 31}, {2026, 2, 27}}, {{2026, 3, 31}, {2026, 4, 29}}},
        {"day 31 west", 31, "America/Los_Angeles",
         {{2026, 2, 28}, {2026, 3, 30}}, {{2026, 1, 31}, {2026, 2, 27}}, {{2026, 3, 31}, {2026, 4, 29}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PayrollCycleConfig config{c.startDay, 23, 59, true, QString::fromLatin1(c.zone)};
        const PayrollPeriod current = PayrollCycleService::currentPeriodFromConfig(config, kInstant);
        EXPECT_EQ(current.startDate, c.current[0]);
        EXPECT_EQ(current.endDate, c.current[1]);
        const PayrollPeriod back = PayrollCycleService::stepPeriod(current, -1);
        EXPECT_EQ(back.startDate, c.back[0]);
        EXPECT_EQ(back.endDate, c.back[1]);
        const PayrollPeriod forward = PayrollCycleService::stepPeriod(current, 1);
        EXPECT_EQ(forward.startDate, c.forward[0]);
        EXPECT_EQ(forward.endDate, c.forward[1]);
        // The start day has to survive the step: with start day 31, a period that began on 28
        // February is followed by one from 31 March, which the dates alone could not tell.
        EXPECT_EQ(back.config, config);
    }
}

TEST(PeriodStepping, StepsTileTheCalendarAndComeBack)
{
    for (int startDay : {1, 15, 29, 30, 31}) {
        SCOPED_TRACE(startDay);
        const PayrollCycleConfig config{startDay, 23, 59, true, QStringLiteral("UTC")};
        // Starting at 29 February 2024, the 24 steps cross February 2025 and end in February 2026,
        // both of 28 days, where start days 29, 30 and 31 must be shortened.
        const PayrollPeriod origin = PayrollCycleService::periodHolding(config, QDate(2024, 2, 29));
        PayrollPeriod p = origin;
        for (int i = 0; i < 24; ++i) {
            const PayrollPeriod next = PayrollCycleService::stepPeriod(p, 1);
            // No gap and no overlap: a period begins on the day after the previous one ends.
            ASSERT_EQ(next.startDate, p.endDate.addDays(1));
            ASSERT_LE(next.startDate, next.endDate);
            ASSERT_EQ(PayrollCycleService::stepPeriod(next, -1), p);
            p = next;
        }
        // One jump of 24 months back must land where 24 single steps began.
        EXPECT_EQ(PayrollCycleService::stepPeriod(p, -24), origin);
    }
}

}  // namespace
