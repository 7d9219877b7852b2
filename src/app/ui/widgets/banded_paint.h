#pragma once

#include <functional>

class QImage;
class QPainter;
class QPointF;
class QRectF;

// Qt's raster engine hands a large blend or fill (an image, a gradient, a
// big antialiased shape) to the global thread pool in pieces and waits for
// them. In a process that has not done so yet, that starts a thread per core
// in the middle of a frame: several milliseconds before the first frame of a
// screen is done, for work of a fraction of one. Drawn a band of a few lines
// at a time, each piece is below what the engine splits. Only where the
// painter places pixels one for one (no scale, an image ratio of 1) are
// bands used, so that the pixels are the same as drawn whole; elsewhere the
// drawing is done whole.

// Draws `image` with its top left at `at`.
void drawImageInBands(QPainter& p, const QPointF& at, const QImage& image);

// Calls `draw` once for each band of `area` (which must hold all it
// draws, its pen and smoothed edges included), clipped to the band.
void paintInBands(QPainter& p, const QRectF& area, const std::function<void()>& draw);
