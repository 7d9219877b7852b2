/*
 * Checks the finer rules of queries and writes on small sets of documents, mostly in one
 * collection that each test fills for itself. Values go in through put or a batch, come back
 * through get, count or read, and are compared as ids, paths or whole values. Many cases pick data
 * on which a simpler rule would give a different answer: NaN, text beyond the basic plane,
 * integers past double precision, embedded zero characters. Others check that a meaningless query
 * is refused while it is being built, and that building never alters a query already held.
 */
#include "store_fixture.h"

#include "platform/clock/clock.h"
#include "platform/registry/service_locator.h"

#include <QDateTime>
#include <QSize>

#include <cmath>
#include <limits>

using namespace cloud;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Unlike a fixture with ready rows, this one leaves the collection to the test, so each expected
// list depends only on the documents written in that test.
class QueryRulesTest : public StoreTest {
protected:
    CollectionReference coll()
    {
        return db->collection(QStringLiteral("c"));
    }

    // For queries without a defined order. The list is taken by value, so the caller's copy keeps
    // the order in which the rows came.
    static QStringList sorted(QStringList l)
    {
        l.sort();
        return l;
    }
};

}  // namespace

// NaN equals only NaN and sorts below every other number, also in SQL (a
// range with NaN as its bound is refused: see MeaninglessQueries... below).
TEST_F(QueryRulesTest, NaNEqualsOnlyItselfAndSortsFirstAmongNumbers)
{
    // The ids are named after the values. In ascending order they are null, bool, nan, ninf, zero,
    // and the expected lists below follow from that.
    put(QStringLiteral("c/nan"), {{QStringLiteral("x"), kNaN}});
    put(QStringLiteral("c/ninf"), {{QStringLiteral("x"), -std::numeric_limits<double>::infinity()}});
    put(QStringLiteral("c/zero"), {{QStringLiteral("x"), i64(0)}});
    put(QStringLiteral("c/null"), {{QStringLiteral("x"), nullValue()}});
    put(QStringLiteral("c/bool"), {{QStringLiteral("x"), false}});

    // For != and not-in, the document with null drops out along with the one holding NaN. NaN
    // sorts below negative infinity, so it is found by < 0 but not by > -infinity, which leaves
    // only zero. The boolean is outside both ranges because a range stays within the type of its
    // bound.
    const struct {
        const char* op;
        QVariant value;
        QStringList expected;  // in result order
    } cases[] = {
        {"==", kNaN, {"nan"}},
        {"!=", kNaN, {"bool", "ninf", "zero"}},
        {"in", QVariantList{kNaN, i64(0)}, {"nan", "zero"}},
        {"not-in", QVariantList{kNaN}, {"bool", "ninf", "zero"}},
        {"<", i64(0), {"nan", "ninf"}},
        {">", -std::numeric_limits<double>::infinity(), {"zero"}},
    };
    for (const auto& c : cases) {
        QStringList got = ids(run(coll().where(QStringLiteral("x"), QString::fromLatin1(c.op), c.value).get()));
        // Only the result is sorted for these two operators, so their expected ids must be written
        // in alphabetical order.
        const bool unordered =
            QString::fromLatin1(c.op) == QLatin1String("==") || QString::fromLatin1(c.op) == QLatin1String("in");
        EXPECT_EQ(unordered ? sorted(got) : got, c.expected) << c.op;
    }
    EXPECT_EQ(ids(run(coll().orderBy(QStringLiteral("x")).get())),
              (QStringList{"null", "bool", "nan", "ninf", "zero"}));
}

// Strings order by their UTF-8 bytes in SQL as in memory.
TEST_F(QueryRulesTest, StringsOrderByUtf8Bytes)
{
    // Listed in ascending UTF-8 order. The last two matter most: U+FF61 starts with byte EF and
    // U+1F600 with F0, so the emoji comes last. Compared by UTF-16 units, the emoji's first unit
    // D83D is below FF61 and d3 and d4 would change places.
    const QStringList values = {QStringLiteral("B"), QStringLiteral("a"), QStringLiteral("a\u00e9"),
                                QStringLiteral("\uFF61"), QStringLiteral("\U0001F600")};
    // Writes from last to first, so that returning rows in the order of insertion would fail the
    // test.
    for (qsizetype i = values.size() - 1; i >= 0; --i)
        put(QStringLiteral("c/d%1").arg(i), {{QStringLiteral("s"), values[i]}});
    EXPECT_EQ(ids(run(coll().orderBy(QStringLiteral("s")).get())), (QStringList{"d0", "d1", "d2", "d3", "d4"}));
    // The same byte order must hold for a range: d4 is the one string above U+FF61.
    EXPECT_EQ(ids(run(coll().where(QStringLiteral("s"), QStringLiteral(">"), QStringLiteral("\uFF61")).get())),
              QStringList{"d4"});
}

// Doubles and integers at the edges find themselves by equality after the
// trip through the stored text.
TEST_F(QueryRulesTest, NumbersAtTheEdgesMatchThemselves)
{
    // These values break easily when turned into text or converted. 0.1 + 0.2 needs 17 significant
    // digits, 5e-324 is the smallest positive double, and 9007199254740993 is 2^53 + 1, which
    // becomes 9007199254740992 if it passes through a double. The two 64-bit limits check that
    // integers are kept as integers.
    const QVariantList values = {
        0.1 + 0.2,
        5e-324,
        2.2250738585072014e-308,
        std::numeric_limits<double>::max(),
        -0.0,
        1e20,
        123456789.123456789,
        i64(std::numeric_limits<qint64>::min()),
        i64(std::numeric_limits<qint64>::max()),
        i64(9007199254740993),
    };
    for (qsizetype i = 0; i < values.size(); ++i)
        put(QStringLiteral("c/d%1").arg(i), {{QStringLiteral("x"), values[i]}});
    // Runs after all values are stored, so a lookup that rounds to a neighbour would show up as a
    // wrong or additional id.
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QStringList got = ids(run(coll().where(QStringLiteral("x"), QStringLiteral("=="), values[i]).get()));
        EXPECT_EQ(got, QStringList{QStringLiteral("d%1").arg(i)}) << i;
    }
}

TEST_F(QueryRulesTest, ListFiltersTakeUpToThirtyValues)
{
    QVariantList thirty;
    // Holds 0 to 29, thirty values, the longest list accepted; thirtyOne adds one more and must be
    // refused.
    for (int i = 0; i < 30; ++i)
        thirty << i64(i);
    QVariantList thirtyOne = thirty;
    thirtyOne << i64(30);
    for (const char* op : {"in", "array-contains-any"}) {
        // An empty code means no error was raised. The query is only built here, as the length is
        // checked in where.
        EXPECT_EQ(errorCode([&] { (void)coll().where(QStringLiteral("x"), QString::fromLatin1(op), thirty); }), "")
            << op;
        EXPECT_EQ(errorCode([&] { (void)coll().where(QStringLiteral("x"), QString::fromLatin1(op), thirtyOne); }),
                  "invalid-argument")
            << op;
    }
}

TEST_F(QueryRulesTest, ArrayContainsIgnoresNonArraysAndComparesWholeElements)
{
    put(QStringLiteral("c/arr"),
        {{QStringLiteral("t"), QVariantList{QVariantMap{{QStringLiteral("k"), i64(1)}}, i64(2)}}});
    // A map, a bare number and a list within a list are near misses: a search that looked into any
    // container, or flattened nested lists, would wrongly find them when asked for 2.
    put(QStringLiteral("c/map"), {{QStringLiteral("t"), QVariantMap{{QStringLiteral("k"), i64(1)}}}});
    put(QStringLiteral("c/num"), {{QStringLiteral("t"), i64(2)}});
    put(QStringLiteral("c/nested"), {{QStringLiteral("t"), QVariantList{QVariantList{i64(2)}}}});
    EXPECT_EQ(ids(run(coll().where(QStringLiteral("t"), QStringLiteral("array-contains"), i64(2)).get())),
              QStringList{"arr"});
    // A map element has to match as a whole, and the numbers within it compare by value: k is
    // stored as the integer 1 and sought as 1.0.
    EXPECT_EQ(ids(run(coll()
                          .where(QStringLiteral("t"), QStringLiteral("array-contains"),
                                 QVariantMap{{QStringLiteral("k"), 1.0}})
                          .get())),
              QStringList{"arr"});
    // The list [2] is itself the element sought. It matches inside nested, but not the plain 2 in
    // arr or the whole-field number in num.
    EXPECT_EQ(ids(run(coll().where(QStringLiteral("t"), QStringLiteral("array-contains"), QVariantList{i64(2)}).get())),
              QStringList{"nested"});
}

// Several order fields with mixed directions, limitToLast, cursors and count
// over the same queries.
TEST_F(QueryRulesTest, MultiFieldOrderLimitToLastCursorsAndCountAgree)
{
    const struct {
        const char* id;
        qint64 a;
        qint64 b;
    } rows[] = {{"p", 1, 1}, {"q", 1, 2}, {"r", 2, 1}, {"s", 2, 2}, {"t", 3, 1}};
    for (const auto& r : rows)
        put(QStringLiteral("c/%1").arg(QLatin1String(r.id)),
            {{QStringLiteral("a"), i64(r.a)}, {QStringLiteral("b"), i64(r.b)}});
    // Without b this document is left out of the queries that order by b, for rows and counts
    // alike, although its a is within their ranges.
    put(QStringLiteral("c/nob"), {{QStringLiteral("a"), i64(2)}});

    // a descends and b ascends within equal a, so the full order is t (3,1), r (2,1), s (2,2), p
    // (1,1), q (1,2).
    const Query aDescB = coll().orderBy(QStringLiteral("a"), true).orderBy(QStringLiteral("b"));
    // A cursor with fewer values than order fields compares just the first ones: startAt(2) takes
    // in r and s, whatever their b. The cursor applies before the limit, so startAt(2) leaves r,
    // s, p, q and limitToLast(3) then keeps s, p, q. Likewise endAt(2) leaves t, r, s, of which
    // the last two are r and s. With both fields descending the order is s, q, t, r, p, so the
    // last three are t, r, p.
    const struct {
        Query query;
        QStringList expected;
    } cases[] = {
        {aDescB, {"t", "r", "s", "p", "q"}},
        {aDescB.limit(2), {"t", "r"}},
        {aDescB.limitToLast(2), {"p", "q"}},
        {aDescB.startAfter({i64(2), i64(1)}), {"s", "p", "q"}},
        {aDescB.startAt({i64(2)}), {"r", "s", "p", "q"}},
        {aDescB.endBefore({i64(1), i64(2)}), {"t", "r", "s", "p"}},
        {aDescB.endAt({i64(2), i64(1)}), {"t", "r"}},
        {aDescB.startAt({i64(2)}).limitToLast(3), {"s", "p", "q"}},
        {aDescB.endAt({i64(2)}).limitToLast(2), {"r", "s"}},
        {coll().orderBy(QStringLiteral("b"), true).orderBy(QStringLiteral("a"), true).limitToLast(3), {"t", "r", "p"}},
        {coll().where(QStringLiteral("a"), QStringLiteral(">="), i64(2)).orderBy(QStringLiteral("a")).limitToLast(1),
         {"t"}},
    };
    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
        EXPECT_EQ(ids(run(cases[i].query.get())), cases[i].expected) << i;
        // The count must reflect cursors and limits as well as filters, so it equals the number of
        // rows returned.
        EXPECT_EQ(run(cases[i].query.count()), cases[i].expected.size()) << i;
    }
}

// One commit time for every server timestamp of one batch.
TEST_F(QueryRulesTest, ServerTimestampIsOneCommitTimeAcrossFieldsAndDocuments)
{
    // Sets a known time, so the stored timestamps can be compared with an exact value below.
    platform::ManualClock clock(QDateTime::fromMSecsSinceEpoch(1700000000000, QTimeZone::utc()));
    // The clock lives on the stack, so the shared pointer gets a deleter that does nothing; the
    // default one would delete a local object. Being declared after the clock, the scoped service
    // is destroyed before it.
    platform::ScopedService<platform::Clock> useClock(std::shared_ptr<platform::Clock>(&clock, [](auto*) {}));
    put(QStringLiteral("c/b"), {{QStringLiteral("x"), i64(1)}});
    WriteBatch batch = db->batch();
    // One timestamp is at the top level and one inside a map, so the placeholder has to be
    // replaced at any depth reached here.
    batch.set(db->doc(QStringLiteral("c/a")),
              {{QStringLiteral("t1"), FieldValue::serverTimestamp()},
               {QStringLiteral("m"), QVariantMap{{QStringLiteral("t2"), FieldValue::serverTimestamp()}}}});
    // The dotted name is a path: t3 lands in a map called deep, which b did not have before.
    batch.update(db->doc(QStringLiteral("c/b")), {{QStringLiteral("deep.t3"), FieldValue::serverTimestamp()}});
    run(batch.commit());
    const QVariantMap a = read(QStringLiteral("c/a"));
    const QVariantMap b = read(QStringLiteral("c/b"));
    const Timestamp t1 = a.value(QStringLiteral("t1")).value<Timestamp>();
    // Timestamp counts microseconds, so the clock's 1700000000000 milliseconds become
    // 1700000000000000.
    EXPECT_EQ(t1, Timestamp(1700000000000000));
    EXPECT_EQ(valueAtPath(a, QStringLiteral("m.t2")).value<Timestamp>(), t1);
    EXPECT_EQ(valueAtPath(b, QStringLiteral("deep.t3")).value<Timestamp>(), t1);
}

TEST_F(QueryRulesTest, ArrayRemoveDropsEveryEqualElementIncludingNested)
{
    const QVariantMap m{{QStringLiteral("k"), i64(1)}};
    put(QStringLiteral("c/a"), {{QStringLiteral("l"), QVariantList{m, i64(2), m, QVariantList{i64(1)}, i64(2)}}});
    // From [m, 2, m, [1], 2] both copies of m and the inner list [1] go, while the two 2s stay, in
    // order.
    run(db->doc(QStringLiteral("c/a"))
            .update({{QStringLiteral("l"), FieldValue::arrayRemove({m, QVariantList{i64(1)}})}}));
    EXPECT_TRUE(identical(read(QStringLiteral("c/a")).value(QStringLiteral("l")), QVariantList{i64(2), i64(2)}));
    // The union adds only what is absent: 2 is already there and 3 is given twice but appended
    // once. Duplicates already in the list are not cleaned up, which gives [2, 2, 3].
    run(db->doc(QStringLiteral("c/a"))
            .update({{QStringLiteral("l"), FieldValue::arrayUnion({i64(3), i64(2), i64(3)})}}));
    EXPECT_TRUE(
        identical(read(QStringLiteral("c/a")).value(QStringLiteral("l")), QVariantList{i64(2), i64(2), i64(3)}));
}

// Text that needs escaping in the stored form, and keys that need escaping in
// a field path, are found by equality.
TEST_F(QueryRulesTest, EscapedTextAndKeysAreFoundByEquality)
{
    // The second text has a zero character in the middle. The explicit length 3 keeps all of it,
    // where reading up to the terminator would give just "x". The last text looks like a key with
    // a dollar sign but is an ordinary string.
    const QStringList texts = {QStringLiteral("a\"b\\c\nd/e"), QString::fromUtf8("x\0y", 3),
                               QStringLiteral("\u007f\u0001"), QStringLiteral("$ts")};
    // The keys $k and $ts are user data here. They must neither be mistaken for markers of the
    // stored form nor break the field path in a filter.
    for (qsizetype i = 0; i < texts.size(); ++i)
        put(QStringLiteral("c/d%1").arg(i), {{QStringLiteral("s"), texts[i]},
                                             {QStringLiteral("$k"), i64(i)},
                                             {QStringLiteral("m"), QVariantMap{{QStringLiteral("$ts"), i64(i)}}}});
    // Equals the part of d1's text before the zero character, so any step that cuts the string
    // there would confuse the two documents.
    put(QStringLiteral("c/x"), {{QStringLiteral("s"), QStringLiteral("x")}});
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const QStringList want{QStringLiteral("d%1").arg(i)};
        EXPECT_EQ(ids(run(coll().where(QStringLiteral("s"), QStringLiteral("=="), texts[i]).get())), want) << i;
        EXPECT_EQ(ids(run(coll().where(QStringLiteral("$k"), QStringLiteral("=="), i64(i)).get())), want) << i;
        EXPECT_EQ(ids(run(coll().where(QStringLiteral("m.$ts"), QStringLiteral("=="), i64(i)).get())), want) << i;
        // Compares the whole map, where the search above followed a path into it; a map whose one
        // key is $ts must still be treated as a map.
        EXPECT_EQ(
            ids(run(coll()
                        .where(QStringLiteral("m"), QStringLiteral("=="), QVariantMap{{QStringLiteral("$ts"), i64(i)}})
                        .get())),
            want)
            << i;
    }
    // Below "x" are "$ts" (d3) and the text starting with "a" (d0), in that order because the
    // dollar sign has the lower byte.
    EXPECT_EQ(ids(run(coll().where(QStringLiteral("s"), QStringLiteral("<"), QStringLiteral("x")).get())),
              (QStringList{"d3", "d0"}));
    // "x" followed by more characters sorts after plain "x", so d1 belongs here and not among the
    // equals; d2 starts with byte 7F and comes last.
    EXPECT_EQ(ids(run(coll().where(QStringLiteral("s"), QStringLiteral(">"), QStringLiteral("x")).get())),
              (QStringList{"d1", "d2"}));
    EXPECT_EQ(
        ids(run(coll().where(QStringLiteral("s"), QStringLiteral("in"), QVariantList{QStringLiteral("x")}).get())),
        QStringList{"x"});
    EXPECT_EQ(read(QStringLiteral("c/d1")).value(QStringLiteral("s")), texts[1]);
    // The same inside arrays and under a key that looks like a type tag.
    const QVariantMap tricky{{QStringLiteral("l"), QVariantList{texts[1]}},
                             {QStringLiteral("n"), QVariantMap{{QStringLiteral("$str"), texts[1]}}}};
    put(QStringLiteral("c/arr"), tricky);
    EXPECT_TRUE(identical(read(QStringLiteral("c/arr")), tricky));
    // The zero character counts in array elements too: the full text is found, and plain "x" in
    // the next check is not.
    EXPECT_EQ(ids(run(coll().where(QStringLiteral("l"), QStringLiteral("array-contains"), texts[1]).get())),
              QStringList{"arr"});
    EXPECT_EQ(ids(run(coll().where(QStringLiteral("l"), QStringLiteral("array-contains"), QStringLiteral("x")).get())),
              QStringList{});
}

// Deleting below a field that is missing or not a map changes nothing, as
// update does; a merge that writes a value below a scalar replaces it.
TEST_F(QueryRulesTest, MergeDeleteBelowMissingOrScalarFieldChangesNothing)
{
    put(QStringLiteral("c/a"),
        {{QStringLiteral("s"), i64(5)}, {QStringLiteral("m"), QVariantMap{{QStringLiteral("b"), i64(1)}}}});
    // Covers three deletions in one merge: below a scalar, below a field that does not exist, and
    // below a real map.
    run(db->doc(QStringLiteral("c/a"))
            .set({{QStringLiteral("s"), QVariantMap{{QStringLiteral("b"), FieldValue::deleteField()}}},
                  {QStringLiteral("none"), QVariantMap{{QStringLiteral("b"), FieldValue::deleteField()}}},
                  {QStringLiteral("m"), QVariantMap{{QStringLiteral("b"), FieldValue::deleteField()}}}},
                 SetOptions::merge()));
    // s keeps its 5 and none is not created. m loses b but stays as an empty map; removing its
    // last key does not remove the field.
    EXPECT_TRUE(identical(read(QStringLiteral("c/a")),
                          QVariantMap{{QStringLiteral("s"), i64(5)}, {QStringLiteral("m"), QVariantMap{}}}));
    run(db->doc(QStringLiteral("c/a"))
            .set({{QStringLiteral("s"), QVariantMap{{QStringLiteral("b"), i64(2)}}}}, SetOptions::merge()));
    EXPECT_TRUE(
        identical(read(QStringLiteral("c/a")).value(QStringLiteral("s")), QVariantMap{{QStringLiteral("b"), i64(2)}}));
}

TEST_F(QueryRulesTest, NotInWithNullMatchesNothingAndCountAgrees)
{
    put(QStringLiteral("c/a"), {{QStringLiteral("v"), i64(1)}});
    put(QStringLiteral("c/b"), {{QStringLiteral("v"), QStringLiteral("x")}});
    put(QStringLiteral("c/n"), {{QStringLiteral("v"), nullValue()}});
    // A null in the list makes the filter match nothing at all. Taken value by value, b would have
    // passed, since "x" is neither 1 nor null.
    const Query withNull =
        coll().where(QStringLiteral("v"), QStringLiteral("not-in"), QVariantList{i64(1), nullValue()});
    EXPECT_TRUE(ids(run(withNull.get())).isEmpty());
    EXPECT_EQ(run(withNull.count()), 0);
    // Without the null, b is found. n is still left out, because not-in does not return documents
    // whose value is null.
    const Query plain = coll().where(QStringLiteral("v"), QStringLiteral("not-in"), QVariantList{i64(1)});
    EXPECT_EQ(ids(run(plain.get())), QStringList{QStringLiteral("b")});
    EXPECT_EQ(run(plain.count()), 1);
}

TEST_F(QueryRulesTest, MeaninglessQueriesAndTransactionsAreRefused)
{
    // The query cases fail as soon as they are built, without a get. An invalid QVariant counts as
    // null. limitToLast(0) is given an orderBy, so that the refusal is due to the zero and not to
    // a missing order. The transaction has to be run for its attempt count to be refused.
    const struct {
        const char* name;
        std::function<void()> make;
    } cases[] = {
        {"< null", [&] { (void)coll().where(QStringLiteral("v"), QStringLiteral("<"), nullValue()); }},
        {">= null", [&] { (void)coll().where(QStringLiteral("v"), QStringLiteral(">="), QVariant()); }},
        {"> NaN", [&] { (void)coll().where(QStringLiteral("v"), QStringLiteral(">"), kNaN); }},
        {"<= NaN", [&] { (void)coll().where(QStringLiteral("v"), QStringLiteral("<="), kNaN); }},
        {"limit 0", [&] { (void)coll().limit(0); }},
        {"limitToLast 0", [&] { (void)coll().orderBy(QStringLiteral("v")).limitToLast(0); }},
        {"transaction of 0 attempts",
         [&] { run(db->runTransaction([](Transaction&) -> QCoro::Task<> { co_return; }, 0)); }},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorCode(c.make), QStringLiteral("invalid-argument")) << c.name;
    // Equality with null and NaN stays a valid question.
    EXPECT_EQ(errorCode([&] { run(coll().where(QStringLiteral("v"), QStringLiteral("=="), kNaN).get()); }), QString());
}

// A filter value is refused when anything inside it is a value the store
// cannot order; the same query built by a chain of calls on a temporary and
// step by step on a kept query gives the same answer.
TEST_F(QueryRulesTest, FilterValuesTheStoreCannotOrderAreRefusedAtAnyDepth)
{
    // Above the largest signed 64-bit integer, so it has no place among the store's integers.
    const QVariant tooBig = QVariant::fromValue<quint64>(std::numeric_limits<quint64>::max());
    const QVariant odd = QVariant(QSize(1, 2));
    // The refused values sit at different depths: alone, in a list, in a map, and in a map within
    // a list. The two accepted cases make sure the check does not reject nesting as such, nor Qt's
    // own string lists and dates, nor an empty list used as an element.
    const struct {
        const char* name;
        const char* op;
        QVariant value;
        bool refused;
    } cases[] = {
        {"unsupported type", "==", odd, true},
        {"unsupported in a list", "==", QVariantList{i64(1), odd}, true},
        {"unsupported in a map in a list", "array-contains", QVariantList{QVariantMap{{QStringLiteral("k"), odd}}},
         true},
        {"sentinel in a map", "==", QVariantMap{{QStringLiteral("k"), FieldValue::serverTimestamp()}}, true},
        {"unsigned past 64 bits in a list", "in", QVariantList{i64(1), tooBig}, true},
        {"unsigned past 64 bits in a map", "!=", QVariantMap{{QStringLiteral("k"), tooBig}}, true},
        {"nested lists and maps", "==",
         QVariantMap{
             {QStringLiteral("k"), QVariantList{QStringList{QStringLiteral("a")}, QDateTime::currentDateTimeUtc()}}},
         false},
        {"list of maps", "in", QVariantList{QVariantMap{{QStringLiteral("k"), i64(1)}}, QVariantList{}}, false},
    };
    for (const auto& c : cases) {
        const QString op = QString::fromLatin1(c.op);
        const QString want = c.refused ? QStringLiteral("invalid-argument") : QString();
        // The further call to limit makes this a chain on temporaries; the check below repeats the
        // filter on a named query, and both must give the same code.
        EXPECT_EQ(errorCode([&] { (void)coll().where(QStringLiteral("v"), op, c.value).limit(1); }), want) << c.name;
        const Query kept = coll().orderBy(QStringLiteral("v"));
        EXPECT_EQ(errorCode([&] { (void)kept.where(QStringLiteral("v"), op, c.value); }), want) << c.name;
        // Holds for accepted filters as well as refused ones: where returns a new query and leaves
        // the one it was called on without the filter.
        EXPECT_TRUE(kept.spec().filters.isEmpty()) << c.name;
    }
}

// Building on a kept query, or failing to, never changes it.
TEST_F(QueryRulesTest, BuildingOnAKeptQueryLeavesItAsItWas)
{
    // w is the remainder of v by 2, so d1 and d3 have w = 1 and d2 has 0.
    for (qint64 v : {1, 2, 3})
        put(QStringLiteral("c/d%1").arg(v), {{QStringLiteral("v"), i64(v)}, {QStringLiteral("w"), i64(v % 2)}});
    const Query base = coll().where(QStringLiteral("w"), QStringLiteral("=="), i64(1));
    // Narrows base to v > 1, which leaves d3. The later checks on base would lose d1 if this
    // filter had reached it.
    const Query derived =
        base.where(QStringLiteral("v"), QStringLiteral(">"), i64(1)).orderBy(QStringLiteral("v")).limit(1);
    EXPECT_EQ(errorCode([&] { (void)base.where(QStringLiteral("v"), QStringLiteral("<"), nullValue()); }),
              QStringLiteral("invalid-argument"));
    // base has no orderBy, so this is refused; derived having one must make no difference.
    EXPECT_EQ(errorCode([&] { (void)base.limitToLast(1); }), QStringLiteral("invalid-argument"));
    EXPECT_EQ(sorted(ids(run(base.get()))), (QStringList{"d1", "d3"}));
    EXPECT_EQ(ids(run(derived.get())), (QStringList{"d3"}));
    // Ordered by v descending the rows are d3, d1, and the last one is d1.
    EXPECT_EQ(ids(run(base.orderBy(QStringLiteral("v"), true).limitToLast(1).get())), (QStringList{"d1"}));
    EXPECT_EQ(sorted(ids(run(base.get()))), (QStringList{"d1", "d3"}));
}

TEST_F(QueryRulesTest, OrderByIdKeepsItsPlace)
{
    put(QStringLiteral("c/a"), {{QStringLiteral("v"), i64(2)}});
    put(QStringLiteral("c/b"), {{QStringLiteral("v"), i64(1)}});
    put(QStringLiteral("c/c"), {{QStringLiteral("v"), i64(3)}});
    // Ids are unique within a collection, so once they come first the second field v never gets to
    // decide anything.
    EXPECT_EQ(ids(run(coll().orderBy(QStringLiteral("__name__"), true).orderBy(QStringLiteral("v")).get())),
              (QStringList{"c", "b", "a"}));
    // Here v decides and the id would only break ties; as no two v are equal, the descending id
    // has no visible effect.
    EXPECT_EQ(ids(run(coll().orderBy(QStringLiteral("v")).orderBy(QStringLiteral("__name__"), true).get())),
              (QStringList{"b", "a", "c"}));
    EXPECT_EQ(ids(run(coll().orderBy(QStringLiteral("__name__"), true).limit(2).get())), (QStringList{"c", "b"}));
}

TEST_F(QueryRulesTest, CollectionGroupOrdersByPathSegmentBySegment)
{
    // The parents are chosen for their characters: "-" and "." both sort before "/". Comparing
    // whole paths as text would put e-1 and e.2 ahead of e, while comparing segment by segment
    // puts e first, as it is a prefix of the others.
    put(QStringLiteral("e-1/x/m/a"), {{QStringLiteral("v"), i64(1)}});
    put(QStringLiteral("e/x/m/a"), {{QStringLiteral("v"), i64(1)}});
    put(QStringLiteral("e/x/m/b"), {{QStringLiteral("v"), i64(1)}});
    put(QStringLiteral("e.2/x/m/a"), {{QStringLiteral("v"), i64(1)}});
    auto paths = [](const QuerySnapshot& s) {
        QStringList out;
        for (const auto& d : s.docs())
            out << d.reference().path();
        return out;
    };
    const QStringList expected{"e/x/m/a", "e/x/m/b", "e-1/x/m/a", "e.2/x/m/a"};
    const Query group = db->collectionGroup(QStringLiteral("m"));
    EXPECT_EQ(paths(run(group.get())), expected);
    // v is 1 in all four documents, so the order comes entirely from the tie-break, which must use
    // the same path rule.
    EXPECT_EQ(
        paths(run(group.where(QStringLiteral("v"), QStringLiteral("=="), i64(1)).orderBy(QStringLiteral("v")).get())),
        expected);
    EXPECT_EQ(paths(run(group.orderBy(QStringLiteral("__name__"), true).get())),
              (QStringList{"e.2/x/m/a", "e-1/x/m/a", "e/x/m/b", "e/x/m/a"}));
    // In a group the id alone would be ambiguous, as a appears under three parents, so the cursor
    // on __name__ takes the full path.
    EXPECT_EQ(paths(run(group.orderBy(QStringLiteral("__name__")).startAfter({QStringLiteral("e/x/m/b")}).get())),
              (QStringList{"e-1/x/m/a", "e.2/x/m/a"}));
}
