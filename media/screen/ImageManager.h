#pragma once
// The images of one side of screen sharing and their packet payloads. The sharing side encodes
// each captured screen image with the video encoder (codec modes 3 to 9), or cuts it into blocks
// of which it stores those that changed, compressed with zlib (mode 1) or as JPEG (mode 2). The
// viewing side decodes each received payload (one block, or one encoded frame) into its image and
// converts that image into the format the renderer asks for.
//
// Block modes keep the whole padded image, rows top to bottom, with the visible picture in its
// last `height` rows and first `width` columns; a block's rows lie at the image stride.
//
// Received formats are bounded before anything is allocated: sides up to 7680 x 4320, the image
// size exactly width x height x bytes per pixel, and in block modes a bytes-per-pixel code of 1
// or 4.
//
// Threading: every public operation takes the manager lock, so the encoder thread, or the receive
// thread, may run against the render thread's image requests. The owner sets the settings before
// it hands the manager to those threads.
#include "codecs/CZEV_VideoDecoder.h"
#include "codecs/CZEV_VideoEncoder.h"
#include "core/Aligned.h"
#include "core/ImageResize.h"
#include "core/Sync.h"

#include <cstdint>
#include <memory>
#include <vector>

class CZEV_ImageManager
{
public:
    static constexpr uint32_t kMaxWidth = 7680;
    static constexpr uint32_t kMaxHeight = 4320;

    CZEV_ImageManager(uint32_t blockWidth, uint32_t blockHeight);
    virtual ~CZEV_ImageManager();
    CZEV_ImageManager(const CZEV_ImageManager&) = delete;
    CZEV_ImageManager& operator=(const CZEV_ImageManager&) = delete;

    // Codec modes: encodes one screen image (the format's fourcc, width and height) into `out`. A
    // packed picture may have any size; a planar one must hold the size rounded up to 16.
    // Writes the padded width and height back into `format`. The encoded length; in partition mode
    // the capacity (the partitions are then taken from Encoder().GetNextPartition); -1 on failure.
    int32_t Encode(ZEV_BitmapInfoHeader& format, const uint8_t* const planes[4], const int strides[4],
                   uint8_t* out, uint32_t capacity);
    // Block modes 1 and 2, sharing side: converts the image (the format's fourcc) into the packet's
    // pixel format (bytesPerPixelOut 4: "BGRA", 1: "RGB0"; mode 2 "YUYV") and stores every block
    // that changed since the previous image, or every block once per key-frame interval. The number
    // of blocks that hold data; 0 for an unusable format.
    uint32_t EncodeBlocks(const ZEV_BitmapInfoHeader& format, const uint8_t* const planes[4],
                          const int strides[4]);
    // One received payload: block modes the decoded block size or 0, codec modes DecodeFrame's result.
    int32_t Decode(const ZEV_BitmapInfoHeader& format, uint32_t blockIndex, const uint8_t* data,
                   uint32_t length);
    // The picture in the caller's image when width, height and fourcc match the current ones; else
    // false with the current values written back (once an image exists).
    bool GetBlockImage(uint8_t* const planes[4], const int strides[4], uint32_t& width, uint32_t& height,
                       uint32_t& fourcc);
    bool GetFrameImage(uint8_t* const planes[4], const int strides[4], uint32_t& width, uint32_t& height,
                       uint32_t& fourcc);
    // The steps of Decode.
    bool PrepareBlocks(const ZEV_BitmapInfoHeader& format);
    int32_t DecodeFrame(const ZEV_BitmapInfoHeader& format, const uint8_t* data, uint32_t length);

    // The stored data of block `index` and its encoded size (0: nothing to send), null past the
    // block count. The caller holds Lock() while it reads them.
    const uint8_t* BlockData(uint32_t index) const;
    uint32_t BlockSize(uint32_t index) const;
    // Marks a block as sent (its encoded size 0).
    void ClearBlock(uint32_t index);
    // Where the sender's next search for a block with data starts (read and set under Lock()).
    uint32_t NextBlockIndex() const { return m_nextBlock; }
    void SetNextBlockIndex(uint32_t index) { m_nextBlock = index; }
    CZEV_CriticalSection& Lock() { return m_lock; }
    CZEV_VideoEncoder& Encoder() { return m_encoder; }

    // Geometry of the current image (read under Lock()).
    uint32_t Width() const { return m_width; }
    uint32_t Height() const { return m_height; }
    uint32_t PaddedWidth() const { return m_paddedWidth; }
    uint32_t PaddedHeight() const { return m_paddedHeight; }
    uint32_t BlockCount() const { return m_blockCount; }
    uint32_t BlockBytes() const { return m_blockBytes; }
    uint32_t BlockRowBytes() const { return m_blockRowBytes; }
    uint32_t ImageStride() const { return m_imageStride; }
    uint32_t ImageFourcc() const { return m_imageFourcc; }
    uint32_t BytesPerPixel() const { return m_bytesPerPixel; }
    const uint8_t* AssembledImage() const { return m_image.get(); }
    size_t AssembledSize() const { return m_imageSize; }
    // Offset of block `index`'s top-left pixel in the assembled image.
    size_t BlockOffset(uint32_t index) const;
    // The codec index of a codec mode, or VIDEO_CODEC_NULL.
    static uint32_t CodecIndexOfMode(uint32_t mode);

    // Settings of the owner.
    uint32_t bitRate = 250;   // kbit/s
    uint32_t frameRate = 20;  // frames per second
    uint32_t outputFourcc;    // "BGRA"
    bool verticalFlip = false;
    uint32_t mode = 5;
    uint32_t keyFrameInterval = 80; // frames
    uint32_t blockWidth;
    uint32_t blockHeight;
    uint32_t bytesPerPixelOut = 4; // sharing side, block modes: 4 or 1

private:
    bool FormatAcceptable(const ZEV_BitmapInfoHeader& format, bool blockMode) const;
    bool PrepareBlocksLocked(const ZEV_BitmapInfoHeader& format);
    int32_t DecodeFrameLocked(const ZEV_BitmapInfoHeader& format, const uint8_t* data, uint32_t length);
    bool ConvertOut(const uint8_t* const srcPlanes[4], const int srcStrides[4], uint32_t srcFourcc,
                    uint8_t* const planes[4], const int strides[4], uint32_t& width, uint32_t& height,
                    uint32_t& fourcc);
    uint32_t ZlibBound() const;
    bool StoreBlock(uint32_t index, const uint8_t* blockStart);
    void FreeBlocks();
    void FreeDecoded();

    CZEV_CriticalSection m_lock;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_paddedWidth = 0;
    uint32_t m_paddedHeight = 0;
    uint32_t m_bytesPerPixel = 4;
    ZEV_BitmapInfoHeader m_current{};
    bool m_haveCurrent = false;
    CZEV_ImageResize m_converter;

    // Block modes.
    std::unique_ptr<CZEV_VideoDecoder> m_jpegDecoder;
    std::unique_ptr<CZEV_VideoEncoder> m_jpegEncoder;
    ZEV_AlignedBytes m_image{nullptr, ZEV_AlignedDeleter{64}};
    size_t m_imageSize = 0;
    uint32_t m_imageStride = 0;
    uint32_t m_imageFourcc = 0;
    std::vector<uint8_t> m_previous; // sharing side: the image the stored blocks were taken from
    int64_t m_lastFullMs = 0;
    bool m_fullDue = true;
    uint8_t* m_scratch[4] = {nullptr, nullptr, nullptr, nullptr};
    int m_scratchStrides[4] = {0, 0, 0, 0};
    std::vector<size_t> m_blockTable;
    std::vector<std::vector<uint8_t>> m_blockStore;
    std::vector<uint32_t> m_blockSizes;
    uint32_t m_nextBlock = 0;
    uint32_t m_blockCount = 0;
    uint32_t m_blockBytes = 0;
    uint32_t m_blockRowBytes = 0;
    uint32_t m_blocksPerRow = 0;

    // Codec modes.
    CZEV_VideoEncoder m_encoder;
    CZEV_VideoDecoder m_decoder;
    bool m_encoderOpen = false;
    std::vector<uint8_t> m_padInput;
    uint8_t* m_decoded[4] = {nullptr, nullptr, nullptr, nullptr};
    int m_decodedStrides[4] = {0, 0, 0, 0};
    size_t m_decodedSize = 0;
    uint32_t m_decodedWidth = 0; // the decoded image's (padded) size
    uint32_t m_decodedHeight = 0;
};
