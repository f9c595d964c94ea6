#pragma once
// The library's one screen-sharing source: it owns the screen capture, lets the host choose what
// to share (a monitor by its display name, a window by its title, or the free area), starts and
// stops the capture, answers the host's questions about the shareable monitors and windows, and
// turns a viewer's remote-control events into input on the shared desktop (planned by
// CZEV_RemoteInputPlanner, sent by an IZEV_InputInjector), each then handed to the host's
// remote-control callback.
//
// Threading: the command layer calls everything but the injection on the host's thread. Start,
// Stop, IsCapturing, UpdateColorMode, the name and type setters and the count and name queries
// take the controller's lock (a query that rebuilds a table never overlaps a Start reading it).
// The injection runs on the remote-control receiver's thread and takes no controller lock: the
// planner's state is under the input lock, which Start also takes to forget the buttons held and
// the screen size; the capture's area and scale come from its own locks. The destructor deletes
// the endpoint's remote-control receiver before anything else, so that no injection runs after.

#include "capture/CZEV_ScreenCapture.h"
#include "capture/IZEV_InputInjector.h"
#include "capture/RemoteInput.h"
#include "core/ScreenSource.h"
#include "core/Sync.h"
#include "talvoro.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class CZEV_TLEndPoint;

class CZEV_ScreenCaptureThread : public IZEV_ScreenSharing
{
public:
    // Creates the capture (on `displays`, the default X display without) and reads its monitor
    // list once. Without an injector, input goes through XTest.
    explicit CZEV_ScreenCaptureThread(std::shared_ptr<CZEV_TLEndPoint> endpoint,
                                      ZEV_DisplayFactory displays = {},
                                      std::unique_ptr<IZEV_InputInjector> injector = {});
    ~CZEV_ScreenCaptureThread() override;
    CZEV_ScreenCaptureThread(const CZEV_ScreenCaptureThread&) = delete;
    CZEV_ScreenCaptureThread& operator=(const CZEV_ScreenCaptureThread&) = delete;

    void UpdateColorMode(uint32_t colorMode) override;
    void SetWindowName(const std::string& name) override;
    void SetMonitorName(const std::string& name) override;
    void SetSourceType(uint32_t type) override;
    void SetFrame() override {}
    void InjectRemoteControlEvent(const RemoteControlEvent* event) override;

    // Looks the selected name up for a monitor or window share, then starts the capture thread;
    // false (with "(Invalid monitor name)" or "(Invalid app name)" as the selected name) when the
    // name matches nothing, or when the capture does not start.
    bool Start();
    // Stops the capture, forgets the selected name and gives the keys mapped for characters back.
    bool Stop();
    bool IsCapturing();
    uint32_t GetWindowCount();
    std::string GetWindowName(uint32_t index);
    uint32_t GetMonitorCount();
    std::string GetMonitorName(uint32_t index);

    // What the host chose, as kept.
    std::string GetSourceName();
    uint32_t GetSourceKind();
    uint32_t GetBytesPerPixel() const { return m_capture->m_bytesPerPixel.load(); }
    CZEV_ScreenCapture& Capture() { return *m_capture; }

    // Set by the sharing commands when remote control starts on the sharing side: each injected
    // record is handed to it afterwards.
    std::atomic<ZEV_RemoteControlEventFunc> remoteControlCallback{nullptr};

private:
    std::shared_ptr<CZEV_TLEndPoint> m_endpoint;
    std::unique_ptr<CZEV_ScreenCapture> m_capture;
    std::unique_ptr<IZEV_InputInjector> m_injector;

    CZEV_CriticalSection m_lock;
    std::string m_selectedName;
    ScreenSourceType m_sourceType = ScreenSourceType::Area;

    std::mutex m_inputLock;
    CZEV_RemoteInputPlanner m_planner;
};
