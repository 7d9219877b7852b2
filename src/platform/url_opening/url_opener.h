#pragma once

#include "platform/export.h"

#include <QUrl>

namespace platform {

// Opens links and mail links in the user's external applications.
class KALVENTO_EXPORT UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // False when no application took the link.
    virtual bool openUrl(const QUrl& url) = 0;
};

class KALVENTO_EXPORT DesktopUrlOpener final : public UrlOpener {
public:
    bool openUrl(const QUrl& url) override;
};

}  // namespace platform
