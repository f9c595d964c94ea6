#pragma once
// The bridge between the KELD engine and the application: it creates, configures and owns the
// one TKeldEngine and is its only listener. Engine events become Qt signals whose arguments are
// owned values (QString copies, shared pointers); the application calls one wrapper per engine
// request, five connection setters and the getters of the values the server handed out.
//
// Threading: the bridge belongs to the main thread, where the wrappers, setters and getters are
// called. The listener overrides run on the thread that raises the event (the engine's I/O
// thread for everything from the network) and emit there; receivers on the main thread get the
// signals queued. The bridge takes no lock of its own: its setters and getters hold the
// engine's lock while they touch the engine's members.
#include "base/KeldHelpers.h"
#include "base/TwspSSLConfig.h"
#include "bridge/KeldEngineMetaTypes.h"
#include "engine/TKeldEngine.h"
#include "engine/TKeldEngineInterface.h"
#include "keldmessages/DeviceSessions.h"

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Contact;
class msg_keld_chat_sync_small;

// The listener base is not public: only the engine sees the bridge through it. It is protected
// rather than private so that qt_metacast answers "TKeldEngineInterface" with it.
class KeldEngineInterface : public QObject, protected TKeldEngineInterface
{
    Q_OBJECT

public:
    explicit KeldEngineInterface(const QString& aDeviceId, QObject* aParent = nullptr);
    ~KeldEngineInterface() override;

    // Requests.
    bool SendAuthReqMessage(const QString& aUrl, const QString& aUser, const QString& aPassword,
                            const QString& aToken);
    void SendCallReqMessage(int aLength, std::string aTitle, std::string aProfile,
                            std::shared_ptr<TStringList> aInviteList,
                            std::shared_ptr<TStringList> aAnonymousList, bool aVideo);
    void SendStopCallMessage(int aRequestId);
    void SendChangeStReqMessage(int aStatus, bool aForced);
    void SendChatMessage(int aDestination, std::string aTag, std::string aMessage, int aReplyTo);
    void SendChatFileMessage(int aDestination, std::string aTag, std::string aMessage, int aReplyTo,
                             std::string aFileUid, std::string aFileName, std::int64_t aFileSize,
                             std::string aFileDate, std::string aThumbnail);
    void SendChatVCardMessage(int aDestination, std::string aTag, std::string aMessage, int aReplyTo,
                              std::string aVCard);
    void SendChatNotifyMessage(int aDbId, std::string aTag, int aSN, int aFlag);
    // True when the engine handed the request to the transport.
    bool SendChatSyncReqMessage(std::shared_ptr<TStringList> aTags,
                                std::shared_ptr<TStringList> aSerialNumbers,
                                std::shared_ptr<TObjectList<msg_keld_chat_sync_small*>> aFlags,
                                int aHighestSent, int aHighestReceived);
    void SendRecvFileMessage(int aDestination, std::string aFileUid, std::string aFileName);
    void SendMngGroupChatMessage(int aOperation, int aGroupId, std::string aGroupName,
                                 std::shared_ptr<TStringList> aMemberIds, std::int64_t aLastUpdate);
    void SendInviteReplyMessage(int aResult, int aRequestId);
    void SendPostInviteMessage(std::shared_ptr<TStringList> aInviteList,
                               std::shared_ptr<TStringList> aAnonymousList);
    void SendManageSessionMessage(int aOperation, std::string aArgument);
    void Disconnect();
    // Ends the engine for good (its threads joined); later requests do nothing.
    void Shutdown();
    void SendProfileReqMessage();
    void SendSavePrefDiffMessage(std::shared_ptr<TSharedObjectList> aContacts, bool aAdd);
    void SendSearchReqMessage(std::string aText, int aLimit, int aDepartment);
    void SetRunningConference(std::string aConference, std::string aTitle, int aEndTime, bool aVideo);

    // Connection settings, written before each sign-in.
    void SetCommMode(int aMode);
    void SetTcpPort(int aPort);
    void SetTunnelPort(int aPort);
    void SetTlsPort(int aPort);
    void SetUseProxy(bool aUseProxy);

    // Values of the engine.
    std::shared_ptr<TKELDAgentPref> GetMyAgentPref() const;
    bool HasProfile() const;
    int GetAgentFileThreshold() const;
    bool GetIISRun() const;
    int GetMyStatus() const;
    int GetMaxFileSize() const;
    std::string GetServerUrl() const;
    std::string GetServerTZ() const;
    std::string GetSystemId() const;
    TwspSSLConfig GetTlsOptions() const;
    std::string GetToken() const;
    std::string GetUserName() const;
    std::string GetWebStorage() const;
    std::string GetStorTmpPass() const;
    bool IsConnected() const;
    bool IsConnectionActive() const;

signals:
    void AuthReplyReceived(int aResultID, QString aOutputString, int aDBID, int aTotAgentConn,
                           bool aGroupsOnServer);
    void UpdateContactsReceived(std::shared_ptr<TKELDAgentPrefPool> aAgentPool);
    void UpdateGroupsReceived(std::shared_ptr<TKELDAgentPrefPool> aAgentPool);
    void InviteReqReceived(int aFromDBID, QString aFromName, QString aTitle, QString aConf, bool aVideoEnable,
                           int aLen, int aReqID);
    void ChatSyncReplyReceived(std::shared_ptr<const std::vector<msg_keld_chat_sync>> aChatList);
    void ChatEventReceived(std::shared_ptr<TMessageKELD_CHAT> aChat);
    void ChatNotifyEventReceived(std::shared_ptr<TMessageKELD_CHAT_NOTIFY> aChat);
    void RecvFileEventReceived(int aSenderID, int aDestinationID, QString aFrom, QString aFileUID,
                               QString aFileName);
    void ForceStatusReceived(KeldAgentStatus aState, bool aForced);
    void StopCallReceived(int aDBID, CallJoinResult aInvRes, int aReqID);
    void ProfileReplyReceived(std::shared_ptr<TStringList> aProfilesList, QString aDefaultProfile);
    void CallJoinReceived(int aResult, int aReqID, QString aConf, QString aConfTitle, bool aVideoEnabled);
    void CallReplyReceived(int aResult, int aReqID, QString aConf, int aIsRespoToCallReq);
    void SearchReplyReceived(std::shared_ptr<TKELDAgentPrefPool> aAgentPool, int aCount);
    void MngGroupChatDetailsReceived(int aGroupID, std::shared_ptr<TSharedObjectList> aMembers,
                                     int64_t aTimeLastGroupUpdate);
    void ManageSessionReceived(ManageSessionType aOpType, QString aOpResult,
                               std::shared_ptr<TObjectList<msg_device_token*>> aSessList, QString aDeviceId);
    void UpdateDuplicateReceived(QString aListIP, std::shared_ptr<TObjectList<msg_device_token*>> aSessList);
    void DisconnectionErrorReceived(DisconnectionReason aReason, QString aErrorMessage);
    // A chat the engine accepted did not reach the server (its session ended and no sign-in
    // carried it on): the message's tag and destination.
    void ChatSendFailed(QString aTag, int aDestination);

protected:
    // The engine, for the bridge's own tests; null only inside the destructor.
    TKeldEngine* engine() const { return mEngine.get(); }
    // The engine's listener, which forwards every event to the bridge.
    TKeldEngineInterface* listener() { return &mForwarder; }

private:
    // The engine's lock (none without an engine).
    std::unique_lock<TKeldEngineMutex> engineLock() const;

    void OnAuthReplyEvent(int aResult, const std::string& aText, int aDbId, int aConnectedAgents,
                          bool aSignedIn) override;
    void OnAuthReplyApiEvent(int aResult, const std::string& aApiToken,
                             const std::string& aAppsApiUrl) override;
    void OnCallJoinEvent(int aJoinResult, int aRequestId, const std::string& aConference,
                         const std::string& aTitle, bool aVideo) override;
    void OnCallReplyEvent(int aResult, int aRequestId, const std::string& aConference,
                          int aIsCallReqResp) override;
    void OnChatNotifyEvent(std::shared_ptr<TMessageKELD_CHAT_NOTIFY> aNotify) override;
    void OnChatSyncReplyEvent(std::shared_ptr<const std::vector<msg_keld_chat_sync>> aList) override;
    void OnChatEvent(std::shared_ptr<TMessageKELD_CHAT> aChat) override;
    void OnDisconnectionErrorEvent(int aReason, const std::string& aText) override;
    void OnForceStatusEvent(int aStatus, bool aForced) override;
    void OnInviteReqEvent(int aFromDbId, const std::string& aFromName, const std::string& aTitle,
                          const std::string& aConference, bool aVideo, int aLength, int aRequestId) override;
    void OnManageSessionEvent(int aOperation, const std::string& aResult,
                              std::shared_ptr<TObjectList<msg_device_token*>> aSessions,
                              const std::string& aDeviceId) override;
    void OnMngGroupEvent(int aOp, int aGroupId, const std::string& aGroupName, int aUnused,
                         std::shared_ptr<TStringList> aMembers) override;
    void OnMngGroupChatDetailsEvent(int aGroupId, std::shared_ptr<TSharedObjectList> aMembers,
                                    std::int64_t aLastUpdate) override;
    void OnProfileReplyEvent(std::shared_ptr<TStringList> aProfiles, const std::string& aDefault) override;
    void OnRecvFileEvent(int aSender, int aDestination, const std::string& aFrom, const std::string& aFileUid,
                         const std::string& aFileName) override;
    void OnSearchReplyEvent(std::shared_ptr<TKELDAgentPrefPool> aResults, int aTotal) override;
    void OnStopCallEvent(int aDbId, int aResult, int aRequestId) override;
    void OnUpdateContactsEvent(std::shared_ptr<TKELDAgentPrefPool> aContacts) override;
    void OnUpdateDuplicateEvent(int aTotAgent, const std::string& aListIP,
                                std::shared_ptr<TObjectList<msg_device_token*>> aSessions) override;
    void OnUpdateGroupsEvent(std::shared_ptr<TKELDAgentPrefPool> aGroups) override;
    void OnLogEvent(const std::string& aLine, int aLevel, int aTag) override;
    void OnChatSendFailedEvent(const std::string& aTag, int aDestination) override;

    // The engine's listener: a member of its own that forwards to the overrides above with
    // non-virtual calls. Its type never changes while the engine runs, so the I/O thread's calls
    // never meet the bridge's (or a subclass's) destructor rewriting the bridge's vtable
    // pointer; the engine is gone before this member is destroyed.
    class Forwarder final : public TKeldEngineInterface
    {
    public:
        explicit Forwarder(KeldEngineInterface& aBridge) : mBridge(aBridge) {}
        void OnAuthReplyEvent(int aResult, const std::string& aText, int aDbId, int aConnectedAgents,
                              bool aSignedIn) override
        {
            mBridge.KeldEngineInterface::OnAuthReplyEvent(aResult, aText, aDbId, aConnectedAgents, aSignedIn);
        }
        void OnAuthReplyApiEvent(int aResult, const std::string& aApiToken,
                                 const std::string& aAppsApiUrl) override
        {
            mBridge.KeldEngineInterface::OnAuthReplyApiEvent(aResult, aApiToken, aAppsApiUrl);
        }
        void OnCallJoinEvent(int aJoinResult, int aRequestId, const std::string& aConference,
                             const std::string& aTitle, bool aVideo) override
        {
            mBridge.KeldEngineInterface::OnCallJoinEvent(aJoinResult, aRequestId, aConference, aTitle,
                                                         aVideo);
        }
        void OnCallReplyEvent(int aResult, int aRequestId, const std::string& aConference,
                              int aIsCallReqResp) override
        {
            mBridge.KeldEngineInterface::OnCallReplyEvent(aResult, aRequestId, aConference, aIsCallReqResp);
        }
        void OnChatNotifyEvent(std::shared_ptr<TMessageKELD_CHAT_NOTIFY> aNotify) override
        {
            mBridge.KeldEngineInterface::OnChatNotifyEvent(aNotify);
        }
        void OnChatSyncReplyEvent(std::shared_ptr<const std::vector<msg_keld_chat_sync>> aList) override
        {
            mBridge.KeldEngineInterface::OnChatSyncReplyEvent(aList);
        }
        void OnChatEvent(std::shared_ptr<TMessageKELD_CHAT> aChat) override
        {
            mBridge.KeldEngineInterface::OnChatEvent(aChat);
        }
        void OnDisconnectionErrorEvent(int aReason, const std::string& aText) override
        {
            mBridge.KeldEngineInterface::OnDisconnectionErrorEvent(aReason, aText);
        }
        void OnForceStatusEvent(int aStatus, bool aForced) override
        {
            mBridge.KeldEngineInterface::OnForceStatusEvent(aStatus, aForced);
        }
        void OnInviteReqEvent(int aFromDbId, const std::string& aFromName, const std::string& aTitle,
                              const std::string& aConference, bool aVideo, int aLength,
                              int aRequestId) override
        {
            mBridge.KeldEngineInterface::OnInviteReqEvent(aFromDbId, aFromName, aTitle, aConference, aVideo,
                                                          aLength, aRequestId);
        }
        void OnManageSessionEvent(int aOperation, const std::string& aResult,
                                  std::shared_ptr<TObjectList<msg_device_token*>> aSessions,
                                  const std::string& aDeviceId) override
        {
            mBridge.KeldEngineInterface::OnManageSessionEvent(aOperation, aResult, aSessions, aDeviceId);
        }
        void OnMngGroupEvent(int aOp, int aGroupId, const std::string& aGroupName, int aUnused,
                             std::shared_ptr<TStringList> aMembers) override
        {
            mBridge.KeldEngineInterface::OnMngGroupEvent(aOp, aGroupId, aGroupName, aUnused, aMembers);
        }
        void OnMngGroupChatDetailsEvent(int aGroupId, std::shared_ptr<TSharedObjectList> aMembers,
                                        std::int64_t aLastUpdate) override
        {
            mBridge.KeldEngineInterface::OnMngGroupChatDetailsEvent(aGroupId, aMembers, aLastUpdate);
        }
        void OnProfileReplyEvent(std::shared_ptr<TStringList> aProfiles, const std::string& aDefault) override
        {
            mBridge.KeldEngineInterface::OnProfileReplyEvent(aProfiles, aDefault);
        }
        void OnRecvFileEvent(int aSender, int aDestination, const std::string& aFrom,
                             const std::string& aFileUid, const std::string& aFileName) override
        {
            mBridge.KeldEngineInterface::OnRecvFileEvent(aSender, aDestination, aFrom, aFileUid, aFileName);
        }
        void OnSearchReplyEvent(std::shared_ptr<TKELDAgentPrefPool> aResults, int aTotal) override
        {
            mBridge.KeldEngineInterface::OnSearchReplyEvent(aResults, aTotal);
        }
        void OnStopCallEvent(int aDbId, int aResult, int aRequestId) override
        {
            mBridge.KeldEngineInterface::OnStopCallEvent(aDbId, aResult, aRequestId);
        }
        void OnUpdateContactsEvent(std::shared_ptr<TKELDAgentPrefPool> aContacts) override
        {
            mBridge.KeldEngineInterface::OnUpdateContactsEvent(aContacts);
        }
        void OnUpdateDuplicateEvent(int aTotAgent, const std::string& aListIP,
                                    std::shared_ptr<TObjectList<msg_device_token*>> aSessions) override
        {
            mBridge.KeldEngineInterface::OnUpdateDuplicateEvent(aTotAgent, aListIP, aSessions);
        }
        void OnUpdateGroupsEvent(std::shared_ptr<TKELDAgentPrefPool> aGroups) override
        {
            mBridge.KeldEngineInterface::OnUpdateGroupsEvent(aGroups);
        }
        void OnLogEvent(const std::string& aLine, int aLevel, int aTag) override
        {
            mBridge.KeldEngineInterface::OnLogEvent(aLine, aLevel, aTag);
        }
        void OnChatSendFailedEvent(const std::string& aTag, int aDestination) override
        {
            mBridge.KeldEngineInterface::OnChatSendFailedEvent(aTag, aDestination);
        }

    private:
        KeldEngineInterface& mBridge;
    };
    Forwarder mForwarder{*this};
    std::unique_ptr<TKeldEngine> mEngine;
};

// The DbIds of the contacts as decimal texts, in list order with duplicates kept; an empty list
// for a null list pointer, never a null result.
std::shared_ptr<TStringList>
contactIdsToStringList(std::shared_ptr<QList<std::shared_ptr<Contact>>> aContacts);
