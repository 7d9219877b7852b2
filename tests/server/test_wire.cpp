#include "server_fixture.h"

#include "platform/store/field_value.h"
#include "platform/store/store_error.h"
#include "platform/store/timestamp.h"

#include <QCborStreamWriter>
#include <QDateTime>
#include <QEventLoop>
#include <QSize>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <limits>
#include <vector>

using cloud::remote::encodeMessage;

namespace {

QByteArray message(const QCborMap& body)
{
    return body.toCborValue().toCbor();
}

QCborMap withId(QCborMap body, qint64 id, const QString& op)
{
    body.insert(QLatin1StringView("id"), id);
    body.insert(QLatin1StringView("op"), op);
    return body;
}

QCborValue nestedMaps(int levels)
{
    QCborValue v(1);
    for (int i = 0; i < levels; ++i) {
        QCborMap m;
        m.insert(QLatin1StringView("a"), v);
        v = m;
    }
    return v;
}

QCborMap query(const QString& collection, QCborArray filters = {}, QCborArray order = {})
{
    QCborMap q;
    q.insert(QLatin1StringView("parent"), QString());
    q.insert(QLatin1StringView("collection"), collection);
    if (!filters.isEmpty())
        q.insert(QLatin1StringView("filters"), filters);
    if (!order.isEmpty())
        q.insert(QLatin1StringView("order"), order);
    return q;
}

QCborMap commitOf(QCborArray writes, QCborArray reads = {})
{
    QCborMap c;
    c.insert(QLatin1StringView("writes"), writes);
    c.insert(QLatin1StringView("reads"), reads);
    return c;
}

QCborMap setWrite(const QString& path, const QCborValue& data)
{
    QCborMap w;
    w.insert(QLatin1StringView("kind"), QStringLiteral("set"));
    w.insert(QLatin1StringView("path"), path);
    w.insert(QLatin1StringView("data"), data);
    return w;
}

}  // namespace

// A request or answer written with its fields added on the way out is the
// same bytes as the map with them inserted: what every peer, older ones
// too, reads. Values of every kind, names the body has already, names
// added twice.
TEST(WireEncoding, FieldsAddedOnTheWayOutGiveTheBytesOfTheMapWithThemInserted)
{
    QCborMap everyKind;
    everyKind.insert(QLatin1StringView("small"), 5);
    everyKind.insert(QLatin1StringView("negative"), -70000);
    everyKind.insert(QLatin1StringView("large"), std::numeric_limits<qint64>::max());
    everyKind.insert(QLatin1StringView("smallest"), std::numeric_limits<qint64>::min());
    everyKind.insert(QLatin1StringView("double"), 2.5);
    everyKind.insert(QLatin1StringView("whole double"), 3.0);
    everyKind.insert(QLatin1StringView("nan"), std::numeric_limits<double>::quiet_NaN());
    everyKind.insert(QLatin1StringView("infinity"), -std::numeric_limits<double>::infinity());
    everyKind.insert(QLatin1StringView("text"), QStringLiteral("año ∑ 😀"));
    everyKind.insert(QStringLiteral("clé"), QString(QChar(0xd800)));  // a lone surrogate
    everyKind.insert(QLatin1StringView("bytes"), QByteArray("\x00\xff", 2));
    everyKind.insert(QLatin1StringView("null"), QCborValue(nullptr));
    everyKind.insert(QLatin1StringView("undefined"), QCborValue());
    everyKind.insert(QLatin1StringView("false"), false);
    everyKind.insert(QLatin1StringView("simple"), QCborValue(QCborSimpleType(99)));
    everyKind.insert(QLatin1StringView("tagged"), QCborValue(QCborTag(1001), QCborArray{1, 2}));
    everyKind.insert(QLatin1StringView("date"), QCborValue(QDateTime(QDate(2024, 1, 2), QTime(3, 4), Qt::UTC)));
    everyKind.insert(QLatin1StringView("url"), QCborValue(QUrl(QStringLiteral("https://example.org/a?b"))));
    everyKind.insert(QLatin1StringView("nested"), nestedMaps(6));
    everyKind.insert(7, QStringLiteral("an integer name"));
    everyKind.insert(QLatin1StringView("list"), QCborArray{QCborMap{{QStringLiteral("x"), QCborArray{}}}, QString()});

    struct Case {
        const char* name;
        QCborMap body;
        std::initializer_list<std::pair<QLatin1StringView, QCborValue>> added;
    };
    const QCborMap result{{QStringLiteral("docs"), QCborArray{everyKind, everyKind}}};
    const Case cases[] = {
        {"an empty request", {}, {{QLatin1StringView("id"), 1}, {QLatin1StringView("op"), QStringLiteral("unlisten")}}},
        {"a request with every kind of value",
         everyKind,
         {{QLatin1StringView("id"), 1LL << 40}, {QLatin1StringView("op"), QStringLiteral("commit")}}},
        {"an answer", {}, {{QLatin1StringView("id"), 3}, {QLatin1StringView("result"), result}}},
        {"a name the body has",
         {{QStringLiteral("a"), 1}, {QStringLiteral("id"), 9}, {QStringLiteral("b"), 2}},
         {{QLatin1StringView("id"), 4}, {QLatin1StringView("op"), QStringLiteral("get")}}},
        {"a version in the body", {{QStringLiteral("v"), 2}, {QStringLiteral("b"), 2}}, {{QLatin1StringView("id"), 5}}},
        {"a version added", {}, {{QLatin1StringView("v"), 7}, {QLatin1StringView("id"), 5}}},
        {"a name added twice", {}, {{QLatin1StringView("id"), 5}, {QLatin1StringView("id"), 6}}},
        {"nothing added", everyKind, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QCborMap inserted = c.body;
        for (const auto& [key, value] : c.added)
            inserted.insert(key, value);
        const QByteArray expected = encodeMessage(inserted);
        const QByteArray written = encodeMessage(c.body, c.added);
        EXPECT_EQ(written.toHex(), expected.toHex());
        EXPECT_NO_THROW(cloud::remote::decodeMessage(written));
    }
}

// Documents, answers and lists the server writes straight as CBOR are the
// same bytes as the maps and lists they stand for: values of every kind a
// document holds, integers and lengths at each size boundary, a deleted
// document, and with "seq" added; what a document cannot hold is refused
// alike.
TEST(WireEncoding, DocumentsWrittenStraightGiveTheBytesOfTheirMaps)
{
    using cloud::StoredDocument;
    using cloud::Timestamp;
    namespace remote = cloud::remote;
    QVariantMap everyKind;
    const qint64 integers[] = {0,
                               23,
                               24,
                               255,
                               256,
                               65535,
                               65536,
                               0xffffffffLL,
                               1LL << 32,
                               std::numeric_limits<qint64>::max(),
                               -1,
                               -24,
                               -25,
                               -256,
                               -257,
                               -65537,
                               -(1LL << 32) - 1,
                               std::numeric_limits<qint64>::min()};
    QVariantList numbers;
    for (const qint64 n : integers)
        numbers.append(QVariant::fromValue(n));
    everyKind.insert(QStringLiteral("integers"), numbers);
    everyKind.insert(QStringLiteral("an int"), 7);
    everyKind.insert(QStringLiteral("doubles"),
                     QVariantList{2.5, 3.0, -0.0, 1e300, 5e-324, std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()});
    everyKind.insert(QStringLiteral("texts"),
                     QVariantList{QString(), QStringLiteral("sin novedad"), QStringLiteral("año ∑ 😀"),
                                  QString(QChar(0xd800)), QString(300, QLatin1Char('x')), QString(70000, QChar(0xe9))});
    everyKind.insert(QStringLiteral("flags"), QVariantList{true, false, QVariant()});
    everyKind.insert(QStringLiteral("times"),
                     QVariantList{QVariant::fromValue(Timestamp(0)), QVariant::fromValue(Timestamp(1704096000123456LL)),
                                  QVariant::fromValue(Timestamp(-1500001))});
    everyKind.insert(QStringLiteral("nested"),
                     QVariantMap{{QStringLiteral("a"), QVariantList{QVariantMap{}, QVariantList{}}},
                                 {QStringLiteral("ñ"), QVariantMap{{QStringLiteral("b"), 1}}}});
    QVariantList many;
    for (int i = 0; i < 30; ++i)
        many.append(i);
    everyKind.insert(QStringLiteral("a list of 30"), many);
    for (int i = 0; i < 24; ++i)
        everyKind.insert(QStringLiteral("k%1").arg(i), i);

    const StoredDocument docs[] = {
        {QStringLiteral("empresas/e1/registros/r7"), everyKind, 42, 1704096000000000LL},
        {QStringLiteral("a/b"), {}, 1LL << 40, -5},
        {QStringLiteral("a/deleted"), {}, 0, 12},
        {QStringLiteral("ñandú/😀"), {{QStringLiteral("x"), QStringLiteral("y")}}, 24, 0},
    };
    QList<QByteArray> written;
    QCborArray maps;
    for (const StoredDocument& doc : docs) {
        SCOPED_TRACE(doc.path.toStdString());
        const QCborMap map = remote::encodeDocument(doc);
        EXPECT_EQ(remote::encodeDocumentBytes(doc).toHex(), map.toCborValue().toCbor().toHex());
        QCborMap withSeq = map;
        withSeq.insert(QLatin1StringView("seq"), doc.version + 3);
        EXPECT_EQ(remote::encodeDocumentBytes(doc, doc.version + 3).toHex(), withSeq.toCborValue().toCbor().toHex());
        written.append(remote::encodeDocumentBytes(doc));
        maps.append(map);
    }

    // Answers of one document, of none, of a list, and of several fields.
    const QByteArray none = QCborValue(nullptr).toCbor();
    struct Case {
        const char* name;
        qint64 id;
        std::vector<std::pair<QLatin1StringView, QByteArray>> fields;
        QCborMap result;
    };
    const Case cases[] = {
        {"a document", 1, {{QLatin1StringView("doc"), written[0]}}, {{QStringLiteral("doc"), maps[0]}}},
        {"no document", 1LL << 40, {{QLatin1StringView("doc"), none}}, {{QStringLiteral("doc"), QCborValue(nullptr)}}},
        {"a list",
         70000,
         {{QLatin1StringView("docs"), remote::encodeArrayBytes(written)}},
         {{QStringLiteral("docs"), maps}}},
        {"an empty list",
         24,
         {{QLatin1StringView("docs"), remote::encodeArrayBytes({})}},
         {{QStringLiteral("docs"), QCborArray()}}},
        {"a list and a sequence",
         5,
         {{QLatin1StringView("docs"), remote::encodeArrayBytes(written.mid(1, 2))},
          {QLatin1StringView("seq"), QCborValue(99).toCbor()}},
         {{QStringLiteral("docs"), QCborArray{maps[1], maps[2]}}, {QStringLiteral("seq"), 99}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray expected =
            encodeMessage(QCborMap(), {{QLatin1StringView("id"), c.id}, {QLatin1StringView("result"), c.result}});
        const QByteArray answer = remote::encodeAnswer(c.id, c.fields);
        EXPECT_EQ(answer.toHex(), expected.toHex());
        EXPECT_NO_THROW(remote::decodeMessage(answer));
    }

    // A value no document holds is refused by both.
    QVariant deep = 1;
    for (int i = 0; i < 200; ++i)
        deep = QVariantList{deep};
    for (const QVariant& bad : {cloud::FieldValue::serverTimestamp(), deep, QVariant(QSize(1, 2))}) {
        const StoredDocument doc{QStringLiteral("a/b"), {{QStringLiteral("x"), bad}}, 1, 1};
        EXPECT_THROW(remote::encodeDocument(doc), cloud::StoreError);
        EXPECT_THROW(remote::encodeDocumentBytes(doc), cloud::StoreError);
    }
}

// What arrives before a client has shown its key, or cannot be read at all,
// is answered with an error and the connection is closed; the server goes on
// serving everyone else.
TEST_F(ServerTest, UnreadableOrUnauthenticatedMessagesAreAnsweredAndTheConnectionClosed)
{
    QCborMap v2;
    v2.insert(QLatin1StringView("v"), 2);
    v2.insert(QLatin1StringView("id"), 1);
    v2.insert(QLatin1StringView("op"), QStringLiteral("hello"));
    QCborMap noVersion;
    noVersion.insert(QLatin1StringView("id"), 1);
    noVersion.insert(QLatin1StringView("op"), QStringLiteral("ping"));
    QCborMap noId;
    noId.insert(QLatin1StringView("v"), 1);
    noId.insert(QLatin1StringView("op"), QStringLiteral("ping"));
    QCborMap wrongKey;
    wrongKey.insert(QLatin1StringView("key"), QStringLiteral("not-the-key"));
    QCborMap path;
    path.insert(QLatin1StringView("path"), QStringLiteral("c/d"));
    const QByteArray key = shared().credentials().accessKey;

    struct Case {
        const char* name;
        bool authenticated;
        QByteArray bytes;
        const char* code;
        QWebSocketProtocol::CloseCode close;
    };
    const Case cases[] = {
        {"bytes that are not CBOR", false, QByteArray("\xff\xfe\x00\x13", 4), "invalid-argument",
         QWebSocketProtocol::CloseCodeWrongDatatype},
        {"a truncated map", false, encodeMessage(withId({}, 1, QStringLiteral("ping"))).chopped(2), "invalid-argument",
         QWebSocketProtocol::CloseCodeWrongDatatype},
        {"an array instead of a map", false, QCborValue(QCborArray{1, 2}).toCbor(), "invalid-argument",
         QWebSocketProtocol::CloseCodeWrongDatatype},
        {"bytes after the map", false, encodeMessage(withId({}, 1, QStringLiteral("ping"))) + QByteArray(1, '\x01'),
         "invalid-argument", QWebSocketProtocol::CloseCodeWrongDatatype},
        {"no version", false, message(noVersion), "invalid-argument", QWebSocketProtocol::CloseCodeWrongDatatype},
        {"an unknown version", false, message(v2), "failed-precondition", QWebSocketProtocol::CloseCodeProtocolError},
        {"a request without id", false, message(noId), "invalid-argument", QWebSocketProtocol::CloseCodeProtocolError},
        {"a read before hello", false, encodeMessage(withId(path, 1, QStringLiteral("get"))), "unauthenticated",
         QWebSocketProtocol::CloseCodePolicyViolated},
        {"a wrong key", false, encodeMessage(withId(wrongKey, 1, QStringLiteral("hello"))), "unauthenticated",
         QWebSocketProtocol::CloseCodePolicyViolated},
        {"a hello without key", false, encodeMessage(withId({}, 1, QStringLiteral("hello"))), "unauthenticated",
         QWebSocketProtocol::CloseCodePolicyViolated},
        {"not CBOR after hello", true, QByteArray("{\"op\":\"get\"}"), "invalid-argument",
         QWebSocketProtocol::CloseCodeWrongDatatype},
        {"a second hello", true, encodeMessage(withId({}, 7, QStringLiteral("hello"))), "failed-precondition",
         QWebSocketProtocol::CloseCodePolicyViolated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(shared().url());
        ASSERT_TRUE(client.connected());
        if (c.authenticated) {
            ASSERT_TRUE(client.hello(key));
        }
        client.send(c.bytes);
        const QCborMap answer = client.reply(0);
        EXPECT_EQ(RawClient::errorOf(answer), QString::fromLatin1(c.code));
        ASSERT_TRUE(client.waitClosed());
        EXPECT_EQ(client.closeCode(), c.close);
    }
    // A text message is not a message of ours either.
    RawClient text(shared().url());
    ASSERT_TRUE(text.hello(key));
    text.socket().sendTextMessage(QStringLiteral("{\"op\":\"get\"}"));
    ASSERT_TRUE(text.waitClosed());
    EXPECT_EQ(text.closeCode(), QWebSocketProtocol::CloseCodeDatatypeNotSupported);

    // Everyone else is still served.
    RawClient after(shared().url());
    ASSERT_TRUE(after.hello(key));
    EXPECT_TRUE(after.reply(after.request(QStringLiteral("ping"))).contains(QLatin1StringView("result")));
}

// Requests of a known client that the store refuses get the store's error,
// and the connection stays open for the next one. Hostile names and values
// reach the database as data only.
TEST_F(ServerTest, RefusedRequestsGetTheStoresErrorAndTheConnectionStays)
{
    RawClient client(shared().url());
    ASSERT_TRUE(client.hello(shared().credentials().accessKey));
    auto get = [](const QString& path) {
        QCborMap m;
        m.insert(QLatin1StringView("path"), path);
        return m;
    };
    auto inQuery = [](const QCborMap& q) {
        QCborMap m;
        m.insert(QLatin1StringView("query"), q);
        return m;
    };
    QCborArray thirtyOne;
    for (int i = 0; i < 31; ++i)
        thirtyOne.append(i);
    QCborMap badTimestamp;
    badTimestamp.insert(1, 5);
    QCborMap groupWithParent = query(QStringLiteral("c"));
    groupWithParent.insert(QLatin1StringView("group"), true);
    groupWithParent.insert(QLatin1StringView("parent"), QStringLiteral("a/b"));
    QCborMap limitZero = query(QStringLiteral("c"));
    limitZero.insert(QLatin1StringView("limit"), 0);
    QCborMap longCursor = query(QStringLiteral("c"), {}, {QCborArray{QStringLiteral("v"), false}});
    longCursor.insert(QLatin1StringView("start"), QCborArray{QCborArray{1, QStringLiteral("c/a"), 3}, true});
    QCborMap update;
    update.insert(QLatin1StringView("kind"), QStringLiteral("update"));
    update.insert(QLatin1StringView("path"), QStringLiteral("c/missing"));
    update.insert(QLatin1StringView("data"), QCborMap{{QStringLiteral("x"), 1}});
    QCborMap unknownKind = setWrite(QStringLiteral("c/d"), QCborMap());
    unknownKind.insert(QLatin1StringView("kind"), QStringLiteral("drop"));

    struct Case {
        const char* name;
        const char* op;
        QCborMap body;
        const char* code;
    };
    const Case cases[] = {
        {"a collection path for a document", "get", get(QStringLiteral("c")), "invalid-argument"},
        {"an empty segment", "get", get(QStringLiteral("c//d")), "invalid-argument"},
        {"a dot-dot segment", "get", get(QStringLiteral("c/..")), "invalid-argument"},
        {"a control character", "get", get(QStringLiteral("c/d\x01")), "invalid-argument"},
        {"a path of 7 KB", "get", get(QStringLiteral("c/") + QString(7000, 'x')), "invalid-argument"},
        {"no path", "get", QCborMap(), "invalid-argument"},
        {"an empty field", "query",
         inQuery(query(QStringLiteral("c"), {QCborArray{QStringLiteral("a..b"), QStringLiteral("=="), 1}})),
         "invalid-argument"},
        {"a field with a quote", "query",
         inQuery(query(QStringLiteral("c"), {QCborArray{QStringLiteral("`a\"b`"), QStringLiteral("=="), 1}})),
         "invalid-argument"},
        {"an unknown operator", "query",
         inQuery(query(QStringLiteral("c"), {QCborArray{QStringLiteral("v"), QStringLiteral("~="), 1}})),
         "invalid-argument"},
        {"31 values for in", "query",
         inQuery(query(QStringLiteral("c"), {QCborArray{QStringLiteral("v"), QStringLiteral("in"), thirtyOne}})),
         "invalid-argument"},
        {"a range on null", "query",
         inQuery(
             query(QStringLiteral("c"), {QCborArray{QStringLiteral("v"), QStringLiteral("<"), QCborValue(nullptr)}})),
         "invalid-argument"},
        {"a filter value 40 maps deep", "query",
         inQuery(query(QStringLiteral("c"), {QCborArray{QStringLiteral("v"), QStringLiteral("=="), nestedMaps(40)}})),
         "invalid-argument"},
        {"a byte string as a value", "query",
         inQuery(query(QStringLiteral("c"), {QCborArray{QStringLiteral("v"), QStringLiteral("=="), QByteArray("x")}})),
         "invalid-argument"},
        {"a transform in a query", "query",
         inQuery(query(QStringLiteral("c"), {QCborArray{QStringLiteral("v"), QStringLiteral("=="),
                                                        QCborValue(QCborTag(cloud::remote::kTransformTag),
                                                                   QCborArray{QStringLiteral("delete")})}})),
         "invalid-argument"},
        {"a group with a parent", "query", inQuery(groupWithParent), "invalid-argument"},
        {"a limit of 0", "count", inQuery(limitZero), "invalid-argument"},
        {"a cursor longer than the order", "query", inQuery(longCursor), "invalid-argument"},
        {"a reserved field name", "commit",
         commitOf({setWrite(QStringLiteral("c/d"), QCborMap{{QStringLiteral("__x__"), 1}})}), "invalid-argument"},
        {"a field name of 1501 bytes", "commit",
         commitOf({setWrite(QStringLiteral("c/d"), QCborMap{{QString(1501, 'k'), 1}})}), "invalid-argument"},
        {"a document 40 maps deep", "commit",
         commitOf({setWrite(QStringLiteral("c/d"), QCborMap{{QStringLiteral("f"), nestedMaps(40)}})}),
         "invalid-argument"},
        {"a malformed timestamp", "commit",
         commitOf({setWrite(
             QStringLiteral("c/d"),
             QCborMap{{QStringLiteral("t"), QCborValue(QCborTag(cloud::remote::kTimestampTag), badTimestamp)}})}),
         "invalid-argument"},
        {"an unknown transform", "commit",
         commitOf({setWrite(QStringLiteral("c/d"),
                            QCborMap{{QStringLiteral("t"), QCborValue(QCborTag(cloud::remote::kTransformTag),
                                                                      QCborArray{QStringLiteral("format")})}})}),
         "invalid-argument"},
        {"an unknown write", "commit", commitOf({unknownKind}), "invalid-argument"},
        {"data that is not a map", "commit", commitOf({setWrite(QStringLiteral("c/d"), QCborArray{1})}),
         "invalid-argument"},
        {"a read with a negative version", "commit",
         commitOf({setWrite(QStringLiteral("c/d"), QCborMap())}, {QCborArray{QStringLiteral("c/d"), -1}}),
         "invalid-argument"},
        {"an update of a missing document", "commit", commitOf({update}), "not-found"},
        {"an unknown operation", "drop", QCborMap(), "invalid-argument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QCborMap answer = client.reply(client.request(QString::fromLatin1(c.op), c.body));
        EXPECT_EQ(RawClient::errorOf(answer), QString::fromLatin1(c.code));
        EXPECT_FALSE(client.closed());
    }
    EXPECT_EQ(cluster().sql(QStringLiteral("SELECT count(*) FROM kv_documents")), QStringLiteral("0"));

    // Names and values that would be SQL are only data.
    const QString hostile = QStringLiteral("x'); DROP TABLE kv_documents; --");
    const QCborMap written = client.reply(client.request(
        QStringLiteral("commit"),
        commitOf({setWrite(QStringLiteral("c/d"), QCborMap{{hostile, hostile}, {QStringLiteral("$ts"), 5}})})));
    EXPECT_TRUE(written.contains(QLatin1StringView("result"))) << RawClient::errorOf(written).toStdString();
    const QCborMap found = client.reply(client.request(
        QStringLiteral("query"),
        inQuery(query(QStringLiteral("c"), {QCborArray{QStringLiteral("`") + hostile + QStringLiteral("`"),
                                                       QStringLiteral("=="), hostile}}))));
    EXPECT_EQ(found.value(QLatin1StringView("result")).toMap().value(QLatin1StringView("docs")).toArray().size(), 1)
        << RawClient::errorOf(found).toStdString();
    EXPECT_EQ(cluster().sql(QStringLiteral("SELECT count(*) FROM kv_documents")), QStringLiteral("1"));
}

// A commit sent again with the same id (its answer was lost) is answered as
// the first time and applied once, whether it builds on the stored document
// or writes without reading anything.
TEST_F(ServerTest, ACommitSentTwiceIsAppliedOnce)
{
    const QCborValue increment(QCborTag(cloud::remote::kTransformTag), QCborArray{QStringLiteral("increment"), 1});
    QCborMap merged = setWrite(QStringLiteral("c/n"), QCborMap{{QStringLiteral("n"), increment}});
    merged.insert(QLatin1StringView("kind"), QStringLiteral("merge"));
    QCborMap removal;
    removal.insert(QLatin1StringView("kind"), QStringLiteral("delete"));
    removal.insert(QLatin1StringView("path"), QStringLiteral("c/n"));
    QCborMap creation = setWrite(QStringLiteral("c/n"), QCborMap{{QStringLiteral("n"), increment}});
    creation.insert(QLatin1StringView("kind"), QStringLiteral("create"));
    struct Case {
        const char* name;
        QCborMap write;
        qint64 n;  // n at the end; -1: no document
        const char* otherCommit = "";  // the error of the same write under another id
    };
    const Case cases[] = {
        {"an increment merged into the stored document", merged, 2},
        {"a set that reads nothing stored", setWrite(QStringLiteral("c/n"), QCborMap{{QStringLiteral("n"), increment}}),
         1},
        {"a deletion", removal, -1},
        {"a creation", creation, 1, "already-exists"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shared().wipe();
        RawClient client(shared().url());
        ASSERT_TRUE(client.hello(shared().credentials().accessKey));
        QCborMap body = commitOf({c.write});
        body.insert(QLatin1StringView("cid"), QByteArray("0123456789abcdef"));
        const QCborMap first = client.reply(client.request(QStringLiteral("commit"), body));
        const QCborMap second = client.reply(client.request(QStringLiteral("commit"), body));
        ASSERT_TRUE(first.contains(QLatin1StringView("result"))) << RawClient::errorOf(first).toStdString();
        EXPECT_EQ(first.value(QLatin1StringView("result")), second.value(QLatin1StringView("result")))
            << RawClient::errorOf(second).toStdString();
        body.insert(QLatin1StringView("cid"), QByteArray("another commit"));
        const QCborMap third = client.reply(client.request(QStringLiteral("commit"), body));
        EXPECT_EQ(RawClient::errorOf(third).toStdString(), c.otherCommit);
        const QString applied = *c.otherCommit ? QStringLiteral("1") : QStringLiteral("2");
        EXPECT_EQ(cluster().sql(QStringLiteral("SELECT count(*) FROM kv_changes WHERE path = 'c/n'")), applied);
        EXPECT_EQ(cluster().sql(QStringLiteral("SELECT count(*) FROM kv_commits")), applied);
        auto db = cloud::Database::create(remoteAt(shared().url()));
        const cloud::DocumentSnapshot stored = run(db->doc(QStringLiteral("c/n")).get());
        EXPECT_EQ(stored.exists(), c.n >= 0);
        if (c.n >= 0) {
            EXPECT_EQ(stored.value(QStringLiteral("n")).toLongLong(), c.n);
        }
    }
}

// A message over the size limit closes the connection before it is read.
TEST_F(ServerTest, AMessageOverTheLimitClosesTheConnection)
{
    auto server = startServer({QStringLiteral("--max-message-bytes"), QStringLiteral("65536")});
    RawClient client(server->url());
    ASSERT_TRUE(client.hello(shared().credentials().accessKey));
    const QCborMap small = client.reply(client.request(
        QStringLiteral("commit"),
        commitOf({setWrite(QStringLiteral("c/d"), QCborMap{{QStringLiteral("t"), QString(60000, 'x')}})})));
    EXPECT_TRUE(small.contains(QLatin1StringView("result")));
    client.request(QStringLiteral("commit"),
                   commitOf({setWrite(QStringLiteral("c/e"), QCborMap{{QStringLiteral("t"), QString(70000, 'x')}})}));
    ASSERT_TRUE(client.waitClosed());
    EXPECT_EQ(client.closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
    EXPECT_EQ(cluster().sql(QStringLiteral("SELECT count(*) FROM kv_documents WHERE path = 'c/e'")),
              QStringLiteral("0"));
    EXPECT_TRUE(server->running());
}

// A caller resumed by its answer may wait in a loop of its own (a dialog it
// opens) for another answer on the same connection: it is resumed from the
// event loop, never inside the socket's delivery of the first answer, which
// would hold back everything after it until the dialog closed.
TEST_F(ServerTest, ACallerWaitingInALoopOfItsOwnStillGetsTheNextAnswers)
{
    seed(QStringLiteral("loops/a"), {{QStringLiteral("n"), 1}});
    seed(QStringLiteral("loops/b"), {{QStringLiteral("n"), 2}});
    auto store = remoteAt(shared().url());
    run(store->open());
    ASSERT_TRUE(run(store->getDocument(QStringLiteral("loops/a"))).has_value());

    bool otherAnswered = false;
    bool answeredInsideTheDialog = false;
    auto withDialog = [&]() -> QCoro::Task<> {
        const auto doc = co_await store->getDocument(QStringLiteral("loops/a"));
        EXPECT_TRUE(doc.has_value());
        QEventLoop dialog;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, &dialog, [&] {
            if (otherAnswered)
                dialog.quit();
        });
        check.start(1);
        // Given up well before the connection's next ping (every 15 s),
        // whose traffic would free a socket held back and hide the fault.
        QTimer::singleShot(10000, &dialog, &QEventLoop::quit);
        dialog.exec();
        answeredInsideTheDialog = otherAnswered;
    };
    auto other = [&]() -> QCoro::Task<> {
        const auto doc = co_await store->getDocument(QStringLiteral("loops/b"));
        otherAnswered = doc.has_value();
    };
    // Both requests are on the wire before either answer is read.
    auto first = withDialog();
    auto second = other();
    run(std::move(first));
    run(std::move(second));
    EXPECT_TRUE(answeredInsideTheDialog);
}
