#pragma once
// Aligned byte blocks for picture, packet and ring data (the vectorised codec and scaler code
// reads them).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

struct ZEV_AlignedDeleter
{
    size_t alignment = 16;
    void operator()(uint8_t* data) const { ::operator delete[](data, std::align_val_t(alignment)); }
};
using ZEV_AlignedBytes = std::unique_ptr<uint8_t[], ZEV_AlignedDeleter>;

// `size` bytes aligned to `alignment` (a power of two), or null when the allocation fails.
inline ZEV_AlignedBytes ZEV_AllocAligned(size_t size, size_t alignment)
{
    auto* data = static_cast<uint8_t*>(::operator new[](size, std::align_val_t(alignment), std::nothrow));
    return ZEV_AlignedBytes(data, ZEV_AlignedDeleter{alignment});
}
