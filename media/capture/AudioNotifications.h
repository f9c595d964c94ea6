#pragma once
// The audio device's followers of the machine's endpoints. CMMNotificationClient remembers the
// endpoints that have just become active, and when one of them becomes the default endpoint for
// communications it moves the running stream of that direction onto it. CWinAudioSessionEvents
// restarts its direction's stream on the default endpoint 1000 ms after its session was
// disconnected, whatever the reason.
//
// Threading: the events arrive on the sound system's threads, possibly several at once; they
// never block on the device: each restart runs on a thread the device starts, keeps and joins.
// The device owns both objects and outlives their threads.

#include "capture/AudioSystem.h"
#include "core/Sync.h"

#include <cstdint>
#include <list>
#include <string>

class CZEV_WinAudioDevice;

class CMMNotificationClient : public IZEV_MMNotificationClient
{
public:
    explicit CMMNotificationClient(CZEV_WinAudioDevice* device);
    ~CMMNotificationClient() override;

    HRESULT OnDeviceStateChanged(const std::wstring& id, uint32_t state) override;
    HRESULT OnDeviceAdded(const std::wstring& id) override;
    HRESULT OnDeviceRemoved(const std::wstring& id) override;
    HRESULT OnDefaultDeviceChanged(ZEV_AudioFlow flow, int role, const std::wstring* id) override;
    HRESULT OnPropertyValueChanged(const std::wstring& id) override;

    // The endpoints that became active and have not taken over a stream since.
    std::list<std::wstring> ActivatedEndpoints();

private:
    CZEV_WinAudioDevice* m_device;
    CZEV_CriticalSection m_lock;
    std::list<std::wstring> m_activated;
};

class CWinAudioSessionEvents : public IZEV_AudioSessionEvents
{
public:
    static constexpr uint64_t kRestartDelayMs = 1000;

    // `kind`: 1 for the capture stream, 0 for the render stream.
    CWinAudioSessionEvents(CZEV_WinAudioDevice* device, int32_t kind);

    HRESULT OnDisplayNameChanged() { return ZEV_S_OK; }
    HRESULT OnIconPathChanged() { return ZEV_S_OK; }
    HRESULT OnSimpleVolumeChanged() { return ZEV_S_OK; }
    HRESULT OnChannelVolumeChanged() { return ZEV_S_OK; }
    HRESULT OnGroupingParamChanged() { return ZEV_S_OK; }
    HRESULT OnStateChanged() { return ZEV_S_OK; }
    void OnSessionDisconnected(int reason) override;

    int32_t Kind() const { return m_kind; }

private:
    CZEV_WinAudioDevice* m_device;
    int32_t m_kind;
};
