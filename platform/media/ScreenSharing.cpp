#include "media/ScreenSharing.h"

#include "core/Configuration.h"
#include "core/Results.h"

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
    if (text && std::sscanf(text, "%ux%u", &w, &h) == 2 && w >= 1 && h >= 1 && w <= 8192 && h <= 8192) {
        width = w;
        height = h;
    }
}

void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

CZEV_ScreenSharing::CZEV_ScreenSharing(bool sendMode) : CZEV_MediaThread(50), m_sendMode(sendMode) {}

CZEV_ScreenSharing::~CZEV_ScreenSharing()
{
    CZEV_MediaThread::Stop();
}

int32_t CZEV_ScreenSharing::Init()
{
    if (codec >= 10)
        return ZEV_E_INVALIDARG;
    return ZEV_S_OK;
}

void CZEV_ScreenSharing::SendEncodedFrame(uint32_t width, uint32_t height, uint32_t length)
{
    CZEV_AutoLock lock(m_lock);
    m_sent.push_back({width, height, length});
    m_blockPending = true;
}

int CZEV_ScreenSharing::SendBlocks(uint32_t, uint32_t, uint32_t)
{
    m_blockRequests.fetch_add(1);
    CZEV_AutoLock lock(m_lock);
    const bool pending = m_blockPending;
    m_blockPending = false;
    return pending ? 1 : 0;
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
    m_width = width;
    m_height = height;
    m_picture.assign(static_cast<size_t>(width) * height * 4, 0x80);
    ++m_number;
    Put32(m_picture.data(), m_number);
    m_pointerX = static_cast<uint16_t>(m_number % width);
    m_pointerY = static_cast<uint16_t>(m_number % height);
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

int32_t CZEV_ImageManager::Encode(CZEV_ImageManager*, uint32_t codec, uint32_t width, uint32_t height,
                                  const uint8_t* const planes[3], const int strides[3], uint8_t* out,
                                  uint32_t capacity)
{
    if (codec < 3 || codec > 9)
        return -1;
    if (!out || capacity < 12)
        return 0;
    Put32(out, width);
    Put32(out + 4, height);
    Put32(out + 8, codec);
    uint32_t length = 12;
    if (planes && planes[0] && strides)
        for (uint32_t y = 0; y < height && length < capacity; ++y) {
            const uint32_t row = std::min(width * 4, capacity - length);
            std::memcpy(out + length, planes[0] + static_cast<size_t>(y) * static_cast<size_t>(strides[0]),
                        row);
            length += row;
        }
    return static_cast<int32_t>(length);
}
