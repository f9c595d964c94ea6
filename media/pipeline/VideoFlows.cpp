// The video sender and the video receivers of the meeting connection.
#include "core/Clock.h"
#include "core/Exceptions.h"
#include "core/MediaHelpers.h"
#include "core/Results.h"
#include "core/snapshot/CZEV_Snapshot.h"
#include "net/NetworkSocket.h"
#include "net/Rtp.h"
#include "pipeline/CZEV_TLConnection.h"
#include "pipeline/FlowSupport.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace zev::cfg;
using zev::flows::ChannelCount;
using zev::flows::Reported;

namespace {

constexpr uint32_t kRateMask = 0xFFFFFFu;
constexpr uint32_t kModeFlag = 0x80000000u;
constexpr uint32_t kFallbackPeriodMs = 50;
constexpr uint32_t kMarkerBytes = 4;

uint32_t Unsigned(int32_t value)
{
    return static_cast<uint32_t>(value);
}

// 1000 / rate, or the 50 ms fallback when the rate is 0 or above 1000 (a period of 0).
uint32_t PeriodOf(uint32_t rate)
{
    const uint32_t period = rate != 0 ? 1000 / rate : 0;
    return period != 0 ? period : kFallbackPeriodMs;
}

// Payload type of a video codec index as the sender sends it: index 9 goes out as 113 like the
// MPEG-4 indexes, although no receiver takes it.
uint8_t SenderPayloadType(uint32_t index)
{
    if (index == VIDEO_CODEC_ZLIB)
        return 113;
    const uint8_t type = ZEV_VideoPayloadType(static_cast<int>(index));
    return type != 0 ? type : 113;
}

// Bits per pixel of the sender's input fourcc and the picture size they give; 0 for a fourcc the
// sender does not know.
void InputFormat(uint32_t fourcc, uint32_t width, uint32_t height, uint16_t& bits, uint32_t& size)
{
    const auto code = static_cast<int32_t>(fourcc);
    bits = 0;
    if (code == ZEV_Fourcc("I420") || code == ZEV_Fourcc("YV12") || code == ZEV_Fourcc("IYUV") ||
        code == ZEV_Fourcc("NV12")) {
        bits = 12;
        size = width * height * 3 / 2;
        return;
    }
    if (code == ZEV_Fourcc("RGB0"))
        bits = 8;
    else if (code == ZEV_Fourcc("YUY2") || code == ZEV_Fourcc("YUYV") || code == ZEV_Fourcc("UYVY") ||
             code == ZEV_Fourcc("YVYU") || code == ZEV_Fourcc("RGB1"))
        bits = 16;
    else if (code == ZEV_Fourcc("RGB2") || code == ZEV_Fourcc("BGR2"))
        bits = 24;
    else if (code == ZEV_Fourcc("RGB3") || code == ZEV_Fourcc("RGBA") || code == ZEV_Fourcc("BGRA") ||
             code == ZEV_Fourcc("ARGB") || code == ZEV_Fourcc("ABGR"))
        bits = 32;
    size = bits / 8u * width * height;
}

} // namespace

// ---- sender thread ----

CZEV_TLVideoSenderThread::CZEV_TLVideoSenderThread(CZEV_TLConnection* connection, uint32_t periodMs)
    : m_connection(connection), m_periodMs(periodMs == 0 || periodMs > 5000 ? 5000 : periodMs)
{
}

CZEV_TLVideoSenderThread::~CZEV_TLVideoSenderThread()
{
    Stop();
    m_connection->FreeVideoSenderObjects();
    m_connection->m_message.PostLog("[096] Talvoro video sender stopped.", 2);
}

ZEV_FrameTick ZEV_NextFrameTick(int64_t nowMs, int64_t nextTick, int64_t periodMs)
{
    if (nextTick == 0 || nowMs - nextTick > periodMs)
        nextTick = nowMs + (nextTick == 0 ? periodMs : 0);
    return {nextTick > nowMs ? nextTick - nowMs : 0, nextTick + periodMs};
}

int CZEV_TLVideoSenderThread::Step()
{
    const ZEV_FrameTick tick = ZEV_NextFrameTick(zev::MonotonicMs(), m_nextTick, m_periodMs);
    if (tick.waitMs > 0)
        CZEV_Time::Sleep(static_cast<uint64_t>(tick.waitMs));
    m_nextTick = tick.nextTick;
    m_connection->SendVideo();
    return 0;
}

// ---- sender ----

void CZEV_TLConnection::FreeVideoSenderObjects()
{
    if (m_videoPacedSender)
        m_videoPacedSender->Stop();
    m_videoPacedSender.reset();
    m_videoPlainSender.reset();
    if (m_videoEncoder)
        m_videoEncoder->Release();
    m_videoEncoder.reset();
    {
        CZEV_AutoLock lock(m_videoInputImageLock);
        ZEV_FreePlanes(m_videoInputPlanes[0]);
        std::fill(std::begin(m_videoInputPlanes), std::end(m_videoInputPlanes), nullptr);
        std::fill(std::begin(m_videoInputStrides), std::end(m_videoInputStrides), 0);
        m_videoInputSize = 0;
        m_videoInputWidth = 0;
        m_videoInputHeight = 0;
    }
    m_videoEncoded.reset();
}

void CZEV_TLConnection::StartVideoSender()
{
    CZEV_AutoLock lock(m_videoSenderLock);
    if (!m_configuration.GetFlag(s_send_video))
        m_message.PostLog("WARNING : Video sender creation with sender_enable_video = false", 1);
    const uint32_t rate = Unsigned(m_configuration.GetInt(s_image_fps)) & kRateMask;
    m_videoFramePeriod.store(PeriodOf(rate));

    // A thread object that does not run was left by a failed creation: it is replaced (its
    // destructor frees what that creation left), so that a later start can succeed.
    if (m_videoSenderThread && !m_videoSenderThread->IsRunning())
        m_videoSenderThread.reset();
    if (m_videoSenderThread)
        return;
    if (rate != 0 && 1000 / rate == 0)
        m_message.PostError("[095] Running Talvoro video sender, period = 0.");
    const bool created = CreateVideoSender();
    auto thread = std::make_unique<CZEV_TLVideoSenderThread>(this, m_videoFramePeriod.load());
    if (created && thread->Start())
        m_message.PostLog(m_configuration.GetFlag(ms_enable_sender)
                              ? "[095] Running Talvoro video sender(MovieSender)."
                              : "[095] Running Talvoro video sender.",
                          2);
    m_videoSenderThread = std::move(thread);
}

bool CZEV_TLConnection::CreateVideoSender()
{
    if (m_videoEncoder || m_videoInputPlanes[0] || m_videoPacedSender || m_videoPlainSender ||
        m_videoEncoded) {
        m_message.PostError("[045] Video sender creation error: DeInit must be called first");
        return false;
    }
    const uint32_t width = Unsigned(m_configuration.GetInt(s_image_width));
    const int32_t height = m_configuration.GetInt(s_image_height);
    const uint32_t fourcc = Unsigned(m_configuration.GetInt(s_image_fourcc));
    const uint32_t fps = Unsigned(m_configuration.GetInt(s_image_fps));
    const uint32_t codecIndex = Unsigned(m_configuration.GetInt(video_codec_idx));

    m_videoEncoder = std::make_unique<CZEV_VideoEncoder>();
    ZEV_BitmapInfoHeader format;
    format.biWidth = static_cast<int32_t>(width);
    format.biHeight = height;
    format.biCompression = fourcc;
    uint32_t size = 0;
    InputFormat(fourcc, width, static_cast<uint32_t>(std::abs(height)), format.biBitCount, size);
    format.biSizeImage = size;
    m_videoEncoder->SetInputFormat(format);
    m_videoEncoder->m_bitRate = Unsigned(m_configuration.GetInt(s_bitrate)) & kRateMask;
    m_videoEncoder->m_frameRate = fps & kRateMask;
    m_videoEncoder->m_slowPicture = (fps & kModeFlag) != 0;
    m_videoEncoder->m_keyFrameInterval = Unsigned(m_configuration.GetInt(s_k_interval));
    const int32_t quality = m_configuration.GetInt(video_quality);
    if (quality < 7)
        m_videoEncoder->m_quality = quality;
    if (!m_videoEncoder->m_opened)
        m_videoEncoder->m_useHardware = m_configuration.GetFlag(video_encoder_hardware);
    m_videoEncoder->m_codecIndex = codecIndex;
    m_videoEncoder->m_partitionMode = codecIndex == VIDEO_CODEC_VP8_PARTITIONS;
    if (m_videoEncoder->Init() != ZEV_S_OK) {
        m_message.PostErrorString(std::string("[045] Video encoder ") +
                                  CZEV_Configuration::GetVideoCodecName(static_cast<int32_t>(codecIndex)) +
                                  " creation error.");
        m_videoEncoder.reset();
        return false;
    }

    const bool paced = m_configuration.GetInt(s_throughput) != 0;
    IZEV_VideoSender* sender = nullptr;
    CZEV_NetworkSender* network = nullptr;
    if (paced) {
        m_videoPacedSender = std::make_unique<CZEV_VideoSenderThread>();
        sender = m_videoPacedSender.get();
        network = m_videoPacedSender.get();
    } else {
        m_videoPlainSender = std::make_unique<CZEV_VideoSender>();
        sender = m_videoPlainSender.get();
        network = m_videoPlainSender.get();
    }
    m_videoPayloadType = codecIndex < VIDEO_CODEC_NULL ? SenderPayloadType(codecIndex) : 113;
    sender->payloadType = m_videoPayloadType;
    sender->localAddress = m_configuration.GetText(s_local_address);
    sender->localPort = Unsigned(m_configuration.GetInt(s_local_port));
    network->SetSocketStackFactory(m_tunnel);
    // The text names the audio receivers: the message was shared with them, and hosts match it.
    if (m_configuration.GetFlag(enable_tunnel) && !m_tunnel)
        m_message.PostError("Audio Receivers : Tunnel enabled but not initialized.");
    if ((fps & kRateMask) != 0)
        m_videoFramePeriod.store(PeriodOf(fps & kRateMask));

    const int opened = sender->Open();
    if (opened != 0) {
        m_message.PostErrorString(std::string("[046] Video sender creation error : ") +
                                  RTPGetErrorString(opened));
        m_videoEncoder.reset();
        m_videoPacedSender.reset();
        m_videoPlainSender.reset();
        return false;
    }
    network->SetFEC(Unsigned(m_configuration.GetInt(enable_fec)));
    const std::string destination = HostChosenAddress(s_dest_address, "s_dest_address", s_dest_address);
    if (!destination.empty())
        network->Connection().AddDestination(destination.c_str(),
                                             static_cast<uint16_t>(m_configuration.GetInt(s_dest_port)));
    if (m_videoPacedSender) {
        m_videoPacedSender->SetFrameInterval(PeriodOf(fps & kRateMask));
        m_videoPacedSender->SetBitRate((Unsigned(m_configuration.GetInt(s_bitrate)) & kRateMask) * 1000);
        m_videoPacedSender->Start();
    }

    {
        CZEV_AutoLock lock(m_videoInputImageLock);
        int strides[3] = {0, 0, 0};
        uint8_t* planes[3] = {nullptr, nullptr, nullptr};
        m_videoInputSize =
            static_cast<uint32_t>(ZEV_AllocPlanes(planes, strides, static_cast<int>(width), height, fourcc));
        if (m_videoInputSize != 0) {
            for (int i = 0; i < 3; ++i) {
                m_videoInputPlanes[i] = planes[i];
                m_videoInputStrides[i] = strides[i];
            }
            m_videoInputWidth = width;
            m_videoInputHeight = static_cast<uint32_t>(std::abs(height));
        }
    }
    if (m_videoInputSize == 0) {
        m_message.PostError("Video sender creation error : alloc memory failed");
        m_videoEncoder.reset();
        if (m_videoPacedSender)
            m_videoPacedSender->Stop();
        m_videoPacedSender.reset();
        m_videoPlainSender.reset();
        return false;
    }
    m_videoEncoded = ZEV_AllocAligned(m_videoInputSize, 16);
    if (m_videoEncoded)
        std::memset(m_videoEncoded.get(), 0, m_videoInputSize);
    m_videoNextSend = 0;
    m_videoFramesCounted = 0;
    m_videoWindowStart = 0;
    m_videoMsPerInputFrame = 0;
    m_videoCredit = 0;
    m_videoDebt = 0;
    m_videoInputEvent.Reset();
    return true;
}

void CZEV_TLConnection::StopVideoSender()
{
    CZEV_AutoLock lock(m_videoSenderLock);
    if (m_videoSenderThread) {
        if (!m_videoSenderThread->Stop())
            m_message.PostError("[054] Talvoro video sender thread was not correctly killed.");
        m_videoSenderThread.reset();
    }
    m_videoInputEvent.Reset();
}

void CZEV_TLConnection::SendVideoFrame(const uint8_t* data, uint32_t length, uint32_t timestamp)
{
    if (m_videoPlainSender)
        m_videoPlainSender->Send(data, length, timestamp, m_videoPayloadType);
    else if (m_videoPacedSender)
        m_videoPacedSender->PutFrame(data, length, timestamp);
}

void CZEV_TLConnection::SendVideo()
{
    std::string failure;
    try {
        const int64_t now = zev::MonotonicMs();
        const uint32_t period = m_videoFramePeriod.load();
        if (!m_videoInputEvent.Wait(period))
            return;
        if (!m_videoEncoder || !m_videoEncoded)
            return;
        const uint32_t fps = Unsigned(m_configuration.GetInt(s_image_fps));
        const uint32_t bitRate = Unsigned(m_configuration.GetInt(video_bitrate));
        const uint32_t rate = fps & kRateMask;
        const bool slowPicture = (fps & kModeFlag) != 0;
        const bool pacedByBits = (bitRate & kModeFlag) != 0;

        // Slow-picture mode and bit-rate pacing hold the next frame back; the sleeps are cut into
        // 500 ms so that a stop is seen soon.
        if ((pacedByBits || slowPicture) && now < m_videoNextSend) {
            if (m_videoNextSend - now > 500)
                CZEV_Time::Sleep(500);
            return;
        }
        ++m_videoFramesCounted;
        if (!slowPicture) {
            // Input frames faster than the configured rate are thinned out evenly.
            if (now > m_videoWindowStart && now - m_videoWindowStart > 1000) {
                m_videoMsPerInputFrame = 1000 / m_videoFramesCounted;
                m_videoCredit = 0;
                m_videoDebt = 0;
                m_videoFramesCounted = 0;
                m_videoWindowStart = now;
            }
            m_videoCredit += m_videoMsPerInputFrame;
            if (m_videoCredit <= m_videoDebt)
                return;
            m_videoDebt += rate != 0 ? 1000 / rate : kFallbackPeriodMs;
        }

        uint64_t timestamp = static_cast<uint64_t>(zev::MonotonicMs());
        int32_t keyFrameRequest = -1;
        uint8_t* planes[4] = {nullptr, nullptr, nullptr, nullptr};
        int strides[4] = {0, 0, 0, 0};
        {
            CZEV_AutoLock lock(m_videoInputImageLock);
            if (!m_videoInputPlanes[0])
                return;
            // The image's own size: a size changed in the configuration meanwhile would have the
            // endpoint write past it.
            if (!GetInputVideo(m_videoInputPlanes, m_videoInputStrides, m_videoInputWidth, m_videoInputHeight,
                               &keyFrameRequest, &timestamp))
                return;
            for (int i = 0; i < 4; ++i) {
                planes[i] = m_videoInputPlanes[i];
                strides[i] = m_videoInputStrides[i];
            }
        }
        const bool sending = m_configuration.GetFlag(s_send_video);
        const auto frameTime = static_cast<uint32_t>(timestamp);
        bool keyFrame = false;
        uint8_t* encoded = m_videoEncoded.get();
        if (m_videoEncoder->m_codecIndex == VIDEO_CODEC_VP8_PARTITIONS) {
            if (m_videoEncoder->EncodePartitions(planes, strides) == ZEV_S_OK) {
                uint32_t size = m_videoInputSize;
                while (m_videoEncoder->GetNextPartition(encoded, &size, &keyFrame) == ZEV_S_OK) {
                    if (sending)
                        SendVideoFrame(encoded, size, frameTime);
                    size = m_videoInputSize;
                }
                m_videoNextSend = slowPicture ? now + static_cast<int64_t>(rate) * 100 : now;
            }
        } else {
            uint32_t size = m_videoInputSize;
            if (m_videoEncoder->Encode(planes, strides, encoded, &size, &keyFrame) == ZEV_S_OK) {
                if (sending)
                    SendVideoFrame(encoded, size, frameTime);
                if (pacedByBits) {
                    int64_t from = now;
                    // Within one frame interval of the schedule the schedule goes on, so that the
                    // pacing does not drift by the step's own lateness.
                    const double interval = rate != 0 ? 1000.0 / rate : kFallbackPeriodMs;
                    if (static_cast<double>(now - m_videoNextSend) < interval)
                        from = m_videoNextSend;
                    const uint32_t kbits = bitRate & kRateMask;
                    m_videoNextSend = kbits != 0 ? from + static_cast<int64_t>(size) * 8 / kbits : now;
                } else {
                    m_videoNextSend = slowPicture ? now + static_cast<int64_t>(rate) * 100 : now;
                }
            }
        }
    } catch (const base_exception& e) {
        failure = ZEV_ExceptionReport(e);
    } catch (...) {
        failure = kZEV_UnknownExceptionReport;
    }
    if (!failure.empty())
        m_message.PostErrorString(failure);
}

// ---- receiver thread ----

CZEV_TLVideoReceiverThread::CZEV_TLVideoReceiverThread(std::shared_ptr<CZEV_VideoDecoder> decoder,
                                                       uint32_t ringSlots)
    : m_decoder(std::move(decoder)), m_ring(ringSlots)
{
    if (!m_decoder)
        return;
    m_frameSize = static_cast<uint32_t>(
        CZEV_ImageResize::AllocImage(m_framePlanes, m_frameStrides, m_decoder->m_width,
                                     std::abs(m_decoder->m_height), m_decoder->m_outputFourcc));
    if (m_frameSize == 0)
        return;
    std::memset(m_framePlanes[0], 0, m_frameSize);
    m_lastDecodedMs = zev::MonotonicMs();
    m_partitionCapacity = m_frameSize / 2;
    m_partitions = std::make_unique<uint8_t[]>(m_partitionCapacity);
}

CZEV_TLVideoReceiverThread::~CZEV_TLVideoReceiverThread()
{
    // The base's Stop wakes a receive that waits on a tunnel stack first.
    Stop();
    ZEV_FreePlanes(m_framePlanes[0]);
}

void CZEV_TLVideoReceiverThread::GatherPartition(const CZEV_Packet& frame, bool first)
{
    const uint8_t* data = frame.GetData();
    const uint32_t length = frame.GetSize();
    const uint32_t copied = first ? length : length - kMarkerBytes;
    if (m_partitionBytes + copied <= m_partitionCapacity) {
        std::memcpy(m_partitions.get() + m_partitionBytes, first ? data : data + kMarkerBytes, copied);
        m_partitionBytes += copied;
        return;
    }
    m_partitionBytes = 0;
    if (length <= m_partitionCapacity) {
        std::memcpy(m_partitions.get(), data, length);
        m_partitionBytes = length;
    }
}

int CZEV_TLVideoReceiverThread::OnVideoFrame(CZEV_Packet& frame)
{
    CZEV_AutoLock lock(m_lock);
    if (!m_decoder || m_frameSize == 0 || !frame.GetData())
        return 0;
    bool produced = false;
    bool sizeChanged = false;
    if (m_decoder->m_codecIndex == VIDEO_CODEC_VP8_PARTITIONS) {
        // Every partition starts with its 4-byte marker; a shorter one carries nothing to gather
        // (and "without its marker" would be a negative length).
        if (frame.GetSize() < kMarkerBytes)
            return 0;
        const uint64_t timestamp = frame.timestamp;
        if (m_lastPartitionTimestamp == 0 || timestamp <= m_lastPartitionTimestamp + 1) {
            GatherPartition(frame, m_partitionBytes == 0);
        } else {
            // The first partition of the next picture: the gathered one is complete. The newest
            // picture therefore waits for its successor.
            if (m_partitionBytes != 0 &&
                m_decoder->DecodePartition(m_partitions.get(), m_partitionBytes) == ZEV_S_OK)
                produced =
                    m_decoder->GetPartitionFrame(m_framePlanes, m_frameStrides, &sizeChanged) == ZEV_S_OK;
            m_partitionBytes = 0;
            GatherPartition(frame, true);
        }
        m_lastPartitionTimestamp = timestamp;
    } else {
        produced = m_decoder->Decode(frame.GetData(), frame.GetSize(), m_framePlanes, m_frameStrides,
                                     &sizeChanged) == ZEV_S_OK;
    }
    if (produced) {
        m_ring.Push(m_framePlanes[0], m_frameSize, frame.timestamp);
        m_lastDecodedMs = zev::MonotonicMs();
    }
    return 0;
}

int CZEV_TLVideoReceiverThread::GetFrame(uint8_t* buffer, uint32_t& size, uint64_t& timestamp)
{
    CZEV_AutoLock lock(m_lock);
    timestamp = 0;
    // The newest picture: one rendered late would only add to the lag of all after it.
    return m_ring.PopNewest(buffer, size, timestamp);
}

uint32_t CZEV_TLVideoReceiverThread::GetFrameCount()
{
    CZEV_AutoLock lock(m_lock);
    return m_ring.GetCount();
}

int64_t CZEV_TLVideoReceiverThread::GetLastDecodedMs()
{
    CZEV_AutoLock lock(m_lock);
    return m_lastDecodedMs;
}

// ---- receivers ----

CZEV_TLVideoReceiverThread* CZEV_TLConnection::VideoReceiverThread(int channel)
{
    if (channel < 0 || channel >= kMaxChannels)
        return nullptr;
    return m_videoReceiverThreads[static_cast<size_t>(channel)].get();
}

bool CZEV_TLConnection::CreateVideoReceiver(int channel)
{
    if (channel < 0 || channel >= kMaxChannels)
        return false;
    const auto c = static_cast<size_t>(channel);
    if (m_videoReceiverThreads[c] && m_videoReceiverThreads[c]->IsRunning())
        return true;

    const int32_t width = m_configuration.GetInt(r_image_width);
    const int32_t height = m_configuration.GetInt(r_image_height);
    const uint32_t fourcc = Unsigned(m_configuration.GetInt(r_image_fourcc));
    const auto code = static_cast<int32_t>(fourcc);
    uint16_t bits = 0;
    uint64_t pixels = static_cast<uint64_t>(std::max(width, 0)) * static_cast<uint64_t>(std::abs(height));
    uint64_t size = 0;
    if (code == ZEV_Fourcc("RGBA") || code == ZEV_Fourcc("BGRA") || code == ZEV_Fourcc("ARGB") ||
        code == ZEV_Fourcc("ABGR") || code == ZEV_Fourcc("RGB3")) {
        bits = 32;
        size = pixels * 4;
    } else if (code == ZEV_Fourcc("RGB2")) {
        bits = 24;
        size = pixels * 3;
    } else if (code == ZEV_Fourcc("YUY2") || code == ZEV_Fourcc("YUYV") || code == ZEV_Fourcc("UYVY")) {
        bits = 16;
        size = pixels * 2;
    } else if (code == ZEV_Fourcc("I420") || code == ZEV_Fourcc("IYUV") || code == ZEV_Fourcc("YV12") ||
               code == ZEV_Fourcc("NV12")) {
        bits = 12;
        size = pixels * 3 / 2;
    } else {
        m_message.PostError("[047] Video decoder creation error. Invalid output image format.");
        return false;
    }
    if (!m_receiverSnapshot)
        m_receiverSnapshot = std::make_unique<CZEV_Snapshot>(Unsigned(width), Unsigned(height), fourcc);
    if (m_videoDecoders[c] || m_videoReceiverThreads[c]) {
        m_message.PostError("[047] Video receivers creation error. DeInit must be called first.");
        return false;
    }

    const uint32_t codecIndex = Unsigned(m_configuration.GetInt(video_codec_idx));
    auto decoder = std::make_shared<CZEV_VideoDecoder>();
    m_videoDecoders[c] = decoder;
    ZEV_BitmapInfoHeader format;
    format.biWidth = width;
    format.biHeight = height;
    format.biBitCount = bits;
    format.biCompression = fourcc;
    format.biSizeImage = static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
    decoder->SetOutputFormat(format);
    if (!decoder->m_ready) {
        decoder->m_frameRate = Unsigned(m_configuration.GetInt(r_image_fps));
        decoder->m_syncKeyFrame = m_configuration.GetFlag(r_sync_kframe);
        decoder->m_useHardware = m_configuration.GetFlag(video_decoder_hardware);
        decoder->m_codecIndex = codecIndex;
    }
    decoder->SetPostProcessingLevel(m_configuration.GetInt(r_pplevel));
    if (decoder->Init() != ZEV_S_OK) {
        m_message.PostErrorString(std::string("[047] Video decoder ") +
                                  CZEV_Configuration::GetVideoCodecName(static_cast<int32_t>(codecIndex)) +
                                  " creation error on channel " + std::to_string(channel + 1));
        m_videoDecoders[c].reset();
        return false;
    }

    const auto slots = Unsigned(m_configuration.GetInt(r_video_buffer_len));
    m_videoReceiverThreads[c] = std::make_unique<CZEV_TLVideoReceiverThread>(decoder, slots);
    CZEV_TLVideoReceiverThread& thread = *m_videoReceiverThreads[c];
    if (codecIndex < VIDEO_CODEC_NULL)
        thread.codecIndex = static_cast<int>(codecIndex);
    thread.frameBufferSize = thread.GetFrameSize();
    const int32_t port = m_configuration.GetLocalPort(channel + 1);
    thread.port = port > 0 ? Unsigned(port) : 0;
    thread.localAddress = m_configuration.GetText(r_local_address);
    thread.SetSocketStackFactory(m_tunnel);
    if (m_configuration.GetFlag(enable_tunnel) && !m_tunnel)
        m_message.PostError("Viedo Receivers : Tunnel enabled but not initialized.");
    thread.SetLoopback(true);
    thread.timeoutMs = 100;
    thread.SetReorderEnabled(true);
    const int32_t reorderLimit = m_configuration.GetInt(r_reordering_buffer_len);
    if (reorderLimit >= 1 && reorderLimit <= 40)
        thread.SetReorderLimit(Unsigned(reorderLimit));
    thread.SetFEC(0);

    const int opened = thread.Open();
    if (opened != 0) {
        m_message.PostErrorString(std::string("[048] Video receiver creation error : ") +
                                  RTPGetErrorString(opened) + " on channel " + std::to_string(channel + 1));
        m_videoReceiverThreads[c].reset();
        m_videoDecoders[c].reset();
        return false;
    }
    thread.SetFEC(Unsigned(m_configuration.GetInt(enable_fec)));

    const std::string source = HostChosenAddress(r_source_address, "r_source_address", r_local_address);
    if (!m_tunnel && CZEV_NetworkSocket::IsMulticastAddress(source.c_str())) {
        if (!thread.Connection().HasSocketStack())
            thread.Connection().Socket().SetMulticastLoop(true);
        thread.Connection().JoinMulticastGroup(source.c_str());
    }
    if (thread.Start())
        return true;
    m_message.PostErrorString("Running TalVoroVideoReceiver[" + std::to_string(channel) + "]\n");
    return false;
}

void CZEV_TLConnection::DeleteVideoReceiver(int channel)
{
    if (channel < 0 || channel >= kMaxChannels)
        return;
    const auto c = static_cast<size_t>(channel);
    if (m_videoReceiverThreads[c]) {
        if (m_videoReceiverThreads[c]->Stop())
            m_message.PostLog(("[098] Stopping TalVoroVideoReceiver " + std::to_string(channel)).c_str(), 1);
        m_videoReceiverThreads[c].reset();
    }
    m_videoDecoders[c].reset();
}

void CZEV_TLConnection::StartVideoReceivers()
{
    CZEV_AutoLock lock(m_videoReceiversLock);
    Reported(m_message, [this] {
        const int32_t channels = ChannelCount(m_configuration);
        for (int32_t c = 0; c < channels; ++c)
            if (!CreateVideoReceiver(c))
                return;
        m_message.PostLog("[097] Running TalvoroVideoReceivers.", 1);
    });
}

void CZEV_TLConnection::StartVideoReceiver(int channel)
{
    CZEV_AutoLock lock(m_videoReceiversLock);
    Reported(m_message, [this, channel] {
        if (CreateVideoReceiver(channel))
            m_message.PostLog("[097] Running TalvoroVideoReceiver.", 1);
    });
}

void CZEV_TLConnection::StopVideoReceivers()
{
    CZEV_AutoLock lock(m_videoReceiversLock);
    Reported(m_message, [this] {
        const int32_t channels = ChannelCount(m_configuration);
        for (int32_t c = 0; c < channels; ++c)
            DeleteVideoReceiver(c);
    });
}

void CZEV_TLConnection::StopVideoReceiver(int channel)
{
    CZEV_AutoLock lock(m_videoReceiversLock);
    Reported(m_message, [this, channel] { DeleteVideoReceiver(channel); });
}

int CZEV_TLConnection::TakeReceivedVideoFrame(int channel, uint8_t* buffer, uint32_t& size,
                                              uint64_t& timestamp)
{
    timestamp = 0;
    if (channel < 0 || channel >= kMaxChannels)
        return 0;
    CZEV_AutoLock lock(m_videoReceiversLock);
    CZEV_TLVideoReceiverThread* thread = m_videoReceiverThreads[static_cast<size_t>(channel)].get();
    return thread ? thread->GetFrame(buffer, size, timestamp) : 0;
}

void CZEV_TLConnection::TakeVideoPacketLoss(int channel, uint32_t& lost, uint32_t& total)
{
    lost = 0;
    total = 0;
    if (channel < 0 || channel > kMaxChannels)
        return;
    int first = channel - 1;
    int last = channel - 1;
    if (channel == 0) {
        first = 0;
        last = ChannelCount(m_configuration) - 1;
    }
    CZEV_AutoLock lock(m_videoReceiversLock);
    for (int c = first; c <= last; ++c) {
        CZEV_TLVideoReceiverThread* receiver = m_videoReceiverThreads[static_cast<size_t>(c)].get();
        if (!receiver)
            continue;
        const uint32_t l = receiver->TakePacketsLost();
        lost += l;
        total += receiver->TakePacketsReceived() + l;
    }
}
