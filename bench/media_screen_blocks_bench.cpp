// The screen image manager's block road against the plain calls it stands on. Sharing: a
// 1920 x 1080 BGRA screen with a tenth of its 100 x 100 blocks changed per image through
// EncodeBlocks, beside laying the picture into the padded image, memcmp of each block against the
// previous image and compress2 of the changed ones. Viewing: Decode of every block and
// GetBlockImage, beside uncompress of each block into the padded image and sws_scale of the
// visible picture.
#include "core/Configuration.h"
#include "screen/ImageManager.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr uint32_t kBlock = 100;
// The picture's size rounded up to whole blocks: 1920 to 2000 and 1080 to 1100. That gives 11 rows
// of 20 blocks, 220 together, each 100 rows of 400 bytes, or 40000 bytes raw.
constexpr uint32_t kPaddedWidth = 2000;
constexpr uint32_t kPaddedHeight = 1100;
constexpr uint32_t kPerRow = kPaddedWidth / kBlock;
constexpr uint32_t kBlocks = kPerRow * (kPaddedHeight / kBlock);
constexpr uint32_t kStride = kPaddedWidth * 4;
constexpr uint32_t kBlockRow = kBlock * 4;

uint32_t Bgra()
{
    return static_cast<uint32_t>(ZEV_Fourcc("BGRA"));
}

// A screen with text-like rows over a gradient.
std::vector<uint8_t> Screen()
{
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            uint8_t* p = &pixels[(static_cast<size_t>(y) * kWidth + x) * 4];
            // Ink covers 12 of every 20 rows and, in them, 4 of any 11 neighbouring pixels,
            // shifted from row to row. In row 0 the pixels 0 and 2 are ink (0 and 14 % 11 = 3),
            // pixel 1 is not (7).
            const bool ink = (y % 20) < 12 && ((x * 7 + y * 3) % 11) < 4;
            p[0] = ink ? 20 : static_cast<uint8_t>(200 + x % 40);
            p[1] = ink ? 20 : static_cast<uint8_t>(210 + y % 30);
            p[2] = ink ? 20 : 230;
            p[3] = 0xFF;
        }
    return pixels;
}

// Changes one pixel in every tenth block of the visible picture (round `round`).
void Touch(std::vector<uint8_t>& pixels, uint32_t round)
{
    const uint32_t top = kPaddedHeight - kHeight;
    // Each round tries 22 of the 220 blocks. The two in the top row are passed over, as their
    // pixel at y = 5 lies in the 20 rows of padding above the picture, which leaves 20 changed
    // blocks.
    for (uint32_t i = round % 10; i < kBlocks; i += 10) {
        const uint32_t x = (i % kPerRow) * kBlock + 5;
        const uint32_t y = (i / kPerRow) * kBlock + 5;
        if (x >= kWidth || y < top || y - top >= kHeight)
            continue;
        // XOR with a nonzero value always alters the byte, so the block is sure to differ from the
        // image before. The same block comes round ten calls later and then gets its old value
        // back.
        pixels[(static_cast<size_t>(y - top) * kWidth + x) * 4] ^= 0x55;
    }
}

ZEV_BitmapInfoHeader Format()
{
    ZEV_BitmapInfoHeader format;
    format.biWidth = kWidth;
    format.biHeight = kHeight;
    format.biBitCount = 32;
    format.biCompression = Bgra();
    format.biSizeImage = kWidth * kHeight * 4;
    return format;
}

ZEV_BitmapInfoHeader PacketFormat()
{
    ZEV_BitmapInfoHeader format = Format();
    format.biCompression = 4;
    return format;
}

void BM_EncodeOurs(benchmark::State& state)
{
    std::vector<uint8_t> pixels = Screen();
    CZEV_ImageManager manager(kBlock, kBlock);
    manager.mode = 1;
    manager.keyFrameInterval = 1000000;
    // The planes point into pixels, which Touch changes in place without resizing, so they stay
    // valid through the whole run.
    const uint8_t* planes[4] = {pixels.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {static_cast<int>(kWidth * 4), 0, 0, 0};
    // An untimed first call gives the manager a previous image, so the loop measures images with
    // few changes rather than a whole new screen.
    manager.EncodeBlocks(Format(), planes, strides);
    uint32_t round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Touch(pixels, round++);
        state.ResumeTiming();
        benchmark::DoNotOptimize(manager.EncodeBlocks(Format(), planes, strides));
    }
}

void BM_EncodeReference(benchmark::State& state)
{
    std::vector<uint8_t> pixels = Screen();
    std::vector<uint8_t> image(static_cast<size_t>(kStride) * kPaddedHeight, 0xFF);
    std::vector<uint8_t> previous(image.size(), 0);
    std::vector<uint8_t> raw(kBlock * kBlockRow);
    // compressBound gives the largest size zlib can need for a 40000-byte block, so no output
    // buffer has to grow in the timed loop.
    std::vector<std::vector<uint8_t>> store(kBlocks, std::vector<uint8_t>(compressBound(kBlock * kBlockRow)));
    // The first image, as the manager's first call stores it whole.
    const size_t first = kPaddedHeight - kHeight;
    for (uint32_t y = 0; y < kHeight; ++y)
        std::memcpy(&image[(first + y) * kStride], &pixels[static_cast<size_t>(y) * kWidth * 4], kWidth * 4);
    previous = image;
    uint32_t round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Touch(pixels, round++);
        state.ResumeTiming();
        const size_t top = kPaddedHeight - kHeight;
        for (uint32_t y = 0; y < kHeight; ++y)
            std::memcpy(&image[(top + y) * kStride], &pixels[static_cast<size_t>(y) * kWidth * 4], kWidth * 4);
        uint32_t stored = 0;
        for (uint32_t i = 0; i < kBlocks; ++i) {
            // Byte position of the block's top left corner: block 45 is row 2, column 5, so 2 *
            // 800000 + 5 * 400 = 1602000.
            const size_t offset = static_cast<size_t>(i / kPerRow) * kPerRow * kBlock * kBlockRow + (i % kPerRow) * kBlockRow;
            bool changed = false;
            // The comparison stops at the first row that differs. A touched block is found at its
            // sixth row; an unchanged one costs all 100.
            for (uint32_t y = 0; y < kBlock && !changed; ++y)
                changed = std::memcmp(&image[offset + y * kStride], &previous[offset + y * kStride], kBlockRow) != 0;
            if (!changed)
                continue;
            // compress2 needs one contiguous input, while the block's rows lie 8000 bytes apart in
            // the image.
            for (uint32_t y = 0; y < kBlock; ++y)
                std::memcpy(&raw[y * kBlockRow], &image[offset + y * kStride], kBlockRow);
            // zlib takes the buffer's capacity in size and leaves the compressed length there, so
            // it is set again for each block.
            uLongf size = store[i].size();
            compress2(store[i].data(), &size, raw.data(), raw.size(), Z_DEFAULT_COMPRESSION);
            ++stored;
        }
        // Copied only after every block was compared; done sooner, no block would show a change.
        previous = image;
        benchmark::DoNotOptimize(stored);
    }
}

// The stored blocks of one whole screen.
std::vector<std::vector<uint8_t>> AllBlocks()
{
    std::vector<uint8_t> pixels = Screen();
    CZEV_ImageManager manager(kBlock, kBlock);
    manager.mode = 1;
    const uint8_t* planes[4] = {pixels.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {static_cast<int>(kWidth * 4), 0, 0, 0};
    manager.EncodeBlocks(Format(), planes, strides);
    std::vector<std::vector<uint8_t>> blocks;
    // The bytes are copied out because the manager is local and is destroyed when the function
    // returns.
    for (uint32_t i = 0; i < manager.BlockCount(); ++i)
        blocks.emplace_back(manager.BlockData(i), manager.BlockData(i) + manager.BlockSize(i));
    return blocks;
}

void BM_DecodeOurs(benchmark::State& state)
{
    const auto blocks = AllBlocks();
    CZEV_ImageManager manager(kBlock, kBlock);
    manager.mode = 1;
    std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight * 4);
    uint8_t* planes[4] = {out.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {static_cast<int>(kWidth * 4), 0, 0, 0};
    for (auto _ : state) {
        for (uint32_t i = 0; i < blocks.size(); ++i)
            manager.Decode(PacketFormat(), i, blocks[i].data(), static_cast<uint32_t>(blocks[i].size()));
        // Set anew for each call, so every request asks for the full picture.
        uint32_t width = kWidth, height = kHeight, fourcc = Bgra();
        benchmark::DoNotOptimize(manager.GetBlockImage(planes, strides, width, height, fourcc));
    }
}

void BM_DecodeReference(benchmark::State& state)
{
    const auto blocks = AllBlocks();
    std::vector<uint8_t> image(static_cast<size_t>(kStride) * kPaddedHeight, 0xFF);
    std::vector<uint8_t> raw(kBlock * kBlockRow + 64);
    std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight * 4);
    // Size and pixel format are the same on both sides, so nothing is scaled or converted; the
    // call amounts to a copy between different strides.
    SwsContext* scaler = sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGRA, kWidth, kHeight, AV_PIX_FMT_BGRA,
                                        SWS_BICUBIC, nullptr, nullptr, nullptr);
    for (auto _ : state) {
        for (uint32_t i = 0; i < blocks.size(); ++i) {
            uLongf size = raw.size();
            uncompress(raw.data(), &size, blocks[i].data(), blocks[i].size());
            const size_t offset = static_cast<size_t>(i / kPerRow) * kPerRow * kBlock * kBlockRow + (i % kPerRow) * kBlockRow;
            for (uint32_t y = 0; y < kBlock; ++y)
                std::memcpy(&image[offset + y * kStride], &raw[y * kBlockRow], kBlockRow);
        }
        // Starting 20 rows down, at byte 160000, leaves out the padding above the picture. Reading
        // 7680 bytes of each 8000-byte row leaves out the 80 padded columns on the right.
        const uint8_t* src[4] = {&image[static_cast<size_t>(kPaddedHeight - kHeight) * kStride], nullptr, nullptr, nullptr};
        const int srcStrides[4] = {static_cast<int>(kStride), 0, 0, 0};
        uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
        const int dstStrides[4] = {static_cast<int>(kWidth * 4), 0, 0, 0};
        sws_scale(scaler, src, srcStrides, 0, kHeight, dst, dstStrides);
        benchmark::DoNotOptimize(out.data());
    }
    sws_freeContext(scaler);
}

} // namespace

BENCHMARK(BM_EncodeOurs)->Name("screen_blocks_encode_1080p:ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeReference)->Name("screen_blocks_encode_1080p:reference")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeOurs)->Name("screen_blocks_decode_1080p:ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeReference)->Name("screen_blocks_decode_1080p:reference")->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
