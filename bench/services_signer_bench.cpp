// Signing one 8 MiB upload chunk as the transfer worker does, beside a bare OpenSSL SHA-256 of
// the same bytes (the hash of the body is the work no signer can avoid).
#include "services/StorageRequestSigner.h"

#include <benchmark/benchmark.h>
#include <openssl/sha.h>

#include <string>
#include <vector>

namespace {

constexpr int kChunkSize = 8 * 1024 * 1024;

// A repeatable pattern, so both benchmarks hash identical bytes: index 0 gives 7, 1 gives 138, and
// 2 gives 269, which is cut to 13. As 131 is odd, the pattern takes all 256 byte values before it
// repeats.
std::vector<unsigned char> Chunk()
{
    std::vector<unsigned char> chunk(kChunkSize);
    for (std::size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = static_cast<unsigned char>(i * 131 + 7);
    return chunk;
}

void BM_SignChunk(benchmark::State& aState)
{
    // Filled ahead of the loop, so making the data is not timed.
    const std::vector<unsigned char> chunk = Chunk();
    const StorageRequestSigner signer;
    // 64 characters, the length of a SHA-256 digest in hex.
    std::string lastHash(64, 'a');
    for (auto _ : aState) {
        // Each iteration starts with an empty url.
        std::string url;
        auto headers = signer.signRequest(false, "https://storage.localhost/st", "put", url, "user", 7, 12, 2,
                                          kChunkSize, 3 * kChunkSize, kChunkSize,
                                          "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
                                          "report.pdf", chunk.data(), lastHash, "secret", false);
        benchmark::DoNotOptimize(headers);
    }
    // The product needs 64 bits: 256 iterations of 8 MiB already reach 2^31, one past the largest
    // int.
    aState.SetBytesProcessed(int64_t(aState.iterations()) * kChunkSize);
}

void BM_BareSha256(benchmark::State& aState)
{
    const std::vector<unsigned char> chunk = Chunk();
    unsigned char digest[SHA256_DIGEST_LENGTH];
    for (auto _ : aState) {
        SHA256(chunk.data(), chunk.size(), digest);
        // Keeps the otherwise unread digest from being optimised away.
        benchmark::DoNotOptimize(digest);
    }
    aState.SetBytesProcessed(int64_t(aState.iterations()) * kChunkSize);
}

} // namespace

BENCHMARK(BM_SignChunk)->Name("storage_sign_8mib:ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSha256)->Name("storage_sign_8mib:reference")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
