// The ADPCM codec: its frame format against bytes worked out by hand, its convergence, its size
// and clamp rules, and interworking with FFmpeg's G.726 (little-endian packing) in both directions.
#include "CodecTestSupport.h"

#include "codecs/CZEV_AudioDecoder.h"
#include "codecs/CZEV_AudioEncoder.h"
#include "codecs/ZEV_Adpcm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using codectest::SnrDb;

struct PackCase
{
    int bits;
    std::vector<uint8_t> codes;
    std::vector<uint8_t> bytes; // worked out by hand: code k at bits k*b .. k*b+b-1
};

TEST(AdpcmFrameFormat, PacksAndUnpacksLeastSignificantBitFirst)
{
    const std::vector<PackCase> cases = {
        // 01 10 11 00 from bit 0 upwards: 0b00'11'10'01.
        {2, {1, 2, 3, 0}, {0x39}},
        // 101 011 111 100 011 000 010 001 read from bit 0: 0xDD 0x63 0x88.
        {3, {5, 3, 7, 1, 6, 0, 2, 4}, {0xDD, 0x63, 0x88}},
        // Low nibble first.
        {4, {0x1, 0xF, 0x7, 0xA}, {0xF1, 0xA7}},
        {5, {31, 0, 17, 5, 10, 1, 30, 12}, {0x1F, 0xC4, 0xA2, 0x82, 0x67}},
    };
    for (const PackCase& c : cases) {
        SCOPED_TRACE(c.bits);
        std::vector<uint8_t> packed(c.bytes.size() + 4, 0xEE);
        EXPECT_EQ(ZEV_AdpcmPack(c.codes.data(), c.codes.size(), c.bits, packed.data()), c.bytes.size());
        EXPECT_EQ(std::vector<uint8_t>(packed.begin(), packed.begin() + c.bytes.size()), c.bytes);
        EXPECT_EQ(packed[c.bytes.size()], 0xEE) << "written past the packed codes";

        std::vector<uint8_t> codes(c.codes.size());
        EXPECT_EQ(ZEV_AdpcmUnpack(c.bytes.data(), codes.size(), c.bits, codes.data()), codes.size());
        EXPECT_EQ(codes, c.codes);
    }
}

TEST(AdpcmFrameFormat, IgnoresBitsAboveTheCodeWidth)
{
    const uint8_t codes[] = {0xFD, 0x02, 0xFF, 0x00};
    uint8_t packed = 0;
    ZEV_AdpcmPack(codes, 4, 2, &packed);
    EXPECT_EQ(packed, 0x39);
}

TEST(AdpcmFrameFormat, WholeFrameHasTwentyBytesPerBitAndNoHeader)
{
    for (int bits = 2; bits <= 5; ++bits) {
        SCOPED_TRACE(bits);
        ZEV_AdpcmState decoder;
        ASSERT_TRUE(ZEV_AdpcmInit(decoder, bits, ZEV_AdpcmDirection::Decoder));
        EXPECT_EQ(decoder.bytesPerFrame, 20 * bits);
        EXPECT_EQ(decoder.samplesPerFrame, 160);

        // Codes 0, 1, 2, ... wrapping at 2^b, packed by hand bit by bit.
        std::vector<uint8_t> codes(160);
        std::vector<uint8_t> frame(static_cast<size_t>(20 * bits), 0);
        for (size_t k = 0; k < codes.size(); ++k) {
            codes[k] = static_cast<uint8_t>(k % (1u << bits));
            for (int bit = 0; bit < bits; ++bit) {
                if (codes[k] & (1 << bit)) {
                    const size_t position = k * static_cast<size_t>(bits) + static_cast<size_t>(bit);
                    frame[position / 8] |= static_cast<uint8_t>(1 << (position % 8));
                }
            }
        }
        std::vector<uint8_t> packed(frame.size());
        EXPECT_EQ(ZEV_AdpcmPack(codes.data(), codes.size(), bits, packed.data()), frame.size());
        EXPECT_EQ(packed, frame);

        // Decoding the frame is decoding its codes one by one.
        ZEV_AdpcmState reference;
        ASSERT_TRUE(ZEV_AdpcmInit(reference, bits, ZEV_AdpcmDirection::Decoder));
        int16_t samples[160];
        ASSERT_TRUE(ZEV_AdpcmDecodeFrame(decoder, frame.data(), samples));
        for (size_t k = 0; k < codes.size(); ++k) {
            ASSERT_EQ(samples[k], ZEV_AdpcmDecodeSample(reference, codes[k])) << k;
        }
    }
}

TEST(AdpcmSetUp, RefusesCodeWidthsOutsideTwoToFiveAndTheWrongDirection)
{
    for (int bits : {-1, 0, 1, 6, 8}) {
        ZEV_AdpcmState state;
        EXPECT_FALSE(ZEV_AdpcmInit(state, bits, ZEV_AdpcmDirection::Encoder)) << bits;
        int16_t samples[160] = {};
        uint8_t frame[ZEV_ADPCM_MAX_FRAME_BYTES] = {};
        EXPECT_FALSE(ZEV_AdpcmEncodeFrame(state, samples, frame));
        EXPECT_FALSE(ZEV_AdpcmDecodeFrame(state, frame, samples));
    }
    ZEV_AdpcmState encoder;
    ASSERT_TRUE(ZEV_AdpcmInit(encoder, 4, ZEV_AdpcmDirection::Encoder));
    int16_t samples[160] = {};
    uint8_t frame[80] = {};
    EXPECT_FALSE(ZEV_AdpcmDecodeFrame(encoder, frame, samples));
    EXPECT_TRUE(ZEV_AdpcmEncodeFrame(encoder, samples, frame));
}

TEST(AdpcmCoding, ConstantSignalConvergesAtEveryRate)
{
    for (int bits = 2; bits <= 5; ++bits) {
        for (int16_t level : {int16_t{6000}, int16_t{-12000}}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, level " << level);
            ZEV_AdpcmState encoder;
            ZEV_AdpcmState decoder;
            ASSERT_TRUE(ZEV_AdpcmInit(encoder, bits, ZEV_AdpcmDirection::Encoder));
            ASSERT_TRUE(ZEV_AdpcmInit(decoder, bits, ZEV_AdpcmDirection::Decoder));
            std::vector<int16_t> input(160, level);
            int16_t output[160];
            uint8_t frame[ZEV_ADPCM_MAX_FRAME_BYTES];
            double firstError = 0;
            double lastError = 0;
            double lastMean = 0;
            for (int f = 0; f < 10; ++f) {
                ASSERT_TRUE(ZEV_AdpcmEncodeFrame(encoder, input.data(), frame));
                ASSERT_TRUE(ZEV_AdpcmDecodeFrame(decoder, frame, output));
                double error = 0;
                lastMean = 0;
                for (int16_t sample : output) {
                    error = std::max(error, std::abs(double(sample) - level));
                    lastMean += sample / 160.0;
                }
                (f == 0 ? firstError : lastError) = error;
            }
            // Within a few frames the output sits on the input. The 16 kbit/s quantiser has no zero
            // level: it keeps stepping around the input by one small step.
            EXPECT_NEAR(lastMean, level, std::abs(level) * 0.02);
            EXPECT_LT(lastError, std::abs(level) * (bits == 2 ? 0.08 : 0.04));
            EXPECT_LT(lastError, firstError);
        }
    }
}

// The coder's output for one fixed signal (a tone with noise, louder stretches and full-scale
// square bursts that drive every clamp), pinned by a hash of the frames at each rate. The values
// were taken from the coder before its arithmetic was reworked for speed; any change to what the
// encoder writes, however small, shows here before a peer hears it.
TEST(AdpcmCoding, EncodedFramesOfAFixedSignalAreUnchangedAtEveryRate)
{
    std::vector<int16_t> signal(160 * 60);
    uint32_t noise = 12345;
    for (size_t k = 0; k < signal.size(); ++k) {
        noise = noise * 1664525u + 1013904223u;
        double v = 9000 * std::sin(2 * M_PI * 440 * static_cast<double>(k) / 8000.0) +
                   static_cast<int>((noise >> 16) & 0x7FF) - 1024;
        if ((k / 800) % 3 == 2) {
            v *= 3.5;
        }
        if (k % 2000 < 40) {
            v = ((k / 7) % 2) ? 32767 : -32768;
        }
        signal[k] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
    }
    const struct
    {
        int bits;
        uint64_t hash;
    } cases[] = {
        {2, 0x8cb5ffceb6aaeafbull},
        {3, 0x83a6ad3f4d1be24cull},
        {4, 0xa5ea0987ea355de1ull},
        {5, 0x63934cc780975342ull},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        ZEV_AdpcmState encoder;
        ASSERT_TRUE(ZEV_AdpcmInit(encoder, c.bits, ZEV_AdpcmDirection::Encoder));
        uint64_t hash = 1469598103934665603ull; // FNV-1a over every byte written
        uint8_t frame[ZEV_ADPCM_MAX_FRAME_BYTES];
        for (size_t f = 0; f < signal.size() / 160; ++f) {
            ASSERT_TRUE(ZEV_AdpcmEncodeFrame(encoder, signal.data() + f * 160, frame));
            for (int i = 0; i < encoder.bytesPerFrame; ++i) {
                hash = (hash ^ frame[i]) * 1099511628211ull;
            }
        }
        EXPECT_EQ(hash, c.hash);
    }
}

TEST(AdpcmCoding, DecodedValuesStopAtMinus32767)
{
    // The largest negative difference over and over drives the reconstruction below -32768.
    for (int bits = 2; bits <= 5; ++bits) {
        SCOPED_TRACE(bits);
        ZEV_AdpcmState decoder;
        ASSERT_TRUE(ZEV_AdpcmInit(decoder, bits, ZEV_AdpcmDirection::Decoder));
        const int largestNegative = 1 << (bits - 1); // sign bit, magnitude 0 for 16 kbit/s is large
        const int code = bits == 2 ? 2 : largestNegative;
        int lowest = 0;
        for (int i = 0; i < 4000; ++i) {
            lowest = std::min<int>(lowest, ZEV_AdpcmDecodeSample(decoder, code));
        }
        EXPECT_EQ(lowest, -32767);
    }
}

struct RateCase
{
    uint32_t requested;
    uint32_t kept;
    uint32_t frameBytes;
};

TEST(AdpcmWrappers, RequestedRateChoosesTheCodeWidth)
{
    const RateCase cases[] = {{100, 40, 100}, {40, 40, 100}, {39, 32, 80}, {32, 32, 80},
                              {31, 24, 60},   {24, 24, 60},  {23, 16, 40}, {0, 16, 40}};
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.requested);
        CZEV_AudioEncoder encoder(AUDIO_CODEC_G72X, c.requested);
        CZEV_AudioDecoder decoder(AUDIO_CODEC_G72X, c.requested);
        EXPECT_EQ(encoder.m_bitRate, c.kept);
        EXPECT_EQ(encoder.m_adpcmBytesPerFrame, c.frameBytes);
        EXPECT_EQ(decoder.m_bitRate, c.kept);
        EXPECT_EQ(decoder.m_adpcmBytesPerFrame, c.frameBytes);
        EXPECT_EQ(encoder.m_sampleRate, 8000u);
    }
}

TEST(AdpcmWrappers, TwentyFourKbitPayloadOf240BytesGives640Samples)
{
    CZEV_AudioDecoder decoder(AUDIO_CODEC_G72X, 24);
    std::vector<uint8_t> payload(240, 0x5A);
    std::vector<int16_t> out(640);
    EXPECT_EQ(decoder.Decode(payload.data(), 240, out.data(), 640), 640u);
    // A trailing partial frame is ignored; a capacity short of a frame stops before it.
    payload.resize(299);
    EXPECT_EQ(decoder.Decode(payload.data(), 299, out.data(), 640), 640u);
    EXPECT_EQ(decoder.Decode(payload.data(), 240, out.data(), 639), 480u);
}

TEST(AdpcmWrappers, DecoderWritesMinus32767ForTheLowestValues)
{
    // 32 kbit/s codes 8 (sign, largest magnitude) packed two per byte.
    CZEV_AudioDecoder decoder(AUDIO_CODEC_G72X, 32);
    std::vector<uint8_t> payload(80 * 20, 0x88);
    std::vector<int16_t> out(160 * 20);
    ASSERT_EQ(decoder.Decode(payload.data(), static_cast<uint32_t>(payload.size()), out.data(),
                             static_cast<uint32_t>(out.size())),
              out.size());
    EXPECT_EQ(*std::min_element(out.begin(), out.end()), -32767);
}

// FFmpeg's G.726 with little-endian packing is the same frame format without frame boundaries.
// FFmpeg's coder is not bit-exact: its differences of a step or two are harmless on a tone as a
// microphone takes it, while a pure synthetic tone drives the predictor into its limits where they
// grow. At 40 kbit/s FFmpeg's decoder also updates the zero predictor at the pace of the other rates
// instead of the slower pace of 40 kbit/s, so there only the frame format is checked against it.
class AdpcmInterworking : public testing::TestWithParam<int>
{
};

TEST_P(AdpcmInterworking, FramesReadByFfmpegAndFfmpegStreamsReadByOursMatchItsOwnRoundTrip)
{
    const int bits = GetParam();
    const uint32_t kbps = static_cast<uint32_t>(bits) * 8;
    codectest::TempDir dir;
    const std::vector<int16_t> tone = codectest::Tone(8000, 2.0, 440.0, 6000.0, 1500.0);
    codectest::WriteSamples(dir.path() / "tone.raw", tone);
    const std::string codeSize = " -code_size " + std::to_string(bits);

    // FFmpeg's own round trip of the same tone.
    ASSERT_EQ(codectest::RunTool("ffmpeg", "-f s16le -ar 8000 -ac 1 -i " +
                                               (dir.path() / "tone.raw").string() + " -c:a adpcm_g726le" +
                                               codeSize + " -f g726le " +
                                               (dir.path() / "ffmpeg.g726").string()),
              0);
    ASSERT_EQ(codectest::RunTool("ffmpeg", "-f g726le" + codeSize + " -sample_rate 8000 -i " +
                                               (dir.path() / "ffmpeg.g726").string() + " -f s16le " +
                                               (dir.path() / "ffmpeg.raw").string()),
              0);
    const double ffmpegSnr = SnrDb(tone, codectest::ReadSamples(dir.path() / "ffmpeg.raw"));

    // Our frames, decoded by FFmpeg.
    CZEV_AudioEncoder encoder(AUDIO_CODEC_G72X, kbps);
    std::vector<uint8_t> ours(tone.size() / 160 * encoder.m_adpcmBytesPerFrame);
    ASSERT_EQ(encoder.Encode(tone.data(), static_cast<uint32_t>(tone.size()), ours.data(),
                             static_cast<uint32_t>(ours.size())),
              ours.size());
    codectest::WriteFile(dir.path() / "ours.g726", ours.data(), ours.size());
    ASSERT_EQ(codectest::RunTool("ffmpeg", "-f g726le" + codeSize + " -sample_rate 8000 -i " +
                                               (dir.path() / "ours.g726").string() + " -f s16le " +
                                               (dir.path() / "ours-by-ffmpeg.raw").string()),
              0);
    const std::vector<int16_t> byFfmpeg = codectest::ReadSamples(dir.path() / "ours-by-ffmpeg.raw");
    EXPECT_EQ(byFfmpeg.size(), tone.size());
    const double oursByFfmpegSnr = SnrDb(tone, byFfmpeg);

    // FFmpeg's stream, decoded by ours.
    const std::vector<uint8_t> stream = codectest::ReadFile(dir.path() / "ffmpeg.g726");
    CZEV_AudioDecoder decoder(AUDIO_CODEC_G72X, kbps);
    std::vector<int16_t> decoded(tone.size());
    const uint32_t samples = decoder.Decode(stream.data(), static_cast<uint32_t>(stream.size()),
                                            decoded.data(), static_cast<uint32_t>(decoded.size()));
    EXPECT_EQ(samples, stream.size() / (20u * static_cast<uint32_t>(bits)) * 160u);
    decoded.resize(samples);
    const double ffmpegByOursSnr = SnrDb(tone, decoded);

    EXPECT_GT(ffmpegSnr, 10.0);
    if (bits == 5) {
        // Read as frames of the right size and packing (a wrong packing gives no tone at all).
        EXPECT_GT(oursByFfmpegSnr, 5.0);
        EXPECT_GT(ffmpegByOursSnr, -10.0);
        return;
    }
    EXPECT_GE(oursByFfmpegSnr, ffmpegSnr - 3.0) << "ffmpeg round trip " << ffmpegSnr;
    EXPECT_GE(ffmpegByOursSnr, ffmpegSnr - 3.0) << "ffmpeg round trip " << ffmpegSnr;
}

INSTANTIATE_TEST_SUITE_P(EveryRate, AdpcmInterworking, testing::Values(2, 3, 4, 5));

} // namespace
