// TKeldEngine: conference calls the user starts: the call request, the server's reply, the join
// result and the stop of a call in both directions, with the waiting statuses they show while
// the call is set up.
//
// Every operation holds the engine mutex from start to end, so the requests of the caller's
// thread and the handlers of the I/O thread never interleave on the status and call members.
#include "base/Exception.h"
#include "base/KeldHelpers.h"
#include "base/StringUtils.h"
#include "engine/TKeldEngine.h"
#include "keldmessages/CallReplies.h"
#include "keldmessages/CallRequests.h"
#include "keldmessages/KeldMessageTypes.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>

namespace {
// These are plain C strings, so a call site that joins one to a literal must wrap it in
// std::string first; adding two pointers does not compile.
constexpr const char* kCallReqPrefix = "TKeldEngine::SendCallReqMessage => ";
constexpr const char* kCallReplyPrefix = "TKeldEngine::ReceivedCallReply => ";
constexpr const char* kCallJoinPrefix = "TKeldEngine::ReceivedCallJoin => ";
constexpr const char* kStopCallPrefix = "TKeldEngine::ReceivedStopCall => ";

// The presence codes the call side tests.
constexpr std::int32_t kStatusOnline = 1;
// SendCallReqMessage refuses a new call in status 3 but has no such test for 4, while
// ReceivedStopCall leaves the status alone in both. The two codes are therefore not
// interchangeable.
constexpr std::int32_t kStatusInKeldConference = 3;
constexpr std::int32_t kStatusInConference = 4;
// A call that goes through moves from the earlier status to 5 when the request is posted, to 6
// when the reply accepts it, and back to the earlier status on the join. For a user who was online
// that is 1, 5, 6, 1.
constexpr std::int32_t kStatusWaitingCallReply = 5;
constexpr std::int32_t kStatusWaitingCallJoin = 6;
constexpr std::int32_t kStatusOffline = 0;
} // namespace

// The end of the call, the minutes left and the time written to the call log all come from this
// one clock. Reading TDateTime::Now directly in one of them would mix two time scales whenever
// FClock is set.
TDateTime TKeldEngine::CallClockNow() const
{
    return FClock ? FClock() : TDateTime::Now();
}

// Gives whole minutes, cut toward zero: a difference of 1710 seconds is 28.5 and yields 28, and
// one of -30 seconds yields 0. AppendBackDoorCall passes the result on, and AppendLostCall turns
// away whatever is below 1.
std::int32_t TKeldEngine::MinutesLeftOfCall() const
{
    const double minutes = std::trunc(FCallEnd.SecondsBetween(CallClockNow()) / 60.0);
    // The limits are tested while the value is still a double, because converting a double outside
    // the int32 range is undefined behaviour in C++.
    if (minutes > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (minutes < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(minutes);
}

// Takes no lock and does not test whether the change makes sense: callers hold the engine mutex
// and have checked the present status. It only logs and overwrites, so a caller that wants the old
// status back must save it first.
void TKeldEngine::ChangeCurrentStatus(const std::string& aPrefix, std::int32_t aStatus)
{
    LogTrace(aPrefix + "The current status is " + keldPresenceText(FCurrentStatus));
    Log(aPrefix + "Change the current status to " + keldPresenceText(aStatus), 2);
    FCurrentStatus = aStatus;
}

// Spreads the invitees over the output lists and returns false when nobody is left to invite. It
// adds to aOnline and aH323 without clearing them, so the caller must pass empty lists. aAudio is
// not filled here and only counts in the final emptiness test. FAgentList is used without a null
// test, which the caller has to make beforehand.
bool TKeldEngine::SortInvitees(const std::string& aPrefix, const std::string& aMessageName,
                               const std::shared_ptr<TStringList>& AInviteList,
                               const std::shared_ptr<TStringList>& AAnonymouseList, bool aGuardEachItem,
                               TStringList& aOnline, TStringList& aH323, TStringList& aAudio,
                               TStringList& aAnonymous)
{
    const bool noInvitees = !AInviteList || AInviteList->Count() < 1;
    const bool noAnonymous = !AAnonymouseList || AAnonymouseList->IsEmpty();
    if (noInvitees)
        Log(aPrefix + "AInviteList==nullptr or does not contain any participants !!!", 3);
    if (noAnonymous)
        Log(aPrefix + "AAnonymouseList==nullptr or does not contain any anonymouse !!!", 3);
    // A null list and an empty one count the same, and one filled list of either kind is enough to
    // go on.
    if (noInvitees && noAnonymous) {
        Log(aPrefix + "Trying to Post Invite without adding any partecipant !!!", 5);
        return false;
    }
    if (!noAnonymous)
        aAnonymous = *AAnonymouseList;
    const int count = noInvitees ? 0 : AInviteList->Count();
    for (int i = 0; i < count; ++i) {
        const std::string item = AInviteList->Get(i);
        // Kept as a lambda so that the same steps can run bare or inside the try block below, as
        // aGuardEachItem asks.
        auto sortOne = [&] {
            const int id = StrToInt(item);
            const auto contact = FAgentList->FindByDbId(id);
            // An id missing from the agent list is invited as if it were online, since no status
            // is known for it. A known contact goes by status: 1 is invited directly, 0 only as a
            // terminal and only if it has an H323 sigla, and any other status is logged and left
            // out.
            if (!contact) {
                Log(aPrefix + "Agent with id=" + item + " is not in our preferred list!!! Adding it anyway.",
                    2);
                aOnline.Add(item);
            } else if (contact->GetStatus() == kStatusOnline) {
                aOnline.Add(item);
            } else if (contact->GetStatus() == kStatusOffline && contact->HasSiglaH323()) {
                aH323.Add(keldH323InviteItem(contact->GetDbId(), contact->GetSiglaH323()));
            } else {
                Log(aPrefix + "Agent \"" + contact->GetUser() + "\" is not available", 4);
            }
        };
        // Unguarded, an entry that StrToInt rejects by throwing ends the whole sort and the
        // exception reaches the caller. Guarded, that entry is logged and skipped and the loop
        // goes on with the next.
        if (!aGuardEachItem) {
            sortOne();
            continue;
        }
        try {
            sortOne();
        } catch (const std::exception& e) {
            Log(std::string("TKeldEngine::SendPostInviteMessage in list populate => raised: ") + e.what(), 6);
        }
    }
    // The first test looked at what was asked for, this one at what remains. Two invitees who are
    // both in status 3 pass the first and leave all four lists empty here.
    if (aOnline.IsEmpty() && aH323.IsEmpty() && aAudio.IsEmpty() && aAnonymous.IsEmpty()) {
        Log(aPrefix + "The " + aMessageName +
                " is not sent because there are no KELD Agents available or Anonymouse invites",
            5);
        return false;
    }
    return true;
}

// Checks everything first, then records the call, moves to the waiting status and posts the
// request. Up to the recording of the call no call member changes, so a refused request leaves
// earlier call data as they were. The reply and the join arrive later, in ReceivedCallReply and
// ReceivedCallJoin.
void TKeldEngine::SendCallReqMessage(std::int32_t aLength, const std::string& aTitle,
                                     const std::string& aProfile, std::shared_ptr<TStringList> AInviteList,
                                     std::shared_ptr<TStringList> AAnonymouseList, bool aVideoEnabled)
{
    std::lock_guard lock(FEngineMutex);
    // Both lists are let go before returning, on every path.
    const auto invitees = std::move(AInviteList);
    const auto anonymous = std::move(AAnonymouseList);
    try {
        LogTrace("Send a MSGT_KELD_CALL_REQ message");
        // A second request during a wait would overwrite FStatusBeforeCall with a waiting status,
        // and the end of the call would then restore the wait instead of ending it.
        if (FCurrentStatus == kStatusInKeldConference || keldStatusIsWaiting(FCurrentStatus)) {
            Log(std::string(kCallReqPrefix) + "Impossible to handle the call req because the status is " +
                    keldPresenceText(FCurrentStatus),
                5);
            return;
        }
        // SortInvitees dereferences FAgentList without a test of its own, so this has to come
        // before it.
        if (!FAgentList) {
            Log(std::string(kCallReqPrefix) + "FAgentList==nullptr can't check contacts !!!", 5);
            return;
        }
        if (aLength < 1) {
            Log(std::string(kCallReqPrefix) + "The conference length is not valid", 5);
            return;
        }
        // Trimming serves the test alone: a profile of blanks is refused, but a valid one is
        // stored and sent with its outer spaces.
        if (Trim(aProfile).empty()) {
            Log(std::string(kCallReqPrefix) + "The conference profile is not valid", 5);
            return;
        }
        TStringList online, h323, audio, anonymousList;
        // With false for aGuardEachItem, one unreadable id drops the whole request. The exception
        // goes to the catch below before the status or any call member has changed.
        if (!SortInvitees(kCallReqPrefix, "MSGT_KELD_CALL_REQ", invitees, anonymous, false, online, h323,
                          audio, anonymousList))
            return;
        Log(std::string(kCallReqPrefix) + "CallInviting " + IntToStr(online.Count()) + " Agents, " +
                IntToStr(h323.Count()) + " Terminals, " + IntToStr(audio.Count()) + " Audios, " +
                IntToStr(anonymousList.Count()) + " Anonymouses",
            2);

        // Opens the log again for this call. Left at true from an earlier one, it would make
        // AppendLostCall refuse the entry that the join adds.
        FBackDoorLogged = false;
        // Title, end and video flag are not part of what ReceivedCallJoin reads from its message.
        // They are kept here for the log entry and for OnCallJoinEvent.
        FCallTitle = aTitle;
        // The end is counted from the request, not from the join: a length of 45 adds 2700
        // seconds, and time spent waiting for the reply and the join comes off the minutes left.
        FCallEnd = CallClockNow();
        // In 64 bits: a length near the int32 limit must not overflow.
        FCallEnd.FSeconds += static_cast<std::int64_t>(aLength) * 60;
        FCallProfile = aProfile;
        FCallVideoEnabled = aVideoEnabled;

        // Read before ChangeCurrentStatus overwrites it. Each later end of the wait goes back to
        // this value.
        const std::int32_t before = FCurrentStatus;
        ChangeCurrentStatus(kCallReqPrefix, kStatusWaitingCallReply);
        FStatusBeforeCall = before;
        TMessageKELD_CALL_REQ request;
        request.DbId = FMyDbId;
        request.Cookie = FCookie;
        request.Length = aLength;
        request.Title = aTitle;
        request.Profile = aProfile;
        // Agents travel as integer ids, while terminals and anonymous invitees travel as the
        // strings SortInvitees collected.
        request.InvList = online.ToIntegers();
        request.InvH323List = h323.FItems;
        request.InvAudioList = audio.ToIntegers();
        request.InvAnonList = anonymousList.FItems;
        request.OnlyAudio = !aVideoEnabled;
        // Zero means the message was posted. The method then returns with the status at 5, and it
        // is up to ReceivedCallReply to move it on.
        if (SendBaseMessage(request.Encode(), MSGT_KELD_CALL_REQ) == 0) {
            LogTrace("Posted to send => TMessageKELD_CALL_REQ: ");
            return;
        }
        // Nothing went out, so no reply will ever end the wait: put the status and the call data
        // back as they were before the request.
        Log(std::string(kCallReqPrefix) + "The MSGT_KELD_CALL_REQ could not be sent: the call is dropped", 5);
        // ResetCallData must leave FStatusBeforeCall alone, because the next line still reads it.
        // The same order is used in ReceivedCallReply.
        ResetCallData();
        ChangeCurrentStatus(kCallReqPrefix, FStatusBeforeCall);
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::SendCallReqMessage => raised: ") + e.what(), 6);
    }
}

// Only sends the request to stop. Status and call data stay as they are; the status is put back in
// ReceivedStopCall when a stop message comes in.
void TKeldEngine::SendCallStopMessage(std::int32_t aRequestId)
{
    std::lock_guard lock(FEngineMutex);
    try {
        LogTrace("Send a MSGT_KELD_STOP_CALL message");
        TMessageKELD_STOP_CALL stop;
        stop.DbId = FMyDbId;
        stop.Cookie = FCookie;
        stop.RequestID = aRequestId;
        if (SendBaseMessage(stop.Encode(), MSGT_KELD_STOP_CALL) == 0)
            LogTrace("Posted to send => TMessageKELD_STOP_CALL: ");
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::SendCallStopMessage => raised: ") + e.what(), 6);
    }
}

// Serves two kinds of reply. With IsCallReqResp at 1 it answers SendCallReqMessage and drives the
// status; with 0 it answers a post-invite to a running conference, and the status stays unchanged
// whatever the result.
void TKeldEngine::ReceivedCallReply(const TMessageKELD_CALL_REPLY& aMessage)
{
    std::lock_guard lock(FEngineMutex);
    try {
        LogHandlerEntry("ReceivedCallReply", "TMessageKELD_CALL_REPLY");
        if (!HandlerMayRun("ReceivedCallReply"))
            return;
        const int resp = aMessage.IsCallReqResp.get();
        // A call reply counts only in status 5 and a post-invite reply only in status 3. A late
        // call reply, arriving after the wait has ended, is thus dropped before it can overwrite
        // the request id and the room.
        if ((resp == 1 && FCurrentStatus != kStatusWaitingCallReply) ||
            (resp == 0 && FCurrentStatus != kStatusInKeldConference)) {
            Log(std::string(kCallReplyPrefix) + "Impossible to handle the call reply because the status is " +
                    keldPresenceText(FCurrentStatus),
                4);
            return;
        }
        // ReceivedCallJoin later compares the join with these two values and ignores it unless
        // both match.
        FCallReqId = aMessage.ReqId.get();
        FCallConference = aMessage.Room.get();
        int result = aMessage.Result.get();
        if (result == cjrAccepted) {
            std::string invalid;
            if (FCallReqId == -1)
                invalid = "reqid is invalid";
            else if (FCallConference.empty())
                invalid = "conference is empty";
            if (!invalid.empty()) {
                Log(std::string(kCallReplyPrefix) + invalid, 5);
                if (resp == 1) {
                    // An accepted call without a room can never be joined: end the wait instead
                    // of leaving the user's presence at "waiting for call reply".
                    Log(std::string(kCallReplyPrefix) + "Reset the conference parameters", 5);
                    ResetCallData();
                    ChangeCurrentStatus(kCallReplyPrefix, FStatusBeforeCall);
                }
                return;
            }
            if (resp == 1) {
                Log(std::string(kCallReplyPrefix) + "The CALL_REQ is accepted with reqid=" +
                        IntToStr(FCallReqId) + " and conference=" + FCallConference,
                    2);
                // Set before the listener is told, so the engine is already in status 6 during the
                // callback, the one status in which ReceivedCallJoin accepts a join.
                ChangeCurrentStatus(kCallReplyPrefix, kStatusWaitingCallJoin);
            } else {
                Log(std::string(kCallReplyPrefix) + "The POST_INVITE is accepted with reqid=" +
                        IntToStr(FCallReqId) + " and conference=" + FCallConference,
                    2);
            }
            if (FListener)
                FListener->OnCallReplyEvent(0, FCallReqId, FCallConference, resp);
            return;
        }
        // The server's own wording is used only for cjrRefusedWithReason; other codes get a fixed
        // text. The text goes to the log alone, and the listener receives the code.
        const std::string text =
            result == cjrRefusedWithReason ? aMessage.ResultUni.get() : keldCallResultText(result);
        if (resp == 1) {
            Log(std::string(kCallReplyPrefix) + "The CALL_REQ is not accepted: " + text, 2);
            Log(std::string(kCallReplyPrefix) + "Reset the conference parameters", 2);
            ResetCallData();
            ChangeCurrentStatus(kCallReplyPrefix, FStatusBeforeCall);
        } else {
            Log(std::string(kCallReplyPrefix) + "The POST_INVITE is not accepted: " + text, 2);
        }
        // The unsigned cast covers both ends with one comparison: -1 becomes 4294967295 and is
        // above 7 like any code that is too large. Text and status were settled before this, so
        // replacing the code changes only what the listener gets.
        if (static_cast<std::uint32_t>(result) > 7u) {
            Log(std::string(kCallReplyPrefix) + "impossible to recognize the error code #" +
                    IntToStr(result) + " during a CALL_REQ",
                5);
            result = cjrRefusedWithReason;
        }
        if (FListener)
            FListener->OnCallReplyEvent(result, FCallReqId, FCallConference, resp);
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::ReceivedCallReply => raised: ") + e.what(), 6);
    }
}

// Ends the wait that the accepted reply began. A join in the wrong status, for another request or
// room, or with an unknown result returns early: the status stays as it was and the listener hears
// nothing.
void TKeldEngine::ReceivedCallJoin(const TMessageKELD_CALL_JOIN& aMessage)
{
    std::lock_guard lock(FEngineMutex);
    try {
        LogHandlerEntry("ReceivedCallJoin", "TMessageKELD_CALL_JOIN");
        if (!HandlerMayRun("ReceivedCallJoin"))
            return;
        const msg_keld_agent_call_join& join = aMessage.CallJoin.get();
        if (FCurrentStatus != kStatusWaitingCallJoin) {
            Log(std::string(kCallJoinPrefix) + "Impossible to handle the call join because the status is " +
                    keldPresenceText(FCurrentStatus),
                4);
            return;
        }
        const int joinResult = join.JoinResult.get();
        const int reqId = join.ReqId.get();
        const std::string conference = join.Conference.get();
        Log(std::string(kCallJoinPrefix) + "Received a CallJoin with reqid=" + IntToStr(reqId) +
                " and conference=" + conference,
            2);
        // Keeps a join that belongs to an earlier request from ending the wait for the present
        // one.
        if (reqId != FCallReqId) {
            Log(std::string(kCallJoinPrefix) + "The reqid of the CALL_REQ (" + IntToStr(FCallReqId) +
                    ") does not match the reqid of the CALL_JOIN (" + IntToStr(reqId) + ")",
                5);
            return;
        }
        // Byte for byte: a room name that differs only in letter case is another room.
        if (conference != FCallConference) {
            Log(std::string(kCallJoinPrefix) + "The conference of the CALL_REQ (" + FCallConference +
                    ") does not match the conference of the CALL_JOIN (" + conference + ")",
                5);
            return;
        }
        if (joinResult == cjrAccepted) {
            if (reqId == -1) {
                Log(std::string(kCallJoinPrefix) + "ReqId is not valid", 6);
                return;
            }
            if (conference.empty()) {
                Log(std::string(kCallJoinPrefix) + "Conference name is not valid", 6);
                return;
            }
            Log(std::string(kCallJoinPrefix) +
                    "One or more KELD Agents has accepted your invite in conference=" + conference,
                2);
            // Must run while the FCall members still hold this call, as the entry is built from
            // them. If AppendLostCall refuses the entry, the join is still carried through below.
            AppendBackDoorCall();
        } else if (joinResult >= 1 && joinResult <= 8) {
            // A refusal is a regular outcome: it writes no log entry, but it restores the status
            // and reaches the listener just as an acceptance does.
            Log(std::string(kCallJoinPrefix) +
                    "Nobody has accepted your invite for the conference=" + conference,
                2);
        } else {
            Log(std::string(kCallJoinPrefix) + "JoinResult not recognized: " + IntToStr(joinResult), 5);
            return;
        }
        // Acceptance and refusal both return to the status saved by SendCallReqMessage; being
        // joined does not by itself set status 3 here.
        ChangeCurrentStatus(kCallJoinPrefix, FStatusBeforeCall);
        // The call data stay: they describe the running conference for later post-invites.
        if (FListener)
            FListener->OnCallJoinEvent(joinResult, FCallReqId, FCallConference, FCallTitle,
                                       FCallVideoEnabled);
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::ReceivedCallJoin => raised: ") + e.what(), 6);
    }
}

// Handles the stop in a fixed order: log entry, status, listener. The status is settled before
// InvRes is checked, so a code of 9 still ends a wait although the listener is not told.
void TKeldEngine::ReceivedStopCall(const TMessageKELD_STOP_CALL& aMessage)
{
    std::lock_guard lock(FEngineMutex);
    try {
        LogHandlerEntry("ReceivedStopCall", "TMessageKELD_STOP_CALL");
        if (!HandlerMayRun("ReceivedStopCall"))
            return;
        const int dbId = aMessage.DbId.get();
        const int invRes = aMessage.InvRes.get();
        const int requestId = aMessage.RequestID.get();
        // This pair of values is the one case that adds a log entry, and it is built from the
        // FInvite members, not from the FCall members.
        if (dbId == -1 && invRes == cjrAccepted)
            AppendBackDoorInviteCall();
        // In status 3 or 4 the user is in a conference, and going back to FStatusBeforeCall would
        // hide that. From any other status, such as waiting in 5 or 6, the saved one is restored.
        if (FCurrentStatus != kStatusInKeldConference && FCurrentStatus != kStatusInConference)
            ChangeCurrentStatus(kStopCallPrefix, FStatusBeforeCall);
        // Accepts 0 to 8, one code more than ReceivedCallReply. A negative value turns into a
        // large unsigned one and lands in the else branch.
        if (static_cast<std::uint32_t>(invRes) <= 8u) {
            if (FListener)
                FListener->OnStopCallEvent(dbId, invRes, requestId);
        } else {
            Log(std::string(kStopCallPrefix) + "InvRes not recognized: " + IntToStr(invRes), 5);
        }
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::ReceivedStopCall => raised: ") + e.what(), 6);
    }
}
