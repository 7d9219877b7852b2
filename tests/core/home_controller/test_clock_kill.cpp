// A punch survives the program being killed at any point of a clock event.
// The test program starts itself again as a child that plays a worker's day
// (clock in offline, clock out offline, back online) on a database and
// preference file, and kills itself just before or just after its n-th
// durable write (a store commit or a preferences flush). A second child then
// carries on as the worker would after a restart. Whatever the kill point,
// the day ends with exactly one closed record, its two position samples and
// nothing left in the offline queue.

#include "support/ids.h"
#include "services/home_screen_controller.h"
#include "services/registro_sync_service.h"
#include "session/auth_provider.h"

#include "platform/accounts/account_service.h"
#include "platform/connectivity/fake_connectivity.h"
#include "platform/geolocation/module/qt_geolocation.h"
#include "platform/preferences/settings_preferences_store.h"
#include "platform/registry/service_locator.h"
#include "platform/store/database.h"
#include "platform/store/sqlite_document_store.h"
#include "support/position_replay.h"
#include "support/async_test.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <unistd.h>

namespace {

// Environment variables by which the parent tells a child what to do. The directory also marks the
// role: a process that has it set is a child.
const char* kChildDir = "KV_CLOCK_KILL_DIR";
const char* kKillAt = "KV_CLOCK_KILL_AT";
const char* kKillAfter = "KV_CLOCK_KILL_AFTER";

// Counts durable writes across the store and the preferences of one child.
struct KillSwitch {
    // Zero-based index of the write to die at: 0 is the first durable write.
    int target = -1;  // -1: never
    // Chooses the side of the write: false dies before it starts, true once it has finished.
    bool after = false;
    // Durable writes finished so far, which is also the index of the one about to start.
    int count = 0;

    void before()
    {
        // SIGKILL cannot be caught, so no destructor, buffer flush or rollback code runs, much as
        // with a sudden loss of the process.
        if (!after && count == target)
            ::kill(::getpid(), SIGKILL);
    }
    void done()
    {
        // Compares before counting up, so that index n means the same write here as in before().
        // With target 2, both sides refer to the third write.
        if (after && count == target)
            ::kill(::getpid(), SIGKILL);
        ++count;
    }
};

// One instance per process, shared by store and preferences, so their writes form a single
// numbered sequence.
KillSwitch& killSwitch()
{
    static KillSwitch k;
    return k;
}

// Passes everything through to a real SQLite store and adds a kill point on either side of a
// commit.
class KillingBackend final : public cloud::DocumentBackend {
public:
    explicit KillingBackend(const QString& file) : inner_(file) {}
    // Not counted, so whatever opening the file writes is not among the kill points.
    QCoro::Task<> open() override { return inner_.open(); }
    QCoro::Task<std::optional<cloud::StoredDocument>> getDocument(QString path) override
    {
        return inner_.getDocument(std::move(path));
    }
    QCoro::Task<QList<cloud::StoredDocument>> runQuery(cloud::QuerySpec q) override
    {
        return inner_.runQuery(std::move(q));
    }
    QCoro::Task<qint64> runCount(cloud::QuerySpec q) override { return inner_.runCount(std::move(q)); }
    QCoro::Task<> commit(QList<cloud::WriteOp> writes, QList<cloud::ReadVersion> reads) override
    {
        killSwitch().before();
        // Must be awaited before done(), or the count would advance while the commit was still
        // under way. If the commit throws, done() is not reached and the write is not counted.
        co_await inner_.commit(std::move(writes), std::move(reads));
        killSwitch().done();
    }
    void setChangeHandler(std::function<void(const cloud::ChangeNotice&)> h) override
    {
        inner_.setChangeHandler(std::move(h));
    }
    void setWatchingExternalChanges(bool w) override { inner_.setWatchingExternalChanges(w); }

private:
    cloud::SqliteDocumentStore inner_;
};

// Counts sync() alone; setting, removing or clearing values is passed on without a kill point,
// because the flush is what the test treats as durable.
class KillingPreferences final : public platform::PreferencesStore {
public:
    explicit KillingPreferences(const QString& file) : inner_(file) {}
    QVariant value(const QString& k) const override { return inner_.value(k); }
    void setValue(const QString& k, const QVariant& v) override { inner_.setValue(k, v); }
    void remove(const QString& k) override { inner_.remove(k); }
    bool contains(const QString& k) const override { return inner_.contains(k); }
    QStringList keys() const override { return inner_.keys(); }
    void clear() override { inner_.clear(); }
    bool sync() override
    {
        killSwitch().before();
        const bool ok = inner_.sync();
        // Reached for a failed flush too, so such an attempt still takes a number in the sequence.
        killSwitch().done();
        return ok;
    }

private:
    platform::SettingsPreferencesStore inner_;
};

// Nobody is ever signed in here, so the day rests on the worker session set in AuthProvider.
class NoAccounts final : public platform::AccountService {
public:
    std::optional<platform::AccountUser> currentUser() const override { return std::nullopt; }
    QCoro::Task<platform::UserCredential> signInWithCredential(platform::AuthCredential) override { co_return {}; }
    QCoro::Task<platform::UserCredential> linkWithCredential(platform::AuthCredential) override { co_return {}; }
    QCoro::Task<> reload() override { co_return; }
    QCoro::Task<QString> getIdToken(bool) override { co_return QString(); }
    QCoro::Task<> signOut() override { co_return; }
    void setCredentialVerifier(const QString&, std::shared_ptr<platform::CredentialVerifier>) override {}
};

QList<cloud::DocumentSnapshot> docs(cloud::Database& db, const QString& collection)
{
    return testsupport::run(db.collection(collection).get()).docs();
}

// One worker's day, carried on from whatever the files hold.
void playTheDay(const QString& dir)
{
    // Builds a new backend, database and preferences on the files, so a resumed day starts from
    // what they hold and not from objects of an earlier run.
    auto backend = std::make_shared<KillingBackend>(dir + QStringLiteral("/kalvento.db"));
    auto db = cloud::Database::create(backend);
    auto prefs = std::make_shared<KillingPreferences>(dir + QStringLiteral("/preferences.ini"));
    // Begins without a connection, which sends both clock events through the offline queue.
    auto connectivity = std::make_shared<platform::FakeConnectivity>(
        QList<platform::ConnectionKind>{platform::ConnectionKind::none});
    platform::ScopedService<cloud::Database> dbScope(db);
    platform::ScopedService<platform::PreferencesStore> prefsScope(prefs);
    platform::ScopedService<platform::AccountService> accounts(std::make_shared<NoAccounts>());
    AuthProvider::workerId = QStringLiteral("w1");
    AuthProvider::empresaId = QStringLiteral("e1");
    HomeScreenController controller(db, connectivity);
    platform::QtGeolocation geo(testsupport::replayedPositions());
    // The same replayed position serves entry and exit, giving the day its two samples.
    const auto fix = testsupport::run(geo.currentPosition(platform::LocationAccuracy::high, 0, std::chrono::seconds(5)));

    const QString e = QStringLiteral("e1"), w = QStringLiteral("w1");
    // Clocks in just when no record exists yet. After a kill the entry may already be stored, and
    // a second one would be refused or leave two records.
    if (docs(*db, QStringLiteral("empresas/e1/registros")).isEmpty())
        testsupport::run(controller.registrarEntrada(testsupport::empresaId(e), false, fix, testsupport::workerId(w)));
    // Takes the open record from the store instead of keeping the result of the entry, since that
    // may have happened in a killed process. If the exit was stored as well, nothing is open and
    // this step falls away.
    if (auto abierto = testsupport::run(controller.fetchActiveRegistro(testsupport::empresaId(e), testsupport::workerId(w))))
        testsupport::run(controller.registrarSalida(testsupport::empresaId(e), false, fix, abierto->registro, testsupport::workerId(w)));
    // The connection returns after both events, so the flush has to bring the queued work to its
    // end.
    connectivity->setOnline(true);
    testsupport::run(controller.flushPendingSync());
}

}  // namespace

// The child's side; skipped in a normal run.
TEST(ClockKillChild, PlayTheDay)
{
    const QString dir = qEnvironmentVariable(kChildDir);
    if (dir.isEmpty())
        GTEST_SKIP() << "only run as a child";
    killSwitch().target = qEnvironmentVariableIntValue(kKillAt);
    killSwitch().after = qEnvironmentVariableIntValue(kKillAfter) != 0;
    // A missing variable reads as the number 0, which would mean the first write; this turns it
    // back into "never".
    if (qEnvironmentVariable(kKillAt).isEmpty())
        killSwitch().target = -1;
    playTheDay(dir);
}

TEST(ClockKill, EveryKillPointEndsWithOneRecordAndAnEmptyQueue)
{
    // A child must not get in here, or it would start children of its own.
    if (!qEnvironmentVariableIsEmpty(kChildDir))
        GTEST_SKIP();
    // Writes the company and the worker through the ordinary file database, so these commits do
    // not count as kill points.
    const auto prepare = [](const QString& dir) {
        auto db = cloud::Database::openFile(dir + QStringLiteral("/kalvento.db"));
        testsupport::run(db->doc(QStringLiteral("empresas/e1"))
                             .set({{QStringLiteral("nombre"), QStringLiteral("Acme")},
                                   {QStringLiteral("latitud_centro"), 36.1408},
                                   {QStringLiteral("longitud_centro"), -5.3536},
                                   {QStringLiteral("radio_km"), 1.0}}));
        testsupport::run(db->doc(QStringLiteral("empresas/e1/trabajadores/w1"))
                             .set({{QStringLiteral("nombre"), QStringLiteral("Ana")}, {QStringLiteral("activo"), true}}));
    };

    // A day without a kill, played here, tells how many durable writes it has.
    QTemporaryDir plain;
    prepare(plain.path());
    // Back to counting from zero with no kill, as the switch is shared by the whole process.
    killSwitch() = KillSwitch{};
    playTheDay(plain.path());
    // Measured, not fixed, so the kill points follow along when the number of writes in a day
    // changes. With 6 writes there would be 12 killed days.
    const int writes = killSwitch().count;
    // Guards against a pass that proves nothing: with a count of zero the loops below would have
    // no runs.
    ASSERT_GE(writes, 6);

    // Directory and process sit behind unique_ptr because neither can be copied or moved, while
    // the vector has to move its elements as it grows. The default initialisers give a run its own
    // pair.
    struct Run {
        int n;
        bool after;
        std::unique_ptr<QTemporaryDir> dir = std::make_unique<QTemporaryDir>();
        std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    };
    std::vector<Run> runs;
    for (int n = 0; n < writes; ++n)
        for (const bool after : {false, true})
            runs.push_back(Run{n, after});

    // The killed days run a few at a time in children.
    constexpr size_t kAtOnce = 4;
    // Starts a batch completely before waiting for it, so its children run side by side; the last
    // batch may be smaller.
    for (size_t first = 0; first < runs.size(); first += kAtOnce) {
        const size_t last = std::min(runs.size(), first + kAtOnce);
        for (size_t i = first; i < last; ++i) {
            Run& r = runs[i];
            prepare(r.dir->path());
            // Extends the inherited environment instead of replacing it, so the child still finds
            // what the parent needed to run.
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QString::fromLatin1(kChildDir), r.dir->path());
            env.insert(QString::fromLatin1(kKillAt), QString::number(r.n));
            env.insert(QString::fromLatin1(kKillAfter), r.after ? QStringLiteral("1") : QStringLiteral("0"));
            r.process->setProcessEnvironment(env);
            // Shows the children's error output in this test's own, while their standard output
            // stays captured.
            r.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            // Starts the same test program, filtered down to the child's side.
            r.process->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ClockKillChild.*")});
        }
        for (size_t i = first; i < last; ++i) {
            runs[i].process->waitForFinished(60'000);
            SCOPED_TRACE(testing::Message() << "kill " << (runs[i].after ? "after" : "before") << " durable write "
                                            << runs[i].n);
            // Death by a signal is reported as CrashExit. A normal exit would mean that the child
            // finished its day without reaching the kill point.
            EXPECT_EQ(runs[i].process->exitStatus(), QProcess::CrashExit);
        }
    }

    // After each kill the worker starts the program again and carries on.
    for (Run& r : runs) {
        SCOPED_TRACE(testing::Message() << "kill " << (r.after ? "after" : "before") << " durable write " << r.n);
        // Switches killing off: the resumed day is played in this process and must run to its end.
        killSwitch() = KillSwitch{};
        playTheDay(r.dir->path());

        auto db = cloud::Database::openFile(r.dir->path() + QStringLiteral("/kalvento.db"));
        const auto registros = docs(*db, QStringLiteral("empresas/e1/registros"));
        // Two records would mean that the entry was repeated, none that it was lost. Stops here
        // because the next line reads the first one.
        ASSERT_EQ(registros.size(), 1);
        const QVariantMap d = registros.first().data();
        // An open record holds null in this field, so a string shows that the exit was stored.
        EXPECT_EQ(d.value(QStringLiteral("horaSalida")).typeId(), QMetaType::QString);
        EXPECT_FALSE(d.value(QStringLiteral("syncPendiente")).toBool());
        EXPECT_EQ(d.value(QStringLiteral("syncStatus")).toString(), QStringLiteral("synced"));
        // One sample for the entry and one for the exit: a kill between storing an event and
        // clearing its queue entry must neither lose nor double a sample.
        EXPECT_EQ(docs(*db, QStringLiteral("empresas/e1/ubicaciones")).size(), 2);
        // A marker left behind would stand for a shift that is still open.
        EXPECT_TRUE(docs(*db, QStringLiteral("empresas/e1/turnosAbiertos")).isEmpty());
        EXPECT_TRUE(docs(*db, RegistroSyncService::kQueueCollection).isEmpty());
    }
}
