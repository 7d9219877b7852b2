/*
 * Reports image access as granted, without consulting the platform or suspending.
 */
#include "services/media_permission_service.h"

QCoro::Task<bool> MediaPermissionService::ensureImageAccess()
{
    co_return true;
}
