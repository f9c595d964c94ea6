#pragma once
// The network ends of a meeting's media streams: receivers that hand whole frames to the meeting
// connection's hooks, and the audio and video senders. The payload-type table is the contract
// between senders and receivers.
//
// Threading: each receiver's steps run on its own media thread. A light receiver's channel lock is
// held while that channel receives; readers of its frame take it too. PutFrame runs on the
// encoding thread and meets the sender thread through the queue and its two events.

#include "core/MediaThread.h"
#include "core/Packet.h"
#include "net/Network.h"
#include "net/NetworkSenderThread.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

// RTP payload type of an audio codec index (112 for every index without one of its own).
uint8_t ZEV_AudioPayloadType(int codecIndex);
// RTP payload type of a video codec index; 0 when the codec has none.
uint8_t ZEV_VideoPayloadType(int codecIndex);

inline constexpr int kZEV_TooManyLightChannels = 243;

class CZEV_AudioReceiver : public CZEV_MediaThread
{
public:
    static constexpr int kChannels = 4;

    CZEV_AudioReceiver();
    ~CZEV_AudioReceiver() override;

    int Step() override;
    bool Start() override;
    bool Stop() override;
    // The meeting connection's hook for each complete frame of the current channel.
    virtual int OnAudioPacket(CZEV_Packet& frame) = 0;

    void SetSocketStackFactory(int channel, std::shared_ptr<IZEV_SocketStackFactory> factory);
    CZEV_NetworkReceiver& Channel(int index) { return m_channels[static_cast<size_t>(index)]; }
    CZEV_Packet& Frame(int index) { return m_frames[static_cast<size_t>(index)]; }

    std::string localAddress = "0.0.0.0";
    uint32_t basePort = 0;
    uint32_t frameBytes = 0;
    std::atomic<uint32_t> currentChannel{0};
    uint64_t timeoutMs = 500;
    int codecIndex = 0;

private:
    void WakeTunnelReceives(bool wake);

    std::array<CZEV_Packet, kChannels> m_frames;
    std::array<CZEV_NetworkReceiver, kChannels> m_channels;
};

class CZEV_VideoReceiver : public CZEV_MediaThread, public CZEV_NetworkReceiver
{
public:
    CZEV_VideoReceiver();
    ~CZEV_VideoReceiver() override;

    int Open();
    int Step() override;
    bool Start() override;
    bool Stop() override;
    virtual int OnVideoFrame(CZEV_Packet& frame) = 0;

    CZEV_Packet& Frame() { return m_frame; }

    int codecIndex = 13;
    std::string localAddress;
    uint32_t port = 0;
    uint32_t frameBufferSize = 0;
    uint64_t timeoutMs = 500;

private:
    CZEV_Packet m_frame;
};

class CZEV_VideoReceiverLight : public CZEV_MediaThread
{
public:
    static constexpr int kChannels = 20;

    CZEV_VideoReceiverLight();
    ~CZEV_VideoReceiverLight() override;

    // 0; 243 for more than 20 channels; a channel's negative code (channels opened before stay).
    int Open(int codec, int count, const uint32_t* ports);
    int Step() override;
    bool Start() override;
    bool Stop() override;

    CZEV_CriticalSection& ChannelLock(int index) { return m_locks[static_cast<size_t>(index)]; }
    CZEV_Packet& Frame(int index) { return m_frames[static_cast<size_t>(index)]; }
    CZEV_NetworkReceiver& Channel(int index) { return m_channels[static_cast<size_t>(index)]; }
    // Set when a frame arrived; read and cleared under the channel's lock.
    bool& FrameReady(int index) { return m_ready[static_cast<size_t>(index)]; }
    int GetChannelCount() const { return m_channelCount; }

    int codecIndex = 13;
    std::string localAddress = "0.0.0.0";
    uint32_t frameBufferSize = 0;
    std::shared_ptr<IZEV_SocketStackFactory> factory;
    bool loopback = true;
    uint64_t timeoutMs = 50;

private:
    void WakeTunnelReceives(bool wake);

    int m_channelCount = kChannels;
    std::array<CZEV_CriticalSection, kChannels> m_locks;
    std::array<CZEV_Packet, kChannels> m_frames;
    std::array<CZEV_NetworkReceiver, kChannels> m_channels;
    std::array<bool, kChannels> m_ready{};
    std::atomic<bool> m_stopping{false};
};

class CZEV_AudioSender : public CZEV_NetworkSender
{
public:
    uint32_t localPort = 0;
    std::string localAddress;
    bool sendEnabled = true;
};

class IZEV_VideoSender
{
public:
    virtual ~IZEV_VideoSender() = default;
    virtual int Open() = 0;

    uint8_t payloadType = 113;
    uint32_t localPort = 0;
    std::string localAddress;
};

// Sends synchronously: the owner calls Send with the sender's payload type.
class CZEV_VideoSender : public IZEV_VideoSender, public CZEV_NetworkSender
{
public:
    int Open() override;
};

class CZEV_VideoSenderThread : public IZEV_VideoSender, public CZEV_NetworkSenderThread
{
public:
    int Open() override;
    // Waits while the queue is full; the length when queued, 0 when the sender is being stopped.
    int PutFrame(const uint8_t* data, uint32_t length, uint32_t timestamp);
};
