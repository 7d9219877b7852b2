/*
 * Replays a recorded picture into a premultiplied ARGB image, and turns such images into raw bytes
 * and back. The writer and the reader share one header layout, a tag followed by two 32-bit
 * integers. Sizes and pixels are copied in the machine's own byte order, so both must run with the
 * same one.
 */
#include "platform/svg/recorded_drawing.h"

#include <QPainter>
#include <QPicture>

#include <cstdint>
#include <cstring>

namespace platform::recorded_drawing {

namespace {

constexpr char kTag[8] = {'K', 'V', 'P', 'I', 'X', 'E', 'L', '1'};
// 8 + 2 * 4 = 16 bytes, where the rows begin.
constexpr qint64 kHeaderBytes = sizeof kTag + 2 * sizeof(qint32);

}  // namespace

// Each axis scales on its own: a 200x100 drawing replayed at 100x100 is halved in width only.
QImage replayed(const QPicture& picture, QSize natural, QSize pixels)
{
    if (pixels.isEmpty() || natural.isEmpty())
        return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is returned.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // Over the whole image, as the outlines are drawn.
        painter.scale(qreal(pixels.width()) / natural.width(), qreal(pixels.height()) / natural.height());
        painter.drawPicture(0, 0, picture);
    }
    return image;
}

QByteArray keptImageFile(const QImage& image)
{
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const qint32 size[2] = {pixels.width(), pixels.height()};
    QByteArray file(kTag, sizeof kTag);
    file.append(reinterpret_cast<const char*>(size), sizeof size);
    // Row by row, so padding at the end of a scan line stays out of the file.
    for (int y = 0; y < pixels.height(); ++y)
        file.append(reinterpret_cast<const char*>(pixels.constScanLine(y)), qsizetype(pixels.width()) * 4);
    return file;
}

QImage keptImage(const uchar* file, qint64 bytes, QSize pixels)
{
    // The length must match exactly, which keeps every later read in bounds: 2x3 pixels need 16 +
    // 24 = 40 bytes.
    if (!file || pixels.isEmpty() || bytes != kHeaderBytes + qint64(pixels.width()) * pixels.height() * 4
        || std::memcmp(file, kTag, sizeof kTag) != 0)
        return {};
    qint32 size[2] = {};
    std::memcpy(size, file + sizeof kTag, sizeof size);
    // The length alone cannot tell 2x3 from 3x2.
    if (QSize(size[0], size[1]) != pixels)
        return {};
    const uchar* rows = file + kHeaderBytes;
    // Rows of 32-bit pixels are read in place only when aligned for them.
    if (reinterpret_cast<std::uintptr_t>(rows) % alignof(quint32) == 0)
        return QImage(rows, pixels.width(), pixels.height(), pixels.width() * 4, QImage::Format_ARGB32_Premultiplied);
    // Misaligned rows are copied into an image that owns its pixels.
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    for (int y = 0; y < pixels.height(); ++y)
        std::memcpy(image.scanLine(y), rows + qint64(y) * pixels.width() * 4, size_t(pixels.width()) * 4);
    return image;
}

}  // namespace platform::recorded_drawing
