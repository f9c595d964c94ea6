#include "win32/WinTick.h"

#include <atomic>
#include <chrono>

namespace {
std::atomic<std::uint32_t> tickOffset{0};
}

std::uint32_t GetTickCount()
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms)) + tickOffset.load();
}

void SetTickCountOffset(std::uint32_t offset)
{
    tickOffset.store(offset);
}
