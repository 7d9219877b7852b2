#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QObject>
#include <QProcess>
#include <QStringList>

namespace testsupport {

// fprintd's manager object, as the daemon exports it.
class FakeFprintManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.reactivated.Fprint.Manager")
public:
    using QObject::QObject;
    bool hasDevice = true;
public slots:
    QDBusObjectPath GetDefaultDevice();
};

// One fingerprint reader. The finger "presented" is decided by the test.
class FakeFprintDevice : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.reactivated.Fprint.Device")
public:
    using QObject::QObject;
    QStringList enrolled{QStringLiteral("right-index-finger")};
    QString verifyResult = QStringLiteral("verify-match");
    int claims = 0;
    int releases = 0;
    int verifyStops = 0;
public slots:
    QStringList ListEnrolledFingers(const QString& username);
    void Claim(const QString& username);
    void Release();
    void VerifyStart(const QString& fingerName);
    void VerifyStop();
signals:
    void VerifyStatus(const QString& result, bool done);
};

// A private message bus (dbus-daemon) with a fake fprintd on it.
class FakeFprintd {
public:
    FakeFprintd();
    ~FakeFprintd();
    bool started() const { return connection_.isConnected(); }
    QDBusConnection connection() const { return connection_; }
    FakeFprintManager manager;
    FakeFprintDevice device;

private:
    QProcess daemon_;
    QDBusConnection connection_{QString()};
    QString name_;
};

}  // namespace testsupport
