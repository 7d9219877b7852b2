// Clock events survive the program being killed at any moment, again and
// again, on one data folder. The test program starts itself again as a child
// that registers the store the way the program does, on a real data folder,
// and clocks twenty workers in and out through the home screen's controller
// as fast as it can (and, offline, queues them and then flushes the queue);
// this side kills it with SIGKILL at a random moment, hundreds of times.
// After every kill the folder is looked at as the next start and the
// operator would: a copy is opened through the program's own open path, and
// another is checked with kalvento-store; the next child then starts on the
// killed folder itself. Every event the controller acknowledged is there,
// once; no worker has two open shifts; the check says ok; no log is ever set
// aside or held back.

#include "home_fixture.h"

#include "services/home_screen_controller.h"
#include "services/registro_sync_service.h"
#include "session/auth_provider.h"

#include "platform/accounts/account_service.h"
#include "platform/connectivity/fake_connectivity.h"
#include "platform/notices/repair_notices.h"
#include "platform/preferences/preferences_store.h"
#include "platform/registry/plugin_registry.h"
#include "platform/registry/service_locator.h"
#include "platform/store/database.h"
#include "platform/store/sqlite_document_store.h"
#include "support/async_test.h"
#include "support/ids.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include <unistd.h>

namespace {

const char* const kChildFolder = "KV_KILLS_CHILD_FOLDER";
const char* const kChildMode = "KV_KILLS_CHILD_MODE";  // "clock", "queue" or "flush"
const char* const kChildOffline = "KV_KILLS_CHILD_OFFLINE";  // events clocked offline before the flush

constexpr int kWorkers = 20;
const QString kEmpresa = QStringLiteral("e1");
constexpr double kZoneLat = 40.4168, kZoneLon = -3.7038;

// Kills made while clocking, and while queueing and flushing.
// Each kill costs two starts of a program (the child's and the tool's): the
// suite's count keeps the test near a minute on two cores, and
// KALVENTO_STORE_KILLS asks for more (or fewer) in a longer run. The
// sanitized build runs every child several times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kSuiteClockKills = 40;
constexpr int kSuiteQueueKills = 20;
constexpr std::chrono::seconds kBoundPerKill{10};
#else
constexpr int kSuiteClockKills = 150;
constexpr int kSuiteQueueKills = 50;
constexpr std::chrono::seconds kBoundPerKill{2};
#endif

// KALVENTO_STORE_KILLS=N: N while clocking, a third as many while queueing.
std::optional<int> killsAsked()
{
    bool given = false;
    const int n = qEnvironmentVariableIntValue("KALVENTO_STORE_KILLS", &given);
    return given && n > 0 ? std::optional<int>(n) : std::nullopt;
}

int clockKills()
{
    return killsAsked().value_or(kSuiteClockKills);
}

int queueKills()
{
    const std::optional<int> asked = killsAsked();
    return asked ? std::max(3, *asked / 3) : kSuiteQueueKills;
}

// Far beyond what the kills take on a loaded machine: only a child that
// stops making progress meets it.
std::chrono::seconds boundFor(int kills)
{
    return kBoundPerKill * kills;
}

QString kioskWorker(int n)
{
    return QStringLiteral("w%1").arg(n);
}

QString registrosPath()
{
    return QStringLiteral("empresas/%1/registros").arg(kEmpresa);
}

// Marks the child's lines apart from what the test framework prints.
constexpr char kSaid[] = "@child ";

// One line to the parent, whole or not at all (a pipe takes short writes in
// one piece), before the next step: what was said was acknowledged.
void tellParent(const QByteArray& line)
{
    const QByteArray whole = kSaid + line + '\n';
    [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, whole.constData(), size_t(whole.size()));
}

// The child: the program's store on the data folder, and workers clocking on
// one device, each in his own PIN session, until the parent kills it.
void clockUntilKilled()
{
    const QString mode = qEnvironmentVariable(kChildMode);
    platform::PluginRegistrar registrar(QStringLiteral("SqliteDocumentStore"),
                                        platform::PluginKind::CloudDocumentDatabase);
    platform::registerSqliteDocumentStore(registrar);
    const std::shared_ptr<cloud::Database> db = cloud::Database::sharedInstance();
    try {
        testsupport::run(db->initialize());
    } catch (const std::exception& e) {
        tellParent(QByteArray("error opening: ") + e.what());
        ::_exit(2);
    }
    for (const platform::RepairNotice& notice : platform::RepairNotices::take()) {
        tellParent("notice " + QByteArray::number(int(notice.kind)) + ' ' + notice.setAsideAs.toUtf8());
        ::_exit(3);
    }
    const int offlineEvents = qEnvironmentVariableIntValue(kChildOffline);
    auto connectivity = std::make_shared<platform::FakeConnectivity>();
    connectivity->setOnline(mode == QLatin1String("clock") || offlineEvents == 0);
    platform::ScopedService<platform::AccountService> accounts(std::make_shared<hometest::FakeAccounts>());
    platform::ScopedService<platform::PreferencesStore> prefs(std::make_shared<platform::MemoryPreferencesStore>());
    HomeScreenController controller(db, connectivity);
    const platform::PositionSample here{kZoneLat, kZoneLon, 8.0, {}};

    const auto signIn = [](const QString& worker) {
        AuthProvider::workerId = worker;
        AuthProvider::empresaId = kEmpresa;
    };
    // Where each worker stands, as the controller reads it after the start.
    QHash<QString, std::optional<RegistroModel>> open;
    for (int n = 0; n < kWorkers; ++n) {
        signIn(kioskWorker(n));
        const auto active = testsupport::run(
            controller.fetchActiveRegistro(testsupport::empresaId(kEmpresa), testsupport::workerId(kioskWorker(n))));
        open.insert(kioskWorker(n), active ? std::optional<RegistroModel>(active->registro) : std::nullopt);
    }
    tellParent("ready");

    const auto clockOnce = [&] {
        const QString worker = kioskWorker(int(QRandomGenerator::global()->bounded(kWorkers)));
        signIn(worker);
        try {
            if (const std::optional<RegistroModel> registro = open.value(worker)) {
                testsupport::run(controller.registrarSalida(testsupport::empresaId(kEmpresa), false, here, *registro,
                                                            testsupport::workerId(worker)));
                tellParent("out " + worker.toUtf8() + ' ' + registro->id.toUtf8());
                open.insert(worker, std::nullopt);
            } else {
                const HomeRegistroEntradaResult entrada = testsupport::run(controller.registrarEntrada(
                    testsupport::empresaId(kEmpresa), false, here, testsupport::workerId(worker)));
                tellParent("in " + worker.toUtf8() + ' ' + entrada.registro.id.toUtf8());
                open.insert(worker, entrada.registro);
            }
        } catch (const std::exception& e) {
            tellParent(QByteArray("error clocking: ") + e.what());
            ::_exit(4);
        }
    };

    if (mode != QLatin1String("clock")) {
        for (int i = 0; i < offlineEvents; ++i)
            clockOnce();
        tellParent("flush-start");
        QElapsedTimer flushing;
        flushing.start();
        connectivity->setOnline(true);
        try {
            testsupport::run(controller.flushPendingSync());
        } catch (const std::exception& e) {
            tellParent(QByteArray("error flushing: ") + e.what());
            ::_exit(5);
        }
        tellParent("flushed " + QByteArray::number(flushing.elapsed()));
        if (mode == QLatin1String("flush")) {
            // The program's own end: everything goes into the file.
            db->terminate();
            return;
        }
    }
    for (;;)
        clockOnce();
}

// One run of the program as a child on the data folder. A timer kills it
// `delay` after it says `armOn` (at once when that is empty); a run without
// a delay ends by itself. What it acknowledged is kept apart until it ends.
class ChildProgram : public QObject {
public:
    struct Plan {
        QString mode;  // "clock", "queue" or "flush"
        int offlineEvents = 0;
        QByteArray armOn;
        std::optional<std::chrono::milliseconds> delay;
    };

    ChildProgram(const QString& folder, const Plan& plan) : plan_(plan)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildFolder), folder);
        env.insert(QStringLiteral("KALVENTO_DATA_DIR"), folder);
        env.insert(QString::fromLatin1(kChildMode), plan.mode);
        env.insert(QString::fromLatin1(kChildOffline), QString::number(plan.offlineEvents));
        process_.setProcessEnvironment(env);
        process_.setReadChannel(QProcess::StandardOutput);
        killTimer_.setSingleShot(true);
        connect(&killTimer_, &QTimer::timeout, this, [this] {
            killed = true;
            process_.kill();
        });
        connect(&process_, &QProcess::readyReadStandardOutput, this, &ChildProgram::readLines);
        connect(&process_, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
            readLines();
            killTimer_.stop();
            if (killed && status != QProcess::CrashExit)
                failures.append("the killed child ended by itself");
            if (!killed && (status != QProcess::NormalExit || code != 0))
                failures.append("the child ended with " + QByteArray::number(code) + ": "
                                + process_.readAllStandardError().right(3000));
            finished = true;
        });
        process_.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=StoreKillChild.*")});
        if (plan.delay && plan.armOn.isEmpty())
            killTimer_.start(*plan.delay);
    }

    bool finished = false;
    bool killed = false;
    bool flushStarted = false;
    bool flushed = false;
    qint64 flushMs = -1;
    QStringList in;  // clock-ins it acknowledged, by record
    QStringList out;
    QList<QByteArray> failures;

private:
    void readLines()
    {
        pending_ += process_.readAllStandardOutput();
        qsizetype end = 0;
        while ((end = pending_.indexOf('\n')) >= 0) {
            const QByteArray whole = pending_.left(end);
            pending_.remove(0, end + 1);
            if (!whole.startsWith(kSaid))
                continue;  // the test framework's own lines
            const QByteArray line = whole.mid(qsizetype(sizeof kSaid - 1));
            const QList<QByteArray> words = line.split(' ');
            if (line == "ready") {
                // the kill timer may start on it, below
            } else if (line == "flush-start") {
                flushStarted = true;
            } else if (words.value(0) == "flushed") {
                flushed = true;
                flushMs = words.value(1).toLongLong();
            } else if (words.size() == 3 && words[0] == "in") {
                in.append(QString::fromUtf8(words[2]));
            } else if (words.size() == 3 && words[0] == "out") {
                out.append(QString::fromUtf8(words[2]));
            } else {
                failures.append(line);
            }
            if (plan_.delay && !plan_.armOn.isEmpty() && words.value(0) == plan_.armOn && !killTimer_.isActive())
                killTimer_.start(*plan_.delay);
        }
    }

    Plan plan_;
    QProcess process_;
    QTimer killTimer_;
    QByteArray pending_;
};

// Runs the event loop (the children's pipes, their kill timers) until `done`.
bool runLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > limit.count())
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

QStringList setAsideLogsIn(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("kalvento.db-wal.set-aside-*")}, QDir::Files);
}

void copyDatabase(const QString& from, const QString& to)
{
    for (const QString& f : QDir(to).entryList(QDir::Files))
        QFile::remove(QDir(to).filePath(f));
    // The -shm goes too, as stale as a crash leaves it.
    for (const char* name : {"kalvento.db", "kalvento.db-wal", "kalvento.db-shm"}) {
        const QString source = QDir(from).filePath(QString::fromLatin1(name));
        if (QFile::exists(source)) {
            ASSERT_TRUE(QFile::copy(source, QDir(to).filePath(QString::fromLatin1(name)))) << name;
        }
    }
}

class StoreKills : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!qEnvironmentVariableIsEmpty(kChildFolder))
            GTEST_SKIP() << "the parent's side";
        ASSERT_TRUE(folder_.isValid() && copyForProgram_.isValid() && copyForTool_.isValid());
        platform::RepairNotices::take();
        auto db = cloud::Database::openFile(file());
        testsupport::run(db->doc(QStringLiteral("empresas/") + kEmpresa)
                             .set({{QStringLiteral("nombre"), QStringLiteral("Acme")},
                                   {QStringLiteral("latitud_centro"), kZoneLat},
                                   {QStringLiteral("longitud_centro"), kZoneLon},
                                   {QStringLiteral("radio_km"), 1.0}}));
        for (int n = 0; n < kWorkers; ++n)
            testsupport::run(db->doc(QStringLiteral("empresas/%1/trabajadores/%2").arg(kEmpresa, kioskWorker(n)))
                                 .set({{QStringLiteral("nombre"), QStringLiteral("Trabajador %1").arg(n)},
                                       {QStringLiteral("activo"), true}}));
        clock_.start();
    }
    void TearDown() override
    {
        AuthProvider::resetForTesting();
    }

    QString file() const
    {
        return folder_.filePath(QStringLiteral("kalvento.db"));
    }

    // Kills children as `plan` says until `kills` were made or the time is
    // up. While one child runs on the killed folder, the copies of what the
    // last one left are checked. Returns the kills made.
    int killRepeatedly(int kills, std::chrono::seconds budget, const std::function<ChildProgram::Plan()>& plan,
                       const std::function<void(const ChildProgram&)>& seen = {})
    {
        auto child = std::make_unique<ChildProgram>(folder_.path(), plan());
        int made = 0;
        for (;;) {
            if (!runLoopUntil([&] { return child->finished; }, std::chrono::minutes(2))) {
                ADD_FAILURE() << "a child neither ended nor was killed";
                return made;
            }
            if (!child->failures.isEmpty()) {
                ADD_FAILURE() << child->failures.join('\n').constData();
                return made;
            }
            ++made;
            if (seen)
                seen(*child);
            for (const QString& id : std::as_const(child->in))
                ack_.in.insert(id);
            for (const QString& id : std::as_const(child->out))
                ack_.out.insert(id);
            const QStringList in = child->in;
            const QStringList out = child->out;
            copyDatabase(folder_.path(), copyForTool_.path());
            copyDatabase(folder_.path(), copyForProgram_.path());
            noteCheckpoint();
            const bool more = made < kills && clock_.elapsed() < std::chrono::milliseconds(budget).count();
            child.reset();
            // The next start works on the killed folder itself.
            if (more)
                child = std::make_unique<ChildProgram>(folder_.path(), plan());
            checkCopies(made, in, out);
            if (!more || HasFailure()) {
                if (child) {
                    runLoopUntil([&] { return child->finished; }, std::chrono::minutes(2));
                }
                return made;
            }
        }
    }

    // Whether the file changed since the last kill while a log is left: the
    // kill came after (or during) a checkpoint that did not empty the log.
    void noteCheckpoint()
    {
        const QFileInfo data(file());
        const QFileInfo log(file() + QStringLiteral("-wal"));
        const auto stamp = std::make_pair(data.size(), data.lastModified());
        if (log.exists() && log.size() > 0 && stamp != lastStamp_)
            ++killsAfterACheckpoint_;
        lastStamp_ = stamp;
    }

    // The killed folder as the next start meets it, on copies: the operator's
    // check on one, the program's own opening and the controller's data on
    // the other. Nothing the children acknowledged is missing.
    void checkCopies(int kill, const QStringList& inThisRun, const QStringList& outThisRun)
    {
        SCOPED_TRACE(testing::Message() << "after kill " << kill);
        QProcess tool;
        tool.start(
            QStringLiteral(KV_STORE_TOOL),
            {QStringLiteral("--db"), copyForTool_.filePath(QStringLiteral("kalvento.db")), QStringLiteral("check")});

        platform::RepairNotices::take();
        {
            auto db = cloud::Database::openFile(copyForProgram_.filePath(QStringLiteral("kalvento.db")));
            try {
                testsupport::run(db->initialize());
                EXPECT_FALSE(platform::RepairNotices::pending());
                checkContent(*db, inThisRun, outThisRun);
            } catch (const std::exception& e) {
                ADD_FAILURE() << "the program's open path refused the killed folder: " << e.what();
            }
        }

        EXPECT_TRUE(runLoopUntil([&] { return tool.state() == QProcess::NotRunning; }, std::chrono::minutes(2)));
        const QByteArray out = tool.readAllStandardOutput();
        const QByteArray err = tool.readAllStandardError();
        EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(tool.exitCode(), 0) << err.constData();
        EXPECT_EQ(out.trimmed(), QByteArray("ok")) << out.constData() << err.constData();
        EXPECT_TRUE(err.isEmpty()) << err.constData();
        for (const QTemporaryDir* f : {&folder_, &copyForTool_, &copyForProgram_})
            EXPECT_TRUE(setAsideLogsIn(f->path()).isEmpty()) << f->path().toStdString();
    }

    // Counts carry the events of earlier runs: one lost would leave fewer
    // records than acknowledged clock-ins, or fewer closed ones than
    // clock-outs. Each kill cuts at most one event short after its write.
    void checkContent(cloud::Database& db, const QStringList& inThisRun, const QStringList& outThisRun)
    {
        const qint64 records = testsupport::run(db.collection(registrosPath()).count());
        const cloud::QuerySnapshot open =
            testsupport::run(db.collection(registrosPath())
                                 .where(QStringLiteral("horaSalida"), QStringLiteral("=="), cloud::nullValue())
                                 .get());
        const qint64 closed = records - open.size();
        const int unacknowledged = int(records - ack_.in.size()) + int(closed - ack_.out.size());
        EXPECT_GE(records, ack_.in.size());
        EXPECT_GE(closed, ack_.out.size());
        EXPECT_GE(unacknowledged, ack_.unacknowledged) << "an acknowledged event is gone";
        EXPECT_LE(unacknowledged, ack_.unacknowledged + 1) << "more than the one event the kill cut short";
        ack_.unacknowledged = unacknowledged;

        for (const QString& id : inThisRun) {
            const cloud::DocumentSnapshot r = testsupport::run(db.doc(registrosPath() + QLatin1Char('/') + id).get());
            EXPECT_TRUE(r.exists()) << "acknowledged clock-in " << id.toStdString();
        }
        for (const QString& id : outThisRun) {
            const cloud::DocumentSnapshot r = testsupport::run(db.doc(registrosPath() + QLatin1Char('/') + id).get());
            EXPECT_TRUE(r.exists() && r.data().value(QStringLiteral("horaSalida")).typeId() == QMetaType::QString)
                << "acknowledged clock-out " << id.toStdString();
        }
        checkOpenShifts(db, open.docs());
        if (queueing_)
            checkQueue(db);
    }

    // One open record per worker at most, and each one's marker names it.
    void checkOpenShifts(cloud::Database& db, const QList<cloud::DocumentSnapshot>& openRecords)
    {
        QHash<QString, QString> openByWorker;
        for (const cloud::DocumentSnapshot& r : openRecords) {
            const QString worker = r.data().value(QStringLiteral("workerUid")).toString();
            EXPECT_FALSE(openByWorker.contains(worker)) << "two open shifts for " << worker.toStdString();
            openByWorker.insert(worker, r.id());
        }
        QHash<QString, QString> markers;
        const cloud::QuerySnapshot marked = testsupport::run(
            db.collection(QStringLiteral("empresas/%1/%2").arg(kEmpresa, HomeScreenController::kTurnosAbiertos)).get());
        for (const cloud::DocumentSnapshot& m : marked.docs())
            markers.insert(m.id(), m.data().value(QStringLiteral("registroId")).toString());
        EXPECT_EQ(markers, openByWorker);
    }

    // A record still waiting to be synchronised is in the queue.
    void checkQueue(cloud::Database& db)
    {
        QSet<QString> queued;
        const cloud::QuerySnapshot rows = testsupport::run(db.collection(RegistroSyncService::kQueueCollection).get());
        for (const cloud::DocumentSnapshot& row : rows.docs())
            queued.insert(row.data().value(QStringLiteral("registroId")).toString());
        const cloud::QuerySnapshot pending = testsupport::run(
            db.collection(registrosPath()).where(QStringLiteral("syncPendiente"), QStringLiteral("=="), true).get());
        for (const cloud::DocumentSnapshot& r : pending.docs())
            EXPECT_TRUE(queued.contains(r.id())) << "pending record " << r.id().toStdString() << " left the queue";
    }

    // The last start, not killed, ends as the program does; then every
    // record is whole: each acknowledged event with its record,
    // synchronised, nothing queued, and no log left beside the file.
    void endAndCheck()
    {
        ChildProgram last(folder_.path(), {QStringLiteral("flush"), 0, {}, std::nullopt});
        ASSERT_TRUE(runLoopUntil([&] { return last.finished; }, std::chrono::minutes(2)));
        ASSERT_TRUE(last.failures.isEmpty()) << last.failures.join('\n').constData();
        EXPECT_TRUE(last.flushed);
        EXPECT_FALSE(QFile::exists(file() + QStringLiteral("-wal")));

        auto db = cloud::Database::openFile(file());
        testsupport::run(db->initialize());
        EXPECT_FALSE(platform::RepairNotices::pending());
        QHash<QString, QVariantMap> records;
        const cloud::QuerySnapshot all = testsupport::run(db->collection(registrosPath()).get());
        for (const cloud::DocumentSnapshot& r : all.docs())
            records.insert(r.id(), r.data());
        for (const QString& id : std::as_const(ack_.in))
            EXPECT_TRUE(records.contains(id)) << "acknowledged clock-in " << id.toStdString();
        for (const QString& id : std::as_const(ack_.out))
            EXPECT_EQ(records.value(id).value(QStringLiteral("horaSalida")).typeId(), QMetaType::QString)
                << "acknowledged clock-out " << id.toStdString();
        EXPECT_LE(records.size(), ack_.in.size() + ack_.unacknowledged);
        for (auto it = records.cbegin(); it != records.cend(); ++it) {
            EXPECT_EQ(it.value().value(QStringLiteral("syncStatus")).toString(), QStringLiteral("synced"))
                << it.key().toStdString();
            EXPECT_FALSE(it.value().value(QStringLiteral("syncPendiente")).toBool()) << it.key().toStdString();
        }
        EXPECT_TRUE(testsupport::run(db->collection(RegistroSyncService::kQueueCollection).get()).isEmpty());
        EXPECT_TRUE(setAsideLogsIn(folder_.path()).isEmpty());
        const cloud::QuerySnapshot open =
            testsupport::run(db->collection(registrosPath())
                                 .where(QStringLiteral("horaSalida"), QStringLiteral("=="), cloud::nullValue())
                                 .get());
        checkOpenShifts(*db, open.docs());
    }

    void report(const char* what, int kills) const
    {
        std::printf("%s: %d kills in %.1f s; %d found the file changed by a checkpoint and a log left; "
                    "%lld clock-ins and %lld clock-outs acknowledged\n",
                    what, kills, double(clock_.elapsed()) / 1000.0, killsAfterACheckpoint_, qlonglong(ack_.in.size()),
                    qlonglong(ack_.out.size()));
    }

    static std::chrono::milliseconds upTo(qint64 ms)
    {
        return std::chrono::milliseconds(QRandomGenerator::global()->bounded(int(ms) + 1));
    }

    QTemporaryDir folder_;
    QTemporaryDir copyForProgram_;
    QTemporaryDir copyForTool_;
    bool queueing_ = false;
    struct {
        QSet<QString> in;  // records whose clock-in returned
        QSet<QString> out;  // records whose clock-out returned
        int unacknowledged = 0;  // events that reached the store before their acknowledgement was said
    } ack_;
    QElapsedTimer clock_;
    std::pair<qint64, QDateTime> lastStamp_;
    int killsAfterACheckpoint_ = 0;
};

}  // namespace

// The child's side; skipped in a normal run.
TEST(StoreKillChild, ClocksUntilKilled)
{
    if (qEnvironmentVariableIsEmpty(kChildFolder))
        GTEST_SKIP() << "only run as a child";
    clockUntilKilled();
}

// Workers clock in and out online; each run of the program is killed while it
// writes, at any point of a commit or of the checkpoints that copy the log
// into the file as it fills, and the log is applied by whoever opens next.
TEST_F(StoreKills, EveryAcknowledgedClockEventOutlivesHundredsOfKills)
{
    const int kills = killRepeatedly(clockKills(), boundFor(clockKills()), [] {
        // Most kills land while the child clocks; some while it opens the
        // folder and applies what the last one left.
        if (QRandomGenerator::global()->bounded(10) == 0)
            return ChildProgram::Plan{QStringLiteral("clock"), 0, {}, upTo(150)};
        return ChildProgram::Plan{QStringLiteral("clock"), 0, "ready", upTo(150)};
    });
    report("clocking", kills);
    EXPECT_GE(kills, clockKills()) << "the time bound ended the kills first";
    endAndCheck();
}

// Offline, clock events are written with an entry in the offline queue; back
// online, the queue is flushed. Runs are killed while they queue and while
// they flush; in the end every queued event is synchronised once and the
// queue is empty.
TEST_F(StoreKills, EveryQueuedEventIsDeliveredOnceThroughKilledFlushes)
{
    queueing_ = true;
    int killedWhileFlushing = 0;
    qint64 flushMs = 300;  // the last whole flush, to aim the kills at
    const auto seen = [&](const ChildProgram& run) {
        if (run.flushStarted && !run.flushed)
            ++killedWhileFlushing;
        if (run.flushed)
            flushMs = run.flushMs;
    };
    int kills = killRepeatedly(
        queueKills(), boundFor(queueKills()),
        [&flushMs] {
            const int offline = 20 + int(QRandomGenerator::global()->bounded(40));
            if (QRandomGenerator::global()->bounded(3) == 0)
                return ChildProgram::Plan{QStringLiteral("queue"), offline, "ready", upTo(200)};
            return ChildProgram::Plan{QStringLiteral("queue"), offline, "flush-start",
                                      upTo(std::max<qint64>(20, flushMs * 3 / 2))};
        },
        seen);
    // On a busy machine flushes run faster or slower than the last one, and
    // a kill aimed at one may land after it: more runs, each killed early in
    // its flush, until enough kills have landed inside one.
    for (int extra = 0; killedWhileFlushing < queueKills() / 4 && extra < queueKills() && !HasFailure(); ++extra)
        kills += killRepeatedly(1, boundFor(queueKills()), [&flushMs] {
            const int offline = 20 + int(QRandomGenerator::global()->bounded(40));
            return ChildProgram::Plan{QStringLiteral("queue"), offline, "flush-start",
                                      upTo(std::max<qint64>(5, flushMs / 2))};
        }, seen);
    report("queue flushes", kills);
    std::printf("killed while flushing: %d\n", killedWhileFlushing);
    EXPECT_GE(kills, queueKills()) << "the time bound ended the kills first";
    EXPECT_GE(killedWhileFlushing, queueKills() / 4);
    endAndCheck();
}
