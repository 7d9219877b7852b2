#include "widgets/app_card.h"

#include "theme/app_theme.h"

#include <QCache>
#include <QImage>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

AppCard::AppCard(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AppCard"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(16, 16, 16, 16);
    layout_->setSpacing(12);
    AppTheme::follow(this, [this] { update(); });
}

namespace {
// Room round the body for the shadow: a little at the top, more below.
const QMargins kShadowRoom(6, 3, 6, 9);

// Shadows already drawn, by size, pixel ratio, corner radius and colour:
// the cards of a list share a few sizes, and six soft layers the size of a
// card cost milliseconds to fill each time one is painted.
QCache<QString, QImage>& shadowCache()
{
    // About 16 MB: the cost of an entry is its size in kilobytes.
    static QCache<QString, QImage> cache(16 * 1024);
    return cache;
}

// Card backgrounds drawn over the colour under them, by everything that
// makes their pixels: a list's cards come in a few heights and looks.
QCache<QString, QImage>& backgroundCache()
{
    // About 16 MB, as the shadows.
    static QCache<QString, QImage> cache(16 * 1024);
    return cache;
}
}  // namespace

QImage AppCard::drawnShadow(QSize size, qreal dpr, qreal radius, const QColor& color)
{
    QImage image((QSizeF(size) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF body = QRectF(QRect(QPoint(0, 0), size).marginsRemoved(kShadowRoom));
    // Layers that fade outwards, a little lower than the body.
    constexpr int kLayers = 6;
    for (int i = kLayers; i >= 1; --i) {
        QColor c = color;
        c.setAlphaF(float(color.alphaF() * 0.35 / kLayers * (kLayers + 1 - i) / kLayers * 2));
        p.setBrush(c);
        const QRectF layer = body.adjusted(-i, -i + 3, i, i + 3);
        p.drawRoundedRect(layer, radius + i, radius + i);
    }
    return image;
}

QImage AppCard::shadowImage(qreal dpr) const
{
    const QString key = QStringLiteral("%1x%2@%3/%4/%5")
                            .arg(width())
                            .arg(height())
                            .arg(dpr)
                            .arg(radius_)
                            .arg(shadow_.rgba(), 8, 16, QLatin1Char('0'));
    if (const QImage* made = shadowCache().object(key))
        return *made;
    // Every layer's corners lie within the room plus the radius of each
    // edge (a pixel more for the edge's smoothing); between them each row
    // and column repeats. So a card's shadow is cut from one drawn for the
    // smallest such card: a new size costs copies, not six layers filled (a
    // list of cards of a few heights changes width when its scroll bar
    // shows, and each size drawn whole cost milliseconds). Only at a whole
    // pixel ratio do the cut edges fall on the pixels a whole drawing fills.
    const int edge = std::max({kShadowRoom.left(), kShadowRoom.top(), kShadowRoom.right(), kShadowRoom.bottom()})
                     + int(std::ceil(radius_)) + 1;
    const QSize small(2 * edge + 1, 2 * edge + 1);
    QImage image;
    if (dpr != std::floor(dpr) || width() < small.width() || height() < small.height()) {
        image = drawnShadow(size(), dpr, radius_, shadow_);
    } else {
        const QString smallKey =
            QStringLiteral("cut@%1/%2/%3").arg(dpr).arg(radius_).arg(shadow_.rgba(), 8, 16, QLatin1Char('0'));
        QImage cut;
        if (const QImage* made = shadowCache().object(smallKey)) {
            cut = *made;
        } else {
            cut = drawnShadow(small, dpr, radius_, shadow_);
            shadowCache().insert(smallKey, new QImage(cut), std::max<qsizetype>(1, cut.sizeInBytes() / 1024));
        }
        const int d = int(dpr);
        image = QImage(size() * d, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        // In device pixels: the first `e` columns and rows as drawn, the
        // middle pixel of the drawing repeated, the last `e` as drawn.
        const int e = edge * d;
        const auto from = [&](int i, int length, int cutLength) {
            if (i < e)
                return i;
            if (i >= length - e)
                return cutLength - (length - i);
            return e + (i - e) % d;
        };
        for (int y = 0; y < image.height(); ++y) {
            const auto* src =
                reinterpret_cast<const quint32*>(cut.constScanLine(from(y, image.height(), cut.height())));
            auto* dst = reinterpret_cast<quint32*>(image.scanLine(y));
            std::copy_n(src, e, dst);
            std::fill_n(dst + e, image.width() - 2 * e, src[e]);
            if (d > 1)
                for (int x = e; x < image.width() - e; ++x)
                    dst[x] = src[from(x, image.width(), cut.width())];
            std::copy_n(src + cut.width() - e, e, dst + image.width() - e);
        }
    }
    shadowCache().insert(key, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes() / 1024));
    return image;
}

void AppCard::setPadding(int padding)
{
    padding_ = QMargins(padding, padding, padding, padding);
    applyMargins();
}

void AppCard::applyMargins()
{
    layout_->setContentsMargins(shadow_.isValid() ? padding_ + kShadowRoom : padding_);
}

void AppCard::setShadow(const QColor& color)
{
    if (color == shadow_)
        return;
    shadow_ = color;
    applyMargins();
    update();
}

QRectF AppCard::bodyRect() const
{
    return shadow_.isValid() ? QRectF(rect().marginsRemoved(kShadowRoom)) : QRectF(rect());
}

void AppCard::setFill(const QColor& fill)
{
    fill_ = fill;
    update();
}

void AppCard::setGradient(const QList<QColor>& stops)
{
    gradient_ = stops;
    update();
}

void AppCard::setBorder(const QColor& border, qreal width)
{
    border_ = border;
    borderWidth_ = width;
    update();
}

void AppCard::setRadius(qreal radius)
{
    radius_ = radius;
    update();
}

void AppCard::setGradient(const QColor& start, const QColor& end)
{
    setGradient(start.isValid() && end.isValid() ? QList<QColor>{start, end} : QList<QColor>{});
}

QColor AppCard::fill() const
{
    return fill_.isValid() ? fill_ : AppTheme::current().card;
}

void AppCard::paintShadow(QPainter& p, const QRectF& body) const
{
    const qreal dpr = devicePixelRatioF();
    const QImage image = shadowImage(dpr);
    // An opaque body covers the shadow under it: away from its rounded
    // corners and its smoothed edge, every pixel of it is the body's own
    // colour whatever lay there. Only the band round that middle is drawn,
    // a fifth of a list card's pixels.
    const auto opaque = [](const QColor& c) { return c.alpha() == 255; };
    const bool covers =
        gradient_.size() >= 2 ? std::all_of(gradient_.begin(), gradient_.end(), opaque) : opaque(fill());
    const int inset = int(std::ceil(radius_)) + 1;
    const QRect middle =
        QRect(QPoint(int(std::ceil(body.left())) + inset, int(std::ceil(body.top())) + inset),
              QPoint(int(std::floor(body.right())) - inset - 1, int(std::floor(body.bottom())) - inset - 1));
    if (!covers || dpr != std::floor(dpr) || middle.isEmpty()) {
        p.drawImage(QPointF(0, 0), image);
        return;
    }
    const QRect all = rect();
    const QRect bands[] = {
        QRect(QPoint(all.left(), all.top()), QPoint(all.right(), middle.top() - 1)),
        QRect(QPoint(all.left(), middle.bottom() + 1), QPoint(all.right(), all.bottom())),
        QRect(QPoint(all.left(), middle.top()), QPoint(middle.left() - 1, middle.bottom())),
        QRect(QPoint(middle.right() + 1, middle.top()), QPoint(all.right(), middle.bottom())),
    };
    for (const QRect& band : bands)
        if (!band.isEmpty())
            p.drawImage(QRectF(band), image, QRectF(QPointF(band.topLeft()) * dpr, QSizeF(band.size()) * dpr));
}

void AppCard::paintBackground(QPainter& p) const
{
    p.setRenderHint(QPainter::Antialiasing);
    const qreal inset = border_.isValid() ? borderWidth_ / 2 : 0;
    const QRectF body = bodyRect();
    const QRectF r = body.adjusted(inset, inset, -inset, -inset);
    if (shadow_.isValid())
        paintShadow(p, r);
    p.setPen(Qt::NoPen);
    if (gradient_.size() >= 2) {
        // Runs from the top corner where reading starts to the opposite one.
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        QLinearGradient g(rtl ? r.topRight() : r.topLeft(), rtl ? r.bottomLeft() : r.bottomRight());
        for (int i = 0; i < gradient_.size(); ++i)
            g.setColorAt(qreal(i) / (gradient_.size() - 1), gradient_[i]);
        p.setBrush(g);
    } else {
        p.setBrush(fill());
    }
    p.drawRoundedRect(r, radius_, radius_);
    if (border_.isValid()) {
        // The band a pen of the border's width would draw along the outline,
        // filled as the ring between two outlines half a width out and in:
        // on a card as wide as the page the raster engine fills it in half
        // the time it strokes it.
        const qreal half = borderWidth_ / 2;
        const qreal outer = radius_ + half;
        const qreal inner = std::max<qreal>(0, radius_ - half);
        QPainterPath ring;
        ring.addRoundedRect(r.adjusted(-half, -half, half, half), outer, outer);
        if (const QRectF inside = r.adjusted(half, half, -half, -half); inside.isValid())
            ring.addRoundedRect(inside, inner, inner);
        p.fillPath(ring, border_);
    }
}

bool AppCard::paintKeptBackground(QPainter& p, const QRect& area) const
{
    if (!backdrop_ || !backdrop_->autoFillBackground() || !backdrop_->isAncestorOf(this))
        return false;
    const QBrush under = backdrop_->palette().brush(backdrop_->backgroundRole());
    if (under.style() != Qt::SolidPattern || !under.isOpaque())
        return false;
    // Copied pixel for pixel only where the card lies on whole pixels of a
    // raster image of the same kind: at a pixel ratio of one, moved by whole
    // pixels. Elsewhere it is drawn as it always was.
    const QTransform t = p.deviceTransform();
    QPaintDevice* device = p.paintEngine() ? p.paintEngine()->paintDevice() : nullptr;
    if (!device || t.type() > QTransform::TxTranslate || t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy())
        || devicePixelRatioF() != 1)
        return false;
    QImage::Format format = QImage::Format_Invalid;
    if (device->devType() == QInternal::Image)
        format = static_cast<QImage*>(device)->format();
    else if (device->devType() == QInternal::Pixmap)
        format = static_cast<QPixmap*>(device)->hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                  : QImage::Format_RGB32;
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied)
        return false;
    QString key = QStringLiteral("%1x%2/%3/%4/%5/%6/%7/%8/%9")
                      .arg(width())
                      .arg(height())
                      .arg(int(format))
                      .arg(radius_)
                      .arg(under.color().rgba(), 8, 16, QLatin1Char('0'))
                      .arg(fill().rgba(), 8, 16, QLatin1Char('0'))
                      .arg(border_.isValid() ? border_.rgba() : 0u, 8, 16, QLatin1Char('0'))
                      .arg(borderWidth_)
                      .arg(shadow_.isValid() ? shadow_.rgba() : 0u, 8, 16, QLatin1Char('0'));
    if (gradient_.size() >= 2) {
        key += layoutDirection() == Qt::RightToLeft ? QStringLiteral("/rtl") : QStringLiteral("/ltr");
        for (const QColor& stop : gradient_)
            key += QStringLiteral("/%1").arg(stop.rgba(), 8, 16, QLatin1Char('0'));
    }
    QImage kept;
    if (const QImage* made = backgroundCache().object(key)) {
        kept = *made;
    } else {
        // The colour under the card first, then what the card draws over it,
        // as it lands on the page.
        kept = QImage(size(), format);
        kept.fill(under.color());
        QPainter kp(&kept);
        paintBackground(kp);
        kp.end();
        backgroundCache().insert(key, new QImage(kept), std::max<qsizetype>(1, kept.sizeInBytes() / 1024));
    }
    p.drawImage(area.topLeft(), kept, area);
    return true;
}

void AppCard::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    if (!paintKeptBackground(p, event->rect()))
        paintBackground(p);
    if (pressed_ && pressHighlight_.isValid()) {
        const qreal inset = border_.isValid() ? borderWidth_ / 2 : 0;
        const QRectF r = bodyRect().adjusted(inset, inset, -inset, -inset);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(pressHighlight_);
        p.drawRoundedRect(r, radius_, radius_);
    }
}

void AppCard::setBackdrop(const QWidget* filler)
{
    backdrop_ = filler;
    update();
}

void AppCard::setPressHighlight(const QColor& color)
{
    pressHighlight_ = color;
    update();
}

void AppCard::mousePressEvent(QMouseEvent* event)
{
    if (!pressHighlight_.isValid() || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressed_ = true;
    update();
    event->accept();
}

void AppCard::mouseReleaseEvent(QMouseEvent* event)
{
    if (pressed_) {
        pressed_ = false;
        update();
    }
    QWidget::mouseReleaseEvent(event);
}

void AppCard::leaveEvent(QEvent* event)
{
    if (pressed_) {
        pressed_ = false;
        update();
    }
    QWidget::leaveEvent(event);
}
