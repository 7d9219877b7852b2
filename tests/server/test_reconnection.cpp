// The pauses of the remote engine between attempts to reach the server, on
// a manual clock: a server that stays away is asked less and less often, up
// to a ceiling, and one that answered is asked again quickly after it drops.
// The connection here is a stand-in driven by each case; no time passes.
#include "platform/clock/clock.h"
#include "platform/registry/service_locator.h"
#include "platform/store/remote_document_store.h"
#include "platform/store/remote_protocol.h"
#include "platform/store/store_error.h"
#include "support/async_test.h"

#include <gtest/gtest.h>

#include <QCborMap>
#include <QCoreApplication>
#include <QTimeZone>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

using namespace cloud;

namespace {

constexpr int kFirstPauseMs = 100;
constexpr int kLastPauseMs = 1000;

// The server's side of the stand-in connections, and the one clock of the
// case: attempts are noted at its time, and a pause ends when the case moves
// it to the pause's end.
class StandInServer {
public:
    StandInServer()
        : clock_(
            std::make_shared<platform::ManualClock>(QDateTime::fromMSecsSinceEpoch(1700000000000, QTimeZone::utc()))),
          useClock_(clock_)
    {}

    RemoteDocumentStore::Options options()
    {
        RemoteDocumentStore::Options o;
        o.settings.address = QUrl(QStringLiteral("wss://stand-in.invalid:1"));
        o.firstRetryMs = kFirstPauseMs;
        o.lastRetryMs = kLastPauseMs;
        o.channelFactory = [this] { return new Channel(this); };
        o.retryPause = [this](int ms, std::function<void()> due) { pause_ = Pause{nowMs() + ms, std::move(due)}; };
        return o;
    }

    qint64 nowMs() const
    {
        return clock_->nowUtc().toMSecsSinceEpoch();
    }
    const std::vector<qint64>& attempts() const
    {
        return attempts_;
    }
    bool pauseUnderWay() const
    {
        return pause_.has_value();
    }

    // Moves the clock to the end of the pause under way and lets it end.
    void endPause()
    {
        ASSERT_TRUE(pause_) << "no pause under way";
        Pause p = std::move(*pause_);
        pause_.reset();
        clock_->advanceMs(p.endMs - nowMs());
        p.due();
        settle();
    }

    void waitMs(qint64 ms)
    {
        clock_->advanceMs(ms);
        settle();
    }

    // What happens to the attempt under way.
    void refuseConnection()
    {
        ASSERT_NE(channel_, nullptr) << "no attempt under way";
        channel_->onClosed(QStringLiteral("connection refused"));
        settle();
    }
    void acceptConnection()
    {
        ASSERT_NE(channel_, nullptr) << "no attempt under way";
        channel_->onConnected();
        settle();
    }
    // Answers the access key the client presented (accepted or not); a
    // refusal closes the connection, as the server does.
    void answerKey(bool accepted)
    {
        ASSERT_NE(channel_, nullptr);
        ASSERT_GT(helloId_, 0) << "the client presented no key";
        QCborMap reply;
        reply.insert(QLatin1StringView("id"), helloId_);
        if (accepted) {
            QCborMap result;
            result.insert(QLatin1StringView("seq"), 0);
            reply.insert(QLatin1StringView("result"), result);
        } else {
            QCborMap error;
            error.insert(QLatin1StringView("code"), QStringLiteral("unauthenticated"));
            error.insert(QLatin1StringView("message"), QStringLiteral("Clave de acceso no válida"));
            reply.insert(QLatin1StringView("error"), error);
        }
        helloId_ = 0;
        Channel* channel = channel_;
        channel->onMessage(remote::encodeMessage(reply));
        settle();
        if (!accepted && channel_ == channel)
            refuseConnection();
    }
    void dropConnection()
    {
        refuseConnection();
    }

    // Lets the coroutines resumed from the event loop run; no time passes.
    static void settle()
    {
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }

private:
    class Channel final : public RemoteChannel {
    public:
        explicit Channel(StandInServer* server) : server_(server) {}
        ~Channel() override
        {
            if (server_->channel_ == this)
                server_->channel_ = nullptr;
        }
        void open(const QUrl&, const QByteArray&) override
        {
            server_->attempts_.push_back(server_->nowMs());
            server_->channel_ = this;
            server_->helloId_ = 0;
        }
        void send(const QByteArray& message) override
        {
            const QCborMap m = remote::decodeMessage(message);
            if (m.value(QLatin1StringView("op")).toString() == QLatin1String("hello"))
                server_->helloId_ = m.value(QLatin1StringView("id")).toInteger();
        }
        void close() override
        {
            if (server_->channel_ == this)
                server_->channel_ = nullptr;
        }

    private:
        StandInServer* server_;
    };

    struct Pause {
        qint64 endMs = 0;
        std::function<void()> due;
    };

    std::shared_ptr<platform::ManualClock> clock_;
    platform::ScopedService<platform::Clock> useClock_;
    std::vector<qint64> attempts_;
    std::optional<Pause> pause_;
    Channel* channel_ = nullptr;
    qint64 helloId_ = 0;
};

// What the server does with one attempt.
enum class AttemptOutcome {
    Refused,  // nothing listens
    KeyRefused,  // the connection is made, the access key refused
    DroppedBeforeAnswer,  // the connection is made and drops before any answer
    ServedThenDropped,  // the server answers, works a while, then drops
};

struct PauseCase {
    const char* name;
    std::vector<AttemptOutcome> outcomes;
    // The pause meant after each outcome; the one taken may be up to a
    // quarter shorter or longer.
    std::vector<int> pausesMs;
};

void PrintTo(const PauseCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReconnectionPauses : public ::testing::TestWithParam<PauseCase> {};

TEST_P(ReconnectionPauses, FollowWhatTheServerDid)
{
    const PauseCase& c = GetParam();
    ASSERT_EQ(c.outcomes.size(), c.pausesMs.size());
    StandInServer server;
    RemoteDocumentStore store(server.options());
    testsupport::run(store.open());
    ASSERT_EQ(server.attempts().size(), 1u) << "open() starts to connect at once";

    for (size_t i = 0; i < c.outcomes.size(); ++i) {
        switch (c.outcomes[i]) {
        case AttemptOutcome::Refused:
            server.refuseConnection();
            break;
        case AttemptOutcome::KeyRefused:
            server.acceptConnection();
            server.answerKey(false);
            break;
        case AttemptOutcome::DroppedBeforeAnswer:
            server.acceptConnection();
            server.dropConnection();
            break;
        case AttemptOutcome::ServedThenDropped:
            server.acceptConnection();
            server.answerKey(true);
            EXPECT_TRUE(store.reachable()) << "attempt " << i;
            EXPECT_FALSE(server.pauseUnderWay()) << "attempt " << i;
            // Working for a long while first does not change what follows.
            server.waitMs(60000);
            server.dropConnection();
            break;
        }
        if (::testing::Test::HasFatalFailure())
            return;
        EXPECT_FALSE(store.reachable()) << "after attempt " << i;
        ASSERT_TRUE(server.pauseUnderWay()) << "after attempt " << i;
        ASSERT_EQ(server.attempts().size(), i + 1) << "an attempt before the pause ended";
        const qint64 failedAt = server.nowMs();
        server.endPause();
        ASSERT_EQ(server.attempts().size(), i + 2) << "no attempt when the pause ended";
        const qint64 taken = server.attempts()[i + 1] - failedAt;
        const int meant = c.pausesMs[i];
        EXPECT_GE(taken, meant - meant / 4) << "pause after attempt " << i;
        EXPECT_LE(taken, meant + meant / 4) << "pause after attempt " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReconnectionPauses,
    ::testing::Values(
        PauseCase{"AwayGrowsToTheCeiling",
                  std::vector<AttemptOutcome>(8, AttemptOutcome::Refused),
                  {100, 200, 400, 800, 1000, 1000, 1000, 1000}},
        PauseCase{"AnAnswerStartsOver",
                  {AttemptOutcome::Refused, AttemptOutcome::Refused, AttemptOutcome::Refused, AttemptOutcome::Refused,
                   AttemptOutcome::ServedThenDropped, AttemptOutcome::Refused, AttemptOutcome::Refused},
                  {100, 200, 400, 800, 100, 200, 400}},
        PauseCase{"AnAnswerAtTheCeilingStartsOver",
                  {AttemptOutcome::Refused, AttemptOutcome::Refused, AttemptOutcome::Refused, AttemptOutcome::Refused,
                   AttemptOutcome::Refused, AttemptOutcome::Refused, AttemptOutcome::ServedThenDropped,
                   AttemptOutcome::ServedThenDropped, AttemptOutcome::Refused},
                  {100, 200, 400, 800, 1000, 1000, 100, 100, 200}},
        PauseCase{"ARefusedKeyIsNoAnswer",
                  {AttemptOutcome::KeyRefused, AttemptOutcome::KeyRefused, AttemptOutcome::KeyRefused,
                   AttemptOutcome::KeyRefused, AttemptOutcome::KeyRefused, AttemptOutcome::KeyRefused},
                  {100, 200, 400, 800, 1000, 1000}},
        PauseCase{"AConnectionWithoutAnswerIsNoAnswer",
                  {AttemptOutcome::Refused, AttemptOutcome::DroppedBeforeAnswer, AttemptOutcome::DroppedBeforeAnswer,
                   AttemptOutcome::Refused, AttemptOutcome::DroppedBeforeAnswer},
                  {100, 200, 400, 800, 1000}}),
    [](const ::testing::TestParamInfo<PauseCase>& info) { return std::string(info.param.name); });

// Devices that lost the same server come back spread over the pause, not
// all in one instant.
TEST(ReconnectionPausesAtTheCeiling, AreSpread)
{
    StandInServer server;
    RemoteDocumentStore store(server.options());
    testsupport::run(store.open());
    std::set<qint64> taken;
    for (int i = 0; i < 16; ++i) {
        server.refuseConnection();
        const qint64 failedAt = server.nowMs();
        server.endPause();
        if (i >= 5)
            taken.insert(server.attempts().back() - failedAt);
    }
    EXPECT_GT(taken.size(), 1u);
}

// While the server is away, calls fail at once and do not cut the pause
// short: a screen that asks again and again does not hammer the server.
TEST(ReconnectionWhileAway, CallsFailAtOnceWithoutAnAttempt)
{
    StandInServer server;
    RemoteDocumentStore store(server.options());
    testsupport::run(store.open());
    server.refuseConnection();
    server.endPause();
    server.refuseConnection();
    ASSERT_TRUE(server.pauseUnderWay());
    for (int i = 0; i < 5; ++i) {
        QString code;
        try {
            testsupport::run(store.getDocument(QStringLiteral("empresas/e1")));
        } catch (const StoreError& e) {
            code = e.code();
        }
        EXPECT_EQ(code, QString::fromLatin1(errc::Unavailable));
    }
    EXPECT_EQ(server.attempts().size(), 2u);
}

// The network turned back on is tried at once, and a failure then pauses
// as briefly as the first time.
TEST(ReconnectionAfterNetworkReturns, StartsOver)
{
    StandInServer server;
    RemoteDocumentStore store(server.options());
    testsupport::run(store.open());
    for (int i = 0; i < 5; ++i) {
        server.refuseConnection();
        server.endPause();
    }
    testsupport::run(store.disableNetwork());
    server.waitMs(30000);
    EXPECT_EQ(server.attempts().size(), 6u) << "no attempt while the network is off";
    testsupport::run(store.enableNetwork());
    ASSERT_EQ(server.attempts().size(), 7u);
    EXPECT_EQ(server.attempts().back(), server.nowMs());
    server.refuseConnection();
    const qint64 failedAt = server.nowMs();
    server.endPause();
    const qint64 taken = server.attempts().back() - failedAt;
    EXPECT_GE(taken, kFirstPauseMs - kFirstPauseMs / 4);
    EXPECT_LE(taken, kFirstPauseMs + kFirstPauseMs / 4);
}

}  // namespace
