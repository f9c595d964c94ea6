// The library's microphone and speaker through tlmedia on private sound servers: the device
// commands against sources and sinks made with pactl, and a meeting of two tlmedia processes, each
// with its own server, hearing each other.
#include "../../../media/core/interface/tests/FreePorts.h"
#include "../../../media/core/tests/TestWaits.h"
#include "AudioTestOwner.h"
#include "TlmediaTestSupport.h"
#include "PulseServer.h"
#include "capture/CZEV_PulseAudioSystem.h"
#include "capture/CZEV_WinAudioDevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;


// tlmedia on the script (kept in `folder`), on the sound server at `address`.
ScriptRun RunScriptAt(const std::string& address, const fs::path& folder, const std::string& name,
                      const std::string& script)
{
    const fs::path path = folder / (name + ".txt");
    std::ofstream(path) << script;
    // An inherited TALVORO_DEVICES is removed, so the setting of whoever runs the tests does not
    // reach tlmedia. PULSE_SERVER is the variable by which PulseAudio clients choose their server.
    const std::string command = "env -u TALVORO_DEVICES PULSE_SERVER='" + address + "' " TLMEDIA_PATH
                                " --library " TALVORO_LIBRARY_PATH " '" +
                                path.string() + "' 2>&1";
    return tlmediatest::RunCommand(command);
}

// tlmedia on the script, on `server`'s sound server.
ScriptRun RunScript(const PulseServer& server, const std::string& name, const std::string& script)
{
    return RunScriptAt(server.Address(), server.Folder(), name, script);
}

// Waits for a script's touch command. Only the file's existence counts, so a name can signal once
// per folder.
bool WaitForFile(const fs::path& path, int timeoutMs = 30000)
{
    return mediatest::Eventually([&] { return fs::exists(path); }, std::chrono::milliseconds(timeoutMs),
                                 std::chrono::milliseconds(20));
}

// The opposite signal: creating the file releases a script that stands at its waitfile command.
void Touch(const fs::path& path)
{
    std::ofstream(path) << "";
}

// Returns the module's index, which UnloadModule takes, or a negative number on failure. The
// description holds spaces, so it gets single quotes inside the double-quoted property list:
// source_properties="device.description='Tone Microphone'".
int LoadSource(PulseServer& server, const std::string& name, const std::string& description, int frequency)
{
    return server.LoadModule("module-sine-source", "source_name=" + name + " rate=48000 frequency=" +
                                                       std::to_string(frequency) +
                                                       " source_properties=\"device.description='" +
                                                       description + "'\"");
}


// Without a sound server the microphone and speaker starts fail, and say why; the commands
// after them still run.
TEST(TlmediaSoundServer, WithoutAServerTheStartsFailWithTheirReason)
{
    char pattern[] = "/tmp/tlmedia-noserver-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    // The address names a socket in a folder created just now, so no server can be listening
    // there.
    const ScriptRun run = RunScriptAt("unix:" + (folder / "no-server").string(), folder, "starts",
                                      "set tl_start_audio_capture=1\n"
                                      "set tl_start_audio_render=1\n"
                                      "set video_bitrate=222\n"
                                      "get 64 video_bitrate\n"
                                      "wait Audio capture/render error: No enumerator 20000\n");
    // Removed before the assertions, so a failing one leaves no folder behind.
    fs::remove_all(folder);
    ASSERT_EQ(run.status, 0) << run.All();
    // Two starts, so two lines with the error code.
    EXPECT_EQ(run.Count("set -2147467259"), 2u) << run.All();
    EXPECT_TRUE(run.Has("error ERROR : -2147467259 : Audio capture/render error: No enumerator for audio "
                        "endpoint devices."))
        << run.All();
    // Has compares whole lines, so this matches only an error that stops after the colon without
    // giving a reason.
    EXPECT_FALSE(run.Has("error ERROR : -2147467259 : Audio capture/render error: ")) << run.All();
    // Answers drops the leading "get " and what follows from " hex=", which leaves the status and
    // the text. The value 222 was set after both failed starts.
    EXPECT_EQ(run.Answers().back(), "0 text=222");
}

// tlmedia runs on a second thread and halts between its touch and waitfile commands; meanwhile
// this thread asks the server through pactl what the commands did. The script's own answers are
// checked after it has ended.
TEST(TlmediaSoundServer, DeviceCommandsReachTheServer)
{
    PulseServer server;
    ASSERT_TRUE(server.Ready()) << server.Error();
    // Both sources carry the same description, so only their names and the number tlmedia adds
    // tell them apart.
    ASSERT_GE(LoadSource(server, "headset1", "Headset Microphone", 700), 0);
    ASSERT_GE(LoadSource(server, "headset2", "Headset Microphone", 900), 0);
    // Index 0 is expected to be the default source, which is why the second headset comes first in
    // the answers and the first one sits at index 2.
    ASSERT_EQ(server.Pactl({"set-default-source", "headset2"}), 0);
    const fs::path ready = fs::path(server.Folder()) / "ready";
    const fs::path checked = fs::path(server.Folder()) / "checked";
    // The lambda refers to locals of the test. An assertion that returns early still waits in the
    // future's destructor until tlmedia ends, at the latest after its waitfile has timed out.
    auto running = std::async(std::launch::async, [&] {
        return RunScript(server, "devices",
                         "get 64 tl_mic_counter\n"
                         "get 256 tl_mic_name=0\n"
                         "get 256 tl_mic_name=2\n"
                         "get 64 tl_speaker_counter\n"
                         "set audio_codec_idx=6\n"
                         "set mic_idx=2\n"
                         "set tl_start_audio_render=1\n"
                         "sleep 1000\n"
                         "get 64 mic_idx\n"
                         "get 64 speaker_idx\n"
                         "get 64 tl_mic_level\n"
                         "set tl_mic_volume=0.5?tl_speaker_volume=0.25\n"
                         "get 64 tl_mic_volume\n"
                         "get 64 tl_speaker_volume\n"
                         "set tl_speaker_mute=1\n"
                         "touch " +
                             ready.string() + "\nwaitfile " + checked.string() +
                             " 30000\n"
                             "set mic_idx=0\n"
                             "get 64 mic_idx\n"
                             "set tl_start_audio_capture=0?tl_start_audio_render=0\n"
                             "set tl_quit=1\n");
    });
    // The script works in order, so once this file exists the volumes below have been set.
    ASSERT_TRUE(WaitForFile(ready));
    // The microphone stream runs on the endpoint named at index 2, at half its volume; the speaker
    // at a quarter.
    EXPECT_EQ(server.Percent({"list", "source-outputs"}), 50);
    // The speaker's volume is set on the sink while its stream stays at 100 percent; the
    // microphone's is set on the stream and leaves the source alone.
    EXPECT_EQ(server.Percent({"get-sink-volume", "speaker"}), 25);
    EXPECT_EQ(server.Percent({"list", "sink-inputs"}), 100);
    // The one microphone stream reads the first headset (short lists: index, then the source's).
    std::string sources;
    std::string outputs;
    ASSERT_EQ(server.Pactl({"list", "short", "sources"}, &sources), 0);
    ASSERT_EQ(server.Pactl({"list", "short", "source-outputs"}, &outputs), 0);
    std::string headset1;
    std::istringstream sourceLines(sources);
    // The tabs on both sides make the name match as a whole field. A line of 7, tab, headset1, tab
    // gives "7".
    for (std::string line; std::getline(sourceLines, line);)
        if (line.find("\theadset1\t") != std::string::npos)
            headset1 = line.substr(0, line.find('\t'));
    ASSERT_FALSE(headset1.empty()) << sources;
    // One newline means exactly one stream, so the field taken below belongs to the only line.
    ASSERT_EQ(std::count(outputs.begin(), outputs.end(), '\n'), 1) << outputs;
    // Start of the second field: for 5, tab, 7, tab it is 2, and the text up to the next tab is
    // "7", the index of the source being read.
    const size_t column = outputs.find('\t') + 1;
    EXPECT_EQ(outputs.substr(column, outputs.find('\t', column) - column), headset1) << outputs;
    // Only after the last pactl query, since the script now changes the microphone and stops both
    // devices.
    Touch(checked);
    const ScriptRun run = running.get();
    ASSERT_EQ(run.status, 0) << run.All();
    const std::vector<std::string> answers = run.Answers();
    // One answer for each get in the script; the fixed indexes below rely on this count.
    ASSERT_EQ(answers.size(), 10u) << run.All();
    EXPECT_EQ(answers[0], "0 text=3");
    EXPECT_EQ(answers[1], "0 text=Headset Microphone(2)");
    EXPECT_EQ(answers[2], "0 text=Headset Microphone");
    EXPECT_EQ(answers[3], "0 text=1");
    EXPECT_EQ(answers[4], "0 text=2");
    EXPECT_EQ(answers[5], "0 text=0");
    // Skips the seven characters of "0 text=", so "0 text=83" gives 83.
    const int level = std::stoi(answers[6].substr(7));
    EXPECT_GT(level, 50) << answers[6];
    EXPECT_EQ(answers[7], "0 text=1.000000"); // the source's own level stays
    EXPECT_EQ(answers[8], "0 text=0.250000");
    // The switch back to index 0 is made while the streams are still running.
    EXPECT_EQ(answers[9], "0 text=0");
    // The script starts only the render, yet a capture on the chosen microphone is expected too;
    // the level and the source output checked above depend on it.
    EXPECT_TRUE(run.Has("log 2 Starting audio Capture device(2) : Headset Microphone")) << run.All();
    EXPECT_TRUE(run.Has("log 2 Using audio capture feature")) << run.All();
}

// The source must vanish after tlmedia has listed it and before it is chosen. The two files force
// that order: listed, unloaded, then mic_idx=1, which has to bring the error without any start
// command.
TEST(TlmediaSoundServer, ListedSourceGoneBeforeItsStartIsReported)
{
    PulseServer server;
    ASSERT_TRUE(server.Ready()) << server.Error();
    const int module = LoadSource(server, "gone", "Gone Microphone", 700);
    ASSERT_GE(module, 0);
    // Keeps the default at another source, so that the one to be removed stands at index 1.
    ASSERT_EQ(server.Pactl({"set-default-source", "mic"}), 0);
    const fs::path listed = fs::path(server.Folder()) / "listed";
    const fs::path unloaded = fs::path(server.Folder()) / "unloaded";
    auto running = std::async(std::launch::async, [&] {
        return RunScript(server, "gone",
                         "get 64 tl_mic_counter\n"
                         "get 256 tl_mic_name=1\n"
                         "touch " +
                             listed.string() + "\nwaitfile " + unloaded.string() +
                             " 30000\n"
                             "set mic_idx=1\n"
                             "wait Audio capture/render error 20000\n"
                             "set tl_quit=1\n");
    });
    ASSERT_TRUE(WaitForFile(listed));
    // Unloaded before the second file is created; the other way round the script could still open
    // the source.
    ASSERT_TRUE(server.UnloadModule(module));
    Touch(unloaded);
    const ScriptRun run = running.get();
    ASSERT_EQ(run.status, 0) << run.All();
    // at() throws when the answer is missing, where plain indexing would be undefined.
    EXPECT_EQ(run.Answers().at(1), "0 text=Gone Microphone");
    // The reason is expected twice, once on its own and once behind the error code.
    EXPECT_TRUE(run.Has("error ERROR : Microphone Id was not found")) << run.All();
    EXPECT_TRUE(run.Has("error ERROR : -2147467259 : Audio capture/render error: Microphone Id was not found"))
        << run.All();
}

// Records `seconds` of a server's speaker through its monitor.
std::vector<int16_t> RecordMonitor(const PulseServer& server, double seconds)
{
    // Captures in the test's own process with the library's device class, connected straight to
    // the given server. A monitor source carries what its sink plays. The result is empty if the
    // capture does not start, and may be short if the wait runs out.
    auto system = std::make_shared<CZEV_PulseAudioSystem>(server.Address());
    AudioTestOwner owner;
    // Declared before the device that holds its address, so it is destroyed after it.
    CZEV_WinAudioDevice device(&owner, 0, system);
    if (device.StartCapture(ZEV_MakeWaveFormat(ZEV_WAVE_FORMAT_PCM, 1, 48000, 16), L"speaker.monitor", true) != 0)
        return {};
    // Mono at 48000 Hz, so 3 seconds need 144000 samples. The outcome of the wait is not looked
    // at; the caller checks the length.
    owner.WaitFor([&] { return owner.captured.size() >= static_cast<size_t>(seconds * 48000); }, 30000);
    device.StopCapture();
    // The lambda returns by value, so the samples are copied inside Locked.
    return owner.Locked([&] { return owner.captured; });
}

TEST(TlmediaSoundServer, TwoSidesOnTheirOwnServersHearEachOther)
{
    PulseServer serverA;
    PulseServer serverB;
    ASSERT_TRUE(serverA.Ready()) << serverA.Error();
    ASSERT_TRUE(serverB.Ready()) << serverB.Error();
    // A's microphone is its 440 Hz sine; B's a 1000 Hz one made its default.
    ASSERT_GE(LoadSource(serverB, "tone", "Tone Microphone", 1000), 0);
    ASSERT_EQ(serverB.Pactl({"set-default-source", "tone"}), 0);

    // Both processes use the same port numbers on different loopback addresses, so the 16 ports
    // must be free on both. One taken port sets base back to 0, which ends the inner loop and
    // starts another attempt, up to 50.
    uint16_t base = 0;
    for (int attempt = 0; attempt < 50 && base == 0; ++attempt) {
        base = zev::test::FreeEvenPortBase("127.0.0.1", 16);
        for (uint16_t p = base; base != 0 && p < base + 16; ++p)
            if (!zev::test::UdpPortFree("127.0.0.1", p) || !zev::test::UdpPortFree("127.0.0.2", p))
                base = 0;
    }
    ASSERT_NE(base, 0);
    // Both sides receive channel 1 on base and channel 2 on base + 8, but each sends only on its
    // own channel. The status is read after the heard file appears and before the devices stop, so
    // it describes the running meeting.
    auto script = [base](const PulseServer& server, const char* address, const char* destination, int ownChannel) {
        const fs::path running = fs::path(server.Folder()) / "running";
        const fs::path heard = fs::path(server.Folder()) / "heard";
        return "get 64 tl_mic_counter\n"
               "get 64 tl_speaker_counter\n"
               "set r_local_address=" +
               std::string(address) + "?r_source_address=" + destination + "?s_dest_address=" + destination +
               "?conference_channels=2?audio_codec_idx=5?r_local_port=1 " + std::to_string(base) +
               "?r_local_port=2 " + std::to_string(base + 8) +
               "\n"
               "set tl_start_receivers=1\n"
               "wait startReceivers done 20000\n"
               "set tl_enable_sender=1 " +
               std::to_string(ownChannel) +
               "\n"
               "set tl_start_audio_capture=1?tl_start_audio_render=1\n"
               "sleep 1500\n"
               "touch " +
               running.string() + "\nwaitfile " + heard.string() +
               " 60000\n"
               "get 8192 tl_status\n"
               "set tl_start_audio_render=0?tl_start_audio_capture=0\n"
               "set tl_quit=1\n";
    };
    auto a = std::async(std::launch::async,
                        [&] { return RunScript(serverA, "a", script(serverA, "127.0.0.1", "127.0.0.2", 1)); });
    auto b = std::async(std::launch::async,
                        [&] { return RunScript(serverB, "b", script(serverB, "127.0.0.2", "127.0.0.1", 2)); });
    // The second wait is skipped when the first fails.
    const bool bothRunning = WaitForFile(fs::path(serverA.Folder()) / "running", 60000) &&
                             WaitForFile(fs::path(serverB.Folder()) / "running", 60000);
    std::vector<int16_t> atA;
    std::vector<int16_t> atB;
    if (bothRunning) {
        // The two speakers are recorded at the same time, one on a second thread, while both
        // scripts stand at their waitfile.
        auto recordA = std::async(std::launch::async, [&] { return RecordMonitor(serverA, 3.0); });
        atB = RecordMonitor(serverB, 3.0);
        atA = recordA.get();
    }
    // Created even when a side never came up; otherwise a script already waiting would hold up the
    // get() calls below until its own timeout.
    Touch(fs::path(serverA.Folder()) / "heard");
    Touch(fs::path(serverB.Folder()) / "heard");
    const ScriptRun runA = a.get();
    const ScriptRun runB = b.get();
    // Checked only now, so that the message can show the output of both runs.
    ASSERT_TRUE(bothRunning) << runA.All() << runB.All();
    for (const ScriptRun* run : {&runA, &runB}) {
        ASSERT_EQ(run->status, 0) << run->All();
        const std::vector<std::string> answers = run->Answers();
        ASSERT_EQ(answers.size(), 3u) << run->All();
        EXPECT_NE(answers[2].find("Audio : OK"), std::string::npos) << run->All();
        EXPECT_NE(answers[2].find("Audio receivers : 2 OK"), std::string::npos) << answers[2];
    }
    // Each speaker plays the other side's tone, not its own.
    for (const auto& [samples, heard, own] : {std::tuple{&atA, 1000.0, 440.0}, std::tuple{&atB, 440.0, 1000.0}}) {
        SCOPED_TRACE(heard);
        // Guards the next line, which steps back 48000 samples from the end.
        ASSERT_GT(samples->size(), 48000u);
        // The last full second, away from the start of the recording. Both 440 and 1000 Hz
        // complete whole cycles in it, so neither tone leaks into the other's measurement.
        const std::vector<int16_t> tail(samples->end() - 48000, samples->end());
        // A speaker held up on a busy machine plays gaps and clicks, which lower the tone's share
        // of the power but bring no own tone.
        const double share = ToneShare(tail, heard, 48000);
        EXPECT_GT(share, 0.02) << "own " << ToneShare(tail, own, 48000);
        // The limit follows the measured share: a heard tone at 0.5 allows the own tone less than
        // 0.025.
        EXPECT_LT(ToneShare(tail, own, 48000), share / 20);
    }
}

} // namespace
