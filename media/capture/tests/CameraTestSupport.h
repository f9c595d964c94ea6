#pragma once
// The camera front end's test bench: a camera back end that delivers the frames a test hands it
// on its own thread, ffmpeg-made frames with a mark in their top-left quarter, and the preview
// callbacks' recorder.

#include "capture/IZEV_VideoCapture.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cameratest {

constexpr uint32_t Code(const char (&code)[5])
{
    return static_cast<uint32_t>(code[0]) | static_cast<uint32_t>(code[1]) << 8 |
           static_cast<uint32_t>(code[2]) << 16 | static_cast<uint32_t>(code[3]) << 24;
}

// One image as a back end hands it over: its bytes, where each plane starts, the strides.
struct Frame
{
    std::vector<uint8_t> bytes;
    size_t offsets[3] = {0, 0, 0};
    uint32_t strides[3] = {0, 0, 0};
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t fourcc = 0;
    int planes = 1;
};

Frame I420Frame(std::vector<uint8_t> bytes, uint32_t width, uint32_t height);
Frame PackedFrame(std::vector<uint8_t> bytes, uint32_t width, uint32_t height, uint32_t fourcc,
                  uint32_t bytesPerPixel);
Frame MjpegFrame(std::vector<uint8_t> bytes, uint32_t width, uint32_t height);

// Frames made by the ffmpeg CLI in a folder of the test's own: a black picture whose top-left
// quarter (width / 2 x height / 2) is white. `format` is "mjpeg422", "mjpeg420", "i420", "yuy2"
// or "bgr24" (bottom-up rows, as RGB cameras hand them).
Frame MarkedFrame(const std::string& format, uint32_t width, uint32_t height);
// A frame of one colour through the ffmpeg filters given (none when empty), in the same formats.
Frame FfmpegFrame(const std::string& format, uint32_t width, uint32_t height, const std::string& filters,
                  const std::string& colour);
// The bytes of a file ffmpeg writes for the filter graph and output options.
std::vector<uint8_t> Ffmpeg(const std::string& graph, const std::string& output);

class TestCamera : public IZEV_CameraBackEnd
{
public:
    TestCamera();
    ~TestCamera() override;

    void SetFrameSink(IZEV_VideoCaptureEvents* sink) override { m_sink = sink; }
    uint32_t GetDeviceNames(std::string* table) override;
    bool Open(uint32_t index, uint32_t width, uint32_t height, uint32_t frameRate) override;
    bool Close() override;
    std::string GetErrorText() override { return error; }
    std::string GetDeviceName(uint32_t index) override;

    // Queues frames for delivery; with `repeat` the last one is delivered again and again until
    // the close.
    void Deliver(const Frame& frame, bool repeat = false);
    // Waits until `count` frames were delivered since the open (true), up to 30 s.
    bool WaitDelivered(uint64_t count);
    uint64_t Delivered();
    // True once a delivery ran after Close had returned.
    bool DeliveredAfterClose();

    // Set by the test before the open.
    std::vector<std::string> names{"Front camera", "Back camera"};
    bool openFails = false;
    std::string error;
    // What the last open asked for, and the number of opens.
    uint32_t openedIndex = 0;
    uint32_t openedWidth = 0;
    uint32_t openedHeight = 0;
    uint32_t openedRate = 0;
    int opens = 0;

private:
    void Loop();

    IZEV_VideoCaptureEvents* m_sink = nullptr;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Frame> m_queue;
    bool m_repeat = false;
    bool m_stop = false;
    bool m_closed = true;
    bool m_afterClose = false;
    uint64_t m_delivered = 0;
    std::thread m_thread;
};

// What the preview callbacks received.
struct PreviewCall
{
    bool render2 = false;
    int32_t channel = -1;
    int32_t size = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t strides[3] = {0, 0, 0};
    bool planes[3] = {false, false, false};
    uint32_t fourcc = 0;
    std::vector<uint8_t> firstPlane; // height rows of |stride| bytes
    std::vector<uint8_t> block;      // OnRender's whole image of `size` bytes
    // OnRender2's second and third planes: (height + 1) / 2 rows of |stride| bytes each.
    std::vector<uint8_t> chromaPlanes[2];
};

class PreviewRecorder
{
public:
    static PreviewRecorder& Get();
    void Reset();
    uint64_t Count();
    // Calls of OnRender (the one-plane callback) among them.
    uint64_t RenderCount();
    PreviewCall Last();
    // Waits until `count` calls were recorded, up to 30 s.
    bool WaitCount(uint64_t count);
    void Record(PreviewCall call);

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    uint64_t m_count = 0;
    uint64_t m_renderCount = 0;
    PreviewCall m_last;
};

void OnPreviewRender(int32_t channel, const uint8_t* image, int32_t size, int32_t width, int32_t height,
                     int32_t stride, uint32_t fourcc);
void OnPreviewRender2(int32_t channel, const uint8_t** planes, const int32_t* strides, int32_t width,
                      int32_t height, uint32_t fourcc);

// Which quarter of a picture is bright (0 top left, 1 top right, 2 bottom left, 3 bottom right
// in memory order), or -1 when not exactly one is. `brightness(x, y)` reads a pixel.
template <typename Read> int BrightQuarter(uint32_t width, uint32_t height, Read brightness)
{
    int found = -1;
    for (int q = 0; q < 4; ++q) {
        const uint32_t x = (q % 2 == 0 ? width / 4 : 3 * width / 4);
        const uint32_t y = (q / 2 == 0 ? height / 4 : 3 * height / 4);
        const int value = brightness(x, y);
        if (value > 180) {
            if (found >= 0)
                return -1;
            found = q;
        } else if (value > 70) {
            return -1;
        }
    }
    return found;
}

} // namespace cameratest
