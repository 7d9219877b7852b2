/*
 * Computes payroll periods as pairs of calendar days, the moment a close is due, and the text
 * forms of dates and periods. An instant is first turned into a day of the company's zone; from
 * there the work is date arithmetic built on the start day fitted to each month. A period ends the
 * day before the next one starts, so neighbours leave no gap and do not overlap. Record times are
 * kept apart from zones: they are naive values compared by day only.
 */
#include "services/payroll/payroll_cycle_service.h"

#include "errors/app_exception.h"

#include <QRegularExpression>
#include <QStringList>

#include <stdexcept>

// Fits the start day to the month: 31 gives 28 in February 2025 and 30 in April. Values under 1
// count as 1, needed because a config built directly has not been clamped.
int PayrollCycleService::_effectiveDay(int startDay, int year, int month)
{
    if (startDay < 1)
        return 1;
    return std::min(startDay, QDate(year, month, 1).daysInMonth());
}

QDate PayrollCycleService::_periodStartForMonth(int startDay, int year, int month)
{
    return QDate(year, month, _effectiveDay(startDay, year, month));
}

// An unknown, blank or unusable zone name gives UTC instead of an error, also for configs that
// never went through fromCompanyData.
QTimeZone PayrollCycleService::_locationFor(const QString& zoneName)
{
    const QByteArray id = zoneName.trimmed().toUtf8();
    if (!id.isEmpty() && QTimeZone::isTimeZoneIdAvailable(id)) {
        QTimeZone zone(id);
        if (zone.isValid())
            return zone;
    }
    return QTimeZone::utc();
}

PayrollPeriod PayrollCycleService::currentPeriodFromConfig(const PayrollCycleConfig& config, const QDateTime& instant)
{
    // Periods are whole calendar days of the company's zone, so comparing the
    // local day with the start day is the same as comparing instants with
    // local midnight, and stays right on days whose midnight does not exist.
    const QDate local = instant.toTimeZone(_locationFor(config.timezone)).date();
    QDate start = _periodStartForMonth(config.startDay, local.year(), local.month());
    // The month's start is still ahead, so the day belongs to the period begun last month. With
    // start day 15, 10 March 2025 falls in 15 February to 14 March.
    if (local < start) {
        const QDate previous = QDate(local.year(), local.month(), 1).addMonths(-1);
        start = _periodStartForMonth(config.startDay, previous.year(), previous.month());
    }
    const QDate nextMonth = QDate(start.year(), start.month(), 1).addMonths(1);
    // Worked out from the configured day, not from the start found above, which may have been
    // shortened. With start day 31, a period starting 28 February 2025 runs to 30 March, as the
    // next one starts on the 31st.
    const QDate nextStart = _periodStartForMonth(config.startDay, nextMonth.year(), nextMonth.month());
    return PayrollPeriod{start, nextStart.addDays(-1), config};
}

PayrollPeriod PayrollCycleService::currentPeriod(const std::optional<QVariantMap>& companyData, const QDateTime& instant)
{
    return currentPeriodFromConfig(PayrollCycleConfig::fromCompanyData(companyData), instant);
}

// The end is fixed as the day before the given start, and only the start is searched for. With
// start day 15, a period from 15 March 2025 gives 14 March as its end and 15 February as its
// start.
PayrollPeriod PayrollCycleService::previousPeriod(const PayrollPeriod& period)
{
    const QDate dayBefore = period.startDate.addDays(-1);
    const QDate month = QDate(dayBefore.year(), dayBefore.month(), 1);
    QDate start = _periodStartForMonth(period.config.startDay, month.year(), month.month());
    if (dayBefore < start) {
        const QDate previous = month.addMonths(-1);
        start = _periodStartForMonth(period.config.startDay, previous.year(), previous.month());
    }
    return PayrollPeriod{start, dayBefore, period.config};
}

// The same month arithmetic as currentPeriodFromConfig, but from a day already in company terms,
// so no zone is involved.
PayrollPeriod PayrollCycleService::periodHolding(const PayrollCycleConfig& config, const QDate& day)
{
    QDate start = _periodStartForMonth(config.startDay, day.year(), day.month());
    if (day < start) {
        const QDate previous = QDate(day.year(), day.month(), 1).addMonths(-1);
        start = _periodStartForMonth(config.startDay, previous.year(), previous.month());
    }
    const QDate nextMonth = QDate(start.year(), start.month(), 1).addMonths(1);
    const QDate nextStart = _periodStartForMonth(config.startDay, nextMonth.year(), nextMonth.month());
    return PayrollPeriod{start, nextStart.addDays(-1), config};
}

// At most one of the loops runs, and zero steps return the period unchanged. With start day 31,
// one step on from 31 January to 27 February 2025 looks up 28 February and gives 28 February to 30
// March.
PayrollPeriod PayrollCycleService::stepPeriod(const PayrollPeriod& period, int steps)
{
    PayrollPeriod result = period;
    for (; steps < 0; ++steps)
        result = periodHolding(result.config, result.startDate.addDays(-1));
    for (; steps > 0; --steps)
        result = periodHolding(result.config, result.endDate.addDays(1));
    return result;
}

// Seconds are ignored, so each call within that minute answers true; the caller must ask at least
// once in it and cope with repeats. A start day of 31 triggers on the 30th in April.
bool PayrollCycleService::shouldTriggerMonthlyClose(const std::optional<QVariantMap>& companyData,
                                                    const QDateTime& instant)
{
    const PayrollCycleConfig config = PayrollCycleConfig::fromCompanyData(companyData);
    if (!config.enabled)
        return false;
    const QDateTime local = instant.toTimeZone(_locationFor(config.timezone));
    const QDate day = local.date();
    return day.day() == _effectiveDay(config.startDay, day.year(), day.month())
           && local.time().hour() == config.reportHour && local.time().minute() == config.reportMinute;
}

QDateTime PayrollCycleService::closeTriggerInstant(const PayrollPeriod& period)
{
    const QTimeZone zone = _locationFor(period.config.timezone);
    const QTime at(period.config.reportHour, period.config.reportMinute);
    QDateTime trigger(period.startDate, at, zone);
    if (!trigger.isValid()) {
        // The report time lies in a skipped hour: the close is due once it passes.
        QDateTime probe(period.startDate, QTime(0, 0), zone);
        // Steps through real minutes from local midnight and takes the first whose wall clock has
        // reached the report time. If clocks jump from 02:00 to 03:00 and the report time is
        // 02:30, minute 119 reads 01:59 and minute 120 reads 03:00, which is returned.
        for (int minutes = 0; minutes < 24 * 60; ++minutes) {
            const QDateTime candidate = probe.addSecs(qint64(minutes) * 60);
            if (candidate.toTimeZone(zone).date() == period.startDate && candidate.toTimeZone(zone).time() >= at)
                return candidate.toUTC();
        }
        // No minute of that day reached the report time, so the close falls due at the start of
        // the next day.
        return QDateTime(period.startDate.addDays(1), QTime(0, 0), zone).toUTC();
    }
    return trigger.toUTC();
}

// Zero padding gives fixed widths, so for four-digit years the keys sort as text in date order.
QString PayrollCycleService::dateKey(const QDate& date)
{
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString PayrollCycleService::formatDate(const QDate& date)
{
    return QStringLiteral("%1/%2/%3")
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.year(), 4, 10, QLatin1Char('0'));
}

QString PayrollCycleService::periodLabel(const PayrollPeriod& period)
{
    return formatDate(period.startDate) + QStringLiteral(" - ") + formatDate(period.endDate);
}

// For example "2025-02-15_2025-03-14" becomes "2025-02-15__2025-03-14".
QString PayrollCycleService::periodFileLabel(const PayrollPeriod& period)
{
    return period.periodKey().replace(QLatin1Char('_'), QStringLiteral("__"));
}

QDateTime PayrollCycleService::resolveRecordEntryDate(const QString& fecha, const QString& horaEntrada)
{
    const QString day = fecha.trimmed();
    if (day.isEmpty())
        throw std::invalid_argument("La fecha de entrada no puede estar vacia");
    const QDate date = QDate::fromString(day, Qt::ISODate);
    // Qt accepts a few looser forms; records hold exactly yyyy-MM-dd.
    static const QRegularExpression shape(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    // Both tests are needed: 2025-02-30 has the right shape but is no date.
    if (!date.isValid() || !shape.match(day).hasMatch())
        throw FormatError(QStringLiteral("Fecha no válida: %1").arg(day));
    const QStringList parts = horaEntrada.trimmed().split(QLatin1Char(':'));
    // Without a colon there is no readable time, so "8" counts as midnight.
    if (parts.size() < 2)
        return QDateTime(date, QTime(0, 0), Qt::UTC);
    auto part = [&](int i) {
        bool ok = false;
        const int v = parts.value(i).trimmed().toInt(&ok);
        return ok ? v : 0;
    };
    // For 2025-03-14, "25:30" gives 01:30 on 15 March, which can move a record into the next
    // period. Parts after the third are ignored.
    const int hour = part(0), minute = part(1), second = parts.size() >= 3 ? part(2) : 0;
    // A naive date-time (held as UTC so no device zone can shift it); out-of-
    // range parts carry over, as a date-time built from them would.
    return QDateTime(date, QTime(0, 0), Qt::UTC).addSecs(qint64(hour) * 3600 + qint64(minute) * 60 + second);
}

// Both ends are included. The day is read as entryDate holds it, without conversion to the
// period's zone, which suits the naive values of resolveRecordEntryDate.
bool PayrollCycleService::periodContainsEntryDate(const QDateTime& entryDate, const PayrollPeriod& period)
{
    const QDate day = entryDate.date();
    return day >= period.startDate && day <= period.endDate;
}
