#pragma once
// A thread-safe list of contacts, shared by pointer: the contact list, search results, the
// members of a group chat, the groups. Entries keep their insertion order; the same contact
// may be held twice; a null contact is never held.
//
// Threading: every operation takes the pool's own recursive lock, so one thread may fill a pool
// while another reads or clones it. The records themselves are not locked: a record handed out
// by GetItem or FindByDbId stays valid for as long as the caller holds it, but a record that
// other threads reach is only to be read. Clone locks the source for the whole copy and the new
// pool for each addition, always in that order.
#include "base/TCriticalSection.h"
#include "base/TObject.h"
#include "base/TSharedObjectList.h"
#include "engine/TKELDAgentPref.h"

#include <cstdint>
#include <memory>
#include <vector>

class msg_keld_agent_pref;

class TKELDAgentPrefPool : public TObject
{
public:
    TKELDAgentPrefPool();
    // One contact per received record, in order. A record that cannot be read makes the
    // constructor throw.
    explicit TKELDAgentPrefPool(const std::vector<msg_keld_agent_pref>& aRecords);
    TKELDAgentPrefPool(const TKELDAgentPrefPool&) = delete;
    TKELDAgentPrefPool& operator=(const TKELDAgentPrefPool&) = delete;
    // Releases the pool's references; records still shared elsewhere live on.
    ~TKELDAgentPrefPool() override;

    // Shares the record (no copy); null is ignored.
    void Add(std::shared_ptr<TKELDAgentPref> aPref);
    // Removes the first entry holding that very record; nothing when it is not held.
    void Remove(std::shared_ptr<TKELDAgentPref> aPref);
    void Clear();
    std::int32_t Count();
    // Empty outside 0 to Count() - 1.
    std::shared_ptr<TKELDAgentPref> GetItem(std::int32_t aIndex);
    // The first entry with that DbId; empty for a negative id or when none matches.
    std::shared_ptr<TKELDAgentPref> FindByDbId(std::int32_t aDbId);
    // Reserves room for aCount entries; a negative count reserves nothing.
    void SetCapacity(std::int32_t aCount);
    // A new pool with a TKELDAgentPref::Clone of every entry, in order.
    std::shared_ptr<TKELDAgentPrefPool> Clone();

private:
    TCriticalSection FLock{"TKELDAgentPrefPool::TKELDAgentPrefPool"};
    std::shared_ptr<TSharedObjectList> FList;
};

using TKELDAgentPrefPoolPtr = std::shared_ptr<TKELDAgentPrefPool>;
