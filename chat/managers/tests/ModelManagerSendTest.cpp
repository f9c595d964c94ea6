// Sending texts, cards and forwards, drafts; uploads, their results and retries, downloads,
// encryption and showing a file in its folder, over the real database worker and real chat
// folders, with the file transfer played by the test.
#include "modelmanager_send_support.h"

#include "managers/FileRevealer.h"

#include "keldmessages/TMessageKELD_CHAT_NOTIFY.h"
#include "managers/MessageCodes.h"
#include "storage/TSQLite_Record.h"

#include <QDesktopServices>
#include <QRegularExpression>
#include <QThread>

#include <atomic>

using namespace mm_test;

namespace {

// Drives a ModelManager through sending, uploading, downloading and opening files, and checks what
// it emits, what the chat list shows and what the database returns. SetUp connects recording
// lambdas to the manager's outgoing signals, so a test calls the manager and then reads sent,
// uploads and downloads. Most tests play the transfer by calling the onFileTransfer slots by hand
// with the tag the manager chose; the final one connects an object living on another thread.
// Results that pass through the database need settle() first, and the vectors are cleared between
// phases so that a count covers one step.
class SendTest : public SendFixture
{
protected:
    void SetUp() override
    {
        // The connections below need manager, which this class does not create itself, so the base
        // set-up has to come before them.
        SendFixture::SetUp();
        // receiverObject is the context of these connections: destroying it disconnects the
        // lambdas, which capture this. A signal emitted on its own thread runs the lambda at once,
        // which is why several tests can read uploads right after the call without settling.
        QObject::connect(manager, &ModelManager::sendMessage, receiverObject.get(),
                         [this](std::shared_ptr<TSQLite_Msg> aRecord) { sent.push_back(aRecord); });
        QObject::connect(manager, &ModelManager::uploadRequested, receiverObject.get(),
                         [this](int aSrc, int aDst, QString aTag, QString aPath, QVariant aData) {
                             // The extra data itself is dropped and just its validity kept,
                             // because the tests ask no more than whether any was passed along.
                             uploads.push_back({aSrc, aDst, aTag, aPath, aData.isValid()});
                         });
        QObject::connect(manager, &ModelManager::downloadRequested, receiverObject.get(),
                         [this](int, int, QString aTag, QString, QString aUID, qlonglong, QString, int aSN) {
                             downloads.push_back({aTag, aUID, aSN});
                         });
    }

    struct Upload
    {
        int src;
        int dst;
        QString tag;
        QString path;
        bool dataValid;
    };
    struct Download
    {
        QString tag;
        QString uid;
        int sn;
    };

    // A received file message of Bob's, stored and shown in his open chat.
    std::shared_ptr<MessageList> receivedFile(const std::string& aTag, const std::string& aName, int aSn)
    {
        // The arguments run chat, source, destination, serial number and tag, so this is a message
        // from Bob to the owner. Kind 4 is the one the upload test below gets for report.pdf. No
        // file is written here, so the row has none on disk until a test writes or downloads it.
        auto r = message(kBob, kBob, kOwner, aSn, aTag, "", 4);
        r->file_name = aName;
        r->file_uid = "uid-" + aTag;
        r->file_size = "4";
        r->parent_sn = -1;
        insert(r);
        // Opening a chat builds its list from the database, so the inserted record has to be there
        // before open() runs.
        settle();
        return open(kBob);
    }

    QString tempDownload(const QByteArray& aData)
    {
        // The counter gives each call its own name, incoming-1.tmp and then incoming-2.tmp, so a
        // second download in one test cannot overwrite the data of the first.
        const QString path = files.filePath(QStringLiteral("incoming-%1.tmp").arg(++temps));
        MarkingCrypto::write(path, aData);
        return path;
    }

    std::unique_ptr<QObject> receiverObject = std::make_unique<QObject>();
    std::vector<std::shared_ptr<TSQLite_Msg>> sent;
    std::vector<Upload> uploads;
    std::vector<Download> downloads;
    int temps = 0;
};

} // namespace

// --- Sending ---

TEST_F(SendTest, TextIsStoredShownAndHandedToTheShellWithAFreshTagAndOneTimeStamp)
{
    auto list = open(kBob);
    ASSERT_TRUE(list);
    const int rows = list->rowCount();
    manager->sendNormMessageToChat(QStringLiteral("  hello  "), kBob, -1);
    manager->sendNormMessageToChat(QStringLiteral("again"), kBob, 1);
    settle();

    ASSERT_EQ(sent.size(), 2u);
    const auto& first = sent[0];
    EXPECT_EQ(first->msg, "  hello  "); // passed on unchanged
    // A message has no serial number of its own when it leaves: that arrives with the server's
    // notice, as the failed-message test below shows with 77.
    EXPECT_EQ(first->sn, 0);
    EXPECT_EQ(first->kind, 0);
    EXPECT_EQ(first->peer_id, kBob);
    EXPECT_EQ(first->src_id, kOwner);
    // A parent of -1 means the text answers no other message, while the second text passes 1 and
    // must carry exactly that number through the signal and into the list.
    EXPECT_EQ(first->parent_sn, -1);
    EXPECT_EQ(sent[1]->parent_sn, 1);
    EXPECT_NE(first->tag, sent[1]->tag);
    // The pattern accepts lower-case hex without braces. QUuid::toString() adds braces by default,
    // so a tag made that way would not match.
    const QRegularExpression uuid(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    EXPECT_TRUE(uuid.match(QString::fromStdString(first->tag)).hasMatch()) << first->tag;
    // The three times must be equal to the character. Separate clock readings for each field could
    // differ now and then, so one reading has to serve them all.
    EXPECT_EQ(first->time_send, first->time_deliv);
    EXPECT_EQ(first->time_send, first->time_read);

    // In the list at once and in the database file.
    EXPECT_EQ(list->rowCount(), rows + 2);
    auto shown = list->getMessageByTag(QString::fromStdString(first->tag));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->msg(), QStringLiteral("  hello  "));
    EXPECT_EQ(list->getMessageByTag(QString::fromStdString(sent[1]->tag))->parentSn(), 1);
    // The worker is asked for the messages still unconfirmed, which proves the two texts reached
    // the database and not just the list. Neither has had a server notice, so the count is 2.
    request([](DBManager& w) { w.onLoadUnsentMessagesFromDB(); });
    settle();
    const Answer* unsent = last("unsent");
    ASSERT_TRUE(unsent);
    EXPECT_EQ(unsent->count, 2);
}

// Carol's chat is never opened here, so there is no list to add a row to, yet the text must still
// be stored and emitted. The id 4242 belongs to no contact and has to stop before both steps.
TEST_F(SendTest, TextToAChatNotLoadedIsStillStoredAndSentAndUnknownChatsSendNothing)
{
    manager->sendNormMessageToChat(QStringLiteral("hi carol"), kCarol, -1);
    manager->sendNormMessageToChat(QStringLiteral("to nobody"), 4242, -1);
    settle();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->peer_id, kCarol);
    EXPECT_FALSE(ModelManagerTestAccess::list(*manager, kCarol));
    EXPECT_TRUE(logged("ModelManager::sendNormMessageToChat - Contact not found for DBID: 4242"));
    request([](DBManager& w) { w.onLoadUnsentMessagesFromDB(); });
    settle();
    ASSERT_TRUE(last("unsent"));
    // One and not two: the text to 4242 must not have left a record behind either, or it would be
    // picked up with the unsent messages later.
    EXPECT_EQ(last("unsent")->count, 1);
}

// A message the engine reports failed is marked in its chat, also when the chat's list is built
// again, and stays unconfirmed: the unsent messages take it out again, the server's notice ends
// the mark, and the chat holds it once throughout.
TEST_F(SendTest, AFailedMessageIsMarkedUntilItsNoticeAndGoesOutAgainWithTheUnsent)
{
    auto list = open(kBob);
    ASSERT_TRUE(list);
    const int rows = list->rowCount();
    manager->sendNormMessageToChat(QStringLiteral("lost once"), kBob, -1);
    manager->sendNormMessageToChat(QStringLiteral("delivered"), kBob, -1);
    settle();
    ASSERT_EQ(sent.size(), 2u);
    const QString tag = QString::fromStdString(sent[0]->tag);
    const QString other = QString::fromStdString(sent[1]->tag);

    manager->markMessageFailed(tag, kBob);
    auto shown = list->getMessageByTag(tag);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->failed());
    EXPECT_FALSE(list->getMessageByTag(other)->failed());
    // Reads the mark through the model's roles, as a view does, and not from the message object. A
    // tag without a row adds a failure, because the false returned for it would otherwise pass as
    // "not failed" in the checks below.
    const auto failedAt = [&](const QString& aTag) {
        for (int row = 0; row < list->rowCount(); ++row) {
            const QModelIndex index = list->index(row);
            if (list->data(index, MessageList::TagRole).toString() == aTag)
                return list->data(index, MessageList::FailedRole).toBool();
        }
        ADD_FAILURE() << "no row for " << aTag.toStdString();
        return false;
    };
    EXPECT_TRUE(failedAt(tag));

    // The chat opened again is built from the database: the mark is kept.
    manager->closeMainChat();
    // The list is taken again because the old pointer may still refer to the one from before the
    // closing, which would prove nothing about a rebuild.
    list = open(kBob);
    ASSERT_TRUE(list);
    EXPECT_TRUE(failedAt(tag));
    EXPECT_FALSE(failedAt(other));

    // Going out again with the unsent messages (both are still unconfirmed).
    sent.clear();
    // Being marked as failed must not take a message out of the unsent ones, nor change its place:
    // the tags come back in the order in which they were first sent.
    manager->sendUnsentMessages();
    settle();
    std::vector<std::string> again;
    for (const auto& r : sent)
        again.push_back(r->tag);
    EXPECT_EQ(again, (std::vector<std::string>{tag.toStdString(), other.toStdString()}));

    // The server's notice: the message has its serial number, the mark is gone, one row each.
    auto notice = std::make_shared<TMessageKELD_CHAT_NOTIFY>();
    // The notice finds its message by chat and tag, since the sender's record has no serial number
    // yet to be matched by.
    notice->DstID = kBob;
    notice->Tag = tag.toStdString();
    notice->SN = 77;
    notice->Flag = MessageCodes::FlagSent;
    manager->receivedNewNotifyMessage(notice);
    // Settled three times, so that work which one round sets off in turn also gets a round to
    // finish in before the row is read.
    for (int round = 0; round < 3; ++round)
        settle();
    shown = list->getMessageByTag(tag);
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->failed());
    EXPECT_EQ(shown->sn(), 77);
    EXPECT_EQ(list->rowCount(), rows + 2);
    sent.clear();
    manager->sendUnsentMessages();
    settle();
    ASSERT_EQ(sent.size(), 1u);
    // The confirmed message has left the unsent ones and the other has had no notice, so exactly
    // that one goes out again.
    EXPECT_EQ(sent[0]->tag, other.toStdString());
}

TEST_F(SendTest, DraftsGoToTheDatabaseUnchanged)
{
    std::vector<std::pair<int, std::string>> drafts;
    QObject::connect(manager, &ModelManager::saveDraftInDB, receiverObject.get(),
                     [&](int aChat, std::string aDraft) {
                         drafts.push_back({aChat, aDraft});
                     });
    // The blanks at both ends are part of the check: a draft is unfinished text, and trimming it
    // would change what the user finds on return. The signal is checked straight after the call,
    // the worker's answer after settling.
    manager->saveDraft(kBob, " half a thought ");
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(drafts[0], (std::pair<int, std::string>{kBob, " half a thought "}));
    settle();
    EXPECT_TRUE(last("draft"));
}

TEST_F(SendTest, ForwardingSendsOldestFirstPerDestinationSkippingPositionsAndFilesNotHere)
{
    // Bob's chat holds, oldest first: a text, a position, an available file, a missing file and a
    // card known only from its ".vcf" file.
    auto text = message(kBob, kBob, kOwner, 10, "t-text", "first words");
    // A larger argument lies further back in time, so 500 makes the text the oldest and 100 makes
    // the card the newest. Forwarding has to restore this order from the reversed tag list.
    text->time_send = nowUtc(500);
    auto position = message(kBob, kBob, kOwner, 11, "t-pos", "", 5);
    position->time_send = nowUtc(400);
    auto available = message(kBob, kBob, kOwner, 12, "t-file", "", 4);
    available->file_name = "notes.txt";
    available->time_send = nowUtc(300);
    auto missing = message(kBob, kBob, kOwner, 13, "t-missing", "", 4);
    missing->file_name = "gone.txt";
    missing->time_send = nowUtc(200);
    auto card = message(kBob, kBob, kOwner, 14, "t-card", "", 6);
    card->file_name = "bob.vcf";
    card->time_send = nowUtc(100);
    for (const auto& r : {text, position, available, missing, card}) {
        // Cleared of any parent before storing, so that the -1 expected on the forwarded copies
        // matches records that answer nothing.
        r->parent_sn = -1;
        insert(r);
    }
    // Only these two files are put in the chat's folder. "gone.txt" has a record but no file,
    // which is the case that forwarding has to skip without stopping at it.
    MarkingCrypto::write(chatFile(kBob, QStringLiteral("notes.txt")), "notes");
    MarkingCrypto::write(chatFile(kBob, QStringLiteral("bob.vcf")), "BEGIN:VCARD\nFN:Bob\nEND:VCARD\n");
    settle();
    open(kBob);

    // Given newest first: the order comes from the send times.
    const QStringList tags{"t-card", "t-missing", "t-file", "t-pos", "t-text", "unknown"};
    // Carol is the one destination that leads to a contact; the other two ids produce nothing. The
    // tag "unknown" matches no message and is passed over too. Of the five real messages, the
    // position and the missing file drop out, which leaves two messages to send and one upload.
    manager->forwardMessages(tags, {kCarol, 4242, kGroup + 1000});
    settle();
    ASSERT_EQ(sent.size(), 2u); // the text and the card; the file waits for its upload
    EXPECT_EQ(sent[0]->kind, 0);
    EXPECT_EQ(sent[0]->msg, "first words");
    EXPECT_EQ(sent[1]->kind, 6);
    EXPECT_EQ(sent[1]->vcard_body, "BEGIN:VCARD\nFN:Bob\nEND:VCARD\n");
    for (const auto& r : sent) {
        EXPECT_EQ(r->peer_id, kCarol);
        EXPECT_EQ(r->parent_sn, -1);
    }
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].dst, kCarol);
    // The upload names a copy in the destination's folder, so Carol's chat has its own file and
    // does not depend on the one in Bob's.
    EXPECT_EQ(uploads[0].path, chatFile(kCarol, QStringLiteral("notes.txt")));
    EXPECT_TRUE(opening.opened.empty()); // three destinations given

    sent.clear();
    uploads.clear();
    // Results are grouped by destination in the order given: Carol's text and file come before
    // Bob's. With two destinations no chat is opened, just as with three.
    manager->forwardMessages({"t-text", "t-file"}, {kCarol, kBob});
    settle();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]->peer_id, kCarol);
    EXPECT_EQ(sent[1]->peer_id, kBob);
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0].dst, kCarol);
    EXPECT_EQ(uploads[1].dst, kBob);
    // A fresh copy for Bob's own chat, beside the original.
    EXPECT_EQ(uploads[1].path, chatFile(kBob, QStringLiteral("notes(1).txt")));
    EXPECT_TRUE(opening.opened.empty());

    // With a single destination the forward also opens that chat, so that the user lands where the
    // message went.
    manager->forwardMessages({"t-text"}, {kCarol});
    ASSERT_EQ(opening.opened.size(), 1u);
    EXPECT_EQ(opening.opened[0], (std::pair<int, bool>{kCarol, false}));
}

TEST_F(SendTest, BlankCardsAreNotSent)
{
    auto carol = manager->getPossibleContactWithDBID(kCarol);
    // Two separate refusals: a card made of nothing but white space, and a card with content but
    // no contact to send it to. Both must return without emitting, and the null contact must not
    // be dereferenced.
    manager->sendVCardToContact(QStringLiteral("  \n"), QStringLiteral("x.vcf"), -1, carol);
    manager->sendVCardToContact(QStringLiteral("BEGIN:VCARD\nEND:VCARD"), QString(), -1, nullptr);
    EXPECT_TRUE(sent.empty());
    manager->sendVCardToContact(QStringLiteral("BEGIN:VCARD\nFN:C\nEND:VCARD"), QStringLiteral("c.vcf"), 3,
                                carol);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->parent_sn, 3);
    EXPECT_EQ(sent[0]->file_name, ""); // the name is not transmitted
}

// --- Attachments ---

TEST_F(SendTest, ThreeFilesWithTheMiddleOneMissingSendOnlyTheFirst)
{
    auto list = open(kBob);
    const int rows = list->rowCount();
    const QString first = outside(QStringLiteral("a.txt"));
    const QString last = outside(QStringLiteral("c.txt"));
    // The three entries differ on purpose: a file URL, a path where nothing exists and a plain
    // path. The first shows that URLs are turned into local paths. The second ends the whole
    // batch, so c.txt is not even copied although it exists.
    manager->uploadFileWithDBID({QUrl::fromLocalFile(first).toString(), files.filePath("b.txt"), last}, false,
                                -1, kBob);
    settle();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].src, kOwner);
    EXPECT_EQ(uploads[0].dst, kBob);
    EXPECT_FALSE(uploads[0].dataValid);
    // The upload is made from the copy in the chat's folder and not from the file the user picked,
    // so later changes to the original do not reach it.
    EXPECT_EQ(uploads[0].path, chatFile(kBob, QStringLiteral("a.txt")));
    EXPECT_TRUE(QFileInfo::exists(chatFile(kBob, QStringLiteral("a.txt"))));
    EXPECT_FALSE(QFileInfo::exists(chatFile(kBob, QStringLiteral("c.txt"))));
    EXPECT_TRUE(logged("ModelManager::uploadFileWithDBID | Error, file doesn't exist!"));
    EXPECT_EQ(list->rowCount(), rows + 1);
    EXPECT_TRUE(sent.empty()); // not before its upload finished
}

TEST_F(SendTest, NameCollisionsGetCountersAndTheKindComesFromTheMimeType)
{
    struct Case
    {
        QString name;
        int kind;
    };
    // The upper-case extension must still give a picture. The MIME type of logo.svg also begins
    // with "image/", yet it has to come out as a plain file of kind 4, so testing for that prefix
    // alone would not be enough.
    const Case cases[] = {
        {"holiday.JPG", 1}, {"clip.mp4", 2}, {"voice.wav", 3}, {"report.pdf", 4}, {"logo.svg", 4}};
    std::vector<int> kinds;
    // The kind is read from the record on its way to the database, because uploadRequested carries
    // the ids, tag, path and data but no kind.
    QObject::connect(manager, &ModelManager::insertMessageInDB, receiverObject.get(),
                     [&](std::shared_ptr<TSQLite_Msg> r) { kinds.push_back(r->kind); });
    for (const Case& c : cases)
        manager->uploadFileWithDBID({outside(c.name)}, false, -1, kCarol);
    ASSERT_EQ(kinds.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(kinds[i], cases[i].kind) << cases[i].name.toStdString();

    uploads.clear();
    const QString report = outside(QStringLiteral("report.pdf"));
    // Carol's folder still holds report.pdf from the loop above, so the first copy becomes
    // report(1).pdf. The same source given twice then meets that copy as well and becomes
    // report(2).pdf, which shows that names are looked up file by file and not once for the batch.
    manager->uploadFileWithDBID({report, report}, false, -1, kCarol);
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(QFileInfo(uploads[0].path).fileName(), QStringLiteral("report(1).pdf"));
    EXPECT_EQ(QFileInfo(uploads[1].path).fileName(), QStringLiteral("report(2).pdf"));
}

TEST_F(SendTest, AVoiceMessageIsUploadedFromWhereItWasRecorded)
{
    const QString recorded = chatFile(kBob, QStringLiteral("voice_1.m4a"));
    MarkingCrypto::write(recorded, "audio");
    // The true marks a voice message, which was recorded straight into the chat's folder. Treating
    // it as an ordinary attachment would find its own name taken and make a second file,
    // voice_1(1).m4a.
    manager->uploadFileWithDBID({recorded}, true, 5, kBob);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].path, recorded);
    EXPECT_FALSE(QFileInfo::exists(chatFile(kBob, QStringLiteral("voice_1(1).m4a"))));
}

TEST_F(SendTest, UploadResultsDriveTheRowAndOnlyAFinishedUploadIsSent)
{
    auto list = open(kBob);
    manager->uploadFileWithDBID({outside(QStringLiteral("doc.txt"))}, false, -1, kBob);
    ASSERT_EQ(uploads.size(), 1u);
    const QString tag = uploads[0].tag;
    auto item = list->getMessageByTag(tag);
    ASSERT_TRUE(item);
    // The transfer's slots receive the tag together with both ids. The tag finds the row and the
    // ids say which chat it belongs to, so the same identifier serves for every report about this
    // upload.
    const UploadIdentifier id{tag, kOwner, kBob};

    manager->onFileTransferUploadStarted(id);
    EXPECT_EQ(item->fileState(), Message::Uploading);
    manager->onFileTransferUploadProgressed(id, 40.0);
    EXPECT_DOUBLE_EQ(item->transferProgress(), 40.0);

    // A reopened chat shows the upload with its last percentage.
    list = open(kBob);
    // The row is looked up again after reopening, so that the state and the 40 percent are read
    // from what the chat shows now and not from an object kept from before.
    item = list->getMessageByTag(tag);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->fileState(), Message::Uploading);
    EXPECT_DOUBLE_EQ(item->transferProgress(), 40.0);

    // An error with the local copy present leaves it Available and ready for a retry.
    manager->onFileTransferUploadErrorOccurred(7, QStringLiteral("broken pipe"), id);
    EXPECT_EQ(item->fileState(), Message::Available);
    // The remembered percentage has to go together with the failed transfer. Left behind, it would
    // make a reopened chat show an upload that is no longer running, since that is how the 40
    // percent came back above.
    EXPECT_FALSE(ModelManagerTestAccess::uploadProgress(*manager).contains(tag));
    EXPECT_TRUE(sent.empty());

    uploads.clear();
    manager->retryUpload(tag);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].path, chatFile(kBob, QStringLiteral("doc.txt")));
    // The row follows the transfer's start, as for the first attempt.
    manager->onFileTransferUploadStarted(id);
    EXPECT_EQ(item->fileState(), Message::Uploading);
    // Counted just before the finish, to show that finishing fills in the row already there and
    // does not add another one for the message that is now sent.
    const int rows = list->rowCount();

    manager->onFileTransferUploadFinished(QStringLiteral("server-uid"), id);
    settle();
    EXPECT_EQ(list->rowCount(), rows);
    EXPECT_EQ(item->fileState(), Message::Available);
    EXPECT_EQ(item->fileUID(), QStringLiteral("server-uid"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->file_uid, "server-uid");
    // The upload date is set by the finish as well, so the outgoing record carries both the
    // server's id for the file and the time it got there.
    EXPECT_FALSE(sent[0]->file_upDate.empty());

    // A second finish for the same tag finds no record: nothing is sent twice.
    manager->onFileTransferUploadFinished(QStringLiteral("server-uid"),
                                          UploadIdentifier{"no-such-tag", kOwner, kBob});
    EXPECT_EQ(sent.size(), 1u);
}

TEST_F(SendTest, UploadErrorWithoutTheLocalCopyIsMissingAndTheRetryRefuses)
{
    auto list = open(kBob);
    manager->uploadFileWithDBID({outside(QStringLiteral("temp.txt"))}, false, -1, kBob);
    ASSERT_EQ(uploads.size(), 1u);
    const QString tag = uploads[0].tag;
    // The recorded path is the copy in the chat's folder, so removing it leaves nothing to upload
    // from. The error handler must notice this and choose Missing over the Available of the test
    // above.
    ASSERT_TRUE(QFile::remove(uploads[0].path));
    manager->onFileTransferUploadErrorOccurred(1, QStringLiteral("gone"),
                                               UploadIdentifier{tag, kOwner, kBob});
    EXPECT_EQ(list->getMessageByTag(tag)->fileState(), Message::Missing);
    uploads.clear();
    manager->retryUpload(tag);
    EXPECT_TRUE(uploads.empty());
    EXPECT_TRUE(logged("ModelManager::retryUpload - Missing file on disk for tag"));
    // A tag with no data behind it is a different refusal from a file that has gone, and each logs
    // its own text.
    manager->retryUpload(QStringLiteral("unknown"));
    EXPECT_TRUE(logged("ModelManager::retryUpload - Missing data for tag unknown"));
}

TEST_F(SendTest, ARetryOfARefusedUploadMarksItsRowUploadingOrMissingWhenTheFileHasGone)
{
    auto list = open(kBob);
    manager->uploadFileWithDBID({outside(QStringLiteral("again.txt"))}, false, -1, kBob);
    ASSERT_EQ(uploads.size(), 1u);
    const QString tag = uploads[0].tag;
    // The path is kept apart because uploads is cleared before the file is removed further down.
    const QString path = uploads[0].path;
    manager->onFileTransferUploadErrorOccurred(1, QStringLiteral("refused"), UploadIdentifier{tag, kOwner, kBob});
    ASSERT_EQ(list->getMessageByTag(tag)->fileState(), Message::Available);
    // Retried with the file here: the row uploads again.
    uploads.clear();
    manager->retryUpload(tag);
    ASSERT_EQ(uploads.size(), 1u);
    // No start was reported for this retry, so the state comes from retryUpload itself. Without it
    // the row would go on offering a retry while the upload is already requested.
    EXPECT_EQ(list->getMessageByTag(tag)->fileState(), Message::Uploading);
    // Refused again, then the file goes: the retry sends nothing and the row has no file.
    manager->onFileTransferUploadErrorOccurred(1, QStringLiteral("refused"), UploadIdentifier{tag, kOwner, kBob});
    ASSERT_EQ(list->getMessageByTag(tag)->fileState(), Message::Available);
    ASSERT_TRUE(QFile::remove(path));
    uploads.clear();
    manager->retryUpload(tag);
    EXPECT_TRUE(uploads.empty());
    EXPECT_EQ(list->getMessageByTag(tag)->fileState(), Message::Missing);
}

// After a restart no upload is pending: a retry starts from the row itself, and its failure
// judges the file by the row's own path.
TEST_F(SendTest, AFailedRetryOfARowFromTheDatabaseKeepsItsFileShownWhileTheFileIsHere)
{
    // An own message, from the owner to Bob, without a serial number. It is inserted straight into
    // the database, so the manager has not seen an upload for it and has only the row to work
    // from.
    auto unsent = message(kBob, kOwner, kBob, 0, "t-unsent-picture", "", 1);
    unsent->file_name = "photo.png";
    unsent->parent_sn = -1;
    insert(unsent);
    // The file is written before the chat opens, because the row's state is judged against the
    // disk and the checks below start from Available.
    MarkingCrypto::write(chatFile(kBob, QStringLiteral("photo.png")), "picture");
    settle();
    auto list = open(kBob);
    ASSERT_TRUE(list);
    const QString tag = QStringLiteral("t-unsent-picture");
    ASSERT_TRUE(list->getMessageByTag(tag));
    ASSERT_EQ(list->getMessageByTag(tag)->fileState(), Message::Available);

    struct Case
    {
        const char* what;
        bool fileStays;
        Message::FileState after;
    };
    // The order of the cases matters: the first leaves the file and the Available state in place
    // for the second, which removes the file for good.
    for (const Case& c : {Case{"the file is here", true, Message::Available},
                          Case{"the file went during the upload", false, Message::Missing}}) {
        SCOPED_TRACE(c.what);
        uploads.clear();
        manager->retryUpload(tag);
        ASSERT_EQ(uploads.size(), 1u);
        EXPECT_EQ(uploads[0].path, chatFile(kBob, QStringLiteral("photo.png")));
        EXPECT_EQ(list->getMessageByTag(tag)->fileState(), Message::Uploading);
        if (!c.fileStays) {
            ASSERT_TRUE(QFile::remove(uploads[0].path));
        }
        manager->onFileTransferUploadErrorOccurred(1, QStringLiteral("refused"),
                                                   UploadIdentifier{tag, kOwner, kBob});
        EXPECT_EQ(list->getMessageByTag(tag)->fileState(), c.after);
    }
}

TEST_F(SendTest, EncryptedUploadsSendTheEncryptedCopyAndAFailedEncryptionNeverSendsThePlainOne)
{
    settings.encryption = true;
    auto list = open(kBob);
    QStringList insertedTags;
    QObject::connect(
        manager, &ModelManager::insertMessageInDB, receiverObject.get(),
        [&](std::shared_ptr<TSQLite_Msg> r) { insertedTags.append(QString::fromStdString(r->tag)); });
    manager->uploadFileWithDBID({outside(QStringLiteral("secret.txt"), "plain")}, false, -1, kBob);
    ASSERT_EQ(uploads.size(), 1u);
    // This local variable hides the fixture's member of the same name, which is why the encryption
    // double is reached through this-> in the rest of the test.
    const QString crypto = ZevUtility::getCryptoFolderPath(kOwner, kBob, QString::fromStdString(kUser));
    EXPECT_EQ(uploads[0].path, crypto + QStringLiteral("/secret.txt"));
    // The double marks its output with "ENC:", so "plain" becoming "ENC:plain" shows that the file
    // named for upload is really the encrypted copy and not the chat's own.
    EXPECT_EQ(MarkingCrypto::read(uploads[0].path), QByteArray("ENC:plain"));
    EXPECT_EQ(this->crypto.keyIds.value(0), QStringLiteral("device-1_42"));
    EXPECT_EQ(this->crypto.recipients.value(0), QList<int>{kBob});

    // The first attempt fails to encrypt: stored and shown, offered for a retry, not uploaded.
    this->crypto.succeed = false;
    uploads.clear();
    const int rows = list->rowCount();
    manager->uploadFileWithDBID({outside(QStringLiteral("other.txt"))}, false, -1, kBob);
    EXPECT_TRUE(uploads.empty());
    ASSERT_EQ(list->rowCount(), rows + 1);
    EXPECT_TRUE(logged("Something wrong is happened during the encryption of the file"));
    // No upload was requested, so uploads holds no tag for this file. The record sent to the
    // database is where the test can learn it.
    auto failed = list->getMessageByTag(insertedTags.back());
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->fileState(), Message::Available);

    // Retries repeat the encryption: refused while it fails, the encrypted copy once it works.
    manager->retryUpload(failed->tag());
    EXPECT_TRUE(uploads.empty());
    EXPECT_EQ(failed->fileState(), Message::Available);
    this->crypto.succeed = true;
    manager->retryUpload(failed->tag());
    ASSERT_EQ(uploads.size(), 1u);
    // Even after a failed attempt the path lies in the folder for encrypted copies. A retry that
    // simply reused the chat's copy would send the plain file.
    EXPECT_EQ(uploads[0].path, crypto + QStringLiteral("/other.txt"));
}

TEST_F(SendTest, DownloadsShowProgressFinishIntoFreeNamesAndReportErrors)
{
    auto list = receivedFile("d-1", "photo.png", 20);
    auto item = list->getMessageByTag(QStringLiteral("d-1"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->fileState(), Message::Missing);
    std::vector<QString> downloaded;
    QObject::connect(manager, &ModelManager::markMessageAsDownloadedInDB, receiverObject.get(),
                     [&](QString aUID, QString) { downloaded.push_back(aUID); });

    manager->downloadFile(QStringLiteral("d-1"));
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0].uid, QStringLiteral("uid-d-1"));
    EXPECT_EQ(downloads[0].sn, 20);
    EXPECT_EQ(item->fileState(), Message::Downloading);
    EXPECT_TRUE(ModelManagerTestAccess::pendingDownloads(*manager).contains("d-1"));

    // The identifier starts without a temporary path, as there is no finished data during progress
    // reports. It is filled in just before the finish, which moves that file into the chat's
    // folder.
    DownloadIdentifier id{QStringLiteral("d-1"), kBob, kOwner, QStringLiteral("photo.png"), 20, QString()};
    manager->onFileTransferDownloadProgressed(id, 55.0);
    EXPECT_DOUBLE_EQ(item->transferProgress(), 55.0);

    id.tempFilePath = tempDownload("png!");
    manager->onFileTransferDownloadFinished(QStringLiteral("uid-d-1"), id);
    settle();
    EXPECT_EQ(MarkingCrypto::read(chatFile(kBob, QStringLiteral("photo.png"))), QByteArray("png!"));
    EXPECT_EQ(item->fileState(), Message::Available);
    EXPECT_DOUBLE_EQ(item->transferProgress(), 100.0);
    EXPECT_FALSE(ModelManagerTestAccess::pendingDownloads(*manager).contains("d-1"));
    EXPECT_EQ(downloaded, std::vector<QString>{QStringLiteral("uid-d-1")});
    EXPECT_EQ(readMessage(kBob, 20)->file_name, "photo.png");

    // Downloading an available file again makes a "(1)" copy and marks nothing.
    manager->downloadFile(QStringLiteral("d-1"));
    // A repeated download of a file that is here is not counted as pending, so a failure or a
    // restart cannot turn an available message into a missing one.
    EXPECT_FALSE(ModelManagerTestAccess::pendingDownloads(*manager).contains("d-1"));
    id.tempFilePath = tempDownload("again");
    manager->onFileTransferDownloadFinished(QStringLiteral("uid-d-1"), id);
    settle();
    EXPECT_EQ(MarkingCrypto::read(chatFile(kBob, QStringLiteral("photo(1).png"))), QByteArray("again"));
    // The row and its database record both move on to the name of the new copy. If just one did,
    // the chat would show a different file after being opened again.
    EXPECT_EQ(item->fileName(), QStringLiteral("photo(1).png"));
    EXPECT_EQ(readMessage(kBob, 20)->file_name, "photo(1).png");

    // An error: Missing, progress 0, no longer pending.
    auto other = receivedFile("d-2", "b.bin", 21);
    manager->downloadFile(QStringLiteral("d-2"));
    manager->onFileTransferDownloadErrorOccurred(
        3, QStringLiteral("timeout"), DownloadIdentifier{"d-2", kBob, kOwner, "b.bin", 21, QString()});
    auto failed = other->getMessageByTag(QStringLiteral("d-2"));
    EXPECT_EQ(failed->fileState(), Message::Missing);
    EXPECT_DOUBLE_EQ(failed->transferProgress(), 0.0);
    EXPECT_FALSE(ModelManagerTestAccess::pendingDownloads(*manager).contains("d-2"));

    manager->downloadFile(QStringLiteral("no-such-tag"));
    // Two requests for d-1 and one for d-2 make three, as downloads is not cleared in this test.
    // The unknown tag must add none.
    EXPECT_EQ(downloads.size(), 3u);
}

TEST_F(SendTest, ADownloadThatCannotBeMovedIntoPlaceEndsMissing)
{
    auto list = receivedFile("d-3", "lost.bin", 22);
    manager->downloadFile(QStringLiteral("d-3"));
    // Nothing was ever written at this temporary path, so the move into the chat's folder fails
    // although the transfer itself reported success. The row must then end like a failed download
    // and not stay at Downloading.
    manager->onFileTransferDownloadFinished(
        QStringLiteral("uid-d-3"),
        DownloadIdentifier{"d-3", kBob, kOwner, "lost.bin", 22, files.filePath("never-written.tmp")});
    auto item = list->getMessageByTag(QStringLiteral("d-3"));
    EXPECT_TRUE(
        logged("ModelManager::onFileTransferDownloadFinished Unable to rename tmp file with a valid name"));
    EXPECT_EQ(item->fileState(), Message::Missing);
    EXPECT_DOUBLE_EQ(item->transferProgress(), 0.0);
    EXPECT_FALSE(ModelManagerTestAccess::pendingDownloads(*manager).contains("d-3"));
}

TEST_F(SendTest, DecryptionReplacesTheDownloadAndAFailureKeepsIt)
{
    settings.encryption = true;
    auto list = receivedFile("d-4", "enc.txt", 23);
    manager->downloadFile(QStringLiteral("d-4"));
    // The data goes from the temporary file to enc.txt, is decrypted from "ENC:hello" to "hello"
    // in the crypto folder, and replaces the download by way of a ".decrypting" file beside it.
    // Neither in-between file may remain.
    manager->onFileTransferDownloadFinished(
        QStringLiteral("uid-d-4"),
        DownloadIdentifier{"d-4", kBob, kOwner, "enc.txt", 23, tempDownload("ENC:hello")});
    settle();
    const QString target = chatFile(kBob, QStringLiteral("enc.txt"));
    EXPECT_EQ(MarkingCrypto::read(target), QByteArray("hello"));
    const QString crypto = ZevUtility::getCryptoFolderPath(kOwner, kBob, QString::fromStdString(kUser));
    EXPECT_FALSE(QFileInfo::exists(crypto + QStringLiteral("/enc.txt")));
    EXPECT_TRUE(QDir(QFileInfo(target).absolutePath()).entryList({"*.decrypting"}, QDir::Files).isEmpty());

    this->crypto.succeed = false;
    manager->downloadFile(QStringLiteral("d-4"));
    manager->onFileTransferDownloadFinished(
        QStringLiteral("uid-d-4"),
        DownloadIdentifier{"d-4", kBob, kOwner, "enc.txt", 23, tempDownload("ENC:x")});
    settle();
    // The name enc.txt is taken by the first download, so the second arrives as enc(1).txt. Its
    // content still has the "ENC:" mark: when decryption fails, the downloaded bytes stay as they
    // came, since they may be the one copy here.
    EXPECT_EQ(MarkingCrypto::read(chatFile(kBob, QStringLiteral("enc(1).txt"))), QByteArray("ENC:x"));
}

TEST_F(SendTest, DecryptedDataThatCannotReplaceTheDownloadLeavesBothFiles)
{
    // Something in the way of the copy beside the download (here a folder of the same name):
    // the decrypted data cannot be put in place.
    settings.encryption = true;
    auto list = receivedFile("d-5", "keep.txt", 24);
    const QString target = chatFile(kBob, QStringLiteral("keep.txt"));
    MarkingCrypto::write(target, "ENC:data");
    auto item = list->getMessageByTag(QStringLiteral("d-5"));
    // No download runs in this test, so the row is given by hand the path and name that a finished
    // one would have set. decryptDownloadedFile is then called directly.
    item->setFilePath(target);
    item->setFileName(QStringLiteral("keep.txt"));
    ASSERT_TRUE(QDir().mkpath(target + QStringLiteral(".decrypting")));

    manager->decryptDownloadedFile(QStringLiteral("d-5"), 24, kBob);
    const QString crypto = ZevUtility::getCryptoFolderPath(kOwner, kBob, QString::fromStdString(kUser));
    // The encrypted download is untouched and the decrypted data stays in the crypto folder, so a
    // failed replacement loses neither of them.
    EXPECT_EQ(MarkingCrypto::read(target), QByteArray("ENC:data"));
    EXPECT_EQ(MarkingCrypto::read(crypto + QStringLiteral("/keep.txt")), QByteArray("data"));
}

TEST_F(SendTest, RevealingShowsTheFileAndRefusesMissingOnes)
{
    QStringList shownUris;
    QList<QUrl> folders;
    bool fileManagerAnswers = false;
    // The first launcher is asked to show the file itself and its return value says whether that
    // worked. The second opens the enclosing folder and serves as the fallback when the first
    // answers false.
    FileRevealer::setLaunchers(
        [&](const QStringList& aUris) {
            shownUris += aUris;
            return fileManagerAnswers;
        },
        [&](const QUrl& aFolder) {
            folders.append(aFolder);
            return true;
        });
    auto list = receivedFile("r-1", "seen.txt", 25);
    const QString path = chatFile(kBob, QStringLiteral("seen.txt"));
    MarkingCrypto::write(path, "x");
    list->getMessageByTag(QStringLiteral("r-1"))->setFilePath(path);

    manager->revealMessageFileInFolder(QStringLiteral("r-1"));
    EXPECT_EQ(shownUris, QStringList{QUrl::fromLocalFile(path).toString()});
    EXPECT_EQ(folders, QList<QUrl>{QUrl::fromLocalFile(QFileInfo(path).absolutePath())});

    fileManagerAnswers = true;
    manager->revealMessageFileInFolder(QStringLiteral("r-1"));
    // The first launcher has been asked twice by now, but the folder count stays at 1, because a
    // file manager that answers makes the fallback unnecessary.
    EXPECT_EQ(shownUris.size(), 2);
    EXPECT_EQ(folders.size(), 1);

    QFile::remove(path);
    manager->revealMessageFileInFolder(QStringLiteral("r-1"));
    EXPECT_TRUE(logged("ModelManager::revealMessageFileInFolder The file is missing!"));
    EXPECT_EQ(shownUris.size(), 2);
    // The launchers refer to variables of this test and are set through a static call, so they
    // would outlive them. They are replaced with empty ones before those variables go.
    FileRevealer::setLaunchers({}, {});
}

namespace {

// Records what would reach the desktop's handler of local files.
class OpenedUrls : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    // Has to be a slot taking a const QUrl&, because QDesktopServices finds the handler's method
    // by its name at run time. That also needs the class's moc output, included at the end.
    void open(const QUrl& aUrl) { urls.append(aUrl); }
};

} // namespace

// A received file is opened with the desktop's handler only when it would not run: a program, a
// script or a desktop entry, whatever its name, is shown in its folder instead.
TEST_F(SendTest, OpeningAFileShowsRunnableContentInItsFolderInsteadOfRunningIt)
{
    QStringList shownUris;
    FileRevealer::setLaunchers(
        [&](const QStringList& aUris) {
            shownUris += aUris;
            return true;
        },
        [](const QUrl&) { return true; });
    OpenedUrls opened;
    // From here on, opening a "file" URL calls this object in place of the desktop's program, so
    // nothing is launched and a file that is opened leaves its URL behind.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");

    // The running test program serves as a sample of a real executable for this platform. Its
    // first 65536 bytes are enough to recognise it by and keep the copy small.
    QFile program(QCoreApplication::applicationFilePath());
    ASSERT_TRUE(program.open(QIODevice::ReadOnly));
    const QByteArray programBytes = program.read(1 << 16);
    struct Case
    {
        const char* name;
        QByteArray content;
        bool runs;
    };
    // The first three have harmless names and are given away by their content; the scripts without
    // a "#!" line are given away by their names. setup.sh and notes.md hold the same bytes and
    // differ only in name, yet the first must be shown in its folder and the second opened.
    const Case cases[] = {
        {"notes.jpg", QByteArrayLiteral("#!/bin/sh\necho hi\n"), true},
        {"holiday.png", programBytes, true},
        {"readme.txt", QByteArrayLiteral("[Desktop Entry]\nType=Application\nExec=sh -c true\n"), true},
        {"letter.txt", QByteArrayLiteral("Dear Bob,\nsee you soon.\n"), false},
        {"picture.png", QByteArray::fromHex("89504e470d0a1a0a0000000d49484452"), false},
        // Named as what the desktop runs, without a "#!" line.
        {"tool.jar", QByteArray::fromHex("504b0304140000000800") + QByteArray(64, 'x'), true},
        {"tool.py", QByteArrayLiteral("print('hi')\n"), true},
        {"setup.sh", QByteArrayLiteral("echo hi\n"), true},
        {"notes.md", QByteArrayLiteral("echo hi\n"), false},
    };
    for (const Case& c : cases) {
        const QString path = chatFile(kBob, QString::fromUtf8(c.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.content);
        file.close();
        // Both records are emptied for each file, as each case checks that one way was taken and
        // also that the other was not.
        shownUris.clear();
        opened.urls.clear();
        manager->openFile(path);
        if (c.runs) {
            EXPECT_EQ(shownUris, QStringList{QUrl::fromLocalFile(path).toString()}) << c.name;
            EXPECT_TRUE(opened.urls.isEmpty()) << c.name;
        } else {
            EXPECT_TRUE(shownUris.isEmpty()) << c.name;
            EXPECT_EQ(opened.urls, QList<QUrl>{QUrl::fromLocalFile(path)}) << c.name;
        }
        QFile::remove(path);
    }
    // The handler is a local object, and QDesktopServices keeps just a pointer to it, so it has to
    // be unregistered before the test returns.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    FileRevealer::setLaunchers({}, {});
}

namespace {

// The file transfer on its own thread: takes the requests by queued signals and, on command,
// reports a finish or an error back, as the transfer service does.
class FakeFileTransfer : public QObject
{
    Q_OBJECT

public:
    QStringList uploadedPaths;

public slots:
    // The parameters match the manager's uploadRequested signal, so the two connect directly.
    // Through the queued connection this runs on the transfer's thread, with its own copies of the
    // arguments.
    void uploadRequested(int aSrcID, int aDstID, QString aTag, QString aFilePath, QVariant)
    {
        uploadedPaths.append(aFilePath);
        const UploadIdentifier id{aTag, aSrcID, aDstID};
        // The start is reported before the result, and queued signals from one thread to one
        // receiver keep their order, so the manager sees a start followed by exactly one finish or
        // error.
        emit uploadStarted(id);
        // exchange reads the flag and clears it in one step, so one setting fails one upload and
        // the retry that follows succeeds without the test having to reset it.
        if (failNext.exchange(false))
            emit uploadErrorOccurred(5, QStringLiteral("refused"), id);
        else
            emit uploadFinished(QStringLiteral("uid-") + aTag, id);
    }

signals:
    void uploadStarted(UploadIdentifier aIdentifier);
    void uploadFinished(QString aFileUID, UploadIdentifier aIdentifier);
    void uploadErrorOccurred(int aCode, QString aText, UploadIdentifier aIdentifier);

public:
    // Atomic because the test sets it on its own thread while the slot reads and clears it on the
    // transfer's.
    std::atomic<bool> failNext{false};
};

} // namespace

TEST_F(SendTest, AnUploadThroughATransferOnItsOwnThreadIsSentOnlyAfterItFinished)
{
    QThread transferThread;
    // Created without a parent, because moveToThread does not move an object that has one.
    // Deleting it is left to the connection to the thread's finished signal below.
    auto* transfer = new FakeFileTransfer;
    transfer->moveToThread(&transferThread);
    QObject::connect(&transferThread, &QThread::finished, transfer, &QObject::deleteLater);
    // The default connection type compares threads when the signal is emitted. With the transfer
    // moved to its own thread, calls are queued in both directions and the manager's slots run on
    // the manager's thread.
    QObject::connect(manager, &ModelManager::uploadRequested, transfer, &FakeFileTransfer::uploadRequested);
    QObject::connect(transfer, &FakeFileTransfer::uploadStarted, manager,
                     &ModelManager::onFileTransferUploadStarted);
    QObject::connect(transfer, &FakeFileTransfer::uploadFinished, manager,
                     &ModelManager::onFileTransferUploadFinished);
    QObject::connect(transfer, &FakeFileTransfer::uploadErrorOccurred, manager,
                     &ModelManager::onFileTransferUploadErrorOccurred);
    transferThread.start();

    auto list = open(kBob);
    // Set before the upload is requested, since the transfer may handle the request as soon as it
    // is queued.
    transfer->failNext = true;
    manager->uploadFileWithDBID({outside(QStringLiteral("thread.txt"))}, false, -1, kBob);
    ASSERT_EQ(uploads.size(), 1u);
    const QString tag = uploads[0].tag;
    ASSERT_TRUE(waitFor([&] { return list->getMessageByTag(tag)->fileState() == Message::Available; }));
    EXPECT_TRUE(sent.empty());

    manager->retryUpload(tag);
    ASSERT_TRUE(waitFor([&] { return !sent.empty(); }));
    // This id is made up by the transfer when it finishes, so finding it in the sent record proves
    // that the message waited for the finish and took its result over.
    EXPECT_EQ(sent[0]->file_uid, "uid-" + tag.toStdString());
    EXPECT_EQ(list->getMessageByTag(tag)->fileUID(), QStringLiteral("uid-") + tag);

    // The thread must have ended before its QThread object goes out of scope, because Qt aborts
    // the program when a running one is destroyed. quit() merely asks the event loop to end, so
    // wait() is needed as well.
    transferThread.quit();
    transferThread.wait();
}

#include "ModelManagerSendTest.moc"
