// TKeldEngine: the call log (joined own calls, accepted invitations, missed calls and
// conferences offered for direct entry) and the server's report on the invitations of a call.
//
// The appends run under the engine mutex, so the test of FBackDoorLogged and the addition are
// one step for every caller, whichever thread it is on.
#include "base/Exception.h"
#include "engine/TCallReport.h"
#include "engine/TKeldEngine.h"
#include "keldmessages/TMessageKELD_CALL_REPORT.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

// Checks run before anything is built, so a refused call leaves the list, FBackDoorLogged and the
// listener untouched. The AppendBackDoor methods below call this while already holding
// FEngineMutex, so that mutex has to allow a second lock by the same thread.
void TKeldEngine::AppendLostCall(std::int32_t aDbIdCalling, const std::string& aName,
                                 const std::string& aNameConf, const std::string& aTitleConf,
                                 std::int32_t aMinutes, bool aVideoEnabled, bool aBackDoor, bool aAttended)
{
    std::lock_guard lock(FEngineMutex);
    try {
        LogTrace("TKeldEngine::AppendLostCall");
        if (!FAgentLostCallsList) {
            Log("TKeldEngine->AppendLostCall(): FAgentLostCallsList is nil", 5);
            return;
        }
        if (aDbIdCalling == -1) {
            Log("TKeldEngine->AppendLostCall(): dbidcalling is invalid", 5);
            return;
        }
        if (aMinutes < 1) {
            Log("TKeldEngine->AppendLostCall(): endtimeconf is invalid", 5);
            return;
        }
        // Only back-door entries are limited to one per call. SendCallReqMessage clears the flag
        // when a new call starts, which lets that call be logged in its turn.
        if (aBackDoor && FBackDoorLogged) {
            Log("TKeldEngine->AppendLostCall(): the conference is already present in the call list", 5);
            return;
        }
        auto entry = std::make_unique<TKELDAgentCallLost>();
        entry->SetDbIdCalling(aDbIdCalling);
        entry->SetNameCallingUNI(aName);
        entry->SetNameConf(aNameConf);
        entry->SetTitleConf(aTitleConf);
        entry->SetBackDoor(aBackDoor);
        entry->SetAttended(aAttended);
        entry->SetCallType(6);
        // The end of the conference less one minute. Minutes come from the server: computed in
        // 64 bits and held to the field's 32-bit range, so that no count overflows.
        const std::int64_t callTime = CallClockNow().FSeconds + static_cast<std::int64_t>(aMinutes) * 60 - 60;
        // With the clock at 1000 seconds and 30 minutes left, callTime is 1000 + 1800 - 60 = 2740.
        // With 1 minute left, the smallest count let through, it is the present moment.
        entry->SetCallTime(static_cast<std::int32_t>(std::clamp<std::int64_t>(
            callTime, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max())));
        entry->SetOnlyAudio(!aVideoEnabled);
        if (!aBackDoor)
            FAgentLostCallsList->MarkSuperseded(aDbIdCalling);
        // Until this release the unique_ptr frees the entry if a setter throws; from here on the
        // list holds the raw pointer. MarkSuperseded has run by now, so it worked on a list
        // without the new entry.
        FAgentLostCallsList->Add(entry.release());
        if (aBackDoor)
            FBackDoorLogged = true;
        if (FListener)
            FListener->OnUpdateLostCallsEvent(FAgentLostCallsList);
        // An attended call only refreshes the list. An unattended one is also announced by name,
        // after the refresh, so the listener already has the entry when it hears of the call.
        if (!aAttended && FListener)
            FListener->OnLostCallEvent(aName);
    } catch (const Exception& e) {
        Log(std::string("TKeldEngine::AppendLostCall() => raised: ") + e.what(), 6);
    }
}

// Logs the user's own call from the FCall members, which must still describe it. With less than a
// minute left the count truncates to 0 and AppendLostCall refuses the entry.
void TKeldEngine::AppendBackDoorCall()
{
    std::lock_guard lock(FEngineMutex);
    LogTrace("TKeldEngine::AppendBackDoorCall()");
    AppendLostCall(FMyDbId, std::string(), FCallConference, FCallTitle, MinutesLeftOfCall(),
                   FCallVideoEnabled, true, true);
}

// Passes false for aBackDoor although the call is logged as attended: the entry neither tests nor
// sets FBackDoorLogged, and it does reach MarkSuperseded for the inviting id.
void TKeldEngine::AppendBackDoorInviteCall()
{
    std::lock_guard lock(FEngineMutex);
    LogTrace("TKeldEngine::AppendBackDoorInviteCall()");
    AppendLostCall(FInviteFromDbId, FInviteFromName, FInviteConference, FInviteTitle, FInviteLength,
                   FInviteVideoEnabled, false, true);
}

// Copies the message into a report held by shared_ptr, so a listener may keep it after the handler
// returns. If reading a field throws Exception, the listener is not called and no half-filled
// report gets out. Presence status and call members are neither read nor changed.
void TKeldEngine::ReceivedCallReport(const TMessageKELD_CALL_REPORT& aMessage)
{
    std::lock_guard lock(FEngineMutex);
    try {
        auto report = std::make_shared<TCallReport>();
        report->FReqId = aMessage.ReqId.get();
        report->FIdInviteOk = std::make_shared<TStringList>(aMessage.IdInviteOk.get());
        report->FIdRefusedExpress = std::make_shared<TStringList>(aMessage.IdRefusedExpress.get());
        report->FIdRefusedTimeout = std::make_shared<TStringList>(aMessage.IdRefusedTimeout.get());
        report->FIdRefusedBusy = std::make_shared<TStringList>(aMessage.IdRefusedBusy.get());
        report->FIdRefusedNotPresent = std::make_shared<TStringList>(aMessage.IdRefusedNotPresent.get());
        report->FSentMail = std::make_shared<TStringList>(aMessage.SentMail.get());
        report->FH323InvitedCount = aMessage.H323InvitedCount.get();
        report->FNotAllInvited = aMessage.NotAllInvited.get();
        if (FListener)
            FListener->OnCallReportEvent(report);
    } catch (const Exception& e) {
        Log(std::string("TKeldEngine::ReceivedCallReport => raised: ") + e.what(), 6);
    }
}
