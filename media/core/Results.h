#pragma once
// Result codes shared by the whole media library.

#include <cstdint>

inline constexpr int32_t ZEV_S_OK = 0;
inline constexpr int32_t ZEV_E_FAIL = static_cast<int32_t>(0x80004005u);
inline constexpr int32_t ZEV_E_INVALIDARG = static_cast<int32_t>(0x80070057u);
// The configuration applied a tunnel crypto context; the caller hands it to the tunnel.
inline constexpr int32_t ZEV_CRYPTO_CONTEXT_SET = 38;
