#include "pipeline/CZEV_TLEndPoint.h"

#include "core/Clock.h"
#include "core/MediaHelpers.h"
#include "core/Results.h"
#include "pipeline/CZEV_MovieReader.h"
#include "pipeline/CZEV_MovieSenderThread.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>

CZEV_TLEndPoint::CZEV_TLEndPoint()
    : m_captureResample(std::make_unique<CZEV_AudioResample>()),
      m_renderResample(std::make_unique<CZEV_AudioResample>()),
      m_cameraConverter(std::make_unique<CZEV_ImageResize>()),
      m_screenConverter(std::make_unique<CZEV_ImageResize>()),
      m_frameConverter(std::make_unique<CZEV_ImageResize>()),
      m_movieConverter(std::make_unique<CZEV_ImageResize>())
{
}

CZEV_TLEndPoint::~CZEV_TLEndPoint()
{
    // The screen sender's thread fetches from the screen input until it is stopped.
    StopScreenSender();
    // The media-file sender thread calls into this object until it is stopped.
    StopMovieSender();
    StopAll();
    // The sender threads call back into this object until they are stopped.
    Stop();
    ZEV_FreePlanes(m_screenPlanes[0]);
}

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
    FreeInputs();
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
