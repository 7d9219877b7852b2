#include "platform/store/store_worker.h"

#include <QMetaObject>
#include <QObject>

namespace cloud::detail {

StoreWorker::StoreWorker() : mailbox_(new QObject) {}

StoreWorker::~StoreWorker()
{
    stop({});
    // Outcomes already posted to the mailbox are handed back first; the
    // mailbox goes after them.
    mailbox_->deleteLater();
}

void StoreWorker::post(Job job)
{
    if (inline_) {
        if (stopping_) {
            if (job.refuse)
                job.refuse();
        } else if (job.run) {
            job.run();
        }
        if (job.deliver)
            job.deliver();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            // Nothing reaches a stopped worker: the job is refused at once
            // and its caller hears so on the event loop.
            if (job.refuse)
                job.refuse();
        } else {
            queue_.push_back(std::move(job));
            if (!thread_.joinable())
                thread_ = std::thread([this] { loop(); });
            wake_.notify_one();
            return;
        }
    }
    if (job.deliver)
        QMetaObject::invokeMethod(mailbox_, std::move(job.deliver), Qt::QueuedConnection);
}

void StoreWorker::waitFor(const std::function<void()>& work)
{
    if (inline_) {
        work();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneWake;
    bool done = false;
    Job job;
    job.write = true;  // a caller waiting for it always gets it run
    job.run = [&] {
        work();
        std::lock_guard lock(doneMutex);
        done = true;
        doneWake.notify_one();
    };
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            throw StoreError(QStringLiteral("cancelled"), QStringLiteral("La base de datos se ha cerrado"));
        queue_.push_back(std::move(job));
        if (!thread_.joinable())
            thread_ = std::thread([this] { loop(); });
        wake_.notify_one();
    }
    std::unique_lock lock(doneMutex);
    doneWake.wait(lock, [&] { return done; });
}

void StoreWorker::stop(std::function<void()> last)
{
    {
        std::lock_guard lock(mutex_);
        if (stopped_)
            return;
        stopped_ = true;
        stopping_ = true;
        last_ = std::move(last);
        wake_.notify_one();
    }
    if (thread_.joinable()) {
        thread_.join();
    } else if (last_) {
        last_();  // never started: nothing was opened on a worker
    }
}

void StoreWorker::loop()
{
    for (;;) {
        Job job;
        bool refusing = false;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty())
                break;
            job = std::move(queue_.front());
            queue_.pop_front();
            refusing = stopping_ && !job.write;
        }
        if (refusing) {
            if (job.refuse)
                job.refuse();
        } else if (job.run) {
            job.run();
        }
        if (job.deliver)
            QMetaObject::invokeMethod(mailbox_, std::move(job.deliver), Qt::QueuedConnection);
    }
    if (last_)
        last_();
}

}  // namespace cloud::detail
