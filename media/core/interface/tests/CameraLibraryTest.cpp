// The library's camera commands on a V4L2 camera: the process's camera back end is the V4L2 one
// on scripted devices (TALVORO_DEVICES=fakev4l2 names it), a 1280 x 720 MJPEG camera whose frames
// ffmpeg made. Each case runs in a process of its own (the library's objects are the process's).
#include "CameraTestSupport.h"
#include "FakeV4L2.h"

#include "capture/CZEV_V4L2Capture.h"
#include "core/MediaHelpers.h"
#include "core/interface/Library.h"
#include "media/ScriptedAudioSystem.h"
#include "talvoro.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace cameratest;

namespace {

// One set of scripted devices for the whole process: the back end made by the factory below and
// the test cases must hold the same object, or a camera added by a case would not be seen by the
// library.
std::shared_ptr<FakeV4L2> Fake()
{
    static const auto fake = std::make_shared<FakeV4L2>();
    return fake;
}

// Runs during static initialisation, so both names are known before a case sends its first
// command. The audio system is registered only if the camera back end was accepted; the cases
// assert the combined result.
const bool kRegistered =
    ZEV_RegisterCameraBackEnd(
        "fakev4l2",
        [] { return std::unique_ptr<IZEV_CameraBackEnd>(std::make_unique<CZEV_V4L2Capture>(Fake())); }) &&
    ZEV_RegisterAudioSystem("fakev4l2", &ZEV_MakeScriptedAudioSystem);

// The newest preview picture's size, code and bright quarter, and the log lines.
struct Seen
{
    std::mutex lock;
    std::condition_variable changed;
    int previews = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t fourcc = 0;
    // Starts at a value that none of the checks expects, so a missing preview cannot pass for a
    // quarter.
    int quarter = -2;
    std::vector<std::string> logs;

    static Seen& Get()
    {
        static Seen* seen = new Seen; // the library's threads may report until the process ends
        return *seen;
    }
    // Counts previews since the process started, not since the call, and gives false after 30
    // seconds.
    bool WaitPreviews(int count)
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(30), [&] { return previews >= count; });
    }
};

// Called by the library with the picture's planes. The quarter is worked out from plane 0, the
// luma plane of I420, before the lock is taken, so a waiting case is held up only for the copying
// of a few numbers.
void OnPreview(int32_t, const uint8_t** planes, const int32_t* strides, int32_t width, int32_t height,
               uint32_t fourcc)
{
    const int quarter = BrightQuarter(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                      [&](uint32_t x, uint32_t y) { return planes[0][y * strides[0] + x]; });
    Seen& seen = Seen::Get();
    std::lock_guard guard(seen.lock);
    ++seen.previews;
    seen.width = width;
    seen.height = height;
    seen.fourcc = fourcc;
    seen.quarter = quarter;
    seen.changed.notify_all();
}

// GetProperties writes its answer over the query, so the query is copied into a zeroed buffer that
// it must not fill: 255 characters still leave a terminator. A refusal comes back as text with its
// code, which makes a failed comparison show the reason.
std::string Answer(const std::string& query)
{
    std::string buffer(256, '\0');
    std::memcpy(buffer.data(), query.data(), query.size());
    const int32_t result = GetProperties(buffer.data(), static_cast<int32_t>(buffer.size()));
    if (result != 0)
        return "<result " + std::to_string(result) + ">";
    return buffer.substr(0, buffer.find('\0'));
}

} // namespace

// The camera delivers MJPEG at 1280 x 720 and the target is I420 at 640 x 360, so a picture has to
// be decoded and scaled to half its width and height before the checks can pass.
TEST(CameraLibrary, AnMjpegV4L2CameraFeedsTheEndpointAndAnI420Preview)
{
    ASSERT_TRUE(kRegistered);
    FakeDevice device;
    device.node = "/dev/video0";
    device.card = "HD Webcam";
    device.formats = {{V4L2_PIX_FMT_MJPEG, {FakeSize{1280, 720}}}};
    device.pixelFormat = V4L2_PIX_FMT_MJPEG;
    device.width = 1280;
    device.height = 720;
    Fake()->AddDevice(device);
    Fake()->QueueFrame("/dev/video0", MarkedFrame("mjpeg422", 1280, 720).bytes, true);

    // The callback and the target size are set before capture starts, so the first preview already
    // has the final form.
    SetVideoPreviewOnRender2(&OnPreview);
    const std::string target =
        "r_image_width=640?r_image_height=360?r_image_fourcc=" + std::to_string(Code("I420"));
    ASSERT_EQ(SetProperties(target.c_str()), 0);
    EXPECT_EQ(Answer("tl_camera_counter"), "1");
    EXPECT_EQ(Answer("tl_camera_name=0"), "HD Webcam");
    ASSERT_EQ(SetProperties("tl_start_video_capture=1"), 0);
    ASSERT_TRUE(Seen::Get().WaitPreviews(3));
    {
        Seen& seen = Seen::Get();
        std::lock_guard guard(seen.lock);
        EXPECT_EQ(seen.width, 640);
        EXPECT_EQ(seen.height, 360);
        EXPECT_EQ(seen.fourcc, Code("I420"));
        EXPECT_EQ(seen.quarter, 1); // mirrored: the preview-mirror flag is on until tl_preview_mirror=0
    }
    // The endpoint's picture at the r_image size.
    uint8_t* planes[3] = {nullptr, nullptr, nullptr};
    int strides[3] = {0, 0, 0};
    ASSERT_GT(ZEV_AllocPlanes(planes, strides, 640, 360, Code("I420")), 0u);
    int32_t outStrides[3] = {strides[0], strides[1], strides[2]};
    int32_t key = 0;
    uint64_t time = 0;
    ZEV_Library& lib = ZEV_TheLibrary();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool got = false;
    // The endpoint may have no picture for the caller yet, so the call is repeated until it
    // succeeds or the deadline passes.
    while (!(got = lib.endpoint->GetInputVideo(planes, outStrides, 640, 360, &key, &time)) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_TRUE(got);
    // Quarter 0 here against quarter 1 in the preview: mirroring swaps left and right for the
    // preview alone, and the endpoint gets the picture unmirrored.
    EXPECT_EQ(BrightQuarter(640, 360, [&](uint32_t x, uint32_t y) { return planes[0][y * strides[0] + x]; }),
              0);
    ZEV_FreePlanes(planes[0]);
    EXPECT_EQ(lib.camera->GetDeviceName(), "HD Webcam");

    ASSERT_EQ(SetProperties("tl_start_video_capture=0"), 0);
    // Checked straight after the stop command returns, so the stop must have closed the device and
    // unmapped its buffers by then, not some time later.
    EXPECT_EQ(Fake()->OpenFds(), 0);
    EXPECT_EQ(Fake()->MappedBuffers(), 0u);
}

TEST(CameraLibrary, WithoutDevicesTheCounterIsZero)
{
    ASSERT_TRUE(kRegistered);
    // Makes the list empty even if another case has added a camera in this process.
    Fake()->ClearDevices();
    EXPECT_EQ(Answer("tl_camera_counter"), "0");
    // Searching backwards from position 0 tests for a prefix, so any refusal passes, whatever its
    // code.
    EXPECT_EQ(Answer("tl_camera_name=0").rfind("<result", 0), 0u);
}
