// From start-up on, an error escaping a view's event handler or an
// asynchronous task nobody awaits becomes a fatal crash report, and the
// program keeps running.
#include "main/kalvento_application.h"

#include "async/report_failures.h"
#include "platform/crash/crash_reporter.h"
#include "platform/registry/service_locator.h"
#include "support/async_test.h"

#include <qcoro/qcorotimer.h>

#include <QPaintEvent>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace std::chrono_literals;

namespace {

class RecordingReporter : public platform::CrashReporter {
public:
    struct Report {
        QString error;
        QString stack;
        QString reason;
        QStringList information;
        bool fatal;
    };
    QList<Report> reports;

    QCoro::Task<> recordError(QString error, QString stack, QString reason, QStringList information,
                              bool fatal) override
    {
        reports.append({error, stack, reason, information, fatal});
        co_return;
    }
    void setCustomKey(const QString&, const QString&) override {}
    void log(const QString&) override {}
};

// A view whose painting fails, as a bug in a screen would.
class BrokenView : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { throw std::runtime_error("pintura rota"); }
};

QCoro::Task<> failsLater()
{
    co_await QCoro::sleepFor(5ms);
    throw std::runtime_error("tarea sin esperar rota");
}

class CrashHooksTest : public ::testing::Test {
protected:
    void SetUp() override { KalventoApplication::setReportingEventErrors(true); }
    void TearDown() override { KalventoApplication::setReportingEventErrors(false); }

    std::shared_ptr<RecordingReporter> reporter_ = std::make_shared<RecordingReporter>();
    platform::ScopedService<platform::CrashReporter> scoped_{reporter_};
};

TEST_F(CrashHooksTest, ViewAndUnawaitedTaskErrorsAreFatalReportsAndTheProgramGoesOn)
{
    ASSERT_NE(qobject_cast<KalventoApplication*>(QCoreApplication::instance()), nullptr);

    BrokenView view;
    view.setObjectName(QStringLiteral("vistaRota"));
    view.resize(120, 80);
    view.grab();  // paints through the application's event delivery

    async::reportingFailures(failsLater());  // not awaited, as the program does
    ASSERT_TRUE(testsupport::waitUntil([&] { return reporter_->reports.size() == 2; }, 30000));

    const auto& paint = reporter_->reports[0];
    EXPECT_EQ(paint.error, "pintura rota");
    EXPECT_TRUE(paint.fatal);
    EXPECT_TRUE(paint.reason.isEmpty());
    EXPECT_TRUE(paint.information.contains("receptor: QWidget \"vistaRota\""))
        << paint.information.join(" | ").toStdString();
    EXPECT_TRUE(paint.information.contains("evento: Paint")) << paint.information.join(" | ").toStdString();
    EXPECT_FALSE(paint.stack.isEmpty());

    const auto& task = reporter_->reports[1];
    EXPECT_EQ(task.error, "tarea sin esperar rota");
    EXPECT_TRUE(task.fatal);
    EXPECT_FALSE(task.stack.isEmpty());

    // Still alive: the event loop delivers timers and other widgets paint.
    bool fired = false;
    QTimer::singleShot(1, [&] { fired = true; });
    EXPECT_TRUE(testsupport::waitUntil([&] { return fired; }, 30000));
    QWidget healthy;
    healthy.resize(40, 40);
    EXPECT_FALSE(healthy.grab().isNull());
    EXPECT_EQ(reporter_->reports.size(), 2);
}

}  // namespace
