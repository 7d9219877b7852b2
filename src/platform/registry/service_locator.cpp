/*
 * Holds the one process-wide service table, built on first use, and words the error naming an
 * interface that has no registered service.
 */
#include "platform/registry/service_locator.h"

#include <string>

namespace platform {

ServiceUnavailable::ServiceUnavailable(const char* interfaceName)
    : std::runtime_error(std::string("platform service not registered: ") + interfaceName)
{
}

std::unordered_map<std::type_index, std::shared_ptr<void>>& ServiceLocator::table()
{
    static std::unordered_map<std::type_index, std::shared_ptr<void>> services;
    return services;
}

}  // namespace platform
