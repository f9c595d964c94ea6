#include "core/MediaThread.h"
#include "core/tests/TestWaits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

using mediatest::Eventually;
using mediatest::TaskExists;
using mediatest::Tasks;

class CountingThread : public CZEV_MediaThread
{
public:
    CountingThread() = default;
    explicit CountingThread(uint32_t period) : CZEV_MediaThread(period) {}
    ~CountingThread() override { Stop(); }

    int Step() override
    {
        task = mediatest::ThisTask();
        const int n = ++steps;
        if (onStep)
            return onStep(n);
        return 0;
    }
    void HoldAtGate() { m_gate.Reset(); }
    void ReleaseGate() { m_gate.Set(); }
    bool StopFromInside() { return Stop(); }

    std::atomic<int> steps{0};
    std::atomic<pid_t> task{0}; // the loop's thread, once it stepped
    std::function<int(int)> onStep;
};

TEST(ZevMediaThread, PeriodIsKeptFrom1To5000ElseBecomes5000)
{
    const std::pair<uint32_t, uint64_t> cases[] = {{0, 5000}, {6000, 5000}, {5000, 5000}, {1, 1}, {40, 40}};
    for (const auto& [given, kept] : cases)
        EXPECT_EQ(CountingThread(given).Period(), kept) << given;
    EXPECT_EQ(CountingThread().Period(), 0u);
}

TEST(ZevMediaThread, ThreadEndedBy240StaysRunningUntilStop)
{
    CountingThread thread;
    thread.onStep = [](int n) { return n == 3 ? kZEV_ThreadEnd : 0; };
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(Eventually([&] { return thread.steps == 3; }));
    // The loop's thread has returned: no step can follow.
    ASSERT_TRUE(Eventually([&] { return !TaskExists(thread.task); }));
    EXPECT_EQ(thread.steps.load(), 3);
    EXPECT_TRUE(thread.IsRunning());
    // Not restarted before Stop: no thread is made.
    const std::set<pid_t> before = Tasks();
    EXPECT_TRUE(thread.Start());
    EXPECT_EQ(Tasks(), before);
    EXPECT_EQ(thread.steps.load(), 3);
    EXPECT_TRUE(thread.Stop());
    EXPECT_FALSE(thread.IsRunning());
    // After Stop a new thread starts.
    EXPECT_TRUE(thread.Start());
    EXPECT_TRUE(Eventually([&] { return thread.steps >= 4; }));
    EXPECT_TRUE(thread.Stop());
}

TEST(ZevMediaThread, ExceptionFromStepEndsTheThreadQuietly)
{
    CountingThread thread;
    thread.onStep = [](int) -> int { throw std::runtime_error("step failed"); };
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(Eventually([&] { return thread.steps == 1; }));
    // The loop's thread has returned: no step can follow.
    ASSERT_TRUE(Eventually([&] { return !TaskExists(thread.task); }));
    EXPECT_EQ(thread.steps.load(), 1);
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_TRUE(thread.Stop());
}

TEST(ZevMediaThread, StopTwiceAndStopWithoutThreadGiveTrue)
{
    CountingThread never;
    EXPECT_TRUE(never.Stop());
    CountingThread thread;
    ASSERT_TRUE(thread.Start());
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_TRUE(thread.Stop());
    EXPECT_TRUE(thread.Stop());
    EXPECT_FALSE(thread.IsRunning());
    // Stopped means joined: the loop's thread is gone, so no step runs afterwards.
    const pid_t task = thread.task;
    EXPECT_TRUE(task == 0 || !TaskExists(task));
}

TEST(ZevMediaThread, StopFromItsOwnThreadFailsAndTheLoopEndsAfterTheStep)
{
    CountingThread thread;
    std::atomic<int> insideResult{-1};
    thread.onStep = [&](int n) {
        if (n == 1)
            insideResult = thread.StopFromInside() ? 1 : 0;
        return 0;
    };
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(Eventually([&] { return insideResult != -1; }));
    EXPECT_EQ(insideResult.load(), 0);
    // The loop ends after that step: its thread returns with no step after it.
    ASSERT_TRUE(Eventually([&] { return !TaskExists(thread.task); }));
    EXPECT_EQ(thread.steps.load(), 1);
    EXPECT_TRUE(thread.Stop());
}

TEST(ZevMediaThread, ClearedGateHoldsStepsUntilSet)
{
    CountingThread thread;
    thread.HoldAtGate();
    const std::set<pid_t> made = mediatest::TasksMadeBy([&] { ASSERT_TRUE(thread.Start()); });
    ASSERT_EQ(made.size(), 1u);
    // The loop's thread is asleep in the gate's wait, and has made no step on its way there.
    std::atomic<pid_t> loop{*made.begin()};
    ASSERT_TRUE(mediatest::EventuallyAsleep(loop));
    EXPECT_EQ(thread.steps.load(), 0);
    const auto released = Clock::now();
    thread.ReleaseGate();
    ASSERT_TRUE(Eventually([&] { return thread.steps > 0; }));
    EXPECT_LT(Clock::now() - released, std::chrono::milliseconds(200 + 150));
    // Stop is seen between the gate's turns.
    thread.HoldAtGate();
    const auto stopping = Clock::now();
    EXPECT_TRUE(thread.Stop());
    EXPECT_LT(Clock::now() - stopping, std::chrono::seconds(2));
}

TEST(ZevMediaThread, PacedLoopStepsOncePerPeriod)
{
    CountingThread thread(50);
    const auto start = Clock::now();
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(Eventually([&] { return thread.steps >= 5; }));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(5 * 50 - 5));
    EXPECT_TRUE(thread.Stop());
}

} // namespace
