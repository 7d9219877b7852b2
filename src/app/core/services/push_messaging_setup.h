#pragma once

#include "platform/messaging/push_messaging.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// Connects the program to push messages once per run: asks for permission,
// stores the device's token in the signed-in account's profile, keeps it
// current and shows messages that arrive while the program is in front.
class PushMessagingSetup {
public:
    PushMessagingSetup() = delete;

    // Waits before the first token fetch and before its one retry.
    static std::chrono::milliseconds firstFetchDelay;
    static std::chrono::milliseconds retryDelay;

    static QCoro::Task<> _setupFirebaseMessaging();
    static QCoro::Task<> _saveFcmToken(std::optional<QString> token);
    static QCoro::Task<> _firebaseMessagingBackgroundHandler(platform::RemoteMessage message);

    // The local notification a foreground message gives, if any.
    static void handleForegroundMessage(const platform::RemoteMessage& message);
    // A number in the signed 32-bit range that differs between messages.
    static int notificationIdFor(const platform::RemoteMessage& message);
};
