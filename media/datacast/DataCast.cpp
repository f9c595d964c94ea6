/*
 * Converts datacast headers and answers to and from their 32-byte wire form, and does the
 * arithmetic that cuts a file into packets. Fields are written and read byte by byte, so the
 * layout depends on neither the machine's byte order nor struct padding.
 */
#include "datacast/DataCast.h"

#include <cstring>

namespace {

// Writes the low byte first, so 950 in four bytes becomes B6 03 00 00. Bits above the given width
// are dropped.
void Put(uint8_t* at, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t Get(const uint8_t* at, int bytes)
{
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | at[i];
    return value;
}

} // namespace

void DataCastPacketHeader::Encode(uint8_t out[kZEV_DataCastHeaderSize]) const
{
    Put(out, packetIndex, 4);
    Put(out + 4, packetCount, 4);
    Put(out + 8, chunkSize, 4);
    Put(out + 12, reserved1, 4);
    Put(out + 16, static_cast<uint64_t>(transferId), 8);
    std::memcpy(out + 24, senderAddress, 4);
    Put(out + 28, reserved2, 4);
}

// Checks nothing: the caller makes sure that 32 bytes are there and judges the values itself.
DataCastPacketHeader DataCastPacketHeader::Decode(const uint8_t in[kZEV_DataCastHeaderSize])
{
    DataCastPacketHeader header;
    header.packetIndex = static_cast<uint32_t>(Get(in, 4));
    header.packetCount = static_cast<uint32_t>(Get(in + 4, 4));
    header.chunkSize = static_cast<uint32_t>(Get(in + 8, 4));
    header.reserved1 = static_cast<uint32_t>(Get(in + 12, 4));
    header.transferId = static_cast<int64_t>(Get(in + 16, 8));
    std::memcpy(header.senderAddress, in + 24, 4);
    header.reserved2 = static_cast<uint32_t>(Get(in + 28, 4));
    return header;
}

void DataCastAnswer::Encode(uint8_t out[kZEV_DataCastAnswerSize]) const
{
    // Callers pass an uninitialized array, and the branches below leave some bytes unwritten.
    std::memset(out, 0, kZEV_DataCastAnswerSize);
    Put(out, answerKind, 8);
    Put(out + 8, static_cast<uint64_t>(transferId), 8);
    if (answerKind == ZEV_DATACAST_CLIENT_END) {
        Put(out + 16, static_cast<uint64_t>(clientId), 8);
    } else {
        Put(out + 24, firstMissing, 4);
        Put(out + 28, lastMissing, 4);
    }
}

DataCastAnswer DataCastAnswer::Decode(const uint8_t in[kZEV_DataCastAnswerSize])
{
    DataCastAnswer answer;
    answer.answerKind = Get(in, 8);
    answer.transferId = static_cast<int64_t>(Get(in + 8, 8));
    answer.clientId = static_cast<int64_t>(Get(in + 16, 8));
    answer.firstMissing = static_cast<uint32_t>(Get(in + 24, 4));
    answer.lastMissing = static_cast<uint32_t>(Get(in + 28, 4));
    return answer;
}

int32_t ZEV_DataCastPacketCount(uint32_t fileSize)
{
    // Signed 32-bit as the peers compute it; sizes above the largest file are refused before. The
    // 949 is added at once: size + 950 alone would overflow for the largest file.
    const auto size = static_cast<int32_t>(fileSize);
    // A file of 1900 bytes gives 2 + 1 packets, one of 1901 gives 3 + 1, and an empty one just the
    // name packet. The largest file plus 949 is exactly 2^31 - 1.
    return (size + static_cast<int32_t>(kZEV_DataCastChunkSize - 1)) / static_cast<int32_t>(kZEV_DataCastChunkSize) + 1;
}

uint32_t ZEV_DataCastChunkLength(int32_t index, int32_t packetCount, uint32_t fileSize)
{
    if (index < 0 || index >= packetCount - 1)
        return 0;
    // A file of 2000 bytes has 4 packets, carrying 950, 950, 100 and 0 file bytes.
    if (index == packetCount - 2 && fileSize % kZEV_DataCastChunkSize != 0)
        return fileSize % kZEV_DataCastChunkSize;
    return kZEV_DataCastChunkSize;
}

int64_t ZEV_DataCastTransferId(int32_t userId, int64_t nowMs)
{
    const uint64_t high = static_cast<uint64_t>(static_cast<uint32_t>(userId)) << 32;
    // Cutting the clock to 32 bits keeps its upper bits out of the user id. The low half repeats
    // after about 49.7 days.
    return static_cast<int64_t>(high | static_cast<uint32_t>(nowMs));
}

std::string ZEV_DataCastFileName(const std::string& path)
{
    const size_t cut = path.find_last_of("/\\");
    if (cut == std::string::npos)
        return "NoFileName";
    // A path ending in a separator gives an empty name.
    return path.substr(cut + 1);
}
