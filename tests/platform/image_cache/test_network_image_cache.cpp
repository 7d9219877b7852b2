/*
 * Checks NetworkImageCache from the outside: what a load delivers, how often the peer is asked,
 * and what stays in memory and on disk. The fixture holds a temporary folder, an HTTP peer, the
 * settings and a cache built on first use, so a test changes settings before its first load or
 * follows the change with restart(). Requests mostly go through load(), which runs the event loop
 * and turns the two signals of an ImageLoad into a plain Outcome. Stopping the peer or reading its
 * hit counter shows whether an image came over the network, and restart() empties the memory so
 * that only the disk remains.
 */
#include "support/async_test.h"
#include "support/http_test_peer.h"

#include "platform/image_cache/image_cache_index.h"
#include "platform/image_cache/module/network_image_cache.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTemporaryDir>

#include <memory>

using platform::ImageCacheSettings;
using platform::ImageFailure;
using platform::ImageKind;
using platform::ImageLoad;
using platform::NetworkImageCache;
using testsupport::HttpTestPeer;
using testsupport::pngBytes;

namespace {

HttpTestPeer::Route imageRoute(QColor color, QSize size = {64, 48})
{
    return HttpTestPeer::Route::png(color, size);
}

// What became of one request. Before a signal arrives failure is empty and image is null, so done
// is what separates an answer from a wait that ran out.
struct Outcome {
    bool done = false;
    QImage image;
    QString failure;
};

class ImageCacheTest : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp makes the test framework skip the test body, so the cases can rely
    // on a running peer.
    void SetUp() override
    {
        ASSERT_TRUE(peer.start());
        settings.folder = dir.filePath(QStringLiteral("image_cache"));
        settings.localFolders = {dir.filePath(QStringLiteral("storage"))};
        // Only the cases about the time limit shorten it: a request that never
        // gets an answer must still be in flight when a test looks at it.
        settings.downloadTimeoutMs = testsupport::kPatienceMs;
        QDir().mkpath(settings.localFolders.first());
    }

    // Builds the cache on the first call and returns the same one until cache_ is reset. Settings
    // altered before that first call therefore reach the cache without a restart.
    NetworkImageCache& cache()
    {
        if (!cache_)
            cache_ = std::make_unique<NetworkImageCache>(settings);
        return *cache_;
    }
    // A new cache on the same folder, as on the next start of the program.
    NetworkImageCache& restart()
    {
        // cache() builds only when the pointer is empty, so without this reset the old cache would
        // come back. It also ends the old cache before a new one opens the same folder.
        cache_.reset();
        return cache();
    }

    // Runs one request to its end and returns the result by value. The signals are connected after
    // the cache has returned the handle, which works only because no result is delivered during
    // the call itself; the check on done guards that rule.
    Outcome load(const QString& url, QSize size = {}, ImageKind kind = ImageKind::Photo)
    {
        Outcome o;
        // The request belongs to this local object, so leaving the function after a wait that ran
        // out also drops the request, as DroppingTheLastWaiterCancelsTheDownload shows.
        QObject owner;
        ImageLoad* h = cache().load(url, size, kind, &owner);
        QObject::connect(h, &ImageLoad::finished, [&](const QImage& img) {
            o.done = true;
            o.image = img;
        });
        QObject::connect(h, &ImageLoad::failed, [&](const ImageFailure& f) {
            o.done = true;
            o.failure = f.code;
        });
        EXPECT_FALSE(o.done) << "results arrive on the event loop, never inside load()";
        testsupport::waitUntil([&] { return o.done; }, 30000);
        return o;
    }

    // Members are destroyed in reverse order, so the cache goes first, while the settings, the
    // peer and the folder it works with still exist.
    QTemporaryDir dir;
    HttpTestPeer peer;
    ImageCacheSettings settings;
    std::unique_ptr<NetworkImageCache> cache_;
};

TEST_F(ImageCacheTest, FirstLoadDownloadsThenTheNextStartReadsFromDiskWithThePeerGone)
{
    peer.setRoute(QStringLiteral("/a.png"), imageRoute(Qt::red));
    const QString url = peer.url(QStringLiteral("/a.png"));

    Outcome first = load(url);
    ASSERT_TRUE(first.failure.isEmpty()) << first.failure.toStdString();
    EXPECT_EQ(first.image.size(), QSize(64, 48));
    EXPECT_EQ(first.image.pixelColor(3, 3), QColor(Qt::red));
    EXPECT_EQ(peer.hits(QStringLiteral("/a.png")), 1);
    EXPECT_FALSE(cache().cachedImage(url).isNull()) << "kept decoded in memory";

    // From here on nothing can be downloaded, so a correct image must come from memory, or after
    // restart() from disk.
    peer.stop();
    Outcome again = load(url);
    EXPECT_EQ(again.image.pixelColor(3, 3), QColor(Qt::red)) << "from memory";

    restart();
    EXPECT_TRUE(cache().cachedImage(url).isNull());
    Outcome offline = load(url);
    ASSERT_TRUE(offline.failure.isEmpty()) << offline.failure.toStdString();
    EXPECT_EQ(offline.image.pixelColor(3, 3), QColor(Qt::red)) << "from disk";
    EXPECT_EQ(QFileInfo(cache().indexPath()).exists(), true);

    // A size asks for the image decoded to cover it, not larger.
    Outcome small = load(url, QSize(16, 16));
    // The 64 x 48 image must cover 16 x 16, so the larger of the two ratios counts: 16/48 is 1/3,
    // which gives 21.33 x 16, kept as 21 x 16. The other ratio, 1/4, would leave the height at 12.
    EXPECT_EQ(small.image.size(), QSize(21, 16));
}

TEST_F(ImageCacheTest, ConcurrentRequestsForOneAddressShareOneDownload)
{
    HttpTestPeer::Route r = imageRoute(Qt::blue);
    // The delayed answer keeps the first download open while the other requests join it.
    r.delayMs = 150;
    peer.setRoute(QStringLiteral("/b.png"), r);
    QObject owner;
    int done = 0;
    // The third request wants another size, so sharing has to go by address alone and not by
    // address and size.
    QList<QSize> sizes = {{}, {}, {32, 24}};
    for (QSize size : sizes) {
        ImageLoad* h = cache().load(peer.url(QStringLiteral("/b.png")), size, ImageKind::Photo, &owner);
        QObject::connect(h, &ImageLoad::finished, [&](const QImage& img) { done += img.isNull() ? 0 : 1; });
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return done == 3; }));
    EXPECT_EQ(peer.hits(QStringLiteral("/b.png")), 1);
}

// One bad answer and the failure code it must lead to. The name doubles as the path on the peer;
// aboutTheTimeLimit stays false in the rows that leave it out.
struct FailureCase {
    const char* name;
    HttpTestPeer::Route route;
    ImageKind kind;
    const char* code;
    bool aboutTheTimeLimit = false;
};

TEST_F(ImageCacheTest, BadAnswersFailAndAreRememberedBriefly)
{
    settings.maxPhotoBytes = 20'000;
    settings.maxTileBytes = 2'000;
    // A real PNG comes first and zero bytes follow, so the body is refused for its length (over
    // 30'000 against a limit of 20'000) and not because it fails to decode.
    const QByteArray bigImage = pngBytes(Qt::green, {200, 200}) + QByteArray(30'000, '\0');
    HttpTestPeer::Route tooLong = imageRoute(Qt::green);
    tooLong.body = bigImage;
    HttpTestPeer::Route noLength = tooLong;
    // With no length announced, the limit can only be noticed while the bytes come in.
    noLength.sendLength = false;
    HttpTestPeer::Route endless;
    endless.endless = true;
    HttpTestPeer::Route silent = imageRoute(Qt::green);
    silent.delayMs = -1;
    // Answers long after the short limit these cases use.
    HttpTestPeer::Route slow = imageRoute(Qt::green);
    slow.delayMs = 20'000;
    HttpTestPeer::Route text;
    // The content type claims a PNG, so the expected not-an-image shows that the bytes decide and
    // not the header.
    text.body = "<html>hello</html>";
    text.contentType = "image/png";
    HttpTestPeer::Route missing = HttpTestPeer::Route::status404();
    HttpTestPeer::Route largeTile = imageRoute(Qt::green, {300, 300});
    // The padding alone exceeds the 2'000 bytes allowed for a map tile, which has its own limit
    // apart from photos.
    largeTile.body += QByteArray(3'000, '\0');
    HttpTestPeer::Route hugePixels;
    {
        // A GIF of a few bytes whose header claims 30000 x 30000 pixels.
        QByteArray bytes = QByteArray::fromHex("474946383961010001008000000000"
                                               "00ffffff2c000000000100010000020244"
                                               "01003b");
        // GIF stores its sizes low byte first, so the bytes 30 75 read as 0x7530, which is 30000.
        // Width and height stand in the header twice, once for the screen and once for the frame,
        // and both pairs are changed.
        for (int offset : {6, 8, 24, 26})
            bytes.replace(offset, 2, QByteArray::fromHex("3075"));
        hugePixels.body = bytes;
    }
    // The first address is acceptable and only the target is not, so the target of a redirect has
    // to pass the same check as an address given directly.
    HttpTestPeer::Route offSite;
    offSite.status = 302;
    offSite.location = "http://example.com/x.png";

    const FailureCase cases[] = {
        {"/long.png", tooLong, ImageKind::Photo, "too-large"},
        {"/nolength.png", noLength, ImageKind::Photo, "too-large"},
        {"/endless.png", endless, ImageKind::Photo, "too-large"},
        {"/silent.png", silent, ImageKind::Photo, "timeout", true},
        {"/slow.png", slow, ImageKind::Photo, "timeout", true},
        {"/text.png", text, ImageKind::Photo, "not-an-image"},
        {"/missing.png", missing, ImageKind::Photo, "network"},
        {"/tile.png", largeTile, ImageKind::MapTile, "too-large"},
        {"/pixels.png", hugePixels, ImageKind::Photo, "too-large"},
        {"/redirect.png", offSite, ImageKind::Photo, "invalid-url"},
    };
    for (const FailureCase& c : cases)
        peer.setRoute(QString::fromLatin1(c.name), c.route);
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The short limit only where it is the case: any other answer may
        // take longer than that on a loaded machine and must not read as a
        // timeout. A new cache takes the limit; what failed is remembered
        // by the cache that saw it.
        settings.downloadTimeoutMs = c.aboutTheTimeLimit ? 400 : testsupport::kPatienceMs;
        restart();
        const QString path = QString::fromLatin1(c.name);
        Outcome o = load(peer.url(path), {}, c.kind);
        EXPECT_EQ(o.failure.toStdString(), c.code);
        EXPECT_TRUE(o.image.isNull());
        // Same cache, same address: the code must come from the remembered failure, which the hit
        // count of 1 confirms.
        Outcome again = load(peer.url(path), {}, c.kind);
        EXPECT_EQ(again.failure.toStdString(), c.code);
        EXPECT_EQ(peer.hits(path), 1) << "a failed address is not fetched again at once";
    }
    EXPECT_EQ(cache().downloadsInFlight(), 0);
    // The peer learns of a closed connection only later, so this count is polled instead of read
    // once.
    EXPECT_TRUE(testsupport::waitUntil([&] { return peer.openConnections() == 0; }));
    EXPECT_EQ(cache().diskUsage(), 0) << "nothing that failed is kept";
}

TEST_F(ImageCacheTest, OnlySafeAddressesAreOpened)
{
    const QString storage = settings.localFolders.first();
    QFile inside(storage + QStringLiteral("/logo.png"));
    ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    inside.write(pngBytes(Qt::magenta));
    inside.close();
    QFile outside(dir.filePath(QStringLiteral("private.png")));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write(pngBytes(Qt::black));
    outside.close();
    // The link lies inside the allowed folder while its target does not, so comparing the path
    // text alone would let it through.
    ASSERT_TRUE(QFile::link(outside.fileName(), storage + QStringLiteral("/link.png")));

    EXPECT_TRUE(load(QUrl::fromLocalFile(inside.fileName()).toString()).failure.isEmpty());
    // As the storage hands out its addresses: with a version suffix.
    const Outcome versioned =
        load(QUrl::fromLocalFile(inside.fileName()).toString() + QStringLiteral("?v=1712345678901"));
    EXPECT_TRUE(versioned.failure.isEmpty()) << versioned.failure.toStdString();
    EXPECT_EQ(versioned.image.pixelColor(0, 0), QColor(Qt::magenta));
    // private.png exists and is a valid image, so its refusals come from the address and not from
    // a missing file. The last two entries name the allowed logo.png, yet a query other than a
    // version, or a fragment, is enough to refuse them.
    const QString refused[] = {
        outside.fileName(),  // a bare path
        QUrl::fromLocalFile(outside.fileName()).toString(),  // a file outside the storage
        QUrl::fromLocalFile(storage).toString() + QStringLiteral("/../private.png"),
        QUrl::fromLocalFile(storage + QStringLiteral("/link.png")).toString(),
        QUrl::fromLocalFile(outside.fileName()).toString() + QStringLiteral("?v=1"),  // a version changes no folder
        QStringLiteral("http://example.com/a.png"),  // plain http off this machine
        QStringLiteral("ftp://127.0.0.1/a.png"),
        QStringLiteral("data:image/png;base64,AAAA"),
        QStringLiteral("logo.png"),
        QString(),
        QUrl::fromLocalFile(outside.fileName()).toString() + QStringLiteral("?v=1"),  // a version changes no folder
        QUrl::fromLocalFile(storage).toString() + QStringLiteral("/../private.png?v=1"),
        QUrl::fromLocalFile(inside.fileName()).toString() + QStringLiteral("?file=/etc/passwd"),
        QUrl::fromLocalFile(inside.fileName()).toString() + QStringLiteral("#frag"),
    };
    for (const QString& url : refused) {
        SCOPED_TRACE(url.toStdString());
        EXPECT_EQ(load(url).failure, QStringLiteral("invalid-url"));
    }
}

TEST_F(ImageCacheTest, DiskBudgetEvictsTheLeastRecentlyShown)
{
    const QByteArray one = pngBytes(Qt::red);
    // Room for three images of this size; the 10 spare bytes are far too few for a fourth.
    settings.diskBudgetBytes = one.size() * 3 + 10;
    const QColor colors[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan};
    for (int i = 0; i < 5; ++i) {
        const QString path = QStringLiteral("/e%1.png").arg(i);
        peer.setRoute(path, imageRoute(colors[i]));
        ASSERT_TRUE(load(peer.url(path)).failure.isEmpty());
        // After this step the order from oldest to newest is e1, e2, e0. Storing e3 pushes out e1
        // and storing e4 pushes out e2, which leaves e0, e3 and e4. The restart makes the load of
        // e0 go to the disk instead of memory.
        if (i == 2) {
            // /e0 shown again: it becomes the most recent.
            restart();
            ASSERT_TRUE(load(peer.url(QStringLiteral("/e0.png"))).failure.isEmpty());
        }
    }
    EXPECT_LE(cache().diskUsage(), settings.diskBudgetBytes);
    restart();
    peer.stop();
    EXPECT_TRUE(load(peer.url(QStringLiteral("/e0.png"))).failure.isEmpty()) << "recently shown, kept";
    EXPECT_TRUE(load(peer.url(QStringLiteral("/e4.png"))).failure.isEmpty()) << "newest, kept";
    EXPECT_EQ(load(peer.url(QStringLiteral("/e1.png"))).failure, QStringLiteral("network")) << "oldest, evicted";
    // The pattern matches by name length, so the image files are counted and the much shorter
    // index names are not.
    const int files =
        QDir(settings.folder)
            .entryList({QStringLiteral("????????????????????????????????????????????????????????????????")},
                       QDir::Files)
            .size();
    EXPECT_EQ(files, 3);
}

TEST_F(ImageCacheTest, DamagedIndexIsStartedAgainWithoutTouchingOtherFiles)
{
    peer.setRoute(QStringLiteral("/d.png"), imageRoute(Qt::darkRed));
    const QString url = peer.url(QStringLiteral("/d.png"));
    ASSERT_TRUE(load(url).failure.isEmpty());
    // The cache must be gone before its files are altered from outside.
    cache_.reset();

    QFile other(settings.folder + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("keep me");
    other.close();
    QFile index(settings.folder + QStringLiteral("/index.sqlite"));
    ASSERT_TRUE(index.open(QIODevice::ReadWrite));
    // ReadWrite does not truncate, so whatever follows the first 4096 bytes stays as it was.
    index.write(QByteArray(4096, '\x5a'));  // the header and first page overwritten
    index.close();
    // SQLite could otherwise take intact copies of the overwritten pages from a leftover
    // write-ahead log and the damage would not show. A log that is already gone is fine, as the
    // result of remove() is not used.
    QFile::remove(settings.folder + QStringLiteral("/index.sqlite-wal"));

    Outcome o = load(url);
    ASSERT_TRUE(o.failure.isEmpty()) << o.failure.toStdString();
    EXPECT_EQ(peer.hits(QStringLiteral("/d.png")), 2) << "fetched again into the new index";
    EXPECT_TRUE(QFile::exists(other.fileName()));
    cache_.reset();

    // Opened directly once the cache has let go of it, to see that the new index really holds the
    // address.
    platform::ImageCacheIndex check(settings.folder + QStringLiteral("/index.sqlite"));
    ASSERT_TRUE(check.open());
    EXPECT_TRUE(check.find(url).has_value());
}

TEST_F(ImageCacheTest, DroppingTheLastWaiterCancelsTheDownload)
{
    HttpTestPeer::Route slow = imageRoute(Qt::gray);
    slow.delayMs = -1;
    peer.setRoute(QStringLiteral("/slow.png"), slow);
    bool answered = false;
    auto* screen = new QObject;
    auto* other = new QObject;
    for (QObject* owner : {screen, other}) {
        ImageLoad* h = cache().load(peer.url(QStringLiteral("/slow.png")), {}, ImageKind::Photo, owner);
        QObject::connect(h, &ImageLoad::finished, [&] { answered = true; });
        QObject::connect(h, &ImageLoad::failed, [&] { answered = true; });
    }
    // One connection for two requests: they share the download, and it is under way before either
    // owner goes.
    ASSERT_TRUE(testsupport::waitUntil([&] { return peer.openConnections() == 1; }));
    delete screen;
    QTest::qWait(20);
    EXPECT_EQ(cache().downloadsInFlight(), 1) << "another screen still waits";
    delete other;
    // Checked without running the event loop, so deleting the last owner has to cancel the
    // download at once.
    EXPECT_EQ(cache().downloadsInFlight(), 0);
    EXPECT_TRUE(testsupport::waitUntil([&] { return peer.openConnections() == 0; }));
    // Gives a late signal the chance to arrive before answered is checked; a cancelled request
    // reports neither success nor failure.
    QTest::qWait(20);
    EXPECT_FALSE(answered);
}

TEST_F(ImageCacheTest, HttpsPeerWithATrustedCertificate)
{
    QSslCertificate certificate;
    QSslKey key;
    if (!testsupport::makeTestCertificate(&certificate, &key))
        GTEST_SKIP() << "no openssl tool";
    HttpTestPeer tls;
    ASSERT_TRUE(tls.startTls(certificate, key));
    tls.setRoute(QStringLiteral("/t.png"), imageRoute(Qt::darkGreen));

    EXPECT_EQ(load(tls.url(QStringLiteral("/t.png"))).failure, QStringLiteral("network")) << "untrusted";

    // The default configuration is shared by the whole process, so it is saved here and put back
    // before the checks below.
    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = before;
    trusting.addCaCertificate(certificate);
    QSslConfiguration::setDefaultConfiguration(trusting);
    // The same address has just failed. Without failure memory, and with a new cache, it is really
    // tried again.
    settings.failureMemoryMs = 0;
    restart();
    Outcome o = load(tls.url(QStringLiteral("/t.png")));
    QSslConfiguration::setDefaultConfiguration(before);
    EXPECT_TRUE(o.failure.isEmpty()) << o.failure.toStdString();
    EXPECT_EQ(o.image.pixelColor(1, 1), QColor(Qt::darkGreen));
}

}  // namespace
