// The screen, remote-control, file, session and session-tool commands and the queries that go
// with them, with the library's objects linked in so that what a command handed the screen
// capture, the endpoint and the session tools can be read back. Each case runs in a process of
// its own (the library's objects are the process's), on a private Xvfb with two titled windows
// and two monitors (the screen's own and one RandR monitor of the test's client).
#include "core/interface/Library.h"
#include "talvoro.h"

#include "XTestClient.h"
#include "XvfbServer.h"

#include "../../../net/tests/SessionFileWriter.h"
#include "FreePorts.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kFail = static_cast<int32_t>(0x80004005u);
constexpr int32_t kInvalidArg = static_cast<int32_t>(0x80070057u);

// What the host's callbacks received, as "kind|text|text" lines.
struct Seen
{
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> lines;

    static Seen& Get()
    {
        static Seen* seen = new Seen; // the library's threads may report until the process ends
        return *seen;
    }
    static void Add(const std::string& line)
    {
        Seen& s = Get();
        std::lock_guard<std::mutex> guard(s.lock);
        s.lines.push_back(line);
        s.changed.notify_all();
    }
    bool WaitFor(const std::string& line)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(20),
                                [&] { return std::find(lines.begin(), lines.end(), line) != lines.end(); });
    }
    size_t Count(const std::string& prefix)
    {
        std::lock_guard<std::mutex> guard(lock);
        return static_cast<size_t>(std::count_if(
            lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }
};

void Register()
{
    SetOnErrorFunction([](const char* text) { Seen::Add(std::string("error|") + text); });
    SetOnLogFunction([](const char* text, int32_t) { Seen::Add(std::string("log|") + text); });
    SetSessionToolOnStart([](const char* source) { Seen::Add(std::string("st-start|") + source); });
    SetSessionToolOnProgress([](const char* source, const char* text) {
        Seen::Add(std::string("st-progress|") + source + "|" + text);
    });
    SetSessionToolOnEnd([](const char* source, const char* output) {
        Seen::Add(std::string("st-end|") + source + "|" + output);
    });
    SetSessionToolOnError([](const char* source, const char* text) {
        Seen::Add(std::string("st-error|") + source + "|" + text);
    });
    SetScreenSenderOnRemoteControlEvent(
        [](const uint8_t*, int32_t length) { Seen::Add("remote|" + std::to_string(length)); });
}

// The answer text, or "<result N>" when the query was not answered.
std::string Answer(const std::string& query, size_t length = 256)
{
    std::string buffer(length, '\0');
    std::memcpy(buffer.data(), query.data(), std::min(query.size(), length));
    const int32_t result = GetProperties(buffer.data(), static_cast<int32_t>(length));
    if (result != 0)
        return "<result " + std::to_string(result) + ">";
    return buffer.substr(0, buffer.find('\0'));
}

int32_t Set(const std::string& text)
{
    return SetProperties(text.c_str());
}

std::string Refused(const std::string& text)
{
    return "error|ERROR : -2147024809 : " + text;
}

class Sharing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_server = std::make_unique<XvfbServer>("1280x1024x24");
        ASSERT_TRUE(m_server->Ready()) << m_server->Error();
        m_server->Export();
        m_client = std::make_unique<XTestClient>(m_server->Display());
        ASSERT_TRUE(m_client->Ready());
        m_client->MakeWindow(ZEV_RectOf(10, 10, 200, 100), "Editor");
        m_client->MakeWindow(ZEV_RectOf(300, 10, 200, 100), "Browser");
        m_client->AddMonitor("Side", ZEV_RectOf(640, 0, 640, 1024), false);
        Register();
        ASSERT_EQ(SetProperties(""), 0); // creates the library's objects
        // The screen engines are real: the sharer sends to loopback and the viewer joins no
        // group, on a port of its own.
        const std::string screen = "s_dest_address=127.0.0.1?r_source_address=127.0.0.1?ss_local_port=" +
                                   std::to_string(zev::test::FreeEvenPortBase("127.0.0.1"));
        ASSERT_EQ(SetProperties(screen.c_str()), 0);
    }
    void TearDown() override
    {
        // The share ends before its X server does.
        SetProperties("tl_start_remote_control=0?tl_start_screen_sender=0");
        m_client.reset();
        m_server.reset();
    }
    ZEV_Library& lib = ZEV_TheLibrary();
    std::unique_ptr<XvfbServer> m_server;
    std::unique_ptr<XTestClient> m_client;
};

} // namespace

TEST_F(Sharing, ScreenSourcesSelectTheCaptureKindAndName)
{
    struct Case
    {
        const char* commands;
        int32_t result;
        uint32_t kind;
        const char* sourceName;
        bool capturing;
        bool fromHost;
    };
    const Case cases[] = {
        {"tl_start_screen_sender=1", 0, 0, "", true, false}, // no kept window name
        {"tl_ss_win_name=Browser?tl_start_screen_sender=1", 0, 1, "Browser", true, false},
        {"tl_ss_win_name=Editor?tl_start_screen_sender=3", 0, 1, "Editor", true, false},
        {"tl_ss_win_name=Gone?tl_start_screen_sender=1", kFail, 1, "(Invalid app name)", false, false},
        {"tl_ss_monitor_name=Display 2?tl_start_screen_sender=2", 0, 2, "Display 2", true, false},
        {"tl_ss_monitor_name=Display 7?tl_start_screen_sender=2", kFail, 2, "(Invalid monitor name)", false,
         false},
        {"tl_ss_win_name=Browser?tl_start_screen_sender=7", 0, 0, "", true, false}, // any other source
        {"tl_start_screen_sender=4", 0, 0, "", false, true},                        // host images
    };
    // The host lists the windows before it names one.
    ASSERT_EQ(Answer("tl_ss_win_counter"), "2");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commands);
        lib.screen->SetSourceType(0);
        EXPECT_EQ(SetProperties(c.commands), c.result);
        EXPECT_EQ(lib.screen->GetSourceKind(), c.kind);
        EXPECT_EQ(lib.screen->GetSourceName(), c.sourceName);
        EXPECT_EQ(lib.screen->IsCapturing(), c.capturing);
        EXPECT_EQ(lib.endpoint->IsScreenInputFromHost(), c.fromHost);
    }
    // Without a kept monitor name, monitor 0 is shared and its name kept.
    ASSERT_EQ(SetProperties("tl_start_screen_sender=0"), 0);
    EXPECT_TRUE(lib.state.windowName.empty());
    EXPECT_TRUE(lib.state.monitorName.empty());
    EXPECT_FALSE(lib.screen->IsCapturing());
    EXPECT_EQ(SetProperties("tl_start_screen_sender=2"), 0);
    const std::string first = lib.screen->GetMonitorName(0);
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(lib.state.monitorName, first);
    EXPECT_EQ(lib.screen->GetSourceName(), first);
}

TEST_F(Sharing, AScreenCaptureThatDoesNotStartEndsTheCommandText)
{
    ASSERT_EQ(SetProperties("video_bitrate=350"), 0);
    EXPECT_EQ(SetProperties("tl_ss_win_name=Gone?tl_start_screen_sender=1?video_bitrate=400"), kFail);
    EXPECT_EQ(Answer("video_bitrate"), "350");
    // Without a display to reach, the capture does not start.
    unsetenv("DISPLAY");
    EXPECT_EQ(SetProperties("tl_start_screen_sender=1"), kFail);
    m_server->Export();
}

TEST_F(Sharing, ScreenSenderModeSetsTheColourModeAndThePixelSize)
{
    struct Case
    {
        const char* commands;
        const char* colourMode;
        uint32_t bytesPerPixel;
    };
    const Case cases[] = {
        {"ss_codec=1?tl_screen_sender_mode=1", "1", 4},
        {"ss_codec=1?tl_screen_sender_mode=0", "0", 1},
        {"ss_codec=3?tl_screen_sender_mode=0", "0", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commands);
        ASSERT_EQ(SetProperties(c.commands), 0);
        EXPECT_EQ(Answer("ss_color_mode"), c.colourMode);
        EXPECT_EQ(lib.screen->GetBytesPerPixel(), c.bytesPerPixel);
    }
}

TEST_F(Sharing, RemoteControlNeedsOneSideOfAShare)
{
    EXPECT_EQ(SetProperties("tl_start_remote_control=1"), kInvalidArg);
    // Sharing this side's screen: the capture gets the host's callback for the injected input.
    ASSERT_EQ(SetProperties("tl_start_screen_sender=1"), 0);
    EXPECT_EQ(SetProperties("tl_start_remote_control=1"), 0);
    EXPECT_TRUE(Seen::Get().WaitFor("log|Starting RemoteControl Receiver"));
    const uint8_t record[24] = {1};
    const RemoteControlEvent event = RemoteControlEvent::FromBytes(record);
    lib.screen->InjectRemoteControlEvent(&event);
    EXPECT_TRUE(Seen::Get().WaitFor("remote|24"));
    EXPECT_EQ(SetProperties("tl_start_remote_control=0"), 0);
    EXPECT_TRUE(Seen::Get().WaitFor("log|Stopping RemoteControl Receiver"));
    // Viewing a shared screen: the render thread runs, and the viewer's side is the sender, which
    // needs the sharing side's address (a host name is refused).
    ASSERT_EQ(SetProperties("tl_start_screen_sender=0?tl_start_screen_receiver=1"), 0);
    ASSERT_EQ(SetProperties("ss_rc_dest_addr=sharer.example"), 0);
    EXPECT_EQ(SetProperties("tl_start_remote_control=1"), kFail);
    ASSERT_EQ(SetProperties("ss_rc_dest_addr=127.0.0.1"), 0);
    EXPECT_EQ(SetProperties("tl_start_remote_control=1"), 0);
    EXPECT_TRUE(Seen::Get().WaitFor("log|Starting RemoteControl Sender"));
    EXPECT_TRUE(lib.endpoint->HasRemoteControlSender());
    // Leaving the view deletes the sender with the render thread.
    ASSERT_EQ(SetProperties("tl_start_screen_receiver=0"), 0);
    EXPECT_FALSE(lib.endpoint->HasRemoteControlSender());
    EXPECT_EQ(SetProperties("tl_start_remote_control=1"), kInvalidArg);
}

TEST_F(Sharing, WriterAndListenerRefusals)
{
    struct Case
    {
        const char* commands;
        int32_t result;
    };
    const Case cases[] = {
        {"tl_session_writter_filename=/nonexistent/x.ses", 0}, // its result is not the command's
        {"tl_start_session_writter=1", kFail},
        {"tl_start_session_writter=0", kFail},
        {"tl_tunnel_add_socket_listener=127.0.0.1 5000", 0},
        {"tl_tunnel_add_socket_listener=127.0.0.1", kInvalidArg},
        {"tl_tunnel_remove_socket_listener=", kInvalidArg},
        {"tl_tunnel_remove_socket_listener=127.0.0.1 5000", 0},
        {"tl_start_datacast_sender=1?tl_start_datacast_receiver=1?tl_start_movie_sender=1", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SetProperties(c.commands), c.result) << c.commands;
}

TEST_F(Sharing, TheSessionPlayerFlagGatesDevicesAndSenders)
{
    ASSERT_EQ(Answer("tl_mic_counter"), "1");
    ASSERT_EQ(SetProperties("tl_start_session_player=1"), 0);
    EXPECT_TRUE(lib.state.sessionPlayerActive);
    ASSERT_EQ(SetProperties("r_local_port=1 60100"), 0);
    EXPECT_EQ(SetProperties("tl_enable_sender=1 1"), 0);
    EXPECT_EQ(lib.state.senderPort, 60100);
    EXPECT_NE(Answer("tl_status", 8192).find("Audio sender : NO\n"), std::string::npos);
    ASSERT_EQ(SetProperties("tl_start_audio_capture=1?tl_start_audio_render=1"), 0);
    EXPECT_FALSE(lib.audio->captureStarted.load());
    EXPECT_FALSE(lib.audio->renderStarted.load());
    // Other values leave the flag as it is; 0 clears it.
    ASSERT_EQ(SetProperties("tl_start_session_player=2?tl_start_session_player=9"), 0);
    EXPECT_TRUE(lib.state.sessionPlayerActive);
    ASSERT_EQ(SetProperties("tl_start_session_player=0?tl_start_audio_capture=1"), 0);
    EXPECT_FALSE(lib.state.sessionPlayerActive);
    EXPECT_TRUE(lib.audio->captureStarted.load());
    ASSERT_EQ(SetProperties("tl_enable_sender=1 1"), 0);
    EXPECT_EQ(Answer("tl_status", 8192).find("Audio sender : NO\n"), std::string::npos);
    ASSERT_EQ(SetProperties("tl_start_audio_capture=0?tl_quit=1"), 0);
}

TEST_F(Sharing, SessionTimesComeFromTheFileNamedBySpFilePath)
{
    char folder[] = "/tmp/talvoro-session-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/meeting.ses";
    // A finished session file written by hand: a duration of 12,345 ms, one external packet
    // (tag 7) and one tunnel packet (port 60000).
    sessionfile::WriteFile(path, sessionfile::Build(12345, {{1, 0, 7, {'h', 'i'}}, {0, 10, 60000, {0x55}}}).bytes);

    EXPECT_EQ(Answer("tl_session_player_time_length"), "0"); // no file named
    ASSERT_EQ(Set("sp_file_path=" + std::string(folder) + "/missing.ses"), 0);
    EXPECT_EQ(Answer("tl_session_player_time_length"), "0");
    ASSERT_EQ(Set("sp_file_path=" + path), 0);
    EXPECT_EQ(Answer("tl_session_player_time_length"), "12345");
    EXPECT_EQ(Answer("tl_session_player_play_time"), "0");
    // Durations are unsigned: one above 2^31 ms reads as itself, not as a negative number.
    const std::string long_ = std::string(folder) + "/long.ses";
    sessionfile::WriteFile(long_, sessionfile::Build(0xFFFFFFF0u, {{1, 0, 7, {'h', 'i'}}}).bytes);
    ASSERT_EQ(Set("sp_file_path=" + long_), 0);
    EXPECT_EQ(Answer("tl_session_player_time_length"), "4294967280");
    std::filesystem::remove_all(folder);
}

// Above 5 the setting keeps what it had; a negative layout is kept, so that the conversion
// refuses it by name instead of drawing layout 0.
TEST_F(Sharing, SessionToolLayoutIsKeptUpToFive)
{
    for (const auto& [value, kept] :
         {std::pair{"5", 5}, std::pair{"6", 5}, std::pair{"-1", -1}, std::pair{"0", 0}}) {
        ASSERT_EQ(Set(std::string("tl_st_layout=") + value), 0);
        EXPECT_EQ(lib.state.stLayout, kept) << value;
    }
}

TEST_F(Sharing, WindowAndMonitorQueries)
{
    struct Case
    {
        const char* query;
        const char* answer;
    };
    const Case cases[] = {
        {"tl_ss_win_counter", "2"},
        {"tl_ss_win_name=1", "Browser"},
        {"tl_ss_win_name=2", ""},
        {"tl_ss_monitor_counter", "2"},
        {"tl_ss_monitor_name=2", ""},
        {"tl_ss_win_name=a b", "<result -2147024809>"},
        {"tl_ss_monitor_name=1 2", "<result -2147024809>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Answer(c.query), c.answer) << c.query;
    EXPECT_TRUE(Seen::Get().WaitFor(Refused("TL_P_SS_WIN_NAME")));
    EXPECT_TRUE(Seen::Get().WaitFor(Refused("TL_P_SS_MONITOR_NAME")));

    // A name query keeps the name; the counter clears it.
    EXPECT_EQ(Answer("tl_ss_win_name=0"), "Editor");
    EXPECT_EQ(lib.state.windowName, "Editor");
    EXPECT_EQ(Answer("tl_ss_win_counter"), "2");
    EXPECT_TRUE(lib.state.windowName.empty());
    const std::string second = lib.screen->GetMonitorName(1);
    EXPECT_TRUE(second == "Display 1" || second == "Display 2") << second;
    EXPECT_EQ(Answer("tl_ss_monitor_name=1"), second);
    EXPECT_EQ(lib.state.monitorName, second);
    EXPECT_EQ(Answer("tl_ss_monitor_counter"), "2");
    EXPECT_TRUE(lib.state.monitorName.empty());

    // A name that does not fit: the buffer is cleared and the length given.
    m_client->MakeWindow(ZEV_RectOf(600, 10, 200, 100), "A window title of 32 characters.");
    EXPECT_EQ(Answer("tl_ss_win_counter"), "3");
    char buffer[24] = "tl_ss_win_name=2\0tail";
    EXPECT_EQ(GetProperties(buffer, 20), 32);
    EXPECT_EQ(std::string(buffer, 20), std::string(20, '\0'));
    EXPECT_EQ(std::string(buffer + 20), "l"); // past the length: untouched
}

TEST_F(Sharing, SnapshotQueriesRefuseWhatTheyCannotAnswer)
{
    struct Case
    {
        const char* query;
        int32_t result;
        const char* reported; // null: nothing reported
    };
    const Case cases[] = {
        {"tl_receiver_snapshot=x y", kInvalidArg, "TL_P_R_SNAPSHOT"},
        {"tl_receiver_snapshot=21", kFail, nullptr},
        {"tl_receiver_snapshot=1", kFail, nullptr}, // no picture received
        {"tl_receiver_light_snapshot=a b", kInvalidArg, "TL_P_RL_SNAPSHOT"},
        {"tl_receiver_light_snapshot=1", kFail, nullptr},
        {"tl_receiver_light_video_pck_lost=1 2", kInvalidArg, "TL_P_RL_VIDEO_PCKLOST"},
        {"tl_receiver_video_pck_lost=3 4", kInvalidArg, "TL_P_R_VIDEO_PCKLOST"},
        {"tl_sender_snapshot", kFail, nullptr}, // nothing sent
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        // A refused query leaves the buffer as it was.
        std::string buffer(64, '#');
        std::memcpy(buffer.data(), c.query, std::strlen(c.query) + 1);
        const std::string before = buffer;
        EXPECT_EQ(GetProperties(buffer.data(), 64), c.result);
        EXPECT_EQ(buffer, before);
        if (c.reported) {
            EXPECT_TRUE(Seen::Get().WaitFor(Refused(c.reported)));
        }
    }
    ASSERT_EQ(SetProperties("tl_sender_only_audio=1"), 0);
    EXPECT_EQ(Answer("tl_sender_snapshot"), "<result -2147467259>");
}

TEST_F(Sharing, TheSenderSnapshotIsAJpegFollowedByAZeroByte)
{
    ASSERT_EQ(Answer("tl_camera_counter"), "1");
    ASSERT_EQ(SetProperties("sshot_width=160?sshot_height=120?tl_start_video_capture=1"), 0);
    std::vector<char> buffer(1 << 16, '#');
    const char query[] = "tl_sender_snapshot";
    // The scripted camera's first picture arrives on its own thread.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int32_t result = kFail;
    while (result != 0 && std::chrono::steady_clock::now() < until) {
        std::memcpy(buffer.data(), query, sizeof query);
        result = GetProperties(buffer.data(), static_cast<int32_t>(buffer.size()));
        if (result != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(result, 0);
    EXPECT_EQ(static_cast<uint8_t>(buffer[0]), 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(buffer[1]), 0xD8);
    // The caller finds the image's end by its end marker; a zero byte follows it.
    size_t end = 0;
    for (size_t i = 2; i + 1 < buffer.size(); ++i)
        if (static_cast<uint8_t>(buffer[i]) == 0xFF && static_cast<uint8_t>(buffer[i + 1]) == 0xD9)
            end = i + 2;
    ASSERT_GT(end, 0u);
    EXPECT_EQ(buffer[end], '\0');
    ASSERT_EQ(SetProperties("tl_start_video_capture=0"), 0);
}

TEST_F(Sharing, AudioLossCountersCountTheGapsOfAPlainSenderAndRestartAfterEachReading)
{
    // A free even port pair for channel 1's video and audio (audio on the port + 2).
    const uint16_t base = zev::test::FreeEvenPortBase("127.0.0.1");
    ASSERT_NE(base, 0);
    ASSERT_EQ(Set("r_local_address=127.0.0.1?r_source_address=127.0.0.1?conference_channels=1?r_receive_"
                  "video=0?r_reordering_buffer_len=1"
                  "?r_local_port=1 " +
                  std::to_string(base) + "?tl_start_receiver=1 1"),
              0);

    // Numbered packets 1 to 40 of one audio frame each, with 5, 6 and 17 left out.
    int sender = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(base + 2));
    uint32_t sent = 0;
    for (uint16_t sequence = 1; sequence <= 40; ++sequence) {
        if (sequence == 5 || sequence == 6 || sequence == 17)
            continue;
        uint8_t packet[12 + 20] = {0x80, 0x80 | 112};
        packet[2] = static_cast<uint8_t>(sequence >> 8);
        packet[3] = static_cast<uint8_t>(sequence);
        const uint32_t timestamp = sequence * 320u;
        packet[4] = static_cast<uint8_t>(timestamp >> 24);
        packet[5] = static_cast<uint8_t>(timestamp >> 16);
        packet[6] = static_cast<uint8_t>(timestamp >> 8);
        packet[7] = static_cast<uint8_t>(timestamp);
        packet[11] = 0x2A; // SSRC
        sendto(sender, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ++sent;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    close(sender);

    // Each reading gives what happened since the one before; added up, the gaps and every packet.
    uint32_t lost = 0;
    uint32_t total = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (total < 40 && std::chrono::steady_clock::now() < until) {
        unsigned l = 0;
        unsigned t = 0;
        ASSERT_EQ(std::sscanf(Answer("tl_receiver_audio_pck_lost=1").c_str(), "%u/%u", &l, &t), 2);
        lost += l;
        total += t;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(total, 40u);
    EXPECT_EQ(lost, 40u - sent);
    EXPECT_EQ(Answer("tl_receiver_audio_pck_lost=1"), "0/0");
    EXPECT_EQ(Answer("tl_receiver_audio_pck_lost=0"), "0/0");
    EXPECT_EQ(Answer("tl_receiver_audio_pck_lost=21"), "0/0");
    ASSERT_EQ(Set("tl_start_receiver=1 0"), 0);
}
