/*
 * Hands valid links to the desktop's handler through Qt and refuses invalid ones.
 */
#include "platform/url_opening/url_opener.h"

#include <QDesktopServices>

namespace platform {

bool DesktopUrlOpener::openUrl(const QUrl& url)
{
    if (!url.isValid())
        return false;
    return QDesktopServices::openUrl(url);
}

}  // namespace platform
