// The sounds the notification settings offer, and the outgoing call's ring-back, as the plug-in's
// resources hold them: each one opens and plays to its end on a real player, into the null sink of
// a PulseAudio daemon of the case's own (one process per case: Qt Multimedia meets the sound
// server once per process).
#include "MediaTestSupport.h"

#include <QAudioOutput>
#include <QFile>
#include <QMediaPlayer>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A bound, not a pace: a short tone plays in well under a second on an idle machine.
constexpr int kWaitMs = 30000;

class SoundEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        media = std::make_unique<mediatest::MediaEnvironment>(mediatest::Audio::NullSinkSineSource);
        ASSERT_TRUE(media->ready()) << media->error().toStdString();
    }
    void TearDown() override { media.reset(); }
    std::unique_ptr<mediatest::MediaEnvironment> media;
};

SoundEnvironment* const environment =
    static_cast<SoundEnvironment*>(::testing::AddGlobalTestEnvironment(new SoundEnvironment));

class ViewSounds : public ::testing::TestWithParam<const char*>
{
};

TEST_P(ViewSounds, OpensAndPlaysToItsEnd)
{
    const QString path = QStringLiteral(":/sounds/") + QString::fromLatin1(GetParam());
    ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
    QMediaPlayer player;
    QAudioOutput output;
    player.setAudioOutput(&output);
    player.setSource(QUrl(QStringLiteral("qrc") + path));
    ASSERT_TRUE(mediatest::waitFor(
        [&] {
            return player.mediaStatus() == QMediaPlayer::LoadedMedia ||
                   player.mediaStatus() == QMediaPlayer::InvalidMedia;
        },
        kWaitMs));
    ASSERT_EQ(player.mediaStatus(), QMediaPlayer::LoadedMedia) << player.errorString().toStdString();
    // Short tones: a preview is over well before the next entry is highlighted.
    EXPECT_GT(player.duration(), 100);
    EXPECT_LT(player.duration(), 3500);
    player.play();
    EXPECT_TRUE(mediatest::waitFor([&] { return player.mediaStatus() == QMediaPlayer::EndOfMedia; }, kWaitMs))
        << "status " << int(player.mediaStatus()) << " " << player.errorString().toStdString();
    EXPECT_EQ(player.error(), QMediaPlayer::NoError);
}

INSTANTIATE_TEST_SUITE_P(CallSounds, ViewSounds,
                         ::testing::Values("Blow.wav", "call.wav", "Glass.wav", "Ping.wav", "Pop.wav",
                                           "Purr.wav", "Submarine.wav"));
INSTANTIATE_TEST_SUITE_P(MessageSounds, ViewSounds,
                         ::testing::Values("Basso.wav", "Bottle.wav", "Frog.wav", "Funk.wav", "Hero.wav",
                                           "Morse.wav", "Sosumi.wav", "Tink.wav"));
INSTANTIATE_TEST_SUITE_P(OutgoingCall, ViewSounds, ::testing::Values("phone.waiting.wav"));

} // namespace
