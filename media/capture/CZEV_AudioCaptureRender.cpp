/*
 * Joins an audio device to a conference endpoint: captured samples are metered and handed to the
 * endpoint, and render buffers are filled from it. The sample rate comes from the endpoint's
 * configured codec index, read at each start and again for each render block. One lock serialises
 * starts and stops, a second keeps the render positions and end time consistent, and a third
 * guards the last error text.
 */
#include "capture/CZEV_AudioCaptureRender.h"

#include "core/Clock.h"
#include "core/Configuration.h"
#include "core/Message.h"
#include "pipeline/CZEV_TLEndPoint.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kSampleS16 = 1;

} // namespace

// Maps ranges of codec indexes to sample rates. An index outside 0 to 6 gives 0, which OnRender
// takes as having nothing to play.
uint32_t CZEV_AudioCaptureRender::CodecRate(int32_t codecIndex)
{
    if (codecIndex >= 0 && codecIndex <= 2)
        return 8000;
    if (codecIndex >= 3 && codecIndex <= 4)
        return 32000;
    if (codecIndex >= 5 && codecIndex <= 6)
        return 48000;
    return 0;
}

// Turns the RMS of a block into a meter value from 0 to 100, linear in decibels from -40 dB to
// full scale. A single sample of 3277 is about a tenth of full scale, so -20 dB, and (-20 + 40) *
// 100 / 40 gives 50.
uint32_t CZEV_AudioCaptureRender::Level(const int16_t* samples, uint32_t count)
{
    if (!samples || count == 0)
        return 0;
    // Each square exactly, their sum in single precision.
    float sum = 0.0f;
    for (uint32_t i = 0; i < count; ++i) {
        const int64_t square = static_cast<int64_t>(samples[i]) * samples[i];
        sum += static_cast<float>(square);
    }
    if (sum != 0.0f)
        sum /= static_cast<float>(count);
    // For a silent block the logarithm is minus infinity; the lower clamp below turns it into -40
    // dB, so the level is 0.
    double db = 20.0 * std::log10(std::sqrt(static_cast<double>(sum)) / 32768.0);
    db = std::min(db, 0.0);
    db = std::max(db, -40.0);
    return static_cast<uint32_t>((db + 40.0) * 100.0 / 40.0);
}

CZEV_AudioCaptureRender::CZEV_AudioCaptureRender(std::shared_ptr<CZEV_TLEndPoint> endpoint,
                                                 std::shared_ptr<IZEV_AudioSystem> system)
    : m_endpoint(std::move(endpoint))
{
    int32_t denoise = 0;
    if (m_endpoint) {
        // An invalid-argument result counts as no setting, and denoise stays 0.
        const int32_t value = m_endpoint->Configuration().GetIntValue("s_audio_aec_denoise");
        if (value != ZEV_E_INVALIDARG)
            denoise = value;
    }
    // The device receives a plain pointer to this object, so it must not outlive it.
    m_device = std::make_unique<CZEV_WinAudioDevice>(this, denoise, std::move(system));
}

CZEV_AudioCaptureRender::~CZEV_AudioCaptureRender()
{
    // The device's destructor stops both streams before the endpoint goes.
    m_device.reset();
    m_endpoint.reset();
}

uint32_t CZEV_AudioCaptureRender::ConfiguredRate()
{
    return m_endpoint ? CodecRate(m_endpoint->Configuration().GetInt(zev::cfg::audio_codec_idx)) : 0;
}

// Common path of both directions. A direction that is already running returns true without looking
// at the name, so moving to another device needs a stop first. On failure the flag stays false and
// a later call can try again.
bool CZEV_AudioCaptureRender::Start(bool capture, const std::string& name)
{
    CZEV_AutoLock guard(m_startStopLock);
    std::atomic<bool>& started = capture ? captureStarted : renderStarted;
    if (started)
        return true;
    const uint32_t rate = ConfiguredRate();
    const ZEV_WaveFormat requested = ZEV_MakeWaveFormat(ZEV_WAVE_FORMAT_PCM, 1, rate, 16);
    const std::wstring wide = ZEV_Utf8ToWide(name);
    const HRESULT result = capture ? m_device->StartCapture(requested, wide, false)
                                   : m_device->StartRender(requested, wide, false);
    // Only negative results are failures; a positive one such as ZEV_S_FALSE counts as started.
    if (result < 0) {
        const std::string text = m_device->GetLastError();
        {
            // Held just for the assignment, so the error lock is free again while the message is
            // posted.
            CZEV_AutoLock error(m_errorLock);
            m_lastError = text;
        }
        if (m_endpoint)
            m_endpoint->Messages().PostErrorString(text);
        return false;
    }
    if (m_endpoint) {
        m_endpoint->Messages().PostLog(capture ? "Using audio capture feature" : "Using audio render feature", 2);
        if (capture)
            m_endpoint->SetAudioCaptureFormat(1, rate, kSampleS16);
    }
    started = true;
    return true;
}

bool CZEV_AudioCaptureRender::StartCapture(const std::string& name)
{
    return Start(true, name);
}

bool CZEV_AudioCaptureRender::StartRender(const std::string& name)
{
    return Start(false, name);
}

bool CZEV_AudioCaptureRender::StopCapture()
{
    // The same lock as in Start, so no start can slip in between stopping the device and clearing
    // the flag.
    CZEV_AutoLock guard(m_startStopLock);
    m_device->StopCapture();
    captureStarted = false;
    return true;
}

bool CZEV_AudioCaptureRender::StopRender()
{
    CZEV_AutoLock guard(m_startStopLock);
    m_device->StopRender();
    renderStarted = false;
    return true;
}

void CZEV_AudioCaptureRender::OnCapture(const int16_t* samples, uint32_t frames)
{
    // Measured before the mute check, so the meter keeps moving while the microphone is muted. A
    // null or empty block sets it to 0.
    microphoneLevel = Level(samples, frames);
    if (m_endpoint && !captureMute && samples && frames)
        m_endpoint->PutInputAudio(samples, frames);
}

// Returns whether the endpoint supplied audio. When muted, without an endpoint or at rate 0 it
// returns false and leaves the buffer untouched. The lock spans the fill and the end time, so
// GetRenderPosition sees both from the same block.
bool CZEV_AudioCaptureRender::OnRender(int16_t* buffer, uint32_t frames)
{
    CZEV_AutoLock guard(m_renderLock);
    const uint32_t rate = ConfiguredRate();
    bool filled = false;
    if (m_endpoint && !renderMute && buffer && frames && rate)
        filled = m_endpoint->GetOutputAudio(1, buffer, frames, rate, 1, 1, m_positions.data());
    // Estimates when this block ends: 960 frames at 48000 Hz add 20 ms to the current time. It
    // advances even when nothing was filled, and the check prevents a division by zero.
    if (rate)
        m_renderEndTime = zev::MonotonicMs() + static_cast<int64_t>(frames) * 1000 / rate;
    return filled;
}

void CZEV_AudioCaptureRender::GetRenderPosition(int32_t channel, uint64_t& position, int64_t& endTime)
{
    CZEV_AutoLock guard(m_renderLock);
    // The positions end at the last conference channel: anything beyond is at 0.
    position = channel >= 0 && channel < kChannels ? m_positions[static_cast<size_t>(channel)] : 0;
    endTime = m_renderEndTime;
}

std::string CZEV_AudioCaptureRender::GetCaptureDeviceName()
{
    return ZEV_WideToUtf8(m_device->GetCaptureEndpointName());
}

std::string CZEV_AudioCaptureRender::GetRenderDeviceName()
{
    return ZEV_WideToUtf8(m_device->GetRenderEndpointName());
}

uint32_t CZEV_AudioCaptureRender::GetCaptureDeviceCount(std::string* table)
{
    // The table pointer is handed on as given, null included, and the count is read after the
    // enumeration.
    m_device->EnumerateDevices(true, table);
    return m_device->GetDeviceCount(true);
}

uint32_t CZEV_AudioCaptureRender::GetRenderDeviceCount(std::string* table)
{
    m_device->EnumerateDevices(false, table);
    return m_device->GetDeviceCount(false);
}

float CZEV_AudioCaptureRender::GetCaptureVolume()
{
    return m_device->GetCaptureVolume();
}

void CZEV_AudioCaptureRender::SetCaptureVolume(float volume)
{
    m_device->SetCaptureVolume(volume);
}

float CZEV_AudioCaptureRender::GetRenderVolume()
{
    return m_device->GetRenderVolume();
}

void CZEV_AudioCaptureRender::SetRenderVolume(float volume)
{
    m_device->SetRenderVolume(volume);
}

// Returns a copy taken under the lock. A later successful start does not clear the text, so it
// describes the most recent failed start, not the current state.
std::string CZEV_AudioCaptureRender::GetLastError()
{
    CZEV_AutoLock error(m_errorLock);
    return m_lastError;
}
