#pragma once

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QImage>
#include <QString>

// Images of the report documents: stored photos and logos by address, and the
// product logos shipped with the application.
class ReportImageLoader {
public:
    static constexpr qint64 kMaxBytes = 5 * 1024 * 1024;
    static constexpr int kTimeoutMs = 10000;
    static constexpr int kMaxPixels = 4096;

    // One GET of an https address: status 200 within the time and size
    // limits, decoded within the pixel limit; anything else gives no image.
    static QCoro::Task<QImage> _cargarImagenUrl(QString url);
    // Bytes to an image within the pixel limit (a null image when not).
    static QImage decode(const QByteArray& bytes);

    // The product logo for the PDFs (light) and for the e-mail header (dark,
    // as PNG bytes). Null or empty when the asset cannot be read.
    static QImage _cargarImagenAsset();
    static QByteArray darkLogoPng();
};
