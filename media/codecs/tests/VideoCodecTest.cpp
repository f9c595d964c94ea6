// The video encoder and decoder over MPEG-4, Motion JPEG, Theora, H.264, VP8, VP9 and AV1: the input and
// output format tables, the size rules, round trips from camera and screen input into every output format,
// the ffmpeg command line decoding our payloads, key frames, bit-rate changes, the decoder's answers to
// early, resized, damaged and refused payloads, and capacities.
#include "CodecTestSupport.h"
#include "VideoTestSupport.h"

#include "core/Clock.h"
#include "core/Results.h"

#include <gtest/gtest.h>

#include <ogg/ogg.h>
#include <theora/theoraenc.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>

namespace {

using videotest::Fourcc;
using videotest::Header;
using videotest::Image;

const uint32_t kNone = kZEV_FourccNone;

// ---------------------------------------------------------------------------------------------
// Input formats

struct InputRow
{
    uint32_t compression;
    uint16_t bits;
    // The format the encoder is expected to remember. It differs from the request for IYUV, kept
    // as I420, and for bitmap headers, which are mapped by their bit count.
    uint32_t recorded;
    uint32_t rowBytes;  // at width 352
    uint32_t imageSize; // at 352 x 288
};

// Planar rows count luma bytes alone, while the image size covers the three planes: 352 x 288 is
// 101376 luma bytes, and 3/2 of that is 152064. Packed rows multiply the width by the bytes per
// pixel, so 24 bits give 1056 bytes a row. Input rows are tight here, unlike the decoder's output
// rows, which are rounded up.
TEST(VideoEncoderInputFormat, EveryAcceptedFormatIsRecordedWithItsRowBytesAndImageSize)
{
    const uint32_t w = 352, h = 288;
    const InputRow rows[] = {
        {Fourcc("I420"), 12, Fourcc("I420"), w, w * h * 3 / 2},
        {Fourcc("IYUV"), 12, Fourcc("I420"), w, w * h * 3 / 2},
        {Fourcc("YV12"), 12, Fourcc("YV12"), w, w * h * 3 / 2},
        {Fourcc("NV12"), 12, Fourcc("NV12"), w, w * h * 3 / 2},
        {Fourcc("YUY2"), 16, Fourcc("YUY2"), 2 * w, 2 * w * h},
        {Fourcc("YUYV"), 16, Fourcc("YUYV"), 2 * w, 2 * w * h},
        {Fourcc("UYVY"), 16, Fourcc("UYVY"), 2 * w, 2 * w * h},
        {Fourcc("RGB2"), 24, Fourcc("RGB2"), 3 * w, 3 * w * h},
        {Fourcc("BGR2"), 24, Fourcc("BGR2"), 3 * w, 3 * w * h},
        {Fourcc("RGB3"), 32, Fourcc("RGB3"), 4 * w, 4 * w * h},
        {Fourcc("RGBA"), 32, Fourcc("RGBA"), 4 * w, 4 * w * h},
        {Fourcc("BGRA"), 32, Fourcc("BGRA"), 4 * w, 4 * w * h},
        {Fourcc("ARGB"), 32, Fourcc("ARGB"), 4 * w, 4 * w * h},
        {Fourcc("ABGR"), 32, Fourcc("ABGR"), 4 * w, 4 * w * h},
        {kZEV_BiRgb, 24, Fourcc("BGR2"), 3 * w, 3 * w * h},
        {kZEV_BiRgb, 32, Fourcc("RGB3"), 4 * w, 4 * w * h},
    };
    for (const InputRow& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << "compression 0x" << std::hex << row.compression << std::dec << " bits " << row.bits);
        // A new encoder for each row keeps the fields of the previous format from hiding one that
        // was not set.
        CZEV_VideoEncoder encoder;
        ASSERT_EQ(encoder.SetInputFormat(Header(352, 288, row.bits, row.compression)), ZEV_S_OK);
        EXPECT_EQ(encoder.m_inputFourcc, row.recorded);
        EXPECT_EQ(encoder.m_inputBitCount, row.bits);
        EXPECT_EQ(encoder.m_inputRowBytes, row.rowBytes);
        EXPECT_EQ(encoder.m_inputImageSize, row.imageSize);
        EXPECT_EQ(encoder.m_width, w);
        EXPECT_EQ(encoder.m_height, h);
        // The plane sizes describe the 4:2:0 picture of the same dimensions, 101376 and 25344
        // bytes, and are expected for the packed and RGB inputs too, not just for planar ones.
        EXPECT_EQ(encoder.m_lumaPlaneSize, w * h);
        EXPECT_EQ(encoder.m_chromaPlaneSize, w * h / 4);
    }
}

// The encoder's list is narrower than the decoder's in one place: a 16-bit bitmap header is
// refused here but accepted as an output format. A refusal has to show twice, as the failure of
// SetInputFormat and again in Init, so a caller that ignores the first answer still gets no open
// encoder.
TEST(VideoEncoderInputFormat, OtherFormatsAreRefusedAsNoneAndInitFails)
{
    const std::pair<uint32_t, uint16_t> refused[] = {
        {Fourcc("J420"), 0},  {Fourcc("YVYU"), 16}, {Fourcc("RGB1"), 16}, {Fourcc("RGB0"), 8},
        {Fourcc("H264"), 24}, {kZEV_BiRgb, 16},     {kZEV_BiRgb, 8},      {Fourcc("NONE"), 12},
    };
    for (const auto& [compression, bits] : refused) {
        SCOPED_TRACE(compression);
        CZEV_VideoEncoder encoder;
        EXPECT_EQ(encoder.SetInputFormat(Header(352, 288, bits, compression)), ZEV_E_FAIL);
        EXPECT_EQ(encoder.m_inputFourcc, kNone);
        // H.264 opens at 352 x 288 in the size rule test, so the failure of Init can be put down
        // to the refused input format.
        encoder.m_codecIndex = VIDEO_CODEC_H264;
        EXPECT_EQ(encoder.Init(), ZEV_E_FAIL);
        EXPECT_FALSE(encoder.m_opened);
    }
}

// ---------------------------------------------------------------------------------------------
// Output formats

struct OutputRow
{
    uint32_t compression;
    uint16_t bits;
    int width;
    // The format the decoder is expected to report afterwards. Tests that allocate output pictures
    // use this value, because a bitmap header does not name a pixel layout by itself.
    uint32_t recorded;
    uint32_t rowBytes;
    uint32_t chromaRowBytes;
    uint32_t imageSize; // at height 288
};

// Row bytes are the width times the bytes per pixel, rounded up to the next multiple of 64: 352 x
// 3 = 1056 becomes 1088, and 350 x 4 = 1400 becomes 1408. Planar formats round the luma row and
// halve the result for chroma, so 350 gives 384 and 192. A width that already fits, such as 640,
// stays as it is.
TEST(VideoDecoderOutputFormat, RowsAreRoundedToSixtyFourBytesAndBitmapHeadersMapByBitCount)
{
    const OutputRow rows[] = {
        {Fourcc("I420"), 12, 352, Fourcc("I420"), 384, 192, 384 * 288 + 2 * (192 * 288 / 2)},
        {Fourcc("YV12"), 12, 350, Fourcc("YV12"), 384, 192, 384 * 288 + 2 * (192 * 288 / 2)},
        {Fourcc("IYUV"), 12, 640, Fourcc("IYUV"), 640, 320, 640 * 288 + 2 * (320 * 288 / 2)},
        {Fourcc("YUY2"), 16, 350, Fourcc("YUY2"), 704, 0, 704 * 288},
        {Fourcc("YUYV"), 16, 352, Fourcc("YUYV"), 704, 0, 704 * 288},
        {Fourcc("UYVY"), 16, 352, Fourcc("UYVY"), 704, 0, 704 * 288},
        {Fourcc("RGB2"), 24, 352, Fourcc("RGB2"), 1088, 0, 1088 * 288},
        {Fourcc("BGR2"), 24, 350, Fourcc("BGR2"), 1088, 0, 1088 * 288},
        {Fourcc("RGB3"), 32, 352, Fourcc("RGB3"), 1408, 0, 1408 * 288},
        {Fourcc("RGBA"), 32, 350, Fourcc("RGBA"), 1408, 0, 1408 * 288},
        {Fourcc("BGRA"), 32, 352, Fourcc("BGRA"), 1408, 0, 1408 * 288},
        {Fourcc("ARGB"), 32, 352, Fourcc("ARGB"), 1408, 0, 1408 * 288},
        {Fourcc("ABGR"), 32, 352, Fourcc("ABGR"), 1408, 0, 1408 * 288},
        {kZEV_BiRgb, 24, 350, Fourcc("BGR2"), 1088, 0, 1088 * 288},
        {kZEV_BiRgb, 32, 352, Fourcc("RGB3"), 1408, 0, 1408 * 288},
        {kZEV_BiRgb, 16, 352, Fourcc("RGB1"), 704, 0, 704 * 288},
        // A bit count that is neither a byte multiple nor 12: width x bits / 8, unrounded.
        {kZEV_BiRgb, 4, 350, kNone, 175, 0, 175 * 288},
    };
    for (const OutputRow& row : rows) {
        SCOPED_TRACE(testing::Message() << "compression 0x" << std::hex << row.compression << std::dec
                                        << " bits " << row.bits << " width " << row.width);
        CZEV_VideoDecoder decoder;
        // Bottom-up and top-down heights give the same sizes.
        for (int height : {288, -288}) {
            // The same decoder takes both heights in turn, so the second call must also replace
            // what the first one left. The sign survives in m_height, while the sizes are computed
            // from the absolute value.
            ASSERT_EQ(decoder.SetOutputFormat(Header(row.width, height, row.bits, row.compression)),
                      ZEV_S_OK);
            EXPECT_EQ(decoder.m_outputFourcc, row.recorded);
            EXPECT_EQ(decoder.m_rowBytes, row.rowBytes);
            EXPECT_EQ(decoder.m_chromaRowBytes, row.chromaRowBytes);
            EXPECT_EQ(decoder.m_imageSize, row.imageSize);
            EXPECT_EQ(decoder.m_height, height);
            // Packed formats have a chroma row of 0 in the table, and the plane sizes are checked
            // just for the planar ones. For 384-byte rows a chroma plane is 192 x 288 / 2 = 27648
            // bytes.
            if (row.chromaRowBytes != 0) {
                EXPECT_EQ(decoder.m_lumaPlaneSize, row.rowBytes * 288);
                EXPECT_EQ(decoder.m_chromaPlaneSize, row.chromaRowBytes * 288 / 2);
            }
        }
    }
}

// NV12 is an encoder input but not a decoder output, so the two format lists must not be merged.
// Refusal comes in two shapes: an unknown compression code fails at once, while an unsuitable
// bitmap header passes SetOutputFormat and is stopped by Init.
TEST(VideoDecoderOutputFormat, UnsupportedFormatsGiveNoneAndInitFails)
{
    for (uint32_t compression : {Fourcc("NV12"), Fourcc("J420"), Fourcc("YVYU"), Fourcc("H264")}) {
        CZEV_VideoDecoder decoder;
        decoder.m_codecIndex = VIDEO_CODEC_JPEG;
        EXPECT_EQ(decoder.SetOutputFormat(Header(352, 288, 12, compression)), ZEV_E_FAIL);
        EXPECT_EQ(decoder.m_outputFourcc, kNone);
        EXPECT_EQ(decoder.Init(), ZEV_E_FAIL);
        EXPECT_FALSE(decoder.m_ready);
    }
    // A bitmap header of another bit count is accepted as NONE, and the decoder does not open.
    CZEV_VideoDecoder decoder;
    decoder.m_codecIndex = VIDEO_CODEC_H264;
    EXPECT_EQ(decoder.SetOutputFormat(Header(352, 288, 8, kZEV_BiRgb)), ZEV_S_OK);
    EXPECT_EQ(decoder.m_outputFourcc, kNone);
    EXPECT_EQ(decoder.Init(), ZEV_E_FAIL);
}

// ---------------------------------------------------------------------------------------------
// Size rules

TEST(VideoEncoderInit, SizeRulesPerIndex)
{
    struct Row
    {
        uint32_t index;
        int width, height;
        int32_t result;
    };
    // The rows separate two answers. A size that breaks the codec's multiple gives INVALIDARG:
    // Theora refuses 344, which is 21.5 x 16, and H.264 refuses 354 while accepting 280, which is
    // 35 x 8. A zero size or an index without an encoder gives FAIL; zero is a multiple of
    // anything, so the divisibility rule does not catch it.
    const Row rows[] = {
        {VIDEO_CODEC_THEORA, 352, 280, ZEV_E_INVALIDARG}, // 280 is not a multiple of 16
        {VIDEO_CODEC_THEORA, 344, 288, ZEV_E_INVALIDARG},
        {VIDEO_CODEC_THEORA, 352, 288, ZEV_S_OK},
        {VIDEO_CODEC_H264, 352, 280, ZEV_S_OK},
        {VIDEO_CODEC_H264, 354, 288, ZEV_E_INVALIDARG},
        {VIDEO_CODEC_ZEV1, 352, 284, ZEV_E_INVALIDARG},
        {VIDEO_CODEC_ZEV2, 352, 280, ZEV_S_OK},
        {VIDEO_CODEC_ZEV3, 360, 200, ZEV_S_OK},
        {VIDEO_CODEC_JPEG, 353, 289, ZEV_S_OK}, // no divisibility rule for JPEG
        {VIDEO_CODEC_JPEG, 0, 288, ZEV_E_FAIL},
        {VIDEO_CODEC_H264, 352, 0, ZEV_E_FAIL},
        {VIDEO_CODEC_THEORA, 0, 0, ZEV_E_FAIL},
        {VIDEO_CODEC_VC1, 352, 288, ZEV_E_FAIL},
        {VIDEO_CODEC_ZLIB, 352, 288, ZEV_E_FAIL},
        {VIDEO_CODEC_NULL, 352, 288, ZEV_E_FAIL},
        {VIDEO_CODEC_NULL + 7, 352, 288, ZEV_E_FAIL},
        {VIDEO_CODEC_VC1, 352, 284, ZEV_E_INVALIDARG}, // the size rule comes first
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "index " << row.index << " " << row.width << " x " << row.height);
        // One planar and one packed RGB input, since the size rule must depend on the codec and
        // not on how the source pixels are laid out.
        for (uint32_t input : {Fourcc("I420"), Fourcc("BGRA")}) {
            CZEV_VideoEncoder encoder;
            // SetInputFormat is expected to accept even a zero or badly divisible size. The codec
            // index is set afterwards, so the size can be judged against the codec no earlier than
            // in Init.
            ASSERT_EQ(encoder.SetInputFormat(Header(row.width, row.height, videotest::BitsOf(input), input)),
                      ZEV_S_OK);
            encoder.m_codecIndex = row.index;
            EXPECT_EQ(encoder.Init(), row.result);
            EXPECT_EQ(encoder.m_opened, row.result == ZEV_S_OK);
            if (row.result == ZEV_S_OK) {
                // Opened already: 0 and nothing changes.
                EXPECT_EQ(encoder.Init(), ZEV_S_OK);
                EXPECT_TRUE(encoder.m_opened);
            }
        }
    }
}

// The output format is valid and accepted, so the failure of Init comes from the index alone.
// Decode must then answer FAIL on the unopened decoder, whatever the payload holds. Index 99
// stands for a number that names no codec.
TEST(VideoDecoderInit, IndexesWithoutBackEndFailAndDecodeAnswersFailure)
{
    for (uint32_t index : {static_cast<uint32_t>(VIDEO_CODEC_VC1), static_cast<uint32_t>(VIDEO_CODEC_ZLIB),
                           static_cast<uint32_t>(VIDEO_CODEC_NULL), 99u}) {
        CZEV_VideoDecoder decoder;
        decoder.m_codecIndex = index;
        ASSERT_EQ(decoder.SetOutputFormat(Header(352, 288, 12, Fourcc("I420"))), ZEV_S_OK);
        EXPECT_EQ(decoder.Init(), ZEV_E_FAIL);
        EXPECT_FALSE(decoder.m_ready);
        Image out(352, 288, Fourcc("I420"));
        const uint8_t payload[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        bool changed = false;
        EXPECT_EQ(decoder.Decode(payload, sizeof payload, out.planes, out.strides, &changed), ZEV_E_FAIL);
    }
}

// ---------------------------------------------------------------------------------------------
// Round trips

struct CodecCase
{
    uint32_t index;
    const char* name;
    double floorDb; // PSNR floor of the decoded pictures against the source
};

// Shared by the round trip, damaged payload, closed decoder, arbitrary payload and capacity tests,
// so a new row adds the codec to five tests at once. The names also become part of the test names,
// which limits their characters to letters, digits, underscores and the hyphens replaced further
// down.
const CodecCase kCodecs[] = {
    {VIDEO_CODEC_ZEV1, "mpeg4-0", 28}, {VIDEO_CODEC_ZEV2, "mpeg4-1", 28},
    {VIDEO_CODEC_ZEV3, "mpeg4-2", 28}, {VIDEO_CODEC_THEORA, "theora", 28},
    {VIDEO_CODEC_H264, "h264", 28},    {VIDEO_CODEC_JPEG, "jpeg", 28},
    {VIDEO_CODEC_VP8, "vp8", 28},      {VIDEO_CODEC_VP9, "vp9", 28},
    {VIDEO_CODEC_AV1, "av1", 28},      {VIDEO_CODEC_AV1_SVC, "av1_svc", 28},
};

struct OutputCase
{
    uint32_t compression;
    uint16_t bits;
    uint32_t recorded;
    // Subtracted from the codec's floor: a 16-bit RGB output has to reach 28 - 6 = 22 dB, while
    // the planar 4:2:0 outputs must reach the full 28 dB.
    double lossDb; // what the output format itself costs against the floor
};

const OutputCase kOutputs[] = {
    {Fourcc("I420"), 12, Fourcc("I420"), 0}, {Fourcc("YV12"), 12, Fourcc("YV12"), 0},
    {Fourcc("IYUV"), 12, Fourcc("IYUV"), 0}, {Fourcc("YUY2"), 16, Fourcc("YUY2"), 1},
    {Fourcc("YUYV"), 16, Fourcc("YUYV"), 1}, {Fourcc("UYVY"), 16, Fourcc("UYVY"), 1},
    {Fourcc("RGB2"), 24, Fourcc("RGB2"), 2}, {Fourcc("BGR2"), 24, Fourcc("BGR2"), 2},
    {Fourcc("RGB3"), 32, Fourcc("RGB3"), 2}, {Fourcc("RGBA"), 32, Fourcc("RGBA"), 2},
    {Fourcc("BGRA"), 32, Fourcc("BGRA"), 2}, {Fourcc("ARGB"), 32, Fourcc("ARGB"), 2},
    {Fourcc("ABGR"), 32, Fourcc("ABGR"), 2}, {kZEV_BiRgb, 32, Fourcc("RGB3"), 2},
    {kZEV_BiRgb, 24, Fourcc("BGR2"), 2},     {kZEV_BiRgb, 16, Fourcc("RGB1"), 6},
};

class VideoRoundTrip : public testing::TestWithParam<CodecCase>
{
};

// Each combination of size and input is encoded once, and the same payloads then go through a new
// decoder for each of the 16 output formats. A failure in a single output therefore points to the
// conversion behind the decoder, a failure in all of them to the codec or the input side.
TEST_P(VideoRoundTrip, CameraAndScreenInputDecodeIntoEveryOutputFormatAboveTheFloor)
{
    const CodecCase codec = GetParam();
    const int kFrames = 6;
    for (const auto& [w, h] : {std::pair{176, 144}, std::pair{320, 240}}) {
        for (uint32_t input : {Fourcc("I420"), Fourcc("BGRA")}) {
            SCOPED_TRACE(testing::Message() << codec.name << " " << w << " x " << h << " input " << input);
            auto encoder = videotest::OpenEncoder(codec.index, w, h, input);
            const auto payloads = videotest::EncodeFrames(*encoder, kFrames);
            // MPEG-4 may keep one picture back, so 6 frames can give 5 payloads. Stopping here
            // also makes the front() below valid.
            ASSERT_GE(payloads.size(), static_cast<size_t>(kFrames - 1));
            // The decoders below start cold with this payload, and a stream that did not open with
            // a key frame would give them nothing to build on.
            EXPECT_TRUE(payloads.front().key);

            for (const OutputCase& output : kOutputs) {
                SCOPED_TRACE(testing::Message() << "output 0x" << std::hex << output.compression << std::dec
                                                << " bits " << output.bits);
                auto decoder = videotest::OpenDecoder(codec.index, w, h, output.compression, output.bits);
                ASSERT_EQ(decoder->m_outputFourcc, output.recorded);
                // The picture is allocated from the recorded format, not the requested one, so a
                // bitmap header request gets the pixel layout the decoder writes.
                Image out(w, h, output.recorded);
                auto reference = Image::TightI420(w, h);
                int delivered = 0;
                for (const auto& payload : payloads) {
                    // Starts as true, so that the check for false further down proves that Decode
                    // wrote the flag itself.
                    bool changed = true;
                    const int32_t result =
                        decoder->Decode(payload.bytes.data(), static_cast<uint32_t>(payload.bytes.size()),
                                        out.planes, out.strides, &changed);
                    ASSERT_TRUE(result == ZEV_S_OK || result == ZEV_S_NOTHING) << result;
                    // A payload without a picture leaves the previous one in out, and the flag is
                    // then not examined.
                    if (result != ZEV_S_OK)
                        continue;
                    EXPECT_FALSE(changed);
                    ++delivered;
                }
                // MPEG-4's B-frames hold one picture back; every other codec gives one per payload.
                EXPECT_GE(delivered, static_cast<int>(payloads.size()) - 1);
                // The last delivered picture is the last but one (MPEG-4) or the last frame.
                const int shown = codec.index <= VIDEO_CODEC_ZEV3 ? kFrames - 2 : kFrames - 1;
                videotest::Draw(*reference, shown);
                // Converting back to I420 lets one reference and one measure serve all the output
                // formats. The loss of that conversion lands in the result, which is why the floor
                // is lowered by lossDb.
                const auto decoded = videotest::ConvertTo(out, Fourcc("I420"));
                EXPECT_GT(videotest::Psnr(*reference, *decoded), codec.floorDb - output.lossDb);
            }
        }
    }
}

// The suite runs once per row of kCodecs. GoogleTest accepts no hyphen in a parameter name, so the
// generator turns mpeg4-0 into mpeg4_0; the results must also stay unique.
INSTANTIATE_TEST_SUITE_P(Codecs, VideoRoundTrip, testing::ValuesIn(kCodecs),
                         [](const testing::TestParamInfo<CodecCase>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

TEST(VideoEncoderInput, PaddedCameraRowsAreReadWithTheCallersStrides)
{
    // A camera picture with 64-byte row multiples (384 bytes for 352 pixels) is read as it lies.
    for (uint32_t index : {static_cast<uint32_t>(VIDEO_CODEC_H264), static_cast<uint32_t>(VIDEO_CODEC_THEORA),
                           static_cast<uint32_t>(VIDEO_CODEC_ZEV3)}) {
        SCOPED_TRACE(index);
        auto encoder = videotest::OpenEncoder(index, 352, 288, Fourcc("I420"), 800);
        auto decoder = videotest::OpenDecoder(index, 352, 288, Fourcc("I420"), 12);
        Image padded(352, 288, Fourcc("I420"));
        // The test proves something only if the rows really carry padding. Here 32 bytes follow
        // the 352 pixels, and a reader that assumed tight rows would shear the picture more with
        // each line.
        ASSERT_EQ(padded.strides[0], 384);
        Image out(352, 288, Fourcc("I420"));
        std::vector<uint8_t> buffer(1 << 20);
        int delivered = 0;
        for (int t = 0; t < 4; ++t) {
            // The same picture is drawn each time, so whichever frame a delaying codec delivers
            // last can be compared with this one source.
            videotest::Draw(padded, 0);
            // The length goes in as the capacity of the buffer and comes back as the payload size,
            // so it has to be set again before each call.
            uint32_t length = static_cast<uint32_t>(buffer.size());
            bool key = false;
            ASSERT_EQ(encoder->Encode(padded.In(), padded.strides, buffer.data(), &length, &key), ZEV_S_OK);
            bool changed = false;
            // A length of 0 with a successful answer means that the encoder kept the picture back;
            // there is no payload to decode then.
            if (length > 0 &&
                decoder->Decode(buffer.data(), length, out.planes, out.strides, &changed) == ZEV_S_OK)
                ++delivered;
        }
        ASSERT_GT(delivered, 0);
        EXPECT_GT(videotest::Psnr(padded, out), 30);
    }
}

// ---------------------------------------------------------------------------------------------
// Independent decoders: the ffmpeg command line reads our payloads

void WritePayloads(const std::filesystem::path& path, const std::vector<videotest::Payload>& payloads,
                   size_t skip = 0)
{
    // The payloads are joined with no framing between them, which suits streams that mark their
    // own boundaries. Each payload must hold at least skip bytes, because the subtraction below is
    // unsigned.
    std::ofstream file(path, std::ios::binary);
    for (const auto& payload : payloads)
        file.write(reinterpret_cast<const char*>(payload.bytes.data() + skip),
                   static_cast<std::streamsize>(payload.bytes.size() - skip));
}

TEST(VideoIndependentDecode, H264PayloadsFormAnAnnexBStream)
{
    codectest::TempDir dir;
    auto encoder = videotest::OpenEncoder(VIDEO_CODEC_H264, 352, 288, Fourcc("I420"));
    const auto payloads = videotest::EncodeFrames(*encoder, 12);
    // H.264 is expected to hold nothing back: 12 pictures in, 12 payloads out, and 12 frames
    // counted by the probe at the end.
    ASSERT_EQ(payloads.size(), 12u);
    for (const auto& payload : payloads) {
        // Every payload is a run of start-code-prefixed NAL units.
        ASSERT_GE(payload.bytes.size(), 5u);
        // The OR is 0 only when both bytes are 0, which holds for the three-byte start code 00 00
        // 01 as well as for the four-byte one.
        EXPECT_EQ(payload.bytes[0] | payload.bytes[1], 0);
    }
    WritePayloads(dir.path() / "stream.h264", payloads);
    // A raw stream has no container to describe it, so the demuxer is named. The size the probe
    // reports must then come from the parameter sets inside the payloads.
    const videotest::ProbeResult probe = videotest::Probe("-f h264 " + (dir.path() / "stream.h264").string());
    EXPECT_EQ(probe.width, 352);
    EXPECT_EQ(probe.height, 288);
    EXPECT_EQ(probe.frames, 12);
}

TEST(VideoIndependentDecode, Mpeg4PayloadsFormAnElementaryStream)
{
    for (uint32_t index : {0u, 1u, 2u}) {
        SCOPED_TRACE(index);
        codectest::TempDir dir;
        auto encoder = videotest::OpenEncoder(index, 352, 288, Fourcc("I420"));
        const auto payloads = videotest::EncodeFrames(*encoder, 12);
        // One frame stays inside the encoder (B-frames).
        ASSERT_EQ(payloads.size(), 11u);
        // The file holds nothing but the payloads, so the probe can learn the picture size just
        // from headers that the encoder put into them. Without those the stream could not be
        // opened by itself.
        WritePayloads(dir.path() / "stream.m4v", payloads);
        const videotest::ProbeResult probe =
            videotest::Probe("-f m4v " + (dir.path() / "stream.m4v").string());
        EXPECT_EQ(probe.width, 352);
        EXPECT_EQ(probe.height, 288);
        // The probe must count the 11 payloads as 11 frames; the picture still inside the encoder
        // was never written.
        EXPECT_EQ(probe.frames, 11);
    }
}

TEST(VideoIndependentDecode, EveryJpegPayloadIsAPicture)
{
    codectest::TempDir dir;
    // Odd dimensions, since JPEG has no divisibility rule. The probe must see 353 x 289 again, so
    // padding used inside the codec may not leak into the stated size.
    auto encoder = videotest::OpenEncoder(VIDEO_CODEC_JPEG, 353, 289, Fourcc("BGRA"));
    const auto payloads = videotest::EncodeFrames(*encoder, 3);
    ASSERT_EQ(payloads.size(), 3u);
    for (size_t i = 0; i < payloads.size(); ++i) {
        EXPECT_TRUE(payloads[i].key);
        ASSERT_GE(payloads[i].bytes.size(), 4u);
        EXPECT_EQ(payloads[i].bytes[0], 0xFF); // start of image
        EXPECT_EQ(payloads[i].bytes[1], 0xD8);
        const auto path = dir.path() / ("picture" + std::to_string(i) + ".jpg");
        // One file per payload, because each must stand alone as a complete picture with its own
        // tables and size.
        codectest::WriteFile(path, payloads[i].bytes.data(), payloads[i].bytes.size());
        const videotest::ProbeResult probe = videotest::Probe(path.string());
        EXPECT_EQ(probe.width, 353);
        EXPECT_EQ(probe.height, 289);
        EXPECT_EQ(probe.frames, 1);
    }
}

// The Theora payloads without their marker behind the header packets of a fresh encoder of the
// same size, one packet a page, in an Ogg file written here.
void WriteTheoraOgg(const std::filesystem::path& path, const std::vector<videotest::Payload>& payloads,
                    int width, int height)
{
    // Frame payloads carry no stream headers, so a second encoder is set up just to produce them.
    // The size given here has to match that of the encoder that made the payloads, or a decoder
    // would read the packets against the wrong picture layout.
    th_info info;
    th_info_init(&info);
    // The coded frame and the visible picture are set to the same size. Theora codes whole blocks
    // of 16 x 16, so width and height must be multiples of 16, as 352 and 288 are.
    info.frame_width = info.pic_width = static_cast<uint32_t>(width);
    info.frame_height = info.pic_height = static_cast<uint32_t>(height);
    info.fps_numerator = 20;
    info.fps_denominator = 1;
    info.target_bitrate = 500000;
    th_enc_ctx* encoder = th_encode_alloc(&info);
    // A failed ASSERT leaves just this function, which is why it returns void; the calling test
    // goes on and then fails at its probe checks.
    ASSERT_NE(encoder, nullptr);
    // The shift is copied out now because th_info_clear wipes the structure, and the granule
    // positions below still need it.
    const int shift = info.keyframe_granule_shift;
    th_info_clear(&info);

    ogg_stream_state stream;
    ogg_stream_init(&stream, 0x7E0);
    std::ofstream file(path, std::ios::binary);
    // Flushing after each packet forces a page out even when it is far from full. The first Theora
    // header has to stand on a page of its own, and the frames then get one page each.
    auto flush = [&] {
        ogg_page page;
        while (ogg_stream_flush(&stream, &page) > 0) {
            file.write(reinterpret_cast<const char*>(page.header), page.header_len);
            file.write(reinterpret_cast<const char*>(page.body), page.body_len);
        }
    };
    th_comment comment;
    th_comment_init(&comment);
    ogg_packet packet;
    // Returns a positive value as long as header packets remain. Their bytes belong to the
    // encoder, but ogg_stream_packetin copies them, so the encoder can be freed once the loop is
    // done.
    while (th_encode_flushheader(encoder, &comment, &packet) > 0) {
        ogg_stream_packetin(&stream, &packet);
        flush();
    }
    th_comment_clear(&comment);
    th_encode_free(encoder);

    int64_t lastKey = 0;
    for (size_t i = 0; i < payloads.size(); ++i) {
        const auto& bytes = payloads[i].bytes;
        // The first four bytes must be the frame marker, because they are cut off below; the Ogg
        // packet may hold only what the Theora encoder produced.
        ASSERT_EQ(ZEV_ReadMarker(bytes.data()), kZEV_MarkerFrame);
        if (payloads[i].key)
            lastKey = static_cast<int64_t>(i);
        std::memset(&packet, 0, sizeof packet);
        // The cast is needed because ogg_packet has no const data pointer. The library copies the
        // bytes and does not write through it.
        packet.packet = const_cast<unsigned char*>(bytes.data() + 4);
        packet.bytes = static_cast<long>(bytes.size() - 4);
        // The last packet carries the end-of-stream flag, which closes the logical stream for the
        // reader.
        packet.e_o_s = i + 1 == payloads.size();
        // Frames count from 1: the key frame's number, then the frames since it.
        packet.granulepos = ((lastKey + 1) << shift) | (static_cast<int64_t>(i) - lastKey);
        // The three header packets took the numbers 0 to 2, so the first frame continues with 3.
        packet.packetno = static_cast<int64_t>(i) + 3;
        ogg_stream_packetin(&stream, &packet);
        flush();
    }
    ogg_stream_clear(&stream);
}

TEST(VideoIndependentDecode, TheoraPayloadsDecodeBehindTheHeadersOfAFreshEncoder)
{
    codectest::TempDir dir;
    auto encoder = videotest::OpenEncoder(VIDEO_CODEC_THEORA, 352, 288, Fourcc("I420"));
    const auto payloads = videotest::EncodeFrames(*encoder, 12);
    ASSERT_EQ(payloads.size(), 12u);
    EXPECT_TRUE(payloads[0].key);
    // The width and height must repeat those of OpenEncoder above, since the headers are made from
    // them and not from the payloads.
    WriteTheoraOgg(dir.path() / "stream.ogg", payloads, 352, 288);
    const videotest::ProbeResult probe = videotest::Probe((dir.path() / "stream.ogg").string());
    EXPECT_EQ(probe.width, 352);
    EXPECT_EQ(probe.height, 288);
    EXPECT_EQ(probe.frames, 12);
}

// ---------------------------------------------------------------------------------------------
// Key frames

std::vector<bool> KeyFlags(const std::vector<videotest::Payload>& payloads)
{
    std::vector<bool> flags;
    for (const auto& payload : payloads)
        flags.push_back(payload.key);
    return flags;
}

TEST(VideoEncoderKeyFrames, PeriodFollowsIntervalAndFrameRate)
{
    struct Row
    {
        uint32_t interval, frameRate;
        int64_t periodMs;
    };
    // The period is the interval over the frame rate, in milliseconds: 45 frames at 30 a second
    // give 1500. The 10 at 20 row would come to 500 ms and is expected as 0, which means no
    // forcing by time, while exactly 1000 is kept. A frame rate of 0 also has to give 0 rather
    // than a division by zero.
    const Row rows[] = {{80, 20, 4000}, {10, 20, 0}, {20, 20, 1000}, {45, 30, 1500}, {1, 20, 0}, {40, 0, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.interval << " frames at " << row.frameRate);
        CZEV_VideoEncoder encoder;
        ASSERT_EQ(encoder.SetInputFormat(Header(176, 144, 12, Fourcc("I420"))), ZEV_S_OK);
        encoder.m_codecIndex = VIDEO_CODEC_JPEG; // opens at any frame rate
        encoder.m_keyFrameInterval = row.interval;
        encoder.m_frameRate = row.frameRate;
        ASSERT_EQ(encoder.Init(), ZEV_S_OK);
        EXPECT_EQ(encoder.m_keyFramePeriodMs, row.periodMs);
    }
}

TEST(VideoEncoderKeyFrames, H264ForcesAKeyFrameOnceThePeriodHasPassed)
{
    // Interval 80 at 20 frames a second: a key frame every 4 s, the first frame always one.
    auto encoder = videotest::OpenEncoder(VIDEO_CODEC_H264, 176, 144, Fourcc("I420"));
    // These five pictures are encoded in quick succession, far inside the 4 s period, so only the
    // opening one may be a key frame.
    auto first = videotest::EncodeFrames(*encoder, 5);
    ASSERT_EQ(first.size(), 5u);
    EXPECT_EQ(KeyFlags(first), (std::vector<bool>{true, false, false, false, false}));
    // The IDR picture counts as a key frame: its time was recorded.
    EXPECT_NE(encoder->m_lastKeyFrameMs, 0);

    // 3000 ms is still short of the 4000 ms period, so no key frame may appear. Moving the clock
    // spares the test a real wait. The third argument of EncodeFrames continues the frame
    // numbering after the five pictures above.
    zev::AdvanceClockForTest(3000);
    EXPECT_EQ(KeyFlags(videotest::EncodeFrames(*encoder, 2, 5)), (std::vector<bool>{false, false}));
    // Together with the first step 4100 ms have now passed, so the next picture is forced. The two
    // after it must not be, which shows that the key frame restarted the period.
    zev::AdvanceClockForTest(1100);
    EXPECT_EQ(KeyFlags(videotest::EncodeFrames(*encoder, 3, 7)), (std::vector<bool>{true, false, false}));

    // Release and Init start afresh: the next picture is a key frame again.
    encoder->Release();
    ASSERT_EQ(encoder->Init(), ZEV_S_OK);
    // Zero is the state before the first key frame. A time left over from the earlier run would
    // still count as recent, and the forcing rule would start from the wrong point.
    EXPECT_EQ(encoder->m_lastKeyFrameMs, 0);
    EXPECT_EQ(KeyFlags(videotest::EncodeFrames(*encoder, 2, 10)), (std::vector<bool>{true, false}));
}

TEST(VideoEncoderKeyFrames, ShortIntervalsAreLeftToTheCodec)
{
    // Interval 10 at 20 frames a second: no forcing by time; OpenH264 places its IDR every 10.
    CZEV_VideoEncoder encoder;
    ASSERT_EQ(encoder.SetInputFormat(Header(176, 144, 12, Fourcc("I420"))), ZEV_S_OK);
    encoder.m_codecIndex = VIDEO_CODEC_H264;
    encoder.m_keyFrameInterval = 10;
    ASSERT_EQ(encoder.Init(), ZEV_S_OK);
    EXPECT_EQ(encoder.m_keyFramePeriodMs, 0);
    // 21 frames cover two full intervals and the start of a third: the keys are expected at 0, 10
    // and 20 and nowhere else.
    const auto flags = KeyFlags(videotest::EncodeFrames(encoder, 21));
    ASSERT_EQ(flags.size(), 21u);
    for (size_t i = 0; i < flags.size(); ++i)
        EXPECT_EQ(flags[i], i % 10 == 0) << i;
}

// Three routes lead to the same result: an interval of 1, the slow picture flag with the usual
// interval of 80, and JPEG, whose pictures do not depend on each other. The fields are set before
// Init, so the encoder opens with them.
TEST(VideoEncoderKeyFrames, IntervalOneAndSlowPicturesMakeEveryFrameAKeyFrame)
{
    struct Row
    {
        uint32_t index;
        uint32_t interval;
        bool slow;
    };
    const Row rows[] = {
        {VIDEO_CODEC_H264, 1, false},  {VIDEO_CODEC_THEORA, 1, false}, {VIDEO_CODEC_ZEV3, 1, false},
        {VIDEO_CODEC_H264, 80, true},  {VIDEO_CODEC_ZEV1, 80, true},   {VIDEO_CODEC_ZEV3, 80, true},
        {VIDEO_CODEC_JPEG, 80, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << "index " << row.index << " interval " << row.interval << " slow " << row.slow);
        CZEV_VideoEncoder encoder;
        ASSERT_EQ(encoder.SetInputFormat(Header(176, 144, 12, Fourcc("I420"))), ZEV_S_OK);
        encoder.m_codecIndex = row.index;
        encoder.m_keyFrameInterval = row.interval;
        encoder.m_slowPicture = row.slow;
        ASSERT_EQ(encoder.Init(), ZEV_S_OK);
        const auto payloads = videotest::EncodeFrames(encoder, 8);
        // Eight pictures give at least seven payloads, one fewer for the codecs that hold a
        // picture back.
        ASSERT_GE(payloads.size(), 7u);
        for (size_t i = 0; i < payloads.size(); ++i)
            EXPECT_TRUE(payloads[i].key) << i;
        // A decoder that joins in the middle shows pictures at once (MPEG-4 one payload late).
        auto decoder = videotest::OpenDecoder(row.index, 176, 144, Fourcc("I420"), 12);
        Image out(176, 144, Fourcc("I420"));
        int delivered = 0;
        // The new decoder never sees payloads 0 to 2, so it can only succeed if payload 3 needs no
        // earlier picture.
        for (size_t i = 3; i < payloads.size(); ++i) {
            bool changed = false;
            if (decoder->Decode(payloads[i].bytes.data(), static_cast<uint32_t>(payloads[i].bytes.size()),
                                out.planes, out.strides, &changed) == ZEV_S_OK)
                ++delivered;
        }
        // Of 8 payloads 5 are fed and 4 pictures are enough; of 7 payloads 4 are fed and 3 are
        // enough. The one allowed miss is the MPEG-4 delay.
        EXPECT_GE(delivered, static_cast<int>(payloads.size()) - 4);
    }
}

TEST(VideoEncoderKeyFrames, Mpeg4GroupOfPicturesIsTheInterval)
{
    CZEV_VideoEncoder encoder;
    ASSERT_EQ(encoder.SetInputFormat(Header(176, 144, 12, Fourcc("I420"))), ZEV_S_OK);
    encoder.m_codecIndex = VIDEO_CODEC_ZEV3;
    encoder.m_keyFrameInterval = 10;
    ASSERT_EQ(encoder.Init(), ZEV_S_OK);
    // One of the 41 pictures stays in the encoder, which leaves 40 flags: four intervals of 10.
    const auto flags = KeyFlags(videotest::EncodeFrames(encoder, 41));
    ASSERT_EQ(flags.size(), 40u);
    EXPECT_TRUE(flags.front());
    // Never more than the interval between key frames.
    size_t last = 0;
    int keys = 0;
    for (size_t i = 0; i < flags.size(); ++i) {
        if (!flags[i])
            continue;
        // The first key frame is payload 0, so its own distance is 0. For the later ones the
        // distance to the previous key frame is checked.
        EXPECT_LE(i - last, 10u) << i;
        last = i;
        ++keys;
    }
    // The loop measures gaps only where a key frame ends them, so the stretch after the last one
    // needs its own check.
    EXPECT_LE(flags.size() - last, 10u);
    // Exact spacing over 40 payloads gives 4 key frames. The upper limit leaves room for two more,
    // yet fails an encoder that makes each picture a key frame and would pass the distance checks.
    EXPECT_LE(keys, 6);
}

// ---------------------------------------------------------------------------------------------
// Bit rate

double MeanSize(const std::vector<videotest::Payload>& payloads, size_t from)
{
    // The mean starts at payload from, so a caller can leave out the start of a run. There must be
    // more payloads than that, or the division below is by zero.
    double total = 0;
    for (size_t i = from; i < payloads.size(); ++i)
        total += static_cast<double>(payloads[i].bytes.size());
    return total / static_cast<double>(payloads.size() - from);
}

TEST(VideoEncoderBitRate, AChangeReachesTheRunningEncoder)
{
    struct Row
    {
        uint32_t index;
        uint32_t from, to;
    };
    const Row rows[] = {
        {VIDEO_CODEC_ZEV1, 150, 1500},   {VIDEO_CODEC_ZEV1, 1500, 150}, {VIDEO_CODEC_ZEV2, 150, 1500},
        {VIDEO_CODEC_ZEV2, 1500, 150},   {VIDEO_CODEC_ZEV3, 150, 1500}, {VIDEO_CODEC_THEORA, 150, 1500},
        {VIDEO_CODEC_THEORA, 1500, 150},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "index " << row.index << " " << row.from << " -> " << row.to);
        auto encoder = videotest::OpenEncoder(row.index, 352, 288, Fourcc("I420"), row.from);
        const auto before = videotest::EncodeFrames(*encoder, 40, 0, 40);
        // Only the member is changed, with no Release or Init in between; the running encoder has
        // to notice the new rate by itself while it encodes.
        encoder->m_bitRate = row.to;
        const auto after = videotest::EncodeFrames(*encoder, 40, 40, 40);
        // Payloads 0 to 19 of each run are left out, because the opening key frame and the
        // settling of the rate control would distort the mean size.
        const double ratio = MeanSize(after, 20) / MeanSize(before, 20);
        const double expected = static_cast<double>(row.to) / row.from;
        // Ten times the rate: at least half as much again (MPEG-4 1 and 2 climb within their
        // tolerance); a tenth: at most two thirds.
        if (expected > 1)
            EXPECT_GT(ratio, 1.5) << MeanSize(before, 20) << " -> " << MeanSize(after, 20);
        else
            EXPECT_LT(ratio, 0.67) << MeanSize(before, 20) << " -> " << MeanSize(after, 20);
        // The stream stays decodable across the change.
        auto decoder = videotest::OpenDecoder(row.index, 352, 288, Fourcc("I420"), 12);
        Image out(352, 288, Fourcc("I420"));
        int delivered = 0;
        // One decoder takes both runs in order, so parameters that changed with the rate must
        // reach it through the stream itself.
        for (const auto* run : {&before, &after})
            for (const auto& payload : *run) {
                bool changed = false;
                if (decoder->Decode(payload.bytes.data(), static_cast<uint32_t>(payload.bytes.size()),
                                    out.planes, out.strides, &changed) == ZEV_S_OK)
                    ++delivered;
            }
        // MPEG-4 loses the one picture its encoder held back when it opened again.
        EXPECT_GE(delivered, 77);
    }
}

// ---------------------------------------------------------------------------------------------
// Decoder answers

TEST(VideoDecoderAnswers, H264BeforeItsFirstIdrGivesNothing)
{
    auto encoder = videotest::OpenEncoder(VIDEO_CODEC_H264, 176, 144, Fourcc("I420"));
    const auto payloads = videotest::EncodeFrames(*encoder, 6);
    ASSERT_EQ(payloads.size(), 6u);
    auto decoder = videotest::OpenDecoder(VIDEO_CODEC_H264, 176, 144, Fourcc("I420"), 12);
    Image out(176, 144, Fourcc("I420"));
    // A known fill makes an unwanted write visible: if a picture were delivered, the first luma
    // byte would most likely no longer be 0x5A.
    std::memset(out.planes[0], 0x5A, out.size);
    // Payload 0, the one with the key frame, is withheld. The others predict from pictures this
    // decoder never had, and the answer must be NOTHING rather than a failure or a grey picture.
    for (size_t i = 1; i < payloads.size(); ++i) {
        bool changed = false;
        EXPECT_EQ(decoder->Decode(payloads[i].bytes.data(), static_cast<uint32_t>(payloads[i].bytes.size()),
                                  out.planes, out.strides, &changed),
                  ZEV_S_NOTHING)
            << i;
        EXPECT_FALSE(changed);
    }
    EXPECT_EQ(out.planes[0][0], 0x5A);
    bool changed = false;
    // The same decoder then gets the key frame late and must deliver at once, so the payloads it
    // passed over may not have left it in a failed state.
    EXPECT_EQ(decoder->Decode(payloads[0].bytes.data(), static_cast<uint32_t>(payloads[0].bytes.size()),
                              out.planes, out.strides, &changed),
              ZEV_S_OK);
}

// The output planes were allocated for 176 x 144, and writing a 320 x 240 picture into them would
// run past their end. The decoder therefore delivers nothing, sets the changed flag and leaves the
// new size in m_otherWidth and m_otherHeight for the owner to read.
TEST(VideoDecoderAnswers, APictureOfAnotherSizeIsReportedAndNotDelivered)
{
    for (uint32_t index : {static_cast<uint32_t>(VIDEO_CODEC_ZEV3), static_cast<uint32_t>(VIDEO_CODEC_H264),
                           static_cast<uint32_t>(VIDEO_CODEC_JPEG)}) {
        SCOPED_TRACE(index);
        auto encoder = videotest::OpenEncoder(index, 320, 240, Fourcc("I420"));
        const auto payloads = videotest::EncodeFrames(*encoder, 4);
        auto decoder = videotest::OpenDecoder(index, 176, 144, Fourcc("BGRA"), 32);
        Image out(176, 144, Fourcc("BGRA"));
        std::memset(out.planes[0], 0x5A, out.size);
        int reported = 0;
        for (const auto& payload : payloads) {
            bool changed = false;
            const int32_t result =
                decoder->Decode(payload.bytes.data(), static_cast<uint32_t>(payload.bytes.size()), out.planes,
                                out.strides, &changed);
            EXPECT_EQ(result, ZEV_S_NOTHING);
            if (changed) {
                ++reported;
                EXPECT_EQ(decoder->m_otherWidth, 320);
                EXPECT_EQ(decoder->m_otherHeight, 240);
            }
        }
        // MPEG-4 has no picture yet after its first payload and so no size to report; one silent
        // payload is allowed for that.
        EXPECT_GE(reported, static_cast<int>(payloads.size()) - 1);
        EXPECT_EQ(out.planes[0][0], 0x5A);
        // The last byte is checked as well as the first, since a write could also start at the
        // bottom of the picture.
        EXPECT_EQ(out.planes[0][out.size - 1], 0x5A);
        // The owner reacts with the new output size and opens again: pictures come.
        decoder->Release();
        ASSERT_EQ(decoder->SetOutputFormat(Header(320, 240, 12, Fourcc("I420"))), ZEV_S_OK);
        ASSERT_EQ(decoder->Init(), ZEV_S_OK);
        Image big(320, 240, Fourcc("I420"));
        int delivered = 0;
        // The same payloads are fed again from the start, because the reopened decoder has no
        // earlier pictures and needs the key frame at the front.
        for (const auto& payload : payloads) {
            bool changed = true;
            if (decoder->Decode(payload.bytes.data(), static_cast<uint32_t>(payload.bytes.size()), big.planes,
                                big.strides, &changed) == ZEV_S_OK) {
                ++delivered;
                EXPECT_FALSE(changed);
            }
        }
        EXPECT_GE(delivered, static_cast<int>(payloads.size()) - 1);
    }
}

TEST(VideoDecoderAnswers, DamagedPayloadsKeepThePreviousPicture)
{
    for (const CodecCase& codec : kCodecs) {
        SCOPED_TRACE(codec.name);
        auto encoder = videotest::OpenEncoder(codec.index, 176, 144, Fourcc("I420"));
        const auto payloads = videotest::EncodeFrames(*encoder, 6);
        auto decoder = videotest::OpenDecoder(codec.index, 176, 144, Fourcc("I420"), 12);
        Image out(176, 144, Fourcc("I420"));
        // Stops one short: the last payload is kept back as raw material for the damaged ones, so
        // they are cut from data that would fit the decoder's present state.
        for (size_t i = 0; i + 1 < payloads.size(); ++i) {
            bool changed = false;
            decoder->Decode(payloads[i].bytes.data(), static_cast<uint32_t>(payloads[i].bytes.size()),
                            out.planes, out.strides, &changed);
        }
        // The whole image is copied through the first plane pointer, which relies on the planes
        // lying in one block of out.size bytes.
        const std::vector<uint8_t> before(out.planes[0], out.planes[0] + out.size);
        const auto& last = payloads.back().bytes;
        std::vector<std::vector<uint8_t>> damaged;
        damaged.emplace_back(last.begin(), last.begin() + 3); // shorter than a marker
        damaged.emplace_back(last.begin(), last.begin() + 4); // a marker only
        damaged.emplace_back(8, 0xFF);                        // noise
        damaged.emplace_back(std::vector<uint8_t>{});         // empty
        // The marker alone decides how Theora data is taken. Here a frame's bytes are relabelled
        // as a header block, and they must not be decoded or disturb the running decoder.
        if (codec.index == VIDEO_CODEC_THEORA) {
            std::vector<uint8_t> header = last; // a header block
            ZEV_WriteMarker(header.data(), kZEV_MarkerKeyFrame);
            damaged.push_back(header);
        }
        for (const auto& bad : damaged) {
            SCOPED_TRACE(bad.size());
            // An exact-size heap copy: a read past it shows under the address sanitizer.
            std::unique_ptr<uint8_t[]> copy(new uint8_t[bad.size() + 1]);
            if (!bad.empty())
                if (!bad.empty())
                    std::memcpy(copy.get(), bad.data(), bad.size());
            bool changed = false;
            const int32_t result = decoder->Decode(copy.get(), static_cast<uint32_t>(bad.size()), out.planes,
                                                   out.strides, &changed);
            // A bare Theora marker is an empty packet: the same picture again.
            const bool samePicture = codec.index == VIDEO_CODEC_THEORA && bad.size() == 4;
            // NOTHING and FAIL are both fine for damage; what counts is that no other answer
            // appears. Success is accepted in one case, the bare Theora marker, and even then the
            // output must be unchanged byte for byte.
            EXPECT_TRUE(result == ZEV_S_NOTHING || result == ZEV_E_FAIL ||
                        (samePicture && result == ZEV_S_OK))
                << result;
            EXPECT_TRUE(std::equal(before.begin(), before.end(), out.planes[0]));
        }
        // The decoder goes on with the stream (H.264 from the next key frame).
        encoder->m_keyFrameInterval = 1;
        int delivered = 0;
        for (const auto& payload : videotest::EncodeFrames(*encoder, 3, 6)) {
            bool changed = false;
            if (decoder->Decode(payload.bytes.data(), static_cast<uint32_t>(payload.bytes.size()), out.planes,
                                out.strides, &changed) == ZEV_S_OK)
                ++delivered;
        }
        // Two of three pictures are enough, which leaves room for a codec that delivers one
        // payload late.
        EXPECT_GE(delivered, 2);
    }
}

TEST(VideoDecoderAnswers, TheoraHeaderBlocksAreNotTaken)
{
    auto encoder = videotest::OpenEncoder(VIDEO_CODEC_THEORA, 176, 144, Fourcc("I420"));
    const auto payloads = videotest::EncodeFrames(*encoder, 3);
    auto decoder = videotest::OpenDecoder(VIDEO_CODEC_THEORA, 176, 144, Fourcc("I420"), 12);

    // A block of the header packets of another picture size, written as the block format reads:
    // a 32-bit word whose low 16 bits give a packet's length, then the packet.
    th_info info;
    th_info_init(&info);
    // A size other than the decoder's 176 x 144, so that taking these headers over would change
    // the decoder and make the payloads at the end fail.
    info.frame_width = info.pic_width = 320;
    info.frame_height = info.pic_height = 240;
    info.fps_numerator = 20;
    info.fps_denominator = 1;
    th_enc_ctx* other = th_encode_alloc(&info);
    // The encoder has its own copy of the settings by now. Clearing before the check means that
    // nothing is left behind if the allocation failed.
    th_info_clear(&info);
    ASSERT_NE(other, nullptr);
    std::vector<uint8_t> block(4);
    // The block opens with the marker that announces headers; the length words and packets follow
    // it directly.
    ZEV_WriteMarker(block.data(), kZEV_MarkerKeyFrame);
    th_comment comment;
    th_comment_init(&comment);
    ogg_packet packet;
    while (th_encode_flushheader(other, &comment, &packet) > 0) {
        uint8_t word[4];
        // The marker writer doubles as a writer for the length word. The length has to fit in 16
        // bits, so a packet must stay below 65536 bytes.
        ZEV_WriteMarker(word, static_cast<uint32_t>(packet.bytes));
        block.insert(block.end(), word, word + 4);
        block.insert(block.end(), packet.packet, packet.packet + packet.bytes);
    }
    th_comment_clear(&comment);
    th_encode_free(other);

    Image out(176, 144, Fourcc("I420"));
    bool changed = false;
    // The expected answer is NOTHING, not a failure: a valid header block is passed over, and the
    // changed flag is not the way to learn of another size here.
    EXPECT_EQ(
        decoder->Decode(block.data(), static_cast<uint32_t>(block.size()), out.planes, out.strides, &changed),
        ZEV_S_NOTHING);
    EXPECT_TRUE(decoder->m_ready);
    // The decoder is the one it was: our own stream decodes.
    for (const auto& payload : payloads)
        EXPECT_EQ(decoder->Decode(payload.bytes.data(), static_cast<uint32_t>(payload.bytes.size()),
                                  out.planes, out.strides, &changed),
                  ZEV_S_OK);
}

TEST(VideoDecoderAnswers, ClosedDecodersAndMissingOutputs)
{
    for (const CodecCase& codec : kCodecs) {
        SCOPED_TRACE(codec.name);
        auto encoder = videotest::OpenEncoder(codec.index, 176, 144, Fourcc("I420"));
        // Two pictures are encoded so that a codec that holds one back still yields the one
        // payload the test needs.
        const auto payloads = videotest::EncodeFrames(*encoder, 2);
        const auto& first = payloads.front().bytes;
        Image out(176, 144, Fourcc("I420"));
        bool changed = false;
        // Theora answers "nothing" when not ready; every other back end fails.
        const int32_t closed = codec.index == VIDEO_CODEC_THEORA ? ZEV_S_NOTHING : ZEV_E_FAIL;

        // Has a codec and an output format but is never initialised, so Decode must answer from
        // the closed state without touching a back end.
        CZEV_VideoDecoder never;
        never.m_codecIndex = codec.index;
        ASSERT_EQ(never.SetOutputFormat(Header(176, 144, 12, Fourcc("I420"))), ZEV_S_OK);
        EXPECT_EQ(never.Decode(first.data(), static_cast<uint32_t>(first.size()), out.planes, out.strides,
                               &changed),
                  closed);

        auto decoder = videotest::OpenDecoder(codec.index, 176, 144, Fourcc("I420"), 12);
        uint8_t* noPlanes[4] = {nullptr, nullptr, nullptr, nullptr};
        const int zeroStrides[4] = {0, 0, 0, 0};
        // The decoder is open and the payload is good, so a missing plane is the sole reason to
        // refuse. The next call does the same with strides of 0.
        EXPECT_EQ(decoder->Decode(first.data(), static_cast<uint32_t>(first.size()), noPlanes, out.strides,
                                  &changed),
                  ZEV_E_INVALIDARG);
        EXPECT_EQ(decoder->Decode(first.data(), static_cast<uint32_t>(first.size()), out.planes, zeroStrides,
                                  &changed),
                  ZEV_E_INVALIDARG);
        // MPEG-4 shows its first picture with the next payload.
        EXPECT_EQ(decoder->Decode(first.data(), static_cast<uint32_t>(first.size()), out.planes, out.strides,
                                  &changed),
                  codec.index <= VIDEO_CODEC_ZEV3 ? ZEV_S_NOTHING : ZEV_S_OK);
        EXPECT_EQ(decoder->Release(), ZEV_S_OK);
        EXPECT_FALSE(decoder->m_ready);
        // A released decoder must answer just as one that was never opened, with the same
        // codec-dependent code.
        EXPECT_EQ(decoder->Decode(first.data(), static_cast<uint32_t>(first.size()), out.planes, out.strides,
                                  &changed),
                  closed);
        // The partition calls belong to the VP8 partition codec.
        EXPECT_EQ(decoder->DecodePartition(first.data(), static_cast<uint32_t>(first.size())), ZEV_E_FAIL);
        EXPECT_EQ(decoder->GetPartitionFrame(out.planes, out.strides, &changed), ZEV_E_FAIL);
        // And so on the encoder.
        EXPECT_EQ(encoder->EncodePartitions(out.In(), out.strides), ZEV_E_FAIL);
        uint32_t length = 100;
        bool key = true;
        std::vector<uint8_t> buffer(100);
        // With no partitions produced there is nothing to fetch, and that is an ordinary answer
        // rather than an error.
        EXPECT_EQ(encoder->GetNextPartition(buffer.data(), &length, &key), ZEV_S_NOTHING);
        encoder->Release();
        EXPECT_EQ(encoder->Encode(out.In(), out.strides, buffer.data(), &length, &key), ZEV_E_FAIL);
    }
}

TEST(VideoDecoderAnswers, ArbitraryPayloadsGiveAnAnswerAndNothingElse)
{
    // The seed is fixed, so a payload that breaks a decoder comes back in the same round on the
    // next run.
    std::mt19937 random(68);
    for (const CodecCase& codec : kCodecs) {
        SCOPED_TRACE(codec.name);
        auto encoder = videotest::OpenEncoder(codec.index, 176, 144, Fourcc("I420"));
        const auto payloads = videotest::EncodeFrames(*encoder, 4);
        auto decoder = videotest::OpenDecoder(codec.index, 176, 144, Fourcc("RGB3"), 32);
        Image out(176, 144, Fourcc("RGB3"));
        // The rounds rotate through three kinds of damage, 20 of each: bits flipped, bits flipped
        // and the end cut off, and noise of 0 to 599 bytes. The decoder is kept throughout, so
        // each payload also meets whatever state the earlier ones left.
        for (int round = 0; round < 60; ++round) {
            // Real payloads with bytes flipped and cut short, and plain noise.
            std::vector<uint8_t> bad = payloads[static_cast<size_t>(round) % payloads.size()].bytes;
            if (round % 3 == 2) {
                bad.resize(random() % 600);
                for (auto& b : bad)
                    b = static_cast<uint8_t>(random());
            } else {
                // Eight single-bit flips leave most of the payload intact, so the damage can get
                // past the first header checks and reach the deeper parts of the decoder.
                for (int flips = 0; flips < 8; ++flips)
                    bad[random() % bad.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
                if (round % 3 == 1)
                    bad.resize(random() % bad.size());
            }
            std::unique_ptr<uint8_t[]> copy(new uint8_t[bad.size() + 1]);
            if (!bad.empty())
                std::memcpy(copy.get(), bad.data(), bad.size());
            bool changed = false;
            const int32_t result = decoder->Decode(copy.get(), static_cast<uint32_t>(bad.size()), out.planes,
                                                   out.strides, &changed);
            // The planes and strides are valid, so INVALIDARG is not among the accepted answers.
            // What the picture looks like is left open, since damaged data may still decode to
            // something.
            EXPECT_TRUE(result == ZEV_S_OK || result == ZEV_S_NOTHING || result == ZEV_E_FAIL) << result;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Capacity

TEST(VideoEncoderCapacity, APayloadThatDoesNotFitFailsAndNothingIsWrittenPastTheCapacity)
{
    for (const CodecCase& codec : kCodecs) {
        SCOPED_TRACE(codec.name);
        auto encoder = videotest::OpenEncoder(codec.index, 176, 144, Fourcc("I420"));
        auto picture = Image::TightI420(176, 144);
        const uint32_t capacity = 64;
        const size_t guard = 32;
        // An exact-size heap block with guard bytes behind it: a write past shows twice.
        std::unique_ptr<uint8_t[]> block(new uint8_t[capacity + guard]);
        // The fill covers the payload area and the guard, so that a changed byte behind the
        // capacity stands out from 0xCC.
        std::memset(block.get(), 0xCC, capacity + guard);
        int failed = 0;
        for (int t = 0; t < 3; ++t) {
            videotest::Draw(*picture, t, 30); // grain: no picture fits in 64 bytes
            // Set again for each picture, because Encode replaces it; the 0 from a failed call
            // would otherwise become the next capacity.
            uint32_t length = capacity;
            bool key = true;
            const int32_t result =
                encoder->Encode(picture->In(), picture->strides, block.get(), &length, &key);
            if (result == ZEV_E_FAIL) {
                ++failed;
                // A failure must also report a length of 0, so a caller that looks only at the
                // length does not send a cut-off payload.
                EXPECT_EQ(length, 0u);
            } else {
                // MPEG-4 holds its first picture back: nothing, and nothing written.
                EXPECT_EQ(result, ZEV_S_OK);
                EXPECT_EQ(length, 0u);
            }
            for (size_t i = capacity; i < capacity + guard; ++i)
                ASSERT_EQ(block[i], 0xCC) << i;
        }
        // Three pictures give at least two failures; the remaining one is the first MPEG-4
        // picture, which produces no payload to store.
        EXPECT_GE(failed, 2);
        // A large enough buffer works again with the same encoder.
        videotest::Draw(*picture, 3, 30);
        std::vector<uint8_t> buffer(1 << 20);
        uint32_t length = static_cast<uint32_t>(buffer.size());
        bool key = false;
        // The failed calls may not have closed or confused the encoder. By the fourth picture
        // MPEG-4 also has a payload to hand out, so success with a real length is expected from
        // each codec.
        EXPECT_EQ(encoder->Encode(picture->In(), picture->strides, buffer.data(), &length, &key), ZEV_S_OK);
        // A payload larger than 64 bytes confirms that the earlier failures were a matter of
        // space.
        EXPECT_GT(length, capacity);
    }
}

} // namespace
