#include "main/bootstrap.h"
#include "main/startup_error_app.h"

#include "platform/crash/crash_reporter.h"
#include "platform/registry/service_locator.h"
#include "support/async_test.h"

#include <qcoro/qcorotimer.h>

#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace std::chrono_literals;

namespace {

QStringList* capturedLines = nullptr;

void captureStartup(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    if (capturedLines && QByteArray(context.category) == "startup")
        capturedLines->append(message);
}

class RecordingCrashReporter : public platform::CrashReporter {
public:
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
        capturedLines = &lines;
        previous = qInstallMessageHandler(captureStartup);
        QLoggingCategory::setFilterRules(QStringLiteral("startup.info=true"));
    }
    void TearDown() override
    {
        qInstallMessageHandler(previous);
        capturedLines = nullptr;
    }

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
    platform::ScopedService<platform::CrashReporter> scoped{reporter};
};

TEST_F(BootStepsTest, EveryStepLogsStartAndOkInOrder)
{
    QStringList ran;
    const StartupState state = testsupport::run(runBootSteps({step("a", &ran), step("b", &ran)}, StartupState{}));
    EXPECT_FALSE(state.error);
    EXPECT_EQ(ran, (QStringList{"a", "b"}));
    EXPECT_EQ(startsAndOks(), (QStringList{"BOOT START -> a", "BOOT OK -> a", "BOOT START -> b", "BOOT OK -> b"}));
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
    EXPECT_EQ(screen.errorText(), "falla b");
}

TEST_F(BootStepsTest, StepOverItsLimitFailsWithTimeoutMessage)
{
    QStringList ran;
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
    EXPECT_TRUE(testsupport::waitUntil([&] { return finishedLater; }, 30000));
}

TEST(StartupErrorApp, WithoutErrorShowsUnknownError)
{
    StartupErrorApp screen(StartupState{});
    EXPECT_EQ(screen.errorText(), "Error de arranque desconocido");
}

}  // namespace
