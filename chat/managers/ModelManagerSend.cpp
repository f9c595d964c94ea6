// Sending messages: texts, contact cards and forwards become outgoing KELD chat messages, are
// stored, shown in the chat's open list and handed to the shell; drafts go to the database.
#include "managers/MessageCodes.h"
#include "managers/ModelManager.h"

#include "engine/TKELDAgentPref.h"
#include "keldmessages/TMessageKELD_CHAT.h"
#include "models/ZevUtility.h"

#include <QFile>
#include <QUuid>

#include <spdlog/spdlog.h>

namespace {

using namespace MessageCodes;
} // namespace

std::shared_ptr<TMessageKELD_CHAT> ModelManager::newOutgoingChatMessage(std::shared_ptr<Contact> aContact,
                                                                        int aParentSN, int aKind)
{
    if (!aContact)
        return {};
    auto message = std::make_shared<TMessageKELD_CHAT>();
    const std::string now = ZevUtility::getCurrentUtcTimestamp().toStdString();
    message->DbId = aContact->DBID();
    message->DstID = aContact->DBID();
    message->RealSrcID = ownerDBID();
    message->Tag = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    message->SN = 0;
    message->TimeSend = now;
    message->TimeDeliv = now;
    message->TimeRead = now;
    message->Kind = aKind;
    message->Parent_id = aParentSN;
    return message;
}

void ModelManager::sendNormMessageToChat(QString aText, int aChatDBID, int aParentSN)
{
    auto contact = getPossibleContactWithDBID(aChatDBID);
    if (!contact) {
        spdlog::error("ModelManager::sendNormMessageToChat - Contact not found for DBID: {}", aChatDBID);
        return;
    }
    sendNormMessageToContact(aText, aParentSN, contact);
}

void ModelManager::sendNormMessageToContact(QString aText, int aParentSN, std::shared_ptr<Contact> aContact)
{
    spdlog::debug("ModelManager::sendNormMessageToContact");
    auto message = newOutgoingChatMessage(aContact, aParentSN, KindText);
    if (!message) {
        spdlog::warn("ModelManager::sendNormMessageToContact - Nothing to do");
        return;
    }
    // The text goes as typed: trimming and refusing empty texts is the view's business.
    message->MsgUNI = aText.toStdString();
    sendOutgoingMessageToContact(message, aContact);
}

void ModelManager::ownMessageReadsChat(int aChatDBID, const std::shared_ptr<TMessageKELD_CHAT>& aMessage,
                                       const std::shared_ptr<TKELDAgentPref>& aPeer)
{
    // Writing in a chat reads it: its entry counts nothing unread, nor does the total for it,
    // and the database marks what it shows received as read, so that its own count (taken again
    // with the peer's next read notice) agrees.
    const int unread = chatUnread(aChatDBID);
    applyGlobalUnreadDelta(updateChatLastMessageFromKeldChat(aMessage, aPeer, true));
    if (unread <= 0)
        return;
    auto list = messageListForChat(aChatDBID);
    for (int row = 0; list && row < list->rowCount(); ++row) {
        auto message = list->getMessageAt(row);
        if (message && !message->outgoing() && message->sn() > 0) {
            emit markMessageAsReadInDB(aChatDBID, aChatDBID, message->sn(),
                                       ZevUtility::getCurrentUtcTimestamp().toStdString());
            return;
        }
    }
}

void ModelManager::sendOutgoingMessageToContact(std::shared_ptr<TMessageKELD_CHAT> aMessage,
                                                std::shared_ptr<Contact> aContact)
{
    spdlog::debug("ModelManager::sendOutgoingMessageToContact");
    if (!aMessage || !aContact) {
        spdlog::warn("ModelManager::sendOutgoingMessageToContact - Nothing to do");
        return;
    }
    auto record = sqliteMsgFromKeldChat(aMessage);
    auto peer = std::make_shared<TKELDAgentPref>();
    peer->SetDbId(aContact->DBID());
    peer->SetUser(aContact->username().toStdString());
    peer->SetUserGroup(aContact->isGroup() ? 1 : 0);

    emit insertMessageInDB(record);

    const int chat = aContact->DBID();
    if (isChatLoaded(chat)) {
        auto item = messageFromSqliteMsgForChat(chat, record, QString());
        auto list = messageListForChat(chat);
        if (item && list)
            showOwnMessage(chat, list, item);
    }
    ownMessageReadsChat(chat, aMessage, peer);
    emit sendMessage(record);
}

void ModelManager::sendVCardToContact(QString aCardText, QString /*aFileName*/, int aParentSN,
                                      std::shared_ptr<Contact> aContact)
{
    if (aCardText.trimmed().isEmpty() || !aContact)
        return;
    auto message = newOutgoingChatMessage(aContact, aParentSN, KindContactCard);
    if (!message)
        return;
    // The card travels as text; the receiver names its file itself.
    message->VCard_body = aCardText.toStdString();
    sendOutgoingMessageToContact(message, aContact);
}

void ModelManager::forwardMessages(QStringList aMessages, QList<int> aContacts)
{
    QList<std::shared_ptr<Message>> collected;
    for (const QString& tag : aMessages) {
        const auto list = listShowingTag(messagesChatDBID, tag);
        MessagePtr found = list ? list->getMessageByTag(tag) : MessagePtr();
        if (found)
            collected.append(found);
    }
    sortMessagesByAge(collected);

    // The one destination is shown afterwards and read as any opened chat; what it held unread
    // is taken before the forwarded messages clear the count.
    if (aContacts.size() == 1 && chatUnread(aContacts.first()) > 0)
        readOnOpen.insert(aContacts.first());

    for (int destination : aContacts) {
        auto contact = getPossibleContactWithDBID(destination);
        if (!contact)
            continue;
        for (const auto& message : collected) {
            const int kind = message->kind();
            if (kind == KindText) {
                sendNormMessageToContact(message->msg(), -1, contact);
            } else if (kind >= 1 && kind <= 4) {
                // A fresh copy of the local file goes to the destination's chat; a file that is not
                // here cannot be sent again.
                if (message->fileState() == Message::Available)
                    uploadFileWithDBID({message->filePath()}, false, -1, destination);
            } else if (kind == KindContactCard) {
                QString card = message->vcfText();
                if (card.trimmed().isEmpty()) {
                    card.clear();
                    if (!message->filePath().isEmpty()) {
                        QFile file(message->filePath());
                        if (file.open(QIODevice::ReadOnly | QIODevice::Text))
                            card = QString::fromUtf8(file.readAll());
                    }
                }
                if (!card.isEmpty())
                    sendVCardToContact(card, message->fileName(), -1, contact);
            }
            // Positions (KindPosition) are never forwarded.
        }
    }

    if (aContacts.size() == 1) {
        if (auto* state = ShellServices::stateManager())
            state->openChat(aContacts.first(), false);
    }
}

void ModelManager::markMessageFailed(QString aTag, int aDestination)
{
    spdlog::warn("ModelManager::markMessageFailed - message {} to {} did not reach the server",
                 aTag.toStdString(), aDestination);
    failedMessageTags.insert(aTag);
    if (auto list = messageListForChat(aDestination)) {
        if (auto message = list->getMessageByTag(aTag))
            message->setFailed(true);
    }
}

void ModelManager::saveDraft(int aChatDBID, std::string aDraft)
{
    // The chat's draft is the one asked for from now on: the views compare their text with it,
    // and a draft cleared before its store came back would otherwise stay stored.
    if (contactChatList)
        contactChatList->setDraft(aChatDBID, QString::fromStdString(aDraft));
    emit saveDraftInDB(aChatDBID, aDraft);
}
