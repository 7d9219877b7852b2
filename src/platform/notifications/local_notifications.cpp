/*
 * Looks up the registered notification service, which must be provided before instance() is
 * called.
 */
#include "platform/notifications/local_notifications.h"

#include "platform/registry/service_locator.h"

namespace platform {

LocalNotifications& LocalNotifications::instance()
{
    return ServiceLocator::require<LocalNotifications>();
}

}  // namespace platform
