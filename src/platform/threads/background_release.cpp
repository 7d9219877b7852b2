#include "platform/threads/background_release.h"

#include <QThreadPool>

namespace platform {

namespace {

QThreadPool& releasePool()
{
    // One thread, so frees never compete with each other for the cores that
    // draw and read; destroyed at exit after the frees still queued.
    static QThreadPool* pool = [] {
        static QThreadPool one;
        one.setMaxThreadCount(1);
        return &one;
    }();
    return *pool;
}

}  // namespace

void releaseInBackground(std::function<void()> release)
{
    releasePool().start(std::move(release));
}

}  // namespace platform
