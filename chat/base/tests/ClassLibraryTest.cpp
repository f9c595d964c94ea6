/*
 * Checks the base classes for identity, ownership, bounds and locking. Ownership is made visible
 * by counting: Tracked counts destructions, CopyCounted counts live copies, and use_count shows
 * which shared references are still held. Inner scopes end a list or a guard at a chosen point, so
 * that the checks after the closing brace see what its destructor did. The lock test runs a second
 * thread and uses heldUntilReleased to see it sleep at the lock instead of relying on a fixed
 * delay.
 */
#include "BlockedThread.h"
#include "base/Exception.h"
#include "base/TCriticalSection.h"
#include "base/TObjectList.h"
#include "base/TSharedObjectList.h"
#include "base/TStringList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

TEST(BaseObject, EqualsIsIdentityNotContents)
{
    auto a = std::make_shared<TObject>();
    // A copy of *a has the same contents but another address, so Equals must tell the two apart.
    auto b = std::make_shared<TObject>(*a);
    EXPECT_TRUE(a->Equals(a));
    EXPECT_TRUE(a->Equals(a.get()));
    EXPECT_FALSE(a->Equals(b));
    EXPECT_FALSE(a->Equals(b.get()));
    EXPECT_FALSE(a->Equals(static_cast<TObject*>(nullptr)));
    // The reference taken for the call is released afterwards.
    const long before = a.use_count();
    a->Equals(a);
    EXPECT_EQ(a.use_count(), before);
}

TEST(BaseStringList, ConstructorsCopyItemsInOrder)
{
    TStringList fromTexts(std::vector<std::string>{"b", "a", "b"});
    EXPECT_EQ(fromTexts.FItems, (std::vector<std::string>{"b", "a", "b"}));

    TStringList copy(fromTexts);
    // The source changes after the copy was made; storage shared between the two would show "c" in
    // the copy as well.
    fromTexts.Add("c");
    EXPECT_EQ(copy.FItems, (std::vector<std::string>{"b", "a", "b"}));

    // The smallest int is written as a subtraction because the literal 2147483648 does not fit an
    // int before the minus sign is applied.
    TStringList fromInts(std::vector<int>{0, -5, 2147483647, -2147483647 - 1});
    EXPECT_EQ(fromInts.FItems, (std::vector<std::string>{"0", "-5", "2147483647", "-2147483648"}));
}

TEST(BaseStringList, AddCountGetClear)
{
    TStringList list;
    EXPECT_TRUE(list.IsEmpty());
    list.Add("x");
    // The explicit length of 3 keeps the zero byte and the y after it; built from the bare
    // literal, the string would end after its first byte.
    list.Add(std::string("\xA7\0y", 3));
    EXPECT_EQ(list.Count(), 2);
    EXPECT_FALSE(list.IsEmpty());
    EXPECT_EQ(list.Get(1), std::string("\xA7\0y", 3));
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_TRUE(list.IsEmpty());
}

TEST(BaseStringList, GetOutsideTheListThrowsOutOfRange)
{
    TStringList list(std::vector<std::string>{"a"});
    // With one item the only valid index is 0, so these are the nearest invalid ones on either
    // side.
    for (int index : {-1, 1}) {
        try {
            list.Get(index);
            FAIL() << "index " << index;
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "Index out of bounds");
        }
    }
}

TEST(BaseStringList, IndexOfIsCaseSensitiveAndFindsTheFirst)
{
    TStringList list(std::vector<std::string>{"ABC", "abc", "abc"});
    EXPECT_EQ(list.IndexOf("abc"), 1);
    EXPECT_EQ(list.IndexOf("ab"), -1);
    EXPECT_EQ(TStringList().IndexOf("abc"), -1);
}

TEST(BaseStringList, ToIntegersSkipsItemsThatAreNoNumbers)
{
    // "x" and "" hold no number and "99999999999" does not fit an int, so five of the eight items
    // remain, still in order.
    TStringList list(std::vector<std::string>{"7", " 8", "x", "9z", "", "99999999999", "-2147483648", "+3"});
    EXPECT_EQ(list.ToIntegers(), (std::vector<int>{7, 8, 9, -2147483647 - 1, 3}));
}

// Counts its destructions, so that ownership shows.
struct Tracked : TObject
{
    // The destructor writes through this pointer, so the counter has to outlive each Tracked that
    // refers to it.
    explicit Tracked(int* aDestroyed) : FDestroyed(aDestroyed) {}
    Tracked(const Tracked&) = default;
    ~Tracked() override { ++*FDestroyed; }
    int* FDestroyed;
};

TEST(BaseObjectList, OwningListDeletesEachItemOnceAndSkipsNulls)
{
    int destroyed = 0;
    {
        // The items are deleted through TObject*, and the virtual destructor of TObject leads to
        // the one in Tracked that counts.
        TObjectList<TObject*> list;
        EXPECT_TRUE(list.FOwnsObjects);
        list.Add(new Tracked(&destroyed));
        list.Add(nullptr);
        list.Add(new Tracked(&destroyed));
        EXPECT_EQ(list.Count(), 3);
        // The null took a place in the count of 3 but adds no destruction, so Clear brings the
        // counter to 2. The item added afterwards is deleted by the list's destructor, which makes
        // 3.
        list.Clear();
        EXPECT_EQ(destroyed, 2);
        EXPECT_EQ(list.Count(), 0);
        list.Add(new Tracked(&destroyed));
    }
    EXPECT_EQ(destroyed, 3);
}

TEST(BaseObjectList, NonOwningListLeavesItemsAlive)
{
    int destroyed = 0;
    // Both objects live on the stack, so a list that deleted them would corrupt memory. They
    // outlive the inner scope, which is why the counter must still be 0 after the list has gone.
    Tracked a(&destroyed), b(&destroyed);
    {
        TObjectList<Tracked*> list;
        list.FOwnsObjects = false;
        list.Add(&a);
        list.Add(&b);
        EXPECT_EQ(list.Get(1), &b);
    }
    EXPECT_EQ(destroyed, 0);
}

TEST(BaseObjectList, ConstructorFromRecordsHoldsCopies)
{
    struct Record
    {
        int value;
    };
    std::vector<Record> records{{1}, {2}, {3}};
    TObjectList<Record*> list(records, true);
    ASSERT_EQ(list.Count(), 3);
    // The list points to its own copies, so a change to the source record does not reach item 0.
    records[0].value = 99;
    EXPECT_EQ(list.Get(0)->value, 1);
    EXPECT_EQ(list.Get(2)->value, 3);
    EXPECT_NE(list.Get(0), &records[0]);
}

// Counts the live copies; the copy with the given number throws.
struct CopyCounted
{
    static inline int live = 0;
    static inline int copies = 0;
    static inline int failingCopy = 0;
    CopyCounted() { ++live; }
    CopyCounted(const CopyCounted&)
    {
        // The counter rises before the comparison, so numbering starts at 1 and a failingCopy of 0
        // never throws. A copy that throws is not added to live, because no destructor runs for an
        // object whose constructor failed.
        if (++copies == failingCopy)
            throw std::runtime_error("copy failed");
        ++live;
    }
    ~CopyCounted() { --live; }
};

TEST(BaseObjectList, ConstructorFromRecordsFreesItsCopiesWhenACopyFails)
{
    for (bool owns : {true, false}) {
        {
            // The four elements are default-constructed in place, so live is 4 without a copy
            // having been made.
            const std::vector<CopyCounted> records(4);
            ASSERT_EQ(CopyCounted::live, 4);
            CopyCounted::copies = 0;
            // Two copies succeed and raise live to 6, then the third throws. The count must be
            // back at 4 whether or not the list was to own its items, since nobody else has
            // pointers to those two copies.
            CopyCounted::failingCopy = 3;
            EXPECT_THROW((TObjectList<CopyCounted*>(records, owns)), std::runtime_error);
            EXPECT_EQ(CopyCounted::live, 4) << "owns " << owns;
        }
        // Switched off so that copies made after this case do not throw.
        CopyCounted::failingCopy = 0;
        EXPECT_EQ(CopyCounted::live, 0);
    }
}

TEST(BaseObjectList, GetOutsideTheListThrowsIndexOutOfBounds)
{
    TObjectList<TObject*> list;
    list.Add(new TObject);
    for (int index : {-1, 1, 1000}) {
        try {
            list.Get(index);
            FAIL() << "index " << index;
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "Index out of bounds");
        }
    }
}

TEST(BaseSharedObjectList, GetAndPutOutsideTheListChangeNothing)
{
    TSharedObjectList list;
    auto a = std::make_shared<TObject>();
    list.Add(a);
    EXPECT_EQ(list.Get(0), a);
    EXPECT_EQ(list.Get(1), nullptr);
    // A negative int index widened with its sign is far beyond the end.
    EXPECT_EQ(list.Get(static_cast<std::size_t>(-1)), nullptr);

    auto b = std::make_shared<TObject>();
    // Index 1 is just past the end of a one-item list. Put must not append there, and b's count of
    // 1 shows that no reference was kept.
    list.Put(1, b);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(b.use_count(), 1);
    list.Put(0, b);
    EXPECT_EQ(list.Get(0), b);
    EXPECT_EQ(a.use_count(), 1); // the replaced item's reference is released
}

TEST(BaseSharedObjectList, RemoveTakesOnlyTheFirstOccurrence)
{
    TSharedObjectList list;
    auto a = std::make_shared<TObject>();
    auto b = std::make_shared<TObject>();
    list.Add(b);
    list.Add(a);
    list.Add(b);
    list.Add(a);
    // From b, a, b, a the item at index 1 goes and the later ones move up, leaving b, b, a.
    EXPECT_EQ(list.Remove(a), 1);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Get(0), b);
    EXPECT_EQ(list.Get(1), b);
    EXPECT_EQ(list.Get(2), a);
    // The search goes by identity, so a fresh object is not found even though its contents are no
    // different.
    EXPECT_EQ(list.Remove(std::make_shared<TObject>()), -1);
}

TEST(BaseSharedObjectList, ItemsOutliveTheListWhileHeld)
{
    int destroyed = 0;
    std::shared_ptr<TObject> kept;
    {
        TSharedObjectList list;
        list.Add(std::make_shared<Tracked>(&destroyed));
        list.Add(std::make_shared<Tracked>(&destroyed));
        // This second reference keeps the first item alive when the list ends. Only the other item
        // is destroyed there, and the first follows at kept.reset().
        kept = list.Get(0);
        list.SetCapacity(100);
        EXPECT_GE(list.FItems.capacity(), 100u);
        list.SetCapacity(1); // never shrinks
        EXPECT_GE(list.FItems.capacity(), 100u);
        EXPECT_EQ(list.Count(), 2);
        EXPECT_EQ(list.Get(0), kept);
    }
    EXPECT_EQ(destroyed, 1);
    kept.reset();
    EXPECT_EQ(destroyed, 2);
}

TEST(BaseCriticalSection, NullLockAndNestedLocksInOneThreadDoNotBlock)
{
    {
        TAutoLock nothing(nullptr);
    }
    TCriticalSection lock("BaseCriticalSection");
    TAutoLock outer(&lock);
    // A lock that one thread could not take twice would make the test hang here instead of
    // reporting a failure.
    TAutoLock inner(&lock);
    SUCCEED();
}

TEST(BaseCriticalSection, AnotherThreadWaitsUntilEveryLockIsReleased)
{
    TCriticalSection lock("BaseCriticalSection");
    std::atomic<bool> entered{false};
    // Stays 0 until the thread has stored its id; heldUntilReleased takes 0 to mean that there is
    // no thread to look at yet.
    std::atomic<pid_t> task{0};
    std::thread other;
    {
        TAutoLock outer(&lock);
        {
            TAutoLock inner(&lock);
            other = std::thread([&] {
                // Stored before the lock is tried. Stored afterwards, the id would stay 0 while
                // the thread is blocked, and the wait would run into its timeout.
                task = blockedthread::currentTask();
                TAutoLock guard(&lock);
                entered = true;
            });
        }
        // Released once by the inner guard, still held by the outer one: the other thread
        // reaches the lock and sleeps there.
        EXPECT_TRUE(blockedthread::heldUntilReleased(task, [&] { return entered.load(); }));
        EXPECT_FALSE(entered);
    }
    // Joined only after the outer guard has gone; a join inside that scope would wait for a thread
    // that itself waits for the lock.
    other.join();
    EXPECT_TRUE(entered);
}

TEST(BaseException, WhatGivesTheMessageAndIsCaughtAsStdException)
{
    try {
        throw Exception("x");
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "x");
    }
}

} // namespace
