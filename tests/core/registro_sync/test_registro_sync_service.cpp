/*
 * Tests the queue of clock records that wait to be confirmed as synced: its stored form, how
 * entries are added and cleared, and how a flush works through it. A flush reads the queue, waits
 * for pending writes, marks the records it finds and removes their rows. GatedBackend lets a test
 * stop it at that wait or make reads fail, and so place other calls in the middle of it. The
 * session in AuthProvider is static and decides which worker may queue, so the fixture resets it
 * around each test.
 */
#include "support/ids.h"
#include "services/registro_sync_service.h"

#include "async/with_timeout.h"

#include "errors/app_exception.h"
#include "platform/clock/clock.h"
#include "platform/connectivity/fake_connectivity.h"
#include "platform/preferences/preferences_store.h"
#include "platform/registry/service_locator.h"
#include "platform/store/database.h"
#include "platform/store/sqlite_document_store.h"
#include "services/firestore_paths.h"
#include "session/auth_provider.h"

#include "support/async_test.h"

#include <gtest/gtest.h>

#include <qcoro/qcorosignal.h>

#include <QTemporaryDir>
#include <QTimeZone>

namespace {

// The in-memory engine, with a pending-writes wait the test holds open or
// makes fail, as a device coming back online would.
class GatedBackend final : public cloud::DocumentBackend {
public:
    bool holdPendingWrites = false;
    bool failPendingWrites = false;
    // Counts the flush rounds that got as far as the network wait. Zero shows that a flush ended
    // before it, and two that it ran again.
    int pendingWaits = 0;
    // Chooses by path which single-document reads fail. Queries and commits are not affected, so
    // the queue itself can still be read.
    std::function<bool(const QString&)> failGet;

    void releasePendingWrites()
    {
        // The hold is lifted and both gates are renewed before the old gate is settled, so a flush
        // that wakes up and comes to the wait again passes straight through.
        holdPendingWrites = false;
        held_ = std::make_shared<async::TaskGate>();
        auto gate = std::exchange(gate_, std::make_shared<async::TaskGate>());
        gate->settle(nullptr);
    }

    // Ends when a flush is held at the network wait, which it reaches only
    // after reading the queue: the store answers on a later turn of the event
    // loop, so the flush gets there some turns after it was started.
    QCoro::Task<> untilHeld()
    {
        // The local copy keeps this gate alive even if releasePendingWrites replaces the member
        // meanwhile. The finished check matters because a signal that has already been emitted
        // would never wake a new waiter.
        auto held = held_;
        if (!held->finished)
            co_await qCoro(held.get(), &async::TaskGate::settled);
    }

    QCoro::Task<> open() override { return inner_.open(); }
    QCoro::Task<std::optional<cloud::StoredDocument>> getDocument(QString path) override
    {
        if (failGet && failGet(path))
            throw cloud::StoreError(QStringLiteral("unavailable"), QStringLiteral("offline"));
        return inner_.getDocument(std::move(path));
    }
    QCoro::Task<QList<cloud::StoredDocument>> runQuery(cloud::QuerySpec query) override
    {
        return inner_.runQuery(std::move(query));
    }
    QCoro::Task<qint64> runCount(cloud::QuerySpec query) override { return inner_.runCount(std::move(query)); }
    QCoro::Task<> commit(QList<cloud::WriteOp> writes, QList<cloud::ReadVersion> reads) override
    {
        return inner_.commit(std::move(writes), std::move(reads));
    }
    void setChangeHandler(std::function<void(const cloud::ChangeNotice&)> handler) override
    {
        inner_.setChangeHandler(std::move(handler));
    }
    void setWatchingExternalChanges(bool watching) override { inner_.setWatchingExternalChanges(watching); }

    QCoro::Task<> waitForPendingWrites() override
    {
        // Counted before the hold, so a test sees the wait while the flush is still standing in
        // it.
        ++pendingWaits;
        if (holdPendingWrites) {
            // A copy, because releasePendingWrites swaps the member before it settles the gate
            // that this wait is on.
            auto gate = gate_;
            if (!held_->finished)
                held_->settle(nullptr);
            co_await qCoro(gate.get(), &async::TaskGate::settled);
        }
        // Looked at after the hold and not before, so the flag's value at the moment of release is
        // the one that counts.
        if (failPendingWrites)
            throw cloud::StoreError(QStringLiteral("unavailable"), QStringLiteral("offline"));
    }

private:
    // Real storage behaviour comes from the SQLite store, kept in memory; this class adds just the
    // gate, the counter and the failures.
    cloud::SqliteDocumentStore inner_{QStringLiteral(":memory:")};
    std::shared_ptr<async::TaskGate> gate_ = std::make_shared<async::TaskGate>();
    std::shared_ptr<async::TaskGate> held_ = std::make_shared<async::TaskGate>();
};

// Stops at 123 milliseconds. SetUp adds 456 microseconds on the clock, so the tests can tell
// whether digits below the millisecond survive.
const QDateTime kNow(QDate(2025, 3, 7), QTime(13, 5, 9, 123), QTimeZone::utc());

class RegistroSyncServiceTest : public ::testing::Test {
protected:
    // The worker w1 of e1 clocks on this device, by his PIN session.
    void SetUp() override
    {
        clock_->advanceMicros(456);
        // The session is static and would otherwise carry over from a test that ran earlier in the
        // same process.
        AuthProvider::resetForTesting();
        testsupport::run(
            db_->doc(QStringLiteral("empresas/e1")).set({{QStringLiteral("nombre"), QStringLiteral("E1")}}));
        // w2 is active as well but never has the session here, so a refusal for w2 is not due to a
        // missing worker.
        for (const char* w : {"w1", "w2"})
            testsupport::run(db_->doc(QStringLiteral("empresas/e1/trabajadores/") + QLatin1String(w))
                                 .set({{QStringLiteral("activo"), true}}));
        AuthProvider::workerId = QStringLiteral("w1");
        AuthProvider::empresaId = QStringLiteral("e1");
    }
    void TearDown() override
    {
        AuthProvider::resetForTesting();
    }

    // The queue's rows in queue order.
    QList<QVariantMap> stored() const
    {
        // Sorted by orden and not by queuedAt: queuing a record again changes the time but not the
        // place.
        const auto rows = testsupport::run(
            db_->collection(RegistroSyncService::kQueueCollection).orderBy(QStringLiteral("orden")).get());
        QList<QVariantMap> out;
        for (const auto& doc : rows.docs())
            out.append(doc.data());
        return out;
    }
    QStringList queuedIds() const
    {
        QStringList ids;
        for (const QVariantMap& row : stored())
            ids.append(row.value(QStringLiteral("registroId")).toString());
        return ids;
    }
    // Seeds a record as it looks while waiting for its sync, with five fields. It writes to the
    // store directly and queues nothing, so a test can have a record without an entry or an entry
    // without a record.
    void putRegistro(const QString& empresaId, const QString& registroId, const QString& worker = QStringLiteral("w1"))
    {
        testsupport::run(db_->doc(QStringLiteral("empresas/%1/registros/%2").arg(empresaId, registroId))
                             .set({{QStringLiteral("workerUid"), worker},
                                   {QStringLiteral("estado"), QStringLiteral("pendiente")},
                                   {QStringLiteral("syncStatus"), QStringLiteral("pending")},
                                   {QStringLiteral("syncPendiente"), true},
                                   {QStringLiteral("fechaSyncPendiente"), kNow}}));
    }
    QVariantMap registro(const QString& registroId)
    {
        return testsupport::run(db_->doc(QStringLiteral("empresas/e1/registros/") + registroId).get()).data();
    }
    // Queues for w1 of e1, the session that SetUp opens. A refusal reaches the test as an
    // exception from run.
    void enqueue(const QString& registroId)
    {
        testsupport::run(service_.enqueuePendingRegistro(testsupport::empresaId(QStringLiteral("e1")), testsupport::recordId(registroId), testsupport::workerId(QStringLiteral("w1"))));
    }

    // The Madrid zone makes local times differ from UTC by one hour on this date, so a mix-up of
    // the two shows in the stored texts.
    std::shared_ptr<platform::ManualClock> clock_ =
        std::make_shared<platform::ManualClock>(kNow, QTimeZone(QByteArrayLiteral("Europe/Madrid")));
    std::shared_ptr<platform::MemoryPreferencesStore> prefs_ = std::make_shared<platform::MemoryPreferencesStore>();
    std::shared_ptr<GatedBackend> backend_ = std::make_shared<GatedBackend>();
    std::shared_ptr<cloud::Database> db_ = cloud::Database::create(backend_);
    std::shared_ptr<platform::FakeConnectivity> connectivity_ = std::make_shared<platform::FakeConnectivity>();
    platform::ScopedService<platform::Clock> clockScope_{clock_};
    platform::ScopedService<platform::PreferencesStore> prefsScope_{prefs_};
    platform::ScopedService<cloud::Database> dbScope_{db_};
    // Declared last, so it is destroyed before the store, the connectivity and the registrations.
    // Its constructor gets the database and the connectivity, while the clock and the preferences
    // are published through the registry.
    RegistroSyncService service_{db_, connectivity_};
};

TEST_F(RegistroSyncServiceTest, ItemStoredFormIsCompactOrderedLocalTime)
{
    const RegistroSyncQueueItem item{QStringLiteral("e1"), QStringLiteral("r\"1"), clock_->nowMicros()};
    // The time is written as local time without an offset: 13:05:09.123456 UTC is 14:05:09.123456
    // in Madrid in March. The quote in the id has to be escaped, and the keys keep this order.
    EXPECT_EQ(item.toJson(),
              QStringLiteral(R"({"empresaId":"e1","registroId":"r\"1","queuedAt":"2025-03-07T14:05:09.123456"})"));
    EXPECT_EQ(RegistroSyncQueueItem::fromJson(item.toJson()), item);
    // When the microseconds below the millisecond are zero, three decimals are written instead of
    // six.
    const RegistroSyncQueueItem whole{QStringLiteral("e1"), QStringLiteral("r1"), kNow.toMSecsSinceEpoch() * 1000};
    EXPECT_EQ(whole.toMap().value(QStringLiteral("queuedAt")).toString(), QStringLiteral("2025-03-07T14:05:09.123"));
}

TEST_F(RegistroSyncServiceTest, ItemDecodingDropsWhatIsNotAnEntry)
{
    // The manual clock stands still, so entries whose time is missing or unreadable get exactly
    // this value.
    const qint64 now = clock_->nowMicros();
    // An id of the wrong type drops the entry, and so does a queuedAt that is a number. A missing,
    // null or unreadable time becomes the present, and a null company becomes an empty text. A
    // time ending in Z is read as UTC; without it 14:05:09 is Madrid time, the same instant as
    // 13:05:09 UTC.
    const struct {
        const char* text;
        std::optional<RegistroSyncQueueItem> expected;
    } cases[] = {
        {"no es json", std::nullopt},
        {R"(["e1","r1"])", std::nullopt},
        {R"({"empresaId":"e1","registroId":7,"queuedAt":"2025-03-07T14:05:09.123"})", std::nullopt},
        {R"({"empresaId":["e1"],"registroId":"r1"})", std::nullopt},
        {R"({"empresaId":"e1","registroId":"r1","queuedAt":12})", std::nullopt},
        {R"({"empresaId":"e1","registroId":"r1"})", RegistroSyncQueueItem{"e1", "r1", now}},
        {R"({"empresaId":"e1","registroId":"r1","queuedAt":"ayer"})", RegistroSyncQueueItem{"e1", "r1", now}},
        {R"({"empresaId":null,"registroId":"r1","queuedAt":null})", RegistroSyncQueueItem{"", "r1", now}},
        {R"({"empresaId":"e1","registroId":"r1","queuedAt":"2025-03-07T13:05:09Z"})",
         RegistroSyncQueueItem{"e1", "r1", QDateTime(QDate(2025, 3, 7), QTime(13, 5, 9), QTimeZone::utc())
                                                   .toMSecsSinceEpoch() * 1000}},
        {R"({"empresaId":"e1","registroId":"r1","queuedAt":"2025-03-07T14:05:09.000001"})",
         RegistroSyncQueueItem{"e1", "r1", QDateTime(QDate(2025, 3, 7), QTime(13, 5, 9), QTimeZone::utc())
                                                   .toMSecsSinceEpoch() * 1000 + 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RegistroSyncQueueItem::fromJson(QString::fromUtf8(c.text)), c.expected);
    }
}

TEST_F(RegistroSyncServiceTest, EnqueueKeepsOneEntryPerRecordInPlaceAndClearRemovesIt)
{
    // An older version's queue in the preferences moves into the store;
    // what cannot be read is dropped with the preference.
    const RegistroSyncQueueItem old{QStringLiteral("e1"), QStringLiteral("r0"), clock_->nowMicros() - 1000};
    // The old list has one text that is no entry and one valid entry for r0. The first enqueue has
    // to bring r0 over ahead of r1 and remove the preference.
    prefs_->setStringList(RegistroSyncService::kQueueKey, {QStringLiteral("basura"), old.toJson()});
    enqueue(QStringLiteral("r1"));
    enqueue(QStringLiteral("r2"));
    // Moves the time on, so the second r1 entry carries a later queuedAt than the first.
    clock_->advanceMs(1000);
    enqueue(QStringLiteral("r1"));
    EXPECT_FALSE(prefs_->contains(RegistroSyncService::kQueueKey));
    EXPECT_EQ(queuedIds(), QStringList({QStringLiteral("r0"), QStringLiteral("r1"), QStringLiteral("r2")}));
    // Row 1 is r1, between r0 and r2, now with the later time.
    EXPECT_EQ(stored().value(1).value(QStringLiteral("queuedAt")).toLongLong(), clock_->nowMicros())
        << "queued again: the new time, the old place";
    testsupport::run(service_.clearPendingRegistro(testsupport::empresaId(QStringLiteral("e1")), testsupport::recordId(QStringLiteral("r0")), testsupport::workerId(QStringLiteral("w1"))));

    // Taken whole, so the refused call below is shown to change no field of any row.
    const QList<QVariantMap> before = stored();
    // The session belongs to e1, so clearing in the name of e2 throws, although w1 and r1 are both
    // known ids.
    EXPECT_THROW(testsupport::run(
                     service_.clearPendingRegistro(testsupport::empresaId(QStringLiteral("e2")), testsupport::recordId(QStringLiteral("r1")), testsupport::workerId(QStringLiteral("w1")))),
                 AppException)
        << "no worker of e2 acts here";
    EXPECT_EQ(stored(), before);
    testsupport::run(service_.clearPendingRegistro(testsupport::empresaId(QStringLiteral("e1")), testsupport::recordId(QStringLiteral("r1")), testsupport::workerId(QStringLiteral("w1"))));
    EXPECT_EQ(queuedIds(), QStringList({QStringLiteral("r2")}));
}

TEST_F(RegistroSyncServiceTest, FlushWithoutConnectionOrWithAnEmptyQueueWritesNothing)
{
    testsupport::run(service_.flushPendingRegistros());
    EXPECT_FALSE(prefs_->contains(RegistroSyncService::kQueueKey));
    // An empty queue ends the flush before the network wait.
    EXPECT_EQ(backend_->pendingWaits, 0);

    putRegistro(QStringLiteral("e1"), QStringLiteral("r1"));
    enqueue(QStringLiteral("r1"));
    // The entry and its record both exist, so the missing connection is the one thing that holds
    // this flush back.
    connectivity_->setOnline(false);
    testsupport::run(service_.flushPendingRegistros());
    EXPECT_EQ(queuedIds(), QStringList({QStringLiteral("r1")}));
    EXPECT_EQ(registro(QStringLiteral("r1")).value(QStringLiteral("syncStatus")).toString(), QStringLiteral("pending"));

    // One usable kind is enough: none next to vpn still counts as being online, and the flush goes
    // through.
    connectivity_->setKinds({platform::ConnectionKind::none, platform::ConnectionKind::vpn});
    testsupport::run(service_.flushPendingRegistros());
    EXPECT_TRUE(queuedIds().isEmpty());
}

TEST_F(RegistroSyncServiceTest, FlushMarksExistingRecordsAndDropsDeletedOnes)
{
    putRegistro(QStringLiteral("e1"), QStringLiteral("r1"));
    putRegistro(QStringLiteral("e1"), QStringLiteral("r2"));
    enqueue(QStringLiteral("r1"));
    // Queued without a record ever being stored. It stands between two good entries, so the flush
    // has to get past it to reach r2.
    enqueue(QStringLiteral("borrado"));
    enqueue(QStringLiteral("r2"));
    testsupport::run(service_.flushPendingRegistros());
    EXPECT_TRUE(queuedIds().isEmpty());

    const QVariantMap r1 = registro(QStringLiteral("r1"));
    EXPECT_EQ(r1.value(QStringLiteral("syncStatus")).toString(), QStringLiteral("synced"));
    EXPECT_EQ(r1.value(QStringLiteral("syncPendiente")), QVariant(false));
    // The field is stored as null, not removed, which is why it still counts in the size below.
    EXPECT_TRUE(cloud::isNullValue(r1.value(QStringLiteral("fechaSyncPendiente"))));
    EXPECT_EQ(cloud::valueType(r1.value(QStringLiteral("fechaUltimaSync"))), cloud::ValueType::Timestamp);
    EXPECT_EQ(r1.value(QStringLiteral("estado")).toString(), QStringLiteral("pendiente"));  // untouched
    // The five seeded fields plus fechaUltimaSync. A flush that rewrote the record, or added
    // something else, would change the number.
    EXPECT_EQ(r1.size(), 6);
    // Marking must not create the record: an entry without one is dropped and leaves no document
    // behind.
    EXPECT_FALSE(testsupport::run(db_->doc(QStringLiteral("empresas/e1/registros/borrado")).get()).exists());
}

TEST_F(RegistroSyncServiceTest, FailuresKeepTheirEntriesForTheNextFlush)
{
    putRegistro(QStringLiteral("e1"), QStringLiteral("r1"));
    putRegistro(QStringLiteral("e1"), QStringLiteral("r2"));
    enqueue(QStringLiteral("r1"));
    enqueue(QStringLiteral("r2"));

    // The network wait itself fails, so the flush gives up before it marks a record or removes a
    // row. The error does not reach the caller.
    backend_->failPendingWrites = true;
    const QList<QVariantMap> before = stored();
    testsupport::run(service_.flushPendingRegistros());
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(registro(QStringLiteral("r1")).value(QStringLiteral("syncStatus")).toString(), QStringLiteral("pending"));

    backend_->failPendingWrites = false;
    // Now just the read of r1 fails. That entry stays for later, and r2 behind it is still marked
    // and removed.
    backend_->failGet = [](const QString& path) { return path.endsWith(QLatin1String("/registros/r1")); };
    testsupport::run(service_.flushPendingRegistros());
    backend_->failGet = nullptr;
    EXPECT_EQ(queuedIds(), QStringList({QStringLiteral("r1")}));
    EXPECT_EQ(registro(QStringLiteral("r2")).value(QStringLiteral("syncStatus")).toString(), QStringLiteral("synced"));

    // With the failure gone, the entry that was kept is enough for the next flush to finish the
    // work; nothing is queued again.
    testsupport::run(service_.flushPendingRegistros());
    EXPECT_TRUE(queuedIds().isEmpty());
}

TEST_F(RegistroSyncServiceTest, EntriesQueuedDuringAFlushAreNotLost)
{
    putRegistro(QStringLiteral("e1"), QStringLiteral("r1"));
    putRegistro(QStringLiteral("e1"), QStringLiteral("r2"));
    enqueue(QStringLiteral("r1"));
    enqueue(QStringLiteral("r2"));

    backend_->holdPendingWrites = true;
    // A QCoro task starts running when it is called, so the flush is under way although nobody
    // awaits it yet.
    auto flush = service_.flushPendingRegistros();  // waits for the network
    // Returns once the flush has read r1 and r2 and stands at the wait. Queuing earlier could put
    // the new entries into the list it reads.
    testsupport::run(backend_->untilHeld());
    ASSERT_EQ(backend_->pendingWaits, 1);

    // Meanwhile the device clocks a new event and r1 again, and a second
    // service of the same process queues one more.
    clock_->advanceMs(5000);
    enqueue(QStringLiteral("r3"));
    // r1 keeps its first place but gets a queuedAt five seconds later than the one the flush has
    // read. Removing the row by its id alone would lose this second request.
    enqueue(QStringLiteral("r1"));
    // A second service has no memory in common with the first, so its entry survives only if the
    // flush removes rows one by one in the store and does not write back the list it read.
    RegistroSyncService other(db_, connectivity_);
    testsupport::run(other.enqueuePendingRegistro(testsupport::empresaId(QStringLiteral("e1")), testsupport::recordId(QStringLiteral("r4")), testsupport::workerId(QStringLiteral("w1"))));

    backend_->releasePendingWrites();
    testsupport::run(std::move(flush));

    // r2 is done; r1 queued again after the flush read it stays, as do the new ones.
    EXPECT_EQ(queuedIds(), QStringList({QStringLiteral("r1"), QStringLiteral("r3"), QStringLiteral("r4")}));
    // The re-queued r1 did not hold up r2, which was marked in the same flush.
    EXPECT_EQ(registro(QStringLiteral("r2")).value(QStringLiteral("syncStatus")).toString(), QStringLiteral("synced"));
}

// An entry names only the queuing worker's own record: another worker's,
// another company's or one queued by someone who is not that worker is
// refused with nothing queued, and a record that carries another worker's id
// by the time of the flush is left as it is.
TEST_F(RegistroSyncServiceTest, EntriesNameOnlyTheQueuingWorkersOwnRecord)
{
    // One record for each kind of refusal: w1's own, one of w2 in the same company, and one in a
    // company without a session here.
    putRegistro(QStringLiteral("e1"), QStringLiteral("propio"));
    putRegistro(QStringLiteral("e1"), QStringLiteral("ajeno"), QStringLiteral("w2"));
    putRegistro(QStringLiteral("e2"), QStringLiteral("otraEmpresa"));
    const struct {
        const char* empresa;
        const char* registro;
        const char* worker;
    } refused[] = {
        {"e1", "ajeno", "w1"},  // w2's record
        {"e1", "propio", "w2"},  // as another worker than the session's
        {"e2", "otraEmpresa", "w1"},  // a company where nobody acts here
        {"e1", "../x", "w1"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.registro);
        // A text that names no record makes no id: nothing can be queued
        // with it.
        const std::optional<RecordId> registro = RecordId::from(QString::fromLatin1(r.registro));
        // The id type already rejects "../x", so this case ends here and never reaches the
        // service.
        if (!registro)
            continue;
        EXPECT_THROW(testsupport::run(service_.enqueuePendingRegistro(
                         testsupport::empresaId(QString::fromLatin1(r.empresa)), *registro,
                         testsupport::workerId(QString::fromLatin1(r.worker)))),
                     AppException);
    }
    EXPECT_TRUE(queuedIds().isEmpty());
    // Closes the worker session; the same call with w1's own record must now be refused as well.
    AuthProvider::resetForTesting();
    EXPECT_THROW(testsupport::run(service_.enqueuePendingRegistro(testsupport::empresaId(QStringLiteral("e1")), testsupport::recordId(QStringLiteral("propio")),
                                                                  testsupport::workerId(QStringLiteral("w1")))),
                 AppException)
        << "signed out, no worker session";
    // Opens the session again, since the entries below have to be accepted.
    AuthProvider::workerId = QStringLiteral("w1");
    AuthProvider::empresaId = QStringLiteral("e1");

    // Queued before its record exists (offline), then the record turns out
    // to be another worker's: the flush drops the entry and marks nothing.
    enqueue(QStringLiteral("propio"));
    enqueue(QStringLiteral("luego"));
    // Stored after the entry was queued. While the record did not exist there was no owner to
    // compare with, so the check has to be made again at the flush.
    putRegistro(QStringLiteral("e1"), QStringLiteral("luego"), QStringLiteral("w2"));
    // An entry an older version queued names no worker; it is taken as before.
    testsupport::run(db_->collection(RegistroSyncService::kQueueCollection)
                         .doc(RegistroSyncQueueItem{QStringLiteral("e1"), QStringLiteral("ajeno"), 1}.key())
                         .set({{QStringLiteral("empresaId"), QStringLiteral("e1")},
                               {QStringLiteral("registroId"), QStringLiteral("ajeno")},
                               {QStringLiteral("queuedAt"), qint64(1)},
                               {QStringLiteral("orden"), qint64(1)}}));
    // Three entries, two outcomes: propio and the one without a worker are marked, luego is
    // dropped unmarked, and no row is left.
    testsupport::run(service_.flushPendingRegistros());
    EXPECT_TRUE(queuedIds().isEmpty());
    EXPECT_EQ(registro(QStringLiteral("propio")).value(QStringLiteral("syncStatus")).toString(),
              QStringLiteral("synced"));
    EXPECT_EQ(registro(QStringLiteral("luego")).value(QStringLiteral("syncStatus")).toString(),
              QStringLiteral("pending"));
    // The row for ajeno has no worker to compare, so w2's record is marked although w1 has the
    // session.
    EXPECT_EQ(registro(QStringLiteral("ajeno")).value(QStringLiteral("syncStatus")).toString(),
              QStringLiteral("synced"));
}

TEST_F(RegistroSyncServiceTest, FlushAskedForDuringAFlushRunsAgainAfterIt)
{
    putRegistro(QStringLiteral("e1"), QStringLiteral("r1"));
    putRegistro(QStringLiteral("e1"), QStringLiteral("r2"));
    enqueue(QStringLiteral("r1"));

    backend_->holdPendingWrites = true;
    auto first = service_.flushPendingRegistros();
    testsupport::run(backend_->untilHeld());
    // Queued after the running flush has read its list, so that round cannot include it.
    enqueue(QStringLiteral("r2"));
    // Returns while the first flush is still held, which shows that it does not wait for it. The
    // request is remembered and the counter stays at 1.
    testsupport::run(service_.flushPendingRegistros());  // folded into the running one
    EXPECT_EQ(backend_->pendingWaits, 1);

    // This also lifts the hold for later waits, so the repeated round does not stop at the gate.
    backend_->releasePendingWrites();
    testsupport::run(std::move(first));
    // One wait for the round with r1 and one for the repeat that picks up r2. Awaiting the first
    // task covers both.
    EXPECT_EQ(backend_->pendingWaits, 2);
    EXPECT_TRUE(queuedIds().isEmpty());
    EXPECT_EQ(registro(QStringLiteral("r2")).value(QStringLiteral("syncStatus")).toString(), QStringLiteral("synced"));
}

}  // namespace

namespace {

// The queue key names each entry once: ids holding the separator, slashes
// or dots cannot make two entries share a row or address another document.
TEST_F(RegistroSyncServiceTest, QueueKeysAreUnambiguous)
{
    // Pairs that a simple join would confuse: "A::B" with "C" and "A" with "B::C" both give
    // A::B::C. "A%3A" next to "A:" catches a key that escapes the colon but not the percent sign.
    const struct {
        const char* empresa;
        const char* registro;
    } entries[] = {{"A::B", "C"}, {"A", "B::C"}, {"A:", ":B"}, {"A/x", "y"}, {"..", "."}, {"A%3A", "B"}, {"A:", "B"}};
    QStringList keys;
    qsizetype queued = 0;
    for (const auto& e : entries) {
        const RegistroSyncQueueItem item{QString::fromUtf8(e.empresa), QString::fromUtf8(e.registro), 0};
        EXPECT_FALSE(keys.contains(item.key())) << e.empresa << " + " << e.registro;
        // A slash in the key would split the document path and address something below another
        // document.
        EXPECT_FALSE(item.key().contains(QLatin1Char('/')));
        keys.append(item.key());
        // Queued by that company's worker w1; ids that name no document are
        // refused before anything is stored.
        const std::optional<CompanyId> empresa = CompanyId::from(item.empresaId);
        const std::optional<RecordId> registro = RecordId::from(item.registroId);
        // Such a pair is still checked for its key above, but there is no typed id with which to
        // call the service.
        if (!empresa || !registro)
            continue;
        // Enqueue accepts just a worker acting in his own company, so each company in the table
        // gets its own w1 and the session moves along with it.
        testsupport::run(db_->doc(FirestorePaths::trabajador(*empresa, testsupport::workerId(QStringLiteral("w1"))))
                             .set({{QStringLiteral("activo"), true}}));
        AuthProvider::empresaId = item.empresaId;
        testsupport::run(service_.enqueuePendingRegistro(*empresa, *registro, testsupport::workerId(QStringLiteral("w1"))));
        ++queued;
    }
    // Two of the seven pairs hold a slash or consist of dots and may be refused as ids. The other
    // five must be queued, or the row count below would prove little.
    EXPECT_GE(queued, 5);
    // One row for each accepted entry: had two shared a key, the later would have replaced the
    // earlier and the count would be lower.
    EXPECT_EQ(stored().size(), queued);
}

}  // namespace
