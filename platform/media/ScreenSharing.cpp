/*
 * Plays either end of a screen-sharing stream without moving data between them. A sending engine
 * needs Init, which makes its image manager; encoded frames and block requests are then logged,
 * and with codec 3 or above a frame leaves one block pending for the next SendBlocks call. A
 * receiving engine's thread runs Step, which replaces the one stored picture and marks it new, and
 * GetScreenImage hands that picture out once. One lock covers the logs, the picture and the
 * pointer.
 */
#include "media/ScreenSharing.h"

#include "core/Configuration.h"
#include "core/Results.h"

#include "core/Clock.h"
#include "screen/ImageManager.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void ScriptedSize(uint32_t& width, uint32_t& height)
{
    width = 640;
    height = 480;
    const char* text = std::getenv("TALVORO_SCREEN_RECEIVE");
    unsigned w = 0;
    unsigned h = 0;
    // Both numbers must parse and lie in 1 to 8192, or the whole default stays: "1280x720" is
    // taken, while "1280" and "0x720" leave 640x480.
    if (text && std::sscanf(text, "%ux%u", &w, &h) == 2 && w >= 1 && h >= 1 && w <= 8192 && h <= 8192) {
        width = w;
        height = h;
    }
}

uint64_t ScriptedBlockMs()
{
    const char* text = std::getenv("TALVORO_SCREEN_BLOCK_MS");
    return text ? std::strtoull(text, nullptr, 10) : 0;
}

constexpr uint32_t kBlockSide = 256;

void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

CZEV_ScreenSharing::CZEV_ScreenSharing(bool sendMode) : CZEV_MediaThread(50), m_sendMode(sendMode) {}

CZEV_ScreenSharing::~CZEV_ScreenSharing()
{
    // Stops the thread while the members that Step uses still exist; the base destructor runs
    // after they are gone.
    CZEV_MediaThread::Stop();
}

int32_t CZEV_ScreenSharing::Init()
{
    if (codec >= 10)
        return ZEV_E_INVALIDARG;
    if (std::getenv("TALVORO_SCREEN_SHARING_FAIL"))
        return ZEV_E_FAIL;
    if (m_sendMode) {
        const uint32_t block = codec < 3 ? 100 : 16;
        m_imageManager = std::make_unique<CZEV_ImageManager>(block, block);
        m_imageManager->mode = codec;
        m_imageManager->bitRate = bitRate;
        m_imageManager->frameRate = frameRate;
        m_imageManager->verticalFlip = verticalFlip;
        // 0 leaves the image manager's own output format in place.
        if (outputFourcc != 0)
            m_imageManager->outputFourcc = outputFourcc;
    }
    return ZEV_S_OK;
}

void CZEV_ScreenSharing::SendEncodedFrame(uint32_t width, uint32_t height, uint32_t length)
{
    CZEV_AutoLock lock(m_lock);
    m_sent.push_back({width, height, length, quality.load(), m_pointerX, m_pointerY});
    // A flag and not a count: two encoded frames before a request still give one block.
    m_blockPending = true;
}

int CZEV_ScreenSharing::SendBlocks(uint32_t width, uint32_t height, uint32_t bytesPerPixel)
{
    m_blockRequests.fetch_add(1);
    int sent = 0;
    {
        CZEV_AutoLock lock(m_lock);
        if (codec >= 3) {
            // After an encoded frame: its one refresh block.
            sent = m_blockPending ? 1 : 0;
            m_blockPending = false;
        } else {
            // A new round rounds the block grid up: 640x480 gives 3 x 2 = 6 blocks. Six calls then
            // return 1, the seventh returns 0 and ends the round, and the eighth starts another. A
            // size that changes in mid-round does not alter the count.
            if (m_blocksLeft < 0)
                m_blocksLeft = static_cast<int64_t>((width + kBlockSide - 1) / kBlockSide) *
                               ((height + kBlockSide - 1) / kBlockSide);
            if (m_blocksLeft > 0) {
                --m_blocksLeft;
                sent = 1;
            } else {
                m_blocksLeft = -1;
            }
        }
        m_blockLog.push_back({width, height, bytesPerPixel, sent});
    }
    // Sleeps after the lock is released, so a slow block does not hold up the pointer or the logs.
    if (sent)
        CZEV_Time::Sleep(ScriptedBlockMs());
    return sent;
}

std::vector<CZEV_ScreenSharing::BlockRequest> CZEV_ScreenSharing::BlockRequestLog()
{
    CZEV_AutoLock lock(m_lock);
    return m_blockLog;
}

void CZEV_ScreenSharing::ScriptSize(uint32_t width, uint32_t height)
{
    CZEV_AutoLock lock(m_lock);
    m_scripted = true;
    m_scriptWidth = width;
    m_scriptHeight = height;
}

std::vector<CZEV_ScreenSharing::SentFrame> CZEV_ScreenSharing::SentFrames()
{
    CZEV_AutoLock lock(m_lock);
    return m_sent;
}

int CZEV_ScreenSharing::Step()
{
    if (m_sendMode)
        return kZEV_ThreadEnd;
    uint32_t width = 0;
    uint32_t height = 0;
    ScriptedSize(width, height);
    CZEV_AutoLock lock(m_lock);
    if (m_scripted) {
        width = m_scriptWidth;
        height = m_scriptHeight;
    }
    m_width = width;
    m_height = height;
    m_picture.assign(static_cast<size_t>(width) * height * 4, 0x80);
    ++m_number;
    // A picture of size 0 has no room for the number, and the modulo below needs its own guard
    // against 0. Picture 700 at 640x480 puts the pointer at (60, 220).
    if (m_picture.size() >= 4)
        Put32(m_picture.data(), m_number);
    m_pointerX = static_cast<uint16_t>(width ? m_number % width : 0);
    m_pointerY = static_cast<uint16_t>(height ? m_number % height : 0);
    m_new = true;
    return 0;
}

bool CZEV_ScreenSharing::GetScreenImage(uint8_t* planes[3], const int strides[3], uint32_t& width,
                                        uint32_t& height, uint32_t& fourcc)
{
    CZEV_AutoLock lock(m_lock);
    if (!m_new)
        return false;
    const uint32_t bgra = static_cast<uint32_t>(ZEV_Fourcc("BGRA"));
    if (m_width == 0 || m_height == 0)
        return false;
    // The picture stays new on a mismatch, so the caller can fit its buffers to the values written
    // back and call again for it.
    if (width != m_width || height != m_height || fourcc != bgra) {
        if (m_width != 0 && m_height != 0) {
            width = m_width;
            height = m_height;
            fourcc = bgra;
        }
        return false;
    }
    if (!planes || !planes[0] || !strides || strides[0] < static_cast<int>(m_width * 4))
        return false;
    // Copied row by row because the caller's stride may exceed the picture's own, which is 2560
    // bytes at a width of 640.
    for (uint32_t y = 0; y < m_height; ++y)
        std::memcpy(planes[0] + static_cast<size_t>(y) * static_cast<size_t>(strides[0]),
                    m_picture.data() + static_cast<size_t>(y) * m_width * 4,
                    static_cast<size_t>(m_width) * 4);
    m_new = false;
    return true;
}

void CZEV_ScreenSharing::SetPointer(uint16_t x, uint16_t y)
{
    CZEV_AutoLock lock(m_lock);
    m_pointerX = x;
    m_pointerY = y;
}

void CZEV_ScreenSharing::GetPointer(uint16_t& x, uint16_t& y)
{
    CZEV_AutoLock lock(m_lock);
    x = m_pointerX;
    y = m_pointerY;
}
