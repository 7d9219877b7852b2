/*
 * Keeps one process-wide list of notices behind a mutex; post() appends and then queues posted()
 * on the instance's thread, where a receiver can call take().
 */
#include "platform/notices/repair_notices.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutex>

namespace platform {

namespace {

QMutex& noticesMutex()
{
    static QMutex mutex;
    return mutex;
}

QList<RepairNotice>& waiting()
{
    static QList<RepairNotice> list;
    return list;
}

}  // namespace

RepairNotices& RepairNotices::instance()
{
    // Built once, even when several threads ask together, and never deleted.
    static RepairNotices* notices = [] {
        auto* n = new RepairNotices;
        // Lives on the main thread whoever asks first, so its signal reaches
        // the screens on the event loop.
        if (QCoreApplication* app = QCoreApplication::instance())
            n->moveToThread(app->thread());
        return n;
    }();
    return *notices;
}

void RepairNotices::post(RepairNotice notice)
{
    {
        QMutexLocker lock(&noticesMutex());
        waiting().append(std::move(notice));
    }
    RepairNotices* self = &instance();
    QMetaObject::invokeMethod(
        self, [self] { emit self->posted(); }, Qt::QueuedConnection);
}

QList<RepairNotice> RepairNotices::take()
{
    QMutexLocker lock(&noticesMutex());
    // Swapping under the lock gives each notice to one caller. After two quick posts the first
    // take() may return both and the second an empty list.
    return std::exchange(waiting(), {});
}

bool RepairNotices::pending()
{
    QMutexLocker lock(&noticesMutex());
    return !waiting().isEmpty();
}

}  // namespace platform
