#pragma once
// The host's callback records: one static record per component kind, its slots filled by the
// registration exports and read by the component each time it calls.
//
// Threading: the host's thread writes a slot at any time; a component's thread reads it on every
// use. Each slot is one atomic pointer, so a call sees either the old or the new callback.
#include "talvoro.h"

#include <atomic>
#include <cstdint>

struct IZEV_VideoRender2
{
    virtual ~IZEV_VideoRender2() = default;
    std::atomic<ZEV_VideoOnRenderFunc> OnRender{nullptr};
    std::atomic<ZEV_VideoOnRender2Func> OnRender2{nullptr};
};

struct IZEV_ScreenReceiver
{
    virtual ~IZEV_ScreenReceiver() = default;
    std::atomic<ZEV_ScreenReceiverOnResizeFunc> OnResize{nullptr};
    std::atomic<ZEV_ScreenReceiverOnRenderFunc> OnRender{nullptr};
    std::atomic<ZEV_ScreenReceiverOnRender2Func> OnRender2{nullptr};
};

struct IMovieReaderEvents2
{
    virtual ~IMovieReaderEvents2() = default;
    std::atomic<ZEV_MovieSenderOnEndFunc> OnEnd{nullptr};
};

struct IZEV_SessionReaderEvents2
{
    virtual ~IZEV_SessionReaderEvents2() = default;
    std::atomic<void (*)()> Reserved{nullptr}; // no export fills it
    std::atomic<ZEV_SessionReaderOnEndFunc> OnEnd{nullptr};
    std::atomic<ZEV_SessionReaderOnExternalDataFunc> OnExternalData{nullptr};
};

struct IDataCastEvents2
{
    virtual ~IDataCastEvents2() = default;
    std::atomic<ZEV_DataCastOnProgressFunc> OnProgress{nullptr};
    std::atomic<ZEV_DataCastOnEndFunc> OnEnd{nullptr};
    std::atomic<ZEV_DataCastOnClientEndFunc> OnClientEnd{nullptr};
    std::atomic<ZEV_DataCastOnStartFunc> OnStart{nullptr};
};

struct IZEV_TunnelEvents2
{
    virtual ~IZEV_TunnelEvents2() = default;
    std::atomic<ZEV_TunnelOnConnectFunc> OnConnect{nullptr};
    std::atomic<ZEV_TunnelOnDisconnectFunc> OnDisconnect{nullptr};
    // The library's own entries: an error reported by the tunnel, and its acknowledgement query.
    std::atomic<void (*)(const char* text, int32_t code)> OnError{nullptr};
    std::atomic<bool (*)()> OnAcknowledge{nullptr};
    std::atomic<ZEV_TunnelOnReceivePacketFunc> OnReceivePacket{nullptr};
};
