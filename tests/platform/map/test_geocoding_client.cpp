#include "support/async_test.h"
#include "support/http_test_peer.h"

#include "platform/map/geocoding_client.h"
#include "platform/map/map_settings.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QThread>

using platform::GeocodingClient;
using platform::GeocodingError;
using testsupport::HttpTestPeer;

namespace {

class GeocodingClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(peer.start());
        platform::MapSettings s;
        s.geocodingUrl = QUrl(peer.url(QString()));
        platform::MapSettings::setCurrent(s);
        previous = GeocodingClient::setMinimumIntervalForTesting(std::chrono::milliseconds(0));
    }
    void TearDown() override
    {
        GeocodingClient::setMinimumIntervalForTesting(previous);
        platform::MapSettings::setCurrent({});
    }

    void answer(const QString& query, int status, QByteArray body)
    {
        HttpTestPeer::Route r;
        r.status = status;
        r.body = std::move(body);
        r.contentType = "application/json";
        peer.setRoute(QStringLiteral("/search?q=%1&format=json&limit=1").arg(query), r);
    }

    HttpTestPeer peer;
    std::chrono::milliseconds previous{};
};

TEST_F(GeocodingClientTest, AsksWithTheEncodedTextAndItsUserAgentAndReadsTheFirstPlace)
{
    answer("San%20Roque%2C%20C%C3%A1diz", 200,
           R"([{"lat":"36.2109","lon":"-5.3847","display_name":"San Roque, Cádiz, Andalucía, España"},)"
           R"({"lat":"1","lon":"1"}])");
    const auto a = testsupport::run(GeocodingClient::search("San Roque, Cádiz"));
    EXPECT_EQ(a.status, 200);
    ASSERT_EQ(a.places.size(), 1);
    EXPECT_DOUBLE_EQ(a.places[0].latitude, 36.2109);
    EXPECT_DOUBLE_EQ(a.places[0].longitude, -5.3847);
    EXPECT_EQ(a.places[0].displayName, QString("San Roque, Cádiz, Andalucía, España"));
    EXPECT_TRUE(peer.lastRequestHead().contains("User-Agent: Kalvento/1.0\r\n")) << peer.lastRequestHead().constData();

    // The setting may name the search address itself.
    platform::MapSettings s;
    s.geocodingUrl = QUrl(peer.url(QStringLiteral("/search")));
    EXPECT_EQ(GeocodingClient::searchUrl(s.geocodingUrl, "a b").toString(QUrl::FullyEncoded),
              peer.url("/search?q=a%20b&format=json&limit=1"));
}

TEST_F(GeocodingClientTest, StatusesAndUnreadableAnswers)
{
    answer("nada", 200, "[]");
    answer("caido", 503, "busy");
    answer("sinnombre", 200, R"([{"lat":"40.1","lon":"-3.2"}])");
    const auto none = testsupport::run(GeocodingClient::search("nada"));
    EXPECT_EQ(none.status, 200);
    EXPECT_TRUE(none.places.isEmpty());
    const auto down = testsupport::run(GeocodingClient::search("caido"));
    EXPECT_EQ(down.status, 503);
    EXPECT_TRUE(down.places.isEmpty());
    const auto unnamed = testsupport::run(GeocodingClient::search("sinnombre"));
    ASSERT_EQ(unnamed.places.size(), 1);
    EXPECT_FALSE(unnamed.places[0].displayName.has_value());

    // Each of these is no answer at all: not JSON, not a list, a first
    // element without usable coordinates, a place beyond the poles.
    const struct {
        const char* query;
        QByteArray body;
    } bad[] = {
        {"a", "<html>"},
        {"b", R"({"lat":"1","lon":"2"})"},
        {"c", R"([{"lat":"x","lon":"2"}])"},
        {"d", R"([{"lon":"2"}])"},
        {"e", R"(["Madrid"])"},
        {"f", R"([{"lat":"95","lon":"2"}])"},
    };
    for (const auto& c : bad) {
        answer(c.query, 200, c.body);
        EXPECT_THROW(testsupport::run(GeocodingClient::search(c.query)), GeocodingError) << c.query;
    }

    // A body past the size limit is dropped, as is a peer that is gone.
    answer("grande", 200, "[" + QByteArray(GeocodingClient::kMaxBytes + 10, ' ') + "]");
    EXPECT_THROW(testsupport::run(GeocodingClient::search("grande")), GeocodingError);
    peer.stop();
    EXPECT_THROW(testsupport::run(GeocodingClient::search("nada")), GeocodingError);

    platform::MapSettings::setCurrent({});
    EXPECT_THROW(testsupport::run(GeocodingClient::search("nada")), GeocodingError) << "no service configured";
}

// Times are read on the monotonic clock the client itself keeps time by. A
// request reaches the peer after it left, never before, so "arrived at or
// after T" proves "left at or after T" however late the machine delivers it;
// a gap between two arrivals would not, since the first may be the one held
// up on its way.
TEST_F(GeocodingClientTest, AtMostOneRequestASecond)
{
    const qint64 interval = GeocodingClient::kMinimumInterval.count();
    const auto nowMs = [] { return QDeadlineTimer::current().deadline(); };
    answer("uno", 200, "[]");
    answer("dos", 200, "[]");
    answer("tres", 200, "[]");
    // The searches of one round as the peer saw them: their order, and when
    // each arrived.
    qsizetype roundStart = 0;
    const auto arrivalOrder = [&] {
        QStringList order;
        for (const HttpTestPeer::Arrival& a : peer.arrivals().mid(roundStart))
            order << a.path.section(QLatin1Char('&'), 0, 0).mid(QStringLiteral("/search?q=").size());
        return order;
    };
    const auto arrivalOf = [&](int i) { return peer.arrivals().at(roundStart + i).atMs; };

    // Three searches issued together leave one interval apart, in order.
    {
        GeocodingClient::setMinimumIntervalForTesting(GeocodingClient::kMinimumInterval);
        const qint64 issued = nowMs();
        auto a = GeocodingClient::search("uno");
        auto b = GeocodingClient::search("dos");
        auto c = GeocodingClient::search("tres");
        testsupport::run(std::move(a));
        testsupport::run(std::move(b));
        testsupport::run(std::move(c));
        ASSERT_EQ(arrivalOrder(), (QStringList{"uno", "dos", "tres"}));
        EXPECT_GE(arrivalOf(1) - issued, interval);
        EXPECT_GE(arrivalOf(2) - issued, 2 * interval);
    }

    // A request that leaves late, because the program was busy when its turn
    // came, pushes the next one back: the interval counts from when a request
    // really left, not from its turn.
    {
        GeocodingClient::setMinimumIntervalForTesting(GeocodingClient::kMinimumInterval);
        roundStart = peer.arrivals().size();
        auto a = GeocodingClient::search("uno");
        auto b = GeocodingClient::search("dos");
        auto c = GeocodingClient::search("tres");
        // The event loop is held past the second request's turn; it can only
        // leave once the loop runs again.
        QThread::msleep(interval + interval / 2);
        const qint64 resumed = nowMs();
        testsupport::run(std::move(a));
        testsupport::run(std::move(b));
        testsupport::run(std::move(c));
        ASSERT_EQ(arrivalOrder(), (QStringList{"uno", "dos", "tres"}));
        EXPECT_GE(arrivalOf(1), resumed);
        EXPECT_GE(arrivalOf(2) - resumed, interval) << "the third waited for the second to really leave";
    }
    EXPECT_EQ(peer.hits("/search?q=tres&format=json&limit=1"), 2);
}

}  // namespace
