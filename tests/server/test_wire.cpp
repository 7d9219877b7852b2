/*
 * Checks the CBOR messages that clients and the server exchange, mostly by doing the same work two
 * ways and comparing the results: a general way through QCborMap, which serves as the reference,
 * and a direct way that writes or reads the bytes itself. Tests on ServerTest send messages over a
 * socket and look at the answer, the close code or the rows left in the database. The first
 * helpers build request bodies with Qt; later ones write CBOR by hand, for input Qt would not
 * write. Sweeps that cut messages short or change single bytes count both outcomes and fail if
 * either is rare.
 */
#include "server_fixture.h"

#include "pg_json.h"
#include "request_reader.h"

#include "platform/store/field_value.h"
#include "platform/store/store_error.h"
#include "platform/store/timestamp.h"

#include <QCborStreamWriter>
#include <QDateTime>
#include <QEventLoop>
#include <QSize>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

using cloud::remote::encodeMessage;

namespace {

// Writes a body exactly as given, without the version that encodeMessage adds. The tests use it
// where the version or the id is itself the subject: a map without "v", or one with "v" 2, would
// otherwise go out with the protocol's own version in it.
QByteArray message(const QCborMap& body)
{
    return body.toCborValue().toCbor();
}

// Takes the body by value, so the caller's map is unchanged. insert replaces the value of a name
// already there. The version is not added here: the result still has to go through encodeMessage
// before it is a complete message.
QCborMap withId(QCborMap body, qint64 id, const QString& op)
{
    body.insert(QLatin1StringView("id"), id);
    body.insert(QLatin1StringView("op"), op);
    return body;
}

// Wraps the number 1 in `levels` maps, each under the name "a": nestedMaps(0) is 1 and
// nestedMaps(2) is {"a": {"a": 1}}. Six levels serve as an ordinary value, while 40 are used to go
// past the depth the server accepts.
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

// Builds the body of a query. "filters" and "order" are left out when empty, so that a plain query
// carries neither name. Callers add or replace further fields, such as "limit", "group" or
// "parent", on the map returned.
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

// Unlike the lists of a query, "reads" is written even when empty: the quick reading of requests
// declines a commit that lacks it. No "cid" is set here; the test that sends a commit twice
// inserts one itself.
QCborMap commitOf(QCborArray writes, QCborArray reads = {})
{
    QCborMap c;
    c.insert(QLatin1StringView("writes"), writes);
    c.insert(QLatin1StringView("reads"), reads);
    return c;
}

// `data` is any CBOR value and not a map, so that a test can send a list in its place. Other kinds
// of write start from this one too: inserting "kind" again replaces "set" by "merge", "create" or
// an unknown word.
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
    // This is a plain CBOR map and not a document, so it also holds what documents refuse, such as
    // undefined, byte strings and a number as a name. encodeMessage has to write each of them
    // inside a body just as Qt does.
    QCborMap everyKind;
    everyKind.insert(QLatin1StringView("small"), 5);
    everyKind.insert(QLatin1StringView("negative"), -70000);
    everyKind.insert(QLatin1StringView("large"), std::numeric_limits<qint64>::max());
    everyKind.insert(QLatin1StringView("smallest"), std::numeric_limits<qint64>::min());
    everyKind.insert(QLatin1StringView("double"), 2.5);
    everyKind.insert(QLatin1StringView("whole double"), 3.0);
    // The results are compared as bytes, so NaN, which is not equal to itself as a number, can be
    // checked like any other value.
    everyKind.insert(QLatin1StringView("nan"), std::numeric_limits<double>::quiet_NaN());
    everyKind.insert(QLatin1StringView("infinity"), -std::numeric_limits<double>::infinity());
    everyKind.insert(QLatin1StringView("text"), QStringLiteral("año ∑ 😀"));
    // A surrogate on its own has no valid UTF-8 form. Whatever is written in its place must be the
    // same both ways. The name here is not ASCII either, so names go through the conversion to
    // UTF-8 as well as texts.
    everyKind.insert(QStringLiteral("clé"), QString(QChar(0xd800)));  // a lone surrogate
    everyKind.insert(QLatin1StringView("bytes"), QByteArray("\x00\xff", 2));
    everyKind.insert(QLatin1StringView("null"), QCborValue(nullptr));
    everyKind.insert(QLatin1StringView("undefined"), QCborValue());
    everyKind.insert(QLatin1StringView("false"), false);
    // Simple values under 24 fit in the first byte; 99 needs a second one (f8 63), which makes it
    // a form of its own.
    everyKind.insert(QLatin1StringView("simple"), QCborValue(QCborSimpleType(99)));
    everyKind.insert(QLatin1StringView("tagged"), QCborValue(QCborTag(1001), QCborArray{1, 2}));
    // Qt writes dates and URLs as tagged text, with tags 0 and 32, so these two check that the tag
    // goes out along with the content.
    everyKind.insert(QLatin1StringView("date"), QCborValue(QDateTime(QDate(2024, 1, 2), QTime(3, 4), Qt::UTC)));
    everyKind.insert(QLatin1StringView("url"), QCborValue(QUrl(QStringLiteral("https://example.org/a?b"))));
    everyKind.insert(QLatin1StringView("nested"), nestedMaps(6));
    everyKind.insert(7, QStringLiteral("an integer name"));
    everyKind.insert(QLatin1StringView("list"), QCborArray{QCborMap{{QStringLiteral("x"), QCborArray{}}}, QString()});
    // Integers and lengths on each side of where their head grows, text at
    // the edge of ASCII, and empty containers.
    QCborArray edges;
    // CBOR keeps a number or a length up to 23 in the first byte and then uses 1, 2, 4 or 8
    // further bytes. The values are pairs around each of these steps: in hex, 23 is 17, 24 is 18
    // 18 and 256 is 19 01 00.
    for (const qint64 n : {23LL, 24LL, 255LL, 256LL, 65535LL, 65536LL, 4294967295LL, 4294967296LL}) {
        edges.append(n);
        edges.append(-n);
        // A negative v is stored as the number -1 - v. For n = 24, -n carries 23 and still fits in
        // one byte (37), while -n - 1 is -25, carries 24 and takes two (38 18), so both are needed
        // to stand on either side of the step.
        edges.append(-n - 1);
        // Texts and byte strings are built up to a length of 65536 and no further, since the next
        // number in the list would take 4 GB.
        if (n <= 65536) {
            edges.append(QString(qsizetype(n), QLatin1Char('t')));
            edges.append(QByteArray(qsizetype(n), '\x7f'));
            QCborArray items;
            QCborMap fields;
            // The number of entries stops at 300, which is enough to cross the steps at 24 and
            // 256. For 65535 and 65536 the containers therefore hold 300 entries again.
            for (qint64 i = 0; i < std::min<qint64>(n, 300); ++i) {
                items.append(i);
                fields.insert(i, QCborValue(nullptr));
            }
            edges.append(items);
            edges.append(fields);
        }
    }
    // U+007F is the last character that takes one byte in UTF-8 and U+0080 the first that takes
    // two. From there on the length in the head is no longer the number of characters, so a writer
    // that copies ASCII directly has to switch at this point.
    edges.append(QString(QChar(0x7f)));
    edges.append(QString(QChar(0x80)));
    edges.append(QStringLiteral("ascii then \u00e9"));
    edges.append(QCborMap());
    edges.append(QCborArray());
    edges.append(QByteArray());
    edges.append(true);
    edges.append(QCborValue(QCborSimpleType::Undefined));
    everyKind.insert(QLatin1StringView("edges"), edges);

    // `added` refers to a list that lives as long as `cases` does, and copying a Case does not
    // copy that list. The cases can be used in the loop below but must not be kept beyond it.
    struct Case {
        const char* name;
        QCborMap body;
        std::initializer_list<std::pair<QLatin1StringView, QCborValue>> added;
    };
    // Two copies of the large map inside a list inside a map, so that one of the added values has
    // depth of its own and the check is not limited to numbers and short texts.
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
        // The fields are inserted in the order listed, and a name already present keeps its place:
        // {a: 1, id: 9, b: 2} with id 4 and op added becomes a, id = 4, b, op. An id added first
        // as 5 and then as 6 ends as a single 6. The direct writer has to arrive at the same
        // order.
        QCborMap inserted = c.body;
        for (const auto& [key, value] : c.added)
            inserted.insert(key, value);
        // The form with one argument, given the finished map, is the reference for the form that
        // is handed the body and the added fields apart.
        const QByteArray expected = encodeMessage(inserted);
        const QByteArray written = encodeMessage(c.body, c.added);
        EXPECT_EQ(written.toHex(), expected.toHex());
        // Equal bytes could still be equally wrong, so the message must also be readable. That
        // includes the body that carries "v" 2 and the one given "v" 7: the version that goes out
        // has to be the protocol's own all the same.
        EXPECT_NO_THROW(cloud::remote::decodeMessage(written));
    }
}

// A document read's request written straight is the same bytes as its map
// with the number and the operation inserted: paths of every length where
// a text's head grows, text that is not ASCII, numbers where theirs grows.
TEST(WireEncoding, DocumentReadRequestsWrittenStraightGiveTheBytesOfTheirMaps)
{
    // Path and id move across the size steps together. The path's length counts its leading "a/",
    // hence 21 more characters for 23 and 22 for 24. A text of 23 bytes starts with 77 in hex, one
    // of 24 with 78 18.
    struct Case {
        const char* name;
        QString path;
        qint64 id;
    };
    const Case cases[] = {
        {"a short path", QStringLiteral("a/b"), 1},
        {"a record's path", QStringLiteral("empresas/e1/registros/r7"), 23},
        {"a path of 23 characters", QStringLiteral("a/") + QString(21, QLatin1Char('x')), 24},
        {"a path of 24 characters", QStringLiteral("a/") + QString(22, QLatin1Char('x')), 255},
        {"a path of 256 characters", QStringLiteral("a/") + QString(254, QLatin1Char('x')), 256},
        {"a path of 65536 characters", QStringLiteral("a/") + QString(65534, QLatin1Char('x')), 65536},
        {"a path that is not ASCII", QStringLiteral("empresas/año/registros/∑😀"), 1LL << 40},
        {"the last character of ASCII", QStringLiteral("a/\x7f"), std::numeric_limits<qint64>::max()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The order of insertion is the order of the bytes: path, then id, then op. A map with the
        // same fields in another order would say the same but fail the comparison.
        QCborMap expected;
        expected.insert(QLatin1StringView("path"), c.path);
        expected.insert(QLatin1StringView("id"), c.id);
        expected.insert(QLatin1StringView("op"), QStringLiteral("get"));
        const QByteArray written = cloud::remote::encodeGetRequest(c.id, c.path);
        EXPECT_EQ(written.toHex(), encodeMessage(expected).toHex());
        EXPECT_NO_THROW(cloud::remote::decodeMessage(written));
    }
}

// Documents, answers and lists the server writes straight as CBOR are the
// same bytes as the maps and lists they stand for: values of every kind a
// document holds, integers and lengths at each size boundary (also an
// integer on its own), a deleted document, and with "seq" added; what a document cannot hold is refused
// alike.
TEST(WireEncoding, DocumentsWrittenStraightGiveTheBytesOfTheirMaps)
{
    using cloud::StoredDocument;
    using cloud::Timestamp;
    namespace remote = cloud::remote;
    // A QVariantMap keeps its keys sorted, so both encoders meet the fields in the same order,
    // whatever the order of insertion here.
    QVariantMap everyKind;
    // Negative numbers sit one further out than positive ones: -24 carries 23 and -25 carries 24,
    // -256 carries 255 and -257 carries 256. The smallest qint64 carries 2^63 - 1 and cannot be
    // negated first, as that would overflow.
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
    for (const qint64 n : integers) {
        numbers.append(QVariant::fromValue(n));
        // On its own, as an answer's sequence is written.
        EXPECT_EQ(remote::encodeIntegerBytes(n).toHex(), QCborValue(n).toCbor().toHex()) << n;
    }
    everyKind.insert(QStringLiteral("integers"), numbers);
    everyKind.insert(QStringLiteral("an int"), 7);
    // 3.0 must stay a double and not become the integer 3, -0.0 must keep its sign, and 5e-324 is
    // the smallest double above zero. Comparing bytes tells each of them from its neighbours.
    everyKind.insert(QStringLiteral("doubles"),
                     QVariantList{2.5, 3.0, -0.0, 1e300, 5e-324, std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()});
    // Lengths are counted in UTF-8 bytes and not in characters. The 300 x's need a length of two
    // bytes; the 70000 é take 140000 bytes, whose length needs four.
    everyKind.insert(QStringLiteral("texts"),
                     QVariantList{QString(), QStringLiteral("sin novedad"), QStringLiteral("año ∑ 😀"),
                                  QString(QChar(0xd800)), QString(300, QLatin1Char('x')), QString(70000, QChar(0xe9))});
    everyKind.insert(QStringLiteral("flags"), QVariantList{true, false, QVariant()});
    // The times are in microseconds. -1500001 lies before the epoch and is no whole number of
    // seconds, so rounding down (-2 s and 499999 µs) and rounding towards zero (-1 s and -500001
    // µs) part ways there; both encoders have to choose the same.
    everyKind.insert(QStringLiteral("times"),
                     QVariantList{QVariant::fromValue(Timestamp(0)), QVariant::fromValue(Timestamp(1704096000123456LL)),
                                  QVariant::fromValue(Timestamp(-1500001))});
    everyKind.insert(QStringLiteral("nested"),
                     QVariantMap{{QStringLiteral("a"), QVariantList{QVariantMap{}, QVariantList{}}},
                                 {QStringLiteral("ñ"), QVariantMap{{QStringLiteral("b"), 1}}}});
    // The 30 items, and the 24 short fields added after them, take the list and the map itself
    // past 23 entries, where a count no longer fits in the first byte.
    QVariantList many;
    for (int i = 0; i < 30; ++i)
        many.append(i);
    everyKind.insert(QStringLiteral("a list of 30"), many);
    for (int i = 0; i < 24; ++i)
        everyKind.insert(QStringLiteral("k%1").arg(i), i);

    // The members are path, data, version and time in microseconds. Version 0 without data is how
    // a deleted document appears; it is still written as a document, with its path and time, and
    // not as null.
    const StoredDocument docs[] = {
        {QStringLiteral("empresas/e1/registros/r7"), everyKind, 42, 1704096000000000LL},
        {QStringLiteral("a/b"), {}, 1LL << 40, -5},
        {QStringLiteral("a/deleted"), {}, 0, 12},
        {QStringLiteral("ñandú/😀"), {{QStringLiteral("x"), QStringLiteral("y")}}, 24, 0},
    };
    // `written` and `maps` run in step: the same index is the same document, once as bytes and
    // once as a map. The cases below rely on it, for example with written.mid(1, 2) against
    // maps[1] and maps[2].
    QList<QByteArray> written;
    QCborArray maps;
    for (const StoredDocument& doc : docs) {
        SCOPED_TRACE(doc.path.toStdString());
        const QCborMap map = remote::encodeDocument(doc);
        EXPECT_EQ(remote::encodeDocumentBytes(doc).toHex(), map.toCborValue().toCbor().toHex());
        QCborMap withSeq = map;
        // The sequence goes in after the document's own fields, so the expected bytes end with it.
        // Taking version + 3 gives a number that differs from the version, so that writing one in
        // place of the other would show.
        withSeq.insert(QLatin1StringView("seq"), doc.version + 3);
        EXPECT_EQ(remote::encodeDocumentBytes(doc, doc.version + 3).toHex(), withSeq.toCborValue().toCbor().toHex());
        written.append(remote::encodeDocumentBytes(doc));
        maps.append(map);
    }

    // Answers of one document, of none, of a list, and of several fields;
    // the same fields as a message of their own, as changes are pushed.
    const QByteArray none = QCborValue(nullptr).toCbor();
    // `fields` holds each value already encoded, the way encodeAnswer and encodeMessageBytes take
    // it, and `result` has the same fields as a map. Both must name the same fields in the same
    // order, since the bytes are compared.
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
          {QLatin1StringView("seq"), remote::encodeIntegerBytes(99)}},
         {{QStringLiteral("docs"), QCborArray{maps[1], maps[2]}}, {QStringLiteral("seq"), 99}}},
        {"changes pushed",
         1,
         {{QLatin1StringView("op"), QCborValue(QStringLiteral("changes")).toCbor()},
          {QLatin1StringView("docs"), remote::encodeArrayBytes(written)},
          {QLatin1StringView("seq"), remote::encodeIntegerBytes(1LL << 33)}},
         {{QStringLiteral("op"), QStringLiteral("changes")},
          {QStringLiteral("docs"), maps},
          {QStringLiteral("seq"), 1LL << 33}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // encodeAnswer places the fields under "result" beside the id, so its reference is an
        // empty body with those two added. encodeMessageBytes places them at the top of the
        // message, so there the map itself is the body.
        const QByteArray expected =
            encodeMessage(QCborMap(), {{QLatin1StringView("id"), c.id}, {QLatin1StringView("result"), c.result}});
        const QByteArray answer = remote::encodeAnswer(c.id, c.fields);
        EXPECT_EQ(answer.toHex(), expected.toHex());
        EXPECT_NO_THROW(remote::decodeMessage(answer));
        // The same fields as a message of their own (a push).
        const QByteArray message = remote::encodeMessageBytes(c.fields);
        EXPECT_EQ(message.toHex(), encodeMessage(c.result).toHex());
        EXPECT_NO_THROW(remote::decodeMessage(message));
    }

    // A value no document holds is refused by both.
    QVariant deep = 1;
    // Each turn puts the value into one more list, 200 in all, which is deeper than the encoders
    // accept.
    for (int i = 0; i < 200; ++i)
        deep = QVariantList{deep};
    // There are three different reasons for refusal: a field transform, which belongs in a write
    // and not in a stored document; too much depth; and a type that is no field value. The direct
    // writer has to find each of them on its own, as it does not pass through the map.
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
    // These bodies are filled by hand and later sent through message(), because withId and
    // encodeMessage would supply the very fields that are meant to be wrong or absent here.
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

    // `authenticated` says whether a good hello goes out before the bytes. `code` is the error
    // expected in the answer, and `close` the code with which the connection must then end.
    struct Case {
        const char* name;
        bool authenticated;
        QByteArray bytes;
        const char* code;
        QWebSocketProtocol::CloseCode close;
    };
    // The close code tells what kind of fault it was: WrongDatatype for bytes that do not form a
    // message, a missing version included; ProtocolError for another version or no id;
    // PolicyViolated for a request made without a valid key, or for a hello that comes a second
    // time. A missing version and an unknown one also differ in the error, invalid-argument
    // against failed-precondition.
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
        // Each case gets a new connection, since the one before has been closed by the server and
        // could not carry another message.
        RawClient client(shared().url());
        ASSERT_TRUE(client.connected());
        if (c.authenticated) {
            ASSERT_TRUE(client.hello(key));
        }
        client.send(c.bytes);
        // Waits with 0 and not with the ids 1 or 7 that some cases carry: others have no id that
        // could be read, and the loop treats them alike.
        const QCborMap answer = client.reply(0);
        EXPECT_EQ(RawClient::errorOf(answer), QString::fromLatin1(c.code));
        // The close code means something only once the connection has closed, so a connection that
        // stays open ends the test here.
        ASSERT_TRUE(client.waitClosed());
        EXPECT_EQ(client.closeCode(), c.close);
    }
    // A text message is not a message of ours either.
    RawClient text(shared().url());
    ASSERT_TRUE(text.hello(key));
    // The same characters sent as binary after a hello close with WrongDatatype; as a text frame
    // they close with DatatypeNotSupported. Only the close is checked here, not whether an answer
    // came before it.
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
    // One connection serves the whole table. If a case closed it, the cases after it would fail
    // too, which is just what the test wants to notice.
    RawClient client(shared().url());
    ASSERT_TRUE(client.hello(shared().credentials().accessKey));
    // client.request is given the operation separately, so these two lambdas only build the rest
    // of the body: a path for "get", and a query under the name "query" for "query" and "count".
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
    // Numbers 0 to 30, which makes 31 values, more than an "in" filter may list.
    QCborArray thirtyOne;
    for (int i = 0; i < 31; ++i)
        thirtyOne.append(i);
    // In a timestamp, name 1 holds the seconds and name -6 the microseconds. This map has the
    // first and lacks the second.
    QCborMap badTimestamp;
    badTimestamp.insert(1, 5);
    QCborMap groupWithParent = query(QStringLiteral("c"));
    groupWithParent.insert(QLatin1StringView("group"), true);
    // insert replaces the "parent" that query() put there. The query now asks for a group and
    // names a parent as well, and the store does not take the two together.
    groupWithParent.insert(QLatin1StringView("parent"), QStringLiteral("a/b"));
    QCborMap limitZero = query(QStringLiteral("c"));
    limitZero.insert(QLatin1StringView("limit"), 0);
    QCborMap longCursor = query(QStringLiteral("c"), {}, {QCborArray{QStringLiteral("v"), false}});
    // The order names a single field while the cursor gives three values, so there are values with
    // nothing to be compared to.
    longCursor.insert(QLatin1StringView("start"), QCborArray{QCborArray{1, QStringLiteral("c/a"), 3}, true});
    // This write is well formed but needs its document to exist. It passes the checks on form and
    // is refused because of what the database holds, hence not-found where the other cases get
    // invalid-argument.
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
    // Each case breaks one rule and keeps the rest of the request in order, so that the error can
    // be put down to that rule. A new case should do the same, or it may pass for a reason other
    // than the one in its name.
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
        // request returns the id it gave the message, and reply waits for the answer to that id,
        // so a late answer to one case is not taken for the next one's.
        const QCborMap answer = client.reply(client.request(QString::fromLatin1(c.op), c.body));
        EXPECT_EQ(RawClient::errorOf(answer), QString::fromLatin1(c.code));
        EXPECT_FALSE(client.closed());
    }
    // Several of the refused commits name the perfectly good path c/d. None of them may have left
    // a document behind. The count covers the whole table, so the test also depends on the table
    // being empty when it starts.
    EXPECT_EQ(cluster().sql(QStringLiteral("SELECT count(*) FROM kv_documents")), QStringLiteral("0"));

    // Names and values that would be SQL are only data.
    const QString hostile = QStringLiteral("x'); DROP TABLE kv_documents; --");
    // The hostile text is used as a field's name and as its value at once. "$ts" is the key under
    // which the stored JSON marks a timestamp, so an ordinary field of that name has to be
    // accepted as well.
    const QCborMap written = client.reply(client.request(
        QStringLiteral("commit"),
        commitOf({setWrite(QStringLiteral("c/d"), QCborMap{{hostile, hostile}, {QStringLiteral("$ts"), 5}})})));
    EXPECT_TRUE(written.contains(QLatin1StringView("result"))) << RawClient::errorOf(written).toStdString();
    // The filter gives the name in backticks and must find the document by it. One result shows
    // that name and value were stored and compared whole, which a table that merely still exists
    // would not show.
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
    // An increment makes a repeated commit visible: applied twice it leaves 2 where one
    // application leaves 1. A plain value would look the same either way.
    const QCborValue increment(QCborTag(cloud::remote::kTransformTag), QCborArray{QStringLiteral("increment"), 1});
    QCborMap merged = setWrite(QStringLiteral("c/n"), QCborMap{{QStringLiteral("n"), increment}});
    merged.insert(QLatin1StringView("kind"), QStringLiteral("merge"));
    QCborMap removal;
    removal.insert(QLatin1StringView("kind"), QStringLiteral("delete"));
    removal.insert(QLatin1StringView("path"), QStringLiteral("c/n"));
    QCborMap creation = setWrite(QStringLiteral("c/n"), QCborMap{{QStringLiteral("n"), increment}});
    creation.insert(QLatin1StringView("kind"), QStringLiteral("create"));
    // `n` is the state after three sends: twice under one commit id, then once under another. For
    // the merged increment it is 1 after the first, still 1 after the repeat, and 2 after the
    // third.
    struct Case {
        const char* name;
        QCborMap write;
        qint64 n;  // n at the end; -1: no document
        const char* otherCommit = "";  // the error of the same write under another id
    };
    // A set replaces the document, so its increment starts from nothing and gives 1 however often
    // it is applied; here the number of stored changes is what reveals a repeat. A creation
    // succeeds once: under a new commit id it meets the document already there and fails.
    const Case cases[] = {
        {"an increment merged into the stored document", merged, 2},
        {"a set that reads nothing stored", setWrite(QStringLiteral("c/n"), QCborMap{{QStringLiteral("n"), increment}}),
         1},
        {"a deletion", removal, -1},
        {"a creation", creation, 1, "already-exists"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counts below cover all commits and every change to c/n, so what the previous case
        // stored has to be gone before the next one starts.
        shared().wipe();
        RawClient client(shared().url());
        ASSERT_TRUE(client.hello(shared().credentials().accessKey));
        QCborMap body = commitOf({c.write});
        // The commit id travels in the body, apart from the message's own id, and is what marks
        // the second message as the same commit.
        body.insert(QLatin1StringView("cid"), QByteArray("0123456789abcdef"));
        const QCborMap first = client.reply(client.request(QStringLiteral("commit"), body));
        const QCborMap second = client.reply(client.request(QStringLiteral("commit"), body));
        ASSERT_TRUE(first.contains(QLatin1StringView("result"))) << RawClient::errorOf(first).toStdString();
        // The whole result is compared, so the answer to the repeat must equal the first one in
        // each of its fields; a mere success would not do.
        EXPECT_EQ(first.value(QLatin1StringView("result")), second.value(QLatin1StringView("result")))
            << RawClient::errorOf(second).toStdString();
        // The same write under a new commit id is a new commit and not a repeat. This shows that
        // the id decides, and not the likeness of the writes.
        body.insert(QLatin1StringView("cid"), QByteArray("another commit"));
        const QCborMap third = client.reply(client.request(QStringLiteral("commit"), body));
        EXPECT_EQ(RawClient::errorOf(third).toStdString(), c.otherCommit);
        // *c.otherCommit is the first character of the expected error, and zero when no error is
        // expected. With an error the third commit leaves no trace, so one change and one commit
        // are stored. Otherwise there are two of each, even for a deletion that finds no document.
        const QString applied = *c.otherCommit ? QStringLiteral("1") : QStringLiteral("2");
        EXPECT_EQ(cluster().sql(QStringLiteral("SELECT count(*) FROM kv_changes WHERE path = 'c/n'")), applied);
        EXPECT_EQ(cluster().sql(QStringLiteral("SELECT count(*) FROM kv_commits")), applied);
        // The final state is read through an ordinary remote client, so what is checked is what
        // callers get to see and not the row itself.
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
    // A server of its own, with a limit of 65536 bytes. The commit with 60000 characters stays
    // under it and shows that the connection and the key work; the one with 70000 goes over. The
    // shared server keeps its own limit.
    auto server = startServer({QStringLiteral("--max-message-bytes"), QStringLiteral("65536")});
    RawClient client(server->url());
    ASSERT_TRUE(client.hello(shared().credentials().accessKey));
    const QCborMap small = client.reply(client.request(
        QStringLiteral("commit"),
        commitOf({setWrite(QStringLiteral("c/d"), QCborMap{{QStringLiteral("t"), QString(60000, 'x')}})})));
    EXPECT_TRUE(small.contains(QLatin1StringView("result")));
    // The id returned is dropped, because what is expected now is a closed connection and not an
    // answer.
    client.request(QStringLiteral("commit"),
                   commitOf({setWrite(QStringLiteral("c/e"), QCborMap{{QStringLiteral("t"), QString(70000, 'x')}})}));
    ASSERT_TRUE(client.waitClosed());
    EXPECT_EQ(client.closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
    // Counts by path, since the commit that fitted has left c/d in the same table.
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
    // A first read gets the connecting and the hello out of the way, so that the two requests
    // below go out at once and their answers can arrive close together.
    ASSERT_TRUE(run(store->getDocument(QStringLiteral("loops/a"))).has_value());

    bool otherAnswered = false;
    bool answeredInsideTheDialog = false;
    // A coroutine made from a lambda reaches its captures through the lambda object each time it
    // resumes. Both lambdas are therefore named variables that live until run has finished their
    // tasks; calling a temporary one would leave the captures dangling. The two flags are captured
    // by reference and must live as long.
    auto withDialog = [&]() -> QCoro::Task<> {
        const auto doc = co_await store->getDocument(QStringLiteral("loops/a"));
        EXPECT_TRUE(doc.has_value());
        QEventLoop dialog;
        QTimer check;
        // The timer looks every millisecond instead of letting the other coroutine end the loop.
        // quit() has no effect before exec() has started, so an answer that came that early would
        // leave the dialog waiting; the timer finds the flag whichever came first.
        QObject::connect(&check, &QTimer::timeout, &dialog, [&] {
            if (otherAnswered)
                dialog.quit();
        });
        check.start(1);
        // Given up well before the connection's next ping (every 15 s),
        // whose traffic would free a socket held back and hide the fault.
        QTimer::singleShot(10000, &dialog, &QEventLoop::quit);
        dialog.exec();
        // Recorded as soon as the loop returns. If the ten seconds ran out, the second answer
        // could still arrive once the dialog has closed, and looking at otherAnswered at the end
        // of the test would hide that it came too late.
        answeredInsideTheDialog = otherAnswered;
    };
    auto other = [&]() -> QCoro::Task<> {
        const auto doc = co_await store->getDocument(QStringLiteral("loops/b"));
        otherAnswered = doc.has_value();
    };
    // Both requests are on the wire before either answer is read.
    auto first = withDialog();
    // A QCoro task starts running when it is called and goes on until it first has to wait. The
    // two calls therefore send both requests, without either task having been awaited.
    auto second = other();
    // Although the tasks are waited for one after the other, both advance during the first wait,
    // as they share the thread's event loop. By the time of the second run its task may already be
    // done.
    run(std::move(first));
    run(std::move(second));
    EXPECT_TRUE(answeredInsideTheDialog);
}

namespace {

// CBOR items written by hand, for encodings the writers of Qt never make.
QByteArray cborHead(int major, quint64 n)
{
    // The first byte has the major type in its upper three bits and, in the lower five, either n
    // itself or a mark for how many bytes of n follow. In hex, cborHead(3, 5) is 65, cborHead(3,
    // 24) is 78 18 and cborHead(0, 256) is 19 01 00.
    QByteArray out;
    const char type = char(major << 5);
    if (n < 24) {
        out.append(char(type | char(n)));
        return out;
    }
    // The smallest width that holds n. Cases that want a longer form than needed, or a head
    // without a length, write those bytes out themselves.
    const int width = n <= 0xff ? 1 : n <= 0xffff ? 2 : n <= 0xffffffffULL ? 4 : 8;
    out.append(char(type | (width == 1 ? 24 : width == 2 ? 25 : width == 4 ? 26 : 27)));
    // The highest byte goes first, as CBOR requires: for 256 in two bytes the shift by 8 gives 01
    // and the shift by 0 gives 00.
    for (int i = width - 1; i >= 0; --i)
        out.append(char((n >> (8 * i)) & 0xff));
    return out;
}
// Takes bytes and does not check them, so a test can put invalid UTF-8 under a correct length. The
// length is that of the bytes, so text that is not ASCII has to be passed already encoded.
QByteArray cborText(const QByteArray& utf8)
{
    return cborHead(3, quint64(utf8.size())) + utf8;
}
// For a negative v the inverted bits are -1 - v, the number CBOR stores: -6 gives 5. Unlike a
// negation this also works for the smallest qint64, which gives 2^63 - 1.
QByteArray cborInt(qint64 v)
{
    return v >= 0 ? cborHead(0, quint64(v)) : cborHead(1, ~quint64(v));
}
// The list alternates names and values, so its size must be even, and half of it is the count in
// the head. Names are neither sorted nor compared: one given twice stays twice, which several
// cases need.
QByteArray cborMap(const QList<QByteArray>& keysAndValues)
{
    return cborHead(5, quint64(keysAndValues.size() / 2)) + keysAndValues.join();
}
// An empty list gives the single byte 80. One case below looks for that byte after "reads" and
// replaces it with a head that claims 2^31 items.
QByteArray cborArray(const QList<QByteArray>& items)
{
    return cborHead(4, quint64(items.size())) + items.join();
}
// A tag is a head of its own placed before the single item it applies to. Together they count as
// one item in the map or list around them.
QByteArray cborTagged(quint64 tag, const QByteArray& item)
{
    return cborHead(6, tag) + item;
}

// A commit of one "set" of `data` (its bytes), with the fields clients send.
QByteArray commitWithData(const QByteArray& data)
{
    // `data` is put in as it is, which lets a case send a list, a map of unknown length or a
    // repeated name. Everything around it is in order, so a refusal has to come from the data.
    const QByteArray write =
        cborMap({cborText("kind"), cborText("set"), cborText("path"), cborText("c/d"), cborText("data"), data});
    return cborMap({cborText("writes"), cborArray({write}), cborText("reads"), cborArray({}), cborText("id"),
                    cborInt(5), cborText("op"), cborText("commit"), cborText("v"), cborInt(1)});
}

// One level further in than commitWithData: the value stands under the name "f" in an otherwise
// good map, for cases about a single value.
QByteArray commitWithValue(const QByteArray& value)
{
    return commitWithData(cborMap({cborText("f"), value}));
}

// `more` holds further names and values to go after the version. They join the list before cborMap
// counts it, so the head stays right. The cases use it for the optional "cid" and "now".
QByteArray rawCommit(const QList<QByteArray>& writes, const QList<QByteArray>& reads = {},
                     const QList<QByteArray>& more = {})
{
    return cborMap(QList<QByteArray>{cborText("writes"), cborArray(writes), cborText("reads"), cborArray(reads),
                                     cborText("id"), cborInt(5), cborText("op"), cborText("commit"), cborText("v"),
                                     cborInt(1)}
                   + more);
}

QByteArray deleteOf(const QByteArray& path)
{
    return cborMap({cborText("kind"), cborText("delete"), cborText("path"), cborText(path)});
}

// The path is given as an encoded item and not as text, so that it can be a number, broken UTF-8
// or a text in chunks. `more` can repeat a field, as the case with the path twice does.
QByteArray getOf(const QByteArray& pathItem, const QList<QByteArray>& more = {})
{
    return cborMap(QList<QByteArray>{cborText("path"), pathItem, cborText("id"), cborInt(3), cborText("op"),
                                     cborText("get"), cborText("v"), cborInt(1)}
                   + more);
}

// What a request comes to, for comparing two readings of it: every field,
// the writes as the client writes them again.
QString describe(const kvserver::QuickRequest& r)
{
    // Everything is joined into one line, so that two requests are equal when their lines are. A
    // field of the request that is not listed here is not compared, so a new one has to be added
    // for the tests to notice a difference in it.
    QStringList parts{QString::number(r.id),
                      r.op == kvserver::QuickRequest::Op::Get ? QStringLiteral("get") : QStringLiteral("commit"),
                      r.path};
    // Writing the operations again turns values of each type into bytes, where NaN equals NaN and
    // the integer 2 differs from the double 2.0.
    for (const cloud::WriteOp& w : r.writes)
        parts << QString::fromLatin1(cloud::remote::encodeWrite(w).toCborValue().toCbor().toHex());
    for (const cloud::ReadVersion& read : r.reads)
        parts << read.path + QLatin1Char('@') + QString::number(read.version);
    // A missing time is spelled out, so that it cannot pass for a time of 0.
    parts << QString::fromLatin1(r.commitId.toHex())
          << (r.clientNow ? QString::number(*r.clientNow) : QStringLiteral("no now"));
    return parts.join(QLatin1Char('|'));
}

// Gives `cut` every proper beginning of `bytes`, and `changed` `bytes` with
// one byte made each of `replacements` in turn, each with what was done.
template <typename Cut, typename Changed>
void eachCutAndChange(const QByteArray& bytes, std::span<const unsigned char> replacements, const Cut& cut,
                      const Changed& changed)
{
    // Starts with no bytes at all and stops one byte short of the whole message, which would be no
    // cut.
    for (qsizetype n = 0; n < bytes.size(); ++n)
        cut(bytes.left(n), "cut to " + std::to_string(n));
    for (qsizetype at = 0; at < bytes.size(); ++at) {
        for (const unsigned char r : replacements) {
            if (static_cast<unsigned char>(bytes[at]) == r)
                continue;
            // A fresh copy is made for each change, so that just one byte differs from the
            // original. A message of 100 bytes gives 100 cuts and up to 100 changes for each
            // replacement value, so long messages make the sweeps slow.
            QByteArray other = bytes;
            other[at] = char(r);
            changed(other, "byte " + std::to_string(at) + " made " + std::to_string(r));
        }
    }
}

// A stored document with a value of every kind a document holds, at the
// edges where their bytes change.
cloud::StoredDocument everyKindOfValue()
{
    // The numbers differ in type: "minutos" is a qint64 while the 1 in "lista" is an int. Tests
    // that compare types do so between two decoded documents and not against this one, so the
    // difference does no harm there. The map sorts its keys, so the order below is not the order
    // on the wire.
    cloud::StoredDocument doc;
    doc.path = QStringLiteral("empresas/e1/registros/r7");
    doc.version = 12;
    doc.updateTimeMicros = 1704096000000001LL;
    doc.data = {
        {QStringLiteral("workerUid"), QStringLiteral("w7")},
        {QStringLiteral("cuando"), QVariant::fromValue(cloud::Timestamp(1704096000123456LL))},
        {QStringLiteral("antes"), QVariant::fromValue(cloud::Timestamp(-1))},
        {QStringLiteral("minutos"), QVariant::fromValue<qint64>(480)},
        {QStringLiteral("grande"), QVariant::fromValue<qint64>(std::numeric_limits<qint64>::min())},
        {QStringLiteral("medio"), 2.5},
        {QStringLiteral("nan"), std::numeric_limits<double>::quiet_NaN()},
        {QStringLiteral("notas"), QStringLiteral("año ∑ 😀")},
        {QStringLiteral("vacío"), QString()},
        {QStringLiteral("sí"), true},
        {QStringLiteral("no"), false},
        {QStringLiteral("nada"), cloud::nullValue()},
        {QStringLiteral("lista"), QVariantList{1, QStringLiteral("a"), QVariantList{}, QVariantMap{}}},
        {QStringLiteral("mapa"), QVariantMap{{QStringLiteral("x"), QVariantMap{{QStringLiteral("y"), 3}}}}},
    };
    return doc;
}

// The server's general way through a message: its map, its id, then the
// fields of a read or a commit; an error as "code: message".
QString generalReading(const QByteArray& bytes, const kvserver::QuickLimits& limits)
{
    namespace remote = cloud::remote;
    // Each way out is a text. A refusal becomes one that no description of a request equals, so
    // comparing it with describe() of a quick reading fails whenever the quick one took what is
    // refused here.
    try {
        const QCborMap m = remote::decodeMessage(bytes);
        const QCborValue id = m.value(QLatin1StringView("id"));
        // The type has to be asked too, because toInteger() would turn a double into a number. Ids
        // start at 1, so 0 and negative numbers count as no id.
        if (!id.isInteger() || id.toInteger() <= 0)
            return QStringLiteral("no id");
        const QString op = m.value(QLatin1StringView("op")).toString();
        kvserver::QuickRequest r;
        if (op == QLatin1String("get")) {
            r.path = remote::requireText(m, QLatin1StringView("path"));
        } else if (op == QLatin1String("commit")) {
            // The assignment replaces the whole request made above, which is why the id is set
            // after the branches and not before them.
            r = kvserver::commitFromMap(m, limits);
        } else {
            return QStringLiteral("op ") + op;
        }
        r.id = id.toInteger();
        return describe(r);
    } catch (const remote::ProtocolError& e) {
        return e.code() + QStringLiteral(": ") + e.message();
    } catch (const cloud::StoreError& e) {
        return e.code() + QStringLiteral(": ") + e.message();
    }
}

}  // namespace

// Reads and commits are read straight from their bytes when they are as
// clients write them; anything else goes the general way. Held against the
// general way message by message: what the quick reading takes, the general
// one takes alike, field for field, and what the general one refuses, the
// quick one never takes, so every refusal keeps its error. Every value
// kind, the size boundaries, fields in any order, unknown fields, and
// encodings no client writes.
TEST(WireDecoding, QuickReadingsTakeWhatTheGeneralOneTakesAndNothingItRefuses)
{
    namespace remote = cloud::remote;
    using cloud::Timestamp;
    using cloud::WriteOp;
    // At most 3 writes in a commit and 64 bytes in a commit id. The limits are small so that the
    // cases can stand exactly on them and one past them: three writes and four, 64 bytes and 65.
    const kvserver::QuickLimits limits{3, 64};

    // What the client sends: every value kind and write kind.
    QVariantMap everyKind;
    const qint64 integers[] = {0,         23,
                               24,        255,
                               256,       65535,
                               65536,     0xffffffffLL,
                               1LL << 32, std::numeric_limits<qint64>::max(),
                               -1,        -24,
                               -25,       -256,
                               -257,      std::numeric_limits<qint64>::min()};
    for (const qint64 i : integers)
        everyKind.insert(QStringLiteral("i%1").arg(i), QVariant::fromValue<qint64>(i));
    // 2.0 has to come back as a double and not as the integer 2; the bytes that describe() writes
    // would show the difference.
    everyKind.insert(QStringLiteral("d"), 2.0);
    everyKind.insert(QStringLiteral("negativeZero"), -0.0);
    everyKind.insert(QStringLiteral("nan"), std::numeric_limits<double>::quiet_NaN());
    everyKind.insert(QStringLiteral("inf"), -std::numeric_limits<double>::infinity());
    everyKind.insert(QStringLiteral("denormal"), std::numeric_limits<double>::denorm_min());
    everyKind.insert(QStringLiteral("null"), cloud::nullValue());
    everyKind.insert(QStringLiteral("yes"), true);
    everyKind.insert(QStringLiteral("no"), false);
    everyKind.insert(QStringLiteral("empty"), QString());
    // Texts of 23, 24 and 256 bytes have heads of one, two and three bytes.
    everyKind.insert(QStringLiteral("text23"), QString(23, QLatin1Char('x')));
    everyKind.insert(QStringLiteral("text24"), QString(24, QLatin1Char('x')));
    everyKind.insert(QStringLiteral("text256"), QString(256, QLatin1Char('x')));
    // The value has characters of two, four and three bytes in UTF-8, and the name one of two, so
    // decoding is exercised in both places.
    everyKind.insert(QStringLiteral("año"), QStringLiteral("Nuñez \U0001F600 \u4e2d"));
    everyKind.insert(QStringLiteral("nul"), QString(QChar(0)));
    everyKind.insert(QStringLiteral("when"), QVariant::fromValue(Timestamp(-1)));
    everyKind.insert(QStringLiteral("list"), QVariantList{1, QStringLiteral("a"), QVariantList{}, QVariantMap{}});
    // Transforms may stand as values of a map, and this puts them one map further in than the
    // document's own fields. Inside a list they are refused, as a case below checks.
    everyKind.insert(QStringLiteral("map"),
                     QVariantMap{{QStringLiteral("at"), cloud::FieldValue::serverTimestamp()},
                                 {QStringLiteral("gone"), cloud::FieldValue::deleteField()},
                                 {QStringLiteral("n"), cloud::FieldValue::increment(QVariant::fromValue<qint64>(2))},
                                 {QStringLiteral("x"), cloud::FieldValue::increment(0.5)},
                                 {QStringLiteral("u"), cloud::FieldValue::arrayUnion({1, QStringLiteral("b")})},
                                 {QStringLiteral("r"), cloud::FieldValue::arrayRemove({QVariantMap{}})}});
    // Three writes, which is exactly the limit set above. A fourth one added here would make the
    // quick reading decline the commit, and the case that expects it to be taken would fail.
    QCborArray writes;
    writes.append(remote::encodeWrite(WriteOp{WriteOp::Kind::Set, QStringLiteral("c/every"), everyKind}));
    writes.append(
        remote::encodeWrite(WriteOp{WriteOp::Kind::Merge, QStringLiteral("c/m"), {{QStringLiteral("a.b"), 1}}}));
    writes.append(remote::encodeWrite(WriteOp{WriteOp::Kind::Delete, QStringLiteral("c/gone"), {}}));
    // The fields go in the same order as in the requests encodeCommitRequest writes: commit id,
    // writes, time, reads, and then the id and operation that asClient adds.
    QCborMap clientCommit;
    clientCommit.insert(QLatin1StringView("cid"), QByteArray(16, '\x07'));
    clientCommit.insert(QLatin1StringView("writes"), writes);
    clientCommit.insert(QLatin1StringView("now"), 1704096000000000LL);
    clientCommit.insert(QLatin1StringView("reads"), QCborArray{QCborArray{QStringLiteral("c/m"), 4}});
    const auto asClient = [](const QCborMap& body, const char* op) {
        return remote::encodeMessage(
            body, {{QLatin1StringView("id"), 9}, {QLatin1StringView("op"), QString::fromLatin1(op)}});
    };
    QCborMap clientGet;
    clientGet.insert(QLatin1StringView("path"), QStringLiteral("empresas/e1/registros/r7"));
    // 5 seconds and 7 microseconds. It is used inside a field the reader does not know and has to
    // skip whole, tag and map included.
    const QByteArray timestamp =
        cborTagged(remote::kTimestampTag, cborMap({cborInt(1), cborInt(5), cborInt(-6), cborInt(7)}));

    // `quick` says whether the quick reading takes the bytes. What the general way makes of a
    // declined message is told by the group the case stands in.
    struct Case {
        const char* name;
        QByteArray bytes;
        bool quick;  // taken by the quick reading
    };
    // Being declined covers two things: the message is bad, or it is good but written in a way
    // clients do not use, such as a 5 in three bytes (19 00 05). Either way it is left to the
    // general reading, which then gives the error or the result, so declining too much costs time
    // but not correctness.
    const Case cases[] = {
        // Taken.
        {"the client's read", asClient(clientGet, "get"), true},
        {"the client's commit, every value and write kind", asClient(clientCommit, "commit"), true},
        {"fields in another order, unknown ones among them",
         cborMap({cborText("op"), cborText("get"), cborText("v"), cborInt(1), cborText("later"),
                  cborArray({cborMap({cborText("k"), timestamp}), cborHead(2, 2) + "ab", cborText("ñ")}),
                  cborText("id"), cborInt(1LL << 40), cborText("path"), cborText("c/d")}),
         true},
        {"a path of 24 bytes", getOf(cborText("c/" + QByteArray(22, 'x'))), true},
        {"a timestamp's fields the other way round",
         commitWithValue(
             cborTagged(remote::kTimestampTag, cborMap({cborInt(-6), cborInt(999999), cborInt(1), cborInt(-5)}))),
         true},
        {"as many writes as allowed", rawCommit(QList<QByteArray>(3, deleteOf("c/d"))), true},
        {"a commit id of 64 bytes", rawCommit({}, {}, {cborText("cid"), cborHead(2, 64) + QByteArray(64, 'c')}), true},
        {"a commit without commit id or now", rawCommit({}), true},
        // Declined, refused by the general way.
        {"bytes that are not CBOR", QByteArray("\xff\xfe\x00\x13", 4), false},
        {"a truncated read", asClient(clientGet, "get").chopped(3), false},
        {"a byte after the read", asClient(clientGet, "get") + '\x01', false},
        {"an array", cborArray({cborInt(1)}), false},
        {"no version",
         cborMap({cborText("id"), cborInt(1), cborText("op"), cborText("get"), cborText("path"), cborText("c/d")}),
         false},
        {"version 2",
         cborMap({cborText("v"), cborInt(2), cborText("id"), cborInt(1), cborText("op"), cborText("get"),
                  cborText("path"), cborText("c/d")}),
         false},
        {"id 0",
         cborMap({cborText("v"), cborInt(1), cborText("id"), cborInt(0), cborText("op"), cborText("get"),
                  cborText("path"), cborText("c/d")}),
         false},
        {"a text id",
         cborMap({cborText("v"), cborInt(1), cborText("id"), cborText("1"), cborText("op"), cborText("get"),
                  cborText("path"), cborText("c/d")}),
         false},
        {"a read without path",
         cborMap({cborText("v"), cborInt(1), cborText("id"), cborInt(1), cborText("op"), cborText("get")}), false},
        {"a path that is a number", getOf(cborInt(7)), false},
        {"four writes, one more than allowed", rawCommit(QList<QByteArray>(4, deleteOf("c/d"))), false},
        {"a delete with data",
         rawCommit({cborMap({cborText("kind"), cborText("delete"), cborText("path"), cborText("c/d"), cborText("data"),
                             cborMap({})})}),
         false},
        {"a set without data",
         rawCommit({cborMap({cborText("kind"), cborText("set"), cborText("path"), cborText("c/d")})}), false},
        {"a write with its path twice",
         rawCommit({cborMap({cborText("kind"), cborText("delete"), cborText("path"), cborText("c/d"), cborText("path"),
                             cborText("c/e")})}),
         false},
        {"a commit without reads",
         cborMap({cborText("writes"), cborArray({}), cborText("id"), cborInt(5), cborText("op"), cborText("commit"),
                  cborText("v"), cborInt(1)}),
         false},
        {"data that is a list", commitWithData(cborArray({})), false},
        {"a number as a field name", commitWithData(cborMap({cborInt(1), cborInt(1)})), false},
        {"a field name twice", commitWithData(cborMap({cborText("f"), cborInt(1), cborText("f"), cborInt(2)})), false},
        {"a collection path", rawCommit({deleteOf("c")}), false},
        {"an unknown write",
         rawCommit({cborMap({cborText("kind"), cborText("drop"), cborText("path"), cborText("c/d")})}), false},
        {"a read of three items", rawCommit({}, {cborArray({cborText("c/d"), cborInt(1), cborInt(2)})}), false},
        {"a read of a negative version", rawCommit({}, {cborArray({cborText("c/d"), cborInt(-1)})}), false},
        {"an empty commit id", rawCommit({}, {}, {cborText("cid"), cborHead(2, 0)}), false},
        {"a commit id of 65 bytes", rawCommit({}, {}, {cborText("cid"), cborHead(2, 65) + QByteArray(65, 'c')}), false},
        {"a commit id as text", rawCommit({}, {}, {cborText("cid"), cborText("abc")}), false},
        {"a byte string as a value", commitWithValue(cborHead(2, 1) + "x"), false},
        {"undefined as a value", commitWithValue(QByteArray("\xf7", 1)), false},
        {"an unknown tag", commitWithValue(cborTagged(99, cborInt(1))), false},
        {"microseconds of a whole second",
         commitWithValue(
             cborTagged(remote::kTimestampTag, cborMap({cborInt(1), cborInt(5), cborInt(-6), cborInt(1000000)}))),
         false},
        {"a timestamp with its seconds twice",
         commitWithValue(cborTagged(remote::kTimestampTag, cborMap({cborInt(1), cborInt(5), cborInt(1), cborInt(6)}))),
         false},
        {"a timestamp past the range",
         commitWithValue(
             cborTagged(remote::kTimestampTag,
                        cborMap({cborInt(1), cborInt(std::numeric_limits<qint64>::max()), cborInt(-6), cborInt(0)}))),
         false},
        {"a transform in a list",
         commitWithValue(cborArray({cborTagged(remote::kTransformTag, cborArray({cborText("delete")}))})), false},
        {"a transform with an argument too many",
         commitWithValue(cborTagged(remote::kTransformTag, cborArray({cborText("delete"), cborInt(1)}))), false},
        {"an increment of a text",
         commitWithValue(cborTagged(remote::kTransformTag, cborArray({cborText("increment"), cborText("1")}))), false},
        {"a value 30 maps deep", commitWithValue([] {
             // Built from the inside out: each turn makes the value so far the "a" of a new map,
             // until 30 maps stand around a plain 1.
             QByteArray v = cborInt(1);
             for (int i = 0; i < 30; ++i)
                 v = cborMap({cborText("a"), v});
             return v;
         }()),
         false},
        {"a list of more items than the message holds", commitWithValue(cborHead(4, 1000000) + cborInt(1)), false},
        {"reads of more items than the message holds",
         rawCommit({}, {}).replace(cborText("reads") + cborArray({}), cborText("reads") + cborHead(4, 1u << 31)),
         false},
        {"text that is not UTF-8", getOf(cborText("c/\xff")), false},
        {"an encoded surrogate", getOf(cborText("c/\xed\xa0\x80")), false},
        {"an overlong slash",
         getOf(cborText("c\xc0\xaf"
                        "d")),
         false},
        // Declined, taken by the general way all the same.
        {"another operation",
         cborMap({cborText("v"), cborInt(1), cborText("id"), cborInt(1), cborText("op"), cborText("ping")}), false},
        {"the path twice", getOf(cborText("c/d"), {cborText("path"), cborText("c/e")}), false},
        {"a noncharacter", getOf(cborText("c/\xef\xbf\xbe")), false},
        {"a now that is not a number", rawCommit({}, {}, {cborText("now"), cborText("today")}), false},
        {"a half-size double", commitWithValue(QByteArray("\xf9\x3c\x00", 3)), false},
        {"a single-size double", commitWithValue(QByteArray("\xfa\x3f\x80\x00\x00", 5)), false},
        {"an integer in a longer head than needed", commitWithValue(QByteArray("\x19\x00\x05", 3)), false},
        {"an integer past 64 signed bits", commitWithValue(cborHead(0, quint64(1) << 63)), false},
        {"a map of unknown length",
         commitWithData(QByteArray("\xbf\x61"
                                   "f\x01\xff",
                                   5)),
         false},
        {"a text in chunks",
         getOf(QByteArray("\x7f\x62"
                          "c/\x61"
                          "d\xff",
                          7)),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty optional means declined. It is no error and carries no reason, so for such a
        // message there is nothing further to compare.
        const std::optional<kvserver::QuickRequest> quick = kvserver::readQuickRequest(c.bytes, limits);
        EXPECT_EQ(quick.has_value(), c.quick);
        if (quick) {
            // For a message taken, the general reading must give the same description. If it
            // refused the message, its text would be an error and the comparison would fail.
            EXPECT_EQ(describe(*quick), generalReading(c.bytes, limits));
        }
    }
}

// Every message is read into the same map, with the same refusals, as Qt's
// own CBOR reading gives: the messages peers write (answers with documents
// of every value kind, requests, errors), encodings no peer writes (which
// the quick reading leaves to Qt) and every message made of those by
// changing one byte or cutting it short.
TEST(WireDecoding, MessagesAreReadIntoTheMapsQtReadsAndRefusedAlike)
{
    namespace remote = cloud::remote;
    // Qt's reading, with the checks every message passes.
    const auto qtReading = [](const QByteArray& bytes) -> std::optional<QCborMap> {
        QCborParserError error;
        const QCborValue value = QCborValue::fromCbor(bytes, &error);
        // Qt reports where it stopped reading. An offset short of the end means that bytes follow
        // the first item, and the message is refused for that, as it is when the item is no map.
        if (error.error != QCborError::NoError || error.offset != bytes.size() || !value.isMap())
            return std::nullopt;
        // A missing "v" gives undefined, which is no integer, so it is refused by the same test as
        // a version written as text.
        const QCborValue version = value.toMap().value(QLatin1StringView("v"));
        if (!version.isInteger() || version.toInteger() != remote::kProtocolVersion)
            return std::nullopt;
        return value.toMap();
    };

    const cloud::StoredDocument doc = everyKindOfValue();
    QCborMap error;
    error.insert(QLatin1StringView("code"), QStringLiteral("not-found"));
    error.insert(QLatin1StringView("message"), QStringLiteral("No existe el documento «r7»"));
    QCborMap errorReply;
    errorReply.insert(QLatin1StringView("id"), 4);
    errorReply.insert(QLatin1StringView("error"), error);
    // A 1 inside 40 lists. The test does not state whether this is read or refused; whatever Qt's
    // reading makes of it is what is expected.
    QByteArray deep = cborInt(1);
    for (int i = 0; i < 40; ++i)
        deep = cborArray({deep});
    const QByteArray version = cborText("v") + cborInt(1);
    // Adds the version as the last pair and counts it in the head: two entries of the list make
    // one pair, and the version one more. For "a", 1, "a", 2 the head says three pairs.
    const auto withVersion = [&](const QList<QByteArray>& keysAndValues) {
        return cborHead(5, quint64(keysAndValues.size() / 2 + 1)) + keysAndValues.join() + version;
    };

    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // No case says whether it should be read, as qtReading decides that when the test runs. Some
    // encodings are spelled out byte by byte: "an integer written long" is 5 in a form of nine
    // bytes, and "indefinite lengths" opens a map, a text and a list without a count and closes
    // each with ff.
    const Case cases[] = {
        {"an answer with a document",
         remote::encodeAnswer(7, {{QLatin1StringView("doc"), remote::encodeDocumentBytes(doc)}})},
        {"an answer with a list of documents",
         remote::encodeAnswer(
             8, {{QLatin1StringView("docs"), remote::encodeArrayBytes({remote::encodeDocumentBytes(doc),
                                                                       remote::encodeDocumentBytes(doc, 99)})}})},
        {"an empty answer",
         remote::encodeMessage(QCborMap(), {{QLatin1StringView("id"), 9}, {QLatin1StringView("result"), QCborMap()}})},
        {"a request", remote::encodeMessage(QCborMap(), {{QLatin1StringView("id"), 1LL << 40},
                                                         {QLatin1StringView("op"), QStringLiteral("unlisten")}})},
        {"an error", remote::encodeMessage(errorReply)},
        {"a name given twice", withVersion({cborText("a"), cborInt(1), cborText("a"), cborInt(2)})},
        {"a number as a name", withVersion({cborInt(-6), cborInt(1), cborInt(7), cborText("x")})},
        {"a map as a name", withVersion({cborMap({}), cborInt(1)})},
        {"an integer written long", withVersion({cborText("id"), QByteArray("\x1b\0\0\0\0\0\0\0\x05", 9)})},
        {"an unsigned integer over 64 bits signed",
         withVersion({cborText("n"), QByteArray("\x1b\xff\0\0\0\0\0\0\x01", 9)})},
        {"a negative integer over 64 bits signed",
         withVersion({cborText("n"), QByteArray("\x3b\xff\0\0\0\0\0\0\x01", 9)})},
        {"a half-precision number", withVersion({cborText("n"), QByteArray("\xf9\x3c\x00", 3)})},
        {"a single-precision number", withVersion({cborText("n"), QByteArray("\xfa\x3f\xc0\0\0", 5)})},
        {"undefined", withVersion({cborText("n"), QByteArray("\xf7", 1)})},
        {"a simple value", withVersion({cborText("n"), QByteArray("\xf8\x63", 2)})},
        {"a date", withVersion({cborText("n"), cborTagged(0, cborText("2024-01-02T03:04:05Z"))})},
        {"an address", withVersion({cborText("n"), cborTagged(32, cborText("https://example.org/"))})},
        {"another tag", withVersion({cborText("n"), cborTagged(99, cborInt(1))})},
        {"nested deeper than messages go", withVersion({cborText("n"), deep})},
        {"indefinite lengths", QByteArray("\xbf\x61v\x01\x61t\x7f\x61\x61\x61\x62\xff\x61l\x9f\x01\xff\xff", 18)},
        {"text that is not UTF-8", withVersion({cborText("n"), cborHead(3, 2) + "\xc3\x28"})},
        {"a name that is not UTF-8", withVersion({cborHead(3, 1) + "\xff", cborInt(1)})},
        {"no version", cborMap({cborText("id"), cborInt(1)})},
        {"version 2", cborMap({cborText("v"), cborInt(2)})},
        {"the version as text", cborMap({cborText("v"), cborText("1")})},
        {"a list", cborArray({cborText("v"), cborInt(1)})},
        {"a byte after the map", cborMap({cborText("v"), cborInt(1)}) + '\0'},
        {"a map claiming more pairs than its bytes", cborHead(5, 1000) + version},
        {"nothing", QByteArray()},
    };
    // 25 values are tried at each byte of each case. Trying all the others a byte can take would
    // make the sweep about ten times as long.
    static const unsigned char replacements[] = {0x00, 0x01, 0x17, 0x18, 0x19, 0x1b, 0x1f, 0x20, 0x3f,
                                                 0x40, 0x5f, 0x60, 0x7f, 0x80, 0x9f, 0xa0, 0xbf, 0xc0,
                                                 0xd8, 0xe0, 0xf4, 0xf7, 0xf9, 0xfb, 0xff};
    int read = 0;
    int refused = 0;
    // Qt's reading decides both outcomes. Where it gives nothing, decodeMessage has to throw
    // ProtocolError, and an exception of another type fails the check as well; where it gives a
    // map, decodeMessage has to give the same one.
    const auto check = [&](const QByteArray& bytes, const std::string& what) {
        const std::optional<QCborMap> expected = qtReading(bytes);
        if (!expected) {
            EXPECT_THROW(remote::decodeMessage(bytes), remote::ProtocolError) << what;
            ++refused;
            return;
        }
        try {
            const QCborMap got = remote::decodeMessage(bytes);
            // The size is compared first and then the bytes, which also show the order of the
            // names and let NaN match. The diagnostic notation says the same in a form that can be
            // read when a check fails.
            EXPECT_EQ(got.size(), expected->size()) << what;
            EXPECT_EQ(got.toCborValue().toCbor().toHex(), expected->toCborValue().toCbor().toHex()) << what;
            EXPECT_EQ(got.toCborValue().toDiagnosticNotation(), expected->toCborValue().toDiagnosticNotation()) << what;
            ++read;
        } catch (const remote::ProtocolError& e) {
            // The exception is caught and reported together with what was done to the message, so
            // that the failure can be traced to its byte and the sweep goes on.
            ADD_FAILURE() << what << ": refused what Qt reads: " << e.message().toStdString();
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        check(c.bytes, "as written");
        // The same check serves cuts and changes, because nothing is assumed about either: a
        // message may still be readable afterwards, and Qt's reading settles it.
        eachCutAndChange(c.bytes, replacements, check, check);
    }
    // The sweep reaches both sides.
    EXPECT_GT(read, 1000);
    // A check that compares two readings says little if nearly every message falls on one side.
    // Changing the cases or the replacements so far that this happens will fail here.
    EXPECT_GT(refused, 1000);

    // Maps of many names, nested or not, and one name given twice among
    // them, read as Qt reads them.
    for (const int names : {100, 3000, 40000}) {
        SCOPED_TRACE(names);
        QList<QByteArray> many;
        // The values are the positions, so a map that lost, doubled or reordered names would give
        // other bytes. 100 names are counted in one byte after the first, 3000 and 40000 in two.
        for (int i = 0; i < names; ++i)
            many << cborText("n" + QByteArray::number(i)) << cborInt(i);
        // The same pairs as a map of their own, placed one level down, so that names are also read
        // in bulk below the top of the message.
        const QByteArray inner = cborHead(5, quint64(names)) + many.join();
        check(withVersion(many), "flat");
        check(withVersion({cborText("doc"), inner}), "nested");
        // "n0" stands at the very front with 0 and now comes again at the end with 1, with all
        // other names in between. The test does not say what becomes of the two; it is whatever Qt
        // does.
        many << cborText("n0") << cborInt(1);
        check(withVersion(many), "a name given twice");
    }
}

namespace {

// A value with its type, as the store's callers tell values apart (an
// integer is not a double, a timestamp is not a number); doubles by their
// bits, so that NaN equals itself.
QString described(const QVariant& v)
{
    // The type is asked before the value is turned into text, because the text alone would let an
    // integer, a double and a timestamp of the same number look alike.
    if (v.metaType() == QMetaType::fromType<cloud::Timestamp>())
        return QStringLiteral("ts(%1)").arg(v.value<cloud::Timestamp>().micros());
    if (v.metaType() == QMetaType::fromType<double>()) {
        const double d = v.toDouble();
        quint64 bits = 0;
        // memcpy takes the eight bytes of the double as they are. With that 0.0 and -0.0 differ
        // too, which a comparison of numbers would not show.
        std::memcpy(&bits, &d, sizeof bits);
        return QStringLiteral("double(%1)").arg(bits, 0, 16);
    }
    // Lists and maps call this function again for their items, so types are told apart at every
    // depth and not just at the top.
    if (v.metaType() == QMetaType::fromType<QVariantList>()) {
        QStringList items;
        for (const QVariant& item : v.toList())
            items << described(item);
        return QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    if (v.metaType() == QMetaType::fromType<QVariantMap>()) {
        QStringList items;
        const QVariantMap m = v.toMap();
        for (auto it = m.cbegin(); it != m.cend(); ++it)
            items << it.key() + QLatin1Char(':') + described(it.value());
        return QLatin1Char('{') + items.join(QLatin1Char(',')) + QLatin1Char('}');
    }
    // The type's name goes in front of the value: an int 1 gives int(1) and a qint64 1 gives
    // qlonglong(1).
    return QString::fromLatin1(v.metaType().name()) + QLatin1Char('(') + v.toString() + QLatin1Char(')');
}

// Takes the optional that an answer carries and gives "none" when there is no document. The data
// are wrapped in a QVariant so that the other overload describes them, with their types, as a map.
QString described(const std::optional<cloud::StoredDocument>& doc)
{
    if (!doc)
        return QStringLiteral("none");
    return QStringLiteral("%1 v%2 t%3 %4")
        .arg(doc->path)
        .arg(doc->version)
        .arg(doc->updateTimeMicros)
        .arg(described(QVariant(doc->data)));
}

// What a changed byte of an answer is made: each edge of a head's
// additional information in every major type, and the simple values.
constexpr unsigned char kAnswerByteChanges[] = {0x00, 0x01, 0x17, 0x18, 0x19, 0x1b, 0x1f, 0x20, 0x3f,
                                                0x40, 0x5f, 0x60, 0x7f, 0x80, 0x9f, 0xa0, 0xbf, 0xc0,
                                                0xc1, 0xd8, 0xe0, 0xf4, 0xf6, 0xf7, 0xf9, 0xfb, 0xff};

}  // namespace

// A document read's answer read straight into the document gives what the
// general reading (the message's map, then its document) gives, and gives
// up on everything that reading refuses or reads otherwise, which is then
// left to it: the answers the server writes, cut short, and with each
// byte changed.
TEST(WireDecoding, DocumentAnswersReadStraightGiveWhatTheGeneralReadingGives)
{
    namespace remote = cloud::remote;
    // An empty `doc` means an answer that says there is no document. A message that is refused
    // gives no General at all, so the two are not confused.
    struct General {
        qint64 id = 0;
        std::optional<cloud::StoredDocument> doc;
    };
    // How the remote engine reads a read's answer without the straight way.
    const auto generalReading = [](const QByteArray& bytes) -> std::optional<General> {
        try {
            const QCborMap message = remote::decodeMessage(bytes);
            const QCborValue id = message.value(QLatin1StringView("id"));
            // An error reply is a good message, but it has no document to give, so it counts as
            // nothing here. The straight reading must give up on it as well.
            if (!id.isInteger() || id.toInteger() <= 0 || message.value(QLatin1StringView("error")).isMap())
                return std::nullopt;
            // value() of a missing name is undefined, and toMap() of something that is no map is
            // empty, so a message without "doc" ends up with undefined. That is not null, so it is
            // handed to decodeDocument and not taken for "no document".
            const QCborValue doc = message.value(QLatin1StringView("result")).toMap().value(QLatin1StringView("doc"));
            General out{id.toInteger(), std::nullopt};
            if (!doc.isNull())
                out.doc = remote::decodeDocument(doc);
            return out;
        } catch (const remote::ProtocolError&) {
            return std::nullopt;
        } catch (const cloud::StoreError&) {
            return std::nullopt;
        }
    };

    const cloud::StoredDocument doc = everyKindOfValue();
    cloud::StoredDocument small;
    small.path = QStringLiteral("a/b");
    small.version = 1;
    small.data = {{QStringLiteral("n"), 1}};
    // Only the path is set. Version, time and data keep their defaults, which is the form a
    // document has when it was never written.
    cloud::StoredDocument never;
    never.path = QStringLiteral("a/c");
    QByteArray deep = cborInt(1);
    for (int i = 0; i < 40; ++i)
        deep = cborArray({deep});
    QCborMap error;
    error.insert(QLatin1StringView("code"), QStringLiteral("not-found"));
    error.insert(QLatin1StringView("message"), QStringLiteral("No existe"));
    QCborMap errorReply;
    errorReply.insert(QLatin1StringView("id"), 4);
    errorReply.insert(QLatin1StringView("error"), error);
    const QByteArray version = cborText("v") + cborInt(1);
    const QByteArray smallBytes = remote::encodeDocumentBytes(small);
    // Puts a whole answer around the bytes of a document: id 5, a result with the single name
    // "doc", and the version last. The bytes are taken as given, so a case can put in nesting or a
    // transform that encodeDocumentBytes would refuse.
    const auto answerOf = [&](const QByteArray& docBytes) {
        return cborHead(5, 3) + cborText("id") + cborInt(5) + cborText("result") + cborHead(5, 1) + cborText("doc")
               + docBytes + version;
    };

    struct Case {
        const char* name;
        QByteArray bytes;
        bool readStraight;  // as written
    };
    // The straight reading takes a read's own answer, also with the version first or a timestamp's
    // fields swapped. A document with a field more, a second field in the result or a list of
    // documents is a good message too, but is left to the general reading. The tags 1001 and 27001
    // stand here as numbers, so a change of the constants used elsewhere would not reach these
    // cases.
    const Case cases[] = {
        {"a document of every kind of value",
         remote::encodeAnswer(7, {{QLatin1StringView("doc"), remote::encodeDocumentBytes(doc)}}), true},
        {"a small document", remote::encodeAnswer(1LL << 40, {{QLatin1StringView("doc"), smallBytes}}), true},
        {"no document", remote::encodeAnswer(9, {{QLatin1StringView("doc"), QCborValue(nullptr).toCbor()}}), true},
        {"a document that never existed",
         remote::encodeAnswer(9, {{QLatin1StringView("doc"), remote::encodeDocumentBytes(never)}}), true},
        {"the version first",
         cborHead(5, 3) + version + cborText("id") + cborInt(5) + cborText("result") + cborHead(5, 1) + cborText("doc")
             + smallBytes,
         true},
        {"a timestamp's fields the other way round",
         answerOf(cborMap({cborText("path"), cborText("a/b"), cborText("version"), cborInt(1), cborText("time"),
                           cborInt(0), cborText("data"),
                           cborMap({cborText("t"),
                                    cborTagged(1001, cborMap({cborInt(-6), cborInt(7), cborInt(1), cborInt(-2)}))})})),
         true},
        {"a document with a field more",
         remote::encodeAnswer(8, {{QLatin1StringView("doc"), remote::encodeDocumentBytes(small, 99)}}), false},
        {"values nested deeper than documents go",
         answerOf(cborMap({cborText("path"), cborText("a/b"), cborText("version"), cborInt(1), cborText("time"),
                           cborInt(0), cborText("data"), cborMap({cborText("hondo"), deep})})),
         false},
        {"a field transform in the data",
         answerOf(cborMap({cborText("path"), cborText("a/b"), cborText("version"), cborInt(1), cborText("time"),
                           cborInt(0), cborText("data"),
                           cborMap({cborText("t"), cborTagged(27001, cborArray({cborText("serverTimestamp")}))})})),
         false},
        {"a list of documents",
         remote::encodeAnswer(8, {{QLatin1StringView("docs"), remote::encodeArrayBytes({smallBytes})}}), false},
        {"an answer with another field",
         remote::encodeAnswer(8, {{QLatin1StringView("doc"), smallBytes}, {QLatin1StringView("seq"), cborInt(3)}}),
         false},
        {"an error", remote::encodeMessage(errorReply), false},
        {"a request",
         remote::encodeMessage(QCborMap(),
                               {{QLatin1StringView("id"), 3}, {QLatin1StringView("op"), QStringLiteral("unlisten")}}),
         false},
    };
    int straight = 0;
    int leftToGeneral = 0;
    // Returns whether the straight way took the bytes. Giving up is no failure in itself, since
    // the message is then read the general way; once it takes a message, its id and document have
    // to equal the general ones.
    const auto check = [&](const QByteArray& bytes, const std::string& what) -> bool {
        const std::optional<remote::DocumentAnswer> got = remote::readDocumentAnswer(bytes);
        if (!got) {
            ++leftToGeneral;
            return false;
        }
        ++straight;
        const std::optional<General> expected = generalReading(bytes);
        // Taking what the general way refuses would turn an error into a document for the caller,
        // so it is a failure whatever the document looks like.
        if (!expected) {
            ADD_FAILURE() << what << ": read straight what the general reading refuses";
            return true;
        }
        EXPECT_EQ(got->id, expected->id) << what;
        EXPECT_EQ(described(got->doc).toStdString(), described(expected->doc).toStdString()) << what;
        return true;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check(c.bytes, "as written"), c.readStraight);
        // A cut answer is an incomplete map, so the straight reading has to give up on each one. A
        // changed byte can leave a good answer, for example with another number as the version, so
        // there the two readings only have to agree.
        eachCutAndChange(
            c.bytes, kAnswerByteChanges,
            [&](const QByteArray& cut, const std::string& what) { EXPECT_FALSE(check(cut, what)); }, check);
    }
    // The sweep reaches both sides.
    EXPECT_GT(straight, 500);
    // A changed byte often makes the straight reading give up, and each cut does, hence the higher
    // minimum on this side.
    EXPECT_GT(leftToGeneral, 5000);
}

// A commit's answer read straight into its documents gives what the
// general reading (the message's map, then each document and its "seq")
// gives, and gives up on everything that reading refuses or reads
// otherwise, which is then left to it: the answers the server writes, with
// numbers where their heads grow, cut short, and with each byte changed.
TEST(WireDecoding, CommitAnswersReadStraightGiveWhatTheGeneralReadingGives)
{
    namespace remote = cloud::remote;
    struct General {
        qint64 id = 0;
        QStringList docs;  // each described, with its "seq"
    };
    // How the remote engine reads a commit's answer without the straight
    // way: none where it would not announce the documents.
    const auto generalReading = [](const QByteArray& bytes) -> std::optional<General> {
        try {
            const QCborMap message = remote::decodeMessage(bytes);
            const QCborValue id = message.value(QLatin1StringView("id"));
            if (!id.isInteger() || id.toInteger() <= 0 || message.value(QLatin1StringView("error")).isMap())
                return std::nullopt;
            General out{id.toInteger(), {}};
            const QCborMap result = message.value(QLatin1StringView("result")).toMap();
            // Missing "docs" give an empty list here and a missing "seq" gives 0, so the general
            // reading goes on without them. The straight one is stricter and gives up, as the
            // cases without a sequence expect.
            for (const QCborValue& item : result.value(QLatin1StringView("docs")).toArray())
                out.docs << described(remote::decodeDocument(item)) + QStringLiteral(" seq ")
                                + QString::number(item.toMap().value(QLatin1StringView("seq")).toInteger());
            return out;
        } catch (const remote::ProtocolError&) {
            return std::nullopt;
        } catch (const cloud::StoreError&) {
            return std::nullopt;
        }
    };

    const cloud::StoredDocument doc = everyKindOfValue();
    cloud::StoredDocument small;
    small.path = QStringLiteral("a/b");
    small.version = 1;
    small.data = {{QStringLiteral("n"), 1}};
    // A deleted document: the version stays at its default and there are no data, but the time is
    // set.
    cloud::StoredDocument deleted;
    deleted.path = QStringLiteral("a/c");
    deleted.updateTimeMicros = 1704096000000000LL;
    QByteArray deep = cborInt(1);
    for (int i = 0; i < 40; ++i)
        deep = cborArray({deep});
    QCborMap error;
    error.insert(QLatin1StringView("code"), QStringLiteral("aborted"));
    error.insert(QLatin1StringView("message"), QStringLiteral("El documento cambió"));
    QCborMap errorReply;
    errorReply.insert(QLatin1StringView("id"), 4);
    errorReply.insert(QLatin1StringView("error"), error);
    const QByteArray version = cborText("v") + cborInt(1);
    // The answer as the server writes it: its documents, each with its
    // sequence, then the last sequence.
    const auto answerOf = [](qint64 id, const QList<QByteArray>& docs, qint64 seq) {
        return remote::encodeAnswer(id, {{QLatin1StringView("docs"), remote::encodeArrayBytes(docs)},
                                         {QLatin1StringView("seq"), cborInt(seq)}});
    };
    // Puts a result written by hand between the id and the version, so that a case can leave out,
    // repeat or reorder the result's own fields.
    const auto resultOf = [&](const QByteArray& result) {
        return cborHead(5, 3) + cborText("id") + cborInt(5) + cborText("result") + result + version;
    };
    // A complete document with sequence 3 around the given data, so that the data are the one
    // thing in it that can make the straight reading give up.
    const auto dataOf = [](const QByteArray& data) {
        return cborMap({cborText("path"), cborText("a/b"), cborText("version"), cborInt(1), cborText("time"),
                        cborInt(0), cborText("data"), data, cborText("seq"), cborInt(3)});
    };

    struct Case {
        const char* name;
        QByteArray bytes;
        bool readStraight;  // as written
    };
    // A vector, because the cases for numbers at the edges are added after it. In the case with
    // the sequence twice, mid(1) drops the one-byte head of a map of five fields and a head for
    // six takes its place, so that another "seq" can follow and the count is still right.
    std::vector<Case> cases = {
        {"a document of every kind of value", answerOf(7, {remote::encodeDocumentBytes(doc, 41)}, 41), true},
        {"documents written, changed and deleted",
         answerOf(1LL << 40,
                  {remote::encodeDocumentBytes(small, 7), remote::encodeDocumentBytes(deleted, 8),
                   remote::encodeDocumentBytes(doc, 9)},
                  9),
         true},
        {"nothing written", answerOf(3, {}, 12), true},
        {"the version first, the last sequence before the documents",
         cborHead(5, 3) + version + cborText("id") + cborInt(5) + cborText("result")
             + cborMap(
                 {cborText("seq"), cborInt(2), cborText("docs"), cborArray({remote::encodeDocumentBytes(small, 2)})}),
         true},
        {"a document's sequence before its path",
         resultOf(cborMap(
             {cborText("docs"),
              cborArray({cborMap({cborText("seq"), cborInt(3), cborText("path"), cborText("a/b"), cborText("version"),
                                  cborInt(1), cborText("time"), cborInt(0), cborText("data"), cborMap({})})}),
              cborText("seq"), cborInt(3)})),
         true},
        {"a timestamp's fields the other way round",
         resultOf(cborMap(
             {cborText("docs"),
              cborArray({dataOf(cborMap(
                  {cborText("t"), cborTagged(1001, cborMap({cborInt(-6), cborInt(7), cborInt(1), cborInt(-2)}))}))}),
              cborText("seq"), cborInt(3)})),
         true},
        {"a document without its sequence",
         answerOf(8, {remote::encodeDocumentBytes(small), remote::encodeDocumentBytes(small, 9)}, 9), false},
        {"a document with its sequence twice",
         resultOf(cborMap(
             {cborText("docs"),
              cborArray({cborHead(5, 6) + remote::encodeDocumentBytes(small, 2).mid(1) + cborText("seq") + cborInt(2)}),
              cborText("seq"), cborInt(2)})),
         false},
        {"the last sequence as text",
         resultOf(cborMap(
             {cborText("docs"), cborArray({remote::encodeDocumentBytes(small, 2)}), cborText("seq"), cborText("2")})),
         false},
        {"no last sequence", resultOf(cborMap({cborText("docs"), cborArray({remote::encodeDocumentBytes(small, 2)})})),
         false},
        {"a result with another field",
         resultOf(
             cborMap({cborText("docs"), cborArray({}), cborText("seq"), cborInt(2), cborText("more"), cborInt(1)})),
         false},
        {"a list claiming more documents than its bytes",
         resultOf(cborMap({cborText("docs"), cborHead(4, 1000), cborText("seq"), cborInt(2)})), false},
        {"values nested deeper than documents go",
         resultOf(cborMap(
             {cborText("docs"), cborArray({dataOf(cborMap({cborText("hondo"), deep}))}), cborText("seq"), cborInt(3)})),
         false},
        {"a field transform in the data",
         resultOf(cborMap({cborText("docs"),
                           cborArray({dataOf(
                               cborMap({cborText("t"), cborTagged(27001, cborArray({cborText("serverTimestamp")}))}))}),
                           cborText("seq"), cborInt(3)})),
         false},
        {"a document read's answer",
         remote::encodeAnswer(8, {{QLatin1StringView("doc"), remote::encodeDocumentBytes(small)}}), false},
        {"a query's answer",
         remote::encodeAnswer(
             8, {{QLatin1StringView("docs"), remote::encodeArrayBytes({remote::encodeDocumentBytes(small)})}}),
         false},
        {"an error", remote::encodeMessage(errorReply), false},
        {"a change pushed",
         remote::encodeMessageBytes(
             {{QLatin1StringView("op"), QCborValue(QStringLiteral("changes")).toCbor()},
              {QLatin1StringView("docs"), remote::encodeArrayBytes({remote::encodeDocumentBytes(small, 2)})},
              {QLatin1StringView("seq"), cborInt(2)}}),
         false},
    };
    // Numbers on each side of where their heads grow, as the request's
    // number, a document's sequence and the last one.
    for (const qint64 n :
         {23LL, 24LL, 255LL, 256LL, 65535LL, 65536LL, 4294967295LL, 4294967296LL, std::numeric_limits<qint64>::max()})
        cases.push_back({"numbers at a head's edge", answerOf(n, {remote::encodeDocumentBytes(small, n)}, n), true});

    int straight = 0;
    int leftToGeneral = 0;
    const auto check = [&](const QByteArray& bytes, const std::string& what) -> bool {
        const std::optional<remote::CommitAnswer> got = remote::readCommitAnswer(bytes);
        if (!got) {
            ++leftToGeneral;
            return false;
        }
        ++straight;
        const std::optional<General> expected = generalReading(bytes);
        if (!expected) {
            ADD_FAILURE() << what << ": read straight what the general reading refuses";
            return true;
        }
        EXPECT_EQ(got->id, expected->id) << what;
        // Documents and sequences come in two lists that belong together by position, so they must
        // be equally long. The loop below stops at the shorter one, which turns a mismatch into a
        // failed check and not an access past the end.
        EXPECT_EQ(got->docs.size(), got->seqs.size()) << what;
        QStringList docs;
        // The form has to match the one generalReading builds, down to the word "seq", because the
        // two texts are compared whole. Documents in another order are a failure as well.
        for (qsizetype i = 0; i < got->docs.size() && i < got->seqs.size(); ++i)
            docs << described(got->docs.at(i)) + QStringLiteral(" seq ") + QString::number(got->seqs.at(i));
        EXPECT_EQ(docs.join(QLatin1Char('\n')).toStdString(), expected->docs.join(QLatin1Char('\n')).toStdString())
            << what;
        return true;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check(c.bytes, "as written"), c.readStraight);
        // The cases with the largest numbers go through this too. There the id and the sequences
        // are 2^63 - 1, and a changed byte can take them past what a qint64 holds; the straight
        // reading must not wrap round to another number.
        eachCutAndChange(
            c.bytes, kAnswerByteChanges,
            [&](const QByteArray& cut, const std::string& what) { EXPECT_FALSE(check(cut, what)); }, check);
    }
    // The sweep reaches both sides.
    EXPECT_GT(straight, 500);
    EXPECT_GT(leftToGeneral, 5000);
}

// A commit's request written straight is the same bytes as the engine's map
// of it with the number and the operation inserted: every kind of write and
// of value, field transforms wherever a map lets them stand, counts,
// lengths and numbers on each side of where their heads grow, text that is
// not ASCII; and what cannot be written is refused alike.
TEST(WireEncoding, CommitRequestsWrittenStraightGiveTheBytesOfTheirMaps)
{
    namespace remote = cloud::remote;
    using cloud::FieldValue;
    using cloud::ReadVersion;
    using cloud::WriteOp;
    struct Request {
        // Written out so that a case can leave out the time and the reads. The parameters have the
        // members' names: in the initialisers the name outside the brackets is the member and the
        // one inside is the parameter, which is moved from.
        Request(qint64 id, QByteArray cid, QList<WriteOp> writes, qint64 now = 1704096000000000LL,
                QList<ReadVersion> reads = {})
            : id(id), cid(std::move(cid)), writes(std::move(writes)), now(now), reads(std::move(reads))
        {}
        qint64 id;
        QByteArray cid;
        QList<WriteOp> writes;
        qint64 now;
        QList<ReadVersion> reads;
    };
    // The bytes, or the refusal, of either way.
    const auto outcome = [](const std::function<QByteArray()>& write) {
        // Gives a text for either outcome, so that bytes and refusals are compared the same way.
        // Hex digits contain no colon, while a refusal has one after its code; the loop at the end
        // uses this to tell them apart.
        try {
            return QString::fromLatin1(write().toHex());
        } catch (const cloud::StoreError& e) {
            return e.code() + QStringLiteral(": ") + e.message();
        }
    };
    const auto asMap = [](const Request& r) {
        QCborArray writes;
        // encodeWrite throws when a value cannot be written, so a refused request leaves this
        // lambda as a StoreError, which outcome turns into text.
        for (const WriteOp& op : r.writes)
            writes.append(remote::encodeWrite(op));
        QCborArray reads;
        for (const ReadVersion& read : r.reads)
            reads.append(QCborArray{read.path, read.version});
        QCborMap body;
        // The order of these insertions is the order the direct writer is held to: commit id,
        // writes, time, reads, and then the id and operation added when the message is encoded.
        body.insert(QLatin1StringView("cid"), r.cid);
        body.insert(QLatin1StringView("writes"), writes);
        body.insert(QLatin1StringView("now"), r.now);
        body.insert(QLatin1StringView("reads"), reads);
        return encodeMessage(body,
                             {{QLatin1StringView("id"), r.id}, {QLatin1StringView("op"), QStringLiteral("commit")}});
    };
    const auto writesOf = [](WriteOp::Kind kind, const QString& path, const QVariantMap& data) {
        return QList<WriteOp>{WriteOp{kind, path, data}};
    };

    // A copy of the document's values, to which the surrogate is added. The tests that read
    // documents use the same source and stay without it, since it has no UTF-8 form and would not
    // come back as it was.
    QVariantMap everyKind = everyKindOfValue().data;
    everyKind.insert(QStringLiteral("clé sola"), QString(QChar(0xd800)));  // a lone surrogate
    // The values without their names, in the order of the sorted names, to serve as the elements
    // of a union.
    const QVariantList elements = everyKindOfValue().data.values();
    QVariantMap transforms{
        {QStringLiteral("at"), FieldValue::serverTimestamp()},
        {QStringLiteral("gone"), FieldValue::deleteField()},
        {QStringLiteral("more"), FieldValue::increment(QVariant::fromValue<qint64>(-25))},
        {QStringLiteral("half"), FieldValue::increment(0.5)},
        {QStringLiteral("with"), FieldValue::arrayUnion(elements)},
        {QStringLiteral("without"), FieldValue::arrayRemove({QVariantMap{}, QVariantList{}})},
    };
    // The inner map is made from `transforms` as it is before the insertion, so "inside" holds the
    // transforms above but not itself. Each of them therefore appears at the top and again two
    // maps further in.
    transforms.insert(QStringLiteral("inside"), QVariantMap{{QStringLiteral("deeper"), transforms}});
    QVariantMap deep{{QStringLiteral("n"), 1}};
    for (int i = 0; i < 40; ++i)
        deep = QVariantMap{{QStringLiteral("a"), deep}};

    std::vector<std::pair<std::string, Request>> cases;
    const auto add = [&](const std::string& name, Request r) { cases.emplace_back(name, std::move(r)); };
    add("every kind of value",
        {1, QByteArray(16, '\x01'), writesOf(WriteOp::Kind::Set, QStringLiteral("c/d"), everyKind)});
    add("transforms at every level of a merge",
        {2, QByteArray(16, '\xff'), writesOf(WriteOp::Kind::Merge, QStringLiteral("c/d"), transforms)});
    // A time before the epoch and a read of version 0 are written like any other numbers. The
    // update and the creation stand beside the three other kinds, and the deletion takes no data.
    add("every kind of write, and the reads of a transaction",
        {3,
         QByteArray(16, '\x00'),
         {WriteOp{WriteOp::Kind::Set, QStringLiteral("c/a"), {{QStringLiteral("n"), 1}}},
          WriteOp{WriteOp::Kind::Merge, QStringLiteral("c/b"), {{QStringLiteral("n"), 2}}},
          WriteOp{WriteOp::Kind::Update, QStringLiteral("c/c"), {{QStringLiteral("a.b"), FieldValue::deleteField()}}},
          WriteOp{WriteOp::Kind::Create, QStringLiteral("c/e"), {}},
          WriteOp{WriteOp::Kind::Delete, QStringLiteral("c/f"), {}}},
         -1,
         {ReadVersion{QStringLiteral("c/a"), 0}, ReadVersion{QStringLiteral("c/c"), 7}}});
    // A commit may have no writes at all, but the empty list still has to be in the message.
    add("only reads", {4, QByteArray(16, '\x10'), {}, 0, {ReadVersion{QStringLiteral("c/a"), 3}}});
    add("text that is not ASCII", {5,
                                   QByteArray(16, '\x7f'),
                                   writesOf(WriteOp::Kind::Set, QStringLiteral("empresas/año/registros/∑😀"),
                                            {{QStringLiteral("nombre"), QStringLiteral("Núñez")}}),
                                   0,
                                   {ReadVersion{QStringLiteral("empresas/año/registros/∑😀"), 2}}});
    // Characters up to 7f are a single byte in UTF-8 and can be copied as they are; this path
    // holds the last one for which that is true.
    add("the last character of ASCII",
        {6, QByteArray(16, '\x7f'), writesOf(WriteOp::Kind::Delete, QStringLiteral("a/\x7f"), {})});
    for (const qint64 n : {23LL, 24LL, 255LL, 256LL, 65535LL, 65536LL, 4294967295LL, 4294967296LL}) {
        const std::string at = " " + std::to_string(n);
        // n goes into several places at once: the request's id, a field, the version of a read
        // and, as a negative number, the time. For n = 24 the field "m" is -25, which carries 24
        // on the wire, and the time is -24, which carries 23.
        add("numbers" + at, {n,
                             QByteArray(16, '\x33'),
                             writesOf(WriteOp::Kind::Set, QStringLiteral("c/d"),
                                      {{QStringLiteral("n"), QVariant::fromValue<qint64>(n)},
                                       {QStringLiteral("m"), QVariant::fromValue<qint64>(-n - 1)}}),
                             -n,
                             {ReadVersion{QStringLiteral("c/d"), n}}});
        // The two largest numbers are checked as numbers alone, since a text of that length would
        // take 4 GB.
        if (n > 65536)
            continue;
        // "a/" is part of the length, so the path, the field's name and the field's text are each
        // exactly n characters long.
        add("text and a path of" + at,
            {7, QByteArray(16, '\x44'),
             writesOf(WriteOp::Kind::Set, QStringLiteral("a/") + QString(qsizetype(n) - 2, QLatin1Char('x')),
                      {{QString(qsizetype(n), QLatin1Char('k')), QString(qsizetype(n), QLatin1Char('t'))}})});
        // Counts go no further than 256. That covers a count held in the first byte (23), in one
        // further byte (24 and 255) and in two (256), without requests of 65536 writes.
        if (n > 256)
            continue;
        QList<WriteOp> writes;
        QList<ReadVersion> reads;
        QVariantMap fields;
        QVariantList items;
        for (qint64 i = 0; i < n; ++i) {
            writes.append(WriteOp{WriteOp::Kind::Delete, QStringLiteral("c/d%1").arg(i), {}});
            reads.append(ReadVersion{QStringLiteral("c/d%1").arg(i), i});
            fields.insert(QStringLiteral("f%1").arg(i), i);
            items.append(i);
        }
        // The commit id is n bytes long here, so its length crosses the same steps as the number
        // of writes and of reads.
        add("writes and reads" + at, {8, QByteArray(qsizetype(n), '\x55'), writes, 1, reads});
        // The same n entries as a map, as a list and as the elements of a union, so that each of
        // these has a count of its own at the step.
        add("fields and items" + at, {9, QByteArray(16, '\x66'),
                                      writesOf(WriteOp::Kind::Update, QStringLiteral("c/d"),
                                               {{QStringLiteral("campos"), fields},
                                                {QStringLiteral("lista"), items},
                                                {QStringLiteral("unión"), FieldValue::arrayUnion(items)}})});
    }
    // The id, the time and a read's version stand at the ends of what a qint64 holds and take
    // eight bytes after the first. The smallest qint64 is the one that cannot be negated.
    add("the largest numbers", {std::numeric_limits<qint64>::max(),
                                QByteArray(64, '\x77'),
                                {},
                                std::numeric_limits<qint64>::min(),
                                {ReadVersion{QStringLiteral("c/d"), std::numeric_limits<qint64>::max()}}});
    // Refused.
    add("a transform in a list", {10, QByteArray(16, '\x01'),
                                  writesOf(WriteOp::Kind::Set, QStringLiteral("c/d"),
                                           {{QStringLiteral("l"), QVariantList{FieldValue::serverTimestamp()}}})});
    // A transform may be the value of a map's field, but not an element of another transform. The
    // direct writer has to notice this while it is already inside the outer one.
    add("a transform among a union's elements",
        {11, QByteArray(16, '\x01'),
         writesOf(WriteOp::Kind::Merge, QStringLiteral("c/d"),
                  {{QStringLiteral("u"), FieldValue::arrayUnion({FieldValue::deleteField()})}})});
    add("values nested deeper than a message goes",
        {12, QByteArray(16, '\x01'),
         writesOf(WriteOp::Kind::Set, QStringLiteral("c/d"), {{QStringLiteral("hondo"), deep}})});
    add("a value of a type no document holds",
        {13, QByteArray(16, '\x01'),
         writesOf(WriteOp::Kind::Set, QStringLiteral("c/d"), {{QStringLiteral("s"), QSize(1, 2)}})});

    int refused = 0;
    for (const auto& [name, r] : cases) {
        SCOPED_TRACE(name);
        // The map's way is run first, and its outcome is what the direct writer must match. For a
        // refusal that includes the code and the words of the message.
        const QString expected = outcome([&] { return asMap(r); });
        const QString written =
            outcome([&] { return remote::encodeCommitRequest(r.id, r.cid, r.writes, r.now, r.reads); });
        EXPECT_EQ(written.toStdString(), expected.toStdString());
        // Bytes that were written must also be readable as a message. A refusal has no bytes, so
        // it is only counted.
        if (written.contains(QLatin1Char(':')))
            ++refused;
        else
            EXPECT_NO_THROW(remote::decodeMessage(QByteArray::fromHex(written.toLatin1())));
    }
    // If both ways refused a good request they would agree, and nothing else would show it, so the
    // number of refusals is fixed. Whoever adds a case that is to be refused has to raise it.
    EXPECT_EQ(refused, 4);
}

// A read's document is written to the wire straight from the text
// PostgreSQL keeps where that text is plain, and decoded and written as
// before otherwise: the answer is the same bytes either way. Each kind of
// value and its edges, stored through the server and read by a client by
// hand, against the general writing of what the database holds; then
// those texts cut short and with each byte changed, and texts the database
// never gives, against the general reading and writing.
TEST_F(ServerTest, DocumentsReadStraightFromTheirStoredTextGiveTheBytesOfTheirMaps)
{
    namespace remote = cloud::remote;
    namespace pgjson = kvserver::pgjson;
    using cloud::Timestamp;
    // `json` is the text PostgreSQL gives for the stored data. Path, version and time stand in
    // columns beside it and are not part of that text, so both ways are given them separately.
    struct Stored {
        QString path;
        qint64 version = 0;
        qint64 time = 0;
        QByteArray json;
    };
    // The general way: the text decoded into its document, then written.
    const auto generalBytes = [](const Stored& s) -> std::optional<QByteArray> {
        // A text that cannot be decoded gives nothing here. The straight way must not have written
        // bytes for it either, which check reports as a failure.
        try {
            const cloud::StoredDocument doc{s.path, pgjson::decodeDocument(s.json.constData(), s.json.size()),
                                            s.version, s.time};
            return remote::encodeDocumentBytes(doc);
        } catch (const cloud::StoreError&) {
            return std::nullopt;
        }
    };
    int straight = 0;
    int leftToGeneral = 0;
    // Whether the straight way took the text; what it writes must be what
    // the general way writes.
    const auto check = [&](const Stored& s, const std::string& what) -> bool {
        const QByteArray got = pgjson::wireDocument(s.path, s.version, s.time, s.json.constData(), s.json.size());
        // Empty bytes mean that the text is left to the general way. They cannot be mistaken for a
        // document, since even the smallest one has the head of a map.
        if (got.isEmpty()) {
            ++leftToGeneral;
            return false;
        }
        ++straight;
        const std::optional<QByteArray> expected = generalBytes(s);
        if (!expected)
            ADD_FAILURE() << what << ": written straight from what the general way refuses: " << s.json.toStdString();
        else
            EXPECT_EQ(got.toHex().toStdString(), expected->toHex().toStdString())
                << what << ": " << s.json.toStdString();
        return true;
    };

    // Either is for depths the test does not pin down: the text may be taken or left, but if it is
    // taken, check still holds the bytes to those of the general way.
    enum class Way { Straight, General, Either };
    struct Case {
        QString name;
        QVariantMap data;
        Way way;
    };
    // The document as a whole goes the general way because of single fields: NaN and the names
    // that are not ASCII would each be enough. The loop below stores the values one at a time
    // under the plain name "f", where only NaN is left as a reason.
    QList<Case> cases{{QStringLiteral("a document of every kind of value"), everyKindOfValue().data, Way::General}};
    const QVariantMap every = everyKindOfValue().data;
    for (auto it = every.cbegin(); it != every.cend(); ++it) {
        const bool nan = it.key() == QLatin1String("nan");
        cases.append({QStringLiteral("the value of \"%1\"").arg(it.key()),
                      {{QStringLiteral("f"), it.value()}},
                      nan ? Way::General : Way::Straight});
    }
    // nested(2, true) is [[1]] and nested(2, false) is {"a": {"a": 1}}. Each is later stored under
    // the name "f", so the document itself adds one more level around it.
    const auto nested = [](int levels, bool lists) {
        QVariant v = i64(1);
        for (int i = 0; i < levels; ++i)
            v = lists ? QVariant(QVariantList{v}) : QVariant(QVariantMap{{QStringLiteral("a"), v}});
        return v;
    };
    const QString escapes = QStringLiteral("comillas \" barra \\ / salto \n tab \t retorno \r \b \f fin");
    // `way` is part of what is tested. The answer is the same bytes whichever way was taken, so a
    // plain value that had come to be left to the general way would otherwise go unnoticed.
    const struct {
        const char* name;
        QVariant value;
        Way way;
    } values[] = {
        {"text with the escapes of one character", escapes, Way::Straight},
        {"text with a control character", QStringLiteral("a\x01z"), Way::General},
        {"text with DEL", QStringLiteral("a\x7fz"), Way::Straight},
        {"text of two and three bytes", QStringLiteral("ñandú € \" \\"), Way::Straight},
        {"text of four bytes and the last characters", QString::fromUcs4(U"\U0001F600 \uE000 \uFFFF \uFFFE"),
         Way::Straight},
        {"text that starts with a byte order mark", QString(QChar(0xFEFF)) + QStringLiteral("x"), Way::Straight},
        {"text holding NUL", QStringLiteral("a") + QChar(0) + QStringLiteral("b"), Way::General},
        {"empty text", QString(), Way::Straight},
        {"zero", i64(0), Way::Straight},
        {"the largest integer", i64(std::numeric_limits<qint64>::max()), Way::Straight},
        {"the smallest integer", i64(std::numeric_limits<qint64>::min()), Way::Straight},
        {"a double without fraction", 5.0, Way::Straight},
        {"a tenth", 0.1, Way::Straight},
        {"a large double", 1e21, Way::Straight},
        {"a small double", 1e-7, Way::Straight},
        {"the largest double", std::numeric_limits<double>::max(), Way::Straight},
        {"the smallest double", std::numeric_limits<double>::denorm_min(), Way::Straight},
        {"a negative double", -2.5, Way::Straight},
        {"minus zero", -0.0, Way::General},
        {"infinity", std::numeric_limits<double>::infinity(), Way::General},
        {"the epoch", QVariant::fromValue(Timestamp(0)), Way::Straight},
        {"a timestamp before the epoch", QVariant::fromValue(Timestamp(-1500001)), Way::Straight},
        {"a timestamp of whole seconds", QVariant::fromValue(Timestamp(1704096000000000LL)), Way::Straight},
        {"an empty list", QVariantList{}, Way::Straight},
        {"an empty map", QVariantMap{}, Way::Straight},
        {"a list of every kind",
         QVariantList{cloud::nullValue(), true, false, i64(-3), 0.5, QStringLiteral("x"),
                      QVariant::fromValue(Timestamp(7)), QVariantList{i64(1)},
                      QVariantMap{{QStringLiteral("k"), i64(2)}}},
         Way::Straight},
        {"keys in jsonb's order and in a map's",
         QVariantMap{{QStringLiteral("b"), i64(1)},
                     {QStringLiteral("a"), i64(2)},
                     {QStringLiteral("aa"), i64(3)},
                     {QStringLiteral("B"), i64(4)},
                     {QStringLiteral("_"), i64(5)},
                     {QStringLiteral("~"), i64(6)},
                     {QStringLiteral("a b"), i64(7)},
                     {QStringLiteral("ab"), i64(8)},
                     {QStringLiteral("abc"), i64(9)}},
         Way::Straight},
        {"a key that names a timestamp's form", QVariantMap{{QStringLiteral("$ts"), i64(5)}}, Way::General},
        {"a key that starts with $$", QVariantMap{{QStringLiteral("$$x"), i64(5)}}, Way::General},
        {"a key that starts with $", QVariantMap{{QStringLiteral("$x"), i64(5)}}, Way::General},
        {"a key holding NUL", QVariantMap{{QStringLiteral("k") + QChar(0), true}}, Way::General},
        {"a key not ASCII", QVariantMap{{QStringLiteral("año"), true}}, Way::General},
        {"a key with a quote", QVariantMap{{QStringLiteral("a\"b"), true}}, Way::General},
        {"a key with a control character", QVariantMap{{QStringLiteral("a\tb"), true}}, Way::General},
        {"maps nested 12 levels", nested(12, false), Way::Straight},
        {"lists nested 12 levels", nested(12, true), Way::Straight},
        {"maps nested 19 levels", nested(19, false), Way::Either},
        {"lists nested 19 levels", nested(19, true), Way::Either},
    };
    for (const auto& v : values)
        cases.append({QString::fromLatin1(v.name), {{QStringLiteral("f"), v.value}}, v.way});
    // Gathers the values that the straight way takes into a single document, each under its case's
    // name with underscores for spaces. Its long text is the one the sweep at the end cuts and
    // changes.
    QVariantMap plain;
    for (const auto& v : values)
        if (v.way == Way::Straight)
            plain.insert(QString::fromLatin1(v.name).replace(QLatin1Char(' '), QLatin1Char('_')), v.value);
    // This has to stay the last case: the sweep finds its text as stored[cases.size() - 1].
    cases.append({QStringLiteral("every plain value in one document"), plain, Way::Straight});

    auto db = openRemote();
    RawClient client(shared().url());
    ASSERT_TRUE(client.hello(shared().credentials().accessKey));
    QList<QByteArray> answers;
    // reply() gives the answer as a map, but here the bytes matter, so a listener of the test's
    // own on the same socket keeps each message as it came.
    QObject::connect(&client.socket(), &QWebSocket::binaryMessageReceived,
                     [&answers](const QByteArray& bytes) { answers.append(bytes); });
    QList<Stored> stored;
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name.toStdString());
        // A path not ASCII too.
        const QString path = QStringLiteral("textos/d%1%2").arg(i).arg(i % 2 ? QStringLiteral("ñ") : QString());
        // The document is written through the server and not put into the table directly, so the
        // text under test is one that the server and PostgreSQL really produce.
        run(db->doc(path).set(c.data));
        // The three columns come back as one line with spaces between them, but the JSON contains
        // spaces too. Splitting at each space and joining the parts from the third on restores it:
        // 3 17 {"f": 1} gives 3, 17, {"f": and 1}, and the last two become {"f": 1} again.
        const QStringList row = cluster()
                                    .sql(QStringLiteral("SELECT version || ' ' || update_time || ' ' || data::text "
                                                        "FROM kv_documents WHERE path = '%1'")
                                             .arg(path))
                                    .split(QLatin1Char(' '));
        ASSERT_GE(row.size(), 3);
        const Stored s{path, row[0].toLongLong(), row[1].toLongLong(), row.mid(2).join(QLatin1Char(' ')).toUtf8()};
        const bool tookStraight = check(s, "as stored");
        if (c.way != Way::Either) {
            EXPECT_EQ(tookStraight, c.way == Way::Straight) << s.json.toStdString();
        }
        // Appended once for each case, in order, so that an index in `stored` means the same case
        // as in `cases`. The texts from elsewhere are added after the loop and do not disturb
        // this.
        stored.append(s);

        // The server answers a read with those bytes, whichever way it took.
        answers.clear();
        QCborMap body;
        body.insert(QLatin1StringView("path"), path);
        // The id is kept because the expected answer contains it and is compared byte for byte.
        const qint64 id = client.request(QStringLiteral("get"), body);
        ASSERT_TRUE(testsupport::waitUntil([&] { return !answers.isEmpty(); }));
        const std::optional<QByteArray> expected = generalBytes(s);
        // What the database holds must be readable the general way; without that there would be
        // nothing to compare the answer with.
        ASSERT_TRUE(expected);
        EXPECT_EQ(answers.first().toHex().toStdString(),
                  remote::encodeAnswer(id, {{QLatin1StringView("doc"), *expected}}).toHex().toStdString());
    }

    // Texts the database never gives: damage, and what only another writer
    // would write.
    const char* const others[] = {
        R"({"a": 1, "a": 2})",
        R"({"a":1,"b":[true,false,null],"c":"x"})",
        " \t\r\n{ \"a\" : 1 , \"b\" : { } } \n",
        R"({"a": 1} {})",
        R"([1, 2])",
        R"({"$ts": 5})",
        R"({"t": {"$ts": 5, "x": 1}})",
        R"({"t": {"$ts": 1.5}})",
        R"({"t": {"$ts": "5"}})",
        R"({"t": {"$$ts": 5}})",
        R"({"t": {"$num": "NaN"}})",
        R"({"a": 01, "b": -0, "c": +1, "d": 1e400, "e": 9223372036854775808, "f": 1.5e3})",
        R"({"a": -, "b": 1})",
        R"({"a": "\u00e9"})",
        R"({"a": "\ud83d\ude00"})",
        R"({"a": "\x"})",
        R"({"a": "sin cerrar})",
        R"({"a": tru})",
        R"({"a": nul, "b": 1})",
        R"({"a": [1,]})",
        R"({"a": [1 2]})",
        R"({"a" 1})",
        R"({"": 1})",
    };
    // Nothing is expected about which way these take. They go through the same check, which
    // objects only when the straight way writes bytes that the general way would not. Path,
    // version and time are the same made-up ones for each.
    for (const char* text : others)
        stored.append({QStringLiteral("otros/x"), 3, 4, QByteArray(text)});
    // 70 lists inside each other, far deeper than the 19 levels tried above, so that the straight
    // way's handling of depth is tested well past what a stored document brings.
    QByteArray deepLists = "1";
    for (int i = 0; i < 70; ++i)
        deepLists = '[' + deepLists + ']';
    stored.append({QStringLiteral("otros/x"), 3, 4, "{\"a\": " + deepLists + '}'});
    for (const Stored& s : stored)
        check(s, "as written");

    // Many of these are characters with a meaning in JSON, so a change can give another valid
    // text, such as a 9 in place of a different digit, and not just a damaged one.
    static const unsigned char replacements[] = {0x00, 0x01, 0x09, 0x1f, ' ', '"', '$',  '+',  ',',  '-',
                                                 '.',  '0',  '9',  ':',  'E', '[', '\\', ']',  'a',  'e',
                                                 'f',  'n',  't',  'u',  '{', '}', 0x7f, 0x80, 0xc3, 0xff};
    // This is a reference into `stored`, so nothing may be added to that list from here on.
    const Stored& sweep = stored[cases.size() - 1];  // every plain value
    // Unlike the sweeps over answers, this one does not demand that each cut be given up on. The
    // check is the same for cuts and changes: whatever the straight way writes must be what the
    // general way writes for the same text.
    eachCutAndChange(
        sweep.json, replacements,
        [&](const QByteArray& cut, const std::string& what) {
            check({sweep.path, sweep.version, sweep.time, cut}, what);
        },
        [&](const QByteArray& changed, const std::string& what) {
            check({sweep.path, sweep.version, sweep.time, changed}, what);
        });
    // The sweep reaches both sides.
    EXPECT_GT(straight, 1000);
    EXPECT_GT(leftToGeneral, 5000);
}
