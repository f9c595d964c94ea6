#pragma once
// A thread-safe list that owns contact-list changes (TKELDAgentPrefDiff), received from the
// server or collected for it, in the order they were added.
//
// Threading: every operation takes the pool's own recursive lock. GetItem hands out a plain
// pointer that the pool still owns, after the lock is released: the caller must not let the
// pool be cleared or destroyed while it uses the entry.
#include "base/TCriticalSection.h"
#include "base/TObject.h"
#include "base/TObjectList.h"
#include "engine/TKELDAgentPrefDiff.h"

#include <cstdint>
#include <memory>
#include <vector>

class msg_keld_agent_pref_diff;

class TKELDAgentPrefDiffPool : public TObject
{
public:
    TKELDAgentPrefDiffPool();
    // One change per received record, in order. A record that cannot be read makes the
    // constructor throw.
    explicit TKELDAgentPrefDiffPool(const std::vector<msg_keld_agent_pref_diff>& aRecords);
    TKELDAgentPrefDiffPool(const TKELDAgentPrefDiffPool&) = delete;
    TKELDAgentPrefDiffPool& operator=(const TKELDAgentPrefDiffPool&) = delete;
    // Deletes every entry.
    ~TKELDAgentPrefDiffPool() override;

    // The pool owns the entry from now on; null is ignored. When the list cannot grow the entry
    // is deleted and the pool stays as it was.
    void Add(TKELDAgentPrefDiff* aEntry);
    // Deletes every entry.
    void Clear();
    std::int32_t Count();
    // Null outside 0 to Count() - 1; the pool keeps ownership.
    TKELDAgentPrefDiff* GetItem(std::int32_t aIndex);
    // Reserves room for aCount entries; a count the list cannot reserve changes nothing.
    void SetCapacity(std::int32_t aCount);

private:
    TCriticalSection FLock{"TKELDAgentPrefDiffPool::TKELDAgentPrefDiffPool"};
    std::unique_ptr<TObjectList<TObject*>> FList;
};

using TKELDAgentPrefDiffPoolPtr = std::shared_ptr<TKELDAgentPrefDiffPool>;
