#include "platform/threads/processor_hint.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <thread>

namespace {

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
    while (!CPU_ISSET(creator, &before))
        ++creator;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(creator, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const platform::ProcessorHint hint = platform::ProcessorHint::awayFromCaller();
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
        const cpu_set_t after = allowed();
        restored = CPU_EQUAL(&after, &before);
    });
    worker.join();
    EXPECT_TRUE(offWhileApplied);
    EXPECT_TRUE(allowedWhileApplied) << "only processors the program may use";
    EXPECT_TRUE(restored) << "back to every processor once the guard is gone";
}
