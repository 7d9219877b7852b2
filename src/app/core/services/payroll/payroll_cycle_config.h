#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// A company's monthly payroll cycle: the day a period starts, the company time
// of the automatic close, whether that close is on, and the company's zone.
// Built as given; ranges and defaults apply only when read from a company.
class PayrollCycleConfig {
public:
    int startDay = 1;
    int reportHour = 23;
    int reportMinute = 59;
    bool enabled = false;
    QString timezone = QStringLiteral("UTC");

    static PayrollCycleConfig defaults() { return {}; }

    // Reads "payrollCycle" of a company document, clamping numbers to their
    // ranges and unknown zones to "UTC". A value of the wrong kind raises
    // TypeError.
    static PayrollCycleConfig fromCompanyData(const std::optional<QVariantMap>& companyData);
    // The stored form, values as held.
    QVariantMap toMap() const;

    // The trimmed name when the zone database knows it, else "UTC".
    static QString _normalizeTimezone(const QString& name);

    bool operator==(const PayrollCycleConfig&) const = default;
};
