#pragma once
// The scripted camera in place of the platform's camera sources: 320 x 240 I420 pictures at 15
// frames a second whose first eight rows carry the frame number, 32 bits as blocks of 8 pixels
// (bright for 1, dark for 0, most significant bit first). Each picture goes to the endpoint and
// to the preview record (OnRender2, else OnRender, channel 0); a muted camera gives the endpoint
// no picture and the preview nothing.
//
// Threading: the host's command thread starts, stops and configures; the capture thread calls
// the endpoint and the preview callbacks. Flags are atomic, the device name is under its lock.
#include "core/Sync.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class CZEV_TLEndPoint;
struct IZEV_VideoRender2;

class IZEV_VideoCapture
{
public:
    virtual ~IZEV_VideoCapture() = default;
    virtual void SetMute(bool mute) = 0;
    virtual bool Start(uint32_t deviceIndex) = 0;
    virtual bool Stop() = 0;
    virtual uint32_t Enumerate(std::string* table) = 0;

    std::atomic<bool> mirror{false};
};

class CZEV_VideoCapture : public IZEV_VideoCapture
{
public:
    static constexpr uint32_t kWidth = 320;
    static constexpr uint32_t kHeight = 240;

    CZEV_VideoCapture(std::shared_ptr<CZEV_TLEndPoint> endpoint, IZEV_VideoRender2* preview);
    ~CZEV_VideoCapture() override;

    void SetMute(bool mute) override { m_mute.store(mute); }
    bool Start(uint32_t deviceIndex) override;
    bool Stop() override;
    uint32_t Enumerate(std::string* table) override;
    std::string GetDeviceName();
    bool Muted() const { return m_mute.load(); }
    bool IsRunning() const { return m_running.load(); }

    // The frame number that a picture of this camera carries.
    static uint32_t ReadFrameNumber(const uint8_t* luma, int32_t stride);

private:
    void Loop();
    void Paint(uint32_t frame);

    std::shared_ptr<CZEV_TLEndPoint> m_endpoint;
    IZEV_VideoRender2* m_preview;
    CZEV_CriticalSection m_lock;
    std::string m_deviceName;
    std::atomic<bool> m_mute{false};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
    std::thread m_thread;
    std::vector<uint8_t> m_picture; // I420, capture thread only
    std::vector<uint8_t> m_mirrored;
};
