#pragma once
// The scripted camera, a camera back end for TALVORO_DEVICES=scripted: the cameras are the
// DeviceScript names; an open gives I420 pictures of the size it asks for, at its frame rate (1 to
// 30 a second), whose first eight rows carry the frame number from 0, 32 bits as blocks of 8
// pixels (bright for 1, dark for 0, most significant bit first; as many as the width holds). A
// requested "camera" failure, or an index outside the list, fails the open with its text.
//
// Threading: the owner opens and closes; the delivery thread calls the sink. Close joins the
// delivery thread, so nothing is delivered after it returns.
#include "capture/IZEV_VideoCapture.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class CZEV_ScriptedCamera : public IZEV_CameraBackEnd
{
public:
    CZEV_ScriptedCamera() = default;
    ~CZEV_ScriptedCamera() override;

    void SetFrameSink(IZEV_VideoCaptureEvents* sink) override { m_sink = sink; }
    uint32_t GetDeviceNames(std::string* table) override;
    bool Open(uint32_t index, uint32_t width, uint32_t height, uint32_t frameRate) override;
    bool Close() override;
    std::string GetErrorText() override { return m_error; }
    std::string GetDeviceName(uint32_t index) override;

    // The frame number that a picture of this camera carries (a width of 256 or more).
    static uint32_t ReadFrameNumber(const uint8_t* luma, int32_t stride);

private:
    void Loop(uint32_t width, uint32_t height, uint32_t frameMs);
    static void Paint(std::vector<uint8_t>& picture, uint32_t width, uint32_t height, uint32_t frame);

    IZEV_VideoCaptureEvents* m_sink = nullptr;
    std::vector<std::string> m_names;
    std::string m_error;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

std::unique_ptr<IZEV_CameraBackEnd> ZEV_MakeScriptedCamera();
