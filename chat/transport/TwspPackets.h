#pragma once
// The records that cross from the framed channel to its owner and on to the KELD engine.
#include <cstdint>
#include <string>

// Host and port of the KELD server, handed with every send.
struct TwspServerAddress
{
    std::string host; // host name or numeric address
    std::int32_t port = 0;
};

// A packet to send; copied into the channel's queue.
struct TwspTXPacket
{
    std::int32_t timeout = 0; // ms allowed for its acknowledgement
    std::string payload;
    std::int32_t type = 0;  // TwspFrameType
    std::int32_t flags = 0; // bits 0-26 of the frame's flags word
    // The owner's name for the packet, never on the wire: an acknowledged packet whose id is not
    // 0 is reported with it (TwspChan::FOnDelivered).
    std::uint64_t id = 0;
};

// A received message handed to the owner.
struct TwspRXPacket
{
    std::string payload; // inflated when it was compressed
    std::int32_t type = 0;
    std::int32_t flags = 0; // received flags with bits 27-31 cleared
    std::string peerAddress;
    std::int32_t peerPort = 0;
    std::int32_t channelId = 0;
    bool tls = false;
};

// Goes with every TwspCommHand event: built from the received acknowledgement frame for
// wspCommHandACK, from nothing for every other event.
struct TwspHNDPacket
{
    std::int32_t flagsLow = 0;    // byte 4 of the frame, signed
    std::int32_t checksumLow = 0; // byte 0 of the frame, signed
    std::uint32_t tick = 0;       // tick count when built
    std::string data;             // the frame from byte 8 on

    TwspHNDPacket() = default;
    TwspHNDPacket(const std::string& aFrame, std::uint32_t aTick)
    {
        if (aFrame.size() < 8)
            return;
        flagsLow = static_cast<std::int8_t>(aFrame[4]);
        checksumLow = static_cast<std::int8_t>(aFrame[0]);
        tick = aTick;
        data = aFrame.substr(8);
    }
};

// How a timed operation of the channel ended.
enum TwspCommHand : std::int32_t
{
    wspCommHandNIL = 0, // not initialised
    wspCommHandACK = 1, // delivery confirmed by an acknowledgement
    wspCommHandNAK = 2, // delivery not started, or another problem
    wspCommHandTIM = 3, // no acknowledgement before the timeout
    wspConnectTIM = 4,  // no connection before the timeout
    wspTLSError = 5,    // TLS error (wrong certificate, wrong date and time)
};

// The channel's state. The numbers are logged and tested by the owner; 2 and 7 are unused.
enum TwspClientStat : std::uint32_t
{
    CLOSED = 0,
    CONNECTING = 1,
    RECONNECTING = 3,
    READY = 4,
    WAIT_ACK = 5,
    DELAYED = 6,
    READ_ERROR = 8,
};
