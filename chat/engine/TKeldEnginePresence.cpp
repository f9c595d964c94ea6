// TKeldEngine: the user's own presence. While a call or invitation is being set up (a waiting
// state, 5 to 7) the current presence belongs to that set-up: a change asked for meanwhile, by
// the user or by the server, is kept in FStatusBeforeCall, which the call's end restores.
// A value that is not a presence is ignored in every state, so it is never kept to be restored.
#include "base/Exception.h"
#include "base/KeldHelpers.h"
#include "engine/TKeldEngine.h"
#include "keldmessages/KeldMessageTypes.h"
#include "keldmessages/PresenceMessages.h"

#include <exception>

namespace {
constexpr int STATUS_IN_KELD_CONFERENCE = 3;
constexpr int STATUS_IN_STANDARD_CONFERENCE = 4;
} // namespace

void TKeldEngine::SendChangeStReqMessage(int aStatus, bool aForced)
{
    std::lock_guard lock(FEngineMutex);
    try {
        LogTrace(aForced ? "Changing internal status because forced"
                         : "Send a MSGT_KELD_CHANGE_ST_REQ message");
        if (!keldStatusIsValid(aStatus)) {
            Log("Status #" + std::to_string(aStatus) + " is undefined", 5);
            return;
        }
        if (keldStatusIsWaiting(FCurrentStatus)) {
            Log("Can't set " + keldPresenceText(aStatus) + " because current status is " +
                    keldPresenceText(FCurrentStatus) + ", saving as FStatusBeforeCall instead",
                4);
            // Kept exactly as asked (4 stays 4): the call's end sends it through here again.
            FStatusBeforeCall = aStatus;
            return;
        }
        // The server knows one conference presence.
        const int presence = aStatus == STATUS_IN_STANDARD_CONFERENCE ? STATUS_IN_KELD_CONFERENCE : aStatus;
        LogTrace("TKeldEngine::SendChangeStReqMessage => The current status is " +
                 keldPresenceText(FCurrentStatus));
        Log("TKeldEngine::SendChangeStReqMessage => Change the current status to " +
                keldPresenceText(presence),
            2);
        FCurrentStatus = presence;
        FStatusBeforeCall = presence;
        if (aForced)
            return;
        TMessageKELD_CHANGE_ST_REQ request;
        request.DbId = FMyDbId;
        request.Cookie = FCookie;
        request.Status = presence;
        if (SendBaseMessage(request.Encode(), MSGT_KELD_CHANGE_ST_REQ) == 0)
            LogTrace("Posted to send => TMessageKELD_CHANGE_ST_REQ: ");
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::SendChangeStReqMessage => raised: ") + e.what(), 6);
    }
}

// The server's order is only reported here; the listener carries it out with a forced request.
bool TKeldEngine::ReceivedForceStatus(const TMessageKELD_FORCE_STATUS& aMessage)
{
    std::lock_guard lock(FEngineMutex);
    try {
        LogTrace("TKeldEngine::ReceivedForceStatus => TMessageKELD_FORCE_STATUS: ");
        if (FConnectionStatus.load() != Connected) {
            Log("TKeldEngine::ReceivedForceStatus => Not connected!", 5);
            return false;
        }
        const int status = aMessage.Status.get();
        if (!keldStatusIsValid(status)) {
            Log("TKeldEngine::ReceivedForceStatus => Ext_Status not recognized: " + std::to_string(status),
                5);
            return false;
        }
        if (keldStatusIsWaiting(FCurrentStatus)) {
            Log("Received an force status " + keldPresenceText(status) +
                    ", saving it as FStatusBeforeCall because the status is " +
                    keldPresenceText(FCurrentStatus),
                3);
            FStatusBeforeCall = status;
            return false;
        }
        if (FListener)
            FListener->OnForceStatusEvent(status, true);
        return true;
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::ReceivedForceStatus => raised: ") + e.what(), 6);
        return false;
    }
}
