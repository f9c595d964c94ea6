// Voice messages through the state manager with the real recorder on a PulseAudio sine source
// (the media tests' audio world, made before the state manager and its recorder), the real model
// manager over a real database, real chat folders and the transfer service fake.
#include "MediaTestSupport.h"
#include "state_attachments_support.h"

#include "host/TlApplication.h"
#include "models/ZevUtility.h"
#include "storage/TSQLite_Record.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace attachtest;

namespace {

// A bound, not a pace: a recording, its upload and its announcement take a few seconds on an idle
// machine and several times that on one whose every core is busy.
constexpr int kWaitMs = 60000;

class VoiceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        media = std::make_unique<mediatest::MediaEnvironment>(
            mediatest::Audio::NullSinkSineSource,
            [](int& aArgc, char** aArgv) { return std::make_unique<Tl::Application>(aArgc, aArgv); });
        ASSERT_TRUE(media->ready()) << media->error().toStdString();
        world.start(media->folder());
    }
    void TearDown() override
    {
        world.stop();
        media.reset();
    }
    std::unique_ptr<mediatest::MediaEnvironment> media;
    World world;
};

VoiceEnvironment* const environment =
    static_cast<VoiceEnvironment*>(::testing::AddGlobalTestEnvironment(new VoiceEnvironment));

StateManagerKeld& state()
{
    return *environment->world.state;
}
ModelManager* models()
{
    return environment->world.models;
}

QStringList recordings(int aChat)
{
    const QString folder = ZevUtility::getChatFolderPath(kOwner, aChat, kOwnerLogin, false);
    return QDir(folder).entryList({QStringLiteral("Audio_*.wav")}, QDir::Files, QDir::Name);
}

} // namespace

TEST(StateManagerKeldVoice, ARecordingIsMadeInTheChatFolderAndUploadedFromThereAsAnAnswer)
{
    FakeFileTransfer* transfer = environment->world.makeTransfer();
    ASSERT_NE(transfer, nullptr);
    AudioRecorder* recorder = StateManagerKeldTestAccess::recorder(state());
    ASSERT_NE(recorder, nullptr);
    ASSERT_EQ(recorder->state(), 0) << "no input device";
    QSignalSpy ticks(&state(), &StateManagerKeld::timerChanged);
    QSignalSpy requested(models(), &ModelManager::uploadRequested);
    QSignalSpy announced(models(), &ModelManager::sendMessage);

    ASSERT_TRUE(state().startRecording(kPeer));
    ASSERT_TRUE(waitUntil([&] { return ticks.size() >= 2; }, kWaitMs));
    // The recorder's ticks reach the view unchanged.
    EXPECT_EQ(ticks.at(0).at(0).toInt(), 1);
    EXPECT_EQ(ticks.at(1).at(0).toInt(), 2);
    state().sendAudioRecordered(kPeer, 77);
    ASSERT_TRUE(waitUntil([&] { return !requested.isEmpty(); }, kWaitMs));

    // Sent from where the recorder wrote it: the one recording in the chat's folder, not a copy.
    const QStringList files = recordings(kPeer);
    ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
    const QString recording =
        ZevUtility::getChatFolderPath(kOwner, kPeer, kOwnerLogin, false) + QLatin1Char('/') + files.first();
    EXPECT_EQ(QFileInfo(requested.at(0).at(3).toString()).absoluteFilePath(),
              QFileInfo(recording).absoluteFilePath());
    EXPECT_EQ(requested.at(0).at(1).toInt(), kPeer);

    ASSERT_TRUE(waitUntil([&] { return !announced.isEmpty(); }, kWaitMs));
    const auto record = announced.at(0).at(0).value<std::shared_ptr<TSQLite_Msg>>();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->parent_sn, 77);
    EXPECT_EQ(QString::fromStdString(record->file_name), files.first());
    const auto bytes = transfer->uploaded(QString::fromStdString(record->file_uid));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), QFileInfo(recording).size());
    EXPECT_GT(bytes->size(), 44) << "a WAV header without samples";
    delete transfer;
}

TEST(StateManagerKeldVoice, AStopForAnotherChatSendsNothingAndADiscardedRecordingIsRemoved)
{
    FakeFileTransfer* transfer = environment->world.makeTransfer();
    ASSERT_NE(transfer, nullptr);
    AudioRecorder* recorder = StateManagerKeldTestAccess::recorder(state());
    ASSERT_EQ(recorder->state(), 0) << "no input device";
    QSignalSpy ticks(&state(), &StateManagerKeld::timerChanged);
    QSignalSpy delivered(recorder, &AudioRecorder::recorderStopped);
    QSignalSpy requested(models(), &ModelManager::uploadRequested);

    // Recording for chat 42, stopped from chat 900: the recorder stops, nothing is delivered.
    ASSERT_TRUE(state().startRecording(kPeer));
    ASSERT_TRUE(waitUntil([&] { return ticks.size() >= 1; }, kWaitMs));
    state().sendAudioRecordered(kGroup, 5);
    EXPECT_EQ(recorder->state(), 1);
    const int ticksAtStop = ticks.size();

    // A second recording, discarded: its file goes, nothing is delivered or uploaded.
    ASSERT_TRUE(state().startRecording(kPeer));
    ASSERT_TRUE(waitUntil([&] { return ticks.size() >= ticksAtStop + 1; }, kWaitMs));
    const QString discarded = recorder->filePath();
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(discarded); }, kWaitMs));
    LogCapture log;
    state().deleteAudioRecordered();
    EXPECT_EQ(log.count("debug Delete audio recordered"), 1) << log.all();
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(discarded); }, kWaitMs));
    EXPECT_FALSE(recordings(kPeer).contains(QFileInfo(discarded).fileName()));

    // The first recording stays where it was, unsent. A capture chain the recorder replaced on
    // the way (a busy machine's late input) takes its empty file with it once it has stopped.
    EXPECT_TRUE(waitUntil([&] { return recordings(kPeer).size() == 1; }, kWaitMs))
        << recordings(kPeer).join(' ').toStdString();
    EXPECT_TRUE(delivered.isEmpty());
    EXPECT_TRUE(requested.isEmpty());
    EXPECT_TRUE(transfer->requests().empty());
    delete transfer;
}

TEST(StateManagerKeldVoice, WithoutAChatNothingIsRecordedOrSent)
{
    AudioRecorder* recorder = StateManagerKeldTestAccess::recorder(state());
    QSignalSpy requested(models(), &ModelManager::uploadRequested);
    LogCapture log;
    EXPECT_FALSE(state().startRecording());
    state().sendAudioRecordered();
    // A delivery without a chat, as a recorder could report it.
    emit recorder->recorderStopped(QStringLiteral("/nowhere/Audio_x.wav"), -1, -1);
    EXPECT_EQ(recorder->state(), 0);
    EXPECT_EQ(log.count("error StateManagerKeld::startRecording - No DBID provided, cannot start recording"),
              1)
        << log.all();
    EXPECT_EQ(log.count("error StateManagerKeld::sendAudioRecordered - No DBID provided, cannot send audio"),
              1);
    EXPECT_EQ(log.count("error StateManagerKeld::sendAudioFile - No DBID provided, cannot send audio file"),
              1);
    EXPECT_TRUE(requested.isEmpty());
}

// The next voice message is started while the first one is still being finished for sending:
// both are sent, each from its own file and as the answer it was recorded for.
TEST(StateManagerKeldVoice, ASecondMessageStartedWhileTheFirstIsFinishedIsSentToo)
{
    FakeFileTransfer* transfer = environment->world.makeTransfer();
    ASSERT_NE(transfer, nullptr);
    AudioRecorder* recorder = StateManagerKeldTestAccess::recorder(state());
    ASSERT_EQ(recorder->state(), 0) << "no input device";
    QSignalSpy ticks(&state(), &StateManagerKeld::timerChanged);
    QSignalSpy announced(models(), &ModelManager::sendMessage);

    ASSERT_TRUE(state().startRecording(kPeer));
    ASSERT_TRUE(waitUntil([&] { return ticks.size() >= 1; }, kWaitMs));
    state().sendAudioRecordered(kPeer, 1);
    ASSERT_TRUE(state().startRecording(kPeer));
    const int ticksAtSecond = ticks.size();
    ASSERT_TRUE(waitUntil([&] { return ticks.size() >= ticksAtSecond + 1; }, kWaitMs));
    state().sendAudioRecordered(kPeer, 2);

    ASSERT_TRUE(waitUntil([&] { return announced.size() >= 2; }, kWaitMs));
    const auto first = announced.at(0).at(0).value<std::shared_ptr<TSQLite_Msg>>();
    const auto second = announced.at(1).at(0).value<std::shared_ptr<TSQLite_Msg>>();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->parent_sn, 1);
    EXPECT_EQ(second->parent_sn, 2);
    EXPECT_NE(first->file_name, second->file_name);
    EXPECT_EQ(recordings(kPeer).size(), 2);
    for (const auto& record : {first, second}) {
        const auto bytes = transfer->uploaded(QString::fromStdString(record->file_uid));
        ASSERT_TRUE(bytes);
        EXPECT_GT(bytes->size(), 44) << record->file_name;
    }
    delete transfer;
}

// One recorder serves every view: a start from another view while a recording runs is refused,
// and the running recording goes on into its own file and is sent for its own chat.
TEST(StateManagerKeldVoice, AStartWhileOneRunsIsRefusedAndTheRunningOneIsStillSent)
{
    FakeFileTransfer* transfer = environment->world.makeTransfer();
    ASSERT_NE(transfer, nullptr);
    AudioRecorder* recorder = StateManagerKeldTestAccess::recorder(state());
    ASSERT_EQ(recorder->state(), 0) << "no input device";
    QSignalSpy ticks(&state(), &StateManagerKeld::timerChanged);
    QSignalSpy announced(models(), &ModelManager::sendMessage);

    ASSERT_TRUE(state().startRecording(kPeer));
    ASSERT_TRUE(waitUntil([&] { return ticks.size() >= 1; }, kWaitMs));
    const QString running = recorder->filePath();
    {
        LogCapture log;
        for (const int chat : {kGroup, kPeer})
            EXPECT_FALSE(state().startRecording(chat)) << chat;
        EXPECT_EQ(log.count("warning StateManagerKeld::startRecording - A recording is running, chat " +
                            std::to_string(kGroup) + " cannot start one"),
                  1)
            << log.all();
    }
    EXPECT_EQ(recorder->state(), 2);
    EXPECT_EQ(recorder->filePath(), running);
    // The count goes on from where it was.
    const int ticksAtRefusal = ticks.size();
    ASSERT_TRUE(waitUntil([&] { return ticks.size() >= ticksAtRefusal + 1; }, kWaitMs));
    EXPECT_EQ(ticks.last().at(0).toInt(), ticks.size());

    // What the recorder and the upload said on the way is printed if the announcement never comes.
    LogCapture sendLog;
    state().sendAudioRecordered(kPeer, 4);
    ASSERT_TRUE(waitUntil([&] { return !announced.isEmpty(); }, kWaitMs))
        << "recorder state " << recorder->state() << "\n"
        << sendLog.all();
    const auto record = announced.at(0).at(0).value<std::shared_ptr<TSQLite_Msg>>();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->parent_sn, 4);
    EXPECT_EQ(QString::fromStdString(record->file_name), QFileInfo(running).fileName());
    const auto bytes = transfer->uploaded(QString::fromStdString(record->file_uid));
    ASSERT_TRUE(bytes);
    EXPECT_GT(bytes->size(), 44) << "a WAV header without samples";
    EXPECT_TRUE(recordings(kGroup).isEmpty());
    delete transfer;
}
