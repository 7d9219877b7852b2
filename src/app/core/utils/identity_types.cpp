/*
 * Offers the store's path check in two forms: isSegment turns its exception into false, while
 * refuseAsStore lets it reach the caller.
 */
#include "utils/identity_types.h"

#include "platform/store/resource_path.h"

#include <exception>

bool id_check::isSegment(const QString& text)
{
    try {
        cloud::paths::checkSegment(text);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void id_check::refuseAsStore(const QString& text)
{
    cloud::paths::checkSegment(text);
}
