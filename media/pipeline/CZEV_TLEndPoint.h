#pragma once
// The local participant: the meeting connection plus what belongs to this computer (the inputs
// the capture devices fill, the loudspeaker mix, the services of the endpoint). One per process,
// held by shared ownership.
//
// Threading: the host's command thread calls the property, start and stop operations; the capture
// devices' threads call the input operations; the connection's sender threads fetch from the
// inputs. Each group of members has its own lock and no operation holds two of them.
#include "core/AudioResample.h"
#include "core/CallbackRecords.h"
#include "core/ImageResize.h"
#include "core/MediaHelpers.h"
#include "core/snapshot/CZEV_Snapshot.h"
#include "datacast/FileReceiver.h"
#include "datacast/FileSender.h"
#include "screen/ScreenSharing.h"
#include "net/SessionReader.h"
#include "screen/RemoteControl.h"
#include "pipeline/CZEV_TLConnection.h"
#include "pipeline/IMovieReaderEvents.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SpeexPreprocessState_;
struct IMovieReaderEvents2;
class CZEV_MovieReader;
class CZEV_MovieSenderThread;

class CZEV_TLEndPoint : public CZEV_TLConnection, public IMovieReaderEvents
{
public:
    CZEV_TLEndPoint();
    ~CZEV_TLEndPoint() override;

    // The sender threads' fetches: the next `sampleCount` buffered microphone samples (false when
    // fewer are buffered, which also resets the audio input event); the newest camera picture in
    // the sender's size and format; the newest screen image at the screen-sharing sizes (I420, or
    // BGRA in block modes).
    bool GetInputAudio(int16_t* buffer, uint32_t sampleCount, uint32_t channelCount,
                       uint32_t sampleRate) override;
    bool GetInputVideo(uint8_t* planes[3], int32_t strides[3], uint32_t width, uint32_t height,
                       int32_t* keyFrameRequest, uint64_t* timestampMs) override;
    bool GetInputScreen(uint8_t* planes[3], int32_t strides[3], uint32_t* width, uint32_t* height,
                        uint32_t* pictureWidth, uint32_t* pictureHeight, uint32_t* fourcc) override;

    // Microphone: the capture format (sample formats are the codec library's numbers, 0 to 11);
    // false for an unknown sample format, which keeps the previous buffer.
    bool SetAudioCaptureFormat(uint32_t channelCount, uint32_t sampleRate, uint32_t sampleFormat);
    // A captured block of 16-bit samples, converted to the sender's rate and scaled by mic_gain; a
    // block that does not fit into the buffer is dropped.
    void PutInputAudio(const int16_t* samples, uint32_t count);
    // The loudspeaker's next `count` samples at `sampleRate` (0: the codec rate): the mix of the
    // received channels without the own one, scaled by speaker_gain. Also measures the receivers'
    // voice activity. False when nothing was mixed.
    bool GetOutputAudio(uint32_t channelCount, int16_t* destination, uint32_t count, uint32_t sampleRate,
                        uint32_t unused1, uint32_t unused2, uint64_t* positions);
    // Camera: the I420 input picture of the camera's size; false when it cannot be allocated.
    bool InitInputVideoBuffer(uint32_t width, uint32_t height);
    // An I420 picture of the camera's size; null planes give the background with the logo.
    void PutInputVideo(const uint8_t* const planes[3], const int32_t strides[3]);
    // Screen: a BGRA picture of height rows of width x 4 bytes (a shorter one is dropped).
    void PutScreenSample(const uint8_t* pixels, uint32_t length, uint32_t width, uint32_t height);
    // The host's picture of an accepted fourcc ("MJPG" and unknown ones are ignored).
    void PutInputScreenImage(const uint8_t* const* planes, const int32_t* strides, uint32_t width,
                             uint32_t height, uint32_t fourcc);
    // Set by the screen-sender command: the screen images are turned upside down when converted.
    void SetScreenVerticalFlip(bool flip) { m_screenFlip.store(flip); }

    // Rows of plane 0 (and the chroma planes of the planar YUV fourccs, half as many rows) from
    // source to destination, min(source, destination stride) bytes per row; null planes skipped.
    static void CopyImage(const uint8_t* const sourcePlanes[3], const int32_t sourceStrides[3],
                          uint8_t* const destinationPlanes[3], const int32_t destinationStrides[3],
                          uint32_t height, uint32_t fourcc);
    static bool IsSupportedInputFormat(uint32_t fourcc);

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
    void StopSessionPlayer();
    void StopDataCastReceiver();
    void DeleteDataCastSender();
    void StopMovieSender();
    void DeleteRemoteControlSender();
    void DeleteRemoteControlReceiver();
    // False without a remote-control sender; through its tunnel stack (true), else one datagram to
    // (ss_rc_dest_addr, ss_rc_base_port) (true when the send did not fail).
    bool SendRemoteControlEvent(const uint8_t* record, uint32_t length);
    // The JPEG of the camera picture at sshot_width x sshot_height written into the buffer; its
    // length, 0 without a camera picture or when it does not fit.
    int32_t TakeSenderSnapshot(uint8_t* buffer, uint32_t length);
    // The JPEG of channel 1..20's received picture; 0 outside 1..20, without a buffer or a frame.
    int32_t TakeReceiverSnapshot(int channel, bool mirror, uint8_t* buffer, uint32_t length);

    // The sharing, file and session services the commands drive; later parts of the pipeline
    // build them. Until then a start reports that nothing started (false), a stop finds nothing.
    void StopRemoteControlReceiver();
    bool StartRemoteControlReceiver();
    bool StartRemoteControlSender();
    // The screen source a remote-control receiver injects into. Held weakly: the source owns the
    // endpoint's handle in turn, and deletes the receiver when it goes.
    void SetRemoteControlSource(std::shared_ptr<IZEV_ScreenSharing> screenSource);
    // Marks the screen input as fed by the host's images rather than by the screen capture.
    void SetScreenInputFromHost(bool fromHost) { m_screenFromHost.store(fromHost); }
    bool IsScreenInputFromHost() const { return m_screenFromHost.load(); }
    // A screen-sharing engine in receive mode from the configuration; always true (the engine
    // reports its own failures).
    bool StartScreenReceiver();
    void StopDataCastSender();
    // False when the component's start threw (reported in the "[500]" form).
    bool StartDataCastSender(IDataCastEvents2* events);
    bool StartDataCastReceiver(IDataCastEvents2* events);
    bool StartMovieSender(void* events);
    // Replays sp_file_path into a fresh tunnel that replaces the connection's; true when playing.
    bool StartSessionPlayer(IZEV_SessionReaderEvents2* events);
    void PauseSessionPlayer();
    int32_t SeekSessionPlayer(int32_t ms);
    void SetSessionPlayerLoop(bool loop);
    // False without a player.
    bool GetSessionPlayerTimes(int64_t& lengthMs, int64_t& positionMs);

    // Media-file sending. The reader's events arrive on the media-file sender thread: pictures
    // and audio blocks go into the media-file buffers that feed the senders while ms_enable_sender
    // is set; the end or a failure of the file returns the senders to microphone and camera.
    void OnVideoFrame(const uint8_t* data, uint32_t length) override;
    void OnAudioSamples(const int16_t* samples, uint32_t length) override;
    void OnEnd() override;
    void OnError(const char* text) override;
    bool IsLoopEnabled() override;
    // One zero-filled, 64-byte aligned picture block (planes back to back); its size, or 0 and no
    // block for an unknown fourcc. A line size of 0 gives the fourcc's natural one.
    static size_t AllocFrameBuffer(ZEV_AlignedBytes& block, uint8_t* planes[3], int32_t strides[3],
                                   uint32_t width, uint32_t height, uint32_t fourcc, uint32_t lineSize);
    // The media-file sender thread while one exists (for tests; read on the command thread).
    CZEV_MovieSenderThread* MovieSenderThread() { return m_movieThread.get(); }

    // The picture of receiver channel `channel` (0-based) for its render thread, at width x height
    // in r_image_fourcc, taken from the channel's video receiver. 1 when a new picture was
    // written (`time` its timestamp); 0 when the destination keeps its previous picture, or gets
    // the background after more than 1000 ms without pictures (with the logo when r_draw_logo is
    // set). Channels from conference_channels on get the background and the logo. Called by the
    // render threads; takes the receiver frame lock, then the video receivers lock.
    int GetReceiverFrame(int channel, uint8_t* const planes[3], const int32_t strides[3], uint32_t width,
                         uint32_t height, uint64_t& time);

    // The screen render thread's reads, under the screen receiver lock: the newest shared
    // picture (as CZEV_ScreenSharing::GetScreenImage; false without a screen receiver) and the
    // remote pointer position (false without one).
    bool GetScreenReceiverImage(uint8_t* planes[3], const int strides[3], uint32_t& width, uint32_t& height,
                                uint32_t& fourcc);
    bool GetScreenReceiverPointer(uint16_t& x, uint16_t& y);
    // Runs `visit` on the screen receiver's engine under its lock; false (not run) without one.
    template <typename Visit> bool VisitScreenReceiver(Visit&& visit)
    {
        CZEV_AutoLock lock(m_screenReceiverLock);
        if (!m_screenReceiver)
            return false;
        visit(*m_screenReceiver);
        return true;
    }
    bool HasRemoteControlSender();
    bool HasRemoteControlReceiver();
    bool HasSessionPlayer();

private:
    // Frees the per-channel loudspeaker buffers, the voice-activity states, the microphone buffer
    // and the camera picture (each under its own lock, one after the other).
    void FreeInputs();
    bool MovieSending() const { return m_configuration.GetFlag(zev::cfg::ms_enable_sender); }
    // The conference channel (0-based) carrying this participant's own stream back, -1 for none.
    int OwnChannel() const;
    void ReportReceiverVoiceActivity(const int32_t* levels);

    std::atomic<int64_t> m_lastAudioInput{0};
    std::atomic<int64_t> m_lastVideoInput{0};
    std::atomic<const ReceiverVadSlot*> m_receiverVadSlot{nullptr};
    std::atomic<bool> m_screenFromHost{false};
    // Set by the session player while it plays: then every channel is mixed.
    std::atomic<bool> m_sessionPlaying{false};

    // Microphone input group.
    CZEV_CriticalSection m_audioInputLock;
    uint32_t m_captureChannels = 0;
    uint32_t m_captureRate = 0;
    uint32_t m_captureFormat = 0;
    bool m_captureFormatSet = false;
    uint32_t m_senderRate = 0;
    ZEV_AlignedBytes m_micBuffer{nullptr, ZEV_AlignedDeleter{16}};
    uint32_t m_micCapacity = 0;
    uint32_t m_micFill = 0;
    uint32_t m_micThreshold = 0;
    std::unique_ptr<CZEV_AudioResample> m_captureResample;

    // Loudspeaker mix group.
    CZEV_CriticalSection m_renderLock;
    uint32_t m_renderFrame = 0;
    std::array<ZEV_AlignedBytes, kMaxChannels> m_channelAudio;
    std::unique_ptr<CZEV_AudioResample> m_renderResample;
    ZEV_AlignedBytes m_vadWork{nullptr, ZEV_AlignedDeleter{16}};
    uint32_t m_vadWorkSamples = 0;
    std::array<SpeexPreprocessState_*, kMaxChannels> m_vadStates{};
    uint32_t m_vadFrameLength = 0;
    std::array<int32_t, kMaxChannels> m_vadVoiced{};
    std::array<int32_t, kMaxChannels> m_vadFrameCount{};
    std::array<int32_t, kMaxChannels> m_vadLevels{};
    int64_t m_receiverVadLastReport = 0;

    // Camera input group.
    CZEV_CriticalSection m_videoInputLock;
    uint8_t* m_cameraPlanes[4] = {nullptr, nullptr, nullptr, nullptr};
    int m_cameraStrides[4] = {0, 0, 0, 0};
    uint32_t m_cameraWidth = 0;
    uint32_t m_cameraHeight = 0;
    uint32_t m_cameraFourcc = 0;
    size_t m_cameraSize = 0;
    std::unique_ptr<CZEV_ImageResize> m_cameraConverter;
    bool m_cameraNewFrame = false;
    uint64_t m_cameraFrameTime = 0;
    // Set at construction and whenever the media-file sender starts or stops.
    std::atomic<bool> m_keyFrameRequest{true};

    // Screen input group.
    CZEV_CriticalSection m_screenInputLock;
    uint8_t* m_screenPlanes[4] = {nullptr, nullptr, nullptr, nullptr};
    int m_screenStrides[4] = {0, 0, 0, 0};
    uint32_t m_screenWidth = 0;
    uint32_t m_screenHeight = 0;
    uint32_t m_screenFourcc = 0;
    size_t m_screenSize = 0;
    bool m_screenNewSample = false;
    std::atomic<bool> m_screenFlip{false};
    std::unique_ptr<CZEV_ImageResize> m_screenConverter;
    bool m_screenConverterStale = true; // the next fetch prepares the converter again

    // Screen receiver, remote control, file transfer, session player and the sent picture's
    // snapshot maker; each component is made by its start and deleted by its stop.
    CZEV_CriticalSection m_screenReceiverLock;
    std::unique_ptr<CZEV_ScreenSharing> m_screenReceiver;
    CZEV_CriticalSection m_remoteControlLock;
    std::unique_ptr<CZEV_RemoteControl> m_remoteControlSender;
    std::unique_ptr<CZEV_RemoteControl> m_remoteControlReceiver;
    std::weak_ptr<IZEV_ScreenSharing> m_remoteControlSource;
    std::unique_ptr<CFileSender> m_dataCastSender;
    CZEV_CriticalSection m_dataCastReceiverLock;
    std::unique_ptr<CFileReceiver> m_dataCastReceiver;
    CZEV_CriticalSection m_sessionPlayerLock;
    std::unique_ptr<CZEV_SessionReader> m_sessionPlayer;
    std::unique_ptr<CZEV_Snapshot> m_senderSnapshot; // under the camera input lock

    // Converters of the services: receiver frames and media-file pictures.
    std::unique_ptr<CZEV_ImageResize> m_frameConverter;
    std::unique_ptr<CZEV_ImageResize> m_movieConverter;

    // Media-file sender group: the reader and its thread under the sender lock; the picture under
    // the media-file video lock, the audio buffer under the media-file audio lock (either taken
    // inside the sender lock, never the other way round).
    // Called with the media-file sender lock held, once the reader is open.
    void GrowMovieAudioForBlocks();
    CZEV_CriticalSection m_movieSenderLock;
    std::unique_ptr<CZEV_MovieReader> m_movieReader;
    std::unique_ptr<CZEV_MovieSenderThread> m_movieThread;
    IMovieReaderEvents2* m_movieEvents = nullptr;
    std::vector<uint32_t> m_movieLoopbackPorts;
    CZEV_CriticalSection m_movieVideoLock;
    ZEV_AlignedBytes m_movieImage{nullptr, ZEV_AlignedDeleter{64}};
    uint8_t* m_moviePlanes[3] = {nullptr, nullptr, nullptr};
    int32_t m_movieStrides[3] = {0, 0, 0};
    uint32_t m_movieWidth = 0;
    uint32_t m_movieHeight = 0;
    uint32_t m_movieFourcc = 0;
    size_t m_movieCapacity = 0;
    bool m_movieNewFrame = false;
    uint64_t m_movieFrameTime = 0;
    CZEV_CriticalSection m_movieAudioLock;
    ZEV_AlignedBytes m_movieAudio{nullptr, ZEV_AlignedDeleter{16}};
    uint32_t m_movieAudioCapacity = 0; // samples
    uint32_t m_movieAudioCount = 0;
    uint32_t m_movieAudioRate = 0;
    uint32_t m_movieAudioChannels = 0;

    // Receiver frames group: the latest picture of each conference channel, made on first use for
    // r_image_width x r_image_height in r_image_fourcc (one set of strides for all), under the
    // receiver frame lock. Made again for all channels when those settings change.
    struct ZEV_ChannelFrame
    {
        ZEV_ChannelFrame() = default;
        ZEV_ChannelFrame(const ZEV_ChannelFrame&) = delete;
        ZEV_ChannelFrame& operator=(const ZEV_ChannelFrame&) = delete;
        ~ZEV_ChannelFrame() { ZEV_FreePlanes(planes[0]); }
        uint8_t* planes[4] = {nullptr, nullptr, nullptr, nullptr};
        int64_t lastFrameMs = 0;
    };
    CZEV_CriticalSection m_receiverFrameLock;
    std::array<ZEV_ChannelFrame, kMaxChannels> m_channelFrames;
    int m_channelFrameStrides[4] = {0, 0, 0, 0};
    uint32_t m_channelFrameSize = 0;
    int32_t m_channelFrameWidth = 0;
    int32_t m_channelFrameHeight = 0;
    uint32_t m_channelFrameFourcc = 0;
};
