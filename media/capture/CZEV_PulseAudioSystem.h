#pragma once
// The sound system on a PulseAudio server (PipeWire serves the same protocol): endpoints are the
// server's sinks (render) and sources (capture), an endpoint id is the sink's or source's name,
// and a client is one stream on it that does not move to another device, with a 10 ms latency
// and its callbacks setting the client's wake event.
//
// Threading: one threaded main loop per system runs the server's callbacks; every call here takes
// the main loop's lock for its own duration and waits for the server's answer, never longer than
// a few seconds. Clients keep the main loop alive while they exist.

#include "capture/AudioSystem.h"

#include <memory>
#include <mutex>
#include <string>

class CZEV_PulseCore;

class CZEV_PulseAudioSystem : public IZEV_AudioSystem
{
public:
    // `server` as libpulse takes it ("unix:/path"); empty for the default one (PULSE_SERVER and
    // the client configuration). A server that does not answer is never started on demand.
    explicit CZEV_PulseAudioSystem(std::string server = {});
    ~CZEV_PulseAudioSystem() override;

    HRESULT Connect() override;
    HRESULT GetDevice(ZEV_AudioFlow flow, const std::wstring& id) override;
    HRESULT Activate(ZEV_AudioFlow flow, const std::wstring& id, std::shared_ptr<IZEV_AudioClient>& client) override;
    HRESULT EnumerateEndpoints(ZEV_AudioFlow flow, std::vector<std::wstring>& ids) override;
    HRESULT GetDefaultEndpoint(ZEV_AudioFlow flow, int role, std::wstring& id) override;
    HRESULT GetFriendlyName(const std::wstring& id, std::wstring& name) override;
    HRESULT GetEndpointVolume(ZEV_AudioFlow flow, const std::wstring& id, float& volume) override;
    HRESULT SetEndpointVolume(ZEV_AudioFlow flow, const std::wstring& id, float volume) override;
    // New sinks and sources are endpoints become active; a changed server default is a default
    // change for the communications role.
    HRESULT RegisterEndpointNotificationCallback(IZEV_MMNotificationClient* client) override;
    HRESULT UnregisterEndpointNotificationCallback(IZEV_MMNotificationClient* client) override;

private:
    std::shared_ptr<CZEV_PulseCore> Core();

    std::string m_server;
    std::mutex m_lock;
    std::shared_ptr<CZEV_PulseCore> m_core;
    IZEV_MMNotificationClient* m_notify = nullptr;
};
