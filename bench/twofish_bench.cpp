// Twofish CBC encryption and decryption over 64 KiB, ours beside libnettle's in the same run.
#include "keldcodec/twofish.h"

#include <benchmark/benchmark.h>
#include <nettle/cbc.h>
#include <nettle/twofish.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

// A 20-byte key, as the password mechanism uses (a SHA-1 digest, padded to 192 bits).
const std::uint8_t kKey[24] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFE, 0xDC,
                               0xBA, 0x98, 0x76, 0x54, 0x32, 0x10, 0x0F, 0x1E, 0x2D, 0x3C};
const std::uint8_t kIv[16] = {0xA5, 0x5A, 0xA5, 0x5A, 0x01, 0x02, 0x03, 0x04,
                              0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C};

std::vector<std::uint8_t> Buffer()
{
    std::vector<std::uint8_t> buffer(kBufferSize);
    for (std::size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = static_cast<std::uint8_t>(i * 131 + 7);
    return buffer;
}

// Direction as a template argument: encryption chains each block on the last, decryption does not.
template <bool Encrypt> void BM_TwofishCbc(benchmark::State& aState)
{
    std::vector<std::uint8_t> buffer = Buffer();
    Twofish cipher;
    cipher.SetKey(kKey, 20, kIv);
    for (auto _ : aState) {
        cipher.ResetCBC();
        // One call over the whole buffer, as the password mechanism ciphers each piece.
        if constexpr (Encrypt)
            cipher.EncryptCBC(buffer.data(), buffer.data(), buffer.size());
        else
            cipher.DecryptCBC(buffer.data(), buffer.data(), buffer.size());
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    aState.SetBytesProcessed(static_cast<std::int64_t>(aState.iterations() * kBufferSize));
}

template <bool Encrypt> void BM_NettleTwofishCbc(benchmark::State& aState)
{
    std::vector<std::uint8_t> buffer = Buffer();
    twofish_ctx cipher;
    twofish_set_key(&cipher, 24, kKey);
    for (auto _ : aState) {
        std::uint8_t iv[16];
        std::copy(std::begin(kIv), std::end(kIv), iv);
        if constexpr (Encrypt)
            cbc_encrypt(&cipher, reinterpret_cast<nettle_cipher_func*>(twofish_encrypt), 16, iv,
                        buffer.size(), buffer.data(), buffer.data());
        else
            cbc_decrypt(&cipher, reinterpret_cast<nettle_cipher_func*>(twofish_decrypt), 16, iv,
                        buffer.size(), buffer.data(), buffer.data());
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    aState.SetBytesProcessed(static_cast<std::int64_t>(aState.iterations() * kBufferSize));
}

// Key set-up matters too: the password mechanism keys a fresh object for every call.
void BM_TwofishSetKey(benchmark::State& aState)
{
    for (auto _ : aState) {
        Twofish cipher;
        cipher.SetKey(kKey, 20);
        benchmark::DoNotOptimize(cipher.subKeys);
    }
}

void BM_NettleTwofishSetKey(benchmark::State& aState)
{
    for (auto _ : aState) {
        twofish_ctx cipher;
        twofish_set_key(&cipher, 24, kKey);
        benchmark::DoNotOptimize(cipher.keys);
    }
}

} // namespace

BENCHMARK_TEMPLATE(BM_TwofishCbc, true)->Name("twofish_cbc_encrypt_64k:ours");
BENCHMARK_TEMPLATE(BM_NettleTwofishCbc, true)->Name("twofish_cbc_encrypt_64k:reference");
BENCHMARK_TEMPLATE(BM_TwofishCbc, false)->Name("twofish_cbc_decrypt_64k:ours");
BENCHMARK_TEMPLATE(BM_NettleTwofishCbc, false)->Name("twofish_cbc_decrypt_64k:reference");
BENCHMARK(BM_TwofishSetKey)->Name("twofish_set_key_192:ours");
BENCHMARK(BM_NettleTwofishSetKey)->Name("twofish_set_key_192:reference");

BENCHMARK_MAIN();
