#include "platform/store/store_worker.h"

#include <QMetaObject>

#include <QObject>
#include <algorithm>
#include <optional>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace cloud::detail {

namespace {

// One step of a busy wait: lets the other hyperthread of the core run.
inline void pause()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

}  // namespace

StoreWorker::StoreWorker() : back_(std::make_shared<HandBack>())
{
    back_->mailbox = new QObject;
}

StoreWorker::~StoreWorker()
{
    stop({});
    // Outcomes already on their way to the mailbox are handed back first;
    // the mailbox goes after them.
    back_->mailbox->deleteLater();
}

void StoreWorker::postWake(const std::shared_ptr<HandBack>& back)
{
    back->wakePosted = true;
    QMetaObject::invokeMethod(
        back->mailbox, [back] { handBackAll(back); }, Qt::QueuedConnection);
}

// One outcome at a time, each taken from the queue only when its turn
// comes: a coroutine resumed by one outcome that waits for a new job finds
// the earlier outcomes still queued, and its own is handed back after them.
void StoreWorker::handBackAll(const std::shared_ptr<HandBack>& back)
{
    for (;;) {
        Job job;
        {
            std::lock_guard lock(back->mutex);
            if (back->done.empty()) {
                back->wakePosted = false;
                return;
            }
            job = std::move(back->done.front());
            back->done.pop_front();
            // A delivery may wait in a nested event loop (a modal dialog, a
            // test's run()): outcomes queued or arriving meanwhile must still
            // reach that loop, in their order.
            if (back->done.empty())
                back->wakePosted = false;
            else
                postWake(back);
        }
        if (job.deliver)
            job.deliver();
    }
}

void StoreWorker::handBack(Job job)
{
    const std::uint64_t serial = job.serial;
    std::lock_guard lock(back_->mutex);
    back_->done.push_back(std::move(job));
    if (serial)
        finished_.store(serial, std::memory_order_release);
    // An owner waiting for it takes it, or posts the event itself when it
    // stops waiting.
    if (back_->ownerWaiting)
        back_->ownerWake.notify_one();
    else if (!back_->wakePosted)
        postWake(back_);
}

std::uint64_t StoreWorker::post(Job job)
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
        return 0;
    }
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            // Work aside leaves the thread free to the owner, not idle: a job
            // posted now waits for it, and is not worth waiting for here.
            const bool idle = !busy_ && !asideRunning_ && queue_.empty();
            job.serial = ++nextSerial_;
            const std::uint64_t serial = job.serial;
            queuedAside_ += job.aside ? 1 : 0;
            queue_.push_back(std::move(job));
            posted_.store(serial, std::memory_order_release);
            if (!thread_.joinable()) {
                auto away = std::make_shared<const platform::ProcessorHint>(platform::ProcessorHint::awayFromCaller());
                thread_ = std::thread([this, away] { loop(*away); });
                // Placed under the lock, which the thread needs to take its
                // first job: placing it cannot come after the job's end.
                away->place(thread_);
            }
            wake_.notify_one();
            return idle ? serial : 0;
        }
        // Nothing reaches a stopped worker: the job is refused at once
        // and its caller hears so on the event loop.
        if (job.refuse)
            job.refuse();
    }
    job.serial = 0;
    handBack(std::move(job));
    return 0;
}

bool StoreWorker::borrow()
{
    if (inline_)
        return false;
    std::lock_guard lock(mutex_);
    if (stopping_ || busy_ || queue_.size() != queuedAside_)
        return false;
    busy_ = true;
    borrowed_ = true;
    return true;
}

void StoreWorker::giveBack(std::optional<Job> outcome)
{
    // Handed back before the thread may run anything else, so that it
    // keeps its place among the outcomes.
    if (outcome) {
        outcome->serial = 0;
        handBack(std::move(*outcome));
    }
    std::lock_guard lock(mutex_);
    busy_ = false;
    borrowed_ = false;
    if (!queue_.empty())
        wake_.notify_one();
}

bool StoreWorker::waitRan(std::uint64_t serial, std::chrono::microseconds limit, std::unique_lock<std::mutex>& lock)
{
    const auto start = std::chrono::steady_clock::now();
    lock = std::unique_lock(back_->mutex);
    back_->ownerWaiting = true;
    lock.unlock();
    const auto ran = [&] { return finished_.load(std::memory_order_acquire) >= serial; };
    for (int spins = 0; !ran(); ++spins) {
        pause();
        if ((spins & 15) == 15) {
            if (std::chrono::steady_clock::now() >= start + std::min(limit, kOwnerLook))
                break;
            std::this_thread::yield();
        }
    }
    lock.lock();
    if (!ran())
        back_->ownerWake.wait_until(lock, start + limit, ran);
    back_->ownerWaiting = false;
    return ran();
}

bool StoreWorker::awaitDoneSoon(std::uint64_t serial, std::chrono::microseconds limit)
{
    std::unique_lock<std::mutex> lock;
    const bool ran = waitRan(serial, limit, lock);
    // Outcomes that came while the owner waited were not announced.
    if (!back_->done.empty() && !back_->wakePosted)
        postWake(back_);
    return ran;
}

bool StoreWorker::takeIfDoneSoon(std::uint64_t serial, std::chrono::microseconds limit, Job& out)
{
    std::unique_lock<std::mutex> lock;
    waitRan(serial, limit, lock);
    if (!back_->done.empty() && back_->done.front().serial == serial) {
        out = std::move(back_->done.front());
        back_->done.pop_front();
        if (!back_->done.empty() && !back_->wakePosted)
            postWake(back_);
        return true;
    }
    if (!back_->done.empty() && !back_->wakePosted)
        postWake(back_);
    return false;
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
        job.serial = ++nextSerial_;
        posted_.store(job.serial, std::memory_order_release);
        queue_.push_back(std::move(job));
        // The caller waits: nothing to go on with beside the thread.
        if (!thread_.joinable())
            thread_ = std::thread([this] { loop(platform::ProcessorHint()); });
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

void StoreWorker::loop(const platform::ProcessorHint& firstJobAway)
{
    // The first job (a store's opening, at start) is work its poster goes
    // on beside: it starts off the poster's processor rather than wait
    // there for the poster to yield it.
    std::optional<platform::ProcessorHint::Applied> away(firstJobAway.apply());
    std::uint64_t seen = 0;
    for (;;) {
        // A job that follows soon after the last one finds the thread awake.
        const auto until = std::chrono::steady_clock::now() + kThreadLinger;
        for (int spins = 0; posted_.load(std::memory_order_acquire) == seen; ++spins) {
            pause();
            if ((spins & 15) == 15) {
                if (std::chrono::steady_clock::now() >= until)
                    break;
                std::this_thread::yield();
            }
        }
        Job job;
        bool refusing = false;
        bool aside = false;
        {
            std::unique_lock lock(mutex_);
            // Work aside may start while the owner borrows; nothing else.
            wake_.wait(lock, [this] { return stopping_ || (!queue_.empty() && (!borrowed_ || queue_.front().aside)); });
            if (queue_.empty())
                break;
            job = std::move(queue_.front());
            queue_.pop_front();
            refusing = stopping_ && !job.write;
            aside = job.aside;
            if (aside) {
                --queuedAside_;
                asideRunning_ = true;
            } else {
                busy_ = true;
            }
            seen = job.serial;
        }
        if (refusing) {
            if (job.refuse)
                job.refuse();
        } else if (job.run) {
            job.run();
        }
        away.reset();
        // Handed back before the owner may borrow the thread's things, so
        // that a job it runs itself next is handed back after this one. A
        // job waited for with runAndWait has told its caller already.
        if (job.deliver)
            handBack(std::move(job));
        else
            finished_.store(job.serial, std::memory_order_release);
        {
            std::lock_guard lock(mutex_);
            (aside ? asideRunning_ : busy_) = false;
        }
    }
    if (last_)
        last_();
}

}  // namespace cloud::detail
