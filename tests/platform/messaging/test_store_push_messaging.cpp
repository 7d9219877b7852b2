/*
 * Exercises push messaging carried by a database collection that serves as a shared inbox. A test
 * writes message documents addressed to a token, and the service, listening on the same in-memory
 * database, emits those bearing its own token and removes them. Delivery is asynchronous, so the
 * tests wait on conditions instead of checking at once.
 */
#include "support/async_test.h"

#include "platform/messaging/store_push_messaging.h"
#include "platform/preferences/preferences_store.h"
#include "platform/store/database.h"

#include <gtest/gtest.h>

#include <QPointer>

using platform::RemoteMessage;
using platform::StorePushMessaging;

namespace {

// GoogleTest builds a new fixture for each test, so every test starts with an empty inbox and no
// stored token.
class StorePushMessagingTest : public ::testing::Test {
protected:
    std::shared_ptr<cloud::Database> db = cloud::Database::openInMemory();
    platform::MemoryPreferencesStore preferences;

    void send(const QString& token, const QString& title)
    {
        testsupport::run(db->collection(QLatin1String(StorePushMessaging::kCollection))
                             .add({{QStringLiteral("token"), token},
                                   {QStringLiteral("notification"), QVariantMap{{QStringLiteral("title"), title}}}}));
    }

    // Counts the documents of all devices, not just this one's.
    qint64 inboxSize()
    {
        return testsupport::run(db->collection(QLatin1String(StorePushMessaging::kCollection)).count());
    }
};

TEST_F(StorePushMessagingTest, EachMessageForThisDeviceIsHandedOnOnceAndRemoved)
{
    StorePushMessaging messaging(db, &preferences);
    QStringList titles;
    QObject::connect(&messaging, &platform::PushMessaging::messageReceived,
                     [&](const RemoteMessage& m) { titles << m.notification->title.value_or(QString()); });
    const QString token = testsupport::run(messaging.getToken());
    // Asking again must not make a new token, or messages sent to the first would be lost.
    EXPECT_EQ(testsupport::run(messaging.getToken()), token);

    send(token, QStringLiteral("uno"));
    send(QStringLiteral("another-device"), QStringLiteral("ajeno"));
    // Waiting for the first message before sending the next fixes the order that the final
    // comparison expects.
    ASSERT_TRUE(testsupport::waitUntil([&] { return titles.size() == 1; }));
    send(token, QStringLiteral("dos"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return titles.size() == 2; }));
    EXPECT_EQ(titles, (QStringList{QStringLiteral("uno"), QStringLiteral("dos")}));
    // Removal may finish after the signal, hence the wait. Three were sent and two handed on, so
    // one remains.
    EXPECT_TRUE(testsupport::waitUntil([&] { return inboxSize() == 1; })) << "only the other device's message is left";
}

TEST_F(StorePushMessagingTest, HandlerThatClosesTheServiceEndsTheDelivery)
{
    // Two messages waiting before the service starts listening, so that its
    // first snapshot holds both. (Sent after it listened, the first could
    // arrive alone while the second is written, before anyone is connected.)
    const QString token = QStringLiteral("device-token");
    // Storing the token first lets messages be addressed to the service before it exists; it
    // adopts the stored one.
    preferences.setString(QLatin1String(StorePushMessaging::kTokenPreference), token);
    send(token, QStringLiteral("uno"));
    send(token, QStringLiteral("dos"));

    auto* messaging = new StorePushMessaging(db, &preferences);
    int received = 0;
    QPointer<StorePushMessaging> alive(messaging);
    // The sender is deleted inside its own signal, so the delivery loop must notice that before
    // touching a member or emitting the second message.
    QObject::connect(messaging, &platform::PushMessaging::messageReceived, [&](const RemoteMessage&) {
        ++received;
        delete messaging;  // the screen that owned it closed
    });
    ASSERT_EQ(testsupport::run(messaging->getToken()), token);
    ASSERT_TRUE(testsupport::waitUntil([&] { return received > 0; }));
    EXPECT_FALSE(alive);
    EXPECT_EQ(received, 1);
}

}  // namespace
