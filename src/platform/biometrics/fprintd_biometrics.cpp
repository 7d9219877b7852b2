/*
 * Asks fprintd over D-Bus whether there is a fingerprint reader with enrolled fingers, and runs
 * checks on it. Each question starts by finding the default device, which needs a reachable
 * service, so a missing bus, daemon or reader ends in false. A check claims the device, subscribes
 * to its status signal, starts, waits, stops and releases. The status signal arrives in a slot
 * that turns it into verifyFinished, and the suspended check resumes on that.
 */
#include "platform/biometrics/fprintd_biometrics.h"

#include "platform/registry/plugin_registry.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>

#include <qcoro/qcorosignal.h>

#include <memory>

Q_LOGGING_CATEGORY(lcBiometrics, "platform.biometrics")

namespace platform {

namespace {

const QString kManagerPath = QStringLiteral("/net/reactivated/Fprint/Manager");
const QString kManagerInterface = QStringLiteral("net.reactivated.Fprint.Manager");
const QString kDeviceInterface = QStringLiteral("net.reactivated.Fprint.Device");
const QString kGetDefaultDevice = QStringLiteral("GetDefaultDevice");
const QString kListEnrolledFingers = QStringLiteral("ListEnrolledFingers");
const QString kClaim = QStringLiteral("Claim");
const QString kRelease = QStringLiteral("Release");
const QString kVerifyStart = QStringLiteral("VerifyStart");
const QString kVerifyStop = QStringLiteral("VerifyStop");
constexpr int kCallTimeoutMs = 5000;

// The empty user name stands for the user running this program.
QVariantList currentUserArgs()
{
    return QVariantList{QVariant(QString())};
}

// One D-Bus call awaited on the event loop; the reply message, or an error
// message when the call failed.
QCoro::Task<QDBusMessage> call(QDBusConnection bus, QString service, QString path, QString interface, QString method,
                               QVariantList args = {})
{
    QDBusMessage msg = QDBusMessage::createMethodCall(service, path, interface, method);
    msg.setArguments(args);
    // Held in the coroutine's frame, so the watcher outlives the suspension and its reply can
    // still be read afterwards.
    auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(msg, kCallTimeoutMs));
    // A call that has already ended, as one may on a dead connection, is answered without
    // suspending.
    if (!watcher->isFinished())
        co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    co_return watcher->reply();
}

}  // namespace

FprintdBiometrics::FprintdBiometrics(std::optional<QDBusConnection> bus, QString service, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), service_(std::move(service))
{
}

QDBusConnection& FprintdBiometrics::bus() const
{
    // Joined once and then kept; bus_ is mutable so that const callers such as serviceReachable
    // can trigger this.
    if (!bus_)
        bus_ = QDBusConnection::systemBus();
    return *bus_;
}

void FprintdBiometrics::registerWith(PluginRegistrar& registrar)
{
    registrar.provide<BiometricAuthenticator>(std::make_shared<FprintdBiometrics>());
}

bool FprintdBiometrics::serviceReachable() const
{
    // The interface pointer is tested here because the lines below dereference it.
    if (!bus().isConnected() || !bus().interface())
        return false;
    if (bus().interface()->isServiceRegistered(service_))
        return true;
    // A service that D-Bus starts on demand may have no owner yet; being activatable is enough, as
    // the first call to it starts it.
    const QDBusReply<QStringList> activatable = bus().interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(service_);
}

QCoro::Task<std::optional<QString>> FprintdBiometrics::defaultDevice()
{
    if (!serviceReachable())
        co_return std::nullopt;
    const QDBusMessage reply = co_await call(bus(), service_, kManagerPath, kManagerInterface,
                                             kGetDefaultDevice);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return std::nullopt;  // "NoSuchDevice" when no reader is plugged in
    const QString path = qvariant_cast<QDBusObjectPath>(reply.arguments().first()).path();
    // "/" is a valid object path but names no reader, so it counts as no device.
    if (path.isEmpty() || path == QLatin1String("/"))
        co_return std::nullopt;
    co_return path;
}

QCoro::Task<bool> FprintdBiometrics::isDeviceSupported()
{
    const auto device = co_await defaultDevice();
    co_return device.has_value();
}

QCoro::Task<bool> FprintdBiometrics::canCheckBiometrics()
{
    const std::optional<QString> device = co_await defaultDevice();
    if (!device)
        co_return false;
    const QDBusMessage reply =
        co_await call(bus(), service_, *device, kDeviceInterface, kListEnrolledFingers, currentUserArgs());
    // An error reply and an empty list of fingers both end in false, so callers cannot tell a
    // failed query from a person who has not enrolled.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return false;
    co_return !reply.arguments().first().toStringList().isEmpty();
}

void FprintdBiometrics::onVerifyStatus(const QString& result, bool done)
{
    // A match ends the check whatever done says. A result such as "verify-retry-scan" with done
    // false emits nothing, so the wait goes on while the person tries again.
    if (result == QLatin1String("verify-match"))
        emit verifyFinished(true);
    else if (done)
        emit verifyFinished(false);
}

QCoro::Task<bool> FprintdBiometrics::authenticate(QString localizedReason, BiometricAuthOptions options)
{
    // fprintd has no password fallback, so every check is biometric only;
    // the reason is shown by the screen that asked.
    Q_UNUSED(options);
    qCInfo(lcBiometrics) << "fingerprint check requested:" << localizedReason;
    const std::optional<QString> device = co_await defaultDevice();
    if (!device)
        co_return false;
    // The claim reserves the reader for this program. Returning early is fine up to a failed
    // claim; once it succeeds, every branch has to run on to the Release at the end.
    QDBusMessage reply = co_await call(bus(), service_, *device, kDeviceInterface, kClaim, currentUserArgs());
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qCWarning(lcBiometrics) << "fingerprint reader could not be claimed:" << reply.errorName();
        co_return false;
    }
    // Subscribed before VerifyStart, so the slot is already connected when the first status
    // arrives.
    const bool subscribed = bus().connect(service_, *device, kDeviceInterface, QStringLiteral("VerifyStatus"), this,
                                         SLOT(onVerifyStatus(QString, bool)));
    bool matched = false;
    const QVariantList anyFinger{QVariant(QStringLiteral("any"))};
    reply = co_await call(bus(), service_, *device, kDeviceInterface, kVerifyStart, anyFinger);
    if (subscribed && reply.type() == QDBusMessage::ReplyMessage) {
        // The outcome is empty when verifyTimeout_ runs out first, and that counts as no match,
        // the same as a refusal.
        const auto outcome = co_await qCoro(this, &FprintdBiometrics::verifyFinished, verifyTimeout_);
        matched = outcome.has_value() && *outcome;
        // Runs after a match, a refusal or a timeout alike, and before the release, so the reader
        // is not left scanning.
        co_await call(bus(), service_, *device, kDeviceInterface, kVerifyStop);
    } else {
        qCWarning(lcBiometrics) << "fingerprint check could not start:" << reply.errorName();
    }
    // Disconnecting takes the same service, path, interface, name and slot as the connect above;
    // otherwise the subscription would stay.
    if (subscribed)
        bus().disconnect(service_, *device, kDeviceInterface, QStringLiteral("VerifyStatus"), this,
                        SLOT(onVerifyStatus(QString, bool)));
    co_await call(bus(), service_, *device, kDeviceInterface, kRelease);
    co_return matched;
}

}  // namespace platform
