#pragma once

#include "platform/export.h"

#include <QString>

namespace platform {

// Version and build number of the running program.
class KALVENTO_EXPORT ApplicationInfo {
public:
    virtual ~ApplicationInfo() = default;
    virtual QString version() const = 0;
    virtual QString buildNumber() const = 0;
};

class KALVENTO_EXPORT BuiltApplicationInfo final : public ApplicationInfo {
public:
    QString version() const override;
    QString buildNumber() const override;
};

}  // namespace platform
