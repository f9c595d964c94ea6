// The voice-message player on a real GStreamer pipeline into a PulseAudio null sink: switching
// between messages, resuming, start positions, the end of a message, chats and unknown tags.
#include "MediaTestSupport.h"

#include "models/AudioPlaybackController.h"
#include "models/AudioUtility.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

using mediatest::Audio;
using mediatest::MediaEnvironment;
using mediatest::waitFor;

namespace {

// An upper bound, not a delay: a wait ends as soon as its condition holds, so a generous value
// costs time only when a test is failing.
constexpr int kWaitMs = 10000;

class AudioPlaybackControllerTest : public ::testing::Test
{
protected:
    // An ASSERT that fails here is fatal, and GoogleTest then skips the test body, so the tests
    // can use mController and the three files without checking them again.
    void SetUp() override
    {
        ASSERT_TRUE(mEnv.ready()) << mEnv.error().toStdString();
        mLong = mEnv.folder() + "/long.wav";
        mOther = mEnv.folder() + "/other.wav";
        mShort = mEnv.folder() + "/short.wav";
        ASSERT_TRUE(mediatest::makeWav(mLong, 6.0));
        ASSERT_TRUE(mediatest::makeWav(mOther, 6.0));
        ASSERT_TRUE(mediatest::makeWav(mShort, 0.6));
        mController = std::make_unique<AudioPlaybackController>();
    }

    // Waits until aTag plays and has reached at least aMs.
    bool playingPast(const QString& aTag, int aMs)
    {
        // Both conditions are needed: a message that is paused or was sought before loading also
        // reports a position, so the position alone could pass with nothing playing.
        return waitFor([&] { return mController->isPlaying(aTag) && mController->position(aTag) >= aMs; },
                       kWaitMs);
    }

    // Where aTag stands a moment after it began to play: a start position that was not applied
    // shows as a position near the time played since.
    int settledPosition(const QString& aTag)
    {
        // If the message never plays, the result is -1, which fails the lower bound the tests put
        // on it.
        if (!waitFor([&] { return mController->isPlaying(aTag) && mController->position(aTag) > 0; },
                     kWaitMs))
            return -1;
        // The predicate is never true, so this is a plain pause of 300 ms and its result is
        // ignored. A message that wrongly began at 0 would then stand near 300, well below the
        // starts of 1000 and 3000 the tests ask for.
        waitFor([] { return false; }, 300);
        return mController->position(aTag);
    }

    // Declared before mController, so it is destroyed after it: the controller goes while its
    // sound server is still there.
    MediaEnvironment mEnv{Audio::NullSinkSineSource};
    QString mLong;
    QString mOther;
    QString mShort;
    std::unique_ptr<AudioPlaybackController> mController;
};

// Searches all recorded calls instead of the last one, because a switch between messages reports
// changes for both tags. The signal's arguments are chat, tag and playing, in that order.
bool hasPlayingChanged(const QSignalSpy& aSpy, int aChat, const QString& aTag, bool aPlaying)
{
    for (const QList<QVariant>& call : aSpy) {
        if (call.at(0).toInt() == aChat && call.at(1).toString() == aTag && call.at(2).toBool() == aPlaying)
            return true;
    }
    return false;
}

} // namespace

TEST_F(AudioPlaybackControllerTest, PlayingAnotherMessageSavesTheFirstAndResumesItLater)
{
    // A spy records only what is emitted after it is made, so both are set up before the first
    // play.
    QSignalSpy playing(mController.get(), &AudioPlaybackController::playingChanged);
    QSignalSpy durations(mController.get(), &AudioPlaybackController::durationChanged);
    ASSERT_TRUE(mController->play(7, "A", mLong, 0));
    ASSERT_TRUE(playingPast("A", 800));
    EXPECT_TRUE(hasPlayingChanged(playing, 7, "A", true));
    ASSERT_FALSE(durations.isEmpty());
    // Durations are in milliseconds: the 6.0 s file must report between 5900 and 6100.
    EXPECT_NEAR(durations.last().at(2).toInt(), 6000, 100);

    // Cleared so that the false looked for next can only come from the switch to B.
    playing.clear();
    ASSERT_TRUE(mController->play(7, "B", mOther, 0));
    // Checked without a wait: play() must have reported the end of A's playback by the time it
    // returns.
    EXPECT_TRUE(hasPlayingChanged(playing, 7, "A", false));
    EXPECT_FALSE(mController->isPlaying("A"));
    const int savedA = mController->position("A");
    EXPECT_GE(savedA, 800);
    ASSERT_TRUE(playingPast("B", 200));
    // A's duration stays known while B is the loaded message.
    EXPECT_EQ(mController->duration("A"), durations.first().at(2).toInt());

    // A again with start 0: resumes at its saved position, not from the beginning.
    ASSERT_TRUE(mController->play(7, "A", mLong, 0));
    EXPECT_GE(settledPosition("A"), savedA);
}

TEST_F(AudioPlaybackControllerTest, PauseAndResumeOfTheSameMessage)
{
    ASSERT_TRUE(mController->play(7, "A", mLong, 0));
    ASSERT_TRUE(playingPast("A", 700));
    ASSERT_TRUE(mController->pause("A"));
    // The position is read only once the pause has taken effect; read earlier, it could still be
    // moving.
    ASSERT_TRUE(waitFor([&] { return !mController->isPlaying("A"); }, kWaitMs));
    const int paused = mController->position("A");
    ASSERT_TRUE(mController->play(7, "A", mLong, 0));
    const int resumed = settledPosition("A");
    EXPECT_GE(resumed, paused);
    // Together the bounds exclude a restart and a jump ahead: paused at 700, the message must
    // stand between 700 and 3199.
    EXPECT_LT(resumed, paused + 2500);
}

TEST_F(AudioPlaybackControllerTest, AStartArgumentWinsOverTheSavedPosition)
{
    // Nothing is loaded yet, so this only stores 4000 for the tag. With the start of 1000 applied,
    // the position settles near 1300; the limit of 3000 rules out the stored one.
    ASSERT_TRUE(mController->seek("A", 4000));
    ASSERT_TRUE(mController->play(7, "A", mLong, 1000));
    const int position = settledPosition("A");
    EXPECT_GE(position, 1000);
    EXPECT_LT(position, 3000);
}

TEST_F(AudioPlaybackControllerTest, ASeekBeforeLoadingIsWhereTheFirstPlayBegins)
{
    ASSERT_TRUE(mController->seek("A", 3000));
    EXPECT_EQ(mController->position("A"), 3000);
    ASSERT_TRUE(mController->play(7, "A", mLong, 0));
    EXPECT_GE(settledPosition("A"), 3000);
}

TEST_F(AudioPlaybackControllerTest, ASeekOfThePlayingMessageMovesThePlayer)
{
    QSignalSpy positions(mController.get(), &AudioPlaybackController::positionChanged);
    ASSERT_TRUE(mController->play(7, "A", mLong, 0));
    ASSERT_TRUE(playingPast("A", 200));
    ASSERT_TRUE(mController->seek("A", 4000));
    ASSERT_TRUE(waitFor([&] { return mController->position("A") >= 4000; }, kWaitMs));
    EXPECT_LT(mController->position("A"), 5500);
    ASSERT_FALSE(positions.isEmpty());
    EXPECT_EQ(positions.last().at(0).toInt(), 7);
    EXPECT_EQ(positions.last().at(1).toString(), "A");
}

TEST_F(AudioPlaybackControllerTest, AfterTheEndTheNextPlayStartsFromTheBeginning)
{
    QSignalSpy finished(mController.get(), &AudioPlaybackController::finished);
    QSignalSpy playing(mController.get(), &AudioPlaybackController::playingChanged);
    ASSERT_TRUE(mController->play(3, "S", mShort, 0));
    ASSERT_TRUE(waitFor([&] { return !finished.isEmpty(); }, kWaitMs));
    EXPECT_EQ(finished.first().at(0).toInt(), 3);
    EXPECT_EQ(finished.first().at(1).toString(), "S");
    EXPECT_TRUE(hasPlayingChanged(playing, 3, "S", false));

    mController->stop();
    // The first play left a true for S in the spy; without this the wait below would end at once
    // on that old call.
    playing.clear();
    ASSERT_TRUE(mController->play(3, "S", mShort, 0));
    ASSERT_TRUE(waitFor([&] { return hasPlayingChanged(playing, 3, "S", true); }, kWaitMs));
    // The file lasts 600 ms, so a play resumed at the old end would stand near 600, above this
    // limit.
    EXPECT_LT(mController->position("S"), 400);
}

TEST_F(AudioPlaybackControllerTest, PauseChatOfAnotherChatLeavesPlaybackRunning)
{
    ASSERT_TRUE(mController->play(7, "A", mLong, 0));
    ASSERT_TRUE(playingPast("A", 100));
    // The result tells whether something was paused: false for a chat that is not playing, true
    // for chat 7 below.
    EXPECT_FALSE(mController->pauseChat(8));
    EXPECT_TRUE(mController->isPlaying("A"));
    EXPECT_TRUE(mController->pauseChat(7));
    EXPECT_TRUE(waitFor([&] { return !mController->isPlaying("A"); }, kWaitMs));
}

TEST_F(AudioPlaybackControllerTest, UnknownTagsAndEmptyRequestsChangeNothing)
{
    EXPECT_EQ(mController->duration("never"), -1);
    EXPECT_EQ(mController->position("never"), -1);
    EXPECT_EQ(mController->duration(""), -1);
    EXPECT_FALSE(mController->isPlaying("never"));
    EXPECT_FALSE(mController->pause("never"));
    EXPECT_FALSE(mController->pause(""));
    EXPECT_FALSE(mController->pauseChat(7));
    EXPECT_FALSE(mController->play(7, "", mLong, 0));
    EXPECT_FALSE(mController->play(7, "A", "", 0));
    EXPECT_FALSE(mController->seek("A", -1));
    EXPECT_FALSE(mController->seek("", 10));
    // The refused plays and the refused seek to -1 left no stored position behind for A.
    EXPECT_EQ(mController->position("A"), -1);
}

// A bare file name is a file of the working folder; read as user input it would become the web
// address http://voice.wav and never play.
TEST_F(AudioPlaybackControllerTest, ABareFileNameIsALocalFile)
{
    // The relative name is resolved against the process's current folder, so this has to come
    // before play().
    ASSERT_TRUE(QDir::setCurrent(mEnv.folder()));
    ASSERT_TRUE(mediatest::makeWav(mEnv.folder() + "/voice.wav", 3.0));
    ASSERT_TRUE(mController->play(7, "V", "voice.wav", 0));
    ASSERT_TRUE(playingPast("V", 200));
    EXPECT_NEAR(mController->duration("V"), 3000, 100);
}

// Worked example for the last check: after a bar of 0.5 comes 0.45 (towards 0) or 0.55 (towards
// 1). Both lie within 0.1 of 0.9 * 0.5 = 0.45, and the extra 1e-5 absorbs float rounding.
TEST(AudioUtilityTest, TheWaveformHasTheAskedBarsInZeroToOne)
{
    // The file does not exist, and the full number of bars is still expected.
    const QList<float> bars = AudioUtility::generateWaveform("/no/such/file.wav", 40);
    ASSERT_EQ(bars.size(), 40);
    for (float bar : bars) {
        EXPECT_GE(bar, 0.0F);
        EXPECT_LE(bar, 1.0F);
    }
    // A count of zero or less gives an empty list.
    EXPECT_TRUE(AudioUtility::generateWaveform("x.wav", 0).isEmpty());
    EXPECT_TRUE(AudioUtility::generateWaveform("x.wav", -3).isEmpty());
    // Each bar moves a tenth of the way to 0 or 1.
    for (int i = 1; i < bars.size(); ++i)
        EXPECT_NEAR(bars[i], 0.9F * bars[i - 1], 0.1F + 1e-5F);
}

TEST(AudioUtilityTest, TheOutputIsTheSoundServersDefaultSink)
{
    MediaEnvironment env(Audio::NullSinkSineSource);
    ASSERT_TRUE(env.ready()) << env.error().toStdString();
    const QAudioDevice device = AudioUtility::getOutputAudioDevice();
    // Fatal, since the id of a null device would say nothing about the sink.
    ASSERT_FALSE(device.isNull());
    EXPECT_TRUE(device.id().contains("testsink")) << device.id().toStdString();
}

TEST(AudioUtilityTest, NoSoundServerGivesANullOutput)
{
    MediaEnvironment env(Audio::None);
    // ready() is also true without a sound server, so a null output below is the answer to its
    // absence and not to a failed setup.
    ASSERT_TRUE(env.ready()) << env.error().toStdString();
    EXPECT_TRUE(AudioUtility::getOutputAudioDevice().isNull());
}
