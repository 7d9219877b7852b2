#pragma once

#include <qcoro/qcorotask.h>

#include <QImage>
#include <QSize>
#include <QString>

// Stored photos and logos as images, whatever address they were stored
// under: a file of the program's storage (as the storage hands it out, with
// its "?v=N" version suffix, or without one) or an https address. Screens,
// PDFs and mail all get them here, through the registered image cache and
// its limits on bytes, pixels and time; nothing else opens a stored address.
class ImageResolver {
public:
    // The address to ask the image cache for: the stored one, trimmed;
    // empty when nothing is stored.
    static QString address(const QString& stored);

    // The image decoded to cover `size` (whole when empty); a null image when
    // nothing is stored, no cache is registered, or the cache refuses or
    // cannot load it.
    static QCoro::Task<QImage> load(QString stored, QSize size = {});
};
