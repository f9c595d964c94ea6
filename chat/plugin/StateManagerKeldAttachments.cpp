// StateManagerKeld: attachments, voice messages, groups and contacts.
//
// Files go to the model manager, which copies them into the chat's folder, makes the outgoing
// message and asks the transfer service to upload it; the transfer service's results come back
// here on the main thread (queued from its own thread) to be shown in the chat concerned. The
// group and contact changes are KELD requests: the server's answers bring the changes into the
// models, nothing is changed or stored here for later.
#include "plugin/StateManagerKeld.h"

#include "base/TSharedObjectList.h"
#include "base/TStringList.h"
#include "bridge/KeldEngineInterface.h"
#include "engine/TKELDAgentPref.h"
#include "managers/ModelManager.h"
#include "models/AudioRecorder.h"
#include "models/ZevUtility.h"
#include "services/FileTransfer.h"

#include <QDebug>
#include <QDesktopServices>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <limits>

namespace {

// Share of a transfer done, in percent. A transfer that announces no size has nothing to show:
// 0, never the NaN or infinity a division by zero would hand the views.
double transferPercentage(qlonglong aDone, qlonglong aTotal)
{
    if (aTotal <= 0)
        return 0.0;
    return static_cast<double>(aDone) / static_cast<double>(aTotal) * 100.0;
}

// What the chat shows of a failed transfer. The service's texts name the storage's answers in its
// own terms, which are kept for the log; a transfer that could not reach the storage at all (the
// HTTP client's own failures, code 32, "CURL Error: <negative code> - '<text>'") and an account
// without storage are said in the user's words instead, each with the way out.
QString transferErrorForUser(int aCode, const QString& aMessage)
{
    if (aCode == UnavailableFileTransfer::NoStorageErrorCode)
        return QStringLiteral("Files cannot be sent or received: the server names no file storage for this "
                              "account. Retry once it offers one.");
    if (aCode != 32)
        return aMessage;
    static const QRegularExpression curlCode(QStringLiteral("^CURL Error: -(\\d+) "));
    const QRegularExpressionMatch match = curlCode.match(aMessage);
    switch (match.hasMatch() ? match.captured(1).toInt() : 0) {
    case 58: // the client certificate or its key could not be used
    case 77: // the certificate authority file could not be read
        return QStringLiteral(
            "The transfer could not start: this computer's certificate for the file storage "
            "could not be read. Check the certificate files, then retry.");
    case 35: // the TLS handshake failed
    case 60: // the storage's certificate was not trusted
        return QStringLiteral("The transfer could not start: the file storage could not prove its identity. "
                              "Retry later.");
    case 6:  // the name did not resolve
    case 7:  // the connection was refused
    case 28: // timed out
    case 52: // nothing answered
    case 55: // sending failed
    case 56: // receiving failed
        return QStringLiteral("The transfer stopped: the file storage cannot be reached. Retry later.");
    default:
        return QStringLiteral("The transfer failed on the way to the file storage. Retry later.");
    }
}

// The member ids of a selection in decimal, in its order; null entries are left out.
std::shared_ptr<TStringList> memberIds(const ContactsListPtr& aMembers)
{
    auto ids = std::make_shared<TStringList>();
    if (aMembers)
        for (const std::shared_ptr<Contact>& member : *aMembers)
            if (member)
                ids->Add(std::to_string(member->DBID()));
    return ids;
}

std::shared_ptr<TStringList> oneMember(int aMemberDBID)
{
    auto ids = std::make_shared<TStringList>();
    ids->Add(std::to_string(aMemberDBID));
    return ids;
}

} // namespace

// --- Dropped and picked files ---

QStringList StateManagerKeld::getDroppableFiles(QStringList aFilePaths)
{
    QStringList files;
    for (const QString& entry : aFilePaths) {
        const QString path = ZevUtility::toLocalFilePath(entry);
        if (path.isEmpty())
            continue;
        const QFileInfo info(path);
        if (!info.exists() || !info.isFile())
            continue;
        files.append(path);
    }
    return files;
}

void StateManagerKeld::dropFiles(QStringList aFilePaths, int aDbid)
{
    spdlog::debug("StateManagerKeld::dropFile");
    // A later drop replaces the one waiting.
    mPendingDrop.reset();
    // The chat comes to the front even when nothing of the drop can be sent.
    openChat(aDbid);
    // A chat shown now (in the main window or a window of its own) has a view to take the event;
    // one still loading gets its view only later.
    ModelManager* models = ModelManager::getInstance();
    const bool shown = models && (models->isMainWindowChat(aDbid) || models->hasChatWindow(aDbid));

    const QStringList files = getDroppableFiles(aFilePaths);
    QVariantList descriptions;
    qlonglong totalSize = 0;
    for (const QString& path : files) {
        const QFileInfo info(path);
        const qlonglong size = info.size();
        descriptions.append(QVariantMap{{QStringLiteral("path"), path},
                                        {QStringLiteral("name"), info.fileName()},
                                        {QStringLiteral("size"), size}});
        totalSize += size;
    }
    if (descriptions.isEmpty())
        return;
    if (descriptions.size() == 1) {
        // The single-file signal carries an int: a larger file is given as the largest int, the
        // list below keeps its true size.
        const qlonglong size = descriptions.first().toMap().value(QStringLiteral("size")).toLongLong();
        const int shownSize = static_cast<int>(std::min<qlonglong>(size, std::numeric_limits<int>::max()));
        emit dropFileEvent(files.first(), QFileInfo(files.first()).fileName(), shownSize, aDbid);
    }
    if (!shown && aDbid >= 1)
        mPendingDrop = PendingDrop{aDbid, descriptions, totalSize};
    emit dropFilesEvent(descriptions, totalSize, aDbid);
}

QVariantMap StateManagerKeld::takePendingDrop(int aDbid)
{
    std::optional<PendingDrop> pending;
    pending.swap(mPendingDrop);
    if (!pending || pending->dbid != aDbid || aDbid < 1)
        return {};
    return QVariantMap{{QStringLiteral("files"), pending->files},
                       {QStringLiteral("totalSize"), pending->totalSize}};
}

void StateManagerKeld::dropFile(QString aFilePath, int aDbid)
{
    dropFiles(QStringList{aFilePath}, aDbid);
}

void StateManagerKeld::uploadFile(QStringList aFiles, int aChatDBID)
{
    if (aChatDBID == -1) {
        spdlog::error("StateManagerKeld::uploadFile - No DBID provided, cannot upload file");
        return;
    }
    QStringList paths;
    for (const QString& entry : aFiles)
        paths.append(ZevUtility::toLocalFilePath(entry));
    if (ModelManager* models = ModelManager::getInstance())
        models->uploadFileWithDBID(paths, false, -1, aChatDBID);
}

// --- Voice messages and the chat's folder ---

QString StateManagerKeld::signedInChatFolder(int aChatDBID, const char* aCaller) const
{
    if (!mCurrentUser) {
        spdlog::warn("StateManagerKeld::{} - Nobody is signed in, no folder for chat {}", aCaller, aChatDBID);
        return {};
    }
    const QString folder =
        ZevUtility::getChatFolderPath(mCurrentUser->DBID(), aChatDBID, mCurrentUser->username(), false);
    if (folder.isEmpty())
        spdlog::error("StateManagerKeld::{} - The folder of chat {} cannot be made", aCaller, aChatDBID);
    return folder;
}

void StateManagerKeld::prepareRecorderSoon()
{
    QTimer::singleShot(0, this, [this] {
        if (mRecorder && mCurrentUser)
            mRecorder->prepare();
    });
}

bool StateManagerKeld::startRecording(int aChatDBID)
{
    spdlog::debug("Start recording");
    if (aChatDBID == -1) {
        spdlog::error("StateManagerKeld::startRecording - No DBID provided, cannot start recording");
        return false;
    }
    // One recorder serves every view: a start over a running recording would abandon that
    // recording's file and leave its view with nothing to send.
    if (mRecorder && mRecorder->state() == 2) {
        spdlog::warn("StateManagerKeld::startRecording - A recording is running, chat {} cannot start one",
                     aChatDBID);
        return false;
    }
    const QString folder = signedInChatFolder(aChatDBID, "startRecording");
    if (folder.isEmpty() || !mRecorder)
        return false;
    return mRecorder->startRecording(folder, aChatDBID);
}

void StateManagerKeld::sendAudioRecordered(int aChatDBID, int aParentSN)
{
    spdlog::debug("Send audio recordered");
    if (aChatDBID == -1) {
        spdlog::error("StateManagerKeld::sendAudioRecordered - No DBID provided, cannot send audio");
        return;
    }
    // The recorder delivers the file (recorderStopped, then sendAudioFile) only for the chat it
    // records for.
    if (mRecorder) {
        mRecorder->stopRecording(aChatDBID, true, aParentSN);
        mRecorder->prepare();
    }
}

void StateManagerKeld::deleteAudioRecordered()
{
    spdlog::debug("Delete audio recordered");
    if (mRecorder) {
        mRecorder->cancelRecording();
        mRecorder->prepare();
    }
}

void StateManagerKeld::sendAudioFile(QString aFilePath, int aChatDBID, int aParentSN)
{
    if (aChatDBID == -1) {
        spdlog::error("StateManagerKeld::sendAudioFile - No DBID provided, cannot send audio file");
        return;
    }
    // The recording already lies in the chat's folder: it is sent from there, not copied.
    if (ModelManager* models = ModelManager::getInstance())
        models->uploadFileWithDBID(QStringList{aFilePath}, true, aParentSN, aChatDBID);
}

void StateManagerKeld::openMediaFolder(int aDBID)
{
    const QString folder = signedInChatFolder(aDBID, "openMediaFolder");
    if (folder.isEmpty())
        return;
    // The model manager opens regular files only; a folder goes to the desktop's file manager
    // here.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        spdlog::warn("StateManagerKeld::openMediaFolder - The folder of chat {} could not be opened", aDBID);
}

// --- Results of the transfer service ---

void StateManagerKeld::onFileTransferUploadStarted(UploadIdentifier)
{
    // The model manager marks the message on its own connection.
}

void StateManagerKeld::onFileTransferUploadProgressed(qlonglong aSent, qlonglong aTotal, UploadIdentifier aId)
{
    const double percentage = transferPercentage(aSent, aTotal);
    spdlog::trace("StateManagerKeld::onFileTransferUploadProgressed - {}: {:.1f}", aId.tag.toStdString(),
                  percentage);
    if (ModelManager* models = ModelManager::getInstance())
        models->onFileTransferUploadProgressed(aId, percentage);
}

void StateManagerKeld::onFileTransferUploadFinished(QString, UploadIdentifier)
{
    // The model manager announces the file on its own connection.
}

void StateManagerKeld::onFileTransferUploadErrorOccurred(int aCode, QString aMessage, UploadIdentifier aId)
{
    spdlog::error("StateManagerKeld::onFileTransferErrorOccurred | {} | error {}: {}", aId.tag.toStdString(),
                  aCode, aMessage.toStdString());
    emit showInfoMessageInChat(ZevUtility::getChatPeerDBID(aId.srcId, aId.dstId, personalDBID()),
                               transferErrorForUser(aCode, aMessage));
}

void StateManagerKeld::onFileTransferDownloadStarted(DownloadIdentifier)
{
    // The model manager marks the message on its own connection.
}

void StateManagerKeld::onFileTransferDownloadProgressed(qlonglong aReceived, qlonglong aTotal,
                                                        DownloadIdentifier aId)
{
    const double percentage = transferPercentage(aReceived, aTotal);
    spdlog::trace("StateManagerKeld::onFileTransferDownloadProgressed - {}: {:.1f}", aId.tag.toStdString(),
                  percentage);
    if (ModelManager* models = ModelManager::getInstance())
        models->onFileTransferDownloadProgressed(aId, percentage);
}

void StateManagerKeld::onFileTransferDownloadFinished(QString aFileUid, DownloadIdentifier aId)
{
    spdlog::debug("StateManagerKeld::onFileTransferDownloadFinished");
    // The acknowledgement is for now only: while disconnected it is not sent, nor kept.
    if (!mEngine || !isEngineConnected())
        return;
    const int peer = aId.dstId == personalDBID() ? aId.srcId : aId.dstId;
    mEngine->SendRecvFileMessage(peer, aFileUid.toStdString(), aId.fileName.toStdString());
}

void StateManagerKeld::onFileTransferDownloadErrorOccurred(int aCode, QString aMessage,
                                                           DownloadIdentifier aId)
{
    spdlog::error("StateManagerKeld::onFileTransferDownloadErrorOccurred | {} | error {}: {}",
                  aId.tag.toStdString(), aCode, aMessage.toStdString());
    emit showInfoMessageInChat(ZevUtility::getChatPeerDBID(aId.srcId, aId.dstId, personalDBID()),
                               transferErrorForUser(aCode, aMessage));
}

void StateManagerKeld::receivedFileEvent(int aSenderID, int aDestinationID, QString aFrom, QString aFileUID,
                                         QString)
{
    spdlog::debug("Received file event");
    qDebug() << "Sender :" << aSenderID;
    qDebug() << "Destin :" << aDestinationID;
    qDebug() << "From   :" << aFrom;
    if (ModelManager* models = ModelManager::getInstance())
        models->receivedFileEvent(aSenderID, aDestinationID, aFrom, aFileUID);
}

// --- Contacts ---

void StateManagerKeld::sendSavePrefDiffMessage(std::shared_ptr<TSharedObjectList> aUsers, bool aAdd)
{
    // Changes asked for while disconnected are dropped: the contact list stays as the server
    // last sent it.
    if (!mEngine || !isEngineConnected())
        return;
    mEngine->SendSavePrefDiffMessage(aUsers, aAdd);
}

void StateManagerKeld::addContact(int aDbid, QString aName, QString aSurname)
{
    auto record = std::make_shared<TKELDAgentPref>();
    record->SetDbId(aDbid);
    record->SetNameUNI(aName.toUtf8().toStdString());
    record->SetSurnameUNI(aSurname.toUtf8().toStdString());
    auto users = std::make_shared<TSharedObjectList>();
    users->Add(record);
    sendSavePrefDiffMessage(users, true);
}

void StateManagerKeld::removeContact(int aDbid)
{
    auto record = std::make_shared<TKELDAgentPref>();
    record->SetDbId(aDbid);
    auto users = std::make_shared<TSharedObjectList>();
    users->Add(record);
    sendSavePrefDiffMessage(users, false);
}

// --- Groups ---
// The requests go to the engine without a look at the connection: the engine sends nothing
// while it is not connected.

void StateManagerKeld::createGroup(QString aGroupName, ContactsListPtr aMembers)
{
    spdlog::debug("StateManagerKeld::createGroup {}", aGroupName.toStdString());
    if (aGroupName.isEmpty() || !mEngine || !aMembers)
        return;
    mEngine->SendMngGroupChatMessage(1, -1, aGroupName.toUtf8().toStdString(), memberIds(aMembers), 0);
}

void StateManagerKeld::addMembersToGroup(ContactsListPtr aMembers, int aGroupDBID, QString aGroupName)
{
    spdlog::debug("StateManagerKeld::addMembersToGroup");
    if (!mEngine || !aMembers)
        return;
    mEngine->SendMngGroupChatMessage(4, aGroupDBID, aGroupName.toUtf8().toStdString(), memberIds(aMembers),
                                     0);
}

void StateManagerKeld::removeMemberFromGroup(int aMemberDBID, int aGroupDBID, QString aGroupName)
{
    spdlog::debug("StateManagerKeld::removeMemberFromGroup");
    if (!mEngine)
        return;
    mEngine->SendMngGroupChatMessage(5, aGroupDBID, aGroupName.toUtf8().toStdString(), oneMember(aMemberDBID),
                                     0);
}

void StateManagerKeld::makeGroupAdmin(int aMemberDBID, int aGroupDBID, QString aGroupName, bool aAdmin)
{
    spdlog::debug("StateManagerKeld::makeGroupAdmin");
    if (!mEngine)
        return;
    mEngine->SendMngGroupChatMessage(aAdmin ? 6 : 7, aGroupDBID, aGroupName.toUtf8().toStdString(),
                                     oneMember(aMemberDBID), 0);
}

void StateManagerKeld::renameGroup(int aGroupDBID, QString aGroupNewName)
{
    spdlog::debug("StateManagerKeld::renameGroup {} into {}", aGroupDBID, aGroupNewName.toStdString());
    if (!mEngine)
        return;
    mEngine->SendMngGroupChatMessage(3, aGroupDBID, aGroupNewName.toUtf8().toStdString(),
                                     std::make_shared<TStringList>(), 0);
}

void StateManagerKeld::receivedMngGroupChatDetails(int aGroupID, std::shared_ptr<TSharedObjectList> aMembers,
                                                   int64_t)
{
    spdlog::debug("StateManagerKeld::receivedMngGroupChatDetails");
    if (ModelManager* models = ModelManager::getInstance())
        models->updateChatGroupMembers(aGroupID, aMembers);
}
