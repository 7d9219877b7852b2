/*
 * Checks the date arithmetic behind payroll periods: which period an instant falls in, how periods
 * are named, how a company's stored cycle is read, and when the monthly close is due. A
 * PayrollCycleConfig carries the start day, report time and time zone, and PayrollCycleService
 * derives a PayrollPeriod from it and an instant. The instant is viewed in the configured zone
 * first, so the same moment can belong to different periods for different companies. Expected
 * values are literal dates picked around month ends, leap years and clock changes.
 */
#include "errors/app_exception.h"
#include "services/payroll/payroll_cycle_service.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Nests the cycle under payrollCycle, the key from which fromCompanyData reads it.
QVariantMap company(const QVariantMap& cycle)
{
    return {{QStringLiteral("payrollCycle"), cycle}};
}

// Takes the wall-clock time of the named zone, so cases can state local times without working out
// UTC offsets.
QDateTime at(const char* zone, int y, int mo, int d, int h = 0, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone(zone));
}

PayrollCycleConfig cycle(int startDay, const char* zone = "UTC", int hour = 23, int minute = 59, bool enabled = true)
{
    return PayrollCycleConfig{startDay, hour, minute, enabled, QString::fromLatin1(zone)};
}

// Both start and end are days inside the period.
struct PeriodCase {
    const char* name;
    PayrollCycleConfig config;
    QDateTime instant;
    QDate start;
    QDate end;
};

// A period ends the day before the next one starts, and a start day the month lacks moves to its
// last day. With start day 31, 10 February 2025 comes before the start on the 28th, so its period
// runs from 31 January to 27 February. The zone decides the day: 16:00 UTC on 31 March is already
// 01:00 on 1 April in Tokyo, so the April period applies.
TEST(PayrollCycle, PeriodsByStartDayTimeAndZone)
{
    const PeriodCase cases[] = {
        {"day 1 Madrid mid-month", cycle(1, "Europe/Madrid"), at("Europe/Madrid", 2025, 3, 15, 10), {2025, 3, 1}, {2025, 3, 31}},
        {"day 1 first minute", cycle(1, "Europe/Madrid"), at("Europe/Madrid", 2025, 4, 1, 0, 0), {2025, 4, 1}, {2025, 4, 30}},
        {"day 15 December", cycle(15), at("UTC", 2025, 12, 20), {2025, 12, 15}, {2026, 1, 14}},
        {"day 15 January", cycle(15), at("UTC", 2025, 1, 10), {2024, 12, 15}, {2025, 1, 14}},
        {"day 28 February", cycle(28), at("UTC", 2025, 2, 27, 23, 59), {2025, 1, 28}, {2025, 2, 27}},
        {"day 28 leap", cycle(28), at("UTC", 2024, 2, 28), {2024, 2, 28}, {2024, 3, 27}},
        {"day 31 February", cycle(31), at("UTC", 2025, 2, 10), {2025, 1, 31}, {2025, 2, 27}},
        {"day 31 end of February", cycle(31, "Europe/Madrid"), at("Europe/Madrid", 2025, 2, 28, 0, 0), {2025, 2, 28}, {2025, 3, 30}},
        {"day 31 April", cycle(31), at("UTC", 2025, 4, 30, 12), {2025, 4, 30}, {2025, 5, 30}},
        {"day 31 leap February", cycle(31), at("UTC", 2024, 2, 29, 1), {2024, 2, 29}, {2024, 3, 30}},
        {"Tokyo ahead of UTC", cycle(1, "Asia/Tokyo"), QDateTime(QDate(2025, 3, 31), QTime(16, 0), QTimeZone::utc()), {2025, 4, 1}, {2025, 4, 30}},
        // West of any device: 1 April 02:00 UTC is still 31 March in Los Angeles.
        {"Los Angeles behind UTC", cycle(1, "America/Los_Angeles"), QDateTime(QDate(2025, 4, 1), QTime(2, 0), QTimeZone::utc()), {2025, 3, 1}, {2025, 3, 31}},
        {"23-hour day ends its period", cycle(1, "Europe/Madrid"), at("Europe/Madrid", 2024, 3, 31, 12), {2024, 3, 1}, {2024, 3, 31}},
        {"after the spring change", cycle(1, "Europe/Madrid"), at("Europe/Madrid", 2024, 4, 1, 0, 30), {2024, 4, 1}, {2024, 4, 30}},
        {"autumn 25-hour day", cycle(27, "Europe/Madrid"), at("Europe/Madrid", 2024, 10, 27, 2, 30), {2024, 10, 27}, {2024, 11, 26}},
        // Santiago skips midnight on its spring-forward day.
        {"midnight that does not exist", cycle(3, "America/Santiago"), QDateTime(QDate(2023, 9, 3), QTime(4, 30), QTimeZone::utc()), {2023, 9, 3}, {2023, 10, 2}},
        {"unknown zone computes in UTC", cycle(1, "Mars/Olympus"), QDateTime(QDate(2025, 3, 31), QTime(23, 30), QTimeZone::utc()), {2025, 3, 1}, {2025, 3, 31}},
    };
    for (const PeriodCase& c : cases) {
        const PayrollPeriod p = PayrollCycleService::currentPeriodFromConfig(c.config, c.instant);
        EXPECT_EQ(p.startDate, c.start) << c.name;
        EXPECT_EQ(p.endDate, c.end) << c.name;
    }
}

// Walks thirty consecutive periods from December 2023, across the 29-day February of 2024 and the
// shorter ones after it. No day may fall between two periods or into both, and previousPeriod must
// undo each step even where the start day was shortened, as from 28 February back to 31 January.
TEST(PayrollCycle, PeriodsTileTheCalendar)
{
    for (int startDay : {1, 15, 28, 31}) {
        const PayrollCycleConfig config = cycle(startDay, "Europe/Madrid");
        PayrollPeriod p = PayrollCycleService::currentPeriodFromConfig(config, at("Europe/Madrid", 2023, 12, 20, 12));
        for (int i = 0; i < 30; ++i) {
            // Noon lies well away from Madrid's night-time clock changes, so the instant exists
            // once and falls on the intended day.
            const QDateTime nextDay(p.endDate.addDays(1), QTime(12, 0), QTimeZone("Europe/Madrid"));
            const PayrollPeriod next = PayrollCycleService::currentPeriodFromConfig(config, nextDay);
            // Stops the test at the first gap, since the walk continues from next and later
            // comparisons would start from a wrong period.
            ASSERT_EQ(next.startDate, p.endDate.addDays(1)) << startDay;
            EXPECT_EQ(PayrollCycleService::previousPeriod(next), p) << startDay;
            p = next;
        }
    }
}

TEST(PayrollCycle, KeysLabelsAndMap)
{
    const PayrollPeriod p = PayrollCycleService::currentPeriodFromConfig(cycle(1, "Europe/Madrid"),
                                                                          at("Europe/Madrid", 2025, 3, 15, 10));
    EXPECT_EQ(p.periodKey(), "2025-03-01_2025-03-31");
    EXPECT_EQ(PayrollCycleService::periodLabel(p), "01/03/2025 - 31/03/2025");
    // The file label joins the dates with two underscores, while periodKey uses one; the two texts
    // are not interchangeable.
    EXPECT_EQ(PayrollCycleService::periodFileLabel(p), "2025-03-01__2025-03-31");
    // The year is padded to four digits, which keeps the key's width fixed even for year 25.
    EXPECT_EQ(PayrollCycleService::dateKey(QDate(25, 3, 7)), "0025-03-07");
    const QVariantMap m = p.toMap();
    EXPECT_EQ(m.value("startDay").toInt(), 1);
    // With start day 1 the map holds an endDay of 0, not the 31 on which this period ends. Use the
    // dates when the last day is needed.
    EXPECT_EQ(m.value("endDay").toInt(), 0);
    EXPECT_EQ(m.value("timezone").toString(), "Europe/Madrid");
    EXPECT_EQ(m.value("startDate").toString(), "2025-03-01");
}

TEST(PayrollCycle, ReadingTheStoredCycle)
{
    const PayrollCycleConfig c = PayrollCycleConfig::fromCompanyData(company(
        {{"startDay", 0}, {"reportHour", 30}, {"reportMinute", -5}, {"timezone", "  Europe/Madrid "}}));
    // Out-of-range numbers are pulled to the nearest limit: day 0 to 1, hour 30 to 23, minute -5
    // to 0. The zone is trimmed, and a missing enabled reads as false.
    EXPECT_EQ(c, (PayrollCycleConfig{1, 23, 0, false, "Europe/Madrid"}));
    // A fractional day is cut, not rounded, so 15.9 gives 15.
    EXPECT_EQ(PayrollCycleConfig::fromCompanyData(company({{"startDay", 15.9}, {"reportMinute", 75}})).startDay, 15);
    EXPECT_EQ(PayrollCycleConfig::fromCompanyData(company({{"startDay", 45}})).startDay, 31);
    EXPECT_EQ(PayrollCycleConfig::fromCompanyData(company({{"timezone", "Nowhere/City"}})).timezone, "UTC");
    EXPECT_EQ(PayrollCycleConfig::fromCompanyData(company({{"timezone", ""}})).timezone, "UTC");
    // No company data at all and company data without a cycle both yield the defaults.
    EXPECT_EQ(PayrollCycleConfig::fromCompanyData(std::nullopt), PayrollCycleConfig::defaults());
    EXPECT_EQ(PayrollCycleConfig::fromCompanyData(QVariantMap{}), PayrollCycleConfig::defaults());

    // A value of the wrong kind raises instead of being corrected like an out-of-range one; even
    // the text "1" is not accepted as a day.
    const QVariantMap wrongKinds[] = {
        {{"payrollCycle", "1"}},
        company({{"startDay", "1"}}),
        company({{"enabled", 1}}),
        company({{"timezone", 5}}),
    };
    for (const QVariantMap& data : wrongKinds)
        EXPECT_THROW(PayrollCycleConfig::fromCompanyData(data), TypeError);

    const PayrollCycleConfig stored{31, 8, 0, true, "Asia/Tokyo"};
    // What toMap writes must read back as an equal config, so a new field has to be handled in
    // both directions.
    EXPECT_EQ(PayrollCycleConfig::fromCompanyData(company(stored.toMap())), stored);
}

// The close is due during one minute of the start day, with the day again limited to the month's
// length. Start day 31 therefore fires on 28 February and 30 April, but not on 30 March, because
// March has a 31st. Seconds do not matter: 23:59:59 is still due, while 23:58 is not.
TEST(PayrollCycle, TriggerMinute)
{
    const QVariantMap data = company({{"startDay", 31}, {"reportHour", 23}, {"reportMinute", 59}, {"enabled", true},
                                      {"timezone", "Europe/Madrid"}});
    struct Case {
        QDateTime instant;
        bool due;
    } cases[] = {
        {at("Europe/Madrid", 2025, 2, 28, 23, 59), true},
        {at("Europe/Madrid", 2025, 3, 31, 23, 59), true},
        {at("Europe/Madrid", 2025, 4, 30, 23, 59), true},
        {at("Europe/Madrid", 2025, 2, 28, 23, 58), false},
        {at("Europe/Madrid", 2025, 2, 28, 0, 0), false},
        {at("Europe/Madrid", 2025, 3, 30, 23, 59), false},
        {at("Europe/Madrid", 2025, 2, 28, 23, 59).addSecs(59), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PayrollCycleService::shouldTriggerMonthlyClose(data, c.instant), c.due) << c.instant.toString(Qt::ISODate).toStdString();

    QVariantMap off = data;
    QVariantMap cycleMap = off["payrollCycle"].toMap();
    cycleMap.remove("enabled");
    // toMap() returned a copy, so removing the key has no effect on the company data until the map
    // is put back.
    off["payrollCycle"] = cycleMap;
    // The instant is one that was due above; a cycle without enabled reads as switched off, and so
    // nothing fires.
    EXPECT_FALSE(PayrollCycleService::shouldTriggerMonthlyClose(off, at("Europe/Madrid", 2025, 2, 28, 23, 59)));
}

TEST(PayrollCycle, CloseTriggerInstant)
{
    const PayrollPeriod april = PayrollCycleService::currentPeriodFromConfig(cycle(1, "Europe/Madrid", 23, 59),
                                                                              at("Europe/Madrid", 2025, 4, 10));
    // The trigger falls on the first day of the given period at the report time, not on its last
    // day: 1 April at 23:59 in Madrid, which is 21:59 UTC.
    EXPECT_EQ(PayrollCycleService::closeTriggerInstant(april), at("Europe/Madrid", 2025, 4, 1, 23, 59).toUTC());
    // 02:30 does not exist on 31 March 2024 in Madrid: due at 03:00 local.
    const PayrollPeriod gap = PayrollCycleService::currentPeriodFromConfig(cycle(31, "Europe/Madrid", 2, 30),
                                                                            at("Europe/Madrid", 2024, 3, 31, 12));
    EXPECT_EQ(PayrollCycleService::closeTriggerInstant(gap), at("Europe/Madrid", 2024, 3, 31, 3, 0).toUTC());
}

// The time of day is read leniently and the date strictly. A text without a colon, such as "0830",
// gives midnight, and each part is read separately, so "xx:30" keeps its minutes and becomes
// 00:30.
TEST(PayrollCycle, RecordEntryDates)
{
    struct Case {
        const char* hora;
        QTime expected;
    } cases[] = {{"8:5", QTime(8, 5)}, {"", QTime(0, 0)}, {"0830", QTime(0, 0)}, {"aa:bb", QTime(0, 0)},
                 {"09:30:15", QTime(9, 30, 15)}, {"xx:30", QTime(0, 30)}};
    for (const Case& c : cases) {
        const QDateTime d = PayrollCycleService::resolveRecordEntryDate("2025-03-05", c.hora);
        EXPECT_EQ(d.date(), QDate(2025, 3, 5)) << c.hora;
        EXPECT_EQ(d.time(), c.expected) << c.hora;
    }
    // A blank date raises std::invalid_argument, whereas a malformed one raises FormatError;
    // callers that catch only one of them miss the other.
    EXPECT_THROW(PayrollCycleService::resolveRecordEntryDate("  ", "08:00"), std::invalid_argument);
    // Unpadded dates such as "2025-3-5" are refused even though the unpadded time "8:5" is
    // accepted.
    for (const char* bad : {"05/03/2025", "2025-03-15x", "2025-13-01", "2025-3-5"})
        EXPECT_THROW(PayrollCycleService::resolveRecordEntryDate(bad, "08:00"), FormatError) << bad;

    const PayrollPeriod p{QDate(2025, 3, 1), QDate(2025, 3, 31), cycle(1)};
    auto entry = [](const char* fecha, const char* hora) { return PayrollCycleService::resolveRecordEntryDate(fecha, hora); };
    // Both boundary days count in full: 23:59 on the last day is inside, and 00:00 on the
    // following day is already outside.
    EXPECT_TRUE(PayrollCycleService::periodContainsEntryDate(entry("2025-03-31", "23:59"), p));
    EXPECT_TRUE(PayrollCycleService::periodContainsEntryDate(entry("2025-03-01", "00:00"), p));
    EXPECT_FALSE(PayrollCycleService::periodContainsEntryDate(entry("2025-04-01", "00:00"), p));
    EXPECT_FALSE(PayrollCycleService::periodContainsEntryDate(entry("2025-02-28", "23:59"), p));
}

}  // namespace
