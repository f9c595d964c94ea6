// Each legacy tunnel cipher in CBC over 1 MiB, one call as the socket makes it (the chaining
// pattern restarting), beside a library's CBC of the same cipher, key and IV in the same run:
// libnettle for AES-128, CAST-128, Blowfish and RC2, libgcrypt for IDEA, libtomcrypt for RC5.
#include "net/LegacyCrypto.h"

#include <benchmark/benchmark.h>
#include <gcrypt.h>
#include <nettle/aes.h>
#include <nettle/arctwo.h>
#include <nettle/blowfish.h>
#include <nettle/cast128.h>
#include <nettle/cbc.h>
// libnettle names its CBC calls by macro, libtomcrypt uses the same names as functions.
#undef cbc_encrypt
#undef cbc_decrypt
#include <tomcrypt.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// 1 MiB is a whole number of blocks for each cipher here, 65,536 of 16 bytes or 131,072 of 8, so
// CBC needs no padding and output is as long as input.
constexpr size_t kBufferSize = 1024 * 1024;
// The text has 17 characters. A reference keyed with 16 bytes of the repeated text therefore uses
// all but the final "t".
const std::string kKeyText = "a tunnel key text";

// 131 is odd, so the byte values run through all 256 before repeating, starting 7, 138, 13. The
// decrypt runs use this buffer as well: without padding, CBC decrypts any whole blocks, and the
// work does not depend on real ciphertext.
std::vector<uint8_t> Buffer()
{
    std::vector<uint8_t> buffer(kBufferSize);
    for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = static_cast<uint8_t>(i * 131 + 7);
    return buffer;
}

// The key block the socket keys its cipher with: the key text repeated.
std::array<uint8_t, 256> KeyBlock()
{
    std::array<uint8_t, 256> block{};
    // The index wraps at the text's length, so block[17] is "a" again and the text runs on without
    // a separator.
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(kKeyText[i % kKeyText.size()]);
    return block;
}

// Makes the report show bytes per second. Each iteration of the calling benchmarks handles exactly
// one buffer.
void Count(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBufferSize));
}

// arg 0: type, arg 1: 1 encrypts, 0 decrypts.
void BM_LegacyCbc(benchmark::State& state)
{
    const auto type = static_cast<uint32_t>(state.range(0));
    const int direction = static_cast<int>(state.range(1));
    CZEV_Crypto cipher;
    // The key is set once, outside the loop, so the timing covers Crypt alone. A nonzero result
    // means that the type or key was refused.
    if (cipher.SetKey(kKeyText, type) != 0)
        throw std::runtime_error("key");
    std::vector<uint8_t> in = Buffer();
    std::vector<uint8_t> out(kBufferSize);
    for (auto _ : state) {
        // Input and output are separate buffers, so the input stays unchanged and each iteration
        // does the same work.
        cipher.Crypt(in.data(), out.data(), kBufferSize, direction);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    Count(state);
}

// Shared loop for the nettle ciphers. It takes two contexts because AES needs a different key
// schedule for each direction; the other ciphers pass one context twice. blockSize has to match
// the cipher functions, and must not exceed the 16 bytes of iv.
template <typename Context>
void NettleCbc(benchmark::State& state, const Context& encryptKey, const Context& decryptKey,
               nettle_cipher_func* encrypt, nettle_cipher_func* decrypt, size_t blockSize)
{
    const bool encrypting = state.range(1) == 1;
    std::vector<uint8_t> in = Buffer();
    std::vector<uint8_t> out(kBufferSize);
    for (auto _ : state) {
        uint8_t iv[16];
        // nettle's CBC calls leave the last ciphertext block in iv, so it is refilled in each
        // iteration to restart the chain. For the 8-byte ciphers only the first half is used.
        std::memcpy(iv, CZEV_Crypto::Pattern().data(), blockSize);
        if (encrypting)
            nettle_cbc_encrypt(&encryptKey, encrypt, blockSize, iv, kBufferSize, out.data(), in.data());
        else
            nettle_cbc_decrypt(&decryptKey, decrypt, blockSize, iv, kBufferSize, out.data(), in.data());
        // These two calls make the compiler treat the output as used, so it cannot drop the
        // encryption or its writes.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    Count(state);
}

void BM_NettleAes128Cbc(benchmark::State& state)
{
    const auto key = KeyBlock();
    aes128_ctx encryptKey;
    aes128_ctx decryptKey;
    aes128_set_encrypt_key(&encryptKey, key.data());
    aes128_set_decrypt_key(&decryptKey, key.data());
    // The cast is needed because aes128_encrypt takes its own context type while
    // nettle_cipher_func takes a void pointer. Nothing checks the match any more, so context and
    // function must belong together.
    NettleCbc(state, encryptKey, decryptKey, reinterpret_cast<nettle_cipher_func*>(aes128_encrypt),
              reinterpret_cast<nettle_cipher_func*>(aes128_decrypt), 16);
}

void BM_NettleCast128Cbc(benchmark::State& state)
{
    const auto key = KeyBlock();
    cast128_ctx context;
    // Only the first 16 bytes of the 256-byte key block are used, a full 128-bit key.
    cast5_set_key(&context, 16, key.data());
    NettleCbc(state, context, context, reinterpret_cast<nettle_cipher_func*>(cast128_encrypt),
              reinterpret_cast<nettle_cipher_func*>(cast128_decrypt), 8);
}

void BM_NettleBlowfishCbc(benchmark::State& state)
{
    const auto key = KeyBlock();
    blowfish_ctx context;
    blowfish_set_key(&context, 16, key.data());
    NettleCbc(state, context, context, reinterpret_cast<nettle_cipher_func*>(blowfish_encrypt),
              reinterpret_cast<nettle_cipher_func*>(blowfish_decrypt), 8);
}

void BM_NettleRc2Cbc(benchmark::State& state)
{
    const auto key = KeyBlock();
    arctwo_ctx context;
    // The two 128s have different units: the first is the key length in bytes, the second the
    // effective key size in bits. Unlike the other references, RC2 thus takes half of the key
    // block.
    arctwo_set_key_ekb(&context, 128, key.data(), 128);
    NettleCbc(state, context, context, reinterpret_cast<nettle_cipher_func*>(arctwo_encrypt),
              reinterpret_cast<nettle_cipher_func*>(arctwo_decrypt), 8);
}

void BM_GcryptIdeaCbc(benchmark::State& state)
{
    // libgcrypt wants this call before its other functions, as it also initializes the library. It
    // returns null if the library is older than the header.
    if (!gcry_check_version(GCRYPT_VERSION))
        throw std::runtime_error("libgcrypt");
    const bool encrypting = state.range(1) == 1;
    const auto key = KeyBlock();
    gcry_cipher_hd_t handle = nullptr;
    if (gcry_cipher_open(&handle, GCRY_CIPHER_IDEA, GCRY_CIPHER_MODE_CBC, 0) != 0 ||
        gcry_cipher_setkey(handle, key.data(), 16) != 0)
        throw std::runtime_error("IDEA");
    std::vector<uint8_t> in = Buffer();
    std::vector<uint8_t> out(kBufferSize);
    for (auto _ : state) {
        // The handle keeps its chaining state between calls, so without this the next iteration
        // would continue from the previous one's last block.
        gcry_cipher_setiv(handle, CZEV_Crypto::Pattern().data(), 8);
        if (encrypting)
            gcry_cipher_encrypt(handle, out.data(), kBufferSize, in.data(), kBufferSize);
        else
            gcry_cipher_decrypt(handle, out.data(), kBufferSize, in.data(), kBufferSize);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    gcry_cipher_close(handle);
    Count(state);
}

void BM_TomcryptRc5Cbc(benchmark::State& state)
{
    const bool encrypting = state.range(1) == 1;
    const auto key = KeyBlock();
    // Registering the same descriptor again returns its existing index, so repeated calls of this
    // function by the framework do no harm. A negative index means failure and is checked in the
    // loop.
    const int cipher = register_cipher(&rc5_desc);
    std::vector<uint8_t> in = Buffer();
    std::vector<uint8_t> out(kBufferSize);
    for (auto _ : state) {
        symmetric_CBC cbc;
        if (cipher < 0 ||
            cbc_start(cipher, CZEV_Crypto::Pattern().data(), key.data(), 16, 12, &cbc) != CRYPT_OK)
            throw std::runtime_error("RC5");
        if (encrypting)
            cbc_encrypt(in.data(), out.data(), kBufferSize, &cbc);
        else
            cbc_decrypt(in.data(), out.data(), kBufferSize, &cbc);
        cbc_done(&cbc);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    Count(state);
}

// Registers four benchmarks per cipher, ours and the reference in both directions. Adjacent
// literals join, so "idea" gives "idea_cbc_encrypt_1m:ours". The references ignore the type but
// still receive it, because they read the direction from argument 1.
#define LEGACY_PAIR(name, type, reference)                                                                   \
    BENCHMARK(BM_LegacyCbc)->Args({type, 1})->Name(name "_cbc_encrypt_1m:ours");                             \
    BENCHMARK(reference)->Args({type, 1})->Name(name "_cbc_encrypt_1m:reference");                           \
    BENCHMARK(BM_LegacyCbc)->Args({type, 0})->Name(name "_cbc_decrypt_1m:ours");                             \
    BENCHMARK(reference)->Args({type, 0})->Name(name "_cbc_decrypt_1m:reference")

// The number goes to CZEV_Crypto::SetKey as the cipher type and must name the same cipher as the
// reference beside it, or the pair compares different work.
LEGACY_PAIR("idea", 1, BM_GcryptIdeaCbc);
LEGACY_PAIR("aes128", 2, BM_NettleAes128Cbc);
LEGACY_PAIR("cast128", 3, BM_NettleCast128Cbc);
LEGACY_PAIR("blowfish", 4, BM_NettleBlowfishCbc);
LEGACY_PAIR("rc2", 5, BM_NettleRc2Cbc);
LEGACY_PAIR("rc5", 6, BM_TomcryptRc5Cbc);

} // namespace

BENCHMARK_MAIN();
