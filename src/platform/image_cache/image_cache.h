#pragma once

#include "platform/export.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

namespace platform {

// What an image is for; map tiles get a smaller download limit than photos.
enum class ImageKind { Photo, MapTile };

// Why an image could not be shown. Codes: "invalid-url" (not an https
// address, or a local file outside the allowed folders), "too-large",
// "timeout", "network", "not-an-image".
struct ImageFailure {
    QString code;
    QString detail;
};

// One caller's wait for one image. The result arrives on the event loop
// through finished() or failed(), never from inside ImageCache::load().
// Deleting the handle (or its parent) cancels the wait; the download stops
// once nobody waits for it any more.
class KALVENTO_EXPORT ImageLoad : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void finished(const QImage& image);
    void failed(const platform::ImageFailure& failure);
};

// Images from addresses: decoded images of what is on screen in memory,
// downloaded files on disk, so photos, logos and map tiles show at once on
// the next start and offline.
class ImageCache {
public:
    virtual ~ImageCache() = default;

    // The image already decoded in memory for `url` at `size`, or a null
    // image. Lets a widget show a known image in its first paint.
    virtual QImage cachedImage(const QString& url, QSize size = {}) const = 0;

    // Starts loading `url`. A non-empty `size` decodes the image scaled down
    // to cover that size (keeping its proportions), which costs less time and
    // memory than decoding it whole. The handle belongs to `parent`.
    virtual ImageLoad* load(const QString& url, QSize size, ImageKind kind, QObject* parent) = 0;

    // The registered cache, or nullptr when none is.
    static ImageCache* find();
};

}  // namespace platform

Q_DECLARE_METATYPE(platform::ImageFailure)
