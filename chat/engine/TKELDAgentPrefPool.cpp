/*
 * Holds shared contact records in insertion order behind one recursive lock. Received records are
 * converted and added one by one, and lookups hand out another reference to the same record. Clone
 * builds an independent pool through the same public methods.
 */
#include "engine/TKELDAgentPrefPool.h"

#include "keldmessages/ContactList.h"

#include <cstddef>

TKELDAgentPrefPool::TKELDAgentPrefPool() : FList(std::make_shared<TSharedObjectList>()) {}

TKELDAgentPrefPool::TKELDAgentPrefPool(const std::vector<msg_keld_agent_pref>& aRecords)
    : TKELDAgentPrefPool()
{
    SetCapacity(static_cast<std::int32_t>(aRecords.size()));
    for (const msg_keld_agent_pref& record : aRecords)
        Add(std::make_shared<TKELDAgentPref>(record));
}

TKELDAgentPrefPool::~TKELDAgentPrefPool()
{
    TAutoLock lock(&FLock);
    FList.reset();
}

void TKELDAgentPrefPool::Add(std::shared_ptr<TKELDAgentPref> aPref)
{
    if (!aPref)
        return;
    TAutoLock lock(&FLock);
    if (FList)
        FList->Add(std::move(aPref));
}

void TKELDAgentPrefPool::Remove(std::shared_ptr<TKELDAgentPref> aPref)
{
    if (!aPref)
        return;
    TAutoLock lock(&FLock);
    if (FList)
        FList->Remove(std::move(aPref));
}

void TKELDAgentPrefPool::Clear()
{
    TAutoLock lock(&FLock);
    if (FList)
        FList->Clear();
}

std::int32_t TKELDAgentPrefPool::Count()
{
    TAutoLock lock(&FLock);
    return FList ? FList->Count() : 0;
}

std::shared_ptr<TKELDAgentPref> TKELDAgentPrefPool::GetItem(std::int32_t aIndex)
{
    // Tested before the cast to std::size_t, which would turn -1 into the largest possible index.
    if (aIndex < 0)
        return nullptr;
    TAutoLock lock(&FLock);
    if (!FList)
        return nullptr;
    return std::dynamic_pointer_cast<TKELDAgentPref>(FList->Get(static_cast<std::size_t>(aIndex)));
}

std::shared_ptr<TKELDAgentPref> TKELDAgentPrefPool::FindByDbId(std::int32_t aDbId)
{
    // A contact without an account keeps the default id -1, so a search for -1 must not return the
    // first of those.
    if (aDbId < 0)
        return nullptr;
    TAutoLock lock(&FLock);
    if (!FList)
        return nullptr;
    // Walks from the oldest entry, so when a contact is held twice the one added first is
    // returned.
    for (const std::shared_ptr<TObject>& entry : FList->FItems) {
        auto pref = std::dynamic_pointer_cast<TKELDAgentPref>(entry);
        if (pref && pref->GetDbId() == aDbId)
            return pref;
    }
    return nullptr;
}

void TKELDAgentPrefPool::SetCapacity(std::int32_t aCount)
{
    // A negative count would widen to a huge size and make the reservation throw.
    if (aCount < 0)
        return;
    TAutoLock lock(&FLock);
    if (FList)
        FList->SetCapacity(static_cast<std::size_t>(aCount));
}

std::shared_ptr<TKELDAgentPrefPool> TKELDAgentPrefPool::Clone()
{
    auto copy = std::make_shared<TKELDAgentPrefPool>();
    // Held over the whole loop so that the list cannot change between Count and the last GetItem.
    // Both take the same lock again, which works only because it is recursive.
    TAutoLock lock(&FLock);
    const std::int32_t count = Count();
    copy->SetCapacity(count);
    for (std::int32_t i = 0; i < count; ++i) {
        if (std::shared_ptr<TKELDAgentPref> pref = GetItem(i))
            copy->Add(pref->Clone());
    }
    return copy;
}
