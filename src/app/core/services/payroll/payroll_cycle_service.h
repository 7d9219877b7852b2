#pragma once

#include "services/payroll/payroll_period.h"

#include <QDateTime>
#include <QTimeZone>

#include <optional>

// Periods of a company's payroll cycle, the close trigger, and the dates of
// time records. Stateless; every call is a pure computation.
class PayrollCycleService {
public:
    static PayrollPeriod currentPeriodFromConfig(const PayrollCycleConfig& config, const QDateTime& instant);
    // Raises TypeError for a malformed "payrollCycle".
    static PayrollPeriod currentPeriod(const std::optional<QVariantMap>& companyData, const QDateTime& instant);
    // The period that ended the day before this one began.
    static PayrollPeriod previousPeriod(const PayrollPeriod& period);
    // The period of `config` holding `day` (a calendar day of the company).
    static PayrollPeriod periodHolding(const PayrollCycleConfig& config, const QDate& day);
    // Whole periods away from `period`: back is the one holding the day
    // before its start, forward the one holding the day after its end, so a
    // step never lands inside the period it left whatever the month lengths.
    static PayrollPeriod stepPeriod(const PayrollPeriod& period, int steps);

    // True during the one minute of the close: the first day of a period at
    // the report time, company time.
    static bool shouldTriggerMonthlyClose(const std::optional<QVariantMap>& companyData, const QDateTime& instant);
    // The instant the close of the period before `period` falls due: the
    // period's first day at the report time in the company's zone. A report
    // time inside a daylight-saving gap falls at the first instant after it.
    static QDateTime closeTriggerInstant(const PayrollPeriod& period);

    static QString dateKey(const QDate& date);
    static QString formatDate(const QDate& date);
    static QString periodLabel(const PayrollPeriod& period);
    // periodKey with every "_" doubled, for file names.
    static QString periodFileLabel(const PayrollPeriod& period);

    // The local date and time a record starts. A blank day raises
    // std::invalid_argument "La fecha de entrada no puede estar vacia"; a day
    // that is not yyyy-MM-dd raises FormatError. Unreadable time parts count 0.
    static QDateTime resolveRecordEntryDate(const QString& fecha, const QString& horaEntrada);
    static bool periodContainsEntryDate(const QDateTime& entryDate, const PayrollPeriod& period);

    static int _effectiveDay(int startDay, int year, int month);
    static QDate _periodStartForMonth(int startDay, int year, int month);
    static QTimeZone _locationFor(const QString& zoneName);
};
