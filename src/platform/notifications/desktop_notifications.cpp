/*
 * Shows, replaces and closes desktop notifications over D-Bus and keeps its own record of them.
 * shown_ and order_ hold the same ids, while serverIds_ maps only those ids the daemon has
 * answered for to the daemon's numbers. show() records first and then calls the daemon if
 * checkService() finds one. Each bus call suspends the coroutine, and other calls may change the
 * maps meanwhile, so they are read again afterwards.
 */
#include "platform/notifications/desktop_notifications.h"

#include "platform/registry/plugin_registry.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include <qcoro/qcorosignal.h>

#include <memory>

namespace platform {

namespace {

constexpr int kNotifyCallTimeoutMs = 3000;
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// Bus and message are taken by value to outlive the suspension. A failure or timeout comes back as
// an error message, not as an exception; the caller must check the type.
QCoro::Task<QDBusMessage> callAsync(QDBusConnection bus, QDBusMessage message)
{
    auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(message, kNotifyCallTimeoutMs));
    if (!watcher->isFinished())
        co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    co_return watcher->reply();
}

}  // namespace

DesktopNotifications::DesktopNotifications() : applicationName_(QStringLiteral("Kalvento")) {}

DesktopNotifications::DesktopNotifications(QDBusConnection bus, QString applicationName, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), applicationName_(std::move(applicationName))
{
}

QDBusConnection& DesktopNotifications::bus()
{
    if (!bus_)
        bus_ = QDBusConnection::sessionBus();
    return *bus_;
}

bool DesktopNotifications::checkService()
{
    // A negative answer is remembered too: until initialize() clears it, later notifications are
    // only recorded.
    if (checked_)
        return available_;
    checked_ = true;
    available_ = false;
    QDBusConnection& connection = bus();
    if (!connection.isConnected() || !connection.interface())
        return false;
    const QString service = QString::fromLatin1(kService);
    const bool registered = connection.interface()->isServiceRegistered(service).value();
    // A daemon that is not running but that the bus can start on demand also counts as available.
    const bool activatable =
        !registered && connection.interface()->activatableServiceNames().value().contains(service);
    available_ = registered || activatable;
    if (available_) {
        // Without this signal, a notification closed on screen would stay in shown().
        connection.connect(service, QString::fromLatin1(kPath), kInterface, QStringLiteral("NotificationClosed"), this,
                     SLOT(onNotificationClosed(uint, uint)));
    }
    return available_;
}

QCoro::Task<bool> DesktopNotifications::initialize()
{
    checked_ = false;
    co_return true;
}

QCoro::Task<> DesktopNotifications::show(int id, QString title, QString body, QString payload)
{
    // Showing a known id again keeps its place: 1, 2, then 1 again leaves the order 1, 2.
    if (!shown_.contains(id))
        order_.append(id);
    shown_.insert(id, ShownNotification{id, title, body, payload});
    if (!checkService())
        co_return;

    QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                          kInterface, QStringLiteral("Notify"));
    // Reusing the daemon's id of our earlier notification replaces it on screen.
    const uint replaces = serverIds_.value(id, 0);
    // Order and types must match the Notify call. A replaces value of 0 asks for a new
    // notification, and -1 leaves the expiry to the daemon. The payload is not sent, only
    // recorded.
    message << applicationName_ << replaces << QString() << title << body << QStringList() << QVariantMap()
            << int(-1);
    const QDBusMessage reply = co_await callAsync(bus(), message);
    if (reply.type() == QDBusMessage::ErrorMessage)
        throw std::runtime_error(QStringLiteral("Notification not shown: %1").arg(reply.errorMessage()).toStdString());
    if (reply.arguments().isEmpty())
        co_return;
    const uint serverId = reply.arguments().constFirst().toUInt();
    // The answer may come after a cancel, or after another show of this id
    // that already put its own notification up: neither may stay on screen.
    if (!shown_.contains(id)) {
        co_await closeOnServer(serverId);
        co_return;
    }
    // Looked up again after the wait. If two shows of id 7 both went out with 0 and were answered
    // 41 and 42, the second finds 41, stores 42 and closes 41. An ordinary replacement returns the
    // same number and closes nothing.
    const uint earlier = serverIds_.value(id, 0);
    serverIds_.insert(id, serverId);
    if (earlier != 0 && earlier != serverId)
        co_await closeOnServer(earlier);
}

QCoro::Task<> DesktopNotifications::closeOnServer(uint serverId)
{
    QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                          kInterface, QStringLiteral("CloseNotification"));
    message << serverId;
    // A notification the user already dismissed is gone either way.
    co_await callAsync(bus(), message);
}

QCoro::Task<> DesktopNotifications::cancel(int id)
{
    // The record goes before any wait, so a show() still waiting for its answer finds the id
    // missing and closes its own notification.
    shown_.remove(id);
    order_.removeAll(id);
    const auto it = serverIds_.find(id);
    if (it == serverIds_.end())
        co_return;
    const uint serverId = it.value();
    serverIds_.erase(it);
    if (checkService())
        co_await closeOnServer(serverId);
}

QCoro::Task<> DesktopNotifications::cancelAll()
{
    // The numbers are copied and the maps emptied before the first wait, so a notification shown
    // while the loop runs is not lost.
    const QList<uint> serverIds = serverIds_.values();
    shown_.clear();
    order_.clear();
    serverIds_.clear();
    if (!checkService())
        co_return;
    for (uint serverId : serverIds)
        co_await closeOnServer(serverId);
}

QList<ShownNotification> DesktopNotifications::shown() const
{
    QList<ShownNotification> out;
    for (int id : order_)
        out.append(shown_.value(id));
    return out;
}

void DesktopNotifications::onNotificationClosed(uint serverId, uint reason)
{
    Q_UNUSED(reason);
    // The map is keyed by our id, so the daemon's number has to be searched for; one that is not
    // stored changes nothing.
    for (auto it = serverIds_.begin(); it != serverIds_.end(); ++it) {
        if (it.value() == serverId) {
            shown_.remove(it.key());
            order_.removeAll(it.key());
            // Erased last because the lines above still read the key through the iterator.
            serverIds_.erase(it);
            return;
        }
    }
}

void registerDesktopNotifications(PluginRegistrar& registrar)
{
    registrar.provide<LocalNotifications>(std::make_shared<DesktopNotifications>());
}

}  // namespace platform
