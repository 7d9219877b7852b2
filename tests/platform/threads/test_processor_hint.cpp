/*
 * Checks on the real Linux scheduler that a hint taken on one thread keeps another thread off the
 * processor the first one was on. Affinity masks read with sched_getaffinity are the evidence:
 * each test records the creator's mask first, has a worker read its own mask at set moments, and
 * compares the two. The first test lets the worker apply the hint to itself through a scoped
 * guard; the second has the creator place and release the worker from outside, with promises
 * fixing the order. Both skip when fewer than two processors are allowed.
 */
#include "platform/threads/processor_hint.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <future>
#include <thread>

namespace {

// Pid 0 means the calling thread, so the answer depends on which thread runs this; the worker must
// call it itself to report its own mask.
cpu_set_t allowed()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    return set;
}

}  // namespace

TEST(ProcessorHint, KeepsTheNewThreadOffTheCreatorsProcessorWhileAppliedThenFreesIt)
{
    const cpu_set_t before = allowed();
    if (CPU_COUNT(&before) < 2)
        GTEST_SKIP() << "one processor: there is no other to go to";

    // Pinned to one processor, the creator's is known for sure.
    int creator = 0;
    // The lowest allowed processor need not be 0: with {2, 3} allowed this stops at 2. The count
    // check above guarantees that it ends.
    while (!CPU_ISSET(creator, &before))
        ++creator;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(creator, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const platform::ProcessorHint hint = platform::ProcessorHint::awayFromCaller();
    // The full mask must be back before the worker is created, since a new thread inherits its
    // creator's mask.
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    // The creator had no other processor then: nothing to hint.
    EXPECT_TRUE(hint.isEmpty());

    const int here = sched_getcpu();
    const platform::ProcessorHint away = platform::ProcessorHint::awayFromCaller();
    ASSERT_FALSE(away.isEmpty());

    bool offWhileApplied = false;
    bool allowedWhileApplied = true;
    bool restored = false;
    std::thread worker([&] {
        {
            const platform::ProcessorHint::Applied applied = away.apply();
            const cpu_set_t during = allowed();
            offWhileApplied = !CPU_ISSET(here, &during) && sched_getcpu() != here;
            for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
                allowedWhileApplied = allowedWhileApplied && (!CPU_ISSET(cpu, &during) || CPU_ISSET(cpu, &before));
        }
        // Read after the inner block, when the guard's destructor has run.
        const cpu_set_t after = allowed();
        restored = CPU_EQUAL(&after, &before);
    });
    worker.join();
    EXPECT_TRUE(offWhileApplied);
    EXPECT_TRUE(allowedWhileApplied) << "only processors the program may use";
    EXPECT_TRUE(restored) << "back to every processor once the guard is gone";
}

// Placed by its creator, the new thread is kept off one processor, the
// creator's, without doing anything itself; applied there too, it is freed to all of the creator's
// processors when the guard goes, not to the placed ones; released, it may
// run wherever its creator may.
TEST(ProcessorHint, PlacedByTheCreatorTheThreadStartsOffItsProcessorAndIsFreedToAllOfThem)
{
    const cpu_set_t before = allowed();
    if (CPU_COUNT(&before) < 2)
        GTEST_SKIP() << "one processor: there is no other to go to";
    const platform::ProcessorHint away = platform::ProcessorHint::awayFromCaller();
    ASSERT_FALSE(away.isEmpty());

    std::promise<void> placed;
    std::promise<cpu_set_t> seenPlaced;
    std::promise<void> released;
    std::promise<cpu_set_t> seenReleased;
    std::promise<void> applyNow;
    cpu_set_t afterGuard;
    CPU_ZERO(&afterGuard);
    // The futures are taken before the worker starts and moved into it.
    std::thread worker([&, placedSeen = placed.get_future(), releasedSeen = released.get_future(),
                        applySeen = applyNow.get_future()]() mutable {
        placedSeen.wait();
        seenPlaced.set_value(allowed());
        releasedSeen.wait();
        seenReleased.set_value(allowed());
        applySeen.wait();
        {
            const platform::ProcessorHint::Applied applied = away.apply();
        }
        afterGuard = allowed();
    });
    // Placing comes before the signal, so the worker cannot read its mask too early.
    away.place(worker);
    placed.set_value();
    const cpu_set_t whilePlaced = seenPlaced.get_future().get();
    cpu_set_t placedWithin;
    // The intersection equals the placed mask only if that mask has nothing outside the creator's.
    CPU_AND(&placedWithin, &whilePlaced, &before);
    EXPECT_TRUE(CPU_EQUAL(&placedWithin, &whilePlaced)) << "only processors the program may use";
    EXPECT_EQ(CPU_COUNT(&whilePlaced), CPU_COUNT(&before) - 1);

    platform::ProcessorHint::release(worker);
    released.set_value();
    const cpu_set_t whileReleased = seenReleased.get_future().get();
    EXPECT_TRUE(CPU_EQUAL(&whileReleased, &before)) << "wherever its creator may run";

    // Placed again so that the guard starts from a narrowed mask, which it must not restore.
    away.place(worker);
    applyNow.set_value();
    // Joining also makes the worker's write to afterGuard visible here.
    worker.join();
    EXPECT_TRUE(CPU_EQUAL(&afterGuard, &before)) << "all of the creator's processors once the guard is gone";
    const cpu_set_t mine = allowed();
    EXPECT_TRUE(CPU_EQUAL(&mine, &before)) << "the creator's own processors are left as they were";
}
