/*
 * Keeps the call log's entries in an owning list behind one lock: Add appends, Find scans from the
 * front, and MarkSuperseded sets the flag on the entry Find returns, so the next search for that
 * caller's current entry passes over it.
 */
#include "engine/TKELDAgentCallLostPool.h"

#include <new>
#include <stdexcept>

TKELDAgentCallLostPool::TKELDAgentCallLostPool() : FList(std::make_unique<TObjectList<TObject*>>())
{
    FList->FOwnsObjects = true;
}

TKELDAgentCallLostPool::~TKELDAgentCallLostPool()
{
    TAutoLock lock(&FLock);
    FList.reset();
}

void TKELDAgentCallLostPool::Add(TKELDAgentCallLost* aEntry)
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

void TKELDAgentCallLostPool::Clear()
{
    TAutoLock lock(&FLock);
    FList->Clear();
}

TKELDAgentCallLost* TKELDAgentCallLostPool::Find(std::int32_t aDbIdCalling, bool aSuperseded)
{
    if (aDbIdCalling < 0)
        return nullptr;
    TAutoLock lock(&FLock);
    for (TObject* item : FList->FItems) {
        auto* entry = dynamic_cast<TKELDAgentCallLost*>(item);
        if (entry && entry->GetDbIdCalling() == aDbIdCalling && entry->IsSuperseded() == aSuperseded)
            return entry;
    }
    return nullptr;
}

void TKELDAgentCallLostPool::MarkSuperseded(std::int32_t aDbIdCalling)
{
    // Held across Find and SetSuperseded so that no Clear can delete the entry in between; Find
    // locks again, which needs the lock to be recursive.
    TAutoLock lock(&FLock);
    if (TKELDAgentCallLost* current = Find(aDbIdCalling, false))
        current->SetSuperseded(true);
}
