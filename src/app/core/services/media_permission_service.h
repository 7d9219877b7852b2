#pragma once

#include <qcoro/qcorotask.h>

// Access to the camera and the photo library before a screen opens them.
class MediaPermissionService {
public:
    MediaPermissionService() = delete;

    // The desktop asks nobody: the file dialog itself is the person's choice.
    static QCoro::Task<bool> ensureImageAccess();
};
