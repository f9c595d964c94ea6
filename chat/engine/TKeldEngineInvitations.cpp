// TKeldEngine: being invited (the invitation, its automatic refusals and the user's answer),
// missed calls, conferences offered for direct entry, and inviting more people into the
// conference that is running.
//
// Every operation holds the engine mutex from start to end (see TKeldEngineCalls.cpp).
#include "base/KeldHelpers.h"
#include "base/StringUtils.h"
#include "engine/TKeldEngine.h"
#include "keldmessages/CallRequests.h"
#include "keldmessages/Invitations.h"
#include "keldmessages/KeldMessageTypes.h"
#include "keldmessages/TMessageKELD_ENTER_BY_BACKDOOR.h"

#include <cstdint>
#include <exception>

namespace {
constexpr const char* kInviteReqPrefix = "TKeldEngine::ReceivedInviteReq => ";
constexpr const char* kInviteReplyPrefix = "TKeldEngine::SendInviteReplyMessage => ";
constexpr const char* kPostInvitePrefix = "TKeldEngine::SendPostInviteMessage => ";

constexpr std::int32_t kStatusOnline = 1;
constexpr std::int32_t kStatusInKeldConference = 3;
constexpr std::int32_t kStatusWaitingCallReply = 5;
constexpr std::int32_t kStatusWaitingCallJoin = 6;
constexpr std::int32_t kStatusWaitingInviteReply = 7;
} // namespace

void TKeldEngine::ReceivedInviteReq(const TMessageKELD_INVITE_REQ& aMessage)
{
    std::lock_guard lock(FEngineMutex);
    try {
        LogHandlerEntry("ReceivedInviteReq", "TMessageKELD_INVITE_REQ");
        if (!HandlerMayRun("ReceivedInviteReq"))
            return;
        const msg_keld_agent_invite invite(aMessage.Invite.get());
        const std::int32_t fromDbId = invite.FromDbId.get();
        const std::string fromName = invite.FromNameUNI.get();
        const std::string conference = invite.Room.get();
        const std::string title = invite.Title.get();
        const std::int32_t length = invite.Len.get();
        const bool video = !invite.OnlyAudio.get();
        const std::int32_t reqId = invite.ReqId.get();
        Log(std::string(kInviteReqPrefix) + "Received an invite from \"" + fromName +
                "\" in the conference \"" + title + "\" (reqid=" + IntToStr(reqId) +
                " conference=" + conference + ")",
            2);

        // Checked before anything is stored: an invalid invitation must not replace the one that
        // may be ringing.
        const char* invalid = nullptr;
        if (fromDbId == -1)
            invalid = "From_dbid is not valid";
        else if (reqId == -1)
            invalid = "ReqId is not valid";
        else if (conference.empty())
            invalid = "Conference name is not valid";
        else if (length == -1)
            invalid = "Length is not valid";
        if (invalid) {
            Log(std::string(kInviteReqPrefix) + invalid, 5);
            return;
        }

        if (FCurrentStatus == kStatusWaitingInviteReply) {
            // Another invitation is ringing: refuse the new one as busy and keep the ringing
            // one, its saved status and what its answer will write to the call log.
            Log(std::string(kInviteReqPrefix) + "Received an invite, refused because the status is " +
                    keldPresenceText(FCurrentStatus),
                4);
            PostInviteReply(kiaBusy, reqId);
            return;
        }

        FInviteFromDbId = fromDbId;
        FInviteFromName = fromName;
        FInviteConference = conference;
        FInviteTitle = title;
        FInviteLength = length;
        FInviteVideoEnabled = video;

        if (FCurrentStatus == kStatusOnline) {
            ChangeCurrentStatus(kInviteReqPrefix, kStatusWaitingInviteReply);
            FStatusBeforeCall = kStatusOnline;
            if (FListener)
                FListener->OnInviteReqEvent(FInviteFromDbId, FInviteFromName, FInviteTitle, FInviteConference,
                                            FInviteVideoEnabled, FInviteLength, reqId);
        } else if (keldStatusIsWaiting(FCurrentStatus)) {
            Log(std::string(kInviteReqPrefix) + "Received an invite, refused because the status is " +
                    keldPresenceText(FCurrentStatus),
                4);
            SendInviteReplyMessage(kiaBusy, reqId);
        } else if (keldStatusIsUnavailable(FCurrentStatus)) {
            Log(std::string(kInviteReqPrefix) + "Received an invite, refused because the status is " +
                    keldPresenceText(FCurrentStatus),
                4);
            SendInviteReplyMessage(kiaRefused, reqId);
        } else {
            Log(std::string(kInviteReqPrefix) +
                    "Impossible to handle the invite request because the status is " +
                    keldPresenceText(FCurrentStatus),
                4);
        }
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::ReceivedInviteReq => raised: ") + e.what(), 6);
    }
}

void TKeldEngine::PostInviteReply(std::int32_t aResult, std::int32_t aRequestId)
{
    TMessageKELD_INVITE_REPLY reply;
    reply.DbId = FMyDbId;
    reply.Cookie = FCookie;
    reply.ReqId = aRequestId;
    reply.Result = aResult;
    if (SendBaseMessage(reply.Encode(), MSGT_KELD_INVITE_REPLY) == 0)
        LogTrace("Posted to send => TMessageKELD_INVITE_REPLY: ");
}

void TKeldEngine::SendInviteReplyMessage(std::int32_t aResult, std::int32_t aRequestId)
{
    std::lock_guard lock(FEngineMutex);
    try {
        LogTrace("Send a MSGT_KELD_INVITE_REPLY message");
        if (aRequestId == -1) {
            Log(std::string(kInviteReplyPrefix) + "reqid is not valid", 5);
            return;
        }
        const bool waiting = keldStatusIsWaiting(FCurrentStatus);
        const bool unavailable = keldStatusIsUnavailable(FCurrentStatus);
        if (aResult == kiaAccepted) {
            if (!waiting && !unavailable) {
                Log(std::string(kInviteReplyPrefix) +
                        "Impossible to handle the invite reply because the status is " +
                        keldPresenceText(FCurrentStatus),
                    4);
                return;
            }
            ChangeCurrentStatus(kInviteReplyPrefix, FStatusBeforeCall);
            AppendBackDoorInviteCall();
        } else if (FCurrentStatus != kStatusWaitingCallReply && FCurrentStatus != kStatusWaitingCallJoin &&
                   !unavailable) {
            ChangeCurrentStatus(kInviteReplyPrefix, FStatusBeforeCall);
        }
        PostInviteReply(aResult, aRequestId);
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::SendInviteReplyMessage => raised: ") + e.what(), 6);
    }
}

void TKeldEngine::ReceivedInviteRefusedTimeout(const TMessageKELD_INVITE_REFUSED_TIMEOUT& aMessage)
{
    std::lock_guard lock(FEngineMutex);
    try {
        LogHandlerEntry("ReceivedInviteRefusedTimeout", "TMessageKELD_INVITE_REFUSED_TIMEOUT");
        if (!HandlerMayRun("ReceivedInviteRefusedTimeout"))
            return;
        const msg_keld_agent_call_lost lost(aMessage.CallLost.get());
        AppendLostCall(lost.DbIdCalling.get(), lost.NameCallingUNI.get(), lost.NameConf.get(),
                       lost.TitleConf.get(), lost.EndTimeConf.get(), !lost.OnlyAudio.get(), false, false);
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::ReceivedInviteRefusedTimeout => raised: ") + e.what(), 6);
    }
}

void TKeldEngine::ReceivedEnterByBackdoor(const TMessageKELD_ENTER_BY_BACKDOOR& aMessage)
{
    std::lock_guard lock(FEngineMutex);
    try {
        LogHandlerEntry("ReceivedEnterByBackdoor", "TMessageKELD_ENTER_BY_BACKDOOR");
        if (!HandlerMayRun("ReceivedEnterByBackdoor"))
            return;
        const msg_keld_agent_back_door_conf offer(aMessage.BackDoorConf.get());
        const std::int32_t endTime = offer.EndTimeConf.get();
        const bool video = !offer.OnlyAudio.get();
        // The offer reaches the application whether or not the call log takes it.
        AppendLostCall(offer.DbIdCalling.get(), offer.NameCallingUNI.get(), offer.NameConf.get(),
                       offer.TitleConf.get(), endTime, video, true, true);
        if (FListener)
            FListener->OnEnterByBackdoorEvent(offer.ReqId.get(), endTime, video);
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::ReceivedEnterByBackdoor => raised: ") + e.what(), 6);
    }
}

void TKeldEngine::SendPostInviteMessage(std::shared_ptr<TStringList> AInviteList,
                                        std::shared_ptr<TStringList> AAnonymouseList)
{
    std::lock_guard lock(FEngineMutex);
    // Both lists are let go before returning, on every path.
    const auto invitees = std::move(AInviteList);
    const auto anonymous = std::move(AAnonymouseList);
    try {
        LogTrace("Send a MSGT_KELD_POST_INVITE message");
        if (FCurrentStatus != kStatusInKeldConference) {
            Log(std::string(kPostInvitePrefix) +
                    "Impossible to handle the Post Invite because the status is " +
                    keldPresenceText(FCurrentStatus),
                5);
            return;
        }
        if (!FAgentList) {
            Log(std::string(kPostInvitePrefix) + "FAgentList==nullptr can't check contacts !!!", 5);
            return;
        }
        const std::int32_t minutesLeft = MinutesLeftOfCall();
        if (minutesLeft < 1) {
            Log(std::string(kPostInvitePrefix) + "The conference is already ended", 5);
            return;
        }
        TStringList online, h323, audio, anonymousList;
        if (!SortInvitees(kPostInvitePrefix, "MSGT_KELD_POST_INVITE", invitees, anonymous, true, online, h323,
                          audio, anonymousList))
            return;
        Log(std::string(kPostInvitePrefix) + "PostInviting " + IntToStr(online.Count()) + " Agents, " +
                IntToStr(h323.Count()) + " Terminals, " + IntToStr(audio.Count()) + " Audios, " +
                IntToStr(anonymousList.Count()) + " Anonymouses",
            2);
        TMessageKELD_POST_INVITE request;
        request.DbId = FMyDbId;
        request.Cookie = FCookie;
        request.AgentConfName = FCallConference;
        request.Title = FCallTitle;
        request.Length = minutesLeft;
        request.Profile = FCallProfile;
        request.InvList = online.ToIntegers();
        request.InvH323List = h323.FItems;
        request.InvAudioList = audio.ToIntegers();
        request.InvAnonList = anonymousList.FItems;
        request.OnlyAudio = !FCallVideoEnabled;
        if (SendBaseMessage(request.Encode(), MSGT_KELD_POST_INVITE) == 0)
            LogTrace("Posted to send => TMessageKELD_POST_INVITE: ");
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::SendPostInviteMessage => raised: ") + e.what(), 6);
    }
}
