#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace platform {

// The notification part of a push message.
struct RemoteNotification {
    std::optional<QString> title;
    std::optional<QString> body;
    // Only messages sent to Android devices carry this section.
    bool hasAndroidSection = false;
};

struct RemoteMessage {
    QString messageId;
    std::optional<RemoteNotification> notification;
    QVariantMap data;
};

enum class NotificationAuthorization { authorized, denied, notDetermined, provisional };
QString toString(NotificationAuthorization status);

// Push messages addressed to this device's token.
class PushMessaging : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    using BackgroundHandler = std::function<QCoro::Task<>(RemoteMessage)>;

    virtual QCoro::Task<NotificationAuthorization> requestPermission() = 0;
    // The device's token; throws when it cannot be had.
    virtual QCoro::Task<QString> getToken() = 0;
    // Called for messages that arrive while the program is not in front.
    virtual void setBackgroundHandler(BackgroundHandler handler) = 0;

    static PushMessaging* find();

signals:
    void tokenRefreshed(const QString& token);
    void messageReceived(const platform::RemoteMessage& message);
    void messageOpenedApp(const platform::RemoteMessage& message);
};

}  // namespace platform

Q_DECLARE_METATYPE(platform::RemoteMessage)
