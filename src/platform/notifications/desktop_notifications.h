#pragma once

#include "platform/notifications/local_notifications.h"

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QObject>

namespace platform {

class PluginRegistrar;

// One notification as it was last shown under its id.
struct ShownNotification {
    int id = 0;
    QString title;
    QString body;
    QString payload;
};

// Desktop notifications through the freedesktop notification service on the
// session bus. Without that service (no session bus, no notification daemon)
// showing does nothing on screen but is still recorded, so the program runs
// the same.
class DesktopNotifications final : public QObject, public LocalNotifications {
    Q_OBJECT
public:
    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";

    explicit DesktopNotifications(QDBusConnection bus = QDBusConnection::sessionBus(),
                                  QString applicationName = QStringLiteral("Kalvento"), QObject* parent = nullptr);

    QCoro::Task<bool> initialize() override;
    QCoro::Task<> show(int id, QString title, QString body, QString payload = {}) override;
    QCoro::Task<> cancel(int id) override;
    QCoro::Task<> cancelAll() override;

    // Whether the notification service answered on the bus.
    bool serviceAvailable() const { return available_; }
    // The notifications currently shown, by our id, in the order first shown.
    QList<ShownNotification> shown() const;

private slots:
    void onNotificationClosed(uint serverId, uint reason);

private:
    bool checkService();
    QCoro::Task<> closeOnServer(uint serverId);

    QDBusConnection bus_;
    QString applicationName_;
    bool checked_ = false;
    bool available_ = false;
    QList<int> order_;
    QHash<int, ShownNotification> shown_;
    QHash<int, uint> serverIds_;
};

void registerDesktopNotifications(PluginRegistrar& registrar);

}  // namespace platform
