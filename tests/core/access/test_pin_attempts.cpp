#include "access_fixture.h"

#include "errors/app_exception.h"
#include "services/pin_attempt_service.h"
#include "services/pin_hasher.h"

#include "platform/clock/clock.h"

#include <QRegularExpression>
#include <QTimeZone>

using namespace accesstest;
using Outcome = PinAttemptService::Outcome;
using std::chrono::milliseconds;

namespace {

class PinAttemptTest : public AccessTest {
protected:
    void SetUp() override
    {
        AccessTest::SetUp();
        put("empresas/E", {{"nombre", "E"}, {"superAdminUid", "boss"}});
        put("empresas/E/trabajadores/w1", {{"nombre", "Ana"}, {"activo", true}, {"pin", PinHasher::hash("2468")}});
        put("empresas/E/trabajadores/w2", {{"nombre", "Luis"}, {"activo", true}, {"pin", "1357"}});
    }

    PinAttemptService::Result check(const QString& worker, const QString& pin, const QString& device = "d1")
    {
        return run(PinAttemptService(db_, device).verificarPin("E", worker, pin));
    }

    // Fails `n` times, waiting out each delay as a patient guesser would.
    void failTimes(int n, const QString& worker = "w2", const QString& device = "d1")
    {
        for (int i = 0; i < n; ++i) {
            const auto r = check(worker, "0000", device);
            ASSERT_EQ(r.outcome, Outcome::Rejected) << i;
            clock_->advanceMs(r.retryAfter.count());
        }
    }

    std::shared_ptr<platform::ManualClock> clock_ =
        std::make_shared<platform::ManualClock>(QDateTime(QDate(2026, 3, 1), QTime(8, 0), QTimeZone::utc()));
    platform::ScopedService<platform::Clock> clockScope_{clock_};
};

TEST_F(PinAttemptTest, GrowingDelayAfterFiveFailures)
{
    const struct {
        int failures;
        qint64 delayMs;
    } delays[] = {{0, 0}, {4, 0}, {5, 1000}, {6, 2000}, {9, 16000}, {19, 300000}};
    for (const auto& d : delays)
        EXPECT_EQ(PinAttemptService::delayAfter(d.failures), milliseconds(d.delayMs)) << d.failures;

    failTimes(4);
    auto r = check("w2", "0000");
    EXPECT_EQ(r.outcome, Outcome::Rejected);
    EXPECT_EQ(r.failures, 5);
    EXPECT_EQ(r.retryAfter, milliseconds(1000));

    // Too soon: not even checked, the right PIN included.
    clock_->advanceMs(400);
    r = check("w2", "1357");
    EXPECT_EQ(r.outcome, Outcome::Throttled);
    EXPECT_EQ(r.retryAfter, milliseconds(600));

    // Another device and another worker keep their own counts.
    EXPECT_EQ(check("w2", "1357", "d2").outcome, Outcome::Accepted);
    EXPECT_EQ(check("w1", "2468").outcome, Outcome::Accepted);

    // After the wait a success clears the count.
    clock_->advanceMs(600);
    EXPECT_EQ(check("w2", "1357").outcome, Outcome::Accepted);
    r = check("w2", "0000");
    EXPECT_EQ(r.failures, 1);
    EXPECT_EQ(r.retryAfter, milliseconds(0));
}

TEST_F(PinAttemptTest, LockedOutAfterTwentyWithOneHistoryEntryUntilUnlocked)
{
    failTimes(19);
    auto r = check("w2", "0000");
    EXPECT_EQ(r.outcome, Outcome::LockedOut);
    EXPECT_EQ(r.failures, 20);
    clock_->advanceMs(24 * 3600 * 1000);
    EXPECT_EQ(check("w2", "1357").outcome, Outcome::LockedOut) << "time alone does not unlock";
    EXPECT_EQ(check("w2", "1357", "d2").outcome, Outcome::Accepted) << "per device";

    // One lockout entry (the device's count across workers has its own).
    const cloud::QuerySnapshot history =
        run(db_->collection("empresas/E/historial_admin").whereEqualTo("action", "worker_pin_locked").get());
    ASSERT_EQ(history.size(), 1);
    const QVariantMap entry = history.docs().first().data();
    EXPECT_EQ(entry.value("action").toString(), "worker_pin_locked");
    EXPECT_EQ(entry.value("details").toMap().value("workerId").toString(), "w2");
    EXPECT_TRUE(entry.value("actorUid").toString().startsWith("device:"));

    // Unlocking is for whoever edits the company's workers.
    signIn("stranger");
    EXPECT_THROW(run(PinAttemptService(db_, "d1").desbloquear("E", "w2")), AppException);
    EXPECT_EQ(check("w2", "1357").outcome, Outcome::LockedOut);
    signIn("boss");
    run(PinAttemptService(db_, "d1").desbloquear("E", "w2"));
    EXPECT_EQ(check("w2", "1357").outcome, Outcome::Accepted);
}

// Trying a few common PINs on every worker of a company: each worker's own
// count never reaches its delay, so the device's count across workers does,
// and past it the company's count across devices. Each budget holds back
// every worker's try, the right PIN included, and writes one history entry.
TEST_F(PinAttemptTest, SprayingCommonPinsOverManyWorkersIsHeldBack)
{
    const QString hash = PinHasher::hash("9753");
    for (int i = 0; i < 30; ++i)
        put(QStringLiteral("empresas/E/trabajadores/s%1").arg(i), {{"activo", true}, {"pin", hash}});
    const QStringList common{"1234", "0000", "1111", "1212", "4321"};

    // One device, as fast as the answers allow: the first ten failures go
    // through, the eleventh try waits, and so does the right PIN of a
    // worker nobody tried yet.
    int rejected = 0;
    int held = 0;
    for (int w = 0; w < 30 && held == 0; ++w)
        for (const QString& pin : common) {
            const auto r = check(QStringLiteral("s%1").arg(w), pin);
            if (r.outcome == Outcome::Throttled) {
                ++held;
                break;
            }
            ASSERT_EQ(r.outcome, Outcome::Rejected);
            ++rejected;
        }
    EXPECT_EQ(rejected, PinAttemptService::kDeviceFreeFailures);
    auto r = check("w1", "2468");
    EXPECT_EQ(r.outcome, Outcome::Throttled) << "held back whatever the worker";
    EXPECT_EQ(r.retryAfter, milliseconds(1000));
    // Another device of the company is not held by this one's count.
    EXPECT_EQ(check("w1", "2468", "d2").outcome, Outcome::Accepted);

    // Each further failure doubles the device's wait, up to the most.
    for (int i = 0; i < 12; ++i) {
        clock_->advanceMs(r.retryAfter.count());
        r = check("s29", "0000");
        ASSERT_EQ(r.outcome, Outcome::Rejected) << i;
    }
    EXPECT_EQ(r.retryAfter, std::chrono::milliseconds(PinAttemptService::kMaxDelay));

    // Devices together: once the company's failures reach its budget, every
    // device waits, a fresh one too.
    int total = PinAttemptService::kDeviceFreeFailures + 12;
    for (int d = 3; total < PinAttemptService::kCompanyFreeFailures; ++d)
        for (int i = 0; i < 5 && total < PinAttemptService::kCompanyFreeFailures; ++i, ++total) {
            const auto f = check(QStringLiteral("s%1").arg(i), "0000", QStringLiteral("d%1").arg(d));
            ASSERT_EQ(f.outcome, Outcome::Rejected) << d << " " << i;
        }
    r = check("w1", "2468", "fresh");
    EXPECT_EQ(r.outcome, Outcome::Throttled);
    EXPECT_LE(r.retryAfter, std::chrono::milliseconds(PinAttemptService::kCompanyMaxDelay));
    clock_->advanceMs(r.retryAfter.count());
    EXPECT_EQ(check("w1", "2468", "fresh").outcome, Outcome::Accepted) << "a success is not held once the wait is over";

    // One history entry per budget, with the device as the actor.
    QStringList scopes;
    const cloud::QuerySnapshot history = run(db_->collection("empresas/E/historial_admin").get());
    for (const auto& doc : history.docs()) {
        EXPECT_EQ(doc.data().value("action").toString(), "pin_attempts_throttled");
        EXPECT_TRUE(doc.data().value("actorUid").toString().startsWith("device:"));
        scopes.append(doc.data().value("details").toMap().value("scope").toString());
    }
    scopes.sort();
    EXPECT_EQ(scopes, (QStringList{"company", "device"}));

    // An hour without failures starts both budgets again.
    clock_->advanceMs(3600 * 1000);
    EXPECT_EQ(check("s0", "0000").outcome, Outcome::Rejected);
    EXPECT_EQ(check("w1", "2468").outcome, Outcome::Accepted);
}

TEST_F(PinAttemptTest, UnknownOrInactiveWorkersAndCraftedHashesAreRejected)
{
    put("empresas/E/trabajadores/off", {{"activo", false}, {"pin", "1357"}});
    QString hostile = PinHasher::hash("2468");
    hostile.replace(QRegularExpression("\\$m=\\d+,t=\\d+,"), "$m=19456,t=9,");
    put("empresas/E/trabajadores/crafted", {{"activo", true}, {"pin", hostile}});
    for (const char* worker : {"nobody", "off", "crafted"})
        EXPECT_EQ(check(worker, worker == QLatin1String("crafted") ? "2468" : "1357").outcome, Outcome::Rejected)
            << worker;
    EXPECT_EQ(check("../x", "1357").outcome, Outcome::Rejected);
}

}  // namespace
