// TKeldEngine: the common frame of the handlers (entry line, the Connected test). The
// handlers' own work is added beside them.
#include "base/Exception.h"
#include "base/KeldHelpers.h"
#include "base/texts/Texts.h"
#include "engine/TKeldEngine.h"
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
#include "keldmessages/TMessageKELD_AUTH_REQ.h"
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

void TKeldEngine::LogHandlerEntry(const std::string& aHandler, const std::string& aMessageClass)
{
    LogTrace("TKeldEngine::" + aHandler + " => " + aMessageClass + ": ");
}

bool TKeldEngine::HandlerMayRun(const std::string& aHandler)
{
    if (FConnectionStatus.load() == Connected)
        return true;
    Log("TKeldEngine::" + aHandler + " => Not connected!", 5);
    return false;
}

// The common frame: entry line, then the Connected test. What each handler does when connected
// is added beside this frame.
#define KELD_COMMON_HANDLER(HANDLER, CLASS)                                                                  \
    void TKeldEngine::HANDLER(const CLASS& /*aMessage*/)                                                     \
    {                                                                                                        \
        std::lock_guard lock(FEngineMutex);                                                                  \
        LogHandlerEntry(#HANDLER, #CLASS);                                                                   \
        HandlerMayRun(#HANDLER);                                                                             \
    }

KELD_COMMON_HANDLER(ReceivedCallReply, TMessageKELD_CALL_REPLY)
KELD_COMMON_HANDLER(ReceivedCallJoin, TMessageKELD_CALL_JOIN)
KELD_COMMON_HANDLER(ReceivedInviteReq, TMessageKELD_INVITE_REQ)
KELD_COMMON_HANDLER(ReceivedRecvMsg, TMessageKELD_RECV_MSG)
KELD_COMMON_HANDLER(ReceivedInviteRefusedTimeout, TMessageKELD_INVITE_REFUSED_TIMEOUT)
KELD_COMMON_HANDLER(ReceivedEnterByBackdoor, TMessageKELD_ENTER_BY_BACKDOOR)
KELD_COMMON_HANDLER(ReceivedStopCall, TMessageKELD_STOP_CALL)
KELD_COMMON_HANDLER(ReceivedSendFile, TMessageKELD_SEND_FILE)
KELD_COMMON_HANDLER(ReceivedRecvFile, TMessageKELD_RECV_FILE)
KELD_COMMON_HANDLER(ReceivedSendGeopos, TMessageKELD_SEND_GEOPOS)
KELD_COMMON_HANDLER(ReceivedSendVCard, TMessageKELD_SEND_VCARD)
KELD_COMMON_HANDLER(ReceivedChatNotify, TMessageKELD_CHAT_NOTIFY)
KELD_COMMON_HANDLER(ReceivedChatSyncReply, TMessageKELD_CHAT_SYNC_REPLY)
KELD_COMMON_HANDLER(ReceivedChatChain, TMessageKELD_CHAT_CHAIN)
#undef KELD_COMMON_HANDLER

void TKeldEngine::ReceivedChat(const TMessageKELD_CHAT& /*aMessage*/, bool /*aFromChain*/)
{
    std::lock_guard lock(FEngineMutex);
    LogHandlerEntry("ReceivedChat", "TMessageKELD_CHAT");
    HandlerMayRun("ReceivedChat");
}

void TKeldEngine::ReceivedCallReport(const TMessageKELD_CALL_REPORT& /*aMessage*/)
{
    std::lock_guard lock(FEngineMutex);
    LogHandlerEntry("ReceivedCallReport", "TMessageKELD_CALL_REPORT");
}
