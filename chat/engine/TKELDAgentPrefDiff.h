#pragma once
// One change to the contact list: a contact's new presence or H.323 alias, received from the
// server or queued for it. Owned through a plain pointer by a TKELDAgentPrefDiffPool.
//
// Threading: a plain value without a lock; the pool that holds it locks.
#include "base/KeldHelpers.h"
#include "base/TObject.h"

#include <cstdint>
#include <string>

class msg_keld_agent_pref_diff;

class TKELDAgentPrefDiff : public TObject
{
public:
    TKELDAgentPrefDiff() = default;
    // From a received change record; throws what the record throws for a field without a value.
    explicit TKELDAgentPrefDiff(const msg_keld_agent_pref_diff& aRecord);
    TKELDAgentPrefDiff(const TKELDAgentPrefDiff&) = default;
    TKELDAgentPrefDiff& operator=(const TKELDAgentPrefDiff&) = default;
    ~TKELDAgentPrefDiff() override = default;

    // A new heap copy that the caller owns.
    TKELDAgentPrefDiff* Clone() const { return new TKELDAgentPrefDiff(*this); }

    std::int32_t GetDbId() const { return FDbId; }
    KeldAgentStatus GetStatus() const { return FStatus; }
    std::string GetSiglaH323() const { return FSiglaH323; }

private:
    std::int32_t FDbId = -1;
    KeldAgentStatus FStatus = 1; // Online
    std::string FSiglaH323;
};
