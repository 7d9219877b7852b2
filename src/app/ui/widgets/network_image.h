#pragma once

#include <QPixmap>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>

namespace platform {
class ImageLoad;
}

// Images from addresses (photos, logos, map tiles) through the registered
// image cache. Two ways in:
//
//   requestNetworkImage(url, size, owner, done)
//     Asks for the image at `url` decoded to cover `size` (in device-
//     independent pixels; `owner`'s device pixel ratio is applied when it is
//     a widget). `done` runs later on the event loop, once, with the pixmap,
//     or with a null pixmap and the failure code when the image cannot be
//     shown ("invalid-url", "too-large", "timeout", "network",
//     "not-an-image", "unavailable"). Destroying `owner` cancels the request
//     and `done` never runs; so does deleting the returned handle.
//
//   cachedNetworkImage(url, size, owner)
//     The pixmap already decoded in memory, or a null pixmap; for a first
//     paint without a flash of the placeholder.
//
// Addresses go through the image resolver (services/images/image_resolver.h),
// as for PDFs and mail: stored photos and logos whatever their form. Only
// https addresses load from the network (plain http only from this machine's
// loopback interface) and file addresses only from the program's own file
// storage, with or without its version suffix; anything else fails with
// "invalid-url".
using NetworkImageDone = std::function<void(const QPixmap& pixmap, const QString& failureCode)>;
QObject* requestNetworkImage(const QString& url, QSize size, QObject* owner, NetworkImageDone done);
// The same for a map tile, which the cache holds to the smaller tile size
// limit.
QObject* requestMapTile(const QString& url, QSize size, QObject* owner, NetworkImageDone done);
QPixmap cachedNetworkImage(const QString& url, QSize size, const QObject* owner = nullptr);

// A widget showing one image from an address, scaled to cover its area
// (cropped, optionally to a circle). While the image loads it paints the
// placeholder; when there is no address or the image fails, the fallback.
// The request goes with the widget.
class NetworkImage : public QWidget {
    Q_OBJECT

public:
    enum class State { Empty, Loading, Loaded, Failed };
    using Painter = std::function<void(QPainter& painter, const QRectF& area)>;

    explicit NetworkImage(QWidget* parent = nullptr);

    void setUrl(const QString& url);
    QString url() const
    {
        return url_;
    }

    // Defaults: a light grey area while loading, a darker grey one on failure.
    void setPlaceholder(Painter painter);
    void setFallback(Painter painter);
    void setCircular(bool circular);
    // Fit the whole image inside the area (a logo) instead of covering it.
    void setFitInside(bool fit);

    State state() const
    {
        return state_;
    }
    QPixmap pixmap() const
    {
        return pixmap_;
    }

signals:
    void stateChanged(NetworkImage::State state);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void request();
    void setState(State state);

    QString url_;
    QPixmap pixmap_;
    State state_ = State::Empty;
    Painter placeholder_;
    Painter fallback_;
    bool circular_ = false;
    bool fitInside_ = false;
    QPointer<QObject> pending_;
};
