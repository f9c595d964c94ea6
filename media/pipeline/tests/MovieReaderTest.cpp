// The media-file reader against files made by the ffmpeg tool: its open failures, the MP3 rule,
// pictures in every output format it writes (checked against the tool's own conversion) and audio
// blocks at every codec rate.
#include "MovieFixtures.h"
#include "core/Results.h"
#include "pipeline/CZEV_MovieReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using movietest::Fourcc;
using movietest::MeanDifference;
using movietest::Movies;
using movietest::ToolPicture;

namespace {

constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 240;

struct Item
{
    int32_t result = 0;
    uint32_t length = 0;
    int64_t time = 0;
    bool picture = false;
};

// The next item that is not "nothing this time".
Item NextItem(CZEV_MovieReader& reader, std::vector<uint8_t>& buffer)
{
    for (int tries = 0; tries < 1000; ++tries) {
        Item item;
        item.length = static_cast<uint32_t>(buffer.size());
        item.result = reader.ReadFrame(buffer.data(), item.length, item.time, item.picture);
        if (item.result != 0)
            return item;
    }
    return {};
}

// Reads to the end of the file, handing every delivered item (result 1) to `take`; false, with a
// test failure, when a read fails first.
bool ReadToEnd(CZEV_MovieReader& reader, std::vector<uint8_t>& buffer,
               const std::function<void(const Item&)>& take)
{
    for (;;) {
        Item item;
        item.length = static_cast<uint32_t>(buffer.size());
        item.result = reader.ReadFrame(buffer.data(), item.length, item.time, item.picture);
        if (item.result == kZEV_MovieEndOfFile)
            return true;
        if (item.result < 0) {
            ADD_FAILURE() << "read failed: " << item.result << " " << reader.ErrorText();
            return false;
        }
        if (item.result == 1)
            take(item);
    }
}

} // namespace

TEST(MovieReaderOpen, FailuresGiveTheirTextsAndMinusOne)
{
    const auto& files = Movies();
    const std::string missing = files.folder + "/no-such-file.mp4";
    struct Case
    {
        std::string path;
        std::string text;
    } cases[] = {
        {missing, "Failed opening input file : " + missing + ", error : " + std::to_string(-ENOENT)},
        {files.noStreams,
         "Failed to initialize media stream. Stream not found. : Failed to initialize audio and video."},
        {files.unknownCodec,
         "Failed to find codec or not supported : none : Failed to initialize audio and video."},
    };
    for (const Case& c : cases) {
        CZEV_MovieReader reader(nullptr);
        reader.SetOutputPicture(kWidth, kHeight, Fourcc("I420"));
        reader.SetOutputAudio(1, 48000);
        EXPECT_EQ(reader.Open(c.path), -1) << c.path;
        EXPECT_EQ(reader.ErrorText(), c.text);
        EXPECT_TRUE(reader.Path().empty());
        std::vector<uint8_t> buffer(1024);
        uint32_t length = 1024;
        int64_t time = 0;
        bool picture = false;
        EXPECT_LT(reader.ReadFrame(buffer.data(), length, time, picture), 0);
    }
}

TEST(MovieReaderOpen, StreamsFrameRateDurationAndReopening)
{
    const auto& files = Movies();
    struct Case
    {
        std::string path;
        bool noAudio;
        bool noVideo;
        int frameRate;
    } cases[] = {
        {files.audioVideo, false, false, 25},
        {files.videoOnly, true, false, 25},
        {files.audioOnly, false, true, 0},
        {files.highRate, true, false, 1000},
        // Pictures in a format the library has no name for: the sound alone is used.
        {files.wideChroma, false, true, 0},
    };
    for (const Case& c : cases) {
        CZEV_MovieReader reader(nullptr);
        reader.SetOutputPicture(kWidth, kHeight, Fourcc("I420"));
        reader.SetOutputAudio(1, 48000);
        ASSERT_EQ(reader.Open(c.path), 0) << c.path << ": " << reader.ErrorText();
        EXPECT_EQ(reader.NoAudio(), c.noAudio) << c.path;
        EXPECT_EQ(reader.NoVideo(), c.noVideo) << c.path;
        if (!c.noVideo) {
            EXPECT_EQ(reader.FrameRate(), c.frameRate) << c.path;
        }
        EXPECT_EQ(reader.Path(), c.path);
        EXPECT_GT(reader.DurationMs(), 250);
        EXPECT_LT(reader.DurationMs(), 2200);
        if (c.path == files.wideChroma) {
            EXPECT_EQ(reader.ErrorText(), "Input video format not supported.");
        }
        // Opening again starts from the beginning.
        std::vector<uint8_t> buffer(kWidth * kHeight * 2);
        const Item first = NextItem(reader, buffer);
        ASSERT_EQ(first.result, 1);
        reader.Close();
        EXPECT_TRUE(reader.Path().empty());
        EXPECT_FALSE(reader.NoAudio());
        EXPECT_FALSE(reader.NoVideo());
        ASSERT_EQ(reader.Open(c.path), 0);
        const Item again = NextItem(reader, buffer);
        EXPECT_EQ(again.result, 1);
        EXPECT_EQ(again.picture, first.picture);
        EXPECT_EQ(again.time, first.time);
    }
}

TEST(MovieReaderOpen, OnlyALowerCaseMp3ExtensionLeavesTheCoverPictureOut)
{
    const auto& files = Movies();
    for (const auto& [path, wantsPicture] : {std::pair{files.mp3, false}, std::pair{files.mp3Upper, true}}) {
        CZEV_MovieReader reader(nullptr);
        reader.SetOutputPicture(kWidth, kHeight, Fourcc("I420"));
        reader.SetOutputAudio(1, 48000);
        ASSERT_EQ(reader.Open(path), 0) << reader.ErrorText();
        EXPECT_FALSE(reader.NoAudio());
        EXPECT_EQ(reader.NoVideo(), !wantsPicture) << path;
        std::vector<uint8_t> buffer(kWidth * kHeight * 3 / 2);
        int pictures = 0;
        int blocks = 0;
        ASSERT_TRUE(
            ReadToEnd(reader, buffer, [&](const Item& item) { (item.picture ? pictures : blocks)++; }));
        EXPECT_EQ(pictures, wantsPicture ? 1 : 0) << path;
        EXPECT_GT(blocks, 30) << path;
    }
}

// Each output fourcc against the tool's conversion of the same first picture; the 24-bit orders
// are written bottom-up, as the library keeps RGB pictures.
TEST(MovieReaderPictures, EveryOutputFourccMatchesTheToolsConversion)
{
    const auto& files = Movies();
    struct Case
    {
        const char* fourcc;
        const char* toolFormat;
        bool flip;
        uint32_t bytes;
    } cases[] = {
        {"I420", "yuv420p", false, kWidth * kHeight * 3 / 2},
        {"YUY2", "yuyv422", false, kWidth * kHeight * 2},
        {"YUYV", "yuyv422", false, kWidth * kHeight * 2},
        {"UYVY", "uyvy422", false, kWidth * kHeight * 2},
        {"RGB2", "rgb24", true, kWidth * kHeight * 3},
        {"BGR2", "bgr24", true, kWidth * kHeight * 3},
    };
    for (const Case& c : cases) {
        CZEV_MovieReader reader(nullptr);
        reader.SetOutputPicture(kWidth, kHeight, Fourcc(c.fourcc));
        reader.SetOutputAudio(1, 48000);
        ASSERT_EQ(reader.Open(files.videoOnly), 0);
        std::vector<uint8_t> buffer(c.bytes, 0xEE);
        const Item item = NextItem(reader, buffer);
        ASSERT_EQ(item.result, 1) << c.fourcc;
        EXPECT_TRUE(item.picture);
        EXPECT_EQ(item.length, c.bytes); // left as given
        EXPECT_EQ(item.time, 0);
        const std::vector<uint8_t> expected = ToolPicture(files.videoOnly, c.toolFormat, c.flip);
        ASSERT_EQ(expected.size(), c.bytes) << c.fourcc;
        EXPECT_LT(MeanDifference(buffer.data(), expected.data(), c.bytes), 2.0) << c.fourcc;
        // The second picture is 40 ms later.
        const Item next = NextItem(reader, buffer);
        ASSERT_EQ(next.result, 1);
        EXPECT_EQ(next.time, 40) << c.fourcc;
    }
}

// A stream whose display matrix turns it is delivered upright, as the tool shows it: the size
// the reader reports is the turned one and the picture matches the tool's turned picture, not
// the stored one scaled into that size.
TEST(MovieReaderPictures, AStreamsDisplayMatrixTurnsItsPicturesUpright)
{
    const auto& files = Movies();
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(90 * (k + 1));
        const bool sideways = k != 1;
        const uint32_t w = sideways ? kHeight : kWidth;
        const uint32_t h = sideways ? kWidth : kHeight;
        CZEV_MovieReader reader(nullptr);
        reader.SetOutputPicture(w, h, Fourcc("I420"));
        reader.SetOutputAudio(1, 48000);
        ASSERT_EQ(reader.Open(files.rotated[k]), 0);
        EXPECT_EQ(reader.VideoWidth(), w);
        EXPECT_EQ(reader.VideoHeight(), h);
        std::vector<uint8_t> buffer(w * h * 3 / 2, 0xEE);
        const Item item = NextItem(reader, buffer);
        ASSERT_EQ(item.result, 1);
        const std::vector<uint8_t> upright = ToolPicture(files.rotated[k], "yuv420p", false);
        ASSERT_EQ(upright.size(), buffer.size());
        EXPECT_LT(MeanDifference(buffer.data(), upright.data(), buffer.size()), 2.0);
        // The stored picture scaled into that size is far from it.
        CZEV_MovieReader plain(nullptr);
        plain.SetOutputPicture(w, h, Fourcc("I420"));
        plain.SetOutputAudio(1, 48000);
        ASSERT_EQ(plain.Open(files.videoOnly), 0);
        std::vector<uint8_t> stored(buffer.size(), 0);
        ASSERT_EQ(NextItem(plain, stored).result, 1);
        EXPECT_GT(MeanDifference(stored.data(), upright.data(), buffer.size()), 10.0);
    }
}

TEST(MovieReaderPictures, OtherOutputFourccsAndShortBuffersFailEveryPicture)
{
    const auto& files = Movies();
    for (const char* fourcc : {"RGB3", "NV12", "ZZZZ"}) {
        CZEV_MovieReader reader(nullptr);
        reader.SetOutputPicture(kWidth, kHeight, Fourcc(fourcc));
        reader.SetOutputAudio(1, 48000);
        ASSERT_EQ(reader.Open(files.videoOnly), 0);
        std::vector<uint8_t> buffer(kWidth * kHeight * 4);
        for (int i = 0; i < 3; ++i) {
            uint32_t length = static_cast<uint32_t>(buffer.size());
            int64_t time = 0;
            bool picture = false;
            EXPECT_LT(reader.ReadFrame(buffer.data(), length, time, picture), 0) << fourcc;
        }
    }
    // A transfer buffer one byte short of the picture is never written into.
    CZEV_MovieReader reader(nullptr);
    reader.SetOutputPicture(kWidth, kHeight, Fourcc("I420"));
    ASSERT_EQ(reader.Open(files.videoOnly), 0);
    std::vector<uint8_t> buffer(kWidth * kHeight * 3 / 2, 0x5A);
    uint32_t length = static_cast<uint32_t>(buffer.size()) - 1;
    int64_t time = 0;
    bool picture = false;
    EXPECT_EQ(reader.ReadFrame(buffer.data(), length, time, picture), ZEV_E_FAIL);
    EXPECT_EQ(buffer[0], 0x5A);
}

// 44.1 kHz stereo AAC (frames of 1024) into mono at each codec rate: every block holds
// ceil(1024 x rate / 44100 + 0.5) samples, times follow the stamps, and the whole file comes out.
TEST(MovieReaderAudio, BlocksAreResampledToEveryCodecRate)
{
    const auto& files = Movies();
    for (const uint32_t rate : {8000u, 32000u, 48000u}) {
        CZEV_MovieReader reader(nullptr);
        reader.SetOutputPicture(kWidth, kHeight, Fourcc("I420"));
        reader.SetOutputAudio(1, rate);
        ASSERT_EQ(reader.Open(files.audioOnly), 0);
        const auto block = static_cast<uint32_t>(std::ceil(1024.0 * rate / 44100.0 + 0.5));
        std::vector<uint8_t> buffer(kWidth * kHeight * 3 / 2);
        std::vector<int16_t> samples;
        std::vector<int64_t> times;
        ASSERT_TRUE(ReadToEnd(reader, buffer, [&](const Item& item) {
            EXPECT_FALSE(item.picture);
            EXPECT_EQ(item.length % (block * 2), 0u) << rate;
            const auto* pcm = reinterpret_cast<const int16_t*>(buffer.data());
            samples.insert(samples.end(), pcm, pcm + item.length / 2);
            times.push_back(item.time);
        }));
        // Two seconds, less what the resampler still holds at the end.
        EXPECT_GT(samples.size(), rate * 2 - 4 * block) << rate;
        EXPECT_LE(samples.size(), rate * 2 + block) << rate;
        ASSERT_GT(times.size(), 40u);
        for (size_t i = 1; i < times.size(); ++i) {
            EXPECT_GE(times[i] - times[i - 1], 21) << rate << " at " << i;
            EXPECT_LE(times[i] - times[i - 1], 47) << rate << " at " << i;
        }
        // The tone survives: zero crossings of a 1000 Hz sine, two per period.
        int crossings = 0;
        for (size_t i = rate / 10 + 1; i < rate / 10 + rate; ++i)
            crossings += (samples[i - 1] < 0) != (samples[i] < 0);
        EXPECT_NEAR(crossings, 2000, 20) << rate;
    }
}

TEST(MovieReaderAudio, ABufferTooSmallForOneBlockIsAFailureWithItsText)
{
    CZEV_MovieReader reader(nullptr);
    reader.SetOutputPicture(kWidth, kHeight, Fourcc("I420"));
    reader.SetOutputAudio(1, 48000);
    ASSERT_EQ(reader.Open(Movies().audioOnly), 0);
    std::vector<uint8_t> buffer(1024); // less than one block of 1025 samples
    int32_t result = 0;
    for (int i = 0; i < 10 && result == 0; ++i) {
        uint32_t length = 1024;
        int64_t time = 0;
        bool picture = false;
        result = reader.ReadFrame(buffer.data(), length, time, picture);
    }
    EXPECT_EQ(result, ZEV_E_FAIL);
    EXPECT_EQ(reader.ErrorText(), "Cannot create sample rate converter for audio conversion.");
}

TEST(MovieReaderPictures, PicturesTheDecoderHoldsAtTheEndAreDeliveredInOrder)
{
    for (const std::string& path : {Movies().reordered, Movies().videoOnly}) {
        CZEV_MovieReader reader(nullptr);
        reader.SetOutputPicture(64, 48, Fourcc("I420"));
        ASSERT_EQ(reader.Open(path), 0);
        std::vector<uint8_t> buffer(64 * 48 * 3 / 2);
        std::vector<int64_t> times;
        ASSERT_TRUE(ReadToEnd(reader, buffer, [&](const Item& item) { times.push_back(item.time); }));
        ASSERT_EQ(times.size(), 50u) << path;
        for (size_t i = 0; i < times.size(); ++i)
            EXPECT_EQ(times[i], static_cast<int64_t>(i) * 40) << path;
        uint32_t length = static_cast<uint32_t>(buffer.size());
        int64_t time = 0;
        bool picture = false;
        EXPECT_EQ(reader.ReadFrame(buffer.data(), length, time, picture), kZEV_MovieEndOfFile);
    }
}
