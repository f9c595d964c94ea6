// StateManagerKeld: synchronisation after sign-in, chats and their messages.
#include "plugin/StateManagerKeld.h"

#include "base/TStringList.h"
#include "bridge/KeldEngineInterface.h"
#include "host/TlApplication.h"
#include "keldmessages/ChatSync.h"
#include "keldmessages/TMessageKELD_CHAT.h"
#include "keldmessages/TMessageKELD_CHAT_NOTIFY.h"
#include "managers/ModelManager.h"
#include "models/ModelConverter.h"
#include "plugin/SecUtility.h"
#include "plugin/SettingsManager.h"
#include "storage/TSQLite_Record.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <spdlog/spdlog.h>

#include <charconv>
#include <exception>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// The synchronisation's request and reply hold a record per message of the last days (a long
// backlog: a hundred thousand), all freed once the reply is taken. The allocator keeps freed
// pages for the process unless asked to give them back, so resident memory would keep the peak
// of every synchronisation, growing with the history; it is asked once the reply's work is done.
void releaseFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

const QString kLoginData = QStringLiteral("LoginData");

// The record's decimal size; 0, with a warning, when it is not a number (a size field written by
// an older client or damaged in the database must not end the send).
std::int64_t fileSizeOf(const TSQLite_Msg& aMessage)
{
    std::int64_t size = 0;
    const std::string& text = aMessage.file_size;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
    if (error != std::errc() || end != text.data() + text.size()) {
        spdlog::warn(
            "StateManagerKeld::onMessageReadyToSend - file size \"{}\" of message {} is not a number, "
            "sent as 0",
            text, aMessage.tag);
        return 0;
    }
    return size;
}

} // namespace

// --- Synchronisation after sign-in ------------------------------------------------------------

void StateManagerKeld::onOpenDBResult(bool aResult)
{
    spdlog::debug("StateManagerKeld::onOpenDBResult");
    if (!aResult) {
        logout();
        return;
    }
    SettingsManager* settings = SettingsManager::getInstance();
    const QString server = settings->server();
    // A sign-in by hand: its reply has already asked for the load.
    if (mLoginRequested)
        return;
    emit serverChanged(settings->getString(QStringLiteral("serverID"), kLoginData), server,
                       settings->getString(QStringLiteral("serverTZ"), kLoginData));
    if (ModelManager* models = ModelManager::getInstance())
        models->initSessionsManager();
    if (!settings->isCleanupDone()) {
        emit migrationCleanup();
        settings->setCleanupDone(true);
    }
    emit loadDataFromDB();
}

void StateManagerKeld::onDataLoadedFromDB()
{
    spdlog::debug("StateManagerKeld::onDataLoadedFromDB");
    mDataLoaded = true;
    if (mConnectionState == 2) {
        // The lists that came before the data; they stay until the group merge is done.
        if (ModelManager* models = ModelManager::getInstance()) {
            if (mPendingContacts)
                models->updateContacts(mPendingContacts);
            if (mPendingGroups)
                models->updateGroupContacts(mPendingGroups);
        }
    } else if (mConnectionState != 1) {
        // The restored sign-in: the data first, then the request with the stored token. A load
        // that ends after a sign-out (it was asked for by the sign-in before) signs nobody in.
        SettingsManager* settings = SettingsManager::getInstance();
        if (!settings->getBool(QStringLiteral("authenticated"), kLoginData)) {
            spdlog::debug("StateManagerKeld::onDataLoadedFromDB - signed out, no sign-in");
            return;
        }
        mConnectionState = 1;
        sendAuthReqMessage(settings->server(), settings->getString(QStringLiteral("user"), kLoginData),
                           QString(), QString::fromStdString(SecUtility().loadSecret("token")));
    }
}

void StateManagerKeld::receivedUpdateContacts(std::shared_ptr<TKELDAgentPrefPool> aAgentPool)
{
    spdlog::debug("StateManagerKeld::receivedUpdateContacts");
    if (mDataLoaded) {
        spdlog::debug(
            "StateManagerKeld::receivedUpdateContacts - Data already loaded, proceeding immediately.");
        if (ModelManager* models = ModelManager::getInstance())
            models->updateContacts(aAgentPool);
        return;
    }
    spdlog::debug("StateManagerKeld::receivedUpdateContacts - Will process contacts once data has been "
                  "loaded from the DB");
    mPendingContacts = aAgentPool;
}

void StateManagerKeld::receivedUpdateGroups(std::shared_ptr<TKELDAgentPrefPool> aAgentPool)
{
    spdlog::debug("StateManagerKeld::receivedUpdateGroups");
    if (mDataLoaded) {
        spdlog::debug("StateManagerKeld::receivedUpdateGroups Proceeding");
        if (ModelManager* models = ModelManager::getInstance())
            models->updateGroupContacts(aAgentPool);
        return;
    }
    spdlog::debug(
        "StateManagerKeld::receivedUpdateGroups - Will process groups once data has been loaded from the DB");
    mPendingGroups = aAgentPool;
}

void StateManagerKeld::onGroupContactsSyncCompleted()
{
    mPendingContacts.reset();
    mPendingGroups.reset();
    sendSyncRequest();
}

void StateManagerKeld::sendSyncRequest()
{
    spdlog::debug("StateManagerKeld::sendSyncRequest");
    if (mSyncAllowed.load() == 0) {
        spdlog::debug("StateManagerKeld::sendSyncRequest | it's not the first attempt, return!");
        return;
    }
    emit loadSyncReqData();
}

void StateManagerKeld::onSyncReqDataLoadedFromDB(int aMaxSentSN, int aMaxReceivedSN,
                                                 std::shared_ptr<TStringList> aTags,
                                                 std::shared_ptr<TObjectList<TObject*>> aSnFlags)
{
    spdlog::debug("StateManagerKeld::onSyncReqDataLoadedFromDB");
    // Two group merges before the database answered the first ask twice: the second answer
    // finds the request already built and sends nothing.
    if (mSyncAllowed.exchange(0) == 0) {
        spdlog::debug("StateManagerKeld::sendSyncRequest | it's not the first attempt, return!");
        return;
    }
    mSyncRunning.exchange(1);
    emit syncStatus(true);

    auto entries = std::make_shared<TObjectList<msg_keld_chat_sync_small*>>();
    if (aSnFlags) {
        entries->FItems.reserve(static_cast<std::size_t>(aSnFlags->Count()));
        for (TObject* element : aSnFlags->FItems) {
            const auto* record = dynamic_cast<const TSQLite_Msg*>(element);
            if (!record)
                continue;
            auto entry = std::make_unique<msg_keld_chat_sync_small>();
            entry->sn = record->sn;
            entry->msg_flag = record->msg_flag;
            entries->Add(entry.release());
        }
    }
    std::shared_ptr<TStringList> serialNumbers;
    if (entries->Count() > 0) {
        serialNumbers = std::make_shared<TStringList>();
        for (msg_keld_chat_sync_small* entry : entries->FItems)
            serialNumbers->Add(std::to_string(entry->sn.get()));
    }
    if (!sendChatSyncReqMessage(aTags, serialNumbers, entries, aMaxSentSN, aMaxReceivedSN)) {
        // Nothing will answer a request that did not go out: the chats list must not wait for it,
        // and the next connection (or group merge) asks again.
        spdlog::warn(
            "StateManagerKeld::onSyncReqDataLoadedFromDB - the synchronisation request was not sent");
        mSyncRunning.exchange(0);
        mSyncAllowed.exchange(1);
        emit syncStatus(false);
    }
}

bool StateManagerKeld::sendChatSyncReqMessage(
    std::shared_ptr<TStringList> aTags, std::shared_ptr<TStringList> aSerialNumbers,
    std::shared_ptr<TObjectList<msg_keld_chat_sync_small*>> aEntries, int aMaxSentSN, int aMaxReceivedSN)
{
    if (!mEngine || !isEngineConnected())
        return false;
    return mEngine->SendChatSyncReqMessage(aTags, aSerialNumbers, aEntries, aMaxSentSN, aMaxReceivedSN);
}

void StateManagerKeld::receivedChatSyncReply(std::shared_ptr<const std::vector<msg_keld_chat_sync>> aChatList)
{
    spdlog::debug("StateManagerKeld::receivedChatSyncReply");
    ModelManager* models = ModelManager::getInstance();
    if (aChatList) {
        if (models)
            models->receivedChatSync(aChatList);
    } else {
        spdlog::debug("StateManagerKeld::receivedChatSyncReply - Chat list from sync is nullptr");
    }
    mSyncRunning.exchange(0);
    emit syncStatus(false);
    if (models) {
        models->sendUnsentMessages();
        models->sendUnsentReadBadge();
    }
    // After this event, when the reply's list has gone with it.
    QTimer::singleShot(0, this, &releaseFreedMemory);
}

// --- Chats and their messages -----------------------------------------------------------------

void StateManagerKeld::receivedChatEvent(std::shared_ptr<TMessageKELD_CHAT> aChat)
{
    spdlog::trace("Received chat event");
    if (!aChat)
        return;
    // A field the peer left out or sent malformed ends this message only, never the client.
    try {
        const int wireKind = aChat->Kind.get();
        std::string fileName;
        try {
            fileName = aChat->File_nameUNI.get();
        } catch (const std::exception& e) {
            spdlog::warn("StateManagerKeld::receivedChatEvent - no file name ({}), taken as empty", e.what());
        }
        aChat->Kind = ModelConverter::dbKindToMessageKind(wireKind, fileName);
        if (ModelManager* models = ModelManager::getInstance())
            models->receivedNewMessage(aChat);
        emit receivedMessage(aChat);
    } catch (const std::exception& e) {
        spdlog::error(
            "StateManagerKeld::receivedChatEvent - chat message not handled, a field could not be read: {}",
            e.what());
    }
}

void StateManagerKeld::receivedChatNotifyEvent(std::shared_ptr<TMessageKELD_CHAT_NOTIFY> aChat)
{
    spdlog::debug("Received chat notify event");
    try {
        if (ModelManager* models = ModelManager::getInstance())
            models->receivedNewNotifyMessage(aChat);
    } catch (const std::exception& e) {
        spdlog::error("StateManagerKeld::receivedChatNotifyEvent - chat notice not handled, a field could "
                      "not be read: {}",
                      e.what());
    }
}

void StateManagerKeld::onReactivateChat()
{
    spdlog::debug("StateManagerKeld::onReactivateChat");
    ModelManager* models = ModelManager::getInstance();
    if (!models)
        return;
    const int chat = models->mainWindowChatDBID();
    if (chat >= 0) {
        models->chatActivated(chat);
        emit chatActivated(chat);
    }
}

void StateManagerKeld::openChat(int aDbid, bool aInSeparateWindow)
{
    if (aDbid < 1) {
        spdlog::warn("ModelManager::openChat - Try to open invalid chat");
        return;
    }
    ModelManager* models = ModelManager::getInstance();
    if (!models)
        return;
    if (aInSeparateWindow) {
        mReactivateTimer->stop();
        models->openChatInWindow(aDbid);
    } else {
        if (models->isMainWindowChat(aDbid)) {
            if (auto* app = qobject_cast<Tl::Application*>(QCoreApplication::instance()))
                emit app->showMainWindowRequested();
            return;
        }
        mReactivateTimer->stop();
        models->openChat(aDbid);
    }
    if (std::shared_ptr<Contact> contact = models->getPossibleContactWithDBID(aDbid);
        contact && contact->isGroup())
        sendMngGroupChatMessage(8, aDbid, QString(), nullptr, 0);
}

void StateManagerKeld::sendMngGroupChatMessage(int aOperation, int aGroupID, QString aGroupName,
                                               std::shared_ptr<TStringList> aMembers, int64_t aLastValue)
{
    if (!mEngine || !isEngineConnected())
        return;
    mEngine->SendMngGroupChatMessage(aOperation, aGroupID, aGroupName.toUtf8().toStdString(), aMembers,
                                     aLastValue);
}

void StateManagerKeld::closeChat()
{
    if (ModelManager* models = ModelManager::getInstance())
        models->closeMainChat();
}

void StateManagerKeld::saveDraft(QString aDraft, int aDbid)
{
    if (ModelManager* models = ModelManager::getInstance())
        models->saveDraft(aDbid, aDraft.toUtf8().toStdString());
}

void StateManagerKeld::setChatViewVisible(bool aVisible)
{
    spdlog::debug("StateManagerKeld::setChatViewVisible {}", aVisible);
    if (aVisible)
        prepareRecorderSoon();
    if (aVisible == mChatViewVisible)
        return;
    mChatViewVisible = aVisible;
    if (!aVisible)
        return;
    ModelManager* models = ModelManager::getInstance();
    if (!models)
        return;
    const int chat = models->mainWindowChatDBID();
    if (chat >= 0) {
        models->chatActivated(chat);
        emit chatActivated(chat);
    }
}

void StateManagerKeld::setAppActive(int aActive)
{
    spdlog::debug("StateManagerKeld::setAppActive {}", aActive);
    mAppActive = aActive != 0;
    if (mAppActive)
        mReactivateTimer->start();
    else
        mReactivateTimer->stop();
}

void StateManagerKeld::sendNormMessage(QString aText, int aChatDBID, int aParentSN)
{
    if (ModelManager* models = ModelManager::getInstance())
        models->sendNormMessageToChat(aText, aChatDBID, aParentSN);
}

void StateManagerKeld::forwardMessages(QStringList aMessages, QList<int> aContacts)
{
    spdlog::debug("StateManagerKeld::forwardMessages");
    if (aMessages.isEmpty() || aContacts.isEmpty()) {
        spdlog::debug(
            "StateManagerKeld::forwardMessages | Wrong parameters during a forward, need at least 1 "
            "message and 1 contact. messages: {}, contacts: {}",
            aMessages.size(), aContacts.size());
        return;
    }
    if (ModelManager* models = ModelManager::getInstance())
        models->forwardMessages(aMessages, aContacts);
}

void StateManagerKeld::onMessageReadyToSend(std::shared_ptr<TSQLite_Msg> aMessage)
{
    if (!aMessage)
        return;
    const TSQLite_Msg& m = *aMessage;
    const bool connected = mEngine && isEngineConnected();
    switch (m.kind) {
    case 0:
        if (connected)
            mEngine->SendChatMessage(m.dst_id, m.tag, m.msg, m.parent_sn);
        return;
    case 1:
    case 2:
    case 3:
    case 4:
        spdlog::debug("onMessageReadyToSend | Send file message to the server");
        if (connected)
            mEngine->SendChatFileMessage(m.dst_id, m.tag, std::string(), m.parent_sn, m.file_uid, m.file_name,
                                         fileSizeOf(m), m.file_upDate, std::string());
        return;
    case 6:
        if (connected)
            mEngine->SendChatVCardMessage(m.dst_id, m.tag, m.msg, m.parent_sn, m.vcard_body);
        return;
    default:
        // Positions and the other kinds stay stored; they come back with every resend of the
        // unsent messages, so each tag is named once a run.
        if (!mUnsendableTagsWarned.contains(QString::fromStdString(m.tag))) {
            mUnsendableTagsWarned.insert(QString::fromStdString(m.tag));
            spdlog::warn(
                "StateManagerKeld::onMessageReadyToSend - no engine operation sends a message of kind {} "
                "({}); it stays stored",
                m.kind, m.tag);
        }
        return;
    }
}

void StateManagerKeld::onSendReadMessage(int aDst, QString aTag, int aSn, int aFlag)
{
    spdlog::debug("StateManagerKeld::onSendReadMessage");
    if (isEngineConnected()) {
        spdlog::debug("StateManagerKeld::sendChatNotifyMessage");
        mEngine->SendChatNotifyMessage(aDst, aTag.toUtf8().toStdString(), aSn, aFlag);
    } else {
        spdlog::debug("StateManagerKeld::onSendReadMessage not connected");
        // The flag is not kept: receipts sent later carry the read mark.
        if (ModelManager* models = ModelManager::getInstance())
            models->putUnsentReadBadge(aTag, aDst, aSn);
    }
    emit messageRead(aDst, aSn);
}
