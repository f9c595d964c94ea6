#pragma once
// The host's tunnel callback record: a table of function pointers, each called only when set.
// The error and acknowledge entries are the library's own (filled when the library connects its
// events); the others are the host's (SetTunnelOnConnect, SetTunnelOnDisconnect,
// SetTunnelOnReceivePacket).
//
// Threading: the entries are called on the tunnel's threads (connect, sender, receiver,
// listeners); the record outlives every tunnel it is given to.

#include <cstdint>

using ZEV_TunnelOnConnectFunc = void (*)(const char* host, int32_t port);
using ZEV_TunnelOnDisconnectFunc = void (*)(const char* host, int32_t errorCode);
using ZEV_TunnelOnErrorFunc = void (*)(const char* text, int32_t code);
using ZEV_TunnelOnAcknowledgeFunc = bool (*)();
// Stored only; nothing calls it.
using ZEV_TunnelOnReceivePacketFunc = void (*)(const uint8_t* data, int32_t length, int32_t port);

class IZEV_TunnelEvents2
{
public:
    virtual ~IZEV_TunnelEvents2() = default;

    ZEV_TunnelOnConnectFunc OnConnect = nullptr;
    ZEV_TunnelOnDisconnectFunc OnDisconnect = nullptr;
    ZEV_TunnelOnErrorFunc OnError = nullptr;
    ZEV_TunnelOnAcknowledgeFunc OnAcknowledge = nullptr;
    ZEV_TunnelOnReceivePacketFunc OnReceivePacket = nullptr;
};
