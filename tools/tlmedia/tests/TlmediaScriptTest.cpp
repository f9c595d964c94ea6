// Commands through tlmedia, the console host: one tlmedia process per script, its printed lines
// checked. Devices are the scripted ones, configured through the environment.
#include "../../../media/core/interface/tests/FreePorts.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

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

struct ScriptRun
{
    int status = -1;
    std::vector<std::string> lines;

    bool Has(const std::string& text) const
    {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l == text; });
    }
    bool HasPrefix(const std::string& text) const
    {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.rfind(text, 0) == 0; });
    }
    size_t Count(const std::string& text) const
    {
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), text));
    }
    // The answers of "get" lines, in order.
    std::vector<std::string> Answers() const
    {
        std::vector<std::string> answers;
        for (const std::string& l : lines)
            if (l.rfind("get ", 0) == 0)
                answers.push_back(l.substr(4, l.find(" hex=") - 4));
        return answers;
    }
    std::string All() const
    {
        std::string all;
        for (const std::string& l : lines)
            all += l + "\n";
        return all;
    }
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
    ScriptRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    std::array<char, 65536> line{};
    while (fgets(line.data(), static_cast<int>(line.size()), pipe)) {
        std::string text(line.data());
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        run.lines.push_back(text);
    }
    run.status = pclose(pipe);
    return run;
}

std::string Receivers(const char* address, uint16_t base, const char* destination)
{
    return "set r_local_address=" + std::string(address) + "?s_dest_address=" + destination +
           "?conference_channels=1?r_local_port=1 " + std::to_string(base) + "\n";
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
                  "set tl_start_audio_capture=1?tl_start_audio_render=1?tl_start_video_capture=1"
                  "?video_bitrate=222\n"
                  "get 64 video_bitrate\n"
                  "wait Starting video capture error. 20000\n"
                  "wait speaker 'Scripted speaker' failed 20000\n"
                  "wait microphone 'Scripted microphone' failed 20000\n",
                  {"TALVORO_DEVICES_FAIL=microphone,speaker,camera"});
    ASSERT_EQ(run.status, 0) << run.All();
    EXPECT_TRUE(run.Has("set 0"));
    EXPECT_TRUE(
        run.Has("error ERROR : -2147467259 : Audio capture/render error: microphone 'Scripted microphone' "
                "failed to start"))
        << run.All();
    EXPECT_TRUE(
        run.Has("error ERROR : -2147467259 : Audio capture/render error: speaker 'Scripted speaker' failed "
                "to start"));
    EXPECT_TRUE(run.Has("error ERROR : -2147467259 : Starting video capture error."));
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
                  "set mic_idx=1\n"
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
    // The tone's peak: 8000 of 32768.
    EXPECT_EQ(answers[3], "0 text=24");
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
    EXPECT_EQ(std::string(text, read), "pcm_s16le,32000,1\n");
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
                                    "get 64 tl_mic_counter\n"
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
    TempFolder folder;
    const ScriptRun run =
        RunScript(folder, "sharing",
                  "set tl_st_source_file=/in/a.ses?tl_st_destination_file=/out/a.mp4?tl_st_start=save\n"
                  "wait session_tool_end /in/a.ses /out/a.mp4 20000\n"
                  "set tl_st_source_file=/in/b.ses?tl_st_start=unknown\n"
                  "wait session_tool_error /in/b.ses Unknown command 20000\n"
                  "set tl_start_remote_control=1\n"
                  "set tl_ss_win_name=Nothing?tl_start_screen_sender=1\n"
                  "get 64 tl_ss_win_counter\n"
                  "get 64 tl_ss_win_name=0\n"
                  "set tl_start_screen_sender=1\n"
                  "set tl_start_remote_control=1\n"
                  "wait log 2 Starting RemoteControl Receiver 20000\n",
                  {"TALVORO_DEVICES_WINDOWS=Terminal", "TALVORO_SESSION_TOOL_STEP_MS=5"});
    ASSERT_EQ(run.status, 0) << run.All();
    EXPECT_TRUE(run.Has("session_tool_start /in/a.ses")) << run.All();
    EXPECT_TRUE(run.Has("session_tool_progress /in/a.ses 100")) << run.All();
    EXPECT_TRUE(run.Has("set -2147024809")) << run.All(); // remote control with no share
    EXPECT_TRUE(run.Has("set -2147467259")) << run.All(); // a window that is not there
    const auto answers = run.Answers();
    ASSERT_GE(answers.size(), 2u) << run.All();
    EXPECT_EQ(answers[0], "0 text=1");
    EXPECT_EQ(answers[1], "0 text=Terminal");
}
