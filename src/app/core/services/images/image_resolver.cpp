#include "services/images/image_resolver.h"

#include "platform/image_cache/image_cache.h"

#include <qcoro/qcorosignal.h>

#include <QDebug>

#include <memory>

QString ImageResolver::address(const QString& stored)
{
    return stored.trimmed();
}

QCoro::Task<QImage> ImageResolver::load(QString stored, QSize size)
{
    const QString url = address(stored);
    platform::ImageCache* cache = platform::ImageCache::find();
    if (url.isEmpty() || !cache)
        co_return QImage();
    // The handle is ours; a failure answers as a null image on the same
    // signal, so one wait covers both outcomes.
    std::unique_ptr<platform::ImageLoad> load(cache->load(url, size, platform::ImageKind::Photo, nullptr));
    platform::ImageLoad* handle = load.get();
    QObject::connect(handle, &platform::ImageLoad::failed, handle, [handle](const platform::ImageFailure& failure) {
        qInfo().noquote() << "Imagen no disponible:" << failure.code;
        emit handle->finished(QImage());
    });
    const QImage image = co_await qCoro(handle, &platform::ImageLoad::finished);
    co_return image;
}
