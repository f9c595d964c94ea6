#pragma once
// The screen-sharing engine in place of the screen-sharing subsystem's. Send mode records what it
// is given (every encoded frame's size and length, every block request) and sends nothing; receive
// mode makes a scripted picture every frame period: TALVORO_SCREEN_RECEIVE "WIDTHxHEIGHT" (default
// 640x480) in BGRA, its first four bytes the picture's number (little-endian) and the rest a flat
// grey, with the remote pointer at (number mod width, number mod height).
//
// Threading: the connection and the endpoint set the fields before Init and call the operations
// on their threads; the engine's thread makes the pictures. Pictures and pointer are under the
// engine's lock, the records under it too.
#include "core/MediaThread.h"
#include "core/Sync.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IZEV_SocketStackFactory;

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

    // 0, or E_INVALIDARG for a codec of 10 or more.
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

    struct SentFrame
    {
        uint32_t width;
        uint32_t height;
        uint32_t length;
    };
    std::vector<SentFrame> SentFrames();
    uint32_t BlockRequests() const { return m_blockRequests.load(); }

    int Step() override;

private:
    const bool m_sendMode;
    CZEV_CriticalSection m_lock;
    std::vector<SentFrame> m_sent;
    std::atomic<uint32_t> m_blockRequests{0};
    bool m_blockPending = false;
    std::vector<uint8_t> m_picture;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_number = 0;
    bool m_new = false;
    uint16_t m_pointerX = 0;
    uint16_t m_pointerY = 0;
};

// The engine's encoder of a screen image: codecs 3 to 9 only. The stand-in writes a 12-byte
// description (width, height, codec; little-endian) followed by as much of the image as fits.
class CZEV_ImageManager
{
public:
    static int32_t Encode(CZEV_ImageManager* manager, uint32_t codec, uint32_t width, uint32_t height,
                          const uint8_t* const planes[3], const int strides[3], uint8_t* out,
                          uint32_t capacity);
};
