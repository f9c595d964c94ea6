/*
 * Holds the choice of a window or monitor to share and a capture flag that Start sets once the
 * choice passes its checks. The caller picks the kind and name first, since Start looks the name
 * up in the scripted device lists and Stop clears it again. Injected input takes a separate path:
 * it is stored as bytes, counted and passed to the host's callback whether or not capture is
 * running.
 */
#include "media/ScreenCaptureThread.h"

#include "core/Configuration.h"
#include "media/DeviceScript.h"
#include "pipeline/CZEV_TLEndPoint.h"

#include <algorithm>

CZEV_ScreenCaptureThread::CZEV_ScreenCaptureThread(std::shared_ptr<CZEV_TLEndPoint> endpoint)
    : m_endpoint(std::move(endpoint))
{
}

void CZEV_ScreenCaptureThread::UpdateColorMode()
{
    const CZEV_Configuration& config = m_endpoint->Configuration();
    // Codec 2 with colour mode 0 gives 1 byte per pixel; codec 3, or codec 2 with colour mode 1,
    // gives 4.
    const bool full = config.GetInt(zev::cfg::ss_codec) >= 3 || config.GetInt(zev::cfg::ss_color_mode) != 0;
    m_bytesPerPixel.store(full ? 4 : 1);
}

void CZEV_ScreenCaptureThread::SetWindowName(const std::string& name)
{
    CZEV_AutoLock lock(m_lock);
    m_sourceName = name;
}

void CZEV_ScreenCaptureThread::SetMonitorName(const std::string& name)
{
    // Windows and monitors share one name field, so the later call wins, and the source kind
    // decides which list Start searches.
    SetWindowName(name);
}

void CZEV_ScreenCaptureThread::SetSourceType(uint32_t type)
{
    if (type >= 4)
        return;
    CZEV_AutoLock lock(m_lock);
    m_sourceKind = type;
}

void CZEV_ScreenCaptureThread::InjectRemoteControlEvent(const RemoteControlEvent* event)
{
    // No desktop to drive here: the sharing side records the input and hands it to the host's
    // callback.
    if (!event)
        return;
    const auto record = event->ToBytes();
    {
        CZEV_AutoLock lock(m_lock);
        m_injectedEvents.emplace_back(record.begin(), record.end());
    }
    // Counted after the record is stored, so a reader that sees n finds at least n records. The
    // callback runs outside the lock and cannot hold up the other operations.
    m_injected.fetch_add(1);
    if (const ZEV_RemoteControlEventFunc callback = remoteControlCallback.load())
        callback(record.data(), static_cast<int32_t>(record.size()));
}

std::vector<std::vector<uint8_t>> CZEV_ScreenCaptureThread::InjectedEvents()
{
    CZEV_AutoLock lock(m_lock);
    return m_injectedEvents;
}

uint32_t CZEV_ScreenCaptureThread::GetSourceKind()
{
    CZEV_AutoLock lock(m_lock);
    return m_sourceKind;
}

std::string CZEV_ScreenCaptureThread::GetSourceName()
{
    CZEV_AutoLock lock(m_lock);
    return m_sourceName;
}

bool CZEV_ScreenCaptureThread::Start()
{
    CZEV_AutoLock lock(m_lock);
    const std::vector<std::string>& names =
        m_sourceKind == 2 ? zev::devices::Names("MONITORS") : zev::devices::Names("WINDOWS");
    // Kinds 0 and 3 skip the name check. A failed check replaces the name with an error text that
    // GetSourceName then returns, so the name must be set again before another try.
    if (m_sourceKind == 2 || m_sourceKind == 1) {
        if (std::find(names.begin(), names.end(), m_sourceName) == names.end()) {
            m_sourceName = m_sourceKind == 2 ? "(Invalid monitor name)" : "(Invalid app name)";
            return false;
        }
    }
    if (zev::devices::FailRequested("screen"))
        return false;
    m_capturing = true;
    return true;
}

bool CZEV_ScreenCaptureThread::Stop()
{
    CZEV_AutoLock lock(m_lock);
    m_capturing = false;
    m_sourceName.clear();
    return true;
}

bool CZEV_ScreenCaptureThread::IsCapturing()
{
    CZEV_AutoLock lock(m_lock);
    return m_capturing;
}

uint32_t CZEV_ScreenCaptureThread::GetWindowCount()
{
    CZEV_AutoLock lock(m_lock);
    // GetWindowName indexes this copy, so an index belongs to the list as last counted; before the
    // first count it returns an empty name.
    m_windows = zev::devices::Names("WINDOWS");
    return static_cast<uint32_t>(m_windows.size());
}

uint32_t CZEV_ScreenCaptureThread::GetMonitorCount()
{
    CZEV_AutoLock lock(m_lock);
    m_monitors = zev::devices::Names("MONITORS");
    return static_cast<uint32_t>(m_monitors.size());
}

std::string CZEV_ScreenCaptureThread::GetWindowName(uint32_t index)
{
    CZEV_AutoLock lock(m_lock);
    return index < m_windows.size() ? m_windows[index] : std::string();
}

std::string CZEV_ScreenCaptureThread::GetMonitorName(uint32_t index)
{
    CZEV_AutoLock lock(m_lock);
    return index < m_monitors.size() ? m_monitors[index] : std::string();
}
