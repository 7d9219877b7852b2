/*
 * Paints a round portrait from whichever source is set, and fetches pictures by URL through one
 * loader shared by the avatars. The appearance setters store state and ask for a repaint;
 * paintEvent then takes the first that applies: picture, icon, or a disc with initials.
 * setImageUrl marks the avatar as loading and passes the loader a callback, whose answer counts
 * only while url_ still holds the URL asked for. portrait() uses the same painting helper to give
 * a pixmap without a widget.
 */
#include "widgets/app_avatar.h"

#include "widgets/network_image.h"
#include "utils/name_text.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace {

// Pictures come through the image cache unless a test puts its own loader in.
void loadThroughImageCache(AppAvatar* avatar, const QUrl& url, std::function<void(const QPixmap&)> done)
{
    requestNetworkImage(url.toString(), avatar->size(), avatar,
                        [done = std::move(done)](const QPixmap& pixmap, const QString&) { done(pixmap); });
}

AppAvatar::ImageLoader& loader()
{
    static AppAvatar::ImageLoader l = loadThroughImageCache;
    return l;
}

}  // namespace

AppAvatar::AppAvatar(int size, QWidget* parent) : QWidget(parent), size_(size)
{
    setFixedSize(size, size);
    setName(QString());
}

void AppAvatar::setImageLoader(ImageLoader l)
{
    // Both arms must have one type, hence the explicit wrapping. The change applies to later
    // requests; those under way keep the callback they were given.
    loader() = l ? std::move(l) : AppAvatar::ImageLoader(loadThroughImageCache);
}

QString AppAvatar::initialsFor(const QString& name)
{
    const QString out = NameText::initials(name);
    return out.isEmpty() ? QStringLiteral("?") : out;
}

QColor AppAvatar::colorFor(const QString& name)
{
    static const QRgb colours[] = {0xFF6D39D9, 0xFF3B82F6, 0xFF22C55E, 0xFFF59E0B,
                                   0xFFEF4444, 0xFFEC4899, 0xFF14B8A6, 0xFF8B5CF6};
    // Case and extra spaces are dropped first, so they do not change the colour. "Jo" becomes
    // "jo": 106 * 31 + 111 = 3397, and 3397 % 8 = 5 picks 0xFFEC4899. An empty name gives 0, the
    // first colour; a long one wraps round, which unsigned arithmetic allows.
    uint hash = 0;
    for (QChar c : name.simplified().toLower())
        hash = hash * 31 + c.unicode();
    return QColor::fromRgba(colours[hash % (sizeof colours / sizeof colours[0])]);
}

void AppAvatar::setName(const QString& name)
{
    name_ = name;
    setAccessibleName(name);
    update();
}

void AppAvatar::setInitials(const QString& initials)
{
    initials_ = initials;
    update();
}

void AppAvatar::setInitialsPixelSize(int pixels)
{
    if (pixels == initialsPixels_)
        return;
    initialsPixels_ = pixels;
    update();
}

void AppAvatar::setGradient(const QList<QColor>& stops)
{
    gradient_ = stops;
    update();
}

void AppAvatar::setRing(const QColor& color, qreal width)
{
    ring_ = color;
    ringWidth_ = width;
    update();
}

void AppAvatar::setImage(const QPixmap& image)
{
    image_ = image;
    update();
}

void AppAvatar::clearImage()
{
    image_ = QPixmap();
    // Emptying the URL also disowns a request still under way: its answer no longer matches and is
    // dropped.
    url_ = QUrl();
    loading_ = false;
    update();
}

void AppAvatar::setImageUrl(const QUrl& url)
{
    // Asking again for a picture that is shown or on its way does nothing; after a failure neither
    // holds, so the same URL is tried afresh.
    if (url == url_ && (loading_ || !image_.isNull()))
        return;
    url_ = url;
    image_ = QPixmap();
    loading_ = false;
    if (url.isEmpty() || !loader()) {
        update();
        return;
    }
    // Set before the loader runs, since one that answers within the call clears it; set
    // afterwards, it would stay true.
    loading_ = true;
    update();
    QPointer<AppAvatar> self(this);
    loader()(this, url, [self, url](const QPixmap& pixmap) {
        if (!self || self->url_ != url)
            return;
        self->loading_ = false;
        if (!pixmap.isNull())
            self->setImage(pixmap);
        else
            self->update();
    });
}

void AppAvatar::setDiameter(int size)
{
    size_ = size;
    setFixedSize(size, size);
    update();
}

void AppAvatar::setFallbackIcon(std::optional<AppIcon> icon, const QColor& fill, const QColor& ink)
{
    icon_ = icon;
    iconFill_ = fill;
    iconInk_ = ink;
    update();
}

namespace {

void paintPortrait(QPainter& p, const QRectF& r, const QString& name, const QPixmap& image, QFont font)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(r);
    if (!image.isNull()) {
        p.setClipPath(circle);
        // Fill the circle, cropping the longer side.
        const QSizeF scaled = QSizeF(image.deviceIndependentSize()).scaled(r.size(), Qt::KeepAspectRatioByExpanding);
        // A 200x100 picture in a 40-pixel circle scales to 80x40 and starts at x = 20 - 40 = -20,
        // so the clip cuts 20 from either side.
        p.drawPixmap(QRectF(r.center().x() - scaled.width() / 2, r.center().y() - scaled.height() / 2, scaled.width(),
                            scaled.height()),
                     image, QRectF(image.rect()));
        return;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(AppAvatar::colorFor(name));
    p.drawEllipse(r);
    font.setPixelSize(std::max(8, int(r.height() * 0.4)));
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(r, Qt::AlignCenter, AppAvatar::initialsFor(name));
}

}  // namespace

QPixmap AppAvatar::portrait(const QString& name, const QPixmap& photo, int size, qreal devicePixelRatio)
{
    // Size 40 at a ratio of 2 allocates 80x80 device pixels, while the painter still works in 0 to
    // 40.
    QPixmap out(QSize(size, size) * devicePixelRatio);
    out.setDevicePixelRatio(devicePixelRatio);
    out.fill(Qt::transparent);
    QPainter p(&out);
    paintPortrait(p, QRectF(0, 0, size, size), name, photo, QFont());
    return out;
}

void AppAvatar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRectF r(rect());
    if (!image_.isNull()) {
        paintPortrait(p, r, name_, image_, font());
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    if (icon_) {
        p.setBrush(iconFill_);
        p.drawEllipse(r);
        const qreal inset = r.width() * 0.28;
        AppIcons::paint(p, *icon_, r.adjusted(inset, inset, -inset, -inset), iconInk_, layoutDirection());
        return;
    }
    if (loading_) {
        p.setBrush(QColor::fromRgba(0xFFE5E7EB));
    } else if (!gradient_.isEmpty()) {
        QLinearGradient g(r.topLeft(), r.bottomRight());
        // A single stop sits at 0, which avoids dividing by zero; three land at 0, 0.5 and 1.
        for (int i = 0; i < gradient_.size(); ++i)
            g.setColorAt(gradient_.size() == 1 ? 0.0 : double(i) / (gradient_.size() - 1), gradient_[i]);
        p.setBrush(g);
    } else {
        p.setBrush(colorFor(name_));
    }
    p.drawEllipse(r);
    QFont f = font();
    // A size set by the screen is taken as it is; otherwise a disc of 40 gives int(14.4) = 14, and
    // small discs stop at 8.
    f.setPixelSize(initialsPixels_ > 0 ? initialsPixels_ : std::max(8, int(size_ * 0.36)));
    f.setBold(true);
    p.setFont(f);
    p.setPen(loading_ ? QColor::fromRgba(0xFF6B7280) : QColor(Qt::white));
    p.drawText(r, Qt::AlignCenter, shownInitials());
    if (ring_.isValid() && ringWidth_ > 0) {
        p.setPen(QPen(ring_, ringWidth_));
        p.setBrush(Qt::NoBrush);
        // A pen is centred on its outline, so the ellipse moves in by half the width: a ring of 4
        // drawn on the edge itself would lose its outer 2 to clipping.
        p.drawEllipse(r.adjusted(ringWidth_ / 2, ringWidth_ / 2, -ringWidth_ / 2, -ringWidth_ / 2));
    }
}
