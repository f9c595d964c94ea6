/*
 * Checks the contact, call-log and change pools from a single thread. Contacts are held through
 * shared pointers, so a record lives on while someone else holds it; the other two pools take raw
 * pointers and delete the entries themselves. Several tests keep a raw pointer after handing it
 * over, which is good only until the pool is cleared or destroyed. Deletion is observed through
 * subclasses whose destructor raises a counter declared outside the pool's block. The field
 * helpers of engine_test_support.h serve the deep-copy test.
 */
#include "engine_test_support.h"

#include "engine/TKELDAgentCallLostPool.h"
#include "engine/TKELDAgentPrefDiffPool.h"
#include "engine/TKELDAgentPrefPool.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Sets nothing but the id. Two calls with the same id therefore give records with equal contents
// but separate identities, which the lookup and removal tests depend on.
std::shared_ptr<TKELDAgentPref> contact(int aDbId)
{
    auto pref = std::make_shared<TKELDAgentPref>();
    pref->SetDbId(aDbId);
    return pref;
}

// A call-log entry that counts its own destruction.
class CountedCallLost : public TKELDAgentCallLost
{
public:
    // Keeps a reference to the caller's counter, so the counter must outlive the entry, and with
    // it the pool that owns the entry.
    CountedCallLost(int aDbIdCalling, int& aDestroyed) : FDestroyed(aDestroyed)
    {
        SetDbIdCalling(aDbIdCalling);
    }
    // Reached although the pool deletes through a base pointer, since the base destructor is
    // virtual.
    ~CountedCallLost() override { ++FDestroyed; }

private:
    int& FDestroyed;
};

// The same counter for change records. It takes no id because this pool is read by index here.
class CountedPrefDiff : public TKELDAgentPrefDiff
{
public:
    explicit CountedPrefDiff(int& aDestroyed) : FDestroyed(aDestroyed) {}
    ~CountedPrefDiff() override { ++FDestroyed; }

private:
    int& FDestroyed;
};

TEST(AgentPrefPool, IndexesOutsideThePoolGiveNothing)
{
    TKELDAgentPrefPool pool;
    EXPECT_EQ(pool.Count(), 0);
    EXPECT_EQ(pool.GetItem(0), nullptr);
    pool.Add(contact(1));
    pool.Add(contact(2));
    // With two contacts the valid indexes are 0 and 1, so 2 is the first past the end. The
    // smallest int is written as a subtraction because 2147483648 does not fit in an int literal.
    for (int index : {-1, 2, 7, -2147483647 - 1, 2147483647})
        EXPECT_EQ(pool.GetItem(index), nullptr) << index;
    EXPECT_EQ(pool.GetItem(0)->GetDbId(), 1);
    EXPECT_EQ(pool.GetItem(1)->GetDbId(), 2);
}

TEST(AgentPrefPool, AddSharesTheRecordAndIgnoresNull)
{
    TKELDAgentPrefPool pool;
    auto pref = contact(3);
    pool.Add(pref);
    pool.Add(nullptr);
    EXPECT_EQ(pool.Count(), 1);
    // Compares pointers, not contents: the pool must hand back the very record it was given.
    EXPECT_EQ(pool.GetItem(0), pref);
    pref->SetNameUNI("seen through the pool");
    EXPECT_EQ(pool.GetItem(0)->GetNameUNI(), "seen through the pool");
}

TEST(AgentPrefPool, FindByDbIdGivesTheFirstMatchAndNeverMatchesNegativeIds)
{
    TKELDAgentPrefPool pool;
    // A default record also carries -1, so looking up -1 must fail even with this one in the pool.
    auto unnamed = contact(-1);
    auto first = contact(7);
    auto second = contact(7);
    pool.Add(unnamed);
    pool.Add(contact(4));
    pool.Add(first);
    pool.Add(second);
    EXPECT_EQ(pool.FindByDbId(7), first);
    EXPECT_EQ(pool.FindByDbId(4)->GetDbId(), 4);
    EXPECT_EQ(pool.FindByDbId(-1), nullptr);
    EXPECT_EQ(pool.FindByDbId(8), nullptr);
    EXPECT_EQ(TKELDAgentPrefPool().FindByDbId(7), nullptr);
}

TEST(AgentPrefPool, RemoveTakesOutOneEntryOfThatVeryRecord)
{
    TKELDAgentPrefPool pool;
    auto twice = contact(5);
    auto lookalike = contact(5);
    pool.Add(twice);
    pool.Add(lookalike);
    pool.Add(twice);
    EXPECT_EQ(pool.Count(), 3);

    // Only the first occurrence goes: twice, lookalike, twice becomes lookalike, twice.
    pool.Remove(twice);
    ASSERT_EQ(pool.Count(), 2);
    EXPECT_EQ(pool.GetItem(0), lookalike);
    EXPECT_EQ(pool.GetItem(1), twice);

    // Equal fields are not the same record.
    pool.Remove(contact(5));
    pool.Remove(nullptr);
    EXPECT_EQ(pool.Count(), 2);

    pool.Clear();
    EXPECT_EQ(pool.Count(), 0);
    EXPECT_EQ(pool.GetItem(0), nullptr);
}

TEST(AgentPrefPool, SetCapacityKeepsTheContents)
{
    TKELDAgentPrefPool pool;
    pool.Add(contact(1));
    pool.SetCapacity(64);
    // A capacity below the current count, or a negative one, must not drop the contact already
    // stored.
    pool.SetCapacity(0);
    pool.SetCapacity(-1);
    ASSERT_EQ(pool.Count(), 1);
    EXPECT_EQ(pool.GetItem(0)->GetDbId(), 1);
}

TEST(AgentPrefPool, CloneIsADeepCopyInOrder)
{
    TKELDAgentPrefPool pool;
    std::vector<std::shared_ptr<TKELDAgentPref>> sources;
    for (int seed = 0; seed < 3; ++seed) {
        auto pref = std::make_shared<TKELDAgentPref>();
        // A different seed per record makes a change of order visible in the copy.
        TKELDAgentPrefTestAccess::FillAll(*pref, seed);
        sources.push_back(pref);
        pool.Add(pref);
    }

    const std::shared_ptr<TKELDAgentPrefPool> copy = pool.Clone();
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->Count(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto cloned = copy->GetItem(i);
        EXPECT_NE(cloned, sources[i]);
        expectSameContactButGroupPermission(*cloned, *sources[i]);
        // Checked apart because the helper leaves this field out: the source holds 5, the clone
        // must hold -1.
        EXPECT_EQ(TKELDAgentPrefTestAccess::GroupPermission(*cloned), -1);
    }

    // Renames the contact in the copy, then empties the copy. A clone that shared its records or
    // its list would show either change in the original pool.
    copy->GetItem(1)->SetNameUNI("changed");
    copy->Clear();
    EXPECT_EQ(pool.Count(), 3);
    EXPECT_EQ(pool.GetItem(1)->GetNameUNI(), "nameUNI1");
    EXPECT_EQ(TKELDAgentPref(*sources[1]).GetNameUNI(), "nameUNI1");

    EXPECT_EQ(TKELDAgentPrefPool().Clone()->Count(), 0);
}

TEST(AgentPrefPool, RecordsOutliveTheirPoolWhileSharedElsewhere)
{
    auto kept = contact(9);
    // Watches the record without keeping it alive, so expiry proves that the pool held the last
    // reference.
    std::weak_ptr<TKELDAgentPref> released;
    {
        TKELDAgentPrefPool pool;
        pool.Add(kept);
        auto onlyInPool = contact(10);
        released = onlyInPool;
        pool.Add(std::move(onlyInPool));
    }
    // Back to one owner: the pool's share went away with the pool.
    EXPECT_EQ(kept.use_count(), 1);
    EXPECT_EQ(kept->GetDbId(), 9);
    EXPECT_TRUE(released.expired());
}

TEST(AgentCallLostPool, FindMatchesCallerAndSupersededFlag)
{
    TKELDAgentCallLostPool pool;
    auto* old = new TKELDAgentCallLost;
    old->SetDbIdCalling(5);
    old->SetSuperseded(true);
    auto* other = new TKELDAgentCallLost;
    other->SetDbIdCalling(6);
    auto* current = new TKELDAgentCallLost;
    current->SetDbIdCalling(5);
    auto* unknown = new TKELDAgentCallLost; // DbIdCalling -1
    // The pool owns the four entries from here on; the local pointers serve only for comparison
    // while it lives.
    pool.Add(old);
    pool.Add(other);
    pool.Add(current);
    pool.Add(unknown);

    EXPECT_EQ(pool.Find(5, false), current);
    EXPECT_EQ(pool.Find(5, true), old);
    EXPECT_EQ(pool.Find(6, false), other);
    EXPECT_EQ(pool.Find(6, true), nullptr);
    // The unknown entry is current and holds -1, yet a negative id must not match it.
    EXPECT_EQ(pool.Find(-1, false), nullptr);
    EXPECT_EQ(pool.Find(7, false), nullptr);
    EXPECT_EQ(TKELDAgentCallLostPool().Find(5, false), nullptr);
}

TEST(AgentCallLostPool, MarkSupersededLeavesNoCurrentEntryOfTheCaller)
{
    TKELDAgentCallLostPool pool;
    auto* entry = new TKELDAgentCallLost;
    entry->SetDbIdCalling(5);
    auto* other = new TKELDAgentCallLost;
    other->SetDbIdCalling(6);
    pool.Add(entry);
    pool.Add(other);

    pool.MarkSuperseded(5);
    EXPECT_EQ(pool.Find(5, false), nullptr);
    // The old entry is flagged, not deleted, so it can still be found as superseded.
    EXPECT_EQ(pool.Find(5, true), entry);
    EXPECT_FALSE(other->IsSuperseded());

    // Nothing current left for 5; unknown and negative callers and an empty pool change nothing.
    pool.MarkSuperseded(5);
    pool.MarkSuperseded(7);
    pool.MarkSuperseded(-1);
    TKELDAgentCallLostPool().MarkSuperseded(5);
    EXPECT_EQ(pool.Find(6, false), other);
}

TEST(AgentCallLostPool, MarkSupersededBeforeEachAddKeepsOneCurrentEntryPerCaller)
{
    TKELDAgentCallLostPool pool;
    std::vector<TKELDAgentCallLost*> entries;
    for (int i = 0; i < 3; ++i) {
        // Must come before the addition. Marking afterwards would supersede the new entry too and
        // leave the caller with no current one.
        pool.MarkSuperseded(5);
        auto* entry = new TKELDAgentCallLost;
        entry->SetDbIdCalling(5);
        pool.Add(entry);
        entries.push_back(entry);
    }
    EXPECT_TRUE(entries[0]->IsSuperseded());
    EXPECT_TRUE(entries[1]->IsSuperseded());
    EXPECT_EQ(pool.Find(5, false), entries[2]);
    // Entries 0 and 1 are both superseded; the lookup gives the one added first.
    EXPECT_EQ(pool.Find(5, true), entries[0]);
}

TEST(AgentCallLostPool, ClearAndDestructionDeleteTheEntries)
{
    int destroyed = 0;
    {
        TKELDAgentCallLostPool pool;
        pool.Add(new CountedCallLost(1, destroyed));
        pool.Add(new CountedCallLost(2, destroyed));
        pool.Add(nullptr);
        pool.Clear();
        // Clearing deletes at once, without waiting for the pool to be destroyed.
        EXPECT_EQ(destroyed, 2);
        EXPECT_EQ(pool.Find(1, false), nullptr);
        pool.Add(new CountedCallLost(3, destroyed));
        EXPECT_NE(pool.Find(3, false), nullptr);
    }
    // Two deletions from the clearing plus one from the pool's destructor.
    EXPECT_EQ(destroyed, 3);
}

TEST(AgentPrefDiffPool, KeepsOrderOwnsEntriesAndIgnoresNull)
{
    int destroyed = 0;
    {
        TKELDAgentPrefDiffPool pool;
        EXPECT_EQ(pool.Count(), 0);
        auto* first = new CountedPrefDiff(destroyed);
        auto* second = new CountedPrefDiff(destroyed);
        pool.Add(first);
        pool.Add(nullptr);
        pool.Add(second);
        pool.SetCapacity(100);
        pool.SetCapacity(-1);
        // The null took no slot, so the second entry sits at index 1.
        ASSERT_EQ(pool.Count(), 2);
        EXPECT_EQ(pool.GetItem(0), first);
        EXPECT_EQ(pool.GetItem(1), second);
        for (int index : {-1, 2, 7})
            EXPECT_EQ(pool.GetItem(index), nullptr) << index;

        pool.Clear();
        EXPECT_EQ(destroyed, 2);
        EXPECT_EQ(pool.Count(), 0);
        // Added after the clearing to show that the pool can be reused and that its destructor
        // deletes what is left: 2 + 1 = 3.
        pool.Add(new CountedPrefDiff(destroyed));
    }
    EXPECT_EQ(destroyed, 3);
}

} // namespace
