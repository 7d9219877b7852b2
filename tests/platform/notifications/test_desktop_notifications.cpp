/*
 * Tests desktop notifications in two settings: with no bus, where they are merely recorded, and
 * against a fake daemon on a private D-Bus. The caller uses its own ids, the daemon hands out
 * others, and the tests follow the mapping between them through showing, replacing and cancelling.
 * The fake daemon lives in the test process but has its own bus connection, so calls and answers
 * still pass through the bus and need the event loop.
 */
#include "platform/notifications/desktop_notifications.h"

#include "support/async_test.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>

using platform::DesktopNotifications;

namespace {

// A notification daemon on a private bus: answers Notify with its own ids and
// records what it was asked.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        uint replacesId;
        QString summary;
        QString body;
    };
    QList<Call> notifies;
    QList<uint> closed;

public slots:
    // Qt D-Bus picks the slot by its name and argument types, so the unused parameters must stay
    // for the call to be found.
    uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        Q_UNUSED(appName);
        Q_UNUSED(icon);
        Q_UNUSED(actions);
        Q_UNUSED(hints);
        Q_UNUSED(timeout);
        notifies.append({replacesId, summary, body});
        // A replaced notification keeps its id; a replacesId of 0 asks for a new one.
        return replacesId != 0 ? replacesId : ++nextId_;
    }
    void CloseNotification(uint id) { closed.append(id); }

private:
    // Incremented before use, so the first id is 101. That sets the daemon's ids well apart from
    // the callers' 1 and 2, and a mix-up shows.
    uint nextId_ = 100;
};

TEST(DesktopNotifications, WithoutABusShowingIsRecordedAndNothingFails)
{
    // No connection was ever opened under this name, so the object stands for a disconnected bus.
    DesktopNotifications notifications(QDBusConnection(QStringLiteral("kalvento-no-bus")));
    EXPECT_TRUE(testsupport::run(notifications.initialize())) << "showing is possible: it is recorded";
    testsupport::run(notifications.show(1, QStringLiteral("Jornada activa"), QStringLiteral("Llevas 1 h")));
    EXPECT_FALSE(notifications.serviceAvailable());
    testsupport::run(notifications.show(1, QStringLiteral("Jornada activa"), QStringLiteral("Llevas 2 h")));
    testsupport::run(notifications.show(7, QStringLiteral("Otra"), QStringLiteral("x")));
    ASSERT_EQ(notifications.shown().size(), 2);  // the same id replaced the first
    EXPECT_EQ(notifications.shown().at(0).body, QStringLiteral("Llevas 2 h"));
    testsupport::run(notifications.cancelAll());
    EXPECT_TRUE(notifications.shown().isEmpty());
}

// Starts a dbus-daemon for each test and registers the fake server on it. The test is skipped when
// the program is not installed.
class PrivateBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            GTEST_SKIP() << "dbus-daemon not installed";
        // The daemon prints its address on standard output, the only way the test learns it.
        // Without forking it stays the process that QProcess holds, so terminate reaches it.
        daemon_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        ASSERT_TRUE(daemon_.waitForStarted());
        ASSERT_TRUE(testsupport::waitUntil([&] { return daemon_.canReadLine(); }));
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        // Qt keeps connections by name for the whole process, so server and client need different
        // names to be separate peers on the bus.
        server_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, QStringLiteral("kv-server")));
        ASSERT_TRUE(server_->isConnected());
        // The object is exported before the service name is claimed, so whoever sees the name can
        // already call it.
        ASSERT_TRUE(server_->registerObject(QStringLiteral("/org/freedesktop/Notifications"), &fake_,
                                            QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(server_->registerService(QStringLiteral("org.freedesktop.Notifications")));
    }
    void TearDown() override
    {
        // Null when the set-up was skipped or failed before connecting.
        if (server_)
            QDBusConnection::disconnectFromBus(QStringLiteral("kv-server"));
        // Without this the next test's connectToBus would get the old connection under this name,
        // tied to a daemon that has ended.
        QDBusConnection::disconnectFromBus(QStringLiteral("kv-client"));
        if (daemon_.state() != QProcess::NotRunning) {
            daemon_.terminate();
            daemon_.waitForFinished();
        }
    }

    QProcess daemon_;
    QString address_;
    std::unique_ptr<QDBusConnection> server_;
    FakeNotificationServer fake_;
};

TEST_F(PrivateBus, SameIdReplacesOnScreenAndCancelAllClosesEach)
{
    DesktopNotifications notifications(QDBusConnection::connectToBus(address_, QStringLiteral("kv-client")));
    ASSERT_TRUE(testsupport::run(notifications.initialize()));

    testsupport::run(notifications.show(1, QStringLiteral("Jornada activa"), QStringLiteral("Llevas 1 h")));
    EXPECT_TRUE(notifications.serviceAvailable());
    testsupport::run(notifications.show(1, QStringLiteral("Jornada activa"), QStringLiteral("Llevas 2 h")));
    testsupport::run(notifications.show(2, QStringLiteral("Aviso"), QStringLiteral("x")));
    ASSERT_EQ(fake_.notifies.size(), 3);
    EXPECT_EQ(fake_.notifies[0].replacesId, 0u);
    // The caller's id 1 has been translated to the id that the first Notify returned.
    EXPECT_EQ(fake_.notifies[1].replacesId, 101u);  // the daemon's id of the first
    EXPECT_EQ(fake_.notifies[1].body, QStringLiteral("Llevas 2 h"));
    EXPECT_EQ(fake_.notifies[2].replacesId, 0u);

    testsupport::run(notifications.cancelAll());
    // Sorted because the order in which cancelAll closes notifications does not matter.
    std::sort(fake_.closed.begin(), fake_.closed.end());
    EXPECT_EQ(fake_.closed, QList<uint>({101u, 102u}));
    EXPECT_TRUE(notifications.shown().isEmpty());

    // After cancelling, id 1 starts a new notification rather than replacing.
    testsupport::run(notifications.show(1, QStringLiteral("Jornada activa"), QStringLiteral("otra vez")));
    EXPECT_EQ(fake_.notifies.last().replacesId, 0u);
}

TEST_F(PrivateBus, NotificationCancelledOrShownAgainBeforeTheDaemonAnswersDoesNotLinger)
{
    DesktopNotifications notifications(QDBusConnection::connectToBus(address_, QStringLiteral("kv-client")));
    ASSERT_TRUE(testsupport::run(notifications.initialize()));

    // The coroutine runs as far as sending Notify and then waits, so the cancel below starts
    // before the daemon's id is known.
    QCoro::Task<> pending = notifications.show(1, QStringLiteral("Jornada activa"), QStringLiteral("x"));
    testsupport::run(notifications.cancel(1));
    testsupport::run(std::move(pending));
    ASSERT_EQ(fake_.notifies.size(), 1);
    // The id arrives only with the answer to Notify, and the notification has to be closed then.
    EXPECT_EQ(fake_.closed, QList<uint>({101u}));
    EXPECT_TRUE(notifications.shown().isEmpty());

    // Two shows of one id in flight together leave one notification up.
    QCoro::Task<> first = notifications.show(2, QStringLiteral("Aviso"), QStringLiteral("1"));
    QCoro::Task<> second = notifications.show(2, QStringLiteral("Aviso"), QStringLiteral("2"));
    testsupport::run(std::move(first));
    testsupport::run(std::move(second));
    ASSERT_EQ(fake_.notifies.size(), 3);
    // Neither show knew a daemon id when it was sent, so they became 102 and 103. The first is
    // closed as superseded, and cancelAll later closes 103.
    EXPECT_EQ(fake_.closed, QList<uint>({101u, 102u}));
    testsupport::run(notifications.cancelAll());
    EXPECT_EQ(fake_.closed, QList<uint>({101u, 102u, 103u}));
}

}  // namespace

#include "test_desktop_notifications.moc"
