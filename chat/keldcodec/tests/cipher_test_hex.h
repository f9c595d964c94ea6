#pragma once
// Hexadecimal helpers for the cipher tests: fixtures are written as hex text by hand.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

inline std::vector<std::uint8_t> FromHex(const std::string& aHex)
{
    auto nibble = [](char c) -> std::uint8_t {
        if (c >= '0' && c <= '9')
            return static_cast<std::uint8_t>(c - '0');
        if (c >= 'a' && c <= 'f')
            return static_cast<std::uint8_t>(c - 'a' + 10);
        if (c >= 'A' && c <= 'F')
            return static_cast<std::uint8_t>(c - 'A' + 10);
        throw std::invalid_argument("bad hex digit in a test fixture");
    };
    if (aHex.size() % 2 != 0)
        throw std::invalid_argument("odd hex fixture");
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < aHex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(nibble(aHex[i]) << 4 | nibble(aHex[i + 1])));
    return bytes;
}

inline std::string ToHex(const std::uint8_t* aBytes, std::size_t aLength)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (std::size_t i = 0; i < aLength; ++i) {
        hex.push_back(digits[aBytes[i] >> 4]);
        hex.push_back(digits[aBytes[i] & 0x0F]);
    }
    return hex;
}

inline std::string ToHex(const std::vector<std::uint8_t>& aBytes)
{
    return ToHex(aBytes.data(), aBytes.size());
}
