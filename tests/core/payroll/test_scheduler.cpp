/*
 * Runs the monthly payroll close against an in-memory database and a clock moved by hand, and
 * checks which companies get a report, for which period and with which run record. The fixture
 * gives SchedulerService its collaborators as lambdas; a test seeds companies, moves the clock,
 * calls pass() and compares sends_ with the document under monthly_report_runs. That document is
 * the shared state that tells a pass whether a period is done, held or waiting for a retry. Other
 * tests use MonthlyReportRun directly, to hold a run through a long send and to let two child
 * processes compete for one reservation.
 */
#include "models/empresa_model.h"
#include "platform/clock/clock.h"
#include "platform/registry/service_locator.h"
#include "platform/store/database.h"
#include "platform/store/timestamp.h"
#include "services/payroll/monthly_report_run.h"
#include "services/payroll/scheduler_service.h"
#include "support/async_test.h"
#include "support/fake_accounts.h"
#include "texts/app_texts.h"

#include <qcoro/qcorotimer.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Takes wall time in Madrid and returns UTC, so the tests can be written in the companies' local
// hours. Summer time is included: 1 April 2025 23:59 becomes 21:59 UTC, while 20 March 12:00
// becomes 11:00 UTC.
QDateTime madrid(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone("Europe/Madrid")).toUTC();
}

// The device of the companies' owner: the monthly close is his to run.
std::shared_ptr<testsupport::FakeAccounts> ownerSignedIn()
{
    auto accounts = std::make_shared<testsupport::FakeAccounts>();
    platform::AccountUser boss;
    boss.uid = QStringLiteral("boss");
    boss.emailVerified = true;
    accounts->user = boss;
    return accounts;
}

// Members are built from top to bottom and destroyed in reverse, so a scoped registration ends
// before the object it registers loses its fixture pointer, and scheduler_, declared last, goes
// first. Tests change admins_ and result_ after SetUp; the lambdas read them through this at call
// time.
class Scheduler : public ::testing::Test {
protected:
    std::shared_ptr<cloud::Database> db_ = cloud::Database::openInMemory();
    platform::ScopedService<cloud::Database> scopedDb_{db_};
    platform::ScopedService<platform::AccountService> scopedAccounts_{ownerSignedIn()};
    std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>(madrid(2025, 3, 20, 12, 0));
    platform::ScopedService<platform::Clock> scopedClock_{clock_};
    QStringList admins_{"c1", "c2", "c3"};
    QList<QPair<QString, QString>> sends_;  // company, period key
    // Stands for the outcome of the mail. A test replaces it to report that there was nothing to
    // send, or to throw as a failing server would.
    std::function<ReportSendOutcome(QString)> result_ = [](QString) { return ReportSendOutcome::sent(2); };
    std::unique_ptr<SchedulerService> scheduler_;

    void SetUp() override
    {
        SchedulerService::Dependencies deps;
        deps.database = db_;
        deps.signedIn = [] { return true; };
        // Reads the companies from the database on each call, so those seeded after SetUp are
        // found. An id without a document is left out, which lets a test seed just the companies
        // it needs.
        deps.companies = [this]() -> QCoro::Task<QList<EmpresaModel>> {
            QList<EmpresaModel> list;
            for (const char* id : {"c1", "c2", "c3"}) {
                const cloud::DocumentSnapshot s = co_await db_->doc(QStringLiteral("empresas/") + id).get();
                if (s.exists())
                    list.append(EmpresaModel::fromMap(s.id(), s.data()));
            }
            co_return list;
        };
        deps.mayClose = [this](QString id) -> QCoro::Task<bool> { co_return admins_.contains(id); };
        deps.send = [this](QVariantMap data, QString id, PayrollPeriod period) -> QCoro::Task<ReportSendOutcome> {
            Q_UNUSED(data);
            // Recorded before result_ runs, so an attempt that throws is counted too. The retry
            // test relies on this when it counts three sends for two failures and one success.
            sends_.append({id, period.periodKey()});
            co_return result_(id);
        };
        scheduler_ = std::make_unique<SchedulerService>(deps);
    }

    // The owner uid matches the account from ownerSignedIn. An empty email leaves emailAdmin out
    // of the document altogether instead of storing an empty text.
    void company(const QString& id, QVariantMap cycle, const QString& email = "admin@example.com")
    {
        QVariantMap data{
            {"nombre", "Empresa " + id}, {"activa", true}, {"payrollCycle", cycle}, {"superAdminUid", "boss"}};
        if (!email.isEmpty())
            data["emailAdmin"] = email;
        testsupport::run(db_->doc("empresas/" + id).set(data));
    }
    static QVariantMap madridCycle(int startDay = 1, int h = 23, int m = 59)
    {
        return {{"startDay", startDay},
                {"reportHour", h},
                {"reportMinute", m},
                {"enabled", true},
                {"timezone", "Europe/Madrid"}};
    }
    // One round of the scheduler, run to its end without the timer. The time it sees is whatever
    // the test last set on clock_.
    void pass()
    {
        testsupport::run(scheduler_->_checkAndSendReport());
    }
    // The run record of one period, keyed by its first and last day. The map is empty when no run
    // was ever reserved, and tests use that to show that a company was left alone.
    QVariantMap run(const QString& company, const QString& key)
    {
        return testsupport::run(db_->doc("empresas/" + company + "/monthly_report_runs/" + key).get()).data();
    }
};

TEST_F(Scheduler, ClosesInItsMinuteAndMakesUpAMissedOne)
{
    company("c1", madridCycle());
    // With start day 1 and report time 23:59, the March period closes on 1 April at 23:59, so one
    // minute earlier nothing may go out.
    clock_->setNow(madrid(2025, 4, 1, 23, 58));
    pass();
    EXPECT_TRUE(sends_.isEmpty());

    clock_->setNow(madrid(2025, 4, 1, 23, 59));
    pass();
    ASSERT_EQ(sends_.size(), 1);
    EXPECT_EQ(sends_[0].second, "2025-03-01_2025-03-31");
    const QVariantMap r = run("c1", "2025-03-01_2025-03-31");
    EXPECT_EQ(r["status"], "completed");
    EXPECT_EQ(r["attemptCount"].toInt(), 1);
    EXPECT_EQ(r["endDay"].toInt(), 0);
    EXPECT_EQ(r["triggerSource"], "app_scheduler_local");

    // The close minute has passed and March is still the latest closed period, but its run is
    // completed, so the pass must not send it again.
    clock_->setNow(madrid(2025, 4, 2, 9, 0));
    pass();
    EXPECT_EQ(sends_.size(), 1);

    // No device ran in the close minute of May: the next pass makes it up.
    clock_->setNow(madrid(2025, 5, 3, 9, 0));
    pass();
    ASSERT_EQ(sends_.size(), 2);
    EXPECT_EQ(sends_[1].second, "2025-04-01_2025-04-30");
}

TEST_F(Scheduler, StartDay15ClosesTheMonthBefore)
{
    company("c1", madridCycle(15, 8, 0));
    // The period that ends on 14 May closes on the 15th, the first day of the next one, at the
    // configured 8:00.
    clock_->setNow(madrid(2025, 5, 15, 8, 0));
    pass();
    ASSERT_EQ(sends_.size(), 1);
    EXPECT_EQ(sends_[0].second, "2025-04-15_2025-05-14");
}

TEST_F(Scheduler, BadCompaniesAreSkippedAndTheRestGoOn)
{
    // The three companies differ in one thing each: c1 has a start day that is no number, c2 has
    // no address to send to, and c3 is complete. The faulty ones come first, so c3 is reached only
    // if they do not stop the loop.
    company("c1", {{"startDay", "uno"}, {"enabled", true}});
    company("c2", madridCycle(), "");
    company("c3", madridCycle());
    clock_->setNow(madrid(2025, 4, 2, 9, 0));
    pass();
    ASSERT_EQ(sends_.size(), 1);
    EXPECT_EQ(sends_[0].first, "c3");
    // A company without an address gets no run record at all, not a failed one.
    EXPECT_TRUE(run("c2", "2025-03-01_2025-03-31").isEmpty());
}

TEST_F(Scheduler, OnlyAnAdministratorsDeviceCloses)
{
    company("c1", madridCycle());
    // mayClose now answers false for c1, although the close is due and the company is complete.
    // Neither a send nor a run record may result.
    admins_.clear();
    clock_->setNow(madrid(2025, 4, 2, 9, 0));
    pass();
    EXPECT_TRUE(sends_.isEmpty());
    EXPECT_TRUE(run("c1", "2025-03-01_2025-03-31").isEmpty());
}

TEST_F(Scheduler, NothingToSendCompletesWithItsReason)
{
    company("c1", madridCycle());
    result_ = [](QString) {
        return ReportSendOutcome::nothing("no-active-workers", &AppTexts::motivoSinTrabajadoresActivos);
    };
    clock_->setNow(madrid(2025, 4, 2, 9, 0));
    pass();
    const QVariantMap r = run("c1", "2025-03-01_2025-03-31");
    // Having nothing to report ends the run as completed, not failed, and the reason tells it
    // apart from a run that sent something.
    EXPECT_EQ(r["status"], "completed");
    EXPECT_EQ(r["reason"], "no-active-workers");
}

TEST_F(Scheduler, FailedRunIsRetriedWithAGrowingDelay)
{
    company("c1", madridCycle());
    // The lambda holds this counter by reference and lowers it on each call: 2 and 1 throw, 0
    // sends. The third attempt is therefore the first to succeed.
    int failures = 2;
    result_ = [&failures](QString) -> ReportSendOutcome {
        if (failures-- > 0)
            throw std::runtime_error("SMTP caído");
        return ReportSendOutcome::sent(1);
    };
    const QString key = "2025-03-01_2025-03-31";
    clock_->setNow(madrid(2025, 4, 2, 9, 0));
    pass();
    EXPECT_EQ(run("c1", key)["status"], "failed");
    EXPECT_EQ(run("c1", key)["error"], "SMTP caído");
    // Kept to compare at the end: retries update the same record and must leave its creation time
    // alone.
    const QVariant created = run("c1", key)["createdAt"];

    clock_->advanceMs(30'000);  // inside the 1-minute wait
    pass();
    EXPECT_EQ(sends_.size(), 1);
    // Now 61 seconds after the first failure, past the one-minute wait, so the second attempt runs
    // and fails as well.
    clock_->advanceMs(31'000);
    pass();
    EXPECT_EQ(sends_.size(), 2);
    EXPECT_EQ(run("c1", key)["attemptCount"].toInt(), 2);
    clock_->advanceMs(90'000);  // second failure waits 2 minutes
    pass();
    EXPECT_EQ(sends_.size(), 2);
    // 90 + 31 = 121 seconds after the second failure, just past its two-minute wait.
    clock_->advanceMs(31'000);
    pass();
    ASSERT_EQ(sends_.size(), 3);
    const QVariantMap done = run("c1", key);
    EXPECT_EQ(done["status"], "completed");
    EXPECT_EQ(done["attemptCount"].toInt(), 3);
    EXPECT_EQ(done["createdAt"], created);
    // A success removes the error text left by the failed attempts.
    EXPECT_FALSE(done.contains("error"));
}

TEST_F(Scheduler, StuckProcessingRunExpires)
{
    company("c1", madridCycle());
    const QString key = "2025-03-01_2025-03-31";
    clock_->setNow(madrid(2025, 4, 2, 9, 0));
    // Plants a run as another device would leave it if it stopped in the middle of a send: in
    // progress and last touched ten minutes ago.
    testsupport::run(db_->doc("empresas/c1/monthly_report_runs/" + key)
                         .set({{"status", "processing"},
                               {"attemptCount", 1},
                               {"updatedAt", QVariant::fromValue(cloud::Timestamp::fromDateTime(
                                                 clock_->nowUtc().addSecs(-10 * 60)))}}));
    pass();
    EXPECT_TRUE(sends_.isEmpty());
    // The record is now 10 + 21 = 31 minutes old. Ten minutes still counted as held; at 31 the
    // hold has expired and the pass takes the run over.
    clock_->advanceMs(21 * 60'000);
    pass();
    ASSERT_EQ(sends_.size(), 1);
    EXPECT_EQ(run("c1", key)["status"], "completed");
}

// A close whose send outlasts the first hold (a slow photo host, a slow mail
// server) keeps its run: a second device that looks in meanwhile is refused.
TEST_F(Scheduler, ASendThatOutlastsTheHoldIsNotTakenOver)
{
    company("c1", madridCycle());
    clock_->setNow(madrid(2025, 4, 2, 9, 0));
    const PayrollPeriod march{QDate(2025, 3, 1), QDate(2025, 3, 31), PayrollCycleConfig{}};
    const QString path = "empresas/c1/monthly_report_runs/" + march.periodKey();
    MonthlyReportRun runs(db_);
    // The renewal runs on real time while the hold is judged by the manual clock. A 10 ms interval
    // lets renewals happen between the 20-minute jumps below.
    runs.setRenewInterval(std::chrono::milliseconds(10));
    std::optional<bool> secondDeviceHeld;
    MonthlyReportRun::CompanySender send = [&](QVariantMap, QString, PayrollPeriod) -> QCoro::Task<ReportSendOutcome> {
        auto db = db_;
        auto clock = clock_;
        for (int step = 0; step < 3; ++step) {
            // Three jumps of 20 minutes make an hour, longer than a hold lasts without renewal,
            // yet no single jump is long enough to let it expire.
            clock->advanceMs(20 * 60'000);
            // Until this device has renewed the hold at the new time.
            const QDateTime now = clock->nowUtc();
            // Polls the stored updatedAt until it reaches the new time, up to 3000 rounds of 10
            // ms, about 30 seconds. Jumping again before the renewal had landed would add two
            // jumps together and let the hold run out.
            for (int i = 0; i < 3000; ++i) {
                const cloud::DocumentSnapshot snap = co_await db->doc(path).get();
                const auto at = snap.data().value("updatedAt").value<cloud::Timestamp>();
                if (at.toDateTime() >= now)
                    break;
                co_await QCoro::sleepFor(std::chrono::milliseconds(10));
            }
        }
        // An hour after the reservation, another device's scheduler looks.
        MonthlyReportRun other(db);
        // A separate MonthlyReportRun on the same database shares no state in memory with the
        // first, so the refusal has to come from the stored record.
        const bool held = co_await other._reservarEnvioMensual("c1", march);
        secondDeviceHeld = held;
        co_return ReportSendOutcome::sent(1);
    };
    const auto outcome = testsupport::run(runs.enviarReporteAutomaticoEmpresa({}, "c1", march, send));
    ASSERT_TRUE(outcome.has_value());
    ASSERT_TRUE(secondDeviceHeld.has_value());
    EXPECT_FALSE(*secondDeviceHeld) << "the second device would send the close again";
    EXPECT_EQ(run("c1", march.periodKey())["status"], "completed");
    // The refused reservation must not have counted as an attempt.
    EXPECT_EQ(run("c1", march.periodKey())["attemptCount"].toInt(), 1);

    // Renewing touches only a run in progress: a completed one stays so.
    EXPECT_FALSE(testsupport::run(runs._renovarEnvioMensual("c1", march)));
    EXPECT_EQ(run("c1", march.periodKey())["status"], "completed");
}

TEST_F(Scheduler, StartingTwiceKeepsOneTimerAlignedToTheMinute)
{
    scheduler_->startScheduler();
    scheduler_->startScheduler();
    EXPECT_TRUE(scheduler_->isRunning());
    // Ticks aim 250 ms past the full minute. At 59.900 s the minute is 100 ms away, giving 350;
    // exactly on a minute the next one is taken, giving 60,000 + 250.
    EXPECT_EQ(SchedulerService::msUntilNextTick(QDateTime::fromMSecsSinceEpoch(60'000 * 5 + 59'900, QTimeZone::utc())),
              350);
    EXPECT_EQ(SchedulerService::msUntilNextTick(QDateTime::fromMSecsSinceEpoch(60'000 * 5, QTimeZone::utc())), 60'250);
}

// Two processes reserving one run: exactly one gets it.
TEST(SchedulerRunLock, TwoProcessesReserveOnce)
{
    // The children are this same executable with the variable set, so a child that got here would
    // otherwise start children of its own.
    if (qEnvironmentVariableIsSet("KV_RUN_LOCK_DB")) {
        GTEST_SKIP() << "child";
    }
    QTemporaryDir dir;
    const QString file = dir.filePath("store.sqlite");
    const QString go = dir.filePath("go");
    {
        // The company whose owner runs both children.
        auto db = cloud::Database::openFile(file);
        // The inner scope drops this handle before the children start, so they open a file that
        // already holds the company.
        testsupport::run(db->doc("empresas/c1").set({{"superAdminUid", "boss"}}));
    }
    QList<QProcess*> children;
    for (int i = 0; i < 2; ++i) {
        auto* p = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KV_RUN_LOCK_DB", file);
        env.insert("KV_RUN_LOCK_GO", go);
        p->setProcessEnvironment(env);
        p->start(QCoreApplication::applicationFilePath(), {"--gtest_filter=SchedulerRunLockChild.*"});
        ASSERT_TRUE(p->waitForStarted());
        children.append(p);
    }
    // Gives both children time to open the database and reach their wait for the go file, so that
    // they reserve at nearly the same moment.
    QThread::msleep(400);
    // Opening for writing creates the file, and its existence is the whole signal; the temporary
    // QFile closes it at the end of the statement.
    QFile(go).open(QIODevice::WriteOnly);
    QList<int> codes;
    for (QProcess* p : children) {
        ASSERT_TRUE(p->waitForFinished(30000));
        codes.append(p->exitCode());
        delete p;
    }
    // Either child may win, so the exit codes are sorted before they are compared.
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (QList<int>{0, 1})) << "one child holds the run, the other is refused";
    auto db = cloud::Database::openFile(file);
    const QVariantMap r =
        testsupport::run(db->doc("empresas/c1/monthly_report_runs/2025-03-01_2025-03-31").get()).data();
    // The winning child reserves and exits without sending, so the run stays in progress with a
    // single attempt.
    EXPECT_EQ(r["status"], "processing");
    EXPECT_EQ(r["attemptCount"].toInt(), 1);
}

// The child's half of the race. It prepares everything first, waits for the go file, reserves once
// and reports through its exit code: 0 when it holds the run, 1 when it was refused.
TEST(SchedulerRunLockChild, Reserve)
{
    const QString file = qEnvironmentVariable("KV_RUN_LOCK_DB");
    if (file.isEmpty())
        GTEST_SKIP() << "run by TwoProcessesReserveOnce";
    auto db = cloud::Database::openFile(file);
    // Done before the wait, so the time taken to open the store does not separate the two
    // reservations.
    testsupport::run(db->initialize());
    platform::ScopedService<cloud::Database> registered{db};
    platform::ScopedService<platform::AccountService> owner{ownerSignedIn()};
    testsupport::waitUntil([] { return QFile::exists(qEnvironmentVariable("KV_RUN_LOCK_GO")); }, 30000);
    MonthlyReportRun runs(db);
    const PayrollPeriod march{QDate(2025, 3, 1), QDate(2025, 3, 31), PayrollCycleConfig{}};
    const bool held = testsupport::run(runs._reservarEnvioMensual("c1", march));
    // The answer is committed; nothing of this process needs tearing down,
    // and static teardown under a live store thread is not what is tested.
    std::_Exit(held ? 0 : 1);
}

}  // namespace
