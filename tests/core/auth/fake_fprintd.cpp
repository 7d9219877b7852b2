/*
 * Plays the fingerprint service on a message bus of its own, so tests can talk D-Bus without a
 * reader or the system's daemon. The constructor starts dbus-daemon, reads the address it prints,
 * connects and exports the manager and the device; the destructor takes this down again. The slots
 * answer from public fields set by the test and count the calls.
 */
#include "fake_fprintd.h"

#include <QDBusError>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>

namespace testsupport {

namespace {
const QString kDevicePath = QStringLiteral("/net/reactivated/Fprint/Device/0");
}

QDBusObjectPath FakeFprintManager::GetDefaultDevice()
{
    // After sendErrorReply Qt ignores the slot's return value, so the path returned below does not
    // reach the caller.
    if (!hasDevice)
        sendErrorReply(QStringLiteral("net.reactivated.Fprint.Error.NoSuchDevice"), QStringLiteral("No devices available"));
    return QDBusObjectPath(kDevicePath);
}

QStringList FakeFprintDevice::ListEnrolledFingers(const QString&)
{
    return enrolled;
}

void FakeFprintDevice::Claim(const QString&)
{
    ++claims;
}

void FakeFprintDevice::Release()
{
    ++releases;
}

void FakeFprintDevice::VerifyStart(const QString&)
{
    // The reader answers after the call returns, as the daemon does.
    QTimer::singleShot(0, this, [this] { emit VerifyStatus(verifyResult, true); });
}

void FakeFprintDevice::VerifyStop()
{
    ++verifyStops;
}

FakeFprintd::FakeFprintd()
{
    const QString exe = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    // Each early return leaves the connection closed, so started() is false and a test can tell
    // that there is no bus.
    if (exe.isEmpty())
        return;
    // With --nofork the daemon stays the child process that the destructor can stop; the address
    // goes to standard output, where it is read as the first line.
    daemon_.start(exe, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!daemon_.waitForStarted(30000) || !daemon_.waitForReadyRead(30000))
        return;
    const QString address = QString::fromUtf8(daemon_.readLine()).trimmed();
    // Qt keeps connections by name, so a unique one keeps two fakes in the same process apart.
    name_ = QStringLiteral("fake-fprintd-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    connection_ = QDBusConnection::connectToBus(address, name_);
    if (!connection_.isConnected())
        return;
    connection_.registerObject(QStringLiteral("/net/reactivated/Fprint/Manager"), &manager,
                               QDBusConnection::ExportAllSlots);
    connection_.registerObject(kDevicePath, &device, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
    // The name is taken last, so a client that sees the service finds both objects in place.
    connection_.registerService(QStringLiteral("net.reactivated.Fprint"));
}

FakeFprintd::~FakeFprintd()
{
    if (!name_.isEmpty())
        QDBusConnection::disconnectFromBus(name_);
    if (daemon_.state() != QProcess::NotRunning) {
        // Asks first and kills only after 3 seconds; the last wait lets the process end before its
        // QProcess is destroyed.
        daemon_.terminate();
        if (!daemon_.waitForFinished(3000))
            daemon_.kill();
        daemon_.waitForFinished(1000);
    }
}

}  // namespace testsupport
