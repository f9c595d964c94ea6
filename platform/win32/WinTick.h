#pragma once
// The transport's clock: a 32-bit millisecond tick that wraps. Every timeout is computed from
// the unsigned difference of two ticks, so the wrap past 2^32 is harmless.
#include <cstdint>

// Milliseconds of the steady clock plus the offset, modulo 2^32. Any thread.
std::uint32_t GetTickCount();

// Moves every later tick by offset ms (wrapping). For tests that run timeouts across the wrap.
void SetTickCountOffset(std::uint32_t offset);
