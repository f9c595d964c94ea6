// The media-file writer, the channel save and the audio export, on sessions made of the library's
// encoders' payloads; every output is read by ffprobe and decoded by the ffmpeg command line.
#include "core/Exceptions.h"
#include "sessiontool/OutputStream.h"
#include "sessiontool/SessionTool.h"

#include "../../codecs/tests/CodecTestSupport.h"
#include "SessionDecode.h"
#include "SessionMediaFixture.h"
#include "SessionOutputCheck.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace sessionmedia;
using namespace sessioncheck;

class SessionExport : public ::testing::Test
{
protected:
    fs::path Write(const std::string& name, const Bytes& bytes)
    {
        const fs::path path = dir.path() / name;
        codectest::WriteFile(path, bytes.data(), bytes.size());
        return path;
    }
    codectest::TempDir dir;
};

// ---- The writer ----

TEST(OutputWriter, ContainersAndTheirDefaultCodecsComeFromTheDestination)
{
    ZEV_MediaFileOutput mp4;
    std::string error;
    ASSERT_TRUE(mp4.OpenForFile("C:\\rec\\meeting.mp4", error)) << error;
    EXPECT_STREQ(mp4.context->oformat->name, "mp4");
    EXPECT_EQ(mp4.DefaultVideoCodec(), AV_CODEC_ID_H264);
    EXPECT_EQ(mp4.DefaultAudioCodec(), AV_CODEC_ID_AAC);

    ZEV_MediaFileOutput unknown;
    ASSERT_TRUE(unknown.OpenForFile("/tmp/meeting.notacontainer", error)) << error;
    EXPECT_STREQ(unknown.context->oformat->name, "mpeg");
    // Its video is MPEG-2, which opens at the meeting's rates, 10 and 20 frames/s among them.
    EXPECT_EQ(unknown.DefaultVideoCodec(), AV_CODEC_ID_MPEG2VIDEO);
    for (const int fps : {10, 20, 25}) {
        ZEV_MediaFileOutput mpeg;
        ASSERT_TRUE(mpeg.OpenForFile("/tmp/meeting.notacontainer", error));
        ASSERT_TRUE(
            AddVideoStream(mpeg.video, mpeg.context, mpeg.DefaultVideoCodec(), 160, 120, fps, 400000, error));
        EXPECT_TRUE(OpenVideo(mpeg.video)) << fps;
    }

    // Audio formats by name: a name that is only an extension or unknown gives mp3.
    for (const auto& [name, expected] : std::vector<std::pair<std::string, std::string>>{
             {"ogg", "ogg"}, {"wav", "wav"}, {"nosuchformat", "mp3"}, {"", "mp3"}}) {
        ZEV_MediaFileOutput byName;
        ASSERT_TRUE(byName.OpenForFormat(name, error)) << name;
        EXPECT_EQ(byName.context->oformat->name, expected) << name;
    }
}

TEST(OutputWriter, AudioRateFormatAndBitRateFollowTheEncoder)
{
    codectest::TempDir dir;
    std::string error;
    // MP2 offers no 8000 Hz: the first rate it lists, through the resampler.
    ZEV_MediaFileOutput out;
    ASSERT_TRUE(out.OpenForFile((dir.path() / "a.mp2").string(), error));
    ASSERT_EQ(out.DefaultAudioCodec(), AV_CODEC_ID_MP2);
    ASSERT_TRUE(AddAudioStream(out.audio, out.context, out.DefaultAudioCodec(), 32000, 8000, error)) << error;
    const AVCodec* mp2 = avcodec_find_encoder(AV_CODEC_ID_MP2);
    EXPECT_EQ(out.audio.encoder->sample_rate, mp2->supported_samplerates[0]);
    EXPECT_NE(out.audio.encoder->sample_rate, 8000);
    EXPECT_FLOAT_EQ(out.audio.rateRatio, out.audio.encoder->sample_rate / 8000.0f);
    EXPECT_EQ(out.audio.encoder->bit_rate, 64000); // 32000 asked
    EXPECT_EQ(out.audio.encoder->sample_fmt, AV_SAMPLE_FMT_S16);
    ASSERT_TRUE(OpenAudio(out.audio, 8000, 640));
    EXPECT_EQ(out.audio.frameDuration, 144); // 1152 samples at 8000 Hz
    ASSERT_TRUE(out.Begin((dir.path() / "a.mp2").string(), error)) << error;
    // 3 s of a 500 Hz tone at 8000 Hz in spare frames.
    const std::vector<int16_t> tone = Sine(8000, 3.0, 500, 10000);
    const int frame = out.audio.FrameSize();
    for (size_t at = 0; at + frame <= tone.size(); at += static_cast<size_t>(frame)) {
        std::copy(tone.begin() + static_cast<long>(at), tone.begin() + static_cast<long>(at) + frame,
                  reinterpret_cast<int16_t*>(out.audio.spareFrame->data[0]));
        ASSERT_EQ(WriteAudioFrame(out.context, out.audio, out.audio.spareFrame, error), 0) << error;
    }
    CloseOutput(out);
    EXPECT_EQ(Probe(dir.path() / "a.mp2", "a").codec, "mp2");
    const std::vector<int16_t> decoded = DecodedAudio(dir.path() / "a.mp2", dir.path() / "a.raw");
    EXPECT_NEAR(decoded.size() / 48000.0, 3.0, 0.2);
    EXPECT_GT(ToneShare(decoded, 24000, 48000, 500), 0.8);

    // AAC takes planar float only; its bit rate is the one asked when above 64000.
    ZEV_MediaFileOutput aac;
    ASSERT_TRUE(aac.OpenForFile("x.mp4", error));
    ASSERT_TRUE(AddAudioStream(aac.audio, aac.context, AV_CODEC_ID_AAC, 96000, 48000, error));
    EXPECT_EQ(aac.audio.encoder->sample_fmt, AV_SAMPLE_FMT_FLTP);
    EXPECT_EQ(aac.audio.encoder->sample_rate, 48000);
    EXPECT_EQ(aac.audio.encoder->bit_rate, 96000);
}

TEST(OutputWriter, VideoFramesLastTheFrameRateAndKeyFramesComeEachSecond)
{
    codectest::TempDir dir;
    std::string error;
    ZEV_MediaFileOutput out;
    const fs::path file = dir.path() / "v.mp4";
    ASSERT_TRUE(out.OpenForFile(file.string(), error));
    ASSERT_TRUE(AddVideoStream(out.video, out.context, out.DefaultVideoCodec(), 160, 120, 20, 400000, error));
    EXPECT_EQ(out.video.frameDuration, 50);
    EXPECT_EQ(out.video.encoder->gop_size, 20);
    ASSERT_TRUE(OpenVideo(out.video));
    // The picture starts black.
    EXPECT_EQ(out.video.frame->data[0][0], 16);
    EXPECT_EQ(out.video.frame->data[1][0], 128);
    ASSERT_TRUE(out.Begin(file.string(), error));
    for (int i = 0; i < 60; ++i)
        ASSERT_EQ(WriteVideoFrame(out.context, out.video, out.video.frame, error), 1) << error;
    CloseOutput(out);
    const Probed probed = Probe(file, "v");
    EXPECT_EQ(probed.codec, "h264");
    EXPECT_EQ(probed.frames, 60); // the encoder's held frames are drained at the close
    std::string keys;
    codectest::RunTool("ffprobe",
                       "-select_streams v:0 -show_entries packet=flags -of csv=p=0 " + file.string(), &keys);
    std::vector<int> keyAt;
    int index = 0;
    for (size_t at = 0; at < keys.size(); at = keys.find('\n', at) + 1, ++index) {
        if (keys[at] == 'K')
            keyAt.push_back(index);
        if (keys.find('\n', at) == std::string::npos)
            break;
    }
    EXPECT_EQ(keyAt, (std::vector<int>{0, 20, 40}));
}

// Output that takes no byte, as a full disk does.
int RefuseWrite(void*, uint8_t*, int)
{
    return AVERROR(ENOSPC);
}

TEST(OutputWriter, AFailingVideoWriteAnswersItsText)
{
    codectest::TempDir dir;
    const std::string file = (dir.path() / "full.mp4").string();
    std::string error;
    ZEV_MediaFileOutput out;
    ASSERT_TRUE(out.OpenForFile(file, error));
    ASSERT_TRUE(
        AddVideoStream(out.video, out.context, out.DefaultVideoCodec(), 320, 240, 20, 8000000, error));
    ASSERT_TRUE(OpenVideo(out.video));
    ASSERT_TRUE(out.Begin(file, error)) << error;
    // From here on the file's writes fail.
    AVIOContext* opened = out.context->pb;
    auto* buffer = static_cast<unsigned char*>(av_malloc(4096));
    AVIOContext* full = avio_alloc_context(buffer, 4096, 1, nullptr, nullptr, RefuseWrite, nullptr);
    out.context->pb = full;
    int32_t result = 1;
    uint32_t noise = 1;
    for (int i = 0; i < 400 && result > 0; ++i) {
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) {
                noise = noise * 1664525u + 1013904223u;
                out.video.frame->data[0][y * out.video.frame->linesize[0] + x] =
                    static_cast<uint8_t>(noise >> 24);
            }
        result = WriteVideoFrame(out.context, out.video, out.video.frame, error);
    }
    EXPECT_EQ(result, kZEV_WriteFailed);
    EXPECT_EQ(error, "Error while writing video frame\n");
    out.context->pb = opened;
    av_freep(&full->buffer);
    avio_context_free(&full);
}

// ---- Save ----

constexpr int kW = 160;
constexpr int kH = 120;

// Three channels in a meeting of 4.2 s (Opus, 80 ms packets): they speak in turn, 1.4 s each
// (tones 500, 800 and 1100 Hz), and each sends 10 pictures a second of its own colour numbers
// (channel c: number 3c + frame % 3) all the time.
Session ThreeChannels()
{
    Session s(Configuration(3, 5, 6, kW, kH, 10));
    const double tones[3] = {500, 800, 1100};
    std::vector<std::vector<Bytes>> audio, video;
    for (int c = 0; c < 3; ++c) {
        audio.push_back(AudioPayloads(5, 64, Sine(48000, 4.2, tones[c], 8000)));
        std::vector<int> numbers;
        for (int f = 0; f < 42; ++f)
            numbers.push_back(3 * c + f % 3);
        video.push_back(ColourPayloads(6, kW, kH, 300, 10, numbers));
    }
    for (uint32_t t = 0; t < 4200; t += 10) {
        for (uint32_t c = 0; c < 3; ++c) {
            if (t % 80 == 0 && t / 1400 == c)
                s.Audio(c, 100 + t, audio[c][t / 80]);
            if (t % 100 == 10 * c)
                s.Video(c, 100 + t, VideoType(6), video[c][t / 100]);
        }
    }
    return s;
}

TEST_F(SessionExport, SaveWritesTheChosenChannelsPicturesWithEveryChannelsAudio)
{
    const fs::path source = Write("three.ivc", ThreeChannels().Build(4300));
    const fs::path out = dir.path() / "three.mp4";
    EXPECT_EQ(RunCommand([&](CZEV_SessionTool& t) {
                  t.Save(source.string(), out.string(), 1, 0, kZEV_SessionNoEnd);
              }),
              "end|" + out.string());
    const Probed video = Probe(out, "v");
    EXPECT_EQ(video.codec, "h264");
    EXPECT_EQ(video.width, kW);
    EXPECT_EQ(video.height, kH);
    EXPECT_NEAR(video.frames, 42, 4);
    const std::vector<int> numbers = PictureNumbers(out, dir.path() / "v.raw", kW, kH);
    ASSERT_FALSE(numbers.empty());
    // Channel 1's colours only (3, 4, 5), after the black frames before its first picture.
    size_t firstPicture = 0;
    while (firstPicture < numbers.size() && numbers[firstPicture] < 0)
        ++firstPicture;
    EXPECT_LE(firstPicture, 2u);
    std::map<int, int> seen;
    for (size_t i = firstPicture; i < numbers.size(); ++i)
        ++seen[numbers[i]];
    for (const auto& [number, count] : seen)
        EXPECT_TRUE(number >= 3 && number <= 5) << "colour " << number << " seen " << count << " times";
    EXPECT_EQ(seen.size(), 3u);

    EXPECT_EQ(Probe(out, "a").codec, "aac");
    // One packet period of output per mixed packet: the output runs as the meeting did, and in
    // it sound the periods of every channel in turn.
    const std::vector<int16_t> audio = DecodedAudio(out, dir.path() / "a.raw");
    EXPECT_NEAR(audio.size() / 48000.0, 4.2, 0.4);
    const double tones[3] = {500, 800, 1100};
    for (int c = 0; c < 3; ++c)
        EXPECT_GT(ToneShare(audio, static_cast<size_t>(48000 * (1.4 * c + 0.3)), 48000 * 8 / 10, tones[c]),
                  0.8)
            << tones[c];
}

// Two people talking at once (500 and 1500 Hz): the saved channel's file carries both voices
// together, as the audio export does, with channel 1's pictures.
TEST_F(SessionExport, SaveMixesEveryChannelsVoiceTogether)
{
    Session s(Configuration(2, 5, 6, kW, kH, 10));
    const std::vector<Bytes> low = AudioPayloads(5, 64, Sine(48000, 4.0, 500, 6000));
    const std::vector<Bytes> high = AudioPayloads(5, 64, Sine(48000, 4.0, 1500, 6000));
    const std::vector<Bytes> video = ColourPayloads(6, kW, kH, 300, 10, std::vector<int>(40, 6));
    for (uint32_t t = 0; t < 4000; t += 10) {
        if (t % 80 == 0) {
            s.Audio(0, 100 + t, low[t / 80]);
            s.Audio(1, 100 + t + 5, high[t / 80]);
        }
        if (t % 100 == 0)
            s.Video(1, 100 + t + 7, VideoType(6), video[t / 100]);
    }
    const fs::path source = Write("talk.ivc", s.Build(4100));
    const fs::path out = dir.path() / "talk.mp4";
    EXPECT_EQ(RunCommand([&](CZEV_SessionTool& t) {
                  t.Save(source.string(), out.string(), 1, 0, kZEV_SessionNoEnd);
              }),
              "end|" + out.string());
    const sessiondecode::Decoded saved = sessiondecode::Decode(out);
    EXPECT_EQ(saved.error, "");
    EXPECT_EQ(saved.videoCodec, "h264");
    EXPECT_NEAR(saved.pictures, 40, 4);
    EXPECT_EQ(saved.sampleRate, 48000);
    EXPECT_NEAR(saved.AudioSeconds(), 4.0, 0.4);
    const int windows = static_cast<int>(saved.samples.size() / (saved.sampleRate / 10));
    EXPECT_GT(sessiondecode::WindowsWithBoth(saved, 500, 1500), windows * 8 / 10) << windows << " windows";
}

// A meeting with pictures and no sound: the save writes its pictures.
TEST_F(SessionExport, SaveOfAVideoOnlySessionWritesItsVideo)
{
    Session s(Configuration(1, 5, 6, kW, kH, 10));
    const std::vector<Bytes> video = ColourPayloads(6, kW, kH, 300, 10, std::vector<int>(20, 5));
    for (uint32_t f = 0; f < video.size(); ++f)
        s.Video(0, 100 + 100 * f, VideoType(6), video[f]);
    const fs::path source = Write("mute.ivc", s.Build(2100));
    const fs::path out = dir.path() / "mute.mp4";
    EXPECT_EQ(RunCommand([&](CZEV_SessionTool& t) {
                  t.Save(source.string(), out.string(), 0, 0, kZEV_SessionNoEnd);
              }),
              "end|" + out.string());
    const sessiondecode::Decoded saved = sessiondecode::Decode(out);
    EXPECT_EQ(saved.error, "");
    EXPECT_EQ(saved.videoStreams, 1);
    EXPECT_NEAR(saved.pictures, 20, 3);
    EXPECT_EQ(NumberOfLuma(LumaFrames(out, dir.path() / "m.raw", kW, kH).back()[kW * kH / 2]), 5);
}

TEST_F(SessionExport, SaveRepeatsPicturesAcrossAStallAndDropsABurst)
{
    // Channel 0 talks for 6 s; its camera sends 10 pictures a second, numbered by second (0 to 5),
    // but stalls from 2 s to 4 s and then sends the 20 held pictures at once (numbers 2 and 3).
    Session s(Configuration(1, 5, 6, kW, kH, 10));
    const std::vector<Bytes> audio = AudioPayloads(5, 64, Sine(48000, 6.0, 700, 8000));
    std::vector<int> numbers;
    for (int f = 0; f < 60; ++f)
        numbers.push_back(f / 10);
    const std::vector<Bytes> video = ColourPayloads(6, kW, kH, 300, 10, numbers);
    for (uint32_t t = 0; t < 6000; t += 20) {
        if (t % 80 == 0)
            s.Audio(0, 100 + t, audio[t / 80]);
        if (t % 100 == 0) {
            const uint32_t f = t / 100;
            if (f < 20 || f >= 40)
                s.Video(0, 100 + t + 5, VideoType(6), video[f]);
            if (f == 40)
                for (uint32_t held = 20; held < 40; ++held)
                    s.Video(0, 100 + t + 5, VideoType(6), video[held]);
        }
    }
    const fs::path source = Write("stall.ivc", s.Build(6100));
    const fs::path out = dir.path() / "stall.mp4";
    EXPECT_EQ(RunCommand([&](CZEV_SessionTool& t) {
                  t.Save(source.string(), out.string(), 0, 0, kZEV_SessionNoEnd);
              }),
              "end|" + out.string());
    const std::vector<int> pictures = PictureNumbers(out, dir.path() / "v.raw", kW, kH);
    // Pictures stay in step with the audio: 10 a second, neither the stall nor the burst adds or
    // loses time.
    EXPECT_NEAR(static_cast<double>(pictures.size()), 60, 4);
    // Across the stall the picture of 1.9 s is repeated.
    ASSERT_GE(pictures.size(), 45u);
    for (size_t i = 22; i < 38; ++i)
        EXPECT_EQ(pictures[i], 1) << "frame " << i;
    // Of the burst at most the pictures that fit the 200 ms margin are kept.
    EXPECT_LE(
        std::count(pictures.begin(), pictures.end(), 2) + std::count(pictures.begin(), pictures.end(), 3), 4);
    EXPECT_EQ(pictures[48], 4);
    EXPECT_EQ(pictures[pictures.size() - 3], 5);
}

// A destination FFmpeg does not know, and ".mpg", are written as an MPEG program stream, whose
// MPEG-2 video takes the meeting's own frame rate, also those below the broadcast rates.
TEST_F(SessionExport, AnUnknownExtensionSavesAnMpegProgramStreamAtTheMeetingsRate)
{
    for (const int fps : {10, 15, 20, 25})
        for (const char* extension : {".recording", ".mpg"}) {
            SCOPED_TRACE(std::to_string(fps) + extension);
            Session s(Configuration(1, 5, 6, kW, kH, fps));
            const std::vector<Bytes> audio = AudioPayloads(5, 64, Sine(48000, 2.0, 700, 8000));
            const std::vector<Bytes> video =
                ColourPayloads(6, kW, kH, 300, fps, std::vector<int>(static_cast<size_t>(2 * fps), 4));
            for (uint32_t k = 0; k < audio.size(); ++k)
                s.Audio(0, 100 + 80 * k, audio[k]);
            for (uint32_t f = 0; f < video.size(); ++f)
                s.Video(0, 100 + 1000 * f / static_cast<uint32_t>(fps), VideoType(6), video[f]);
            std::stable_sort(s.Records().begin() + 3, s.Records().end(),
                             [](const auto& a, const auto& b) { return a.time < b.time; });
            const fs::path source = Write("fps" + std::to_string(fps) + ".ivc", s.Build(2200));
            const fs::path out = dir.path() / ("fps" + std::to_string(fps) + extension);
            EXPECT_EQ(RunCommand([&](CZEV_SessionTool& t) {
                          t.Save(source.string(), out.string(), 0, 0, kZEV_SessionNoEnd);
                      }),
                      "end|" + out.string());
            const sessiondecode::Decoded saved = sessiondecode::Decode(out);
            EXPECT_EQ(saved.error, "");
            EXPECT_EQ(saved.videoCodec, "mpeg2video");
            EXPECT_EQ(saved.audioCodec, "mp2");
            EXPECT_EQ(saved.width, kW);
            EXPECT_NEAR(saved.pictures, 2 * fps, std::max(2, fps / 5));
            EXPECT_NEAR(saved.AudioSeconds(), 2.0, 0.3);
            EXPECT_GT(ToneShare(saved.samples, 0, saved.samples.size(), 700, saved.sampleRate), 0.5);
        }
}

// ---- Audio ----

// Two channels (Opus) with 600 and 900 Hz, and a loud 1500 Hz on the screen-sharing port.
TEST_F(SessionExport, AudioSumsTheChannelsAndIgnoresTheScreenPort)
{
    Session s(Configuration(2, 5, 6, kW, kH, 10));
    const std::vector<Bytes> a = AudioPayloads(5, 64, Sine(48000, 3.0, 600, 6000));
    const std::vector<Bytes> b = AudioPayloads(5, 64, Sine(48000, 3.0, 900, 6000));
    const std::vector<Bytes> screen = AudioPayloads(5, 64, Sine(48000, 3.0, 1500, 12000));
    for (uint32_t k = 0; k < a.size(); ++k) {
        s.Audio(0, 100 + 80 * k, a[k]);
        s.Audio(1, 110 + 80 * k, b[k]);
        s.Audio(5, 120 + 80 * k, screen[k], kBasePort + 4);
    }
    const fs::path source = Write("two.ivc", s.Build(3200));
    EXPECT_EQ(RunCommand([&](CZEV_SessionTool& t) { t.Audio(source.string(), "wav", 0, kZEV_SessionNoEnd); }),
              "end|" + (dir.path() / "two.wav").string());
    const std::vector<int16_t> out = DecodedAudio(dir.path() / "two.wav", dir.path() / "two.raw");
    EXPECT_NEAR(out.size() / 48000.0, 3.0, 0.3);
    const double first = ToneShare(out, 24000, 96000, 600);
    const double second = ToneShare(out, 24000, 96000, 900);
    EXPECT_GT(first, 0.3);
    EXPECT_GT(second, 0.3);
    EXPECT_GT(first + second, 0.9);
    EXPECT_LT(ToneShare(out, 24000, 96000, 1500), 0.01);
}

TEST_F(SessionExport, AudioClampsTheSumOfFullScaleChannels)
{
    // Two channels send the same loud tone (Opus at 48 kHz into 48 kHz PCM, so the output holds
    // the mix itself): the sum goes past full scale and is clamped, never wrapped round.
    Session s(Configuration(2, 5, 6, kW, kH, 10));
    const std::vector<Bytes> payloads = AudioPayloads(5, 64, Sine(48000, 3.0, 1000, 24000));
    for (uint32_t k = 0; k < payloads.size(); ++k) {
        s.Audio(0, 100 + 80 * k, payloads[k]);
        s.Audio(1, 105 + 80 * k, payloads[k]);
    }
    const fs::path source = Write("loud.ivc", s.Build(3200));
    ASSERT_EQ(RunCommand([&](CZEV_SessionTool& t) { t.Audio(source.string(), "wav", 0, kZEV_SessionNoEnd); }),
              "end|" + (dir.path() / "loud.wav").string());
    const std::vector<int16_t> out = DecodedAudio(dir.path() / "loud.wav", dir.path() / "loud.raw");
    ASSERT_GT(out.size(), 120000u);
    const std::vector<int16_t> middle(out.begin() + 24000, out.begin() + 120000);
    // Each half-wave of the sum (amplitude about 48000) is cut flat for about half its length.
    const auto top = std::count(middle.begin(), middle.end(), int16_t{32767});
    const auto bottom = std::count(middle.begin(), middle.end(), int16_t{-32768});
    EXPECT_GT(top, static_cast<long>(middle.size() / 6));
    EXPECT_GT(bottom, static_cast<long>(middle.size() / 6));
    // And the tone is still the tone.
    EXPECT_GT(ToneShare(out, 24000, 96000, 1000), 0.8);
}

TEST_F(SessionExport, ASilentStretchBecomesSilenceOfItsLength)
{
    // 2 s of tone, 10 s without packets, 2 s of tone.
    Session s(Configuration(1, 5, 6, kW, kH, 10));
    const std::vector<Bytes> tone = AudioPayloads(5, 64, Sine(48000, 2.0, 1000, 8000));
    for (uint32_t k = 0; k < tone.size(); ++k)
        s.Audio(0, 100 + 80 * k, tone[k]);
    for (uint32_t k = 0; k < tone.size(); ++k)
        s.Audio(0, 12100 + 80 * k, tone[k]);
    const fs::path source = Write("gap.ivc", s.Build(14200));
    ASSERT_EQ(RunCommand([&](CZEV_SessionTool& t) { t.Audio(source.string(), "wav", 0, kZEV_SessionNoEnd); }),
              "end|" + (dir.path() / "gap.wav").string());
    const std::vector<int16_t> out = DecodedAudio(dir.path() / "gap.wav", dir.path() / "gap.raw");
    EXPECT_NEAR(out.size() / 48000.0, 14.0, 0.4);
    EXPECT_GT(Rms(out, 48000 / 2, 48000), 1000);      // tone
    EXPECT_LT(Rms(out, 48000 * 3, 48000 * 8), 50);    // silence from 3 s to 11 s
    EXPECT_GT(Rms(out, 48000 * 25 / 2, 48000), 1000); // tone again from 12.5 s
}

TEST_F(SessionExport, AudioNamesItsOutputBesideTheSource)
{
    Session s(Configuration(1, 5, 6, kW, kH, 10));
    const std::vector<Bytes> tone = AudioPayloads(5, 64, Sine(48000, 1.0, 1000, 8000));
    for (uint32_t k = 0; k < tone.size(); ++k)
        s.Audio(0, 100 + 80 * k, tone[k]);
    const fs::path source = Write("named.ivc", s.Build(1100));
    for (const auto& [format, extension, codec] :
         std::vector<std::tuple<std::string, std::string, std::string>>{
             {"ogg", ".ogg", "vorbis"}, {"nosuchformat", ".mp3", "mp3"}, {"mp4", ".mp4", "aac"}}) {
        const fs::path expected = fs::path(source).replace_extension(extension);
        EXPECT_EQ(
            RunCommand([&](CZEV_SessionTool& t) { t.Audio(source.string(), format, 0, kZEV_SessionNoEnd); }),
            "end|" + expected.string())
            << format;
        EXPECT_EQ(Probe(expected, "a").codec, codec) << format;
    }
    // A container without an audio codec writes no header: the run fails, it does not end.
    EXPECT_EQ(RunCommand([&](CZEV_SessionTool& t) { t.Audio(source.string(), "gif", 0, kZEV_SessionNoEnd); }),
              "error|Could not write the container header.");
}

TEST_F(SessionExport, WithoutConfigurationNoFileIsWrittenAndTheRunEnds)
{
    std::vector<sessionfile::Rec> records;
    const std::vector<Bytes> tone = AudioPayloads(5, 64, Sine(48000, 1.0, 1000, 8000));
    for (uint32_t k = 0; k < tone.size(); ++k)
        records.push_back(
            {0, 100 + 80 * k, PortOf(0),
             Rtp(AudioType(5), true, uint16_t(k + 1), 2 * k, 7, tone[k].data(), tone[k].size())});
    const fs::path source = Write("bare.ivc", sessionfile::Build(1100, records).bytes);
    const fs::path mp4 = dir.path() / "bare.mp4";
    EXPECT_EQ(RunCommand([&](CZEV_SessionTool& t) {
                  t.Save(source.string(), mp4.string(), 0, 0, kZEV_SessionNoEnd);
              }),
              "end|" + mp4.string());
    EXPECT_EQ(RunCommand([&](CZEV_SessionTool& t) { t.Audio(source.string(), "wav", 0, kZEV_SessionNoEnd); }),
              "end|" + (dir.path() / "bare.wav").string());
    EXPECT_FALSE(fs::exists(mp4));
    EXPECT_FALSE(fs::exists(dir.path() / "bare.wav"));
}

// Each recorded audio codec decodes into the export (OpusFEC through its FEC call).
TEST_F(SessionExport, EveryRecordedAudioCodecIsDecoded)
{
    struct Case
    {
        const char* name;
        uint32_t codec;
        uint32_t kbps;
    };
    for (const Case& c : {Case{"Opus", 5, 64}, Case{"OpusFEC", 6, 64}, Case{"Speex HQ", 3, 24},
                          Case{"Speex", 2, 24}, Case{"MP3", 4, 64}}) {
        const uint32_t rate = RateOf(c.codec);
        Session s(Configuration(1, c.codec, 6, kW, kH, 10, 100, static_cast<int>(c.kbps)), c.codec);
        const std::vector<Bytes> tone = AudioPayloads(c.codec, c.kbps, Sine(rate, 3.0, 700, 8000));
        const uint32_t periodMs = SamplesPerPacket(c.codec) * 1000 / rate;
        for (uint32_t k = 0; k < tone.size(); ++k)
            s.Audio(0, 100 + periodMs * k, tone[k]);
        const fs::path source = Write(std::string("codec") + std::to_string(c.codec) + ".ivc", s.Build(3200));
        const fs::path wav = fs::path(source).replace_extension(".wav");
        ASSERT_EQ(
            RunCommand([&](CZEV_SessionTool& t) { t.Audio(source.string(), "wav", 0, kZEV_SessionNoEnd); }),
            "end|" + wav.string())
            << c.name;
        const std::vector<int16_t> out = DecodedAudio(wav, dir.path() / "codec.raw");
        EXPECT_NEAR(out.size() / 48000.0, 3.0, 0.4) << c.name;
        EXPECT_GT(Rms(out, 24000, 96000), 1500) << c.name;
        EXPECT_GT(ToneShare(out, 24000, 96000, 700), 0.7) << c.name;
    }
    // The configuration's range of audio codecs starts at Speex: a G.72x meeting is refused.
    Session g72x(Configuration(1, 1, 6, kW, kH, 10, 100, 40), 1);
    const std::vector<Bytes> tone = AudioPayloads(1, 40, Sine(8000, 1.0, 700, 8000));
    for (uint32_t k = 0; k < tone.size(); ++k)
        g72x.Audio(0, 100 + 80 * k, tone[k]);
    const fs::path source = Write("g72x.ivc", g72x.Build(1200));
    EXPECT_EQ(RunCommand([&](CZEV_SessionTool& t) { t.Audio(source.string(), "wav", 0, kZEV_SessionNoEnd); }),
              "error|Invalid audio_codec_idx property from conference configuration");
    EXPECT_FALSE(fs::exists(dir.path() / "g72x.wav"));
}

// Damaged frames and foreign payload types are passed over; a run that fails half-way leaves a
// file readable up to its last packet.
TEST_F(SessionExport, BadInputIsPassedOverAndAFailedRunLeavesAReadableFile)
{
    Session s(Configuration(1, 5, 6, kW, kH, 10));
    const std::vector<Bytes> audio = AudioPayloads(5, 64, Sine(48000, 4.0, 700, 8000));
    std::vector<int> numbers(40, 2);
    const std::vector<Bytes> video = ColourPayloads(6, kW, kH, 300, 10, numbers);
    for (uint32_t t = 0; t < 4000; t += 20) {
        if (t % 80 == 0)
            s.Audio(0, 100 + t, audio[t / 80]);
        if (t % 100 == 0) {
            s.Video(0, 100 + t + 5, VideoType(6), video[t / 100]);
            // A damaged picture, a foreign payload type and a record that is no RTP.
            s.Video(0, 100 + t + 6, VideoType(6), Bytes(300, 0xA5));
            s.Raw({0, 100 + t + 7, PortOf(0), Rtp(99, true, 1, 0, 77, video[0].data(), video[0].size())});
            s.Raw({0, 100 + t + 8, PortOf(0), Bytes{1, 2, 3}});
            s.Audio(0, 100 + t + 9, Bytes(40, 0x5A), kBasePort + 9);
        }
    }
    Bytes good = s.Build(4100);
    const fs::path source = Write("bad.ivc", good);
    const fs::path out = dir.path() / "bad.mp4";
    EXPECT_EQ(RunCommand([&](CZEV_SessionTool& t) {
                  t.Save(source.string(), out.string(), 0, 0, kZEV_SessionNoEnd);
              }),
              "end|" + out.string());
    EXPECT_NEAR(Probe(out, "v").frames, 40, 4);
    for (const int n : PictureNumbers(out, dir.path() / "v.raw", kW, kH))
        EXPECT_TRUE(n == 2 || n == -1) << n; // black before the first picture at most

    // A record of type 7 after 2 s fails the run; the file keeps its first two seconds.
    std::vector<sessionfile::Rec>& records = s.Records();
    const auto at = std::find_if(records.begin(), records.end(), [](const auto& r) { return r.time > 2100; });
    records.insert(at, sessionfile::Rec{7, 2100, 0, {1}});
    const fs::path broken = Write("broken.ivc", s.Build(4100));
    const fs::path half = dir.path() / "broken.mp4";
    EXPECT_EQ(RunCommand([&](CZEV_SessionTool& t) {
                  t.Save(broken.string(), half.string(), 0, 0, kZEV_SessionNoEnd);
              }),
              "error|Packet read not valid");
    EXPECT_NEAR(Probe(half, "v").frames, 20, 3);
    EXPECT_NEAR(Probe(half, "a").duration, 2.0, 0.3);
}

} // namespace
