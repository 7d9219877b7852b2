/*
 * Checks that field values keep their type and content through a document write and read, how
 * values of different types order against each other, and how damaged encoded text is reported.
 * The round-trip tests write a map with the fixture's put and read the same path back, while the
 * ordering and decoding tests call the comparison functions and the codec directly, with no
 * database. Failures are expected as store error codes: "invalid-argument" for a refused write,
 * "data-loss" for undecodable text.
 */
#include "store_fixture.h"

#include "platform/store/value_codec.h"

#include <QTimeZone>

#include <cmath>
#include <limits>

using namespace cloud;

namespace {

QVariantMap everyType()
{
    QVariantMap nested{{QStringLiteral("deep"), QVariantMap{{QStringLiteral("x"), i64(1)},
                                                             {QStringLiteral("y"), QVariantList{nullValue(), 2.5}}}}};
    // Values a lossy encoding would alter: 3 and 3.0 differ only in type, the largest qint64 would
    // round up to 2^63 if it passed through a double, and 0.1 needs enough digits to come back as
    // the same double.
    return {
        {QStringLiteral("null"), nullValue()},
        {QStringLiteral("t"), true},
        {QStringLiteral("f"), false},
        {QStringLiteral("int"), i64(3)},
        {QStringLiteral("intMax"), i64(std::numeric_limits<qint64>::max())},
        {QStringLiteral("intMin"), i64(std::numeric_limits<qint64>::min())},
        {QStringLiteral("doubleWhole"), 3.0},
        {QStringLiteral("doubleFrac"), 0.1},
        {QStringLiteral("doubleHuge"), 1e300},
        {QStringLiteral("negZero"), -0.0},
        {QStringLiteral("nan"), std::numeric_limits<double>::quiet_NaN()},
        {QStringLiteral("inf"), -std::numeric_limits<double>::infinity()},
        {QStringLiteral("ts"), ts(1700000000123456)},
        {QStringLiteral("tsNeg"), ts(-5)},
        {QStringLiteral("str"), QStringLiteral("añ \"q\" \\ \n\t\x01 \U0001F600")},
        {QStringLiteral("empty"), QString()},
        {QStringLiteral("list"), QVariantList{i64(1), 1.0, QStringLiteral("1"), QVariantList{}, QVariantMap{}}},
        {QStringLiteral("map"), nested},
        {QStringLiteral("$ts"), i64(7)},            // looks like a tag, is a plain key
        {QStringLiteral("$$odd"), QStringLiteral("x")},
        {QStringLiteral("weird key.with dots/slash"), i64(1)},
    };
}

}  // namespace

TEST_F(StoreTest, EveryValueTypeRoundTripsExactly)
{
    const QVariantMap data = everyType();
    put(QStringLiteral("c/d"), data);
    const QVariantMap back = read(QStringLiteral("c/d"));
    // Comparing the key lists first catches dropped and extra fields; the loop below walks only
    // the written keys and would miss an extra one.
    ASSERT_EQ(back.keys(), data.keys());
    for (auto it = data.cbegin(); it != data.cend(); ++it)
        EXPECT_TRUE(identical(back.value(it.key()), it.value())) << it.key().toStdString();
    EXPECT_EQ(back.value(QStringLiteral("int")).metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(back.value(QStringLiteral("doubleWhole")).metaType().id(), QMetaType::Double);
    EXPECT_EQ(back.value(QStringLiteral("null")).metaType().id(), QMetaType::Nullptr);
    // The sign bit is read because 0.0 == -0.0, so an ordinary comparison would pass even if the
    // sign were lost.
    EXPECT_TRUE(std::signbit(back.value(QStringLiteral("negZero")).toDouble()));
}

TEST_F(StoreTest, WriteAcceptsQtConvenienceTypes)
{
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000123, QTimeZone::utc());
    put(QStringLiteral("c/d"), {{QStringLiteral("i"), 5},
                                {QStringLiteral("u"), 7u},
                                {QStringLiteral("fl"), 1.5f},
                                {QStringLiteral("when"), when},
                                {QStringLiteral("names"), QStringList{QStringLiteral("a")}},
                                {QStringLiteral("invalid"), QVariant()}});
    // Values come back in the store's own types, not the ones written: the int 5 returns as a
    // 64-bit integer, the float 1.5 as a double, the string list as a variant list and the invalid
    // variant as an explicit null.
    const QVariantMap back = read(QStringLiteral("c/d"));
    EXPECT_EQ(back.value(QStringLiteral("i")).metaType().id(), QMetaType::LongLong);
    EXPECT_EQ(back.value(QStringLiteral("u")).toLongLong(), 7);
    EXPECT_EQ(back.value(QStringLiteral("fl")).metaType().id(), QMetaType::Double);
    EXPECT_EQ(back.value(QStringLiteral("when")).value<Timestamp>().toDateTime(), when);
    EXPECT_EQ(back.value(QStringLiteral("names")).metaType().id(), QMetaType::QVariantList);
    EXPECT_EQ(back.value(QStringLiteral("invalid")).metaType().id(), QMetaType::Nullptr);
}

TEST_F(StoreTest, UnsupportedValueIsRefusedAndNothingWritten)
{
    EXPECT_EQ(errorCode([&] { put(QStringLiteral("c/d"), {{QStringLiteral("x"), QVariant(QSize(1, 2))}}); }),
              "invalid-argument");
    // The server timestamp marker is refused here as an element inside a list.
    EXPECT_EQ(errorCode([&] {
                  put(QStringLiteral("c/d"), {{QStringLiteral("x"), QVariantList{FieldValue::serverTimestamp()}}});
              }),
              "invalid-argument");
    EXPECT_EQ(errorCode([&] { put(QStringLiteral("c/d"), {{QStringLiteral("big"), QString(1024 * 1024, QLatin1Char('x'))}}); }),
              "invalid-argument");
    // All three refused writes aimed at this path, so one check shows that none left a document
    // behind.
    EXPECT_FALSE(run(db->doc(QStringLiteral("c/d")).get()).exists());
}

// The value order across types and within numbers.
TEST(StoreValueOrder, FollowsTypeOrderAndComparesNumbersAsNumbers)
{
    // Neighbours are picked to break shortcuts: 2^53 and 2^53 + 1 tie if both are turned into
    // doubles, {1, 0} before {2} shows that elements count before length, and {a: 1} before {b: 0}
    // that keys count before values.
    const QVariantList ascending = {
        nullValue(),
        false,
        true,
        std::numeric_limits<double>::quiet_NaN(),
        -std::numeric_limits<double>::infinity(),
        i64(std::numeric_limits<qint64>::min()),
        -1.5,
        i64(-1),
        i64(0),
        0.5,
        i64(1),
        1.5,
        i64(9007199254740992),   // 2^53
        i64(9007199254740993),   // 2^53 + 1, not a double
        i64(std::numeric_limits<qint64>::max()),
        std::numeric_limits<double>::infinity(),
        ts(-1),
        ts(0),
        ts(5),
        QString(),
        QStringLiteral("B"),
        QStringLiteral("a"),
        QStringLiteral("a\u00e9"),
        QStringLiteral("\uFF61"),
        QStringLiteral("\U0001F600"),  // after U+FF61 in UTF-8 byte order, before it in UTF-16
        QVariantList{},
        QVariantList{i64(1)},
        QVariantList{i64(1), i64(0)},
        QVariantList{i64(2)},
        QVariantMap{},
        QVariantMap{{QStringLiteral("a"), i64(1)}},
        QVariantMap{{QStringLiteral("b"), i64(0)}},
    };
    // Only adjacent pairs are compared, lower value first; the index in a failure message is that
    // of the lower one.
    for (qsizetype i = 0; i + 1 < ascending.size(); ++i)
        EXPECT_LT(compareValues(ascending[i], ascending[i + 1]), 0) << "at " << i;
    EXPECT_EQ(compareValues(i64(1), 1.0), 0);
    EXPECT_TRUE(valuesEqual(i64(1), 1.0));
    // Equality by value ignores the number's type, while identical tells integer 1 from double
    // 1.0, which is why the round-trip test relies on it.
    EXPECT_FALSE(identical(i64(1), 1.0));
    EXPECT_TRUE(valuesEqual(0.0, -0.0));
    EXPECT_FALSE(valuesEqual(QStringLiteral("1"), i64(1)));
}

TEST(StoreCodec, DamagedJsonIsDataLossNotACrash)
{
    for (const char* bad : {"{", "{\"a\":}", "[1,2", "{\"a\":tru}", "\"abc", "{\"a\":1}x",
                            // Type tags hold exactly what the encoder writes.
                            "{\"a\":{\"$ts\":\"x\"}}", "{\"a\":{\"$ts\":1.5}}", "{\"a\":{\"$num\":\"foo\"}}",
                            "{\"a\":{\"$str\":1}}", "{\"a\":\"\\ud800x\"}"}) {
        try {
            codec::decodeDocument(bad, qsizetype(std::strlen(bad)));
            // Reached only if decoding returned normally; the failure is recorded and the
            // remaining inputs are still tried.
            ADD_FAILURE() << bad;
        } catch (const StoreError& e) {
            EXPECT_EQ(e.code(), "data-loss") << bad;
        }
    }
}
