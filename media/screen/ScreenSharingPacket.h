#pragma once
// The screen-sharing packet: one frame of the screen stream (RTP payload type 113), a 29-byte
// header and the payload: one block of the image in block modes (0 to 2), one encoded frame or
// partition in codec modes (3 to 9). Little-endian, packed. The header reader is the one every
// receiver uses: the screen-sharing engine and the session tool.
//
// Threading: none; the owner guards a packet.
#include "core/Packet.h"

#include <cstdint>

// A screen-sharing frame: the 29-byte header (little-endian, in wire order) and the payload.
class CZEV_ScreenSharingPacket : public CZEV_Packet
{
public:
    static constexpr uint32_t kHeaderSize = 29;

    // Sizes the packet to the header and `length` payload bytes and writes both; the caller sets
    // the header fields first (payloadLength is set here).
    void Build(const uint8_t* payload, uint32_t length);

    uint8_t magic[2] = {0, 0};
    uint8_t mode = 0;
    uint8_t bytesPerPixel = 0;
    uint16_t reserved1 = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t reserved2 = 0;
    uint32_t imageSize = 0;
    uint16_t reserved3 = 0;
    uint16_t cursorX = 0;
    uint16_t cursorY = 0;
    uint8_t one = 0;
    uint16_t blockIndex = 0;
    uint16_t payloadLength = 0;
};


// The header as a receiver reads it from a frame.
struct ZEV_ScreenSharingHeader
{
    uint8_t mode = 0;
    uint8_t bytesPerPixel = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t imageSize = 0;
    uint16_t cursorX = 0;
    uint16_t cursorY = 0;
    uint16_t blockIndex = 0;
    // From the frame's size, not from the header's 16-bit field: encoded frames may be longer.
    uint32_t payloadLength = 0;
    const uint8_t* payload = nullptr;

    uint32_t BitsPerPixel() const { return 8u * bytesPerPixel; }
};

inline constexpr uint8_t kZEV_ScreenModeCount = 10;

// False for a frame shorter than the header, without the magic "ZV" or of a mode of 10 or more.
bool ZEV_ReadScreenSharingHeader(const uint8_t* frame, uint32_t size, ZEV_ScreenSharingHeader& header);
