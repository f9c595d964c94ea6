// Sending messages, attachments and local files, and the background work of message items.
// (Placeholders until those operations are written.)
#include "managers/ModelManager.h"

void ModelManager::sendNormMessageToChat(QString /*aText*/, int /*aChatDBID*/, int /*aParentSN*/) {}

void ModelManager::sendNormMessageToContact(QString /*aText*/, int /*aParentSN*/,
                                            std::shared_ptr<Contact> /*aContact*/)
{
}

void ModelManager::sendOutgoingMessageToContact(std::shared_ptr<TMessageKELD_CHAT> /*aMessage*/,
                                                std::shared_ptr<Contact> /*aContact*/)
{
}

void ModelManager::sendVCardToContact(QString /*aCardText*/, QString /*aFileName*/, int /*aParentSN*/,
                                      std::shared_ptr<Contact> /*aContact*/)
{
}

std::shared_ptr<TMessageKELD_CHAT> ModelManager::newOutgoingChatMessage(std::shared_ptr<Contact> /*aContact*/,
                                                                        int /*aParentSN*/, int /*aKind*/)
{
    return {};
}

void ModelManager::forwardMessages(QStringList /*aMessages*/, QList<int> /*aContacts*/) {}

void ModelManager::saveDraft(int /*aChatDBID*/, std::string /*aDraft*/) {}

void ModelManager::uploadFileWithDBID(QStringList /*aFiles*/, bool /*aInPlace*/, int /*aParentSN*/,
                                      int /*aChatDBID*/)
{
}

void ModelManager::retryUpload(QString /*aTag*/) {}

void ModelManager::downloadFile(QString /*aTag*/) {}

void ModelManager::revealMessageFileInFolder(QString /*aTag*/) {}

void ModelManager::decryptDownloadedFile(QString /*aTag*/, int /*aSN*/, int /*aPeerDBID*/) {}

void ModelManager::persistIncomingVCard(std::shared_ptr<TMessageKELD_CHAT> /*aMessage*/) {}

void ModelManager::onFileTransferUploadFinished(QString /*aFileUID*/, UploadIdentifier /*aIdentifier*/) {}

void ModelManager::onFileTransferUploadErrorOccurred(int /*aErrorCode*/, QString /*aErrorMessage*/,
                                                     UploadIdentifier /*aIdentifier*/)
{
}

void ModelManager::onFileTransferUploadStarted(UploadIdentifier /*aIdentifier*/) {}

void ModelManager::onFileTransferUploadProgressed(UploadIdentifier /*aIdentifier*/, double /*aProgress*/) {}

void ModelManager::onFileTransferDownloadProgressed(DownloadIdentifier /*aIdentifier*/, double /*aProgress*/)
{
}

void ModelManager::onFileTransferDownloadFinished(QString /*aFileUID*/, DownloadIdentifier /*aIdentifier*/) {}

void ModelManager::onFileTransferDownloadErrorOccurred(int /*aErrorCode*/, QString /*aErrorMessage*/,
                                                       DownloadIdentifier /*aIdentifier*/)
{
}

void ModelManager::scheduleMessageHeavyWork(std::shared_ptr<Message> /*aMessage*/, int /*aOwnerDBID*/,
                                            QString /*aOwnerUsername*/)
{
}

std::pair<QString, QString> ModelManager::convertLinksToHtml(const QString& /*aText*/)
{
    return {};
}

std::pair<QString, QString> ModelManager::readVCardNameAndNumber(const QString& /*aFilePath*/,
                                                                 const QString& /*aCardText*/,
                                                                 bool /*aReadFromFile*/)
{
    return {};
}
