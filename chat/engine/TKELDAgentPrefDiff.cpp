/*
 * Turns a received change record into a plain value of id, presence and alias.
 */
#include "engine/TKELDAgentPrefDiff.h"

#include "keldmessages/ContactChanges.h"

TKELDAgentPrefDiff::TKELDAgentPrefDiff(const msg_keld_agent_pref_diff& aRecord)
    : FDbId(aRecord.DbId.get()), FStatus(aRecord.Status.get()), FSiglaH323(aRecord.SiglaH323.get())
{
}
