// Queries given to GetProperties: any bytes in a buffer of any length are answered or refused
// without reading or writing outside the buffer.
#include "talvoro.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void check(bool holds)
{
    if (!holds)
        __builtin_trap();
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
    if (size == 0)
        return 0;
    // The first byte chooses the buffer length; the rest is the buffer's content, without a zero
    // when it fills the buffer. The buffer is its own allocation so that AddressSanitizer sees
    // any access past its end.
    const size_t length = 1 + data[0] % 200 + (data[0] >= 200 ? 8000 : 0);
    std::vector<char> buffer(length, '\0');
    std::memcpy(buffer.data(), data + 1, std::min(size - 1, length));
    const int32_t result = GetProperties(buffer.data(), static_cast<int32_t>(length));
    check(result == 0 || result > 0 || result == static_cast<int32_t>(0x80070057u) ||
          result == static_cast<int32_t>(0x80004005u));
    return 0;
}
