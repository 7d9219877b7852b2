#include "widgets/svg_raster_cache.h"

#include "platform/app_info/data_location.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThreadPool>


namespace SvgRasterCache {

namespace {

// The file: this tag, the key, width and height, then the rows of
// premultiplied ARGB pixels as they lie in memory.
constexpr char kRasterTag[8] = {'K', 'V', 'R', 'A', 'S', 'T', '1', '\0'};
constexpr qsizetype kKeyBytes = 20;
constexpr qsizetype kHeaderBytes = sizeof kRasterTag + kKeyBytes + 2 * sizeof(qint32);

QByteArray rasterKey(const QByteArray& svg, QSize pixels, qreal ratio)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(svg);
    hash.addData(QByteArray::number(pixels.width()) + 'x' + QByteArray::number(pixels.height()) + '@'
                 + QByteArray::number(ratio, 'g', 17));
    return hash.result();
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

QImage find(const QString& folder, const QString& name, const QByteArray& svg, QSize pixels, qreal ratio)
{
    if (pixels.isEmpty())
        return {};
    QFile file(rasterPath(folder, name));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    const qsizetype bytes = image.sizeInBytes();
    if (image.isNull() || !file.open(QIODevice::ReadOnly) || file.size() != kHeaderBytes + bytes)
        return {};
    const QByteArray header = file.read(kHeaderBytes);
    QByteArray expected(kRasterTag, sizeof kRasterTag);
    expected += rasterKey(svg, pixels, ratio);
    const qint32 size[2] = {pixels.width(), pixels.height()};
    expected.append(reinterpret_cast<const char*>(size), sizeof size);
    if (header != expected || file.read(reinterpret_cast<char*>(image.bits()), bytes) != bytes)
        return {};
    return image;
}

void store(const QString& folder, const QString& name, const QByteArray& svg, const QImage& image, qreal ratio)
{
    if (image.isNull())
        return;
    QImage pixels = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    pixels.setDevicePixelRatio(1);
    QByteArray header(kRasterTag, sizeof kRasterTag);
    header += rasterKey(svg, pixels.size(), ratio);
    const qint32 size[2] = {pixels.width(), pixels.height()};
    header.append(reinterpret_cast<const char*>(size), sizeof size);
    QThreadPool::globalInstance()->start([path = rasterPath(folder, name), folder, header, pixels] {
        QDir().mkpath(folder);
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(header);
        file.write(reinterpret_cast<const char*>(pixels.constBits()), pixels.sizeInBytes());
        file.commit();
    });
}

}  // namespace SvgRasterCache
