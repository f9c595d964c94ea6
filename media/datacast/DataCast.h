#pragma once
// Datacast: one file from one meeting participant to the others over UDP (or the tunnel's socket
// stacks), in numbered datagrams of at most 950 file bytes, the whole file three times. Receivers
// answer with small datagrams: a range to send again, or the end of the transfer on their side.
// All integers little-endian.
//
//   data datagram: DataCastPacketHeader (32 bytes) + payload (file bytes, or the file name in the
//                  last packet)
//   answer:        DataCastAnswer (32 bytes), kind 1 missing range or kind 2 client end
#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr uint32_t kZEV_DataCastChunkSize = 950;
inline constexpr size_t kZEV_DataCastHeaderSize = 32;
inline constexpr size_t kZEV_DataCastAnswerSize = 32;
// The packet arithmetic is 32-bit: 2^31 - 950.
inline constexpr uint32_t kZEV_DataCastLargestFile = 2147482698u;

struct DataCastPacketHeader
{
    uint32_t packetIndex = 0;
    uint32_t packetCount = 0; // the name packet included
    uint32_t chunkSize = 0;   // always 950
    uint32_t reserved1 = 0;
    int64_t transferId = 0;
    uint8_t senderAddress[4] = {0, 0, 0, 0}; // IPv4, first octet first
    uint32_t reserved2 = 0;

    void Encode(uint8_t out[kZEV_DataCastHeaderSize]) const;
    static DataCastPacketHeader Decode(const uint8_t in[kZEV_DataCastHeaderSize]);
};

enum ZEV_DataCastAnswerKind : uint8_t
{
    ZEV_DATACAST_MISSING_RANGE = 1,
    ZEV_DATACAST_CLIENT_END = 2
};

// Both kinds in one record: a missing range uses firstMissing and lastMissing (offsets 24 and 28),
// a client end clientId (offset 16); the other kind's bytes are 0 on the wire.
struct DataCastAnswer
{
    uint64_t answerKind = 0;
    int64_t transferId = 0;
    int64_t clientId = 0;
    uint32_t firstMissing = 0;
    uint32_t lastMissing = 0;

    // The kind a sender acts on: the first byte alone.
    static uint8_t KindOf(const uint8_t* answer) { return answer[0]; }
    void Encode(uint8_t out[kZEV_DataCastAnswerSize]) const;
    static DataCastAnswer Decode(const uint8_t in[kZEV_DataCastAnswerSize]);
};

// (size + 949) / 950 + 1 in signed 32-bit arithmetic: the data packets and the name packet.
int32_t ZEV_DataCastPacketCount(uint32_t fileSize);
// The file bytes packet `index` carries: 950, the remainder in the last data packet (950 when the
// size is a multiple), 0 for the name packet.
uint32_t ZEV_DataCastChunkLength(int32_t index, int32_t packetCount, uint32_t fileSize);
// The user id in the high 32 bits, the clock's low 32 bits of milliseconds below.
int64_t ZEV_DataCastTransferId(int32_t userId, int64_t nowMs);
// The text after the last '/' or '\' of the path; "NoFileName" for a path with neither.
std::string ZEV_DataCastFileName(const std::string& path);
