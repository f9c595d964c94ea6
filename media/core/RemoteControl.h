#pragma once
// The 24-byte record in which the viewer of a shared screen sends pointer and keyboard input to
// the sharing side, and its builder from the host's input.

#include <array>
#include <cstdint>
#include <optional>

struct RemoteControlEvent
{
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t mouseFlags = 0;
    uint8_t kind = 2; // 0 mouse, 1 keyboard, 2 not filled
    uint8_t reserved = 0;
    uint16_t keyMessage = 0;
    uint32_t keyCode = 0;
    uint32_t keyData = 0;

    static constexpr size_t kSize = 24;
    // Little-endian, no gaps.
    std::array<uint8_t, kSize> ToBytes() const;
    static RemoteControlEvent FromBytes(const uint8_t* bytes);
};

// Builds the record for the host's input (kind, code, key code, data); nothing for input the
// sharing side must not receive.
std::optional<RemoteControlEvent> ZEV_MakeRemoteControlEvent(int32_t kind, uint32_t code, int32_t keyCode,
                                                             uint32_t data);
