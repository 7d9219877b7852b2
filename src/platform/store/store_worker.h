#pragma once

#include "platform/store/store_error.h"
#include "platform/threads/processor_hint.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

class QObject;

namespace cloud::detail {

// Runs the jobs of one database connection one after another on a thread of
// its own, so that a long query or a large commit never holds up the event
// loop of the thread that owns the store. Each job's outcome is handed back
// on that owner thread's event loop, in the order the jobs ran.
//
// A hop to the thread and back costs two thread wake-ups and an event of the
// loop, far more than a small query: the thread looks for the next job for a
// moment before it sleeps, and an owner that posted a job to an idle thread
// may wait for it a moment (takeIfDoneSoon) and take its outcome at once,
// when nothing ran before it that was not handed back yet.
class StoreWorker {
public:
    struct Job {
        // A write still queued when the worker stops is carried out (its
        // caller may already count on it); a queued read is refused.
        bool write = false;
        std::function<void()> run;  // on the worker
        std::function<void()> refuse;  // on the worker, instead of run, when stopping
        std::function<void()> deliver;  // on the owner thread's event loop; may be empty
        // Touches nothing the owner borrows (borrow()): the owner may borrow
        // while it runs, and work of its own then goes on beside it.
        bool aside = false;
        std::uint64_t serial = 0;
    };

    // How long the thread looks for a next job before it sleeps; how long
    // an owner may wait for the outcome of a job it just posted, looking
    // for it the first moments and sleeping until it comes after that (a
    // core taken by a waiter that only looks is a core the thread may need
    // on a busy machine).
    static constexpr std::chrono::microseconds kThreadLinger{100};
    static constexpr std::chrono::microseconds kOwnerLook{200};
    static constexpr std::chrono::microseconds kOwnerWait{2000};

    // The owner is the calling thread.
    StoreWorker();
    ~StoreWorker();
    StoreWorker(const StoreWorker&) = delete;
    StoreWorker& operator=(const StoreWorker&) = delete;

    // Inline: every job runs at once on the calling thread and is handed
    // back before post() returns, as a store without a thread of its own
    // would. Chosen before the first job.
    void setInline(bool runInline)
    {
        inline_ = runInline;
    }
    bool runsInline() const
    {
        return inline_;
    }

    // Returns the job's serial when it was queued for the thread and found
    // the thread with nothing else to do (worth waiting for), else 0.
    std::uint64_t post(Job job);

    // On the owner thread: when nothing is queued or running (work aside
    // apart), holds the thread off and lets the caller use what the thread
    // owns (a small job costs less done here than the two wake-ups of a hop
    // to the thread and back). Every job posted before has run, so the order
    // holds. False when the thread has work or the worker runs inline or
    // stops.
    bool borrow();
    // Ends a borrow; `outcome`, when given, is handed back after every
    // outcome before it, on a later turn of the owner's event loop.
    void giveBack(std::optional<Job> outcome);
    // Whether the owner thread holds the worker's things now (only the
    // owner thread asks).
    bool borrowed() const
    {
        return borrowed_;
    }

    // On the owner thread, for the job `serial` just posted: waits up to
    // `limit` for it to run and, when its outcome is the next to hand back,
    // takes it out of the hand-back order (the caller runs its deliver now).
    bool takeIfDoneSoon(std::uint64_t serial, std::chrono::microseconds limit, Job& out);
    // The same wait, the outcome left in the hand-back order: when the owner
    // is handing outcomes back now, it goes out with them, on this turn.
    // True when the job has run.
    bool awaitDoneSoon(std::uint64_t serial, std::chrono::microseconds limit);

    // Runs fn on the worker after the jobs queued before it and waits for it
    // (the synchronous forms of the store). Rethrows what fn throws.
    template <class Fn> auto runAndWait(Fn fn) -> decltype(fn());

    // Takes no more jobs: carries out the queued writes, refuses the queued
    // reads, runs `last` on the worker (closing the connection there) and
    // joins the thread. Outcomes not yet handed back still arrive on the
    // owner's event loop afterwards. Idempotent.
    void stop(std::function<void()> last);

private:
    // The outcomes waiting to be handed back, shared with the events that
    // hand them back (which may come after the worker is gone).
    struct HandBack {
        std::mutex mutex;
        std::deque<Job> done;
        bool wakePosted = false;  // an event to hand them back is on its way
        bool ownerWaiting = false;  // the owner waits in takeIfDoneSoon
        std::condition_variable ownerWake;
        QObject* mailbox = nullptr;  // lives on the owner thread
    };
    static void handBackAll(const std::shared_ptr<HandBack>& back);
    // Under back->mutex.
    static void postWake(const std::shared_ptr<HandBack>& back);
    void handBack(Job job);

    void loop(const platform::ProcessorHint& firstJobAway);
    // Waits up to `limit` for the job `serial` to run, as the owner; returns
    // with back_->mutex held by `lock` and the owner no longer waiting.
    bool waitRan(std::uint64_t serial, std::chrono::microseconds limit, std::unique_lock<std::mutex>& lock);
    void waitFor(const std::function<void()>& work);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    bool stopping_ = false;
    bool stopped_ = false;
    bool inline_ = false;
    bool busy_ = false;  // a job runs, here or on the thread (under mutex_)
    bool borrowed_ = false;  // the owner thread runs one (under mutex_)
    std::size_t queuedAside_ = 0;  // the jobs of queue_ that are aside (under mutex_)
    bool asideRunning_ = false;  // the thread runs work aside (under mutex_)
    std::uint64_t nextSerial_ = 0;  // under mutex_
    std::atomic<std::uint64_t> posted_{0};  // the last serial queued
    std::atomic<std::uint64_t> finished_{0};  // the last serial run or refused
    std::function<void()> last_;
    std::thread thread_;
    std::shared_ptr<HandBack> back_;
};

template <class Fn> auto StoreWorker::runAndWait(Fn fn) -> decltype(fn())
{
    using T = decltype(fn());
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        waitFor([&] {
            try {
                fn();
            } catch (...) {
                error = std::current_exception();
            }
        });
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> result;
        waitFor([&] {
            try {
                result.emplace(fn());
            } catch (...) {
                error = std::current_exception();
            }
        });
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

// Thrown by work tried on the owner thread that must run on the worker's
// thread instead (it would take too long there, or must wait).
struct RunOnThread {};

// co_await JobAwaiter<T>(...) runs a job on the worker and resumes the
// awaiting coroutine on the owner's event loop with its result or error.
// `onOwner` sees a successful result on the owner thread first (the store
// announces its changes there before the writer goes on). Copies share one
// job: GCC 12 may copy an awaiter it is handed by reference.
template <class T> class JobAwaiter {
    struct Slot {
        StoreWorker* worker = nullptr;
        bool write = false;
        bool mayRunHere = false;
        std::chrono::microseconds waitHere{0};
        bool posted = false;
        std::function<T()> work;
        std::function<void(T&)> onOwner;
        std::optional<T> value;
        std::exception_ptr error;
        std::coroutine_handle<> waiter;  // owner thread only
    };

public:
    JobAwaiter(StoreWorker& worker, bool write, std::function<T()> work, std::function<void(T&)> onOwner = {})
        : slot_(std::make_shared<Slot>())
    {
        slot_->worker = &worker;
        slot_->write = write;
        slot_->work = std::move(work);
        slot_->onOwner = std::move(onOwner);
    }

    // The job may run on the owner thread when the worker's thread is idle
    // (StoreWorker::borrow); the work throws RunOnThread when it must not
    // finish there, and then runs on the thread as any other job.
    JobAwaiter& mayRunHere(bool may = true)
    {
        slot_->mayRunHere = may;
        return *this;
    }

    // The job runs on the thread and the owner, when it found the thread
    // idle, waits up to `limit` for it: a short job's outcome is then handed
    // back with those the owner is handing back now, as a run here would
    // be, and a long one costs the owner the wait, not work thrown away.
    JobAwaiter& waitHere(std::chrono::microseconds limit)
    {
        slot_->waitHere = limit;
        return *this;
    }

    // A worker that runs inline answers here, without suspending.
    bool await_ready()
    {
        if (!slot_->worker->runsInline())
            return false;
        try {
            slot_->value.emplace(slot_->work());
        } catch (...) {
            slot_->error = std::current_exception();
        }
        if (!slot_->error && slot_->onOwner)
            slot_->onOwner(*slot_->value);
        return true;
    }

    bool await_suspend(std::coroutine_handle<> waiter)
    {
        std::shared_ptr<Slot> slot = slot_;
        if (slot->posted) {
            slot->waiter = waiter;
            return true;
        }
        slot->posted = true;
        StoreWorker::Job job;
        job.write = slot->write;
        job.deliver = [slot] {
            if (!slot->error && slot->onOwner)
                slot->onOwner(*slot->value);
            if (auto h = std::exchange(slot->waiter, {}))
                h.resume();
        };
        // The outcome always comes back on a later turn of the event loop:
        // callers rely on an operation they start being still on its way
        // when the call that started it returns.
        if (slot->mayRunHere && slot->worker->borrow()) {
            bool onThread = false;
            try {
                slot->value.emplace(slot->work());
            } catch (const RunOnThread&) {
                onThread = true;
            } catch (...) {
                slot->error = std::current_exception();
            }
            if (!onThread) {
                slot->waiter = waiter;
                slot->worker->giveBack(std::move(job));
                return true;
            }
            slot->value.reset();
            slot->worker->giveBack(std::nullopt);
        }
        // What only the thread needs is made only for it.
        job.run = [slot] {
            try {
                slot->value.emplace(slot->work());
            } catch (...) {
                slot->error = std::current_exception();
            }
        };
        job.refuse = [slot] {
            slot->error = std::make_exception_ptr(
                StoreError(QStringLiteral("cancelled"), QStringLiteral("La base de datos se ha cerrado")));
        };
        const std::uint64_t serial = slot->worker->post(std::move(job));
        slot->waiter = waiter;
        if (serial && slot->waitHere.count() > 0)
            slot->worker->awaitDoneSoon(serial, slot->waitHere);
        return true;
    }

    T await_resume()
    {
        if (slot_->error)
            std::rethrow_exception(slot_->error);
        return std::move(*slot_->value);
    }

private:
    std::shared_ptr<Slot> slot_;
};

}  // namespace cloud::detail
