// Contacts, groups and chat maintenance; edits, deletions, reply parents and clipboard text;
// search and navigation. (Placeholders until those operations are written.)
#include "managers/ModelManager.h"

void ModelManager::updateContacts(std::shared_ptr<TKELDAgentPrefPool> /*aContacts*/) {}

void ModelManager::removeContacts(QList<int> /*aDBIDs*/) {}

void ModelManager::updateGroupContacts(std::shared_ptr<TKELDAgentPrefPool> /*aGroups*/) {}

void ModelManager::updateChatGroupMembers(int /*aGroupDBID*/, std::shared_ptr<TSharedObjectList> /*aMembers*/)
{
}

void ModelManager::updateSearchContacts(std::shared_ptr<TKELDAgentPrefPool> /*aContacts*/, int /*aCount*/) {}

QList<int> ModelManager::groupMembersDBIDs(int /*aGroupDBID*/)
{
    return {};
}

ContactProxyList* ModelManager::groupChatMembers(int /*aDBID*/)
{
    return {};
}

ContactProxyList* ModelManager::groupChatPotentialMembers(int /*aDBID*/)
{
    return {};
}

QString ModelManager::getDeltaTimeOnMutedContact(int /*aDBID*/)
{
    return {};
}

void ModelManager::muteContact(int /*aDbid*/, int /*aDelta*/) {}

void ModelManager::clearChat(int /*aDbid*/) {}

void ModelManager::deleteChat(int /*aDBID*/) {}

void ModelManager::deleteMessages(int /*aChatDBID*/, QStringList /*aListTag*/) {}

void ModelManager::onServerSearchContactsChanged() {}

void ModelManager::onMessageEditedInDB(int /*aChatDBID*/, std::string /*aTag*/, int /*aNewOpt*/,
                                       std::string /*aNewMsgText*/)
{
}

void ModelManager::onMessageMarkedAsRemotelyDeletedInDB(int /*aChatDBID*/, std::string /*aTag*/,
                                                        int /*aNewOpt*/, std::string /*aFileName*/)
{
}

bool ModelManager::parentMessageInfoForChat(int /*aChatDBID*/, int /*aParentSN*/, QString& /*aText*/,
                                            QString& /*aPath*/, QString& /*aSenderName*/, int& /*aKind*/,
                                            int& /*aAuthorDBID*/)
{
    return false;
}

void ModelManager::onReplyMessageParentLoadedFromDB(int /*aChatDBID*/,
                                                    std::shared_ptr<TSQLite_Msg> /*aMessage*/)
{
}

QString ModelManager::getMessagesClipped(QStringList /*aTags*/, int /*aChatDBID*/)
{
    return {};
}

void ModelManager::search(QString /*aTextToSearch*/, int /*aChatDBID*/) {}

void ModelManager::searchUp(int /*aChatDBID*/) {}

void ModelManager::searchDown(int /*aChatDBID*/) {}

void ModelManager::searchContacts(QString /*aTextToSearch*/) {}

void ModelManager::moveToSelectedMessageBySN(int /*aSN*/, bool /*aSelect*/, int /*aChatDBID*/) {}

QString ModelManager::getDateFromPosition(float /*aPosition*/, int /*aChatDBID*/)
{
    return {};
}

float ModelManager::getDatePositionFromIndex(int /*aIndex*/, int /*aChatDBID*/)
{
    return 0.0f;
}

void ModelManager::moveToSelectedMessageByPosition(float /*aPosition*/, int /*aChatDBID*/) {}

QList<int> ModelManager::getCalendarListOfDays(int /*aDelta*/, int /*aChatDBID*/)
{
    return {};
}

void ModelManager::moveToSelectedMessageByDate(int /*aDay*/, int /*aChatDBID*/) {}

void ModelManager::onChatSearchResultsFromDB(int /*aChatDBID*/,
                                             std::shared_ptr<TObjectList<TObject*>> /*aMessages*/)
{
}
