// The audio device on a private sound server: the microphone's tone at the owner's rates, a
// rendered tone read back through the speaker's monitor, a source that goes away under a running
// stream, and a server that is not there.
#include "AudioTestOwner.h"
#include "PulseServer.h"
#include "capture/CZEV_PulseAudioSystem.h"
#include "capture/CZEV_WinAudioDevice.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace {

ZEV_WaveFormat Requested(uint32_t rate)
{
    return ZEV_MakeWaveFormat(ZEV_WAVE_FORMAT_PCM, 1, rate, 16);
}

// The strongest frequency near `expected`, by zero crossings of the samples after `skip`.
double MeasuredFrequency(const std::vector<int16_t>& samples, size_t skip, uint32_t rate)
{
    size_t crossings = 0;
    for (size_t i = skip + 1; i < samples.size(); ++i)
        crossings += (samples[i - 1] < 0) != (samples[i] < 0);
    const double seconds = static_cast<double>(samples.size() - skip) / rate;
    return crossings / 2.0 / seconds;
}

// Relative power of `hz` in the samples after `skip` (Goertzel), about 1 for a pure tone of that
// pitch; gaps of silence leave it as it is.
double ToneShare(const std::vector<int16_t>& samples, size_t skip, double hz, double rate)
{
    const double coefficient = 2.0 * std::cos(2.0 * M_PI * hz / rate);
    double s1 = 0.0;
    double s2 = 0.0;
    double energy = 0.0;
    for (size_t i = skip; i < samples.size(); ++i) {
        const double s0 = samples[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
        energy += static_cast<double>(samples[i]) * samples[i];
    }
    if (energy == 0.0)
        return 0.0;
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return 2.0 * power / (energy * static_cast<double>(samples.size() - skip));
}

double Rms(const std::vector<int16_t>& samples, size_t skip)
{
    double sum = 0;
    for (size_t i = skip; i < samples.size(); ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / static_cast<double>(samples.size() - skip));
}

class PulseDevice : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.Ready()) << server.Error(); }

    PulseServer server;
    std::shared_ptr<CZEV_PulseAudioSystem> system = std::make_shared<CZEV_PulseAudioSystem>(server.Address());
};

TEST_F(PulseDevice, SineSourceReachesTheOwnerAtEachRate)
{
    for (uint32_t rate : {8000u, 32000u, 48000u}) {
        SCOPED_TRACE(rate);
        AudioTestOwner owner;
        CZEV_WinAudioDevice device(&owner, 0, system);
        ASSERT_EQ(device.StartCapture(Requested(rate), L"mic", true), ZEV_S_OK) << device.GetLastError();
        EXPECT_EQ(device.GetCaptureEndpointId(), L"mic");
        EXPECT_EQ(device.GetCaptureEngineFormat(), ZEV_MakeWaveFormat(ZEV_WAVE_FORMAT_IEEE_FLOAT, 1, 48000, 32));
        ASSERT_TRUE(owner.WaitFor([&] { return owner.captured.size() >= rate; }, 30000));
        device.StopCapture();
        const auto samples = owner.Locked([&] { return owner.captured; });
        const size_t skip = rate / 5; // the converters' and filters' start
        EXPECT_NEAR(MeasuredFrequency(samples, skip, rate), PulseServer::kSineFrequency, 15.0);
        EXPECT_GT(Rms(samples, skip), 1000.0);
    }
}

TEST_F(PulseDevice, RenderedToneIsFoundInTheSpeakersMonitor)
{
    AudioTestOwner speakerOwner;
    speakerOwner.toneFrequency = 1000.0;
    speakerOwner.renderRate = 32000.0;
    CZEV_WinAudioDevice speaker(&speakerOwner, 0, system);
    ASSERT_EQ(speaker.StartRender(Requested(32000), L"speaker", true), ZEV_S_OK) << speaker.GetLastError();
    EXPECT_EQ(speaker.GetRenderEngineFormat(), ZEV_MakeWaveFormat(ZEV_WAVE_FORMAT_PCM, 2, 44100, 16));

    // A device of its own reads the monitor, so that no echo canceller takes the tone for echo.
    AudioTestOwner listener;
    CZEV_WinAudioDevice monitor(&listener, 0, system);
    ASSERT_EQ(monitor.StartCapture(Requested(48000), L"speaker.monitor", true), ZEV_S_OK) << monitor.GetLastError();
    // The latest second of the monitor, once the speaker's first second has passed, holds the tone.
    // A speaker held up on a busy machine leaves gaps, so the test waits, with a generous bound,
    // until a second without them has been read rather than taking the first two seconds as they are.
    const size_t second = 48000;
    const auto toneSecond = [&] {
        const auto& samples = listener.captured;
        if (samples.size() < 2 * second)
            return false;
        const size_t from = samples.size() - second;
        return ToneShare(samples, from, 1000.0, 48000) > 0.3 && Rms(samples, from) > 1000.0;
    };
    ASSERT_TRUE(listener.WaitFor(toneSecond, 60000));
    monitor.StopCapture();
    speaker.StopRender();
    const auto samples = listener.Locked([&] { return listener.captured; });
    EXPECT_LT(ToneShare(samples, second, 440.0, 48000), 0.01);
    EXPECT_GT(speakerOwner.Locked([&] { return speakerOwner.renderAsks.size(); }), 50u);
}

// What a source had waiting before the capture started (a pipe written ahead) does not stay as a
// delay: what is older than the source's latency is dropped at the start. The delay is read in
// the source's own frames: how much more the writer, writing in real time, had written when the
// marker reached the owner.
TEST_F(PulseDevice, DataWaitingAtTheStartAddNoLastingDelay)
{
    constexpr uint32_t kRate = 48000;
    constexpr uint32_t kChunk = kRate / 100; // 10 ms
    const std::string fifo = server.Folder() + "/capture.fifo";
    ASSERT_GE(server.LoadModule("module-pipe-source",
                                "source_name=pipe file=" + fifo + " format=s16le rate=48000 channels=1"),
              0);
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    std::atomic<uint64_t> written{0};
    std::atomic<uint64_t> markerAt{0};
    std::atomic<bool> stop{false};
    const auto writeChunk = [&](bool marker) {
        std::vector<int16_t> chunk(kChunk, 0);
        if (marker) {
            for (uint32_t i = 0; i < kChunk; ++i)
                chunk[i] = static_cast<int16_t>(20000 * std::sin(2.0 * M_PI * 1000.0 * i / kRate));
        }
        const auto* bytes = reinterpret_cast<const char*>(chunk.data());
        size_t left = chunk.size() * sizeof(int16_t);
        while (left > 0) {
            const ssize_t n = ::write(fd, bytes, left);
            if (n < 0) {
                std::this_thread::yield();
                continue;
            }
            bytes += n;
            left -= static_cast<size_t>(n);
        }
        written += kChunk;
    };
    // 300 ms waiting before the start.
    for (int i = 0; i < 30; ++i)
        writeChunk(false);

    AudioTestOwner owner;
    CZEV_WinAudioDevice device(&owner, 0, system);
    ASSERT_EQ(device.StartCapture(Requested(kRate), L"pipe", true), ZEV_S_OK) << device.GetLastError();
    // The source's own pace: a chunk every 10 ms of the clock, a marker after a second.
    std::thread writer([&] {
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < 1000 && !stop; ++i) {
            next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(next);
            if (i == 100)
                markerAt = written.load();
            writeChunk(i == 100 || i == 101);
        }
    });
    uint64_t writtenWhenHeard = 0;
    const bool heard = owner.WaitFor(
        [&] {
            for (const int16_t sample : owner.captured) {
                if (std::abs(sample) > 8000) {
                    writtenWhenHeard = written.load();
                    return true;
                }
            }
            return false;
        },
        30000);
    stop = true;
    writer.join();
    device.StopCapture();
    ::close(fd);
    ASSERT_TRUE(heard);
    ASSERT_GT(markerAt.load(), 0u);
    const double delayMs = static_cast<double>(writtenWhenHeard - markerAt.load()) * 1000.0 / kRate;
    // The source's latency (tens of ms), a period or two of the stream and the writer's own steps;
    // the waiting 300 ms are not in it.
    RecordProperty("delay_ms", std::to_string(delayMs));
    EXPECT_LT(delayMs, 120.0);
}

TEST_F(PulseDevice, SourceUnloadedWhileCapturingStopsCleanly)
{
    const int module = server.LoadModule("module-sine-source", "source_name=gone rate=48000 frequency=300");
    ASSERT_GE(module, 0);
    AudioTestOwner owner;
    CZEV_WinAudioDevice device(&owner, 0, system);
    ASSERT_EQ(device.StartCapture(Requested(8000), L"gone", true), ZEV_S_OK) << device.GetLastError();
    ASSERT_TRUE(owner.WaitFor([&] { return owner.captured.size() >= 800; }));

    ASSERT_TRUE(server.UnloadModule(module));
    ASSERT_FALSE(server.HasSource("gone"));
    const auto before = std::chrono::steady_clock::now();
    device.StopCapture();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    EXPECT_FALSE(device.IsCaptureRunning());

    // The device goes on with another endpoint.
    const size_t had = owner.Locked([&] { return owner.captured.size(); });
    ASSERT_EQ(device.StartCapture(Requested(8000), L"mic", true), ZEV_S_OK) << device.GetLastError();
    ASSERT_TRUE(owner.WaitFor([&] { return owner.captured.size() >= had + 800; }));
    // An endpoint that is gone is not found.
    EXPECT_LT(device.StartCapture(Requested(8000), L"gone", true), 0);
    EXPECT_EQ(device.GetLastError(), "Microphone Id was not found");
}

TEST(PulseDeviceWithoutServer, ReportsTheEnumeratorTextAndStartsNoServer)
{
    TestFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    const std::string runtime = folder.Path() + "/runtime";
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    setenv("HOME", folder.Path().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder.Path() + "/config").c_str(), 1);
    unsetenv("PULSE_RUNTIME_PATH");
    unsetenv("PULSE_CLIENTCONFIG");

    struct Case
    {
        const char* what;
        const char* server; // nullptr: none named, the default place is empty
    };
    const std::string dead = "unix:" + folder.Path() + "/nothing-here";
    const Case cases[] = {{"dead PULSE_SERVER", dead.c_str()}, {"no server named", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.server)
            setenv("PULSE_SERVER", c.server, 1);
        else
            unsetenv("PULSE_SERVER");
        AudioTestOwner owner;
        CZEV_WinAudioDevice device(&owner, 0, std::make_shared<CZEV_PulseAudioSystem>());
        EXPECT_LT(device.StartCapture(Requested(8000), L"mic", true), 0);
        EXPECT_EQ(device.GetLastError(), "No enumerator for audio endpoint devices.");
        EXPECT_LT(device.StartRender(Requested(8000), L"speaker", true), 0);
        EXPECT_FALSE(device.IsCaptureRunning());
        // A server started on demand would have left its socket and lock here.
        struct stat info{};
        EXPECT_NE(stat((runtime + "/pulse/native").c_str(), &info), 0);
        EXPECT_NE(stat((runtime + "/pulse/pid").c_str(), &info), 0);
    }
}

} // namespace
