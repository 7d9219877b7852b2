#pragma once

#include "platform/export.h"
#include "platform/messaging/push_messaging.h"

#include <memory>

namespace cloud {
class Database;
class ListenerRegistration;
}

namespace platform {

class PluginRegistrar;
class PreferencesStore;

// Push messages through the embedded database: a sender writes a document
// into "push_messages" with the device's "token"; this device listens for
// its token, hands each message on once and removes it.
class StorePushMessaging final : public PushMessaging {
    Q_OBJECT
public:
    static constexpr const char* kCollection = "push_messages";
    static constexpr const char* kTokenPreference = "push_device_token";

    // Without arguments the registered database and preferences are used.
    explicit StorePushMessaging(std::shared_ptr<cloud::Database> database = nullptr,
                                PreferencesStore* preferences = nullptr, QObject* parent = nullptr);
    ~StorePushMessaging() override;

    QCoro::Task<NotificationAuthorization> requestPermission() override;
    QCoro::Task<QString> getToken() override;
    void setBackgroundHandler(BackgroundHandler handler) override;

    // Draws a new token (as the hosted service does after a reinstall) and
    // announces it.
    void refreshToken();

    static RemoteMessage messageFromMap(const QString& id, const QVariantMap& data);
    KALVENTO_EXPORT static void registerWith(PluginRegistrar& registrar);

private:
    cloud::Database& database() const;
    PreferencesStore& preferences() const;
    void listen(const QString& token);

    std::shared_ptr<cloud::Database> database_;
    PreferencesStore* preferences_ = nullptr;
    std::unique_ptr<cloud::ListenerRegistration> listener_;
    BackgroundHandler background_;
};

}  // namespace platform
