#pragma once
// The local images of screen sharing: a free area inside a movable border, one monitor less its
// border strips, or one top-level window followed as it moves, with the windows of other clients
// that cover it painted black. Each image goes to the endpoint (PutScreenSample) as bottom-up
// BGRA rows with the pointer's position (SetScreenCursorPosition), paced to 1000 / ss_fps ms.
// Monitors wider than 1920 captured pixels, or above 96 DPI, are scaled down.
//
// Threading: the controller calls Start, Stop, the list refreshes and writes the source fields on
// the host's thread (the fields only while the thread is stopped, bytes per pixel at any time).
// The capture thread runs Step and everything it calls, on an X connection of its own made at
// Start; the refreshes open short-lived ones of their own. The remote-control thread reads the
// area rectangle (area lock) and the scale of the shared monitor (geometry lock). The geometry
// lock guards the geometry list, the monitor lists and the frame against their replacement at
// set-up; it is taken before the area lock, and the area lock before the frame's own lock.

#include "capture/CZEV_ScreenFrame.h"
#include "capture/IZEV_Display.h"
#include "core/MediaThread.h"
#include "core/Sync.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CZEV_TLEndPoint;
struct SwsContext;

// What is shared (the values cross the command interface). Scoped: Xlib's macros take `None`.
enum class ScreenSourceType : uint32_t
{
    Area = 0,
    Window = 1,
    Monitor = 2,
    None = 3
};

struct MonitorGeometry
{
    uint64_t handle = 0;
    ZEV_Rect rect;
    // Physical pixels per captured pixel (1.0 or more).
    float scale = 1.0f;
    bool primary = false;
};

// One captured image as handed to the endpoint (for observers).
struct ZEV_ScreenImage
{
    const uint8_t* pixels = nullptr;
    uint32_t size = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t cursorX = 0;
    uint16_t cursorY = 0;
};

class CZEV_ScreenCapture : public CZEV_MediaThread
{
public:
    // The marker of a pointer outside the shared rectangle (before the division by the scale).
    static constexpr uint16_t kCursorOutside = 65504;

    // Period 1000 / ss_fps ms (unpaced when ss_fps is below 1 or above 1000), 50 ms without an
    // endpoint. Without a factory the display is the default X display.
    explicit CZEV_ScreenCapture(std::shared_ptr<CZEV_TLEndPoint> endpoint, ZEV_DisplayFactory displays = {});
    ~CZEV_ScreenCapture() override;

    // One cycle: a set-up (after Start or a change of the monitors) returning 1, else at most one
    // image, returning 0.
    int Step() override;
    // Opens the thread's display and starts the thread; false when no display can be reached (the
    // share would never give an image) or no thread made.
    bool Start() override;
    // Stops the thread and the border, forgets the set-up and the target window.
    bool Stop() override;

    // The shareable windows and the monitors, as tables ordered by handle value; their sizes.
    uint32_t RefreshWindowList();
    uint32_t RefreshMonitorList();

    // Read by the controller and the remote-control thread.
    ZEV_Rect GetAreaRect();
    // The scale of the monitor under the border (1.0 without a border), as the step finds it.
    float GetSharedScale();
    std::vector<MonitorGeometry> GetGeometry();
    std::map<uint64_t, std::string> GetMonitorTable();
    std::map<uint64_t, std::string> GetWindowTable();
    std::vector<ZEV_DisplayWindow> GetWindowList();
    // The border's top strip window, 0 without a border.
    unsigned long GetBorderWindow();

    // Called on the capture thread after every step that tried to capture, with the image handed
    // to the endpoint or null when the step gave none. Set before Start.
    using SampleObserver = std::function<void(const ZEV_ScreenImage*)>;
    void SetSampleObserver(SampleObserver observer) { m_observer = std::move(observer); }

    // The source fields the controller sets before Start.
    std::atomic<ScreenSourceType> m_sourceType{ScreenSourceType::Area};
    uint64_t m_targetWindow = 0;
    std::string m_selectedWindowName;
    uint64_t m_monitorHandle = 0;
    std::string m_selectedMonitorName;
    // 1 or 4: the colour depth announced with each image; changes apply from the next one.
    std::atomic<uint32_t> m_bytesPerPixel{1};

private:
    int SetUp(const std::vector<ZEV_DisplayMonitor>& monitors);
    // The geometry list from the monitors, under the geometry lock.
    void BuildGeometry(const std::vector<ZEV_DisplayMonitor>& monitors);
    bool MonitorsChanged(const std::vector<ZEV_DisplayMonitor>& monitors);
    // The scale of the monitor holding most of `rect`; without one the first primary monitor's;
    // else 1.0. Under the geometry lock.
    float ScaleAt(const ZEV_Rect& rect) const;
    float FirstPrimaryScale() const;
    // Captures `rect` at `scale` into the buffer; 0 with the captured size, else 1 or E_FAIL.
    int Capture(const ZEV_Rect& rect, float scale, uint32_t& width, uint32_t& height);
    void ReplaceFrame(std::unique_ptr<CZEV_ScreenFrame> frame);
    void StopFrame();
    void Log(const char* text);
    void FreeBuffer();

    std::shared_ptr<CZEV_TLEndPoint> m_endpoint;
    ZEV_DisplayFactory m_displays;
    // The capture thread's display, made at Start and closed at Stop.
    std::unique_ptr<IZEV_Display> m_display;
    SampleObserver m_observer;

    bool m_needsSetup = true;

    CZEV_CriticalSection m_geometryLock;
    std::unique_ptr<CZEV_ScreenFrame> m_frame;
    std::vector<MonitorGeometry> m_geometry;
    std::vector<uint64_t> m_monitorHandles;
    std::map<uint64_t, std::string> m_monitorTable;

    CZEV_CriticalSection m_areaLock;
    ZEV_Rect m_area{0, 0, 800, 600};

    CZEV_CriticalSection m_windowLock;
    std::vector<ZEV_DisplayWindow> m_windowList;
    std::map<uint64_t, std::string> m_windowTable;

    CZEV_CriticalSection m_captureLock;
    uint8_t* m_buffer = nullptr;
    uint32_t m_bufferSize = 0;
    float m_bufferScale = 1.0f;
    uint32_t m_bufferWidth = 0;
    uint32_t m_bufferHeight = 0;
    SwsContext* m_scaler = nullptr;
};
