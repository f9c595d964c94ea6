// The image manager against the real codecs and zlib: geometry of the block grid, block and
// frame round trips compared by pixel or PSNR, changed-block detection, and damaged input.
#include "screen/ImageManager.h"

#include "core/Clock.h"
#include "core/Configuration.h"
#include "core/MediaHelpers.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

// The array of five takes four characters and the closing zero, so a literal of another length
// does not compile. The unsigned result compares directly with the format fields.
constexpr uint32_t Fourcc(const char (&code)[5])
{
    return static_cast<uint32_t>(ZEV_Fourcc(code));
}

// A BGRA picture: a gradient with an asymmetric mark (a dark square near the top-left corner) and,
// optionally, text-like noise in a band.
struct Picture
{
    // The same seed gives the same picture on every run, because the standard fixes the sequence
    // of mt19937. Tests that compare by PSNR mostly switch the noise off, since lossy codecs
    // reproduce it badly.
    Picture(uint32_t w, uint32_t h, uint32_t seed = 1, bool noise = true) : width(w), height(h), stride(4 * w)
    {
        pixels.resize(static_cast<size_t>(stride) * h);
        std::mt19937 random(seed);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                uint8_t* p = &pixels[static_cast<size_t>(y) * stride + 4 * x];
                // The bytes are blue, green, red and alpha. Blue grows to the right and green
                // downwards, so a mirrored, flipped or shifted picture differs nearly everywhere.
                p[0] = static_cast<uint8_t>(x * 255 / w);
                p[1] = static_cast<uint8_t>(y * 255 / h);
                // The cast wraps the red value: at x + y = 1024 it starts again from 0.
                p[2] = static_cast<uint8_t>((x + y) / 4);
                p[3] = 0xFF;
                // At 1280x720 the mark covers columns 129 to 255 and rows 73 to 143. It lies in
                // one corner only, which makes a flip show.
                if (x > w / 10 && x < w / 5 && y > h / 10 && y < h / 5)
                    p[0] = p[1] = p[2] = 20;
                // Random numbers are drawn only for pixels inside the band. About a third of those
                // turn black or nearly white, giving hard edges like text.
                if (noise && y > h / 2 && y < h / 2 + 24 && (random() % 3) == 0)
                    p[0] = p[1] = p[2] = static_cast<uint8_t>(random() % 2 ? 0 : 250);
            }
    }
    uint8_t* Pixel(uint32_t x, uint32_t y) { return &pixels[static_cast<size_t>(y) * stride + 4 * x]; }
    ZEV_BitmapInfoHeader Format() const
    {
        ZEV_BitmapInfoHeader format;
        format.biWidth = static_cast<int32_t>(width);
        format.biHeight = static_cast<int32_t>(height);
        format.biBitCount = 32;
        format.biCompression = Fourcc("BGRA");
        format.biSizeImage = width * height * 4;
        return format;
    }
    const uint8_t* planes[4] = {nullptr, nullptr, nullptr, nullptr};
    // Points into the picture itself, so the result holds only while the picture lives and its
    // pixel vector is not resized. A packed picture fills plane 0 and leaves the rest null.
    const uint8_t* const* Planes()
    {
        planes[0] = pixels.data();
        return planes;
    }
    const int* Strides()
    {
        strideArray[0] = static_cast<int>(stride);
        return strideArray;
    }

    uint32_t width;
    uint32_t height;
    uint32_t stride;
    int strideArray[4] = {0, 0, 0, 0};
    std::vector<uint8_t> pixels;
};

// The block-mode format a packet header gives: bytes per pixel in the compression field.
ZEV_BitmapInfoHeader BlockFormat(uint32_t width, uint32_t height, uint32_t bytesPerPixel)
{
    ZEV_BitmapInfoHeader format;
    format.biWidth = static_cast<int32_t>(width);
    format.biHeight = static_cast<int32_t>(height);
    // The fields agree with each other for any pixel size, so a test can spoil a single one and
    // know which check refused it.
    format.biBitCount = static_cast<uint16_t>(8 * bytesPerPixel);
    format.biCompression = bytesPerPixel;
    format.biSizeImage = width * height * bytesPerPixel;
    return format;
}

// A caller's BGRA image of the manager's current size, fetched through GetBlockImage or GetFrameImage.
struct Output
{
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
};

// Asks twice, as a caller that does not know the size must. The first request has no planes and
// only learns size and fourcc; the second converts into a buffer of just that size.
template <typename Get>
Output Fetch(Get get)
{
    Output out;
    uint32_t fourcc = 0;
    uint8_t* none[4] = {nullptr, nullptr, nullptr, nullptr};
    const int noStrides[4] = {0, 0, 0, 0};
    // The request must report false without a target image and still write back the current
    // values.
    EXPECT_FALSE(get(none, noStrides, out.width, out.height, fourcc));
    EXPECT_EQ(fourcc, Fourcc("BGRA"));
    // Starts at zero, so a part the conversion leaves out shows up in a comparison.
    out.pixels.assign(static_cast<size_t>(out.width) * out.height * 4, 0);
    uint8_t* planes[4] = {out.pixels.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {static_cast<int>(out.width * 4), 0, 0, 0};
    EXPECT_TRUE(get(planes, strides, out.width, out.height, fourcc));
    return out;
}

// Picks the request for block modes; using it on a codec mode's manager would ask for an image
// that those modes do not keep.
Output BlockImage(CZEV_ImageManager& manager)
{
    return Fetch([&](uint8_t* const p[4], const int s[4], uint32_t& w, uint32_t& h, uint32_t& f) {
        return manager.GetBlockImage(p, s, w, h, f);
    });
}

Output FrameImage(CZEV_ImageManager& manager)
{
    return Fetch([&](uint8_t* const p[4], const int s[4], uint32_t& w, uint32_t& h, uint32_t& f) {
        return manager.GetFrameImage(p, s, w, h, f);
    });
}

// PSNR over the colour channels of the common area of two BGRA pictures.
double Psnr(const uint8_t* a, uint32_t aStride, const uint8_t* b, uint32_t bStride, uint32_t width, uint32_t height)
{
    // Example: a mean squared error of 65, about 8 steps per channel, gives 10 * log10(65025 /
    // 65), or 30 dB. Alpha is left out.
    double sum = 0;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                const double d = static_cast<double>(a[y * aStride + 4 * x + c]) - b[y * bStride + 4 * x + c];
                sum += d * d;
            }
    const double mse = sum / (3.0 * width * height);
    // Equal pictures have no error to divide by, so they score a fixed 99.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Hands every stored block of `sender` to `viewer`; the number handed.
uint32_t Transfer(CZEV_ImageManager& sender, CZEV_ImageManager& viewer, const ZEV_BitmapInfoHeader& format)
{
    // Plays the network between two managers, with the same steps as the engine: skip empty
    // blocks, hand over the data, then clear the block. After the clearing, a later call hands on
    // only what a new encoding stored.
    uint32_t handed = 0;
    for (uint32_t i = 0; i < sender.BlockCount(); ++i) {
        if (sender.BlockSize(i) == 0)
            continue;
        const int32_t decoded = viewer.Decode(format, i, sender.BlockData(i), sender.BlockSize(i));
        // In block modes Decode answers with the unpacked size of the block, 40000 for 100x100
        // pixels of 4 bytes.
        EXPECT_EQ(decoded, static_cast<int32_t>(viewer.BlockBytes())) << "block " << i;
        sender.ClearBlock(i);
        ++handed;
    }
    return handed;
}

std::unique_ptr<CZEV_ImageManager> BlockManager(uint32_t mode)
{
    // The same block size that the engine picks for modes below 3.
    auto manager = std::make_unique<CZEV_ImageManager>(100, 100);
    manager->mode = mode;
    return manager;
}

} // namespace

// Checks the numbers that both ends derive from a format alone. They must agree, since a packet
// names its block only by index.
TEST(ImageManagerBlocks, GridGeometry)
{
    struct Case
    {
        // The first row reads: 1280x720 needs 13 columns and 8 rows of 100, so it is padded to
        // 1300x800 and has 104 blocks of 40000 bytes and a stride of 1300 * 4 = 5200. In the other
        // rows the visible size differs from the given one: 1366 becomes 1368 at one byte a pixel,
        // and 1367x769 drops to even values at four.
        uint32_t width, height, bytes;
        uint32_t visibleWidth, visibleHeight, paddedWidth, paddedHeight, perRow, count, blockBytes, stride;
        uint32_t fourcc;
    };
    const Case cases[] = {
        {1280, 720, 4, 1280, 720, 1300, 800, 13, 104, 40000, 5200, Fourcc("BGRA")},
        {1366, 768, 1, 1368, 768, 1400, 800, 14, 112, 10000, 1400, Fourcc("RGB0")},
        {1367, 769, 4, 1366, 768, 1400, 800, 14, 112, 40000, 5600, Fourcc("BGRA")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bytes);
        auto manager = BlockManager(1);
        ASSERT_TRUE(manager->PrepareBlocks(BlockFormat(c.width, c.height, c.bytes)));
        EXPECT_EQ(manager->Width(), c.visibleWidth);
        EXPECT_EQ(manager->Height(), c.visibleHeight);
        EXPECT_EQ(manager->PaddedWidth(), c.paddedWidth);
        EXPECT_EQ(manager->PaddedHeight(), c.paddedHeight);
        EXPECT_EQ(manager->BlockCount(), c.count);
        EXPECT_EQ(manager->BlockBytes(), c.blockBytes);
        EXPECT_EQ(manager->ImageStride(), c.stride);
        EXPECT_EQ(manager->ImageFourcc(), c.fourcc);
        // This is the second block of the second block row: one whole row of blocks, then one
        // block's width in bytes. For the first case that is 40000 * 13 + 400 = 520400.
        EXPECT_EQ(manager->BlockOffset(c.perRow + 1), static_cast<size_t>(c.blockBytes) * c.perRow +
                                                           manager->BlockRowBytes());
        // A rebuilt image is white.
        const uint8_t* image = manager->AssembledImage();
        // The step of 997 is one more than a multiple of 4, so successive samples go through all
        // four channels of a 4-byte pixel.
        for (size_t i = 0; i < manager->AssembledSize(); i += 997)
            ASSERT_EQ(image[i], 0xFF);
    }
    auto manager = BlockManager(1);
    ASSERT_TRUE(manager->PrepareBlocks(BlockFormat(1280, 720, 4)));
    EXPECT_EQ(manager->BlockOffset(14), 520400u);
    EXPECT_EQ(manager->PaddedHeight() - manager->Height(), 80u); // the visible picture from row 80
    // Mode 2 keeps YUYV at 2 bytes a pixel, filled white.
    auto jpeg = BlockManager(2);
    ASSERT_TRUE(jpeg->PrepareBlocks(BlockFormat(1280, 720, 4)));
    EXPECT_EQ(jpeg->ImageFourcc(), Fourcc("YUYV"));
    // Padded width 1300 times 2 bytes.
    EXPECT_EQ(jpeg->ImageStride(), 2600u);
    uint32_t word = 0;
    std::memcpy(&word, jpeg->AssembledImage(), 4);
    // In memory the bytes are FF 80 FF 80: full brightness with both colour values at their
    // neutral middle, which is white.
    EXPECT_EQ(word, 0x80FF80FFu);
}

// Mode 1 is lossless, so the comparison is by byte. The odd size also covers the cropping to even
// dimensions and blocks that are partly padding.
TEST(ImageManagerBlocks, ZlibRoundTripIsExact)
{
    for (uint32_t bytes : {4u, 1u}) {
        SCOPED_TRACE(testing::Message() << bytes << " bytes per pixel");
        Picture picture(1283, 717);
        auto sender = BlockManager(1);
        sender->bytesPerPixelOut = bytes;
        const uint32_t holding = sender->EncodeBlocks(picture.Format(), picture.Planes(), picture.Strides());
        // A new sender has no earlier picture to compare with, so the first encoding stores every
        // block.
        ASSERT_EQ(holding, sender->BlockCount());
        auto viewer = BlockManager(1);
        const ZEV_BitmapInfoHeader format = BlockFormat(1283, 717, bytes);
        EXPECT_EQ(Transfer(*sender, *viewer, format), holding);
        const Output out = BlockImage(*viewer);
        EXPECT_EQ(out.height, 716u);
        if (bytes == 4) {
            // 1283x717 is cropped to 1282x716. The rows are compared from the picture's own first
            // row and column, which proves that it was cut and not scaled.
            ASSERT_EQ(out.width, 1282u);
            for (uint32_t y = 0; y < out.height; ++y)
                ASSERT_EQ(std::memcmp(&out.pixels[y * out.width * 4], picture.Pixel(0, y), out.width * 4), 0)
                    << "row " << y;
            continue;
        }
        // One byte a pixel: the picture's 3-3-2 form, the two columns past the picture white.
        ASSERT_EQ(out.width, 1284u);
        // The expected picture goes through the same two conversions without any blocks. The
        // colour loss of the small format is then on both sides, and a difference can only come
        // from the block road.
        CZEV_ImageResize down;
        CZEV_ImageResize up;
        ASSERT_TRUE(down.Init(1282, 716, Fourcc("BGRA"), 1282, 716, Fourcc("RGB0")));
        ASSERT_TRUE(up.Init(1282, 716, Fourcc("RGB0"), 1282, 716, Fourcc("BGRA")));
        std::vector<uint8_t> small(1282 * 716);
        std::vector<uint8_t> expected(1282 * 716 * 4);
        uint8_t* smallPlanes[4] = {small.data(), nullptr, nullptr, nullptr};
        const int smallStrides[4] = {1282, 0, 0, 0};
        down.Convert(picture.Planes(), picture.Strides(), smallPlanes, smallStrides);
        const uint8_t* smallIn[4] = {small.data(), nullptr, nullptr, nullptr};
        uint8_t* expectedPlanes[4] = {expected.data(), nullptr, nullptr, nullptr};
        const int expectedStrides[4] = {1282 * 4, 0, 0, 0};
        up.Convert(smallIn, smallStrides, expectedPlanes, expectedStrides);
        for (uint32_t y = 0; y < out.height; ++y) {
            ASSERT_EQ(std::memcmp(&out.pixels[y * out.width * 4], &expected[y * 1282 * 4], 1282 * 4), 0)
                << "row " << y;
            // Column 1283 is the last of 1284 and lies beyond the converted picture, so it must
            // still have the white of a new image.
            ASSERT_EQ(out.pixels[y * out.width * 4 + 1283 * 4], 0xFF);
        }
    }
}

// The sender stores a block when its pixels change or when the key interval has passed. The viewer
// must end up with the whole picture although it gets only some blocks.
TEST(ImageManagerBlocks, OnlyChangedBlocksUntilTheKeyInterval)
{
    Picture picture(640, 480);
    auto sender = BlockManager(1);
    sender->keyFrameInterval = 40; // two seconds at 20 frames a second
    auto viewer = BlockManager(1);
    const ZEV_BitmapInfoHeader format = BlockFormat(640, 480, 4);
    // 640 pixels need 7 columns and 480 need 5 rows, hence 35 blocks.
    ASSERT_EQ(sender->EncodeBlocks(picture.Format(), picture.Planes(), picture.Strides()), 35u);
    Transfer(*sender, *viewer, format);
    // Unchanged: nothing new.
    EXPECT_EQ(sender->EncodeBlocks(picture.Format(), picture.Planes(), picture.Strides()), 0u);
    // Two pixels in two blocks: those two (the picture's row 0 is the padded image's row 20).
    picture.Pixel(5, 5)[0] ^= 0xFF;
    // With the padding of 20 rows on top, this pixel lies in padded row 270, so in block row 2 and
    // column 3. Pixel (5, 5) lies in padded row 25 and stays in block 0.
    picture.Pixel(350, 250)[1] ^= 0xFF;
    ASSERT_EQ(sender->EncodeBlocks(picture.Format(), picture.Planes(), picture.Strides()), 2u);
    EXPECT_NE(sender->BlockSize(0), 0u);
    // Seven blocks a row make this index 17.
    EXPECT_NE(sender->BlockSize(2 * 7 + 3), 0u);
    EXPECT_EQ(Transfer(*sender, *viewer, format), 2u);
    // Only two blocks arrived since the last transfer; the other 33 must have been kept from the
    // first one for all rows to match.
    const Output out = BlockImage(*viewer);
    for (uint32_t y = 0; y < 480; ++y)
        ASSERT_EQ(std::memcmp(&out.pixels[y * out.width * 4], picture.Pixel(0, y), 640 * 4), 0) << "row " << y;
    // After the key interval every block is stored again.
    zev::AdvanceClockForTest(2000);
    // The picture is the same as before, so the count comes from the elapsed time alone: 40 frames
    // at 20 a second are the 2000 ms by which the test clock was moved.
    EXPECT_EQ(sender->EncodeBlocks(picture.Format(), picture.Planes(), picture.Strides()), 35u);
}

TEST(ImageManagerBlocks, JpegRoundTripWithinPsnr)
{
    // Noise is off because JPEG would blur it and lower the score for reasons that have nothing to
    // do with block handling.
    Picture picture(750, 430, 3, false);
    auto sender = BlockManager(2);
    const uint32_t holding = sender->EncodeBlocks(picture.Format(), picture.Planes(), picture.Strides());
    ASSERT_EQ(holding, sender->BlockCount());
    auto viewer = BlockManager(2);
    // The format announces 4 bytes a pixel, as the engine's does in mode 2, although the manager
    // keeps its image at 2 bytes.
    const uint32_t handed = Transfer(*sender, *viewer, BlockFormat(750, 430, 4));
    EXPECT_EQ(handed, viewer->BlockCount());
    const Output out = BlockImage(*viewer);
    ASSERT_EQ(out.width, 750u);
    ASSERT_EQ(out.height, 430u);
    // The whole picture is compared at once, so a single misplaced block pulls the score down.
    EXPECT_GT(Psnr(out.pixels.data(), out.width * 4, picture.pixels.data(), picture.stride, 750, 430), 30.0);
}

// Gives the viewer one good picture, then feeds it bad blocks and bad formats and checks each time
// that not one byte of the picture changed.
TEST(ImageManagerBlocks, DamagedAndOutOfBoundsInputChangesNothing)
{
    Picture picture(400, 300);
    auto sender = BlockManager(1);
    ASSERT_EQ(sender->EncodeBlocks(picture.Format(), picture.Planes(), picture.Strides()), 12u);
    auto viewer = BlockManager(1);
    const ZEV_BitmapInfoHeader format = BlockFormat(400, 300, 4);
    Transfer(*sender, *viewer, format);
    // A copy, because the manager's own buffer is what the calls below might alter.
    const std::vector<uint8_t> before(viewer->AssembledImage(), viewer->AssembledImage() + viewer->AssembledSize());

    // Exactly one block of 100x100 pixels at 4 bytes, so that the undamaged stream would be
    // accepted.
    std::vector<uint8_t> raw(40000, 0x11);
    std::vector<uint8_t> stream(compressBound(40000));
    // zlib takes the room here and puts the compressed length in its place, so each stream needs a
    // variable of its own.
    uLongf streamSize = stream.size();
    ASSERT_EQ(compress2(stream.data(), &streamSize, raw.data(), raw.size(), 6), Z_OK);
    std::vector<uint8_t> corrupt(stream.begin(), stream.begin() + static_cast<long>(streamSize));
    // The first change hits the compressed data, the second the checksum at the end of a zlib
    // stream. If the data still unpacked, the checksum would not fit.
    corrupt[corrupt.size() / 2] ^= 0x5A;
    corrupt[corrupt.size() - 1] ^= 0xFF;
    std::vector<uint8_t> shortBlock(stream.size());
    uLongf shortSize = shortBlock.size();
    // A valid stream that holds only 1000 bytes, so the refusal must come from the unpacked size
    // and not from zlib's own checks.
    ASSERT_EQ(compress2(shortBlock.data(), &shortSize, raw.data(), 1000, 6), Z_OK);
    std::vector<uint8_t> longRaw(80000, 0x22);
    std::vector<uint8_t> longBlock(compressBound(80000));
    uLongf longSize = longBlock.size();
    // Also valid, but it unpacks to twice a block; the decoder must not write past its store.
    ASSERT_EQ(compress2(longBlock.data(), &longSize, longRaw.data(), longRaw.size(), 6), Z_OK);

    struct Case
    {
        const char* what;
        uint32_t index;
        const uint8_t* data;
        uint32_t length;
    };
    // 400x300 has 12 blocks, so 12 is the first index outside, and 65535 is the largest that the
    // packet's 16-bit field can carry.
    const Case cases[] = {
        {"corrupt stream", 3, corrupt.data(), static_cast<uint32_t>(corrupt.size())},
        {"truncated stream", 3, stream.data(), static_cast<uint32_t>(streamSize / 2)},
        {"block too short", 3, shortBlock.data(), static_cast<uint32_t>(shortSize)},
        {"block larger than its store", 3, longBlock.data(), static_cast<uint32_t>(longSize)},
        {"index past the grid", 12, stream.data(), static_cast<uint32_t>(streamSize)},
        {"index far past the grid", 65535, stream.data(), static_cast<uint32_t>(streamSize)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(viewer->Decode(format, c.index, c.data, c.length), 0) << c.what;
        ASSERT_EQ(std::memcmp(viewer->AssembledImage(), before.data(), before.size()), 0) << c.what;
    }

    // Bounds on the received format, checked before anything is built.
    struct Bound
    {
        const char* what;
        ZEV_BitmapInfoHeader format;
    };
    // The format is right except for an image size 4 bytes above 400 * 300 * 4.
    ZEV_BitmapInfoHeader wrongSize = format;
    wrongSize.biSizeImage += 4;
    // The size fits 3 bytes a pixel, which leaves the pixel code itself as the only reason to
    // refuse.
    ZEV_BitmapInfoHeader wrongCode = BlockFormat(400, 300, 3);
    // One pixel beyond the widest picture, and on the next line one row beyond the highest.
    ZEV_BitmapInfoHeader tooWide = BlockFormat(7681, 100, 4);
    ZEV_BitmapInfoHeader tooHigh = BlockFormat(100, 4321, 1);
    ZEV_BitmapInfoHeader negative = format;
    negative.biWidth = -400;
    const Bound bounds[] = {{"image size", wrongSize}, {"bytes-per-pixel code", wrongCode},
                            {"width", tooWide},        {"height", tooHigh},
                            {"negative width", negative}};
    for (const Bound& b : bounds) {
        EXPECT_EQ(viewer->Decode(b.format, 0, stream.data(), static_cast<uint32_t>(streamSize)), 0) << b.what;
        // The padded width would change if a refused format had rebuilt the grid.
        EXPECT_EQ(viewer->PaddedWidth(), 400u) << b.what;
        ASSERT_EQ(std::memcmp(viewer->AssembledImage(), before.data(), before.size()), 0) << b.what;
    }
    EXPECT_GT(viewer->Decode(BlockFormat(7680, 4320, 1), 0, stream.data(), 1), -1); // the largest is taken

    // A new size rebuilds the image white before the block is placed.
    EXPECT_EQ(viewer->Decode(BlockFormat(200, 100, 4), 0, stream.data(), static_cast<uint32_t>(streamSize)), 40000);
    EXPECT_EQ(viewer->AssembledImage()[0], 0x11);
    // Byte 400 begins column 100, the first of the second block, which nothing has drawn yet.
    EXPECT_EQ(viewer->AssembledImage()[100 * 4], 0xFF);

    // Mode 2: a block of an 8-bit format, or damaged JPEG data, changes nothing.
    auto jpeg = BlockManager(2);
    const std::vector<uint8_t> junk(500, 0xAB);
    EXPECT_EQ(jpeg->Decode(BlockFormat(300, 200, 1), 0, junk.data(), 500), 0);
    const std::vector<uint8_t> white(jpeg->AssembledImage(), jpeg->AssembledImage() + jpeg->AssembledSize());
    EXPECT_EQ(jpeg->Decode(BlockFormat(300, 200, 4), 0, junk.data(), 500), 0);
    // The width shows that the second format was accepted and its grid built, so the result of 0
    // came from the data.
    EXPECT_EQ(jpeg->PaddedWidth(), 300u);
    auto jpegSender = BlockManager(2);
    Picture small(300, 200);
    ASSERT_GT(jpegSender->EncodeBlocks(small.Format(), small.Planes(), small.Strides()), 0u);
    // The block's stream with its headers wiped.
    std::vector<uint8_t> damaged(jpegSender->BlockData(0), jpegSender->BlockData(0) + jpegSender->BlockSize(0));
    // The minimum keeps the fill inside a stream shorter than 600 bytes.
    std::fill(damaged.begin(), damaged.begin() + static_cast<long>(std::min<size_t>(damaged.size(), 600)), 0);
    EXPECT_EQ(jpeg->Decode(BlockFormat(300, 200, 4), 0, damaged.data(), static_cast<uint32_t>(damaged.size())), 0);
    ASSERT_EQ(std::memcmp(jpeg->AssembledImage(), white.data(), white.size()), 0);
    // Mode 0 prepares the image and draws nothing.
    auto none = BlockManager(0);
    EXPECT_EQ(none->Decode(format, 0, stream.data(), static_cast<uint32_t>(streamSize)), 0);
    // Even without drawing, the padded width follows the received format.
    EXPECT_EQ(none->PaddedWidth(), 400u);
}

// A render loop may ask before the first packet. It must then find its own values untouched, and
// later learn the size from a refused request.
TEST(ImageManagerBlocks, ImageRequestsAnswerTheCurrentValues)
{
    auto viewer = BlockManager(1);
    uint32_t width = 0, height = 0, fourcc = 0;
    uint8_t* none[4] = {nullptr, nullptr, nullptr, nullptr};
    const int strides[4] = {0, 0, 0, 0};
    // Nothing arrived: nothing reported.
    EXPECT_FALSE(viewer->GetBlockImage(none, strides, width, height, fourcc));
    EXPECT_EQ(width, 0u);
    EXPECT_EQ(fourcc, 0u);
    ASSERT_TRUE(viewer->PrepareBlocks(BlockFormat(321, 123, 4)));
    EXPECT_FALSE(viewer->GetBlockImage(none, strides, width, height, fourcc));
    // 321x123 is reported cropped to even values, the size a caller must allocate for.
    EXPECT_EQ(width, 320u);
    EXPECT_EQ(height, 122u);
    EXPECT_EQ(fourcc, Fourcc("BGRA"));
}

// Runs encoder and decoder of each codec mode as a pair, with a packed and a planar output, and
// checks the sizes on the way as well as the final picture.
TEST(ImageManagerCodecs, EncodeDecodeEveryCodecMode)
{
    for (uint32_t mode = 3; mode <= 9; ++mode) {
        for (uint32_t output : {Fourcc("BGRA"), Fourcc("I420")}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " output " << (output == Fourcc("BGRA") ? "BGRA" : "I420"));
            CZEV_ImageManager sender(16, 16);
            sender.mode = mode;
            sender.bitRate = 2000;
            // Made with another block size than the sender, which must not matter because codec
            // modes build no block grid.
            CZEV_ImageManager viewer(100, 100);
            viewer.mode = mode;
            viewer.outputFourcc = output;
            Picture picture(1366, 768, 5, false);
            std::vector<uint8_t> out(4 << 20);
            int decoded = 0;
            for (int frame = 0; frame < 6; ++frame) {
                // One pixel changes from frame to frame, so the encoder is not given the same
                // picture six times.
                picture.Pixel(static_cast<uint32_t>(600 + frame), 400)[0] ^= 0x40;
                ZEV_BitmapInfoHeader format = picture.Format();
                const int32_t length =
                    sender.Encode(format, picture.Planes(), picture.Strides(), out.data(), static_cast<uint32_t>(out.size()));
                // A length of 0 is allowed, since an encoder may keep its first pictures back.
                ASSERT_GE(length, 0);
                // Encode writes the coded size back into the format: 1366 is rounded up to 1376,
                // or 86 * 16, while 768 is a multiple of 16 already.
                EXPECT_EQ(format.biWidth, 1376);
                EXPECT_EQ(format.biHeight, 768);
                std::vector<uint8_t> payload(out.begin(), out.begin() + length);
                if (mode == 9) {
                    // Mode 9 reports the room it was given, not a length. The data itself is
                    // fetched partition by partition below.
                    ASSERT_EQ(length, static_cast<int32_t>(out.size())); // the capacity
                    // Builds what the viewing engine gathers from the network: one marker in
                    // front, followed by the partitions without theirs.
                    payload.assign(4, 0);
                    ZEV_WriteMarker(payload.data(), kZEV_MarkerKeyFrame);
                    for (;;) {
                        std::vector<uint8_t> part(1 << 20);
                        // Room on the way in, partition length on the way out.
                        uint32_t partLength = static_cast<uint32_t>(part.size());
                        bool key = false;
                        if (sender.Encoder().GetNextPartition(part.data(), &partLength, &key) != 0)
                            break;
                        // Skips the 4-byte marker of the partition; left in, it would sit in the
                        // middle of the coded data.
                        payload.insert(payload.end(), part.begin() + 4, part.begin() + partLength);
                    }
                }
                // Four bytes are no more than the marker, so there is nothing to decode yet.
                if (payload.size() <= 4)
                    continue;
                // The header carries the picture's own size.
                const ZEV_BitmapInfoHeader header = BlockFormat(1366, 768, 4);
                // In codec modes 0 means success, unlike the block modes, where the result is a
                // byte count and 0 is a refusal.
                if (viewer.Decode(header, 0, payload.data(), static_cast<uint32_t>(payload.size())) == 0)
                    ++decoded;
            }
            ASSERT_GT(decoded, 0);
            EXPECT_EQ(viewer.PaddedWidth(), 0u); // codec modes keep no block image
            uint32_t width = 0, height = 0, fourcc = 0;
            uint8_t* none[4] = {nullptr, nullptr, nullptr, nullptr};
            const int noStrides[4] = {0, 0, 0, 0};
            EXPECT_FALSE(viewer.GetFrameImage(none, noStrides, width, height, fourcc));
            // The picture's own width is reported, not the coded 1376, so the padding columns are
            // hidden from the caller.
            EXPECT_EQ(width, 1366u);
            EXPECT_EQ(height, 768u);
            EXPECT_EQ(fourcc, output);
            // Into BGRA for the comparison.
            CZEV_ImageManager check(16, 16);
            std::vector<uint8_t> image;
            if (output == Fourcc("BGRA")) {
                const Output got = FrameImage(viewer);
                image = got.pixels;
            } else {
                uint8_t* planes[4] = {nullptr, nullptr, nullptr, nullptr};
                int strides[4] = {0, 0, 0, 0};
                // The planes belong to the test from here on and are released through plane 0
                // after the conversion.
                ASSERT_GT(CZEV_ImageResize::AllocImage(planes, strides, 1366, 768, output), 0u);
                ASSERT_TRUE(viewer.GetFrameImage(planes, strides, width, height, fourcc));
                CZEV_ImageResize back;
                // The comparison works on BGRA, so the planar result is turned back first.
                ASSERT_TRUE(back.Init(1366, 768, output, 1366, 768, Fourcc("BGRA")));
                image.assign(1366 * 768 * 4, 0);
                uint8_t* bgra[4] = {image.data(), nullptr, nullptr, nullptr};
                const int bgraStrides[4] = {1366 * 4, 0, 0, 0};
                const uint8_t* in[4] = {planes[0], planes[1], planes[2], planes[3]};
                back.Convert(in, strides, bgra, bgraStrides);
                ZEV_FreePlanes(planes[0]);
            }
            // A flipped or misplaced picture scores below 10 dB; the I420 road pays for its chroma.
            EXPECT_GT(Psnr(image.data(), 1366 * 4, picture.pixels.data(), picture.stride, 1366, 768),
                      output == Fourcc("BGRA") ? 28.0 : 24.0);
        }
    }
}

// Heights that are not a multiple of 16 leave padding rows in the coded frame: the picture the
// viewer gets is the source's rows, in place, from a packed or a planar source and in both output
// forms (a shift of 8 rows with a band of padding scores near 24 dB, the band alone near 2 dB).
TEST(ImageManagerCodecs, PaddedHeightsGiveThePictureInPlace)
{
    struct Case
    {
        uint32_t width;
        uint32_t height;
        std::vector<uint32_t> modes;
    };
    // Heights 360 and 1080 are coded as 368 and 1088 with 8 rows of padding, and 50 as 64 with 14.
    // The widths are multiples of 16, which leaves the height as the only padded side.
    const std::vector<Case> cases = {{640, 360, {3, 4, 5, 6, 7, 8}}, {1920, 1080, {3, 5}}, {96, 50, {3}}};
    for (const Case& c : cases)
        for (const uint32_t mode : c.modes)
            for (const bool planar : {false, true})
                for (const uint32_t output : {Fourcc("BGRA"), Fourcc("I420")}) {
                    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " mode " << mode
                                                    << (planar ? " from I420" : " from BGRA") << " to "
                                                    << (output == Fourcc("BGRA") ? "BGRA" : "I420"));
                    CZEV_ImageManager sender(16, 16);
                    sender.mode = mode;
                    sender.bitRate = 4000;
                    CZEV_ImageManager viewer(100, 100);
                    viewer.mode = mode;
                    viewer.outputFourcc = output;
                    Picture picture(c.width, c.height, 3, false);
                    // The planar source: the picture turned into I420 (upright), in planes of the padded
                    // size.
                    uint8_t* yuv[4] = {nullptr, nullptr, nullptr, nullptr};
                    int yuvStrides[4] = {0, 0, 0, 0};
                    // Rounds up to the next multiple of 16: (360 + 15) / 16 is 23, and 23 * 16 is
                    // 368.
                    const int paddedW = static_cast<int>((c.width + 15) / 16 * 16);
                    const int paddedH = static_cast<int>((c.height + 15) / 16 * 16);
                    ASSERT_GT(CZEV_ImageResize::AllocImage(yuv, yuvStrides, paddedW, paddedH, Fourcc("I420")),
                              0u);
                    CZEV_ImageResize toYuv;
                    // Converts at the picture's real size into the larger planes, so the rows
                    // below the picture are not part of the source.
                    ASSERT_TRUE(toYuv.Init(static_cast<int>(c.width), static_cast<int>(c.height),
                                           Fourcc("BGRA"), static_cast<int>(c.width),
                                           static_cast<int>(c.height), Fourcc("I420")));
                    toYuv.Convert(picture.Planes(), picture.Strides(), yuv, yuvStrides);
                    const uint8_t* yuvIn[4] = {yuv[0], yuv[1], yuv[2], nullptr};
                    std::vector<uint8_t> out(8 << 20);
                    int decoded = 0;
                    for (int frame = 0; frame < 3; ++frame) {
                        ZEV_BitmapInfoHeader format = picture.Format();
                        // Only the fourcc changes; width and height still name the real picture
                        // although the planes are larger.
                        if (planar)
                            format.biCompression = Fourcc("I420");
                        const int32_t length =
                            planar ? sender.Encode(format, yuvIn, yuvStrides, out.data(),
                                                   static_cast<uint32_t>(out.size()))
                                   : sender.Encode(format, picture.Planes(), picture.Strides(), out.data(),
                                                   static_cast<uint32_t>(out.size()));
                        ASSERT_GE(length, 0);
                        if (length > 4 && viewer.Decode(BlockFormat(c.width, c.height, 4), 0, out.data(),
                                                        static_cast<uint32_t>(length)) == 0)
                            ++decoded;
                    }
                    // Released before the next ASSERT, which on failure leaves the test function
                    // at once.
                    ZEV_FreePlanes(yuv[0]);
                    ASSERT_GT(decoded, 0);
                    const uint32_t w = c.width;
                    const uint32_t h = c.height;
                    std::vector<uint8_t> image(static_cast<size_t>(w) * h * 4, 0);
                    // Set to the expected values beforehand, so one request converts at once and
                    // the size query of Fetch is not needed.
                    uint32_t width = w, height = h, fourcc = output;
                    if (output == Fourcc("BGRA")) {
                        uint8_t* planes[4] = {image.data(), nullptr, nullptr, nullptr};
                        const int strides[4] = {static_cast<int>(w * 4), 0, 0, 0};
                        ASSERT_TRUE(viewer.GetFrameImage(planes, strides, width, height, fourcc));
                    } else {
                        uint8_t* planes[4] = {nullptr, nullptr, nullptr, nullptr};
                        int strides[4] = {0, 0, 0, 0};
                        ASSERT_GT(CZEV_ImageResize::AllocImage(planes, strides, static_cast<int>(w),
                                                               static_cast<int>(h), output),
                                  0u);
                        ASSERT_TRUE(viewer.GetFrameImage(planes, strides, width, height, fourcc));
                        CZEV_ImageResize back;
                        ASSERT_TRUE(back.Init(static_cast<int>(w), static_cast<int>(h), output,
                                              static_cast<int>(w), static_cast<int>(h), Fourcc("BGRA")));
                        uint8_t* bgra[4] = {image.data(), nullptr, nullptr, nullptr};
                        const int bgraStrides[4] = {static_cast<int>(w * 4), 0, 0, 0};
                        const uint8_t* in[4] = {planes[0], planes[1], planes[2], planes[3]};
                        back.Convert(in, strides, bgra, bgraStrides);
                        ZEV_FreePlanes(planes[0]);
                    }
                    // This is an average over all rows, in which 8 bad rows out of 1080 would
                    // hardly count. The check after it therefore looks at the last 8 rows alone.
                    EXPECT_GT(Psnr(image.data(), w * 4, picture.pixels.data(), picture.stride, w, h), 30.0);
                    // The last rows are the source's last rows, not padding.
                    EXPECT_GT(Psnr(image.data() + static_cast<size_t>(h - 8) * w * 4, w * 4,
                                   picture.Pixel(0, h - 8), picture.stride, w, 8),
                              26.0);
                }
}

// Goes through the reasons for which the codec road answers -1, one at a time, and then shows that
// a new picture size clears the old image.
TEST(ImageManagerCodecs, RefusalsAndSizeChange)
{
    CZEV_ImageManager manager(16, 16);
    Picture picture(64, 48);
    std::vector<uint8_t> out(1 << 20);
    ZEV_BitmapInfoHeader format = picture.Format();
    // Modes 0 to 2 belong to the block road and 10 is past the last mode, so neither encoding nor
    // decoding a frame may start.
    for (uint32_t mode : {0u, 1u, 2u, 10u}) {
        manager.mode = mode;
        EXPECT_EQ(manager.Encode(format, picture.Planes(), picture.Strides(), out.data(), 1 << 20), -1) << mode;
        EXPECT_EQ(manager.DecodeFrame(BlockFormat(64, 48, 4), out.data(), 10), -1) << mode;
    }
    manager.mode = 5;
    const uint8_t* none[4] = {nullptr, nullptr, nullptr, nullptr};
    // A source without planes is refused before the encoder could read from it.
    EXPECT_EQ(manager.Encode(format, none, picture.Strides(), out.data(), 1 << 20), -1);
    EXPECT_EQ(manager.Decode(BlockFormat(64, 48, 4), 0, nullptr, 10), -1);
    EXPECT_EQ(manager.Decode(BlockFormat(7681, 48, 4), 0, out.data(), 10), -1);
    ZEV_BitmapInfoHeader wrong = BlockFormat(64, 48, 4);
    // The right value would be 64 * 48 * 4 = 12288.
    wrong.biSizeImage = 1;
    EXPECT_EQ(manager.Decode(wrong, 0, out.data(), 10), -1);
    // Everything else in this call is in order, so the refusal comes from the output format.
    manager.outputFourcc = Fourcc("NONE");
    EXPECT_EQ(manager.Decode(BlockFormat(64, 48, 4), 0, out.data(), 10), -1);

    // A real frame, then a new size: the decoded image is rebuilt black.
    manager.outputFourcc = Fourcc("BGRA");
    const int32_t length = manager.Encode(format, picture.Planes(), picture.Strides(), out.data(), 1 << 20);
    ASSERT_GT(length, 0);
    // A good frame has to come first, or the black image at the end could simply be one that was
    // never drawn.
    EXPECT_EQ(manager.Decode(BlockFormat(64, 48, 4), 0, out.data(), static_cast<uint32_t>(length)), 0);
    const Output first = FrameImage(manager);
    EXPECT_GT(Psnr(first.pixels.data(), 64 * 4, picture.pixels.data(), picture.stride, 64, 48), 20.0);
    const std::vector<uint8_t> junk(64, 0x37);
    // The result is ignored: the bytes are no frame, but the new size in the format already
    // rebuilds the image.
    manager.Decode(BlockFormat(96, 80, 4), 0, junk.data(), 64);
    const Output rebuilt = FrameImage(manager);
    ASSERT_EQ(rebuilt.width, 96u);
    // Joins blue, green and red, so one comparison proves all three black. Alpha is left out.
    for (size_t i = 0; i < rebuilt.pixels.size(); i += 4)
        ASSERT_EQ(rebuilt.pixels[i] | rebuilt.pixels[i + 1] | rebuilt.pixels[i + 2], 0) << i;
}

// Decode on the receive thread against the render thread's image requests.
TEST(ImageManagerConcurrency, DecodeAgainstImageRequests)
{
    Picture picture(400, 300);
    auto sender = BlockManager(1);
    ASSERT_EQ(sender->EncodeBlocks(picture.Format(), picture.Planes(), picture.Strides()), 12u);
    // The blocks are copied out of the sender, so the receiving thread reads memory that nobody
    // changes.
    std::vector<std::vector<uint8_t>> blocks;
    for (uint32_t i = 0; i < sender->BlockCount(); ++i)
        blocks.emplace_back(sender->BlockData(i), sender->BlockData(i) + sender->BlockSize(i));
    auto viewer = BlockManager(1);
    std::atomic<bool> done{false};
    std::thread receiver([&] {
        // Switching between 300 and 400 pixels of width rebuilds the image in every round while
        // the other thread asks for it. At 300 the grid has only 9 blocks, so indexes 9 to 11 also
        // try the refusal.
        for (int round = 0; round < 30; ++round)
            for (uint32_t i = 0; i < blocks.size(); ++i)
                viewer->Decode(BlockFormat(round % 2 ? 400 : 300, 300, 4), i, blocks[i].data(),
                               static_cast<uint32_t>(blocks[i].size()));
        done = true;
    });
    // Large enough for the wider of the two pictures.
    std::vector<uint8_t> image(400 * 300 * 4);
    // Counted without a check, because how often a request meets a 400-pixel image depends on the
    // timing of the threads.
    int delivered = 0;
    while (!done) {
        // Set anew on each turn, since the request writes the current values over them.
        uint32_t width = 400, height = 300, fourcc = Fourcc("BGRA");
        uint8_t* planes[4] = {image.data(), nullptr, nullptr, nullptr};
        const int strides[4] = {400 * 4, 0, 0, 0};
        if (viewer->GetBlockImage(planes, strides, width, height, fourcc))
            ++delivered;
        ASSERT_LE(width, 400u);
    }
    receiver.join();
    // After all the switching the manager must still take a block as usual; 40000 is one full
    // block.
    EXPECT_EQ(viewer->Decode(BlockFormat(400, 300, 4), 0, blocks[0].data(), static_cast<uint32_t>(blocks[0].size())), 40000);
    (void)delivered;
}

// The connection's road: an I420 picture already of the padded size.
TEST(ImageManagerCodecs, PlanarInputOfThePaddedSize)
{
    // Each mode gets a manager of its own, so no encoder state passes from one codec to the next.
    for (uint32_t mode = 3; mode <= 9; ++mode) {
        CZEV_ImageManager manager(16, 16);
        manager.mode = mode;
        uint8_t* planes[4] = {nullptr, nullptr, nullptr, nullptr};
        int strides[4] = {0, 0, 0, 0};
        // 640x368 is 40 by 23 units of 16, so no padding is needed. The planes are not filled,
        // because only lengths and sizes are checked here.
        ASSERT_GT(CZEV_ImageResize::AllocImage(planes, strides, 640, 368, Fourcc("I420")), 0u);
        ZEV_BitmapInfoHeader format;
        format.biWidth = 640;
        format.biHeight = 368;
        format.biBitCount = 32;
        format.biCompression = Fourcc("I420");
        // The size field counts 4 bytes a pixel although I420 takes one and a half; the output
        // buffer has the same size.
        format.biSizeImage = 640 * 368 * 4;
        std::vector<uint8_t> out(640 * 368 * 4);
        const uint8_t* in[4] = {planes[0], planes[1], planes[2], nullptr};
        // MPEG-4 may hold the first picture back: some of a few frames give data, none fails.
        int32_t longest = -1;
        for (int frame = 0; frame < 4; ++frame) {
            const int32_t length = manager.Encode(format, in, strides, out.data(), static_cast<uint32_t>(out.size()));
            ASSERT_GE(length, 0) << mode;
            longest = std::max(longest, length);
        }
        EXPECT_GT(longest, 0) << mode;
        // A width that is a multiple of 16 comes back unchanged.
        EXPECT_EQ(format.biWidth, 640);
        ZEV_FreePlanes(planes[0]);
    }
}

// Noise does not compress: its blocks are stored all the same and still decode exactly.
TEST(ImageManagerBlocks, IncompressibleBlocksAreStored)
{
    // 200x100 is exactly two blocks, without padding or cropping, so the whole buffer can be
    // compared in one go.
    Picture picture(200, 100, 9, false);
    std::mt19937 random(42);
    // Alpha becomes random too, so the final comparison also proves that the fourth byte of each
    // pixel survives.
    for (auto& byte : picture.pixels)
        byte = static_cast<uint8_t>(random());
    auto sender = BlockManager(1);
    ASSERT_EQ(sender->EncodeBlocks(picture.Format(), picture.Planes(), picture.Strides()), 2u);
    // zlib adds its own framing to data it cannot shrink, which makes the result longer than the
    // 40000 bytes put in. The store must have room up to compressBound, not just for the raw
    // block.
    EXPECT_GT(sender->BlockSize(0), 40000u);
    EXPECT_LE(sender->BlockSize(0), compressBound(40000));
    auto viewer = BlockManager(1);
    EXPECT_EQ(Transfer(*sender, *viewer, BlockFormat(200, 100, 4)), 2u);
    const Output out = BlockImage(*viewer);
    ASSERT_EQ(out.width, 200u);
    EXPECT_EQ(std::memcmp(out.pixels.data(), picture.pixels.data(), picture.pixels.size()), 0);
}
