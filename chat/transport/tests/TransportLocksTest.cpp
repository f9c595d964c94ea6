// The transport's recursive section and its scoped guard.
#include "transport/LibHTCriticalSection.h"
#include "BlockedThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

// Another thread enters and leaves the section; a section left held makes this hang until the
// test's time limit.
bool otherThreadEnters(LibHTCriticalSection& aSection)
{
    bool entered = false;
    std::thread other([&] {
        aSection.Enter();
        entered = true;
        aSection.Leave();
    });
    other.join();
    return entered;
}

} // namespace

TEST(TransportLocks, ReenteredSectionIsFreeAfterAsManyLeaves)
{
    LibHTCriticalSection section;
    std::atomic<bool> entered{false};
    std::atomic<pid_t> task{0};
    section.Enter();
    section.Enter(); // the holding thread may enter again
    std::thread waiter([&] {
        task = blockedthread::currentTask();
        section.Enter();
        entered = true;
        section.Leave();
    });
    section.Leave();
    EXPECT_TRUE(blockedthread::heldUntilReleased(task, [&] { return entered.load(); }));
    EXPECT_FALSE(entered) << "one level is still held";
    section.Leave();
    waiter.join();
    EXPECT_TRUE(entered);
}

TEST(TransportLocks, LockLeavesItsSectionWhenAnExceptionPasses)
{
    LibHTCriticalSection section;
    try {
        Lock outer(&section);
        Lock inner(&section);
        throw std::runtime_error("leave");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(otherThreadEnters(section));
}

TEST(TransportLocks, NullLockHoldsNothing)
{
    Lock none(nullptr);
    SUCCEED();
}
