// The background work that finishes a message item after it was built: where its file is and in
// which state, and, on the heavy-work pool, the link markup of a text, a video's thumbnail, a voice
// message's waveform and a contact card's name and number. Results come back to the main thread
// through future watchers and are written with the item's setters.
#include "managers/MessageCodes.h"
#include "managers/ModelManager.h"

#include "models/AudioUtility.h"
#include "models/VCardParser.h"
#include "models/VideoThumbnailGenerator.h"
#include "models/WebLinkFinder.h"
#include "models/ZevUtility.h"
#include "storage/WebPreviewRepository.h"

#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QTextStream>
#include <QtConcurrent/qtconcurrenttask.h>

#include <spdlog/spdlog.h>

#include <sstream>

namespace {

using namespace MessageCodes;

constexpr int WaveformBars = 40;

const QString LinkAnchor = QStringLiteral("<a href=\"%1\" style=\"color:#08C4F7;\">%1</a>");

} // namespace

// Runs aTask on the pool and hands its result to aApply on the main thread; a result that ends
// after the manager is gone is dropped with the watcher.
template <typename Result, typename Task, typename Apply>
static void runHeavyTask(QObject* aOwner, QThreadPool* aPool, Task aTask, Apply aApply)
{
    auto* watcher = new QFutureWatcher<Result>(aOwner);
    QObject::connect(watcher, &QFutureWatcher<Result>::finished, aOwner, [watcher, aApply]() {
        watcher->deleteLater();
        aApply(watcher->result());
    });
    auto future = QtConcurrent::task([aTask]() {
                      ModelManager::nameHeavyWorkThread();
                      return aTask();
                  })
                      .onThreadPool(*aPool)
                      .withPriority(0)
                      .spawn();
    watcher->setFuture(future);
}

template <typename Result, typename Task, typename Apply> void ModelManager::runLightTask(Task aTask, Apply aApply)
{
    if (!pageHeavyJobs) {
        runHeavyTask<Result>(this, &heavyWorkPool, std::move(aTask), std::move(aApply));
        return;
    }
    pageHeavyJobs->push_back([aTask, aApply]() -> std::function<void()> {
        return [aApply, result = aTask()]() { aApply(result); };
    });
}

void ModelManager::startHeavyJobs(std::vector<HeavyJob> aJobs)
{
    if (aJobs.empty())
        return;
    using Results = std::vector<std::function<void()>>;
    runHeavyTask<Results>(
        this, &heavyWorkPool,
        [jobs = std::move(aJobs)]() {
            Results results;
            results.reserve(jobs.size());
            for (const HeavyJob& job : jobs)
                results.push_back(job());
            return results;
        },
        [](const Results& aResults) {
            for (const auto& apply : aResults)
                apply();
        });
}

QString ModelManager::downloadPathOfItem(int aOwnerDBID, int aChatDBID, const QString& aUserName,
                                         const QString& aFileName, bool* aRegularFile)
{
    if (!pageFolders)
        return ZevUtility::getDownloadFilePath(aOwnerDBID, aChatDBID, aUserName, aFileName, true, aRegularFile);
    const auto folderOf = [&](bool aPreviousClient) {
        const QString path = ZevUtility::getChatFolderPath(aOwnerDBID, aChatDBID, aUserName, aPreviousClient);
        return PageFolder{QDir(path), !path.isEmpty()};
    };
    PageFolders& folders = *pageFolders;
    if (!folders.resolved || folders.owner != aOwnerDBID || folders.chat != aChatDBID ||
        folders.user != aUserName)
        folders = PageFolders{true, aOwnerDBID, aChatDBID, aUserName, folderOf(false), std::nullopt};
    bool found = false;
    const QString path =
        ZevUtility::getDownloadFilePathIn(folders.folder.dir, folders.folder.found, aFileName, &found);
    if (aRegularFile)
        *aRegularFile = found;
    if (path.isEmpty() || found)
        return path;
    // Not in this client's folder: the previous client's copy, whose folder is looked for once.
    if (!folders.previous)
        folders.previous = folderOf(true);
    const QString previous =
        ZevUtility::getDownloadFilePathIn(folders.previous->dir, folders.previous->found, aFileName, &found);
    if (!found)
        return path;
    if (aRegularFile)
        *aRegularFile = true;
    return previous;
}

void ModelManager::scheduleMessageHeavyWork(std::shared_ptr<Message> aMessage, int aOwnerDBID,
                                            QString aOwnerUsername)
{
    spdlog::trace("ModelManager::scheduleMessageHeavyWork");
    if (!aMessage)
        return;
    const int kind = aMessage->kind();
    const int peer = aMessage->peer();
    const QString fileName = aMessage->fileName();

    if (kind == KindText) {
        const QString text = aMessage->msgConverted();
        runLightTask<std::pair<QString, QString>>(
            [text]() { return convertLinksToHtml(text); },
            [this, aMessage, text](const std::pair<QString, QString>& aResult) {
                // A text that changed meanwhile (an edit, a deletion) has its own markup: this one,
                // of the text as it was, is dropped rather than shown over it.
                if (aMessage->msgConverted() == text) {
                    if (aResult.first != text)
                        aMessage->setMsgConverted(aResult.first);
                    if (!aResult.second.isEmpty() && webPreviewRepository)
                        webPreviewRepository->requestWebPreview(aResult.second, aMessage->tag());
                }
                aMessage->setContentLoading(false);
            });
        return;
    }
    if (kind < 1 || (kind > 4 && kind != KindContactCard))
        return;

    // The file refresh, on this thread: one existence test.
    const int current = aMessage->fileState();
    QString path;
    bool present = false;
    // A full path is taken as it stands only from the owner's own messages; a peer's file name is
    // always looked up in the chat folder, so that a name sent by a peer cannot point elsewhere.
    const bool ownMessage = aMessage->src() == aOwnerDBID;
    const QFileInfo name(fileName);
    if (name.isAbsolute() && ownMessage) {
        path = fileName;
        present = name.exists() && name.isFile();
    } else {
        // The look-up tells whether the file is there.
        path = downloadPathOfItem(aOwnerDBID, peer, aOwnerUsername, name.fileName(), &present);
    }
    present = present && !path.isEmpty();
    int state = present ? Message::Available : Message::Missing;
    if (current == Message::Uploading)
        state = present ? Message::Uploading : Message::Missing;
    else if (current == Message::Downloading)
        state = present ? Message::Available : Message::Downloading;
    aMessage->setFilePath(path);
    aMessage->setFileState(state);
    aMessage->setContentLoading(false);

    if (kind == KindVideo && state == Message::Available) {
        runHeavyTask<QString>(
            this, &heavyWorkPool,
            [aOwnerDBID, aOwnerUsername, peer, fileName]() {
                return VideoThumbnailGenerator::thumbnailPath(aOwnerDBID, aOwnerUsername, peer, fileName);
            },
            [this, aMessage, aOwnerDBID, aOwnerUsername, peer, fileName](const QString& aThumb) {
                if (!aThumb.isEmpty()) {
                    aMessage->setFileThumb(true, aThumb);
                    return;
                }
                const QString target = ZevUtility::getThumbnailPath(aOwnerDBID, peer, aOwnerUsername,
                                                                    fileName + QStringLiteral(".jpg"), false);
                VideoThumbnailGenerator::generate(this, aMessage->filePath(), target,
                                                  [aMessage](bool aOk, QString aPath) {
                                                      if (aOk && !aPath.isEmpty())
                                                          aMessage->setFileThumb(true, aPath);
                                                  });
            });
    } else if (kind == KindVoice && state == Message::Available && !path.isEmpty()) {
        runHeavyTask<QList<float>>(
            this, &heavyWorkPool, [path]() { return AudioUtility::generateWaveform(path, WaveformBars); },
            [aMessage](const QList<float>& aBars) {
                if (!aBars.isEmpty())
                    aMessage->setWaveform(aBars);
            });
    } else if (kind == KindContactCard) {
        const QString card = aMessage->vcfText();
        const bool fromFile = state == Message::Available;
        runLightTask<std::pair<QString, QString>>(
            [path, card, fromFile]() { return readVCardNameAndNumber(path, card, fromFile); },
            [aMessage](const std::pair<QString, QString>& aFields) {
                if (!aFields.first.isEmpty())
                    aMessage->setVcfName(aFields.first);
                if (!aFields.second.isEmpty())
                    aMessage->setVcfNumber(aFields.second);
            });
    }
}

std::pair<QString, QString> ModelManager::convertLinksToHtml(const QString& aText)
{
    // Built front to back, so that the cost stays in proportion to the text however many links
    // it holds.
    const QList<WebLinkSpan> links = WebLinkFinder::find(aText);
    if (links.isEmpty())
        return {aText, QString()};
    QString result;
    result.reserve(aText.size() + links.size() * (LinkAnchor.size() + 16));
    qsizetype copied = 0;
    for (const WebLinkSpan& link : links) {
        result += QStringView(aText).mid(copied, link.start - copied);
        result += LinkAnchor.arg(aText.mid(link.start, link.length));
        copied = link.start + link.length;
    }
    result += QStringView(aText).mid(copied);
    return {result, aText.mid(links.first().start, links.first().length)};
}

void ModelManager::scheduleLinkMarkup(int aChatDBID, const QString& aTag, const QString& aText,
                                      const QString& aEscaped)
{
    // An edited text is marked up on the pool like a new one; the result is dropped when the row
    // has gone or changed its text again meanwhile.
    runHeavyTask<std::pair<QString, QString>>(
        this, &heavyWorkPool, [aEscaped]() { return convertLinksToHtml(aEscaped); },
        [this, aChatDBID, aTag, aText](const std::pair<QString, QString>& aResult) {
            auto list = messageListForChat(aChatDBID);
            auto message = list ? list->getMessageByTag(aTag) : nullptr;
            if (!message || message->msg() != aText || message->isDeleted())
                return;
            if (aResult.first != message->msgConverted())
                list->updateMultipleFlagsByTag(aTag, {{MessageList::MsgConvertedRole, aResult.first}});
        });
}

std::pair<QString, QString> ModelManager::readVCardNameAndNumber(const QString& aFilePath,
                                                                 const QString& aCardText, bool aReadFromFile)
{
    QString card = aCardText;
    if (aReadFromFile && !aFilePath.isEmpty()) {
        QFile file(aFilePath);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return {};
        QTextStream stream(&file);
        card = stream.readAll();
    }
    std::istringstream input(card.toStdString());
    std::vector<VCard> cards;
    try {
        cards = VCardParser::parse(input);
    } catch (const std::exception&) {
        return {};
    }
    if (cards.empty())
        return {};
    auto firstValue = [&](const char* aName) {
        try {
            const VCardProperty property = VCardParser::getProperty(cards.front().properties, aName);
            if (!property.values.empty())
                return QString::fromStdString(property.values.front());
        } catch (const std::exception&) {
        }
        return QString();
    };
    return {firstValue("FN"), firstValue("TEL")};
}
