#include "store_fixture.h"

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
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(seen.size(), 4);
}

TEST_F(StoreTest, QueryListenerReportsAddedModifiedAndRemoved)
{
    const CollectionReference coll = db->collection(QStringLiteral("empresas/e1/trabajadores"));
    put(QStringLiteral("empresas/e1/trabajadores/a"), {{QStringLiteral("activo"), true}, {QStringLiteral("orden"), i64(1)}});
    QList<QuerySnapshot> seen;
    ListenerRegistration reg = coll.where(QStringLiteral("activo"), QStringLiteral("=="), true)
                                   .orderBy(QStringLiteral("orden"))
                                   .snapshots([&](const QuerySnapshot& s) { seen.append(s); });
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 1; }));
    ASSERT_EQ(seen[0].docChanges().size(), 1);
    EXPECT_EQ(seen[0].docChanges()[0].type, DocumentChange::Type::Added);

    // One batch: add b, change a, add an inactive c (not in the result).
    WriteBatch batch = db->batch();
    batch.set(db->doc(QStringLiteral("empresas/e1/trabajadores/b")), {{QStringLiteral("activo"), true}, {QStringLiteral("orden"), i64(0)}});
    batch.update(db->doc(QStringLiteral("empresas/e1/trabajadores/a")), {{QStringLiteral("nombre"), QStringLiteral("Ana")}});
    batch.set(db->doc(QStringLiteral("empresas/e1/trabajadores/c")), {{QStringLiteral("activo"), false}, {QStringLiteral("orden"), i64(5)}});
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
    put(QStringLiteral("empresas/e2/trabajadores/z"), {{QStringLiteral("activo"), true}, {QStringLiteral("orden"), i64(1)}});
    run(db->doc(QStringLiteral("empresas/e1/trabajadores/c")).update({{QStringLiteral("orden"), i64(6)}}));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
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
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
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
    QCoreApplication::processEvents();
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
    QCoreApplication::processEvents();
    EXPECT_EQ(docCalls, 2);
    EXPECT_EQ(queryCalls, 2);
}
