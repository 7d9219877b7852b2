#pragma once

#include "services/payroll/payroll_cycle_config.h"

#include <QDate>
#include <QString>
#include <QVariantMap>

// One payroll period: calendar dates of the company's zone, both ends included.
class PayrollPeriod {
public:
    QDate startDate;
    QDate endDate;
    PayrollCycleConfig config;

    // "yyyy-MM-dd_yyyy-MM-dd"; names the period's run document.
    QString periodKey() const;
    // periodKey, startDate, endDate, timezone, startDay, endDay: the common
    // part of every run document.
    QVariantMap toMap() const;

    bool operator==(const PayrollPeriod&) const = default;
};
