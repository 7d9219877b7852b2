/*
 * Checks the limits on a document: nesting depth, name length, path length and total size. The
 * tests before the last go through the database's own calls and compare error codes, where an
 * empty code means accepted; the last calls writes::validate directly and compares messages,
 * because there the order of the checks matters. Cases sit on both sides of a limit, and reads
 * after refused writes show that nothing was stored. Very deep values are built by nested and have
 * to be taken apart by dismantle before they go out of scope.
 */
#include "store_fixture.h"

#include "platform/store/document_writes.h"

using namespace cloud;

namespace {

// Maps (or lists) nested `levels` deep under field "a", built and dismantled
// without recursion so the test itself survives a very deep value.
QVariant nested(int levels, bool lists = false)
{
    // nested(2) gives {a: {a: 1}}, so levels counts the containers around the number. Wrapping
    // shares the inner value by reference count, so a level costs the same at any depth.
    QVariant v = i64(1);
    for (int i = 0; i < levels; ++i)
        v = lists ? QVariant(QVariantList{v}) : QVariant(QVariantMap{{QStringLiteral("a"), v}});
    return v;
}

// Dropping a deep value in one go would nest one destructor call per level and could exhaust the
// stack. Here inner takes a reference to the next level first, so releasing the outer one frees a
// single container. The loop ends at a value that is neither a map nor a non-empty list.
void dismantle(QVariant& v)
{
    while (true) {
        QVariant inner;
        if (v.metaType().id() == QMetaType::QVariantMap)
            inner = v.toMap().value(QStringLiteral("a"));
        else if (v.metaType().id() == QMetaType::QVariantList && !v.toList().isEmpty())
            inner = v.toList().first();
        else
            break;
        v = inner;  // the outer level goes with one reference left below it
    }
}

}  // namespace

TEST_F(StoreTest, DocumentLimitsAreCheckedAtWriteAndNothingIsWritten)
{
    struct Case {
        const char* name;
        std::function<QVariantMap()> data;
        bool accepted;
    };
    const QString longText(200000, QChar(1));  // escaped JSON would be 1.2 MB
    const Case cases[] = {
        {"20 nested maps",
         [] {
             // Depth counts the containers inside the field's value and leaves out the document's
             // own map, so 20 is the deepest accepted.
             return QVariantMap{{"f", nested(20)}};
         },
         true},
        {"21 nested maps",
         [] {
             return QVariantMap{{"f", nested(21)}};
         },
         false},
        {"21 nested lists",
         [] {
             return QVariantMap{{"f", nested(21, true)}};
         },
         false},
        {"250 nested maps",
         [] {
             return QVariantMap{{"f", nested(250)}};
         },
         false},
        {"field name of 1500 bytes",
         [] {
             return QVariantMap{{QString(1500, 'k'), i64(1)}};
         },
         true},
        {"field name of 1501 bytes",
         [] {
             return QVariantMap{{QString(1501, 'k'), i64(1)}};
         },
         false},
        {"nested field name of 1501 bytes",
         [] {
             return QVariantMap{{"m", QVariantMap{{QString(1501, 'k'), i64(1)}}}};
         },
         false},
        {"200 KB of control characters",
         [&] {
             return QVariantMap{{"t", longText}};
         },
         true},
        {"150,000 small numbers",
         [] {
             QVariantList list;
             // At eight bytes a number these come to 1,200,000 bytes, over the limit, although as
             // JSON digits and commas they would take about 300 KB.
             for (int i = 0; i < 150000; ++i)
                 list.append(i64(i % 10));
             return QVariantMap{{"n", list}};
         },
         false},
        {"1000 KB of text",
         [] {
             return QVariantMap{{"t", QString(1000 * 1024, 'x')}};
         },
         true},
        {"1024 KB of text",
         [] {
             // The text alone fills 1 MiB, so the path and the field name push the document over.
             // The 1000 KB case leaves 24 KB for them.
             return QVariantMap{{"t", QString(1024 * 1024, 'x')}};
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVariantMap data = c.data();
        const QString code = errorCode([&] { run(db->doc(QStringLiteral("c/d")).set(data)); });
        EXPECT_EQ(code, c.accepted ? QString() : QStringLiteral("invalid-argument"));
        const DocumentSnapshot snap = run(db->doc(QStringLiteral("c/d")).get());
        // This comparison relies on the removal at the end of each round; a document left from the
        // previous case would hide a refusal.
        EXPECT_EQ(snap.exists(), c.accepted);
        if (c.accepted) {
            EXPECT_TRUE(identical(snap.data(), data));
        }
        // The same through a batch and a merge.
        WriteBatch batch = db->batch();
        // The error has to come from batch.set itself. The batch is not committed, so c/e is not
        // written in either case.
        EXPECT_EQ(errorCode([&] { batch.set(db->doc(QStringLiteral("c/e")), data, SetOptions::merge()); }),
                  c.accepted ? QString() : QStringLiteral("invalid-argument"));
        run(db->doc(QStringLiteral("c/d")).remove());
        // Takes the value out before the map is cleared, so that dismantle can release it level by
        // level. Cases without a field "f" give an invalid value, and dismantle stops at once.
        QVariant v = data.value(QStringLiteral("f"));
        data.clear();
        dismantle(v);
    }
}

TEST_F(StoreTest, HundredThousandNestedMapsAreRefusedWithoutRecursion)
{
    // A check that called itself once per level could overflow the stack here. Set, merge, update,
    // transaction and query value are tried separately because each is its own way in.
    QVariant deep = nested(100000);
    EXPECT_EQ(errorCode([&] {
                  run(db->doc(QStringLiteral("c/d")).set({{QStringLiteral("f"), deep}}));
              }),
              QStringLiteral("invalid-argument"));
    EXPECT_EQ(errorCode([&] {
                  run(db->doc(QStringLiteral("c/d")).set({{QStringLiteral("f"), deep}}, SetOptions::merge()));
              }),
              QStringLiteral("invalid-argument"));
    // Gives the update an existing document to work on; its unchanged content is checked at the
    // end.
    put(QStringLiteral("c/d"), {{QStringLiteral("x"), i64(1)}});
    EXPECT_EQ(errorCode([&] {
                  run(db->doc(QStringLiteral("c/d")).update({{QStringLiteral("f"), deep}}));
              }),
              QStringLiteral("invalid-argument"));
    EXPECT_EQ(errorCode([&] {
                  run(db->runTransaction([&](Transaction& tx) -> QCoro::Task<> {
                      tx.set(db->doc(QStringLiteral("c/e")), {{QStringLiteral("f"), deep}});
                      co_return;
                  }));
              }),
              QStringLiteral("invalid-argument"));
    // A query value is refused while the query is being built, before anything runs.
    EXPECT_EQ(errorCode([&] {
                  (void)db->collection(QStringLiteral("c")).where(QStringLiteral("f"), QStringLiteral("=="), deep);
              }),
              QStringLiteral("invalid-argument"));
    EXPECT_EQ(read(QStringLiteral("c/d")), (QVariantMap{{QStringLiteral("x"), i64(1)}}));
    EXPECT_FALSE(run(db->doc(QStringLiteral("c/e")).get()).exists());
    // Without this, destroying deep at the end of the test would recurse through 100,000 levels.
    dismantle(deep);
}

TEST_F(StoreTest, UpdatesAndMergesAreCheckedOnTheWholeResult)
{
    // 614,400 bytes stored and as many added make 1,228,800, over 1 MiB, while either text fits
    // alone.
    put(QStringLiteral("c/d"), {{QStringLiteral("big"), QString(600 * 1024, 'x')}});
    // Each write is small enough alone; the document they would make is not.
    EXPECT_EQ(errorCode([&] {
                  run(db->doc(QStringLiteral("c/d")).update({{QStringLiteral("more"), QString(600 * 1024, 'y')}}));
              }),
              QStringLiteral("invalid-argument"));
    EXPECT_EQ(errorCode([&] {
                  run(db->doc(QStringLiteral("c/d"))
                          .set({{QStringLiteral("more"), QString(600 * 1024, 'y')}}, SetOptions::merge()));
              }),
              QStringLiteral("invalid-argument"));
    EXPECT_EQ(read(QStringLiteral("c/d")).keys(), QStringList{QStringLiteral("big")});

    // A dotted path counts its segments as levels.
    QStringList twenty;
    // The first segment is a field of the document itself, so 20 segments make 19 maps around the
    // value.
    for (int i = 0; i < 20; ++i)
        twenty << QStringLiteral("s");
    EXPECT_EQ(errorCode([&] { run(db->doc(QStringLiteral("c/d")).update({{twenty.join('.'), i64(1)}})); }), QString());
    EXPECT_EQ(errorCode([&] {
                  run(db->doc(QStringLiteral("c/d")).update({{twenty.join('.'), QVariantMap{{"x", 1}}}}));
              }),
              QString());  // 19 maps on the path and one more: 20 levels
    EXPECT_EQ(
        errorCode([&] {
            // Two maps below the path's 19 make 21 levels, one too many.
            run(db->doc(QStringLiteral("c/d")).update({{twenty.join('.'), QVariantMap{{"x", QVariantMap{{"y", 1}}}}}}));
        }),
        QStringLiteral("invalid-argument"));
}

TEST_F(StoreTest, DocumentPathsOverSixKilobytesAreRefused)
{
    // A segment of 1,400 bytes is within the name limit, so the total length is what gets refused:
    // 2,805 bytes for the first path, 7,018 for the second.
    const QString seg(1400, 'p');
    const QString ok = QStringLiteral("c/%1/c/%1").arg(seg);  // about 2.8 KB
    const QString tooLong = QStringLiteral("c/%1/c/%1/c/%1/c/%1/c/%1").arg(seg) + QStringLiteral("/c/d");
    EXPECT_EQ(errorCode([&] { put(ok, {{QStringLiteral("v"), 1}}); }), QString());
    EXPECT_EQ(errorCode([&] { put(tooLong, {{QStringLiteral("v"), 1}}); }), QStringLiteral("invalid-argument"));
}

// A name's limit counts UTF-8 bytes, whatever the characters' width.
TEST_F(StoreTest, NameLimitsCountUtf8Bytes)
{
    const QString twoBytes = QStringLiteral("\u00e9");
    const QString threeBytes = QStringLiteral("\u20ac");
    const QString fourBytes = QStringLiteral("\U0001F600");
    const struct {
        QString unit;
        int fits;  // how many units make 1,500 bytes
    } cases[] = {{QStringLiteral("k"), 1500}, {twoBytes, 750}, {threeBytes, 500}, {fourBytes, 375}};
    for (const auto& c : cases) {
        // One unit more gives 1,501, 1,502, 1,503 and 1,504 bytes. A count of UTF-16 units would
        // wrongly pass 376 of the four-byte characters, which are 752 units.
        for (const int count : {c.fits, c.fits + 1}) {
            const QString name = c.unit.repeated(count);
            const QString want = count == c.fits ? QString() : QStringLiteral("invalid-argument");
            // Document id, collection id, ordering field and written field each have to apply the
            // limit. The first three are refused while the reference or query is built.
            EXPECT_EQ(errorCode([&] { (void)db->doc(QStringLiteral("c/") + name); }), want) << count;
            EXPECT_EQ(errorCode([&] { (void)db->collection(QStringLiteral("c/d/") + name); }), want) << count;
            EXPECT_EQ(errorCode([&] { (void)db->collection(QStringLiteral("c")).orderBy(name); }), want) << count;
            EXPECT_EQ(errorCode([&] { run(db->doc(QStringLiteral("c/names")).set({{name, i64(1)}})); }), want) << count;
        }
    }
    // A whole path is limited too (6 KiB), here by characters of three bytes.
    const QString segment = threeBytes.repeated(400);
    // Five segments of 1,200 bytes and four slashes make 6,004 bytes, under 6,144. Two more are
    // appended, since a collection path has an odd number of segments, and seven give 8,406.
    QStringList segments(5, segment);
    EXPECT_EQ(errorCode([&] { (void)db->collection(segments.join(QLatin1Char('/'))); }), QString());
    segments.append(segment);
    segments.append(segment);
    EXPECT_EQ(errorCode([&] { (void)db->collection(segments.join(QLatin1Char('/'))); }),
              QStringLiteral("invalid-argument"));
}

// A document's size counts its text in UTF-8 bytes: at the limit it is
// written, one byte over it nothing is.
TEST_F(StoreTest, DocumentSizeCountsUtf8Bytes)
{
    // Path "c/d" (3 bytes + 1 + 32), field "t" (1 + 1), the text's bytes + 1.
    constexpr qsizetype textFits = writes::kMaxDocumentBytes - 39;
    const struct {
        QString unit;
        int bytes;
    } cases[] = {{QStringLiteral("k"), 1},
                 {QStringLiteral("\u00e9"), 2},
                 {QStringLiteral("\u20ac"), 3},
                 {QStringLiteral("\U0001F600"), 4}};
    for (const auto& c : cases) {
        // Rounds down, and single bytes fill the gap. With a limit of 1,048,576 bytes the text may
        // have 1,048,537: 349,512 characters of three bytes and one x.
        const qsizetype units = textFits / c.bytes;
        for (const qsizetype extra : {qsizetype(0), qsizetype(1)}) {
            SCOPED_TRACE(c.bytes);
            SCOPED_TRACE(extra);
            // Single-byte characters make up the rest, and one more byte.
            const QString text = c.unit.repeated(units) + QString(textFits - units * c.bytes + extra, QLatin1Char('x'));
            ASSERT_EQ(text.toUtf8().size(), textFits + extra);
            const QString want = extra == 0 ? QString() : QStringLiteral("invalid-argument");
            EXPECT_EQ(errorCode([&] { run(db->doc(QStringLiteral("c/d")).set({{QStringLiteral("t"), text}})); }), want);
            EXPECT_EQ(run(db->doc(QStringLiteral("c/d")).get()).exists(), extra == 0);
            // Removes the accepted document, so that the refused one in the next round can be
            // shown not to exist.
            run(db->doc(QStringLiteral("c/d")).remove());
        }
    }
}

// A document of plain values is checked in one pass of its own: it must raise
// what the checks of any other document raise, first fault first. Each case
// is written once with a last field of plain `true` and once with an empty
// list instead (no plain value), both counting three bytes.
TEST_F(StoreTest, PlainDocumentsAreRefusedAsAnyOtherDocument)
{
    // Path "c/d" (3 + 1 + 32), the five scalars (10 + 10 + 3 + 3 + 10), "t"
    // (1 + 1) and its text's bytes + 1, the last field (3).
    constexpr qsizetype textFits = writes::kMaxDocumentBytes - 78;
    // The text takes exactly textBytes in UTF-8, two for the é and one for each x, so textBytes
    // must be at least 2. The é keeps byte and character counts apart. Fields in `more` add their
    // own bytes on top.
    const auto document = [](qsizetype textBytes, const QVariantMap& more = {}) {
        QVariantMap m{{QStringLiteral("a"), i64(7)},
                      {QStringLiteral("b"), 2.5},
                      {QStringLiteral("c"), true},
                      {QStringLiteral("d"), nullValue()},
                      {QStringLiteral("e"), QVariant::fromValue(Timestamp(1704096000000000LL))},
                      {QStringLiteral("t"), QStringLiteral("\u00e9") + QString(textBytes - 2, QLatin1Char('x'))}};
        m.insert(more);
        return m;
    };
    const QString longName(writes::kMaxFieldNameBytes + 1, QLatin1Char('k'));
    // The messages fix an order: a name that is too long comes before the size, and the size
    // before a reserved name. "__r__" sorts ahead of the long name, so checking field by field in
    // key order would report the wrong one in the third case. Added to a text of textFits, it
    // costs 5 + 1 + 8 = 14 bytes and breaks the size limit.
    const struct {
        const char* name;
        QVariantMap data;
        QString message;  // empty: accepted
    } cases[] = {
        {"at the size limit", document(textFits), {}},
        {"one byte over", document(textFits + 1), QStringLiteral("El documento c/d supera el tamaño máximo de 1 MiB")},
        {"a long name before a reserved one", document(10, {{QStringLiteral("__r__"), i64(1)}, {longName, i64(1)}}),
         QStringLiteral("Nombre de campo de más de 1500 bytes")},
        {"a long name over the size limit", document(textFits + 1, {{longName, i64(1)}}),
         QStringLiteral("Nombre de campo de más de 1500 bytes")},
        {"a reserved name over the size limit", document(textFits, {{QStringLiteral("__r__"), i64(1)}}),
         QStringLiteral("El documento c/d supera el tamaño máximo de 1 MiB")},
        {"a reserved name", document(10, {{QStringLiteral("__r__"), i64(1)}}),
         QStringLiteral("Nombre de campo reservado: \"__r__\"")},
        {"an empty name", document(10, {{QString(), i64(1)}}), QStringLiteral("Nombre de campo vacío")},
    };
    for (const auto& c : cases) {
        for (const bool plain : {true, false}) {
            for (const WriteOp::Kind kind : {WriteOp::Kind::Set, WriteOp::Kind::Merge, WriteOp::Kind::Create}) {
                SCOPED_TRACE(c.name);
                SCOPED_TRACE(plain ? "plain" : "with a list");
                SCOPED_TRACE(int(kind));
                QVariantMap data = c.data;
                // Either addition costs three bytes: "z" takes 1 + 1 and true one more, "zz" takes
                // 2 + 1 and the empty list nothing. The size cases thus reach the same total both
                // ways.
                if (plain)
                    data.insert(QStringLiteral("z"), true);
                else
                    data.insert(QStringLiteral("zz"), QVariantList());
                QString message;
                try {
                    // Called without a database. When it returns normally, message stays empty,
                    // which is what the accepted case expects.
                    writes::validate(WriteOp{kind, QStringLiteral("c/d"), data});
                } catch (const StoreError& e) {
                    EXPECT_EQ(e.code(), QStringLiteral("invalid-argument"));
                    message = e.message();
                }
                EXPECT_EQ(message.toStdString(), c.message.toStdString());
            }
        }
    }
}
