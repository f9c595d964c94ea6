/*
 * Holds one pending test fault for the whole process and writes fault codes to a log file.
 * ZEV_InjectCodecFaultForTest stores a code, and the next ZEV_RaiseInjectedCodecFault on any
 * thread takes it and throws. ZEV_AppendCodecFaultRecord builds its path through
 * ZEV_CodecFaultLogPath and gives up silently when a step before writing fails.
 */
#include "codecs/CodecFaultGuard.h"

#include "media/CommonAppData.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

namespace {

// 0 means nothing injected.
std::atomic<uint64_t> g_injectedFault{0};
// Lies above the 32 code bits, so an injected code 0 still differs from "nothing injected": code 5
// is stored as 0x100000005.
constexpr uint64_t kInjectedFlag = uint64_t{1} << 32;

constexpr size_t kLogPathCapacity = 1000;

} // namespace

void ZEV_InjectCodecFaultForTest(uint32_t code)
{
    g_injectedFault.store(kInjectedFlag | code);
}

void ZEV_RaiseInjectedCodecFault()
{
    if (g_injectedFault.load(std::memory_order_relaxed) == 0) {
        return;
    }
    // The cheap load above may let several threads through; the exchange gives the fault to
    // exactly one, and the others read 0.
    const uint64_t injected = g_injectedFault.exchange(0);
    if (injected != 0) {
        throw ZEV_CodecFault{static_cast<uint32_t>(injected & 0xFFFFFFFFu)};
    }
}

std::optional<std::string> ZEV_CodecFaultLogPath()
{
    const std::optional<std::string> folder = ZEV_CommonAppDataFolder();
    if (!folder) {
        return std::nullopt;
    }
    char path[kLogPathCapacity];
    const int length =
        std::snprintf(path, sizeof path, "%s%s%s", folder->c_str(), "/Talvoro/Client/Log/", "zev_debug.txt");
    // snprintf returns the untruncated length, so a path of 1000 characters or more is refused
    // rather than cut; 999 still fit with the terminator.
    if (length < 0 || static_cast<size_t>(length) >= sizeof path) {
        return std::nullopt;
    }
    return std::string(path, static_cast<size_t>(length));
}

void ZEV_AppendCodecFaultRecord(uint32_t code)
{
    const std::optional<std::string> path = ZEV_CodecFaultLogPath();
    if (!path) {
        return;
    }
    // Appending creates the file but never its folder: without the folder there is no record.
    const int descriptor = ::open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        return;
    }
    std::FILE* file = ::fdopen(descriptor, "a");
    if (!file) {
        ::close(descriptor);
        return;
    }
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03hu", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<unsigned short>(milliseconds));
    std::fprintf(file, "%s [Exception]\n", stamp);
    std::fprintf(file, "0x%X\n", code);
    // Also closes the descriptor, which belongs to the stream once fdopen has succeeded.
    std::fclose(file);
}
