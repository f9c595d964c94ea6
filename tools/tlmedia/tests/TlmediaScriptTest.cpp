// Commands through tlmedia, the console host: one tlmedia process per script, its printed lines
// checked. Devices are the scripted ones, configured through the environment.
#include "../../../media/core/interface/tests/FreePorts.h"
#include "../../../media/core/tests/TestWaits.h"
#include "../../../media/net/tests/SessionFileWriter.h"
#include "TlmediaTestSupport.h"
#include "XTestClient.h"
#include "XvfbServer.h"

#include <UdpRelay.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The camera's target size and an I420 preview (without r_image_fourcc there is no preview).
const std::string kCameraPreview = "set r_image_width=320?r_image_height=240?r_image_fourcc=" +
                                   std::to_string('I' | '4' << 8 | '2' << 16 | '0' << 24) + "\n";

class TempFolder
{
public:
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "tlmedia-test-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp");
        m_path = pattern;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};


// Runs tlmedia on the script with the given environment assignments (NAME=value, no quotes in
// the values).
ScriptRun RunScript(const TempFolder& folder, const std::string& name, const std::string& script,
                    const std::vector<std::string>& environment = {}, const std::string& options = "")
{
    const fs::path path = folder.Path() / (name + ".txt");
    std::ofstream(path) << script;
    std::string command = "env";
    for (const std::string& assignment : environment)
        command += " '" + assignment + "'";
    command +=
        " " TLMEDIA_PATH " --library " TALVORO_LIBRARY_PATH " " + options + " '" + path.string() + "' 2>&1";
    return tlmediatest::RunCommand(command);
}

// An even port base whose `span` ports are free on both 127.0.0.1 and 127.0.0.2; 0 when none
// was found.
uint16_t PortBaseFreeOnBothAddresses(uint16_t span)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        uint16_t base = zev::test::FreeEvenPortBase("127.0.0.1", span);
        for (uint16_t p = base; base != 0 && p < base + span; ++p)
            if (!zev::test::UdpPortFree("127.0.0.1", p) || !zev::test::UdpPortFree("127.0.0.2", p))
                base = 0;
        if (base != 0)
            return base;
    }
    return 0;
}

std::string Receivers(const char* address, uint16_t base, const char* destination)
{
    return "set r_local_address=" + std::string(address) + "?r_source_address=" + destination +
           "?s_dest_address=" + destination + "?conference_channels=1?r_local_port=1 " +
           std::to_string(base) + "\n";
}

} // namespace

TEST(TlmediaCommands, ReceiversStartAndStopAndTheSenderKeepsItsKeyFrameInterval)
{
    TempFolder folder;
    const uint16_t base = zev::test::FreeEvenPortBase();
    ASSERT_NE(base, 0);
    const ScriptRun run =
        RunScript(folder, "receivers",
                  Receivers("127.0.0.1", base, "127.0.0.1") + "set tl_start_receivers=1\n"
                                                              "wait startReceivers done 20000\n"
                                                              "get 8192 tl_status\n"
                                                              "set video_k_interval=3?r_image_fps=10\n"
                                                              "set tl_enable_sender=1 1\n"
                                                              "set tl_enable_sender=1 1\n"
                                                              "get 64 s_k_interval\n"
                                                              "get 64 video_k_interval\n"
                                                              "get 8192 tl_status\n"
                                                              "set tl_start_receivers=0\n"
                                                              "wait stopReceivers done 20000\n"
                                                              "get 8192 tl_status\n"
                                                              "set tl_quit=1\n");
    ASSERT_EQ(run.status, 0) << run.All();
    EXPECT_TRUE(run.Has("wait ok startReceivers done")) << run.All();
    EXPECT_TRUE(run.Has("log 2 [094] Running TalvoroAudioReceivers.")) << run.All();
    const std::vector<std::string> answers = run.Answers();
    ASSERT_EQ(answers.size(), 5u) << run.All();
    EXPECT_NE(answers[0].find("Audio receivers : 1 OK"), std::string::npos) << answers[0];
    EXPECT_NE(answers[0].find("Tunnel : NO"), std::string::npos) << answers[0];
    EXPECT_EQ(answers[1], "0 text=30");
    EXPECT_EQ(answers[2], "0 text=3");
    EXPECT_NE(answers[3].find("Audio sender : OK"), std::string::npos) << answers[3];
    EXPECT_NE(answers[4].find("Audio receivers : 1 NO"), std::string::npos) << answers[4];
    EXPECT_NE(answers[4].find("Audio sender : OK"), std::string::npos) << answers[4];
}

TEST(TlmediaCommands, DeviceFailuresAreReportedAndTheCommandsGoOn)
{
    TempFolder folder;
    const ScriptRun run =
        RunScript(folder, "failures",
                  "get 64 tl_mic_counter\n"
                  "get 64 tl_speaker_counter\n"
                  "get 64 tl_camera_counter\n"
                  "set tl_start_audio_capture=1\n"
                  "set tl_start_audio_render=1\n"
                  "set tl_start_video_capture=1\n"
                  "set video_bitrate=222\n"
                  "get 64 video_bitrate\n"
                  "wait Starting video capture error. 20000\n"
                  "wait Speaker client Initialize failed 20000\n"
                  "wait Microphone client Initialize failed 20000\n",
                  {"TALVORO_DEVICES_FAIL=microphone,speaker,camera"});
    ASSERT_EQ(run.status, 0) << run.All();
    // Each failed start answers E_FAIL; the next command still runs.
    EXPECT_EQ(run.Count("set -2147467259"), 3u) << run.All();
    EXPECT_TRUE(run.Has("set 0"));
    EXPECT_TRUE(
        run.Has("error ERROR : -2147467259 : Audio capture/render error: Microphone client Initialize failed"))
        << run.All();
    EXPECT_TRUE(
        run.Has("error ERROR : -2147467259 : Audio capture/render error: Speaker client Initialize failed"));
    // The front end's own report of the device's text comes first.
    EXPECT_TRUE(run.Has("error ERROR : Microphone client Initialize failed"));
    EXPECT_TRUE(run.Has("error ERROR : -2147467259 : Starting video capture error."));
    // The camera back end's own text comes first.
    EXPECT_TRUE(run.Has("error ERROR : CZEV_DShowCapture error : Unavailable Video or Audio resource."))
        << run.All();
    EXPECT_TRUE(run.Has("log 2 Starting video device(0) : Scripted camera"));
    EXPECT_EQ(run.Answers().back(), "0 text=222");
}

TEST(TlmediaCommands, DevicesRunAndTheSpeakerWritesWhatItRendered)
{
    TempFolder folder;
    const fs::path wav = folder.Path() / "speaker.wav";
    const fs::path frames = folder.Path() / "frames";
    fs::create_directory(frames);
    ::umask(022);
    const ScriptRun run =
        RunScript(folder, "devices",
                  "get 64 tl_mic_counter\n"
                  "get 64 tl_speaker_counter\n"
                  "get 64 tl_camera_counter\n"
                  "set mic_idx=1\n" +
                      kCameraPreview +
                      "set tl_start_audio_render=1?tl_start_video_capture=1\n"
                      "wait preview_render2 channel=0 320x240 20000\n"
                      "sleep 300\n"
                      "get 64 tl_mic_level\n"
                      "get 64 mic_idx\n"
                      "set tl_sender_video_mute=1\n"
                      "set tl_start_audio_render=0?tl_start_video_capture=0?tl_start_audio_capture=0\n",
                  {"TALVORO_DEVICES_MICROPHONES=Mic one|Mic two", "TALVORO_DEVICES_TONE=1000 16000",
                   "TALVORO_DEVICES_SPEAKER_WAV=" + wav.string()},
                  "--frames '" + frames.string() + "'");
    ASSERT_EQ(run.status, 0) << run.All();
    EXPECT_TRUE(run.Has("log 2 Starting audio Capture device(1) : Mic two")) << run.All();
    EXPECT_TRUE(run.Has("log 2 Starting audio speaker device(0) : Scripted speaker"));
    const std::vector<std::string> answers = run.Answers();
    ASSERT_EQ(answers.size(), 5u);
    EXPECT_EQ(answers[0], "0 text=2");
    // The tone of 8000 at its peak: about -15 dBFS, a level of about 62 (of 100 at full scale).
    ASSERT_EQ(answers[3].rfind("0 text=", 0), 0u);
    const int level = std::stoi(answers[3].substr(7));
    EXPECT_GE(level, 58);
    EXPECT_LE(level, 66);
    EXPECT_EQ(answers[4], "0 text=1");

    // The camera's pictures carry their frame numbers, in order; the preview shows them mirrored
    // (the mirror flag is on until tl_preview_mirror=0).
    std::vector<uint32_t> numbers;
    for (int n = 0; fs::exists(frames / ("frame-" + std::to_string(n) + ".raw")); ++n) {
        std::ifstream in(frames / ("frame-" + std::to_string(n) + ".raw"), std::ios::binary);
        std::vector<uint8_t> picture((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(picture.size(), 320u * 240u * 3u / 2u);
        uint32_t frame = 0;
        for (int bit = 0; bit < 32; ++bit)
            frame = frame << 1 | (picture[4 * 320 + 316 - bit * 8] > 128 ? 1u : 0u);
        numbers.push_back(frame);
    }
    ASSERT_GE(numbers.size(), 2u);
    for (size_t i = 0; i < numbers.size(); ++i)
        EXPECT_EQ(numbers[i], i);

    // The speaker's file: private whatever the umask, a WAV that ffprobe reads.
    struct stat info
    {
    };
    ASSERT_EQ(::stat(wav.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_GT(info.st_size, 44);
    const std::string probe =
        "ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 '" + wav.string() +
        "' 2>&1";
    FILE* pipe = popen(probe.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char text[256] = {};
    const size_t read = fread(text, 1, sizeof text - 1, pipe);
    pclose(pipe);
    EXPECT_EQ(std::string(text, read), "pcm_s16le,48000,1\n");
}

// The scripted camera's preview pictures in a frames folder: whether the frame number's blocks
// stand at the left (as captured) or at the right (mirrored), and the number they carry.
struct CameraPreview
{
    bool mirrored = false;
    bool readable = false;
    uint32_t frame = 0;
};

CameraPreview ReadCameraPreview(const std::vector<uint8_t>& picture)
{
    CameraPreview preview;
    if (picture.size() != 320u * 240u * 3u / 2u)
        return preview;
    const uint8_t* row = picture.data() + 4 * 320;
    // The blocks are 16 or 235 over 256 pixels; the ramp beside them never is.
    const auto blocks = [&](int from) {
        return std::all_of(row + from, row + from + 256, [](uint8_t v) { return v == 16 || v == 235; });
    };
    const bool left = blocks(0);
    const bool right = blocks(64);
    if (left == right)
        return preview;
    preview.readable = true;
    preview.mirrored = right;
    for (int bit = 0; bit < 32; ++bit)
        preview.frame = preview.frame << 1 | (row[right ? 315 - bit * 8 : bit * 8 + 4] > 128 ? 1u : 0u);
    return preview;
}

// Selection, mirroring and mute of the scripted camera through the command words: a start as
// captured, then (after a stop) a muted, mirrored start on the other camera; every frame of each
// start reaches the preview, in order, also while muted.
TEST(TlmediaCommands, TheCameraIsChosenMirroredAndMutedByCommand)
{
    TempFolder folder;
    const fs::path frames = folder.Path() / "frames";
    fs::create_directory(frames);
    const ScriptRun run =
        RunScript(folder, "camera",
                  "get 64 tl_camera_counter\n"
                  "get 64 tl_camera_name=1\n" +
                      kCameraPreview +
                      "set tl_preview_mirror=0\n"
                      "set tl_start_video_capture=1\n"
                      "wait /frame-3.raw 20000\n"
                      "get 64 camera_idx\n"
                      "set tl_start_video_capture=0\n"
                      "set tl_preview_mirror=1?tl_sender_video_mute=1\n"
                      "set camera_idx=1\n"
                      "get 64 camera_idx\n"
                      "wait /frame-20.raw 20000\n"
                      "get 8192 tl_status\n"
                      "set tl_start_video_capture=0\n",
                  {"TALVORO_DEVICES_CAMERAS=Front|Back camera"}, "--frames '" + frames.string() + "'");
    ASSERT_EQ(run.status, 0) << run.All();
    const std::vector<std::string> answers = run.Answers();
    ASSERT_EQ(answers.size(), 5u) << run.All();
    EXPECT_EQ(answers[0], "0 text=2");
    EXPECT_EQ(answers[1], "0 text=Back camera");
    EXPECT_EQ(answers[2], "0 text=0");
    EXPECT_EQ(answers[3], "0 text=1");
    EXPECT_TRUE(run.Has("log 2 Starting video device(0) : Front")) << run.All();
    EXPECT_TRUE(run.Has("log 2 Starting video device(1) : Back camera"));
    // Muted for more than the status's 500 ms: the endpoint has had no picture since the stop.
    EXPECT_NE(answers[4].find("__Devices__\\nVideo : NO"), std::string::npos) << answers[4];

    // Two runs of consecutive frame numbers from 0: the first as captured, the second mirrored.
    std::vector<std::vector<CameraPreview>> starts;
    for (int n = 0; fs::exists(frames / ("frame-" + std::to_string(n) + ".raw")); ++n) {
        std::ifstream in(frames / ("frame-" + std::to_string(n) + ".raw"), std::ios::binary);
        const CameraPreview preview = ReadCameraPreview(
            std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
        ASSERT_TRUE(preview.readable) << n;
        if (preview.frame == 0)
            starts.emplace_back();
        ASSERT_FALSE(starts.empty());
        EXPECT_EQ(preview.frame, starts.back().size()) << n;
        starts.back().push_back(preview);
    }
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_GE(starts[0].size(), 4u);
    EXPECT_GE(starts[0].size() + starts[1].size(), 21u);
    for (const CameraPreview& preview : starts[0])
        EXPECT_FALSE(preview.mirrored);
    for (const CameraPreview& preview : starts[1])
        EXPECT_TRUE(preview.mirrored);
}

TEST(TlmediaCommands, LogLevelDecidesWhichTextsAreDelivered)
{
    TempFolder folder;
    const ScriptRun run = RunScript(folder, "loglevel",
                                    "set tl_log_level=x 1\n"
                                    "set tl_start_receivers=0\n"
                                    "set tl_log_level=x 9\n"
                                    "set tl_log_level=3\n"
                                    "set tl_log_level=x 2\n"
                                    "set tl_start_receivers=0\n"
                                    "wait stopReceivers done 20000\n");
    ASSERT_EQ(run.status, 0) << run.All();
    EXPECT_EQ(run.Count("log 2 stopReceivers done"), 1u) << run.All();
    EXPECT_EQ(run.Count("set -2147024809"), 1u);
}

TEST(TlmediaCommands, QuitStopsTheDevicesAndNoTextFollows)
{
    TempFolder folder;
    const ScriptRun run = RunScript(folder, "quit",
                                    "get 64 tl_camera_counter\n"
                                    "get 64 tl_mic_counter\n" +
                                        kCameraPreview +
                                        "set tl_start_video_capture=1?tl_start_audio_capture=1\n"
                                        "wait preview_render2 20000\n"
                                        "set tl_quit=1\n"
                                        "set no_such_key=1\n"
                                        "set video_bitrate=444\n"
                                        "get 64 video_bitrate\n"
                                        "sleep 600\n"
                                        "get 8192 tl_status\n");
    ASSERT_EQ(run.status, 0) << run.All();
    const auto stopped = std::find(run.lines.begin(), run.lines.end(), "CZEV_MessageThread Stopped");
    ASSERT_NE(stopped, run.lines.end()) << run.All();
    for (auto line = stopped; line != run.lines.end(); ++line) {
        EXPECT_NE(line->rfind("log ", 0), 0u) << *line;
        EXPECT_NE(line->rfind("error ", 0), 0u) << *line;
        EXPECT_NE(line->rfind("preview_render", 0), 0u) << *line;
    }
    const std::vector<std::string> answers = run.Answers();
    EXPECT_EQ(answers[2], "0 text=444");
    EXPECT_NE(answers[3].find("Video : NO"), std::string::npos) << answers[3];
    EXPECT_NE(answers[3].find("Audio : NO"), std::string::npos);
}

TEST(TlmediaMeeting, TwoInstancesOnDistinctLoopbackAddressesShareThePorts)
{
    TempFolder folder;
    uint16_t base = 0;
    for (int attempt = 0; attempt < 50 && base == 0; ++attempt) {
        base = zev::test::FreeEvenPortBase("127.0.0.1");
        for (uint16_t p = base; base != 0 && p < base + 8; ++p)
            if (!zev::test::UdpPortFree("127.0.0.2", p))
                base = 0;
    }
    ASSERT_NE(base, 0);
    const std::string rest = "set tl_start_receivers=1\n"
                             "set tl_enable_sender=1 1\n"
                             "get 8192 tl_status\n"
                             "sleep 1500\n"
                             "get 8192 tl_status\n"
                             "get 64 tl_receiver_audio_pck_lost=1\n"
                             "set tl_quit=1\n";
    auto first = std::async(std::launch::async, [&] {
        return RunScript(folder, "first", Receivers("127.0.0.1", base, "127.0.0.2") + rest);
    });
    auto second = std::async(std::launch::async, [&] {
        return RunScript(folder, "second", Receivers("127.0.0.2", base, "127.0.0.1") + rest);
    });
    for (const ScriptRun& run : {first.get(), second.get()}) {
        ASSERT_EQ(run.status, 0) << run.All();
        const std::vector<std::string> answers = run.Answers();
        ASSERT_EQ(answers.size(), 3u) << run.All();
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_NE(answers[i].find("Audio sender : OK"), std::string::npos) << answers[i];
            EXPECT_NE(answers[i].find("Audio receivers : 1 OK"), std::string::npos) << answers[i];
            EXPECT_NE(answers[i].find("Destination address : 127.0.0."), std::string::npos);
        }
        EXPECT_EQ(answers[2], "0 text=0/0");
    }
}

TEST(TlmediaSharing, SessionToolOperationsReportThroughTheirCallbacksAndScreenCommandsGiveTheirResults)
{
    // The shared screen is a private X server's with one window.
    XvfbServer server("1280x1024x24");
    ASSERT_TRUE(server.Ready()) << server.Error();
    server.Export();
    XTestClient client(server.Display());
    ASSERT_TRUE(client.Ready());
    client.MakeWindow(ZEV_Rect{10, 10, 210, 110}, "Terminal");
    TempFolder folder;
    // A finished recording of one second with nothing in it but its one record.
    const std::string a = (folder.Path() / "a.ivc").string();
    sessionfile::WriteFile(a, sessionfile::Build(1000, {{1, 1000, 0, {1, 2, 3}}}).bytes);
    const ScriptRun run =
        RunScript(folder, "sharing",
                  "set tl_st_source_file=" + a + "?tl_st_destination_file=/out/a.mp4?tl_st_start=save\n"
                  "wait session_tool_end " + a + " /out/a.mp4 20000\n"
                  "set tl_st_source_file=" + a + "?tl_st_start=unknown\n"
                  "wait session_tool_error " + a + " Unknown command 20000\n"
                  "set ss_rc_local_addr=127.0.0.1?s_dest_address=127.0.0.1\n"
                  "set tl_start_remote_control=1\n"
                  "set tl_ss_win_name=Nothing?tl_start_screen_sender=1\n"
                  "get 64 tl_ss_win_counter\n"
                  "get 64 tl_ss_win_name=0\n"
                  "set tl_start_screen_sender=1\n"
                  "set tl_start_remote_control=1\n"
                  "wait log 2 Starting RemoteControl Receiver 20000\n"
                  "set tl_start_remote_control=0?tl_start_screen_sender=0\n");
    ASSERT_EQ(run.status, 0) << run.All();
    EXPECT_TRUE(run.Has("session_tool_start " + a)) << run.All();
    EXPECT_TRUE(run.Has("session_tool_progress " + a + " 100")) << run.All();
    EXPECT_TRUE(run.Has("set -2147024809")) << run.All(); // remote control with no share
    EXPECT_TRUE(run.Has("set -2147467259")) << run.All(); // a window that is not there
    const auto answers = run.Answers();
    ASSERT_GE(answers.size(), 2u) << run.All();
    EXPECT_EQ(answers[0], "0 text=1");
    EXPECT_EQ(answers[1], "0 text=Terminal");
}

namespace {

// A 24-byte remote-control record as a viewer writes it (little-endian).
std::array<uint8_t, 24> RemoteRecord(uint32_t x, uint32_t y, uint32_t mouseFlags, uint8_t kind, uint16_t keyMessage,
                                     uint32_t keyCode, uint32_t keyData)
{
    std::array<uint8_t, 24> record{};
    auto put = [&record](size_t at, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            record[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    };
    put(0, x, 4);
    put(4, y, 4);
    put(8, mouseFlags, 4);
    record[12] = kind;
    put(14, keyMessage, 2);
    put(16, keyCode, 4);
    put(20, keyData, 4);
    return record;
}

std::string Hex(const std::array<uint8_t, 24>& bytes)
{
    std::string hex;
    char pair[3];
    for (const uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        hex += pair;
    }
    return hex;
}

bool WaitForFile(const fs::path& path, std::chrono::seconds bound)
{
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace

// The sharing side lists what it can share, shares a monitor and then the test's window, and
// takes remote control: records sent to its ss_rc_base_port land in that window as a click and
// keys, and reach the host's callback. The script ends with the receiver running: the library's
// objects go at the process's end (ASan checks the run).
TEST(TlmediaSharing, RemoteRecordsLandInTheSharedWindowAndAtTheHost)
{
    XvfbServer server("1280x1024x24");
    ASSERT_TRUE(server.Ready()) << server.Error();
    server.Export();
    XTestClient client(server.Display());
    ASSERT_TRUE(client.Ready());
    client.AddMonitor("Side", ZEV_Rect{640, 0, 1280, 1024}, false);
    const ZEV_Rect shared{300, 200, 700, 500};
    XInputWindow window(server.Display(), shared, "Remote target");
    ASSERT_TRUE(window.Ready());

    TempFolder folder;
    const fs::path ready = folder.Path() / "ready";
    const fs::path done = folder.Path() / "done";
    const uint16_t port = zev::test::FreeEvenPortBase("127.0.0.1");
    const uint16_t screenPort = zev::test::FreeEvenPortBase("127.0.0.1");
    ASSERT_NE(port, 0);
    ASSERT_NE(screenPort, 0);
    const std::array<uint8_t, 24> records[] = {
        RemoteRecord(50, 40, 0x0003, 2, 0, 0, 0), // a left click in the window
        RemoteRecord(0, 0, 0, 1, 256, 'A', 0),    // the key of a
        RemoteRecord(0, 0, 0, 1, 258, 13, 0),     // return, as a character
    };
    const std::string script =
        "get 64 tl_ss_win_counter\n"
        "get 64 tl_ss_win_name=0\n"
        "get 64 tl_ss_monitor_counter\n"
        "get 64 tl_ss_monitor_name=0\n"
        "get 64 tl_ss_monitor_name=1\n"
        "set s_dest_address=127.0.0.1?ss_dest_port=" + std::to_string(screenPort) +
        "?ss_rc_local_addr=127.0.0.1?ss_rc_dest_addr=127.0.0.1?ss_rc_base_port=" + std::to_string(port) + "\n"
        "set tl_ss_monitor_name=Display 9?tl_start_screen_sender=2\n"
        "set tl_ss_monitor_name=Display 2?tl_start_screen_sender=2\n"
        "get 64 tl_ss_win_counter\n"
        "set tl_ss_win_name=Remote target?tl_start_screen_sender=1\n"
        "set tl_start_remote_control=1\n"
        "wait log 2 Starting RemoteControl Receiver 20000\n"
        // The window's first image: the area that input is placed on is the window's.
        "wait Screen sample from monitor :400x300 20000\n"
        "touch " + ready.string() + "\n"
        "wait remote_control " + Hex(records[2]) + " 60000\n"
        "waitfile " + done.string() + " 60000\n";
    auto sharing = std::async(std::launch::async, [&] { return RunScript(folder, "remote", script); });

    const bool started = WaitForFile(ready, std::chrono::seconds(60));
    if (started) {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (const auto& record : records)
            sendto(fd, record.data(), record.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        close(fd);
    }
    const bool landed = started && window.WaitFor([](const std::vector<XInputSeen>& seen) {
        return std::count_if(seen.begin(), seen.end(), [](const XInputSeen& s) {
                   return s.type == XInputSeen::Type::PressedKey;
               }) >= 2;
    });
    std::ofstream(done) << "done";
    const ScriptRun run = sharing.get();
    ASSERT_TRUE(started) << run.All();
    ASSERT_EQ(run.status, 0) << run.All();
    EXPECT_EQ(run.Answers(), (std::vector<std::string>{"0 text=1", "0 text=Remote target", "0 text=2",
                                                       "0 text=Display 1", "0 text=Display 2", "0 text=1"}))
        << run.All();
    // An unknown monitor fails the start; a known one and the window share start.
    EXPECT_EQ(run.Count("set -2147467259"), 1u) << run.All();
    EXPECT_FALSE(run.HasPrefix("==")) << run.All(); // no sanitizer report at the end
    ASSERT_TRUE(landed);
    const std::vector<XInputSeen> seen = window.Seen();
    std::vector<XInputSeen> buttons;
    std::vector<XInputSeen> keys;
    for (const XInputSeen& s : seen) {
        if (s.type == XInputSeen::Type::PressedButton || s.type == XInputSeen::Type::ReleasedButton)
            buttons.push_back(s);
        if (s.type == XInputSeen::Type::PressedKey)
            keys.push_back(s);
    }
    ASSERT_EQ(buttons.size(), 2u) << run.All();
    EXPECT_EQ(buttons[0].type, XInputSeen::Type::PressedButton);
    EXPECT_EQ(buttons[0].button, 1u);
    EXPECT_EQ(buttons[0].rootX, shared.left + 50);
    EXPECT_EQ(buttons[0].rootY, shared.top + 40);
    EXPECT_EQ(buttons[1].type, XInputSeen::Type::ReleasedButton);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].text, "a");
    EXPECT_EQ(keys[1].text, "\r");
    // The host's callback had every record, in order.
    std::vector<std::string> host;
    for (const std::string& line : run.lines)
        if (line.rfind("remote_control ", 0) == 0)
            host.push_back(line.substr(15));
    EXPECT_EQ(host, (std::vector<std::string>{Hex(records[0]), Hex(records[1]), Hex(records[2])})) << run.All();
}

namespace {

// The 16-bit mono samples of a WAV file the scripted speaker wrote (header of 44 bytes).
std::vector<int16_t> WavSamples(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples;
    for (size_t i = 44; i + 1 < bytes.size(); i += 2)
        samples.push_back(static_cast<int16_t>(
            static_cast<uint8_t>(bytes[i]) | static_cast<uint16_t>(static_cast<uint8_t>(bytes[i + 1])) << 8));
    return samples;
}


// The 20 ms blocks of a 48 kHz WAV from the first to the last that carries the tone at `hz`,
// and how many of them are not silent.
struct ToneSpan
{
    long blocks = 0;
    long sounding = 0;
};

ToneSpan ToneSpanOf(const std::vector<int16_t>& samples, double hz)
{
    constexpr size_t kBlock = 960;
    std::vector<bool> tone;
    std::vector<bool> silent;
    for (size_t at = 0; at + kBlock <= samples.size(); at += kBlock) {
        const std::vector<int16_t> block(samples.begin() + static_cast<long>(at),
                                         samples.begin() + static_cast<long>(at + kBlock));
        double energy = 0.0;
        for (const int16_t sample : block)
            energy += static_cast<double>(sample) * sample;
        const double rms = std::sqrt(energy / kBlock);
        tone.push_back(rms > 1000.0 && ToneShare(block, hz, 48000) > 0.5);
        silent.push_back(rms < 200.0);
    }
    ToneSpan span;
    const auto first = std::find(tone.begin(), tone.end(), true);
    if (first == tone.end())
        return span;
    const auto from = first - tone.begin();
    const auto to = std::find(tone.rbegin(), tone.rend(), true).base() - tone.begin();
    span.blocks = to - from;
    span.sounding = std::count(silent.begin() + from, silent.begin() + to, false);
    return span;
}

} // namespace

TEST(TlmediaMeeting, EachMicrophonesToneIsHeardOnTheOtherSide)
{
    TempFolder folder;
    const uint16_t base = PortBaseFreeOnBothAddresses(16);
    ASSERT_NE(base, 0);
    // Both receive the two conference channels on the same ports of their own addresses; each
    // sends on its own channel, which comes back to nobody and is left out of its own mix.
    auto script = [base](const char* address, const char* destination, int ownChannel) {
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
               "sleep 4000\n"
               "get 8192 tl_status\n"
               "set tl_start_audio_render=0?tl_start_audio_capture=0\n"
               "set tl_quit=1\n";
    };
    const fs::path wavA = folder.Path() / "a.wav";
    const fs::path wavB = folder.Path() / "b.wav";
    const auto started = std::chrono::steady_clock::now();
    auto a = std::async(std::launch::async, [&] {
        return RunScript(folder, "a", script("127.0.0.1", "127.0.0.2", 1),
                         {"TALVORO_DEVICES_TONE=1000 44100", "TALVORO_DEVICES_SPEAKER_WAV=" + wavA.string()});
    });
    auto b = std::async(std::launch::async, [&] {
        return RunScript(folder, "b", script("127.0.0.2", "127.0.0.1", 2),
                         {"TALVORO_DEVICES_TONE=600 44100", "TALVORO_DEVICES_SPEAKER_WAV=" + wavB.string()});
    });
    const ScriptRun runA = a.get();
    const ScriptRun runB = b.get();
    // tl_quit ends both in bounded time.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    for (const ScriptRun* run : {&runA, &runB}) {
        ASSERT_EQ(run->status, 0) << run->All();
        const std::vector<std::string> answers = run->Answers();
        ASSERT_EQ(answers.size(), 3u) << run->All();
        EXPECT_NE(answers[2].find("Audio : OK"), std::string::npos) << answers[2];
        EXPECT_NE(answers[2].find("Audio sender : OK"), std::string::npos) << answers[2];
        EXPECT_NE(answers[2].find("Audio receivers : 2 OK"), std::string::npos) << answers[2];
    }
    // The last second of each speaker's file holds the other side's tone, not its own.
    for (const auto& [wav, heard, own] : {std::tuple{wavA, 600.0, 1000.0}, std::tuple{wavB, 1000.0, 600.0}}) {
        SCOPED_TRACE(wav.string());
        const std::vector<int16_t> samples = WavSamples(wav);
        ASSERT_GT(samples.size(), 48000u * 2);
        const std::vector<int16_t> tail(samples.end() - 48000, samples.end());
        const double share = ToneShare(tail, heard, 48000);
        EXPECT_GT(share, 0.3);
        EXPECT_LT(ToneShare(tail, own, 48000), share / 20);
    }
}

TEST(TlmediaMeeting, OpusFecToneLastsAsLongAsSentThroughADroppingRelay)
{
    TempFolder folder;
    const uint16_t base = PortBaseFreeOnBothAddresses(8);
    ASSERT_NE(base, 0);
    // Every tenth datagram of the sender's stream is lost on its way to the receiving side.
    UdpRelay::Faults faults;
    faults.dropEvery = 10;
    UdpRelay relay(static_cast<uint16_t>(base + 2), faults);
    relay.Start();
    const fs::path wav = folder.Path() / "heard.wav";
    auto receiving = std::async(std::launch::async, [&] {
        return RunScript(folder, "receiving",
                         "get 64 tl_speaker_counter\n"
                         "set "
                         "r_local_address=127.0.0.1?r_source_address=127.0.0.1?conference_channels=1?audio_"
                         "codec_idx=6?r_local_port=1 " +
                             std::to_string(base) +
                             "\n"
                             "set tl_start_receivers=1\n"
                             "wait startReceivers done 20000\n"
                             "set tl_start_audio_render=1\n"
                             "sleep 6000\n"
                             "set tl_start_audio_render=0\n"
                             "set tl_quit=1\n",
                         {"TALVORO_DEVICES_SPEAKER_WAV=" + wav.string()});
    });
    // The sending side's own channel 1 leads to the relay; it receives on another address.
    const ScriptRun sending = RunScript(folder, "sending",
                                        "get 64 tl_mic_counter\n"
                                        "set "
                                        "r_local_address=127.0.0.2?r_source_address=127.0.0.2?s_dest_address="
                                        "127.0.0.1?conference_channels=1?audio_codec_idx=6"
                                        "?s_audio_spx_denoise=0?r_local_port=1 " +
                                            std::to_string(relay.Port() - 2) +
                                            "\n"
                                            "sleep 1000\n"
                                            "set tl_enable_sender=1 1\n"
                                            "set tl_start_audio_capture=1\n"
                                            "sleep 3000\n"
                                            "set tl_start_audio_capture=0\n"
                                            "set tl_quit=1\n",
                                        {"TALVORO_DEVICES_TONE=1000 44100"});
    const ScriptRun heard = receiving.get();
    relay.Stop();
    ASSERT_EQ(sending.status, 0) << sending.All();
    ASSERT_EQ(heard.status, 0) << heard.All();
    EXPECT_GT(relay.Dropped(), 10u);

    // 20 ms blocks of the rendered file: those of the tone mark its span, in which the sounding
    // ones add up to the three seconds sent.
    const ToneSpan span = ToneSpanOf(WavSamples(wav), 1000);
    ASSERT_GT(span.blocks, 0) << heard.All();
    // The speaker has no playout delay: a frame recovered from the next datagram comes too late
    // for its own 20 ms and is played after it, so the tone loses no time. About 150 blocks were
    // sent, of which 15 were dropped; losing them would leave 135.
    EXPECT_GE(span.sounding, 143) << "sounding blocks among " << span.blocks;
}

namespace {

// Luma PSNR (dB) of two pictures of equal size.
double LumaPsnr(const uint8_t* a, const uint8_t* b, size_t pixels)
{
    double sum = 0.0;
    for (size_t i = 0; i < pixels; ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    return sum == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(pixels) / sum);
}

std::vector<uint8_t> FileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

constexpr uint32_t kI420 = 'I' | '4' << 8 | '2' << 16 | '0' << 24;
constexpr uint32_t kCameraWidth = 320;
constexpr uint32_t kCameraHeight = 240;

// The scripted camera's picture of frame `frame`: a diagonal ramp that moves 4 steps a frame,
// and the frame number in the first 8 rows as 32 blocks of 8 pixels (MSB first).
uint8_t CameraLuma(uint32_t x, uint32_t y, uint32_t frame)
{
    if (y < 8 && x < 256)
        return (frame >> (31 - x / 8)) & 1u ? 235 : 16;
    return static_cast<uint8_t>(16 + ((x + y + frame * 4) % 200));
}

uint32_t CameraFrameNumber(const std::vector<uint8_t>& luma)
{
    uint32_t frame = 0;
    for (uint32_t bit = 0; bit < 32; ++bit)
        frame = frame << 1 | (luma[4 * kCameraWidth + bit * 8 + 4] > 128 ? 1u : 0u);
    return frame;
}

// Luma PSNR of a received I420 picture against the camera's picture of its frame number.
double CameraPsnr(const std::vector<uint8_t>& picture, uint32_t frame)
{
    double error = 0.0;
    for (uint32_t y = 0; y < kCameraHeight; ++y)
        for (uint32_t x = 0; x < kCameraWidth; ++x) {
            const double d = picture[y * kCameraWidth + x] - static_cast<double>(CameraLuma(x, y, frame));
            error += d * d;
        }
    const double mse = error / (kCameraWidth * kCameraHeight);
    return mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

struct ReceivedPicture
{
    fs::file_time_type written;
    std::vector<uint8_t> bytes;
};

std::vector<ReceivedPicture> ReceivedPictures(const fs::path& folder)
{
    std::vector<ReceivedPicture> pictures;
    for (int n = 0; fs::exists(folder / ("frame-" + std::to_string(n) + ".raw")); ++n) {
        const fs::path path = folder / ("frame-" + std::to_string(n) + ".raw");
        std::ifstream in(path, std::ios::binary);
        ReceivedPicture picture;
        picture.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        picture.written = fs::last_write_time(path);
        pictures.push_back(std::move(picture));
    }
    return pictures;
}

// How many pictures in the folder were written after `since` (one still being written counts).
size_t PicturesWrittenAfter(const fs::path& folder, fs::file_time_type since)
{
    size_t count = 0;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        std::error_code unreadable;
        const fs::file_time_type written = entry.last_write_time(unreadable);
        count += !unreadable && written > since;
    }
    return count;
}

// Polls `done` (a folder read) every 20 ms until it holds or `bound` has passed; whether it held.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound)
{
    return mediatest::Eventually(done, bound, std::chrono::milliseconds(20));
}

// When the file was last written; the earliest time there is when it does not exist.
fs::file_time_type WrittenAt(const fs::path& path)
{
    std::error_code error;
    const fs::file_time_type written = fs::last_write_time(path, error);
    return error ? fs::file_time_type::min() : written;
}

} // namespace

// A sends a media file in place of its camera and microphone; B renders the file's pictures and
// plays its sound; at the file's end A's host is told and A's camera and microphone come back.
TEST(TlmediaMovie, AMediaFileSentByOneSideIsSeenAndHeardOnTheOther)
{
    TempFolder folder;
    constexpr int kWidth = 320;
    constexpr int kHeight = 240;
    constexpr size_t kPixels = kWidth * kHeight;
    const fs::path movie = folder.Path() / "movie.mp4";
    const fs::path reference = folder.Path() / "movie.yuv";
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=2 "
                           "-f lavfi -i sine=frequency=1000:sample_rate=44100:duration=2 -c:v libx264 "
                           "-preset ultrafast -pix_fmt yuv420p -c:a aac -shortest '" +
                           movie.string() + "' && ffmpeg -nostdin -v error -y -i '" + movie.string() +
                           "' -f rawvideo -pix_fmt yuv420p '" + reference.string() + "'")
                              .c_str()),
              0);
    const std::vector<uint8_t> decoded = FileBytes(reference);
    const size_t pictureBytes = kPixels * 3 / 2;
    ASSERT_EQ(decoded.size(), 50 * pictureBytes);

    const uint16_t base = PortBaseFreeOnBothAddresses(8);
    ASSERT_NE(base, 0);
    // VP8 pictures and OpusFEC sound on one channel, in I420 at the file's size.
    const std::string settings =
        "?conference_channels=1?video_codec_idx=6?audio_codec_idx=6?r_image_width=320"
        "?r_image_height=240?r_image_fps=25?r_image_fourcc=808596553?r_local_port=1 " +
        std::to_string(base);
    const fs::path frames = folder.Path() / "frames";
    fs::create_directory(frames);
    const fs::path wav = folder.Path() / "b.wav";
    // The test tells A when to start the file (once B renders A's camera) and both when to end
    // (once B rendered plenty after the file's end, which A marks).
    const fs::path startMovie = folder.Path() / "start-movie";
    const fs::path movieEnded = folder.Path() / "movie-ended";
    const fs::path done = folder.Path() / "done";
    auto receiving = std::async(std::launch::async, [&] {
        return RunScript(folder, "b",
                         "get 64 tl_speaker_counter\n"
                         "set r_local_address=127.0.0.2?r_source_address=127.0.0.1?s_dest_address=127.0.0.1" +
                             settings +
                             "\n"
                             "set tl_start_receivers=1\n"
                             "wait startReceivers done 20000\n"
                             "set tl_receiver_clear_window=1 0\n"
                             "set tl_start_audio_render=1\n"
                             "waitfile " +
                             done.string() +
                             " 150000\n"
                             "set tl_start_audio_render=0\n"
                             "set tl_quit=1\n",
                         {"TALVORO_DEVICES_SPEAKER_WAV=" + wav.string()},
                         "--frames '" + frames.string() + "'");
    });
    auto sent = std::async(std::launch::async, [&] {
        return RunScript(folder, "a",
                         "get 64 tl_mic_counter\n"
                         "get 64 tl_camera_counter\n"
                         "set r_local_address=127.0.0.1?r_source_address=127.0.0.2?s_dest_address=127.0.0.2" +
                             settings +
                             "\n"
                             "set tl_enable_sender=1 1\n"
                             "set tl_start_audio_capture=1?tl_start_video_capture=1\n"
                             "waitfile " +
                             startMovie.string() +
                             " 150000\n"
                             "set ms_file_path=" +
                             movie.string() +
                             "?tl_start_movie_sender=1\n"
                             "wait movie_sender_end 30000\n"
                             "touch " +
                             movieEnded.string() +
                             "\n"
                             "waitfile " +
                             done.string() +
                             " 150000\n"
                             "get 64 ms_enable_sender\n"
                             "set tl_start_audio_capture=0?tl_start_video_capture=0\n"
                             "set tl_quit=1\n",
                         {"TALVORO_DEVICES_TONE=440 44100"});
    });
    {
        // Whatever happens here, both sides are let go, so that they end.
        struct TouchOnExit
        {
            std::vector<fs::path> paths;
            ~TouchOnExit()
            {
                for (const fs::path& path : paths)
                    std::ofstream(path).close();
            }
        } letGo{{startMovie, done}};
        constexpr auto kBound = std::chrono::seconds(60);
        // B renders A's camera first.
        EXPECT_TRUE(
            WaitUntil([&] { return PicturesWrittenAfter(frames, fs::file_time_type::min()) >= 5; }, kBound));
        std::ofstream(startMovie).close();
        // After the file's end B renders the camera's pictures again and hears the microphone
        // (50 pictures at 25 a second: two seconds at least).
        EXPECT_TRUE(WaitUntil(
            [&] {
                return fs::exists(movieEnded) && PicturesWrittenAfter(frames, WrittenAt(movieEnded)) >= 50;
            },
            kBound));
    }
    const ScriptRun sending = sent.get();
    const ScriptRun received = receiving.get();
    ASSERT_EQ(sending.status, 0) << sending.All();
    ASSERT_EQ(received.status, 0) << received.All();
    // A's host heard the end once, and the sender went back to its devices.
    EXPECT_EQ(sending.Count("movie_sender_end"), 1u) << sending.All();
    EXPECT_TRUE(sending.Has("wait ok movie_sender_end"));
    const std::vector<std::string> answers = sending.Answers();
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[2], "0 text=0");

    // Each rendered picture: the file's picture it matches best (near the previous match), or
    // none when it is far from all of them (the camera's pictures).
    struct Rendered
    {
        int match = -1;
        double psnr = 0.0;
        const std::vector<uint8_t> bytes;
    };
    std::vector<Rendered> rendered;
    int last = 0;
    for (int n = 0; fs::exists(frames / ("frame-" + std::to_string(n) + ".raw")); ++n) {
        std::vector<uint8_t> bytes = FileBytes(frames / ("frame-" + std::to_string(n) + ".raw"));
        ASSERT_EQ(bytes.size(), pictureBytes);
        Rendered r{-1, 0.0, std::move(bytes)};
        for (int i = std::max(0, last - 2); i < 50 && i < last + 25; ++i) {
            const double p =
                LumaPsnr(r.bytes.data(), decoded.data() + static_cast<size_t>(i) * pictureBytes, kPixels);
            if (p > r.psnr) {
                r.psnr = p;
                r.match = i;
            }
        }
        if (r.psnr >= 30.0)
            last = r.match;
        rendered.push_back(std::move(r));
    }
    // Camera pictures before and after the file and the file's own: a busy machine renders
    // fewer of the 25 a second, but some of each.
    ASSERT_GT(rendered.size(), 20u);
    // Camera pictures before and after: far from the file, their frame numbers counting up.
    auto cameraNumber = [&](const Rendered& r) {
        uint32_t number = 0;
        for (int bit = 0; bit < 32; ++bit)
            number = number << 1 | (r.bytes[4 * kWidth + bit * 8 + 4] > 128 ? 1u : 0u);
        return number;
    };
    ASSERT_LT(rendered.front().psnr, 15.0);
    const std::vector<Rendered> tail(rendered.end() - 10, rendered.end());
    for (size_t i = 0; i < tail.size(); ++i) {
        EXPECT_LT(tail[i].psnr, 15.0) << i;
        if (i > 0) {
            EXPECT_GT(cameraNumber(tail[i]), cameraNumber(tail[i - 1])) << i;
        }
    }
    EXPECT_GT(cameraNumber(tail.front()), cameraNumber(rendered.front()) + 20);

    // The file's pictures arrive in order and above the floor, up to its last ones. The video
    // sender takes the newest picture at each of its own frames, so a busy machine skips some:
    // the share of the file's 50 seen is held to the share of the camera's pictures that came
    // through after it in the same run, with a margin for the load changing meanwhile.
    std::vector<int> matches;
    for (const Rendered& r : rendered)
        if (r.psnr >= 30.0)
            matches.push_back(r.match);
    EXPECT_TRUE(std::is_sorted(matches.begin(), matches.end()));
    std::vector<int> distinct = matches;
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    const double cameraShare =
        std::min(1.0, 9.0 / static_cast<double>(cameraNumber(tail.back()) - cameraNumber(tail.front())));
    EXPECT_GE(static_cast<double>(distinct.size()), std::max(3.0, 50.0 * cameraShare / 3.0))
        << "camera share " << cameraShare;
    ASSERT_FALSE(matches.empty());
    EXPECT_GE(matches.back(), 40);

    // The sound: half a second of the file's 1000 Hz, and after it the microphone's 440 Hz again.
    const std::vector<int16_t> samples = WavSamples(wav);
    ASSERT_GT(samples.size(), 48000u * 3);
    auto share = [&](size_t at, double hz) {
        const std::vector<int16_t> window(samples.begin() + static_cast<long>(at),
                                          samples.begin() + static_cast<long>(at + 24000));
        return ToneShare(window, hz, 48000);
    };
    double fileTone = 0.0;
    size_t fileAt = 0;
    for (size_t at = 0; at + 24000 <= samples.size(); at += 4800) {
        if (share(at, 1000.0) > fileTone) {
            fileTone = share(at, 1000.0);
            fileAt = at;
        }
    }
    EXPECT_GT(fileTone, 0.3);
    EXPECT_LT(share(fileAt, 440.0), 0.05); // the microphone was not sent meanwhile
    double microphoneAfter = 0.0;
    for (size_t at = fileAt + 24000; at + 24000 <= samples.size(); at += 4800) {
        if (share(at, 1000.0) < 0.05)
            microphoneAfter = std::max(microphoneAfter, share(at, 440.0));
    }
    EXPECT_GT(microphoneAfter, 0.3);
}

// Two tlmedia processes on loopback exchange OpusFEC audio and VP8 video with parity packets
// (enable_fec 2). Each side's stream passes relays, one per port, that drop every few datagrams
// for a while. Each phase lasts until both receivers have what the phase needs: pictures before
// the losses, pictures during them (at least three seconds of them), and pictures well after.
TEST(TlmediaMeeting, AudioAndVideoCrossRelaysThatDropForAWhile)
{
    TempFolder folder;
    const uint16_t baseA = zev::test::FreeEvenPortBase();
    uint16_t baseB = 0;
    while (baseB == 0 || (baseB < baseA + 8 && baseA < baseB + 8))
        baseB = zev::test::FreeEvenPortBase();
    ASSERT_NE(baseA, 0);
    // Side X receives on its base and base + 2; what the other side sends to X enters the relays
    // at base + 4 (video) and base + 6 (audio).
    UdpRelay::Faults none;
    UdpRelay videoToA(baseA, none, static_cast<uint16_t>(baseA + 4));
    UdpRelay audioToA(static_cast<uint16_t>(baseA + 2), none, static_cast<uint16_t>(baseA + 6));
    UdpRelay videoToB(baseB, none, static_cast<uint16_t>(baseB + 4));
    UdpRelay audioToB(static_cast<uint16_t>(baseB + 2), none, static_cast<uint16_t>(baseB + 6));
    UdpRelay* relays[] = {&videoToA, &audioToA, &videoToB, &audioToB};
    for (UdpRelay* relay : relays)
        relay->Start();

    // Each side marks when its capture started and stopped (the files' times give how long its
    // tone was sent); the test tells both when to stop.
    const fs::path stop = folder.Path() / "stop";
    const auto capturing = [&](const char* side) {
        return folder.Path() / ("capturing-" + std::string(side));
    };
    const auto stopped = [&](const char* side) { return folder.Path() / ("stopped-" + std::string(side)); };
    // Neither sends before both receive, so that all of each tone can be heard.
    const auto receiving = [&](const char* side) {
        return folder.Path() / ("receiving-" + std::string(side));
    };
    const auto script = [&](uint16_t own, uint16_t other, const char* side, const char* otherSide) {
        return "off preview_render\n"
               "off preview_render2\n"
               "get 64 tl_mic_counter\n"
               "get 64 tl_speaker_counter\n"
               "get 64 tl_camera_counter\n"
               "set "
               "r_local_address=127.0.0.1?r_source_address=127.0.0.1?s_dest_address=127.0.0.1?conference_"
               "channels=1"
               "?audio_codec_idx=6?video_codec_idx=6?enable_fec=2?s_audio_spx_denoise=0"
               "?r_image_width=320?r_image_height=240?r_image_fps=15?video_k_interval=1?r_image_fourcc=" +
               std::to_string(kI420) + "?r_local_port=1 " + std::to_string(own) + "?r_local_port=2 " +
               std::to_string(other + 4) +
               "\n"
               "set tl_start_receivers=1\n"
               "wait startReceivers done 20000\n"
               "set tl_receiver_clear_window=1 0\n"
               "set tl_start_audio_render=1\n"
               "touch " +
               receiving(side).string() +
               "\n"
               "waitfile " +
               receiving(otherSide).string() +
               " 60000\n"
               "set tl_enable_sender=1 2\n"
               "set tl_start_audio_capture=1?tl_start_video_capture=1\n"
               "touch " +
               capturing(side).string() +
               "\n"
               "waitfile " +
               stop.string() +
               " 150000\n"
               "set tl_start_audio_capture=0?tl_start_video_capture=0\n"
               "touch " +
               stopped(side).string() +
               "\n"
               "get 64 tl_receiver_video_pck_lost=1\n"
               // The other side's last sound still plays out.
               "sleep 1000\n"
               "get 8192 tl_status\n"
               "set tl_start_audio_render=0\n"
               "set tl_quit=1\n";
    };
    const fs::path framesA = folder.Path() / "frames-a";
    const fs::path framesB = folder.Path() / "frames-b";
    fs::create_directory(framesA);
    fs::create_directory(framesB);
    const fs::path wavA = folder.Path() / "a.wav";
    const fs::path wavB = folder.Path() / "b.wav";
    auto a = std::async(std::launch::async, [&] {
        return RunScript(folder, "side-a", script(baseA, baseB, "a", "b"),
                         {"TALVORO_DEVICES_TONE=600 44100", "TALVORO_DEVICES_SPEAKER_WAV=" + wavA.string()},
                         "--frames '" + framesA.string() + "'");
    });
    auto b = std::async(std::launch::async, [&] {
        return RunScript(folder, "side-b", script(baseB, baseA, "b", "a"),
                         {"TALVORO_DEVICES_TONE=1000 44100", "TALVORO_DEVICES_SPEAKER_WAV=" + wavB.string()},
                         "--frames '" + framesB.string() + "'");
    });
    // Whatever happens below, both sides are told to stop, so that they end.
    struct StopOnExit
    {
        fs::path path;
        ~StopOnExit() { std::ofstream(path).close(); }
    } stopOnExit{stop};
    const auto bothHave = [&](size_t pictures, fs::file_time_type since) {
        return PicturesWrittenAfter(framesA, since) >= pictures &&
               PicturesWrittenAfter(framesB, since) >= pictures;
    };
    constexpr auto kPhaseBound = std::chrono::seconds(40);
    // Pictures flow both ways before the losses.
    EXPECT_TRUE(WaitUntil([&] { return bothHave(5, fs::file_time_type::min()); }, kPhaseBound));
    // The loss window: every fourth video and every fifth audio datagram of both directions is
    // dropped (not every third: with parity after every two packets, that would drop only parity
    // packets), for three seconds at least and until both sides rendered pictures meanwhile.
    const auto lossFrom = fs::file_time_type::clock::now();
    const auto lossStarted = std::chrono::steady_clock::now();
    videoToA.SetDropEvery(4);
    videoToB.SetDropEvery(4);
    audioToA.SetDropEvery(5);
    audioToB.SetDropEvery(5);
    // Pictures keep coming during the losses. The video receiver counts a gap only where it
    // sees one: a datagram the parity restored is no gap, and a second one dropped while it still
    // waits for the next frame's start is not counted apart. The window lasts until each video
    // relay dropped some four times as many as the receiver must count.
    EXPECT_TRUE(WaitUntil(
        [&] {
            return std::chrono::steady_clock::now() - lossStarted >= std::chrono::seconds(3) &&
                   bothHave(6, lossFrom) && videoToA.Dropped() > 24u && videoToB.Dropped() > 24u &&
                   audioToA.Dropped() > 5u && audioToB.Dropped() > 5u;
        },
        kPhaseBound));
    for (UdpRelay* relay : relays)
        relay->SetDropEvery(0);
    const auto lossTo = fs::file_time_type::clock::now();
    // From a second and a half after the losses (a key frame comes every second) every picture
    // matches the camera's; enough of them come before the stop.
    const auto recovered = lossTo + std::chrono::milliseconds(1500);
    EXPECT_TRUE(WaitUntil([&] { return bothHave(20, recovered); }, kPhaseBound));
    std::ofstream(stop).close();
    const auto stopAsked = std::chrono::steady_clock::now();
    const ScriptRun runA = a.get();
    const ScriptRun runB = b.get();
    // tl_quit ends both in bounded time.
    EXPECT_LT(std::chrono::steady_clock::now() - stopAsked, std::chrono::seconds(30));
    for (UdpRelay* relay : relays)
        relay->Stop();

    for (UdpRelay* relay : relays) {
        EXPECT_GT(relay->Dropped(), 5u);
        // Parity packets crossed with the media.
        EXPECT_GT(relay->PayloadTypeCount(127), 5u);
    }
    // How long each side's microphone sent its tone, in 20 ms blocks.
    const auto blocksSent = [&](const char* side) -> long {
        if (!fs::exists(stopped(side)) || !fs::exists(capturing(side)))
            return 0;
        return std::chrono::duration_cast<std::chrono::milliseconds>(WrittenAt(stopped(side)) -
                                                                     WrittenAt(capturing(side)))
                   .count() /
               20;
    };
    for (const auto& [run, frames, wav, heard, sent] :
         {std::tuple{&runA, framesA, wavA, 1000.0, blocksSent("b")},
          std::tuple{&runB, framesB, wavB, 600.0, blocksSent("a")}}) {
        SCOPED_TRACE(frames.string());
        ASSERT_EQ(run->status, 0) << run->All();
        const std::vector<std::string> answers = run->Answers();
        ASSERT_EQ(answers.size(), 5u) << run->All();
        EXPECT_NE(answers[4].find("Video sender : OK"), std::string::npos) << answers[4];
        EXPECT_NE(answers[4].find("Video receivers : 1 OK"), std::string::npos) << answers[4];
        // The video receiver counted the dropped datagrams among those it expected.
        unsigned lost = 0;
        unsigned total = 0;
        ASSERT_EQ(std::sscanf(answers[3].c_str(), "0 text=%u/%u", &lost, &total), 2) << answers[3];
        EXPECT_GT(lost, 5u) << answers[3];
        EXPECT_GT(total, lost * 2);

        // The rendered tone lasts as long as the other side sent it, and sounds all along: the
        // Opus FEC makes up for the dropped datagrams (every fifth of three seconds or more,
        // some 30 blocks or more).
        ASSERT_GT(sent, 150);
        const ToneSpan span = ToneSpanOf(WavSamples(wav), heard);
        EXPECT_GE(span.blocks, sent - 10) << "blocks sent " << sent;
        EXPECT_LE(span.blocks, sent + 20) << "blocks sent " << sent;
        // Without the recovery some 30 blocks would be silent; a busy machine's own playout gaps
        // stay well below that.
        EXPECT_GE(span.sounding, span.blocks - 20);

        // Every picture from a second and a half after the losses matches the camera picture
        // of its frame number, in order.
        const std::vector<ReceivedPicture> pictures = ReceivedPictures(frames);
        size_t checked = 0;
        uint32_t previous = 0;
        for (const ReceivedPicture& picture : pictures) {
            ASSERT_EQ(picture.bytes.size(), kCameraWidth * kCameraHeight * 3 / 2);
            if (picture.written <= recovered)
                continue;
            const uint32_t number = CameraFrameNumber(picture.bytes);
            EXPECT_GT(CameraPsnr(picture.bytes, number), 28.0) << "frame " << number;
            EXPECT_GE(number, previous);
            previous = number;
            ++checked;
        }
        EXPECT_GE(checked, 20u);
    }
}
