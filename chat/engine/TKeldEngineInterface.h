#pragma once
// The listener through which TKeldEngine reports everything that happens: one object that
// implements this interface, installed as the engine's FListener. Every operation has an empty
// default body (OnGetProxySettings answers false); a listener overrides what it needs.
//
// Threading: the engine calls these on the thread of the engine operation that raises them (the
// caller's thread for requests, the transport's I/O thread for everything caused by the
// network), always while it holds its engine lock. A listener must therefore return quickly and
// must not wait for another thread that may need the engine; the Qt bridge only emits queued
// signals. Strings passed by reference live only for the call; shared pointers may be kept.
#include "base/TObjectList.h"
#include "base/TSharedObjectList.h"
#include "base/TStringList.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TCallReport;
class TKELDAgentPref;
class TKELDAgentPrefPool;
class TKELDAgentCallLostPool;
class TMessageKELD_CHAT;
class TMessageKELD_CHAT_NOTIFY;
class msg_keld_chat_sync;
class msg_department;
class msg_device_token;

// Filled by the listener when the engine asks for the web proxy in tunnel mode.
struct TKeldProxySettings
{
    std::string host;
    std::int32_t port = 0;
    std::string user;
    std::string password; // secret: never logged
};

class TKeldEngineInterface
{
public:
    virtual ~TKeldEngineInterface() = default;

    virtual void OnLostCallEvent(const std::string& /*aCallerName*/) {}
    virtual void OnReserved1() {}
    virtual void OnReserved2() {}
    virtual void OnReserved3() {}
    virtual void OnAuthReplyEvent(int /*aResult*/, const std::string& /*aText*/, int /*aDbId*/,
                                  int /*aConnectedAgents*/, bool /*aSignedIn*/)
    {
    }
    virtual void OnAuthReplyApiEvent(int /*aResult*/, const std::string& /*aApiToken*/,
                                     const std::string& /*aAppsApiUrl*/)
    {
    }
    virtual void OnCallJoinEvent(int /*aJoinResult*/, int /*aRequestId*/, const std::string& /*aConference*/,
                                 const std::string& /*aTitle*/, bool /*aVideo*/)
    {
    }
    virtual void OnCallReplyEvent(int /*aResult*/, int /*aRequestId*/, const std::string& /*aConference*/,
                                  int /*aIsCallReqResp*/)
    {
    }
    virtual void OnCallReportEvent(std::shared_ptr<TCallReport> /*aReport*/) {}
    virtual void OnChatNotifyEvent(std::shared_ptr<TMessageKELD_CHAT_NOTIFY> /*aNotify*/) {}
    virtual void OnChatSyncReplyEvent(std::shared_ptr<const std::vector<msg_keld_chat_sync>> /*aList*/) {}
    virtual void OnChatEvent(std::shared_ptr<TMessageKELD_CHAT> /*aChat*/) {}
    virtual void OnDepReplyEvent(std::shared_ptr<TObjectList<msg_department*>> /*aDepartments*/) {}
    virtual void OnReserved13() {}
    virtual void OnDisconnectionErrorEvent(int /*aReason*/, const std::string& /*aText*/) {}
    virtual void OnForceStatusEvent(int /*aStatus*/, bool /*aForced*/) {}
    virtual void OnInviteReqEvent(int /*aFromDbId*/, const std::string& /*aFromName*/,
                                  const std::string& /*aTitle*/, const std::string& /*aConference*/,
                                  bool /*aVideo*/, int /*aLength*/, int /*aRequestId*/)
    {
    }
    virtual void OnKillClientEvent() {}
    virtual void OnManageSessionEvent(int /*aOperation*/, const std::string& /*aResult*/,
                                      std::shared_ptr<TObjectList<msg_device_token*>> /*aSessions*/,
                                      const std::string& /*aDeviceId*/)
    {
    }
    virtual void OnMngGroupEvent(int /*aOp*/, int /*aGroupId*/, const std::string& /*aGroupName*/,
                                 int /*aUnused*/, std::shared_ptr<TStringList> /*aMembers*/)
    {
    }
    virtual void OnMngGroupChatDetailsEvent(int /*aGroupId*/, std::shared_ptr<TSharedObjectList> /*aMembers*/,
                                            std::int64_t /*aLastUpdate*/)
    {
    }
    virtual void OnProfileReplyEvent(std::shared_ptr<TStringList> /*aProfiles*/,
                                     const std::string& /*aDefault*/)
    {
    }
    virtual void OnRecvFileEvent(int /*aSender*/, int /*aDestination*/, const std::string& /*aFrom*/,
                                 const std::string& /*aFileUid*/, const std::string& /*aFileName*/)
    {
    }
    virtual void OnSearchReplyEvent(std::shared_ptr<TKELDAgentPrefPool> /*aResults*/, int /*aTotal*/) {}
    virtual void OnStopCallEvent(int /*aDbId*/, int /*aResult*/, int /*aRequestId*/) {}
    virtual void OnEnterByBackdoorEvent(int /*aRequestId*/, int /*aEndTime*/, bool /*aVideo*/) {}
    virtual void OnUpdateContactsEvent(std::shared_ptr<TKELDAgentPrefPool> /*aContacts*/) {}
    virtual void OnUpdateDuplicateEvent(int /*aTotAgent*/, const std::string& /*aListIP*/,
                                        std::shared_ptr<TObjectList<msg_device_token*>> /*aSessions*/)
    {
    }
    virtual void OnUpdateGroupsEvent(std::shared_ptr<TKELDAgentPrefPool> /*aGroups*/) {}
    virtual void OnUpdateInfoEvent(std::shared_ptr<TKELDAgentPref> /*aMyPref*/, bool /*aUpdated*/) {}
    virtual void OnUpdateLostCallsEvent(std::shared_ptr<TKELDAgentCallLostPool> /*aCalls*/) {}
    virtual void OnValidatePwdEvent(const std::string& /*aRes*/) {}
    virtual void OnBlockContactEvent(int /*aAction*/, int /*aBlockedId*/, const std::string& /*aRes*/) {}
    virtual void OnSchedulerLinkEvent(const std::string& /*aLink*/) {}
    virtual void OnUseSurnameEvent(bool /*aUseSurname*/, bool /*aUnused*/) {}
    virtual void OnWindowTimeoutsEvent(int /*aInviteMin*/, int /*aInvite*/, int /*aInviteMax*/,
                                       int /*aChatMin*/, int /*aChat*/, int /*aChatMax*/)
    {
    }
    virtual void OnLogEvent(const std::string& /*aLine*/, int /*aLevel*/, int /*aTag*/) {}
    virtual void OnReserved37() {}
    virtual void OnReserved38() {}
    virtual void OnErrorEvent(const std::string& /*aText*/) {}
    virtual void OnReserved40() {}
    virtual bool OnGetProxySettings(TKeldProxySettings* /*aSettings*/) { return false; }
    // A chat the engine accepted will not reach the server: its tag and destination (see
    // TKeldEngine's header for when).
    virtual void OnChatSendFailedEvent(const std::string& /*aTag*/, int /*aDestination*/) {}
};
