#include "store_fixture.h"

#include "platform/store/sqlite_document_store.h"

#include <qcoro/qcorotimer.h>

#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

using namespace cloud;
using testsupport::waitUntil;

TEST_F(StoreTest, DocumentListenerGetsCurrentStateThenEachChangeUntilRemoved)
{
    const DocumentReference ref = db->doc(QStringLiteral("c/d"));
    QList<DocumentSnapshot> seen;
    ListenerRegistration reg = ref.snapshots([&](const DocumentSnapshot& s) { seen.append(s); });
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 1; }));
    EXPECT_FALSE(seen[0].exists());

    put(QStringLiteral("c/d"), {{QStringLiteral("v"), i64(1)}});
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen[1].value(QStringLiteral("v")), i64(1));

    put(QStringLiteral("c/other"), {{QStringLiteral("v"), i64(1)}});  // not this document
    run(ref.update({{QStringLiteral("v"), i64(2)}}));
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen[2].value(QStringLiteral("v")), i64(2));

    run(ref.remove());
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 4; }));
    EXPECT_FALSE(seen[3].exists());

    reg.remove();
    EXPECT_FALSE(reg.isActive());
    put(QStringLiteral("c/d"), {{QStringLiteral("v"), i64(3)}});
    settle();
    EXPECT_EQ(seen.size(), 4);
}

TEST_F(StoreTest, QueryListenerReportsAddedModifiedAndRemoved)
{
    const CollectionReference coll = db->collection(QStringLiteral("empresas/e1/trabajadores"));
    put(QStringLiteral("empresas/e1/trabajadores/a"),
        {{QStringLiteral("activo"), true}, {QStringLiteral("orden"), i64(1)}});
    QList<QuerySnapshot> seen;
    ListenerRegistration reg = coll.where(QStringLiteral("activo"), QStringLiteral("=="), true)
                                   .orderBy(QStringLiteral("orden"))
                                   .snapshots([&](const QuerySnapshot& s) { seen.append(s); });
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 1; }));
    ASSERT_EQ(seen[0].docChanges().size(), 1);
    EXPECT_EQ(seen[0].docChanges()[0].type, DocumentChange::Type::Added);

    // One batch: add b, change a, add an inactive c (not in the result).
    WriteBatch batch = db->batch();
    batch.set(db->doc(QStringLiteral("empresas/e1/trabajadores/b")),
              {{QStringLiteral("activo"), true}, {QStringLiteral("orden"), i64(0)}});
    batch.update(db->doc(QStringLiteral("empresas/e1/trabajadores/a")),
                 {{QStringLiteral("nombre"), QStringLiteral("Ana")}});
    batch.set(db->doc(QStringLiteral("empresas/e1/trabajadores/c")),
              {{QStringLiteral("activo"), false}, {QStringLiteral("orden"), i64(5)}});
    run(batch.commit());
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(ids(seen[1]), (QStringList{"b", "a"}));
    QStringList kinds;
    for (const DocumentChange& ch : seen[1].docChanges())
        kinds << QStringLiteral("%1:%2").arg(ch.doc.id()).arg(int(ch.type));
    kinds.sort();
    EXPECT_EQ(kinds, (QStringList{"a:1", "b:0"}));

    // Leaving the result is a removal; a change elsewhere sends nothing.
    run(db->doc(QStringLiteral("empresas/e1/trabajadores/b")).update({{QStringLiteral("activo"), false}}));
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 3; }));
    ASSERT_EQ(seen[2].docChanges().size(), 1);
    EXPECT_EQ(seen[2].docChanges()[0].type, DocumentChange::Type::Removed);
    EXPECT_EQ(seen[2].docChanges()[0].doc.id(), "b");
    put(QStringLiteral("empresas/e2/trabajadores/z"),
        {{QStringLiteral("activo"), true}, {QStringLiteral("orden"), i64(1)}});
    run(db->doc(QStringLiteral("empresas/e1/trabajadores/c")).update({{QStringLiteral("orden"), i64(6)}}));
    settle();
    EXPECT_EQ(seen.size(), 3);
}

TEST_F(StoreTest, DroppingTheRegistrationStopsTheListener)
{
    int calls = 0;
    {
        ListenerRegistration reg = db->doc(QStringLiteral("c/d")).snapshots([&](const DocumentSnapshot&) { ++calls; });
        ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
    }
    put(QStringLiteral("c/d"), {{QStringLiteral("v"), i64(1)}});
    settle();
    EXPECT_EQ(calls, 1);
}

TEST_F(StoreTest, ListenerCanRemoveItselfFromItsCallback)
{
    int calls = 0;
    ListenerRegistration reg;
    reg = db->collection(QStringLiteral("c")).snapshots([&](const QuerySnapshot&) {
        ++calls;
        reg.remove();
    });
    ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
    put(QStringLiteral("c/d"), {{QStringLiteral("v"), i64(1)}});
    settle();
    EXPECT_EQ(calls, 1);
}

TEST_F(StoreTest, RewritingTheSameDataIsNotAChange)
{
    put(QStringLiteral("c/d"), {{QStringLiteral("v"), i64(1)}});
    int docCalls = 0;
    int queryCalls = 0;
    ListenerRegistration a = db->doc(QStringLiteral("c/d")).snapshots([&](const DocumentSnapshot&) { ++docCalls; });
    ListenerRegistration b = db->collection(QStringLiteral("c")).snapshots([&](const QuerySnapshot&) { ++queryCalls; });
    ASSERT_TRUE(waitUntil([&] { return docCalls == 1 && queryCalls == 1; }));
    put(QStringLiteral("c/d"), {{QStringLiteral("v"), i64(1)}});
    put(QStringLiteral("c/d"), {{QStringLiteral("v"), 1.0}});  // a double is a different value
    ASSERT_TRUE(waitUntil([&] { return docCalls == 2 && queryCalls == 2; }));
    settle();
    EXPECT_EQ(docCalls, 2);
    EXPECT_EQ(queryCalls, 2);
}

namespace {

// A live list as its owner keeps it: the documents by id after every
// snapshot, rebuilt from the snapshot's steps alone.
struct FollowedList {
    QList<QStringList> snapshots;  // the ids of every snapshot's documents
    QStringList fromSteps;  // the list the steps have built
    bool stepsAgree = true;

    void operator()(const QuerySnapshot& s)
    {
        QStringList docs;
        for (const auto& d : s.docs())
            docs << d.id();
        for (const DocumentChange& c : s.docChanges()) {
            if (c.type != DocumentChange::Type::Added)
                fromSteps.removeAt(c.oldIndex);
            if (c.type != DocumentChange::Type::Removed)
                fromSteps.insert(c.newIndex, c.doc.id());
        }
        stepsAgree = stepsAgree && fromSteps == docs;
        snapshots.append(docs);
    }
};

}  // namespace

// Lists of the same query share one upkeep and one engine read; each still
// gets its own first snapshot (every document added), then the steps from
// what it was last given, and stops on its own.
TEST_F(StoreTest, ListenersOfOneQueryShareItsUpkeepAndEachFollowsItsOwnSteps)
{
    const Query q = db->collection(QStringLiteral("c"))
                        .where(QStringLiteral("on"), QStringLiteral("=="), true)
                        .orderBy(QStringLiteral("n"));
    put(QStringLiteral("c/a"), {{QStringLiteral("on"), true}, {QStringLiteral("n"), i64(1)}});
    put(QStringLiteral("c/b"), {{QStringLiteral("on"), true}, {QStringLiteral("n"), i64(2)}});
    FollowedList first, second, other;
    ListenerRegistration r1 = q.snapshots(std::ref(first));
    ASSERT_TRUE(waitUntil([&] { return first.snapshots.size() == 1; }));
    put(QStringLiteral("c/c"), {{QStringLiteral("on"), true}, {QStringLiteral("n"), i64(0)}});
    ASSERT_TRUE(waitUntil([&] { return first.snapshots.size() == 2; }));
    // Joins the running list: gets it whole, as added documents.
    ListenerRegistration r2 = q.snapshots(std::ref(second));
    ListenerRegistration r3 = db->collection(QStringLiteral("c"))
                                  .where(QStringLiteral("on"), QStringLiteral("=="), true)
                                  .snapshots(std::ref(other));
    ASSERT_TRUE(waitUntil([&] { return second.snapshots.size() == 1 && other.snapshots.size() == 1; }));
    EXPECT_EQ(second.snapshots[0], (QStringList{"c", "a", "b"}));
    EXPECT_EQ(first.snapshots.size(), 2) << "the first list had nothing new";

    run(db->doc(QStringLiteral("c/a")).update({{QStringLiteral("n"), i64(9)}}));
    run(db->doc(QStringLiteral("c/b")).update({{QStringLiteral("on"), false}}));
    settle();
    EXPECT_EQ(first.snapshots.last(), (QStringList{"c", "a"}));
    EXPECT_EQ(second.snapshots.last(), (QStringList{"c", "a"}));
    EXPECT_EQ(other.snapshots.last(), (QStringList{"a", "c"}));

    // One stops; the other goes on.
    r1.remove();
    const int firstSeen = int(first.snapshots.size());
    put(QStringLiteral("c/d"), {{QStringLiteral("on"), true}, {QStringLiteral("n"), i64(5)}});
    settle();
    EXPECT_EQ(first.snapshots.size(), firstSeen);
    EXPECT_EQ(second.snapshots.last(), (QStringList{"c", "d", "a"}));
    for (const FollowedList* l : {&first, &second, &other})
        EXPECT_TRUE(l->stepsAgree);
}

// A record changed to a value of another type that sorts and compares as
// the old one (2 and 2.0) keeps its place and its list; one that sorts
// elsewhere moves, and one no longer equal to the filter leaves. After each
// change the list, its data and its steps agree with a fresh read.
TEST_F(StoreTest, ListsFollowChangedValuesAsAFreshReadOrdersThem)
{
    const Query q = db->collection(QStringLiteral("c"))
                        .where(QStringLiteral("k"), QStringLiteral("=="), i64(2))
                        .orderBy(QStringLiteral("n"));
    const std::pair<const char*, int> records[] = {{"a", 1}, {"b", 2}, {"c", 3}};
    for (const auto& [id, n] : records)
        put(QStringLiteral("c/") + QLatin1String(id), {{QStringLiteral("k"), i64(2)}, {QStringLiteral("n"), i64(n)}});
    FollowedList list;
    std::optional<QuerySnapshot> last;
    ListenerRegistration r = q.snapshots([&](const QuerySnapshot& s) {
        list(s);
        last = s;
    });
    ASSERT_TRUE(waitUntil([&] { return last.has_value(); }));
    struct Step {
        const char* doc;
        const char* field;
        QVariant value;
        QStringList expected;
    };
    const Step steps[] = {
        {"b", "n", 2.0, {"a", "b", "c"}},  // the same number as a double
        {"b", "k", 2.0, {"a", "b", "c"}},  // still equal to the filter's 2
        {"a", "n", i64(2), {"a", "b", "c"}},  // as b's 2.0: the ids decide
        {"c", "n", 0.0, {"c", "a", "b"}},
        {"c", "n", -0.0, {"c", "a", "b"}},
        {"a", "n", QStringLiteral("1"), {"c", "b", "a"}},  // strings after numbers
        {"b", "k", QStringLiteral("2"), {"c", "a"}},  // a string is not the number
        {"b", "k", i64(2), {"c", "b", "a"}},
        {"c", "n", QVariant::fromValue(Timestamp(1)), {"b", "c", "a"}},  // timestamps after numbers
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(QStringLiteral("%1.%2 = %3")
                         .arg(QLatin1String(step.doc), QLatin1String(step.field), step.value.toString())
                         .toStdString());
        run(db->doc(QStringLiteral("c/") + QLatin1String(step.doc)).update({{QLatin1String(step.field), step.value}}));
        settle();
        const QuerySnapshot fresh = run(q.get());
        EXPECT_EQ(ids(fresh), step.expected);
        EXPECT_EQ(list.snapshots.last(), step.expected);
        ASSERT_EQ(last->size(), fresh.size());
        for (int i = 0; i < fresh.size(); ++i)
            EXPECT_TRUE(identical(last->docs()[i].data(), fresh.docs()[i].data())) << i;
    }
    EXPECT_TRUE(list.stepsAgree);
}

namespace {

// The engine under test behind a stand-in that passes every call on; it can
// stand for another program: change the data unannounced (`silent`), then
// announce an unknown change.
class ForwardingBackend : public DocumentBackend {
public:
    std::shared_ptr<DocumentBackend> inner = testsupport::makeTestBackend();
    bool silent = false;

    void announceExternalChange()
    {
        handler_(ChangeNotice{{}, true, {}});
    }

    QCoro::Task<> open() override
    {
        return inner->open();
    }
    QCoro::Task<std::optional<StoredDocument>> getDocument(QString path) override
    {
        return inner->getDocument(std::move(path));
    }
    QCoro::Task<QList<StoredDocument>> runQuery(QuerySpec query) override
    {
        return inner->runQuery(std::move(query));
    }
    QCoro::Task<qint64> runCount(QuerySpec query) override
    {
        return inner->runCount(std::move(query));
    }
    QCoro::Task<> commit(QList<WriteOp> writes, QList<ReadVersion> reads) override
    {
        return inner->commit(std::move(writes), std::move(reads));
    }
    void setChangeHandler(std::function<void(const ChangeNotice&)> handler) override
    {
        handler_ = std::move(handler);
        inner->setChangeHandler([this](const ChangeNotice& notice) {
            if (!silent && handler_)
                handler_(notice);
        });
    }
    void setWatchingExternalChanges(bool watching) override
    {
        inner->setWatchingExternalChanges(watching);
    }

private:
    std::function<void(const ChangeNotice&)> handler_;
};

// The engine under test, counting the queries listeners make of it. It can
// hold a query's answer after reading it (an answer that arrives late).
class CountingBackend : public ForwardingBackend {
public:
    int queries = 0;
    int reads = 0;
    bool holdAnswers = false;
    int heldAnswers = 0;

    QCoro::Task<std::optional<StoredDocument>> getDocument(QString path) override
    {
        ++reads;
        return inner->getDocument(std::move(path));
    }
    QCoro::Task<QList<StoredDocument>> runQuery(QuerySpec query) override
    {
        ++queries;
        QList<StoredDocument> answer = co_await inner->runQuery(std::move(query));
        if (holdAnswers) {
            ++heldAnswers;
            while (holdAnswers)
                co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        }
        co_return answer;
    }
};

}  // namespace

TEST(LiveQueryUpkeep, ListsRerunOnlyWhenAChangedDocumentCanChangeThem)
{
    auto backend = std::make_shared<CountingBackend>();
    auto db = Database::create(backend);
    auto put = [&](const QString& id, const QString& worker, qint64 rank) {
        testsupport::run(db->doc(QStringLiteral("r/") + id)
                             .set({{QStringLiteral("w"), worker}, {QStringLiteral("rank"), i64(rank)}}));
    };
    put(QStringLiteral("a"), QStringLiteral("w1"), 1);
    put(QStringLiteral("b"), QStringLiteral("w1"), 2);
    put(QStringLiteral("c"), QStringLiteral("w1"), 3);
    put(QStringLiteral("x"), QStringLiteral("w2"), 1);
    const CollectionReference r = db->collection(QStringLiteral("r"));
    QList<QStringList> w1, w2, top2;
    auto idsOf = [](const QuerySnapshot& s) {
        QStringList out;
        for (const auto& d : s.docs())
            out << d.id();
        return out;
    };
    ListenerRegistration l1 = r.where(QStringLiteral("w"), QStringLiteral("=="), QStringLiteral("w1"))
                                  .orderBy(QStringLiteral("rank"))
                                  .snapshots([&](const QuerySnapshot& s) { w1.append(idsOf(s)); });
    ListenerRegistration l2 =
        r.where(QStringLiteral("w"), QStringLiteral("=="), QStringLiteral("w2")).snapshots([&](const QuerySnapshot& s) {
            w2.append(idsOf(s));
        });
    ListenerRegistration l3 = r.where(QStringLiteral("w"), QStringLiteral("=="), QStringLiteral("w1"))
                                  .orderBy(QStringLiteral("rank"))
                                  .limit(2)
                                  .snapshots([&](const QuerySnapshot& s) { top2.append(idsOf(s)); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return !w1.isEmpty() && !w2.isEmpty() && !top2.isEmpty(); }));
    EXPECT_EQ(backend->queries, 3);
    auto settle = [&] { settleListeners(*db); };

    // A new w1 record after the limit's edge: the full w1 list changes from
    // what it knows; the w2 list and the top two are not touched.
    put(QStringLiteral("d"), QStringLiteral("w1"), 9);
    settle();
    EXPECT_EQ(w1.last(), (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(w2.size(), 1);
    EXPECT_EQ(top2.size(), 1);
    EXPECT_EQ(backend->queries, 3);

    // A record moving to the front changes both w1 lists without a query.
    put(QStringLiteral("c"), QStringLiteral("w1"), 0);
    settle();
    EXPECT_EQ(w1.last(), (QStringList{"c", "a", "b", "d"}));
    EXPECT_EQ(top2.last(), (QStringList{"c", "a"}));
    EXPECT_EQ(backend->queries, 3);

    // Removing one of the top two leaves a gap only the engine can fill.
    testsupport::run(db->doc(QStringLiteral("r/a")).remove());
    settle();
    EXPECT_EQ(top2.last(), (QStringList{"c", "b"}));
    EXPECT_EQ(w1.last(), (QStringList{"c", "b", "d"}));
    EXPECT_EQ(backend->queries, 4);
    EXPECT_EQ(w2.size(), 1);
}

// A list re-read after another program's change answers late, after this
// process wrote too: the write is applied to that answer, never the answer
// over the write (the list would lose the new document until the next
// change), and no snapshot mixes the old list with the new write.
TEST(LiveQueryUpkeep, ALateRereadIsNotDeliveredOverANewerWrite)
{
    auto backend = std::make_shared<CountingBackend>();
    auto db = Database::create(backend);
    testsupport::run(db->doc(QStringLiteral("r/a")).set({{QStringLiteral("n"), 1}}));
    QList<QStringList> seen;
    ListenerRegistration reg = db->collection(QStringLiteral("r")).snapshots([&](const QuerySnapshot& s) {
        QStringList ids;
        for (const auto& d : s.docs())
            ids << d.id();
        seen.append(ids);
    });
    ASSERT_TRUE(waitUntil([&] { return !seen.isEmpty(); }));
    ASSERT_EQ(seen.last(), QStringList{"a"});

    // Another program deletes a; the re-read that follows is held.
    backend->silent = true;
    testsupport::run(backend->inner->commit({WriteOp{WriteOp::Kind::Delete, QStringLiteral("r/a"), {}}}, {}));
    backend->silent = false;
    backend->holdAnswers = true;
    backend->announceExternalChange();
    ASSERT_TRUE(waitUntil([&] { return backend->heldAnswers == 1; }));

    testsupport::run(db->doc(QStringLiteral("r/b")).set({{QStringLiteral("n"), 2}}));
    settleListeners(*db);
    backend->holdAnswers = false;
    ASSERT_TRUE(waitUntil([&] { return seen.last() == QStringList{"b"}; })) << seen.last().join(',').toStdString();
    settleListeners(*db);
    EXPECT_EQ(seen.last(), QStringList{"b"});
    for (const QStringList& ids : std::as_const(seen))
        EXPECT_FALSE(ids.contains("a") && ids.contains("b")) << ids.join(',').toStdString();
}

namespace {

// The engine under test shaping a query's rows on a thread of its own, as
// a store with a worker thread does; its queries can be made to fail.
class ThreadShapingBackend : public ForwardingBackend {
public:
    bool failQueries = false;

    QCoro::Task<QList<StoredDocument>> runQuery(QuerySpec query) override
    {
        if (failQueries)
            throw StoreError(QString::fromLatin1(errc::Unavailable), QStringLiteral("sin conexión"));
        return inner->runQuery(std::move(query));
    }
    QCoro::Task<std::any> runQueryShaped(QuerySpec query, RowShaper shape) override
    {
        QList<StoredDocument> rows = co_await runQuery(std::move(query));
        std::any shaped;
        std::thread worker([&] { shaped = shape(std::move(rows)); });
        worker.join();
        co_return shaped;
    }
};

// A prepared listener's snapshot as it was prepared, and where.
struct Prepared {
    QuerySnapshot snap;
    bool onMainThread = false;
};

Prepared prepareHere(const QuerySnapshot& snap)
{
    return {snap, QThread::currentThread() == QCoreApplication::instance()->thread()};
}

}  // namespace

// A listener whose snapshots are prepared gets what a plain listener of the
// same query gets, in the same order (a change added, moved, rewritten in
// place, removed; a list re-read after another program's change; one that
// joins late gets every document as added). What the engine read is
// prepared where it was read; what the listeners worked out themselves, on
// their own thread.
TEST(PreparedQueryListener, FollowsThePlainListsStepsAndPreparesWhereTheRowsAreRead)
{
    auto backend = std::make_shared<ThreadShapingBackend>();
    auto db = Database::create(backend);
    const auto put = [&](const QString& id, qint64 n) {
        testsupport::run(db->doc(QStringLiteral("r/") + id).set({{QStringLiteral("n"), i64(n)}}));
    };
    put(QStringLiteral("a"), 1);
    put(QStringLiteral("b"), 2);
    const Query q = db->collection(QStringLiteral("r")).orderBy(QStringLiteral("n"));
    FollowedList plain, prepared, late;
    QList<bool> preparedOnMain;
    ListenerRegistration r1 = q.snapshots(std::ref(plain));
    ListenerRegistration r2 = q.snapshotsPrepared(&prepareHere, [&](Prepared& p) {
        prepared(p.snap);
        preparedOnMain.append(p.onMainThread);
    });
    ASSERT_TRUE(waitUntil([&] { return plain.snapshots.size() == 1 && prepared.snapshots.size() == 1; }));
    EXPECT_EQ(prepared.snapshots[0], (QStringList{"a", "b"}));
    EXPECT_EQ(preparedOnMain, QList<bool>{false});

    const auto settle = [&] { settleListeners(*db); };
    put(QStringLiteral("c"), 0);  // added at the front
    settle();
    put(QStringLiteral("a"), 5);  // moved to the end
    settle();
    testsupport::run(db->doc(QStringLiteral("r/b")).update({{QStringLiteral("x"), true}}));  // in place
    settle();
    testsupport::run(db->doc(QStringLiteral("r/c")).remove());
    settle();
    // Another program adds e: the list is read again by the engine.
    backend->silent = true;
    testsupport::run(backend->inner->commit(
        {WriteOp{WriteOp::Kind::Set, QStringLiteral("r/e"), {{QStringLiteral("n"), i64(3)}}}}, {}));
    backend->silent = false;
    backend->announceExternalChange();
    settle();
    ListenerRegistration r3 = q.snapshotsPrepared(&prepareHere, [&](Prepared& p) { late(p.snap); });
    ASSERT_TRUE(waitUntil([&] { return late.snapshots.size() == 1; }));

    EXPECT_EQ(prepared.snapshots, plain.snapshots);
    EXPECT_EQ(prepared.snapshots.last(), (QStringList{"b", "e", "a"}));
    EXPECT_EQ(late.snapshots, QList<QStringList>{(QStringList{"b", "e", "a"})});
    EXPECT_TRUE(prepared.stepsAgree);
    EXPECT_TRUE(late.stepsAgree);
    // The engine's two reads (the first and the one after the unknown
    // change) prepared off this thread; the four changes here, on it.
    EXPECT_EQ(preparedOnMain.count(false), 2);
    EXPECT_EQ(preparedOnMain.count(true), int(preparedOnMain.size()) - 2);

    // Removed: nothing more arrives.
    r2.remove();
    const qsizetype seen = prepared.snapshots.size();
    put(QStringLiteral("d"), 9);
    settle();
    EXPECT_EQ(plain.snapshots.last(), (QStringList{"b", "e", "a", "d"}));
    EXPECT_EQ(prepared.snapshots.size(), seen);
}

// A query that fails reaches a prepared listener's error callback, as it
// reaches a plain one's, and nothing is prepared from it.
TEST(PreparedQueryListener, GetsTheQuerysError)
{
    auto backend = std::make_shared<ThreadShapingBackend>();
    auto db = Database::create(backend);
    backend->failQueries = true;
    int prepared = 0;
    QStringList errors;
    ListenerRegistration reg = db->collection(QStringLiteral("r"))
                                   .snapshotsPrepared([&prepared](const QuerySnapshot&) { return ++prepared; },
                                                      [](int&) {}, [&](const StoreError& e) { errors << e.code(); });
    ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }));
    EXPECT_EQ(errors, QStringList{QString::fromLatin1(errc::Unavailable)});
    EXPECT_EQ(prepared, 0);
    EXPECT_FALSE(reg.isActive());
}

// A read whose snapshot is prepared gives what the same read's snapshot
// prepared by the caller gives: prepared where the rows are read, or again
// on the caller's thread when it failed there, the failure then reaching the
// caller; a query that fails reaches the caller, nothing prepared.
TEST(PreparedQueryRead, GivesThePlainReadPreparedWhereTheRowsAreRead)
{
    enum class Fails { never, offTheCallersThread, always };
    struct Case {
        const char* what;
        bool failQuery;
        Fails prepareFails;
        QString code;  // the error the caller gets, "" for none
        QList<bool> preparedOnMain;
    };
    const Case cases[] = {
        {"rows read", false, Fails::never, {}, {false}},
        {"a preparation failing where the rows are read", false, Fails::offTheCallersThread, {}, {false, true}},
        {"a preparation failing everywhere", false, Fails::always, QString::fromLatin1(errc::DataLoss), {false, true}},
        {"a query failing", true, Fails::never, QString::fromLatin1(errc::Unavailable), {}},
    };
    const auto idsOf = [](const QuerySnapshot& snap) {
        QStringList out;
        for (const auto& d : snap.docs())
            out << d.id();
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto backend = std::make_shared<ThreadShapingBackend>();
        auto db = Database::create(backend);
        for (const auto& [id, n] : {std::pair{"b", 2}, std::pair{"a", 1}, std::pair{"c", 3}})
            testsupport::run(db->doc(QStringLiteral("r/") + QLatin1String(id)).set({{QStringLiteral("n"), i64(n)}}));
        const Query q = db->collection(QStringLiteral("r")).orderBy(QStringLiteral("n"));
        const QStringList plain = idsOf(testsupport::run(q.get()));
        backend->failQueries = c.failQuery;
        QList<bool> onMain;
        const auto prepare = [&onMain, &idsOf, fails = c.prepareFails](const QuerySnapshot& snap) {
            const bool main = QThread::currentThread() == QCoreApplication::instance()->thread();
            onMain.append(main);
            if (fails == Fails::always || (fails == Fails::offTheCallersThread && !main))
                throw StoreError(QString::fromLatin1(errc::DataLoss), QStringLiteral("no se pudo leer"));
            return idsOf(snap);
        };
        QStringList prepared;
        QString code;
        try {
            prepared = testsupport::run(q.getPrepared(prepare));
        } catch (const StoreError& e) {
            code = e.code();
        }
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(prepared, c.code.isEmpty() ? plain : QStringList());
        EXPECT_EQ(onMain, c.preparedOnMain);
    }
}

namespace {

// A file store in `dir` with three rows in "r", numbered by "n".
std::shared_ptr<Database> fileStoreOfThreeRows(const QTemporaryDir& dir)
{
    auto db = Database::create(std::make_shared<SqliteDocumentStore>(dir.filePath(QStringLiteral("s.db"))));
    for (int i = 0; i < 3; ++i)
        testsupport::run(db->doc(QStringLiteral("r/%1").arg(i)).set({{QStringLiteral("n"), i64(i)}}));
    return db;
}

}  // namespace

// A new live list is read from the moment it is asked for, on the store's
// thread or at once, while the caller's turn of the event loop goes on; its
// first rows still reach the listener only on a later turn.
TEST(LiveQueryStart, ANewListIsReadBeforeTheLoopTurnsAndDeliveredOnALaterTurn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::shared_ptr<Database> db = fileStoreOfThreeRows(dir);
    std::promise<qsizetype> read;
    std::future<qsizetype> rowsRead = read.get_future();
    std::once_flag once;
    int delivered = 0;
    ListenerRegistration reg = db->collection(QStringLiteral("r"))
                                   .snapshotsPrepared(
                                       [&](const QuerySnapshot& snap) {
                                           std::call_once(once, [&] { read.set_value(snap.docs().size()); });
                                           return snap.docs().size();
                                       },
                                       [&delivered](qsizetype&) { ++delivered; });
    EXPECT_EQ(delivered, 0);
    // This thread's loop does not turn while it waits.
    ASSERT_EQ(rowsRead.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(rowsRead.get(), 3);
    EXPECT_EQ(delivered, 0);
    ASSERT_TRUE(waitUntil([&] { return delivered == 1; }));
    reg.remove();
}

// A query declared to cover many rows is read on the store's thread from
// its first run, even when the thread is idle and the query would be short
// enough to run on the caller's: as a read, and as a live list's first rows.
// Its rows are those of the same query undeclared.
TEST(ManyRowsQuery, IsReadOnTheStoresThreadFromItsFirstRun)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::shared_ptr<Database> db = fileStoreOfThreeRows(dir);
    const Query plain = db->collection(QStringLiteral("r")).orderBy(QStringLiteral("n"));
    const auto idsOf = [](const QuerySnapshot& snap) {
        QStringList out;
        for (const auto& d : snap.docs())
            out << d.id();
        return out;
    };
    const QStringList expected = idsOf(testsupport::run(plain.get()));
    ASSERT_EQ(expected.size(), 3);
    struct Case {
        const char* what;
        bool live;
    };
    for (const Case& c : {Case{"a read", false}, Case{"a live list", true}}) {
        SCOPED_TRACE(c.what);
        // Nothing of the store is under way: the thread is idle.
        testsupport::run(plain.get());
        std::optional<bool> onMain;
        const auto prepare = [&onMain, &idsOf](const QuerySnapshot& snap) {
            if (!onMain)
                onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
            return idsOf(snap);
        };
        QStringList rows;
        const Query many = plain.ofManyRows();
        if (c.live) {
            ListenerRegistration reg = many.snapshotsPrepared(prepare, [&rows](QStringList& ids) { rows = ids; });
            ASSERT_TRUE(waitUntil([&] { return !rows.isEmpty(); }));
            reg.remove();
        } else {
            rows = testsupport::run(many.getPrepared(prepare));
        }
        EXPECT_EQ(rows, expected);
        ASSERT_TRUE(onMain.has_value());
        EXPECT_FALSE(*onMain) << "the rows were read on the caller's thread";
    }
}
