// Edits and deletions reported back by the database, reply parents and the clipboard text of
// selected messages.
#include "managers/ModelManager.h"

#include "models/ModelConverter.h"
#include "models/ZevUtility.h"

#include "storage/TSQLite_Record.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <spdlog/spdlog.h>

namespace {

// Applies edits and remote deletions reported by the database to a chat's rows and to its entry in
// the chat list, and answers two look-ups: the data of a reply's parent and the text of copied
// messages. Rows are found by tag or serial number through messageListForChat, the entry through
// chatsByDBID; the two are updated independently, so either may be absent. An edit continues in
// scheduleLinkMarkup, whose result arrives later and is checked against the row again.
QString clipboardLabel(int aKind)
{
    // An empty label is a signal to getMessagesClipped to copy the message's own text, so a new
    // kind without a case here is copied as text.
    switch (aKind) {
    case 1:
        return QStringLiteral("📸 Picture");
    case 2:
        return QStringLiteral("📽️ Video");
    case 3:
        return QStringLiteral("🎙️ Audio");
    case 4:
        return QStringLiteral("📑 File");
    case 5:
        return QStringLiteral("📌 Position");
    case 6:
        return QStringLiteral("👤 Contact");
    case 50:
        return QStringLiteral("📞 Missed call");
    default:
        return QString();
    }
}

// Whether aPath names a file directly inside aFolder (both resolved, links included).
bool isInsideFolder(const QString& aPath, const QString& aFolder)
{
    if (aFolder.isEmpty())
        return false;
    // canonicalFilePath() is empty for a path that does not exist. Without the emptiness test in
    // the return, a missing folder and a missing parent would compare equal.
    const QString folder = QFileInfo(aFolder).canonicalFilePath();
    // Only the parent directory is resolved, not the file itself: a link counts by where it lies,
    // not by what it points to. A file one level deeper, such as sub/a.jpg, has another parent and
    // does not match.
    const QString parent = QFileInfo(QFileInfo(aPath).absolutePath()).canonicalFilePath();
    return !folder.isEmpty() && folder == parent;
}

} // namespace

void ModelManager::onMessageEditedInDB(int aChatDBID, std::string aTag, int /*aNewOpt*/,
                                       std::string aNewMsgText)
{
    spdlog::debug("ModelManager::onMessageEditedInDB");
    const QString tag = QString::fromStdString(aTag);
    const QString text = QString::fromStdString(aNewMsgText);
    if (auto list = messageListForChat(aChatDBID); list && !tag.isEmpty()) {
        spdlog::debug("ModelManager::onMessageEditedInDB 1");
        // The edited text is the peer's own: it is escaped and its links marked up exactly as a
        // new message's text, never shown as rich text as it came.
        const QString escaped = ZevUtility::escapedForDisplay(text);
        // Shown escaped at once; the links are marked up on the pool, never on this thread.
        QMap<int, QVariant> values;
        // The raw text must be stored before the markup is scheduled: the result is applied only
        // while msg() still equals the text it was made for. After edits to "a" and then "b", the
        // late result for "a" finds "b" and is dropped.
        values.insert(MessageList::MsgRole, text);
        values.insert(MessageList::MsgConvertedRole, escaped);
        values.insert(MessageList::IsEditedRole, true);
        spdlog::debug("ModelManager::onMessageEditedInDB 2");
        list->updateMultipleFlagsByTag(tag, values);
        // Without a row for the tag the markup would have nowhere to go, so no pool work is
        // started.
        if (list->indexOfTag(tag) >= 0)
            scheduleLinkMarkup(aChatDBID, tag, text, escaped);
    }
    // The chat entry shows just its newest message, so an edit of an older one leaves it alone.
    if (auto chat = chatsByDBID.value(aChatDBID); chat && chat->lastTag() == tag)
        chat->setLastMessage(text);
}

// The row and the chat entry are changed first and the file comes last, because each early return
// below skips the file's removal only.
void ModelManager::onMessageMarkedAsRemotelyDeletedInDB(int aChatDBID, std::string aTag, int /*aNewOpt*/,
                                                        std::string aFileName)
{
    spdlog::debug("ModelManager::onMessageMarkedAsRemotelyDeletedInDB");
    const QString tag = QString::fromStdString(aTag);
    if (auto list = messageListForChat(aChatDBID); list && !tag.isEmpty()) {
        spdlog::debug("ModelManager::onMessageMarkedAsRemotelyDeletedInDB 1");
        QMap<int, QVariant> values;
        // The author took the text back: nothing of it may still be copied, quoted or forwarded.
        values.insert(MessageList::MsgRole, QString());
        values.insert(MessageList::MsgConvertedRole, ModelConverter::deletedMessageText());
        // As kind 0 the row no longer gets a media label from clipboardLabel, so a deleted picture
        // is not copied as one.
        values.insert(MessageList::KindRole, 0);
        values.insert(MessageList::IsDeletedRole, true);
        // A parent of -1 means that the message replies to nothing.
        values.insert(MessageList::ParentSnRole, -1);
        values.insert(MessageList::RoleRole, 0);
        spdlog::debug("ModelManager::onMessageMarkedAsRemotelyDeletedInDB 2");
        list->updateMultipleFlagsByTag(tag, values);
    }
    if (auto chat = chatsByDBID.value(aChatDBID); chat && chat->lastTag() == tag) {
        chat->setLastMessage(ModelConverter::deletedMessageText());
        chat->setLastMessageDeleted(true);
    }

    if (aFileName.empty())
        return;
    const QString user = ownerUsername();
    const QString path = ZevUtility::getDownloadFilePath(ownerDBID(), aChatDBID, user,
                                                         QString::fromStdString(aFileName), true);
    if (path.isEmpty())
        return;
    // A path can come back for a file that was never downloaded, and a directory must not be taken
    // for the file.
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return;
    // Only a file of this chat's own folder (or of the previous client's folder for it) is
    // removed: the name comes from the peer.
    if (!isInsideFolder(path, ZevUtility::getChatFolderPath(ownerDBID(), aChatDBID, user, false)) &&
        !isInsideFolder(path, ZevUtility::getChatFolderPath(ownerDBID(), aChatDBID, user, true))) {
        spdlog::warn("ModelManager::onMessageMarkedAsRemotelyDeletedInDB - Not a file of the chat, kept: {}",
                     path.toStdString());
        return;
    }
    // A failed removal is only logged; the message stays marked as deleted.
    if (QFile::remove(path))
        spdlog::debug("ModelManager::onMessageMarkedAsRemotelyDeletedInDB - Deleted file: {}",
                      path.toStdString());
    else
        spdlog::warn("ModelManager::onMessageMarkedAsRemotelyDeletedInDB - Failed to delete file: {}",
                     path.toStdString());
}

// Returns false when the list, the chat, the parent or its author is missing. The output arguments
// may already be partly written by then, so they count only after true.
bool ModelManager::parentMessageInfoForChat(int aChatDBID, int aParentSN, QString& aText, QString& aPath,
                                            QString& aSenderName, int& aKind, int& aAuthorDBID)
{
    auto list = messageListForChat(aChatDBID);
    if (!list) {
        spdlog::debug("ModelManager::parentMessageInfoForChat - MessageList not found for chat {}",
                      aChatDBID);
        return false;
    }
    std::shared_ptr<Contact> chat = chatsByDBID.value(aChatDBID);
    if (!chat) {
        if (auto contact = getPossibleContactWithDBID(aChatDBID))
            chat = std::make_shared<ContactChat>(contact);
    }
    if (!chat) {
        spdlog::debug("ModelManager::parentMessageInfoForChat - Chat not found for DBID {}", aChatDBID);
        return false;
    }

    // A loaded row is preferred, and the stored record is fetched only when the parent is not
    // among the rows.
    const int row = list->indexOfSN(aParentSN);
    auto loaded = row >= 0 ? list->getMessageAt(row) : nullptr;
    if (loaded) {
        aText = loaded->msg();
        aPath = loaded->filePath();
        aKind = loaded->kind();
        aAuthorDBID = loaded->src();
    } else {
        auto record = getSQLiteMsgFromSN(aChatDBID, aParentSN);
        if (!record) {
            spdlog::debug("Parent Message null");
            return false;
        }
        aText = QString::fromStdString(record->msg);
        aKind = record->kind;
        aAuthorDBID = record->src_id;
        // The stored name is only the file's name: the parent's file lies in the chat folder.
        aPath = record->file_name.empty()
                    ? QString()
                    : ZevUtility::getDownloadFilePath(ownerDBID(), aChatDBID, ownerUsername(),
                                                      QString::fromStdString(record->file_name), true);
    }
    if (aAuthorDBID == -1)
        return false;

    // The owner is tested first, or an own message in a one-to-one chat would carry the peer's
    // name. With owner 5 and chat 7, author 5 gives "You" and author 7 the chat's name. In a group
    // the author is looked up; if unknown, aSenderName keeps the caller's value and the result is
    // still true.
    if (aAuthorDBID == ownerDBID()) {
        aSenderName = QStringLiteral("You");
    } else if (!chat->isGroup()) {
        aSenderName = chat->displayName();
    } else if (auto author = getPossibleContactWithDBID(aAuthorDBID)) {
        aSenderName = author->displayName();
    }
    return true;
}

void ModelManager::onReplyMessageParentLoadedFromDB(int aChatDBID, std::shared_ptr<TSQLite_Msg> aMessage)
{
    spdlog::debug("ModelManager::onReplyMessageParentLoadedFromDB");
    if (!isChatLoaded(aChatDBID) || !aMessage)
        return;
    if (!chatsByDBID.contains(aChatDBID) && !getPossibleContactWithDBID(aChatDBID))
        spdlog::debug("ModelManager::onReplyMessageParentLoadedFromDB - Chat not found for DBID {}",
                      aChatDBID);
}

QString ModelManager::getMessagesClipped(QStringList aTags, int aChatDBID)
{
    auto list = messageListForChat(aChatDBID);
    if (!list) {
        spdlog::warn("ModelManager::getMessagesClipped - MessageList not found for chat {}", aChatDBID);
        return QString();
    }
    std::shared_ptr<Contact> chat = chatsByDBID.value(aChatDBID);
    if (!chat) {
        if (auto contact = getPossibleContactWithDBID(aChatDBID))
            chat = std::make_shared<ContactChat>(contact);
    }

    // One tag gives the bare text, without date, sender or label. The number of tags asked for
    // decides, not of those found: two tags with one unknown still give a full line.
    if (aTags.size() == 1) {
        auto message = list->getMessageByTag(aTags.first());
        return message ? message->msg() : QString();
    }

    QList<std::shared_ptr<Message>> messages;
    for (const QString& tag : std::as_const(aTags))
        if (auto message = list->getMessageByTag(tag))
            messages.append(message);
    // Lines follow the messages' age, not the order of aTags; tags without a row were left out
    // above.
    sortMessagesByAge(messages);

    QString text;
    for (const auto& message : std::as_const(messages)) {
        QString content = clipboardLabel(message->kind());
        if (content.isEmpty())
            content = message->msg();
        QString sender = message->username();
        if (sender.isEmpty()) {
            if (message->outgoing() && ownerContact())
                sender = ownerContact()->displayName();
            else if (chat)
                sender = chat->displayName();
            else
                sender = QStringLiteral("??");
        }
        // Gives lines such as "[date time] Anna: 📸 Picture", each ended by a newline, the last one
        // too.
        text += QLatin1Char('[') + ZevUtility::getNumericDateFromString(message->dateTimeText()) +
                QLatin1Char(' ') + message->time() + QStringLiteral("] ") + sender + QStringLiteral(": ") +
                content + QLatin1Char('\n');
    }
    return text;
}
