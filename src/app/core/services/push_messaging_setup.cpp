/*
 * Wires the messaging service to the program: after the permission request, a token fetch runs on
 * its own while handlers for messages and token changes are connected. Fetched and refreshed
 * tokens both end in _saveFcmToken, which writes them to the profile of whoever is signed in at
 * that moment. Foreground and background messages become local notifications only if they carry a
 * notification with an Android section; others are just logged.
 */
#include "services/push_messaging_setup.h"

#include "async/report_failures.h"
#include "logging/log_channels.h"
#include "platform/async/timer_wait.h"
#include "platform/notifications/local_notifications.h"
#include "platform/registry/service_locator.h"
#include "platform/store/database.h"
#include "session/auth_provider.h"

#include <QCryptographicHash>
#include <QObject>
#include <QPointer>

using namespace std::chrono_literals;

std::chrono::milliseconds PushMessagingSetup::firstFetchDelay = 2000ms;
std::chrono::milliseconds PushMessagingSetup::retryDelay = 5000ms;

namespace {

QString titleOrNull(const platform::RemoteMessage& message)
{
    if (message.notification && message.notification->title)
        return *message.notification->title;
    return QStringLiteral("null");
}

// Tries twice, by default 2 s after the start and again 5 s after a failure, then gives up until a
// refreshed token arrives. A failed write is caught inside _saveFcmToken and so does not cause the
// second try.
QCoro::Task<> fetchToken()
{
    co_await async::sleepFor(PushMessagingSetup::firstFetchDelay);
    // The service may go away during the waits (shutdown): never use it then.
    QPointer<platform::PushMessaging> messaging = platform::PushMessaging::find();
    try {
        // Throwing sends a missing service down the same path as a failed fetch, so it gets the
        // retry too.
        if (!messaging)
            throw std::runtime_error("mensajería no disponible");
        const QString token = co_await messaging->getToken();
        qCInfo(lcMain) << "FCM Token obtenido";
        co_await PushMessagingSetup::_saveFcmToken(token);
        co_return;
    } catch (const std::exception& e) {
        qCWarning(lcMain) << "Error obteniendo token FCM, se reintentará más tarde" << e.what();
    }
    // C++ allows no co_await inside a catch block, so the wait and second try stand after it;
    // success has already left by co_return.
    co_await async::sleepFor(PushMessagingSetup::retryDelay);
    messaging = platform::PushMessaging::find();
    try {
        if (!messaging)
            throw std::runtime_error("mensajería no disponible");
        const QString token = co_await messaging->getToken();
        qCInfo(lcMain) << "FCM Token obtenido en reintento";
        co_await PushMessagingSetup::_saveFcmToken(token);
    } catch (const std::exception& e) {
        qCWarning(lcMain) << "Error definitivo obteniendo token FCM" << e.what();
    }
}

}  // namespace

// The same message id gives the same number on every run; messages with an empty id all share one.
int PushMessagingSetup::notificationIdFor(const platform::RemoteMessage& message)
{
    const QByteArray digest = QCryptographicHash::hash(message.messageId.toUtf8(), QCryptographicHash::Sha1);
    qint32 id = 0;
    // Takes the digest's first four bytes, highest first: 00 00 01 02 gives 258, FF FF FF FE gives
    // -2. The quint8 cast keeps a byte above 7F from being sign-extended over the bytes already
    // placed.
    for (int i = 0; i < 4; ++i)
        id = (id << 8) | static_cast<quint8>(digest.at(i));
    return id;
}

void PushMessagingSetup::handleForegroundMessage(const platform::RemoteMessage& message)
{
    qCInfo(lcMain).noquote() << "Notificación en foreground: " + titleOrNull(message);
    if (!message.notification || !message.notification->hasAndroidSection)
        return;
    auto* notifications = platform::ServiceLocator::find<platform::LocalNotifications>();
    if (!notifications)
        return;
    notifications->show(notificationIdFor(message), message.notification->title.value_or(QString()),
                        message.notification->body.value_or(QString()), QString());
}

QCoro::Task<> PushMessagingSetup::_saveFcmToken(std::optional<QString> token)
{
    if (!token)
        co_return;
    const QString uid = AuthProvider::signedInUid();
    // With nobody signed in the token is dropped, not kept for a later sign-in.
    if (uid.isEmpty())
        co_return;
    try {
        // GCC 12 cannot keep a QStringLiteral temporary alive across co_await,
        // so the path and data are built before the await.
        const QString path = QStringLiteral("users/%1/perfil/data").arg(uid);
        const QVariantMap data{{QStringLiteral("fcmToken"), *token}};
        // Merging leaves the profile's other fields in place; a plain set would replace the
        // document.
        co_await cloud::Database::instance().doc(path).set(data, cloud::SetOptions::merge());
        qCInfo(lcMain) << "FCM Token guardado en Firestore";
    } catch (const std::exception& e) {
        qCWarning(lcMain) << "Error guardando FCM Token" << e.what();
    }
}

// The message is taken by value so that the coroutine owns it across its waits.
QCoro::Task<> PushMessagingSetup::_firebaseMessagingBackgroundHandler(platform::RemoteMessage message)
{
    co_await cloud::Database::instance().initialize();
    qCInfo(lcMain).noquote() << "Notificación en background: " + message.messageId;
    if (!message.notification || !message.notification->hasAndroidSection)
        co_return;
    co_await platform::LocalNotifications::instance().show(notificationIdFor(message),
                                                           message.notification->title.value_or(QString()),
                                                           message.notification->body.value_or(QString()), QString());
}

QCoro::Task<> PushMessagingSetup::_setupFirebaseMessaging()
{
    QPointer<platform::PushMessaging> messaging = platform::PushMessaging::find();
    if (!messaging)
        co_return;
    const platform::NotificationAuthorization status = co_await messaging->requestPermission();
    qCInfo(lcMain).noquote() << "Permisos de notificación: " + platform::toString(status);
    // The service may have been destroyed while the permission request was pending. The answer
    // itself is only logged: a refusal does not stop the setup.
    if (!messaging)
        co_return;
    // Nothing below waits, so the plain pointer stays good to the end; a co_await added here would
    // need the QPointer checked again.
    platform::PushMessaging* service = messaging.data();

    async::reportingFailures(fetchToken());  // runs on by itself

    // With the service as context, the connections end with it. Each call of this setup adds
    // another set, so a second call would handle every message twice.
    QObject::connect(service, &platform::PushMessaging::messageReceived, service,
                     &PushMessagingSetup::handleForegroundMessage);
    QObject::connect(service, &platform::PushMessaging::messageOpenedApp, service,
                     [](const platform::RemoteMessage& message) {
                         qCInfo(lcMain).noquote() << "App abierta desde notificación: " + titleOrNull(message);
                     });
    QObject::connect(service, &platform::PushMessaging::tokenRefreshed, service, [](const QString& token) {
        qCInfo(lcMain) << "FCM Token refrescado";
        async::reportingFailures(_saveFcmToken(token));
    });
    service->setBackgroundHandler(&PushMessagingSetup::_firebaseMessagingBackgroundHandler);
}
