// Opening chats and read state, receiving chat traffic, peer upsert and the sessions relay.
// (Placeholders until those operations are written.)
#include "managers/ModelManager.h"

void ModelManager::openChat(int /*aDbid*/) {}

void ModelManager::closeMainChat() {}

void ModelManager::putUnsentReadBadge(QString /*aTag*/, int /*aDst*/, int /*aSn*/) {}

void ModelManager::sendUnsentReadBadge() {}

void ModelManager::cumulativeReadMessagesInChat(int /*aChatDBID*/,
                                                std::shared_ptr<TObjectList<TObject*>> /*aMessages*/)
{
}

void ModelManager::onMessageMarkedAsReadInDB(int /*aChatDBID*/, int /*aSN*/, std::string /*aTimeRead*/) {}

void ModelManager::onMessageStatusUpdatedInDB(int /*aChatDBID*/, int /*aSN*/, std::string /*aTag*/,
                                              int /*aFlag*/, std::string /*aTimeSend*/,
                                              std::string /*aTimeDeliv*/, std::string /*aTimeRead*/)
{
}

void ModelManager::openChatInWindow(int /*aDBID*/) {}

void ModelManager::chatActivated(int /*aDbid*/) {}

void ModelManager::chatDeactivated(int /*aDbid*/) {}

bool ModelManager::callStillValid(int /*aReqID*/)
{
    return false;
}

void ModelManager::receivedNewMessage(std::shared_ptr<TMessageKELD_CHAT> /*aMessage*/) {}

void ModelManager::receivedNewNotifyMessage(std::shared_ptr<TMessageKELD_CHAT_NOTIFY> /*aMessage*/) {}

void ModelManager::receivedChatSync(std::shared_ptr<TObjectList<msg_keld_chat_sync*>> /*aSyncList*/) {}

void ModelManager::receivedFileEvent(int /*aSenderID*/, int /*aDestinationID*/, QString /*aFrom*/,
                                     QString /*aFileUID*/)
{
}

void ModelManager::receivedNewCall(std::shared_ptr<Call> /*aCall*/) {}

int ModelManager::updateChatLastMessageFromKeldChat(std::shared_ptr<TMessageKELD_CHAT> /*aMessage*/,
                                                    std::shared_ptr<TKELDAgentPref> /*aPeer*/,
                                                    bool /*aMarkRead*/)
{
    return 0;
}

void ModelManager::upsertContact(int /*aDBID*/, QString /*aName*/, bool /*aEliminated*/) {}

void ModelManager::updateSessions(QString /*aListIp*/,
                                  std::shared_ptr<TObjectList<msg_device_token*>> /*aSessions*/)
{
}
