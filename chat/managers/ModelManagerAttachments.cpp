// Attachments and local files: uploads of copies under free names in the chat folder (optionally
// encrypted), their results and retries; downloads into free names, optionally decrypted; showing
// a message's file in its folder. Everything here runs on the main thread.
#include "managers/ModelManager.h"

#include "managers/FileRevealer.h"

#include "engine/TKELDAgentPref.h"
#include "keldmessages/TMessageKELD_CHAT.h"
#include "models/ModelConverter.h"
#include "models/VCardParser.h"
#include "models/ZevUtility.h"
#include "storage/TSQLite_Record.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <spdlog/spdlog.h>

#include <sstream>

#include <filesystem>
#include <system_error>

namespace {

// Follows symbolic links, so a link to a file counts and a broken link does not. A folder, an
// empty path or a path that has vanished gives false.
bool isRegularFile(const QString& aPath)
{
    const QFileInfo info(aPath);
    return !aPath.isEmpty() && info.exists() && info.isFile();
}

// Read afresh on each call, so a retry goes by the setting as it is then, not as it was at the
// first attempt. With no settings manager, encryption counts as off.
bool encryptionEnabled()
{
    auto* settings = ShellServices::settingsManager();
    return settings && settings->isEncryptionEnabled();
}

// Encryption and decryption must both use this function, since the key is found by this exact
// text. Device "D1" with owner 42 gives "D1_42"; with no settings manager the device part is empty
// and the result is "_42".
QString cryptoKeyId(int aOwnerDBID)
{
    auto* settings = ShellServices::settingsManager();
    const QString device = settings ? settings->getDeviceId() : QString();
    return device + QLatin1Char('_') + QString::number(aOwnerDBID);
}

// Encrypts aSource into the chat's crypto folder; the path of the encrypted copy, or empty.
QString encryptForChat(int aOwnerDBID, const QString& aUsername, int aChatDBID, const QString& aSource)
{
    auto* crypto = ShellServices::cryptoManager();
    if (!crypto)
        return {};
    const QString folder = ZevUtility::getCryptoFolderPath(aOwnerDBID, aChatDBID, aUsername);
    if (!crypto->encrypt(cryptoKeyId(aOwnerDBID), aOwnerDBID, {aChatDBID}, aSource, folder))
        return {};
    // The encrypt call reports only success, so the path is rebuilt here on the rule that the copy
    // keeps the source's file name: "a/b.pdf" ends up as "b.pdf" in the crypto folder.
    return folder + QLatin1Char('/') + QFileInfo(aSource).fileName();
}

} // namespace

// Handles the files one after another: each gets its message, its copy, its database row and its
// place in the view before the upload is requested. The peer is told nothing here; that waits for
// onFileTransferUploadFinished. A failure returns from the whole loop: if the second of three
// files is missing, the first is already on its way and the third is not tried.
void ModelManager::uploadFileWithDBID(QStringList aFiles, bool aInPlace, int aParentSN, int aChatDBID)
{
    spdlog::debug("ModelManager::uploadFileWithDBID - DBID: {}", aChatDBID);
    auto contact = getPossibleContactWithDBID(aChatDBID);
    if (!contact) {
        spdlog::error("ModelManager::uploadFileWithDBID | Error, contact not found!");
        return;
    }
    const int owner = ownerDBID();
    const QString username = ownerUsername();

    for (const QString& entry : aFiles) {
        const QString localPath = ZevUtility::toLocalFilePath(entry);
        auto message = newOutgoingChatMessage(contact, aParentSN, 4);
        if (!message)
            return;
        message->MsgUNI = std::string();
        const QFileInfo source(localPath);
        if (!source.exists()) {
            spdlog::error("ModelManager::uploadFileWithDBID | Error, file doesn't exist! {}",
                          localPath.toStdString());
            return;
        }
        // The source's name has to be in the message before getUniqueFilePath is called, as the
        // message is all that call receives. The name finally chosen replaces it further down.
        message->File_nameUNI = source.fileName().toStdString();
        message->File_size = static_cast<int64_t>(source.size());

        QString destination;
        if (aInPlace) {
            // In place means no copy is made: the message refers to the file where it lies, and
            // the path is made absolute so that it does not depend on the working directory.
            destination = source.absoluteFilePath();
        } else {
            // QFile::copy refuses to overwrite, so a file that appears under this name in the
            // meantime makes the copy fail and is not replaced.
            destination = QString::fromStdString(getUniqueFilePath(message));
            // Copies are made here, on the main thread, before anything is stored.
            if (destination.isEmpty() || !QFile::copy(localPath, destination)) {
                spdlog::error("ModelManager::uploadFileWithDBID Couldn't copy the file to {}",
                              destination.toStdString());
                return;
            }
        }
        // Taken from the destination because a copy may have received a different name. The kind
        // is worked out from the same final name, so the two agree.
        const QString finalName = QFileInfo(destination).fileName();
        message->File_nameUNI = finalName.toStdString();
        message->Kind = ZevUtility::getFileKindFromMime(finalName);

        auto peer = std::make_shared<TKELDAgentPref>();
        // The peer is filled in only for a chat that the contact list does not hold yet; for a
        // known chat it is passed on with its default values.
        if (!contactChatList || !contactChatList->getContactChat(aChatDBID)) {
            peer->SetDbId(aChatDBID);
            peer->SetUser(contact->username().toStdString());
            peer->SetUserGroup(contact->isGroup() ? 1 : 0);
        }

        // This one record is shared from here on: it is stored now, kept in pendingUploads, and
        // later given its file id and sent by onFileTransferUploadFinished.
        auto record = sqliteMsgFromKeldChat(message);
        emit insertMessageInDB(record);
        if (isChatLoaded(aChatDBID)) {
            auto item = messageFromSqliteMsgForChat(aChatDBID, record, QString());
            auto list = messageListForChat(aChatDBID);
            if (item && list)
                showOwnMessage(aChatDBID, list, item);
        }
        ownMessageReadsChat(aChatDBID, message, peer);

        // Only the upload path switches to the encrypted copy. The record and the row shown keep
        // the name of the plain file, which the user can still open.
        QString uploadPath = destination;
        const QString tag = QString::fromStdString(record->tag);
        if (encryptionEnabled()) {
            uploadPath = encryptForChat(owner, username, aChatDBID, destination);
            if (uploadPath.isEmpty()) {
                // Never the plain copy instead: the message stays stored and shown, with the
                // retry the view offers after an upload error.
                spdlog::warn("ModelManager::uploadFileWithDBID - Something wrong is happened during the "
                             "encryption of the file");
                // This return comes before the pendingUploads entry is made, so a retry of this
                // message finds its data through the row in the list.
                if (auto list = listShowingTag(-1, tag))
                    list->updateMultipleFlagsByTag(tag, {{MessageList::FileStateRole, Message::Available}});
                return;
            }
        }

        // The entry must exist before the signal is emitted: a directly connected slot runs inside
        // the emit, and the upload handlers look the tag up here.
        pendingUploads[record->tag] = PendingUpload{uploadPath.toStdString(), record};
        emit uploadRequested(owner, message->DstID.get(), tag, uploadPath, QVariant());
    }
}

void ModelManager::onFileTransferUploadStarted(UploadIdentifier aIdentifier)
{
    uploadProgress.insert(aIdentifier.tag, 0.0);
    if (auto list = listShowingTag(-1, aIdentifier.tag))
        list->updateMultipleFlagsByTag(aIdentifier.tag, {{MessageList::FileStateRole, Message::Uploading}});
}

// Changes the progress alone; the Uploading state was set by onFileTransferUploadStarted or
// retryUpload.
void ModelManager::onFileTransferUploadProgressed(UploadIdentifier aIdentifier, double aProgress)
{
    uploadProgress.insert(aIdentifier.tag, aProgress);
    if (auto list = listShowingTag(-1, aIdentifier.tag))
        list->updateMultipleFlagsByTag(aIdentifier.tag, {{MessageList::TransferProgressRole, aProgress}});
}

// The pending upload is looked up but deliberately not erased, because retryUpload takes the path
// and the record from it. Only the progress entry is dropped.
void ModelManager::onFileTransferUploadErrorOccurred(int aErrorCode, QString aErrorMessage,
                                                     UploadIdentifier aIdentifier)
{
    spdlog::debug("ModelManager::onFileTransferUploadErrorOccurred - {}:{}", aErrorCode,
                  aErrorMessage.toStdString());
    uploadProgress.remove(aIdentifier.tag);
    const auto pending = pendingUploads.find(aIdentifier.tag.toStdString());
    auto list = listShowingTag(-1, aIdentifier.tag);
    // A retry of a row read from the database (after a restart) has no pending upload: the row's
    // own file tells whether there is still something to show and to send again.
    QString path;
    if (pending != pendingUploads.end()) {
        path = QString::fromStdString(pending->second.path);
    } else if (list) {
        if (auto item = list->getMessageByTag(aIdentifier.tag))
            path = item->filePath();
    }
    // Decides what the row offers next: Available while the file that was to be sent is still on
    // disk, Missing once it is gone. For a pending upload with encryption on, that file is the
    // encrypted copy.
    const bool present = !path.isEmpty() && isRegularFile(path);
    if (list)
        list->updateMultipleFlagsByTag(
            aIdentifier.tag, {{MessageList::FileStateRole, present ? Message::Available : Message::Missing}});
}

// Completes a message in a fixed order: find its record, add the server's file id and date, store
// them, refresh the chat list and the row, and send last. Sending earlier would give the peer a
// message without a file id.
void ModelManager::onFileTransferUploadFinished(QString aFileUID, UploadIdentifier aIdentifier)
{
    spdlog::debug("ModelManager::onFileTransferUploadFinished");
    const QString& tag = aIdentifier.tag;
    uploadProgress.remove(tag);

    std::shared_ptr<TSQLite_Msg> record;
    const auto pending = pendingUploads.find(tag.toStdString());
    if (pending != pendingUploads.end()) {
        // The shared pointer is copied out before the erase, which destroys the entry and its own
        // reference to the record.
        record = pending->second.record;
        pendingUploads.erase(pending);
    } else {
        spdlog::debug("ModelManager::onFileTransferUploadFinished | Error, message not found");
        if (auto list = listShowingTag(-1, tag)) {
            auto item = list->getMessageByTag(tag);
            record = getSQLiteMsgFromSN(item->peer(), item->sn());
            list->updateMultipleFlagsByTag(tag,
                                           {{MessageList::FileStateRole, Message::Available},
                                            {MessageList::FileDateRole, ZevUtility::getCurrentUtcTimestamp()},
                                            {MessageList::TransferProgressRole, 100.0}});
        }
    }
    if (!record) {
        qWarning() << "ModelManager::onFileTransferUploadFinished - "
                   << "Can't find the message!";
        return;
    }

    record->file_uid = aFileUID.toStdString();
    record->file_upDate = ZevUtility::getCurrentUtcTimestamp().toStdString();
    spdlog::debug("ModelManager::onFileTransferUploadFinished - Update msg locally");
    emit updateFileMessageInDB(record);

    spdlog::debug("onFileTransferUploadFinished - Update last message file with uid");
    if (contactChatList)
        contactChatList->updateLastMessageFileUID(record->peer_id, tag, aFileUID);

    if (isChatLoaded(record->peer_id)) {
        auto list = messageListForChat(record->peer_id);
        if (auto item = list ? list->getMessageByTag(tag) : MessagePtr()) {
            item->updateFlag(record->msg_flag);
            item->setSn(record->sn);
            // An empty id leaves the row's present one untouched.
            if (!aFileUID.isEmpty())
                item->setFileUID(aFileUID);
            list->updateMultipleFlagsByTag(
                tag, {{MessageList::FileStateRole, Message::Available},
                      {MessageList::FileDateRole, ZevUtility::getCurrentUtcTimestamp()}});
        }
    }
    // Only now does the peer learn of the file, with its server id.
    emit sendMessage(record);
}

// Sends a failed upload again under its old tag. The data comes from the pending upload if there
// is one, otherwise from the row that shows the message. The row becomes Uploading only once the
// file to send is known to exist.
void ModelManager::retryUpload(QString aTag)
{
    spdlog::debug("ModelManager::retryUpload");
    QString path;
    // Marks "no destination found"; the check below gives up if neither source has replaced it.
    int destination = -1;
    std::shared_ptr<MessageList> list;
    QString plainCopy;

    const auto pending = pendingUploads.find(aTag.toStdString());
    if (pending != pendingUploads.end()) {
        path = QString::fromStdString(pending->second.path);
        if (const auto& record = pending->second.record) {
            destination = record->dst_id;
            // The pending path may already point at the encrypted copy, and encrypting that would
            // encrypt it twice. The plain file's path is therefore rebuilt from the record.
            plainCopy = ZevUtility::getDownloadFilePath(ownerDBID(), record->peer_id, ownerUsername(),
                                                        QString::fromStdString(record->file_name), false);
        }
    } else if ((list = listShowingTag(-1, aTag))) {
        auto item = list->getMessageByTag(aTag);
        destination = item->dst();
        path = item->filePath();
        // A row knows only its own file, so here the path to send and the plain copy start out the
        // same.
        plainCopy = path;
    }

    if (destination == -1 || path.isEmpty()) {
        spdlog::warn("ModelManager::retryUpload - Missing data for tag {}", aTag.toStdString());
        return;
    }

    if (encryptionEnabled()) {
        // A retry sends what the first attempt would have sent: the file encrypted anew from the
        // plain copy in the chat folder, never the plain copy itself.
        const QString encrypted = isRegularFile(plainCopy)
                                      ? encryptForChat(ownerDBID(), ownerUsername(), destination, plainCopy)
                                      : QString();
        // Empty covers two cases, a plain copy that is gone and an encryption that failed. The
        // file check below tells them apart: Missing for the first, Available for the second, so
        // that another retry can be offered.
        if (encrypted.isEmpty()) {
            spdlog::warn("ModelManager::retryUpload - Encryption failed for tag {}", aTag.toStdString());
            if (!list)
                list = listShowingTag(-1, aTag);
            if (list)
                list->updateMultipleFlagsByTag(
                    aTag, {{MessageList::FileStateRole,
                            isRegularFile(plainCopy) ? Message::Available : Message::Missing}});
            return;
        }
        path = encrypted;
        // Keeps the entry in step with the file now being sent, since
        // onFileTransferUploadErrorOccurred tests this path if the attempt fails again.
        if (pending != pendingUploads.end())
            pending->second.path = path.toStdString();
    }

    // A message whose upload failed is found through its pending upload: its row is in the list
    // that shows it.
    if (!list)
        list = listShowingTag(-1, aTag);
    if (!isRegularFile(path)) {
        spdlog::warn("ModelManager::retryUpload - Missing file on disk for tag {}", aTag.toStdString());
        if (list)
            list->updateMultipleFlagsByTag(aTag, {{MessageList::FileStateRole, Message::Missing}});
        return;
    }
    // Set before the emit, so that an error reported from within it is not overwritten by
    // Uploading.
    if (list)
        list->updateMultipleFlagsByTag(aTag, {{MessageList::FileStateRole, Message::Uploading}});
    // A retry that started from a row adds no pendingUploads entry; when it finishes, the record
    // is read from the database by the row's peer and sn.
    emit uploadRequested(ownerDBID(), destination, aTag, path, QVariant());
}

void ModelManager::downloadFile(QString aTag)
{
    spdlog::debug("ModelManager::downloadFile");
    std::shared_ptr<MessageList> list = listShowingTag(messagesChatDBID, aTag);
    MessagePtr item = list ? list->getMessageByTag(aTag) : MessagePtr();
    if (!item) {
        qWarning() << "ModelManager::downloadFile - Can't find the message!";
        return;
    }
    // A file already Available keeps its state and is not counted as a pending download, yet the
    // request below is emitted for it as well.
    if (item->fileState() != Message::Available) {
        pendingDownloads.insert(aTag);
        list->updateMultipleFlagsByTag(aTag, {{MessageList::FileStateRole, Message::Downloading}});
    }
    emit downloadRequested(item->src(), item->dst(), aTag, item->filePath(), item->fileUID(),
                           static_cast<qlonglong>(item->fileSize()), item->fileDate(), item->sn());
}

// Sets the state along with the progress, so a row that enters a list halfway through a download
// shows Downloading from the next report on.
void ModelManager::onFileTransferDownloadProgressed(DownloadIdentifier aIdentifier, double aProgress)
{
    const int peer = ZevUtility::getChatPeerDBID(aIdentifier.srcId, aIdentifier.dstId, ownerDBID());
    if (auto list = listShowingTag(peer, aIdentifier.tag))
        list->updateMultipleFlagsByTag(aIdentifier.tag, {{MessageList::FileStateRole, Message::Downloading},
                                                         {MessageList::TransferProgressRole, aProgress}});
}

void ModelManager::onFileTransferDownloadErrorOccurred(int aErrorCode, QString aErrorMessage,
                                                       DownloadIdentifier aIdentifier)
{
    spdlog::debug("ModelManager::onFileTransferDownloadErrorOccurred - {}:{}", aErrorCode,
                  aErrorMessage.toStdString());
    if (auto list = listShowingTag(-1, aIdentifier.tag))
        list->updateMultipleFlagsByTag(aIdentifier.tag, {{MessageList::FileStateRole, Message::Missing},
                                                         {MessageList::TransferProgressRole, 0.0}});
    // Both are cleared even when no list shows the tag; a reservation left behind would keep the
    // name taken after the download has failed.
    pendingDownloads.remove(aIdentifier.tag);
    releaseReservedFilePath(aIdentifier.tag);
}

// The tag is the value in this map and not the key, so the whole map is scanned and each entry of
// the tag is removed. With entries for T1, T2 and T1, releasing T1 leaves only that of T2. The
// iterator advances by itself only when nothing was erased, as erase already returns the next one.
void ModelManager::releaseReservedFilePath(const QString& aTag)
{
    for (auto it = reservedFilePaths.begin(); it != reservedFilePaths.end();) {
        if (it.value() == aTag)
            it = reservedFilePaths.erase(it);
        else
            ++it;
    }
}

// Moves the finished temporary file to a free name in the chat, then brings the database, the
// file's contents and the row up to date in that order. The message is marked as downloaded at the
// very end, so a failed move never gets that far.
void ModelManager::onFileTransferDownloadFinished(QString aFileUID, DownloadIdentifier aIdentifier)
{
    spdlog::debug("ModelManager::onFileTransferDownloadFinished");
    const QString& tag = aIdentifier.tag;
    const int peer = ZevUtility::getChatPeerDBID(aIdentifier.srcId, aIdentifier.dstId, ownerDBID());
    auto listOfTag = [&]() { return listShowingTag(peer, tag); };

    // The name reserved for this download is free again for it to take.
    releaseReservedFilePath(tag);
    const QFileInfo target = getUniqueFileInfo(peer, aIdentifier.fileName);
    // QFile::rename does not replace an existing file, so a target that has come into being since
    // the name was chosen counts as a failure.
    if (!QFile::rename(aIdentifier.tempFilePath, target.absoluteFilePath())) {
        spdlog::error(
            "ModelManager::onFileTransferDownloadFinished Unable to rename tmp file with a valid name {} {}",
            aIdentifier.tempFilePath.toStdString(), target.absoluteFilePath().toStdString());
        // The data is lost to us: the row must not wait for ever.
        if (auto list = listOfTag())
            list->updateMultipleFlagsByTag(tag, {{MessageList::FileStateRole, Message::Missing},
                                                 {MessageList::TransferProgressRole, 0.0}});
        pendingDownloads.remove(tag);
        return;
    }

    // The name on disk can differ from the one in the identifier, and the stored message must
    // follow the disk. If no record is found, only this step is skipped.
    if (auto record = getSQLiteMsgFromSN(peer, aIdentifier.sn)) {
        record->file_name = target.fileName().toStdString();
        emit updateFileMessageInDB(record);
    }
    if (encryptionEnabled())
        decryptDownloadedFile(tag, aIdentifier.sn, peer);

    if (auto list = listOfTag()) {
        list->updateMultipleFlagsByTag(tag, {{MessageList::FileStateRole, Message::Available},
                                             {MessageList::TransferProgressRole, 100.0}});
        if (auto item = list->getMessageByTag(tag)) {
            // The row takes its final name before the heavy work is scheduled for it, and
            // decryption has been attempted by then, so that work does not start on the temporary
            // file.
            item->setFileName(target.fileName());
            scheduleMessageHeavyWork(item, ownerDBID(), ownerUsername());
        }
    }
    pendingDownloads.remove(tag);
    emit markMessageAsDownloadedInDB(aFileUID, ZevUtility::getCurrentUtcTimestamp());
}

// Replaces a downloaded file with its decrypted contents, keeping its path. The message comes from
// the row that shows it, or is rebuilt from the database when no list does; it is needed only for
// its file path and name. Each early return leaves the download as it was.
void ModelManager::decryptDownloadedFile(QString aTag, int aSN, int aPeerDBID)
{
    spdlog::debug("ModelManager::decryptDownloadedFile");
    MessagePtr item;
    if (auto list = listShowingTag(-1, aTag))
        item = list->getMessageByTag(aTag);
    if (!item) {
        auto record = getSQLiteMsgFromSN(aPeerDBID, aSN);
        if (!record)
            return;
        if (isChatLoaded(record->peer_id)) {
            item = messageFromSqliteMsgForChat(record->peer_id, record, QString());
        } else if (auto* owner = ownerContact()) {
            item = ModelConverter::sqliteMsgToMessage(record, ownerDBID(), owner->username(), false,
                                                      QString(), QString(), QString(), QString(), 0, -1);
        }
        if (!item)
            return;
    }

    auto* crypto = ShellServices::cryptoManager();
    const int owner = ownerDBID();
    const QString folder = ZevUtility::getCryptoFolderPath(owner, aPeerDBID, ownerUsername());
    // The key id and the single-entry chat list are built in the same way as in encryptForChat.
    if (!crypto || !crypto->decrypt(cryptoKeyId(owner), owner, {aPeerDBID}, item->filePath(), folder))
        return;

    const QString decrypted = folder + QLatin1Char('/') + item->fileName();
    const QString target = item->filePath();
    // The decrypted data is copied next to the download and renamed over it in one step, so that a
    // failed copy leaves the download and the decrypted file both in place.
    const QString temporary = target + QStringLiteral(".decrypting");
    // A leftover from an interrupted run would make the copy below fail, as QFile::copy does not
    // overwrite.
    QFile::remove(temporary);
    if (!QFile::copy(decrypted, temporary)) {
        spdlog::warn("ModelManager::decryptDownloadedFile - Unable to copy the decrypted file");
        QFile::remove(temporary);
        return;
    }
    std::error_code error;
    // std::filesystem::rename replaces an existing target, which QFile::rename refuses to do. The
    // temporary file lies in the same folder, "a.jpg.decrypting" beside "a.jpg", so no move
    // between volumes is involved. The error code overload reports failure without throwing.
    std::filesystem::rename(temporary.toStdString(), target.toStdString(), error);
    if (error) {
        spdlog::warn("ModelManager::decryptDownloadedFile - Unable to replace the download: {}",
                     error.message());
        QFile::remove(temporary);
        return;
    }
    // Removed last, once the download holds the decrypted data; until then this is the only
    // complete decrypted copy that is sure to exist.
    QFile::remove(decrypted);
}

// An unknown tag ends quietly, while an empty path and a file gone from disk each leave their own
// warning.
void ModelManager::revealMessageFileInFolder(QString aTag)
{
    spdlog::debug("ModelManager::revealMessageFileInFolder");
    std::shared_ptr<MessageList> list = listShowingTag(messagesChatDBID, aTag);
    MessagePtr item = list ? list->getMessageByTag(aTag) : MessagePtr();
    if (!item)
        return;
    const QString path = item->filePath();
    if (path.isEmpty()) {
        spdlog::warn("ModelManager::revealMessageFileInFolder No valid file path for the given message!");
        return;
    }
    if (!QFileInfo::exists(path)) {
        spdlog::warn("ModelManager::revealMessageFileInFolder The file is missing!");
        return;
    }
    FileRevealer::reveal(path);
}

// --- A received contact card ---

void ModelManager::persistIncomingVCard(std::shared_ptr<TMessageKELD_CHAT> aMessage)
{
    if (!aMessage)
        return;
    const QString body = QString::fromStdString(aMessage->VCard_body.get());
    // A blank card writes no file and leaves the message's names unchanged.
    if (body.trimmed().isEmpty())
        return;

    // The name comes from the message, else from the first card's FN property, else from the
    // message's tag. With no name given, an FN of "Sales" yields "Sales.vcf"; a blank FN and the
    // tag "T7" yield "T7.vcf".
    QString name = QString::fromStdString(aMessage->File_nameUNI.get());
    if (name.trimmed().isEmpty()) {
        name.clear();
        // Parsing serves only to find a name, so a card that cannot be parsed is still saved,
        // under its tag.
        try {
            std::istringstream input(aMessage->VCard_body.get());
            const auto cards = VCardParser::parse(input);
            if (!cards.empty()) {
                // The search stops at the first FN even if it has no value; later ones and further
                // cards are not consulted.
                for (const auto& property : cards.front().properties) {
                    if (property.name == "FN") {
                        if (!property.values.empty())
                            name = QString::fromStdString(property.values.front());
                        break;
                    }
                }
            }
        } catch (const std::exception&) {
            name.clear();
        }
        if (name.trimmed().isEmpty())
            name = QString::fromStdString(aMessage->Tag.get());
        name += QStringLiteral(".vcf");
    } else if (!name.endsWith(QStringLiteral(".vcf"), Qt::CaseInsensitive)) {
        // The ending is compared without regard to case: "a.VCF" stays as it is, and "a" becomes
        // "a.vcf".
        name += QStringLiteral(".vcf");
    }

    aMessage->File_name = name.toStdString();
    aMessage->File_nameUNI = name.toStdString();
    // Both names are set before this call, which receives only the message. Afterwards
    // File_nameUNI takes the name of the file actually written, while File_name is left at the
    // wanted name.
    const QString path = QString::fromStdString(getUniqueFilePath(aMessage));
    aMessage->File_nameUNI = QFileInfo(path).fileName().toStdString();

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        spdlog::error("ModelManager::persistIncomingVCard - Failed to write {}", path.toStdString());
        return;
    }
    const QByteArray bytes = body.toUtf8();
    // Compared in UTF-8 bytes, not characters, as the two differ for text beyond ASCII. The body
    // is written untrimmed; a short write is only logged.
    if (file.write(bytes) != bytes.size())
        spdlog::error("ModelManager::persistIncomingVCard - Failed to save {}", path.toStdString());
    file.close();
}
