#include "capture/CZEV_ScreenCapture.h"

#include "capture/CZEV_X11Display.h"
#include "core/Configuration.h"
#include "core/Message.h"
#include "core/Results.h"
#include "pipeline/CZEV_TLEndPoint.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

constexpr ZEV_Rect kDefaultArea{0, 0, 800, 600};
// No captured image of a whole monitor is wider than this.
constexpr float kWidestCapture = 1920.0f;

uint32_t PeriodFor(const std::shared_ptr<CZEV_TLEndPoint>& endpoint)
{
    if (!endpoint)
        return 50;
    const int32_t fps = endpoint->Configuration().GetIntValue("ss_fps");
    return fps < 1 ? 0 : static_cast<uint32_t>(1000 / fps);
}

ZEV_Rect Intersect(const ZEV_Rect& a, const ZEV_Rect& b)
{
    return ZEV_Rect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                    std::min(a.bottom, b.bottom)};
}

int64_t Area(const ZEV_Rect& r)
{
    return r.Width() > 0 && r.Height() > 0 ? static_cast<int64_t>(r.Width()) * r.Height() : 0;
}

} // namespace

CZEV_ScreenCapture::CZEV_ScreenCapture(std::shared_ptr<CZEV_TLEndPoint> endpoint, ZEV_DisplayFactory displays)
    : m_endpoint(std::move(endpoint)), m_displays(std::move(displays))
{
    if (!m_displays)
        m_displays = [] { return CZEV_X11Display::Open(); };
    SetPeriod(PeriodFor(m_endpoint));
}

CZEV_ScreenCapture::~CZEV_ScreenCapture()
{
    if (IsRunning() || m_frame)
        Stop();
    CZEV_MediaThread::Stop();
    m_frame.reset();
    m_display.reset();
    FreeBuffer();
    sws_freeContext(m_scaler);
}

void CZEV_ScreenCapture::Log(const char* text)
{
    if (m_endpoint)
        m_endpoint->Messages().PostLog(text, 3);
}

void CZEV_ScreenCapture::FreeBuffer()
{
    std::free(m_buffer);
    m_buffer = nullptr;
    m_bufferSize = 0;
    m_bufferWidth = m_bufferHeight = 0;
}

bool CZEV_ScreenCapture::Start()
{
    if (IsRunning())
        return true;
    // The thread's own connection, used by that thread alone until Stop has joined it.
    m_display = m_displays();
    if (!m_display)
        return false;
    return CZEV_MediaThread::Start();
}

void CZEV_ScreenCapture::ReplaceFrame(std::unique_ptr<CZEV_ScreenFrame> frame)
{
    std::unique_ptr<CZEV_ScreenFrame> old;
    {
        CZEV_AutoLock geometry(m_geometryLock);
        old = std::move(m_frame);
        m_frame = std::move(frame);
    }
    // Its thread is waited for outside every lock of ours.
    if (old)
        old->Stop();
}

void CZEV_ScreenCapture::StopFrame()
{
    ReplaceFrame(nullptr);
}

bool CZEV_ScreenCapture::Stop()
{
    if (!IsRunning() && !m_frame)
        return true;
    bool result = CZEV_MediaThread::Stop();
    if (m_frame) {
        Log("CZEV_ScreenCapture - stopping ScreenFrame Thread\n");
        std::unique_ptr<CZEV_ScreenFrame> frame;
        {
            CZEV_AutoLock geometry(m_geometryLock);
            frame = std::move(m_frame);
        }
        result = frame->Stop();
        Log("CZEV_ScreenCapture - ScreenFrame Thread stopped\n");
    }
    m_needsSetup = true;
    {
        CZEV_AutoLock geometry(m_geometryLock);
        m_geometry.clear();
    }
    m_bufferScale = 1.0f;
    m_targetWindow = 0;
    m_display.reset();
    Log("CZEV_ScreenCapture - stopping CZEV_ScreenCapture Thread\n");
    return result;
}

uint32_t CZEV_ScreenCapture::RefreshMonitorList()
{
    std::unique_ptr<IZEV_Display> display = m_displays();
    const std::vector<ZEV_DisplayMonitor> monitors =
        display ? display->Monitors() : std::vector<ZEV_DisplayMonitor>{};
    CZEV_AutoLock geometry(m_geometryLock);
    m_monitorTable.clear();
    m_monitorHandles.clear();
    for (size_t i = 0; i < monitors.size(); ++i) {
        m_monitorHandles.push_back(monitors[i].handle);
        m_monitorTable[monitors[i].handle] = "Display " + std::to_string(i + 1);
    }
    return static_cast<uint32_t>(monitors.size());
}

uint32_t CZEV_ScreenCapture::RefreshWindowList()
{
    std::unique_ptr<IZEV_Display> display = m_displays();
    std::vector<ZEV_DisplayWindow> windows = display ? display->Windows() : std::vector<ZEV_DisplayWindow>{};
    CZEV_AutoLock lock(m_windowLock);
    m_windowList = std::move(windows);
    m_windowTable.clear();
    for (const ZEV_DisplayWindow& window : m_windowList)
        m_windowTable[window.window] = window.title;
    return static_cast<uint32_t>(m_windowTable.size());
}

ZEV_Rect CZEV_ScreenCapture::GetAreaRect()
{
    CZEV_AutoLock area(m_areaLock);
    return m_area;
}

float CZEV_ScreenCapture::GetSharedScale()
{
    CZEV_AutoLock geometry(m_geometryLock);
    ZEV_Rect inner;
    if (!m_frame || m_frame->GetBorderWindow() == 0 || !m_frame->GetInnerRect(inner))
        return 1.0f;
    return ScaleAt(inner);
}

std::vector<MonitorGeometry> CZEV_ScreenCapture::GetGeometry()
{
    CZEV_AutoLock geometry(m_geometryLock);
    return m_geometry;
}

std::map<uint64_t, std::string> CZEV_ScreenCapture::GetMonitorTable()
{
    CZEV_AutoLock geometry(m_geometryLock);
    return m_monitorTable;
}

std::map<uint64_t, std::string> CZEV_ScreenCapture::GetWindowTable()
{
    CZEV_AutoLock lock(m_windowLock);
    return m_windowTable;
}

std::vector<ZEV_DisplayWindow> CZEV_ScreenCapture::GetWindowList()
{
    CZEV_AutoLock lock(m_windowLock);
    return m_windowList;
}

unsigned long CZEV_ScreenCapture::GetBorderWindow()
{
    CZEV_AutoLock geometry(m_geometryLock);
    return m_frame ? m_frame->GetBorderWindow() : 0;
}

void CZEV_ScreenCapture::BuildGeometry(const std::vector<ZEV_DisplayMonitor>& monitors)
{
    const double dpi = m_display->Dpi();
    CZEV_AutoLock geometry(m_geometryLock);
    m_geometry.clear();
    m_monitorHandles.clear();
    for (const ZEV_DisplayMonitor& monitor : monitors) {
        MonitorGeometry record{monitor.handle, monitor.rect, static_cast<float>(dpi / 96.0), monitor.primary};
        const auto width = static_cast<float>(monitor.rect.Width());
        if (record.scale < 1.0f)
            record.scale = 1.0f; // below 96 DPI nothing is enlarged
        if (width / record.scale > kWidestCapture)
            record.scale = width / kWidestCapture;
        m_geometry.push_back(record);
        m_monitorHandles.push_back(monitor.handle);
    }
}

float CZEV_ScreenCapture::FirstPrimaryScale() const
{
    for (const MonitorGeometry& record : m_geometry)
        if (record.primary)
            return record.scale;
    return 1.0f;
}

float CZEV_ScreenCapture::ScaleAt(const ZEV_Rect& rect) const
{
    const MonitorGeometry* best = nullptr;
    int64_t bestArea = 0;
    for (const MonitorGeometry& record : m_geometry) {
        const int64_t shared = Area(Intersect(record.rect, rect));
        if (shared > bestArea) {
            best = &record;
            bestArea = shared;
        }
    }
    return best ? best->scale : FirstPrimaryScale();
}

bool CZEV_ScreenCapture::MonitorsChanged(const std::vector<ZEV_DisplayMonitor>& monitors)
{
    CZEV_AutoLock geometry(m_geometryLock);
    if (monitors.size() != m_geometry.size())
        return true;
    if (m_sourceType.load() == ScreenSourceType::Monitor && m_monitorHandle != 0)
        return std::none_of(monitors.begin(), monitors.end(),
                            [this](const ZEV_DisplayMonitor& m) { return m.handle == m_monitorHandle; });
    return false;
}

int CZEV_ScreenCapture::SetUp(const std::vector<ZEV_DisplayMonitor>& monitors)
{
    BuildGeometry(monitors);
    const ScreenSourceType type = m_sourceType.load();
    if (type == ScreenSourceType::None)
        return ZEV_E_FAIL;
    StopFrame();
    switch (type) {
    case ScreenSourceType::Window:
        // The first step makes the border around it.
        m_display->Restore(m_targetWindow);
        return 0;
    case ScreenSourceType::Area: {
        // The border's strips are as thick as the capture's scale asks: that of the monitor
        // holding the area, whether or not a monitor is flagged primary.
        const ZEV_Rect area = GetAreaRect();
        float scale = 1.0f;
        {
            CZEV_AutoLock geometry(m_geometryLock);
            scale = ScaleAt(area);
        }
        ReplaceFrame(
            std::make_unique<CZEV_ScreenFrame>(area, scale, m_endpoint ? &m_endpoint->Messages() : nullptr));
        return 0;
    }
    case ScreenSourceType::Monitor: {
        ZEV_Rect rect;
        float scale = 1.0f;
        {
            CZEV_AutoLock geometry(m_geometryLock);
            if (m_geometry.empty())
                return ZEV_E_FAIL;
            rect = m_geometry.front().rect;
            scale = m_geometry.front().scale;
            for (const MonitorGeometry& record : m_geometry) {
                if (m_monitorHandle != 0 && record.handle == m_monitorHandle) {
                    rect = record.rect;
                    scale = record.scale;
                    break;
                }
            }
        }
        auto frame = std::make_unique<CZEV_ScreenFrame>(rect, scale, m_endpoint ? &m_endpoint->Messages() : nullptr);
        frame->SetMovable(false);
        ReplaceFrame(std::move(frame));
        return 0;
    }
    default:
        return ZEV_E_FAIL;
    }
}

int CZEV_ScreenCapture::Step()
{
    // Start made it; a caller stepping without the thread gets one of its own here.
    if (!m_display)
        m_display = m_displays();
    if (!m_display)
        return 0;
    const std::vector<ZEV_DisplayMonitor> monitors = m_display->Monitors();
    if (m_needsSetup || MonitorsChanged(monitors)) {
        {
            CZEV_AutoLock area(m_areaLock);
            m_area = kDefaultArea;
        }
        if (SetUp(monitors) != 0) {
            m_needsSetup = true;
            return 1;
        }
        if (m_frame)
            m_frame->Start();
        {
            CZEV_AutoLock geometry(m_geometryLock);
            if (!m_geometry.empty())
                m_monitorHandle = m_geometry.front().handle;
        }
        m_needsSetup = false;
        return 1;
    }

    ZEV_Rect rect;
    bool capture = false;
    switch (m_sourceType.load()) {
    case ScreenSourceType::Window:
        if (m_display->ShownFrame(m_targetWindow, rect)) {
            if (m_frame) {
                m_frame->FollowRect(rect);
            } else {
                // Made around the window from the first step on: the frame lays its strips
                // inside the rectangle it is given, so it is given the window grown by a strip.
                float scale = 1.0f;
                {
                    CZEV_AutoLock geometry(m_geometryLock);
                    scale = ScaleAt(rect);
                }
                const int t = ZEV_BorderThickness(scale);
                const ZEV_Rect around{rect.left - t, rect.top - t, rect.right + t, rect.bottom + t};
                auto frame = std::make_unique<CZEV_ScreenFrame>(
                    around, scale, m_endpoint ? &m_endpoint->Messages() : nullptr);
                frame->SetMovable(false);
                frame->Start();
                ReplaceFrame(std::move(frame));
            }
            capture = true;
        } else {
            StopFrame();
        }
        break;
    case ScreenSourceType::Area:
        capture = m_frame && !m_frame->IsMoving() && !m_frame->IsResizing() && m_frame->GetInnerRect(rect);
        break;
    case ScreenSourceType::Monitor:
        capture = m_frame && m_frame->GetInnerRect(rect);
        break;
    default:
        break;
    }

    // The area is what the image shows, set before the image goes out: a viewer's input on that
    // image is placed on it. Between images it follows the frame (a dragged area).
    {
        ZEV_Rect inner;
        CZEV_AutoLock area(m_areaLock);
        if (capture)
            m_area = rect;
        else if (m_frame && m_frame->GetInnerRect(inner))
            m_area = inner;
    }

    if (capture) {
        float scale = 1.0f;
        if (m_frame && m_frame->GetBorderWindow() != 0) {
            CZEV_AutoLock geometry(m_geometryLock);
            scale = ScaleAt(rect);
        }
        // What lies beyond the screen cannot be grabbed: the image holds the part on it.
        const ZEV_Rect clipped = Intersect(rect, m_display->ScreenRect());
        uint32_t width = 0;
        uint32_t height = 0;
        if (clipped.Width() > 0 && clipped.Height() > 0 && Capture(clipped, scale, width, height) == 0) {
            ZEV_Point pointer;
            bool shown = false;
            int x = kCursorOutside;
            int y = kCursorOutside;
            if (m_display->Pointer(pointer, shown) && shown && pointer.x >= clipped.left &&
                pointer.x <= clipped.right && pointer.y >= clipped.top && pointer.y <= clipped.bottom) {
                x = pointer.x - clipped.left;
                y = pointer.y - clipped.top;
            }
            const auto cursorX = static_cast<uint16_t>(static_cast<int>(static_cast<float>(x) / scale));
            const auto cursorY = static_cast<uint16_t>(static_cast<int>(static_cast<float>(y) / scale));
            if (m_endpoint) {
                m_endpoint->SetScreenCursorPosition(cursorX, cursorY);
                m_endpoint->SetScreenColorDepth(m_bytesPerPixel.load());
                m_endpoint->PutScreenSample(m_buffer, m_bufferSize, width, height);
            }
            if (m_observer) {
                const ZEV_ScreenImage image{m_buffer, m_bufferSize, width, height, cursorX, cursorY};
                m_observer(&image);
            }
        } else if (m_observer) {
            m_observer(nullptr);
        }
    } else if (m_observer) {
        m_observer(nullptr);
    }

    return 0;
}

int CZEV_ScreenCapture::Capture(const ZEV_Rect& rect, float scale, uint32_t& width, uint32_t& height)
{
    const int w = rect.Width();
    const int h = rect.Height();
    const auto sw = static_cast<int>(static_cast<float>(w) / scale);
    const auto sh = static_cast<int>(static_cast<float>(h) / scale);
    if (m_sourceType.load() == ScreenSourceType::None)
        return 1;
    if (sw <= 0 || sh <= 0)
        return ZEV_E_FAIL;
    const auto size = static_cast<uint32_t>(sw) * static_cast<uint32_t>(sh) * 4;
    if (!m_buffer || m_bufferSize != size || m_bufferScale != scale || m_bufferWidth != static_cast<uint32_t>(sw) ||
        m_bufferHeight != static_cast<uint32_t>(sh)) {
        FreeBuffer();
        m_buffer = static_cast<uint8_t*>(std::aligned_alloc(64, (size + 63) / 64 * 64));
        if (!m_buffer)
            return ZEV_E_FAIL;
        m_bufferSize = size;
        m_bufferScale = scale;
        m_bufferWidth = static_cast<uint32_t>(sw);
        m_bufferHeight = static_cast<uint32_t>(sh);
    }
    int stride = 0;
    const uint8_t* source = m_display->Grab(rect, stride);
    if (!source)
        return ZEV_E_FAIL;

    CZEV_AutoLock lock(m_captureLock);
    const size_t row = static_cast<size_t>(sw) * 4;
    if (scale == 1.0f) {
        // Rows reversed: the buffer runs bottom-up.
        for (int y = 0; y < sh; ++y)
            std::memcpy(m_buffer + static_cast<size_t>(sh - 1 - y) * row, source + static_cast<size_t>(y) * stride,
                        row);
    } else {
        m_scaler = sws_getCachedContext(m_scaler, w, h, AV_PIX_FMT_BGRA, sw, sh, AV_PIX_FMT_BGRA, SWS_AREA, nullptr,
                                        nullptr, nullptr);
        if (!m_scaler)
            return ZEV_E_FAIL;
        // Flipped in the same pass: the destination starts at its last row and steps backwards.
        const uint8_t* const sourcePlanes[4] = {source, nullptr, nullptr, nullptr};
        const int sourceStrides[4] = {stride, 0, 0, 0};
        uint8_t* const destinationPlanes[4] = {m_buffer + static_cast<size_t>(sh - 1) * row, nullptr, nullptr,
                                               nullptr};
        const int destinationStrides[4] = {-static_cast<int>(row), 0, 0, 0};
        if (sws_scale(m_scaler, sourcePlanes, sourceStrides, 0, h, destinationPlanes, destinationStrides) != sh)
            return ZEV_E_FAIL;
    }
    if (m_sourceType.load() == ScreenSourceType::Window) {
        ZEV_Rect target;
        if (m_display->ShownFrame(m_targetWindow, target)) {
            for (const ZEV_Rect& window : m_display->CoveringWindows(m_targetWindow)) {
                // Touching edges count as overlap.
                if (window.Width() <= 0 || window.Height() <= 0 || window.right < rect.left ||
                    window.left > rect.left + w || window.bottom < rect.top || window.top > rect.top + h)
                    continue;
                // In image pixels, held inside the image: in a scaled capture the screen
                // rectangle's own width and height lie past the buffer's rows.
                const int left = std::max(0, static_cast<int>(static_cast<float>(window.left - rect.left) / scale));
                const int top = std::max(0, static_cast<int>(static_cast<float>(window.top - rect.top) / scale));
                const int right = std::min(sw, static_cast<int>(static_cast<float>(window.right - rect.left) / scale));
                const int bottom = std::min(sh, static_cast<int>(static_cast<float>(window.bottom - rect.top) / scale));
                for (int y = top; y < bottom; ++y)
                    std::memset(m_buffer + static_cast<size_t>(sh - 1 - y) * row + static_cast<size_t>(left) * 4, 0,
                                static_cast<size_t>(std::max(0, right - left)) * 4);
            }
        }
    }
    width = static_cast<uint32_t>(sw);
    height = static_cast<uint32_t>(sh);
    return 0;
}
