#include "platform/threads/background_release.h"

#include <QThreadPool>

#include <utility>

namespace platform {

namespace {

thread_local bool t_releasing = false;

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
    releasePool().start([release = std::move(release)]() mutable {
        t_releasing = true;
        release();
        release = {};
        t_releasing = false;
    });
}

bool onReleaseThread()
{
    return t_releasing;
}

}  // namespace platform
