// The owning pools when their list cannot grow: the entry they were handed must not leak.
// This executable replaces the global allocation functions so that a test can make the next
// allocation of its own thread fail.
#include "engine/TKELDAgentCallLostPool.h"
#include "engine/TKELDAgentPrefDiffPool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

namespace {
thread_local bool tFailNextAllocation = false;

void* allocate(std::size_t aSize)
{
    if (tFailNextAllocation) {
        tFailNextAllocation = false;
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(aSize == 0 ? 1 : aSize))
        return memory;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t aSize)
{
    return allocate(aSize);
}
void* operator new[](std::size_t aSize)
{
    return allocate(aSize);
}
void* operator new(std::size_t aSize, const std::nothrow_t&) noexcept
{
    try {
        return allocate(aSize);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t aSize, const std::nothrow_t&) noexcept
{
    try {
        return allocate(aSize);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* aMemory) noexcept
{
    std::free(aMemory);
}
void operator delete[](void* aMemory) noexcept
{
    std::free(aMemory);
}
void operator delete(void* aMemory, std::size_t) noexcept
{
    std::free(aMemory);
}
void operator delete[](void* aMemory, std::size_t) noexcept
{
    std::free(aMemory);
}
void operator delete(void* aMemory, const std::nothrow_t&) noexcept
{
    std::free(aMemory);
}
void operator delete[](void* aMemory, const std::nothrow_t&) noexcept
{
    std::free(aMemory);
}

namespace {

class CountedCallLost : public TKELDAgentCallLost
{
public:
    CountedCallLost(int aDbIdCalling, int& aDestroyed) : FDestroyed(aDestroyed)
    {
        SetDbIdCalling(aDbIdCalling);
    }
    ~CountedCallLost() override { ++FDestroyed; }

private:
    int& FDestroyed;
};

class CountedPrefDiff : public TKELDAgentPrefDiff
{
public:
    explicit CountedPrefDiff(int& aDestroyed) : FDestroyed(aDestroyed) {}
    ~CountedPrefDiff() override { ++FDestroyed; }

private:
    int& FDestroyed;
};

TEST(EnginePoolAllocationFailure, CallLogDeletesAnEntryItCouldNotStore)
{
    int destroyed = 0;
    TKELDAgentCallLostPool pool;
    auto* entry = new CountedCallLost(5, destroyed);
    // A fresh pool has no room yet: the addition has to allocate.
    tFailNextAllocation = true;
    pool.Add(entry);
    tFailNextAllocation = false;
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(pool.Find(5, false), nullptr);

    // The pool is still usable.
    auto* next = new CountedCallLost(5, destroyed);
    pool.Add(next);
    EXPECT_EQ(pool.Find(5, false), next);
}

TEST(EnginePoolAllocationFailure, ChangePoolDeletesAnEntryItCouldNotStore)
{
    int destroyed = 0;
    TKELDAgentPrefDiffPool pool;
    auto* entry = new CountedPrefDiff(destroyed);
    tFailNextAllocation = true;
    pool.Add(entry);
    tFailNextAllocation = false;
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(pool.Count(), 0);

    // A reservation that cannot be made changes nothing either.
    tFailNextAllocation = true;
    pool.SetCapacity(8);
    tFailNextAllocation = false;
    pool.Add(new CountedPrefDiff(destroyed));
    EXPECT_EQ(pool.Count(), 1);
}

} // namespace
