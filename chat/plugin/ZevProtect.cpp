/*
 * Seals or opens a block of bytes through the data protection library and hands the result to the
 * caller's buffer. Both exported functions check their arguments, let the library fill a local
 * vector, and leave the copy and the size report to one shared helper. A call that only asks for
 * the size therefore does the whole operation too.
 */
#include "plugin/ZevProtect.h"

#include "dataprotection/DataProtection.h"

#include <sodium.h>

#include <cstring>
#include <limits>
#include <vector>

namespace {

enum Result
{
    Success = 0,
    Failure = 1,
    TooSmall = 2
};

// Hands the result over by the size protocol; the caller's buffer counts as empty when null.
int deliver(const std::vector<unsigned char>& aResult, unsigned char* aOutput, uint32_t* aOutputLength)
{
    if (aResult.size() > std::numeric_limits<uint32_t>::max())
        return Failure;
    // The length is input and output at once, so the capacity is read before the needed size
    // overwrites it.
    const uint32_t capacity = aOutput ? *aOutputLength : 0;
    *aOutputLength = uint32_t(aResult.size());
    // An empty result fits even a null buffer: 0 > 0 is false, so the first call already gives
    // Success.
    if (aResult.size() > capacity)
        return TooSmall;
    if (!aResult.empty())
        std::memcpy(aOutput, aResult.data(), aResult.size());
    return Success;
}

bool validArguments(const unsigned char* aInput, uint32_t aInputLength, const uint32_t* aOutputLength)
{
    return aOutputLength != nullptr && (aInput != nullptr || aInputLength == 0);
}

} // namespace

extern "C" int zev_protect_encrypt(const unsigned char* aInput, uint32_t aInputLength, unsigned char* aOutput,
                                   uint32_t* aOutputLength)
{
    if (!validArguments(aInput, aInputLength, aOutputLength))
        return Failure;
    std::vector<unsigned char> sealed;
    if (!dataprotection::protect(aInput, aInputLength, dataprotection::userLabel, sealed))
        return Failure;
    return deliver(sealed, aOutput, aOutputLength);
}

extern "C" int zev_protect_decrypt(const unsigned char* aInput, uint32_t aInputLength, unsigned char* aOutput,
                                   uint32_t* aOutputLength)
{
    if (!validArguments(aInput, aInputLength, aOutputLength))
        return Failure;
    std::vector<unsigned char> clear;
    if (!dataprotection::unprotect(aInput, aInputLength, clear))
        return Failure;
    const int result = deliver(clear, aOutput, aOutputLength);
    // Wipes the local copy after TooSmall as well as after Success, which is why the result is
    // held first.
    sodium_memzero(clear.data(), clear.size());
    return result;
}
