// GetProperties of the built library: the buffer frame, configuration answers, device words and
// the status report.
#include "TalvoroLibrary.h"
#include "XTestClient.h"
#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

using zev::test::Delivered;
using zev::test::kFail;
using zev::test::kInvalidArg;
using zev::test::TalvoroLibrary;

namespace {

std::string Refused(const std::string& text)
{
    return "ERROR : -2147024809 : " + text;
}

} // namespace

TEST(TalvoroQueries, ConfigurationAnswersAreNumbersFloatsOrTexts)
{
    TalvoroLibrary lib;
    lib.RegisterTexts();
    ASSERT_EQ(lib.Set("r_local_port=2 60010?ss_scale_factor=1.5"), 0);
    EXPECT_EQ(lib.Answer("video_bitrate"), "350");
    EXPECT_EQ(lib.Answer("r_local_port 2"), "60010");
    EXPECT_EQ(lib.Answer("mic_volume"), "0.5");
    EXPECT_EQ(lib.Answer("ss_scale_factor"), "1.5");
    EXPECT_EQ(lib.Answer("tl_version"), "10.8.0.2");
    // A command word without a query of its own is asked of the configuration too.
    EXPECT_EQ(lib.Query("tl_quit").first, kInvalidArg);
    EXPECT_EQ(lib.Query("video_bitrate=5").first, kInvalidArg);
    EXPECT_EQ(lib.Query("no_such_key").first, kInvalidArg);
    EXPECT_EQ(lib.Query("a?b").first, kInvalidArg);
    EXPECT_TRUE(Delivered::Get().WaitForError(Refused("a?b")));
}

TEST(TalvoroQueries, TheQueryIsReadWithinTheBufferLength)
{
    TalvoroLibrary lib;
    // "video_bitrate=5" lies in memory, but only its first 13 bytes are the caller's buffer.
    char buffer[32] = "video_bitrate=5";
    EXPECT_EQ(lib.GetRaw(buffer, 13), 0);
    EXPECT_EQ(std::string(buffer, 4), std::string("350\0", 4));
    EXPECT_EQ(std::string(buffer + 13), "=5"); // nothing beyond the length was touched
}

TEST(TalvoroQueries, AnExactFitHasNoZeroAndAShortBufferGetsTheLength)
{
    setenv("TALVORO_DEVICES_CAMERAS", "Camera sixteen16|Second camera", 1);
    TalvoroLibrary lib;
    EXPECT_EQ(lib.Answer("tl_camera_counter"), "2");
    // The query fills all 16 bytes (no zero); the 16-character answer fills them again.
    char exact[17] = "tl_camera_name=0";
    exact[16] = '#';
    EXPECT_EQ(lib.GetRaw(exact, 16), 0);
    EXPECT_EQ(std::string(exact, 17), "Camera sixteen16#");
    // A query that fills its buffer without a zero is read whole.
    char version[16] = "tl_version";
    EXPECT_EQ(lib.GetRaw(version, 10), 0);
    EXPECT_EQ(std::string(version, 10), std::string("10.8.0.2\0\0", 10));
}

TEST(TalvoroQueries, ATooShortBufferGetsTheAnswerLengthAndStaysUnchanged)
{
    setenv("TALVORO_DEVICES_MICROPHONES", "A microphone named at length", 1);
    TalvoroLibrary lib;
    EXPECT_EQ(lib.Answer("tl_mic_counter"), "1");
    char buffer[32] = "tl_mic_name=0";
    EXPECT_EQ(lib.GetRaw(buffer, 14), 28);
    EXPECT_EQ(std::string(buffer), "tl_mic_name=0");
    char fits[32] = "tl_mic_name=0";
    EXPECT_EQ(lib.GetRaw(fits, 28), 0);
    EXPECT_EQ(std::string(fits, 28), "A microphone named at length");
}

TEST(TalvoroQueries, DeviceWordsFollowTheCounters)
{
    setenv("TALVORO_DEVICES_CAMERAS", "Front|Back", 1);
    setenv("TALVORO_DEVICES_SPEAKERS", "Speaker one|Speaker two|Speaker three", 1);
    TalvoroLibrary lib;
    lib.RegisterTexts();
    EXPECT_EQ(lib.Query("tl_camera_name=0").first, kFail); // no counter query yet
    EXPECT_EQ(lib.Set("camera_idx=0"), kInvalidArg);
    EXPECT_EQ(lib.Answer("tl_camera_counter"), "2");
    EXPECT_EQ(lib.Answer("tl_camera_name=1"), "Back");
    EXPECT_EQ(lib.Query("tl_camera_name=2").first, kFail);
    EXPECT_EQ(lib.Query("tl_camera_name=10").first, kInvalidArg);
    EXPECT_EQ(lib.Query("tl_camera_name=a b").first, kInvalidArg);
    EXPECT_TRUE(Delivered::Get().WaitForError(Refused("TL_P_CAMERA_NAME invalid index")));
    EXPECT_TRUE(Delivered::Get().WaitForError(Refused("TL_P_CAMERA_NAME")));
    EXPECT_EQ(lib.Query("tl_speaker_name=1 2").first, kInvalidArg);
    EXPECT_TRUE(Delivered::Get().WaitForError(Refused("TL_P_SPEAKER_NAME")));
    EXPECT_EQ(lib.Query("tl_mic_name=11").first, kInvalidArg);
    EXPECT_TRUE(Delivered::Get().WaitForError(Refused("TL_P_MIC_NAME invalid index")));

    EXPECT_EQ(lib.Answer("tl_speaker_counter"), "3");
    EXPECT_EQ(lib.Set("speaker_idx=2"), 0);
    EXPECT_EQ(lib.Answer("speaker_idx"), "2");
    EXPECT_EQ(lib.Set("speaker_idx=3"), kInvalidArg);
    EXPECT_EQ(lib.Set("camera_idx=1"), 0);
    EXPECT_EQ(lib.Answer("camera_idx"), "1");
    EXPECT_EQ(lib.Set("tl_start_video_capture=0"), 0);

    // The microphone is not started: it has no volume to read or set; the speaker runs.
    EXPECT_EQ(lib.Answer("tl_mic_volume"), "-1.000000");
    EXPECT_EQ(lib.Set("tl_mic_volume=0.25?tl_speaker_volume=0.75"), 0);
    EXPECT_EQ(lib.Answer("tl_mic_volume"), "-1.000000");
    EXPECT_EQ(lib.Answer("tl_speaker_volume"), "0.750000");
    EXPECT_EQ(lib.Answer("tl_mic_level"), "0");
}

TEST(TalvoroQueries, WindowAndMonitorNamesAndCounters)
{
    // The shareable windows and monitors of a private X server.
    XvfbServer server("1280x1024x24");
    ASSERT_TRUE(server.Ready()) << server.Error();
    server.Export();
    XTestClient client(server.Display());
    ASSERT_TRUE(client.Ready());
    client.MakeWindow(ZEV_Rect{10, 10, 210, 110}, "Editor");
    client.MakeWindow(ZEV_Rect{300, 10, 500, 110}, "Browser");
    TalvoroLibrary lib;
    EXPECT_EQ(lib.Answer("tl_ss_win_counter"), "2");
    EXPECT_EQ(lib.Answer("tl_ss_win_name=1"), "Browser");
    EXPECT_EQ(lib.Answer("tl_ss_win_name=5"), "");
    EXPECT_EQ(lib.Query("tl_ss_win_name=1 2").first, kInvalidArg);
    EXPECT_EQ(lib.Answer("tl_ss_monitor_counter"), "1");
    EXPECT_EQ(lib.Answer("tl_ss_monitor_name=0"), "Display 1");
    EXPECT_EQ(lib.Answer("tl_ss_monitor_name=1"), "");
}

TEST(TalvoroQueries, PacketLossAndSnapshots)
{
    TalvoroLibrary lib;
    lib.RegisterTexts();
    EXPECT_EQ(lib.Answer("tl_receiver_audio_pck_lost=1"), "0/0");
    EXPECT_EQ(lib.Answer("tl_receiver_video_pck_lost=0"), "0/0");
    EXPECT_EQ(lib.Answer("tl_receiver_video_pck_lost=25"), "0/0");
    EXPECT_EQ(lib.Query("tl_receiver_audio_pck_lost=a b").first, kInvalidArg);
    EXPECT_TRUE(Delivered::Get().WaitForError(Refused("TL_P_R_AUDIO_PCKLOST")));
    // The terminated copy writes one zero after the answer and leaves the rest as it was.
    char buffer[40] = "tl_receiver_video_pck_lost=1";
    buffer[30] = 'k';
    EXPECT_EQ(lib.GetRaw(buffer, 40), 0);
    EXPECT_EQ(std::string(buffer), "0/0");
    EXPECT_EQ(buffer[30], 'k');

    EXPECT_EQ(lib.Set("tl_sender_only_audio=1"), 0);
    EXPECT_EQ(lib.Query("tl_sender_snapshot").first, kFail);
    EXPECT_EQ(lib.Query("tl_receiver_snapshot=21").first, kFail);
    EXPECT_EQ(lib.Answer("tl_session_player_time_length"), "0");
}

TEST(TalvoroQueries, StatusReportIsWrittenWholeOrItsLengthIsGiven)
{
    TalvoroLibrary lib;
    const std::string status = lib.Answer("tl_status");
    const std::string head = "\n__Devices__\nVideo : NO\nAudio : NO\n\n__Talvoro configuration__\n";
    EXPECT_EQ(status.substr(0, head.size()), head);
    EXPECT_NE(status.find("\n__Talvoro connection__\nAudio sender : NO\n"), std::string::npos);
    EXPECT_NE(status.find("Audio receivers : 2 NO\n"), std::string::npos);

    char shortBuffer[64] = "tl_status";
    EXPECT_EQ(lib.GetRaw(shortBuffer, 64), static_cast<int32_t>(status.size()));
    std::string exact(status.size() + 1, '#');
    std::memcpy(exact.data(), "tl_status", 10);
    EXPECT_EQ(lib.GetRaw(exact.data(), static_cast<int32_t>(status.size())), 0);
    EXPECT_EQ(exact, status + "#");

    // A running microphone makes "Audio : OK".
    ASSERT_EQ(lib.Answer("tl_mic_counter"), "1");
    ASSERT_EQ(lib.Set("tl_start_audio_capture=1"), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string running;
    while (std::chrono::steady_clock::now() < deadline) {
        running = lib.Answer("tl_status");
        if (running.find("Audio : OK") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(running.find("Audio : OK"), std::string::npos);
    EXPECT_NE(lib.Answer("tl_mic_level"), "0");
}
