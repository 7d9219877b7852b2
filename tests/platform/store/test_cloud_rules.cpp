#include "store_fixture.h"

#include "platform/store/query_matcher.h"

#include <sqlite3.h>

#include <QPointF>
#include <QTemporaryDir>

using namespace cloud;

namespace {

using CloudRulesTest = StoreTest;

const QString kHalfwidth = QString(QChar(0xFF61));  // U+FF61, UTF-8 EF BD A1
const QString kEmoji = QString::fromUcs4(U"\U0001F600");  // U+1F600, UTF-8 F0 9F 98 80

// Map keys compare by their UTF-8 bytes, as strings do: U+FF61 comes before
// U+1F600, although its UTF-16 unit (FF61) is above the emoji's (D83D).
TEST_F(CloudRulesTest, MapKeysCompareInUtf8Order)
{
    const struct {
        QVariant a;
        QVariant b;
    } smaller[] = {
        {QVariantMap{{kHalfwidth, i64(1)}}, QVariantMap{{kEmoji, i64(1)}}},
        {QVariantMap{{kHalfwidth, i64(9)}}, QVariantMap{{kEmoji, i64(0)}}},
        {QVariantMap{{QStringLiteral("a"), QVariantMap{{kHalfwidth, true}}}},
         QVariantMap{{QStringLiteral("a"), QVariantMap{{kEmoji, false}}}}},
        {QVariantMap{{kHalfwidth, i64(1)}, {kEmoji, i64(2)}}, QVariantMap{{kHalfwidth, i64(1)}, {kEmoji, i64(3)}}},
        {QVariant(kHalfwidth), QVariant(kEmoji)},
    };
    for (const auto& c : smaller) {
        EXPECT_LT(compareValues(c.a, c.b), 0);
        EXPECT_GT(compareValues(c.b, c.a), 0);
    }

    // The engine's order and a live list's order agree.
    put(QStringLiteral("c/emoji"), {{QStringLiteral("m"), QVariantMap{{kEmoji, i64(1)}}}});
    put(QStringLiteral("c/half"), {{QStringLiteral("m"), QVariantMap{{kHalfwidth, i64(1)}}}});
    put(QStringLiteral("c/both"), {{QStringLiteral("m"), QVariantMap{{kHalfwidth, i64(1)}, {kEmoji, i64(0)}}}});
    const Query byMap = db->collection(QStringLiteral("c")).orderBy(QStringLiteral("m"));
    const QStringList expected{QStringLiteral("half"), QStringLiteral("both"), QStringLiteral("emoji")};
    EXPECT_EQ(ids(run(byMap.get())), expected);
    QList<QuerySnapshot> seen;
    ListenerRegistration reg = byMap.snapshots([&](const QuerySnapshot& s) { seen.append(s); });
    settle();
    put(QStringLiteral("c/late"), {{QStringLiteral("m"), QVariantMap{{kHalfwidth, i64(2)}}}});
    settle();
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(ids(seen.last()), (QStringList{QStringLiteral("half"), QStringLiteral("both"), QStringLiteral("late"),
                                             QStringLiteral("emoji")}));
    EXPECT_EQ(ids(run(byMap.get())), ids(seen.last()));
    EXPECT_EQ(ids(run(db->collection(QStringLiteral("c"))
                          .where(QStringLiteral("m"), QStringLiteral(">"), QVariantMap{{kHalfwidth, i64(9)}})
                          .get())),
              QStringList{QStringLiteral("emoji")});
}

// Across a collection group, __name__ is compared with whole document paths;
// a bare id is refused, as the cloud database refuses it, instead of
// matching nothing. In one collection a bare id stays the document's id.
TEST_F(CloudRulesTest, CollectionGroupNameTakesAWholeDocumentPath)
{
    put(QStringLiteral("empresas/e1/registros/r1"), {{QStringLiteral("n"), i64(1)}});
    put(QStringLiteral("empresas/e2/registros/r2"), {{QStringLiteral("n"), i64(2)}});
    const Query group = db->collectionGroup(QStringLiteral("registros"));
    const QString name = QStringLiteral("__name__");
    struct Case {
        const char* name;
        Query query;
        const char* code;  // "" when it runs
        QStringList ids;
    };
    const Case cases[] = {
        {"equal to a bare id", group.where(name, QStringLiteral("=="), QStringLiteral("r1")), "invalid-argument", {}},
        {"in bare ids",
         group.where(name, QStringLiteral("in"), QVariantList{QStringLiteral("r1")}),
         "invalid-argument",
         {}},
        {"above a bare id", group.where(name, QStringLiteral(">="), QStringLiteral("r")), "invalid-argument", {}},
        {"a path of a collection",
         group.where(name, QStringLiteral("=="), QStringLiteral("empresas/e1/registros")),
         "invalid-argument",
         {}},
        {"a number", group.where(name, QStringLiteral("=="), i64(1)), "invalid-argument", {}},
        {"a cursor at a bare id", group.orderBy(name).startAt({QStringLiteral("r2")}), "invalid-argument", {}},
        {"equal to a whole path",
         group.where(name, QStringLiteral("=="), QStringLiteral("empresas/e1/registros/r1")),
         "",
         {QStringLiteral("r1")}},
        {"in whole paths",
         group.where(
             name, QStringLiteral("in"),
             QVariantList{QStringLiteral("empresas/e2/registros/r2"), QStringLiteral("empresas/e9/registros/r9")}),
         "",
         {QStringLiteral("r2")}},
        {"a cursor at a whole path",
         group.orderBy(name).startAfter({QStringLiteral("empresas/e1/registros/r1")}),
         "",
         {QStringLiteral("r2")}},
        {"one collection, a bare id",
         db->collection(QStringLiteral("empresas/e1/registros"))
             .where(name, QStringLiteral("=="), QStringLiteral("r1")),
         "",
         {QStringLiteral("r1")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList got;
        EXPECT_EQ(errorCode([&] { got = ids(run(c.query.get())); }), QString::fromLatin1(c.code));
        EXPECT_EQ(errorCode([&] { run(c.query.count()); }), QString::fromLatin1(c.code));
        EXPECT_EQ(got, c.ids);
    }
}

// Index entries made while map keys ordered another way do not match their
// rows: a file that has them is re-indexed once, at its first opening.
TEST(CloudRulesFile, IndexesMadeUnderAnotherKeyOrderAreRebuiltOnce)
{
    const struct {
        const char* name;
        bool orderRecorded;
        bool schemaChanged;
        bool sound;  // the entries match their rows after the opening
    } cases[] = {
        {"the file records no order", false, false, true},
        {"the file records no order and an older schema", false, true, true},
        {"the file records the current order", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("kalvento.db"));
        {
            SqliteDocumentStore store(file);
            store.commitNow({{WriteOp::Kind::Set,
                              QStringLiteral("empresas/e/registros/r"),
                              {{QStringLiteral("workerUid"), QVariantMap{{kHalfwidth, i64(1)}, {kEmoji, i64(2)}}},
                               {QStringLiteral("fecha"), QStringLiteral("2026-01-01")}}}});
        }
        // Entries written by a key function of another order.
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &raw), SQLITE_OK);
        sqlite3_create_function_v2(
            raw, "kv_key", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
            [](sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_int(ctx, 7); }, nullptr, nullptr, nullptr);
        ASSERT_EQ(sqlite3_exec(raw, "REINDEX", nullptr, nullptr, nullptr), SQLITE_OK);
        if (!c.orderRecorded) {
            ASSERT_EQ(sqlite3_exec(raw, "DELETE FROM store_meta WHERE key='key-order'", nullptr, nullptr, nullptr),
                      SQLITE_OK);
        }
        if (c.schemaChanged) {
            ASSERT_EQ(
                sqlite3_exec(raw, "UPDATE store_meta SET value='older' WHERE key='schema'", nullptr, nullptr, nullptr),
                SQLITE_OK);
        }
        sqlite3_close(raw);
        SqliteDocumentStore store(file);
        EXPECT_EQ(store.integrityCheck() == QStringList{QStringLiteral("ok")}, c.sound);
    }
}

// The layer keeps null, booleans, integers, doubles, timestamps, strings,
// arrays and maps. Bytes, references and points are refused, wherever they
// sit in a document, and the write changes nothing; none is stored as
// something else.
TEST_F(CloudRulesTest, ValueKindsTheLayerDoesNotKeepAreRefused)
{
    put(QStringLiteral("c/d"), {{QStringLiteral("v"), i64(1)}});
    const struct {
        const char* name;
        QVariant value;
    } cases[] = {
        {"bytes", QVariant(QByteArray("\x00\x01", 2))},
        {"a document reference", QVariant::fromValue(db->doc(QStringLiteral("c/x")))},
        {"a point", QVariant(QPointF(40.4, -3.7))},
        {"bytes inside a map", QVariantMap{{QStringLiteral("b"), QByteArray("x")}}},
        {"bytes inside a list", QVariantList{i64(1), QByteArray("x")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorCode([&] {
                      put(QStringLiteral("c/d"), {{QStringLiteral("v"), c.value}});
                  }),
                  QLatin1String(errc::InvalidArgument));
        EXPECT_EQ(errorCode([&] {
                      run(db->doc(QStringLiteral("c/d")).update({{QStringLiteral("w"), c.value}}));
                  }),
                  QLatin1String(errc::InvalidArgument));
        EXPECT_TRUE(identical(read(QStringLiteral("c/d")), QVariantMap{{QStringLiteral("v"), i64(1)}}));
    }
}

}  // namespace
