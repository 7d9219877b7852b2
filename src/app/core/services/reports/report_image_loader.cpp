#include "services/reports/report_image_loader.h"

#include "logging/log_channels.h"
#include "services/images/image_resolver.h"
#include "services/reports/report_pdf_kit.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QUrl>

namespace {

QImage renderAsset(const QString& path, int width)
{
    QImageReader reader(path);
    const QSize natural = reader.size();
    if (natural.isValid() && natural.width() > 0)
        reader.setScaledSize(QSize(width, natural.height() * width / natural.width()));
    return reportpdf::pdfReady(reader.read());
}

}  // namespace

QImage ReportImageLoader::decode(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(64);  // megabytes
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxPixels || size.height() > kMaxPixels)
        return QImage();
    // Photos are shown small; a smaller copy keeps documents light.
    if (size.width() > kDocumentPixels || size.height() > kDocumentPixels)
        reader.setScaledSize(size.scaled(kDocumentPixels, kDocumentPixels, Qt::KeepAspectRatio));
    return reportpdf::pdfReady(reader.read());
}

QCoro::Task<QImage> ReportImageLoader::_cargarImagenUrl(QString url)
{
    // Photos are shown small; a smaller copy keeps documents light.
    const QImage image = co_await ImageResolver::load(url, QSize(kDocumentPixels, kDocumentPixels));
    if (image.isNull())
        co_return QImage();
    const QImage fitted =
        image.width() > kDocumentPixels || image.height() > kDocumentPixels
            ? image.scaled(kDocumentPixels, kDocumentPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            : image;
    co_return reportpdf::pdfReady(fitted);
}

QImage ReportImageLoader::_cargarImagenAsset()
{
    // Documents draw it from its vector file; the pixels stand for it where
    // that cannot be read, laid on white as every document draws it (an
    // opaque image is embedded without an alpha mask).
    static const QImage logo = [] {
        const QString file = QStringLiteral(":/images/logo_light.svg");
        const QImage drawn = renderAsset(file, 480);
        if (drawn.isNull())
            return drawn;
        QImage onWhite(drawn.size(), QImage::Format_RGB32);
        onWhite.fill(Qt::white);
        QPainter p(&onWhite);
        p.drawImage(0, 0, drawn);
        p.end();
        return reportpdf::withVectorSource(onWhite, file);
    }();
    return logo;
}

QByteArray ReportImageLoader::darkLogoPng()
{
    const QImage logo = renderAsset(QStringLiteral(":/images/logo_dark.svg"), 320);
    if (logo.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    logo.save(&buffer, "PNG");
    return bytes;
}
