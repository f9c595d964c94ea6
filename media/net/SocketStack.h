#pragma once
// The virtual sockets of the media tunnel, as the RTP layer uses them: a factory hands out a
// socket stack per port, the stack sends and receives whole packets and sets its receive event
// while packets wait.

#include "core/Sync.h"

#include <cstdint>
#include <memory>
#include <string>

struct ZEV_TunnelAddress
{
    std::string address;
    uint32_t port = 0; // low 16 bits used
};

class IZEV_SocketStack
{
public:
    virtual ~IZEV_SocketStack() = default;
    virtual int Receive(uint8_t* buffer, uint32_t length) = 0;
    virtual int ReceiveFrom(uint8_t* buffer, uint32_t length, ZEV_TunnelAddress& from) = 0;
    virtual int Send(const uint8_t* buffer, uint32_t length) = 0;
    virtual int SendTo(const uint8_t* buffer, uint32_t length, const ZEV_TunnelAddress& to) = 0;
    virtual std::shared_ptr<CZEV_Event> GetReceiveEvent() = 0;
    virtual bool IsLoopback() = 0;
    virtual void SetLoopback(bool on) = 0;
    virtual bool IsSendBufferFull() = 0;
    virtual bool IsReceiveBufferFull() = 0;
};

class IZEV_SocketStackFactory
{
public:
    virtual ~IZEV_SocketStackFactory() = default;
    virtual void CreateSocketStack(std::shared_ptr<IZEV_SocketStack>& stack,
                                   const ZEV_TunnelAddress& address) = 0;
    virtual bool ReleaseSocketStack(const std::shared_ptr<IZEV_SocketStack>& stack) = 0;
};
