#include "vesk/vesk.h"

#include <array>
#include <cstring>
#include <optional>

namespace {

constexpr uint32_t kPartCount = 3;
constexpr uint32_t kPacketHead = 8;
constexpr uint32_t kLargestText = 8000; // with its NUL, the session tool's buffer

thread_local std::array<std::optional<std::string>, kPartCount> t_parts;

} // namespace

extern "C" int32_t VeskDecodeConferenceConfiguration(const uint8_t* data, uint32_t length)
{
    if (!data || length < kPacketHead || std::memcmp(data, "ZCFG", 4) != 0)
        return -1;
    const uint32_t index = data[4];
    const uint32_t count = data[5];
    const uint32_t pieceLength = static_cast<uint32_t>(data[6]) | static_cast<uint32_t>(data[7]) << 8;
    if (count != kPartCount || index >= kPartCount || pieceLength != length - kPacketHead)
        return -1;
    t_parts[index] = std::string(reinterpret_cast<const char*>(data + kPacketHead), pieceLength);
    return 0;
}

extern "C" void VeskGetConferenceConfiguration(char* buffer, uint32_t* size)
{
    if (!size)
        return;
    std::string text;
    for (const auto& part : t_parts) {
        if (!part) {
            *size = 0;
            return;
        }
        text += *part;
    }
    const size_t needed = text.size() + 1;
    if (!buffer || needed > *size || needed > kLargestText) {
        *size = 0;
        return;
    }
    std::memcpy(buffer, text.c_str(), needed);
    *size = static_cast<uint32_t>(needed);
}

extern "C" void VeskReset(void)
{
    for (auto& part : t_parts)
        part.reset();
}

std::vector<std::vector<uint8_t>> ZEV_VeskConfigurationPackets(const std::string& text)
{
    const size_t base = text.size() / kPartCount;
    std::vector<std::vector<uint8_t>> packets;
    for (uint32_t i = 0; i < kPartCount; ++i) {
        const size_t from = base * i;
        const size_t length = i + 1 == kPartCount ? text.size() - from : base;
        if (length > 0xFFFF)
            return {};
        std::vector<uint8_t> packet = {'Z', 'C', 'F', 'G', static_cast<uint8_t>(i), kPartCount,
                                       static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
        packet.insert(packet.end(), text.begin() + static_cast<std::ptrdiff_t>(from),
                      text.begin() + static_cast<std::ptrdiff_t>(from + length));
        packets.push_back(std::move(packet));
    }
    return packets;
}
