/*
 * Tests the audio resampler, the audio level function and the picture plane allocator. The
 * resampler tests follow samples from Convert into the held buffer and out through Read, and check
 * the held byte count between the steps. Expected values are mostly worked out by hand from rates,
 * sample sizes and picture sides, so a change to rounding or layout in the code under test shows
 * here first.
 */
#include "core/AudioResample.h"
#include "core/Configuration.h"
#include "core/MediaHelpers.h"

extern "C" {
#include <libavutil/samplefmt.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

// Mono samples of a sine starting at phase 0. `amplitude` is the peak, not the RMS, and has to
// stay within the int16_t range.
std::vector<int16_t> Tone(int rate, double frequency, double amplitude, int count)
{
    std::vector<int16_t> samples(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        samples[static_cast<size_t>(i)] = static_cast<int16_t>(
            std::lround(amplitude * std::sin(2 * std::numbers::pi * frequency * i / rate)));
    return samples;
}

TEST(ZevAudioResample, SameParametersKeepTheConverterAndItsSamples)
{
    CZEV_AudioResample resampler;
    // Init answers 1 when a converter is ready and 0 when it refuses.
    ASSERT_EQ(resampler.Init(1, 48000, AV_SAMPLE_FMT_S16, 1, 48000, AV_SAMPLE_FMT_S16), 1);
    // 48 kHz, ratio 1: four blocks of 48 x 160 samples of two bytes.
    EXPECT_EQ(resampler.GetCapacity(), 4u * 7680u * 2u);
    const auto tone = Tone(48000, 1000, 8000, 480);
    const uint8_t* planes[1] = {reinterpret_cast<const uint8_t*>(tone.data())};
    ASSERT_TRUE(resampler.Convert(planes, 480));
    // 480 samples of two bytes; with equal rates nothing is held back by a filter.
    EXPECT_EQ(resampler.GetHeldBytes(), 960u);
    // A repeated Init with the same six values must not drop audio that is waiting to be read.
    ASSERT_EQ(resampler.Init(1, 48000, AV_SAMPLE_FMT_S16, 1, 48000, AV_SAMPLE_FMT_S16), 1);
    EXPECT_EQ(resampler.GetHeldBytes(), 960u);
    // A different rate releases and starts empty.
    ASSERT_EQ(resampler.Init(1, 44100, AV_SAMPLE_FMT_S16, 1, 48000, AV_SAMPLE_FMT_S16), 1);
    EXPECT_EQ(resampler.GetHeldBytes(), 0u);
}

TEST(ZevAudioResample, UpsamplingNeedsRoomForTheRoundedUpCount)
{
    CZEV_AudioResample resampler;
    ASSERT_EQ(resampler.Init(1, 16000, AV_SAMPLE_FMT_S16, 1, 48000, AV_SAMPLE_FMT_S16), 1);
    EXPECT_DOUBLE_EQ(resampler.GetRatio(), 3.0);
    // Block samples ceil(2560 x 3 + 0.5) = 7681; four blocks as the codec library sizes them
    // (7680 samples would give 4 x 15360).
    EXPECT_EQ(resampler.GetCapacity(),
              4u * static_cast<uint32_t>(av_samples_get_buffer_size(nullptr, 1, 7681, AV_SAMPLE_FMT_S16, 0)));
    // With alignment 0 the codec library rounds the sample count up to a multiple of 32: 7681
    // becomes 7712, which is 15424 bytes.
    EXPECT_EQ(resampler.GetCapacity(), 4u * 15424u);
    // Fill until a Convert of 320 input samples (room for 961 output samples) no longer fits.
    const auto tone = Tone(16000, 440, 8000, 320);
    const uint8_t* planes[1] = {reinterpret_cast<const uint8_t*>(tone.data())};
    int converts = 0;
    // Ends because nothing is read: each Convert adds to the held bytes until one is refused.
    while (resampler.Convert(planes, 320))
        ++converts;
    const uint32_t room = resampler.GetCapacity() - resampler.GetHeldBytes();
    // The refused Convert wanted 961 samples of two bytes, so fewer than 1922 bytes may be left.
    EXPECT_LT(room, 961u * 2u);
    EXPECT_GT(converts, 0);
}

TEST(ZevAudioResample, ReadTakesWholeBlocksOnly)
{
    CZEV_AudioResample resampler;
    ASSERT_EQ(resampler.Init(1, 16000, AV_SAMPLE_FMT_S16, 1, 16000, AV_SAMPLE_FMT_S16), 1);
    std::vector<int16_t> ramp(200);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<int16_t>(i);
    const uint8_t* planes[1] = {reinterpret_cast<const uint8_t*>(ramp.data())};
    ASSERT_TRUE(resampler.Convert(planes, 200));
    std::vector<int16_t> out(300);
    // Asks for 300 samples while 200 are held: the answer is 0, and the held bytes stay as they
    // were instead of a part being handed out.
    EXPECT_EQ(resampler.Read(reinterpret_cast<uint8_t*>(out.data()), 600, 300), 0);
    EXPECT_EQ(resampler.GetHeldBytes(), 400u);
    // 100 samples need 200 bytes, but the destination is given as 100.
    EXPECT_EQ(resampler.Read(reinterpret_cast<uint8_t*>(out.data()), 100, 100), 0); // destination too small
    // Takes 300 of the 400 held bytes, which leaves the last 50 samples.
    EXPECT_EQ(resampler.Read(reinterpret_cast<uint8_t*>(out.data()), 600, 150), 150);
    EXPECT_EQ(resampler.GetHeldBytes(), 100u);
    EXPECT_EQ(resampler.Read(reinterpret_cast<uint8_t*>(out.data()), 600, 50), 50);
    // The held samples moved to the front: the second read continues the ramp.
    EXPECT_EQ(out[0], 150);
    EXPECT_EQ(out[49], 199);
}

TEST(ZevAudioResample, WithoutConverterNothingConverts)
{
    CZEV_AudioResample resampler;
    const int16_t sample = 0;
    const uint8_t* planes[1] = {reinterpret_cast<const uint8_t*>(&sample)};
    EXPECT_FALSE(resampler.Convert(planes, 1));
    // Zero input channels are refused, and the object must then behave as it did before any Init.
    EXPECT_EQ(resampler.Init(0, 48000, AV_SAMPLE_FMT_S16, 1, 16000, AV_SAMPLE_FMT_S16), 0);
    EXPECT_FALSE(resampler.Convert(planes, 1));
}

// The strongest frequency by a plain DFT over the candidates 100 Hz apart.
double DominantFrequency(const std::vector<int16_t>& samples, int rate)
{
    double best = 0;
    // Below any real power, so the first candidate is always taken; pure silence gives 100.
    double bestPower = -1;
    for (double f = 100; f < rate / 2.0; f += 100) {
        double re = 0, im = 0;
        for (size_t i = 0; i < samples.size(); ++i) {
            re += samples[i] * std::cos(2 * std::numbers::pi * f * static_cast<double>(i) / rate);
            im += samples[i] * std::sin(2 * std::numbers::pi * f * static_cast<double>(i) / rate);
        }
        // Adding both squares makes the result independent of the tone's phase.
        const double power = re * re + im * im;
        if (power > bestPower) {
            bestPower = power;
            best = f;
        }
    }
    return best;
}

TEST(ZevAudioResample, ToneKeepsItsFrequencyAndLevelFrom48To16kHz)
{
    CZEV_AudioResample resampler;
    ASSERT_EQ(resampler.Init(1, 48000, AV_SAMPLE_FMT_S16, 1, 16000, AV_SAMPLE_FMT_S16), 1);
    // A sine's RMS is its peak divided by the square root of 2, so this peak gives an RMS of 3277.
    // The tone lasts one second.
    const auto tone = Tone(48000, 1000, 3277 * std::sqrt(2.0), 48000);
    std::vector<int16_t> out;
    std::vector<int16_t> block(320);
    // 960 samples are 20 ms at 48 kHz and become about 320 at 16 kHz.
    for (size_t at = 0; at < tone.size(); at += 960) {
        const uint8_t* planes[1] = {reinterpret_cast<const uint8_t*>(tone.data() + at)};
        ASSERT_TRUE(resampler.Convert(planes, 960));
        // Drains every whole block after each Convert, which keeps the buffer from filling up. A
        // remainder under 320 samples waits for the next round.
        while (resampler.Read(reinterpret_cast<uint8_t*>(block.data()), 640, 320) == 320)
            out.insert(out.end(), block.begin(), block.end());
    }
    // One second would be 16000 samples; the margin covers what the filter holds back and a last
    // incomplete block. The slice below needs at least 9000.
    ASSERT_GE(out.size(), 15000u);
    // Skip the filter's start.
    const std::vector<int16_t> steady(out.begin() + 1000, out.begin() + 9000);
    // The 8000 samples last half a second, in which each candidate completes a whole number of
    // cycles, so the others nearly cancel out against a 1000 Hz tone.
    EXPECT_EQ(DominantFrequency(steady, 16000), 1000);
    // An RMS of 3277 is -20 dB: level 50.
    EXPECT_NEAR(ZEV_GetAudioLevel(steady.data(), static_cast<int>(steady.size())), 50, 1);
}

TEST(ZevAudioLevel, Cases)
{
    const std::vector<int16_t> minus20(160, 3277);
    EXPECT_EQ(ZEV_GetAudioLevel(minus20.data(), 160), 50);
    EXPECT_EQ(ZEV_GetAudioLevel(minus20.data(), 0), 0);
    EXPECT_EQ(ZEV_GetAudioLevel(nullptr, 160), 0);
    const std::vector<int16_t> silence(160, 0);
    EXPECT_EQ(ZEV_GetAudioLevel(silence.data(), 160), 0);
    // -32768 has no positive counterpart in 16 bits, so this also catches a level computed by
    // negating or squaring in int16_t.
    const std::vector<int16_t> lowest(160, -32768);
    EXPECT_EQ(ZEV_GetAudioLevel(lowest.data(), 160), 100);
    const std::vector<int16_t> highest(160, 32767);
    // About 0.0003 dB short of full scale, yet 99 is expected and not 100.
    EXPECT_EQ(ZEV_GetAudioLevel(highest.data(), 160), 99);
    const std::vector<int16_t> quiet(160, 1); // below -40 dB
    EXPECT_EQ(ZEV_GetAudioLevel(quiet.data(), 160), 0);
}

// One expected layout. Strides and offsets are in bytes, and a stride of 0 marks a plane the
// format does not use.
struct PlanesCase
{
    const char* fourcc;
    int width;
    int height;
    std::array<int, 3> strides;
    std::array<size_t, 3> offsets;
    size_t size;
};

TEST(ZevAllocPlanes, LayoutsSizesAndRefusals)
{
    // In the first row the luma takes 352 x 288 = 101376 bytes and each chroma plane 176 x 144 =
    // 25344, which gives the offsets 101376 and 126720 and the size 152064.
    const PlanesCase cases[] = {
        {"I420", 352, 288, {352, 176, 176}, {0, 101376, 126720}, 152064},
        {"I420", 3, 2, {3, 2, 2}, {0, 6, 8}, 10},
        {"YV12", 4, 4, {4, 2, 2}, {0, 16, 20}, 24},
        {"NV12", 4, 4, {4, 4, 0}, {0, 16, 0}, 24},
        // Odd sides: whole chroma rows of (width + 1) / 2 samples, (height + 1) / 2 of them.
        {"I420", 3, 3, {3, 2, 2}, {0, 9, 13}, 17},
        {"I420", 5, 2, {5, 3, 3}, {0, 10, 13}, 16},
        {"NV12", 3, 3, {3, 4, 0}, {0, 9, 0}, 17},
        {"NV12", 4, 3, {4, 4, 0}, {0, 12, 0}, 20},
        {"RGB0", 5, 3, {5, 0, 0}, {0, 0, 0}, 15},
        {"RGB1", 5, 3, {10, 0, 0}, {0, 0, 0}, 30},
        {"UYVY", 5, 3, {10, 0, 0}, {0, 0, 0}, 30},
        {"BGR2", 5, 3, {15, 0, 0}, {0, 0, 0}, 45},
        {"BGRA", 5, 3, {20, 0, 0}, {0, 0, 0}, 60},
    };
    for (const PlanesCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fourcc << " " << c.width << "x" << c.height);
        uint8_t* planes[3] = {nullptr, nullptr, nullptr};
        // Starts at -1 so that the 0 expected for an unused plane must have been written by the
        // call.
        int strides[3] = {-1, -1, -1};
        const char name[5] = {c.fourcc[0], c.fourcc[1], c.fourcc[2], c.fourcc[3], 0};
        const size_t size =
            ZEV_AllocPlanes(planes, strides, c.width, c.height, static_cast<uint32_t>(ZEV_Fourcc(name)));
        ASSERT_EQ(size, c.size);
        // Only the start of the block is aligned. Later planes follow without padding, as at
        // offset 6 for the 3 x 2 picture.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(planes[0]) % 64, 0u);
        for (int p = 0; p < 3; ++p) {
            EXPECT_EQ(strides[p], c.strides[static_cast<size_t>(p)]);
            if (c.strides[static_cast<size_t>(p)] != 0) {
                EXPECT_EQ(static_cast<size_t>(planes[p] - planes[0]), c.offsets[static_cast<size_t>(p)]);
            }
        }
        for (size_t i = 0; i < size; ++i)
            ASSERT_EQ(planes[0][i], 0);
        // All planes share one block, so freeing the first pointer frees them all.
        ZEV_FreePlanes(planes[0]);
    }
    uint8_t* planes[3] = {nullptr, nullptr, nullptr};
    // Marker values: a refused call must leave both arrays untouched, which the checks after the
    // refusals confirm.
    int strides[3] = {7, 7, 7};
    for (auto [w, h] : {std::pair{16385, 2}, std::pair{2, 16385}, std::pair{0, 2}, std::pair{2, -1}})
        EXPECT_EQ(ZEV_AllocPlanes(planes, strides, w, h, static_cast<uint32_t>(ZEV_Fourcc("I420"))), 0u);
    EXPECT_EQ(ZEV_AllocPlanes(planes, strides, 16, 16, static_cast<uint32_t>(ZEV_Fourcc("NONE"))), 0u);
    EXPECT_EQ(planes[0], nullptr);
    EXPECT_EQ(strides[0], 7);
    // The largest side is allowed.
    const size_t big = ZEV_AllocPlanes(planes, strides, 16384, 2, static_cast<uint32_t>(ZEV_Fourcc("RGBA")));
    // Four bytes per pixel: 16384 x 4 x 2 = 131072.
    EXPECT_EQ(big, 16384u * 4u * 2u);
    ZEV_FreePlanes(planes[0]);
}

TEST(ZevAllocPlanes, OddSizesLeaveRoomForWholeChromaRows)
{
    // A writer of (height + 1) / 2 chroma rows on every plane stays inside the block (ASan).
    for (const char* fourcc : {"I420", "NV12"}) {
        // For I420 at 5 x 7 the luma is 35 bytes and each chroma plane 3 x 4 = 12, so the block
        // needs 59.
        for (auto [w, h] : {std::pair{3, 3}, std::pair{5, 7}, std::pair{33, 17}, std::pair{1, 1}}) {
            uint8_t* planes[3] = {nullptr, nullptr, nullptr};
            int strides[3] = {0, 0, 0};
            const char name[5] = {fourcc[0], fourcc[1], fourcc[2], fourcc[3], 0};
            ASSERT_GT(ZEV_AllocPlanes(planes, strides, w, h, static_cast<uint32_t>(ZEV_Fourcc(name))), 0u);
            std::memset(planes[0], 1, static_cast<size_t>(strides[0]) * static_cast<size_t>(h));
            for (int p = 1; p < 3; ++p) {
                // NV12 keeps both chroma components in its second plane, so the third pointer
                // stays null and is skipped.
                if (planes[p])
                    std::memset(planes[p], 2,
                                static_cast<size_t>(strides[p]) * static_cast<size_t>((h + 1) / 2));
            }
            ZEV_FreePlanes(planes[0]);
        }
    }
}

} // namespace
