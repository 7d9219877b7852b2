#include "services/reports/report_image_loader.h"

#include "logging/log_channels.h"
#include "services/reports/report_pdf_kit.h"

#include <qcoro/qcoronetworkreply.h>

#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <memory>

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
    static QNetworkAccessManager* manager = nullptr;
    if (!manager)
        manager = new QNetworkAccessManager();
    QNetworkRequest request(address);
    request.setTransferTimeout(kTimeoutMs);
    request.setMaximumRedirectsAllowed(3);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QPointer<QNetworkReply> reply = manager->get(request);
    QByteArray body;
    auto tooLarge = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, tooLarge](qint64 received, qint64 total) {
        if (received > kMaxBytes || total > kMaxBytes) {
            *tooLarge = true;
            reply->abort();
        }
    });
    co_await qCoro(reply.data()).waitForFinished(std::chrono::milliseconds(kTimeoutMs + 1000));
    if (!reply)
        co_return QImage();
    reply->deleteLater();
    if (!reply->isFinished()) {
        reply->abort();
        co_return QImage();
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (*tooLarge || reply->error() != QNetworkReply::NoError || status != 200 || !reply->isFinished())
        co_return QImage();
    body = reply->readAll();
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
