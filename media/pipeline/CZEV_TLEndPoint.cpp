#include "pipeline/CZEV_TLEndPoint.h"

#include "core/Clock.h"
#include "core/Results.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>

CZEV_TLEndPoint::CZEV_TLEndPoint() = default;

CZEV_TLEndPoint::~CZEV_TLEndPoint()
{
    StopAll();
    // The sender threads call back into this object until they are stopped.
    Stop();
}

bool CZEV_TLEndPoint::GetInputAudio(int16_t*, uint32_t, uint32_t, uint32_t)
{
    return false;
}

bool CZEV_TLEndPoint::GetInputVideo(uint8_t* [3], int32_t[3], uint32_t, uint32_t, int32_t*, uint64_t*)
{
    return false;
}

bool CZEV_TLEndPoint::GetInputScreen(uint8_t**, uint32_t*, uint32_t*, uint32_t*)
{
    return false;
}

void CZEV_TLEndPoint::SetAudioCaptureFormat(uint32_t, uint32_t, int32_t) {}

void CZEV_TLEndPoint::PutInputAudio(const int16_t* samples, uint32_t count)
{
    if (samples && count > 0)
        m_lastAudioInput.store(zev::MonotonicMs());
}

bool CZEV_TLEndPoint::GetOutputAudio(int, int16_t* destination, uint32_t count, uint32_t, int, int,
                                     uint64_t* positions)
{
    if (destination)
        std::fill_n(destination, count, int16_t{0});
    if (positions)
        std::fill_n(positions, kMaxChannels, uint64_t{0});
    return false;
}

void CZEV_TLEndPoint::InitInputVideoBuffer(uint32_t, uint32_t) {}

void CZEV_TLEndPoint::PutInputVideo(const uint8_t* const planes[3], const int32_t[3])
{
    if (planes && planes[0])
        m_lastVideoInput.store(zev::MonotonicMs());
}

void CZEV_TLEndPoint::PutScreenSample(const uint8_t*, uint32_t, uint32_t, uint32_t) {}

void CZEV_TLEndPoint::PutInputScreenImage(const uint8_t**, const int32_t*, uint32_t, uint32_t, uint32_t) {}

void CZEV_TLEndPoint::StartSenders()
{
    if (m_configuration.GetInt(zev::cfg::conference_audio_channels) == 1)
        StartAudioSender();
    else
        m_message.PostError("Audio Sender : More than 1 audio channel not supported.");
    StartVideoSender();
}

void CZEV_TLEndPoint::StopAll()
{
    DeleteRemoteControlSender();
    DeleteRemoteControlReceiver();
    StopScreenReceiver();
    DeleteDataCastSender();
    StopSessionPlayer();
    Stop();
}

int32_t CZEV_TLEndPoint::GetStatusText(char* buffer, uint32_t length)
{
    std::ostringstream a;
    m_configuration.Dump(a); // its own line end and heading first
    std::ostringstream b;
    WriteStatus(b);
    const std::string textA = a.str();
    const std::string textB = b.str();
    if (length == 0)
        return static_cast<int32_t>(textA.size() + textB.size());
    if (buffer)
        std::memset(buffer, 0, length);
    // A text that fills the buffer exactly has no terminating zero; the caller sees a result equal
    // to the length and decides.
    if (textA.size() > length) {
        if (buffer)
            std::memcpy(buffer, textA.data(), length);
        return static_cast<int32_t>(length);
    }
    if (buffer && !textA.empty())
        std::memcpy(buffer, textA.data(), textA.size());
    const size_t rest = length - textA.size();
    if (textB.size() <= rest) {
        if (buffer)
            std::memcpy(buffer + textA.size(), textB.data(), textB.size());
        return static_cast<int32_t>(textA.size() + textB.size());
    }
    if (buffer)
        std::memcpy(buffer + textA.size(), textB.data(), rest);
    return static_cast<int32_t>(length);
}
