#include "widgets/app_avatar.h"

#include "widgets/network_image.h"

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
    loader() = l ? std::move(l) : AppAvatar::ImageLoader(loadThroughImageCache);
}

QString AppAvatar::initialsFor(const QString& name)
{
    QString out;
    int taken = 0;
    for (const QString& part : name.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The first code point whole, so a letter outside the basic plane
        // is not cut in half.
        out += part.left(part.at(0).isHighSurrogate() ? 2 : 1).toUpper();
        if (++taken == 2)
            break;
    }
    return out.isEmpty() ? QStringLiteral("?") : out;
}

QColor AppAvatar::colorFor(const QString& name)
{
    static const QRgb colours[] = {0xFF6D39D9, 0xFF3B82F6, 0xFF22C55E, 0xFFF59E0B,
                                   0xFFEF4444, 0xFFEC4899, 0xFF14B8A6, 0xFF8B5CF6};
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

void AppAvatar::setImage(const QPixmap& image)
{
    image_ = image;
    update();
}

void AppAvatar::clearImage()
{
    image_ = QPixmap();
    update();
}

void AppAvatar::setImageUrl(const QUrl& url)
{
    url_ = url;
    if (url.isEmpty() || !loader()) {
        if (url.isEmpty())
            clearImage();
        return;
    }
    QPointer<AppAvatar> self(this);
    loader()(this, url, [self, url](const QPixmap& pixmap) {
        if (self && self->url_ == url && !pixmap.isNull())
            self->setImage(pixmap);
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

void AppAvatar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r(rect());
    QPainterPath circle;
    circle.addEllipse(r);
    if (!image_.isNull()) {
        p.setClipPath(circle);
        // Fill the circle, cropping the longer side.
        const QSizeF scaled = QSizeF(image_.size()).scaled(r.size(), Qt::KeepAspectRatioByExpanding);
        p.drawPixmap(QRectF(r.center().x() - scaled.width() / 2, r.center().y() - scaled.height() / 2, scaled.width(),
                            scaled.height()),
                     image_, QRectF(image_.rect()));
        return;
    }
    p.setPen(Qt::NoPen);
    if (icon_) {
        p.setBrush(iconFill_);
        p.drawEllipse(r);
        const qreal inset = r.width() * 0.28;
        AppIcons::paint(p, *icon_, r.adjusted(inset, inset, -inset, -inset), iconInk_, layoutDirection());
        return;
    }
    p.setBrush(colorFor(name_));
    p.drawEllipse(r);
    QFont f = font();
    f.setPixelSize(std::max(8, int(size_ * 0.4)));
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(r, Qt::AlignCenter, initialsFor(name_));
}
