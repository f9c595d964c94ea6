#pragma once
// The machine's cameras through V4L2, the camera back end of the camera front end: lists the
// video capture devices, opens one choosing its format by three rules of decreasing strictness
// (exact, same shape, at least), streams four mapped buffers on a delivery thread of its own and
// hands every filled buffer to the front end's OnFrame. Every failure of an open or a close ends
// as one error text, "CZEV_DShowCapture error : " followed by the reason.
//
// Threading: enumeration, Open and Close run on the owner's thread (the front end's lock held for
// Open and Close); OnFrame runs on the delivery thread. Close ends the delivery thread before it
// stops the stream and unmaps the buffers, so nothing is delivered after it returns.

#include "capture/IZEV_V4L2.h"
#include "capture/IZEV_VideoCapture.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class CZEV_V4L2Capture : public IZEV_CameraBackEnd
{
public:
    // One capture format of the device: pixel format, size and frame rate (frames a second).
    struct Capability
    {
        uint32_t pixelFormat = 0;
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t rate = 0;
        uint32_t intervalNumerator = 1;
        uint32_t intervalDenominator = 0;
    };

    explicit CZEV_V4L2Capture(std::shared_ptr<IZEV_V4L2> v4l2 = ZEV_KernelV4L2());
    ~CZEV_V4L2Capture() override;
    CZEV_V4L2Capture(const CZEV_V4L2Capture&) = delete;
    CZEV_V4L2Capture& operator=(const CZEV_V4L2Capture&) = delete;

    void SetFrameSink(IZEV_VideoCaptureEvents* sink) override { m_sink = sink; }
    uint32_t GetDeviceNames(std::string* table) override;
    bool Open(uint32_t index, uint32_t width, uint32_t height, uint32_t frameRate) override;
    bool Close() override;
    std::string GetErrorText() override { return m_error; }
    std::string GetDeviceName(uint32_t index) override;

    // The capability the three rules choose for the request, in the order they try; false when
    // none qualifies (the device then keeps its format).
    static bool ChooseFormat(const std::vector<Capability>& capabilities, uint32_t width, uint32_t height,
                             uint32_t rate, std::vector<Capability>& chosen);
    // The library's code of a connected pixel format; "NONE" for one it does not take.
    static uint32_t FormatCode(uint32_t pixelFormat);

    // What the open connected (for the tests).
    uint32_t Width() const { return m_width; }
    uint32_t Height() const { return m_height; }
    uint32_t Fourcc() const { return m_fourcc; }
    uint32_t FrameRate() const { return m_frameRate; }

private:
    struct Buffer
    {
        void* address = nullptr;
        size_t length = 0;
    };

    void OpenDevice(const std::string& path);
    std::vector<Capability> ReadCapabilities(uint32_t requestedWidth, uint32_t requestedHeight);
    void SetFormat(const Capability& capability);
    void Connect();
    void StartStreaming();
    void Deliver();
    void HandOver(const uint8_t* data, uint32_t bytesUsed);
    void Release();

    std::shared_ptr<IZEV_V4L2> m_v4l2;
    IZEV_VideoCaptureEvents* m_sink = nullptr;
    std::vector<std::string> m_names;
    std::vector<std::string> m_nodes;
    std::string m_error;
    int m_fd = -1;
    bool m_streaming = false;
    std::vector<Buffer> m_buffers;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_frameRate = 0;
    uint32_t m_fourcc = 0;
    uint32_t m_bitCount = 0;
    uint32_t m_strides[3] = {0, 0, 0};
    uint32_t m_lumaSize = 0;
    uint32_t m_chromaSize = 0;
    uint32_t m_imageSize = 0;       // bytes a raw frame must fill
    std::vector<uint8_t> m_flipped; // RGB rows turned bottom-up (delivery thread only)
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
