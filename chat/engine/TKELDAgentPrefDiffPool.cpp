/*
 * Keeps received or queued contact changes in one locked list that owns them, from Add until Clear
 * or destruction.
 */
#include "engine/TKELDAgentPrefDiffPool.h"

#include "keldmessages/ContactChanges.h"

#include <cstddef>
#include <memory>
#include <stdexcept>

TKELDAgentPrefDiffPool::TKELDAgentPrefDiffPool() : FList(std::make_unique<TObjectList<TObject*>>())
{
    // The list deletes its entries only because of this flag; Clear and the destructor here rely
    // on it.
    FList->FOwnsObjects = true;
}

TKELDAgentPrefDiffPool::TKELDAgentPrefDiffPool(const std::vector<msg_keld_agent_pref_diff>& aRecords)
    : TKELDAgentPrefDiffPool()
{
    SetCapacity(static_cast<std::int32_t>(aRecords.size()));
    // If a record throws here, the delegated constructor has already finished, so the destructor
    // still runs and frees the entries added so far.
    for (const msg_keld_agent_pref_diff& record : aRecords)
        Add(std::make_unique<TKELDAgentPrefDiff>(record).release());
}

TKELDAgentPrefDiffPool::~TKELDAgentPrefDiffPool()
{
    TAutoLock lock(&FLock);
    FList.reset();
}

void TKELDAgentPrefDiffPool::Add(TKELDAgentPrefDiff* aEntry)
{
    if (!aEntry)
        return;
    TAutoLock lock(&FLock);
    try {
        FList->Add(aEntry);
    } catch (const std::exception&) {
        // The caller has handed the entry over and cannot tell that it was not taken: without
        // this it would never be freed.
        delete aEntry;
    }
}

void TKELDAgentPrefDiffPool::Clear()
{
    TAutoLock lock(&FLock);
    FList->Clear();
}

std::int32_t TKELDAgentPrefDiffPool::Count()
{
    TAutoLock lock(&FLock);
    return FList->Count();
}

TKELDAgentPrefDiff* TKELDAgentPrefDiffPool::GetItem(std::int32_t aIndex)
{
    TAutoLock lock(&FLock);
    if (aIndex < 0 || aIndex >= FList->Count())
        return nullptr;
    // The list holds TObject pointers, so the cast yields null should an entry be of another type.
    return dynamic_cast<TKELDAgentPrefDiff*>(FList->Get(aIndex));
}

void TKELDAgentPrefDiffPool::SetCapacity(std::int32_t aCount)
{
    if (aCount < 0)
        return;
    TAutoLock lock(&FLock);
    try {
        FList->FItems.reserve(static_cast<std::size_t>(aCount));
    } catch (const std::exception&) {
        // Room is only a hint: the list grows on demand.
    }
}
