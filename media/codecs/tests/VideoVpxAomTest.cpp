// VP8, VP9 and AV1 in the video encoder and decoder: markers and key frames, IVF files of our
// payloads read by the ffmpeg command line, the VP8 token partitions one payload each, a bit-rate
// change of a running VP8 encoder, and the decoder's answers to markers, empty remainders, other
// sizes and lost payloads.
#include "CodecTestSupport.h"
#include "VideoTestSupport.h"

#include "codecs/VideoThreads.h"
#include "core/Clock.h"
#include "core/Results.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sched.h>
#include <string>

namespace {

using videotest::Fourcc;
using videotest::Header;
using videotest::Image;
using videotest::Payload;

// One row per codec index that the shared tests run on. VP8 partitions are left to their own
// tests, because Encode refuses that index.
struct MarkedCodec
{
    uint32_t index;
    // This ends up in the test's name, so it has to be unique and made of letters, digits and
    // underscores.
    const char* name;
    const char* ivfFourcc; // the IVF header's codec
};

const MarkedCodec kMarked[] = {
    {VIDEO_CODEC_VP8, "vp8", "VP80"},
    {VIDEO_CODEC_VP9, "vp9", "VP90"},
    {VIDEO_CODEC_AV1, "av1", "AV01"},
    {VIDEO_CODEC_AV1_SVC, "av1_svc", "AV01"},
};

// Writes the low byte first by shifting, whatever the host's byte order: 352 (0x0160) becomes 60
// 01.
void Put16(std::string& out, uint32_t value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}
void Put32(std::string& out, uint32_t value)
{
    // The low half goes first, which keeps all four bytes little-endian: 20 becomes 14 00 00 00.
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// An IVF file from its layout: a 32-byte file header ("DKIF", version 0, header size, codec,
// width, height, time base, frame count, unused), then per frame a 12-byte header (size, 64-bit
// time stamp) and the frame. The frames are the codec data, markers stripped.
void WriteIvf(const std::filesystem::path& path, const char* codec, int width, int height,
              const std::vector<std::vector<uint8_t>>& frames)
{
    std::string out = "DKIF";
    Put16(out, 0);
    Put16(out, 32);
    // Copies exactly four characters, so the codec string must have at least that many.
    out.append(codec, 4);
    Put16(out, static_cast<uint32_t>(width));
    Put16(out, static_cast<uint32_t>(height));
    Put32(out, 20); // rate
    Put32(out, 1);  // scale
    Put32(out, static_cast<uint32_t>(frames.size()));
    Put32(out, 0);
    for (size_t i = 0; i < frames.size(); ++i) {
        Put32(out, static_cast<uint32_t>(frames[i].size()));
        // The time stamp counts in units of scale / rate, here 1/20 s, so frame 11 stands at 0.55
        // s. The next field is its upper half.
        Put32(out, static_cast<uint32_t>(i));
        Put32(out, 0);
        out.append(reinterpret_cast<const char*>(frames[i].data()), frames[i].size());
    }
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // ffprobe opens it.
    std::ofstream(path, std::ios::binary) << out;
}

// Every payload must hold at least its 4-byte marker, or the range built here would start past its
// end.
std::vector<std::vector<uint8_t>> StripMarkers(const std::vector<Payload>& payloads)
{
    std::vector<std::vector<uint8_t>> frames;
    for (const auto& payload : payloads)
        frames.emplace_back(payload.bytes.begin() + 4, payload.bytes.end());
    return frames;
}

// The fixture holds no state; it only carries the codec parameter, and each test opens its own
// encoder and decoder.
class MarkedCodecs : public testing::TestWithParam<MarkedCodec>
{
};

TEST_P(MarkedCodecs, KeyFramesCarryTheKeyMarkerAndComeByPeriod)
{
    const MarkedCodec codec = GetParam();
    // Interval 80 at 20 frames a second: the wrapper forces one every 4 s.
    auto encoder = videotest::OpenEncoder(codec.index, 176, 144, Fourcc("I420"));
    auto check = [](const std::vector<Payload>& payloads, const std::vector<bool>& keys) {
        // A failed ASSERT leaves only this lambda, not the test, but it does keep the loop from
        // reading past the end of the expected keys.
        ASSERT_EQ(payloads.size(), keys.size());
        for (size_t i = 0; i < payloads.size(); ++i) {
            // The key flag and the marker in the payload are two separate outputs of the encoder
            // and have to agree.
            EXPECT_EQ(payloads[i].key, keys[i]) << i;
            EXPECT_EQ(ZEV_ReadMarker(payloads[i].bytes.data()),
                      keys[i] ? kZEV_MarkerKeyFrame : kZEV_MarkerFrame)
                << i;
        }
    };
    check(videotest::EncodeFrames(*encoder, 5), {true, false, false, false, false});
    EXPECT_NE(encoder->m_lastKeyFrameMs, 0);
    // The test moves the clock instead of waiting. Three seconds after the first key frame the 4 s
    // period is not over, so no key frame is due.
    zev::AdvanceClockForTest(3000);
    check(videotest::EncodeFrames(*encoder, 2, 5), {false, false});
    // Now 3000 + 1100 = 4100 ms have passed since the key frame. The next picture is forced to be
    // one, and the picture after it is an ordinary frame again.
    zev::AdvanceClockForTest(1100);
    check(videotest::EncodeFrames(*encoder, 2, 7), {true, false});
    // Interval 1: every picture.
    encoder->Release();
    // The interval is changed between Release and Init so that the reopened codec starts with it.
    // The input format is not set again, since it outlives Release.
    encoder->m_keyFrameInterval = 1;
    ASSERT_EQ(encoder->Init(), ZEV_S_OK);
    check(videotest::EncodeFrames(*encoder, 3, 9), {true, true, true});
}

TEST_P(MarkedCodecs, PayloadsWithoutMarkersFormAnIvfFileTheCommandLineReads)
{
    const MarkedCodec codec = GetParam();
    codectest::TempDir dir;
    // BGRA input sends every drawn picture through ConvertTo first, so this test covers the
    // encoder's colour input as well.
    auto encoder = videotest::OpenEncoder(codec.index, 352, 288, Fourcc("BGRA"));
    const auto payloads = videotest::EncodeFrames(*encoder, 12);
    // Each picture has to give its payload in the same call; an encoder that held pictures back
    // would leave fewer than 12 here.
    ASSERT_EQ(payloads.size(), 12u);
    const auto path = dir.path() / "stream.ivf";
    WriteIvf(path, codec.ivfFourcc, 352, 288, StripMarkers(payloads));
    const videotest::ProbeResult probe = videotest::Probe(path.string());
    EXPECT_EQ(probe.width, 352);
    EXPECT_EQ(probe.height, 288);
    EXPECT_EQ(probe.frames, 12);
}

TEST_P(MarkedCodecs, MarkersAndBareCodecDataAreBothRead)
{
    const MarkedCodec codec = GetParam();
    auto encoder = videotest::OpenEncoder(codec.index, 176, 144, Fourcc("I420"));
    const auto payloads = videotest::EncodeFrames(*encoder, 3);
    // The same decoder first gets the broken inputs and then the real stream, which shows that the
    // refusals leave it usable.
    auto decoder = videotest::OpenDecoder(codec.index, 176, 144, Fourcc("I420"), 12);
    Image out(176, 144, Fourcc("I420"));
    bool changed = false;
    // A bare marker: nothing behind it.
    const uint8_t markerOnly[4] = {0x00, 0x00, 0x01, 0x10};
    EXPECT_EQ(decoder->Decode(markerOnly, 4, out.planes, out.strides, &changed), ZEV_E_FAIL);
    // Shorter than a marker: read from its first byte, never past its end (exact-size block).
    std::unique_ptr<uint8_t[]> shortPayload(new uint8_t[2]{0xFF, 0xFE});
    EXPECT_EQ(decoder->Decode(shortPayload.get(), 2, out.planes, out.strides, &changed), ZEV_E_FAIL);
    EXPECT_EQ(decoder->Decode(nullptr, 0, out.planes, out.strides, &changed), ZEV_E_FAIL);
    // The key frame without its marker decodes from byte 0; the next with its marker.
    const std::vector<uint8_t> bare(payloads[0].bytes.begin() + 4, payloads[0].bytes.end());
    EXPECT_EQ(
        decoder->Decode(bare.data(), static_cast<uint32_t>(bare.size()), out.planes, out.strides, &changed),
        ZEV_S_OK);
    EXPECT_EQ(decoder->Decode(payloads[1].bytes.data(), static_cast<uint32_t>(payloads[1].bytes.size()),
                              out.planes, out.strides, &changed),
              ZEV_S_OK);
    auto reference = Image::TightI420(176, 144);
    // The output now holds the second payload, so frame 1 is the one to compare with. It can only
    // match if the bare key frame before it was really decoded.
    videotest::Draw(*reference, 1);
    // 28 dB corresponds to a mean squared error of about 103, roughly ten levels per sample: loose
    // enough for lossy coding, too strict for a wrong or empty picture.
    EXPECT_GT(videotest::Psnr(*reference, out), 28);
}

TEST_P(MarkedCodecs, AStreamOfAnotherSizeIsReportedAgainstTheOutputSize)
{
    const MarkedCodec codec = GetParam();
    auto encoder = videotest::OpenEncoder(codec.index, 640, 480, Fourcc("I420"));
    const auto payloads = videotest::EncodeFrames(*encoder, 3);
    auto decoder = videotest::OpenDecoder(codec.index, 352, 288, Fourcc("BGRA"), 32);
    Image out(352, 288, Fourcc("BGRA"));
    // The planes share one block of out.size bytes, so this fills the whole picture with a known
    // value. The first and last bytes are checked at the end to see that no decode wrote there.
    std::memset(out.planes[0], 0x5A, out.size);
    // libvpx answers "nothing", libaom a failure; both set the flag and keep the size.
    const bool av1 = codec.index == VIDEO_CODEC_AV1 || codec.index == VIDEO_CODEC_AV1_SVC;
    for (const auto& payload : payloads) {
        // Reset for each payload, so every single call has to raise the flag itself, not just the
        // first.
        bool changed = false;
        EXPECT_EQ(decoder->Decode(payload.bytes.data(), static_cast<uint32_t>(payload.bytes.size()),
                                  out.planes, out.strides, &changed),
                  av1 ? ZEV_E_FAIL : ZEV_S_NOTHING);
        EXPECT_TRUE(changed);
        EXPECT_EQ(decoder->m_otherWidth, 640);
        EXPECT_EQ(decoder->m_otherHeight, 480);
    }
    EXPECT_EQ(out.planes[0][0], 0x5A);
    EXPECT_EQ(out.planes[0][out.size - 1], 0x5A);
}

TEST_P(MarkedCodecs, LostPayloadsAreSurvivedAndTheNextKeyFrameShowsThePicture)
{
    const MarkedCodec codec = GetParam();
    // Set up by hand, because OpenEncoder already calls Init and the key-frame interval has to be
    // set before that.
    CZEV_VideoEncoder encoder;
    ASSERT_EQ(encoder.SetInputFormat(Header(176, 144, 12, Fourcc("I420"))), ZEV_S_OK);
    encoder.m_codecIndex = codec.index;
    encoder.m_keyFrameInterval = 12; // below the frame rate: the codec's own placement
    ASSERT_EQ(encoder.Init(), ZEV_S_OK);
    auto decoder = videotest::OpenDecoder(codec.index, 176, 144, Fourcc("I420"), 12);
    Image out(176, 144, Fourcc("I420"));
    auto reference = Image::TightI420(176, 144);
    int keysShown = 0;
    // Stays true once the first payload is dropped, so from then on every key frame that gets
    // through is judged.
    bool lost = false;
    for (int t = 0; t < 40; ++t) {
        const auto payloads = videotest::EncodeFrames(encoder, 1, t);
        ASSERT_EQ(payloads.size(), 1u);
        // Drops frames 4, 9, 14 and so on up to 39, eight of the 40. The encoder is not told, so
        // later frames may refer to pictures the decoder never had.
        if (t % 5 == 4) {
            lost = true; // every fifth payload is dropped
            continue;
        }
        const auto& payload = payloads[0];
        bool changed = false;
        const int32_t result =
            decoder->Decode(payload.bytes.data(), static_cast<uint32_t>(payload.bytes.size()), out.planes,
                            out.strides, &changed);
        // Between a loss and the next key frame any of these answers will do, and the picture is
        // not looked at.
        ASSERT_TRUE(result == ZEV_S_OK || result == ZEV_S_NOTHING || result == ZEV_E_FAIL) << result;
        // A key frame needs no earlier picture, so after a loss it must decode and show frame t
        // properly again.
        if (payload.key && lost) {
            ASSERT_EQ(result, ZEV_S_OK) << t;
            videotest::Draw(*reference, t);
            EXPECT_GT(videotest::Psnr(*reference, out), 28) << t;
            ++keysShown;
        }
    }
    // If key frames fall on every twelfth picture, frame 0 comes before any loss, 24 is dropped
    // (24 % 5 == 4), and 12 and 36 are left: two.
    EXPECT_GE(keysShown, 2);
}

// Runs each MarkedCodecs test once per row of kMarked, with the row's name as the suffix, such as
// vp8 or av1_svc.
INSTANTIATE_TEST_SUITE_P(Codecs, MarkedCodecs, testing::ValuesIn(kMarked),
                         [](const testing::TestParamInfo<MarkedCodec>& info) {
                             return std::string(info.param.name);
                         });

TEST(VideoCodecThreads, NeverMoreThanTheProcessMayRunOn)
{
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    // The expected count is capped at two: a process allowed on eight CPUs gets 2, one allowed on
    // a single CPU gets 1.
    EXPECT_EQ(ZEV_VideoCodecThreads(), CPU_COUNT(&saved) >= 2 ? 2u : 1u);
    cpu_set_t one;
    CPU_ZERO(&one);
    // Takes the first CPU from the current mask. CPU 0 may lie outside it, in a container for
    // example, and pinning to that could fail.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &saved)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    // EXPECT and not ASSERT, so that a wrong count does not skip the call below that restores the
    // mask; tests run later in this process would stay pinned to one CPU.
    EXPECT_EQ(ZEV_VideoCodecThreads(), 1u);
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}

TEST(VideoVpxAomInit, AnEncoderThatCannotOpenFailsAndLibvpxSaysWhyOnOneLine)
{
    // No frame rate: no time base, which both libraries refuse.
    for (uint32_t index :
         {static_cast<uint32_t>(VIDEO_CODEC_VP8), static_cast<uint32_t>(VIDEO_CODEC_VP9),
          static_cast<uint32_t>(VIDEO_CODEC_VP8_PARTITIONS), static_cast<uint32_t>(VIDEO_CODEC_AV1),
          static_cast<uint32_t>(VIDEO_CODEC_AV1_SVC)}) {
        SCOPED_TRACE(index);
        CZEV_VideoEncoder encoder;
        ASSERT_EQ(encoder.SetInputFormat(Header(176, 144, 12, Fourcc("I420"))), ZEV_S_OK);
        encoder.m_codecIndex = index;
        encoder.m_frameRate = 0;
        testing::internal::CaptureStderr();
        // EXPECT lets the test go on to GetCapturedStderr, which ends the capture; leaving earlier
        // would keep stderr redirected.
        EXPECT_EQ(encoder.Init(), ZEV_E_FAIL);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(encoder.m_opened);
        // Holds for the partition index as well: a failed Init must not leave the encoder in
        // partition mode.
        EXPECT_FALSE(encoder.m_partitionMode);
        if (index == VIDEO_CODEC_AV1 || index == VIDEO_CODEC_AV1_SVC) {
            EXPECT_EQ(said, "");
        } else {
            // Searching backwards from position 0 can only match at the very start, so this is a
            // prefix test.
            EXPECT_EQ(said.rfind("vpx_codec_enc_init failed: ", 0), 0u) << said;
            // Exactly one newline, and it is the last character: the message is a single complete
            // line.
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
            EXPECT_EQ(said.back(), '\n');
        }
        auto source = Image::TightI420(176, 144);
        std::vector<uint8_t> buffer(1 << 16);
        uint32_t length = static_cast<uint32_t>(buffer.size());
        bool key = false;
        // An encoder whose Init failed has to answer with a failure, even though the picture and
        // the buffer are usable.
        EXPECT_EQ(encoder.Encode(source->In(), source->strides, buffer.data(), &length, &key), ZEV_E_FAIL);
    }
}

TEST(VideoAomDecoder, PayloadsThatAreNotAv1Fail)
{
    auto decoder = videotest::OpenDecoder(VIDEO_CODEC_AV1, 176, 144, Fourcc("I420"), 12);
    // VP8 payloads start with the same kind of marker, so it is the codec data behind it that the
    // AV1 decoder has to refuse.
    auto vp8 = videotest::OpenEncoder(VIDEO_CODEC_VP8, 176, 144, Fourcc("I420"));
    const auto payloads = videotest::EncodeFrames(*vp8, 2);
    Image out(176, 144, Fourcc("I420"));
    std::memset(out.planes[0], 0x5A, out.size);
    bool changed = false;
    for (const auto& payload : payloads)
        EXPECT_EQ(decoder->Decode(payload.bytes.data(), static_cast<uint32_t>(payload.bytes.size()),
                                  out.planes, out.strides, &changed),
                  ZEV_E_FAIL);
    const uint8_t keyMarkerAndNoise[8] = {0x00, 0x00, 0x01, 0x10, 0x12, 0x00, 0x0A, 0x0B};
    EXPECT_EQ(decoder->Decode(keyMarkerAndNoise, 8, out.planes, out.strides, &changed), ZEV_E_FAIL);
    // A stream of another size also answers ZEV_E_FAIL with AV1 but raises this flag; data that is
    // no AV1 must not look like a size change.
    EXPECT_FALSE(changed);
    EXPECT_EQ(out.planes[0][0], 0x5A);
}

// ---------------------------------------------------------------------------------------------
// VP8 partitions

std::unique_ptr<CZEV_VideoEncoder> PartitionEncoder(int width, int height)
{
    auto encoder = std::make_unique<CZEV_VideoEncoder>();
    // The ASSERT macros return without a value and cannot be used in a function that returns one,
    // so failures are recorded with EXPECT and the encoder is handed back regardless.
    EXPECT_EQ(encoder->SetInputFormat(Header(width, height, 12, Fourcc("I420"))), ZEV_S_OK);
    encoder->m_codecIndex = VIDEO_CODEC_VP8_PARTITIONS;
    EXPECT_EQ(encoder->Init(), ZEV_S_OK);
    // Only the codec index asks for partitions; Init turns the mode on from it.
    EXPECT_TRUE(encoder->m_partitionMode);
    return encoder;
}

// What one EncodePartitions call gave, in the order GetNextPartition handed it out. That order
// matters, since Join builds the frame from it.
struct Picture
{
    std::vector<std::vector<uint8_t>> partitions; // marker-prefixed
    bool key = false;
};

// Encodes one picture and takes partitions until the encoder answers ZEV_S_NOTHING, so none is
// left over for the next picture.
Picture EncodePicture(CZEV_VideoEncoder& encoder, const Image& input)
{
    Picture picture;
    EXPECT_EQ(encoder.EncodePartitions(input.In(), input.strides), ZEV_S_OK);
    std::vector<uint8_t> buffer(1 << 20);
    for (;;) {
        uint32_t length = static_cast<uint32_t>(buffer.size());
        bool key = false;
        const int32_t result = encoder.GetNextPartition(buffer.data(), &length, &key);
        // Any answer but ZEV_S_OK ends the loop, so an unexpected error is recorded once and
        // cannot keep it running.
        if (result != ZEV_S_OK) {
            EXPECT_EQ(result, ZEV_S_NOTHING);
            break;
        }
        // The picture counts as a key frame as soon as one of its partitions says so.
        picture.key = picture.key || key;
        picture.partitions.emplace_back(buffer.begin(), buffer.begin() + length);
    }
    return picture;
}

// The partitions' bodies joined behind one key-frame marker: the whole VP8 frame.
std::vector<uint8_t> Join(const Picture& picture)
{
    // Four bytes are set aside for the new marker, and each partition's own marker is cut off.
    // Partitions of 104 and 54 bytes give a frame of 4 + 100 + 50 = 154 bytes.
    std::vector<uint8_t> frame(4);
    ZEV_WriteMarker(frame.data(), kZEV_MarkerKeyFrame);
    for (const auto& partition : picture.partitions)
        frame.insert(frame.end(), partition.begin() + 4, partition.end());
    return frame;
}

TEST(VideoPartitions, EachPartitionIsAPayloadAndTheirBodiesMakeTheFrame)
{
    codectest::TempDir dir;
    auto encoder = PartitionEncoder(352, 288);
    auto source = Image::TightI420(352, 288);
    auto decoder = videotest::OpenDecoder(VIDEO_CODEC_VP8_PARTITIONS, 352, 288, Fourcc("I420"), 12);
    // The second decoder gets the same joined frames through Decode, to show that they are
    // ordinary VP8. Both decoders need every frame in order, because later ones build on earlier
    // ones.
    auto whole = videotest::OpenDecoder(VIDEO_CODEC_VP8, 352, 288, Fourcc("I420"), 12);
    Image out(352, 288, Fourcc("I420"));
    Image wholeOut(352, 288, Fourcc("I420"));
    std::vector<std::vector<uint8_t>> frames;
    for (int t = 0; t < 8; ++t) {
        SCOPED_TRACE(t);
        videotest::Draw(*source, t);
        const Picture picture = EncodePicture(*encoder, *source);
        // The first partition and four token partitions; only the last says "last".
        ASSERT_GE(picture.partitions.size(), 2u);
        // Here the key-frame marker only means "last partition" and appears in every picture.
        // Whether the picture really is a key frame is told by the key flag alone, which is set
        // for frame 0.
        for (size_t i = 0; i < picture.partitions.size(); ++i)
            EXPECT_EQ(ZEV_ReadMarker(picture.partitions[i].data()),
                      i + 1 == picture.partitions.size() ? kZEV_MarkerKeyFrame : kZEV_MarkerMorePartitions);
        EXPECT_EQ(picture.key, t == 0);

        const std::vector<uint8_t> frame = Join(picture);
        // IVF holds bare codec data, so the marker that Join wrote is removed again.
        frames.emplace_back(frame.begin() + 4, frame.end());
        ASSERT_EQ(decoder->DecodePartition(frame.data(), static_cast<uint32_t>(frame.size())), ZEV_S_OK);
        // Starts as true, so the call has to clear it for the check below to pass.
        bool changed = true;
        ASSERT_EQ(decoder->GetPartitionFrame(out.planes, out.strides, &changed), ZEV_S_OK);
        EXPECT_FALSE(changed);
        EXPECT_GT(videotest::Psnr(*source, out), 28);
        ASSERT_EQ(whole->Decode(frame.data(), static_cast<uint32_t>(frame.size()), wholeOut.planes,
                                wholeOut.strides, &changed),
                  ZEV_S_OK);
        EXPECT_GT(videotest::Psnr(*source, wholeOut), 28);
    }
    EXPECT_TRUE(decoder->m_partitionInput);
    // Nothing left to take: no picture.
    bool changed = false;
    // The loop already took the picture of the last frame, and a picture can be taken only once.
    EXPECT_EQ(decoder->GetPartitionFrame(out.planes, out.strides, &changed), ZEV_E_FAIL);
    // And the command line reads the joined frames.
    const auto path = dir.path() / "partitions.ivf";
    WriteIvf(path, "VP80", 352, 288, frames);
    const videotest::ProbeResult probe = videotest::Probe(path.string());
    EXPECT_EQ(probe.width, 352);
    EXPECT_EQ(probe.height, 288);
    EXPECT_EQ(probe.frames, 8);
}

TEST(VideoPartitions, APartitionThatDoesNotFitIsRefusedAndLost)
{
    auto encoder = PartitionEncoder(176, 144);
    auto source = Image::TightI420(176, 144);
    // Encoder and twin get the same picture and the same settings, so their partitions must be
    // equal byte for byte; the comparison at the end rests on that.
    videotest::Draw(*source, 0);
    // How large the first picture's partitions are, from a twin encoder.
    auto twin = PartitionEncoder(176, 144);
    const Picture sizes = EncodePicture(*twin, *source);
    ASSERT_GE(sizes.partitions.size(), 2u);
    const uint32_t first = static_cast<uint32_t>(sizes.partitions[0].size());

    ASSERT_EQ(encoder->EncodePartitions(source->In(), source->strides), ZEV_S_OK);
    // One byte short of the partition with its marker, in an exact block with guard bytes.
    const uint32_t capacity = first - 1;
    std::unique_ptr<uint8_t[]> block(new uint8_t[capacity + 16]);
    std::memset(block.get(), 0xCC, capacity + 16);
    uint32_t length = capacity;
    bool key = true;
    EXPECT_EQ(encoder->GetNextPartition(block.get(), &length, &key), ZEV_E_INVALIDARG);
    EXPECT_EQ(length, 0u);
    // The whole block is checked, not just the 16 guard bytes: a partition that does not fit must
    // not be copied in part either.
    for (uint32_t i = 0; i < capacity + 16; ++i)
        ASSERT_EQ(block[i], 0xCC) << i;
    // The next call gives the second partition: the first is lost.
    std::vector<uint8_t> buffer(1 << 16);
    length = static_cast<uint32_t>(buffer.size());
    ASSERT_EQ(encoder->GetNextPartition(buffer.data(), &length, &key), ZEV_S_OK);
    // The twin's partition 1, not 0, shows that the refused call used up the first partition, so a
    // retry with a larger buffer cannot get it back.
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + length), sizes.partitions[1]);
}

TEST(VideoPartitions, PartitionCallsBelongToIndexTwelve)
{
    auto source = Image::TightI420(176, 144);
    videotest::Draw(*source, 0);
    auto encoder = PartitionEncoder(176, 144);
    // Encode is not the road of the partition codec.
    std::vector<uint8_t> buffer(1 << 16);
    uint32_t length = static_cast<uint32_t>(buffer.size());
    bool key = false;
    // The encoder has to stay usable after this refusal, since EncodePicture below encodes with
    // it.
    EXPECT_EQ(encoder->Encode(source->In(), source->strides, buffer.data(), &length, &key), ZEV_E_FAIL);
    // Before any picture: nothing to take.
    length = static_cast<uint32_t>(buffer.size());
    EXPECT_EQ(encoder->GetNextPartition(buffer.data(), &length, &key), ZEV_S_NOTHING);
    const Picture picture = EncodePicture(*encoder, *source);

    auto decoder = videotest::OpenDecoder(VIDEO_CODEC_VP8_PARTITIONS, 176, 144, Fourcc("I420"), 12);
    std::vector<uint8_t> wrongMarker = Join(picture);
    // Only the marker differs from a frame that the partition test decodes, so the refusal is down
    // to the marker.
    ZEV_WriteMarker(wrongMarker.data(), kZEV_MarkerFrame);
    EXPECT_EQ(decoder->DecodePartition(wrongMarker.data(), static_cast<uint32_t>(wrongMarker.size())),
              ZEV_E_FAIL);
    const uint8_t markerOnly[4] = {0x01, 0x00, 0x01, 0x10};
    // Four bytes leave nothing behind the marker, and three do not even hold one.
    EXPECT_EQ(decoder->DecodePartition(markerOnly, 4), ZEV_E_FAIL);
    EXPECT_EQ(decoder->DecodePartition(markerOnly, 3), ZEV_E_FAIL);
    const std::vector<uint8_t> noise = {0x00, 0x00, 0x01, 0x10, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(decoder->DecodePartition(noise.data(), static_cast<uint32_t>(noise.size())), ZEV_E_FAIL);
    Image out(176, 144, Fourcc("I420"));
    uint8_t* noPlanes[4] = {nullptr, nullptr, nullptr, nullptr};
    bool changed = false;
    // No picture is waiting at this point, yet the answer is ZEV_E_INVALIDARG and not ZEV_E_FAIL:
    // the planes are checked first.
    EXPECT_EQ(decoder->GetPartitionFrame(noPlanes, out.strides, &changed), ZEV_E_INVALIDARG);

    // The plain VP8 index takes no partitions.
    auto vp8 = videotest::OpenDecoder(VIDEO_CODEC_VP8, 176, 144, Fourcc("I420"), 12);
    const std::vector<uint8_t> frame = Join(picture);
    // The frame is a complete VP8 picture, so it is the decoder's index that rules out the
    // partition calls, not the data.
    EXPECT_EQ(vp8->DecodePartition(frame.data(), static_cast<uint32_t>(frame.size())), ZEV_E_FAIL);
    EXPECT_EQ(vp8->GetPartitionFrame(out.planes, out.strides, &changed), ZEV_E_FAIL);
    auto vp8Encoder = videotest::OpenEncoder(VIDEO_CODEC_VP8, 176, 144, Fourcc("I420"));
    EXPECT_EQ(vp8Encoder->EncodePartitions(source->In(), source->strides), ZEV_E_FAIL);
}

// ---------------------------------------------------------------------------------------------
// Bit rate

TEST(VideoVpxBitRate, AChangeTakesEffectAfterTheNextFrame)
{
    // Both directions are tried, since a change that only worked upwards or only downwards would
    // pass one of them.
    for (const auto& [from, to] : {std::pair{150u, 1500u}, std::pair{1500u, 150u}}) {
        SCOPED_TRACE(testing::Message() << from << " -> " << to);
        auto encoder = videotest::OpenEncoder(VIDEO_CODEC_VP8, 352, 288, Fourcc("I420"), from);
        auto mean = [](const std::vector<Payload>& payloads) {
            double total = 0;
            // The first ten payloads are left out of the mean. They hold the opening key frame and
            // the stretch in which the encoder settles on its rate.
            for (size_t i = 10; i < payloads.size(); ++i)
                total += static_cast<double>(payloads[i].bytes.size());
            return total / static_cast<double>(payloads.size() - 10);
        };
        // Grain of amplitude 40 is new in every frame and cannot be predicted from the last one,
        // so the payload size follows the bit rate instead of levelling off on an easy picture.
        const auto before = videotest::EncodeFrames(*encoder, 30, 0, 40);
        // Set on the running encoder, without Release and Init, unlike the key-frame interval
        // above.
        encoder->m_bitRate = to;
        const auto after = videotest::EncodeFrames(*encoder, 30, 30, 40);
        const double ratio = mean(after) / mean(before);
        // The rate changes tenfold but only a factor of three is asked for, which leaves room for
        // a rate control that does not hit its target exactly.
        if (to > from)
            EXPECT_GT(ratio, 3.0) << mean(before) << " -> " << mean(after);
        else
            EXPECT_LT(ratio, 1.0 / 3) << mean(before) << " -> " << mean(after);
    }
}

TEST(VideoAomBitRate, TheRateStaysAtItsFirstValue)
{
    auto encoder = videotest::OpenEncoder(VIDEO_CODEC_AV1, 352, 288, Fourcc("I420"), 150);
    const auto before = videotest::EncodeFrames(*encoder, 30, 0, 40);
    encoder->m_bitRate = 1500;
    const auto after = videotest::EncodeFrames(*encoder, 30, 30, 40);
    double a = 0, b = 0;
    // Skips ten frames as in the VP8 test. Both sums cover the same 20 frames, so their ratio is
    // also that of the means.
    for (size_t i = 10; i < 30; ++i) {
        a += static_cast<double>(before[i].bytes.size());
        b += static_cast<double>(after[i].bytes.size());
    }
    // With the new rate ignored the ratio stays near 1; following the tenfold rise would push it
    // well above 2.
    EXPECT_LT(b / a, 2.0);
}

} // namespace
