/*
 * Fetches images through the shared image cache and paints them in a widget. Photos and map tiles
 * take the same path in requestImage, which turns the logical size into device pixels and answers
 * through a callback tied to the returned handle. NetworkImage tries the decoded images in memory
 * first, then starts a request held in pending_; setUrl and resizeEvent delete that handle before
 * asking again. The state decides whether the image, the placeholder or the fallback is painted.
 */
#include "widgets/network_image.h"

#include "platform/image_cache/image_cache.h"
#include "services/images/image_resolver.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QtMath>

namespace {

qreal pixelRatioOf(const QObject* owner)
{
    // A null owner, the default for cachedNetworkImage, also fails this cast and gets a ratio of
    // 1.
    if (const auto* widget = qobject_cast<const QWidget*>(owner))
        return widget->devicePixelRatioF();
    return 1.0;
}

QSize devicePixels(QSize size, qreal ratio)
{
    // Rounded up so that the image never falls short of the area: 101 at a ratio of 1.5 is 151.5
    // and becomes 152.
    return size.isEmpty() ? QSize() : QSize(qCeil(size.width() * ratio), qCeil(size.height() * ratio));
}

QPixmap toPixmap(const QImage& image, qreal ratio)
{
    QPixmap pixmap = QPixmap::fromImage(image);
    // Makes the pixmap report its logical size: 200 pixels at a ratio of 2 count as 100, which
    // resizeEvent and paintEvent rely on.
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

}  // namespace

namespace {
QObject* requestImage(const QString& url, QSize size, platform::ImageKind kind, QObject* owner, NetworkImageDone done)
{
    const qreal ratio = pixelRatioOf(owner);
    platform::ImageCache* cache = platform::ImageCache::find();
    if (!cache) {
        auto* handle = new QObject(owner);
        // Even this failure arrives from the event loop, after the caller has its handle. The
        // handle is the timer's context, so deleting it drops the callback.
        QTimer::singleShot(0, handle, [handle, done = std::move(done)] {
            handle->deleteLater();
            done({}, QStringLiteral("unavailable"));
        });
        return handle;
    }
    platform::ImageLoad* load = cache->load(ImageResolver::address(url), devicePixels(size, ratio), kind, owner);
    // The load is both sender and context, so deleting it ends both connections. It removes itself
    // with deleteLater because it is still emitting, and done is copied since two lambdas hold it.
    QObject::connect(load, &platform::ImageLoad::finished, load, [load, ratio, done](const QImage& image) {
        load->deleteLater();
        done(toPixmap(image, ratio), QString());
    });
    QObject::connect(load, &platform::ImageLoad::failed, load, [load, done](const platform::ImageFailure& failure) {
        load->deleteLater();
        done({}, failure.code);
    });
    return load;
}
}  // namespace

QObject* requestNetworkImage(const QString& url, QSize size, QObject* owner, NetworkImageDone done)
{
    return requestImage(url, size, platform::ImageKind::Photo, owner, std::move(done));
}

QObject* requestMapTile(const QString& url, QSize size, QObject* owner, NetworkImageDone done)
{
    return requestImage(url, size, platform::ImageKind::MapTile, owner, std::move(done));
}

QPixmap cachedNetworkImage(const QString& url, QSize size, const QObject* owner)
{
    platform::ImageCache* cache = platform::ImageCache::find();
    if (!cache || url.isEmpty())
        return {};
    const qreal ratio = pixelRatioOf(owner);
    const QImage image = cache->cachedImage(ImageResolver::address(url), devicePixels(size, ratio));
    return image.isNull() ? QPixmap() : toPixmap(image, ratio);
}

NetworkImage::NetworkImage(QWidget* parent) : QWidget(parent)
{
    placeholder_ = [this](QPainter& p, const QRectF& area) { p.fillRect(area, palette().color(QPalette::Midlight)); };
    fallback_ = [this](QPainter& p, const QRectF& area) { p.fillRect(area, palette().color(QPalette::Mid)); };
}

void NetworkImage::setUrl(const QString& url)
{
    // The same address is asked for again only after a failure, which makes a repeated call a
    // retry.
    if (url == url_ && state_ != State::Failed)
        return;
    url_ = url;
    pixmap_ = {};
    // Cancels the older request. The QPointer becomes null by itself, and deleting null does
    // nothing.
    delete pending_;
    request();
}

void NetworkImage::setPlaceholder(Painter painter)
{
    placeholder_ = std::move(painter);
    update();
}

void NetworkImage::setFallback(Painter painter)
{
    fallback_ = std::move(painter);
    update();
}

void NetworkImage::setCircular(bool circular)
{
    circular_ = circular;
    update();
}

void NetworkImage::setFitInside(bool fit)
{
    fitInside_ = fit;
    update();
}

void NetworkImage::setState(State state)
{
    const bool changed = state != state_;
    state_ = state;
    // Repaints even when the state stays the same, since a larger pixmap may have replaced the
    // shown one.
    update();
    if (changed)
        emit stateChanged(state);
}

void NetworkImage::request()
{
    if (url_.trimmed().isEmpty()) {
        setState(State::Empty);
        return;
    }
    if (size().isEmpty()) {
        // Asked again once the layout gives the widget its size.
        setState(State::Loading);
        return;
    }
    const QPixmap known = cachedNetworkImage(url_, size(), this);
    if (!known.isNull()) {
        pixmap_ = known;
        setState(State::Loaded);
        return;
    }
    // When a resize asks for a larger image, the old one stays on screen and the state stays
    // Loaded.
    if (pixmap_.isNull())
        setState(State::Loading);
    const QString asked = url_;
    pending_ = requestNetworkImage(url_, size(), this, [this, asked](const QPixmap& pixmap, const QString&) {
        if (asked != url_)
            return;
        if (!pixmap.isNull()) {
            pixmap_ = pixmap;
            setState(State::Loaded);
        } else if (pixmap_.isNull()) {
            // Reached only with nothing to show; a failed reload keeps the earlier pixmap.
            setState(State::Failed);
        }
    });
}

void NetworkImage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (url_.trimmed().isEmpty() || state_ == State::Failed)
        return;
    // A larger area needs the image decoded larger; a smaller one scales down.
    const QSize have = pixmap_.isNull() ? QSize() : (pixmap_.deviceIndependentSize()).toSize();
    // Without a pixmap, asks only if no request is running. With one, both sides must fall short:
    // 200 by 100 is kept for a 300 by 80 area.
    if (pixmap_.isNull() ? !pending_ : (have.width() < width() && have.height() < height())) {
        delete pending_;
        request();
    }
}

void NetworkImage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF area = rect();
    if (circular_) {
        QPainterPath clip;
        clip.addEllipse(area);
        p.setClipPath(clip);
    }
    if (state_ == State::Loaded && !pixmap_.isNull()) {
        // Cover: scale to fill the area and crop what lies outside, centred;
        // or fit: the whole image, centred.
        const QSizeF source = pixmap_.deviceIndependentSize();
        // A 200 by 100 image in a 100 by 100 area has ratios 0.5 and 1. Covering takes 1 and crops
        // 50 on each side; fitting takes 0.5 and shows it at 100 by 50.
        const qreal sx = area.width() / source.width(), sy = area.height() / source.height();
        const qreal scale = fitInside_ ? std::min(sx, sy) : std::max(sx, sy);
        const QSizeF shown = source * scale;
        const QRectF target(area.center().x() - shown.width() / 2, area.center().y() - shown.height() / 2,
                            shown.width(), shown.height());
        // The source rectangle counts the pixmap's own pixels, hence size() and not the logical
        // size used above.
        p.drawPixmap(target, pixmap_, QRectF(QPointF(0, 0), pixmap_.size()));
        return;
    }
    const Painter& painter = state_ == State::Loading ? placeholder_ : fallback_;
    // Calling an empty std::function throws, so an unset painter leaves the area unpainted.
    if (painter)
        painter(p, area);
}
