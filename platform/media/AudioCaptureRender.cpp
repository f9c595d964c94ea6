#include "media/AudioCaptureRender.h"

#include "core/Clock.h"
#include "core/Configuration.h"
#include "media/DeviceScript.h"
#include "pipeline/CZEV_TLEndPoint.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <numbers>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int32_t kSampleFormatS16 = 1; // FFmpeg's AV_SAMPLE_FMT_S16
constexpr int kBlockMs = 20;
constexpr double kToneAmplitude = 8000.0;

uint32_t CodecRate(int32_t codecIndex)
{
    if (codecIndex >= 0 && codecIndex <= 2)
        return 8000;
    if (codecIndex <= 4)
        return 32000;
    return 48000;
}

void PutLE(std::FILE* file, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        std::fputc(static_cast<int>((value >> (8 * i)) & 0xff), file);
}

void WriteWavHeader(std::FILE* file, uint32_t rate, uint32_t dataBytes)
{
    std::fseek(file, 0, SEEK_SET);
    std::fputs("RIFF", file);
    PutLE(file, 36 + dataBytes, 4);
    std::fputs("WAVEfmt ", file);
    PutLE(file, 16, 4);
    PutLE(file, 1, 2); // PCM
    PutLE(file, 1, 2); // mono
    PutLE(file, rate, 4);
    PutLE(file, rate * 2, 4);
    PutLE(file, 2, 2);
    PutLE(file, 16, 2);
    std::fputs("data", file);
    PutLE(file, dataBytes, 4);
}

// Private to the user whatever the umask.
std::FILE* OpenPrivate(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    ::fchmod(fd, 0600);
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file)
        ::close(fd);
    return file;
}

} // namespace

float CZEV_ScriptedSpeakerVolume::GetSpeakerVolume()
{
    CZEV_AutoLock lock(m_lock);
    return m_speakerVolume;
}

void CZEV_ScriptedSpeakerVolume::SetSpeakerVolume(float volume)
{
    CZEV_AutoLock lock(m_lock);
    m_speakerVolume = std::clamp(volume, 0.0f, 1.0f);
}

CZEV_AudioCaptureRender::CZEV_AudioCaptureRender(std::shared_ptr<CZEV_TLEndPoint> endpoint)
    : m_endpoint(std::move(endpoint))
{
}

CZEV_AudioCaptureRender::~CZEV_AudioCaptureRender()
{
    StopCapture();
    StopRender();
}

void CZEV_AudioCaptureRender::SetError(const std::string& text)
{
    CZEV_AutoLock lock(m_lock);
    m_lastError = text;
}

std::string CZEV_AudioCaptureRender::GetLastError()
{
    CZEV_AutoLock lock(m_lock);
    return m_lastError;
}

uint32_t CZEV_AudioCaptureRender::EnumerateCaptureDevices(std::string* table)
{
    return zev::devices::FillTable(zev::devices::Names("MICROPHONES"), table);
}

uint32_t CZEV_AudioCaptureRender::EnumerateRenderDevices(std::string* table)
{
    return zev::devices::FillTable(zev::devices::Names("SPEAKERS"), table);
}

std::string CZEV_AudioCaptureRender::GetCaptureDeviceName()
{
    CZEV_AutoLock lock(m_lock);
    return m_captureName;
}

std::string CZEV_AudioCaptureRender::GetRenderDeviceName()
{
    CZEV_AutoLock lock(m_lock);
    return m_renderName;
}

void CZEV_AudioCaptureRender::SetCaptureVolume(float volume)
{
    m_captureVolume.store(std::clamp(volume, 0.0f, 1.0f));
}

void CZEV_AudioCaptureRender::SetRenderVolume(float volume)
{
    m_renderVolume.store(std::clamp(volume, 0.0f, 1.0f));
}

bool CZEV_AudioCaptureRender::StartCapture(const std::string& deviceName)
{
    if (captureRunning.load())
        return true;
    const std::vector<std::string> names = zev::devices::Names("MICROPHONES");
    if (zev::devices::FailRequested("microphone")) {
        SetError("microphone '" + deviceName + "' failed to start");
        return false;
    }
    if (std::find(names.begin(), names.end(), deviceName) == names.end()) {
        SetError("no microphone named '" + deviceName + "'");
        return false;
    }
    uint32_t frequency = 0;
    uint32_t rate = 0;
    zev::devices::Tone(frequency, rate);
    {
        CZEV_AutoLock lock(m_lock);
        m_captureName = deviceName;
    }
    m_endpoint->SetAudioCaptureFormat(1, rate, kSampleFormatS16);
    m_captureStop.store(false);
    captureRunning.store(true);
    m_captureThread = std::thread([this, frequency, rate] { CaptureLoop(frequency, rate); });
    return true;
}

void CZEV_AudioCaptureRender::StopCapture()
{
    m_captureStop.store(true);
    if (m_captureThread.joinable())
        m_captureThread.join();
    captureRunning.store(false);
}

void CZEV_AudioCaptureRender::CaptureLoop(uint32_t frequency, uint32_t rate)
{
    const uint32_t block = rate / (1000 / kBlockMs);
    std::vector<int16_t> samples(block);
    uint64_t phase = 0;
    auto next = std::chrono::steady_clock::now();
    while (!m_captureStop.load()) {
        const bool muted = m_captureMute.load();
        const double gain = 2.0 * m_captureVolume.load(); // 0.5, the default, gives the tone as made
        int32_t peak = 0;
        for (uint32_t i = 0; i < block; ++i, ++phase) {
            const double value =
                muted ? 0.0
                      : gain * kToneAmplitude *
                            std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(phase) / rate);
            samples[i] = static_cast<int16_t>(std::clamp(std::lround(value), -32768L, 32767L));
            peak = std::max(peak, std::abs(static_cast<int32_t>(samples[i])));
        }
        lastMicrophoneLevel.store(peak * 100 / 32768);
        m_endpoint->PutInputAudio(samples.data(), block);
        next += std::chrono::milliseconds(kBlockMs);
        std::this_thread::sleep_until(next);
    }
}

bool CZEV_AudioCaptureRender::StartRender(const std::string& deviceName)
{
    if (renderRunning.load())
        return true;
    const std::vector<std::string> names = zev::devices::Names("SPEAKERS");
    if (zev::devices::FailRequested("speaker")) {
        SetError("speaker '" + deviceName + "' failed to start");
        return false;
    }
    if (std::find(names.begin(), names.end(), deviceName) == names.end()) {
        SetError("no speaker named '" + deviceName + "'");
        return false;
    }
    m_wavRate = CodecRate(m_endpoint->Configuration().GetInt(zev::cfg::audio_codec_idx));
    m_wavBytes = 0;
    const std::string wavPath = zev::devices::SpeakerWavPath();
    if (!wavPath.empty()) {
        m_wav = OpenPrivate(wavPath);
        if (!m_wav) {
            SetError("cannot write '" + wavPath + "'");
            return false;
        }
        WriteWavHeader(m_wav, m_wavRate, 0);
    }
    {
        CZEV_AutoLock lock(m_lock);
        m_renderName = deviceName;
        m_positions.fill(0);
        m_playEndMs = 0;
    }
    m_renderStop.store(false);
    renderRunning.store(true);
    m_renderThread = std::thread([this] { RenderLoop(); });
    return true;
}

void CZEV_AudioCaptureRender::StopRender()
{
    m_renderStop.store(true);
    if (m_renderThread.joinable())
        m_renderThread.join();
    renderRunning.store(false);
    if (m_wav) {
        WriteWavHeader(m_wav, m_wavRate, static_cast<uint32_t>(m_wavBytes));
        std::fclose(m_wav);
        m_wav = nullptr;
    }
}

void CZEV_AudioCaptureRender::RenderLoop()
{
    const uint32_t block = m_wavRate / (1000 / kBlockMs);
    std::vector<int16_t> samples(block);
    std::array<uint64_t, 20> positions{};
    auto next = std::chrono::steady_clock::now();
    while (!m_renderStop.load()) {
        // Nothing mixed plays as silence, not as the previous block again.
        const bool mixed =
            m_endpoint->GetOutputAudio(1, samples.data(), block, m_wavRate, 1, 1, positions.data());
        if (!mixed || m_renderMute.load())
            std::fill(samples.begin(), samples.end(), int16_t{0});
        {
            CZEV_AutoLock lock(m_lock);
            m_positions = positions;
            m_playEndMs = static_cast<uint64_t>(zev::MonotonicMs()) + kBlockMs;
        }
        if (m_wav) {
            for (const int16_t sample : samples)
                PutLE(m_wav, static_cast<uint16_t>(sample), 2);
            m_wavBytes += samples.size() * 2;
        }
        next += std::chrono::milliseconds(kBlockMs);
        std::this_thread::sleep_until(next);
    }
}

void CZEV_AudioCaptureRender::GetPlaybackPosition(int channel, uint64_t& timestampMs, uint64_t& clockMs)
{
    CZEV_AutoLock lock(m_lock);
    timestampMs = channel >= 0 && channel < 20 ? m_positions[static_cast<size_t>(channel)] : 0;
    clockMs = m_playEndMs;
}
