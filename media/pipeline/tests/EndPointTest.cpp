// The endpoint: property routing, start and stop, the status text, the capture inputs and the
// loudspeaker mix (the mix fed by real senders over loopback UDP).
#include "PipelineTestSupport.h"
#include "core/MediaHelpers.h"
#include "core/Results.h"
#include "pipeline/CZEV_TLEndPoint.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

using pipetest::Contains;
using pipetest::FreeEvenPort;
using pipetest::TestConnection;
using pipetest::ToneShare;

namespace {

using Clock = std::chrono::steady_clock;

// Copies the four characters in memory order, so the code equals the bytes as they stand in the
// name. The name needs at least four characters, because memcpy reads exactly four without looking
// for the end.
uint32_t Fourcc(const char* name)
{
    uint32_t code = 0;
    std::memcpy(&code, name, 4);
    return code;
}

// ASSERT_EQ returns from this helper alone, not from the test that called it, so a refused item
// marks the test as failed while its remaining lines still run. Several items go in one string,
// separated by '?'.
void Set(CZEV_TLEndPoint& endpoint, const std::string& items)
{
    ASSERT_EQ(endpoint.SetProperty(items.c_str()), 0) << items;
}

// Reads until GetError returns false, so one call gathers everything queued at that moment. Keep
// the returned vector if several checks need the same messages.
std::vector<std::string> Errors(CZEV_TLEndPoint& endpoint)
{
    std::vector<std::string> texts;
    std::string text;
    while (endpoint.Messages().GetError(text))
        texts.push_back(text);
    return texts;
}

std::vector<std::string> Logs(CZEV_TLEndPoint& endpoint)
{
    std::vector<std::string> texts;
    std::string text;
    while (endpoint.Messages().GetLog(text))
        texts.push_back(text);
    return texts;
}

// The phase is a running sample index owned by the caller, so consecutive blocks join without a
// jump in the wave. The amplitude must stay within 32767, because the rounded value is cast to 16
// bits without a clamp.
std::vector<int16_t> Tone(uint32_t count, double hz, uint32_t rate, double amplitude, uint64_t& phase)
{
    std::vector<int16_t> samples(count);
    for (auto& sample : samples)
        sample = static_cast<int16_t>(std::lround(
            amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(phase++) / rate)));
    return samples;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Routing, start, stop and status

TEST(EndPointRouting, FloatKeysByNameAndTheSentinelForEveryOtherName)
{
    CZEV_TLEndPoint endpoint;
    // Each key gets a different value, so two keys routed to each other's field would show. All
    // five values are exact in binary, which keeps parsing and rounding out of the comparison.
    Set(endpoint, "speaker_gain=1.5?speaker_volume=0.25?mic_gain=2.5?mic_volume=0.75?ss_scale_factor=1.25");
    EXPECT_FLOAT_EQ(endpoint.GetPropertyFloat("speaker_gain"), 1.5f);
    EXPECT_FLOAT_EQ(endpoint.GetPropertyFloat("speaker_volume"), 0.25f);
    EXPECT_FLOAT_EQ(endpoint.GetPropertyFloat("mic_gain"), 2.5f);
    EXPECT_FLOAT_EQ(endpoint.GetPropertyFloat("mic_volume"), 0.75f);
    EXPECT_FLOAT_EQ(endpoint.GetPropertyFloat("ss_scale_factor"), 1.25f);
    // The first two names are keys that exist but do not hold floats, and they get the same answer
    // as an unknown or empty name. Floats of this size are 128 apart and the sentinel is a
    // multiple of 128, so an exact comparison works.
    for (const char* other : {"mic_idx", "audio_codec_idx", "no_such_key", ""})
        EXPECT_EQ(endpoint.GetPropertyFloat(other), -2147024768.0f) << other;
}

TEST(EndPointRouting, CryptoContextWithoutTunnelIsKeptAndARefusalKeepsItsResult)
{
    CZEV_TLEndPoint endpoint;
    const std::string key(64, 'a');
    const std::string salt(28, 'b');
    // The value has four fields separated by spaces: the context number, the key text, the salt
    // text and a final 0. The checks below pin the number and require non-zero lengths, without
    // fixing what unit the lengths count in.
    const std::string context = "t_crypto_context=7 " + key + " " + salt + " 0";
    EXPECT_EQ(endpoint.SetProperty(context.c_str()), 0);
    const ZEV_ConfigCryptoContext kept = endpoint.Configuration().GetCryptoContext();
    EXPECT_EQ(kept.contextId, 7);
    EXPECT_GT(kept.masterKeyLength, 0);
    EXPECT_GT(kept.masterSaltLength, 0);

    // A refused value must leave the old one in place: nothing set the channel count before, so 2
    // is what a new endpoint holds. The last check shows that an unknown key returns its error
    // code through the same integer as a real value.
    EXPECT_EQ(endpoint.SetProperty("conference_channels=99"), ZEV_E_INVALIDARG);
    EXPECT_EQ(endpoint.GetPropertyValue("conference_channels"), 2);
    EXPECT_EQ(endpoint.GetPropertyValue("no_such_key"), ZEV_E_INVALIDARG);
}

TEST(EndPointRouting, TwoAudioChannelsStartOnlyTheVideoSenderWithOneError)
{
    CZEV_TLEndPoint endpoint;
    // Two audio channels are what makes the audio sender refuse to start. The address and port
    // give the senders a valid local destination, so the refusal cannot be blamed on a missing
    // one.
    Set(endpoint, "conference_audio_channels=2?s_dest_address=127.0.0.1?s_dest_port=" +
                      std::to_string(FreeEvenPort() - 2));
    endpoint.StartSenders();
    EXPECT_EQ(endpoint.AudioSenderThread(), nullptr);
    const std::vector<std::string> errors = Errors(endpoint);
    // Counts exact matches instead of looking for one, so an error posted twice for the same start
    // would fail too.
    EXPECT_EQ(std::count(errors.begin(), errors.end(),
                         std::string("ERROR : Audio Sender : More than 1 audio channel not supported.")),
              1);
    endpoint.StopAll();
    endpoint.StopAll(); // nothing left to stop, nothing freed twice
    EXPECT_EQ(endpoint.AudioSenderThread(), nullptr);
}

TEST(EndPointStatus, IsTheConfigurationThenTheConnectionCutToTheBuffer)
{
    CZEV_TLEndPoint endpoint;
    // A null buffer of length 0 asks for the length alone. The result leaves out any terminating
    // zero, hence the extra byte in the allocation below, which the second call fills with '\0'.
    const int32_t full = endpoint.GetStatusText(nullptr, 0);
    std::vector<char> whole(static_cast<size_t>(full) + 1, '\x7f');
    ASSERT_EQ(endpoint.GetStatusText(whole.data(), static_cast<uint32_t>(whole.size())), full);
    const std::string text(whole.data(), static_cast<size_t>(full));
    EXPECT_EQ(whole[static_cast<size_t>(full)], '\0');
    // The offset of the connection heading, with its leading line break, is also the length of the
    // configuration text. The cases below use it to place one cut inside each of the two parts.
    const size_t connection = text.find("\n__Talvoro connection__");
    ASSERT_NE(connection, std::string::npos);
    ASSERT_NE(text.find("__Talvoro configuration__"), std::string::npos);

    struct Case
    {
        uint32_t length;
        int32_t result;
    };
    const auto a = static_cast<uint32_t>(connection);
    // The expected result is the smaller of the buffer length and the full length. A result equal
    // to the buffer length therefore does not tell a caller whether the text was cut or fitted
    // exactly; comparing with the length from a first query does.
    const Case cases[] = {
        {a / 2, static_cast<int32_t>(a / 2)},     // inside the configuration text
        {a + 5, static_cast<int32_t>(a + 5)},     // inside the connection text
        {static_cast<uint32_t>(full), full},      // exact fit: no terminating zero
        {static_cast<uint32_t>(full) + 10, full}, // room left: zero-filled
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // Four extra bytes behind the stated length act as a guard. The 0x7f fill differs from
        // both the text and the zero fill, so untouched bytes can be told from written ones.
        std::vector<char> buffer(c.length + 4, '\x7f');
        EXPECT_EQ(endpoint.GetStatusText(buffer.data(), c.length), c.result);
        const size_t copied = std::min<size_t>(c.length, text.size());
        EXPECT_EQ(std::string(buffer.data(), copied), text.substr(0, copied));
        for (size_t i = copied; i < c.length; ++i)
            EXPECT_EQ(buffer[i], '\0');
        for (size_t i = c.length; i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], '\x7f'); // nothing past the buffer
    }
    // Length 0 with a real pointer must behave like the null query: the full length comes back and
    // the byte is left alone.
    char untouched = '\x7f';
    EXPECT_EQ(endpoint.GetStatusText(&untouched, 0), full);
    EXPECT_EQ(untouched, '\x7f');
}

// ---------------------------------------------------------------------------------------------
// Microphone

TEST(EndPointMicrophone, CaptureAt44100IsConvertedToTheSenderRateOfEveryCodec)
{
    struct Row
    {
        int codec;
        uint32_t senderBlock; // samples per 10 ms block of 441
    };
    // A sender block is 10 ms, so its size times 100 is the sender rate: 80 gives 8000 Hz, 320
    // gives 16000 Hz and 480 gives 48000 Hz.
    const Row rows[] = {{0, 80}, {1, 80}, {2, 80}, {3, 320}, {4, 320}, {5, 480}, {6, 480}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.codec);
        CZEV_TLEndPoint endpoint;
        Set(endpoint, "audio_codec_idx=" + std::to_string(row.codec));
        ASSERT_TRUE(endpoint.SetAudioCaptureFormat(1, 44100, 1));
        uint64_t phase = 0;
        // Six blocks of 441 are 60 ms of sound. With a few samples held back in the converter,
        // five or six full sender blocks can be read, which is the range checked below.
        for (int b = 0; b < 6; ++b) {
            const std::vector<int16_t> block = Tone(441, 1000, 44100, 8000, phase);
            endpoint.PutInputAudio(block.data(), 441);
        }
        // The converter keeps a few samples back; every block it completes gives one sender block.
        int taken = 0;
        std::vector<int16_t> out(row.senderBlock);
        std::vector<int16_t> all;
        // Reads whole blocks until the call returns false for lack of samples, so the loop also
        // proves that an incomplete block is not handed out.
        while (endpoint.GetInputAudio(out.data(), row.senderBlock, 1, 0)) {
            ++taken;
            all.insert(all.end(), out.begin(), out.end());
        }
        EXPECT_GE(taken, 5);
        EXPECT_LE(taken, 6);
        const uint32_t senderRate = row.senderBlock * 100;
        // The first half is skipped so that the converter's start does not count. With five blocks
        // at 8000 Hz there are 400 samples, and the 200 that remain still hold 25 full periods of
        // the 1000 Hz tone.
        EXPECT_GT(ToneShare(std::vector<int16_t>(all.begin() + static_cast<long>(all.size() / 2), all.end()),
                            1000, senderRate),
                  0.8);
    }
}

TEST(EndPointMicrophone, UnconvertedSamplesTakeTheGainWithClampsAndTruncation)
{
    struct Row
    {
        const char* gain;
        int16_t in;
        int16_t out;
    };
    // Twice 20000 is 40000, which clamps to 32767, and -40000 clamps to -32768. Half of 3 is 1.5
    // and becomes 1, while -1.5 becomes -1 and not -2: the fraction is cut towards zero. The last
    // row shows that the lowest sample passes a gain of 1 unchanged.
    const Row rows[] = {{"2.0", 20000, 32767}, {"2.0", -20000, -32768}, {"2.0", 1000, 2000},
                        {"0.5", 3, 1},         {"0.5", -3, -1},         {"1.0", -32768, -32768}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.gain) + " " + std::to_string(row.in));
        CZEV_TLEndPoint endpoint;
        Set(endpoint, std::string("audio_codec_idx=6?mic_gain=") + row.gain);
        // Capturing at 48000 Hz matches the sender rate of codec 6, so no converter runs and the
        // samples can be compared exactly. A converter would blur the edges of the block and hide
        // the rounding.
        ASSERT_TRUE(endpoint.SetAudioCaptureFormat(1, 48000, 1));
        const std::vector<int16_t> block(960, row.in);
        endpoint.PutInputAudio(block.data(), 960);
        std::vector<int16_t> out(960);
        ASSERT_TRUE(endpoint.GetInputAudio(out.data(), 960, 1, 48000));
        EXPECT_EQ(out.front(), row.out);
        EXPECT_EQ(out.back(), row.out);
    }
}

TEST(EndPointMicrophone, FullBufferDropsTheBlockAndTheEventFollowsTheThreshold)
{
    CZEV_TLEndPoint endpoint;
    Set(endpoint, "audio_codec_idx=6?r_audio_buffer_len=2"); // 2 frames of 960
    ASSERT_TRUE(endpoint.SetAudioCaptureFormat(1, 48000, 1));
    // Half a frame at a time shows where the event threshold lies: 480 samples leave it unset, and
    // 960 set it.
    const std::vector<int16_t> half(480, 100);
    endpoint.PutInputAudio(half.data(), 480);
    EXPECT_FALSE(endpoint.AudioInputEvent().IsSet());
    endpoint.PutInputAudio(half.data(), 480);
    EXPECT_TRUE(endpoint.AudioInputEvent().IsSet()); // one frame buffered
    const std::vector<int16_t> frame(960, 200);
    endpoint.PutInputAudio(frame.data(), 960); // fills the buffer
    endpoint.PutInputAudio(frame.data(), 960); // does not fit: dropped
    // Reading all 1920 samples shows which blocks survived. The front still holds 100, so the full
    // buffer refused the newest block instead of overwriting the oldest, and the failed read that
    // follows proves that no part of the dropped block was kept.
    std::vector<int16_t> out(1920);
    ASSERT_TRUE(endpoint.GetInputAudio(out.data(), 1920, 1, 48000));
    EXPECT_EQ(out[0], 100);
    EXPECT_EQ(out[1919], 200);
    // The failed read has to come before the event check, because it is this call that finds too
    // few samples and resets the event.
    EXPECT_FALSE(endpoint.GetInputAudio(out.data(), 960, 1, 48000));
    EXPECT_FALSE(endpoint.AudioInputEvent().IsSet()); // reset when too few are buffered
}

TEST(EndPointMicrophone, UnknownSampleFormatIsRefusedAndTheBufferKept)
{
    CZEV_TLEndPoint endpoint;
    Set(endpoint, "audio_codec_idx=6");
    ASSERT_TRUE(endpoint.SetAudioCaptureFormat(1, 48000, 1));
    const std::vector<int16_t> frame(960, 7);
    endpoint.PutInputAudio(frame.data(), 960);
    // The refusal must come before the existing buffer is given up. The 960 samples put in earlier
    // are still readable afterwards, so a host that offers a bad format does not lose its running
    // capture.
    EXPECT_FALSE(endpoint.SetAudioCaptureFormat(1, 48000, 12));
    std::vector<int16_t> out(960);
    EXPECT_TRUE(endpoint.GetInputAudio(out.data(), 960, 1, 48000));
    EXPECT_EQ(out[0], 7);
    EXPECT_GT(endpoint.LastAudioInputMs(), 0);
}

TEST(EndPointMicrophone, CaptureStartsAgainAfterStopAllWithTheSameFormat)
{
    CZEV_TLEndPoint endpoint;
    Set(endpoint, "audio_codec_idx=6");
    ASSERT_TRUE(endpoint.SetAudioCaptureFormat(1, 48000, 1));
    endpoint.StopAll();
    // The format is the same as before, yet it has to be set up anew after StopAll. A shortcut
    // that skipped an unchanged format would leave the following samples with nowhere to go.
    ASSERT_TRUE(endpoint.SetAudioCaptureFormat(1, 48000, 1));
    const std::vector<int16_t> frame(960, 9);
    endpoint.PutInputAudio(frame.data(), 960);
    std::vector<int16_t> out(960);
    EXPECT_TRUE(endpoint.GetInputAudio(out.data(), 960, 1, 48000));
}

// ---------------------------------------------------------------------------------------------
// Camera

TEST(EndPointCamera, PicturesAreCopiedOrConvertedAndOneKeyFrameIsRequested)
{
    CZEV_TLEndPoint endpoint;
    ASSERT_TRUE(endpoint.InitInputVideoBuffer(100, 60)); // strides 128 and 64
    // A source with strides of its own (wider than the picture).
    std::vector<uint8_t> y(160 * 60), u(96 * 30), v(96 * 30);
    // Inside the 100 visible columns the luma is 50 plus the row number, and the padding holds 1.
    // A wrong stride or copied padding thus changes the values: the last visible pixel of row 59
    // must read 109.
    for (size_t i = 0; i < y.size(); ++i)
        y[i] = static_cast<uint8_t>(i % 160 < 100 ? 50 + (i / 160) : 1);
    std::fill(u.begin(), u.end(), 90);
    std::fill(v.begin(), v.end(), 160);
    const uint8_t* planes[3] = {y.data(), u.data(), v.data()};
    const int32_t strides[3] = {160, 96, 96};
    endpoint.PutInputVideo(planes, strides);
    EXPECT_TRUE(endpoint.VideoInputEvent().IsSet());

    // These strides differ from those of the source and of the internal buffer, so a copy is right
    // only if it goes row by row and steps each side by its own stride.
    std::vector<uint8_t> oy(104 * 60), ou(52 * 30), ov(52 * 30);
    uint8_t* out[3] = {oy.data(), ou.data(), ov.data()};
    int32_t outStrides[3] = {104, 52, 52};
    int32_t key = 0;
    uint64_t time = 0;
    ASSERT_TRUE(endpoint.GetInputVideo(out, outStrides, 100, 60, &key, &time));
    EXPECT_EQ(key, 1);
    EXPECT_GT(time, 0u);
    EXPECT_EQ(oy[0], 50);
    EXPECT_EQ(oy[104 * 59 + 99], 50 + 59);
    EXPECT_EQ(ou[52 * 29 + 49], 90);
    EXPECT_EQ(ov[0], 160);
    // No new picture: nothing.
    EXPECT_FALSE(endpoint.GetInputVideo(out, outStrides, 100, 60, &key, &time));

    // Another size is converted; the key frame was requested once only.
    endpoint.PutInputVideo(planes, strides);
    std::vector<uint8_t> sy(64 * 30), su(32 * 15), sv(32 * 15);
    uint8_t* small[3] = {sy.data(), su.data(), sv.data()};
    int32_t smallStrides[3] = {64, 32, 32};
    // The variable still holds 1 from the first picture. Clearing it keeps that old value from
    // being mistaken for a second key frame request.
    key = 0;
    ASSERT_TRUE(endpoint.GetInputVideo(small, smallStrides, 50, 30, &key, &time));
    EXPECT_EQ(key, 0);
    // The chroma planes are flat, so scaling should keep their values; the margin of 2 allows for
    // rounding in the conversion.
    EXPECT_NEAR(su[0], 90, 2);
    EXPECT_NEAR(sv[0], 160, 2);

    EXPECT_FALSE(endpoint.GetInputVideo(nullptr, smallStrides, 50, 30, &key, &time));
    EXPECT_FALSE(endpoint.GetInputVideo(small, smallStrides, 0, 30, &key, &time));
}

TEST(EndPointCamera, NoPictureGivesTheBackgroundWithTheLogoInsideSmallPictures)
{
    // The widths go down to 2, where a chroma row is a single sample, so the logo has to be cut to
    // the picture instead of being written past its edge.
    for (const uint32_t width : {320u, 64u, 2u}) {
        SCOPED_TRACE(width);
        CZEV_TLEndPoint endpoint;
        Set(endpoint, "r_bg_color=1"); // black
        ASSERT_TRUE(endpoint.InitInputVideoBuffer(width, 16));
        // Null planes are how the caller says that there is no picture. The call still counts as
        // new input, so the read below succeeds and delivers the background.
        const uint8_t* none[3] = {nullptr, nullptr, nullptr};
        const int32_t strides[3] = {0, 0, 0};
        endpoint.PutInputVideo(none, strides);
        // Rounds up to the next multiple of 64: 320 and 64 stay as they are, and 2 becomes 64.
        const int32_t stride = static_cast<int32_t>((width + 63) & ~63u);
        // Half the luma stride can be less than the chroma stride, which is rounded up on its own.
        // At width 320 the half is 160 but the chroma stride is 192, and the added 32 bytes per
        // row cover exactly that.
        std::vector<uint8_t> y(static_cast<size_t>(stride) * 16), u(static_cast<size_t>(stride / 2 + 32) * 8),
            v(u.size());
        uint8_t* out[3] = {y.data(), u.data(), v.data()};
        int32_t outStrides[3] = {stride, static_cast<int32_t>(((width / 2) + 63) & ~63u),
                                 static_cast<int32_t>(((width / 2) + 63) & ~63u)};
        int32_t key = 0;
        uint64_t time = 0;
        ASSERT_TRUE(endpoint.GetInputVideo(out, outStrides, width, 16, &key, &time));
        EXPECT_EQ(y[0], 16); // black luma at the top left
        // 128 is the neutral chroma value, so together with luma 16 the corner is plain black
        // without a tint.
        EXPECT_EQ(u[0], 128);
    }
}

// ---------------------------------------------------------------------------------------------
// Screen

TEST(EndPointScreen, SourcesAreFittedAndRaisedToTheSizeUnit)
{
    struct Row
    {
        uint32_t width, height;
        int ssCodec;
        uint32_t pictureWidth, pictureHeight, imageWidth, imageHeight;
    };
    // Sources are scaled down to fit 1920x1080, or 1080x1920 when upright: 1200x2000 is scaled by
    // 0.9 to 1080x1800. The image is then raised to a multiple of 16 in the codec rows (1080 to
    // 1088) and of 100 in the block mode rows (1280x720 to 1300x800). The picture size keeps
    // telling how much of the image is real content.
    const Row rows[] = {
        {2560, 1440, 5, 1920, 1080, 1920, 1088}, {2560, 1440, 1, 1920, 1080, 2000, 1100},
        {1080, 1920, 5, 1080, 1920, 1088, 1920}, {1200, 2000, 5, 1080, 1800, 1088, 1808},
        {1280, 720, 3, 1280, 720, 1280, 720},    {1280, 720, 2, 1280, 720, 1300, 800},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height) + " ss_codec " +
                     std::to_string(row.ssCodec));
        CZEV_TLEndPoint endpoint;
        Set(endpoint, "ss_codec=" + std::to_string(row.ssCodec));
        const std::vector<uint8_t> pixels(static_cast<size_t>(row.width) * row.height * 4, 0x80);
        endpoint.PutScreenSample(pixels.data(), static_cast<uint32_t>(pixels.size()), row.width, row.height);
        EXPECT_TRUE(endpoint.ScreenInputEvent().IsSet());
        // The planes start as null and the endpoint allocates them on the first read. From then on
        // the caller keeps the pointers, passes them back for reuse and frees them once at the end
        // through the first plane.
        uint8_t* planes[3] = {nullptr, nullptr, nullptr};
        int32_t strides[3] = {0, 0, 0};
        uint32_t width = 0, height = 0, pictureWidth = 0, pictureHeight = 0, fourcc = 0;
        ASSERT_TRUE(endpoint.GetInputScreen(planes, strides, &width, &height, &pictureWidth, &pictureHeight,
                                            &fourcc));
        EXPECT_EQ(pictureWidth, row.pictureWidth);
        EXPECT_EQ(pictureHeight, row.pictureHeight);
        EXPECT_EQ(width, row.imageWidth);
        EXPECT_EQ(height, row.imageHeight);
        // Block modes send the pixels themselves: BGRA; codec modes give the encoder I420.
        const bool blockMode = row.ssCodec < 3;
        EXPECT_EQ(fourcc, Fourcc(blockMode ? "BGRA" : "I420"));
        const uint32_t rowBytes = row.imageWidth * (blockMode ? 4 : 1);
        // Rows are padded to a multiple of 64 bytes: 1300 BGRA pixels take 5200 bytes and get a
        // stride of 5248.
        EXPECT_EQ(strides[0], static_cast<int32_t>((rowBytes + 63) & ~63u));
        // The block is reused for the next sample of the same size.
        uint8_t* first = planes[0];
        endpoint.PutScreenSample(pixels.data(), static_cast<uint32_t>(pixels.size()), row.width, row.height);
        ASSERT_TRUE(endpoint.GetInputScreen(planes, strides, &width, &height, &pictureWidth, &pictureHeight,
                                            &fourcc));
        EXPECT_EQ(planes[0], first);
        // A sample is handed out once; without a new one the read fails, although the planes are
        // still allocated.
        EXPECT_FALSE(endpoint.GetInputScreen(planes, strides, &width, &height, &pictureWidth, &pictureHeight,
                                             &fourcc));
        ZEV_FreePlanes(planes[0]);
    }
}

TEST(EndPointScreen, ShortSampleIsDroppedAndVerticalFlipTurnsThePicture)
{
    CZEV_TLEndPoint endpoint;
    Set(endpoint, "ss_codec=5");
    // Top half white, bottom half black, BGRA.
    std::vector<uint8_t> pixels(64 * 32 * 4, 0);
    // The picture has 64 * 32 * 4 = 8192 bytes, so the first half covers the top 16 rows with
    // opaque white.
    std::fill(pixels.begin(), pixels.begin() + static_cast<long>(pixels.size() / 2), 0xFF);
    // One byte short of the full size is enough to drop the sample. Nothing becomes readable, and
    // the log line reports the length that was received, 8191.
    endpoint.PutScreenSample(pixels.data(), static_cast<uint32_t>(pixels.size()) - 1, 64, 32);
    uint8_t* planes[3] = {nullptr, nullptr, nullptr};
    int32_t strides[3] = {0, 0, 0};
    uint32_t width = 0, height = 0, pictureWidth = 0, pictureHeight = 0, fourcc = 0;
    EXPECT_FALSE(
        endpoint.GetInputScreen(planes, strides, &width, &height, &pictureWidth, &pictureHeight, &fourcc));
    EXPECT_TRUE(Contains(Logs(endpoint), "Screen sample from monitor :64x32, len :8191\n"));

    endpoint.PutScreenSample(pixels.data(), static_cast<uint32_t>(pixels.size()), 64, 32);
    ASSERT_TRUE(
        endpoint.GetInputScreen(planes, strides, &width, &height, &pictureWidth, &pictureHeight, &fourcc));
    // The limits of 200 and 50 leave room for the range of luma the conversion uses. Offset 31
    // times the stride is the start of the last row, since 32 rows need no raising to the size
    // unit.
    EXPECT_GT(planes[0][0], 200);
    EXPECT_LT(planes[0][strides[0] * 31], 50);

    // The flip is set before the sample is put in, and the same pixels then come out with the dark
    // half on top.
    endpoint.SetScreenVerticalFlip(true);
    endpoint.PutScreenSample(pixels.data(), static_cast<uint32_t>(pixels.size()), 64, 32);
    ASSERT_TRUE(
        endpoint.GetInputScreen(planes, strides, &width, &height, &pictureWidth, &pictureHeight, &fourcc));
    EXPECT_LT(planes[0][0], 50);
    EXPECT_GT(planes[0][strides[0] * 31], 200);
    ZEV_FreePlanes(planes[0]);
}

TEST(EndPointScreen, HostImagesOfEveryAcceptedFourccAreTakenAndOthersIgnored)
{
    const char* accepted[] = {"I420", "YV12", "IYUV", "NV12", "YUY2", "YUYV", "UYVY",
                              "RGB2", "RGB3", "RGBA", "BGRA", "ARGB", "ABGR"};
    // One plane of 64 * 4 * 16 bytes is large enough for the widest format, four bytes per pixel,
    // and serves as all three planes, so the same call suits packed and planar formats.
    std::vector<uint8_t> plane(64 * 4 * 16, 0x40);
    const uint8_t* planes[3] = {plane.data(), plane.data(), plane.data()};
    const int32_t strides[3] = {64 * 4, 64, 64};
    for (const char* name : accepted) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(CZEV_TLEndPoint::IsSupportedInputFormat(Fourcc(name)));
        CZEV_TLEndPoint endpoint;
        endpoint.PutInputScreenImage(planes, strides, 64, 16, Fourcc(name));
        EXPECT_TRUE(endpoint.ScreenInputEvent().IsSet());
        const std::vector<std::string> logs = Logs(endpoint);
        ASSERT_EQ(logs.size(), 1u);
        // Searching backwards from position 0 can match at the very start alone, so this checks
        // the beginning of the line and leaves the strides after it open.
        EXPECT_EQ(logs[0].rfind("Screen sample from monitor :64x16, stride :", 0), 0u);
    }
    EXPECT_TRUE(CZEV_TLEndPoint::IsSupportedInputFormat(0));
    for (const char* name : {"MJPG", "H264", "XXXX"}) {
        SCOPED_TRACE(name);
        CZEV_TLEndPoint endpoint;
        // An ignored format leaves no trace: no event is set and nothing is logged, so the caller
        // has to ask beforehand what is accepted.
        endpoint.PutInputScreenImage(planes, strides, 64, 16, Fourcc(name));
        EXPECT_FALSE(endpoint.ScreenInputEvent().IsSet());
        EXPECT_TRUE(Logs(endpoint).empty());
    }
    // A bottom-up stride copies nothing rather than a size wrapped around to a huge one.
    {
        CZEV_TLEndPoint endpoint;
        // For a bottom-up image the pointer is at the last row in memory and the stride is
        // negative. The sample is still announced through the event, even though no bytes are
        // copied.
        const uint8_t* lastRow[3] = {plane.data() + 15 * 64 * 4, nullptr, nullptr};
        const int32_t bottomUp[3] = {-64 * 4, 0, 0};
        endpoint.PutInputScreenImage(lastRow, bottomUp, 64, 16, Fourcc("BGRA"));
        EXPECT_TRUE(endpoint.ScreenInputEvent().IsSet());
    }
    // This answer is wider than what the screen input takes: MJPG counts as a supported format
    // here, although PutInputScreenImage ignored it above. The two checks must not be replaced by
    // one another.
    EXPECT_TRUE(CZEV_TLEndPoint::IsSupportedInputFormat(Fourcc("MJPG")));
    EXPECT_FALSE(CZEV_TLEndPoint::IsSupportedInputFormat(Fourcc("H264")));
}

// ---------------------------------------------------------------------------------------------
// Loudspeaker mix, fed by two senders over loopback

namespace {

// The callback is a plain function pointer and cannot carry state, so its reports land in globals
// guarded by this lock. They outlive a single test, which is why each test that reads them clears
// them first.
std::mutex g_levelsLock;
std::vector<std::pair<Clock::time_point, std::vector<int32_t>>> g_levels;

// The levels pointer must give 20 entries, one per possible channel. They are copied with the time
// of arrival, so the tests can check both the values and the distance between reports.
void RecordLevels(const int32_t* levels)
{
    std::lock_guard<std::mutex> lock(g_levelsLock);
    g_levels.emplace_back(Clock::now(), std::vector<int32_t>(levels, levels + 20));
}

struct MixFixture
{
    CZEV_TLEndPoint endpoint;
    TestConnection other;  // channel 1
    TestConnection itself; // channel 2: the own stream coming back
    // The endpoint is given the address of this slot, not a copy, so the slot has to stay alive
    // while the endpoint may still report. The destructor body stops the endpoint before any
    // member goes away.
    CZEV_TLEndPoint::ReceiverVadSlot slot{nullptr};

    explicit MixFixture(bool withOther)
    {
        const uint16_t p1 = static_cast<uint16_t>(FreeEvenPort() - 2);
        uint16_t p2 = static_cast<uint16_t>(FreeEvenPort() - 2);
        // Two separate requests can return the same port. The channels need different ones,
        // because the port decides which stream arrives on which channel.
        while (p2 == p1)
            p2 = static_cast<uint16_t>(FreeEvenPort() - 2);
        const std::string common = "audio_codec_idx=6?s_audio_spx_denoise=0";
        // The endpoint's own destination port equals the local port of channel 2, and that match
        // marks channel 2 as its own stream. The channel numbers in r_local_port count from 1.
        Set(endpoint, common +
                          "?conference_channels=2?r_local_address=127.0.0.1?r_source_address=127.0.0.1?r_"
                          "local_port=1 " +
                          std::to_string(p1) + "?r_local_port=2 " + std::to_string(p2) +
                          "?s_dest_port=" + std::to_string(p2));
        other.Set(common + "?s_dest_address=127.0.0.1?s_dest_port=" + std::to_string(p1));
        itself.Set(common + "?s_dest_address=127.0.0.1?s_dest_port=" + std::to_string(p2));
        other.toneHz.store(1000.0);
        itself.toneHz.store(440.0);
        // The receivers start before the senders, so the ports are open when the first packets
        // arrive.
        endpoint.StartAudioReceivers();
        if (withOther) {
            other.StartAudioSender();
            // No capture runs in these connections, so nothing else here would set the event that
            // tells the sender input is ready; it is set by hand.
            other.AudioInputEvent().Set();
        }
        itself.StartAudioSender();
        itself.AudioInputEvent().Set();
    }
    ~MixFixture()
    {
        // Both senders end before either connection frees the process-wide denoiser states
        // (one process holds one connection in the library; here there are three).
        other.StopAudioSender();
        itself.StopAudioSender();
        other.Stop();
        itself.Stop();
        endpoint.StopAll();
    }

    // Mixed blocks of `n` samples at `rate` until `blocks` came or the time ran out.
    std::vector<int16_t> Collect(uint32_t n, uint32_t rate, int blocks)
    {
        std::vector<int16_t> all;
        std::vector<int16_t> block(n);
        // One read position per channel, starting at zero for each Collect and passed to every
        // call within it, so that each request continues where the last one ended.
        std::array<uint64_t, 20> positions{};
        // The time limit turns a stalled stream into a short result instead of a hang, so callers
        // have to check the size before they index from the end.
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        int got = 0;
        while (got < blocks && Clock::now() < deadline) {
            if (endpoint.GetOutputAudio(1, block.data(), n, rate, 1, 1, positions.data())) {
                all.insert(all.end(), block.begin(), block.end());
                ++got;
                // At about the pace of a device, so that a long request finds its samples.
                std::this_thread::sleep_for(std::chrono::milliseconds(1000 * n / rate));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        return all;
    }
};

} // namespace

TEST(EndPointMix, OwnChannelIsLeftOutAndLongRequestsAreMixedInFrames)
{
    MixFixture mix(true);
    {
        std::lock_guard<std::mutex> lock(g_levelsLock);
        g_levels.clear();
    }
    mix.slot.store(&RecordLevels);
    mix.endpoint.SetAudioReceiverVadSlot(&mix.slot);
    // 2000 samples are more than one codec frame (960).
    const std::vector<int16_t> mixed = mix.Collect(2000, 48000, 60);
    // Up to ten of the 60 blocks may be missing on a slow machine. The check also guarantees the
    // 48000 samples, one second, that the tail takes from the end.
    ASSERT_GE(mixed.size(), 2000u * 50);
    const std::vector<int16_t> tail(mixed.end() - 48000, mixed.end());
    // Parts of a long request that the receivers could not fill yet play as silence.
    const double other = ToneShare(tail, 1000, 48000);
    EXPECT_GT(other, 0.05);
    // The own tone is compared with the other tone and not with a fixed limit, because silent gaps
    // lower the share of both. It has to stay below a twentieth.
    EXPECT_LT(ToneShare(tail, 440, 48000), other / 20);
    EXPECT_TRUE(Contains(Logs(mix.endpoint), "Audio receiver : using speexdsp VAD."));

    // Resampled to the device's rate, the tone keeps its pitch.
    const std::vector<int16_t> resampled = mix.Collect(441, 44100, 100);
    ASSERT_GE(resampled.size(), 441u * 90);
    EXPECT_GT(ToneShare(std::vector<int16_t>(resampled.end() - 22050, resampled.end()), 1000, 44100), 0.3);

    // A gain far above 1 clamps to the 16-bit range.
    ASSERT_EQ(mix.endpoint.SetProperty("speaker_gain=1000"), 0);
    const std::vector<int16_t> loud = mix.Collect(960, 48000, 20);
    EXPECT_EQ(*std::max_element(loud.begin(), loud.end()), 32767);
    EXPECT_EQ(*std::min_element(loud.begin(), loud.end()), -32768);

    std::lock_guard<std::mutex> lock(g_levelsLock);
    ASSERT_GE(g_levels.size(), 2u);
    // Reports must be at least a second apart however often the mix is requested. The blocks
    // collected above last well over two seconds in total, enough for two reports to compare.
    for (size_t i = 1; i < g_levels.size(); ++i)
        EXPECT_GE(g_levels[i].first - g_levels[i - 1].first, std::chrono::milliseconds(1000));
    const std::vector<int32_t>& last = g_levels.back().second;
    // Channel 1 has a receiver, so its level is zero or more, whatever the voice detection made of
    // a pure tone. The value -1 means that no level applies to the channel.
    EXPECT_GE(last[0], 0);
    EXPECT_EQ(last[1], -1); // the own channel
    for (size_t c = 2; c < 20; ++c)
        EXPECT_EQ(last[c], -1);
}

TEST(EndPointMix, OnlyTheOwnChannelGivesSilenceAndTrue)
{
    MixFixture mix(false);
    const std::vector<int16_t> mixed = mix.Collect(960, 48000, 20);
    // Collect appends a block when GetOutputAudio returns true, so the full size proves that the
    // call succeeded every time even though the one stream present was left out.
    ASSERT_EQ(mixed.size(), 960u * 20);
    EXPECT_TRUE(std::all_of(mixed.begin(), mixed.end(), [](int16_t s) { return s == 0; }));
}

TEST(EndPointMix, NothingReceivedReportsZeroForReceiversAndMinusOneOtherwise)
{
    CZEV_TLEndPoint endpoint;
    Set(endpoint, "audio_codec_idx=6?conference_channels=3?r_local_address=127.0.0.1?r_source_address=127.0."
                  "0.1?r_local_port=1 " +
                      std::to_string(FreeEvenPort() - 2));
    // The index here counts from 0, so this is the channel whose port was set as number 1. The
    // other two configured channels stay without a receiver.
    endpoint.StartAudioReceiver(0);
    {
        std::lock_guard<std::mutex> lock(g_levelsLock);
        g_levels.clear();
    }
    CZEV_TLEndPoint::ReceiverVadSlot slot{&RecordLevels};
    endpoint.SetAudioReceiverVadSlot(&slot);
    std::vector<int16_t> out(480, 5);
    std::array<uint64_t, 20> positions{};
    // The first call reports at once even though no audio has arrived. The second follows well
    // within a second and must add no further report.
    EXPECT_FALSE(endpoint.GetOutputAudio(1, out.data(), 480, 0, 1, 1, positions.data()));
    EXPECT_FALSE(endpoint.GetOutputAudio(1, out.data(), 480, 0, 1, 1, positions.data()));
    EXPECT_EQ(out[0], 5); // nothing written
    // The slot is declared after the endpoint and is therefore destroyed first. Stopping here ends
    // the endpoint's work while the slot still exists.
    endpoint.StopAll();
    std::lock_guard<std::mutex> lock(g_levelsLock);
    ASSERT_EQ(g_levels.size(), 1u); // once per second at most
    // Zero stands for a receiver that has heard nothing, and -1 for a channel that has no
    // receiver, even if it is configured.
    EXPECT_EQ(g_levels[0].second[0], 0);
    EXPECT_EQ(g_levels[0].second[1], -1);
    EXPECT_EQ(g_levels[0].second[2], -1);
}
