/*
 * Writes and reads the 29-byte header field by field in little-endian order, so neither struct
 * padding nor the machine's byte order reaches the wire. Build moves a write position through the
 * Put helpers; the reader uses fixed offsets that must match that order.
 */
#include "screen/ScreenSharingPacket.h"

#include <cstring>

namespace {

uint8_t* Put16(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
    return at + 2;
}

uint8_t* Put32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
    return at + 4;
}

uint16_t Get16(const uint8_t* at)
{
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}

uint32_t Get32(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

} // namespace

void CZEV_ScreenSharingPacket::Build(const uint8_t* payload, uint32_t length)
{
    // Sizing comes first because GetData must point at room for header and payload; without a
    // buffer nothing is written.
    SetSize(length + kHeaderSize);
    uint8_t* at = GetData();
    if (!at)
        return;
    payloadLength = static_cast<uint16_t>(length);
    *at++ = magic[0];
    *at++ = magic[1];
    *at++ = mode;
    *at++ = bytesPerPixel;
    at = Put16(at, reserved1);
    at = Put16(at, width);
    at = Put16(at, height);
    at = Put32(at, reserved2);
    at = Put32(at, imageSize);
    at = Put16(at, reserved3);
    at = Put16(at, cursorX);
    at = Put16(at, cursorY);
    *at++ = one;
    at = Put16(at, blockIndex);
    at = Put16(at, payloadLength);
    if (payload && length > 0)
        std::memcpy(at, payload, length);
}

bool ZEV_ReadScreenSharingHeader(const uint8_t* frame, uint32_t size, ZEV_ScreenSharingHeader& header)
{
    // The length is tested before any byte is read, so the fixed offsets below stay inside the
    // frame.
    if (!frame || size < CZEV_ScreenSharingPacket::kHeaderSize || frame[0] != 'Z' || frame[1] != 'V' ||
        frame[2] >= kZEV_ScreenModeCount)
        return false;
    header.mode = frame[2];
    header.bytesPerPixel = frame[3];
    header.width = Get16(frame + 6);
    header.height = Get16(frame + 8);
    header.imageSize = Get32(frame + 14);
    header.cursorX = Get16(frame + 20);
    header.cursorY = Get16(frame + 22);
    header.blockIndex = Get16(frame + 25);
    // Cannot go below 0 after the size check. A frame of exactly 29 bytes gives an empty payload.
    header.payloadLength = size - CZEV_ScreenSharingPacket::kHeaderSize;
    header.payload = frame + CZEV_ScreenSharingPacket::kHeaderSize;
    return true;
}
