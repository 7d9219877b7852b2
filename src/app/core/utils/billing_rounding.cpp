#include "utils/billing_rounding.h"

#include <algorithm>
#include <cmath>
#include <limits>

double roundedBilledHoursFromWorkedMinutes(long long workedMinutes)
{
    if (workedMinutes <= 0)
        return 0.0;
    // Guard the +20 against overflow for absurd inputs.
    const long long m = std::min(workedMinutes, std::numeric_limits<long long>::max() - 20);
    const long long billedMinutes = std::max(30LL, ((m + 20) / 30) * 30);
    return static_cast<double>(billedMinutes) / 60.0;
}

double roundedBilledHoursFromWorkedHours(double workedHours)
{
    if (!(workedHours > 0.0))  // also refuses NaN
        return 0.0;
    // Halves away from zero; a time under half a minute rounds to no minutes
    // and so bills nothing, like any time of zero minutes.
    const double minutes = std::round(workedHours * 60.0);
    if (minutes >= 9.0e18)
        return roundedBilledHoursFromWorkedMinutes(std::numeric_limits<long long>::max());
    return roundedBilledHoursFromWorkedMinutes(static_cast<long long>(minutes));
}
