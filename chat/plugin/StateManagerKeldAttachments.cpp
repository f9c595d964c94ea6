// StateManagerKeld: attachments, voice messages, groups and contacts.
// Until its behaviour is filled in, each of these says so once in the log and does nothing.
#include "plugin/StateManagerKeld.h"

#include <QEvent>

void StateManagerKeld::receivedFileEvent(int aSenderID, int aDestinationID, QString aFrom, QString aFileUID,
                                         QString aFileName)
{
    notYetAvailable(__func__, {QVariant::fromValue(aSenderID), QVariant::fromValue(aDestinationID),
                               QVariant::fromValue(aFrom), QVariant::fromValue(aFileUID),
                               QVariant::fromValue(aFileName)});
}

void StateManagerKeld::sendAudioFile(QString aFilePath, int aChatDBID, int aParentSN)
{
    notYetAvailable(__func__, {QVariant::fromValue(aFilePath), QVariant::fromValue(aChatDBID),
                               QVariant::fromValue(aParentSN)});
}

void StateManagerKeld::onFileTransferUploadStarted(UploadIdentifier aId)
{
    notYetAvailable(__func__, {QVariant::fromValue(aId)});
}

void StateManagerKeld::onFileTransferUploadProgressed(qlonglong aSent, qlonglong aTotal, UploadIdentifier aId)
{
    notYetAvailable(__func__,
                    {QVariant::fromValue(aSent), QVariant::fromValue(aTotal), QVariant::fromValue(aId)});
}

void StateManagerKeld::onFileTransferUploadFinished(QString aFileUid, UploadIdentifier aId)
{
    notYetAvailable(__func__, {QVariant::fromValue(aFileUid), QVariant::fromValue(aId)});
}

void StateManagerKeld::onFileTransferUploadErrorOccurred(int aCode, QString aMessage, UploadIdentifier aId)
{
    notYetAvailable(__func__,
                    {QVariant::fromValue(aCode), QVariant::fromValue(aMessage), QVariant::fromValue(aId)});
}

void StateManagerKeld::onFileTransferDownloadStarted(DownloadIdentifier aId)
{
    notYetAvailable(__func__, {QVariant::fromValue(aId)});
}

void StateManagerKeld::onFileTransferDownloadProgressed(qlonglong aReceived, qlonglong aTotal,
                                                        DownloadIdentifier aId)
{
    notYetAvailable(__func__,
                    {QVariant::fromValue(aReceived), QVariant::fromValue(aTotal), QVariant::fromValue(aId)});
}

void StateManagerKeld::onFileTransferDownloadFinished(QString aFileUid, DownloadIdentifier aId)
{
    notYetAvailable(__func__, {QVariant::fromValue(aFileUid), QVariant::fromValue(aId)});
}

void StateManagerKeld::onFileTransferDownloadErrorOccurred(int aCode, QString aMessage,
                                                           DownloadIdentifier aId)
{
    notYetAvailable(__func__,
                    {QVariant::fromValue(aCode), QVariant::fromValue(aMessage), QVariant::fromValue(aId)});
}

void StateManagerKeld::uploadFile(QStringList aFiles, int aChatDBID)
{
    notYetAvailable(__func__, {QVariant::fromValue(aFiles), QVariant::fromValue(aChatDBID)});
}

void StateManagerKeld::dropFile(QString aFilePath, int aDbid)
{
    notYetAvailable(__func__, {QVariant::fromValue(aFilePath), QVariant::fromValue(aDbid)});
}

void StateManagerKeld::dropFiles(QStringList aFilePaths, int aDbid)
{
    notYetAvailable(__func__, {QVariant::fromValue(aFilePaths), QVariant::fromValue(aDbid)});
}

QStringList StateManagerKeld::getDroppableFiles(QStringList aFilePaths)
{
    notYetAvailable(__func__, {QVariant::fromValue(aFilePaths)});
    return {};
}

void StateManagerKeld::openMediaFolder(int aDBID)
{
    notYetAvailable(__func__, {QVariant::fromValue(aDBID)});
}

bool StateManagerKeld::startRecording(int aChatDBID)
{
    notYetAvailable(__func__, {QVariant::fromValue(aChatDBID)});
    return false;
}

void StateManagerKeld::sendAudioRecordered(int aChatDBID, int aParentSN)
{
    notYetAvailable(__func__, {QVariant::fromValue(aChatDBID), QVariant::fromValue(aParentSN)});
}

void StateManagerKeld::deleteAudioRecordered()
{
    notYetAvailable(__func__);
}

void StateManagerKeld::receivedMngGroupChatDetails(int aGroupID, std::shared_ptr<TSharedObjectList> aMembers,
                                                   int64_t aTimeLastGroupUpdate)
{
    notYetAvailable(__func__, {QVariant::fromValue(aGroupID), QVariant::fromValue(aMembers),
                               QVariant::fromValue(aTimeLastGroupUpdate)});
}

void StateManagerKeld::addContact(int aDbid, QString aName, QString aSurname)
{
    notYetAvailable(__func__,
                    {QVariant::fromValue(aDbid), QVariant::fromValue(aName), QVariant::fromValue(aSurname)});
}

void StateManagerKeld::removeContact(int aDbid)
{
    notYetAvailable(__func__, {QVariant::fromValue(aDbid)});
}

void StateManagerKeld::createGroup(QString aGroupName, ContactsListPtr aMembers)
{
    notYetAvailable(__func__, {QVariant::fromValue(aGroupName), QVariant::fromValue(aMembers)});
}

void StateManagerKeld::addMembersToGroup(ContactsListPtr aMembers, int aGroupDBID, QString aGroupName)
{
    notYetAvailable(__func__, {QVariant::fromValue(aMembers), QVariant::fromValue(aGroupDBID),
                               QVariant::fromValue(aGroupName)});
}

void StateManagerKeld::removeMemberFromGroup(int aMemberDBID, int aGroupDBID, QString aGroupName)
{
    notYetAvailable(__func__, {QVariant::fromValue(aMemberDBID), QVariant::fromValue(aGroupDBID),
                               QVariant::fromValue(aGroupName)});
}

void StateManagerKeld::makeGroupAdmin(int aMemberDBID, int aGroupDBID, QString aGroupName, bool aAdmin)
{
    notYetAvailable(__func__, {QVariant::fromValue(aMemberDBID), QVariant::fromValue(aGroupDBID),
                               QVariant::fromValue(aGroupName), QVariant::fromValue(aAdmin)});
}

void StateManagerKeld::renameGroup(int aGroupDBID, QString aGroupNewName)
{
    notYetAvailable(__func__, {QVariant::fromValue(aGroupDBID), QVariant::fromValue(aGroupNewName)});
}
