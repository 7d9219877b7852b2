/*
 * Keeps rendered pictures as one file per name, a 64-byte header followed by raw pixels. store()
 * builds the header on the calling thread and leaves the disk work to a pool thread; find()
 * rebuilds the same header from its arguments and accepts a file only on an exact match.
 * keptNaturalSize() compares just the tag and the outlines' key, so it can answer before a pixel
 * size has been chosen. The functions share no state but the files, so a find() right after
 * store() may still meet the earlier entry or none.
 */
#include "widgets/svg_raster_cache.h"

#include "platform/app_info/data_location.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThreadPool>

#include <cstring>


namespace SvgRasterCache {

namespace {

// The file: this tag, the key, width and height, the outlines' natural width
// and height, the outlines' own key, then the rows of premultiplied ARGB
// pixels as they lie in memory.
constexpr char kRasterTag[8] = {'K', 'V', 'R', 'A', 'S', 'T', '2', '\0'};
constexpr qsizetype kKeyBytes = 20;
// The offsets work out as 8 + 20 + 8 = 36 here, 44 for the outlines' key and 64 for the first
// pixel. They must follow the order in which rasterHeader() joins its parts.
constexpr qsizetype kNaturalAt = sizeof kRasterTag + kKeyBytes + 2 * sizeof(qint32);
constexpr qsizetype kSvgKeyAt = kNaturalAt + 2 * sizeof(qint32);
constexpr qsizetype kHeaderBytes = kSvgKeyAt + kKeyBytes;

QByteArray sizeBytes(QSize size)
{
    const qint32 values[2] = {size.width(), size.height()};
    return QByteArray(reinterpret_cast<const char*>(values), sizeof values);
}

QByteArray svgKey(const QByteArray& svg)
{
    return QCryptographicHash::hash(svg, QCryptographicHash::Sha1);
}

QByteArray rasterHeader(const QByteArray& svg, QSize natural, QSize pixels, qreal ratio)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(svg);
    hash.addData(QByteArray::number(pixels.width()) + 'x' + QByteArray::number(pixels.height()) + '@'
                 + QByteArray::number(ratio, 'g', 17));
    return QByteArray(kRasterTag, sizeof kRasterTag) + hash.result() + sizeBytes(pixels) + sizeBytes(natural)
           + svgKey(svg);
}

QString rasterPath(const QString& folder, const QString& name)
{
    // Only the file name of `name`: a resource path's folders are not the
    // cache's.
    return QDir(folder).filePath(QFileInfo(name).fileName() + QStringLiteral(".raster"));
}

}  // namespace

QString folder()
{
    return platform::dataFilePath(QStringLiteral("render_cache"));
}

QSize keptNaturalSize(const QString& folder, const QString& name, const QByteArray& svg)
{
    QFile file(rasterPath(folder, name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray header = file.read(kHeaderBytes);
    if (header.size() != kHeaderBytes || !header.startsWith(QByteArray(kRasterTag, sizeof kRasterTag))
        || header.mid(kSvgKeyAt) != svgKey(svg))
        return {};
    qint32 natural[2] = {};
    // The numbers are in the machine's own byte order, as sizeBytes() wrote them.
    std::memcpy(natural, header.constData() + kNaturalAt, sizeof natural);
    const QSize size(natural[0], natural[1]);
    return size.isValid() ? size : QSize();
}

QImage find(const QString& folder, const QString& name, const QByteArray& svg, QSize natural, QSize pixels,
            qreal ratio)
{
    if (pixels.isEmpty())
        return {};
    QFile file(rasterPath(folder, name));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    const qsizetype bytes = image.sizeInBytes();
    // The image comes first because its byte count fixes the one file length accepted: 200 by 80
    // pixels take 64000 bytes, so the file must hold 64064.
    if (image.isNull() || !file.open(QIODevice::ReadOnly) || file.size() != kHeaderBytes + bytes)
        return {};
    const QByteArray header = file.read(kHeaderBytes);
    if (header != rasterHeader(svg, natural, pixels, ratio)
        || file.read(reinterpret_cast<char*>(image.bits()), bytes) != bytes)
        return {};
    return image;
}

void store(const QString& folder, const QString& name, const QByteArray& svg, QSize natural, const QImage& image,
           qreal ratio)
{
    if (image.isNull())
        return;
    QImage pixels = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    pixels.setDevicePixelRatio(1);
    const QByteArray header = rasterHeader(svg, natural, pixels.size(), ratio);
    QThreadPool::globalInstance()->start([path = rasterPath(folder, name), folder, header, pixels] {
        QDir().mkpath(folder);
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(header);
        file.write(reinterpret_cast<const char*>(pixels.constBits()), pixels.sizeInBytes());
        // Only commit() puts the new file in place; after a failed write it gives up and the
        // earlier entry stays.
        file.commit();
    });
}

}  // namespace SvgRasterCache
