#pragma once

#include "platform/export.h"
#include "platform/notifications/local_notifications.h"

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QObject>

#include <optional>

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
// the same. The bus is opened and the service looked for on the first
// notification, not at start: connecting costs a thread and, on a desktop,
// calls to the bus that the first screen would wait for.
class DesktopNotifications final : public QObject, public LocalNotifications {
    Q_OBJECT
public:
    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";

    // On the session bus, opened when first needed.
    DesktopNotifications();
    // On `bus`, opened by the caller.
    explicit DesktopNotifications(QDBusConnection bus, QString applicationName = QStringLiteral("Kalvento"),
                                  QObject* parent = nullptr);

    // Forgets what the bus answered before; the service is looked for again
    // on the next notification. Showing is always possible (it is recorded),
    // so this answers true; serviceAvailable() tells whether one reached the
    // screen.
    QCoro::Task<bool> initialize() override;
    QCoro::Task<> show(int id, QString title, QString body, QString payload = {}) override;
    QCoro::Task<> cancel(int id) override;
    QCoro::Task<> cancelAll() override;

    // Whether the notification service answered on the bus when last looked for.
    bool serviceAvailable() const { return available_; }
    // The notifications currently shown, by our id, in the order first shown.
    QList<ShownNotification> shown() const;

private slots:
    void onNotificationClosed(uint serverId, uint reason);

private:
    bool checkService();
    QDBusConnection& bus();
    QCoro::Task<> closeOnServer(uint serverId);

    std::optional<QDBusConnection> bus_;  // the session bus once first needed, unless given
    QString applicationName_;
    bool checked_ = false;
    bool available_ = false;
    QList<int> order_;
    QHash<int, ShownNotification> shown_;
    QHash<int, uint> serverIds_;
};

KALVENTO_EXPORT void registerDesktopNotifications(PluginRegistrar& registrar);

}  // namespace platform
