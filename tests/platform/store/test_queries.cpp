/*
 * Runs queries against an in-memory document database and checks the ids, counts, error codes and
 * paths that come back. Query tests start from a fixed set of small documents written in SetUp, so
 * the expected lists below can be worked out from that set alone. Queries are built step by step
 * from a collection or collection group, run with get or count, and reduced to ids for comparison.
 * Later tests write their own few documents to look at group queries, hostile text and malformed
 * paths. The last test goes below the query interface and reads the SQLite plan text, because a
 * missing index would change speed and not results.
 */
#include "store_fixture.h"

#include "platform/store/sqlite_document_store.h"

#include <functional>

using namespace cloud;

namespace {

// SetUp writes the documents before each test, so coll() starts with seven, a to g. Adding or
// changing one shifts the expected lists, cursor results and counts throughout the QueryTest
// cases.
class QueryTest : public StoreTest {
protected:
    CollectionReference coll()
    {
        return db->collection(QStringLiteral("empresas/e1/registros"));
    }

    void SetUp() override
    {
        fill(*db);
    }

    // v holds values of every type; n only numbers; some lack fields.
    static void fill(Database& target)
    {
        // Writes to the database passed in and not to the fixture's own, so that a second database
        // can be given exactly the same rows for comparison.
        const auto put = [&target](const QString& path, const QVariantMap& data) { run(target.doc(path).set(data)); };
        // The tags list mixes a string and an integer, which lets array-contains with 1.0 show
        // that elements compare by numeric value, not by stored type.
        put(QStringLiteral("empresas/e1/registros/a"),
            {{QStringLiteral("v"), nullValue()},
             {QStringLiteral("n"), i64(1)},
             {QStringLiteral("tags"), QVariantList{QStringLiteral("x"), i64(1)}}});
        put(QStringLiteral("empresas/e1/registros/b"), {{QStringLiteral("v"), true}, {QStringLiteral("n"), 1.5}});
        put(QStringLiteral("empresas/e1/registros/c"), {{QStringLiteral("v"), i64(2)},
                                                        {QStringLiteral("n"), i64(2)},
                                                        {QStringLiteral("tags"), QVariantList{QStringLiteral("y")}}});
        // Repeats c's numbers as doubles. The two documents tie on v and on n, so their relative
        // order shows what the id tie-break does.
        put(QStringLiteral("empresas/e1/registros/d"), {{QStringLiteral("v"), 2.0}, {QStringLiteral("n"), 2.0}});
        put(QStringLiteral("empresas/e1/registros/e"), {{QStringLiteral("v"), ts(10)}});
        put(QStringLiteral("empresas/e1/registros/f"), {{QStringLiteral("v"), QStringLiteral("s")},
                                                        {QStringLiteral("n"), i64(-3)},
                                                        {QStringLiteral("tags"), QStringLiteral("x")}});
        // Has neither v nor n: it must be absent from filters and orderings on those fields, yet
        // still be counted by an unfiltered count.
        put(QStringLiteral("empresas/e1/registros/g"), {{QStringLiteral("other"), i64(1)}});
        // Sits under another parent with the same v and n as c. A query on e1 that lost its parent
        // condition would return h as well.
        put(QStringLiteral("empresas/e2/registros/h"), {{QStringLiteral("v"), i64(2)}, {QStringLiteral("n"), i64(2)}});
    }
};

struct FilterCase {
    const char* field;
    const char* op;
    QVariant value;
    QStringList expected;  // in result order
};

}  // namespace

TEST_F(QueryTest, FiltersFollowTheDatabaseRules)
{
    // The order expected for != on v is boolean, timestamp, string: b holds true, e a timestamp
    // and f "s". For n < 2 the rows run -3, 1, 1.5, hence f, a, b, while c and d both equal the
    // bound and drop out. A range on v keeps to the type of its bound, so v > 0 finds the numbers
    // c and d but neither the timestamp in e nor the string in f.
    const FilterCase cases[] = {
        {"n", "==", i64(2), {"c", "d"}},  // 2 == 2.0
        {"n", "==", 2.0, {"c", "d"}},
        {"v", "==", nullValue(), {"a"}},
        {"v", "!=", i64(2), {"b", "e", "f"}},  // excludes null and missing; ordered by v
        {"n", ">", i64(1), {"b", "c", "d"}},
        {"n", ">=", 1.5, {"b", "c", "d"}},
        {"n", "<", i64(2), {"f", "a", "b"}},
        {"n", "<=", i64(-3), {"f"}},
        {"v", ">", i64(0), {"c", "d"}},  // range stays within numbers
        {"v", "<", QStringLiteral("z"), {"f"}},  // and within strings
        {"v", ">=", ts(0), {"e"}},
        {"v", "in", QVariantList{i64(2), QStringLiteral("s")}, {"c", "d", "f"}},
        {"v", "not-in", QVariantList{i64(2), true}, {"e", "f"}},
        {"tags", "array-contains", QStringLiteral("x"), {"a"}},  // f holds "x" but not in an array
        {"tags", "array-contains", 1.0, {"a"}},
        {"tags", "array-contains-any", QVariantList{QStringLiteral("y"), QStringLiteral("q")}, {"c"}},
        {"missing", "==", nullValue(), {}},
    };
    for (const FilterCase& c : cases) {
        const QStringList got =
            ids(run(coll().where(QString::fromLatin1(c.field), QString::fromLatin1(c.op), c.value).get()));
        QStringList expected;
        for (const QString& e : c.expected)
            expected << e;
        // Results are compared without regard to order for equality, the list operators and the
        // array operators; "not-in" and "array-contains" also contain the letters "in". The
        // inequalities !=, <, <=, > and >= take the other branch, where the order of rows must
        // match too.
        if (QString::fromLatin1(c.op) == QLatin1String("==") || QString::fromLatin1(c.op).contains(QLatin1String("in"))
            || QString::fromLatin1(c.op).startsWith(QLatin1String("array"))) {
            // Sorts a copy, and the expected ids as well, so the lists in the table need not be
            // alphabetical for these operators.
            QStringList sorted = got;
            sorted.sort();
            expected.sort();
            EXPECT_EQ(sorted, expected) << c.field << " " << c.op;
        } else {
            EXPECT_EQ(got, expected) << c.field << " " << c.op;
        }
    }
}

TEST_F(QueryTest, OrderingCrossesTypesAndLeavesOutDocumentsWithoutTheField)
{
    // Ascending type order is null, boolean, number, timestamp, string. c and d tie as numbers and
    // follow by id, and g is left out for lack of v.
    EXPECT_EQ(ids(run(coll().orderBy(QStringLiteral("v")).get())), (QStringList{"a", "b", "c", "d", "e", "f"}));
    // Exactly the reverse of the ascending list, including the tied pair: the id tie-break turns
    // round with the field, so d comes before c.
    EXPECT_EQ(ids(run(coll().orderBy(QStringLiteral("v"), true).get())), (QStringList{"f", "e", "d", "c", "b", "a"}));
    // Equal numbers (2 and 2.0) tie and fall back to the document id.
    EXPECT_EQ(ids(run(coll().orderBy(QStringLiteral("n"), true).orderBy(QStringLiteral("v")).get())),
              (QStringList{"c", "d", "b", "a", "f"}));
}

TEST_F(QueryTest, LimitAndLimitToLastKeepQueryOrder)
{
    // The full order by n is f (-3), a (1), b (1.5), c (2), d (2.0); the expectations below are
    // slices of it.
    const Query byN = coll().orderBy(QStringLiteral("n"));
    EXPECT_EQ(ids(run(byN.limit(2).get())), (QStringList{"f", "a"}));
    // The rows are the final two, but they come in query order, not reversed as a descending scan
    // would deliver them.
    EXPECT_EQ(ids(run(byN.limitToLast(2).get())), (QStringList{"c", "d"}));
    // Asking for more rows than exist gives the five there are, still in query order.
    EXPECT_EQ(ids(run(byN.limitToLast(10).get())), (QStringList{"f", "a", "b", "c", "d"}));
    // Without an explicit orderBy there is no defined end to count from, so the call is refused
    // while building, before anything runs.
    EXPECT_EQ(errorCode([&] { (void)coll().limitToLast(1); }), "invalid-argument");
}

TEST_F(QueryTest, CursorsByValueAndByDocument)
{
    const Query byN = coll().orderBy(QStringLiteral("n"));
    EXPECT_EQ(ids(run(byN.startAt({i64(1)}).get())), (QStringList{"a", "b", "c", "d"}));
    // The cursor is a double and a holds the integer 1. They are equal, so a is skipped just as
    // with an integer cursor.
    EXPECT_EQ(ids(run(byN.startAfter({1.0}).get())), (QStringList{"b", "c", "d"}));
    // A value cursor covers the whole tie: endAt(2) keeps both c and d, and endBefore(2) below
    // drops both.
    EXPECT_EQ(ids(run(byN.endAt({i64(2)}).get())), (QStringList{"f", "a", "b", "c", "d"}));
    EXPECT_EQ(ids(run(byN.endBefore({i64(2)}).get())), (QStringList{"f", "a", "b"}));
    // Both bounds are exclusive, so of the values from 1 to 2 only 1.5 is left.
    EXPECT_EQ(ids(run(byN.startAfter({i64(1)}).endBefore({i64(2)}).get())), (QStringList{"b"}));
    // A document cursor breaks the tie between c and d (both 2).
    const DocumentSnapshot c = run(coll().doc(QStringLiteral("c")).get());
    // The document cursor compares n and then the id, so d, with the same n but a later id, still
    // follows c. A plain value cursor at 2 would skip it.
    EXPECT_EQ(ids(run(byN.startAfter(c).get())), (QStringList{"d"}));
    EXPECT_EQ(ids(run(byN.startAt(c).get())), (QStringList{"c", "d"}));
    // Descending: the tie-break by id is descending too (d before c).
    EXPECT_EQ(ids(run(coll().orderBy(QStringLiteral("n"), true).get())), (QStringList{"d", "c", "b", "a", "f"}));
    // In the order d, c, b, a, f the rows after c begin at b; d has already gone by, although its
    // id is greater than c's.
    EXPECT_EQ(ids(run(coll().orderBy(QStringLiteral("n"), true).startAfter(c).get())), (QStringList{"b", "a", "f"}));
    // Paging with limit and startAfter visits each document once.
    QStringList paged;
    Query page = byN.limit(2);
    // The guard ends the loop after ten rounds if paging fails to move forward. A correct run
    // takes four: f a, then b c, then d, then an empty page.
    for (int guard = 0; guard < 10; ++guard) {
        const QuerySnapshot snap = run(page.get());
        if (snap.empty())
            break;
        paged << ids(snap);
        // Each page is built again from byN, so it has one cursor only. The second page ends at c,
        // in the middle of the tie, and the document cursor is what keeps d from being lost on the
        // third.
        page = byN.limit(2).startAfter(snap.docs().last());
    }
    EXPECT_EQ(paged, (QStringList{"f", "a", "b", "c", "d"}));
}

// A query compiled once gives its SQL to every later query of the same
// shape: each must still find its own rows, whatever its values, parent,
// list lengths or cursors.
TEST_F(QueryTest, QueriesOfAKnownShapeFindTheirOwnRows)
{
    // Both helpers take the database as an argument, so that one shape can be built on the filled
    // fixture database and on a fresh one.
    auto e1 = [](Database& d) { return d.collection(QStringLiteral("empresas/e1/registros")); };
    auto e2 = [](Database& d) { return d.collection(QStringLiteral("empresas/e2/registros")); };
    using Make = std::function<Query(Database&, int)>;
    // Each entry builds a query of one shape in two variants: k = 0 is the one that runs first, k
    // = 1 the one whose rows are checked. The variants must give different rows, or a value left
    // over from the first would go unnoticed.
    const QList<QPair<const char*, Make>> shapes = {
        {"equality, int then double",
         [&](Database& d, int k) { return e1(d).where("n", "==", k ? QVariant(1.5) : i64(2)); }},
        {"same query, other parent", [&](Database& d, int k) { return (k ? e2(d) : e1(d)).where("n", "==", i64(2)); }},
        {"open range", [&](Database& d, int k) { return e1(d).where("n", ">", k ? i64(-10) : i64(1)); }},
        {"closed range",
         [&](Database& d, int k) {
             // Variant 0 spans 1 to 2 and matches a, b, c and d; variant 1 spans -3 to 1 and
             // matches f and a. Mixing up either bound changes the rows.
             return e1(d).where("n", ">=", k ? i64(-3) : i64(1)).where("n", "<=", k ? i64(1) : i64(2));
         }},
        {"in",
         [&](Database& d, int k) {
             return e1(d).where("v", "in",
                                k ? QVariantList{true, nullValue()} : QVariantList{i64(2), QStringLiteral("s")});
         }},
        {"not-in",
         [&](Database& d, int k) {
             return e1(d).where("v", "not-in",
                                k ? QVariantList{QStringLiteral("s"), ts(10)} : QVariantList{i64(2), true});
         }},
        {"array-contains-any",
         [&](Database& d, int k) {
             return e1(d).where("tags", "array-contains-any",
                                k ? QVariantList{QStringLiteral("x"), i64(1)}
                                  : QVariantList{QStringLiteral("y"), QStringLiteral("q")});
         }},
        {"limit", [&](Database& d, int k) { return e1(d).orderBy("n").limit(k ? 3 : 2); }},
        {"limit to last", [&](Database& d, int k) { return e1(d).orderBy("n").limitToLast(k ? 1 : 2); }},
        {"start after", [&](Database& d, int k) { return e1(d).orderBy("n").startAfter({k ? i64(-3) : i64(1)}); }},
        {"descending, end before",
         [&](Database& d, int k) { return e1(d).orderBy("n", true).endBefore({k ? QVariant(1.5) : i64(2)}); }},
        {"collection group",
         [&](Database& d, int k) {
             // No parent is given, so variant 0 reaches h in e2 besides c and d, while variant 1
             // matches a alone.
             return d.collectionGroup(QStringLiteral("registros")).where("n", "==", k ? i64(1) : i64(2));
         }},
    };
    for (const auto& [name, make] : shapes) {
        SCOPED_TRACE(name);
        run(make(*db, 0).get());  // the shape is known from now on
        // A new database for each shape has run no earlier query, so its answer to variant 1
        // cannot depend on variant 0 and serves as the expected one.
        const auto fresh = Database::openInMemory();
        fill(*fresh);
        const QStringList expected = ids(run(make(*fresh, 1).get()));
        EXPECT_EQ(ids(run(make(*db, 1).get())), expected);
        // Counting is compared as well, since it must also use the values of the query at hand.
        EXPECT_EQ(run(make(*db, 1).count()), run(make(*fresh, 1).count()));
    }
}

TEST_F(QueryTest, CountIsServerSideAndHonoursFiltersAndLimit)
{
    // Seven are a to g: g counts although it lacks v and n, and h does not because it belongs to
    // e2.
    EXPECT_EQ(run(coll().count()), 7);
    EXPECT_EQ(run(coll().where(QStringLiteral("n"), QStringLiteral("=="), i64(2)).count()), 2);
    // Five documents have n, and the limit cuts the count to 3.
    EXPECT_EQ(run(coll().orderBy(QStringLiteral("n")).limit(3).count()), 3);
}

TEST_F(StoreTest, CollectionGroupFindsEveryParentWithFullPaths)
{
    put(QStringLiteral("empresas/e1/trabajadores/w1"), {{QStringLiteral("uid"), QStringLiteral("u1")}});
    put(QStringLiteral("empresas/e2/trabajadores/w9"), {{QStringLiteral("uid"), QStringLiteral("u1")}});
    put(QStringLiteral("empresas/e2/trabajadores/w2"), {{QStringLiteral("uid"), QStringLiteral("u2")}});
    // A collection at the top level belongs to the group too, as does one nested deeper, like the
    // next document's.
    put(QStringLiteral("trabajadores/top"), {{QStringLiteral("uid"), QStringLiteral("u1")}});
    put(QStringLiteral("empresas/e3/otros/x/trabajadores/deep"), {{QStringLiteral("uid"), QStringLiteral("u1")}});
    // The collection id merely begins with the group's name. It must not match, which a prefix
    // comparison of paths would get wrong.
    put(QStringLiteral("empresas/e4/trabajadoresX/w"), {{QStringLiteral("uid"), QStringLiteral("u1")}});
    const QuerySnapshot snap = run(db->collectionGroup(QStringLiteral("trabajadores"))
                                       .where(QStringLiteral("uid"), QStringLiteral("=="), QStringLiteral("u1"))
                                       .get());
    QStringList got;
    for (const DocumentSnapshot& d : snap.docs())
        got << d.reference().path();
    // The query sets no order, so the paths are sorted before comparing. w2 is missing from the
    // list because its uid is u2.
    got.sort();
    EXPECT_EQ(got, (QStringList{"empresas/e1/trabajadores/w1", "empresas/e2/trabajadores/w9",
                                "empresas/e3/otros/x/trabajadores/deep", "trabajadores/top"}));
    // References in a group result lead back to their real parents: from w9 up to its collection,
    // then to the document e2.
    for (const DocumentSnapshot& d : snap.docs()) {
        if (d.id() == QLatin1String("w9")) {
            EXPECT_EQ(d.reference().parent().parent().id(), "e2");
        }
    }
}

TEST_F(StoreTest, HostileFieldNamesAndValuesAreOnlyData)
{
    const QString nasty = QStringLiteral("x') OR 1=1; DROP TABLE documents; --");
    // The text serves both as a field name and as a value, so the queries below send it down both
    // routes into the SQL.
    put(QStringLiteral("c/a"), {{nasty, nasty}, {QStringLiteral("k"), nasty}});
    put(QStringLiteral("c/b"), {{QStringLiteral("k"), QStringLiteral("other")}});
    EXPECT_EQ(
        ids(run(db->collection(QStringLiteral("c")).where(QStringLiteral("k"), QStringLiteral("=="), nasty).get())),
        QStringList{"a"});
    EXPECT_EQ(ids(run(db->collection(QStringLiteral("c")).where(nasty, QStringLiteral("=="), nasty).get())),
              QStringList{"a"});
    EXPECT_EQ(ids(run(db->collection(QStringLiteral("c")).orderBy(nasty).get())), QStringList{"a"});
    // Both documents are still there after the queries above, so no part of the text ran as a
    // statement.
    EXPECT_EQ(run(db->collection(QStringLiteral("c")).count()), 2);
    // Field names that would break out of a JSON path are refused.
    for (const QString& bad :
         {QStringLiteral("a\"b"), QStringLiteral("a..b"), QStringLiteral(""), QStringLiteral("a\\b")})
        EXPECT_EQ(
            errorCode([&] { (void)db->collection(QStringLiteral("c")).where(bad, QStringLiteral("=="), i64(1)); }),
            "invalid-argument")
            << bad.toStdString();
    // The operator is also checked when the filter is built; an unknown one is refused and does
    // not reach the database.
    EXPECT_EQ(errorCode([&] {
                  (void)db->collection(QStringLiteral("c")).where(QStringLiteral("k"), QStringLiteral("LIKE"), i64(1));
              }),
              "invalid-argument");
}

TEST_F(StoreTest, BadPathsAreRefused)
{
    // A document path needs an even number of segments, so "c" and "c/d/e" fail, and an empty
    // segment fails wherever it stands. The segments "." and "..", a name wrapped in double
    // underscores, a line break and an id of 1501 characters are refused as well.
    const QString badDocs[] = {QStringLiteral(""),
                               QStringLiteral("c"),
                               QStringLiteral("c//d"),
                               QStringLiteral("/c/d"),
                               QStringLiteral("c/d/"),
                               QStringLiteral("c/.."),
                               QStringLiteral("./d"),
                               QStringLiteral("c/d/e"),
                               QStringLiteral("c/__x__"),
                               QStringLiteral("c/a\nb"),
                               QStringLiteral("c/") + QString(1501, QLatin1Char('x'))};
    // The message shows just the first 40 characters, which keeps the entry with the very long id
    // readable.
    for (const QString& p : badDocs)
        EXPECT_EQ(errorCode([&] { (void)db->doc(p); }), "invalid-argument") << p.left(40).toStdString();
    // Collections are the opposite case: their paths have an odd number of segments.
    EXPECT_EQ(errorCode([&] { (void)db->collection(QStringLiteral("c/d")); }), "invalid-argument");
    EXPECT_EQ(errorCode([&] { (void)db->collection(QStringLiteral("c")).doc(QStringLiteral("../x")); }),
              "invalid-argument");
    EXPECT_EQ(errorCode([&] { (void)db->collectionGroup(QStringLiteral("a/b")); }), "invalid-argument");
    // The path below a collection may run through further levels, as long as the whole ends on a
    // document: c plus d/sub/e makes four segments.
    EXPECT_EQ(db->collection(QStringLiteral("c")).doc(QStringLiteral("d/sub/e")).path(), "c/d/sub/e");
    EXPECT_EQ(db->doc(QStringLiteral("c/d")).collection(QStringLiteral("sub")).path(), "c/d/sub");
}

TEST(StoreIndexes, WorkerAndDateQueryRunsOnAnIndex)
{
    // Uses the SQLite store directly, because plans are not part of the query interface. Nothing
    // is written to it; the plan comes from its schema.
    SqliteDocumentStore store(QStringLiteral(":memory:"));
    QuerySpec q;
    q.parentPath = QStringLiteral("empresas/e1");
    q.collectionId = QStringLiteral("registros");
    // The equality on workerUid comes first and the range on fecha second, which is the column
    // order in which one index can answer both and also deliver fecha sorted.
    q.filters = {{QStringLiteral("workerUid"), FilterOp::Equal, QStringLiteral("u1")},
                 {QStringLiteral("fecha"), FilterOp::GreaterOrEqual, QStringLiteral("2024-01-01")},
                 {QStringLiteral("fecha"), FilterOp::LessOrEqual, QStringLiteral("2024-01-31")}};
    q.orderBy = {{QStringLiteral("fecha"), false}};
    const QString plan = store.explainQuery(q);
    EXPECT_TRUE(plan.contains(QStringLiteral("kv_registros_workerUid_fecha"))) << plan.toStdString();
    // SQLite reports a separate sorting step as TEMP B-TREE, so its absence means the rows already
    // leave the index in order.
    EXPECT_FALSE(plan.contains(QStringLiteral("TEMP B-TREE"))) << plan.toStdString();

    // A company's records of a day range come in day order straight from
    // the index, without sorting.
    QuerySpec days;
    days.parentPath = QStringLiteral("empresas/e1");
    days.collectionId = QStringLiteral("registros");
    days.filters = {{QStringLiteral("fecha"), FilterOp::GreaterOrEqual, QStringLiteral("2024-01-01")},
                    {QStringLiteral("fecha"), FilterOp::LessOrEqual, QStringLiteral("2024-01-31")}};
    const QString daysPlan = store.explainQuery(days);
    // The trailing space ends the index name. Without it, a longer name that starts the same way
    // would also pass.
    EXPECT_TRUE(daysPlan.contains(QStringLiteral("kv_registros_fecha "))) << daysPlan.toStdString();
    EXPECT_FALSE(daysPlan.contains(QStringLiteral("TEMP B-TREE"))) << daysPlan.toStdString();

    // The company's pending records (the hub's badge) are found on an index,
    // not by reading every record of every day.
    QuerySpec pending;
    pending.parentPath = QStringLiteral("empresas/e1");
    pending.collectionId = QStringLiteral("registros");
    pending.filters = {{QStringLiteral("estado"), FilterOp::Equal, QStringLiteral("pendiente")}};
    const QString pendingPlan = store.explainQuery(pending, true);
    EXPECT_TRUE(pendingPlan.contains(QStringLiteral("kv_registros_estado_fecha "))) << pendingPlan.toStdString();
    // A day's records of one state (the review's calendar) use both.
    QuerySpec dayState = pending;
    // Put in front of the state filter, so the filters stand in the opposite order to the index
    // columns; the index must be used all the same.
    dayState.filters.prepend({QStringLiteral("fecha"), FilterOp::Equal, QStringLiteral("2024-01-02")});
    const QString dayStatePlan = store.explainQuery(dayState, true);
    EXPECT_TRUE(dayStatePlan.contains(QStringLiteral("kv_registros_estado_fecha "))) << dayStatePlan.toStdString();
    // Two equality terms in the plan show that both index columns narrow the search. With one
    // term, the records of that state for every day would be read.
    EXPECT_TRUE(dayStatePlan.contains(QStringLiteral("<expr>=? AND <expr>=?"))) << dayStatePlan.toStdString();

    // Has no parent path, so an index that starts with the parent could not be searched by uid
    // alone.
    QuerySpec group;
    group.collectionId = QStringLiteral("trabajadores");
    group.collectionGroup = true;
    group.filters = {{QStringLiteral("uid"), FilterOp::Equal, QStringLiteral("u1")}};
    EXPECT_TRUE(store.explainQuery(group).contains(QStringLiteral("kv_trabajadores_g_uid")));
}
