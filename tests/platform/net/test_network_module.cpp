/*
 * Covers loopback host recognition and two services created only when first used, connectivity and
 * the image cache. The connectivity wrapper is compared with the direct backend, while the image
 * cache loads from a local HTTP peer that counts its requests.
 */
#include "platform/connectivity/module/network_information_connectivity.h"
#include "platform/connectivity/on_demand_connectivity.h"
#include "platform/image_cache/on_demand_image_cache.h"
#include "platform/net/loopback_host.h"

#include "support/async_test.h"
#include "support/http_test_peer.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

using namespace platform;
using testsupport::HttpTestPeer;

TEST(LoopbackHost, OnlyThisMachinesLoopbackAddressesCount)
{
    // The whole 127.x.x.x range counts, also when mapped into IPv6, and letter case does not
    // matter. The host must match as a whole: 127.0.0.1.example.com merely begins like an address.
    const struct {
        const char* host;
        bool loopback;
    } cases[] = {
        {"localhost", true},      {"LOCALHOST", true},   {"127.0.0.1", true},      {"127.8.9.10", true},
        {"::1", true},            {"::ffff:127.0.0.1", true},
        {"128.0.0.1", false},     {"10.0.0.1", false},   {"0.0.0.0", false},       {"::", false},
        {"::ffff:10.0.0.1", false}, {"localhost.example.com", false}, {"127.0.0.1.example.com", false},
        {"", false},              {"example.com", false}, {"fe80::1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isLoopbackHost(QString::fromLatin1(c.host)), c.loopback) << c.host;
}

TEST(OnDemandConnectivity, AnswersAsTheSystemBackendDoes)
{
    OnDemandConnectivity onDemand;
    NetworkInformationConnectivity direct;
    // The machine's real state is unknown to the test, so the expected value is whatever the
    // direct backend reports.
    EXPECT_EQ(testsupport::run(onDemand.checkConnectivity()), direct.currentKinds());
}

namespace {

struct Outcome {
    bool done = false;
    QImage image;
    QString failure;
};

// The handlers write to a local through references, so the function waits for one of them to run
// before it returns.
Outcome loadThrough(ImageCache& cache, const QString& url)
{
    Outcome o;
    QObject owner;
    // The handlers are connected after load returns, so even an immediate refusal has to be
    // signalled later from the event loop; one emitted inside load would be missed.
    ImageLoad* h = cache.load(url, {}, ImageKind::Photo, &owner);
    QObject::connect(h, &ImageLoad::finished, [&](const QImage& img) {
        o.done = true;
        o.image = img;
    });
    QObject::connect(h, &ImageLoad::failed, [&](const ImageFailure& f) {
        o.done = true;
        o.failure = f.code;
    });
    EXPECT_TRUE(testsupport::waitUntil([&] { return o.done; }));
    return o;
}

}  // namespace

TEST(OnDemandImageCache, MadeOnTheFirstLoadAndThenServesFromMemory)
{
    QTemporaryDir dir;
    HttpTestPeer peer;
    ASSERT_TRUE(peer.start());
    peer.setRoute(QStringLiteral("/logo.png"), HttpTestPeer::Route::png(Qt::green));
    const QString url = peer.url(QStringLiteral("/logo.png"));

    ImageCacheSettings settings;
    settings.folder = dir.filePath(QStringLiteral("image_cache"));
    OnDemandImageCache cache(settings);
    EXPECT_TRUE(cache.cachedImage(url).isNull()) << "nothing decoded before the first load";

    const Outcome first = loadThrough(cache, url);
    ASSERT_TRUE(first.failure.isEmpty()) << first.failure.toStdString();
    EXPECT_EQ(first.image.pixelColor(2, 2), QColor(Qt::green));
    EXPECT_EQ(cache.cachedImage(url).pixelColor(2, 2), QColor(Qt::green));

    const Outcome invalid = loadThrough(cache, QStringLiteral("ftp://example.com/a.png"));
    EXPECT_EQ(invalid.failure, QStringLiteral("invalid-url"));
    // One request in the whole test: reading the cached image did not go back to the peer.
    EXPECT_EQ(peer.hits(QStringLiteral("/logo.png")), 1);
}
