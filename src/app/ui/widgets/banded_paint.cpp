#include "widgets/banded_paint.h"

#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QTransform>

#include <algorithm>

namespace {

// Lines of one band: below what the engine splits. An image under a clip
// path, whose edges break every line into several spans, needs thinner
// bands than a filled shape, which is set up anew for every band; an image
// under no clip of the painter's own is one span a line.
constexpr int kClippedImageBandLines = 8;
constexpr int kImageBandLines = 64;
constexpr int kShapeBandLines = 22;

// True where bands draw exactly what the whole would: a scaled drawing
// samples across a band's edge, and would differ there.
bool paintsPixelForPixel(const QPainter& p)
{
    return p.deviceTransform().type() <= QTransform::TxTranslate;
}

}  // namespace

void drawImageInBands(QPainter& p, const QPointF& at, const QImage& image)
{
    if (!paintsPixelForPixel(p) || image.devicePixelRatio() != 1.0) {
        p.drawImage(at, image);
        return;
    }
    const int band = p.hasClipping() ? kClippedImageBandLines : kImageBandLines;
    for (int top = 0; top < image.height(); top += band) {
        const int lines = std::min(band, image.height() - top);
        p.drawImage(at + QPointF(0, top), image, QRectF(0, top, image.width(), lines));
    }
}

void paintInBands(QPainter& p, const QRectF& area, const std::function<void()>& draw)
{
    if (!paintsPixelForPixel(p)) {
        draw();
        return;
    }
    const QRect rows = area.toAlignedRect();
    for (int top = rows.top(); top <= rows.bottom(); top += kShapeBandLines) {
        p.save();
        p.setClipRect(QRect(rows.left(), top, rows.width(), std::min(kShapeBandLines, rows.bottom() - top + 1)),
                      Qt::IntersectClip);
        draw();
        p.restore();
    }
}
