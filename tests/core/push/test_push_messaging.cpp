/*
 * Exercises push messaging from the stored message to the shown notification, and the device token
 * from its creation to the signed-in user's profile. The fixture registers an in-memory database,
 * preferences and a recording notifier in the service registry, where PushMessagingSetup finds
 * them; a test adds an account or a messaging service when it needs one. Token fetches and
 * deliveries finish on later turns of the event loop, so results are awaited with waitUntil. The
 * delays in PushMessagingSetup are static and shared by the tests, which put them back after
 * shortening them.
 */
#include "services/push_messaging_setup.h"

#include "logging/log_channels.h"

#include "platform/accounts/account_service.h"
#include "platform/messaging/store_push_messaging.h"
#include "platform/notifications/local_notifications.h"
#include "platform/preferences/preferences_store.h"
#include "platform/registry/service_locator.h"
#include "platform/store/database.h"
#include "support/async_test.h"

#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testsupport::run;

namespace {

// An account service with a fixed answer: the given uid is signed in for the object's whole life,
// and an empty uid means nobody is. The sign-in calls throw, so a test that reached them by
// mistake would fail.
class SignedInAs : public platform::AccountService {
public:
    explicit SignedInAs(QString uid) : uid_(std::move(uid)) {}
    std::optional<platform::AccountUser> currentUser() const override
    {
        if (uid_.isEmpty())
            return std::nullopt;
        platform::AccountUser u;
        u.uid = uid_;
        return u;
    }
    QCoro::Task<platform::UserCredential> signInWithCredential(platform::AuthCredential) override
    {
        // There is no co_await or co_return in this function, so it is no coroutine: the exception
        // leaves at the call itself and not when a task is awaited.
        throw std::runtime_error("not used");
    }
    QCoro::Task<platform::UserCredential> linkWithCredential(platform::AuthCredential) override
    {
        throw std::runtime_error("not used");
    }
    QCoro::Task<> reload() override { co_return; }
    QCoro::Task<QString> getIdToken(bool) override { co_return QString(); }
    QCoro::Task<> signOut() override { co_return; }
    void setCredentialVerifier(const QString&, std::shared_ptr<platform::CredentialVerifier>) override {}

private:
    QString uid_;
};

// Keeps each shown notification as id, title and body, in the order of the calls, so a test can
// check what the user would have seen. The fourth argument is not recorded.
class RecordingNotifications : public platform::LocalNotifications {
public:
    QCoro::Task<bool> initialize() override { co_return true; }
    QCoro::Task<> show(int id, QString title, QString body, QString) override
    {
        shown << QStringList{QString::number(id), title, body};
        co_return;
    }
    QCoro::Task<> cancel(int) override { co_return; }
    QCoro::Task<> cancelAll() override { co_return; }
    QList<QStringList> shown;
};

// Each object is declared before the registration that publishes it, so registrations end first
// when the fixture is destroyed. No account service is registered here; a test without one runs as
// a device where nobody has signed in.
class PushTest : public ::testing::Test {
protected:
    std::shared_ptr<cloud::Database> db = cloud::Database::openInMemory();
    platform::ScopedService<cloud::Database> scopedDb{db};
    std::shared_ptr<platform::MemoryPreferencesStore> prefs = std::make_shared<platform::MemoryPreferencesStore>();
    platform::ScopedService<platform::PreferencesStore> scopedPrefs{prefs};
    std::shared_ptr<RecordingNotifications> notifications = std::make_shared<RecordingNotifications>();
    platform::ScopedService<platform::LocalNotifications> scopedNotifications{notifications};
};

TEST_F(PushTest, TokenIsStableAndMessagesToItAreDeliveredOnce)
{
    platform::StorePushMessaging messaging(db, prefs.get());
    const QString token = run(messaging.getToken());
    EXPECT_EQ(token.size(), 40);
    // A second request must return the same token, otherwise messages already addressed to the
    // device would no longer match it.
    EXPECT_EQ(run(messaging.getToken()), token);

    // The spy is attached before any message is written, so an early delivery cannot be missed.
    QSignalSpy received(&messaging, &platform::PushMessaging::messageReceived);
    run(db->collection("push_messages").doc("m1").set(
        {{"token", token}, {"notification", QVariantMap{{"title", "Hola"}, {"body", "Cuerpo"}}}}));
    // Addressed to a different token: it must neither raise the signal nor be removed from the
    // collection.
    run(db->collection("push_messages").doc("m2").set({{"token", "another-device"}}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return received.count() == 1; }));
    const auto message = received.first().first().value<platform::RemoteMessage>();
    EXPECT_EQ(message.messageId, "m1");
    ASSERT_TRUE(message.notification);
    EXPECT_EQ(message.notification->title, QString("Hola"));
    // A delivered message is deleted from the store, which is what keeps it from being delivered
    // again. The deletion may come after the signal, hence the wait.
    EXPECT_TRUE(testsupport::waitUntil([&] { return !run(db->doc("push_messages/m1").get()).exists(); }));
    EXPECT_TRUE(run(db->doc("push_messages/m2").get()).exists()) << "another device's message stays";
}

TEST_F(PushTest, TokenIsStoredByMergeOnlyForASignedInAccount)
{
    run(PushMessagingSetup::_saveFcmToken(QString("tok")));  // nobody signed in: nothing
    EXPECT_FALSE(run(db->doc("users/u1/perfil/data").get()).exists());

    platform::ScopedService<platform::AccountService> account(std::make_shared<SignedInAs>("u1"));
    // The profile has a name and an old token, so the writes below can show both what they change
    // and what they leave.
    run(db->doc("users/u1/perfil/data").set({{"nombre", "Ana"}, {"fcmToken", "old"}}));
    // A missing token must not erase the stored one.
    run(PushMessagingSetup::_saveFcmToken(std::nullopt));
    EXPECT_EQ(run(db->doc("users/u1/perfil/data").get()).value("fcmToken"), QVariant("old"));
    run(PushMessagingSetup::_saveFcmToken(QString("new")));
    const auto profile = run(db->doc("users/u1/perfil/data").get());
    EXPECT_EQ(profile.value("fcmToken"), QVariant("new"));
    // The name is still there, so the token was merged into the profile and did not replace the
    // document.
    EXPECT_EQ(profile.value("nombre"), QVariant("Ana"));
}

TEST_F(PushTest, ForegroundMessageShowsANotificationOnlyWithAnAndroidSection)
{
    platform::RemoteMessage plain;
    plain.messageId = "a";
    // The first call carries no notification part, the second one without an Android section.
    // Neither may show anything.
    PushMessagingSetup::handleForegroundMessage(plain);
    plain.notification = platform::RemoteNotification{QString("T"), QString("B"), false};
    PushMessagingSetup::handleForegroundMessage(plain);
    EXPECT_TRUE(notifications->shown.isEmpty());

    // A copy of the second message that gains the Android section, and a new id so that the two
    // notification ids can be compared below.
    platform::RemoteMessage android = plain;
    android.messageId = "b";
    android.notification->hasAndroidSection = true;
    PushMessagingSetup::handleForegroundMessage(android);
    ASSERT_EQ(notifications->shown.size(), 1);
    // The first element is the notification id, skipped here because its value is derived from the
    // message and only has to differ between messages.
    EXPECT_EQ(notifications->shown[0].mid(1), (QStringList{"T", "B"}));
    EXPECT_NE(PushMessagingSetup::notificationIdFor(plain), PushMessagingSetup::notificationIdFor(android));
}

TEST_F(PushTest, SetUpFetchesTheTokenAfterItsDelayAndFollowsRefreshes)
{
    // Shortened from the 2 and 5 seconds restored at the end of the test, so the delayed fetch
    // happens almost at once.
    PushMessagingSetup::firstFetchDelay = 1ms;
    PushMessagingSetup::retryDelay = 1ms;
    auto messaging = std::make_shared<platform::StorePushMessaging>(db, prefs.get());
    platform::ScopedService<platform::PushMessaging> scopedMessaging(messaging);
    platform::ScopedService<platform::AccountService> account(std::make_shared<SignedInAs>("u1"));

    run(PushMessagingSetup::_setupFirebaseMessaging());
    const QString token = run(messaging->getToken());
    // Setup may return before the delayed fetch has run, so the profile is polled until it holds
    // the token.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return run(db->doc("users/u1/perfil/data").get()).value("fcmToken") == QVariant(token); }));

    // Setup is not called again: the new token has to reach the profile through the refresh signal
    // that it connected.
    messaging->refreshToken();
    const QString refreshed = run(messaging->getToken());
    EXPECT_NE(refreshed, token);
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return run(db->doc("users/u1/perfil/data").get()).value("fcmToken") == QVariant(refreshed); }));
    PushMessagingSetup::firstFetchDelay = 2000ms;
    PushMessagingSetup::retryDelay = 5000ms;
}

// A messaging service that cannot give a token; its first refusal asks for
// the service to be removed, as at shutdown, before the retry comes.
// Counted outside the object, so a call on a destroyed one still shows.
int g_tokenRequests = 0;

class RefusingMessaging : public platform::PushMessaging {
public:
    std::function<void()> onFirstRefusal;

    QCoro::Task<platform::NotificationAuthorization> requestPermission() override
    {
        co_return platform::NotificationAuthorization::authorized;
    }
    QCoro::Task<QString> getToken() override
    {
        // The counter rises before the test, so the callback is scheduled on the first request
        // alone. The zero timer puts it on a later turn of the event loop, after this call has
        // thrown, and the object is not destroyed inside its own method.
        if (++g_tokenRequests == 1 && onFirstRefusal)
            QTimer::singleShot(0, onFirstRefusal);
        throw std::runtime_error("sin token");
        // Never reached, but its presence makes the function a coroutine, so the exception travels
        // in the task and appears where the caller awaits it.
        co_return QString();
    }
    void setBackgroundHandler(BackgroundHandler) override {}
};

// Global because a Qt message handler is a plain function pointer and cannot capture anything.
QStringList g_mainLines;

void captureMain(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    // The category name may be null, and is compared by content because equal names need not share
    // a pointer. Lines of other categories are dropped while this handler is installed.
    if (context.category && QByteArray(context.category) == QByteArray(lcMain().categoryName()))
        g_mainLines.append(message);
}

TEST_F(PushTest, RetryAfterTheServiceIsGoneDoesNotTouchIt)
{
    PushMessagingSetup::firstFetchDelay = 1ms;
    // Long enough for the zero timer of the first refusal to remove the service before the retry
    // is due.
    PushMessagingSetup::retryDelay = 50ms;
    QLoggingCategory& category = const_cast<QLoggingCategory&>(lcMain());
    // Switches warnings on for this category whatever the logging rules say, so that they reach
    // the handler installed below.
    category.setEnabled(QtWarningMsg, true);
    g_mainLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureMain);

    g_tokenRequests = 0;
    auto messaging = std::make_shared<RefusingMessaging>();
    // Held by pointer so that the registration can be ended in the middle of the test instead of
    // at the end of the scope.
    auto scoped = std::make_unique<platform::ScopedService<platform::PushMessaging>>(messaging);
    messaging->onFirstRefusal = [&] {
        // The registry and this test each own a reference. Both must go before the destructor can
        // run, and line by line that is what happens here.
        scoped.reset();
        messaging.reset();  // the service is destroyed here
    };

    run(PushMessagingSetup::_setupFirebaseMessaging());
    // The result is kept instead of asserted at once, so the message handler and the delays are
    // put back even when the wait runs out.
    const bool finished = testsupport::waitUntil(
        [&] {
            return std::any_of(g_mainLines.begin(), g_mainLines.end(),
                               [](const QString& l) { return l.contains("Error definitivo obteniendo token FCM"); });
        },
        30000);
    qInstallMessageHandler(previous);
    PushMessagingSetup::firstFetchDelay = 2000ms;
    PushMessagingSetup::retryDelay = 5000ms;
    EXPECT_TRUE(finished);
    EXPECT_FALSE(messaging);
    // One request means that the retry noticed the service had gone and still ended with the final
    // error line awaited above.
    EXPECT_EQ(g_tokenRequests, 1) << "the retry must not ask a destroyed service";
}

}  // namespace
