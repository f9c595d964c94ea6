/*
 * Converts the file header and record headers between structs and their fixed byte layouts, and
 * screens a file's first bytes before a reader relies on them. Each field is moved by shifts, so
 * the result depends neither on the machine's byte order nor on struct padding.
 */
#include "net/IVCFile.h"

#include <cstring>

namespace {

// The lowest byte goes first: 5000 (0x1388) over 4 bytes becomes 88 13 00 00.
void Put(uint8_t* at, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t Get(const uint8_t* at, int bytes)
{
    uint64_t value = 0;
    // Starts at the highest byte, so each shift makes room for the next lower one.
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | at[i];
    return value;
}

} // namespace

void IVCFileHeader::Encode(uint8_t out[kZEV_IVCFileHeaderSize]) const
{
    std::memcpy(out, magic, 4);
    Put(out + 4, version, 4);
    Put(out + 8, duration, 4);
    Put(out + 12, reserved, 4);
    Put(out + 16, indexOffset, 8);
    Put(out + 24, endOffset, 8);
}

IVCFileHeader IVCFileHeader::Decode(const uint8_t in[kZEV_IVCFileHeaderSize])
{
    IVCFileHeader header;
    std::memcpy(header.magic, in, 4);
    header.version = static_cast<uint32_t>(Get(in + 4, 4));
    header.duration = static_cast<uint32_t>(Get(in + 8, 4));
    header.reserved = static_cast<uint32_t>(Get(in + 12, 4));
    header.indexOffset = Get(in + 16, 8);
    header.endOffset = Get(in + 24, 8);
    return header;
}

void IVCRecordHeader::Encode(uint8_t out[kZEV_IVCRecordHeaderSize]) const
{
    Put(out, type, 4);
    Put(out + 4, time, 4);
    Put(out + 8, tag, 4);
    Put(out + 12, static_cast<uint32_t>(length), 4);
}

IVCRecordHeader IVCRecordHeader::Decode(const uint8_t in[kZEV_IVCRecordHeaderSize])
{
    IVCRecordHeader header;
    header.type = static_cast<uint32_t>(Get(in, 4));
    header.time = static_cast<uint32_t>(Get(in + 4, 4));
    header.tag = static_cast<uint32_t>(Get(in + 8, 4));
    // A stored length with its top bit set comes out negative, so check it before using it as a
    // size.
    header.length = static_cast<int32_t>(static_cast<uint32_t>(Get(in + 12, 4)));
    return header;
}

ZEV_IVCHeaderCheck ZEV_CheckIVCFileHeader(const uint8_t* data, size_t got, IVCFileHeader* header)
{
    if (!data || got < kZEV_IVCFileHeaderSize)
        return ZEV_IVCHeaderCheck::Unreadable;
    if (std::memcmp(data, "ZEVS", 4) != 0)
        return ZEV_IVCHeaderCheck::NotSession;
    // Readers compare the first byte of the version only.
    if (data[4] != kZEV_IVCVersion)
        return ZEV_IVCHeaderCheck::BadVersion;
    // Filled in only after all checks pass; null is allowed when just the verdict matters.
    if (header)
        *header = IVCFileHeader::Decode(data);
    return ZEV_IVCHeaderCheck::Ok;
}
