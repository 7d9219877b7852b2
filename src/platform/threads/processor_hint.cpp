/*
 * Computes a processor set without the one the caller runs on and moves threads onto it with the
 * Linux affinity calls. awayFromCaller fills the set on the creating thread; place uses it from
 * outside and apply from inside the new thread, and neither changes it. The guard from apply puts
 * the creator's full set back when it goes. On other platforms hints stay empty and the calls do
 * nothing.
 */
#include "platform/threads/processor_hint.h"

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

namespace platform {

#if defined(__linux__)
struct ProcessorHint::Set {
    cpu_set_t away;
    cpu_set_t all;  // the creator's, which the thread started with
};
struct ProcessorHint::Applied::Saved {
    cpu_set_t cpus;
};
#else
struct ProcessorHint::Set {};
struct ProcessorHint::Applied::Saved {};
#endif

// Defined here, where Set is complete: unique_ptr cannot delete a type the header only declares.
ProcessorHint::ProcessorHint() = default;
ProcessorHint::~ProcessorHint() = default;
ProcessorHint::ProcessorHint(ProcessorHint&&) noexcept = default;
ProcessorHint& ProcessorHint::operator=(ProcessorHint&&) noexcept = default;

ProcessorHint::Applied::Applied(std::unique_ptr<Saved> saved) : saved_(std::move(saved)) {}
ProcessorHint::Applied::Applied(Applied&&) noexcept = default;

ProcessorHint::Applied::~Applied()
{
#if defined(__linux__)
    // A moved-from guard holds nothing, so the set is restored once. It acts on the current
    // thread, so the guard must end on the thread that called apply.
    if (saved_)
        pthread_setaffinity_np(pthread_self(), sizeof saved_->cpus, &saved_->cpus);
#endif
}

void ProcessorHint::place(std::thread& started) const
{
#if defined(__linux__)
    if (set_ && started.joinable())
        pthread_setaffinity_np(started.native_handle(), sizeof set_->away, &set_->away);
#else
    (void)started;
#endif
}

void ProcessorHint::release(std::thread& started)
{
#if defined(__linux__)
    cpu_set_t mine;
    if (started.joinable() && sched_getaffinity(0, sizeof mine, &mine) == 0)
        pthread_setaffinity_np(started.native_handle(), sizeof mine, &mine);
#else
    (void)started;
#endif
}

bool ProcessorHint::isEmpty() const
{
    return !set_;
}

ProcessorHint ProcessorHint::awayFromCaller()
{
    ProcessorHint hint;
#if defined(__linux__)
    auto set = std::make_unique<Set>();
    if (sched_getaffinity(0, sizeof set->all, &set->all) != 0)
        return hint;
    const int current = sched_getcpu();
    // With processors 0 to 3 allowed and the caller on 2, away becomes 0, 1 and 3; with only one
    // allowed, it would become empty.
    if (current < 0 || CPU_COUNT(&set->all) < 2 || !CPU_ISSET(current, &set->all))
        return hint;
    set->away = set->all;
    CPU_CLR(current, &set->away);
    hint.set_ = std::move(set);
#endif
    return hint;
}

ProcessorHint::Applied ProcessorHint::apply() const
{
#if defined(__linux__)
    if (!set_)
        return Applied(nullptr);
    // Restored to the creator's processors, which the thread started with:
    // placed by its creator, it no longer has them now.
    auto saved = std::make_unique<Applied::Saved>();
    saved->cpus = set_->all;
    if (pthread_setaffinity_np(pthread_self(), sizeof set_->away, &set_->away) != 0)
        return Applied(nullptr);
    return Applied(std::move(saved));
#else
    return Applied(nullptr);
#endif
}

}  // namespace platform
