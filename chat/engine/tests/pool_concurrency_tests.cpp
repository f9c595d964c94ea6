// Pools filled on one thread while another reads or copies them, as the transport thread and
// the application's thread do. Run under ThreadSanitizer by the tsan preset, and under the
// address and undefined-behaviour checks with the rest of the suite.
#include "engine/TKELDAgentCallLostPool.h"
#include "engine/TKELDAgentPrefDiffPool.h"
#include "engine/TKELDAgentPrefPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kAdds = 2000;

TEST(EnginePoolConcurrency, CloneWhileAnotherThreadAddsSeesAConsistentPrefix)
{
    TKELDAgentPrefPool pool;
    std::atomic<bool> done{false};

    std::thread writer([&] {
        for (int i = 0; i < kAdds; ++i) {
            auto pref = std::make_shared<TKELDAgentPref>();
            pref->SetDbId(i);
            pref->SetNameUNI("contact " + std::to_string(i));
            pool.Add(pref);
        }
        done = true;
    });

    int clones = 0;
    int lastCount = 0;
    while (!done || clones == 0) {
        const std::shared_ptr<TKELDAgentPrefPool> copy = pool.Clone();
        const int count = copy->Count();
        // Entries only ever join at the end: every copy is the first `count` contacts in order,
        // and no copy is shorter than an earlier one.
        EXPECT_GE(count, lastCount);
        lastCount = count;
        for (int i = 0; i < count; ++i) {
            const auto pref = copy->GetItem(i);
            ASSERT_NE(pref, nullptr);
            ASSERT_EQ(pref->GetDbId(), i);
        }
        if (count > 0) {
            EXPECT_EQ(pool.FindByDbId(count - 1)->GetNameUNI(), "contact " + std::to_string(count - 1));
        }
        ++clones;
    }
    writer.join();

    EXPECT_EQ(pool.Count(), kAdds);
    EXPECT_EQ(pool.Clone()->Count(), kAdds);
}

TEST(EnginePoolConcurrency, RemoveAndClearRaceWithReadersWithoutLosingEntries)
{
    TKELDAgentPrefPool pool;
    std::vector<std::shared_ptr<TKELDAgentPref>> prefs;
    for (int i = 0; i < kAdds; ++i) {
        prefs.push_back(std::make_shared<TKELDAgentPref>());
        prefs.back()->SetDbId(i);
    }

    std::thread churn([&] {
        for (const auto& pref : prefs)
            pool.Add(pref);
        for (const auto& pref : prefs)
            if (pref->GetDbId() % 2 == 0)
                pool.Remove(pref);
    });
    std::thread reader([&] {
        for (int i = 0; i < kAdds; ++i) {
            if (const auto pref = pool.GetItem(pool.Count() - 1)) {
                EXPECT_GE(pref->GetDbId(), 0);
            }
            pool.FindByDbId(i);
        }
    });
    churn.join();
    reader.join();

    ASSERT_EQ(pool.Count(), kAdds / 2);
    for (int i = 0; i < kAdds / 2; ++i)
        EXPECT_EQ(pool.GetItem(i)->GetDbId(), 2 * i + 1);
}

TEST(EnginePoolConcurrency, CallLogAppendsFromTwoThreadsKeepOneCurrentEntryPerCaller)
{
    TKELDAgentCallLostPool pool;
    // Each thread logs its own caller, as the transport thread and the application's thread may.
    auto append = [&pool](int aCaller) {
        for (int i = 0; i < kAdds; ++i) {
            pool.MarkSuperseded(aCaller);
            auto* entry = new TKELDAgentCallLost;
            entry->SetDbIdCalling(aCaller);
            pool.Add(entry);
        }
    };
    std::thread first(append, 1);
    std::thread second(append, 2);
    first.join();
    second.join();

    for (int caller : {1, 2}) {
        TKELDAgentCallLost* current = pool.Find(caller, false);
        ASSERT_NE(current, nullptr);
        current->SetSuperseded(true);
        EXPECT_EQ(pool.Find(caller, false), nullptr) << caller;
    }
}

TEST(EnginePoolConcurrency, ChangePoolFilledWhileCounted)
{
    TKELDAgentPrefDiffPool pool;
    std::thread writer([&] {
        for (int i = 0; i < kAdds; ++i)
            pool.Add(new TKELDAgentPrefDiff);
    });
    int last = 0;
    for (int i = 0; i < kAdds; ++i) {
        const int count = pool.Count();
        EXPECT_GE(count, last);
        last = count;
        pool.GetItem(count - 1);
    }
    writer.join();
    EXPECT_EQ(pool.Count(), kAdds);
}

} // namespace
