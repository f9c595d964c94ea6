#include "pipeline/CZEV_TLConnection.h"

#include "core/snapshot/CZEV_Snapshot.h"
#include "pipeline/DenoiserState.h"

#include <string>

ZEV_AudioCodecInfo ZEV_GetAudioCodecTiming(uint32_t codecIndex)
{
    ZEV_AudioCodecInfo info;
    const uint32_t rate = ZEV_AudioSampleRate(codecIndex);
    switch (codecIndex) {
    case AUDIO_CODEC_GSM:
    case AUDIO_CODEC_G72X:
    case AUDIO_CODEC_SPEEX:
        info = {80, 640, 0, 112};
        break;
    case AUDIO_CODEC_SPEEX_HQ:
        info = {80, 2560, 0, 112};
        break;
    case AUDIO_CODEC_MP3:
        info = {2304000 / rate, 2304, 0, 114};
        break;
    case AUDIO_CODEC_OPUS:
        info = {3840000 / rate, 3840, 0, 115};
        break;
    case AUDIO_CODEC_OPUS_FEC:
        info = {960000 / rate, 960, 0, 122};
        break;
    default:
        break;
    }
    return info;
}

ZEV_AudioCodecInfo ZEV_GetAudioCodecInfo(const CZEV_AudioEncoder& encoder)
{
    ZEV_AudioCodecInfo info = ZEV_GetAudioCodecTiming(encoder.m_codecIndex);
    switch (encoder.m_codecIndex) {
    case AUDIO_CODEC_GSM:
        info.largestEncodedPeriod = 4 * encoder.m_gsmBytesPerFrame;
        break;
    case AUDIO_CODEC_G72X:
        info.largestEncodedPeriod = 4 * encoder.m_adpcmBytesPerFrame;
        break;
    case AUDIO_CODEC_SPEEX:
    case AUDIO_CODEC_SPEEX_HQ:
        info.largestEncodedPeriod = 4 * encoder.m_speexBytesPerFrame;
        break;
    case AUDIO_CODEC_MP3:
        info.largestEncodedPeriod = 2 * encoder.m_mp3FramePcmBytes;
        break;
    case AUDIO_CODEC_OPUS:
        info.largestEncodedPeriod = 7680;
        break;
    case AUDIO_CODEC_OPUS_FEC:
        info.largestEncodedPeriod = 1920;
        break;
    default:
        break;
    }
    return info;
}

CZEV_TLConnection::CZEV_TLConnection() = default;

CZEV_TLConnection::~CZEV_TLConnection()
{
    Stop();
    // A video sender made without a thread (CreateVideoSender alone) has nobody else to free it.
    FreeVideoSenderObjects();
}

CZEV_TLAudioReceiverThread* CZEV_TLConnection::AudioReceiverThread(int channel)
{
    if (channel < 0 || channel >= kMaxChannels)
        return nullptr;
    return m_audioReceiverThreads[static_cast<size_t>(channel)].get();
}

void CZEV_TLConnection::Stop()
{
    // The session file is closed before any flow goes away.
    StopTunnelRecording();
    StopAudioReceivers();
    StopAudioSender();
    StopVideoReceivers();
    StopVideoSender();
    StopVideoReceiverLight();
    {
        CZEV_AutoLock lock(m_connectionLock);
        if (m_tunnel) {
            m_tunnel->Shutdown();
            m_tunnel.reset();
            m_message.PostLog("Stopping Tunnel.", 1);
        }
    }
    ReleaseLightSnapshot();
    ZEV_DestroyDenoiserStates(this);
}

namespace {

template <typename Slots> const char* AllRunning(Slots& slots, int32_t channels)
{
    for (int32_t c = 0; c < channels && c < CZEV_TLConnection::kMaxChannels; ++c) {
        auto& slot = slots[static_cast<size_t>(c)];
        if (!slot || !slot->IsRunning())
            return "NO";
    }
    return "OK";
}

} // namespace

void CZEV_TLConnection::WriteStatus(std::ostream& out)
{
    using namespace zev::cfg;
    const int32_t channels = m_configuration.GetInt(conference_channels);
    out << '\n' << "__Talvoro connection__" << '\n';
    {
        CZEV_AutoLock lock(m_audioSenderLock);
        // A sender counts only while its thread runs: a thread object left by a failed creation
        // sends nothing.
        const bool running = m_audioSenderThread && m_audioSenderThread->IsRunning();
        out << "Audio sender : " << (running ? "OK" : "NO") << '\n';
    }
    {
        CZEV_AutoLock lock(m_videoSenderLock);
        out << "Video sender : " << (m_videoSenderThread && m_videoSenderThread->IsRunning() ? "OK" : "NO")
            << '\n';
    }
    {
        CZEV_AutoLock lock(m_audioReceiversLock);
        out << "Audio receivers : " << channels << ' ' << AllRunning(m_audioReceiverThreads, channels)
            << '\n';
    }
    {
        CZEV_AutoLock lock(m_videoReceiversLock);
        out << "Video receivers : " << channels << ' ' << AllRunning(m_videoReceiverThreads, channels)
            << '\n';
    }
    CZEV_AutoLock lock(m_connectionLock);
    if (!m_tunnel) {
        out << "Tunnel : NO " << '\n';
        return;
    }
    out << '\n' << "__Tunnel__" << '\n';
    out << "ReceiverThread : " << (m_tunnel->IsReceiverThreadRunning() ? "OK" : "NO") << '\n';
    out << "SenderThread : " << (m_tunnel->IsSenderThreadRunning() ? "OK" : "NO") << '\n';
    const std::string lastError = m_tunnel->GetLastSendError();
    if (!lastError.empty())
        out << "LastError : " << lastError << '\n';
}
