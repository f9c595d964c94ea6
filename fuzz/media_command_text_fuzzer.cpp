// Command texts given to SetProperties: any text is applied or refused with one of the library's
// results, never a crash, a hang or an exception. Items that would start a flow or a device are
// left out, so that a run opens no socket and no device thread.
#include "talvoro.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

bool StartsSomething(const std::string& word)
{
    return word.find("start") != std::string::npos || word.find("enable") != std::string::npos ||
           word.find("_idx") != std::string::npos;
}

} // namespace

// The library's microphone and speaker are the scripted ones: no run reaches a sound server.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("TALVORO_DEVICES", "scripted", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.substr(0, text.find('\0'));
    // Items are cut as SetProperties cuts them; the ones that start something become no-ops.
    std::string kept;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find('?', start), text.size());
        const std::string item = text.substr(start, end - start);
        if (!StartsSomething(item.substr(0, item.find('='))))
            kept += (kept.empty() ? "" : "?") + item;
        start = end + 1;
    }
    const int32_t result = SetProperties(kept.c_str());
    check(result == 0 || result == static_cast<int32_t>(0x80070057u) ||
          result == static_cast<int32_t>(0x80004005u));
    char status[64] = "video_bitrate";
    check(GetProperties(status, sizeof status) <= static_cast<int32_t>(sizeof status));
    return 0;
}
