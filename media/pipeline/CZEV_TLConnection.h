#pragma once
// The media side of one meeting: its configuration, its message queue, and one start/stop pair
// per media flow with the thread, codec and network objects the flow's threads share.
//
// Threading: the host's command thread starts and stops flows; each flow's start/stop pair takes
// only its own lock. The audio sender thread runs SendAudio (no connection lock); receiver threads
// fill their rings under their own lock; GetReceivedAudio (the render side) takes the audio
// receivers lock first and a receiver's lock second, never the reverse.
//
// The class is abstract: a derived class implements the capture inputs and must call Stop in its
// own destructor, since the sender thread calls GetInputAudio until it is stopped.
#include "codecs/CZEV_AudioDecoder.h"
#include "codecs/CZEV_AudioEncoder.h"
#include "codecs/CZEV_VideoDecoder.h"
#include "codecs/CZEV_VideoEncoder.h"
#include "core/Aligned.h"
#include "core/Configuration.h"
#include "core/MediaThread.h"
#include "core/Message.h"
#include "core/Packet.h"
#include "core/Sync.h"
#include "screen/ScreenSharing.h"
#include "net/SocketStack.h"
#include "net/StreamEndpoints.h"
#include "net/Tunnel.h"
#include "pipeline/LightFormat.h"
#include "pipeline/PlayoutDepth.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

// The audio codec table, by audio codec index: period, samples per period and channel, largest
// encoded period per channel and payload type. Every field is 0 for an index of 7 or more.
struct ZEV_AudioCodecInfo
{
    uint64_t periodMs = 0;
    uint32_t samplesPerPeriod = 0;
    uint32_t largestEncodedPeriod = 0;
    uint8_t payloadType = 0;
};
// The encoder's own fields give the frame sizes; the encoder must be set up for the index.
ZEV_AudioCodecInfo ZEV_GetAudioCodecInfo(const CZEV_AudioEncoder& encoder);
// Period and samples of an index without an encoder (largest encoded period 0).
ZEV_AudioCodecInfo ZEV_GetAudioCodecTiming(uint32_t codecIndex);

// The holder of the audio sender's voice-activity callback: one percentage per report.
struct ZEV_AudioVadHolder
{
    std::atomic<void (*)(int32_t)> callback{nullptr};
};

class CZEV_TLConnection;

class CZEV_TLAudioSenderThread : public CZEV_MediaThread
{
public:
    CZEV_TLAudioSenderThread(CZEV_TLConnection* connection, uint32_t periodMs);
    // Stops the thread, frees the sender's codec, network and buffer objects and posts "stopped".
    ~CZEV_TLAudioSenderThread() override;
    int Step() override;

private:
    CZEV_TLConnection* m_connection;
    bool m_priorityRaised = false;
};

class CZEV_TLAudioReceiverThread : public CZEV_AudioReceiver
{
public:
    // The span over which the ring's low point is watched (see CZEV_PlayoutDepth).
    static constexpr uint64_t kDepthWindowMs = 4000;

    CZEV_TLAudioReceiverThread(std::shared_ptr<CZEV_AudioDecoder> decoder, uint32_t ringFrames);
    ~CZEV_TLAudioReceiverThread() override;
    bool Start() override;
    int OnAudioPacket(CZEV_Packet& frame) override;
    int Step() override;

    // Under the thread's lock: false when fewer than `n` samples are buffered; else the first n
    // samples go to `out` (when given) and `timestamp` is the new ring start.
    bool TakeSamples(int16_t* out, uint32_t n, uint64_t& timestamp);
    uint32_t GetCapacity() const { return m_capacity; }
    uint32_t GetFill();
    uint64_t GetLastPacketTimestamp();

private:
    int16_t* Ring() { return reinterpret_cast<int16_t*>(m_ring.get()); }

    std::shared_ptr<CZEV_AudioDecoder> m_decoder;
    ZEV_AlignedBytes m_ring;
    uint32_t m_periodSamples = 0;
    uint32_t m_capacity = 0;
    uint32_t m_fill = 0;
    uint64_t m_ringStart = 0;
    uint64_t m_lastPacket = 0;
    uint32_t m_samplesPerMs = 1;
    bool m_priorityRaised = false;
    CZEV_PlayoutDepth m_depth{0};
    CZEV_CriticalSection m_lock;
};

// One frame tick of a schedule that keeps its period whatever a step takes: how long to wait
// now, and the tick after the coming one. The first tick lies a whole period away (nextTick 0);
// a step late by more than a period starts the ticks again from now instead of catching up.
struct ZEV_FrameTick
{
    int64_t waitMs;
    int64_t nextTick;
};
ZEV_FrameTick ZEV_NextFrameTick(int64_t nowMs, int64_t nextTick, int64_t periodMs);

// Runs the connection's SendVideo once per frame period. Its destructor frees what
// CreateVideoSender made.
class CZEV_TLVideoSenderThread : public CZEV_MediaThread
{
public:
    CZEV_TLVideoSenderThread(CZEV_TLConnection* connection, uint32_t periodMs);
    ~CZEV_TLVideoSenderThread() override;
    int Step() override;
    // The frame period its ticks keep (the base loop runs unpaced).
    uint64_t Period() const { return static_cast<uint64_t>(m_periodMs); }

private:
    CZEV_TLConnection* m_connection;
    // The thread's own frame ticks: the time a picture takes to encode is part of the period
    // rather than added to it, or an encoder that needs a good share of the period (VP8 at
    // 640x480) would send fewer pictures than the configured rate.
    int64_t m_periodMs;
    int64_t m_nextTick = 0;
};

// One conference channel's video: whole RTP frames are decoded (VP8 partitions gathered first)
// and the pictures kept in a ring of the newest ones, which the endpoint's readers empty.
//
// Threading: OnVideoFrame runs on the receiver's own thread under the thread's lock; GetFrame and
// the other readers take the same lock, so a picture is never read while it is being pushed.
class CZEV_TLVideoReceiverThread : public CZEV_VideoReceiver
{
public:
    CZEV_TLVideoReceiverThread(std::shared_ptr<CZEV_VideoDecoder> decoder, uint32_t ringSlots);
    ~CZEV_TLVideoReceiverThread() override;
    int OnVideoFrame(CZEV_Packet& frame) override;
    // The oldest picture of the ring into `buffer` (`size`: its room in, the picture's bytes out)
    // and its timestamp (0 when none): 1 when one was taken.
    int GetFrame(uint8_t* buffer, uint32_t& size, uint64_t& timestamp);
    // The size of one decoded picture; 0 when the output format could not be allocated.
    uint32_t GetFrameSize() const { return m_frameSize; }
    uint32_t GetFrameCount();
    // Monotonic ms of the latest decoded picture (construction time before the first).
    int64_t GetLastDecodedMs();
    CZEV_CriticalSection& ImageLock() { return m_lock; }

private:
    // Appends one partition (the first with its marker, later ones without), or starts over with
    // this one when the gathering buffer is full. A partition shorter than a marker is dropped.
    void GatherPartition(const CZEV_Packet& frame, bool first);

    std::shared_ptr<CZEV_VideoDecoder> m_decoder;
    CZEV_CircularBuffer m_ring;
    uint8_t* m_framePlanes[4] = {nullptr, nullptr, nullptr, nullptr};
    int m_frameStrides[4] = {0, 0, 0, 0};
    uint32_t m_frameSize = 0;
    std::unique_ptr<uint8_t[]> m_partitions;
    uint32_t m_partitionCapacity = 0;
    uint32_t m_partitionBytes = 0;
    uint64_t m_lastPartitionTimestamp = 0;
    int64_t m_lastDecodedMs = 0;
    CZEV_CriticalSection m_lock;
};

class CZEV_Snapshot;

// The screen sender's thread: each step is one SendScreen; it ends only through Stop. Its
// destructor stops it, deletes the engine, frees the fetched screen image and posts "stopped".
class CZEV_TLScreenSenderThread : public CZEV_MediaThread
{
public:
    CZEV_TLScreenSenderThread(CZEV_TLConnection* connection, uint32_t periodMs);
    ~CZEV_TLScreenSenderThread() override;
    int Step() override;

private:
    CZEV_TLConnection* m_connection;
};

class CZEV_TLConnection
{
public:
    static constexpr int kMaxChannels = 20;

    CZEV_TLConnection();
    virtual ~CZEV_TLConnection();
    CZEV_TLConnection(const CZEV_TLConnection&) = delete;
    CZEV_TLConnection& operator=(const CZEV_TLConnection&) = delete;

    // The next period of captured samples; false when too few are buffered.
    virtual bool GetInputAudio(int16_t* buffer, uint32_t sampleCount, uint32_t channelCount,
                               uint32_t sampleRate) = 0;
    // The newest captured image in the sender's size and format; true when a new one was given.
    virtual bool GetInputVideo(uint8_t* planes[3], int32_t strides[3], uint32_t width, uint32_t height,
                               int32_t* keyFrameRequest, uint64_t* timestampMs) = 0;
    // The newest screen image (planes in/out: a block of the right size is reused) as I420 in
    // codec modes and bottom-up BGRA in block modes, its image size, picture size and fourcc;
    // true when a new one was given.
    virtual bool GetInputScreen(uint8_t* planes[3], int32_t strides[3], uint32_t* width, uint32_t* height,
                                uint32_t* pictureWidth, uint32_t* pictureHeight, uint32_t* fourcc) = 0;

    // Ends every flow, in the order that closes the session file first and the tunnel last, and
    // frees the denoiser states. Safe to repeat.
    void Stop();
    void WriteStatus(std::ostream& out);
    // The system's proxy setting into t_tcp_proxy_addr and t_tcp_proxy_port; false when none is
    // set or its text is no host and port.
    bool GetSystemProxy();

    void StartAudioSender();
    void StopAudioSender();
    bool CreateAudioSender();
    // One period of the audio sender thread.
    void SendAudio();

    void StartAudioReceivers();
    void StopAudioReceivers();
    void StartAudioReceiver(int channel);
    void StopAudioReceiver(int channel);
    bool CreateAudioReceiver(int channel);
    void DeleteAudioReceiver(int channel);
    // `n` samples per channel below conference_channels into out[c]; flags[c] 1 when delivered.
    bool GetReceivedAudio(int16_t** out, uint32_t n, uint8_t* flags, uint64_t* timestamps);

    // Property routing: the text goes to the configuration; a tunnel crypto context it parsed is
    // handed to a running tunnel at once (else the tunnel start applies it). The configuration's
    // result, with 38 turned into 0.
    int32_t SetProperty(const char* text);
    // The address of `key` (a group or a peer), or empty when it is a multicast group that only
    // the built-in default names and the host set neither it nor the interface `nic`: nothing is
    // joined or sent to such a group. The first such refusal of each key is logged.
    std::string HostChosenAddress(zev::cfg::Key key, const char* name, zev::cfg::Key nic);
    // The configuration's numeric value ("r_local_port 3" for a channel's port), E_INVALIDARG else.
    int32_t GetPropertyValue(const std::string& key) const;
    // The five floating keys; E_INVALIDARG converted to float for any other name.
    float GetPropertyFloat(const std::string& key) const;
    // Lost and received-plus-lost packets of a channel's audio receiver (0 adds up the channels
    // 1 to conference_channels); both counters restart from 0.
    void TakeAudioPacketLoss(int channel, uint32_t& lost, uint32_t& total);

    // Flows that later parts of the pipeline build. Until then each reports that it did not start
    // (false, or E_FAIL) and stops nothing.
    bool StartTunnel();
    bool HasTunnel();
    void StartVideoSender();
    void StopVideoSender();
    void StartVideoReceivers();
    void StopVideoReceivers();
    void StartVideoReceiver(int channel);
    void StopVideoReceiver(int channel);
    bool StartVideoReceiverLight();
    void StopVideoReceiverLight();
    bool StartVideoReceiverLightChannel(int channel);
    void StopVideoReceiverLightChannel(int channel);
    void TakeVideoPacketLoss(int channel, uint32_t& lost, uint32_t& total);
    void GetReceiverLightPacketLost(int channel, uint32_t& lost, uint32_t& total);
    void StopTunnelRecording();
    int32_t SendTunnelExternalPacket(const uint8_t* data, uint32_t length, uint32_t port);
    int32_t SaveExternalPacket(const uint8_t* data, uint32_t length, uint32_t tag);
    void SetScreenCursorPosition(uint16_t x, uint16_t y);

    // The video sender: made and started by StartVideoSender, one SendVideo per frame period.
    bool CreateVideoSender();
    void SendVideo();
    CZEV_TLVideoSenderThread* VideoSenderThread() { return m_videoSenderThread.get(); }
    uint32_t GetVideoFramePeriod() const { return m_videoFramePeriod.load(); }
    // The video receivers: one thread per conference channel (0 to 19).
    bool CreateVideoReceiver(int channel);
    void DeleteVideoReceiver(int channel);
    CZEV_TLVideoReceiverThread* VideoReceiverThread(int channel);
    // Under the video receivers lock and the channel's image lock: the oldest decoded picture of
    // channel (0-based) into `buffer` (`size` in: its room; out: the picture's bytes) and its
    // timestamp (0 when none). 1 when a picture was taken; 0 without one or without a receiver.
    int TakeReceivedVideoFrame(int channel, uint8_t* buffer, uint32_t& size, uint64_t& timestamp);

    CZEV_Message& Messages() { return m_message; }
    CZEV_Configuration& Configuration() { return m_configuration; }
    CZEV_Event& AudioInputEvent() { return m_audioInputEvent; }
    // Set by the camera and screen inputs; they wake the video and screen senders.
    CZEV_Event& VideoInputEvent() { return m_videoInputEvent; }
    CZEV_Event& ScreenInputEvent() { return m_screenInputEvent; }
    // Whether a channel (0-based) has an audio receiver, under the audio receivers lock.
    bool HasAudioReceiver(int channel);
    void SetAudioSenderVadHolder(const ZEV_AudioVadHolder* holder) { m_audioVadHolder.store(holder); }
    void SetTunnelEvents(void* events) { m_tunnelEvents = events; }
    // The level of the last audio period (0 to 100; 1 right after the sender was made).
    int32_t GetAudioSoundLevel() const { return m_audioSoundLevel.load(); }
    // The sender's level of its latest period, also readable as `audio_codec_sound_level`.
    void StoreAudioSoundLevel(int32_t level)
    {
        m_audioSoundLevel.store(level);
        m_configuration.SetComponentInt(zev::cfg::audio_codec_sound_level, level);
    }
    uint64_t GetAudioSenderPeriod() const { return m_audioPeriod.load(); }
    // For tests and the status: the sender's thread object and a channel's receiver thread.
    CZEV_TLAudioSenderThread* AudioSenderThread() { return m_audioSenderThread.get(); }
    CZEV_TLAudioReceiverThread* AudioReceiverThread(int channel);
    CZEV_AudioSender* AudioNetworkSender() { return m_audioNetworkSender.get(); }

    // The tunnel and its session recording. StartTunnel makes and starts the tunnel once (the mode
    // from t_connection_mode, "auto" detected first); a failed set-up posts its "[500]" report,
    // leaves no tunnel and gives false. The tunnel stays until Stop.
    std::string DetectConnectionMode();
    // The tunnel, for the status and the tests; empty before StartTunnel.
    std::shared_ptr<CZEV_Tunnel> GetTunnel();
    // 0, E_FAIL without a tunnel, E_INVALIDARG (and two errors) for a file that cannot be written.
    int32_t SetSessionWriterFileName(const std::string& fileName);
    bool StartSessionWriter();
    // The writer's close result (1 when closed), 0 without a tunnel.
    int StopSessionWriter();
    // False without a tunnel.
    bool AddTunnelSocketListener(const std::string& address, uint16_t port);
    bool RemoveTunnelSocketListener(const std::string& address, uint16_t port);

    // The light receivers' picture of a channel (0-based) decoded into the caller's planes (the
    // render thread's read); true when a new picture was written. Light receivers and per-channel
    // light threads share the decoder slots, so the two arrangements exclude each other by slot.
    bool GetVideoReceiverLightFrame(int channel, uint8_t* const planes[4], const int strides[4], uint32_t capacity);
    // For the tests: the one light receiver and a channel's decoder slot.
    CZEV_VideoReceiverLight* ReceiverLight();
    bool HasLightDecoder(int channel);
    CZEV_TLVideoReceiverThread* LightReceiverThread(int channel);
    // Deletes the light channels' snapshot maker (the connection's Stop).
    void ReleaseLightSnapshot();

    // Screen sender: the endpoint's screen images through the sharing side's screen-sharing
    // engine, one SendScreen per step of its own thread (which takes no connection lock; the
    // engine's main lock guards the encoding). The engine is made and initialised once; the
    // thread starts only when its Init succeeded. Start and stop take the screen-sender lock, and
    // so does SetScreenCursorPosition before the engine's cursor lock.
    void StartScreenSender();
    void StopScreenSender();
    // True at once when the engine exists; else makes it from the configuration and gives
    // whether its initialisation succeeded.
    bool CreateScreenSender();
    void SendScreen();
    // Bytes per pixel of the captured screen, written by the screen source before each sample.
    void SetScreenColorDepth(uint32_t bytesPerPixel) { m_screenColorDepth.store(bytesPerPixel); }
    uint64_t GetScreenSenderPeriod() const { return m_screenPeriod.load(); }
    bool IsScreenSenderRunning();
    // Runs `visit` on the engine under the screen-sender lock; false (not run) without one.
    template <typename Visit> bool VisitScreenSender(Visit&& visit)
    {
        CZEV_AutoLock lock(m_screenSenderLock);
        if (!m_screenSharing)
            return false;
        visit(*m_screenSharing);
        return true;
    }

protected:
    // The tunnel a component gets: the connection's own when it has one (a reference of its own
    // from the tunnel object), else none (the configuration holds no tunnel of its own).
    std::shared_ptr<IZEV_SocketStackFactory> ComponentTunnel();

    CZEV_Message m_message;
    CZEV_Configuration m_configuration;
    // The tunnel doubles as the flows' socket-stack factory; empty until the tunnel is started.
    std::shared_ptr<CZEV_Tunnel> m_tunnel;
    void* m_tunnelEvents = nullptr; // the library's tunnel callback record, not owned
    CZEV_CriticalSection m_connectionLock;

private:
    friend class CZEV_TLAudioSenderThread;

    // Frees what CreateAudioSender made (the sender thread's destructor calls it).
    void FreeAudioSenderObjects();
    void ReportVoiceActivity(int32_t percent);
    int16_t* Samples1() { return reinterpret_cast<int16_t*>(m_audioSamples1.get()); }
    int16_t* Samples2() { return reinterpret_cast<int16_t*>(m_audioSamples2.get()); }

    // Audio sender group.
    CZEV_Event m_audioInputEvent{true, false};
    std::unique_ptr<CZEV_AudioEncoder> m_audioEncoder1;
    std::unique_ptr<CZEV_AudioEncoder> m_audioEncoder2;
    ZEV_AlignedBytes m_audioSamples1{nullptr, ZEV_AlignedDeleter{16}};
    ZEV_AlignedBytes m_audioSamples2{nullptr, ZEV_AlignedDeleter{16}};
    uint32_t m_audioPeriodSamples = 0;
    uint32_t m_audioSampleRate = 32000;
    uint32_t m_audioChannelCount = 1;
    std::unique_ptr<CZEV_AudioSender> m_audioNetworkSender;
    ZEV_AlignedBytes m_audioEncoded{nullptr, ZEV_AlignedDeleter{16}};
    uint32_t m_audioEncodedSize = 0;
    std::atomic<uint64_t> m_audioPeriod{80};
    std::atomic<uint64_t> m_defaultGroupsLogged{0};
    std::unique_ptr<CZEV_TLAudioSenderThread> m_audioSenderThread;
    CZEV_CriticalSection m_audioSenderLock;
    int64_t m_vadLastReport = 0;
    uint32_t m_vadFrames = 0;
    uint32_t m_vadVoiceFrames = 0;
    std::atomic<const ZEV_AudioVadHolder*> m_audioVadHolder{nullptr};
    std::atomic<int32_t> m_audioSoundLevel{0};

    // Audio receivers group.
    std::array<std::shared_ptr<CZEV_AudioDecoder>, kMaxChannels> m_audioDecoders;
    std::array<std::unique_ptr<CZEV_TLAudioReceiverThread>, kMaxChannels> m_audioReceiverThreads;
    CZEV_CriticalSection m_audioReceiversLock;

    CZEV_Event m_videoInputEvent{false, false};
    CZEV_Event m_screenInputEvent{false, false};

    // Video sender group.
    friend class CZEV_TLVideoSenderThread;
    // Frees what CreateVideoSender made (the sender thread's destructor calls it).
    void FreeVideoSenderObjects();
    void SendVideoFrame(const uint8_t* data, uint32_t length, uint32_t timestamp);
    std::unique_ptr<CZEV_VideoEncoder> m_videoEncoder;
    uint8_t* m_videoInputPlanes[4] = {nullptr, nullptr, nullptr, nullptr};
    int32_t m_videoInputStrides[4] = {0, 0, 0, 0};
    uint32_t m_videoInputSize = 0;
    // The size the input image was made for: the fetch asks for this size even when the
    // configuration has changed since.
    uint32_t m_videoInputWidth = 0;
    uint32_t m_videoInputHeight = 0;
    std::atomic<uint32_t> m_videoFramePeriod{50};
    std::unique_ptr<CZEV_VideoSenderThread> m_videoPacedSender;
    std::unique_ptr<CZEV_VideoSender> m_videoPlainSender;
    uint8_t m_videoPayloadType = 113;
    ZEV_AlignedBytes m_videoEncoded{nullptr, ZEV_AlignedDeleter{16}};
    int64_t m_videoNextSend = 0;
    uint32_t m_videoFramesCounted = 0;
    int64_t m_videoWindowStart = 0;
    uint32_t m_videoMsPerInputFrame = 0;
    int64_t m_videoCredit = 0;
    int64_t m_videoDebt = 0;
    std::unique_ptr<CZEV_TLVideoSenderThread> m_videoSenderThread;
    CZEV_CriticalSection m_videoSenderLock;
    CZEV_CriticalSection m_videoInputImageLock;

    // Video receivers group.
    std::array<std::shared_ptr<CZEV_VideoDecoder>, kMaxChannels> m_videoDecoders;
    std::array<std::unique_ptr<CZEV_TLVideoReceiverThread>, kMaxChannels> m_videoReceiverThreads;
    CZEV_CriticalSection m_videoReceiversLock;

    // Receiver light helpers; the callers hold the receiver-light lock.
    std::shared_ptr<CZEV_VideoDecoder> MakeLightDecoder(const ZEV_LightImageFormat& format);
    std::shared_ptr<IZEV_SocketStackFactory> LightReceiverTunnel(const char* missingText);
    // Empties the decoder slots below `count` that a failed start had filled.
    void ClearLightDecoders(int count);
    void StopLightReceiverThread(size_t slot);
    bool TakeLightThreadFrame(size_t slot, uint8_t* buffer, uint32_t capacity);
    CZEV_NetworkReceiver* LightThreadCounters(size_t slot);

    // Receiver light group, all under the receiver-light lock (taken before a light receiver
    // channel's lock).
    CZEV_CriticalSection m_receiverLightLock;
    std::unique_ptr<CZEV_VideoReceiverLight> m_receiverLight;
    std::array<std::shared_ptr<CZEV_VideoDecoder>, kMaxChannels> m_lightDecoders;
    ZEV_AlignedBytes m_lightFrame{nullptr, ZEV_AlignedDeleter{16}};
    uint32_t m_lightFrameCapacity = 0;
    uint32_t m_lightLineSize = 0;

    // Screen sender group.
    friend class CZEV_TLScreenSenderThread;
    void FreeScreenSenderObjects();
    CZEV_CriticalSection m_screenSenderLock;
    std::unique_ptr<CZEV_ScreenSharing> m_screenSharing;
    std::unique_ptr<CZEV_TLScreenSenderThread> m_screenSenderThread;
    std::atomic<uint64_t> m_screenPeriod{50};
    std::atomic<uint32_t> m_screenColorDepth{4};
    // The fetched screen image (one block owned here), written by GetInputScreen.
    uint8_t* m_screenImagePlanes[3] = {nullptr, nullptr, nullptr};
    int32_t m_screenImageStrides[3] = {0, 0, 0};
    uint32_t m_screenImageWidth = 0;
    uint32_t m_screenImageHeight = 0;
    uint32_t m_screenPictureWidth = 0;
    uint32_t m_screenPictureHeight = 0;
    uint32_t m_screenImageFourcc = 0;
    std::array<std::unique_ptr<CZEV_TLVideoReceiverThread>, kMaxChannels> m_lightReceiverThreads;
    // Made by the first per-channel start, for the light pictures' size and format.
    std::unique_ptr<CZEV_Snapshot> m_lightSnapshot;

protected:
    // Made by the first video receiver: JPEG snapshots of received pictures (r_image_* sized).
    std::unique_ptr<CZEV_Snapshot> m_receiverSnapshot;
};
