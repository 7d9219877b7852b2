#pragma once

#include <memory>

namespace platform {

// Where a thread about to be started should begin: on any processor the
// program may use except the one its creator runs on now. On Linux a new
// thread is often placed on its creator's processor and shares it for
// milliseconds, even with others idle; for a thread started to work beside
// its creator during start-up, that turns the work done "beside" into work
// done in turns.
//
// Taken on the creating thread, applied first thing on the new one, for as
// long as the returned guard lives; afterwards the thread may run anywhere
// again. Without a choice of processors (one processor, or a platform that
// does not tell) it does nothing.
class ProcessorHint {
public:
    // The processors available now, less the caller's.
    static ProcessorHint awayFromCaller();

    ProcessorHint();
    ~ProcessorHint();
    ProcessorHint(ProcessorHint&&) noexcept;
    ProcessorHint& operator=(ProcessorHint&&) noexcept;

    // Restores the thread's processors when it goes.
    class Applied {
    public:
        Applied(Applied&&) noexcept;
        ~Applied();

    private:
        friend class ProcessorHint;
        struct Saved;
        explicit Applied(std::unique_ptr<Saved> saved);
        std::unique_ptr<Saved> saved_;
    };

    // On the new thread: keeps it off the creator's processor.
    [[nodiscard]] Applied apply() const;

    bool isEmpty() const;

private:
    struct Set;
    std::unique_ptr<Set> set_;
};

}  // namespace platform
