/*
 * Exercises the write side of a document store: set, merge, update, create, remove, batches and
 * transactions, along with field sentinels, injected failures and quoted field paths. The usual
 * path is to seed documents with put, perform a write through run, then read the stored state
 * back, so the checks concern what was persisted. Refusals surface as exceptions whose code
 * errorCode captures, and most are paired with a read showing that stored data did not change.
 * Several tests count documents or expect a path to be missing, so they depend on starting from an
 * empty store.
 */
#include "store_fixture.h"

#include "platform/clock/clock.h"
#include "platform/registry/service_locator.h"

using namespace cloud;

namespace {
const QString kDoc = QStringLiteral("empresas/e1/trabajadores/w1");
}

TEST_F(StoreTest, SetReplacesWholeDocument)
{
    put(kDoc, {{QStringLiteral("a"), i64(1)}, {QStringLiteral("b"), i64(2)}});
    // This set leaves out "a". If it merged, "a" would survive with 1 and the exact map comparison
    // below would fail.
    put(kDoc, {{QStringLiteral("b"), i64(3)}});
    EXPECT_EQ(read(kDoc), (QVariantMap{{QStringLiteral("b"), i64(3)}}));
}

TEST_F(StoreTest, MergeIsDeepForMapsAndReplacesEverythingElse)
{
    put(kDoc, {{QStringLiteral("m"), QVariantMap{{QStringLiteral("x"), i64(1)},
                                                 {QStringLiteral("n"), QVariantMap{{QStringLiteral("p"), i64(1)},
                                                                                   {QStringLiteral("q"), i64(2)}}}}},
               {QStringLiteral("list"), QVariantList{i64(1), i64(2)}},
               {QStringLiteral("keep"), true}});
    // The merge descends through m and m.n, so only q is overwritten (2 becomes 9), y is added,
    // and the siblings x and p survive. A list is a single value to the merge: [1, 2] becomes [3],
    // not [3, 2] or [1, 2, 3].
    run(db->doc(kDoc).set(
        {{QStringLiteral("m"), QVariantMap{{QStringLiteral("n"), QVariantMap{{QStringLiteral("q"), i64(9)}}},
                                           {QStringLiteral("y"), i64(2)}}},
         {QStringLiteral("list"), QVariantList{i64(3)}}},
        SetOptions::merge()));
    const QVariantMap back = read(kDoc);
    EXPECT_EQ(back.value(QStringLiteral("keep")), true);
    EXPECT_EQ(back.value(QStringLiteral("list")).toList(), QVariantList{i64(3)});
    EXPECT_EQ(valueAtPath(back, QStringLiteral("m.x")), i64(1));
    EXPECT_EQ(valueAtPath(back, QStringLiteral("m.y")), i64(2));
    EXPECT_EQ(valueAtPath(back, QStringLiteral("m.n.p")), i64(1));
    EXPECT_EQ(valueAtPath(back, QStringLiteral("m.n.q")), i64(9));
}

TEST_F(StoreTest, MergeCreatesMissingDocument)
{
    // Nothing was put first, so a merging set has to act as a creation here, whereas update on a
    // missing document fails.
    run(db->doc(kDoc).set({{QStringLiteral("a"), i64(1)}}, SetOptions::merge()));
    EXPECT_EQ(read(kDoc), (QVariantMap{{QStringLiteral("a"), i64(1)}}));
}

TEST_F(StoreTest, UpdateOfMissingDocumentIsNotFoundAndCreatesNothing)
{
    EXPECT_EQ(errorCode([&] { run(db->doc(kDoc).update({{QStringLiteral("a"), i64(1)}})); }), "not-found");
    // The error code alone would not reveal a document created before the failure was reported, so
    // its absence is checked separately.
    EXPECT_FALSE(run(db->doc(kDoc).get()).exists());
}

TEST_F(StoreTest, UpdateWithDottedPathsTouchesOnlyThoseFields)
{
    put(kDoc, {{QStringLiteral("m"), QVariantMap{{QStringLiteral("x"), i64(1)}, {QStringLiteral("y"), i64(2)}}},
               {QStringLiteral("s"), QStringLiteral("scalar")}});
    // Keys of an update are paths split at dots. m.x overwrites one leaf, new.deep.leaf creates
    // the two maps above it, and s.inner discards the stored string so that s can become a map.
    run(db->doc(kDoc).update({{QStringLiteral("m.x"), i64(5)},
                              {QStringLiteral("new.deep.leaf"), true},
                              {QStringLiteral("s.inner"), i64(1)},  // replaces a non-map
                              {QStringLiteral("m.y"), FieldValue::deleteField()}}));
    const QVariantMap back = read(kDoc);
    // Comparing the whole map proves two things at once: x became 5, and y is really gone instead
    // of being kept with a null value.
    EXPECT_EQ(back.value(QStringLiteral("m")).toMap(), (QVariantMap{{QStringLiteral("x"), i64(5)}}));
    EXPECT_EQ(valueAtPath(back, QStringLiteral("new.deep.leaf")), true);
    EXPECT_EQ(valueAtPath(back, QStringLiteral("s.inner")), i64(1));
}

TEST_F(StoreTest, UpdateWithMapValueReplacesThatMap)
{
    put(kDoc, {{QStringLiteral("m"), QVariantMap{{QStringLiteral("x"), i64(1)}, {QStringLiteral("y"), i64(2)}}}});
    // The key names m itself, so its value is stored as a whole and x and y disappear. A merging
    // set with the same data would have kept them.
    run(db->doc(kDoc).update({{QStringLiteral("m"), QVariantMap{{QStringLiteral("z"), i64(3)}}}}));
    EXPECT_EQ(read(kDoc).value(QStringLiteral("m")).toMap(), (QVariantMap{{QStringLiteral("z"), i64(3)}}));
}

TEST_F(StoreTest, CreateFailsWhenTheDocumentExists)
{
    run(db->doc(kDoc).create({{QStringLiteral("v"), i64(1)}}));
    EXPECT_EQ(errorCode([&] { run(db->doc(kDoc).create({{QStringLiteral("v"), i64(2)}})); }), "already-exists");
    EXPECT_EQ(read(kDoc).value(QStringLiteral("v")), i64(1));
}

TEST_F(StoreTest, DeleteRemovesDocumentAndIsQuietWhenMissing)
{
    put(kDoc, {{QStringLiteral("a"), i64(1)}});
    run(db->doc(kDoc).remove());
    EXPECT_FALSE(run(db->doc(kDoc).get()).exists());
    // The document is already gone, so this second removal passes simply by not throwing.
    run(db->doc(kDoc).remove());
}

TEST_F(StoreTest, SentinelsResolveAgainstStoredValues)
{
    // A fixed clock makes the server timestamp predictable. The clock is set in milliseconds while
    // the Timestamp expected below counts microseconds, hence the three extra zeros.
    platform::ManualClock clock(QDateTime::fromMSecsSinceEpoch(1700000000000, QTimeZone::utc()));
    // The deleter does nothing because the clock lives on the stack and must not be deleted
    // through the pointer. The clock has to be declared before this object: locals are destroyed
    // in reverse order, so it outlives its registration.
    platform::ScopedService<platform::Clock> useClock(std::shared_ptr<platform::Clock>(&clock, [](auto*) {}));
    put(kDoc, {{QStringLiteral("n"), i64(5)},
               {QStringLiteral("d"), 1.5},
               {QStringLiteral("s"), QStringLiteral("text")},
               {QStringLiteral("arr"), QVariantList{i64(1), QStringLiteral("a"), i64(1)}},
               {QStringLiteral("gone"), i64(1)}});
    // Increments add to a stored number (5 + 2 = 7, 1.5 + 1 = 2.5) and start from the operand when
    // the field is text or missing, giving 3 and 0.5. Deleting a field is accepted here because
    // the set merges.
    run(db->doc(kDoc).set(
        {{QStringLiteral("n"), FieldValue::increment(2)},
         {QStringLiteral("d"), FieldValue::increment(1)},
         {QStringLiteral("s"), FieldValue::increment(3)},
         {QStringLiteral("fresh"), FieldValue::increment(0.5)},
         {QStringLiteral("arr"), FieldValue::arrayUnion({1.0, QStringLiteral("b"), QStringLiteral("b")})},
         {QStringLiteral("none"), FieldValue::arrayRemove({i64(1)})},
         {QStringLiteral("gone"), FieldValue::deleteField()},
         {QStringLiteral("at"), FieldValue::serverTimestamp()}},
        SetOptions::merge()));
    const QVariantMap back = read(kDoc);
    EXPECT_TRUE(identical(back.value(QStringLiteral("n")), i64(7)));
    EXPECT_TRUE(identical(back.value(QStringLiteral("d")), 2.5));
    EXPECT_TRUE(identical(back.value(QStringLiteral("s")), i64(3)));
    EXPECT_TRUE(identical(back.value(QStringLiteral("fresh")), 0.5));
    // 1.0 equals the stored 1, so only "b" is added, once.
    EXPECT_TRUE(identical(back.value(QStringLiteral("arr")),
                          QVariantList{i64(1), QStringLiteral("a"), i64(1), QStringLiteral("b")}));
    // Removing elements from a field that did not exist leaves an empty list behind, not a missing
    // field.
    EXPECT_TRUE(identical(back.value(QStringLiteral("none")), QVariantList{}));
    EXPECT_FALSE(back.contains(QStringLiteral("gone")));
    EXPECT_EQ(back.value(QStringLiteral("at")).value<Timestamp>(), Timestamp(1700000000000000));

    // Removal drops every equal element, not just the first: [1, "a", 1, "b"] loses both ones.
    run(db->doc(kDoc).update({{QStringLiteral("arr"), FieldValue::arrayRemove({i64(1)})}}));
    EXPECT_TRUE(
        identical(read(kDoc).value(QStringLiteral("arr")), QVariantList{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST_F(StoreTest, DeleteFieldIsRefusedInPlainSet)
{
    EXPECT_EQ(errorCode([&] { put(kDoc, {{QStringLiteral("a"), FieldValue::deleteField()}}); }), "invalid-argument");
}

TEST_F(StoreTest, NewIdsAreTwentyAlphanumericsAndTempIsNeverWritten)
{
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        // Calling doc() without an id only builds a reference with a generated one. The count of 0
        // after the loop shows that none of the 200 references caused a write.
        const QString id = db->collection(QStringLiteral("temp")).doc().id();
        ASSERT_EQ(id.size(), 20);
        // isLetterOrNumber also accepts letters outside ASCII, so the bound of 128 is needed to
        // restrict the ids to plain ones.
        for (QChar c : id)
            ASSERT_TRUE(c.isLetterOrNumber() && c.unicode() < 128) << id.toStdString();
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200);
    EXPECT_EQ(run(db->collection(QStringLiteral("temp")).count()), 0);

    // Unlike doc(), add both generates the id and stores the document, so the returned reference
    // can be read at once.
    const DocumentReference added =
        run(db->collection(QStringLiteral("registros")).add({{QStringLiteral("a"), i64(1)}}));
    EXPECT_EQ(added.id().size(), 20);
    EXPECT_TRUE(run(added.get()).exists());
}

TEST_F(StoreTest, FailingBatchAppliesNothing)
{
    put(QStringLiteral("c/a"), {{QStringLiteral("v"), i64(1)}});
    put(QStringLiteral("c/b"), {{QStringLiteral("v"), i64(1)}});
    WriteBatch batch = db->batch();
    batch.set(db->doc(QStringLiteral("c/new")), {{QStringLiteral("v"), i64(1)}});
    batch.update(db->doc(QStringLiteral("c/a")), {{QStringLiteral("v"), i64(2)}});
    batch.remove(db->doc(QStringLiteral("c/b")));
    // The failing update comes last so that a set, an update and a removal precede it. The three
    // checks after the commit show that each of those kinds was left without effect.
    batch.update(db->doc(QStringLiteral("c/missing")), {{QStringLiteral("v"), i64(2)}});
    EXPECT_EQ(errorCode([&] { run(batch.commit()); }), "not-found");
    EXPECT_FALSE(run(db->doc(QStringLiteral("c/new")).get()).exists());
    EXPECT_EQ(read(QStringLiteral("c/a")).value(QStringLiteral("v")), i64(1));
    EXPECT_TRUE(run(db->doc(QStringLiteral("c/b")).get()).exists());
}

TEST_F(StoreTest, RefusedWriteDoesNotStayInItsBatchOrTransaction)
{
    WriteBatch batch = db->batch();
    batch.set(db->doc(QStringLiteral("c/a")), {{QStringLiteral("v"), i64(1)}});
    // The refusal comes from batch.set itself, before any commit. The batch must stay usable and
    // must not keep the refused write, so the commit below stores c/a alone.
    EXPECT_EQ(errorCode([&] {
                  batch.set(db->doc(QStringLiteral("c/b")), {{QStringLiteral("v"), FieldValue::deleteField()}});
              }),
              "invalid-argument");
    run(batch.commit());
    EXPECT_EQ(read(QStringLiteral("c/a")).value(QStringLiteral("v")), i64(1));
    EXPECT_FALSE(run(db->doc(QStringLiteral("c/b")).get()).exists());

    // A coroutine lambda reaches its captures through the lambda object, so that object must live
    // until the coroutine ends. Here run completes the transaction before the statement finishes.
    run(db->runTransaction([this](Transaction& tx) -> QCoro::Task<> {
        co_await tx.get(db->doc(QStringLiteral("c/a")));
        try {
            tx.update(db->doc(QStringLiteral("c/a")), {{QStringLiteral("__bad__"), i64(9)}});
        } catch (const StoreError&) {}
        tx.update(db->doc(QStringLiteral("c/a")), {{QStringLiteral("v"), i64(2)}});
    }));
    // The exact comparison catches the refused update in case it stayed queued or was accepted:
    // __bad__ would then appear beside v.
    EXPECT_EQ(read(QStringLiteral("c/a")), (QVariantMap{{QStringLiteral("v"), i64(2)}}));
}

TEST_F(StoreTest, BatchSeesItsOwnEarlierWritesAndHasAnUpperBound)
{
    WriteBatch batch = db->batch();
    batch.set(db->doc(QStringLiteral("c/a")), {{QStringLiteral("n"), i64(1)}});
    // The update must see the set queued just before it. Judged against the stored state alone,
    // c/a would be missing and the commit would fail; instead 1 + 1 gives 2.
    batch.update(db->doc(QStringLiteral("c/a")), {{QStringLiteral("n"), FieldValue::increment(1)}});
    run(batch.commit());
    EXPECT_EQ(read(QStringLiteral("c/a")).value(QStringLiteral("n")), i64(2));

    WriteBatch big = db->batch();
    // Queues one operation more than the limit. Adding them raises nothing; the size is refused at
    // commit.
    for (int i = 0; i < WriteBatch::kMaxOperations + 1; ++i)
        big.set(db->doc(QStringLiteral("c/d%1").arg(i)), {{QStringLiteral("i"), i}});
    EXPECT_EQ(errorCode([&] { run(big.commit()); }), "invalid-argument");
    // The single document is c/a from the first batch, so none of the oversized batch was stored.
    EXPECT_EQ(run(db->collection(QStringLiteral("c")).count()), 1);
}

TEST_F(StoreTest, InjectedFailuresCarryTheirCodeAndTouchNothing)
{
    // The put and the first get use up the two failures. The third operation therefore succeeds,
    // and shows that the failed put wrote nothing.
    db->failNextOperations(QStringLiteral("unavailable"), 2);
    EXPECT_EQ(errorCode([&] { put(kDoc, {{QStringLiteral("a"), i64(1)}}); }), "unavailable");
    EXPECT_EQ(errorCode([&] { run(db->doc(kDoc).get()); }), "unavailable");
    EXPECT_FALSE(run(db->doc(kDoc).get()).exists());
    db->failAllOperations(QStringLiteral("permission-denied"));
    EXPECT_EQ(errorCode([&] { run(db->collection(QStringLiteral("c")).get()); }), "permission-denied");
    // Ends the blanket failure set above; without this the put that follows would throw.
    db->failAllOperations({});
    put(kDoc, {{QStringLiteral("a"), i64(1)}});
}

TEST_F(StoreTest, NetworkControlsCompleteAtOnceWithNothingPending)
{
    run(db->disableNetwork());
    EXPECT_FALSE(db->networkEnabled());
    run(db->enableNetwork());
    run(db->waitForPendingWrites());
    EXPECT_FALSE(db->hasPendingWrites());
}

TEST_F(StoreTest, TransactionReadsThenWritesAndRefusesReadAfterWrite)
{
    put(QStringLiteral("c/counter"), {{QStringLiteral("n"), i64(1)}});
    // The coroutine's result travels through runTransaction and run to the caller. It returns the
    // value read before the update, so seen is 1 while the store ends at 2.
    const qint64 seen = run(db->runTransaction<qint64>([this](Transaction& tx) -> QCoro::Task<qint64> {
        const DocumentSnapshot s = co_await tx.get(db->doc(QStringLiteral("c/counter")));
        tx.update(db->doc(QStringLiteral("c/counter")),
                  {{QStringLiteral("n"), s.value(QStringLiteral("n")).toLongLong() + 1}});
        co_return s.value(QStringLiteral("n")).toLongLong();
    }));
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(read(QStringLiteral("c/counter")).value(QStringLiteral("n")), i64(2));

    EXPECT_EQ(errorCode([&] {
                  run(db->runTransaction([this](Transaction& tx) -> QCoro::Task<> {
                      tx.set(db->doc(QStringLiteral("c/x")), {{QStringLiteral("a"), i64(1)}});
                      // Reads must come before writes in a transaction. The refusal leaves the
                      // body as an exception, so the set of c/x queued above is never committed.
                      co_await tx.get(db->doc(QStringLiteral("c/counter")));
                  }));
              }),
              "invalid-argument");
    EXPECT_FALSE(run(db->doc(QStringLiteral("c/x")).get()).exists());
}

// A document a transaction read changes before the transaction commits:
// the commit is refused and the transaction runs again on the new state,
// whatever kind of write it makes.
TEST_F(StoreTest, ATransactionRunsAgainWhenADocumentItReadChangedBeforeItsCommit)
{
    const auto n = [](qint64 v) { return QVariantMap{{QStringLiteral("n"), i64(v)}}; };
    struct Case {
        const char* what;
        // Writes what the transaction makes of the value it read (1 when
        // it read the stale state, 2 after the change).
        std::function<void(Transaction&, qint64)> write;
        // What the store must hold afterwards: documents and whether each exists.
        QList<std::pair<QString, bool>> exist;
        // Path of the document whose n is checked afterwards; left empty when a case is judged by
        // existence alone.
        QString valueAt;
    };
    // In the deletion case a stale run would remove c/n1 and a fresh one c/n2, so the surviving
    // document tells which run was committed.
    const QList<Case> cases{
        {"a set of another document",
         [&](Transaction& tx, qint64 seen) { tx.set(db->doc(QStringLiteral("c/out")), n(seen)); },
         {},
         QStringLiteral("c/out")},
        {"a deletion of another document",
         [&](Transaction& tx, qint64 seen) { tx.remove(db->doc(QStringLiteral("c/n%1").arg(seen))); },
         {{QStringLiteral("c/n1"), true}, {QStringLiteral("c/n2"), false}},
         {}},
        {"a set of the document read",
         [&](Transaction& tx, qint64 seen) { tx.set(db->doc(QStringLiteral("c/guard")), n(seen * 10)); },
         {},
         QStringLiteral("c/guard")},
        {"a creation",
         [&](Transaction& tx, qint64 seen) { tx.create(db->doc(QStringLiteral("c/out")), n(seen)); },
         {},
         QStringLiteral("c/out")},
        {"an update of the document read",
         [&](Transaction& tx, qint64 seen) { tx.update(db->doc(QStringLiteral("c/guard")), n(seen * 10)); },
         {},
         QStringLiteral("c/guard")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cases share one store, so each starts from a reset. A c/out left by the first case would
        // make the creation case fail because the document exists.
        run(db->doc(QStringLiteral("c/out")).remove());
        put(QStringLiteral("c/guard"), n(1));
        put(QStringLiteral("c/n1"), n(1));
        put(QStringLiteral("c/n2"), n(2));
        int tries = 0;
        run(db->runTransaction(
            [&](Transaction& tx) -> QCoro::Task<> {
                ++tries;
                const DocumentSnapshot guard = co_await tx.get(db->doc(QStringLiteral("c/guard")));
                // The change goes through db, not tx, so it lands in the store while the
                // transaction still holds the old value 1. Doing it only on the first try lets the
                // second read 2 and commit undisturbed.
                if (tries == 1) {
                    const QVariantMap changed = n(2);
                    co_await db->doc(QStringLiteral("c/guard")).set(changed);
                }
                c.write(tx, guard.value(QStringLiteral("n")).toLongLong());
            },
            5));
        EXPECT_EQ(tries, 2);
        for (const auto& [path, exists] : c.exist)
            EXPECT_EQ(run(db->doc(path).get()).exists(), exists) << path.toStdString();
        if (!c.valueAt.isEmpty()) {
            // The cases writing c/guard multiply by ten so their result, 2 * 10 = 20, differs from
            // the outside write of 2. A stale run would have left 10 there, or 1 in c/out.
            const qint64 expected = c.valueAt == QLatin1String("c/guard") ? 20 : 2;
            EXPECT_EQ(read(c.valueAt).value(QStringLiteral("n")), i64(expected));
        }
    }
}

TEST_F(StoreTest, UpdateNamingAFieldAndOneOfItsSubFieldsIsRefused)
{
    put(QStringLiteral("c/d"), {{QStringLiteral("a"), QVariantMap{{QStringLiteral("b"), i64(1)}}}});
    // Two paths conflict when one is a prefix of the other in whole segments: a contains a.b, so
    // storing both would depend on their order. Siblings such as a.b and a.c are fine, and so are
    // a and ab, which share only a letter.
    const struct {
        QVariantMap fields;
        bool accepted;
    } cases[] = {
        {{{"a", i64(2)}, {"a.b", i64(3)}}, false},     {{{"m", FieldValue::deleteField()}, {"m.x", i64(1)}}, false},
        {{{"a.b", i64(2)}, {"a.b.c", i64(3)}}, false}, {{{"a.b", i64(2)}, {"a.c", i64(3)}}, true},
        {{{"a", i64(2)}, {"ab", i64(3)}}, true},
    };
    for (const auto& c : cases) {
        // Accepted cases change c/d for the ones after them, so the state to compare with is read
        // anew each round.
        const QVariantMap before = read(QStringLiteral("c/d"));
        const QString code = errorCode([&] { run(db->doc(QStringLiteral("c/d")).update(c.fields)); });
        EXPECT_EQ(code, c.accepted ? QString() : QStringLiteral("invalid-argument"))
            << c.fields.keys().join(',').toStdString();
        if (!c.accepted) {
            EXPECT_EQ(read(QStringLiteral("c/d")), before);
        }
    }
}

TEST_F(StoreTest, FieldPathSegmentsAddressNamesWithDotsAndSpecialCharacters)
{
    // The document holds both a field literally named "a.b" and a map a with a key b, so a path
    // that confuses the two reads 7 where 1 or 5 belongs, or the reverse.
    put(QStringLiteral("c/d"), {{QStringLiteral("a.b"), QVariantMap{{QStringLiteral("c"), i64(1)}}},
                                {QStringLiteral("a"), QVariantMap{{QStringLiteral("b"), i64(7)}}},
                                {QStringLiteral("x`y\\z"), i64(2)}});
    // Each list entry is one segment, so the dot inside "a.b" belongs to the name and does not
    // separate levels.
    const QString dotted = FieldPath::of({QStringLiteral("a.b"), QStringLiteral("c")});
    const QString odd = FieldPath::of({QStringLiteral("x`y\\z")});
    run(db->doc(QStringLiteral("c/d")).update({{dotted, i64(5)}, {odd, i64(6)}}));
    const DocumentSnapshot snap = run(db->doc(QStringLiteral("c/d")).get());
    EXPECT_EQ(snap.value(dotted), i64(5));
    EXPECT_EQ(snap.value(odd), i64(6));
    EXPECT_EQ(snap.value(QStringLiteral("a.b")), i64(7));  // the plain path still means a, then b
    const CollectionReference coll = db->collection(QStringLiteral("c"));
    EXPECT_EQ(ids(run(coll.where(dotted, QStringLiteral("=="), i64(5)).get())), QStringList{QStringLiteral("d")});
    // Queries reach names with dots and backticks; SQLite's JSON paths
    // cannot address a name holding a backslash or a quote.
    put(QStringLiteral("c/e"), {{QStringLiteral("x`y z"), i64(1)}});
    // Ordering by a field leaves out documents that lack it, so c/d does not appear.
    EXPECT_EQ(ids(run(coll.orderBy(FieldPath::of({QStringLiteral("x`y z")})).get())), QStringList{QStringLiteral("e")});
    // The same name worked in the update and the snapshot read above; only the query refuses it,
    // with an error instead of an empty result.
    EXPECT_EQ(errorCode([&] { run(coll.orderBy(odd).get()); }), QStringLiteral("invalid-argument"));
    // Unbalanced or empty quoting is refused.
    for (const char* bad : {"`a", "`a`b", "``", "a.`b", "a..b", "a."})
        EXPECT_EQ(errorCode([&] { (void)coll.where(QString::fromLatin1(bad), QStringLiteral("=="), 1); }),
                  QStringLiteral("invalid-argument"))
            << bad;
}
