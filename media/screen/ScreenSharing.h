#pragma once
// One side of a screen share. The sharing side (sender flag) sends the screen-sharing packets its
// owner's encoding step leaves in the work buffer (codec modes) or the blocks its image manager
// stores (block modes) through a direct or a paced screen sender; it has no thread of its own.
// The viewing side's thread receives the packets, rebuilds the shared picture in its image
// manager (following the sharer's mode packet by packet) and keeps the sharer's pointer
// position; the render thread asks for the picture.
//
// Threading: the owner sets the settings before Init. The main lock serialises Init, SendBlocks,
// GetScreenImage and the owner's encoding step (which takes MainLock() itself); the viewing
// side's Step runs without it and meets the render thread in the image manager's lock. The cursor
// lock guards only the cursor position; it is taken alone or inside the main lock. Init stops the
// thread before it replaces the image manager and the receiver.
#include "codecs/VideoCodecIndex.h"
#include "core/Aligned.h"
#include "core/MediaThread.h"
#include "core/Sync.h"
#include "screen/ImageManager.h"
#include "screen/ScreenSender.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class IZEV_SocketStackFactory;

class CZEV_ScreenSharing : public CZEV_MediaThread
{
public:
    static constexpr uint16_t kCursorOutside = 65504;
    static constexpr uint32_t kWorkBufferBytes = 16588800;
    static constexpr uint32_t kPartitionBufferBytes = kWorkBufferBytes / 2;
    static constexpr uint32_t kSocketBufferBytes = 829440;

    explicit CZEV_ScreenSharing(bool sender);
    ~CZEV_ScreenSharing() override;

    // Builds the image manager and the network side of the role: 0, or 0x80004005 for an output
    // fourcc the viewer cannot give, an RTP session that cannot be made, or a paced sender that
    // cannot start. What was made stays until the next Init, which stops the engine first.
    int32_t Init();
    // Viewing side: starts the receive thread (a no-op on the sharing side).
    bool Start() override;
    // Sharing side: stops the paced sender only; viewing side: the receive thread.
    bool Stop() override;
    int Step() override;

    // Sharing side, block modes: sends the next block that holds data (and marks it sent); false
    // when none is left in this round.
    bool SendBlocks(uint32_t width, uint32_t height, uint32_t bytesPerPixel);
    // Sharing side, codec modes: sends the encoder output in the work buffer (mode 9: every
    // partition left in the encoder, under one timestamp); false only for a length of 0.
    bool SendEncodedFrame(uint32_t width, uint32_t height, uint32_t length);
    // Viewing side: 1 with the current picture converted into the caller's image; 0 otherwise,
    // with the current width, height and fourcc written back once a picture exists.
    int32_t GetScreenImage(uint8_t* const planes[4], const int strides[4], uint32_t& width, uint32_t& height,
                           uint32_t& fourcc);

    void SetCursor(uint16_t x, uint16_t y);
    void GetCursor(uint16_t& x, uint16_t& y);

    // Viewing side: one received frame (header and payload) with its RTP timestamp, as the
    // receive thread hands it on after Init (also the fuzzer's entry).
    void HandleFrame(const uint8_t* frame, uint32_t size, uint32_t timestamp);

    // The owner's encoding step: under MainLock() it writes imageFormat, grows the work buffer
    // and encodes with ImageManager() into it.
    CZEV_CriticalSection& MainLock() { return m_mainLock; }
    CZEV_ImageManager* ImageManager() { return m_imageManager.get(); }
    uint8_t* WorkBuffer() { return m_work.get(); }
    uint32_t WorkCapacity() const { return m_workCapacity; }
    // Grows the work buffer (64-byte aligned) to at least `bytes`; false when that fails.
    bool ReserveWorkBuffer(uint32_t bytes);
    ZEV_BitmapInfoHeader imageFormat{};

    // The network ends made by Init (null when absent).
    CZEV_ScreenSender* DirectSender() { return m_directSender.get(); }
    CZEV_ScreenSenderThread* PacedSender() { return m_pacedSender.get(); }
    CZEV_ScreenReceiver* Receiver() { return m_receiver.get(); }
    // Viewing side, mode 9: the bytes gathered for the frame being received, and the length of
    // the last gathered frame handed to the decoder.
    uint32_t PartitionLength() const { return m_partitionLength.load(); }
    uint32_t LastPartitionFrameLength() const { return m_lastPartitionFrame.load(); }
    bool IsSender() const { return m_sender; }

    // Settings (the configuration keys reach them through the connection and the endpoint).
    std::shared_ptr<IZEV_SocketStackFactory> socketStackFactory;
    uint32_t localPort;
    std::string bindAddress = "0.0.0.0";
    std::atomic<uint32_t> mode{5};
    float keyFrameInterval = 4.0f; // seconds
    std::string destinationAddress = "224.76.12.19";
    uint32_t destinationPort = 60004;
    uint32_t bitRate = 250;  // kbit/s
    uint32_t frameRate = 20; // frames per second
    bool pacedSending = false;
    uint32_t ringSlots = 10;
    std::string multicastGroup = "224.76.12.19";
    uint32_t outputFourcc;
    bool verticalFlip = false;

private:
    void ReceiveStopEvent(bool set);
    void ApplyReceivedMode(uint32_t packetMode);
    void DecodePartitions(const ZEV_BitmapInfoHeader& format, uint32_t blockIndex, const uint8_t* payload,
                          uint32_t length, uint32_t timestamp);

    const bool m_sender;
    CZEV_CriticalSection m_mainLock;
    CZEV_CriticalSection m_cursorLock;
    uint16_t m_cursorX = kCursorOutside;
    uint16_t m_cursorY = kCursorOutside;
    std::unique_ptr<CZEV_ImageManager> m_imageManager;
    std::unique_ptr<CZEV_ScreenSender> m_directSender;
    std::unique_ptr<CZEV_ScreenSenderThread> m_pacedSender;
    std::unique_ptr<CZEV_ScreenReceiver> m_receiver;
    ZEV_AlignedBytes m_work{nullptr, ZEV_AlignedDeleter{64}};
    uint32_t m_workCapacity = 0;
    ZEV_AlignedBytes m_partitions{nullptr, ZEV_AlignedDeleter{16}};
    uint32_t m_partitionCapacity = 0;
    std::atomic<uint32_t> m_partitionLength{0};
    std::atomic<uint32_t> m_lastPartitionFrame{0};
    uint64_t m_lastPartitionTime = 0;
    ZEV_BitmapInfoHeader m_partitionFormat{};
};
