/*
 * Carries a screen share between an image manager and the network, in one of two roles fixed at
 * construction. Init builds the objects of the role from the public settings. On the sharing side
 * SendBlocks or SendEncodedFrame takes stored or encoded data, adds the pointer position and hands
 * it to the sender Init made. On the viewing side Step receives a frame and HandleFrame checks it,
 * switches the image manager to the packet's mode and decodes, after which GetScreenImage can
 * fetch the picture. In mode 9 partitions are first gathered into whole frames.
 */
#include "screen/ScreenSharing.h"

#include "core/Clock.h"
#include "core/Configuration.h"
#include "core/MediaHelpers.h"
#include "core/Results.h"
#include "net/NetworkSocket.h"
#include "net/SocketStack.h"

#include <cstring>

namespace {

// Each mode 9 payload starts with a marker of this length. A gathered frame keeps the marker of
// its first partition only.
constexpr uint32_t kPartitionMarkerBytes = 4;

uint32_t NowMs()
{
    // The cut to 32 bits makes the value wrap to 0 after about 49.7 days.
    return static_cast<uint32_t>(zev::MonotonicMs());
}

bool IsViewerFourcc(uint32_t fourcc)
{
    for (const int32_t code : {ZEV_Fourcc("BGRA"), ZEV_Fourcc("I420"), ZEV_Fourcc("YUY2"), ZEV_Fourcc("RGBA"),
                               ZEV_Fourcc("ARGB"), ZEV_Fourcc("ABGR")})
        if (fourcc == static_cast<uint32_t>(code))
            return true;
    return false;
}

ZEV_BitmapInfoHeader PacketFormat(uint32_t width, uint32_t height, uint32_t bytesPerPixel)
{
    // The compression field holds the bytes per pixel here, not a fourcc. For 1280x720 at 4 bytes
    // this gives 32 bits, compression 4 and an image size of 3686400.
    ZEV_BitmapInfoHeader format;
    format.biWidth = static_cast<int32_t>(width);
    format.biHeight = static_cast<int32_t>(height);
    format.biBitCount = static_cast<uint16_t>(8 * bytesPerPixel);
    format.biCompression = bytesPerPixel;
    format.biSizeImage = width * height * bytesPerPixel;
    return format;
}

} // namespace

// The sharing side's port 0 leaves the choice to the system, by socket convention; a viewer needs
// a fixed port that sharers can send to.
CZEV_ScreenSharing::CZEV_ScreenSharing(bool sender)
    : localPort(sender ? 0 : 60004), outputFourcc(static_cast<uint32_t>(ZEV_Fourcc("BGRA"))), m_sender(sender)
{
}

CZEV_ScreenSharing::~CZEV_ScreenSharing()
{
    // The receive thread uses the receiver, buffers and image manager, so it must end before these
    // members are destroyed. The second call reaches the thread base directly, because Stop here
    // passes it by on the sharing side.
    Stop();
    CZEV_MediaThread::Stop();
}

// Acts only when the receiver runs over a socket stack that has a receive event; with plain
// sockets it does nothing.
void CZEV_ScreenSharing::ReceiveStopEvent(bool set)
{
    if (!m_receiver || !m_receiver->Connection().HasSocketStack())
        return;
    const auto event = m_receiver->Connection().GetSocketStack()->GetReceiveEvent();
    if (!event)
        return;
    if (set)
        event->Set();
    else
        event->Reset();
}

int32_t CZEV_ScreenSharing::Init()
{
    CZEV_AutoLock lock(m_mainLock);
    // Stopping under the main lock is possible because Step and the methods it calls do not take
    // that lock.
    Stop();
    if (!m_sender)
        CZEV_MediaThread::Stop();
    const uint32_t currentMode = mode.load();
    // Block modes cut the picture into 100x100 tiles; codec modes use 16, to which the encoded
    // picture's sides are rounded up.
    const uint32_t block = currentMode < 3 ? 100 : 16;
    m_imageManager.reset();
    m_imageManager = std::make_unique<CZEV_ImageManager>(block, block);
    if (currentMode < 10)
        m_imageManager->mode = currentMode;
    m_imageManager->bitRate = bitRate;
    m_imageManager->frameRate = frameRate;
    // Turns seconds into frames: 20 frames a second times 4.0 seconds gives 80. An interval of 0
    // becomes 1 frame.
    m_imageManager->keyFrameInterval =
        keyFrameInterval == 0.0f ? 1u : static_cast<uint32_t>(static_cast<float>(frameRate) * keyFrameInterval);
    m_imageManager->verticalFlip = verticalFlip;

    if (m_sender) {
        // Both are cleared because the send methods take the paced sender whenever one exists; one
        // left from an earlier Init would win over a new direct sender.
        m_directSender.reset();
        m_pacedSender.reset();
        CZEV_ScreenSender* sender = nullptr;
        if (pacedSending) {
            m_pacedSender = std::make_unique<CZEV_ScreenSenderThread>(ringSlots);
            m_pacedSender->bitRate = bitRate;
            // 20 frames a second give 50 ms, 30 give 33 after integer division. A rate of 0 takes
            // 50 ms instead of dividing by zero.
            m_pacedSender->framePeriod = frameRate == 0 ? 50u : 1000u / frameRate;
            sender = m_pacedSender.get();
        } else {
            m_directSender = std::make_unique<CZEV_ScreenSender>();
            sender = m_directSender.get();
        }
        if (currentMode < 10)
            sender->mode = currentMode;
        sender->SetSocketStackFactory(socketStackFactory);
        if (!socketStackFactory)
            sender->Connection().SetSocketBufferSize(kSocketBufferBytes);
        if (sender->Create(localPort, bindAddress.c_str(), true) < 0)
            return ZEV_E_FAIL;
        sender->Connection().AddDestination(destinationAddress.c_str(), static_cast<uint16_t>(destinationPort));
        // A paced sender that cannot start would never send: its ring would fill and the producer
        // wait for good, so the engine is not usable.
        if (m_pacedSender && !m_pacedSender->Start())
            return ZEV_E_FAIL;
        return ZEV_S_OK;
    }

    // Checked before the receiver is made, so a refused output format opens no socket.
    if (!IsViewerFourcc(outputFourcc))
        return ZEV_E_FAIL;
    m_imageManager->outputFourcc = outputFourcc;
    m_receiver.reset();
    m_receiver = std::make_unique<CZEV_ScreenReceiver>();
    if (currentMode < 10)
        m_receiver->mode = currentMode;
    m_receiver->SetSocketStackFactory(socketStackFactory);
    if (!socketStackFactory)
        m_receiver->Connection().SetSocketBufferSize(kSocketBufferBytes);
    if (m_receiver->Create(localPort, bindAddress.c_str(), false) < 0)
        return ZEV_E_FAIL;
    if (!socketStackFactory && CZEV_NetworkSocket::IsMulticastAddress(multicastGroup.c_str()) &&
        m_receiver->Connection().IsCreated())
        m_receiver->Connection().JoinMulticastGroup(multicastGroup.c_str());
    m_work = ZEV_AllocAligned(kWorkBufferBytes, 64);
    // The capacity is 0 exactly when the allocation failed, so size checks against it refuse every
    // write.
    m_workCapacity = m_work ? kWorkBufferBytes : 0;
    m_partitions = ZEV_AllocAligned(kPartitionBufferBytes, 16);
    m_partitionCapacity = m_partitions ? kPartitionBufferBytes : 0;
    // A frame half gathered before this Init must not be continued with partitions of the new
    // session.
    m_partitionLength = 0;
    m_lastPartitionTime = 0;
    return ZEV_S_OK;
}

bool CZEV_ScreenSharing::Start()
{
    if (m_sender)
        return true;
    if (IsRunning())
        return true;
    // Stop leaves the receive event set. It is cleared before the thread starts, or the first wait
    // would end at once.
    ReceiveStopEvent(false);
    return CZEV_MediaThread::Start();
}

bool CZEV_ScreenSharing::Stop()
{
    if (pacedSending && m_pacedSender)
        return m_pacedSender->Stop();
    if (!m_sender && IsRunning()) {
        // The receive may wait on the tunnel's event: the loop is told to end before it wakes.
        RequestStop();
        ReceiveStopEvent(true);
        return CZEV_MediaThread::Stop();
    }
    return true;
}

bool CZEV_ScreenSharing::ReserveWorkBuffer(uint32_t bytes)
{
    if (m_work && m_workCapacity >= bytes)
        return true;
    // The old content is not carried over, so callers reserve before they write. After a failure
    // the old buffer is gone too and the capacity is 0.
    m_work = ZEV_AllocAligned(bytes, 64);
    m_workCapacity = m_work ? bytes : 0;
    return m_work != nullptr;
}

void CZEV_ScreenSharing::SetCursor(uint16_t x, uint16_t y)
{
    // Both halves change under one lock, so GetCursor cannot return the x of one update with the y
    // of another.
    CZEV_AutoLock lock(m_cursorLock);
    m_cursorX = x;
    m_cursorY = y;
}

void CZEV_ScreenSharing::GetCursor(uint16_t& x, uint16_t& y)
{
    CZEV_AutoLock lock(m_cursorLock);
    x = m_cursorX;
    y = m_cursorY;
}

bool CZEV_ScreenSharing::SendBlocks(uint32_t width, uint32_t height, uint32_t bytesPerPixel)
{
    CZEV_AutoLock lock(m_mainLock);
    const uint32_t currentMode = mode.load();
    // Mode 1 blocks keep the caller's pixel size; the other modes announce 4 bytes a pixel.
    const ZEV_BitmapInfoHeader format = PacketFormat(width, height, currentMode == 1 ? bytesPerPixel : 4);
    CZEV_ScreenSender* sender = m_pacedSender ? static_cast<CZEV_ScreenSender*>(m_pacedSender.get())
                                              : m_directSender.get();
    if (!m_imageManager || !sender)
        return false;
    CZEV_ImageManager& manager = *m_imageManager;
    uint32_t index = 0;
    {
        CZEV_AutoLock imageLock(manager.Lock());
        const uint32_t blocks = manager.BlockCount();
        if (blocks == 0)
            return false;
        // The search resumes where the last call ended. With data in blocks 0 and 17 of 35, the
        // first call sends 0, the second sends 17, and the third runs to 35, returns to 0 and
        // reports false, which ends the round.
        index = manager.NextBlockIndex();
        while (index < blocks && manager.BlockSize(index) == 0)
            ++index;
        if (index >= blocks) {
            manager.SetNextBlockIndex(0);
            return false;
        }
        manager.SetNextBlockIndex(index + 1 < blocks ? index + 1 : 0);
        uint16_t x = 0;
        uint16_t y = 0;
        GetCursor(x, y);
        sender->SetCursor(x, y);
        if (m_pacedSender) {
            m_pacedSender->bitRate = bitRate;
            // The block is handed over while the image lock is held, so an encoding step cannot
            // rewrite its bytes meanwhile.
            m_pacedSender->QueueBlock(format, index, manager.BlockData(index), manager.BlockSize(index));
        } else {
            m_directSender->SendPacket(format, index, manager.BlockData(index), manager.BlockSize(index), NowMs());
        }
    }
    // Sent: the block waits for its next change (or the next full round).
    manager.ClearBlock(index);
    return true;
}

bool CZEV_ScreenSharing::SendEncodedFrame(uint32_t width, uint32_t height, uint32_t length)
{
    if (length == 0)
        return false;
    CZEV_ScreenSender* sender = m_pacedSender ? static_cast<CZEV_ScreenSender*>(m_pacedSender.get())
                                              : m_directSender.get();
    if (!sender || !m_work)
        return true;
    const ZEV_BitmapInfoHeader format = PacketFormat(width, height, 4);
    uint16_t x = 0;
    uint16_t y = 0;
    GetCursor(x, y);
    sender->SetCursor(x, y);
    if (m_pacedSender)
        m_pacedSender->bitRate = bitRate;
    if (mode.load() == 9) {
        if (!m_imageManager)
            return true;
        const uint32_t timestamp = NowMs();
        for (;;) {
            // The length goes in as the room available and comes back as the partition's size, so
            // it is set again on each turn.
            uint32_t partition = m_workCapacity;
            bool key = false;
            if (m_imageManager->Encoder().GetNextPartition(m_work.get(), &partition, &key) != 0)
                return true;
            // On the direct road the partitions share one timestamp, by which DecodePartitions
            // recognises them as one frame.
            if (m_pacedSender)
                m_pacedSender->QueueFrame(format, m_work.get(), partition);
            else
                m_directSender->SendPacket(format, 0, m_work.get(), partition, timestamp);
        }
    }
    // Limits the read to the work buffer even if the caller names a longer length.
    const uint32_t payload = std::min(length, m_workCapacity);
    if (m_pacedSender)
        m_pacedSender->QueueFrame(format, m_work.get(), payload);
    else
        m_directSender->SendPacket(format, 0, m_work.get(), payload, NowMs());
    return true;
}

void CZEV_ScreenSharing::ApplyReceivedMode(uint32_t packetMode)
{
    mode = packetMode;
    // The render thread may be reading the image manager, so its mode and block size change
    // together under the image lock.
    CZEV_AutoLock lock(m_imageManager->Lock());
    m_imageManager->mode = packetMode;
    const uint32_t block = packetMode < 3 ? 100 : 16;
    m_imageManager->blockWidth = block;
    m_imageManager->blockHeight = block;
}

void CZEV_ScreenSharing::DecodePartitions(const ZEV_BitmapInfoHeader& format, uint32_t blockIndex,
                                          const uint8_t* payload, uint32_t length, uint32_t timestamp)
{
    uint32_t gathered = m_partitionLength.load();
    // Timestamps at most 1 apart count as one frame: after 1000, a partition at 1001 is appended,
    // while one at 1050 first sends the gathered bytes to the decoder. A frame is thus decoded
    // only when a later one arrives. A last time of 0 means that none came yet.
    if (m_lastPartitionTime != 0 && m_lastPartitionTime + 1 < timestamp) {
        // The next frame's first partition: the gathered frame is complete.
        m_imageManager->Decode(m_partitionFormat, blockIndex, m_partitions.get(), gathered);
        m_lastPartitionFrame = gathered;
        std::memcpy(m_partitions.get(), payload, length);
        gathered = length;
    } else if (gathered == 0 || static_cast<uint64_t>(gathered) + length > m_partitionCapacity) {
        // Starts a frame with its marker. If appending would pass the buffer's end, the bytes
        // gathered so far are dropped undecoded and gathering begins again here.
        std::memcpy(m_partitions.get(), payload, length);
        gathered = length;
    } else {
        // Later partitions of a frame go in without their marker.
        std::memcpy(m_partitions.get() + gathered, payload + kPartitionMarkerBytes, length - kPartitionMarkerBytes);
        // With 1000 bytes gathered, a partition of 504 brings the total to 1500.
        gathered += length - kPartitionMarkerBytes;
    }
    m_partitionLength = gathered;
    m_partitionFormat = format;
    m_lastPartitionTime = timestamp;
}

int CZEV_ScreenSharing::Step()
{
    // Without a receiver (or its session: every receive would fail at once) the thread ends.
    if (!m_receiver || !m_receiver->IsSessionCreated() || !m_imageManager || !m_work)
        return kZEV_ThreadEnd;
    CZEV_ScreenSharingPacket& frame = m_receiver->packet;
    frame.payloadType = kZEV_ScreenPayloadType;
    // A receive without a frame returns the same 0 as a handled one, so the thread goes on.
    if (m_receiver->Receive(frame, 500) != kZEV_Delivered)
        return 0;
    HandleFrame(frame.GetData(), frame.GetSize(), frame.timestamp);
    return 0;
}

void CZEV_ScreenSharing::HandleFrame(const uint8_t* frame, uint32_t size, uint32_t timestamp)
{
    if (!m_imageManager || !m_work)
        return;
    // A frame shorter than the header, of a foreign magic or mode, announcing a picture larger
    // than a viewer makes, or (mode 9) a partition without its whole marker is dropped here,
    // before anything is copied or allocated for it.
    ZEV_ScreenSharingHeader header;
    if (!ZEV_ReadScreenSharingHeader(frame, size, header))
        return;
    if (header.width > CZEV_ImageManager::kMaxWidth || header.height > CZEV_ImageManager::kMaxHeight)
        return;
    if (header.mode == 9 && (header.payloadLength < kPartitionMarkerBytes || !m_partitions ||
                             header.payloadLength > m_partitionCapacity))
        return;
    ZEV_BitmapInfoHeader format = PacketFormat(header.width, header.height, header.bytesPerPixel);
    // The sender's own size replaces the computed one, which lets the decoder refuse a header
    // whose size disagrees with its dimensions.
    format.biSizeImage = header.imageSize;
    if (m_workCapacity < size && !ReserveWorkBuffer(size))
        return;
    if (header.payloadLength > 0)
        std::memcpy(m_work.get(), header.payload, header.payloadLength);
    ApplyReceivedMode(header.mode);
    if (header.mode != 9)
        m_imageManager->Decode(format, header.blockIndex, m_work.get(), header.payloadLength);
    else
        DecodePartitions(format, header.blockIndex, m_work.get(), header.payloadLength, timestamp);
    SetCursor(header.cursorX, header.cursorY);
}

int32_t CZEV_ScreenSharing::GetScreenImage(uint8_t* const planes[4], const int strides[4], uint32_t& width,
                                           uint32_t& height, uint32_t& fourcc)
{
    CZEV_AutoLock lock(m_mainLock);
    if (!m_imageManager)
        return 0;
    // On the viewing side the mode is that of the last accepted packet, so the picture comes from
    // the store that packet was decoded into.
    const bool converted = mode.load() >= 3 ? m_imageManager->GetFrameImage(planes, strides, width, height, fourcc)
                                            : m_imageManager->GetBlockImage(planes, strides, width, height, fourcc);
    return converted ? 1 : 0;
}
