/*
 * Turns the host's choice of a source into a running capture, and a viewer's events into input.
 * The setters only record a name and a type; Start matches the name against the capture's tables,
 * writes the handle it finds into the capture's fields and starts its thread, and Stop ends that
 * thread and forgets the name. The tables are as fresh as the last refresh, since Start and the
 * name queries read them as they stand. Events take a separate path that never waits for the
 * controller lock.
 */
#include "capture/CZEV_ScreenCaptureThread.h"

#include "capture/AudioSystem.h"
#include "capture/CZEV_XTestInjector.h"
#include "core/Configuration.h"
#include "core/Message.h"
#include "pipeline/CZEV_TLEndPoint.h"

namespace {

// Names cross the interface as UTF-8; text that does not convert is kept as an empty name.
std::string Checked(const std::string& name)
{
    return ZEV_WideToUtf8(ZEV_Utf8ToWide(name));
}

} // namespace

CZEV_ScreenCaptureThread::CZEV_ScreenCaptureThread(std::shared_ptr<CZEV_TLEndPoint> endpoint,
                                                   ZEV_DisplayFactory displays,
                                                   std::unique_ptr<IZEV_InputInjector> injector)
    : m_endpoint(std::move(endpoint)),
      m_capture(std::make_unique<CZEV_ScreenCapture>(m_endpoint, std::move(displays))),
      m_injector(std::move(injector))
{
    if (!m_injector)
        m_injector = std::make_unique<CZEV_XTestInjector>();
    // Fills the monitor table now, so that Start can find a monitor by name before the host has
    // asked for a count; the window table gets no such first fill here.
    m_capture->RefreshMonitorList();
}

CZEV_ScreenCaptureThread::~CZEV_ScreenCaptureThread()
{
    // No injection may run into what follows.
    if (m_endpoint) {
        m_endpoint->StopRemoteControlReceiver();
        m_endpoint->SetRemoteControlSource(nullptr);
    }
    // Stop uses both the capture and the injector, so it has to come before either is reset.
    Stop();
    m_capture.reset();
    m_injector.reset();
    if (m_endpoint)
        m_endpoint->Messages().PostLogString("Stopping CZEV_ScreenCaptureThread");
    m_endpoint.reset();
}

// The argument is not used, the depth follows the configuration. With ss_codec at 3 or more it is
// 4 bytes whatever ss_color_mode says; with ss_codec 2 and ss_color_mode 0 it is 1. Without an
// endpoint it is 4.
void CZEV_ScreenCaptureThread::UpdateColorMode(uint32_t)
{
    CZEV_AutoLock lock(m_lock);
    bool fullColour = true;
    if (m_endpoint) {
        const CZEV_Configuration& configuration = m_endpoint->Configuration();
        fullColour =
            configuration.GetIntValue("ss_codec") >= 3 || configuration.GetIntValue("ss_color_mode") != 0;
    }
    m_capture->m_bytesPerPixel.store(fullColour ? 4 : 1);
}

void CZEV_ScreenCaptureThread::SetWindowName(const std::string& name)
{
    CZEV_AutoLock lock(m_lock);
    // Monitor and window names share this field: the last name set counts, and the source type
    // decides in which table Start looks it up.
    m_selectedName = Checked(name);
}

void CZEV_ScreenCaptureThread::SetMonitorName(const std::string& name)
{
    SetWindowName(name);
}

void CZEV_ScreenCaptureThread::SetSourceType(uint32_t type)
{
    // An out-of-range value leaves the earlier type in place.
    if (type > static_cast<uint32_t>(ScreenSourceType::None))
        return;
    CZEV_AutoLock lock(m_lock);
    m_sourceType = static_cast<ScreenSourceType>(type);
}

std::string CZEV_ScreenCaptureThread::GetSourceName()
{
    CZEV_AutoLock lock(m_lock);
    return m_selectedName;
}

uint32_t CZEV_ScreenCaptureThread::GetSourceKind()
{
    CZEV_AutoLock lock(m_lock);
    return static_cast<uint32_t>(m_sourceType);
}

bool CZEV_ScreenCaptureThread::Start()
{
    CZEV_AutoLock lock(m_lock);
    CZEV_ScreenCapture& capture = *m_capture;
    // With an empty name neither branch runs: nothing is looked up, and the handles in the capture
    // stay as they are.
    if (m_sourceType == ScreenSourceType::Monitor && !m_selectedName.empty()) {
        capture.m_targetWindow = 0;
        capture.m_selectedMonitorName.clear();
        capture.m_monitorHandle = 0;
        bool found = false;
        // The table runs by handle value: the first match is the lowest handle.
        for (const auto& [handle, name] : capture.GetMonitorTable())
            if (name == m_selectedName) {
                capture.m_monitorHandle = handle;
                capture.m_selectedMonitorName = name;
                found = true;
                break;
            }
        if (!found) {
            // The message replaces the name, so GetSourceName returns it from here on, and the
            // host has to set a name again before another Start.
            m_selectedName = "(Invalid monitor name)";
            return false;
        }
    } else if (m_sourceType == ScreenSourceType::Window && !m_selectedName.empty()) {
        capture.m_selectedWindowName.clear();
        capture.m_targetWindow = 0;
        bool found = false;
        // Windows may share a title; as with monitors, the lowest handle wins.
        for (const auto& [window, title] : capture.GetWindowTable())
            if (title == m_selectedName) {
                capture.m_targetWindow = window;
                capture.m_selectedWindowName = title;
                found = true;
                break;
            }
        if (!found) {
            m_selectedName = "(Invalid app name)";
            return false;
        }
    }
    // Full colour until the next colour-mode update.
    capture.m_bytesPerPixel.store(4);
    capture.m_sourceType.store(m_sourceType);
    {
        // Taken inside the controller lock. The injection path never asks for the controller lock,
        // so the two cannot wait for each other.
        std::lock_guard<std::mutex> input(m_inputLock);
        m_planner.Reset();
    }
    // The capture's images run bottom-up, the host's top-down: the screen sender is told which.
    if (m_endpoint)
        m_endpoint->SetScreenVerticalFlip(true);
    return capture.Start();
}

bool CZEV_ScreenCaptureThread::Stop()
{
    CZEV_AutoLock lock(m_lock);
    m_capture->Stop();
    if (m_endpoint)
        m_endpoint->SetScreenVerticalFlip(false);
    // Only the name is forgotten; the source type stays for the next Start.
    m_selectedName.clear();
    // The keys mapped for characters go back when the share ends (the injector keeps them mapped
    // between keystrokes).
    m_injector->Restore();
    return true;
}

bool CZEV_ScreenCaptureThread::IsCapturing()
{
    CZEV_AutoLock lock(m_lock);
    return m_capture->IsRunning();
}

uint32_t CZEV_ScreenCaptureThread::GetWindowCount()
{
    CZEV_AutoLock lock(m_lock);
    return m_capture->RefreshWindowList();
}

std::string CZEV_ScreenCaptureThread::GetWindowName(uint32_t index)
{
    CZEV_AutoLock lock(m_lock);
    const std::map<uint64_t, std::string> table = m_capture->GetWindowTable();
    // The index counts in handle order through the table of the last refresh, so it is only
    // meaningful after a count query; past the end it gives an empty name.
    if (index >= table.size())
        return {};
    return std::next(table.begin(), index)->second;
}

uint32_t CZEV_ScreenCaptureThread::GetMonitorCount()
{
    CZEV_AutoLock lock(m_lock);
    return m_capture->RefreshMonitorList();
}

std::string CZEV_ScreenCaptureThread::GetMonitorName(uint32_t index)
{
    CZEV_AutoLock lock(m_lock);
    const std::map<uint64_t, std::string> table = m_capture->GetMonitorTable();
    if (index >= table.size())
        return {};
    return std::next(table.begin(), index)->second;
}

void CZEV_ScreenCaptureThread::InjectRemoteControlEvent(const RemoteControlEvent* event)
{
    if (!event)
        return;
    const RemoteControlEvent copy = *event;
    // Kind 1 is planned as keyboard input and may give several records; every other kind is
    // planned as a single mouse record.
    if (copy.kind == 1) {
        // A refused record is not reported: the next one is sent all the same.
        for (const ZEV_InputRecord& record : CZEV_RemoteInputPlanner::PlanKeyboard(copy))
            m_injector->Inject(record);
    } else {
        // Read before the input lock is taken, so that this method never asks for the capture's
        // locks while holding it.
        const ZEV_SharedPlacement placement{m_capture->GetAreaRect(), m_capture->GetSharedScale()};
        ZEV_InputRecord record;
        {
            std::lock_guard<std::mutex> input(m_inputLock);
            record = m_planner.PlanMouse(copy, placement, [this](uint32_t& width, uint32_t& height) {
                return m_injector->PrimarySize(width, height);
            });
        }
        // Sent after the input lock is released, so a slow injection does not hold up Start.
        m_injector->Inject(record);
    }
    // Loaded once, so the pointer tested is the one called even if it is cleared meanwhile. The
    // bytes live only for the duration of the call.
    if (const ZEV_RemoteControlEventFunc callback = remoteControlCallback.load()) {
        const auto bytes = copy.ToBytes();
        callback(bytes.data(), static_cast<int32_t>(bytes.size()));
    }
}
