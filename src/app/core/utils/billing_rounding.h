#pragma once

// Billed hours in half-hour steps: a remainder of 10 minutes or more rounds up
// to the next half hour, less is dropped, and any positive time bills at
// least half an hour. Nothing worked (zero or less) bills nothing.
double roundedBilledHoursFromWorkedMinutes(long long workedMinutes);

// The same for a time in hours, first rounded to the nearest whole minute
// (halves away from zero): under half a minute bills nothing.
double roundedBilledHoursFromWorkedHours(double workedHours);
