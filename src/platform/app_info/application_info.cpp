/*
 * Answers with the version and build number fixed at compile time; the values here apply only when
 * the build defines none.
 */
#include "platform/app_info/application_info.h"

#ifndef KALVENTO_VERSION
#define KALVENTO_VERSION "1.0.0"
#endif
#ifndef KALVENTO_BUILD_NUMBER
#define KALVENTO_BUILD_NUMBER "1"
#endif

namespace platform {

QString BuiltApplicationInfo::version() const
{
    return QStringLiteral(KALVENTO_VERSION);
}

QString BuiltApplicationInfo::buildNumber() const
{
    return QStringLiteral(KALVENTO_BUILD_NUMBER);
}

}  // namespace platform
