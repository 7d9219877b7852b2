/*
 * Puts a light proxy in front of the real image cache, which the network module makes on the first
 * load. Once cache_ is set, both calls are forwarded to it. The registration function at the end
 * fills the settings, including two callbacks that look up the file storage and the server
 * connection at each call, so either may be registered or replaced later.
 */
#include "platform/image_cache/on_demand_image_cache.h"

#include "platform/app_info/data_location.h"
#include "platform/async/report_failures.h"
#include "platform/net/network_module.h"
#include "platform/registry/on_demand_module.h"
#include "platform/registry/plugin_registry.h"
#include "platform/registry/service_locator.h"
#include "platform/storage/file_storage.h"
#include "platform/store/remote_document_store.h"

#include <QCborMap>
#include <QTimer>

namespace platform {

ImageCache* ImageCache::find()
{
    return ServiceLocator::find<ImageCache>();
}

OnDemandImageCache::OnDemandImageCache(ImageCacheSettings settings) : settings_(std::move(settings)) {}

OnDemandImageCache::~OnDemandImageCache() = default;

QImage OnDemandImageCache::cachedImage(const QString& url, QSize size) const
{
    return cache_ ? cache_->cachedImage(url, size) : QImage();
}

ImageLoad* OnDemandImageCache::load(const QString& url, QSize size, ImageKind kind, QObject* parent)
{
    // A failed attempt leaves cache_ null, so the next load tries the module again. That is why
    // settings_ is passed on without being moved from.
    if (!cache_) {
        try {
            cache_.reset(networkModule().makeImageCache(settings_));
        } catch (const ModuleUnavailable& e) {
            qWarning("kalvento_network: %s", qPrintable(e.detail()));
            // The caller hears of it on the event loop, as of any failure.
            auto* handle = new ImageLoad(parent);
            const ImageFailure failure{QStringLiteral("network"), QString::fromStdString(e.what())};
            // Emitting before the return would reach nobody, as the caller connects to the handle
            // only once it has it. With the handle as context, the timer is dropped if the handle
            // is destroyed first.
            QTimer::singleShot(0, handle, [handle, failure] { emit handle->failed(failure); });
            return handle;
        }
    }
    return cache_->load(url, size, kind, parent);
}

namespace {

// A stored file's bytes from the storage registered when it is asked for
// (on kalvento-server: over the connection, with its identity).
QCoro::Task<> fetchStoredFile(QString path, std::function<void(QByteArray, QString)> done)
{
    QByteArray bytes;
    QString error;
    try {
        FileStorage& storage = FileStorage::instance();
        QByteArray read = co_await storage.read(path);
        bytes = std::move(read);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
        // The error text is all that tells done of a failure, so an exception without a message
        // must still give a non-empty one.
        if (error.isEmpty())
            error = QStringLiteral("storage");
    }
    done(std::move(bytes), std::move(error));
}

}  // namespace

decltype(ImageCacheSettings::storedFiles) fetchFromFileStorage()
{
    return [](QString path, std::function<void(QByteArray, QString)> done) {
        async::reportingFailures(fetchStoredFile(std::move(path), std::move(done)));
    };
}

std::function<QString()> storedFilesOwnerOfConnection()
{
    return [] {
        auto* store = ServiceLocator::find<cloud::RemoteDocumentStore>();
        if (!store)
            return QString();
        const QCborMap identity = store->identity();
        // With uid "u1", empresaId "e1" and workerId "w1" the owner is "u1|e1/w1". A field that is
        // missing or not a string counts as empty, so an identity without all three gives "|/",
        // which still differs from having no store.
        return identity.value(QLatin1StringView("uid")).toString() + QLatin1Char('|')
               + identity.value(QLatin1StringView("empresaId")).toString() + QLatin1Char('/')
               + identity.value(QLatin1StringView("workerId")).toString();
    };
}

void registerNetworkImageCache(PluginRegistrar& registrar)
{
    ImageCacheSettings settings;
    settings.storedFiles = fetchFromFileStorage();
    settings.storedFilesOwner = storedFilesOwnerOfConnection();
    settings.folder = dataFilePath(QStringLiteral("image_cache"));
    settings.localFolders = {dataFilePath(QStringLiteral("storage")), pickedImagesFolder()};
    registrar.provide<ImageCache>(std::make_shared<OnDemandImageCache>(std::move(settings)));
}

}  // namespace platform
