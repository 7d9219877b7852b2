#pragma once

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QImage>
#include <QString>

// Images of the report documents: stored photos and logos by address, and the
// product logos shipped with the application.
class ReportImageLoader {
public:
    static constexpr int kMaxPixels = 4096;
    // The largest side of a photo or logo in a document.
    static constexpr int kDocumentPixels = 512;

    // A stored photo or logo (any address the image resolver takes) for a
    // document: within the cache's limits, at most kDocumentPixels a side;
    // anything else gives no image.
    static QCoro::Task<QImage> _cargarImagenUrl(QString url);
    // Bytes to an image within the pixel limit (a null image when not).
    static QImage decode(const QByteArray& bytes);

    // The product logo for the PDFs (light, naming its vector file, which the
    // documents draw) and for the e-mail header (dark, as PNG bytes). Null or
    // empty when the asset cannot be read.
    static QImage _cargarImagenAsset();
    static QByteArray darkLogoPng();
};
