// StateManagerKeld: synchronisation after sign-in, presence and search, chats and their messages.
// Until its behaviour is filled in, each of these says so once in the log and does nothing.
#include "plugin/StateManagerKeld.h"

#include <QEvent>

void StateManagerKeld::receivedUpdateContacts(std::shared_ptr<TKELDAgentPrefPool> aAgentPool)
{
    notYetAvailable(__func__, {QVariant::fromValue(aAgentPool)});
}

void StateManagerKeld::receivedUpdateGroups(std::shared_ptr<TKELDAgentPrefPool> aAgentPool)
{
    notYetAvailable(__func__, {QVariant::fromValue(aAgentPool)});
}

void StateManagerKeld::receivedChatSyncReply(std::shared_ptr<TObjectList<msg_keld_chat_sync*>> aChatList)
{
    notYetAvailable(__func__, {QVariant::fromValue(aChatList)});
}

void StateManagerKeld::onGroupContactsSyncCompleted()
{
    notYetAvailable(__func__);
}

void StateManagerKeld::onOpenDBResult(bool aResult)
{
    notYetAvailable(__func__, {QVariant::fromValue(aResult)});
}

void StateManagerKeld::onDataLoadedFromDB()
{
    notYetAvailable(__func__);
}

void StateManagerKeld::onSyncReqDataLoadedFromDB(int aMaxSentSN, int aMaxReceivedSN,
                                                 std::shared_ptr<TStringList> aTags,
                                                 std::shared_ptr<TObjectList<TObject*>> aSnFlags)
{
    notYetAvailable(__func__, {QVariant::fromValue(aMaxSentSN), QVariant::fromValue(aMaxReceivedSN),
                               QVariant::fromValue(aTags), QVariant::fromValue(aSnFlags)});
}

void StateManagerKeld::sendSyncRequest()
{
    notYetAvailable(__func__);
}

void StateManagerKeld::receivedChatEvent(std::shared_ptr<TMessageKELD_CHAT> aChat)
{
    notYetAvailable(__func__, {QVariant::fromValue(aChat)});
}

void StateManagerKeld::receivedChatNotifyEvent(std::shared_ptr<TMessageKELD_CHAT_NOTIFY> aChat)
{
    notYetAvailable(__func__, {QVariant::fromValue(aChat)});
}

void StateManagerKeld::onReactivateChat()
{
    notYetAvailable(__func__);
}

void StateManagerKeld::openChat(int aDbid, bool aInSeparateWindow)
{
    notYetAvailable(__func__, {QVariant::fromValue(aDbid), QVariant::fromValue(aInSeparateWindow)});
}

void StateManagerKeld::closeChat()
{
    notYetAvailable(__func__);
}

void StateManagerKeld::saveDraft(QString aDraft, int aDbid)
{
    notYetAvailable(__func__, {QVariant::fromValue(aDraft), QVariant::fromValue(aDbid)});
}

void StateManagerKeld::setChatViewVisible(bool aVisible)
{
    notYetAvailable(__func__, {QVariant::fromValue(aVisible)});
}

void StateManagerKeld::setAppActive(int aActive)
{
    notYetAvailable(__func__, {QVariant::fromValue(aActive)});
}

void StateManagerKeld::sendNormMessage(QString aText, int aChatDBID, int aParentSN)
{
    notYetAvailable(__func__, {QVariant::fromValue(aText), QVariant::fromValue(aChatDBID),
                               QVariant::fromValue(aParentSN)});
}

void StateManagerKeld::forwardMessages(QStringList aMessages, QList<int> aContacts)
{
    notYetAvailable(__func__, {QVariant::fromValue(aMessages), QVariant::fromValue(aContacts)});
}

void StateManagerKeld::onMessageReadyToSend(std::shared_ptr<TSQLite_Msg> aMessage)
{
    notYetAvailable(__func__, {QVariant::fromValue(aMessage)});
}

void StateManagerKeld::onSendReadMessage(int aDst, QString aTag, int aSn, int aFlag)
{
    notYetAvailable(__func__, {QVariant::fromValue(aDst), QVariant::fromValue(aTag), QVariant::fromValue(aSn),
                               QVariant::fromValue(aFlag)});
}
