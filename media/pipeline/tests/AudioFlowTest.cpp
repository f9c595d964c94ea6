#include "PipelineTestSupport.h"
#include "core/tests/TestWaits.h"

#include <UdpRelay.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

using pipetest::Contains;
using pipetest::FreeEvenPort;
using pipetest::TestConnection;
using pipetest::ToneShare;

namespace {

using Clock = std::chrono::steady_clock;

// Receives on channel 1 of `receiver` at `audioPort` and sends there from `sender`.
void Connect(TestConnection& sender, TestConnection& receiver, uint32_t codec, uint16_t audioPort)
{
    const std::string common = "audio_codec_idx=" + std::to_string(codec) + "?s_audio_spx_denoise=0";
    receiver.Set(
        common +
        "?conference_channels=1?r_local_address=127.0.0.1?r_source_address=127.0.0.1?r_local_port=1 " +
        std::to_string(audioPort - 2));
    sender.Set(common + "?s_dest_address=127.0.0.1?s_dest_port=" + std::to_string(audioPort - 2));
}

} // namespace

class AudioToneByCodec : public testing::TestWithParam<uint32_t>
{
};

TEST_P(AudioToneByCodec, ReachesTheOtherConnectionsReceiver)
{
    const uint32_t codec = GetParam();
    TestConnection sender;
    TestConnection receiver;
    const uint16_t port = FreeEvenPort();
    Connect(sender, receiver, codec, port);
    receiver.StartAudioReceivers();
    ASSERT_TRUE(Contains(receiver.Logs(), "[094] Running TalvoroAudioReceivers."))
        << receiver.Errors().size();
    ASSERT_NE(receiver.AudioReceiverThread(0), nullptr);
    EXPECT_EQ(receiver.AudioReceiverThread(0)->Channel(0).Connection().GetLocalPort(), port);

    sender.StartAudioSender();
    sender.AudioInputEvent().Set(); // as the capture input does once a period is buffered
    ASSERT_TRUE(sender.AudioSenderThread() && sender.AudioSenderThread()->IsRunning());

    const ZEV_AudioCodecInfo timing = ZEV_GetAudioCodecTiming(codec);
    const uint32_t rate = ZEV_AudioSampleRate(codec);
    const int blocks = static_cast<int>(1200 / timing.periodMs);
    std::vector<uint64_t> stamps;
    std::vector<int16_t> samples =
        pipetest::CollectReceived(receiver, timing.samplesPerPeriod, blocks, &stamps);
    sender.StopAudioSender();
    ASSERT_EQ(samples.size(), static_cast<size_t>(blocks) * timing.samplesPerPeriod);
    for (size_t i = 1; i < stamps.size(); ++i)
        EXPECT_GT(stamps[i], stamps[i - 1]) << i;
    // Past the codecs' start-up, the 1 kHz tone carries most of the power.
    std::vector<int16_t> settled(samples.begin() + static_cast<long>(samples.size() / 2), samples.end());
    EXPECT_GT(ToneShare(settled, 1000.0, rate), 0.5);
    EXPECT_GT(sender.GetAudioSoundLevel(), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryIndex, AudioToneByCodec, testing::Values(0u, 1u, 2u, 3u, 4u, 5u, 6u));

TEST(AudioReceivers, RefuseHeldAndOddPortsWithTheirTexts)
{
    const uint16_t port = FreeEvenPort();
    const int held = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    for (uint32_t localPort : {static_cast<uint32_t>(port - 2), static_cast<uint32_t>(port + 1)}) {
        SCOPED_TRACE(localPort);
        TestConnection receiver;
        receiver.Set("conference_channels=1?audio_codec_idx=0?r_local_address=127.0.0.1?r_source_address=127."
                     "0.0.1?r_local_port=1 " +
                     std::to_string(localPort));
        receiver.StartAudioReceivers();
        const auto errors = receiver.Errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].rfind("ERROR : [044] Audio receiver creation error : ", 0), 0u) << errors[0];
        EXPECT_NE(errors[0].find(" on channel 1"), std::string::npos);
        EXPECT_EQ(errors[0].find("No error"), std::string::npos) << errors[0];
        EXPECT_EQ(receiver.AudioReceiverThread(0), nullptr);
        EXPECT_FALSE(Contains(receiver.Logs(), "[094] Running TalvoroAudioReceivers."));
    }
    close(held);
}

TEST(AudioReceivers, NoCodecTunnelWithoutTunnelAndRestart)
{
    TestConnection receiver;
    receiver.Set(
        "conference_channels=1?audio_codec_idx=7?r_local_address=127.0.0.1?r_source_address=127.0.0.1");
    receiver.StartAudioReceivers();
    EXPECT_EQ(receiver.AudioReceiverThread(0), nullptr);
    EXPECT_FALSE(Contains(receiver.Logs(), "[094] Running TalvoroAudioReceivers."));

    // With the tunnel asked for and absent, the channel stays occupied until it is stopped.
    receiver.Set("audio_codec_idx=5?enable_tunnel=1");
    receiver.StartAudioReceiver(0);
    EXPECT_TRUE(Contains(receiver.Errors(), "ERROR : Audio Receivers : Tunnel enabled but not initialized."));
    ASSERT_NE(receiver.AudioReceiverThread(0), nullptr);
    EXPECT_FALSE(receiver.AudioReceiverThread(0)->IsRunning());
    receiver.Set("enable_tunnel=0");
    receiver.StartAudioReceiver(0);
    EXPECT_TRUE(Contains(receiver.Errors(),
                         "ERROR : [043] Audio receivers creation error. DeInit must be called first."));
    receiver.StopAudioReceiver(0);
    EXPECT_EQ(receiver.AudioReceiverThread(0), nullptr);
    receiver.StartAudioReceiver(0);
    EXPECT_TRUE(Contains(receiver.Logs(), "[094] Running TalvoroAudioReceiver."));
    CZEV_TLAudioReceiverThread* running = receiver.AudioReceiverThread(0);
    ASSERT_NE(running, nullptr);
    EXPECT_TRUE(running->IsRunning());

    // A second start of a running channel keeps it and reports nothing.
    receiver.StartAudioReceiver(0);
    EXPECT_EQ(receiver.AudioReceiverThread(0), running);
    EXPECT_TRUE(receiver.Errors().empty());
    receiver.StopAudioReceivers();
    EXPECT_TRUE(Contains(receiver.Logs(), "[104] Stopping TalVoroAudioReceiver 0"));
}

TEST(AudioReceivers, ChannelPortsAndDefaults)
{
    TestConnection defaults;
    EXPECT_EQ(defaults.Configuration().GetLocalPort(1) + 2, 60012);
    EXPECT_EQ(defaults.Configuration().GetLocalPort(2) + 2, 60022);
    EXPECT_EQ(defaults.Configuration().GetInt(zev::cfg::s_dest_port) + 2, 60022);

    TestConnection receiver;
    const uint16_t first = FreeEvenPort();
    uint16_t second = FreeEvenPort();
    while (second == first)
        second = FreeEvenPort();
    receiver.Set("conference_channels=2?audio_codec_idx=0?r_local_address=127.0.0.1?r_source_address=127.0.0."
                 "1?r_local_port=1 " +
                 std::to_string(first - 2) + "?r_local_port=2 " + std::to_string(second - 2));
    receiver.StartAudioReceivers();
    ASSERT_NE(receiver.AudioReceiverThread(0), nullptr);
    ASSERT_NE(receiver.AudioReceiverThread(1), nullptr);
    EXPECT_EQ(receiver.AudioReceiverThread(0)->Channel(0).Connection().GetLocalPort(), first);
    EXPECT_EQ(receiver.AudioReceiverThread(1)->Channel(0).Connection().GetLocalPort(), second);
    std::ostringstream status;
    receiver.WriteStatus(status);
    EXPECT_NE(status.str().find("Audio receivers : 2 OK\n"), std::string::npos);
}

namespace {

struct PlayoutRun
{
    std::vector<int> underrunsAtMs;
    uint32_t maxFillLastTwoSeconds = 0; // samples
    std::vector<uint32_t> fillEvery20Ms; // after each take
};

// One GSM receiver ring driven in simulated time: an 80 ms period (132 bytes, 640 samples) sent
// every 80 ms arrives after a pseudo-random delay of up to `jitterMs` (in order), and packets sent
// in [2000, 2300) ms wait until 2300 ms when `stall`; the mix takes 20 ms blocks every 20 ms.
PlayoutRun PlayOut(int jitterMs, bool stall, int seconds, uint32_t seed)
{
    auto decoder = std::make_shared<CZEV_AudioDecoder>(0, 13000);
    CZEV_TLAudioReceiverThread ring(decoder, 400 / 80);
    std::vector<double> arrivals;
    double last = 0;
    for (int k = 0; k < seconds * 1000 / 80; ++k) {
        seed = seed * 1103515245u + 12345u;
        double at = 80.0 * k + (jitterMs ? (seed >> 8) % (jitterMs * 10 + 1) / 10.0 : 0.0);
        if (stall && 80 * k >= 2000 && 80 * k < 2300)
            at = std::max(at, 2300.0);
        last = std::max(last, at);
        arrivals.push_back(last);
    }
    PlayoutRun run;
    std::vector<int16_t> block(160);
    size_t next = 0;
    for (int t = 0; t < seconds * 1000; t += 20) {
        for (; next < arrivals.size() && arrivals[next] <= t; ++next) {
            CZEV_Packet frame;
            frame.SetSize(132);
            for (uint32_t i = 0; i < 132; ++i)
                frame.GetData()[i] = static_cast<uint8_t>(0xD0 | (i & 0x0F)); // GSM frames start with 0xD
            frame.timestamp = static_cast<uint32_t>(80 * next);
            ring.OnAudioPacket(frame);
        }
        uint64_t timestamp = 0;
        if (!ring.TakeSamples(block.data(), 160, timestamp))
            run.underrunsAtMs.push_back(t);
        if (t >= (seconds - 2) * 1000)
            run.maxFillLastTwoSeconds = std::max(run.maxFillLastTwoSeconds, ring.GetFill());
        run.fillEvery20Ms.push_back(ring.GetFill());
    }
    return run;
}

uint32_t MaxFill(const PlayoutRun& aRun, int aFromMs, int aToMs)
{
    uint32_t most = 0;
    for (int t = aFromMs; t < aToMs; t += 20)
        most = std::max(most, aRun.fillEvery20Ms.at(static_cast<size_t>(t / 20)));
    return most;
}

} // namespace

// After one stall (300 ms from 2000 ms) the ring is back within five seconds to the depth the
// steady jitter needed before it, give or take 100 ms, whatever the jitter, and no gap follows
// once the jitter's depth was reached.
TEST(AudioReceivers, OneStallsDelayIsGoneWithinFiveSeconds)
{
    for (const int jitter : {0, 60, 150}) {
        for (const uint32_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message() << "jitter " << jitter << " seed " << seed);
            const PlayoutRun run = PlayOut(jitter, true, 12, seed);
            const uint32_t before = MaxFill(run, 1000, 2000);
            const uint32_t after = MaxFill(run, 7000, 12000);
            EXPECT_LE(after, before + 800u) << "before the stall " << before;
            for (const int at : run.underrunsAtMs)
                EXPECT_TRUE(at < 1000 || (at >= 2000 && at < 2400)) << "a gap at " << at;
        }
    }
}

// The delay a stall leaves (its packets arriving at once) is played away within a few seconds:
// the ring goes back to a period and a block, not 300 ms more for good.
TEST(AudioReceivers, TheDelayAStallLeftShrinksBackToTheTarget)
{
    const PlayoutRun run = PlayOut(0, true, 20, 1);
    EXPECT_FALSE(run.underrunsAtMs.empty()) << "the stall itself is heard";
    for (const int at : run.underrunsAtMs)
        EXPECT_LT(at, 2400) << "no gap after the stall";
    EXPECT_LE(run.maxFillLastTwoSeconds, 640u + 2 * 160u) << "samples still buffered";
}

// Even jitter of up to 150 ms costs a deeper ring once, and no gap after that.
TEST(AudioReceivers, EvenJitterUpTo150MsPlaysWithoutGapsOnceSettled)
{
    for (const uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        const PlayoutRun run = PlayOut(150, false, 60, seed);
        for (const int at : run.underrunsAtMs)
            EXPECT_LT(at, 10000);
        EXPECT_LE(run.maxFillLastTwoSeconds, 3200u);
    }
}

TEST(AudioReceivers, FullRingDropsUntilReadAndLargeAsksGiveNothing)
{
    TestConnection sender;
    TestConnection receiver;
    const uint16_t port = FreeEvenPort();
    Connect(sender, receiver, 6, port); // 20 ms periods: a 400 ms ring of 20 frames
    receiver.StartAudioReceivers();
    CZEV_TLAudioReceiverThread* thread = receiver.AudioReceiverThread(0);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->GetCapacity(), 960u * 20);
    sender.StartAudioSender();
    sender.AudioInputEvent().Set(); // as the capture input does once a period is buffered

    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (thread->GetFill() < thread->GetCapacity() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(thread->GetFill(), thread->GetCapacity());
    // An absence: the sender goes on at 20 ms a period, and ten more periods must find no room.
    // A machine too slow to send them in this time only makes the check weaker, never fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(thread->GetFill(), thread->GetCapacity()); // dropped, not grown

    std::vector<int16_t> block(thread->GetCapacity() + 1);
    int16_t* out[1] = {block.data()};
    uint8_t flags[1] = {7};
    uint64_t timestamps[1] = {};
    EXPECT_FALSE(receiver.GetReceivedAudio(out, thread->GetCapacity() + 1, flags, timestamps));
    EXPECT_EQ(flags[0], 0);
    EXPECT_EQ(timestamps[0], 0u);

    ASSERT_TRUE(receiver.GetReceivedAudio(out, 960 * 5, flags, timestamps));
    EXPECT_EQ(flags[0], 1);
    const auto refill = Clock::now() + std::chrono::seconds(20);
    while (thread->GetFill() < thread->GetCapacity() && Clock::now() < refill)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(thread->GetFill(), thread->GetCapacity()); // taking a block makes room again
    sender.StopAudioSender();
}

TEST(AudioSender, SendsNothingWithSendAudioOffAndMeasuresNoLevelWithoutInput)
{
    TestConnection sender;
    TestConnection receiver;
    const uint16_t port = FreeEvenPort();
    Connect(sender, receiver, 6, port);
    sender.Set("s_send_audio=0");
    receiver.StartAudioReceivers();
    sender.StartAudioSender();
    sender.AudioInputEvent().Set(); // as the capture input does once a period is buffered
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (sender.periodsServed.load() < 10 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(sender.periodsServed.load(), 10u);
    EXPECT_GT(sender.GetAudioSoundLevel(), 0);
    EXPECT_GT(sender.Configuration().GetIntValue("audio_codec_sound_level"), 0);
    EXPECT_EQ(receiver.AudioReceiverThread(0)->GetFill(), 0u);

    // Without input the level falls to 0.
    sender.AudioInputEvent().Reset();
    const auto quiet = Clock::now() + std::chrono::seconds(20);
    while (sender.GetAudioSoundLevel() != 0 && Clock::now() < quiet)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(sender.GetAudioSoundLevel(), 0);
    EXPECT_EQ(sender.Configuration().GetIntValue("audio_codec_sound_level"), 0);
}

class AudioThroughLossyRelay : public testing::TestWithParam<uint32_t>
{
};

// Every tenth datagram is lost on the way: OpusFEC rebuilds each lost period from the next
// packet, plain Opus leaves it out.
TEST_P(AudioThroughLossyRelay, DeliversWhatItsCodecCanRecover)
{
    const uint32_t codec = GetParam();
    TestConnection sender;
    TestConnection receiver;
    const uint16_t port = FreeEvenPort();
    Connect(sender, receiver, codec, port);
    UdpRelay::Faults faults;
    faults.dropEvery = 10;
    UdpRelay relay(port, faults);
    relay.Start();
    sender.Set("s_dest_port=" + std::to_string(relay.Port() - 2));
    receiver.StartAudioReceivers();
    sender.StartAudioSender();
    sender.AudioInputEvent().Set();

    const ZEV_AudioCodecInfo timing = ZEV_GetAudioCodecTiming(codec);
    std::vector<int16_t> delivered;
    std::vector<int16_t> block(timing.samplesPerPeriod);
    int16_t* out[1] = {block.data()};
    uint8_t flags[1] = {};
    uint64_t timestamps[1] = {};
    auto drain = [&] {
        while (receiver.GetReceivedAudio(out, timing.samplesPerPeriod, flags, timestamps))
            delivered.insert(delivered.end(), block.begin(), block.end());
    };
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (relay.PayloadTypeCount(timing.payloadType) < 40 && Clock::now() < deadline) {
        drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    sender.StopAudioSender();
    // Stopped, the relay's counts are final: what it forwarded is all the receiver can get, and
    // the receiver is waited for until it delivered what the checks below need of it.
    relay.Stop();
    const uint64_t sent = relay.Received(); // one datagram per period at these sizes
    ASSERT_GE(sent, 40u);
    const uint64_t least = codec == AUDIO_CODEC_OPUS_FEC ? sent - 1 : sent - relay.Dropped() - 1;
    EXPECT_TRUE(mediatest::Eventually([&] {
        drain();
        return delivered.size() / timing.samplesPerPeriod + 1 >= least;
    }));
    EXPECT_EQ(relay.Dropped(), sent / 10);
    EXPECT_EQ(relay.PayloadTypeCount(timing.payloadType), sent);
    const uint64_t periods = delivered.size() / timing.samplesPerPeriod + 1; // the last partial block
    if (codec == AUDIO_CODEC_OPUS_FEC) {
        // A loss in the very last datagram has no successor to rebuild it from.
        EXPECT_GE(periods, sent - 1);
    } else {
        EXPECT_LE(periods, sent - relay.Dropped() + 1);
        EXPECT_GE(periods + 1, sent - relay.Dropped());
    }
    std::vector<int16_t> settled(delivered.begin() + static_cast<long>(delivered.size() / 4),
                                 delivered.end());
    EXPECT_GT(ToneShare(settled, 1000.0, 48000), 0.5);
}

INSTANTIATE_TEST_SUITE_P(OpusAndOpusFec, AudioThroughLossyRelay, testing::Values(5u, 6u));

namespace {

// A microphone that gives a period only when the clock says one is due, as a capture device does;
// `Tick` stands in for the capture input's wake once a period is buffered.
class PacedConnection : public TestConnection
{
public:
    bool GetInputAudio(int16_t* buffer, uint32_t sampleCount, uint32_t channelCount,
                       uint32_t sampleRate) override
    {
        if (given.load() >= due.load()) {
            AudioInputEvent().Reset();
            return false;
        }
        ++given;
        return TestConnection::GetInputAudio(buffer, sampleCount, channelCount, sampleRate);
    }
    void Tick()
    {
        ++due;
        AudioInputEvent().Set();
    }
    std::atomic<uint64_t> due{0};
    std::atomic<uint64_t> given{0};
};

} // namespace

// One 300 ms stall of the path (what it held comes at once), then steady traffic: five seconds
// later the receiver plays at most 100 ms further behind than before the stall. The loudspeaker
// takes a period every period, and the ring's fill is what it plays behind.
// Run by hand on a quiet machine (--gtest_also_run_disabled_tests): it paces real time, so on a
// loaded one the sender's own late periods are jitter the depth rightly keeps (seen under the
// parallel suite beside a full load). The depth keeper's rule itself is checked in simulated time
// by AudioReceivers.OneStallsDelayIsGoneWithinFiveSeconds.
TEST(AudioThroughStalledRelay, DISABLED_OneStallsDelayIsGoneWithinFiveSeconds)
{
    const uint32_t codec = AUDIO_CODEC_OPUS_FEC;
    PacedConnection sender;
    TestConnection receiver;
    const uint16_t port = FreeEvenPort();
    Connect(sender, receiver, codec, port);
    UdpRelay relay(port, UdpRelay::Faults{});
    relay.Start();
    sender.Set("s_dest_port=" + std::to_string(relay.Port() - 2));
    receiver.StartAudioReceivers();
    sender.StartAudioSender();
    ASSERT_NE(receiver.AudioReceiverThread(0), nullptr);

    const ZEV_AudioCodecInfo timing = ZEV_GetAudioCodecTiming(codec);
    const uint32_t rate = ZEV_AudioSampleRate(codec);
    const auto period = std::chrono::milliseconds(timing.periodMs);
    std::vector<int16_t> block(timing.samplesPerPeriod);
    int16_t* out[1] = {block.data()};
    uint8_t flags[1] = {};
    uint64_t timestamps[1] = {};
    std::vector<uint32_t> fill; // after each take, one a period
    std::vector<int16_t> played;
    const int periods = static_cast<int>(10000 / timing.periodMs);
    const int stallAt = static_cast<int>(2000 / timing.periodMs);
    auto next = Clock::now();
    for (int k = 0; k < periods; ++k) {
        next += period;
        std::this_thread::sleep_until(next);
        if (k == stallAt)
            relay.HoldFor(300);
        sender.Tick();
        if (receiver.GetReceivedAudio(out, timing.samplesPerPeriod, flags, timestamps) && flags[0])
            played.insert(played.end(), block.begin(), block.end());
        fill.push_back(receiver.AudioReceiverThread(0)->GetFill());
    }
    sender.StopAudioSender();
    relay.Stop();
    const auto periodMs = static_cast<int>(timing.periodMs);
    auto most = [&](int fromMs, int toMs) {
        uint32_t m = 0;
        for (int k = fromMs / periodMs; k < toMs / periodMs; ++k)
            m = std::max(m, fill.at(static_cast<size_t>(k)));
        return m;
    };
    const uint32_t before = most(1000, 2000);
    const uint32_t during = most(2000, 3000);
    const uint32_t after = most(7300, 10000);
    RecordProperty("before_ms", std::to_string(before * 1000 / rate));
    RecordProperty("after_stall_ms", std::to_string(during * 1000 / rate));
    RecordProperty("after_5s_ms", std::to_string(after * 1000 / rate));
    EXPECT_GT(during, before + rate / 10) << "the stall's packets were kept: " << before << " before";
    EXPECT_LE(after, before + rate / 10) << "before the stall " << before << ", right after it " << during;
    ASSERT_GT(played.size(), static_cast<size_t>(rate));
    EXPECT_GT(ToneShare(std::vector<int16_t>(played.end() - rate, played.end()), 1000.0, rate), 0.5);
}

// Noise only, at 48000 Hz: with the rnnoise stand-in on, what arrives carries less of it.
TEST(AudioSenderDenoise, RnnoiseLowersTheNoiseOfA48kHzPeriod)
{
    auto energyArriving = [](const std::string& extra) {
        TestConnection sender;
        TestConnection receiver;
        sender.amplitude.store(0.0);
        sender.noise.store(6000.0);
        const uint16_t port = FreeEvenPort();
        Connect(sender, receiver, 5, port);
        sender.Set(extra);
        receiver.StartAudioReceivers();
        sender.StartAudioSender();
        sender.AudioInputEvent().Set();
        std::vector<int16_t> samples = pipetest::CollectReceived(receiver, 3840, 15);
        sender.StopAudioSender();
        sender.Stop();
        double energy = 0;
        for (size_t i = samples.size() / 2; i < samples.size(); ++i)
            energy += static_cast<double>(samples[i]) * samples[i];
        return std::make_pair(energy, sender.Logs());
    };
    const auto [plain, plainLogs] = energyArriving("s_audio_rnn_denoise=0");
    const auto [denoised, logs] = energyArriving("s_audio_rnn_denoise=1");
    EXPECT_TRUE(Contains(logs, "Audio Sender : using rnnoise."));
    ASSERT_GT(plain, 0);
    EXPECT_LT(denoised, plain * 0.5);
}

// Datagrams written by hand to the receiver's port: another payload type and a datagram too short
// for an RTP header never reach the decoder; a well-formed GSM frame after them does.
TEST(AudioReceivers, OnlyFramesOfTheirPayloadTypeReachTheDecoder)
{
    TestConnection receiver;
    const uint16_t port = FreeEvenPort();
    receiver.Set("conference_channels=1?audio_codec_idx=0?r_local_address=127.0.0.1?r_source_address=127.0.0."
                 "1?r_local_port=1 " +
                 std::to_string(port - 2));
    receiver.StartAudioReceivers();
    CZEV_TLAudioReceiverThread* thread = receiver.AudioReceiverThread(0);
    ASSERT_NE(thread, nullptr);

    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    auto datagram = [&](uint8_t payloadType, uint16_t sequence, size_t payloadBytes) {
        std::vector<uint8_t> bytes(12 + payloadBytes, 0);
        bytes[0] = 0x80;
        bytes[1] = static_cast<uint8_t>(0x80 | payloadType);
        bytes[2] = static_cast<uint8_t>(sequence >> 8);
        bytes[3] = static_cast<uint8_t>(sequence);
        bytes[7] = 40;    // timestamp 40 ms, bit 0 clear: a frame's first fragment
        bytes[11] = 0x11; // SSRC
        for (size_t i = 12; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(0xD0 | (i & 0x0F)); // GSM frames start with the 0xD magic
        return bytes;
    };
    auto send = [&](const std::vector<uint8_t>& bytes) {
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
    };
    send(datagram(99, 1, 132));
    send({0x80, 0xF0, 0x00});
    // Read in order behind them, a frame of the right type (stamped 80 ms, to be told apart) fills
    // exactly its own 640 samples once it is decoded: neither datagram before it added any.
    std::vector<uint8_t> marker = datagram(112, 2, 132);
    marker[7] = 80;
    send(marker);
    EXPECT_TRUE(mediatest::Eventually([&] { return thread->GetLastPacketTimestamp() == 80; }))
        << thread->GetLastPacketTimestamp();
    EXPECT_EQ(thread->GetFill(), 640u);
    close(fd);
}
