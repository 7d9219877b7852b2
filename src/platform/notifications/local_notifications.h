#pragma once

#include <qcoro/qcorotask.h>

#include <QString>

namespace platform {

// Notifications the program shows on the desktop by itself. Showing one with
// the id of a notification still shown replaces it.
class LocalNotifications {
public:
    virtual ~LocalNotifications() = default;

    // Prepares the service; answers whether notifications can be shown.
    virtual QCoro::Task<bool> initialize() = 0;
    virtual QCoro::Task<> show(int id, QString title, QString body, QString payload = {}) = 0;
    virtual QCoro::Task<> cancel(int id) = 0;
    virtual QCoro::Task<> cancelAll() = 0;

    // The registered service; throws ServiceUnavailable when there is none.
    static LocalNotifications& instance();
};

}  // namespace platform
