#pragma once
// Pieces shared by the engine's contact-list sources (TKeldEngineContacts.cpp,
// TKeldEngineContactEdits.cpp): the rules that apply a received change to a contact and the
// chunk assembly of a list that the server sends as a series. Not part of the engine's
// interface. Called under the engine mutex.
#include "base/StringUtils.h"
#include "engine/TKELDAgentPref.h"
#include "engine/TKELDAgentPrefPool.h"
#include "engine/TKeldEngine.h"

#include <cstdint>
#include <string>

namespace keld_contacts {

// The presence a change stores: below 5 (negative values included) and the away states as
// they are, everything else (call set-up states, unknown codes) as Online.
KeldAgentStatus StoredStatus(KeldAgentStatus aStatus);

// Removes the first entry with that id, if any.
void RemoveByDbId(TKELDAgentPrefPool& aPool, std::int32_t aDbId);

enum class ChunkStep
{
    Refused,    // nothing to do, or a numbering mismatch that dropped the sequence
    Incomplete, // kept; more chunks to come
    Complete,   // the collection holds the whole list
};

// One message of a series: numbered when neither aChunkCnt nor aChunkTot is -1 (counted from 1
// and complete at aChunkTot), otherwise complete with the first aFinal. A numbered chunk
// without records ends its sequence with an empty collection. aCounter is the number of the
// last chunk accepted; a mismatch resets it and empties the collection.
template <typename Pool>
ChunkStep AssembleChunk(TKeldEngine& aEngine, const std::string& aHandler, const std::string& aCollectionName,
                        Pool& aChunk, Pool& aCollection, std::int32_t& aCounter, std::int32_t aChunkCnt,
                        std::int32_t aChunkTot, bool aFinal)
{
    const std::int32_t n = aChunk.Count();
    if (aChunkCnt == 0 && aChunkTot == 0 && n == 0) {
        aEngine.LogTrace("TKeldEngine::" + aHandler +
                         " => No chunks and empty list -> nothing to update -> returning");
        return ChunkStep::Refused;
    }
    const bool numbered = aChunkCnt != -1 && aChunkTot != -1;
    if (numbered) {
        ++aCounter;
        if (aChunkCnt != aCounter) {
            aEngine.Log("TKeldEngine::" + aHandler + " => Chunk numeration mismatch, expected:" +
                            IntToStr(aCounter) + " received:" + IntToStr(aChunkCnt),
                        5);
            aCounter = 0;
            aCollection.Clear();
            return ChunkStep::Refused;
        }
    }
    if (n == 0) {
        aCollection.Clear();
        aCounter = aChunkTot;
    } else {
        aCollection.SetCapacity(aCollection.Count() + n);
        for (std::int32_t i = 0; i < n; ++i) {
            if (auto entry = aChunk.GetItem(i))
                aCollection.Add(entry->Clone());
        }
    }
    const bool complete = numbered ? aChunkTot == aCounter : aFinal;
    if (!complete)
        return ChunkStep::Incomplete;
    if (aCollection.Count() == 0)
        aEngine.LogTrace("TKeldEngine::" + aHandler + " => " + aCollectionName + "->GetCount() == 0!!!");
    return ChunkStep::Complete;
}

} // namespace keld_contacts
