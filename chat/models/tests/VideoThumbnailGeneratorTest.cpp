// Video thumbnails from real H.264/MP4 and VP8/WebM files decoded by GStreamer: the size of the
// picture, one generation per path, the answer from an existing file, and failures that end in
// time and let a later request try again.
#include "MediaTestSupport.h"

#include "models/VideoThumbnailGenerator.h"
#include "models/ZevUtility.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <optional>

using mediatest::Audio;
using mediatest::MediaEnvironment;
using mediatest::waitFor;

namespace {

struct Answer
{
    bool ok = false;
    QString path;
};

class VideoThumbnailGeneratorTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(mEnv.ready()) << mEnv.error().toStdString(); }

    // Starts a generation whose answer lands in aAnswer.
    void generate(const QString& aVideo, const QString& aThumb, std::optional<Answer>& aAnswer)
    {
        VideoThumbnailGenerator::generate(&mParent, aVideo, aThumb, [&aAnswer](bool aOk, QString aPath) {
            aAnswer = Answer{aOk, aPath};
        });
    }

    MediaEnvironment mEnv{Audio::None};
    QObject mParent;
};

struct SizeCase
{
    const char* file;
    int width;
    int height;
    int thumbWidth;
    int thumbHeight;
};

void PrintTo(const SizeCase& aCase, std::ostream* aOut)
{
    *aOut << aCase.file;
}

class ThumbnailSizeTest : public VideoThumbnailGeneratorTest, public ::testing::WithParamInterface<SizeCase>
{
};

} // namespace

TEST_P(ThumbnailSizeTest, TheFirstFrameIsScaledToFitTheBox)
{
    const SizeCase& c = GetParam();
    const QString video = mEnv.folder() + "/" + c.file;
    ASSERT_TRUE(mediatest::makeVideo(video, c.width, c.height, 1.0));
    const QString thumb = mEnv.folder() + "/thumbs/deeper/thumb_" + c.file + ".jpg";

    std::optional<Answer> answer;
    generate(video, thumb, answer);
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }, 15000));
    EXPECT_TRUE(answer->ok);
    EXPECT_EQ(answer->path, thumb);
    EXPECT_EQ(mediatest::imageSize(thumb), QSize(c.thumbWidth, c.thumbHeight));
    QFile file(thumb);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(3).startsWith("\xFF\xD8\xFF")) << "not a JPEG";
    // The player is gone once the answer is given.
    EXPECT_TRUE(waitFor([&] { return mParent.children().isEmpty(); }, 5000));
}

// A video smaller than the box is scaled up to fit it, as every stored thumbnail is.
INSTANTIATE_TEST_SUITE_P(Videos, ThumbnailSizeTest,
                         ::testing::Values(SizeCase{"landscape.mp4", 1920, 1080, 480, 270},
                                           SizeCase{"portrait.webm", 720, 1280, 270, 480},
                                           SizeCase{"small.mp4", 320, 240, 480, 360}),
                         [](const auto& info) {
                             return QFileInfo(info.param.file).baseName().toStdString();
                         });

TEST_F(VideoThumbnailGeneratorTest, ADuplicateRequestIsNeverAnsweredAndTheFileAnswersLaterOnes)
{
    const QString video = mEnv.folder() + "/clip.mp4";
    ASSERT_TRUE(mediatest::makeVideo(video, 640, 360, 1.0));
    const QString thumb = mEnv.folder() + "/thumb_clip.mp4.jpg";

    std::optional<Answer> first;
    std::optional<Answer> duplicate;
    generate(video, thumb, first);
    generate(video, thumb, duplicate);
    ASSERT_TRUE(waitFor([&] { return first.has_value(); }, 15000));
    EXPECT_TRUE(first->ok);
    waitFor([] { return false; }, 500);
    EXPECT_FALSE(duplicate.has_value());

    // Answered at once from the existing file, without a player.
    std::optional<Answer> later;
    generate(video, thumb, later);
    ASSERT_TRUE(later.has_value());
    EXPECT_TRUE(later->ok);
    EXPECT_EQ(later->path, thumb);
}

TEST_F(VideoThumbnailGeneratorTest, MissingAndEmptyPathsFailAtOnce)
{
    const QString thumb = mEnv.folder() + "/thumb_none.mp4.jpg";
    for (const auto& [video, thumbPath] :
         {std::pair{mEnv.folder() + "/none.mp4", thumb}, std::pair{QString(), thumb},
          std::pair{mEnv.folder() + "/none.mp4", QString()}, std::pair{mEnv.folder(), thumb}}) {
        std::optional<Answer> answer;
        generate(video, thumbPath, answer);
        ASSERT_TRUE(answer.has_value()) << video.toStdString();
        EXPECT_FALSE(answer->ok);
        EXPECT_TRUE(answer->path.isEmpty());
    }
    EXPECT_FALSE(QFileInfo::exists(thumb));
}

TEST_F(VideoThumbnailGeneratorTest, AnUnreadableVideoFailsInTimeAndALaterRequestTriesAgain)
{
    const QString video = mEnv.folder() + "/broken.mp4";
    {
        QFile file(video);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(64 * 1024, '\x5a'));
    }
    const QString thumb = mEnv.folder() + "/thumb_broken.mp4.jpg";
    std::optional<Answer> answer;
    QElapsedTimer clock;
    clock.start();
    generate(video, thumb, answer);
    // By the time-out at the latest, with room for a busy machine's own delays (see below).
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }, VideoThumbnailGenerator::TimeoutMs * 6));
    EXPECT_LE(clock.elapsed(), VideoThumbnailGenerator::TimeoutMs * 4);
    EXPECT_FALSE(answer->ok);
    EXPECT_TRUE(answer->path.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(thumb));

    // The path left the in-flight set: the same thumbnail from a good video is made now.
    QFile::remove(video);
    ASSERT_TRUE(mediatest::makeVideo(video, 640, 360, 1.0));
    std::optional<Answer> retry;
    generate(video, thumb, retry);
    ASSERT_TRUE(waitFor([&] { return retry.has_value(); }, 15000));
    EXPECT_TRUE(retry->ok);
    EXPECT_TRUE(QFileInfo::exists(thumb));
}

// A file without pictures (a voice recording in MP4) fails through the player or the time-out.
TEST_F(VideoThumbnailGeneratorTest, AFileWithoutPicturesFailsInTime)
{
    const QString video = mEnv.folder() + "/voice.mp4";
    ASSERT_TRUE(
        mediatest::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=8", "-c:a", "aac"}, video));
    const QString thumb = mEnv.folder() + "/thumb_voice.mp4.jpg";
    std::optional<Answer> answer;
    QElapsedTimer clock;
    clock.start();
    generate(video, thumb, answer);
    // Ended by the time-out at the latest: a busy machine adds its own delays to the player's and
    // the timer's, but nowhere near the several time-outs a request left to hang would take.
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }, VideoThumbnailGenerator::TimeoutMs * 6));
    EXPECT_FALSE(answer->ok);
    EXPECT_TRUE(answer->path.isEmpty());
    EXPECT_LE(clock.elapsed(), VideoThumbnailGenerator::TimeoutMs * 4);
    EXPECT_FALSE(QFileInfo::exists(thumb));
    EXPECT_TRUE(waitFor([&] { return mParent.children().isEmpty(); }, 5000));
}

TEST_F(VideoThumbnailGeneratorTest, ThumbnailPathFindsOnlyAnExistingThumbnail)
{
    const int owner = 5;
    const int peer = 9;
    const QString user = QStringLiteral("alice");
    EXPECT_TRUE(VideoThumbnailGenerator::thumbnailPath(owner, user, peer, "clip.mp4").isEmpty());

    const QString expected = ZevUtility::getThumbnailPath(owner, peer, user, "clip.mp4.jpg", false);
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_TRUE(expected.endsWith("/thumb_clip.mp4.jpg")) << expected.toStdString();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(expected).absolutePath()));
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(expected, "JPG"));
    EXPECT_EQ(VideoThumbnailGenerator::thumbnailPath(owner, user, peer, "clip.mp4"), expected);
}
