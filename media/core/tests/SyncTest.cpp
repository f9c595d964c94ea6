#include "core/Sync.h"
#include "core/AVCodecMutex.h"
#include "core/Clock.h"
#include "core/tests/TestWaits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

namespace {

int64_t ElapsedMs(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since)
        .count();
}

TEST(ZevEvent, WaitZeroGivesStateAtOnceAndClearsOnlyAutoReset)
{
    CZEV_Event clear(true, false);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(clear.Wait(0), 0);
    EXPECT_LT(ElapsedMs(start), 50);

    CZEV_Event autoReset(false, true);
    EXPECT_EQ(autoReset.Wait(0), 1);
    EXPECT_FALSE(autoReset.IsSet());
    EXPECT_EQ(autoReset.Wait(0), 0);

    CZEV_Event manual(true, true);
    EXPECT_EQ(manual.Wait(0), 1);
    EXPECT_TRUE(manual.IsSet());
    EXPECT_EQ(manual.Wait(0), 1);
}

TEST(ZevEvent, SetTwiceGivesTrueAndWakesAWaiter)
{
    CZEV_Event event(false, false);
    // Two sets before anyone waits leave one signalled state, which one wait takes.
    EXPECT_TRUE(event.Set());
    EXPECT_TRUE(event.Set());
    EXPECT_EQ(event.Wait(0), 1);
    EXPECT_FALSE(event.IsSet());
    EXPECT_EQ(event.Wait(0), 0);

    // A waiter, blocked or about to block, is woken by a set and takes the state with it.
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = event.Wait(60000); });
    EXPECT_TRUE(event.Set());
    waiter.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_FALSE(event.IsSet());
}

TEST(ZevEvent, WaitTimesOutWithoutSet)
{
    CZEV_Event event;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(event.Wait(30), 0);
    EXPECT_GE(ElapsedMs(start), 30);
}

TEST(ZevEvent, ResetClearsAManualEvent)
{
    CZEV_Event event(true, true);
    EXPECT_TRUE(event.Reset());
    EXPECT_EQ(event.Wait(0), 0);
}

TEST(ZevEvent, HugeTimeoutDoesNotOverflow)
{
    CZEV_Event event(true, false);
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        event.Set();
    });
    EXPECT_EQ(event.Wait(UINT64_MAX), 1);
    setter.join();
}

TEST(ZevTime, SleepZeroReturnsAtOnceAndSleepLastsAtLeastItsTime)
{
    auto start = std::chrono::steady_clock::now();
    CZEV_Time::Sleep(0);
    EXPECT_LT(ElapsedMs(start), 50);
    start = std::chrono::steady_clock::now();
    CZEV_Time::Sleep(25);
    EXPECT_GE(ElapsedMs(start), 25);
}

// The pacer measures each sleep from the previous return: the body's time lengthens the first
// turn after the pacer starts, and later turns absorb it like an oversleep (a body shorter than the
// period keeps the period; a longer one skips the sleep every other turn).
struct PeriodCase
{
    int bodyMs;
    std::vector<int> turnsMs;
};

class ZevWaitPeriod : public ::testing::TestWithParam<PeriodCase>
{
};

TEST_P(ZevWaitPeriod, TurnsFollowThePreviousReturn)
{
    // Measured cumulatively: a turn that ran late on a loaded machine is made up by the next
    // one, which is the pacer's point. The body's sleep is the time it takes (the behaviour
    // under test). No turn may end early; a loaded machine can hold the last turn back past
    // the upper bound, which a pacer that sleeps too long misses on every run: one run of three
    // must keep it.
    const PeriodCase c = GetParam();
    bool onTime = false;
    for (int run = 0; run < 3 && !onTime; ++run) {
        CZEV_Time pacer;
        const auto start = std::chrono::steady_clock::now();
        pacer.WaitPeriod(100); // the first call sleeps a whole period
        int expected = 100;
        onTime = true;
        for (size_t i = 0; i < c.turnsMs.size(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(c.bodyMs));
            pacer.WaitPeriod(100);
            expected += c.turnsMs[i];
            const int64_t elapsed = ElapsedMs(start);
            EXPECT_GE(elapsed, expected - 2) << "turn " << i;
            if (elapsed >= expected + 60) {
                onTime = false;
                std::cout << "run " << run << ", turn " << i << ": " << elapsed << " ms, bound "
                          << expected + 60 << " ms\n";
            }
        }
    }
    EXPECT_TRUE(onTime) << "every run's turns ended late";
}

INSTANTIATE_TEST_SUITE_P(Bodies, ZevWaitPeriod,
                         ::testing::Values(PeriodCase{0, {100, 100, 100}}, PeriodCase{30, {130, 100, 100}},
                                           PeriodCase{300, {400, 300, 400}}));

TEST(ZevTime, OversleptTurnShortensTheNextSleep)
{
    // About 80 ms: shorter than the period by the oversleep. A loaded machine may shorten it more
    // (a late return from the moved turn) or hold its end back past the bound; a pacer that keeps
    // the whole period misses the bound on every run: one run of three must keep it.
    int64_t slept = 0;
    for (int run = 0; run < 3 && (run == 0 || slept >= 95); ++run) {
        CZEV_Time pacer;
        pacer.WaitPeriod(100);
        // An oversleep of 20 ms inside one call, made by moving the library clock while it
        // sleeps (10 ms into it), is taken off the next sleep.
        std::thread mover([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            zev::AdvanceClockForTest(20);
        });
        pacer.WaitPeriod(100); // returns 20 ms late by the library clock
        mover.join();
        const auto start = std::chrono::steady_clock::now();
        pacer.WaitPeriod(100);
        slept = ElapsedMs(start);
        EXPECT_GE(slept, 40);
    }
    EXPECT_LT(slept, 95);
}

TEST(ZevCriticalSection, AutoLockSerialisesAndToleratesNone)
{
    {
        CZEV_AutoLock none(nullptr);
    }
    CZEV_CriticalSection section;
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                CZEV_AutoLock guard(section);
                ++counter;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 40000);
}

// Holds the codec lock with one user on another thread and reports whether a second user had to
// wait for it.
bool SecondUserWaits(CZEV_AVCodecMutex& first, CZEV_AVCodecMutex& second)
{
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    std::thread holder([&] {
        CZEV_AVCodecMutexAutoLock lock(&first);
        holding = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!holding)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::atomic<bool> entered{false};
    std::atomic<pid_t> contenderTask{0};
    std::thread contender([&] {
        contenderTask = mediatest::ThisTask();
        CZEV_AVCodecMutexAutoLock lock(&second);
        entered = true;
    });
    // Either through a lock of its own, or asleep on the held one.
    EXPECT_TRUE(mediatest::Eventually([&] { return entered || mediatest::TaskIsAsleep(contenderTask); }));
    const bool waited = !entered.load();
    release = true;
    holder.join();
    contender.join();
    return waited && entered.load();
}

TEST(ZevAVCodecMutex, CountsInstances)
{
    const int32_t before = CZEV_AVCodecMutex::InstanceCount();
    {
        CZEV_AVCodecMutex a;
        CZEV_AVCodecMutex b;
        EXPECT_EQ(CZEV_AVCodecMutex::InstanceCount(), before + 2);
    }
    EXPECT_EQ(CZEV_AVCodecMutex::InstanceCount(), before);
}

TEST(ZevAVCodecMutex, LockStillSerialisesAfterEveryUserWasDestroyed)
{
    {
        CZEV_AVCodecMutex a;
        CZEV_AVCodecMutex b;
        EXPECT_TRUE(SecondUserWaits(a, b));
    }
    ASSERT_EQ(CZEV_AVCodecMutex::InstanceCount(), 0);
    CZEV_AVCodecMutex c;
    CZEV_AVCodecMutex d;
    EXPECT_TRUE(SecondUserWaits(c, d));
}

TEST(ZevAVCodecMutex, UserDestroyedWhileAnotherHoldsTheLock)
{
    // One user holds the lock while the others come and go, the count passing through its low
    // points: the lock that is held stays the one lock.
    auto holderUser = std::make_unique<CZEV_AVCodecMutex>();
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    std::thread holder([&] {
        CZEV_AVCodecMutexAutoLock lock(holderUser.get());
        holding = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!holding)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int i = 0; i < 10; ++i)
        CZEV_AVCodecMutex passing;
    std::atomic<bool> entered{false};
    std::atomic<pid_t> contenderTask{0};
    std::thread contender([&] {
        CZEV_AVCodecMutex user;
        contenderTask = mediatest::ThisTask();
        CZEV_AVCodecMutexAutoLock lock(&user);
        entered = true;
    });
    // Either through a lock of its own, or asleep on the held one.
    EXPECT_TRUE(mediatest::Eventually([&] { return entered || mediatest::TaskIsAsleep(contenderTask); }));
    EXPECT_FALSE(entered.load());
    release = true;
    holder.join();
    contender.join();
    EXPECT_TRUE(entered.load());
}

TEST(ZevAVCodecMutex, AutoLockWithoutInstanceTakesNothing)
{
    CZEV_AVCodecMutex user;
    CZEV_AVCodecMutexAutoLock held(&user);
    CZEV_AVCodecMutexAutoLock none(nullptr); // would deadlock if it locked
    SUCCEED();
}

} // namespace
