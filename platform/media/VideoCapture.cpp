#include "media/VideoCapture.h"

#include "core/CallbackRecords.h"
#include "core/Configuration.h"
#include "media/DeviceScript.h"
#include "pipeline/CZEV_TLEndPoint.h"

#include <algorithm>
#include <chrono>
#include <cstddef>

namespace {
constexpr int kFrameMs = 66;
constexpr uint32_t kBitWidth = 8;
constexpr uint32_t kBitRows = 8;
} // namespace

CZEV_VideoCapture::CZEV_VideoCapture(std::shared_ptr<CZEV_TLEndPoint> endpoint, IZEV_VideoRender2* preview)
    : m_endpoint(std::move(endpoint)), m_preview(preview)
{
}

CZEV_VideoCapture::~CZEV_VideoCapture()
{
    Stop();
}

uint32_t CZEV_VideoCapture::Enumerate(std::string* table)
{
    return zev::devices::FillTable(zev::devices::Names("CAMERAS"), table);
}

std::string CZEV_VideoCapture::GetDeviceName()
{
    CZEV_AutoLock lock(m_lock);
    return m_deviceName;
}

bool CZEV_VideoCapture::Start(uint32_t deviceIndex)
{
    Stop();
    const std::vector<std::string> names = zev::devices::Names("CAMERAS");
    if (deviceIndex >= names.size() || zev::devices::FailRequested("camera"))
        return false;
    {
        CZEV_AutoLock lock(m_lock);
        m_deviceName = names[deviceIndex];
    }
    m_picture.assign(kWidth * kHeight * 3 / 2, 128);
    m_endpoint->InitInputVideoBuffer(kWidth, kHeight);
    m_stop.store(false);
    m_running.store(true);
    m_thread = std::thread([this] { Loop(); });
    return true;
}

bool CZEV_VideoCapture::Stop()
{
    m_stop.store(true);
    if (m_thread.joinable())
        m_thread.join();
    m_running.store(false);
    return true;
}

void CZEV_VideoCapture::Paint(uint32_t frame)
{
    uint8_t* luma = m_picture.data();
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            luma[y * kWidth + x] = static_cast<uint8_t>(16 + ((x + y + frame * 4) % 200));
    for (uint32_t bit = 0; bit < 32; ++bit) {
        const uint8_t value = (frame >> (31 - bit)) & 1u ? 235 : 16;
        for (uint32_t y = 0; y < kBitRows; ++y)
            std::fill_n(luma + y * kWidth + bit * kBitWidth, kBitWidth, value);
    }
}

uint32_t CZEV_VideoCapture::ReadFrameNumber(const uint8_t* luma, int32_t stride)
{
    uint32_t frame = 0;
    const uint8_t* row = luma + static_cast<ptrdiff_t>(stride) * (kBitRows / 2);
    for (uint32_t bit = 0; bit < 32; ++bit)
        frame = frame << 1 | (row[bit * kBitWidth + kBitWidth / 2] > 128 ? 1u : 0u);
    return frame;
}

void CZEV_VideoCapture::Loop()
{
    const uint32_t fourcc = static_cast<uint32_t>(ZEV_Fourcc("I420"));
    uint32_t frame = 0;
    auto next = std::chrono::steady_clock::now();
    while (!m_stop.load()) {
        if (m_mute.load()) {
            const uint8_t* none[3] = {nullptr, nullptr, nullptr};
            const int32_t strides[3] = {0, 0, 0};
            m_endpoint->PutInputVideo(none, strides);
        } else {
            Paint(frame);
            uint8_t* planes[3] = {m_picture.data(), m_picture.data() + kWidth * kHeight,
                                  m_picture.data() + kWidth * kHeight * 5 / 4};
            const int32_t strides[3] = {kWidth, kWidth / 2, kWidth / 2};
            m_endpoint->PutInputVideo(planes, strides);
            if (m_preview) {
                const uint8_t* shown = m_picture.data();
                if (mirror.load()) {
                    // The preview shows the user as in a mirror; the endpoint gets the picture as
                    // captured.
                    m_mirrored = m_picture;
                    for (uint32_t y = 0; y < kHeight; ++y)
                        std::reverse(m_mirrored.begin() + y * kWidth, m_mirrored.begin() + (y + 1) * kWidth);
                    shown = m_mirrored.data();
                }
                const uint8_t* shownPlanes[3] = {shown, shown + kWidth * kHeight,
                                                 shown + kWidth * kHeight * 5 / 4};
                if (const ZEV_VideoOnRender2Func render2 = m_preview->OnRender2.load())
                    render2(0, shownPlanes, strides, kWidth, kHeight, fourcc);
                else if (const ZEV_VideoOnRenderFunc render = m_preview->OnRender.load())
                    render(0, shown, static_cast<int32_t>(m_picture.size()), kWidth, kHeight, kWidth, fourcc);
            }
            ++frame;
        }
        next += std::chrono::milliseconds(kFrameMs);
        std::this_thread::sleep_until(next);
    }
}
