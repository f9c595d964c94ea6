// The endpoint's reader of the receivers' pictures for the video render threads.
#include "core/Clock.h"
#include "pipeline/CZEV_TLEndPoint.h"

#include <algorithm>

using namespace zev::cfg;

namespace {

constexpr int64_t kBackgroundAfterMs = 1000;

bool IsRgb32(uint32_t fourcc)
{
    const auto code = static_cast<int32_t>(fourcc);
    return code == ZEV_Fourcc("RGB3") || code == ZEV_Fourcc("RGBA") || code == ZEV_Fourcc("BGRA") ||
           code == ZEV_Fourcc("ARGB") || code == ZEV_Fourcc("ABGR");
}

} // namespace

int CZEV_TLEndPoint::GetReceiverFrame(int channel, uint8_t* const planes[3], const int32_t strides[3],
                                      uint32_t width, uint32_t height, uint64_t& time)
{
    CZEV_AutoLock lock(m_receiverFrameLock);
    if (!planes || !planes[0] || !strides)
        return 0;
    const uint32_t fourcc = static_cast<uint32_t>(m_configuration.GetInt(r_image_fourcc));
    const int32_t frameWidth = m_configuration.GetInt(r_image_width);
    const int32_t frameHeight = m_configuration.GetInt(r_image_height);
    const int32_t channels = std::clamp(m_configuration.GetInt(conference_channels), 0, kMaxChannels);
    const int background = m_configuration.GetInt(r_bg_color);
    uint8_t* destination[4] = {planes[0], planes[1], planes[2], nullptr};
    const int destinationStrides[4] = {strides[0], strides[1], strides[2], 0};

    // The channel frames all share one layout: a change of size or format makes them again.
    if (frameWidth != m_channelFrameWidth || frameHeight != m_channelFrameHeight ||
        fourcc != m_channelFrameFourcc) {
        for (ZEV_ChannelFrame& frame : m_channelFrames) {
            ZEV_FreePlanes(frame.planes[0]);
            std::fill(std::begin(frame.planes), std::end(frame.planes), nullptr);
        }
        m_channelFrameSize = 0;
        m_channelFrameWidth = frameWidth;
        m_channelFrameHeight = frameHeight;
        m_channelFrameFourcc = fourcc;
    }
    ZEV_ChannelFrame* frame = nullptr;
    if (channel >= 0 && channel < channels) {
        frame = &m_channelFrames[static_cast<size_t>(channel)];
        if (!frame->planes[0]) {
            uint8_t* made[4] = {nullptr, nullptr, nullptr, nullptr};
            int madeStrides[4] = {0, 0, 0, 0};
            const size_t size =
                CZEV_ImageResize::AllocImage(made, madeStrides, frameWidth, frameHeight, fourcc);
            if (size != 0) {
                std::copy(std::begin(made), std::end(made), frame->planes);
                std::copy(std::begin(madeStrides), std::end(madeStrides), m_channelFrameStrides);
                m_channelFrameSize = static_cast<uint32_t>(size);
                CZEV_ImageResize::FillImage(frame->planes, m_channelFrameStrides, frameHeight, fourcc,
                                            background);
            }
        }
        if (!frame->planes[0])
            frame = nullptr;
    }

    // The logo takes the four bytes of a 32-bit pixel as four planes.
    uint8_t* logoPlanes[4] = {destination[0], destination[1], destination[2], nullptr};
    if (IsRgb32(fourcc))
        for (int b = 0; b < 4; ++b)
            logoPlanes[b] = destination[0] + b;
    const auto drawLogo = [&] {
        m_frameConverter->DrawLogo(logoPlanes, destinationStrides, static_cast<int>(width),
                                   static_cast<int>(height), fourcc, static_cast<int>(width) - 121,
                                   static_cast<int>(height) - 21);
    };
    if (!frame) {
        CZEV_ImageResize::FillImage(destination, destinationStrides, static_cast<int>(height), fourcc,
                                    background);
        drawLogo();
        return 0;
    }

    time = 0;
    uint32_t size = m_channelFrameSize;
    uint64_t timestamp = 0;
    const bool taken = TakeReceivedVideoFrame(channel, frame->planes[0], size, timestamp) == 1;
    const bool logo = m_configuration.GetFlag(r_draw_logo);
    if (taken) {
        time = timestamp;
        if (width == static_cast<uint32_t>(frameWidth) && height == static_cast<uint32_t>(frameHeight)) {
            const uint8_t* source[3] = {frame->planes[0], frame->planes[1], frame->planes[2]};
            const int32_t sourceStrides[3] = {m_channelFrameStrides[0], m_channelFrameStrides[1],
                                              m_channelFrameStrides[2]};
            CopyImage(source, sourceStrides, destination, destinationStrides, height, fourcc);
        } else if (m_frameConverter->Init(frameWidth, frameHeight, fourcc, static_cast<int>(width),
                                          static_cast<int>(height), fourcc)) {
            m_frameConverter->Convert(frame->planes, m_channelFrameStrides, destination, destinationStrides);
        }
        frame->lastFrameMs = zev::MonotonicMs();
    } else if (zev::MonotonicMs() - frame->lastFrameMs > kBackgroundAfterMs) {
        CZEV_ImageResize::FillImage(destination, destinationStrides, static_cast<int>(height), fourcc,
                                    background);
    }
    if (logo)
        drawLogo();
    return taken ? 1 : 0;
}
