// The camera front end on a test back end that delivers ffmpeg-made frames on its own thread,
// into a real endpoint, with the real MJPEG decoder and converters.

#include "CameraTestSupport.h"

#include "capture/CZEV_V4L2Capture.h"
#include "capture/CZEV_VideoCapture.h"
#include "core/CallbackRecords.h"
#include "core/MediaHelpers.h"
#include "pipeline/CZEV_TLEndPoint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace cameratest;

namespace {

// Each test gets its own endpoint, test camera and capture from here, but the PreviewRecorder is
// one object for the whole process, so its counts carry over from test to test unless they are
// reset.
class VideoCapture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PreviewRecorder::Get().Reset();
        endpoint = std::make_shared<CZEV_TLEndPoint>();
        auto device = std::make_unique<TestCamera>();
        // The raw pointer is taken before the move because the capture owns the camera from then
        // on. It is valid only as long as the capture lives, so no test may use it after the
        // capture is gone.
        camera = device.get();
        capture = std::make_unique<CZEV_VideoCapture>(endpoint, &preview, std::move(device));
    }

    // Some tests return with the capture still started, so its destruction here has to cope with a
    // running camera. It happens while the preview and the endpoint still exist.
    void TearDown() override { capture.reset(); }

    // A failed ASSERT leaves only this helper, not the test that called it: the failure is
    // recorded, but the test goes on with the old settings.
    void Configure(const std::string& settings)
    {
        ASSERT_EQ(endpoint->Configuration().SetValue(settings.c_str()), 0);
    }

    // The target size and preview code of the next start.
    void Target(uint32_t width, uint32_t height, uint32_t previewFourcc)
    {
        // The settings are joined by '?' into one string, and the preview code goes in as a
        // decimal number, not as its four characters.
        Configure("r_image_width=" + std::to_string(width) + "?r_image_height=" + std::to_string(height) +
                  "?r_image_fourcc=" + std::to_string(previewFourcc));
    }

    void BothCallbacks()
    {
        preview.OnRender.store(&OnPreviewRender);
        preview.OnRender2.store(&OnPreviewRender2);
    }

    // The endpoint's newest picture at its own size (false when none came since the last read).
    bool EndpointPicture(uint32_t width, uint32_t height, std::vector<uint8_t>& picture)
    {
        uint8_t* planes[3] = {nullptr, nullptr, nullptr};
        int strides[3] = {0, 0, 0};
        const size_t size =
            ZEV_AllocPlanes(planes, strides, static_cast<int>(width), static_cast<int>(height), Code("I420"));
        EXPECT_GT(size, 0u);
        int32_t key = 0;
        uint64_t time = 0;
        int32_t outStrides[3] = {strides[0], strides[1], strides[2]};
        // Reading takes the picture: a second read without a new frame in between gives false.
        // Tests use this to show that a later frame was dropped or muted.
        const bool got = endpoint->GetInputVideo(planes, outStrides, width, height, &key, &time);
        picture.assign(planes[0], planes[0] + size);
        ZEV_FreePlanes(planes[0]);
        return got;
    }

    // Gives -2 when there is no new picture, which keeps that case apart from a quarter number.
    // Quarters count 0 top left, 1 top right, 2 bottom left, 3 bottom right. Only luma is read,
    // with rows taken as exactly width bytes apart.
    int EndpointQuarter(uint32_t width, uint32_t height)
    {
        std::vector<uint8_t> picture;
        if (!EndpointPicture(width, height, picture))
            return -2;
        return BrightQuarter(width, height, [&](uint32_t x, uint32_t y) { return picture[y * width + x]; });
    }

    // Empties the endpoint's error queue, so a second call returns only what was posted after the
    // first one.
    std::vector<std::string> Errors()
    {
        std::vector<std::string> errors;
        std::string text;
        while (endpoint->Messages().GetError(text))
            errors.push_back(text);
        return errors;
    }

    std::shared_ptr<CZEV_TLEndPoint> endpoint;
    // The capture holds a plain pointer to this object. It is declared before the capture so that
    // it is destroyed after it.
    IZEV_VideoRender2 preview;
    TestCamera* camera = nullptr;
    std::unique_ptr<CZEV_VideoCapture> capture;
};

// The preview's bright quarter in memory order, read from its first plane.
int PreviewQuarter(const PreviewCall& call)
{
    const auto width = static_cast<uint32_t>(call.width);
    const auto height = static_cast<uint32_t>(call.height);
    const auto stride = static_cast<size_t>(call.strides[0]);
    // A recorded plane shorter than its stride and height promise gives -2 instead of a read past
    // its end.
    if (call.firstPlane.size() < stride * height)
        return -2;
    return BrightQuarter(width, height, [&](uint32_t x, uint32_t y) -> int {
        const uint8_t* row = call.firstPlane.data() + y * stride;
        switch (call.fourcc) {
        case Code("RGB3"):
        case Code("BGRA"):
            // Byte 1 of a pixel is green in both four-byte orders, so one index serves both codes.
            // In YUY2 the luma is in the even bytes, and in the planar formats the first plane is
            // the luma itself.
            return row[4 * x + 1];
        case Code("YUY2"):
            return row[2 * x];
        default:
            return row[x];
        }
    });
}

// The seed is fixed, so every run gets the same bytes and a failure can be repeated. Each value is
// the low byte of one generator result.
std::vector<uint8_t> Noise(size_t bytes)
{
    std::mt19937 random(7);
    std::vector<uint8_t> data(bytes);
    for (uint8_t& value : data)
        value = static_cast<uint8_t>(random());
    return data;
}

} // namespace

TEST_F(VideoCapture, TheDefaultsGiveTheEndpointI420At352x288AndNoPreview)
{
    // Both callbacks are set and no target is configured, so a missing preview can only come from
    // the default preview code and not from a missing callback.
    BothCallbacks();
    ASSERT_TRUE(capture->StartCapture(0));
    EXPECT_EQ(camera->openedWidth, 352u);
    EXPECT_EQ(camera->openedHeight, 288u);
    EXPECT_EQ(camera->openedRate, 20u);
    EXPECT_EQ(capture->GetDeviceName(), "Front camera");
    // A picture of the endpoint's own size and format is copied as it is: a noise picture comes
    // back byte for byte only when the endpoint's buffer is I420 of 352 x 288.
    const std::vector<uint8_t> noise = Noise(352 * 288 * 3 / 2);
    camera->Deliver(I420Frame(noise, 352, 288));
    // The frame is delivered on the camera's thread, so the endpoint may be read only after this
    // wait.
    ASSERT_TRUE(camera->WaitDelivered(1));
    std::vector<uint8_t> picture;
    ASSERT_TRUE(EndpointPicture(352, 288, picture));
    EXPECT_TRUE(std::equal(noise.begin(), noise.end(), picture.begin()));
    EXPECT_GT(capture->GetLastFrameTime(), 0);
    EXPECT_EQ(PreviewRecorder::Get().Count(), 0u);
    EXPECT_TRUE(capture->StopCapture());
    EXPECT_EQ(capture->GetLastFrameTime(), 0);
}

TEST_F(VideoCapture, EachPreviewCodeTheConverterTakesComesAtTheTargetSizeWithTightStrides)
{
    // The strides are what OnRender2 must report, with 0 for a plane the format does not have. The
    // size is the byte count OnRender must report for its single block.
    struct Case
    {
        const char* code;
        int32_t strides[3];
        int32_t size;
    };
    // With 160 x 120, I420 has strides 160, 80, 80 and 28800 bytes, YUY2 has stride 320 and 38400
    // bytes, and RGB3 has stride 640 and 76800 bytes.
    constexpr int32_t W = 160;
    constexpr int32_t H = 120;
    const Case cases[] = {
        {"I420", {W, W / 2, W / 2}, W * H * 3 / 2},
        {"IYUV", {W, W / 2, W / 2}, W * H * 3 / 2},
        {"YV12", {W, W / 2, W / 2}, W * H * 3 / 2},
        {"NV12", {W, W, 0}, W * H * 3 / 2},
        {"YUY2", {2 * W, 0, 0}, 2 * W * H},
        {"YUYV", {2 * W, 0, 0}, 2 * W * H},
        {"UYVY", {2 * W, 0, 0}, 2 * W * H},
        {"YVYU", {2 * W, 0, 0}, 2 * W * H},
        {"RGB0", {W, 0, 0}, W * H},
        {"RGB1", {2 * W, 0, 0}, 2 * W * H},
        {"RGB2", {3 * W, 0, 0}, 3 * W * H},
        {"BGR2", {3 * W, 0, 0}, 3 * W * H},
        {"RGB3", {4 * W, 0, 0}, 4 * W * H},
        {"RGBA", {4 * W, 0, 0}, 4 * W * H},
        {"BGRA", {4 * W, 0, 0}, 4 * W * H},
        {"ARGB", {4 * W, 0, 0}, 4 * W * H},
        {"ABGR", {4 * W, 0, 0}, 4 * W * H},
    };
    // The camera picture is twice the target in both directions, so each case needs scaling as
    // well as a change of format.
    const Frame frame = MarkedFrame("i420", 320, 240);
    for (const Case& c : cases) {
        for (const bool render2 : {true, false}) {
            SCOPED_TRACE(std::string(c.code) + (render2 ? " OnRender2" : " OnRender"));
            // The code is a pointer here, so its characters and a closing zero are spelled out as
            // the five-character array that a literal such as "I420" would be.
            const uint32_t code = Code({c.code[0], c.code[1], c.code[2], c.code[3], 0});
            PreviewRecorder::Get().Reset();
            // Exactly one callback is set in each round and the other is cleared, so the recorded
            // call shows which path was taken. The recorder was reset just before, so the wait for
            // one call cannot be met by an earlier round.
            preview.OnRender2.store(render2 ? &OnPreviewRender2 : nullptr);
            preview.OnRender.store(render2 ? nullptr : &OnPreviewRender);
            Target(W, H, code);
            ASSERT_TRUE(capture->StartCapture(0));
            camera->Deliver(frame);
            ASSERT_TRUE(PreviewRecorder::Get().WaitCount(1));
            const PreviewCall call = PreviewRecorder::Get().Last();
            EXPECT_EQ(call.render2, render2);
            EXPECT_EQ(call.channel, 0);
            EXPECT_EQ(call.width, W);
            EXPECT_EQ(call.height, H);
            EXPECT_EQ(call.fourcc, code);
            EXPECT_TRUE(call.planes[0]);
            if (render2) {
                for (int p = 0; p < 3; ++p) {
                    EXPECT_EQ(call.strides[p], c.strides[p]) << p;
                    // A plane pointer must be present exactly where a stride is expected: NV12 has
                    // two planes and a null third, the packed formats only the first.
                    EXPECT_EQ(call.planes[p], c.strides[p] != 0) << p;
                }
            } else {
                EXPECT_EQ(call.strides[0], c.strides[0]);
                EXPECT_EQ(call.size, c.size);
            }
            // The stop is needed in every round: a start on a running capture keeps the running
            // camera, and the new target counts only from the next start.
            ASSERT_TRUE(capture->StopCapture());
        }
    }
}

TEST_F(VideoCapture, WithBothCallbacksOnlyOnRender2IsCalledAndWithNeitherTheEndpointStillGetsPictures)
{
    const Frame frame = MarkedFrame("i420", 160, 120);
    BothCallbacks();
    Target(160, 120, Code("I420"));
    ASSERT_TRUE(capture->StartCapture(0));
    for (int i = 0; i < 3; ++i)
        camera->Deliver(frame);
    ASSERT_TRUE(PreviewRecorder::Get().WaitCount(3));
    // All three previews were counted above, so a zero here means that each of them came through
    // OnRender2.
    EXPECT_EQ(PreviewRecorder::Get().RenderCount(), 0u);
    ASSERT_TRUE(capture->StopCapture());

    PreviewRecorder::Get().Reset();
    preview.OnRender.store(nullptr);
    preview.OnRender2.store(nullptr);
    // The target configured for the first start still holds for this one; only the callbacks have
    // changed.
    ASSERT_TRUE(capture->StartCapture(0));
    camera->Deliver(frame);
    // No preview will come to wait for, so the test waits for the camera's delivery instead.
    ASSERT_TRUE(camera->WaitDelivered(1));
    EXPECT_EQ(EndpointQuarter(160, 120), 0);
    EXPECT_EQ(PreviewRecorder::Get().Count(), 0u);
}

TEST_F(VideoCapture, APreviewCodeTheConverterRefusesOrCannotBeAllocatedGivesNoPreviewButTheEndpointPicture)
{
    // "J420" the converter takes, but no preview buffer is made for it.
    const uint32_t codes[] = {Code("NONE"), 0, Code("ABCD"), Code("MJPG"), Code("J420")};
    const Frame frame = MarkedFrame("i420", 160, 120);
    BothCallbacks();
    for (const uint32_t code : codes) {
        SCOPED_TRACE(code);
        Target(160, 120, code);
        ASSERT_TRUE(capture->StartCapture(0));
        camera->Deliver(frame);
        ASSERT_TRUE(camera->WaitDelivered(1));
        EXPECT_EQ(EndpointQuarter(160, 120), 0);
        ASSERT_TRUE(capture->StopCapture());
    }
    // The recorder is not reset between the codes, so this one check covers all five starts. It
    // comes after the last stop, when no delivery can add to the count.
    EXPECT_EQ(PreviewRecorder::Get().Count(), 0u);
}

// Top-down YUV pictures are turned over on their way to an RGB preview (a bottom-up bitmap),
// bottom-up RGB camera pictures on their way to I420; the decoded MJPEG picture keeps its rows
// into RGB.
TEST_F(VideoCapture, TheMarkLandsWhereTheOrientationRuleSaysInTheEndpointAndAnRgbPreview)
{
    // The bright mark is top left in the upright picture. An i420 frame is turned over for RGB3,
    // so its mark moves from quarter 0 to quarter 2 in memory, while a decoded MJPEG frame keeps
    // it in quarter 0.
    struct Case
    {
        const char* source;
        int previewQuarter; // in memory order: 0 top left, 2 bottom left
    };
    const Case cases[] = {
        {"i420", 2}, {"yuy2", 2}, {"bgr24", 2}, {"mjpeg422", 0}, {"mjpeg420", 0},
    };
    preview.OnRender2.store(&OnPreviewRender2);
    Target(160, 120, Code("RGB3"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        PreviewRecorder::Get().Reset();
        ASSERT_TRUE(capture->StartCapture(0));
        camera->Deliver(MarkedFrame(c.source, 320, 240));
        ASSERT_TRUE(PreviewRecorder::Get().WaitCount(1));
        // The endpoint is read as soon as the preview has come, which works only if a frame
        // reaches the endpoint before the preview callback is called. Whatever the source, the
        // endpoint picture must be upright.
        EXPECT_EQ(EndpointQuarter(160, 120), 0);
        EXPECT_EQ(PreviewQuarter(PreviewRecorder::Get().Last()), c.previewQuarter);
        ASSERT_TRUE(capture->StopCapture());
    }
}

TEST_F(VideoCapture, WithTheMirrorFlagThePreviewIsMirroredAndTheEndpointPictureNever)
{
    struct Case
    {
        const char* code;
        int plain;
        int mirrored;
    };
    // Mirroring swaps left and right only, so quarter 0 becomes 1. For RGB3 the rows are turned
    // over too: the mark goes from 0 to 2, and mirrored from 2 to 3.
    const Case cases[] = {{"I420", 0, 1}, {"YUY2", 0, 1}, {"RGB3", 2, 3}};
    const Frame frame = MarkedFrame("i420", 320, 240);
    preview.OnRender2.store(&OnPreviewRender2);
    for (const Case& c : cases) {
        for (const bool mirror : {false, true}) {
            SCOPED_TRACE(std::string(c.code) + (mirror ? " mirrored" : " plain"));
            PreviewRecorder::Get().Reset();
            Target(160, 120, Code({c.code[0], c.code[1], c.code[2], c.code[3], 0}));
            // The flag is set on every round, also to false, because it would otherwise stay on
            // from the round before.
            capture->SetMirror(mirror);
            ASSERT_TRUE(capture->StartCapture(0));
            camera->Deliver(frame);
            ASSERT_TRUE(PreviewRecorder::Get().WaitCount(1));
            EXPECT_EQ(PreviewQuarter(PreviewRecorder::Get().Last()), mirror ? c.mirrored : c.plain);
            EXPECT_EQ(EndpointQuarter(160, 120), 0);
            ASSERT_TRUE(capture->StopCapture());
        }
    }
}

// An odd height gives (height + 1) / 2 chroma rows, which the decoder and the converters write:
// each chroma plane of the decode and endpoint images holds them, so the last row of the blue
// plane neither runs into the red plane's first row nor past the block.
TEST(VideoCaptureImages, EveryChromaRowOfAnOddSizedImageLiesInsideItsOwnPlane)
{
    // For 321 x 241 the chroma planes are 161 x 121: 77361 luma bytes and twice 19481 make 116323.
    // Rounding the rows down to 120 would start the red plane 161 bytes too early. The 1 x 1 image
    // still needs one byte in each plane, 3 in all.
    const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1}, {2, 3}, {321, 241}, {352, 288}, {161, 121}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        ZEV_CaptureImage image = CZEV_VideoCapture::AllocI420(width, height);
        ASSERT_GT(image.size, 0u);
        const uint32_t chromaWidth = (width + 1) / 2;
        const uint32_t chromaRows = (height + 1) / 2;
        EXPECT_EQ(image.strides[0], static_cast<int>(width));
        EXPECT_EQ(image.strides[1], static_cast<int>(chromaWidth));
        EXPECT_EQ(image.strides[2], static_cast<int>(chromaWidth));
        // Only the first plane is aligned to 64 bytes. The chroma planes follow without padding,
        // so code that works on them cannot count on any alignment.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(image.planes[0]) % 64, 0u);
        EXPECT_EQ(image.planes[1], image.planes[0] + static_cast<size_t>(width) * height);
        EXPECT_EQ(image.planes[2], image.planes[1] + static_cast<size_t>(chromaWidth) * chromaRows);
        EXPECT_EQ(image.size, static_cast<size_t>(width) * height + 2u * chromaWidth * chromaRows);
        // Every row written as the converter writes them (AddressSanitizer checks the writes).
        std::memset(image.planes[0], 1, static_cast<size_t>(width) * height);
        for (int p = 1; p < 3; ++p)
            for (uint32_t row = 0; row < chromaRows; ++row)
                std::memset(image.planes[p] + static_cast<size_t>(row) * chromaWidth, 1 + p, chromaWidth);
        EXPECT_EQ(image.planes[2][0], 3);
        CZEV_VideoCapture::FreeImage(image);
        // FreeImage also clears the pointer in the caller's struct, so the freed block cannot be
        // reached through it.
        EXPECT_EQ(image.planes[0], nullptr);
    }
    // A size that is refused, here a zero width and a width of 16385, comes back as an image of
    // size 0, which is the sign of failure a caller has to test.
    EXPECT_EQ(CZEV_VideoCapture::AllocI420(0, 10).size, 0u);
    EXPECT_EQ(CZEV_VideoCapture::AllocI420(16385, 10).size, 0u);
}

TEST_F(VideoCapture, AnMjpegFrameOfOddSidesIsDecodedAndConvertedInsideItsImages)
{
    preview.OnRender2.store(&OnPreviewRender2);
    for (const char* format : {"mjpeg420", "mjpeg422"}) {
        SCOPED_TRACE(format);
        PreviewRecorder::Get().Reset();
        // Both the decoded picture and the target have odd sides, so the rounding of the chroma
        // size matters in the decoder's image and again in the converted one.
        Target(161, 121, Code("RGB3"));
        ASSERT_TRUE(capture->StartCapture(0));
        camera->Deliver(MarkedFrame(format, 321, 241));
        ASSERT_TRUE(PreviewRecorder::Get().WaitCount(1));
        EXPECT_EQ(EndpointQuarter(161, 121), 0);
        EXPECT_EQ(PreviewQuarter(PreviewRecorder::Get().Last()), 0);
        ASSERT_TRUE(capture->StopCapture());
    }
    // A red picture of the camera's odd size, decoded and converted at that size: the red
    // plane's first row is red chroma, not the last row of the blue plane.
    PreviewRecorder::Get().Reset();
    Target(321, 241, Code("RGB3"));
    ASSERT_TRUE(capture->StartCapture(0));
    camera->Deliver(FfmpegFrame("mjpeg420", 321, 241, "", "red"));
    ASSERT_TRUE(PreviewRecorder::Get().WaitCount(1));
    std::vector<uint8_t> picture;
    ASSERT_TRUE(EndpointPicture(321, 241, picture));
    // The endpoint's own layout (ZEV_AllocPlanes): 121 chroma rows of 161 bytes after the luma.
    const size_t luma = 321u * 241u;
    const size_t chroma = 161u * 121u;
    const uint8_t* blue = picture.data() + luma;
    const uint8_t* red = blue + chroma;
    // Every 20th column is sampled, nine from 0 to 160. Red has a Cb near 90 and a Cr near 240, so
    // the limits 110 and 200 leave room for JPEG loss. A blue row in place of the red plane's
    // first row would read about 90 and fail. Row 100 checks the inside of the red plane.
    for (size_t x = 0; x < 161; x += 20) {
        SCOPED_TRACE(x);
        EXPECT_LT(blue[x], 110);
        EXPECT_GT(red[x], 200);
        EXPECT_GT(red[161 * 100 + x], 200);
    }
}

// A red picture previewed at odd sides in I420 and NV12: every chroma row of every plane is red's,
// the last U row as much as the first V row, whether the host reads the planes of OnRender2 or the
// one block of OnRender with the usual 4:2:0 offsets.
TEST_F(VideoCapture, AnOddSizedI420OrNv12PreviewHasTheRightColoursInEveryChromaRow)
{
    struct Size
    {
        uint32_t width, height;
    };
    for (const bool render2 : {true, false}) {
        preview.OnRender2.store(render2 ? &OnPreviewRender2 : nullptr);
        preview.OnRender.store(render2 ? nullptr : &OnPreviewRender);
        // One size is odd in both directions, one only in width and one only in height, so a
        // rounding mistake in either direction shows up on its own.
        for (const Size size : {Size{321, 241}, Size{161, 120}, Size{160, 121}}) {
            for (const char* code : {"I420", "NV12"}) {
                SCOPED_TRACE(std::string(code) + " " + std::to_string(size.width) + "x" +
                             std::to_string(size.height) + (render2 ? " OnRender2" : " OnRender"));
                const bool nv12 = code[0] == 'N';
                const size_t w = size.width;
                const size_t h = size.height;
                const size_t cw = (w + 1) / 2;
                const size_t ch = (h + 1) / 2;
                PreviewRecorder::Get().Reset();
                Target(size.width, size.height, Code({code[0], code[1], code[2], code[3], 0}));
                ASSERT_TRUE(capture->StartCapture(0));
                camera->Deliver(FfmpegFrame("mjpeg420", size.width, size.height, "", "red"));
                ASSERT_TRUE(PreviewRecorder::Get().WaitCount(1));
                const PreviewCall call = PreviewRecorder::Get().Last();
                ASSERT_TRUE(capture->StopCapture());
                // Where the host finds the U and V rows: the planes with their strides, or the
                // block's planes one after the other.
                const uint8_t* uRows = nullptr;
                const uint8_t* vRows = nullptr;
                // NV12 keeps U and V side by side in one plane, so a row is twice the rounded
                // chroma width: 162 bytes for a width of 161, one more than a luma row.
                size_t stride = nv12 ? 2 * cw : cw;
                if (render2) {
                    EXPECT_EQ(call.strides[1], static_cast<int32_t>(stride));
                    stride = static_cast<size_t>(call.strides[1]);
                    ASSERT_GE(call.chromaPlanes[0].size(), stride * ch);
                    uRows = call.chromaPlanes[0].data();
                    // In NV12 each V byte comes right after its U byte, so V starts one byte in
                    // and shares the plane and the stride. In I420 it has a plane of its own.
                    vRows = nv12 ? uRows + 1 : call.chromaPlanes[1].data();
                } else {
                    // The block must count the rounded chroma size: 321 x 241 gives 77361 + 2 x
                    // 161 x 121 = 116323 bytes.
                    EXPECT_EQ(call.size, static_cast<int32_t>(w * h + 2 * cw * ch));
                    ASSERT_GE(call.block.size(), w * h + 2 * cw * ch);
                    uRows = call.block.data() + w * h;
                    vRows = nv12 ? uRows + 1 : uRows + cw * ch;
                }
                const size_t step = nv12 ? 2 : 1;
                // First, middle and last rows and columns are enough: with a wrong plane offset,
                // the last U row or the first V row would hold the other colour.
                for (size_t y : {size_t{0}, ch / 2, ch - 1}) {
                    for (size_t x : {size_t{0}, cw / 2, cw - 1}) {
                        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
                        // Red: U (Cb) low, V (Cr) high.
                        EXPECT_LT(uRows[y * stride + step * x], 110);
                        EXPECT_GT(vRows[y * stride + step * x], 200);
                    }
                }
            }
        }
    }
}

TEST_F(VideoCapture, ACorruptMjpegFrameOneOfAnotherSizeAndAnUnknownCodeAreDropped)
{
    const Frame good = MarkedFrame("mjpeg422", 320, 240);
    BothCallbacks();
    Target(160, 120, Code("I420"));
    ASSERT_TRUE(capture->StartCapture(0));
    camera->Deliver(good);
    ASSERT_TRUE(PreviewRecorder::Get().WaitCount(1));
    // This read also uses up the good frame's picture, so that a later -2 proves that none of the
    // bad frames got through.
    ASSERT_EQ(EndpointQuarter(160, 120), 0);

    // Two bytes hold only the JPEG start marker, so the decoder gets a frame that begins correctly
    // and has no picture in it.
    std::vector<uint8_t> header(good.bytes.begin(), good.bytes.begin() + 2);
    // The buffer has the full 115200 bytes of a 320 x 240 I420 picture, so the code alone is the
    // reason to drop it.
    Frame unknown = I420Frame(std::vector<uint8_t>(320 * 240 * 3 / 2, 200), 320, 240);
    unknown.fourcc = Code("ABCD");
    // The third frame is an intact JPEG, but of another size than the frame that the decoder was
    // started with.
    const Frame dropped[] = {
        MjpegFrame(Noise(4000), 320, 240),
        MjpegFrame(header, 320, 240),
        MarkedFrame("mjpeg422", 160, 120),
        unknown,
    };
    for (const Frame& frame : dropped)
        camera->Deliver(frame);
    // Five deliveries: the first good frame and the four to be dropped. Waiting for previews would
    // not do, as none of the four gives one.
    ASSERT_TRUE(camera->WaitDelivered(5));
    EXPECT_EQ(PreviewRecorder::Get().Count(), 1u);
    EXPECT_EQ(EndpointQuarter(160, 120), -2); // nothing new
    // The decoder goes on with the next good frame.
    camera->Deliver(good);
    ASSERT_TRUE(PreviewRecorder::Get().WaitCount(2));
    EXPECT_EQ(EndpointQuarter(160, 120), 0);
    // Dropping a bad frame is silent: nothing is posted to the endpoint's error queue.
    EXPECT_TRUE(Errors().empty());
}

// A frame whose size the decoder's picture cannot be made for fails the decoder's creation; the
// text comes once in the life of the process, and the camera's frames are dropped until the stop.
TEST_F(VideoCapture, ADecoderThatCannotBeMadeIsReportedOnceOverSeveralStarts)
{
    const Frame good = MarkedFrame("mjpeg422", 320, 240);
    // Only the stated size is taken away and the JPEG bytes stay intact, so it is the size that
    // makes the creation fail.
    Frame sizeless = good;
    sizeless.width = 0;
    sizeless.height = 0;
    preview.OnRender2.store(&OnPreviewRender2);
    Target(160, 120, Code("I420"));
    for (int start = 0; start < 3; ++start) {
        ASSERT_TRUE(capture->StartCapture(0));
        camera->Deliver(sizeless);
        // This frame could be decoded on its own, but it comes after the failed creation in the
        // same start and must be dropped as well.
        camera->Deliver(good);
        ASSERT_TRUE(camera->WaitDelivered(2));
        EXPECT_EQ(EndpointQuarter(160, 120), -2);
        ASSERT_TRUE(capture->StopCapture());
    }
    EXPECT_EQ(PreviewRecorder::Get().Count(), 0u);
    // Three starts failed, yet one text is queued. As it comes once per process, another test in
    // this program that provoked the same failure earlier would leave the queue empty here.
    EXPECT_EQ(Errors(), std::vector<std::string>{"ERROR : CZEV_VideoCapture : creating mjpeg decoder error"});
    // A start with frames it can decode works as before.
    ASSERT_TRUE(capture->StartCapture(0));
    camera->Deliver(good);
    ASSERT_TRUE(PreviewRecorder::Get().WaitCount(1));
    EXPECT_TRUE(Errors().empty());
}

TEST_F(VideoCapture, WhileMutedTheEndpointGetsNothingThePreviewGoesOnAndTheFrameTimeMoves)
{
    const Frame frame = MarkedFrame("i420", 160, 120);
    preview.OnRender2.store(&OnPreviewRender2);
    Target(160, 120, Code("I420"));
    // The flag is set before the start and must still be in force once the capture runs.
    capture->SetMute(true);
    ASSERT_TRUE(capture->StartCapture(0));
    camera->Deliver(frame);
    ASSERT_TRUE(PreviewRecorder::Get().WaitCount(1));
    const int64_t first = capture->GetLastFrameTime();
    EXPECT_GT(first, 0);
    EXPECT_EQ(EndpointQuarter(160, 120), -2);
    // The next frame comes a clock step later.
    while (std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
               .count() <= first)
        std::this_thread::yield();
    camera->Deliver(frame);
    ASSERT_TRUE(PreviewRecorder::Get().WaitCount(2));
    EXPECT_GT(capture->GetLastFrameTime(), first);
    EXPECT_EQ(EndpointQuarter(160, 120), -2);

    // Unmuting works on the running capture: the next frame reaches the endpoint without a new
    // start.
    capture->SetMute(false);
    camera->Deliver(frame);
    ASSERT_TRUE(PreviewRecorder::Get().WaitCount(3));
    EXPECT_EQ(EndpointQuarter(160, 120), 0);
}

// The decoded MJPEG picture keeps the JPEG's full range until the target size: black and white
// frames reach the endpoint at the limited range's 16 and 235. An I420 preview, copied from the
// endpoint picture, holds the endpoint's luma and the same bytes, every chroma row of an odd size
// included, as the preview converted on its own while muted.
TEST_F(VideoCapture, AnI420PreviewIsTheEndpointPictureAndMjpegLevelsComeInTheLimitedRange)
{
    struct Case
    {
        const char* name;
        Frame frame;
        int luma; // the endpoint's luma everywhere, -1 for a marked frame
    };
    const Case cases[] = {
        {"mjpeg422 marked", MarkedFrame("mjpeg422", 320, 240), -1},
        {"mjpeg420 marked", MarkedFrame("mjpeg420", 321, 241), -1},
        {"i420 marked", MarkedFrame("i420", 320, 240), -1},
        {"mjpeg422 white", FfmpegFrame("mjpeg422", 320, 240, "", "white"), 235},
        {"mjpeg422 black", FfmpegFrame("mjpeg422", 320, 240, "", "black"), 16},
        {"mjpeg420 white", FfmpegFrame("mjpeg420", 320, 240, "", "white"), 235},
    };
    constexpr uint32_t kWidth = 161;
    constexpr uint32_t kHeight = 121;
    // OnRender is used because it hands over all planes in one block, so whole previews can be
    // compared in one step.
    preview.OnRender.store(&OnPreviewRender);
    Target(kWidth, kHeight, Code("I420"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreviewRecorder::Get().Reset();
        // The round before ended muted, and the endpoint has to get the first frame of this one.
        capture->SetMute(false);
        ASSERT_TRUE(capture->StartCapture(0));
        camera->Deliver(c.frame);
        ASSERT_TRUE(PreviewRecorder::Get().WaitCount(1));
        std::vector<uint8_t> endpointPicture;
        ASSERT_TRUE(EndpointPicture(kWidth, kHeight, endpointPicture));
        // A copy is needed, since the second frame replaces the recorder's last call.
        const std::vector<uint8_t> copied = PreviewRecorder::Get().Last().block;
        // The endpoint's own copy keeps the luma plane as it came.
        ASSERT_GE(copied.size(), kWidth * kHeight);
        ASSERT_GE(endpointPicture.size(), kWidth * kHeight);
        EXPECT_TRUE(std::equal(copied.begin(), copied.begin() + kWidth * kHeight, endpointPicture.begin()));
        if (c.luma >= 0) {
            // About 200 of the 19481 luma bytes are checked. A step of 97 shares no factor with
            // the width of 161, so the samples spread over the columns instead of running down a
            // few.
            for (size_t i = 0; i < kWidth * kHeight; i += 97)
                EXPECT_NEAR(endpointPicture[i], c.luma, 1) << i;
        }
        // While muted there is no endpoint picture to copy from, so the same frame now takes the
        // direct conversion, and its bytes must equal those of the copied preview.
        capture->SetMute(true);
        camera->Deliver(c.frame);
        ASSERT_TRUE(PreviewRecorder::Get().WaitCount(2));
        EXPECT_EQ(PreviewRecorder::Get().Last().block, copied);
        ASSERT_TRUE(capture->StopCapture());
    }
}

TEST_F(VideoCapture, AStopWhenNotStartedSucceedsAndLeavesTheFrameTimeAtZero)
{
    EXPECT_TRUE(capture->StopCapture());
    EXPECT_EQ(capture->GetLastFrameTime(), 0);
    EXPECT_FALSE(capture->IsStarted());
}

TEST_F(VideoCapture, AStopWhileFramesArriveEndsTheDeliveriesBeforeTheBuffersGo)
{
    preview.OnRender2.store(&OnPreviewRender2);
    const Frame frame = MarkedFrame("mjpeg422", 640, 480);
    for (int round = 0; round < 3; ++round) {
        Target(320, 240, Code("RGB3"));
        ASSERT_TRUE(capture->StartCapture(0));
        // With the second argument true the frame is delivered again and again, which is how a
        // single call leads to the ten deliveries awaited next and to a stop in the middle of the
        // stream.
        camera->Deliver(frame, true);
        ASSERT_TRUE(camera->WaitDelivered(10));
        ASSERT_TRUE(capture->StopCapture());
        // Both counts are taken after the stop has returned. A delivery still under way would
        // raise them during the pause below, when the capture's buffers may already be gone.
        const uint64_t delivered = camera->Delivered();
        const uint64_t previews = PreviewRecorder::Get().Count();
        EXPECT_EQ(capture->GetLastFrameTime(), 0);
        EXPECT_FALSE(camera->DeliveredAfterClose());
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // room for a stray delivery
        EXPECT_EQ(camera->Delivered(), delivered);
        EXPECT_EQ(PreviewRecorder::Get().Count(), previews);
    }
}

TEST_F(VideoCapture, ASecondStartKeepsTheFirstCamera)
{
    std::string table[10];
    EXPECT_EQ(capture->GetDeviceNames(table), 2u);
    EXPECT_EQ(table[1], "Back camera");
    ASSERT_TRUE(capture->StartCapture(0));
    // The second start reports success but opens nothing: the open count stays at 1 and the index
    // at 0. A caller who wants the other camera has to stop first.
    EXPECT_TRUE(capture->StartCapture(1));
    EXPECT_EQ(camera->opens, 1);
    EXPECT_EQ(camera->openedIndex, 0u);
    EXPECT_EQ(capture->GetDeviceName(), "Front camera");
    ASSERT_TRUE(capture->StopCapture());
    ASSERT_TRUE(capture->StartCapture(1));
    EXPECT_EQ(capture->GetDeviceName(), "Back camera");
}

TEST_F(VideoCapture, ABackEndThatCannotOpenPostsItsTextAndTheStartFails)
{
    camera->openFails = true;
    camera->error = "CZEV_DShowCapture error : Unavailable Video or Audio resource.";
    EXPECT_FALSE(capture->StartCapture(0));
    EXPECT_FALSE(capture->IsStarted());
    // The back end's own text is posted with "ERROR : " in front, and exactly once for the failed
    // start.
    EXPECT_EQ(Errors(), std::vector<std::string>{
                            "ERROR : CZEV_DShowCapture error : Unavailable Video or Audio resource."});
    // A failed start must leave the capture fit for another try with the same back end.
    camera->openFails = false;
    EXPECT_TRUE(capture->StartCapture(0));
    EXPECT_TRUE(capture->IsStarted());
}

TEST(VideoCaptureWithoutEndpoint, AStartWithoutAnEndpointFails)
{
    IZEV_VideoRender2 preview;
    auto device = std::make_unique<TestCamera>();
    TestCamera* camera = device.get();
    CZEV_VideoCapture capture(nullptr, &preview, std::move(device));
    EXPECT_FALSE(capture.StartCapture(0));
    // The endpoint is checked before the back end is touched, so no camera is opened for a start
    // that cannot succeed.
    EXPECT_EQ(camera->opens, 0);
}

TEST(VideoCaptureBackEnds, TheEnvironmentChoosesARegisteredBackEndElseTheMachinesCameras)
{
    // The lambda names the interface pointer explicitly, because its return type would otherwise
    // be a pointer to TestCamera.
    ASSERT_TRUE(ZEV_RegisterCameraBackEnd(
        "camera-test", [] { return std::unique_ptr<IZEV_CameraBackEnd>(std::make_unique<TestCamera>()); }));
    setenv("TALVORO_DEVICES", "camera-test", 1);
    std::unique_ptr<IZEV_CameraBackEnd> chosen = ZEV_MakeCameraBackEnd();
    EXPECT_NE(dynamic_cast<TestCamera*>(chosen.get()), nullptr);
    // A name that nobody registered gives the machine's cameras and not a null pointer. The
    // variable is read on each call, so changing it here takes effect at once.
    setenv("TALVORO_DEVICES", "no-such-devices", 1);
    EXPECT_NE(dynamic_cast<CZEV_V4L2Capture*>(ZEV_MakeCameraBackEnd().get()), nullptr);
    // The environment belongs to the whole process, so the variable is removed again for the tests
    // that follow. This also sets up the last case, with no variable at all.
    unsetenv("TALVORO_DEVICES");
    EXPECT_NE(dynamic_cast<CZEV_V4L2Capture*>(ZEV_MakeCameraBackEnd().get()), nullptr);
}
