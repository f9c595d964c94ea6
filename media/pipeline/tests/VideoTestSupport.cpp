/*
 * Paints pictures that carry their own frame number, sends them through an encoder or a camera
 * thread, and reads the numbers or the RTP datagrams back, so that a test can tell which picture
 * arrived and when. Painter and reader depend on one block layout, and a change to it must reach
 * both. The camera, the RTP collector and the picture drain each run one thread that shares its
 * results under a mutex and ends on an atomic flag; their destructors join it before the members
 * it uses go away.
 */
#include "VideoTestSupport.h"

#include "PipelineTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace pipetest {

namespace {
// The 32 number bits take 32 * 8 = 256 pixels, so a picture must be at least that wide to carry
// its whole number.
constexpr uint32_t kBitWidth = 8;
constexpr uint32_t kBitRows = 8;
} // namespace

// The result stays within 16 to 215. At (3, 10) in frame 50 the sum is 3 + 10 + 200 = 213, which
// wraps to 13 and gives 29. The ramp repeats after 50 frames, as 50 * 4 = 200.
uint8_t NumberedPictureLuma(uint32_t x, uint32_t y, uint32_t frame)
{
    return static_cast<uint8_t>(16 + ((x + y + frame * 4) % 200));
}

void PaintNumberedPicture(uint8_t* luma, int32_t stride, uint32_t width, uint32_t height, uint32_t frame)
{
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            luma[static_cast<size_t>(y) * static_cast<size_t>(stride) + x] = NumberedPictureLuma(x, y, frame);
    // The number goes over the ramp, so it has to be painted second. A narrow picture gets just
    // the high bits that fit: 176 pixels hold 22 blocks, and the low 10 bits are missing.
    for (uint32_t bit = 0; bit < 32 && (bit + 1) * kBitWidth <= width; ++bit) {
        // Frame 5 is binary 101, so blocks 29 and 31 are bright, at x = 232 and x = 248.
        const uint8_t value = (frame >> (31 - bit)) & 1u ? 235 : 16;
        for (uint32_t y = 0; y < kBitRows && y < height; ++y)
            std::fill_n(luma + static_cast<size_t>(y) * static_cast<size_t>(stride) + bit * kBitWidth,
                        kBitWidth, value);
    }
}

// Samples the middle pixel of each block against 128, about halfway between 16 and 235, so that
// lossy coding which blurs block edges or shifts levels still yields the right bit. The row must
// have at least 253 readable bytes, as the last sample lies at x = 252.
uint32_t ReadPictureNumber(const uint8_t* luma, int32_t stride)
{
    uint32_t frame = 0;
    const uint8_t* row = luma + static_cast<ptrdiff_t>(stride) * (kBitRows / 2);
    for (uint32_t bit = 0; bit < 32; ++bit)
        frame = frame << 1 | (row[bit * kBitWidth + kBitWidth / 2] > 128 ? 1u : 0u);
    return frame;
}

// ---- codecs ----

NumberedEncoder::NumberedEncoder(uint32_t codecIndex, uint32_t width, uint32_t height)
    : m_width(width), m_height(height), m_picture(static_cast<size_t>(width) * height * 3 / 2, 128)
{
    // The picture starts at 128 throughout and Encode repaints just the luma, so both chroma
    // planes stay neutral grey.
    ZEV_BitmapInfoHeader format;
    format.biWidth = static_cast<int32_t>(width);
    format.biHeight = static_cast<int32_t>(height);
    format.biBitCount = 12;
    format.biCompression = static_cast<uint32_t>(ZEV_Fourcc("I420"));
    format.biSizeImage = static_cast<uint32_t>(m_picture.size());
    EXPECT_EQ(m_encoder.SetInputFormat(format), 0);
    m_encoder.m_codecIndex = codecIndex;
    m_encoder.m_partitionMode = codecIndex == VIDEO_CODEC_VP8_PARTITIONS;
    m_encoder.m_bitRate = 500;
    m_encoder.m_frameRate = 20;
    EXPECT_EQ(m_encoder.Init(), 0);
}

std::vector<std::vector<uint8_t>> NumberedEncoder::Encode(uint32_t frame)
{
    PaintNumberedPicture(m_picture.data(), static_cast<int32_t>(m_width), m_width, m_height, frame);
    // The planes lie back to back: for 320 x 240, U starts at byte 76800 and V at 96000 of 115200.
    const uint8_t* planes[4] = {m_picture.data(), m_picture.data() + m_width * m_height,
                                m_picture.data() + m_width * m_height * 5 / 4, nullptr};
    const int strides[4] = {static_cast<int>(m_width), static_cast<int>(m_width / 2),
                            static_cast<int>(m_width / 2), 0};
    std::vector<std::vector<uint8_t>> out;
    std::vector<uint8_t> buffer(m_picture.size());
    bool key = false;
    if (m_encoder.m_codecIndex == VIDEO_CODEC_VP8_PARTITIONS) {
        EXPECT_EQ(m_encoder.EncodePartitions(planes, strides), 0);
        uint32_t length = static_cast<uint32_t>(buffer.size());
        while (m_encoder.GetNextPartition(buffer.data(), &length, &key) == 0) {
            out.emplace_back(buffer.begin(), buffer.begin() + length);
            // The length goes in as the room available and comes back as the partition's size, so
            // it must be restored before the next call.
            length = static_cast<uint32_t>(buffer.size());
        }
    } else {
        uint32_t length = static_cast<uint32_t>(buffer.size());
        EXPECT_EQ(m_encoder.Encode(planes, strides, buffer.data(), &length, &key), 0);
        out.emplace_back(buffer.begin(), buffer.begin() + length);
    }
    return out;
}

CZEV_Packet MakePacket(const std::vector<uint8_t>& bytes, uint32_t timestamp)
{
    CZEV_Packet packet;
    packet.SetSize(static_cast<uint32_t>(bytes.size()));
    // An empty vector may give a null data pointer, which memcpy must not receive even for zero
    // bytes.
    if (!bytes.empty())
        std::memcpy(packet.GetData(), bytes.data(), bytes.size());
    packet.timestamp = timestamp;
    return packet;
}

std::shared_ptr<CZEV_VideoDecoder> MakeDecoder(uint32_t codecIndex, uint32_t width, uint32_t height,
                                               uint32_t fourcc)
{
    auto decoder = std::make_shared<CZEV_VideoDecoder>();
    ZEV_BitmapInfoHeader format;
    format.biWidth = static_cast<int32_t>(width);
    format.biHeight = static_cast<int32_t>(height);
    // Any code other than I420 is described as 32 bits a pixel, so callers should pass four-byte
    // formats.
    format.biBitCount = fourcc == static_cast<uint32_t>(ZEV_Fourcc("I420")) ? 12 : 32;
    format.biCompression = fourcc;
    EXPECT_EQ(decoder->SetOutputFormat(format), 0);
    decoder->m_codecIndex = codecIndex;
    EXPECT_EQ(decoder->Init(), 0);
    return decoder;
}

// ---- camera ----

CameraConnection::~CameraConnection()
{
    // The camera thread uses this object's members and must be joined first. Stop runs here
    // because once this destructor has ended, virtual calls no longer reach the overrides of this
    // class.
    StopCamera();
    Stop();
}

void CameraConnection::Set(const std::string& items)
{
    // A failed ASSERT returns from this method alone; the calling test runs on, marked as failed.
    ASSERT_EQ(Configuration().SetValue(items.c_str()), 0) << items << ": " << Configuration().GetLastError();
}

std::vector<std::string> CameraConnection::Errors()
{
    std::vector<std::string> texts;
    std::string text;
    while (Messages().GetError(text))
        texts.push_back(text);
    return texts;
}

std::vector<std::string> CameraConnection::Logs()
{
    std::vector<std::string> texts;
    std::string text;
    while (Messages().GetLog(text))
        texts.push_back(text);
    return texts;
}

// The old thread is joined before size and picture change, and before m_camera is assigned, since
// assigning over a joinable std::thread ends the process. `fps` must not be 0, as it divides.
// Frame numbers restart at 0, but the captured and taken counters run on.
void CameraConnection::StartCamera(uint32_t width, uint32_t height, uint32_t fps)
{
    StopCamera();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_width = width;
        m_height = height;
        m_picture.assign(static_cast<size_t>(width) * height * 3 / 2, 128);
        m_new = false;
    }
    m_stop = false;
    m_camera = std::thread([this, fps] {
        const auto step = std::chrono::microseconds(1000000 / fps);
        auto next = std::chrono::steady_clock::now();
        for (uint32_t frame = 0; !m_stop; ++frame) {
            {
                std::lock_guard<std::mutex> guard(m_lock);
                PaintNumberedPicture(m_picture.data(), static_cast<int32_t>(m_width), m_width, m_height,
                                     frame);
                // A picture not yet taken is overwritten by the next one, so FramesTaken can fall
                // behind FramesCaptured.
                m_new = true;
            }
            ++m_captured;
            // The event is set after the lock is released, so a woken sender finds the picture
            // ready.
            VideoInputEvent().Set();
            // The due time advances by a fixed step (50 ms at 20 fps) rather than from the current
            // time, so painting time does not add up to drift.
            next += step;
            std::this_thread::sleep_until(next);
        }
    });
}

void CameraConnection::StopCamera()
{
    m_stop = true;
    if (m_camera.joinable())
        m_camera.join();
}

bool CameraConnection::GetInputVideo(uint8_t* planes[3], int32_t strides[3], uint32_t width, uint32_t height,
                                     int32_t*, uint64_t*)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // A request of another size leaves m_new set, so the picture can still be taken by a matching
    // one.
    if (!m_new || width != m_width || height != m_height || !planes[0])
        return false;
    const uint8_t* source[3] = {m_picture.data(), m_picture.data() + width * height,
                                m_picture.data() + width * height * 5 / 4};
    const uint32_t rowBytes[3] = {width, width / 2, width / 2};
    const uint32_t rows[3] = {height, height / 2, height / 2};
    for (int p = 0; p < 3; ++p)
        for (uint32_t y = 0; y < rows[p]; ++y)
            std::memcpy(planes[p] + static_cast<size_t>(y) * static_cast<size_t>(strides[p]),
                        source[p] + static_cast<size_t>(y) * rowBytes[p], rowBytes[p]);
    m_new = false;
    ++m_taken;
    return true;
}

// ---- wire ----

RtpCollector::RtpCollector()
{
    m_socket = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A port found free may be taken by another process before bind, hence the retries. If all 50
    // fail, Port() stays 0.
    for (int attempt = 0; attempt < 50 && m_port == 0; ++attempt) {
        address.sin_port = htons(FreeEvenPort());
        if (bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            m_port = ntohs(address.sin_port);
    }
    // Asks for 4 MiB, so that a burst of datagrams can wait in the kernel while the thread is
    // busy.
    int size = 1 << 22;
    setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    m_thread = std::thread([this] {
        std::vector<uint8_t> buffer(65536);
        while (!m_stop) {
            pollfd entry{m_socket, POLLIN, 0};
            // The 20 ms limit lets the loop notice m_stop when nothing arrives; otherwise the
            // destructor's join could wait forever.
            if (poll(&entry, 1, 20) <= 0)
                continue;
            const ssize_t got = recv(m_socket, buffer.data(), buffer.size(), 0);
            // The fixed RTP header has 12 bytes; anything shorter cannot be parsed.
            if (got < 12)
                continue;
            Datagram d;
            // The second byte holds the marker in its top bit and the type below it: 0xE0 gives
            // marker set, type 96.
            d.payloadType = buffer[1] & 0x7F;
            d.marker = (buffer[1] & 0x80) != 0;
            d.sequence = static_cast<uint16_t>(buffer[2] << 8 | buffer[3]);
            d.timestamp = static_cast<uint32_t>(buffer[4]) << 24 | static_cast<uint32_t>(buffer[5]) << 16 |
                          static_cast<uint32_t>(buffer[6]) << 8 | buffer[7];
            d.payload.assign(buffer.begin() + 12, buffer.begin() + got);
            d.arrival = Clock::now();
            std::lock_guard<std::mutex> guard(m_lock);
            m_datagrams.push_back(std::move(d));
        }
    });
}

RtpCollector::~RtpCollector()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    // The socket is closed after the join, so the thread cannot poll a closed or reused
    // descriptor.
    close(m_socket);
}

std::vector<RtpCollector::Datagram> RtpCollector::Datagrams()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_datagrams;
}

std::vector<RtpCollector::Frame> RtpCollector::Frames(uint8_t payloadType)
{
    std::vector<Frame> frames;
    for (const Datagram& d : Datagrams()) {
        if (d.payloadType != payloadType)
            continue;
        // Clearing bit 0 joins timestamps 9000 and 9001 into one frame. Just the newest frame is
        // compared, and payloads are appended in arrival order without regard to sequence.
        const uint32_t timestamp = d.timestamp & ~1u;
        if (frames.empty() || frames.back().timestamp != timestamp) {
            Frame frame;
            frame.timestamp = timestamp;
            frame.first = d.arrival;
            frames.push_back(frame);
        }
        Frame& frame = frames.back();
        frame.bytes += static_cast<uint32_t>(d.payload.size());
        frame.data.insert(frame.data.end(), d.payload.begin(), d.payload.end());
        frame.last = d.arrival;
    }
    return frames;
}

// ---- received pictures ----

PictureDrain::PictureDrain(CZEV_TLConnection& connection, int channel, uint32_t width, bool keepBytes)
    : m_connection(connection), m_channel(channel), m_stride(static_cast<int32_t>((width + 63) / 64 * 64)),
      m_keep(keepBytes)
{
    m_thread = std::thread([this] {
        std::vector<uint8_t> buffer(16 << 20);
        while (!m_stop) {
            uint32_t size = static_cast<uint32_t>(buffer.size());
            uint64_t timestamp = 0;
            // `size` holds the room going in and the picture's bytes coming out, so it is set anew
            // each round. After a picture the loop asks again at once, and sleeps when none is
            // waiting.
            if (m_connection.TakeReceivedVideoFrame(m_channel, buffer.data(), size, timestamp) == 1) {
                Picture picture;
                picture.number = ReadPictureNumber(buffer.data(), m_stride);
                picture.timestamp = timestamp;
                picture.arrival = std::chrono::steady_clock::now();
                if (m_keep)
                    picture.bytes.assign(buffer.begin(), buffer.begin() + size);
                std::lock_guard<std::mutex> guard(m_lock);
                m_pictures.push_back(std::move(picture));
                continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
}

PictureDrain::~PictureDrain()
{
    Stop();
}

// May be called repeatedly. The drain holds a reference to the connection, so it must be stopped
// before the connection is destroyed.
void PictureDrain::Stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

std::vector<PictureDrain::Picture> PictureDrain::Pictures()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pictures;
}

} // namespace pipetest
