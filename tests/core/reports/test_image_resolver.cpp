/*
 * Puts stored image addresses through two loaders, ImageResolver::load for screens and
 * ReportImageLoader::_cargarImagenUrl for documents, and checks that both accept and refuse the
 * same ones. The fixture builds a temporary storage folder and an image cache limited to it, then
 * registers that cache as a service. No test hands the cache to a loader, so the registration is
 * what connects them. Each test writes its files first and then waits for the loads through
 * testsupport::run.
 */
#include "support/async_test.h"
#include "support/http_test_peer.h"

#include "services/images/image_resolver.h"
#include "services/reports/report_image_loader.h"

#include "platform/image_cache/module/network_image_cache.h"
#include "platform/registry/service_locator.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

namespace {

using testsupport::pngBytes;

// The program's storage and an image cache over it, as registered at start.
class ImageResolverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        storage = dir.filePath(QStringLiteral("storage"));
        QDir().mkpath(storage + QStringLiteral("/empresas/E"));
        platform::ImageCacheSettings settings;
        settings.folder = dir.filePath(QStringLiteral("image_cache"));
        // The one local folder the cache may read from. The tests also put a file beside it, under
        // the same temporary root, and that file must be refused.
        settings.localFolders = {storage};
        cache = std::make_shared<platform::NetworkImageCache>(settings);
        scoped = std::make_unique<platform::ScopedService<platform::ImageCache>>(cache);
    }
    // Writes a PNG below the storage and returns its encoded file address. The folder in path must
    // exist already, since QFile creates none; SetUp makes only empresas/E.
    QString store(const QString& path, const QColor& color, QSize size)
    {
        const QString file = storage + QLatin1Char('/') + path;
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pngBytes(color, size));
        return QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
    }

    // Members are destroyed in reverse order, so the registration ends first, then this pointer to
    // the cache goes, and the folder is removed last.
    QTemporaryDir dir;
    QString storage;
    std::shared_ptr<platform::NetworkImageCache> cache;
    std::unique_ptr<platform::ScopedService<platform::ImageCache>> scoped;
};

// What the storage hands out loads for screens and documents alike; nothing
// outside the storage does.
TEST_F(ImageResolverTest, StoredAddressesBecomeImages)
{
    const QString logo = store(QStringLiteral("empresas/E/logo_light.1712345678901.png"), Qt::red, {1200, 600});
    QFile outside(dir.filePath(QStringLiteral("private.png")));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write(pngBytes(Qt::black));
    // Closing flushes the buffered bytes, so the file is a complete PNG and its refusal cannot
    // come from a half-written image.
    outside.close();
    struct Case {
        const char* name;
        QString stored;
        bool image;
    };
    const Case cases[] = {
        {"as stored, with its version", logo + QStringLiteral("?v=1712345678901"), true},
        {"without a version", logo, true},
        {"with blanks around", QStringLiteral("  ") + logo + QStringLiteral("?v=7 "), true},
        {"outside the storage", QUrl::fromLocalFile(outside.fileName()).toString(), false},
        {"a bare path", outside.fileName(), false},
        {"another query", logo + QStringLiteral("?path=/etc/passwd"), false},
        {"nothing stored", QString(), false},
        {"not an address", QStringLiteral("logo.png"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage screen = testsupport::run(ImageResolver::load(c.stored, QSize(96, 96)));
        EXPECT_EQ(!screen.isNull(), c.image);
        // A document gets the same image, no larger than its limit.
        const QImage document = testsupport::run(ReportImageLoader::_cargarImagenUrl(c.stored));
        EXPECT_EQ(!document.isNull(), c.image);
        if (c.image) {
            // The centre is sampled because the test does not fix the exact size of the screen
            // image.
            EXPECT_EQ(screen.pixelColor(screen.width() / 2, screen.height() / 2), QColor(Qt::red));
            EXPECT_LE(std::max(document.width(), document.height()), ReportImageLoader::kDocumentPixels);
            EXPECT_EQ(document.width(), 2 * document.height()) << "proportions kept";
        }
    }
}

// The cache's own limits hold for documents too.
TEST_F(ImageResolverTest, TheCachesLimitsHold)
{
    QFile notAnImage(storage + QStringLiteral("/empresas/E/logo.png"));
    ASSERT_TRUE(notAnImage.open(QIODevice::WriteOnly));
    // Right folder and right extension, but no image data: only decoding can turn it down.
    notAnImage.write(QByteArray(4096, 'x'));
    notAnImage.close();
    const QString stored = QUrl::fromLocalFile(notAnImage.fileName()).toString() + QStringLiteral("?v=1");
    EXPECT_TRUE(testsupport::run(ReportImageLoader::_cargarImagenUrl(stored)).isNull());

    // Without a cache nothing is opened at all.
    const QString logo = store(QStringLiteral("empresas/E/ok.png"), Qt::blue, {64, 64});
    // Ends the registration while the fixture's own pointer keeps the cache alive. The logo is a
    // valid stored image, so the null result comes from the missing service.
    scoped.reset();
    EXPECT_TRUE(testsupport::run(ImageResolver::load(logo)).isNull());
}

}  // namespace
