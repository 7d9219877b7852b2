/*
 * Appends every haptic request to one process-wide list through record(), after mapping it to a
 * HapticKind. recorded() returns a copy, so a list already taken is unaffected by later requests
 * or clearRecorded().
 */
#include "widgets/haptic_service.h"

namespace {
QList<HapticKind>& log()
{
    static QList<HapticKind> entries;
    return entries;
}

void record(HapticKind kind)
{
    auto& entries = log();
    // Making room before appending caps the list at 256: request 257 pushes out the first.
    if (entries.size() >= 256)
        entries.removeFirst();
    entries.append(kind);
}
}  // namespace

void HapticService::success() { record(HapticKind::mediumImpact); }
void HapticService::warning() { record(HapticKind::heavyImpact); }
void HapticService::error() { record(HapticKind::heavyImpact); }
void HapticService::selectionClick() { record(HapticKind::selectionClick); }
void HapticService::lightImpact() { record(HapticKind::lightImpact); }
void HapticService::mediumImpact() { record(HapticKind::mediumImpact); }
void HapticService::heavyImpact() { record(HapticKind::heavyImpact); }

QList<HapticKind> HapticService::recorded() { return log(); }
void HapticService::clearRecorded() { log().clear(); }
