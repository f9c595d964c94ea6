#pragma once
// The call log: a thread-safe list that owns its TKELDAgentCallLost entries, in the order they
// were added. Each caller has at most one entry that is not superseded, as long as every new
// missed call of a caller is preceded by MarkSuperseded for that caller.
//
// Threading: every operation takes the pool's own recursive lock. Find hands out a plain
// pointer that the pool still owns, after the lock is released: the caller must not let the
// pool be cleared or destroyed while it uses the entry.
#include "base/TCriticalSection.h"
#include "base/TObject.h"
#include "base/TObjectList.h"
#include "engine/TKELDAgentCallLost.h"

#include <cstdint>
#include <memory>

class TKELDAgentCallLostPool : public TObject
{
public:
    TKELDAgentCallLostPool();
    TKELDAgentCallLostPool(const TKELDAgentCallLostPool&) = delete;
    TKELDAgentCallLostPool& operator=(const TKELDAgentCallLostPool&) = delete;
    // Deletes every entry.
    ~TKELDAgentCallLostPool() override;

    // The pool owns the entry from now on; null is ignored. When the list cannot grow the entry
    // is deleted and the pool stays as it was.
    void Add(TKELDAgentCallLost* aEntry);
    // Deletes every entry.
    void Clear();
    // The first entry of that caller whose Superseded flag equals aSuperseded; null for a
    // negative id or when none matches.
    TKELDAgentCallLost* Find(std::int32_t aDbIdCalling, bool aSuperseded);
    // Marks the caller's first entry that is not yet superseded; nothing when there is none.
    void MarkSuperseded(std::int32_t aDbIdCalling);

private:
    TCriticalSection FLock{"TKELDAgentCallLostPool::TKELDAgentCallLostPool"};
    std::unique_ptr<TObjectList<TObject*>> FList;
};

using TKELDAgentCallLostPoolPtr = std::shared_ptr<TKELDAgentCallLostPool>;
