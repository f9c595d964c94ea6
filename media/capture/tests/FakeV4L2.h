#pragma once
// Scripted V4L2 devices behind the back end's seam: card names and capabilities, format tables
// (discrete or stepwise sizes, frame intervals), a current format, four or more mapped buffers
// filled from the frames a test queues, and switches for EBUSY at open and at STREAMON, ENODEV
// after an unplug, a failing QUERYCAP, a failing S_FMT and a metadata-only node. It records what
// the back end set and what it left mapped or open.
//
// Threading: every call takes the fake's lock; Poll waits on it for a frame or the timeout.

#include "capture/IZEV_V4L2.h"

#include <linux/videodev2.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace cameratest {

struct FakeSize
{
    uint32_t width = 0;
    uint32_t height = 0;
    bool stepwise = false; // then width and height are the largest, with these steps from the smallest
    uint32_t minWidth = 0;
    uint32_t minHeight = 0;
    uint32_t step = 1;
    std::vector<std::pair<uint32_t, uint32_t>> intervals{{1, 30}}; // numerator, denominator
};

struct FakeFormat
{
    uint32_t pixelFormat = 0;
    std::vector<FakeSize> sizes;
};

struct FakeDevice
{
    std::string node;
    std::string card;
    uint32_t deviceCaps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    bool failQueryCap = false;
    bool failSetFormat = false;
    bool failStreamOn = false; // with EIO
    int busyOpens = 0;         // opens answered EBUSY before one succeeds
    int busyStreamOns = 0;
    std::vector<FakeFormat> formats;
    // The current format (G_FMT) until S_FMT changes it.
    uint32_t width = 640;
    uint32_t height = 480;
    uint32_t pixelFormat = V4L2_PIX_FMT_YUYV;
};

struct FakeFrame
{
    std::vector<uint8_t> bytes;
    uint32_t bytesUsed = 0; // reported; may differ from the bytes copied
};

class FakeV4L2 : public IZEV_V4L2
{
public:
    std::vector<std::string> DeviceNodes() override;
    int Open(const std::string& path) override;
    int Close(int fd) override;
    int Ioctl(int fd, unsigned long request, void* argument) override;
    void* Mmap(size_t length, int fd, off_t offset) override;
    int Munmap(void* address, size_t length) override;
    int Poll(int fd, int timeoutMs) override;

    void AddDevice(const FakeDevice& device);
    void ClearDevices();
    FakeDevice& Device(const std::string& node);
    // Frames for the device's next dequeues; with `repeat` the last one stays queued.
    void QueueFrame(const std::string& node, std::vector<uint8_t> bytes, bool repeat = false,
                    int64_t bytesUsed = -1);
    // The device answers ENODEV from now on.
    void Unplug(const std::string& node);

    // Records.
    struct SetFormatRecord
    {
        uint32_t width, height, pixelFormat;
    };
    std::vector<SetFormatRecord> SetFormats(const std::string& node);
    std::vector<v4l2_fract> SetRates(const std::string& node);
    int OpenFds();
    size_t MappedBuffers();
    int PollsAfterUnplug(const std::string& node);
    // The buffer dequeues and returns that met the device's ENODEV (a stop's calls are not counted).
    int FailedIoctlsAfterUnplug(const std::string& node);
    int StreamOns(const std::string& node);

private:
    struct State
    {
        FakeDevice device;
        std::vector<SetFormatRecord> setFormats;
        std::vector<v4l2_fract> setRates;
        v4l2_fract rate{1, 30};
        std::deque<FakeFrame> frames;
        bool repeat = false;
        bool unplugged = false;
        int pollsAfterUnplug = 0;
        int failedIoctlsAfterUnplug = 0;
        bool streaming = false;
        int streamOns = 0;
        std::vector<std::vector<uint8_t>> buffers;
        std::vector<bool> queued;
    };
    State* StateOf(int fd);
    static uint32_t ImageSize(uint32_t pixelFormat, uint32_t width, uint32_t height);
    int Fail(int error);

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<std::string, State> m_devices;
    std::map<int, std::string> m_fds;
    std::map<void*, size_t> m_mapped;
    int m_nextFd = 100;
};

} // namespace cameratest
