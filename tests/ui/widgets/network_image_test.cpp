/*
 * Runs the NetworkImage widget and the requestNetworkImage helper against a test HTTP peer, with a
 * real image cache put in place for the length of each test. The fixture encodes a red 40 by 40
 * PNG into a route; a test adjusts the route, binds it to a path with setRoute and only then asks
 * for that address. Answers arrive through the event loop, so the tests poll with waitUntil before
 * they check states, pixels or callback values. The last test saves a picture for a person to look
 * at, and is skipped unless a folder is named.
 */
#include "support/async_test.h"
#include "support/http_test_peer.h"

#include "platform/image_cache/module/network_image_cache.h"
#include "platform/registry/service_locator.h"
#include "widgets/network_image.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <memory>

using testsupport::HttpTestPeer;

namespace {

// Members are destroyed in reverse order: the service registration goes first, then this reference
// to the cache, while the peer and the folder still exist.
class NetworkImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // peer.
        ASSERT_TRUE(peer.start());
        QImage image(40, 40, QImage::Format_RGB32);
        image.fill(Qt::red);
        // The buffer writes straight into the route's body, so the encoded PNG needs no copy. PNG
        // is lossless, which lets the tests compare the red exactly.
        QBuffer buffer(&route.body);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        route.contentType = "image/png";
        platform::ImageCacheSettings settings;
        // The folder lies in a temporary directory made anew for each test, so no test starts with
        // images another one stored.
        settings.folder = dir.filePath(QStringLiteral("cache"));
        // No test here is about the time limit: a request that never gets an
        // answer must still be in flight when the test looks at it.
        settings.downloadTimeoutMs = testsupport::kPatienceMs;
        cache = std::make_shared<platform::NetworkImageCache>(settings);
        scoped = std::make_unique<platform::ScopedService<platform::ImageCache>>(cache);
    }

    QTemporaryDir dir;
    HttpTestPeer peer;
    HttpTestPeer::Route route;
    std::shared_ptr<platform::NetworkImageCache> cache;
    std::unique_ptr<platform::ScopedService<platform::ImageCache>> scoped;
};

// Renders the widget without needing it on screen and reads one pixel: for a 30 by 20 widget, the
// one at (15, 10).
QColor centre(QWidget& w)
{
    return w.grab().toImage().pixelColor(w.width() / 2, w.height() / 2);
}

TEST_F(NetworkImageTest, PlaceholderWhileLoadingThenTheImageOrTheFallback)
{
    // Holds the answer back so that the Loading state and the blue placeholder can be seen before
    // the image replaces them.
    route.delayMs = 100;
    peer.setRoute(QStringLiteral("/p.png"), route);
    NetworkImage image;
    image.resize(30, 20);
    image.setPlaceholder([](QPainter& p, const QRectF& r) { p.fillRect(r, Qt::blue); });
    image.setFallback([](QPainter& p, const QRectF& r) { p.fillRect(r, Qt::green); });
    EXPECT_EQ(image.state(), NetworkImage::State::Empty);
    EXPECT_EQ(centre(image), QColor(Qt::green)) << "no address shows the fallback";

    image.setUrl(peer.url(QStringLiteral("/p.png")));
    EXPECT_EQ(image.state(), NetworkImage::State::Loading);
    EXPECT_EQ(centre(image), QColor(Qt::blue));
    ASSERT_TRUE(testsupport::waitUntil([&] { return image.state() == NetworkImage::State::Loaded; }));
    EXPECT_EQ(centre(image), QColor(Qt::red));
    // Covering 30 by 20 from 40 by 40 takes the larger of the scales 0.75 and 0.5, which gives 30
    // by 30; fitting inside would give 20 by 20.
    EXPECT_EQ(image.pixmap().size(), QSize(30, 30)) << "decoded to cover the widget, not whole";

    // A second widget of the same image shows it in its first paint.
    NetworkImage again;
    again.resize(30, 20);
    again.setUrl(peer.url(QStringLiteral("/p.png")));
    // There is no wait here: setUrl must reach Loaded before it returns.
    EXPECT_EQ(again.state(), NetworkImage::State::Loaded);

    // No route was set for this path, so the request ends in Failed and the green fallback
    // replaces the red image.
    image.setUrl(peer.url(QStringLiteral("/missing.png")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return image.state() == NetworkImage::State::Failed; }));
    EXPECT_EQ(centre(image), QColor(Qt::green));
    image.setUrl(QStringLiteral("/etc/passwd"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return image.state() == NetworkImage::State::Failed; }));
}

TEST_F(NetworkImageTest, ClosingTheScreenCancelsItsRequests)
{
    route.delayMs = -1;
    peer.setRoute(QStringLiteral("/never.png"), route);
    auto* screen = new QWidget;
    int calls = 0;
    for (int i = 0; i < 3; ++i) {
        auto* image = new NetworkImage(screen);
        image->resize(20, 20);
        image->setUrl(peer.url(QStringLiteral("/never.png")));
    }
    // The same address and size as the three widgets, with the screen as owner in place of a
    // parent.
    requestNetworkImage(peer.url(QStringLiteral("/never.png")), {20, 20}, screen,
                        [&](const QPixmap&, const QString&) { ++calls; });
    // Four requests share one connection. Waiting for it makes sure that a download is really
    // under way when the screen is deleted.
    ASSERT_TRUE(testsupport::waitUntil([&] { return peer.openConnections() == 1; }));
    EXPECT_EQ(cache->downloadsInFlight(), 1);
    delete screen;
    // Checked before the event loop turns again, so the cancelling must happen during the delete
    // itself. The peer learns of the closed connection later, hence the wait that follows.
    EXPECT_EQ(cache->downloadsInFlight(), 0);
    EXPECT_TRUE(testsupport::waitUntil([&] { return peer.openConnections() == 0; }));
    // Gives a late callback the chance to run; without this pause a count of zero would say
    // little.
    QTest::qWait(20);
    EXPECT_EQ(calls, 0);
}

TEST_F(NetworkImageTest, HelperDeliversAPixmapOrTheFailureCode)
{
    peer.setRoute(QStringLiteral("/h.png"), route);
    QObject owner;
    QPixmap got;
    // An empty code means success, so the wait needs a starting value that is neither empty nor a
    // failure code.
    QString code = QStringLiteral("unset");
    requestNetworkImage(peer.url(QStringLiteral("/h.png")), {10, 10}, &owner, [&](const QPixmap& p, const QString& c) {
        got = p;
        code = c;
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return code != QStringLiteral("unset"); }));
    EXPECT_TRUE(code.isEmpty());
    EXPECT_EQ(got.size(), QSize(10, 10));

    // Set back, or the next wait would end at once on the empty code of the first request.
    code = QStringLiteral("unset");
    requestNetworkImage(QStringLiteral("http://example.com/a.png"), {10, 10}, &owner,
                        [&](const QPixmap& p, const QString& c) { got = p; code = c; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return code != QStringLiteral("unset"); }));
    EXPECT_EQ(code, QStringLiteral("invalid-url"));
    // The variable still held the first pixmap, so a null one shows that the failure callback
    // delivered it.
    EXPECT_TRUE(got.isNull());
}

// Saves the three states side by side as round avatars when
// KALVENTO_SCREENSHOT_DIR names a folder.
TEST_F(NetworkImageTest, Screenshot)
{
    const QString dir = qEnvironmentVariable("KALVENTO_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "KALVENTO_SCREENSHOT_DIR not set";
    // Wider than tall, so a square avatar has to lose the sides: covering 52 by 52 takes a scale
    // of 0.26, which makes 78 by 52.
    QImage photo(300, 200, QImage::Format_RGB32);
    QPainter painter(&photo);
    QLinearGradient g(0, 0, 300, 200);
    g.setColorAt(0, QColor(0x7C3AED));
    g.setColorAt(1, QColor(0xF59E0B));
    painter.fillRect(photo.rect(), g);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(150, 100), 40, 40);
    painter.end();
    HttpTestPeer::Route r;
    QBuffer buffer(&r.body);
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "PNG");
    peer.setRoute(QStringLiteral("/photo.png"), r);
    HttpTestPeer::Route never = r;
    never.delayMs = -1;
    peer.setRoute(QStringLiteral("/never.png"), never);

    QWidget row;
    row.setStyleSheet(QStringLiteral("background: white"));
    auto* layout = new QHBoxLayout(&row);
    // Returns a painting function that keeps its own copy of the colour, so it stays valid after
    // this call. The letters are a third of the area's height: 17 pixels for 52.
    const auto initials = [](QColor fill) {
        return [fill](QPainter& p, const QRectF& area) {
            p.fillRect(area, fill);
            p.setPen(Qt::white);
            QFont f = p.font();
            f.setBold(true);
            f.setPixelSize(int(area.height() / 3));
            p.setFont(f);
            p.drawText(area, Qt::AlignCenter, QStringLiteral("AL"));
        };
    };
    NetworkImage* images[3];
    const char* paths[] = {"/photo.png", "/never.png", "/missing.png"};
    for (int i = 0; i < 3; ++i) {
        images[i] = new NetworkImage;
        images[i]->setFixedSize(52, 52);
        images[i]->setCircular(true);
        images[i]->setPlaceholder(initials(QColor(0xD1D5DB)));
        images[i]->setFallback(initials(QColor(0x7C3AED)));
        // The layout makes the row the image's parent, so the images are deleted with it.
        layout->addWidget(images[i]);
    }
    row.show();
    for (int i = 0; i < 3; ++i)
        images[i]->setUrl(peer.url(QString::fromLatin1(paths[i])));
    // The middle image is left out because its route never answers: it stays in Loading, and
    // waiting for it would run out of patience.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return images[0]->state() == NetworkImage::State::Loaded && images[2]->state() == NetworkImage::State::Failed;
    }));
    QDir().mkpath(dir);
    row.grab().save(dir + QStringLiteral("/network_image_states.png"));
}

}  // namespace
