// TKeldEngine: the receive path (packet to KELD frame to message to handler) and the send path
// (body to KELD frame to transport packet).
#include "base/Exception.h"
#include "engine/TKeldEngine.h"
#include "engine/TKeldEngineIo.h"
#include "keldcodec/keld_frame.h"
#include "keldcodec/password_mechanism.h"
#include "keldmessages/CallReplies.h"
#include "keldmessages/ChatSync.h"
#include "keldmessages/ContactChanges.h"
#include "keldmessages/ContactList.h"
#include "keldmessages/Departments.h"
#include "keldmessages/DeviceSessions.h"
#include "keldmessages/DirectorySearch.h"
#include "keldmessages/FileMessages.h"
#include "keldmessages/GroupMessages.h"
#include "keldmessages/Invitations.h"
#include "keldmessages/KeldMessageTypes.h"
#include "keldmessages/PresenceMessages.h"
#include "keldmessages/ServerControl.h"
#include "keldmessages/TMessageKELD_AUTH_REPLY.h"
#include "keldmessages/TMessageKELD_CALL_REPORT.h"
#include "keldmessages/TMessageKELD_CHAT.h"
#include "keldmessages/TMessageKELD_CHAT_CHAIN.h"
#include "keldmessages/TMessageKELD_CHAT_NOTIFY.h"
#include "keldmessages/TMessageKELD_ENTER_BY_BACKDOOR.h"
#include "keldmessages/TMessageKELD_GENERIC.h"
#include "keldmessages/TMessageKELD_RECV_MSG.h"
#include "keldmessages/TMessageKELD_UPDATE_INFO.h"
#include "keldmessages/TMessageKELD_VAR_SIZE.h"

#include <exception>

namespace {
// The codes that may go out before the connection is up: the sign-in family.
bool isSignInCode(std::int32_t aCode)
{
    return aCode == MSGT_KELD_AUTH_REQ || aCode == MSGT_KELD_AUTH_MSG_REQ || aCode == MSGT_KELD_AUTH_REQ_API;
}
} // namespace

void TKeldEngine::OnTalkReceive(const TwspRXPacket& aPacket)
{
    CallbackLock lock(*this);
    if (!lock)
        return;
    ManageBaseMessage(aPacket.payload);
}

void TKeldEngine::ManageBaseMessage(const std::string& aPayload)
{
    std::lock_guard lock(FEngineMutex);
    LogTrace("TKeldEngine::ManageBaseMessage()");
    try {
        std::string deciphered;
        if (!FUseTls)
            deciphered = PasswordMechanism::Decrypt(aPayload);
        const TKeldFrame frame(FUseTls ? aPayload : deciphered);
        ManageReceivedMessage(frame);
    } catch (const std::exception& e) {
        if (FListener && FLogLevel <= 6)
            FListener->OnLogEvent(std::string("TKeldEngine::ManageBaseMessage => raised: ") + e.what(), 6,
                                  KELD_LOG_TAG_RECEIVE);
    }
}

template <typename Message, typename Handler>
void TKeldEngine::Dispatch(const TKeldFrame& aFrame, Handler aHandler)
{
    const Message message(aFrame.Body.get());
    aHandler(message);
}

void TKeldEngine::ManageReceivedMessage(const TKeldFrame& aFrame)
{
    std::lock_guard lock(FEngineMutex);
    LogTrace("TKeldEngine::ManageReceivedMessage()");
    int code = -1;
    try {
        code = aFrame.Type.get();
        Log("TKeldEngine::ManageReceivedMessage() => Processing " + keldMessageTypeName(code), 2);
        // Each entry: the code, the class that decodes its body and the handler it goes to.
#define KELD_DISPATCH(CODE, CLASS, HANDLER)                                                                  \
    case CODE:                                                                                               \
        Dispatch<CLASS>(aFrame, [this](const CLASS& m) { HANDLER(m); });                                     \
        break;
        switch (code) {
        case MSGT_KELD_AUTH_REPLY:
            ReceivedAuthReplyBody(aFrame.Body.get());
            break;
            KELD_DISPATCH(MSGT_KELD_UPDATE_DUPLICATE, TMessageKELD_UPDATE_DUPLICATE, ReceivedUpdateDuplicate)
            KELD_DISPATCH(MSGT_KELD_PREF_REFRESH, TMessageKELD_PREF_REFRESH, ReceivedPrefRefresh)
            KELD_DISPATCH(MSGT_KELD_CALL_REPLY, TMessageKELD_CALL_REPLY, ReceivedCallReply)
            KELD_DISPATCH(MSGT_KELD_CALL_JOIN, TMessageKELD_CALL_JOIN, ReceivedCallJoin)
            KELD_DISPATCH(MSGT_KELD_INVITE_REQ, TMessageKELD_INVITE_REQ, ReceivedInviteReq)
            KELD_DISPATCH(MSGT_KELD_SEARCH_REPLY, TMessageKELD_SEARCH_REPLY, ReceivedSearchReply)
            KELD_DISPATCH(MSGT_KELD_SAVE_PREF_REPLY, TMessageKELD_SAVE_PREF_REPLY, ReceivedSavePrefReply)
            KELD_DISPATCH(MSGT_KELD_RECV_MSG, TMessageKELD_RECV_MSG, ReceivedRecvMsg)
            KELD_DISPATCH(MSGT_KELD_PROFILE_REPLY, TMessageKELD_PROFILE_REPLY, ReceivedProfileReply)
            KELD_DISPATCH(MSGT_KELD_INVITE_REFUSED_TIMEOUT, TMessageKELD_INVITE_REFUSED_TIMEOUT,
                          ReceivedInviteRefusedTimeout)
            KELD_DISPATCH(MSGT_KELD_ENTER_BY_BACKDOOR, TMessageKELD_ENTER_BY_BACKDOOR,
                          ReceivedEnterByBackdoor)
            KELD_DISPATCH(MSGT_KELD_REDIRECT, TMessageKELD_REDIRECT, ReceivedRedirect)
            KELD_DISPATCH(MSGT_KELD_FORCE_STATUS, TMessageKELD_FORCE_STATUS, ReceivedForceStatus)
            KELD_DISPATCH(MSGT_KELD_KILL_CLIENTMM, TMessageKELD_KILL_CLIENTMM, ReceivedKillClient)
            KELD_DISPATCH(MSGT_KELD_FORCE_PREF, TMessageKELD_FORCE_PREF, ReceivedForcePref)
            KELD_DISPATCH(MSGT_KELD_MNG_GROUP, TMessageKELD_MNG_GROUP, ReceivedMngGroup)
            KELD_DISPATCH(MSGT_KELD_STOP_CALL, TMessageKELD_STOP_CALL, ReceivedStopCall)
            KELD_DISPATCH(MSGT_KELD_GENERIC, TMessageKELD_GENERIC, ReceivedGeneric)
            KELD_DISPATCH(MSGT_KELD_SEND_FILE, TMessageKELD_SEND_FILE, ReceivedSendFile)
            KELD_DISPATCH(MSGT_KELD_RECV_FILE, TMessageKELD_RECV_FILE, ReceivedRecvFile)
            KELD_DISPATCH(MSGT_KELD_SEND_GEOPOS, TMessageKELD_SEND_GEOPOS, ReceivedSendGeopos)
            KELD_DISPATCH(MSGT_KELD_SEND_VCARD, TMessageKELD_SEND_VCARD, ReceivedSendVCard)
            KELD_DISPATCH(MSGT_KELD_VAR_SIZE, TMessageKELD_VAR_SIZE, ReceivedVarSize)
            KELD_DISPATCH(MSGT_KELD_CHAT_NOTIFY, TMessageKELD_CHAT_NOTIFY, ReceivedChatNotify)
            KELD_DISPATCH(MSGT_KELD_CHAT_SYNC_REPLY, TMessageKELD_CHAT_SYNC_REPLY, ReceivedChatSyncReply)
            KELD_DISPATCH(MSGT_KELD_CHAT_CHAIN, TMessageKELD_CHAT_CHAIN, ReceivedChatChain)
            KELD_DISPATCH(MSGT_KELD_SAVE_PREF_DIFF, TMessageKELD_SAVE_PREF_DIFF, ReceivedSavePrefDiff)
            KELD_DISPATCH(MSGT_KELD_DEP_REPLY, TMessageKELD_DEP_REPLY, ReceivedDepReply)
            KELD_DISPATCH(MSGT_KELD_MNG_GROUP_CHAT, TMessageKELD_MNG_GROUP_CHAT, ReceivedMngGroupChat)
            KELD_DISPATCH(MSGT_KELD_UPDATE_INFO, TMessageKELD_UPDATE_INFO, ReceivedUpdateInfo)
            KELD_DISPATCH(MSGT_KELD_BLOCK_CONTACT, TMessageKELD_BLOCK_CONTACT, ReceivedBlockContact)
            KELD_DISPATCH(MSGT_KELD_VALIDATE_PWD, TMessageKELD_VALIDATE_PWD, ReceivedValidatePwd)
            KELD_DISPATCH(MSGT_KELD_MANAGE_SESSION, TMessageKELD_MANAGE_SESSION, ReceivedManageSession)
            KELD_DISPATCH(MSGT_KELD_CALL_REPORT, TMessageKELD_CALL_REPORT, ReceivedCallReport)
            KELD_DISPATCH(MSGT_KELD_AUTH_REPLY_API, TMessageKELD_AUTH_REPLY_API, ReceivedAuthReplyApi)
        case MSGT_KELD_CHAT:
            // A chat straight from the server, not out of a chat chain.
            // Decoded once, into the object that goes on to the listener.
            ReceivedChat(std::make_shared<TMessageKELD_CHAT>(aFrame.Body.get()), false);
            break;
        default:
            Log("TKeldEngine::ManageReceivedMessage => Unknown message type #" + std::to_string(code), 5);
            break;
        }
#undef KELD_DISPATCH
    } catch (const std::exception& e) {
        Log("TKeldEngine::ManageReceivedMessage => While processing message type #" + std::to_string(code) +
                " raised: " + e.what(),
            6);
    }
}

std::int32_t TKeldEngine::SendBaseMessage(const std::string& aBody, std::int32_t aCode)
{
    return SendBaseMessage(aBody, aCode, 0);
}

std::int32_t TKeldEngine::SendBaseMessage(const std::string& aBody, std::int32_t aCode, std::uint64_t aId)
{
    std::lock_guard lock(FEngineMutex);
    try {
        TKeldFrame frame;
        LogTrace("TKeldEngine::SendBaseMessage iniziato");
        if (FConnectionStatus.load() != Connected && !isSignInCode(aCode)) {
            Log("TKeldEngine::SendBaseMessage => FConnectionStatus != Connected, AUTH first !!!", 5);
            return 1;
        }
        if (!FTalk) {
            Log("TKeldEngine::SendBaseMessage => FTalk==nullptr !!!", 5);
            return 2;
        }
        Log("TKeldEngine::SendBaseMessage() => Processing " + keldMessageTypeName(aCode), 2);
        frame.Body = aBody;
        frame.Type = aCode;
        TwspTXPacket packet;
        packet.timeout = 30000;
        packet.type = 0;
        packet.flags = 0;
        packet.id = aId;
        packet.payload = FUseTls ? frame.Encode() : PasswordMechanism::EncryptToHex(frame.Encode());
        if (!FTalk)
            return 4;
        // Only a sign-in may open a connection: everything else belongs to the signed-in session
        // and is refused once that has ended, even before the engine has heard of the end.
        if (FTalk->Send(FTalkAddress, packet, isSignInCode(aCode)) != 0) {
            Log("TKeldEngine::SendBaseMessage while sending a " + keldMessageTypeName(aCode), 5);
            // A session whose TLS set-up failed reports the TLS error from inside Send and will
            // never report a disconnect: nothing is up, so the engine may sign in again.
            if (FConnectionStatus.load() == Disconnecting && FConnectionError == DISCONNECTING_BY_TLS_FAILURE)
                Transition(NotConnected, DISCONNECTING_BY_TLS_FAILURE, "No connection after the TLS failure");
            return 1;
        }
        if (FIoHolder && !FIoHolder->thread.joinable()) {
            // Under the engine mutex: one thread per session, however many requests race here.
            LogTrace("TKeldEngine::SendBaseMessage: Starting thread");
            TIoHolder* holder = FIoHolder.get();
            holder->thread = std::thread([holder] {
                holder->running.exchange(true);
                holder->ioContext.run();
                holder->running.exchange(false);
            });
        }
        return 0;
    } catch (const std::exception& e) {
        Log(std::string("TKeldEngine::SendBaseMessage => raised: ") + e.what(), 6);
        return 3;
    }
}
