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
