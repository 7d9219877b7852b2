/*
 * Tells whether a list of connection kinds holds one other than none, false when empty, and
 * fetches the registered service.
 */
#include "platform/connectivity/connectivity.h"

#include "platform/registry/service_locator.h"

namespace platform {

bool Connectivity::hasRealConnection(const QList<ConnectionKind>& kinds)
{
    for (ConnectionKind kind : kinds) {
        if (kind != ConnectionKind::none)
            return true;
    }
    return false;
}

Connectivity& Connectivity::instance()
{
    return ServiceLocator::require<Connectivity>();
}

}  // namespace platform
