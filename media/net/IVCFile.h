#pragma once
// Session files (".ivc"): a recorded meeting's tunnel packets, the host's own packets and a time
// index. All integers are little-endian; records follow each other without padding.
//
//   file header (32 bytes) | external header record (type 2) | records of type 0 and 1 ... |
//   index record (type 3, only once the recording was closed)
//
// A file whose recording never closed keeps the header written at open: duration 0, index offset
// 0, end offset all ones. The header is rewritten only after the index record has reached the
// file, so a writer killed at any point leaves a file that does not read as finished.

#include <cstddef>
#include <cstdint>

// Index slots of 5 s each: 24 hours.
inline constexpr uint32_t ZEV_IVC_FILE_MAX_INDEX_TIME = 17280;
inline constexpr uint32_t kZEV_IVCIndexSlotMs = 5000;
inline constexpr uint32_t kZEV_IVCVersion = 3;
inline constexpr uint32_t kZEV_IVCNoTag = 0xFFFFFFFFu;
inline constexpr uint64_t kZEV_IVCUnfinishedEnd = 0xFFFFFFFFFFFFFFFFull;
inline constexpr size_t kZEV_IVCFileHeaderSize = 32;
inline constexpr size_t kZEV_IVCRecordHeaderSize = 16;

enum ZEV_IVCRecordType : uint32_t
{
    ZEV_IVC_TUNNEL_PACKET = 0,   // tag: the local port the tunnel delivered to
    ZEV_IVC_EXTERNAL_PACKET = 1, // tag: the host's own value
    ZEV_IVC_EXTERNAL_HEADER = 2, // right after the file header, time 0, tag all ones
    ZEV_IVC_INDEX = 3,           // the last record of a finished file, tag all ones
    ZEV_IVC_FILE = 4             // reserved, never written
};

struct IVCFileHeader
{
    char magic[4] = {'Z', 'E', 'V', 'S'};
    uint32_t version = kZEV_IVCVersion;
    uint32_t duration = 0; // time of the last record, ms; 0 until closed
    uint32_t reserved = 0;
    uint64_t indexOffset = 0;                 // 0 until closed
    uint64_t endOffset = kZEV_IVCUnfinishedEnd; // length of the finished file

    void Encode(uint8_t out[kZEV_IVCFileHeaderSize]) const;
    static IVCFileHeader Decode(const uint8_t in[kZEV_IVCFileHeaderSize]);
};

struct IVCRecordHeader
{
    uint32_t type = 0;
    uint32_t time = 0; // ms since the recording began; 0 before the start
    uint32_t tag = 0;
    int32_t length = 0; // data bytes that follow; never negative

    void Encode(uint8_t out[kZEV_IVCRecordHeaderSize]) const;
    static IVCRecordHeader Decode(const uint8_t in[kZEV_IVCRecordHeaderSize]);
};

// The first checks of every reader, on the bytes read from offset 0 (`got` of them).
enum class ZEV_IVCHeaderCheck
{
    Ok,
    Unreadable, // fewer than 32 bytes
    NotSession, // magic other than "ZEVS"
    BadVersion  // first byte of the version other than 3 (the other three are not compared)
};
ZEV_IVCHeaderCheck ZEV_CheckIVCFileHeader(const uint8_t* data, size_t got, IVCFileHeader* header);
