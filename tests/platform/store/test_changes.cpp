/*
 * Checks that the change steps in a query snapshot, applied one after the other, turn the previous
 * list into the new one. A list model sees nothing but docChanges() and keeps an error text, which
 * the test reads once the listeners have settled. One test pins the index arithmetic of two
 * removals in a batch. The other sends seeded random batches to several live queries and, after
 * each commit, compares the model, the last snapshot and a fresh read.
 */
#include "store_fixture.h"

#include <QRandomGenerator>

using namespace cloud;
using testsupport::waitUntil;

namespace {

// A list model driven only by the change steps of each snapshot.
struct ListModel {
    QStringList rows;
    // Nothing clears this, so a later snapshot that fits cannot hide an earlier bad step.
    QString error;

    // Each index counts in the list as the steps before it left it. A modified row is taken out
    // first and then put back: with a,b,c and b moving to the end, oldIndex 1 leaves a,c and
    // newIndex 2 gives a,c,b.
    void apply(const QuerySnapshot& snap)
    {
        int phase = 0;  // removed, then added, then modified
        for (const DocumentChange& c : snap.docChanges()) {
            const int kind = c.type == DocumentChange::Type::Removed ? 0
                             : c.type == DocumentChange::Type::Added ? 1
                                                                     : 2;
            // The kind may repeat or rise but not fall: 0,0,1,2 passes, while 0,2,1 sets the error
            // at its last step.
            if (kind < phase)
                error = QStringLiteral("changes out of their groups");
            phase = kind;
            const QString id = c.doc.id();
            if (c.type != DocumentChange::Type::Added) {
                if (c.oldIndex < 0 || c.oldIndex >= rows.size() || rows[c.oldIndex] != id) {
                    error = QStringLiteral("old index %1 of %2 is wrong in %3").arg(c.oldIndex).arg(id, rows.join(','));
                    return;
                }
                rows.removeAt(c.oldIndex);
            }
            if (c.type != DocumentChange::Type::Removed) {
                // An index equal to the size is valid and appends the row.
                if (c.newIndex < 0 || c.newIndex > rows.size()) {
                    error = QStringLiteral("new index %1 of %2 out of range").arg(c.newIndex).arg(id);
                    return;
                }
                rows.insert(c.newIndex, id);
            }
        }
    }
};

}  // namespace

TEST_F(StoreTest, RemovalsCountInTheListLeftByEarlierRemovals)
{
    for (const char* id : {"a", "b", "c"})
        put(QStringLiteral("items/%1").arg(QLatin1String(id)), {{QStringLiteral("v"), i64(1)}});
    QList<QuerySnapshot> seen;
    ListenerRegistration reg =
        db->collection(QStringLiteral("items")).snapshots([&](const QuerySnapshot& s) { seen.append(s); });
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 1; }));
    // One batch brings both removals in one snapshot. Once a is gone the list is b,c, so b is
    // reported at 0 and not at its former 1.
    WriteBatch batch = db->batch();
    batch.remove(db->doc(QStringLiteral("items/a")));
    batch.remove(db->doc(QStringLiteral("items/b")));
    run(batch.commit());
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 2; }));
    const QList<DocumentChange>& changes = seen[1].docChanges();
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes[0].doc.id(), QStringLiteral("a"));
    EXPECT_EQ(changes[0].oldIndex, 0);
    EXPECT_EQ(changes[1].doc.id(), QStringLiteral("b"));
    EXPECT_EQ(changes[1].oldIndex, 0);
}

// Random batches of writes against live queries of several shapes: a model
// applying every snapshot's changes one by one ends equal to the snapshot.
TEST_F(StoreTest, ChangeStepsRebuildEverySnapshotUnderRandomEdits)
{
    const CollectionReference items = db->collection(QStringLiteral("items"));
    // The limited shapes also change through documents nobody wrote: removing one of the first
    // five pulls in the sixth.
    const Query shapes[] = {
        items,
        items.where(QStringLiteral("active"), QStringLiteral("=="), true).orderBy(QStringLiteral("rank")),
        items.orderBy(QStringLiteral("rank"), true).limit(5),
        items.where(QStringLiteral("rank"), QStringLiteral(">="), i64(3)),
        items.orderBy(QStringLiteral("rank")).limitToLast(4),
        items.orderBy(QStringLiteral("__name__"), true),
    };
    constexpr int kShapes = int(std::size(shapes));
    ListModel models[kShapes];
    QList<QuerySnapshot> last[kShapes];
    std::vector<ListenerRegistration> regs;
    for (int s = 0; s < kShapes; ++s)
        regs.push_back(shapes[s].snapshots([&, s](const QuerySnapshot& snap) {
            models[s].apply(snap);
            last[s] = {snap};
        }));
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& l : last)
            if (l.isEmpty())
                return false;
        return true;
    }));

    // The fixed seed makes a failing round and shape come back on the next run.
    QRandomGenerator rng(20261214);
    for (int round = 0; round < 60; ++round) {
        WriteBatch batch = db->batch();
        const int ops = 1 + int(rng.bounded(4));
        for (int k = 0; k < ops; ++k) {
            // With only twelve ids, batches often hit existing documents, remove absent ones or
            // write one twice.
            const DocumentReference ref = items.doc(QStringLiteral("d%1").arg(rng.bounded(12)));
            switch (rng.bounded(3)) {
            case 0:
                // Without merge this replaces the document, dropping any at, n and m an earlier
                // merge left.
                batch.set(ref, {{QStringLiteral("rank"), i64(rng.bounded(8))},
                                {QStringLiteral("active"), rng.bounded(2) == 1}});
                break;
            case 1:
                // On an absent document this creates one without active, which the filtered shape
                // must leave out.
                batch.set(
                    ref,
                    {{QStringLiteral("rank"), i64(rng.bounded(8))},
                     {QStringLiteral("at"), FieldValue::serverTimestamp()},
                     {QStringLiteral("n"), FieldValue::increment(0.5)},
                     {QStringLiteral("m"), QVariantMap{{QStringLiteral("$k"), QStringList{QStringLiteral("a")}}}}},
                    SetOptions::merge());
                break;
            default:
                batch.remove(ref);
                break;
            }
        }
        run(batch.commit());
        settle();
        for (int s = 0; s < kShapes; ++s) {
            SCOPED_TRACE(QStringLiteral("round %1 shape %2").arg(round).arg(s).toStdString());
            ASSERT_TRUE(models[s].error.isEmpty()) << models[s].error.toStdString();
            // The model equals what the engine answers now.
            const QuerySnapshot fresh = run(shapes[s].get());
            ASSERT_EQ(models[s].rows, ids(fresh));
            ASSERT_EQ(ids(last[s].first()), ids(fresh));
            // Lists kept up from the commits hold what a read returns.
            for (int i = 0; i < fresh.size(); ++i)
                ASSERT_TRUE(identical(last[s].first().docs()[i].data(), fresh.docs()[i].data())) << i;
        }
    }
}
