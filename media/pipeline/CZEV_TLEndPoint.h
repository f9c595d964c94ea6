#pragma once
// The local participant: the meeting connection plus what belongs to this computer (the inputs
// the capture devices fill, the loudspeaker mix, the services of the endpoint). One per process,
// held by shared ownership.
//
// Threading: the host's command thread calls the property, start and stop operations; the capture
// devices' threads call the input operations; the connection's sender threads fetch from the
// inputs. Each group of members has its own lock and no operation holds two of them.
#include "pipeline/CZEV_TLConnection.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class CZEV_TLEndPoint : public CZEV_TLConnection
{
public:
    CZEV_TLEndPoint();
    ~CZEV_TLEndPoint() override;

    bool GetInputAudio(int16_t* buffer, uint32_t sampleCount, uint32_t channelCount,
                       uint32_t sampleRate) override;
    bool GetInputVideo(uint8_t* planes[3], int32_t strides[3], uint32_t width, uint32_t height,
                       int32_t* keyFrameRequest, uint64_t* timestampMs) override;
    bool GetInputScreen(uint8_t** image, uint32_t* width, uint32_t* height, uint32_t* stride) override;

    // Capture inputs, called by the device threads. They note the time of the latest input of
    // each kind; the samples and pictures themselves are not taken yet.
    void SetAudioCaptureFormat(uint32_t channelCount, uint32_t sampleRate, int32_t sampleFormat);
    void PutInputAudio(const int16_t* samples, uint32_t count);
    // The loudspeaker's next `count` samples: silence for now (false: nothing received was mixed).
    bool GetOutputAudio(int mode, int16_t* destination, uint32_t count, uint32_t sampleRate, int flagA,
                        int flagB, uint64_t* positions);
    void InitInputVideoBuffer(uint32_t width, uint32_t height);
    void PutInputVideo(const uint8_t* const planes[3], const int32_t strides[3]);
    void PutScreenSample(const uint8_t* pixels, uint32_t length, uint32_t width, uint32_t height);
    void PutInputScreenImage(const uint8_t** planes, const int32_t* strides, uint32_t width, uint32_t height,
                             uint32_t fourcc);
    // Monotonic milliseconds of the latest microphone block and camera picture; 0 before any.
    int64_t LastAudioInputMs() const { return m_lastAudioInput.load(); }
    int64_t LastVideoInputMs() const { return m_lastVideoInput.load(); }

    // The slot holding the host's receiver voice-activity callback (20 levels), read on each report.
    using ReceiverVadSlot = std::atomic<void (*)(const int32_t*)>;
    void SetAudioReceiverVadSlot(const ReceiverVadSlot* slot) { m_receiverVadSlot.store(slot); }

    // The audio sender when conference_audio_channels is 1 (else one error), and the video sender.
    void StartSenders();
    // Stops the endpoint's services and every flow of the connection; safe to repeat.
    void StopAll();
    // The configuration report followed by the connection's status, written into the buffer as
    // described at the definition.
    int32_t GetStatusText(char* buffer, uint32_t length);

    // Services that later parts of the pipeline build; until then each finds nothing to stop and
    // refuses what it cannot do (false, or E_FAIL).
    void StopScreenReceiver();
    void StopScreenSender();
    void StopSessionPlayer();
    void StopDataCastReceiver();
    void DeleteDataCastSender();
    void StopMovieSender();
    void DeleteRemoteControlSender();
    void DeleteRemoteControlReceiver();
    bool SendRemoteControlEvent(const uint8_t* record, uint32_t length);
    // JPEG into the buffer: 0, or E_FAIL when there is no picture.
    int32_t TakeSenderSnapshot(uint8_t* buffer, uint32_t length);
    int32_t TakeReceiverSnapshot(int channel, bool mirror, uint8_t* buffer, uint32_t length);

    // The sharing, file and session services the commands drive; later parts of the pipeline
    // build them. Until then a start reports that nothing started (false), a stop finds nothing.
    void StopRemoteControlReceiver();
    bool StartRemoteControlReceiver();
    bool StartRemoteControlSender();
    void SetRemoteControlSource(std::shared_ptr<void> screenCapture);
    // Marks the screen input as fed by the host's images rather than by the screen capture.
    void SetScreenInputFromHost(bool fromHost) { m_screenFromHost.store(fromHost); }
    bool IsScreenInputFromHost() const { return m_screenFromHost.load(); }
    bool StartScreenSender();
    bool StartScreenReceiver();
    void StopDataCastSender();
    bool StartDataCastSender(void* events);
    bool StartDataCastReceiver(void* events);
    bool StartMovieSender(void* events);
    bool StartSessionPlayer(void* events);
    void PauseSessionPlayer();
    int32_t SeekSessionPlayer(int32_t ms);
    void SetSessionPlayerLoop(bool loop);
    // False without a player.
    bool GetSessionPlayerTimes(int32_t& lengthMs, int32_t& positionMs);
    bool SetSessionWriterFileName(const std::string& path);
    bool StartSessionWriter();
    bool StopSessionWriter();
    bool AddTunnelSocketListener(const std::string& address, uint16_t port);
    bool RemoveTunnelSocketListener(const std::string& address, uint16_t port);

private:
    std::atomic<int64_t> m_lastAudioInput{0};
    std::atomic<int64_t> m_lastVideoInput{0};
    std::atomic<const ReceiverVadSlot*> m_receiverVadSlot{nullptr};
    std::atomic<bool> m_screenFromHost{false};
};
