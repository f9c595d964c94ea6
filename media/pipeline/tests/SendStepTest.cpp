// The audio send step as seen on the wire and by the host: datagrams, pace, the voice-activity
// callback and the denoisers.
#include "PipelineTestSupport.h"
#include "codecs/CZEV_AudioDecoder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

using pipetest::Contains;
using pipetest::FreeEvenPort;
using pipetest::TestConnection;
using pipetest::ToneShare;

namespace {

using Clock = std::chrono::steady_clock;

struct Datagram
{
    // The whole UDP payload, so the 12-byte RTP header comes before the encoded audio.
    std::vector<uint8_t> bytes;
    // Taken when Read picks the datagram up, so time spent waiting in the socket's queue counts as
    // well.
    Clock::time_point arrival;
};

// The receiving end of a sender under test. The socket is bound in the constructor, so datagrams
// sent before or between calls of Read queue up there; create the reader before starting the
// sender.
class WireReader
{
public:
    WireReader()
    {
        m_socket = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Another process may still hold the port, so a failed bind tries again with a new one.
        // m_port is set only after a successful bind.
        for (int attempt = 0; attempt < 50 && m_port == 0; ++attempt) {
            address.sin_port = htons(FreeEvenPort());
            if (bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                m_port = ntohs(address.sin_port);
        }
    }
    ~WireReader() { close(m_socket); }
    uint16_t Port() const { return m_port; }
    // Returns early with fewer than `count` datagrams once 20 seconds have passed, so callers
    // assert the size. Each poll waits 100 ms at most, which keeps the deadline effective when
    // nothing arrives.
    std::vector<Datagram> Read(size_t count)
    {
        std::vector<Datagram> datagrams;
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        std::vector<uint8_t> buffer(65536);
        while (datagrams.size() < count && Clock::now() < deadline) {
            pollfd entry{m_socket, POLLIN, 0};
            if (poll(&entry, 1, 100) <= 0)
                continue;
            const ssize_t got = recv(m_socket, buffer.data(), buffer.size(), 0);
            if (got > 0)
                datagrams.push_back({{buffer.begin(), buffer.begin() + got}, Clock::now()});
        }
        return datagrams;
    }

private:
    int m_socket = -1;
    uint16_t m_port = 0;
};

// The configured port is the channel's base and audio goes to the port 2 above it: for a reader on
// 40002, s_dest_port is 40000. `extra` has to begin with the separator "?", because it is appended
// directly to the port number.
void StartSender(TestConnection& sender, uint32_t codec, uint16_t audioPort, const std::string& extra = "")
{
    sender.Set("audio_codec_idx=" + std::to_string(codec) +
               "?s_dest_address=127.0.0.1?s_dest_port=" + std::to_string(audioPort - 2) + extra);
    sender.StartAudioSender();
    // Signals that input is available; while this event stays clear, the sender runs without
    // input.
    sender.AudioInputEvent().Set();
}

} // namespace

TEST(AudioSenderWire, DatagramsCarryTheTablesPayloadTypeMarkerAndPace)
{
    struct Row
    {
        uint32_t codec;
        size_t size; // 0: not fixed
    };
    // Codec 0 sends 144 bytes: the 12-byte RTP header and four GSM frames of 33 bytes.
    for (const Row row : {Row{0, 12 + 4 * 33}, Row{5, 0}, Row{6, 0}}) {
        SCOPED_TRACE(row.codec);
        WireReader wire;
        ASSERT_NE(wire.Port(), 0);
        TestConnection sender;
        StartSender(sender, row.codec, wire.Port(), "?s_audio_spx_denoise=0");
        // Eleven datagrams enclose ten intervals, hence the division by 10 below.
        const auto datagrams = wire.Read(11);
        sender.StopAudioSender();
        ASSERT_EQ(datagrams.size(), 11u);
        const ZEV_AudioCodecInfo timing = ZEV_GetAudioCodecTiming(row.codec);
        for (const Datagram& datagram : datagrams) {
            // A header and at least one byte of payload.
            ASSERT_GE(datagram.bytes.size(), 13u);
            EXPECT_LE(datagram.bytes.size(), 1100u);
            if (row.size) {
                EXPECT_EQ(datagram.bytes.size(), row.size);
            }
            // The top two bits of the first byte are the RTP version, which is 2. In the second
            // byte the top bit is the marker and the other seven are the payload type.
            EXPECT_EQ(datagram.bytes[0] >> 6, 2);
            EXPECT_EQ(datagram.bytes[1] & 0x7F, timing.payloadType);
            EXPECT_NE(datagram.bytes[1] & 0x80, 0); // one fragment per period: the marker is on it
        }
        const double spanMs =
            std::chrono::duration<double, std::milli>(datagrams.back().arrival - datagrams.front().arrival)
                .count();
        const double paceMs = spanMs / 10.0;
        // The bounds are wide because thread scheduling shifts arrivals: a period of 80 ms passes
        // between 48 and 128 ms.
        EXPECT_GT(paceMs, 0.6 * static_cast<double>(timing.periodMs));
        EXPECT_LT(paceMs, 1.6 * static_cast<double>(timing.periodMs));
    }
}

// Checks the payloads with a decoder independent of the project's own. It needs ffmpeg on the
// path; without it the command returns nonzero and the test fails.
TEST(AudioSenderWire, GsmPayloadsDecodeWithFfmpeg)
{
    WireReader wire;
    TestConnection sender;
    StartSender(sender, 0, wire.Port(), "?s_audio_spx_denoise=0");
    const auto datagrams = wire.Read(12);
    sender.StopAudioSender();
    ASSERT_EQ(datagrams.size(), 12u);
    // The process id and the port keep test processes running side by side out of each other's
    // folder.
    const auto folder = std::filesystem::temp_directory_path() /
                        ("pipeline-gsm-" + std::to_string(getpid()) + "-" + std::to_string(wire.Port()));
    std::filesystem::create_directories(folder);
    {
        // The inner scope closes the file, so its data is flushed before ffmpeg opens it.
        std::ofstream raw(folder / "audio.gsm", std::ios::binary);
        for (const Datagram& datagram : datagrams)
            raw.write(reinterpret_cast<const char*>(datagram.bytes.data() + 12),
                      static_cast<std::streamsize>(datagram.bytes.size() - 12));
    }
    const std::string command = "ffmpeg -nostdin -loglevel error -y -f gsm -ar 8000 -i '" +
                                (folder / "audio.gsm").string() + "' -f s16le -ac 1 '" +
                                (folder / "audio.pcm").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::vector<char> bytes;
    {
        std::ifstream again(folder / "audio.pcm", std::ios::binary);
        bytes.assign((std::istreambuf_iterator<char>(again)), {});
    }
    std::vector<int16_t> decoded(bytes.size() / 2);
    std::memcpy(decoded.data(), bytes.data(), decoded.size() * 2);
    std::filesystem::remove_all(folder);
    // Each datagram holds four GSM frames of 160 samples, which makes 640 samples, or 80 ms at
    // 8000 Hz.
    ASSERT_EQ(decoded.size(), 12u * 640);
    // Leaves out the first two datagrams (1280 samples), where the codec is still settling on the
    // tone.
    std::vector<int16_t> settled(decoded.begin() + 1280, decoded.end());
    EXPECT_GT(ToneShare(settled, 1000.0, 8000), 0.5);
}

TEST(AudioSenderWire, StereoPeriodsCarryTheLeftThenTheRightHalfEncodedApart)
{
    WireReader wire;
    ASSERT_NE(wire.Port(), 0);
    TestConnection sender;
    sender.toneHz = 500.0;
    sender.rightToneHz = 1500.0;
    StartSender(sender, 0, wire.Port(), "?conference_audio_channels=2?s_audio_spx_denoise=0");
    const auto datagrams = wire.Read(10);
    ASSERT_EQ(datagrams.size(), 10u);

    // Each half is four GSM frames of 33 bytes; each decodes on its own.
    const auto bitRate = static_cast<uint32_t>(sender.Configuration().GetInt(zev::cfg::audio_bitrate));
    // A GSM decoder carries state from frame to frame, so each half needs its own; a shared one
    // would let one channel disturb the other.
    CZEV_AudioDecoder leftDecoder(0, bitRate);
    CZEV_AudioDecoder rightDecoder(0, bitRate);
    std::vector<int16_t> left;
    std::vector<int16_t> right;
    std::vector<int16_t> block(640);
    for (const Datagram& datagram : datagrams) {
        // 276 bytes: the header, 132 bytes of left and 132 bytes of right.
        ASSERT_EQ(datagram.bytes.size(), 12u + 2 * 132);
        ASSERT_EQ(leftDecoder.Decode(datagram.bytes.data() + 12, 132, block.data(), 640), 640u);
        left.insert(left.end(), block.begin(), block.end());
        ASSERT_EQ(rightDecoder.Decode(datagram.bytes.data() + 12 + 132, 132, block.data(), 640), 640u);
        right.insert(right.end(), block.begin(), block.end());
    }
    const std::vector<int16_t> settledLeft(left.begin() + 1280, left.end());
    const std::vector<int16_t> settledRight(right.begin() + 1280, right.end());
    EXPECT_GT(ToneShare(settledLeft, 500.0, 8000), 0.5);
    // The other channel's pitch must be nearly absent, which would catch halves that were swapped
    // or mixed.
    EXPECT_LT(ToneShare(settledLeft, 1500.0, 8000), 0.1);
    EXPECT_GT(ToneShare(settledRight, 1500.0, 8000), 0.5);
    EXPECT_LT(ToneShare(settledRight, 500.0, 8000), 0.1);

    // The sound level is the left half's: a silent left reads 0 however loud the right is.
    EXPECT_GT(sender.GetAudioSoundLevel(), 0);
    sender.amplitude = 0.0;
    wire.Read(3);
    EXPECT_EQ(sender.GetAudioSoundLevel(), 0);
    sender.StopAudioSender();
}

namespace {

// The callback is a plain function without a context argument, so its reports go through globals.
// The lock lets the test read them while the sender is still reporting.
std::mutex g_vadLock;
std::vector<std::pair<Clock::time_point, int32_t>> g_vadReports;

void RecordVad(int32_t percent)
{
    std::lock_guard lock(g_vadLock);
    g_vadReports.emplace_back(Clock::now(), percent);
}

// Only counts: unlike TakeVad, it leaves the reports in place, so the waiting loop can poll it
// without losing any.
size_t TakeVadSize()
{
    std::lock_guard lock(g_vadLock);
    return g_vadReports.size();
}

std::vector<std::pair<Clock::time_point, int32_t>> TakeVad()
{
    std::lock_guard lock(g_vadLock);
    return std::exchange(g_vadReports, {});
}

} // namespace

TEST(AudioSenderVad, ReportsAtMostOnceASecondZeroWithoutInputAboveZeroForATone)
{
    WireReader wire;
    TestConnection sender;
    ZEV_AudioVadHolder holder;
    holder.callback.store(&RecordVad);
    sender.SetAudioSenderVadHolder(&holder);
    // Drops reports left over from an earlier test in the same process.
    TakeVad();
    sender.Set("audio_codec_idx=6?s_dest_address=127.0.0.1?s_dest_port=" + std::to_string(wire.Port() - 2));
    sender.StartAudioSender(); // no input: the event stays clear
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (TakeVadSize() < 2 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto quiet = TakeVad();
    ASSERT_GE(quiet.size(), 2u);
    for (size_t i = 0; i < quiet.size(); ++i) {
        EXPECT_EQ(quiet[i].second, 0);
        if (i > 0) {
            // The times are taken inside the callback, so 10 ms of slack allow for jitter in when
            // it runs.
            EXPECT_GE(quiet[i].first - quiet[i - 1].first, std::chrono::milliseconds(990));
        }
    }

    sender.amplitude.store(12000.0);
    sender.AudioInputEvent().Set();
    int32_t best = 0;
    deadline = Clock::now() + std::chrono::seconds(20);
    // The first reports after the input starts may still be 0, so this goes on until one is above
    // it or the time runs out. Each TakeVad empties the list, and `best` keeps the maximum across
    // rounds.
    while (best == 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (const auto& report : TakeVad())
            best = std::max(best, report.second);
    }
    sender.StopAudioSender();
    EXPECT_GT(best, 0);
    EXPECT_TRUE(Contains(sender.Logs(), "Audio Sender : using speexdsp."));
}

// Payloads of the first periods of a GSM sender, from a fresh connection.
std::vector<std::vector<uint8_t>> GsmPayloads(const std::string& extra, std::vector<std::string>* logs)
{
    WireReader wire;
    TestConnection sender;
    // Noise gives a denoiser something to remove; it repeats exactly in each fresh connection.
    sender.noise.store(2000.0);
    // `extra` comes last, so that a value for s_audio_spx_denoise in it takes the place of the 0
    // given here.
    StartSender(sender, 0, wire.Port(), "?s_audio_spx_denoise=0" + extra);
    const auto datagrams = wire.Read(5);
    sender.StopAudioSender();
    *logs = sender.Logs();
    sender.Stop();
    std::vector<std::vector<uint8_t>> payloads;
    // The RTP header is left out because fields such as the timestamp and the source identifier
    // can differ between runs that encode the same audio.
    for (const Datagram& datagram : datagrams)
        payloads.emplace_back(datagram.bytes.begin() + 12, datagram.bytes.end());
    return payloads;
}

// GSM runs at 8000 Hz while RNNoise works on 48 kHz audio, so switching it on here must change no
// payload byte. The comparison holds only because both senders start with the same phase, noise
// seed and fresh encoder.
TEST(AudioSenderDenoise, RnnoiseAtAnotherRateLogsOnceAndLeavesTheSamples)
{
    std::vector<std::string> plainLogs;
    std::vector<std::string> rnnLogs;
    const auto plain = GsmPayloads("", &plainLogs);
    const auto denoised = GsmPayloads("?s_audio_rnn_denoise=1", &rnnLogs);
    // Without this size check, two runs that received nothing would compare as equal.
    ASSERT_EQ(plain.size(), 5u);
    EXPECT_EQ(denoised, plain);
    EXPECT_EQ(std::count(rnnLogs.begin(), rnnLogs.end(), "Audio Sender : using rnnoise."), 1);
    EXPECT_FALSE(Contains(plainLogs, "Audio Sender : using rnnoise."));
}

TEST(AudioSenderDenoise, SpeexdspRunsOnlyWhenItsKeyIsSet)
{
    std::vector<std::string> plainLogs;
    std::vector<std::string> spxLogs;
    const auto plain = GsmPayloads("", &plainLogs);
    const auto denoised = GsmPayloads("?s_audio_spx_denoise=-30", &spxLogs);
    // An empty result would also differ from `plain`, so the count is checked before the
    // comparison.
    ASSERT_EQ(denoised.size(), 5u);
    EXPECT_NE(denoised, plain);
    EXPECT_TRUE(Contains(spxLogs, "Audio Sender : using speexdsp."));
    EXPECT_FALSE(Contains(plainLogs, "Audio Sender : using speexdsp."));
}
