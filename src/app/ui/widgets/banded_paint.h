#pragma once

#include <QPainter>
#include <QRect>
#include <QRectF>

#include <algorithm>

class QImage;
class QPointF;

// Qt's raster engine hands a large blend or fill (an image, a gradient, a
// big antialiased shape) to the global thread pool in pieces and waits for
// them. In a process that has not done so yet, that starts a thread per core
// in the middle of a frame: several milliseconds before the first frame of a
// screen is done, for work of a fraction of one. Drawn a band of a few lines
// at a time, each piece is below what the engine splits. Only where the
// painter places pixels one for one (no scale, an image ratio of 1) are
// bands used, so that the pixels are the same as drawn whole; elsewhere the
// drawing is done whole.

// Lines of one band: below what the engine splits. An image under a clip
// path, whose edges break every line into several spans, needs thinner
// bands than a filled shape, which is set up anew for every band.
inline constexpr int kImageBandLines = 8;
inline constexpr int kShapeBandLines = 16;

// True where bands draw exactly what the whole would.
bool paintsPixelForPixel(const QPainter& p);

// Draws `source` (pixels of the image) of `image` with its top left at `at`.
void drawImageInBands(QPainter& p, const QPointF& at, const QImage& image, const QRect& source);
void drawImageInBands(QPainter& p, const QPointF& at, const QImage& image);

// Calls `draw` once for each band of `area` (which must hold all it
// draws, its pen and smoothed edges included), clipped to the band.
template <class Draw> void paintInBands(QPainter& p, const QRectF& area, Draw&& draw)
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
