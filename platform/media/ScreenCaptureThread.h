#pragma once
// The screen capture in place of the platform's: scripted lists of shareable windows and monitors,
// the selected source and its kind, and a capture state. It delivers no pictures yet; input that a
// remote-control receiver injects is recorded in order and handed to the host's remote-control
// callback.
//
// Threading: the host's command thread uses every operation; the state is under the capture lock.
#include "core/ScreenSource.h"
#include "core/Sync.h"
#include "talvoro.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CZEV_TLEndPoint;

class CZEV_ScreenCaptureThread : public IZEV_ScreenSharing
{
public:
    explicit CZEV_ScreenCaptureThread(std::shared_ptr<CZEV_TLEndPoint> endpoint);

    void UpdateColorMode() override;
    void SetWindowName(const std::string& name) override;
    void SetMonitorName(const std::string& name) override;
    void SetSourceType(uint32_t type) override;
    void SetFrame() override {}
    void InjectRemoteControlEvent(const RemoteControlEvent* event) override;

    bool Start();
    bool Stop();
    bool IsCapturing();
    uint32_t GetWindowCount();
    uint32_t GetMonitorCount();
    std::string GetWindowName(uint32_t index);
    std::string GetMonitorName(uint32_t index);

    std::string GetSourceName();
    uint32_t GetSourceKind();
    uint32_t InjectedEventCount() const { return m_injected.load(); }
    // Every record injected so far, in order.
    std::vector<std::vector<uint8_t>> InjectedEvents();
    uint32_t GetBytesPerPixel() const { return m_bytesPerPixel.load(); }
    // Set by the media interface when remote control starts on the sharing side.
    std::atomic<ZEV_RemoteControlEventFunc> remoteControlCallback{nullptr};

private:
    std::shared_ptr<CZEV_TLEndPoint> m_endpoint;
    CZEV_CriticalSection m_lock;
    std::string m_sourceName;
    uint32_t m_sourceKind = 0;
    bool m_capturing = false;
    std::vector<std::string> m_windows;
    std::vector<std::string> m_monitors;
    std::atomic<uint32_t> m_bytesPerPixel{1};
    std::atomic<uint32_t> m_injected{0};
    std::vector<std::vector<uint8_t>> m_injectedEvents; // under the capture lock
};
