/*
 * Drives EmailService from stored company data to the mail that arrives, and checks what is sent,
 * refused, logged and left on disk. A fixture seeds an in-memory database and a fake signed-in
 * account, and its service mails through one SMTP test server shared by the suite, so messages are
 * counted from a baseline taken before each test. Tests that need a stalled transfer or a silent
 * photo host build a second service on the same database with those dependencies replaced. The
 * last test calls the HTML generator directly, without store or server.
 */
#include "async/with_timeout.h"
#include "errors/app_exception.h"
#include "platform/registry/service_locator.h"
#include "platform/store/database.h"
#include "services/reports/email_service.h"
#include "services/reports/report_email_bodies.h"
#include "session/auth_provider.h"
#include "support/async_test.h"
#include "support/fake_accounts.h"
#include "support/smtp_test_server.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>

#include <unistd.h>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

namespace {

using testsupport::SmtpTestServer;

// A mail account on this machine, for sends whose transfer the test fakes.
QCoro::Task<platform::SmtpSettings> loopbackMailSettings()
{
    // Port and certificate file keep their defaults: the fake transports that go with these
    // settings ignore them and open no connection.
    platform::SmtpSettings s;
    s.host = "127.0.0.1";
    s.account = "mailer@kalvento.test";
    s.password = "pw";
    co_return s;
}

// The seeded company c1 has four workers chosen for their differences: Ana has two days, Иван is
// active without days, the third has one day and markup in the name, and the fourth has a day but
// is inactive. A full March send therefore holds three PDFs: the summary, Ana's and the third
// worker's.
class EmailServiceTest : public ::testing::Test {
protected:
    // One server serves the whole suite, so its list of messages keeps growing from test to test;
    // sentBefore_ marks where the current test begins.
    static inline SmtpTestServer* server_ = nullptr;
    static void SetUpTestSuite()
    {
        server_ = new SmtpTestServer();
    }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }

    // db_ and accounts_ are declared ahead of the scoped services because members are initialised
    // in order of declaration, and destroyed in the reverse order.
    std::shared_ptr<cloud::Database> db_ = cloud::Database::openInMemory();
    std::shared_ptr<testsupport::FakeAccounts> accounts_ = std::make_shared<testsupport::FakeAccounts>();
    // Rights come from the store and the signed-in account, as in the program.
    platform::ScopedService<cloud::Database> scopedDb_{db_};
    platform::ScopedService<platform::AccountService> scopedAccounts_{accounts_};
    // Read when the mail settings are asked for, not when the service is built, so a test can
    // assign a wrong password after SetUp and have the next send refused.
    QString password_;
    int sentBefore_ = 0;
    std::unique_ptr<EmailService> service_;
    const PayrollPeriod march_{QDate(2025, 3, 1), QDate(2025, 3, 31), PayrollCycleConfig{}};

    // Changes the account that rights are judged by. The service's currentUid dependency is fixed
    // to admin1 in SetUp and does not follow this call.
    void signInAs(const QString& uid)
    {
        platform::AccountUser u;
        u.uid = uid;
        u.email = uid + QStringLiteral("@x.test");
        u.emailVerified = true;
        accounts_->user = u;
    }

    void SetUp() override
    {
        AuthProvider::resetForTesting();
        signInAs("admin1");
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs against
        // a server that did not start.
        ASSERT_TRUE(server_->started());
        password_ = server_->password();
        sentBefore_ = int(server_->messages().size());
        EmailService::Dependencies deps;
        deps.database = db_;
        deps.mailSettings = [this]() -> QCoro::Task<platform::SmtpSettings> {
            platform::SmtpSettings s;
            s.host = "127.0.0.1";
            s.port = server_->port();
            s.account = server_->user();
            s.password = password_;
            s.caFile = server_->caFile();
            s.timeoutSeconds = 15;
            // Given without angle brackets: the body refers to it as "cid:" plus this text, while
            // the attachment's header carries it in brackets.
            s.inlineLogoContentId = "logo-kv@kalvento.test";
            co_return s;
        };
        // A null image means no photo, so the documents are built without one and no image is
        // fetched from outside.
        deps.loadImage = [](QString) -> QCoro::Task<QImage> { co_return QImage(); };
        deps.currentUid = [] { return std::optional<QString>("admin1"); };
        service_ = std::make_unique<EmailService>(deps);

        put("empresas/c1", {{"nombre", "Norte"},
                            {"emailAdmin", "admin@norte.test"},
                            {"reportLanguage", "en"},
                            {"colorHex", "#12ab34"},
                            {"nombreAdmin", "Zoë <admin>"},
                            {"ownerUid", "admin1"}});
        worker("w1", "Ana", true);
        worker("w2", QStringLiteral("Иван"), true);
        worker("w3", QStringLiteral("<b>王</b>"), true);
        worker("w4", "Inactivo", false);
        record("r1", "w1", "2025-03-03", 8);
        record("r2", "w1", "2025-03-04", 7.5);
        record("r3", "w3", "2025-03-05", 3.2);
        record("r4", "w4", "2025-03-05", 3.2);
    }

    void TearDown() override
    {
        AuthProvider::resetForTesting();
    }

    void put(const QString& path, const QVariantMap& data)
    {
        // Runs the write to its end before returning, so a send started on the test's next line
        // finds the document stored.
        testsupport::run(db_->doc(path).set(data));
    }
    void worker(const QString& id, const QString& name, bool active)
    {
        put("empresas/c1/trabajadores/" + id, {{"nombre", name}, {"activo", active}, {"categoria", "Peón"}});
    }
    void record(const QString& id, const QString& worker, const QString& day, double hours)
    {
        // The record points to its worker through workerUid, which the seeded data fills with the
        // id in the worker's path, such as w1. The day is text in year-month-day form.
        put("empresas/c1/registros/" + id, {{"workerUid", worker},
                                            {"fecha", day},
                                            {"horaEntrada", "08:00"},
                                            {"horasReales", hours},
                                            {"estado", "aprobado"},
                                            {"entradaLatitud", 40.4},
                                            {"entradaLongitud", -3.7}});
    }
    // The server is asked for a total, not for this test's share: with 4 messages before the test
    // and 1 expected, it is asked for 5 and the first 4 are dropped. Nothing is cut from the end,
    // so a surplus message in the returned list shows in the size. Passing 0 checks that nothing
    // new has come.
    QList<QJsonObject> newMessages(int expected)
    {
        return server_->messages(sentBefore_ + expected).mid(sentBefore_);
    }
};

// A temporary folder of the test's own for the duration of a test: other
// programs running at the same time (the suite runs in parallel) make and
// remove their own send folders in the shared one.
class OwnTemporaryFolder {
public:
    // folder_ is built before this body runs, so it is created in the previous temporary folder,
    // and TMPDIR points into it afterwards.
    OwnTemporaryFolder() : previous_(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", folder_.path().toUtf8());
    }
    ~OwnTemporaryFolder()
    {
        // A null value means the variable was not set at all, which differs from set but empty, so
        // it is removed rather than written back as empty. This runs before folder_ is destroyed,
        // so TMPDIR does not name a deleted folder.
        if (previous_.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", previous_);
    }

private:
    QTemporaryDir folder_;
    QByteArray previous_;
};

// Looks in the temporary folder that TMPDIR names at the time of the call, so an
// OwnTemporaryFolder has to exist before the first listing that a test compares with.
QStringList sendFolders()
{
    return QDir(QDir::tempPath()).entryList({QStringLiteral("kalvento-send-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
}

TEST_F(EmailServiceTest, CompanyReportArrivesWithSummaryWorkersAndInlineLogo)
{
    const OwnTemporaryFolder ownTemp;
    const QStringList foldersBefore = sendFolders();
    const ReportSendOutcome outcome = testsupport::run(service_->_enviarReporteEmpresaPorPeriodo("c1", march_));
    EXPECT_EQ(outcome.kind, ReportSendOutcome::Kind::Sent);
    // The summary, Ana and the worker with markup in the name. Иван has no days and Inactivo is
    // not active, so neither gets a document.
    EXPECT_EQ(outcome.reportsSent, 3);
    EXPECT_EQ(sendFolders(), foldersBefore) << "the send's folder and its PDFs are gone once it is over";

    const QList<QJsonObject> got = newMessages(1);
    ASSERT_EQ(got.size(), 1);
    const QJsonObject m = got[0];
    EXPECT_EQ(m["rcpt_tos"].toArray(), QJsonArray{"admin@norte.test"});
    EXPECT_EQ(m["subject"].toString(), QStringLiteral("📊 Monthly report Norte - 01/03/2025 - 31/03/2025"));
    const QJsonArray parts = m["attachments"].toArray();
    QStringList names;
    for (const QJsonValue& p : parts)
        names << p.toObject()["filename"].toString();
    // The order is part of the check: logo, summary, then the workers, and the lines below rely on
    // it when they index parts. File names keep markup as typed; in the HTML it must be escaped.
    EXPECT_EQ(names, (QStringList{"kalvento_dark.png", "Resumen_Norte_2025-03-01__2025-03-31.pdf",
                                  "Kalvento_Ana_2025-03-01__2025-03-31.pdf",
                                  QStringLiteral("Kalvento_<b>王</b>_2025-03-01__2025-03-31.pdf")}));
    EXPECT_EQ(parts[0].toObject()["content_id"].toString(), "<logo-kv@kalvento.test>");
    EXPECT_EQ(parts[1].toObject()["head"].toString(), "%PDF-");
    const QString html = m["html"].toString();
    EXPECT_TRUE(html.contains("cid:logo-kv@kalvento.test"));
    EXPECT_TRUE(html.contains("Hello Zoë &lt;admin&gt;,"));
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;b&gt;王&lt;/b&gt;")));
    EXPECT_FALSE(html.contains(QStringLiteral("<b>王")));
    EXPECT_TRUE(html.contains(QStringLiteral("Иван"))) << "a worker without days still has a row";
    EXPECT_TRUE(html.contains("March 2025"));
    EXPECT_TRUE(html.contains("#12ab34"));
}

TEST_F(EmailServiceTest, NothingToSendSaysWhy)
{
    // Each step supplies what the last one lacked, so the reason moves on: without workers it is
    // no-active-workers, and with one active worker but no records it is no-worked-days.
    put("empresas/c2", {{"nombre", "Vacía"}, {"emailAdmin", "admin@vacia.test"}, {"ownerUid", "admin1"}});
    ReportSendOutcome o = testsupport::run(service_->_enviarReporteEmpresaPorPeriodo("c2", march_));
    EXPECT_EQ(o.reason, "no-active-workers");
    put("empresas/c2/trabajadores/x", {{"nombre", "X"}, {"activo", true}});
    o = testsupport::run(service_->_enviarReporteEmpresaPorPeriodo("c2", march_));
    EXPECT_EQ(o.reason, "no-worked-days");
    // c3 has no workers either, yet the reason is the address, so the address is looked at before
    // the workers.
    put("empresas/c3", {{"nombre", "Sin email"}, {"ownerUid", "admin1"}});
    o = testsupport::run(service_->_enviarReporteEmpresaPorPeriodo("c3", march_));
    EXPECT_EQ(o.reason, "no-admin-email");
    // An address that is present but not a single valid one is an error and throws, unlike a
    // missing one in this send, which is an outcome with a reason.
    put("empresas/c4", {{"nombre", "Mal"}, {"emailAdmin", "a@b.test, c@d.test"}, {"ownerUid", "admin1"}});
    EXPECT_THROW(testsupport::run(service_->_enviarReporteEmpresaPorPeriodo("c4", march_)), AppException);
    EXPECT_TRUE(newMessages(0).isEmpty());
}

TEST_F(EmailServiceTest, ManualSendAsksForRightsAndReportsItsOutcome)
{
    signInAs("intruso");  // no rights in c1
    // Caught by hand because the code inside the exception matters, not just its type. ADD_FAILURE
    // does not throw, so a send that goes through is reported and the test carries on.
    try {
        testsupport::run(service_->enviarReporteManual(3, 2025, QString("c1")));
        ADD_FAILURE() << "sent without rights";
    } catch (const AppException& e) {
        EXPECT_EQ(e.code(), "permission-denied");
    }
    EXPECT_TRUE(newMessages(0).isEmpty());

    signInAs("admin1");
    // A stale entry (c9 is gone) is skipped; c1 is sent.
    put("users/admin1/perfil/data", {{"empresasAdmin", QVariantList{"c9", "c1"}}});
    // Progress counts companies, not documents. The skipped c9 counts too, so two listed companies
    // end at (2, 2) although one mail is sent.
    QList<QPair<int, int>> progress;
    const ReportSendOutcome o =
        testsupport::run(service_->enviarReporteManual(3, 2025, std::nullopt, [&](int done, int total) {
            progress.append({done, total});
        }));
    EXPECT_EQ(o.kind, ReportSendOutcome::Kind::Sent);
    EXPECT_EQ(o.reportsSent, 3);
    EXPECT_EQ(progress.last(), qMakePair(2, 2));
    EXPECT_EQ(newMessages(1).size(), 1);
}

TEST_F(EmailServiceTest, IndividualReportAndFailedTransfer)
{
    // Gives Ana an account uid that differs from her document id w1. The send below names her by
    // that uid, so she has to be found through the field and not through the path.
    put("empresas/c1/trabajadores/w1", {{"nombre", "Ana"}, {"activo", true}, {"uid", "acc-ana"}});
    const QString sentTo = testsupport::run(service_->enviarReporteIndividual(2025, "c1", "fr", 3, "acc-ana"));
    EXPECT_EQ(sentTo, "admin@norte.test");
    const QList<QJsonObject> got = newMessages(1);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0]["rcpt_tos"].toArray(), QJsonArray{"admin@norte.test"})
        << "the company's administrator, nobody else";
    EXPECT_EQ(got[0]["subject"].toString(), QStringLiteral("📊 Monthly report - Ana - Marzo 2025"));
    EXPECT_EQ(got[0]["attachments"].toArray().last().toObject()["filename"].toString(),
              "Kalvento_Ana_2025-03-01__2025-03-31.pdf");
    EXPECT_TRUE(got[0]["html"].toString().contains("attached you will find the individual report of Ana."));

    // The address is the stored one: a stored address that is not one valid
    // address (a header smuggled in, two addresses) or none at all sends
    // nothing.
    const QVariantMap company = testsupport::run(db_->doc("empresas/c1").get()).data();
    // The invalid QVariant at the end stands for a missing field: isValid() is false and the key
    // is removed, whereas the empty string is stored as it is.
    for (const QVariant& stored :
         {QVariant("x@y.test\r\nBcc: z@w.test"), QVariant("a@b.test, c@d.test"), QVariant(""), QVariant()}) {
        // Each case starts from the company as first read, so just the address differs and no case
        // inherits the one before it.
        QVariantMap changed = company;
        if (stored.isValid())
            changed["emailAdmin"] = stored;
        else
            changed.remove("emailAdmin");
        put("empresas/c1", changed);
        EXPECT_THROW(testsupport::run(service_->enviarReporteIndividual(2025, "c1", "es", 3, "w1")), AppException)
            << stored.toString().toStdString();
    }
    // The good address goes back first, so the failure provoked below comes from the login and not
    // from the recipient.
    put("empresas/c1", company);
    // Still the single message of the first send: the four refused addresses added none.
    EXPECT_EQ(newMessages(1).size(), 1);

    // A refused login fails the automatic close and marks its run failed;
    // its folder of PDFs is gone all the same.
    const OwnTemporaryFolder ownTemp;
    const QStringList foldersBefore = sendFolders();
    password_ = "wrong";
    EXPECT_ANY_THROW(testsupport::run(service_->enviarReporteAutomaticoEmpresa("c1", march_)));
    EXPECT_EQ(sendFolders(), foldersBefore);
    // The run is stored under the first and last day of the period, joined by one underscore,
    // where the file names use two. Its error text must not repeat the password.
    const QVariantMap run =
        testsupport::run(db_->doc("empresas/c1/monthly_report_runs/2025-03-01_2025-03-31").get()).data();
    EXPECT_EQ(run["status"], "failed");
    EXPECT_FALSE(run["error"].toString().contains("wrong"));
    EXPECT_EQ(newMessages(1).size(), 1);
}

// A transfer that does not come back fails the send at its time limit; the
// transfer finishing later changes nothing.
TEST_F(EmailServiceTest, TransferThatNeverEndsFailsTheSend)
{
    // Both flags are shared with the transport by value, so they stay alive even if it outlasts
    // the test's own variables. They are atomic because the transport still runs while the test
    // goes on.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    // The transfer ends only when the test lets it, so it is certainly still
    // running when the send gives up.
    auto release = std::make_shared<std::atomic<bool>>(false);
    EmailService::Dependencies deps;
    deps.database = db_;
    deps.mailSettings = loopbackMailSettings;
    deps.transport = [finished, release](const platform::SmtpSettings&, const platform::MailMessage&) {
        // The cap ends the loop after 60 seconds even if the test never releases it, so a failure
        // cannot leave a thread polling for good.
        QDeadlineTimer cap(std::chrono::seconds(60));
        while (!release->load() && !cap.hasExpired())
            QThread::msleep(5);
        finished->store(true);
        return QStringLiteral("250 OK");
    };
    deps.loadImage = [](QString) -> QCoro::Task<QImage> { co_return QImage(); };
    // Far below the 60-second cap, so the send must give up while the transfer is still held,
    // which the check on finished confirms.
    deps.sendTimeLimit = std::chrono::milliseconds(200);
    EmailService stalled(deps);
    EXPECT_THROW(testsupport::run(stalled._enviarReporteEmpresaPorPeriodo("c1", march_)), std::exception);
    EXPECT_FALSE(finished->load()) << "the send waited for the transfer";
    release->store(true);
    // The transport notices the release at its next 5 ms poll. Waiting here lets it finish before
    // the test's objects go.
    EXPECT_TRUE(testsupport::waitUntil([&] { return finished->load(); }));
}

// A photo host: an address with "slow" in it answers only when the test lets
// it (until then its load is in flight), any other at once with a face.
struct PhotoHost {
    // One gate holds back all the slow photos, so settling it once releases them together.
    async::TaskGate slow;
    int inFlight = 0;
    // The highest value inFlight has reached; it does not go down when loads end, so it shows how
    // many overlapped.
    int mostInFlight = 0;
    int slowPending = 0;
};

// Host and address are taken by value because a coroutine keeps its parameters in its own frame,
// where they outlast the wait below; references could dangle.
QCoro::Task<QImage> photoFrom(std::shared_ptr<PhotoHost> host, QString url)
{
    ++host->inFlight;
    host->mostInFlight = std::max(host->mostInFlight, host->inFlight);
    QImage photo;
    if (url.contains(QStringLiteral("slow"))) {
        ++host->slowPending;
        // Waits for the signal's next emission, so the gate has to be settled after the loads have
        // begun to wait. The photo stays null for a slow address.
        co_await qCoro(&host->slow, &async::TaskGate::settled);
        --host->slowPending;
    } else {
        photo = QImage(32, 32, QImage::Format_RGB32);
        photo.fill(Qt::red);
    }
    --host->inFlight;
    co_return photo;
}

// A close loads its workers' photos a few at a time and waits for them all
// together no longer than its limit: a photo host that does not answer
// leaves those documents without a photo, and the report still goes.
TEST_F(EmailServiceTest, SlowPhotosLoadTogetherWithinOneLimitAndAreLeftOut)
{
    // w3 and its record come from the fixture; the other five are added below with one record
    // each, hence mid(1).
    const QStringList slowWorkers{"w3", "w5", "w6", "w7", "w8", "w9"};
    put("empresas/c1/trabajadores/w1",
        {{"nombre", "Ana"}, {"activo", true}, {"categoria", "Peón"}, {"fotoUrl", "https://fast.test/w1.png"}});
    put("empresas/c1/trabajadores/w3",
        {{"nombre", "Wang"}, {"activo", true}, {"categoria", "Peón"}, {"fotoUrl", "https://slow.test/w3.png"}});
    for (const QString& id : slowWorkers.mid(1)) {
        put("empresas/c1/trabajadores/" + id, {{"nombre", "Slow " + id},
                                               {"activo", true},
                                               {"categoria", "Peón"},
                                               {"fotoUrl", "https://slow.test/" + id + ".png"}});
        record("r-" + id, id, "2025-03-10", 6);
    }
    auto host = std::make_shared<PhotoHost>();
    EmailService::Dependencies deps;
    deps.database = db_;
    deps.mailSettings = loopbackMailSettings;
    // The send removes its own folder when it is over, so the transport copies the attachments
    // here while they still exist.
    QTemporaryDir kept;
    deps.transport = [dir = kept.path()](const platform::SmtpSettings&, const platform::MailMessage& m) {
        for (const platform::MailAttachment& a : m.attachments)
            QFile::copy(a.filePath, dir + QLatin1Char('/') + a.fileName);
        return QStringLiteral("250 OK");
    };
    deps.loadImage = [host](QString url) { return photoFrom(host, url); };
    deps.photoTimeLimit = std::chrono::milliseconds(300);
    EmailService mailer(deps);
    const ReportSendOutcome outcome = testsupport::run(mailer._enviarReporteEmpresaPorPeriodo("c1", march_));
    EXPECT_EQ(outcome.kind, ReportSendOutcome::Kind::Sent);
    // Six slow workers, Ana and the summary make 8.
    EXPECT_EQ(outcome.reportsSent, 2 + int(slowWorkers.size()));
    EXPECT_EQ(host->slowPending, int(slowWorkers.size())) << "the send waited for a slow photo";
    // Ana's photo comes back without suspending, so her load is over when its call returns. Asked
    // for before the slow ones it adds nothing to the peak, which is then exactly 6.
    EXPECT_EQ(host->mostInFlight, int(slowWorkers.size())) << "the slow photos were not asked for together";

    // Ana's document carries her photo; the others are drawn without one.
    const auto images = [&](const QString& name) {
        QProcess p;
        p.start(QStringLiteral("pdfimages"),
                {QStringLiteral("-list"),
                 kept.filePath(QStringLiteral("Kalvento_%1_2025-03-01__2025-03-31.pdf").arg(name))});
        p.waitForFinished(30000);
        return int(QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts).size());
    };
    const int withPhoto = images(QStringLiteral("Ana"));
    const int without = images(QStringLiteral("Slow w5"));
    EXPECT_GT(without, 0) << "no document";
    EXPECT_GT(withPhoto, without) << "the photo that came is missing";
    EXPECT_EQ(images(QStringLiteral("Wang")), without);

    // Released after the checks, and waited for, so that no photo coroutine is still suspended
    // when the test ends.
    host->slow.settle(nullptr);
    EXPECT_TRUE(testsupport::waitUntil([&] { return host->slowPending == 0; }));
}

// What the mailer leaves for a person running the program: its log lines
// on its channel, with their level, and whatever it writes on the standard
// output, collected while this lives.
class MailerOutput {
public:
    struct Line {
        QtMsgType type;
        QString text;
    };
    MailerOutput()
    {
        // The message handler is a plain function pointer and cannot capture this object, so it
        // finds it through current(), which is set before the handler is installed.
        current() = this;
        previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
            // Lines of other categories are dropped while this lives; they are not passed on to
            // the previous handler.
            if (current() && qstrcmp(ctx.category, "EmailService") == 0)
                current()->lines.append({type, msg});
        });
        // Empties the buffer while the output still goes to its old place; otherwise earlier text
        // would land in the file and count as printed by the mailer.
        std::fflush(stdout);
        // The descriptor itself is redirected, so writes that bypass the stdio buffer are caught
        // as well. The copy in saved_ is the way back.
        saved_ = ::dup(STDOUT_FILENO);
        file_ = std::tmpfile();
        ::dup2(::fileno(file_), STDOUT_FILENO);
    }
    ~MailerOutput()
    {
        // Does nothing if printed() has already put the output back. It has to come before the
        // file is closed, because it flushes into that file.
        restore();
        std::fclose(file_);
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }
    // What reached the standard output so far; the output goes back to the
    // terminal.
    QByteArray printed()
    {
        // Flushes pending text into the file, then ends the capture: later output is not
        // collected, though log lines still are.
        restore();
        std::rewind(file_);
        QByteArray out;
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;)
            out.append(buffer, qsizetype(n));
        return out;
    }
    QList<Line> withText(const QString& fragment) const
    {
        QList<Line> out;
        for (const Line& l : lines)
            if (l.text.contains(fragment))
                out << l;
        return out;
    }
    QList<Line> lines;

private:
    void restore()
    {
        // A negative saved_ marks the output as already put back, so printed() and the destructor
        // can both call this.
        if (saved_ < 0)
            return;
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    // Returns a reference so that the constructor and destructor can assign it. There is one slot,
    // so two of these objects must not live at the same time.
    static MailerOutput*& current()
    {
        static MailerOutput* c = nullptr;
        return c;
    }
    QtMessageHandler previous_ = nullptr;
    int saved_ = -1;
    std::FILE* file_ = nullptr;
};

// A send is said once, at info, with the recipient masked and the number of
// documents; a refused send once, as a warning that keeps the password to
// itself. Nothing of it is printed on the standard output.
TEST_F(EmailServiceTest, ASendIsLoggedOnceAtItsLevelAndNothingIsPrinted)
{
    {
        // Each half has its own block so that the first collector is gone before the second takes
        // over the handler and the output.
        MailerOutput out;
        const ReportSendOutcome outcome = testsupport::run(service_->_enviarReporteEmpresaPorPeriodo("c1", march_));
        ASSERT_EQ(outcome.kind, ReportSendOutcome::Kind::Sent);
        EXPECT_EQ(out.printed(), QByteArray());
        const QList<MailerOutput::Line> sent = out.withText(QStringLiteral("Email enviado a "));
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0].type, QtInfoMsg);
        EXPECT_TRUE(sent[0].text.contains(QStringLiteral("a***@norte.test con 3 PDFs"))) << sent[0].text.toStdString();
        for (const MailerOutput::Line& l : out.lines) {
            EXPECT_FALSE(l.text.contains(QStringLiteral("admin@norte.test"))) << l.text.toStdString();
            EXPECT_NE(l.type, QtWarningMsg) << l.text.toStdString();
            EXPECT_NE(l.type, QtDebugMsg) << l.text.toStdString();
        }
    }
    {
        MailerOutput out;
        // An unusual text, so finding it in a log line could hardly be a coincidence.
        password_ = QStringLiteral("not-the-pw-7f3");
        EXPECT_ANY_THROW(testsupport::run(service_->_enviarReporteEmpresaPorPeriodo("c1", march_)));
        EXPECT_EQ(out.printed(), QByteArray());
        QList<MailerOutput::Line> warnings;
        for (const MailerOutput::Line& l : out.lines) {
            if (l.type == QtWarningMsg)
                warnings << l;
            EXPECT_FALSE(l.text.contains(password_)) << l.text.toStdString();
        }
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_TRUE(warnings[0].text.contains(QStringLiteral("c1"))) << warnings[0].text.toStdString();
        EXPECT_TRUE(out.withText(QStringLiteral("Email enviado a ")).isEmpty());
    }
}

}  // namespace

// Names are inserted as they are, whatever they hold: a "%1" in a company's
// name is not a place for the year, and markup stays text.
TEST(ReportEmailBodiesText, NamesWithPlaceholdersAndMarkupStayAsTyped)
{
    // The three names carry %1, %2 and %3. If values were filled in one after another with
    // QString::arg, a marker inside a name already inserted would be taken for a place to fill,
    // and "Bar %1" could become "Bar 2026".
    const CompanySummaryRow row{QStringLiteral("Ana %2"), QStringLiteral("Caja"), 3, 24.0, 24.0, 0};
    const QString html = ReportEmailBodies::_generarHTMLResumen(
        QStringLiteral("Bar %1 <b>"), 3, 2026, {row}, QStringLiteral("Eva %3"), QStringLiteral("#123456"),
        QStringLiteral("es"), QStringLiteral("logo"), QDate(2026, 4, 1));
    EXPECT_TRUE(html.contains(QStringLiteral("Este es el reporte mensual de Bar %1 &lt;b&gt; correspondiente a")))
        << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral(" 2026.")));
    EXPECT_TRUE(html.contains(QStringLiteral("Hola Eva %3,")));
    EXPECT_TRUE(html.contains(QStringLiteral("Ana %2")));
    EXPECT_TRUE(html.contains(QStringLiteral("cid:logo")));
    // Looks at the whole body, so the template must not use a bare <b> tag of its own either.
    EXPECT_FALSE(html.contains(QStringLiteral("<b>")));
}
