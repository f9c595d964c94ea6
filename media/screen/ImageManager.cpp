/*
 * Packs screen pictures and unpacks them again in one of two ways chosen by the mode. Modes 1 and
 * 2 cut an image into blocks and pack each with zlib or JPEG: EncodeBlocks repacks what changed,
 * Decode places received blocks, and GetBlockImage reads the image. Modes 3 to 9 give whole frames
 * to a video codec through Encode and Decode or DecodeFrame, with GetFrameImage reading the
 * result. Both ways share one current format and one picture size under m_lock, so the size may
 * belong to the other way's buffer after a mode change, and the getters check it before reading.
 */
#include "screen/ImageManager.h"

#include "core/Clock.h"
#include "core/Configuration.h"
#include "core/MediaHelpers.h"
#include "core/Results.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

// The array reference takes four characters and the terminator, so a literal of another length
// does not compile.
constexpr uint32_t Fourcc(const char (&code)[5])
{
    return static_cast<uint32_t>(ZEV_Fourcc(code));
}

// A unit of 0 returns the value as it is instead of dividing by zero. 1366 in units of 16 gives
// 1381 / 16 = 86, then 86 * 16 = 1376.
uint32_t RoundUp(uint32_t value, uint32_t unit)
{
    return unit == 0 ? value : (value + unit - 1) / unit * unit;
}

// The word is stored in the machine's byte order, and up to three bytes at the end stay untouched
// when the size is no multiple of 4.
void FillWords(uint8_t* data, size_t bytes, uint32_t word)
{
    for (size_t i = 0; i + 4 <= bytes; i += 4)
        std::memcpy(data + i, &word, 4);
}

uint32_t AbsHeight(const ZEV_BitmapInfoHeader& format)
{
    // Widened to 64 bits first, because negating the lowest 32-bit value would overflow.
    const int64_t h = format.biHeight;
    return static_cast<uint32_t>(h < 0 ? -h : h);
}

// Negative widths become 0, which the callers refuse together with a real 0.
uint32_t PositiveWidth(const ZEV_BitmapInfoHeader& format)
{
    return format.biWidth > 0 ? static_cast<uint32_t>(format.biWidth) : 0;
}

// RGB pictures are bottom-up and YUV pictures top-down: the converter flips between the two, and
// the manager's vertical flip turns that around.
bool IsRgbFourcc(uint32_t fourcc)
{
    for (const char* code : {"RGB0", "RGB1", "RGB2", "BGR2", "RGB3", "BGRA", "RGBA", "ARGB", "ABGR"})
        if (fourcc == (static_cast<uint32_t>(code[0]) | static_cast<uint32_t>(code[1]) << 8 |
                       static_cast<uint32_t>(code[2]) << 16 | static_cast<uint32_t>(code[3]) << 24))
            return true;
    // A compression field of 0 is the plain RGB of bitmap headers, so it counts as bottom-up too.
    return fourcc == 0;
}

// BGRA to YUYV differs in row order and is flipped, unless verticalFlip cancels it. BGRA to BGRA
// is flipped just when verticalFlip is set.
bool FlipFor(uint32_t source, uint32_t destination, bool verticalFlip)
{
    return (IsRgbFourcc(source) != IsRgbFourcc(destination)) != verticalFlip;
}

} // namespace

// The block size is taken unchecked; PrepareBlocksLocked refuses a 0 in either direction.
CZEV_ImageManager::CZEV_ImageManager(uint32_t blockWidthIn, uint32_t blockHeightIn)
    : outputFourcc(Fourcc("BGRA")), blockWidth(blockWidthIn), blockHeight(blockHeightIn)
{
}

CZEV_ImageManager::~CZEV_ImageManager()
{
    CZEV_AutoLock lock(m_lock);
    // The scratch and decoded planes are raw pointers without an owning object, so they are freed
    // by hand.
    FreeBlocks();
    FreeDecoded();
    m_encoder.Release();
    m_decoder.Release();
}

// Mode 3 maps to the first entry and mode 9 to the last. A new mode needs a table entry, a wider
// range here, and wider 3 to 9 checks in Decode, Encode and DecodeFrameLocked.
uint32_t CZEV_ImageManager::CodecIndexOfMode(uint32_t screenMode)
{
    static constexpr uint32_t kTable[] = {VIDEO_CODEC_ZEV3, VIDEO_CODEC_H264, VIDEO_CODEC_VP8,
                                          VIDEO_CODEC_VP9,  VIDEO_CODEC_AV1,  VIDEO_CODEC_AV1_SVC,
                                          VIDEO_CODEC_VP8_PARTITIONS};
    if (screenMode < 3 || screenMode > 9)
        return VIDEO_CODEC_NULL;
    return kTable[screenMode - 3];
}

// The stated image size must match the dimensions exactly, computed in 64 bits so that the product
// cannot wrap: 640 x 480 at 32 bits must state 1228800. A negative height passes by its absolute
// value.
bool CZEV_ImageManager::FormatAcceptable(const ZEV_BitmapInfoHeader& format, bool blockMode) const
{
    const uint32_t width = PositiveWidth(format);
    const uint32_t height = AbsHeight(format);
    if (width == 0 || height == 0 || width > kMaxWidth || height > kMaxHeight)
        return false;
    if (format.biBitCount % 8 != 0 || format.biBitCount == 0)
        return false;
    const uint32_t bytesPerPixel = format.biBitCount / 8u;
    // In block mode the compression field holds the bytes per pixel, 1 or 4, instead of a fourcc,
    // and must agree with the bit count.
    if (blockMode && (format.biCompression != 1 && format.biCompression != 4))
        return false;
    if (blockMode && bytesPerPixel != format.biCompression)
        return false;
    return static_cast<uint64_t>(format.biSizeImage) ==
           static_cast<uint64_t>(width) * height * bytesPerPixel;
}

// This is the extra room on top of a block, not a total: a block of 16384 bytes gives 1 + 4 + 11 =
// 16. StoreBlock grows its buffer to zlib's own bound when this is too little.
uint32_t CZEV_ImageManager::ZlibBound() const
{
    return (m_blockBytes >> 14) + (m_blockBytes >> 12) + 11;
}

// With 64 x 64 BGRA blocks, ten to a row, block 12 is in row 1, column 2: 10 * 16384 + 2 * 256 =
// 164352. This holds because the image stride is exactly one row of blocks, which the padded width
// ensures.
size_t CZEV_ImageManager::BlockOffset(uint32_t index) const
{
    if (m_blocksPerRow == 0)
        return 0;
    const size_t row = index / m_blocksPerRow;
    const size_t column = index % m_blocksPerRow;
    return row * m_blocksPerRow * m_blockBytes + column * m_blockRowBytes;
}

// The null pointers and zero count matter as much as the freeing: Decode and StoreBlock test
// m_scratch[0], Decode checks its index against m_blockCount, and the emptied m_previous makes the
// next EncodeBlocks a full one. The caller holds m_lock, except that nothing here checks it.
void CZEV_ImageManager::FreeBlocks()
{
    if (m_scratch[0])
        ZEV_FreePlanes(m_scratch[0]);
    std::fill(std::begin(m_scratch), std::end(m_scratch), nullptr);
    std::fill(std::begin(m_scratchStrides), std::end(m_scratchStrides), 0);
    m_image.reset();
    m_imageSize = 0;
    m_blockTable.clear();
    m_blockStore.clear();
    m_blockSizes.clear();
    m_previous.clear();
    m_blockCount = 0;
}

// m_decoded[0] must end up null, as DecodeFrameLocked and GetFrameImage take it as the sign that
// there is an image.
void CZEV_ImageManager::FreeDecoded()
{
    if (m_decoded[0])
        ZEV_FreePlanes(m_decoded[0]);
    std::fill(std::begin(m_decoded), std::end(m_decoded), nullptr);
    std::fill(std::begin(m_decodedStrides), std::end(m_decodedStrides), 0);
    m_decodedSize = 0;
    m_decodedWidth = 0;
    m_decodedHeight = 0;
}

bool CZEV_ImageManager::PrepareBlocks(const ZEV_BitmapInfoHeader& format)
{
    CZEV_AutoLock lock(m_lock);
    return PrepareBlocksLocked(format);
}

// Expects m_lock to be held; Decode and EncodeBlocks call it directly for that reason. It returns
// true both when the image in place still fits and when a new one was laid out.
bool CZEV_ImageManager::PrepareBlocksLocked(const ZEV_BitmapInfoHeader& format)
{
    if (!FormatAcceptable(format, true) || blockWidth == 0 || blockHeight == 0)
        return false;
    const uint32_t width = PositiveWidth(format);
    const uint32_t height = AbsHeight(format);
    m_bytesPerPixel = format.biBitCount / 8u;
    m_height = height & ~1u;
    // A width of 101 becomes 104 at one byte per pixel and 100 at four. The picture size is set
    // before the comparison below, so a small resize within the same padding updates it and keeps
    // the image: with 64-pixel blocks, widths 1910 and 1920 both pad to 1920.
    m_width = m_bytesPerPixel == 1 ? RoundUp(width, 4) : (width & ~1u);
    const uint32_t paddedWidth = RoundUp(m_width, blockWidth);
    const uint32_t paddedHeight = RoundUp(m_height, blockHeight);

    // The mode is not compared: a mode change alone keeps the image.
    if (m_haveCurrent && m_image && m_current.biBitCount == format.biBitCount &&
        m_paddedWidth == paddedWidth && m_paddedHeight == paddedHeight &&
        m_current.biCompression == format.biCompression)
        return true;
    m_paddedWidth = paddedWidth;
    m_paddedHeight = paddedHeight;

    if (mode == 2) {
        m_jpegDecoder = std::make_unique<CZEV_VideoDecoder>();
        m_jpegDecoder->m_codecIndex = VIDEO_CODEC_JPEG;
        ZEV_BitmapInfoHeader block;
        block.biWidth = static_cast<int32_t>(blockWidth);
        block.biHeight = static_cast<int32_t>(blockHeight);
        block.biBitCount = 16;
        block.biCompression = Fourcc("YUYV");
        block.biSizeImage = blockWidth * blockHeight * 2;
        // A decoder that fails to open is dropped while the layout goes on; Decode then refuses
        // JPEG blocks because the pointer is null.
        if (m_jpegDecoder->SetOutputFormat(block) != ZEV_S_OK || m_jpegDecoder->Init() != ZEV_S_OK)
            m_jpegDecoder.reset();
        m_imageFourcc = Fourcc("YUYV");
    } else {
        m_imageFourcc = format.biCompression == 1 ? Fourcc("RGB0") : Fourcc("BGRA");
    }
    // Codec frames store their own format in m_current as well, so it does not describe the block
    // image after one has been handled; m_imageFourcc and the padded sizes do.
    m_current = format;
    m_haveCurrent = true;
    FreeBlocks();

    const uint32_t bytes = static_cast<uint32_t>(CZEV_ImageResize::GetBitsPerPixel(m_imageFourcc)) / 8u;
    m_imageStride = bytes * m_paddedWidth;
    m_imageSize = static_cast<size_t>(m_imageStride) * m_paddedHeight;
    m_image = ZEV_AllocAligned(m_imageSize, 64);
    if (!m_image) {
        m_imageSize = 0;
        // Without this the next call might take the failed format for one already laid out.
        m_haveCurrent = false;
        return false;
    }
    // On a little-endian machine the word lies in memory as FF 80 FF 80, full luma with neutral
    // chroma, which is white. A plain 0xFF fill would push the chroma to 255 and tint the picture.
    if (m_imageFourcc == Fourcc("YUYV"))
        FillWords(m_image.get(), m_imageSize, 0x80FF80FFu);
    else
        std::memset(m_image.get(), 0xFF, m_imageSize);

    m_blockBytes = bytes * blockWidth * blockHeight;
    m_blockRowBytes = bytes * blockWidth;
    m_blocksPerRow = m_paddedWidth / blockWidth;
    // A 1920 x 1080 picture in 64 x 64 BGRA blocks pads to 1088 rows: 7680 * 1088 = 8355840 bytes,
    // divided by 16384 gives 510 blocks, 17 rows of 30.
    m_blockCount = static_cast<uint32_t>(m_imageSize / m_blockBytes);
    CZEV_ImageResize::AllocImage(m_scratch, m_scratchStrides, static_cast<int>(blockWidth),
                                 static_cast<int>(blockHeight), m_imageFourcc);
    const uint32_t storeBytes = m_blockBytes + (mode == 1 ? ZlibBound() : 0);
    m_blockTable.resize(m_blockCount);
    m_blockStore.assign(m_blockCount, std::vector<uint8_t>(storeBytes));
    m_blockSizes.assign(m_blockCount, 0);
    for (uint32_t i = 0; i < m_blockCount; ++i)
        m_blockTable[i] = BlockOffset(i);
    m_nextBlock = 0;
    // Nothing has been compared with the new image yet, so the next EncodeBlocks must pack all
    // blocks.
    m_fullDue = true;
    return true;
}

// Returns the bytes of the unpacked block, or 0 if it was refused. In modes 3 to 9 the block index
// is ignored and the result is that of the frame decoder, where failure is -1 rather than 0.
int32_t CZEV_ImageManager::Decode(const ZEV_BitmapInfoHeader& format, uint32_t blockIndex, const uint8_t* data,
                                  uint32_t length)
{
    CZEV_AutoLock lock(m_lock);
    if (mode >= 3 && mode <= 9)
        return DecodeFrameLocked(format, data, length);
    if (!data || !PrepareBlocksLocked(format))
        return 0;
    const uint32_t capacity = m_blockBytes + (m_jpegDecoder ? 0 : ZlibBound());
    // Checked before the index reaches the block store and the offset table.
    if (blockIndex >= m_blockCount)
        return 0;
    std::vector<uint8_t>& store = m_blockStore[blockIndex];
    uint32_t result = 0;
    if (mode == 1) {
        // A block decodes to exactly its bytes; anything else is damaged and placed nowhere.
        uLongf size = std::min<uLongf>(capacity, store.size());
        // `size` enters as the room in the store, so a stream that expands beyond it fails instead
        // of writing past the end. The store may lack the zlib room if it was laid out in another
        // mode, hence the smaller of the two limits.
        if (uncompress(store.data(), &size, data, length) != Z_OK || size != m_blockBytes)
            return 0;
        result = static_cast<uint32_t>(size);
    } else if (mode == 2) {
        // Switching to mode 2 alone keeps the old layout and builds no JPEG decoder, so a missing
        // one has to be refused here.
        if (!m_jpegDecoder || m_current.biBitCount != 32 || !m_scratch[0])
            return 0;
        bool sizeChanged = false;
        if (m_jpegDecoder->Decode(data, length, m_scratch, m_scratchStrides, &sizeChanged) != ZEV_S_OK)
            return 0;
        // The scratch rows may be spaced wider than a block, so they are packed one by one.
        for (uint32_t y = 0; y < blockHeight; ++y)
            std::memcpy(store.data() + static_cast<size_t>(y) * m_blockRowBytes,
                        m_scratch[0] + static_cast<size_t>(y) * static_cast<size_t>(m_scratchStrides[0]),
                        m_blockRowBytes);
        result = m_blockBytes;
    } else {
        return 0;
    }
    // The image is touched after the block has unpacked in full, so a refused block leaves the
    // earlier pixels in place.
    uint8_t* destination = m_image.get() + m_blockTable[blockIndex];
    for (uint32_t y = 0; y < blockHeight; ++y) {
        std::memcpy(destination, store.data() + static_cast<size_t>(y) * m_blockRowBytes, m_blockRowBytes);
        destination += m_imageStride;
    }
    return static_cast<int32_t>(result);
}

// Packs one block of the image into its store and records the packed size. A false return leaves
// the size alone; EncodeBlocks then sets it to 0, because the store may be partly overwritten.
bool CZEV_ImageManager::StoreBlock(uint32_t index, const uint8_t* blockStart)
{
    std::vector<uint8_t>& store = m_blockStore[index];
    if (mode == 1) {
        // Block rows lie a whole image stride apart, while zlib takes one continuous run, so they
        // are gathered first.
        std::vector<uint8_t> raw(m_blockBytes);
        for (uint32_t y = 0; y < blockHeight; ++y)
            std::memcpy(raw.data() + static_cast<size_t>(y) * m_blockRowBytes,
                        blockStart + static_cast<size_t>(y) * m_imageStride, m_blockRowBytes);
        const uLong bound = compressBound(m_blockBytes);
        if (store.size() < bound)
            store.resize(bound);
        uLongf size = store.size();
        if (compress2(store.data(), &size, raw.data(), m_blockBytes, Z_DEFAULT_COMPRESSION) != Z_OK)
            return false;
        m_blockSizes[index] = static_cast<uint32_t>(size);
        return true;
    }
    if (!m_jpegEncoder || !m_scratch[0])
        return false;
    for (uint32_t y = 0; y < blockHeight; ++y)
        std::memcpy(m_scratch[0] + static_cast<size_t>(y) * static_cast<size_t>(m_scratchStrides[0]),
                    blockStart + static_cast<size_t>(y) * m_imageStride, m_blockRowBytes);
    const uint8_t* const in[4] = {m_scratch[0], nullptr, nullptr, nullptr};
    // In goes the room in the store, out comes the JPEG's length; a length of 0 counts as failure,
    // since 0 marks a block without data.
    uint32_t length = static_cast<uint32_t>(store.size());
    bool key = false;
    if (m_jpegEncoder->Encode(in, m_scratchStrides, store.data(), &length, &key) != ZEV_S_OK || length == 0)
        return false;
    m_blockSizes[index] = length;
    return true;
}

// Returns how many blocks hold packed data, not how many changed: with 3 newly changed and 2
// earlier ones not yet cleared it gives 5. Unchanged blocks keep their data until ClearBlock.
uint32_t CZEV_ImageManager::EncodeBlocks(const ZEV_BitmapInfoHeader& format, const uint8_t* const planes[4],
                                         const int strides[4])
{
    CZEV_AutoLock lock(m_lock);
    if (!planes || !planes[0] || !strides || (mode != 1 && mode != 2))
        return 0;
    const uint32_t width = PositiveWidth(format);
    const uint32_t height = AbsHeight(format);
    if (width == 0 || height == 0 || width > kMaxWidth || height > kMaxHeight)
        return 0;
    const uint32_t bytes = mode == 2 ? 4 : (bytesPerPixelOut == 1 ? 1 : 4);
    // A header in the form FormatAcceptable asks for in block mode, with the bytes per pixel as
    // compression and an exact size. In mode 2 it says 4 bytes, although the image itself is kept
    // as YUYV.
    ZEV_BitmapInfoHeader packet;
    packet.biWidth = static_cast<int32_t>(width);
    packet.biHeight = static_cast<int32_t>(height);
    packet.biBitCount = static_cast<uint16_t>(8 * bytes);
    packet.biCompression = bytes;
    packet.biSizeImage = width * height * bytes;
    if (!PrepareBlocksLocked(packet))
        return 0;
    if (mode == 2 && !m_jpegEncoder) {
        m_jpegEncoder = std::make_unique<CZEV_VideoEncoder>();
        ZEV_BitmapInfoHeader block;
        block.biWidth = static_cast<int32_t>(blockWidth);
        block.biHeight = static_cast<int32_t>(blockHeight);
        block.biBitCount = 16;
        block.biCompression = Fourcc("YUYV");
        block.biSizeImage = blockWidth * blockHeight * 2;
        m_jpegEncoder->m_codecIndex = VIDEO_CODEC_JPEG;
        m_jpegEncoder->m_frameRate = frameRate;
        if (m_jpegEncoder->SetInputFormat(block) != ZEV_S_OK || m_jpegEncoder->Init() != ZEV_S_OK) {
            // Dropping the encoder makes the next call try to open it again.
            m_jpegEncoder.reset();
            return 0;
        }
    }
    // A small JPEG can outgrow its raw block through headers and tables. This must follow
    // PrepareBlocksLocked, which makes the stores with no extra room in this mode.
    if (mode == 2) {
        for (auto& store : m_blockStore)
            if (store.size() < m_blockBytes + 4096u)
                store.resize(m_blockBytes + 4096u);
    }

    // The picture, converted in place into the visible area (its last rows).
    const int convertWidth = static_cast<int>(std::min(m_width, width) & ~1u);
    const int convertHeight = static_cast<int>(m_height);
    // The smaller of both widths is converted, as m_width can exceed the source: a one-byte
    // picture 101 wide has m_width 104, yet 100 columns are read. Input and output sizes are
    // equal, so nothing is scaled.
    if (!m_converter.Init(convertWidth, convertHeight, format.biCompression, convertWidth, convertHeight,
                          m_imageFourcc))
        return 0;
    m_converter.SetFlip(FlipFor(format.biCompression, m_imageFourcc, verticalFlip));
    // The padding rows come first: with 1080 rows padded to 1088 the picture starts at row 8.
    // GetBlockImage reads from the same place.
    uint8_t* visible = m_image.get() + static_cast<size_t>(m_paddedHeight - m_height) * m_imageStride;
    uint8_t* const dst[4] = {visible, nullptr, nullptr, nullptr};
    const int dstStrides[4] = {static_cast<int>(m_imageStride), 0, 0, 0};
    m_converter.Convert(planes, strides, dst, dstStrides);

    const int64_t now = zev::MonotonicMs();
    // An interval of 100 frames at 20 frames a second gives 5000 ms. A frame rate of 0 gives 0,
    // which makes each picture a full one.
    const int64_t keyPeriodMs =
        frameRate == 0 ? 0 : static_cast<int64_t>(keyFrameInterval) * 1000 / static_cast<int64_t>(frameRate);
    const bool full = m_fullDue || m_previous.size() != m_imageSize || now - m_lastFullMs >= keyPeriodMs;
    uint32_t holding = 0;
    for (uint32_t i = 0; i < m_blockCount; ++i) {
        const uint8_t* start = m_image.get() + m_blockTable[i];
        bool changed = full;
        if (!changed) {
            // The previous image has the same layout, so one offset table serves both. The
            // comparison stops at the first row that differs.
            const uint8_t* before = m_previous.data() + m_blockTable[i];
            for (uint32_t y = 0; y < blockHeight && !changed; ++y)
                changed = std::memcmp(start + static_cast<size_t>(y) * m_imageStride,
                                      before + static_cast<size_t>(y) * m_imageStride, m_blockRowBytes) != 0;
        }
        if (changed && !StoreBlock(i, start))
            m_blockSizes[i] = 0;
        if (m_blockSizes[i] != 0)
            ++holding;
    }
    // Copied after the loop, which still needs the old picture to compare with.
    m_previous.assign(m_image.get(), m_image.get() + m_imageSize);
    if (full) {
        m_lastFullMs = now;
        m_fullDue = false;
    }
    return holding;
}

// The pointer looks into the block's store and holds until the block is packed again or the image
// is laid out anew. The store is larger than its content; BlockSize gives the valid length.
const uint8_t* CZEV_ImageManager::BlockData(uint32_t index) const
{
    return index < m_blockStore.size() ? m_blockStore[index].data() : nullptr;
}

uint32_t CZEV_ImageManager::BlockSize(uint32_t index) const
{
    return index < m_blockSizes.size() ? m_blockSizes[index] : 0;
}

// Setting the size to 0 is what marks a block as done; its bytes stay in the store until they are
// overwritten.
void CZEV_ImageManager::ClearBlock(uint32_t index)
{
    CZEV_AutoLock lock(m_lock);
    if (index < m_blockSizes.size())
        m_blockSizes[index] = 0;
}

// Changes the caller's header to the coded size, both sides rounded up to 16 with the sign of the
// height kept: 1366 x 768 becomes 1376 x 768. Returns the coded length or -1. In partition mode
// nothing is written to `out`, and success returns `capacity` itself.
int32_t CZEV_ImageManager::Encode(ZEV_BitmapInfoHeader& format, const uint8_t* const planes[4],
                                  const int strides[4], uint8_t* out, uint32_t capacity)
{
    CZEV_AutoLock lock(m_lock);
    if (!planes || !planes[0] || mode < 3 || mode > 9)
        return -1;
    const uint32_t originalWidth = PositiveWidth(format);
    const uint32_t originalHeight = AbsHeight(format);
    if (originalWidth == 0 || originalHeight == 0 || originalWidth > kMaxWidth || originalHeight > kMaxHeight)
        return -1;
    const uint32_t paddedWidth = RoundUp(originalWidth, 16);
    const uint32_t paddedHeight = RoundUp(originalHeight, 16);
    format.biWidth = static_cast<int32_t>(paddedWidth);
    format.biHeight = format.biHeight < 0 ? -static_cast<int32_t>(paddedHeight) : static_cast<int32_t>(paddedHeight);
    const uint32_t codecIndex = CodecIndexOfMode(mode);
    // Size, codec and bit rate are compared on each call. Frame rate, key frame interval and
    // verticalFlip are read when the encoder opens, so they should be set before that.
    if (!m_encoderOpen || PositiveWidth(m_current) != paddedWidth || AbsHeight(m_current) != paddedHeight ||
        m_encoder.m_codecIndex != codecIndex || m_encoder.m_bitRate != bitRate) {
        ZEV_BitmapInfoHeader input = format;
        const uint64_t pixels = static_cast<uint64_t>(paddedWidth) * paddedHeight;
        input.biSizeImage = static_cast<uint32_t>(
            format.biBitCount == 12 ? pixels * 3 / 2 : pixels * format.biBitCount / 8u);
        m_encoder.Release();
        // Cleared before the steps that may fail, so that a failed opening is tried again on the
        // next call.
        m_encoderOpen = false;
        if (m_encoder.SetInputFormat(input) != ZEV_S_OK)
            return -1;
        m_encoder.m_bitRate = bitRate;
        m_encoder.m_frameRate = frameRate;
        m_encoder.m_keyFrameInterval = keyFrameInterval;
        m_encoder.m_screenContent = true;
        m_encoder.m_codecIndex = codecIndex;
        m_encoder.m_partitionMode = codecIndex == VIDEO_CODEC_VP8_PARTITIONS;
        if (m_encoder.Init() != ZEV_S_OK) {
            m_encoder.Release();
            return -1;
        }
        // Inverts the flip that stands after Init. It belongs to the opening: run for each
        // picture, it would turn the direction over every time.
        m_encoder.m_resize.SetFlip(m_encoder.m_resize.GetFlip() != verticalFlip);
        m_current = input;
        m_haveCurrent = true;
        m_encoderOpen = true;
    }
    // A packed picture of a size that is not a multiple of 16 is copied into a padded one, so that
    // the encoder reads nothing outside the caller's rows.
    // Planar pictures are taken as they are: their planes must hold the padded size.
    const uint32_t codecBits = static_cast<uint32_t>(std::max(0, CZEV_ImageResize::GetBitsPerPixel(m_encoder.m_inputFourcc)));
    // I420 has 12 bits and is not packed, BGRA has 32 and is. An unknown code gives at most 0 bits
    // and falls out as well.
    const bool packed = codecBits >= 16 && codecBits % 8 == 0;
    const uint32_t rowBytes = originalWidth * (codecBits / 8u);
    const uint8_t* in[4] = {planes[0], planes[1], planes[2], planes[3]};
    int inStrides[4] = {strides[0], strides[1], strides[2], strides[3]};
    if ((originalWidth != paddedWidth || originalHeight != paddedHeight) && packed) {
        const size_t paddedRow = static_cast<size_t>(paddedWidth) * (codecBits / 8u);
        m_padInput.assign(paddedRow * paddedHeight, 0);
        // The padding rows go below the picture as the encoder sees it: before the rows of a
        // picture it turns over (a bottom-up one), after those of one it takes as it is.
        const size_t first = m_encoder.m_resize.GetFlip() ? paddedHeight - originalHeight : 0;
        // For 1080 rows padded to 1088, a picture that is turned over is copied from row 8 on. The
        // offset is computed in signed 64 bits, so a negative source stride works.
        for (uint32_t y = 0; y < originalHeight; ++y)
            std::memcpy(m_padInput.data() + (first + y) * paddedRow,
                        planes[0] + static_cast<int64_t>(y) * strides[0], rowBytes);
        in[0] = m_padInput.data();
        inStrides[0] = static_cast<int>(paddedRow);
    }
    if (m_encoder.m_partitionMode)
        return m_encoder.EncodePartitions(in, inStrides) == ZEV_S_OK ? static_cast<int32_t>(capacity) : -1;
    uint32_t length = capacity;
    bool key = false;
    if (!out || m_encoder.Encode(in, inStrides, out, &length, &key) != ZEV_S_OK)
        return -1;
    return static_cast<int32_t>(length);
}

int32_t CZEV_ImageManager::DecodeFrame(const ZEV_BitmapInfoHeader& format, const uint8_t* data, uint32_t length)
{
    CZEV_AutoLock lock(m_lock);
    return DecodeFrameLocked(format, data, length);
}

// Expects m_lock to be held. It reopens the decoder when the padded size, output format or codec
// changes, then decodes into m_decoded, from which GetFrameImage reads.
int32_t CZEV_ImageManager::DecodeFrameLocked(const ZEV_BitmapInfoHeader& format, const uint8_t* data,
                                             uint32_t length)
{
    if (!data || mode < 3 || mode > 9 || !FormatAcceptable(format, false))
        return -1;
    const uint32_t paddedWidth = RoundUp(PositiveWidth(format), 16);
    const uint32_t paddedHeight = RoundUp(AbsHeight(format), 16);
    // This overwrites the block size, so a later block picture is laid out in 16 x 16 blocks
    // unless the caller sets another size.
    blockWidth = 16;
    blockHeight = 16;
    m_width = PositiveWidth(format) & ~1u;
    m_height = AbsHeight(format) & ~1u;
    m_bytesPerPixel = format.biBitCount / 8u;
    const uint32_t codecIndex = CodecIndexOfMode(mode);
    if (!m_haveCurrent || PositiveWidth(m_current) != paddedWidth || AbsHeight(m_current) != paddedHeight ||
        m_current.biCompression != outputFourcc || m_decoder.m_codecIndex != codecIndex) {
        // Checked before anything is released, so an unusable output format leaves the old decoder
        // and image in place.
        const int bits = CZEV_ImageResize::GetBitsPerPixel(outputFourcc);
        if (bits <= 0)
            return -1;
        ZEV_BitmapInfoHeader output = format;
        output.biCompression = outputFourcc;
        output.biBitCount = static_cast<uint16_t>(bits);
        output.biWidth = static_cast<int32_t>(paddedWidth);
        output.biHeight = static_cast<int32_t>(paddedHeight);
        output.biSizeImage =
            static_cast<uint32_t>(static_cast<uint64_t>(paddedWidth) * paddedHeight * static_cast<uint32_t>(bits) / 8u);
        m_decoder.Release();
        if (!m_decoder.m_ready) {
            m_decoder.m_frameRate = frameRate;
            m_decoder.m_codecIndex = codecIndex;
            m_decoder.m_partitionInput = codecIndex == VIDEO_CODEC_VP8_PARTITIONS;
        }
        m_decoder.SetOutputFormat(output);
        FreeDecoded();
        // Stays false until both decoder and buffer are ready, so a failure in between makes the
        // next frame start over.
        m_haveCurrent = false;
        if (m_decoder.Init() == ZEV_S_OK) {
            m_decodedSize = CZEV_ImageResize::AllocImage(m_decoded, m_decodedStrides, static_cast<int>(paddedWidth),
                                                         static_cast<int>(paddedHeight), outputFourcc);
            if (m_decodedSize == 0)
                return -1;
            m_decodedWidth = paddedWidth;
            m_decodedHeight = paddedHeight;
            m_current = output;
            m_haveCurrent = true;
            // The new buffer is filled with black, so that reading it before a frame has decoded
            // shows no leftover memory. In video range that is luma 16 with chroma 128.
            const uint32_t code = outputFourcc;
            if (code == Fourcc("I420") || code == Fourcc("YV12") || code == Fourcc("IYUV")) {
                const size_t luma = static_cast<size_t>(m_decodedStrides[0]) * paddedHeight;
                std::memset(m_decoded[0], 16, luma);
                std::memset(m_decoded[1], 128, static_cast<size_t>(m_decodedStrides[1]) * (paddedHeight / 2));
                std::memset(m_decoded[2], 128, static_cast<size_t>(m_decodedStrides[2]) * (paddedHeight / 2));
            } else if (code == Fourcc("UYVY")) {
                // UYVY stores chroma first, so on a little-endian machine the bytes run 80 10 80
                // 10; YUY2 below needs the opposite order.
                FillWords(m_decoded[0], m_decodedSize, 0x10801080u);
            } else if (code == Fourcc("YUY2") || code == Fourcc("YUYV")) {
                FillWords(m_decoded[0], m_decodedSize, 0x80108010u);
            } else {
                std::memset(m_decoded[0], 0, m_decodedSize);
            }
        }
    }
    // Null when the decoder failed to open, since the old planes were already freed.
    if (!m_decoded[0])
        return -1;
    bool sizeChanged = false;
    if (codecIndex == VIDEO_CODEC_VP8_PARTITIONS) {
        // Each call feeds one partition and then asks for the picture, whose result is returned in
        // place of the feeding step's.
        if (m_decoder.DecodePartition(data, length) != ZEV_S_OK)
            return -1;
        return m_decoder.GetPartitionFrame(m_decoded, m_decodedStrides, &sizeChanged);
    }
    return m_decoder.Decode(data, length, m_decoded, m_decodedStrides, &sizeChanged);
}

// Serves two kinds of call. If size and format match exactly and planes are given, it converts and
// returns true. Otherwise it writes the needed size and format into the references and returns
// false, so a caller can ask first, allocate, and call again. With no picture size known yet the
// references stay unchanged.
bool CZEV_ImageManager::ConvertOut(const uint8_t* const srcPlanes[4], const int srcStrides[4], uint32_t srcFourcc,
                                   uint8_t* const planes[4], const int strides[4], uint32_t& width,
                                   uint32_t& height, uint32_t& fourcc)
{
    if (planes && planes[0] && strides && width == m_width && height == m_height && fourcc == outputFourcc &&
        m_width != 0 && m_height != 0) {
        const int w = static_cast<int>(m_width);
        const int h = static_cast<int>(m_height);
        // m_converter is shared with EncodeBlocks, so it is set up anew for each conversion.
        if (!m_converter.Init(w, h, srcFourcc, w, h, outputFourcc))
            return false;
        m_converter.SetFlip(FlipFor(srcFourcc, outputFourcc, verticalFlip));
        m_converter.Convert(srcPlanes, srcStrides, planes, strides);
        return true;
    }
    if (m_width != 0 && m_height != 0) {
        width = m_width;
        height = m_height;
        fourcc = outputFourcc;
    }
    return false;
}

bool CZEV_ImageManager::GetBlockImage(uint8_t* const planes[4], const int strides[4], uint32_t& width,
                                      uint32_t& height, uint32_t& fourcc)
{
    CZEV_AutoLock lock(m_lock);
    if (!m_image) {
        // Null planes turn this into a mere report of the size, and the source is not read.
        ConvertOut(nullptr, nullptr, 0, nullptr, nullptr, width, height, fourcc);
        return false;
    }
    // The image is read in the form it was laid out in, and only while the picture's size fits it:
    // a mode change keeps the image, and a frame decode sets the picture's size for its own buffer.
    const uint32_t source = m_imageFourcc;
    const uint32_t bytes = static_cast<uint32_t>(CZEV_ImageResize::GetBitsPerPixel(source)) / 8u;
    // The product is taken in 64 bits. A stride of 7680 holds 1920 BGRA pixels, so a picture 1926
    // wide needs 7704 bytes and is refused. The height check also keeps the subtraction below from
    // wrapping.
    if (m_height > m_paddedHeight || static_cast<uint64_t>(m_width) * bytes > m_imageStride) {
        ConvertOut(nullptr, nullptr, 0, nullptr, nullptr, width, height, fourcc);
        return false;
    }
    const uint8_t* const src[4] = {m_image.get() + static_cast<size_t>(m_paddedHeight - m_height) * m_imageStride,
                                   nullptr, nullptr, nullptr};
    const int srcStrides[4] = {static_cast<int>(m_imageStride), 0, 0, 0};
    return ConvertOut(src, srcStrides, source, planes, strides, width, height, fourcc);
}

bool CZEV_ImageManager::GetFrameImage(uint8_t* const planes[4], const int strides[4], uint32_t& width,
                                      uint32_t& height, uint32_t& fourcc)
{
    CZEV_AutoLock lock(m_lock);
    // The decoded image is read only while the picture's size fits it: a block frame after a
    // mode change, or a codec frame refused before it was decoded, leaves the picture's size
    // of another image.
    if (!m_decoded[0] || m_width > m_decodedWidth || m_height > m_decodedHeight) {
        ConvertOut(nullptr, nullptr, 0, nullptr, nullptr, width, height, fourcc);
        return false;
    }
    // The coded picture has its padding rows below it; a decoder that turns the picture over into
    // an RGB form puts them first, as the block image holds them: they are passed over.
    const size_t skip = IsRgbFourcc(outputFourcc) ? m_decodedHeight - m_height : 0;
    // The skip moves the first plane alone, which is enough as RGB forms have one plane. For the
    // others it is 0, so luma and chroma stay aligned.
    const uint8_t* const src[4] = {m_decoded[0] + skip * static_cast<size_t>(m_decodedStrides[0]),
                                   m_decoded[1], m_decoded[2], m_decoded[3]};
    // Source and output format are the same here, so the rows turn over just when verticalFlip is
    // set.
    return ConvertOut(src, m_decodedStrides, outputFourcc, planes, strides, width, height, fourcc);
}
