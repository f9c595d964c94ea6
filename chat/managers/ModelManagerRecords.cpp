// Message records and message objects: the database record of a KELD chat message, the message
// item of a record, the one order of messages, the blocking read of one record, free file names
// for attachments and the two look-ups of the views.
#include "managers/MessageCodes.h"
#include "managers/ModelManager.h"

#include "managers/DBManager.h"

#include "keldmessages/TMessageKELD_CHAT.h"
#include "models/ModelConverter.h"
#include "models/ZevUtility.h"
#include "storage/TSQLite_Record.h"

#include <QJSEngine>
#include <QThread>

#include <spdlog/spdlog.h>

namespace {

using namespace MessageCodes;
} // namespace

// Gives null for a null message. The kind decides which body columns are filled; the columns a
// case doesn't name keep the defaults of TSQLite_Msg.
std::shared_ptr<TSQLite_Msg>
ModelManager::sqliteMsgFromKeldChat(const std::shared_ptr<TMessageKELD_CHAT>& aMessage)
{
    if (!aMessage)
        return {};
    auto record = std::make_shared<TSQLite_Msg>();
    // server_id and owner_id are placed by the database worker, which knows the signed-in
    // server and owner.
    const int dst = aMessage->DstID.get();
    const int realSrc = aMessage->RealSrcID.get();
    // The peer is the other side of the chat as the owner sees it, so both directions land in one
    // chat. With owner 7, a message from 12 to 7 and one from 7 to 12 both get peer 12, while one
    // from 12 to 40 gets peer 40.
    record->peer_id = dst == ownerDBID() ? realSrc : dst;
    record->sn = aMessage->SN.get();
    record->tag = aMessage->Tag.get();
    record->src_id = realSrc;
    record->dst_id = dst;
    record->parent_sn = aMessage->Parent_id.get();
    record->time_send = ModelConverter::toDbDateTime(aMessage->TimeSend.get());
    record->time_deliv = ModelConverter::toDbDateTime(aMessage->TimeDeliv.get());
    record->time_read = ModelConverter::toDbDateTime(aMessage->TimeRead.get());
    record->msg_flag = aMessage->Flag.get();
    // The size is stored as text. Kinds 1 to 4 replace this "0" with the decimal size; the other
    // kinds keep it.
    record->file_size = "0";
    record->kind = aMessage->Kind.get();

    switch (record->kind) {
    case 1:
    case 2:
    case 3:
    case 4:
        record->msg = aMessage->MsgUNI.get();
        record->file_uid = aMessage->File_uid.get();
        record->file_name = aMessage->File_nameUNI.get();
        record->file_size = std::to_string(aMessage->File_size.get());
        record->file_upDate = aMessage->File_date.get();
        record->file_thumb = aMessage->File_thumb.get();
        break;
    case 5:
        record->msg = aMessage->MsgUNI.get();
        record->geopos_long = aMessage->Geopos_long.get();
        record->geopos_lat = aMessage->Geopos_lat.get();
        record->geopos_elev = aMessage->Geopos_elev.get();
        record->geopos_thumb = aMessage->Geopos_thumb.get();
        break;
    case 6:
        record->file_name = aMessage->File_nameUNI.get();
        record->vcard_body = aMessage->VCard_body.get();
        break;
    // These kinds store no text. They are also the ones whose option bits are taken from the
    // message, with the control bit always added.
    case 10:
    case 11:
        record->msg_opt = aMessage->Msg_opt.get() | OptControlRecord;
        break;
    default:
        record->msg = aMessage->MsgUNI.get();
        break;
    }
    return record;
}

// Builds the view's message from a record, or gives null when the record, the chat's contact, the
// owner or the conversion is missing. The record isn't only read: a deleted message loses its
// parent link in the caller's record too.
std::shared_ptr<Message> ModelManager::messageFromSqliteMsgForChat(int aChatDBID,
                                                                   std::shared_ptr<TSQLite_Msg> aRecord,
                                                                   const QString& aFallbackSenderName)
{
    if (!aRecord) {
        spdlog::debug("ModelManager::messageFromSqliteMsgForChat BLCK Message is nullptr!");
        return {};
    }
    std::shared_ptr<Contact> chat = chatsByDBID.value(aChatDBID);
    if (!chat) {
        auto contact = getPossibleContactWithDBID(aChatDBID);
        if (!contact) {
            spdlog::debug(
                "ModelManager::messageFromSqliteMsgForChat BLCK SN: {} - chat not found for DBID {}!",
                aRecord->sn, aChatDBID);
            return {};
        }
        // A chat that isn't open is stood in for by a temporary object, which is not entered in
        // chatsByDBID. It is needed here for its isGroup() answer.
        chat = std::make_shared<ContactChat>(contact);
    }
    Contact* owner = ownerContact();
    if (!owner) {
        spdlog::debug("ModelManager::messageFromSqliteMsgForChat BLCK SN: {} - personalContact nullptr!",
                      aRecord->sn);
        return {};
    }

    QString senderName;
    QString parentText;
    QString parentPath;
    QString parentSender;
    int parentKind = 0;
    int parentAuthor = -1;

    // Sender names are looked up for groups only. The caller's fallback counts only when the
    // sender has no known contact; with neither, the name stays empty.
    if (chat->isGroup()) {
        if (auto sender = getPossibleContactWithDBID(aRecord->src_id))
            senderName = sender->displayName();
        else if (!aFallbackSenderName.isEmpty())
            senderName = aFallbackSenderName;
    }

    // This must come before the parent look-up and the conversion, so that a message deleted by
    // its author shows no quote.
    const bool deletedByAuthor = (aRecord->msg_opt & OptDeletedByAuthor) != 0;
    if (deletedByAuthor)
        aRecord->parent_sn = -1;

    // A parent number of -1 means no parent. The number is looked up within aChatDBID, so a record
    // of another peer is left out. A failed look-up is only logged, and the message is still
    // built.
    if (aRecord->parent_sn != -1 && aRecord->peer_id == aChatDBID) {
        if (!parentMessageInfoForChat(aChatDBID, aRecord->parent_sn, parentText, parentPath, parentSender,
                                      parentKind, parentAuthor))
            spdlog::debug("ModelManager::messageFromSqliteMsgForChat - Missing parent message");
    }

    auto message = ModelConverter::sqliteMsgToMessage(aRecord, ownerDBID(), owner->username(),
                                                      chat->isGroup(), senderName, parentText, parentPath,
                                                      parentSender, parentKind, parentAuthor);
    if (!message) {
        spdlog::debug("ModelManager::messageFromSqliteMsgForChat - Unable to build the message!");
        return {};
    }

    // A file that isn't available is either on its way or missing, and only the pending downloads,
    // keyed by tag, tell the two apart.
    if (message->fileState() != Message::Available)
        message->setFileState(pendingDownloads.contains(message->tag()) ? Message::Downloading
                                                                        : Message::Missing);
    // The failed mark applies only while the record's number is 0. Once it has another number, a
    // tag left in failedMessageTags has no effect.
    if (aRecord->sn == 0 && failedMessageTags.contains(message->tag()))
        message->setFailed(true);

    // The text is replaced after the conversion, which worked from the stored text. Deleted
    // messages skip the heavy work, since their final text is already set here.
    if (deletedByAuthor) {
        message->setMsg(QString());
        message->setIsDeleted(true);
        message->setMsgConverted(ModelConverter::deletedMessageText());
    } else {
        scheduleMessageHeavyWork(message, ownerDBID(), owner->username());
    }
    return message;
}

// Ordering predicate for messages, oldest first. Null pointers go last: a null left is never
// older, and a null right is newer than any non-null left.
bool ModelManager::isMessageOlderThan(const std::shared_ptr<Message>& aLeft,
                                      const std::shared_ptr<Message>& aRight)
{
    if (aLeft == aRight || !aLeft)
        return false;
    if (!aRight)
        return true;

    // Two valid times decide alone. Equal times give false in both directions, so such messages
    // count as equivalent and neither number nor tag is consulted.
    const QDateTime left = aLeft->timeSend();
    const QDateTime right = aRight->timeSend();
    if (left.isValid() && right.isValid())
        return left < right;

    spdlog::error("ModelManager::isMessageOlderThan - Invalid message date detected while sorting.");
    const QString leftText = aLeft->dateTimeText();
    const QString rightText = aRight->dateTimeText();
    spdlog::debug(
        "ModelManager::isMessageOlderThan - Sort details: first(tag='{}', sn={}, timeSend='{}', valid={}), "
        "second(tag='{}', sn={}, timeSend='{}', valid={})",
        aLeft->tag().toStdString(), aLeft->sn(), leftText.toStdString(), left.isValid(),
        aRight->tag().toStdString(), aRight->sn(), rightText.toStdString(), right.isValid());

    // A message with a valid time goes before one without. Past this point both times are invalid,
    // and text, number and tag are tried in that order.
    if (left.isValid() != right.isValid())
        return left.isValid();
    if (!leftText.isEmpty() && !rightText.isEmpty() && leftText != rightText)
        return QString::compare(leftText, rightText, Qt::CaseSensitive) < 0;
    if (aLeft->sn() != aRight->sn())
        return aLeft->sn() < aRight->sn();
    return QString::compare(aLeft->tag(), aRight->tag(), Qt::CaseSensitive) < 0;
}

// Looks in the page's preloaded parents first and then asks the database, blocking the caller. A
// preloaded entry counts even if it holds null, which spares a second query. As this check
// precedes the thread check, preloaded records can be had on the database thread too.
std::shared_ptr<TSQLite_Msg> ModelManager::getSQLiteMsgFromSN(int aChatDBID, int aSN)
{
    spdlog::debug("ModelManager::getSQLiteMsgFromSN");
    if (pageLookups && pageLookups->chat == aChatDBID && pageLookups->parents.contains(aSN))
        return pageLookups->parents.value(aSN);
    // A blocking call into the database thread from that thread would never return.
    if (QThread::currentThread() == dbManager->thread()) {
        spdlog::error("ModelManager::getSQLiteMsgFromSN - Cannot proceed!");
        return {};
    }
    std::shared_ptr<TSQLite_Msg> record;
    // The call waits until the lambda has run in the database thread, so writing the result into
    // the local record is sound. That thread must be running its event loop, or the wait doesn't
    // end. If the call can't be made, record stays null.
    QMetaObject::invokeMethod(
        dbManager, [this, aChatDBID, aSN]() { return dbManager->loadMessageWithSN(aChatDBID, aSN); },
        Qt::BlockingQueuedConnection, &record);
    return record;
}

// Finds a free path but neither creates the file nor reserves the name. Until one of these is
// done, a second call with the same name can return the same path.
QFileInfo ModelManager::getUniqueFileInfo(int aChatDBID, const QString& aFileName)
{
    const QString name = ZevUtility::sanitizeFileName(aFileName);
    const int owner = ownerDBID();
    const QString username = ownerUsername();
    QString path = ZevUtility::getDownloadFilePath(owner, aChatDBID, username, name, false);

    // The counter goes before the last dot, so that the name keeps its extension: "a.tar.gz"
    // becomes "a.tar(1).gz". A leading dot ("".profile") is part of the name, not an extension.
    const QString fileName = QFileInfo(path).fileName();
    // Only a dot past the first position splits the name. ".profile" has its dot at 0, so the
    // whole name is the base and the first try is ".profile(1)".
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? fileName.left(dot) : fileName;
    const QString suffix = dot > 0 ? fileName.mid(dot + 1) : QString();

    // A name handed to a download still under way is taken, though its file does not exist yet.
    for (int n = 1; QFileInfo::exists(path) || reservedFilePaths.contains(path); ++n) {
        // The counter counts against the file system's limit: the base gives up its end for it.
        const QString tail =
            QStringLiteral("(%1)%2").arg(n).arg(suffix.isEmpty() ? QString() : QStringLiteral(".") + suffix);
        // For "report.pdf" the first tail is "(1).pdf", 7 bytes, which leaves the limit less 7 for
        // the base. From n = 10 the tail is a byte longer, so the room is worked out anew each
        // round. Each candidate starts from the original base, giving "report(2).pdf" and not
        // "report(1)(2).pdf".
        const qsizetype room = ZevUtility::maxFileNameBytes - tail.toUtf8().size();
        const QString candidate = ZevUtility::fitUtf8Bytes(base, std::max<qsizetype>(room, 1), false) + tail;
        path = ZevUtility::getDownloadFilePath(owner, aChatDBID, username, candidate, false);
    }
    return QFileInfo(path);
}

// Besides returning the path, this writes the chosen name back into the message. A record must
// therefore be made from the message after this call if it is to carry the name used on disk. A
// null message gives an empty string.
std::string ModelManager::getUniqueFilePath(const std::shared_ptr<TMessageKELD_CHAT>& aMessage)
{
    if (!aMessage)
        return {};
    const int chat =
        ZevUtility::getChatPeerDBID(aMessage->RealSrcID.get(), aMessage->DstID.get(), ownerDBID());
    const QFileInfo info = getUniqueFileInfo(chat, QString::fromStdString(aMessage->File_nameUNI.get()));
    aMessage->File_nameUNI = info.fileName().toStdString();
    return info.absoluteFilePath().toStdString();
}

// Gives null for -1, 0 and the owner's own id, and otherwise searches contacts, chats and the
// cache in that order. The raw pointer doesn't keep the object alive; the shared pointers in those
// maps do.
const Contact* ModelManager::getContact(int aDBID) const
{
    if (aDBID == -1 || aDBID == 0 || aDBID == ownerDBID())
        return nullptr;
    Contact* found = nullptr;
    if (auto contact = contactsByDBID.value(aDBID))
        found = contact.get();
    else if (auto chat = chatsByDBID.value(aDBID))
        found = chat.get();
    else if (auto cached = contactCache.value(aDBID))
        found = cached.get();
    // Without this, the QML engine may take ownership of a parentless object returned to it, and
    // its garbage collector could delete what the shared pointers still hold.
    if (found)
        QJSEngine::setObjectOwnership(found, QJSEngine::CppOwnership);
    return found;
}

// False also means that the group's members aren't loaded or the owner isn't among them, not just
// that the owner lacks the role.
bool ModelManager::ownerIsGroupAdmin(int aGroupDBID)
{
    const auto members = groupMembers.find(aGroupDBID);
    if (members == groupMembers.end() || !members->first)
        return false;
    const auto owner = members->first->getContact(ownerDBID());
    return owner && owner->isGroupAdmin(aGroupDBID);
}
