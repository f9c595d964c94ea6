#include "core/RemoteControl.h"

namespace {

void Put(uint8_t* at, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t Get(const uint8_t* at, int bytes)
{
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= static_cast<uint32_t>(at[i]) << (8 * i);
    return value;
}

bool IsMouseCode(uint32_t code)
{
    switch (code) {
    case 0:
    case 1:
    case 2:
    case 4:
    case 16:
    case 32:
    case 64:
    case 256:
    case 512:
    case 1024:
        return true;
    default:
        return false;
    }
}

// Keys that travel as characters (258), never as key presses.
bool IsCharacterKey(int32_t keyCode)
{
    return keyCode == 8 || keyCode == 13 || keyCode == 20 || keyCode == 32 ||
           (keyCode >= 48 && keyCode <= 57) || (keyCode >= 65 && keyCode <= 90) ||
           (keyCode >= 186 && keyCode <= 226);
}

} // namespace

std::array<uint8_t, RemoteControlEvent::kSize> RemoteControlEvent::ToBytes() const
{
    std::array<uint8_t, kSize> bytes{};
    Put(&bytes[0], x, 4);
    Put(&bytes[4], y, 4);
    Put(&bytes[8], mouseFlags, 4);
    bytes[12] = kind;
    bytes[13] = reserved;
    Put(&bytes[14], keyMessage, 2);
    Put(&bytes[16], keyCode, 4);
    Put(&bytes[20], keyData, 4);
    return bytes;
}

RemoteControlEvent RemoteControlEvent::FromBytes(const uint8_t* bytes)
{
    RemoteControlEvent event;
    event.x = Get(&bytes[0], 4);
    event.y = Get(&bytes[4], 4);
    event.mouseFlags = Get(&bytes[8], 4);
    event.kind = bytes[12];
    event.reserved = bytes[13];
    event.keyMessage = static_cast<uint16_t>(Get(&bytes[14], 2));
    event.keyCode = Get(&bytes[16], 4);
    event.keyData = Get(&bytes[20], 4);
    return event;
}

std::optional<RemoteControlEvent> ZEV_MakeRemoteControlEvent(int32_t kind, uint32_t code, int32_t keyCode,
                                                             uint32_t data)
{
    RemoteControlEvent event;
    if (kind == 0) {
        if (!IsMouseCode(code))
            return std::nullopt;
        event.kind = 0;
        event.mouseFlags = code;
        event.x = data & 0xFFFFu;
        event.y = data >> 16;
        return event;
    }
    if (kind != 1)
        return std::nullopt;
    const uint32_t defaultKeyData = data == 4 ? 0x1E0001u : data == 8 ? 0x360001u : 0u;
    switch (code) {
    case 37:
    case 38:
    case 39:
    case 40:
        event.keyMessage = 256;
        event.keyCode = code;
        event.keyData = defaultKeyData;
        break;
    case 256:
        if (IsCharacterKey(keyCode))
            return std::nullopt;
        event.keyMessage = 256;
        event.keyCode = static_cast<uint32_t>(keyCode);
        event.keyData = defaultKeyData;
        break;
    case 257:
        if ((data & (1u << 24)) == 0)
            return std::nullopt;
        event.keyMessage = 256;
        event.keyCode = static_cast<uint32_t>(keyCode);
        event.keyData = data;
        break;
    case 258:
        event.keyMessage = 258;
        event.keyCode = static_cast<uint32_t>(keyCode);
        event.keyData = 0;
        break;
    default:
        return std::nullopt;
    }
    event.kind = 1;
    return event;
}
