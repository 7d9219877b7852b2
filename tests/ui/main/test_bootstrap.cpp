/*
 * Runs start-up steps through runBootSteps and _bootstrapApp and checks which ran, what was logged
 * and what was reported. The fixture installs a message handler that collects the "startup" log
 * lines and registers a crash reporter that records instead of sending. Tests then compare three
 * traces: the labels the steps append to `ran`, the BOOT lines, and the returned StartupState.
 * Failures, time limits, steps allowed to overrun and start-ups abandoned halfway are covered this
 * way. One test holds the store's opening to destroy the providers while start-up waits on it.
 */
#include "main/bootstrap.h"
#include "main/startup_error_app.h"

#include "platform/crash/crash_reporter.h"
#include "platform/preferences/preferences_store.h"
#include "platform/registry/service_locator.h"
#include "platform/store/database.h"
#include "platform/store/sqlite_document_store.h"
#include "providers/language_provider.h"
#include "providers/skin_provider.h"
#include "providers/theme_provider.h"
#include "support/async_test.h"

#include <qcoro/qcorotimer.h>

#include <QLoggingCategory>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// Qt takes a plain function as message handler, which cannot carry the fixture with it, so the
// handler reaches the running test's lines through this pointer. It is null between tests.
QStringList* capturedLines = nullptr;

void captureStartup(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    // Messages of other categories are dropped, not passed on to the previous handler, so they do
    // not show while a test of this fixture runs.
    if (capturedLines && QByteArray(context.category) == "startup")
        capturedLines->append(message);
}

class RecordingCrashReporter : public platform::CrashReporter {
public:
    // QCoro tasks start running when called, so the report is stored by the time the call returns,
    // even before the task is awaited.
    QCoro::Task<> recordError(QString error, QString, QString reason, QStringList, bool fatal) override
    {
        reports.append({error, reason, fatal});
        co_return;
    }
    void setCustomKey(const QString&, const QString&) override {}
    void log(const QString&) override {}

    struct Report {
        QString error;
        QString reason;
        bool fatal;
    };
    QList<Report> reports;
};

class BootStepsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the handler goes in, so the first captured message already has a list to land
        // in.
        capturedLines = &lines;
        previous = qInstallMessageHandler(captureStartup);
        QLoggingCategory::setFilterRules(QStringLiteral("startup.info=true"));
    }
    void TearDown() override
    {
        // The handler is taken out before the pointer is cleared, the reverse of SetUp.
        qInstallMessageHandler(previous);
        capturedLines = nullptr;
    }

    // Builds a step with no time limit that notes its label and then, if `fail` is set, throws.
    // The label is noted first, so a failing step appears in `ran` too.
    BootStep step(const QString& label, QStringList* ran, bool fail = false)
    {
        return BootStep{label,
                        [label, ran, fail]() -> QCoro::Task<> {
                            ran->append(label);
                            if (fail)
                                throw std::runtime_error("falla " + label.toStdString());
                            co_return;
                        },
                        std::nullopt, false, {}};
    }

    // Reduces the log to lines that can be compared exactly. Whatever follows " (" is cut, since
    // the elapsed time differs from run to run, and a failure line shrinks to "BOOT FAILURE".
    // Other lines, such as BOOT STOP or a timeout message, are left out and have to be looked for
    // in `lines`.
    QStringList startsAndOks() const
    {
        QStringList out;
        for (const QString& l : lines)
            if (l.startsWith("BOOT FAILURE"))
                out << "BOOT FAILURE";
            else if (l.startsWith("BOOT START") || l.startsWith("BOOT OK"))
                out << l.section(" (", 0, 0);
        return out;
    }

    QStringList lines;
    QtMessageHandler previous = nullptr;
    std::shared_ptr<RecordingCrashReporter> reporter = std::make_shared<RecordingCrashReporter>();
    // Must stay below `reporter`: members are initialised in declaration order, and this one
    // registers that pointer.
    platform::ScopedService<platform::CrashReporter> scoped{reporter};
};

TEST_F(BootStepsTest, EveryStepLogsStartAndOkInOrder)
{
    QStringList ran;
    const StartupState state = testsupport::run(runBootSteps({step("a", &ran), step("b", &ran)}, StartupState{}));
    EXPECT_FALSE(state.error);
    EXPECT_EQ(ran, (QStringList{"a", "b"}));
    EXPECT_EQ(startsAndOks(), (QStringList{"BOOT START -> a", "BOOT OK -> a", "BOOT START -> b", "BOOT OK -> b"}));
    // Looks at the raw line, because startsAndOks() has cut off the elapsed time.
    EXPECT_TRUE(lines[1].endsWith("ms)"));
}

TEST_F(BootStepsTest, FirstFailureEndsStartUpWithFatalReport)
{
    QStringList ran;
    const StartupState state = testsupport::run(
        runBootSteps({step("a", &ran), step("b", &ran, true), step("c", &ran)}, StartupState{}));
    ASSERT_TRUE(state.error);
    EXPECT_EQ(*state.error, "falla b");
    EXPECT_EQ(ran, (QStringList{"a", "b"})) << "steps after the failing one do not run";
    EXPECT_EQ(startsAndOks(), (QStringList{"BOOT START -> a", "BOOT OK -> a", "BOOT START -> b", "BOOT FAILURE"}));
    ASSERT_EQ(reporter->reports.size(), 1);
    EXPECT_EQ(reporter->reports[0].reason, "BOOT FAILURE");
    EXPECT_TRUE(reporter->reports[0].fatal);

    StartupErrorApp screen(state);
    EXPECT_EQ(screen.titleText(), "Error al iniciar Kalvento");
    // "falla b" carries no store code, so the screen shows it unchanged.
    EXPECT_EQ(screen.errorText(), "falla b");
}

TEST_F(BootStepsTest, StepOverItsLimitFailsWithTimeoutMessage)
{
    QStringList ran;
    // The work sleeps 2 s against a limit of 20 ms, so the limit decides. The fourth value, false,
    // makes the overrun a failure, and the message is built from the step's label.
    BootStep slow{"Cloud.init", []() -> QCoro::Task<> { co_await QCoro::sleepFor(2s); }, 20ms, false, {}};
    const StartupState state = testsupport::run(runBootSteps({std::move(slow), step("next", &ran)}, StartupState{}));
    ASSERT_TRUE(state.error);
    EXPECT_EQ(*state.error, "Cloud.init superó el tiempo límite");
    EXPECT_TRUE(ran.isEmpty());
}

TEST_F(BootStepsTest, StepThatMayOverrunLogsAndGoesOnWhileItsWorkContinues)
{
    QStringList ran;
    bool finishedLater = false;
    BootStep validation{"Validate",
                        [&finishedLater]() -> QCoro::Task<> {
                            co_await QCoro::sleepFor(60ms);
                            finishedLater = true;
                        },
                        10ms, true, "Timeout validando"};
    const StartupState state =
        testsupport::run(runBootSteps({std::move(validation), step("after", &ran)}, StartupState{}));
    EXPECT_FALSE(state.error);
    EXPECT_EQ(ran, QStringList{"after"});
    EXPECT_TRUE(lines.contains("Timeout validando"));
    EXPECT_TRUE(startsAndOks().contains("BOOT OK -> Validate"));
    // Shows that the overrun work was not cancelled. The wait also keeps `finishedLater` alive
    // until that work has written to it.
    EXPECT_TRUE(testsupport::waitUntil([&] { return finishedLater; }, 30000));
}

// An in-memory store whose opening waits until the test lets it go, as a
// store opening on its own thread does on a busy machine.
class HeldOpenBackend final : public cloud::DocumentBackend {
public:
    HeldOpenBackend()
    {
        gate_.setSingleShot(true);
        // The timer has to be running before open() awaits it, since QCoro does not suspend on an
        // inactive timer. An hour is far longer than the test needs, so in practice only letOpen()
        // ends the wait.
        gate_.start(std::chrono::hours(1));
    }
    // Restarts the timer with no delay; the waiting open() resumes from the event loop, not inside
    // this call.
    void letOpen() { gate_.start(0); }

    QCoro::Task<> open() override
    {
        co_await qCoro(gate_).waitForTimeout();
        co_await inner_->open();
    }
    QCoro::Task<std::optional<cloud::StoredDocument>> getDocument(QString path) override
    {
        return inner_->getDocument(path);
    }
    QCoro::Task<QList<cloud::StoredDocument>> runQuery(cloud::QuerySpec query) override
    {
        return inner_->runQuery(query);
    }
    QCoro::Task<qint64> runCount(cloud::QuerySpec query) override { return inner_->runCount(query); }
    QCoro::Task<> commit(QList<cloud::WriteOp> writes, QList<cloud::ReadVersion> versions) override
    {
        return inner_->commit(writes, versions);
    }
    void setChangeHandler(std::function<void(const cloud::ChangeNotice&)> h) override { inner_->setChangeHandler(h); }
    void setWatchingExternalChanges(bool w) override { inner_->setWatchingExternalChanges(w); }

private:
    QTimer gate_;
    std::shared_ptr<cloud::SqliteDocumentStore> inner_ = std::make_shared<cloud::SqliteDocumentStore>(QStringLiteral(":memory:"));
};

// The window closed while start-up waited for the store: once the store
// answers, start-up ends there instead of loading into the providers that
// went with the window.
TEST_F(BootStepsTest, StartUpEndsWhenItsWindowWentWhileTheStoreOpened)
{
    auto backend = std::make_shared<HeldOpenBackend>();
    platform::ScopedService<cloud::Database> database(cloud::Database::create(backend));
    platform::MemoryPreferencesStore store;
    // The providers get no parent, so the test owns them and can delete them in the middle of
    // start-up.
    auto* language = new LanguageProvider(nullptr, &store);
    auto* theme = new ThemeProvider(nullptr, &store);
    auto* skin = new SkinProvider(nullptr, &store);
    // The task runs at once up to its first wait, the held opening, so the START line is already
    // there before anything awaits the task.
    QCoro::Task<StartupState> boot = _bootstrapApp(language, skin, theme);
    EXPECT_EQ(startsAndOks(), QStringList{"BOOT START -> CloudStore.initialize"});
    delete language;
    delete theme;
    delete skin;
    // Released only after the three deletes, so start-up resumes with its providers already gone.
    backend->letOpen();
    const StartupState state = testsupport::run(std::move(boot));
    // An early end still sets an error, so the caller cannot take it for a finished start-up, yet
    // no crash report is made. BOOT STOP names the step that was about to begin.
    EXPECT_TRUE(state.error);
    EXPECT_EQ(startsAndOks(), (QStringList{"BOOT START -> CloudStore.initialize", "BOOT OK -> CloudStore.initialize"}));
    EXPECT_TRUE(lines.contains("BOOT STOP -> CrashReporting.installHooks")) << lines.join(" | ").toStdString();
    EXPECT_TRUE(reporter->reports.isEmpty()) << "ending early is no failure to report";
}

// Whatever `abandoned` says before a step decides whether it runs.
TEST_F(BootStepsTest, AbandonedStartUpRunsNoFurtherStep)
{
    QStringList ran;
    // The condition is false before "a", when `ran` is empty, and true before "b", when it holds
    // one label.
    const StartupState state = testsupport::run(runBootSteps({step("a", &ran), step("b", &ran)}, StartupState{},
                                                             [&ran] { return ran.size() == 1; }));
    EXPECT_EQ(ran, QStringList{"a"});
    ASSERT_TRUE(state.error);
    EXPECT_EQ(startsAndOks(), (QStringList{"BOOT START -> a", "BOOT OK -> a"}));
}

TEST(StartupErrorApp, WithoutErrorShowsUnknownError)
{
    StartupErrorApp screen(StartupState{});
    EXPECT_EQ(screen.errorText(), "Error de arranque desconocido");
}

}  // namespace
