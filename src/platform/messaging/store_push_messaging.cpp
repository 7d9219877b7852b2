/*
 * Delivers push messages out of a database collection: documents whose "token" field equals this
 * device's token become messageReceived signals. getToken() reads the token from the preferences,
 * or creates it, and starts the query listener if there is none; refreshToken() replaces both
 * token and listener. Nothing arrives until one of the two has run, since only they call listen().
 * For each added document the listener builds a RemoteMessage, removes the document and then
 * emits.
 */
#include "platform/messaging/store_push_messaging.h"

#include "platform/preferences/preferences_store.h"
#include "platform/registry/plugin_registry.h"
#include "platform/registry/service_locator.h"
#include "platform/store/database.h"

#include <QPointer>
#include <QRandomGenerator>

namespace platform {

QString toString(NotificationAuthorization status)
{
    switch (status) {
    case NotificationAuthorization::authorized: return QStringLiteral("AuthorizationStatus.authorized");
    case NotificationAuthorization::denied: return QStringLiteral("AuthorizationStatus.denied");
    case NotificationAuthorization::notDetermined: return QStringLiteral("AuthorizationStatus.notDetermined");
    case NotificationAuthorization::provisional: return QStringLiteral("AuthorizationStatus.provisional");
    }
    // Reached only by a value outside the four enumerators, which gives a null string.
    return {};
}

PushMessaging* PushMessaging::find()
{
    return ServiceLocator::find<PushMessaging>();
}

namespace {

// bounded(62) yields 0 to 61, exactly the 26 + 26 + 10 characters of the alphabet, so the
// terminating zero at index 62 is never drawn. The two numbers must change together.
QString newToken()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString token;
    for (int i = 0; i < 40; ++i)
        token.append(QLatin1Char(alphabet[QRandomGenerator::system()->bounded(62)]));
    return token;
}

// Keeps an empty text apart from a missing one: "" comes back as a present, empty string, while an
// absent key or a value of another type, such as the number 5, gives nullopt.
std::optional<QString> optText(const QVariantMap& map, const char* key)
{
    const QVariant v = map.value(QLatin1String(key));
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    return std::nullopt;
}

}  // namespace

StorePushMessaging::StorePushMessaging(std::shared_ptr<cloud::Database> database, PreferencesStore* preferences,
                                       QObject* parent)
    : PushMessaging(parent), database_(std::move(database)), preferences_(preferences)
{
}

StorePushMessaging::~StorePushMessaging() = default;

cloud::Database& StorePushMessaging::database() const
{
    return database_ ? *database_ : cloud::Database::instance();
}

PreferencesStore& StorePushMessaging::preferences() const
{
    return preferences_ ? *preferences_ : PreferencesStore::instance();
}

QCoro::Task<NotificationAuthorization> StorePushMessaging::requestPermission()
{
    // Messages are shown through the desktop's own notifications, which need
    // no permission of their own.
    co_return NotificationAuthorization::authorized;
}

QCoro::Task<QString> StorePushMessaging::getToken()
{
    std::optional<QString> token = preferences().getString(QLatin1String(kTokenPreference));
    // An empty stored token counts as none. A new one is saved at once, so later calls return the
    // same token.
    if (!token || token->isEmpty()) {
        token = newToken();
        preferences().setString(QLatin1String(kTokenPreference), *token);
    }
    // A listener that already exists follows the stored token, because refreshToken() changes both
    // together, so repeated calls do not restart it.
    if (!listener_)
        listen(*token);
    co_return *token;
}

void StorePushMessaging::setBackgroundHandler(BackgroundHandler handler)
{
    background_ = std::move(handler);
}

void StorePushMessaging::refreshToken()
{
    const QString token = newToken();
    // Saved and listened for before it is announced: a receiver of tokenRefreshed that calls
    // getToken() gets the new token, with its listener already in place.
    preferences().setString(QLatin1String(kTokenPreference), token);
    listen(token);
    emit tokenRefreshed(token);
}

// Parts of the wrong type are left out rather than refused. {"notification": {"title": "Hi"},
// "data": 5} gives the title "Hi", no body, no Android section and an empty data map.
RemoteMessage StorePushMessaging::messageFromMap(const QString& id, const QVariantMap& data)
{
    RemoteMessage message;
    message.messageId = id;
    const QVariant notification = data.value(QStringLiteral("notification"));
    if (notification.typeId() == QMetaType::QVariantMap) {
        const QVariantMap n = notification.toMap();
        RemoteNotification part;
        part.title = optText(n, "title");
        part.body = optText(n, "body");
        part.hasAndroidSection = n.value(QStringLiteral("android")).typeId() == QMetaType::QVariantMap;
        message.notification = part;
    }
    const QVariant payload = data.value(QStringLiteral("data"));
    if (payload.typeId() == QMetaType::QVariantMap)
        message.data = payload.toMap();
    return message;
}

void StorePushMessaging::listen(const QString& token)
{
    // The callback holds a guarded pointer because a raw one would dangle if it ran after the
    // service was destroyed.
    QPointer<StorePushMessaging> self(this);
    cloud::CollectionReference inbox = database().collection(QLatin1String(kCollection));
    listener_ = std::make_unique<cloud::ListenerRegistration>(
        inbox.whereEqualTo(QStringLiteral("token"), token).snapshots([self](const cloud::QuerySnapshot& snapshot) {
            for (const cloud::DocumentChange& change : snapshot.docChanges()) {
                // A handler of the previous message may have closed this service.
                if (!self)
                    return;
                // Only additions are messages; other kinds of change to a document must not be
                // announced again.
                if (change.type != cloud::DocumentChange::Type::Added)
                    continue;
                const cloud::DocumentSnapshot& doc = change.doc;
                const RemoteMessage message = messageFromMap(doc.id(), doc.data());
                // Each message is handed on once: remove it before the handlers run.
                doc.reference().remove();
                emit self->messageReceived(message);
            }
        }));
}

void StorePushMessaging::registerWith(PluginRegistrar& registrar)
{
    registrar.provide<PushMessaging>(std::make_shared<StorePushMessaging>());
}

}  // namespace platform
