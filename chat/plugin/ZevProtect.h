#pragma once
// The two exported functions that protect and unprotect a secret for the current user; the host
// and other modules call them as well. Both follow a two-call size protocol: call with a null
// buffer and capacity 0 to learn the size (result 2), then again with a buffer of that size.
//
// Results: 0 success (the bytes are in the buffer, *aOutputLength their size); 1 the data cannot
// be (un)protected (*aOutputLength unchanged); 2 the capacity in *aOutputLength is too small
// (nothing copied, *aOutputLength the size needed).
//
// Threading: reentrant, no shared state.
#include <stdint.h>

#if defined(_WIN32)
#define ZEV_PROTECT_EXPORT __declspec(dllexport)
#else
#define ZEV_PROTECT_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

ZEV_PROTECT_EXPORT int zev_protect_encrypt(const unsigned char* aInput, uint32_t aInputLength,
                                           unsigned char* aOutput, uint32_t* aOutputLength);
ZEV_PROTECT_EXPORT int zev_protect_decrypt(const unsigned char* aInput, uint32_t aInputLength,
                                           unsigned char* aOutput, uint32_t* aOutputLength);
}
