#pragma once

#include <memory>
#include <thread>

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

    // On the creator, right after starting the thread: moves it off the
    // creator's processor before it first runs. The system queues a new
    // thread on its creator's processor, which the creator keeps busy; a
    // hint applied only by the thread itself waited there for its first
    // turn, the very wait it is for (milliseconds on a busy machine). The
    // thread must not end before this (one that waits for a word from its
    // creator, or for work): the system would take an ended thread's place
    // for the caller's.
    void place(std::thread& started) const;

    // On the creator, about to wait for the thread: the creator's processor
    // goes idle, and the thread may take it (it may run wherever its creator
    // may). For a thread that has ended already it changes nothing: the
    // creator's processors are set to themselves.
    static void release(std::thread& started);

    bool isEmpty() const;

private:
    struct Set;
    std::unique_ptr<Set> set_;
};

}  // namespace platform
