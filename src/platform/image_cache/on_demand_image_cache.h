#pragma once

#include "platform/export.h"
#include "platform/image_cache/image_cache.h"
#include "platform/image_cache/image_cache_settings.h"

#include <memory>

namespace platform {

class PluginRegistrar;

// The image cache the program registers: the cache itself lives in the
// network module and is made on the first load. Until then nothing is
// decoded in memory, so there is nothing cached to give.
class OnDemandImageCache final : public ImageCache {
public:
    explicit OnDemandImageCache(ImageCacheSettings settings);
    ~OnDemandImageCache() override;

    QImage cachedImage(const QString& url, QSize size = {}) const override;
    ImageLoad* load(const QString& url, QSize size, ImageKind kind, QObject* parent) override;

private:
    ImageCacheSettings settings_;
    std::unique_ptr<ImageCache> cache_;
};

// Fetches stored files ("kalvento-file:" addresses) from the file storage
// registered at the time of each fetch.
decltype(ImageCacheSettings::storedFiles) fetchFromFileStorage();
// Who speaks on the registered server connection ("" without one).
std::function<QString()> storedFilesOwnerOfConnection();

// Registers the cache over dataDirectory()/image_cache, allowing the local
// file storage's files to be shown. Nothing is loaded or opened until an
// image is first asked for.
KALVENTO_EXPORT void registerNetworkImageCache(PluginRegistrar& registrar);

}  // namespace platform
