#include "services/reports/report_image_loader.h"

#include "logging/log_channels.h"
#include "services/reports/report_pdf_kit.h"

#include "platform/net/http_get.h"
#include "platform/registry/on_demand_module.h"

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
    reader.setAllocationLimit(64); // megabytes
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxPixels || size.height() > kMaxPixels)
        return QImage();
    // Photos are shown small; a smaller copy keeps documents light.
    if (size.width() > 512 || size.height() > 512)
        reader.setScaledSize(size.scaled(512, 512, Qt::KeepAspectRatio));
    return reportpdf::pdfReady(reader.read());
}

QCoro::Task<QImage> ReportImageLoader::_cargarImagenUrl(QString url)
{
    const QUrl address(url.trimmed());
    if (url.trimmed().isEmpty() || !address.isValid() || address.scheme() != QLatin1String("https")
        || address.host().isEmpty())
        co_return QImage();
    platform::HttpGetRequest request;
    request.url = address;
    request.redirects = platform::HttpGetRequest::Redirects::noLessSafe;
    request.maxRedirects = 3;
    request.timeout = std::chrono::milliseconds(kTimeoutMs);
    request.maxBytes = kMaxBytes;
    platform::HttpGetResult reply;
    try {
        reply = co_await platform::httpGet(std::move(request));
    } catch (const platform::ModuleUnavailable& e) {
        qCWarning(lcEmailService).noquote() << "kalvento_network:" << e.detail();
        co_return QImage();
    }
    if (reply.outcome != platform::HttpGetResult::Outcome::completed || reply.failed || reply.status != 200)
        co_return QImage();
    const QByteArray body = reply.body;
    if (body.size() > kMaxBytes)
        co_return QImage();
    co_return decode(body);
}

QImage ReportImageLoader::_cargarImagenAsset()
{
    static const QImage logo = renderAsset(QStringLiteral(":/images/logo_light.svg"), 480);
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
