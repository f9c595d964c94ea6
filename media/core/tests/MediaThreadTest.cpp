#include "core/MediaThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Waits for a condition with a generous bound (the machine may be loaded).
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds bound = std::chrono::seconds(20))
{
    const auto deadline = Clock::now() + bound;
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class CountingThread : public CZEV_MediaThread
{
public:
    CountingThread() = default;
    explicit CountingThread(uint32_t period) : CZEV_MediaThread(period) {}
    ~CountingThread() override { Stop(); }

    int Step() override
    {
        const int n = ++steps;
        if (onStep)
            return onStep(n);
        return 0;
    }
    void HoldAtGate() { m_gate.Reset(); }
    void ReleaseGate() { m_gate.Set(); }
    bool StopFromInside() { return Stop(); }

    std::atomic<int> steps{0};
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
    ASSERT_TRUE(WaitFor([&] { return thread.steps == 3; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(thread.steps.load(), 3);
    EXPECT_TRUE(thread.IsRunning());
    // Not restarted before Stop.
    EXPECT_TRUE(thread.Start());
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(thread.steps.load(), 3);
    EXPECT_TRUE(thread.Stop());
    EXPECT_FALSE(thread.IsRunning());
    // After Stop a new thread starts.
    EXPECT_TRUE(thread.Start());
    EXPECT_TRUE(WaitFor([&] { return thread.steps >= 4; }));
    EXPECT_TRUE(thread.Stop());
}

TEST(ZevMediaThread, ExceptionFromStepEndsTheThreadQuietly)
{
    CountingThread thread;
    thread.onStep = [](int) -> int { throw std::runtime_error("step failed"); };
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(WaitFor([&] { return thread.steps == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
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
    // Stopped means joined: no step runs afterwards.
    const int steps = thread.steps;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(thread.steps.load(), steps);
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
    ASSERT_TRUE(WaitFor([&] { return insideResult != -1; }));
    EXPECT_EQ(insideResult.load(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(thread.steps.load(), 1);
    EXPECT_TRUE(thread.Stop());
}

TEST(ZevMediaThread, ClearedGateHoldsStepsUntilSet)
{
    CountingThread thread;
    thread.HoldAtGate();
    ASSERT_TRUE(thread.Start());
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(thread.steps.load(), 0);
    const auto released = Clock::now();
    thread.ReleaseGate();
    ASSERT_TRUE(WaitFor([&] { return thread.steps > 0; }));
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
    ASSERT_TRUE(WaitFor([&] { return thread.steps >= 5; }));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(5 * 50 - 5));
    EXPECT_TRUE(thread.Stop());
}

} // namespace
