// A screen of 200 avatars shown from the image cache's disk copy on a new
// start (index look-up, file read, decode scaled to the avatar) until all are
// decoded, against decoding the same 200 files directly one after another.
// The peer that served them once is a loopback HTTP server in this process.
#include "bench_ratio.h"
#include "support/http_test_peer.h"

#include "platform/image_cache/module/network_image_cache.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr int kAvatars = 200;
const QSize kAvatarPixels(104, 104);  // a 52-px circle at a device pixel ratio of 2

struct Fixture {
    QTemporaryDir dir;
    testsupport::HttpTestPeer peer;
    QStringList urls;
    QStringList files;
    platform::ImageCacheSettings settings;
};

std::unique_ptr<Fixture> gFixture;

Fixture& fixture()
{
    if (!gFixture) {
        gFixture = std::make_unique<Fixture>();
        Fixture* f = gFixture.get();
        f->peer.start();
        f->settings.folder = f->dir.filePath(QStringLiteral("image_cache"));
        for (int i = 0; i < kAvatars; ++i) {
            // A photo-like 400 x 400 JPEG: a gradient with some detail.
            QImage image(400, 400, QImage::Format_RGB32);
            QPainter p(&image);
            QLinearGradient g(0, 0, 400, 400);
            g.setColorAt(0, QColor::fromHsv((i * 37) % 360, 160, 220));
            g.setColorAt(1, QColor::fromHsv((i * 53) % 360, 200, 90));
            p.fillRect(image.rect(), g);
            for (int k = 0; k < 60; ++k)
                p.fillRect((k * 71 + i) % 380, (k * 43 + i * 7) % 380, 20, 20,
                           QColor::fromHsv((k * 29) % 360, 120, 180));
            p.end();
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "JPEG", 85);
            const QString path = QStringLiteral("/avatar/%1.jpg").arg(i);
            testsupport::HttpTestPeer::Route route;
            route.body = bytes;
            route.contentType = "image/jpeg";
            f->peer.setRoute(path, route);
            f->urls << f->peer.url(path);
            QFile file(f->dir.filePath(QStringLiteral("direct-%1.jpg").arg(i)));
            file.open(QIODevice::WriteOnly);
            file.write(bytes);
            f->files << file.fileName();
        }
        // Fill the disk cache once through the network.
        platform::NetworkImageCache cache(f->settings);
        QObject owner;
        int done = 0;
        for (const QString& url : f->urls) {
            auto* load = cache.load(url, kAvatarPixels, platform::ImageKind::Photo, &owner);
            QObject::connect(load, &platform::ImageLoad::finished, [&] { ++done; });
            QObject::connect(load, &platform::ImageLoad::failed, [&] { ++done; });
        }
        QElapsedTimer limit;
        limit.start();
        while (done < kAvatars && limit.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        f->peer.stop();
    }
    return *gFixture;
}

QImage decodeCovering(const QString& file)
{
    QImageReader reader(file);
    reader.setAutoTransform(true);
    const QSize whole = reader.size();
    const double scale =
        std::max(double(kAvatarPixels.width()) / whole.width(), double(kAvatarPixels.height()) / whole.height());
    if (scale < 1.0)
        reader.setScaledSize(QSize(qRound(whole.width() * scale), qRound(whole.height() * scale)));
    return reader.read();
}

// Baseline: the 200 files decoded directly, scaled the same way.
void BM_DecodeFilesDirectly(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        int decoded = 0;
        for (const QString& file : f.files)
            decoded += decodeCovering(file).isNull() ? 0 : 1;
        if (decoded != kAvatars)
            state.SkipWithError("a file did not decode");
    }
}

int showAll(platform::NetworkImageCache& cache)
{
    Fixture& f = fixture();
    QObject screen;
    int decoded = 0;
    int answered = 0;
    for (const QString& url : f.urls) {
        auto* load = cache.load(url, kAvatarPixels, platform::ImageKind::Photo, &screen);
        QObject::connect(load, &platform::ImageLoad::finished, [&] {
            ++decoded;
            ++answered;
        });
        QObject::connect(load, &platform::ImageLoad::failed, [&] { ++answered; });
    }
    while (answered < kAvatars)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return decoded;
}

// A new start: an empty memory cache over the disk copy, the peer gone.
void BM_AvatarsFromDiskCache(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        auto cache = std::make_unique<platform::NetworkImageCache>(f.settings);
        state.ResumeTiming();
        if (showAll(*cache) != kAvatars)
            state.SkipWithError("an avatar did not load from disk");
        state.PauseTiming();
        cache.reset();
        state.ResumeTiming();
    }
}

// The same screen shown again while the program runs: decoded images in memory.
void BM_AvatarsFromMemory(benchmark::State& state)
{
    Fixture& f = fixture();
    platform::NetworkImageCache cache(f.settings);
    showAll(cache);
    for (auto _ : state)
        if (showAll(cache) != kAvatars)
            state.SkipWithError("an avatar did not load");
}

BENCHMARK(BM_DecodeFilesDirectly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AvatarsFromDiskCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AvatarsFromMemory)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int status = runBenchmarksWithRatios(argc, argv, std::string("BM_DecodeFilesDirectly"));
    gFixture.reset();
    return status;
}
