#pragma once

#include "support/http_test_peer.h"

#include "platform/map/map_settings.h"
#include "platform/map/web_mercator.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>

// Generated tiles served from the test's own HTTP peer: a checkerboard of two
// colours by tile parity with the tile's number written on it, for a block of
// tiles around a place at a few zooms.
namespace maptest {

inline QColor tileColour(int x, int y)
{
    return (x + y) % 2 ? QColor(0xcc, 0xe5, 0xc8) : QColor(0xd9, 0xe3, 0xf0);
}

inline QByteArray tilePng(int z, int x, int y)
{
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(tileColour(x, y));
    QPainter p(&image);
    p.setPen(QColor(0x9a, 0xa5, 0xb1));
    p.drawRect(0, 0, 255, 255);
    p.drawText(QRect(8, 8, 240, 20), Qt::AlignLeft, QStringLiteral("%1/%2/%3").arg(z).arg(x).arg(y));
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline void serveTiles(testsupport::HttpTestPeer& peer, const platform::GeoPoint& around, std::initializer_list<int> zooms,
                       int reach = 4)
{
    for (int z : zooms) {
        const QPoint t = platform::WebMercator::tileOf(around, z);
        const int n = 1 << z;
        for (int y = std::max(0, t.y() - reach); y <= std::min(n - 1, t.y() + reach); ++y)
            for (int x = std::max(0, t.x() - reach); x <= std::min(n - 1, t.x() + reach); ++x) {
                testsupport::HttpTestPeer::Route route;
                route.body = tilePng(z, x, y);
                route.contentType = "image/png";
                peer.setRoute(QStringLiteral("/%1/%2/%3.png").arg(z).arg(x).arg(y), route);
            }
    }
}

inline void useTilesOf(const testsupport::HttpTestPeer& peer)
{
    platform::MapSettings s;
    s.tileServer = QUrl(peer.url(QString()));
    s.userAgent = QStringLiteral("com.kalvento.test");
    s.attribution = QStringLiteral("© OpenStreetMap contributors");
    platform::MapSettings::setCurrent(s);
}

}  // namespace maptest
