#include "capture/AudioNotifications.h"

#include "capture/CZEV_WinAudioDevice.h"

#include <algorithm>

CMMNotificationClient::CMMNotificationClient(CZEV_WinAudioDevice* device) : m_device(device) {}

CMMNotificationClient::~CMMNotificationClient() = default;

HRESULT CMMNotificationClient::OnDeviceStateChanged(const std::wstring& id, uint32_t state)
{
    if (state == ZEV_DEVICE_STATE_ACTIVE) {
        CZEV_AutoLock guard(m_lock);
        m_activated.push_back(id);
    }
    return ZEV_S_OK;
}

HRESULT CMMNotificationClient::OnDeviceAdded(const std::wstring&)
{
    return ZEV_S_OK;
}

HRESULT CMMNotificationClient::OnDeviceRemoved(const std::wstring&)
{
    return ZEV_S_OK;
}

HRESULT CMMNotificationClient::OnDefaultDeviceChanged(ZEV_AudioFlow flow, int role, const std::wstring* id)
{
    if (role != ZEV_eCommunications || !id)
        return ZEV_S_OK;
    CZEV_AutoLock guard(m_lock);
    const auto found = std::find(m_activated.begin(), m_activated.end(), *id);
    if (found == m_activated.end())
        return ZEV_S_OK;
    // Only an endpoint that has just become active takes over a running stream; a thread that
    // cannot be started leaves it listed.
    if (m_device->LaunchRestart(flow == ZEV_AudioFlow::Render ? ZEV_AudioFlow::Render : ZEV_AudioFlow::Capture, *id,
                                0))
        m_activated.erase(found);
    return ZEV_S_OK;
}

HRESULT CMMNotificationClient::OnPropertyValueChanged(const std::wstring&)
{
    return ZEV_S_OK;
}

std::list<std::wstring> CMMNotificationClient::ActivatedEndpoints()
{
    CZEV_AutoLock guard(m_lock);
    return m_activated;
}

CWinAudioSessionEvents::CWinAudioSessionEvents(CZEV_WinAudioDevice* device, int32_t kind)
    : m_device(device), m_kind(kind)
{
}

void CWinAudioSessionEvents::OnSessionDisconnected(int)
{
    // Whatever the reason: the stream goes on on the default endpoint a second later.
    m_device->LaunchRestart(m_kind == 1 ? ZEV_AudioFlow::Capture : ZEV_AudioFlow::Render, std::wstring(),
                            kRestartDelayMs);
}
