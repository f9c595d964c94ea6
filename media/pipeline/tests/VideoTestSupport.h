#pragma once
// Video fixtures: a connection fed by a camera of numbered pictures, a reader of the RTP frames
// that reach a loopback port, and the frame number a picture carries.
#include "pipeline/CZEV_TLConnection.h"
#include "core/tests/TestWaits.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pipetest {

// Polls until `done` is true or the bound passes; whether it came true.
template <typename Done> bool WaitFor(Done done, std::chrono::milliseconds bound = std::chrono::seconds(30))
{
    return mediatest::Eventually(done, bound);
}

// I420 pictures whose first eight rows carry the frame number, 32 bits as blocks of 8 pixels
// (bright for 1, dark for 0, most significant bit first), over a diagonal ramp that moves with
// the frame number.
void PaintNumberedPicture(uint8_t* luma, int32_t stride, uint32_t width, uint32_t height, uint32_t frame);
uint32_t ReadPictureNumber(const uint8_t* luma, int32_t stride);
// The luma a numbered picture has at (x, y) below the number rows.
uint8_t NumberedPictureLuma(uint32_t x, uint32_t y, uint32_t frame);

// A real encoder of numbered I420 pictures (VP8 for index 6, partitions for index 12).
class NumberedEncoder
{
public:
    NumberedEncoder(uint32_t codecIndex, uint32_t width, uint32_t height);
    // The payload of picture `frame` (index 6), or its partitions (index 12).
    std::vector<std::vector<uint8_t>> Encode(uint32_t frame);

private:
    CZEV_VideoEncoder m_encoder;
    uint32_t m_width;
    uint32_t m_height;
    std::vector<uint8_t> m_picture;
};

// A frame as the network receiver hands it over.
CZEV_Packet MakePacket(const std::vector<uint8_t>& bytes, uint32_t timestamp);

// A decoder for the receivers of index `codecIndex` writing I420 (or `fourcc`) pictures.
std::shared_ptr<CZEV_VideoDecoder> MakeDecoder(uint32_t codecIndex, uint32_t width, uint32_t height,
                                               uint32_t fourcc);

// A connection whose camera makes numbered I420 pictures of the sender's size at `fps`; the
// video sender takes the newest one (GetInputVideo is true once per new picture).
class CameraConnection : public CZEV_TLConnection
{
public:
    ~CameraConnection() override;

    bool GetInputAudio(int16_t*, uint32_t, uint32_t, uint32_t) override { return false; }
    bool GetInputVideo(uint8_t* planes[3], int32_t strides[3], uint32_t width, uint32_t height,
                       int32_t* keyFrameRequest, uint64_t* timestampMs) override;
    bool GetInputScreen(uint8_t* [3], int32_t[3], uint32_t*, uint32_t*, uint32_t*, uint32_t*,
                        uint32_t*) override
    {
        return false;
    }

    void Set(const std::string& items);
    std::vector<std::string> Errors();
    std::vector<std::string> Logs();
    // Pictures of width x height from frame 0 on, `fps` a second.
    void StartCamera(uint32_t width, uint32_t height, uint32_t fps);
    void StopCamera();
    uint32_t FramesCaptured() const { return m_captured.load(); }
    uint32_t FramesTaken() const { return m_taken.load(); }

private:
    std::mutex m_lock;
    std::vector<uint8_t> m_picture;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    bool m_new = false;
    std::atomic<bool> m_stop{false};
    std::atomic<uint32_t> m_captured{0};
    std::atomic<uint32_t> m_taken{0};
    std::thread m_camera;
};

// The RTP datagrams that reach an even loopback port, read by a thread of its own.
class RtpCollector
{
public:
    using Clock = std::chrono::steady_clock;
    struct Datagram
    {
        uint8_t payloadType = 0;
        bool marker = false;
        uint32_t timestamp = 0;
        uint16_t sequence = 0;
        std::vector<uint8_t> payload;
        Clock::time_point arrival;
    };
    struct Frame
    {
        uint32_t timestamp = 0; // bit 0 cleared
        uint32_t bytes = 0;
        Clock::time_point first;
        Clock::time_point last;
        std::vector<uint8_t> data;
    };

    RtpCollector();
    ~RtpCollector();
    uint16_t Port() const { return m_port; }
    std::vector<Datagram> Datagrams();
    // Whole frames of one payload type, in arrival order: the fragments of a timestamp joined.
    std::vector<Frame> Frames(uint8_t payloadType);

private:
    int m_socket = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::vector<Datagram> m_datagrams;
    std::thread m_thread;
};

// Empties a channel's picture ring every few ms into a list of (frame number, timestamp, arrival).
class PictureDrain
{
public:
    struct Picture
    {
        uint32_t number = 0;
        uint64_t timestamp = 0;
        std::chrono::steady_clock::time_point arrival;
        std::vector<uint8_t> bytes;
    };
    // Reads I420 pictures of the given width (luma stride = width rounded up to 64).
    PictureDrain(CZEV_TLConnection& connection, int channel, uint32_t width, bool keepBytes = false);
    ~PictureDrain();
    void Stop();
    std::vector<Picture> Pictures();

private:
    CZEV_TLConnection& m_connection;
    int m_channel;
    int32_t m_stride;
    bool m_keep;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::vector<Picture> m_pictures;
    std::thread m_thread;
};

} // namespace pipetest
