#pragma once
// The screen-sharing engine in place of the screen-sharing subsystem's. Send mode records what it
// is given (every encoded frame's size, length and the quality and pointer in force, every block
// request) and sends nothing. With a codec below 3 the picture goes out as blocks: a round of
// block requests sends one block of 256 x 256 pixels per call and reports 0 once the round has
// covered the picture (the stand-in does not see the pixels, so every block counts as changed);
// TALVORO_SCREEN_BLOCK_MS makes each block take that long. Receive mode makes a scripted picture
// every frame period: TALVORO_SCREEN_RECEIVE "WIDTHxHEIGHT" (default 640x480), or the size given
// to ScriptSize, in BGRA, its first four bytes the picture's number (little-endian) and the rest a
// flat grey, with the remote pointer at (number mod width, number mod height). A scripted width or
// height of 0 makes a picture whose size is not written back.
//
// Threading: the connection and the endpoint set the fields before Init and call the operations
// on their threads; the engine's thread makes the pictures. Pictures and pointer are under the
// engine's lock, the records under it too.
#include "core/Aligned.h"
#include "core/MediaThread.h"
#include "core/Sync.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IZEV_SocketStackFactory;
class CZEV_ImageManager;

class CZEV_ScreenSharing : public CZEV_MediaThread
{
public:
    explicit CZEV_ScreenSharing(bool sendMode);
    ~CZEV_ScreenSharing() override;

    uint32_t codec = 5;
    std::string destinationAddress;
    std::string sourceAddress;
    uint16_t destinationPort = 60004;
    uint16_t localPort = 0;
    uint32_t bitRate = 250;
    uint32_t frameRate = 20;
    uint32_t framePeriod = 50;
    bool verticalFlip = false;
    uint32_t outputFourcc = 0;
    bool pacedSending = false;
    uint32_t ringSize = 10;
    std::shared_ptr<IZEV_SocketStackFactory> tunnel;
    std::atomic<int32_t> quality{0};

    // 0, or E_INVALIDARG for a codec of 10 or more, or E_FAIL while TALVORO_SCREEN_SHARING_FAIL
    // is set. Send mode makes the image manager (the real one: codecs 3 to 9 encode each image).
    int32_t Init();
    void SendEncodedFrame(uint32_t width, uint32_t height, uint32_t length);
    // 1 while blocks are left to send (the stand-in has one per call after a new picture), else 0.
    int SendBlocks(uint32_t width, uint32_t height, uint32_t bytesPerPixel);
    // As the engine's: true with the newest picture converted (BGRA only here) into plane 0 when the
    // size and format match and it is new; false with the picture's size and format written back when
    // they differ; false when nothing new arrived.
    bool GetScreenImage(uint8_t* planes[3], const int strides[3], uint32_t& width, uint32_t& height,
                        uint32_t& fourcc);
    void SetPointer(uint16_t x, uint16_t y);
    void GetPointer(uint16_t& x, uint16_t& y);

    // Send mode: the image manager (screen/ImageManager.h; null before Init, made with the block size
    // of the codec and the engine's settings), and under the image lock the bitmap
    // description and the output buffer that the sender fills before encoding.
    struct BitmapInfo
    {
        uint32_t bitsPerPixel = 0;
        uint32_t fourcc = 0;
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t imageSize = 0;
    };
    CZEV_ImageManager* ImageManager() { return m_imageManager.get(); }
    CZEV_CriticalSection& ImageLock() { return m_imageLock; }
    BitmapInfo bitmap;
    ZEV_AlignedBytes output{nullptr, ZEV_AlignedDeleter{64}};
    uint32_t outputCapacity = 0;

    struct SentFrame
    {
        uint32_t width;
        uint32_t height;
        uint32_t length;
        int32_t quality;
        uint16_t pointerX;
        uint16_t pointerY;
    };
    struct BlockRequest
    {
        uint32_t width;
        uint32_t height;
        uint32_t bytesPerPixel;
        int sent; // the result given
    };
    std::vector<SentFrame> SentFrames();
    std::vector<BlockRequest> BlockRequestLog();
    uint32_t BlockRequests() const { return m_blockRequests.load(); }
    // Receive mode: the size of the pictures made from now on (overrides TALVORO_SCREEN_RECEIVE).
    void ScriptSize(uint32_t width, uint32_t height);

    int Step() override;

private:
    const bool m_sendMode;
    CZEV_CriticalSection m_lock;
    CZEV_CriticalSection m_imageLock;
    std::unique_ptr<CZEV_ImageManager> m_imageManager;
    std::vector<SentFrame> m_sent;
    std::vector<BlockRequest> m_blockLog;
    std::atomic<uint32_t> m_blockRequests{0};
    bool m_blockPending = false;
    int64_t m_blocksLeft = -1; // blocks of the current round, -1 between rounds
    bool m_scripted = false;
    uint32_t m_scriptWidth = 0;
    uint32_t m_scriptHeight = 0;
    std::vector<uint8_t> m_picture;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_number = 0;
    bool m_new = false;
    uint16_t m_pointerX = 0;
    uint16_t m_pointerY = 0;
};
