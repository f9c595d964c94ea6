/*
 * Simulates a camera with a thread that paints numbered I420 pictures and passes them to the sink
 * at a steady rate. GetDeviceNames has to run first, because Open checks its index against the
 * list stored there. The frame number is painted into the top rows of the picture, where
 * ReadFrameNumber can recover it after transport.
 */
#include "media/ScriptedCamera.h"

#include "core/Configuration.h"
#include "media/DeviceScript.h"

#include <algorithm>
#include <chrono>
#include <cstddef>

namespace {
// 32 bits of 8 pixels take up 256 columns, so a narrower picture cuts off the low bits.
constexpr uint32_t kBitWidth = 8;
constexpr uint32_t kBitRows = 8;
} // namespace

CZEV_ScriptedCamera::~CZEV_ScriptedCamera()
{
    Close();
}

uint32_t CZEV_ScriptedCamera::GetDeviceNames(std::string* table)
{
    m_names = zev::devices::Names("CAMERAS");
    return zev::devices::FillTable(m_names, table);
}

std::string CZEV_ScriptedCamera::GetDeviceName(uint32_t index)
{
    return index < m_names.size() ? m_names[index] : std::string();
}

bool CZEV_ScriptedCamera::Open(uint32_t index, uint32_t width, uint32_t height, uint32_t frameRate)
{
    // The running camera is stopped before the checks, so a failed Open leaves none running.
    Close();
    if (index >= m_names.size()) {
        m_error = "CZEV_DShowCapture error : Cannot create input device filter.";
        return false;
    }
    if (zev::devices::FailRequested("camera")) {
        m_error = "CZEV_DShowCapture error : Unavailable Video or Audio resource.";
        return false;
    }
    if (width == 0 || height == 0 || width > 16384 || height > 16384) {
        m_error = "CZEV_DShowCapture error : Setting media types.";
        return false;
    }
    // Keeps the division below from meeting 0: a rate of 0 becomes 1 and waits 1000 ms, while 60
    // becomes 30 and waits 33 ms.
    const uint32_t rate = std::clamp<uint32_t>(frameRate, 1, 30);
    // Close left this set, and the new thread would end at once if it were cleared later.
    m_stop.store(false);
    m_thread = std::thread([this, width, height, rate] { Loop(width, height, 1000 / rate); });
    return true;
}

bool CZEV_ScriptedCamera::Close()
{
    // The thread notices the flag after its current sleep, so Close can take a frame period. The
    // sink must not call it from OnFrame, where the thread would join itself.
    m_stop.store(true);
    if (m_thread.joinable())
        m_thread.join();
    return true;
}

void CZEV_ScriptedCamera::Paint(std::vector<uint8_t>& picture, uint32_t width, uint32_t height,
                                uint32_t frame)
{
    uint8_t* luma = picture.data();
    // A diagonal ramp from 16 to 215 that moves with the frame: pixel (100, 50) of frame 20 is 16
    // + 230 % 200 = 46.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            luma[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(16 + ((x + y + frame * 4) % 200));
    // The highest bit is leftmost, bright for 1 and dark for 0: frame 5 lights blocks 29 and 31.
    for (uint32_t bit = 0; bit < 32 && bit * kBitWidth < width; ++bit) {
        const uint8_t value = (frame >> (31 - bit)) & 1u ? 235 : 16;
        const uint32_t blockWidth = std::min(kBitWidth, width - bit * kBitWidth);
        for (uint32_t y = 0; y < kBitRows && y < height; ++y)
            std::fill_n(luma + static_cast<size_t>(y) * width + bit * kBitWidth, blockWidth, value);
    }
}

uint32_t CZEV_ScriptedCamera::ReadFrameNumber(const uint8_t* luma, int32_t stride)
{
    uint32_t frame = 0;
    // Samples the centre of each block, away from edges that scaling or coding may blur; 128 lies
    // between the two painted levels. The picture needs at least 253 columns and 5 rows.
    const uint8_t* row = luma + static_cast<ptrdiff_t>(stride) * (kBitRows / 2);
    for (uint32_t bit = 0; bit < 32; ++bit)
        frame = frame << 1 | (row[bit * kBitWidth + kBitWidth / 2] > 128 ? 1u : 0u);
    return frame;
}

void CZEV_ScriptedCamera::Loop(uint32_t width, uint32_t height, uint32_t frameMs)
{
    const auto fourcc = static_cast<uint32_t>(ZEV_Fourcc("I420"));
    const size_t luma = static_cast<size_t>(width) * height;
    // Chroma sizes round up for odd pictures, so 641x481 has chroma planes of 321x241. Their value
    // of 128 is neutral, which leaves the picture grey.
    const uint32_t chromaWidth = (width + 1) / 2;
    const size_t chroma = static_cast<size_t>(chromaWidth) * ((height + 1) / 2);
    std::vector<uint8_t> picture(luma + 2 * chroma, 128);
    const uint8_t* planes[3] = {picture.data(), picture.data() + luma, picture.data() + luma + chroma};
    const uint32_t strides[3] = {width, chromaWidth, chromaWidth};
    uint32_t frame = 0;
    auto next = std::chrono::steady_clock::now();
    while (!m_stop.load()) {
        // The same buffer is repainted for the next frame, so a sink that keeps a picture must
        // copy it before OnFrame returns. Numbering restarts at 0 with each Open.
        Paint(picture, width, height, frame++);
        if (m_sink)
            m_sink->OnFrame(0, planes, strides, width, height, fourcc);
        next += std::chrono::milliseconds(frameMs);
        std::this_thread::sleep_until(next);
    }
}

std::unique_ptr<IZEV_CameraBackEnd> ZEV_MakeScriptedCamera()
{
    return std::make_unique<CZEV_ScriptedCamera>();
}
