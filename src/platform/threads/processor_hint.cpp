#include "platform/threads/processor_hint.h"

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

namespace platform {

#if defined(__linux__)
struct ProcessorHint::Set {
    cpu_set_t cpus;
};
struct ProcessorHint::Applied::Saved {
    cpu_set_t cpus;
};
#else
struct ProcessorHint::Set {};
struct ProcessorHint::Applied::Saved {};
#endif

ProcessorHint::ProcessorHint() = default;
ProcessorHint::~ProcessorHint() = default;
ProcessorHint::ProcessorHint(ProcessorHint&&) noexcept = default;
ProcessorHint& ProcessorHint::operator=(ProcessorHint&&) noexcept = default;

ProcessorHint::Applied::Applied(std::unique_ptr<Saved> saved) : saved_(std::move(saved)) {}
ProcessorHint::Applied::Applied(Applied&&) noexcept = default;

ProcessorHint::Applied::~Applied()
{
#if defined(__linux__)
    if (saved_)
        pthread_setaffinity_np(pthread_self(), sizeof saved_->cpus, &saved_->cpus);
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
    if (sched_getaffinity(0, sizeof set->cpus, &set->cpus) != 0)
        return hint;
    const int current = sched_getcpu();
    if (current < 0 || CPU_COUNT(&set->cpus) < 2 || !CPU_ISSET(current, &set->cpus))
        return hint;
    CPU_CLR(current, &set->cpus);
    hint.set_ = std::move(set);
#endif
    return hint;
}

ProcessorHint::Applied ProcessorHint::apply() const
{
#if defined(__linux__)
    if (!set_)
        return Applied(nullptr);
    auto saved = std::make_unique<Applied::Saved>();
    if (pthread_getaffinity_np(pthread_self(), sizeof saved->cpus, &saved->cpus) != 0)
        return Applied(nullptr);
    if (pthread_setaffinity_np(pthread_self(), sizeof set_->cpus, &set_->cpus) != 0)
        return Applied(nullptr);
    return Applied(std::move(saved));
#else
    return Applied(nullptr);
#endif
}

}  // namespace platform
