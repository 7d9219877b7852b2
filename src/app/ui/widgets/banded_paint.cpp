#include "widgets/banded_paint.h"

#include <QImage>
#include <QPointF>
#include <QTransform>

namespace {

void drawBands(QPainter& p, const QPointF& at, const QImage& image, const QRect& source)
{
    for (int top = source.top(); top <= source.bottom(); top += kImageBandLines) {
        const int lines = std::min(kImageBandLines, source.bottom() - top + 1);
        p.drawImage(at + QPointF(0, top - source.top()), image, QRectF(source.left(), top, source.width(), lines));
    }
}

}  // namespace

bool paintsPixelForPixel(const QPainter& p)
{
    // A scaled drawing samples across a band's edge, and would differ there.
    return p.deviceTransform().type() <= QTransform::TxTranslate;
}

void drawImageInBands(QPainter& p, const QPointF& at, const QImage& image, const QRect& source)
{
    if (paintsPixelForPixel(p) && image.devicePixelRatio() == 1.0)
        drawBands(p, at, image, source);
    else
        p.drawImage(QRectF(at, QSizeF(source.size()) / image.devicePixelRatio()), image, QRectF(source));
}

void drawImageInBands(QPainter& p, const QPointF& at, const QImage& image)
{
    if (paintsPixelForPixel(p) && image.devicePixelRatio() == 1.0)
        drawBands(p, at, image, image.rect());
    else
        p.drawImage(at, image);
}
