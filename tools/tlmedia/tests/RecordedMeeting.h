/*
 * RecordMeeting writes a command script for each of two participants and runs both at the same
 * time through RunTlmedia, which starts a child process and collects its printed lines. The two
 * processes are coordinated by a marker file: the recorder creates it once the session file is
 * closed off, and the other keeps sending until it appears. The peer passed in must therefore keep
 * running until the call returns. The result carries both outputs and the paths; its folder is
 * left on disk for the caller to remove. When ports or the folder cannot be had, the result comes
 * back early with both statuses still -1.
 */
#pragma once
// A meeting of two tlmedia processes through the relaying tunnel peer, recorded by the first: the
// session file that the recording, playback and conversion tests start from.
#include "../../../media/core/interface/tests/FreePorts.h"

#include "TlmediaTestSupport.h"
#include "TunnelPeer.h"

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <system_error>
#include <vector>

namespace tlmediameeting {

namespace fs = std::filesystem;

// First letter in the lowest byte; the script passes it as the decimal number 808596553.
inline constexpr uint32_t kMeetingI420 = 'I' | '4' << 8 | '2' << 16 | '0' << 24;

// What one process left behind: its exit status and its output lines, standard error included.
struct TlmediaRun
{
    // Stays -1 when the process was never started.
    int status = -1;
    std::vector<std::string> lines;

    size_t CountPrefix(const std::string& text) const
    {
        // rfind with position 0 compares only at the start of the line. The prefix
        // "receiver_render " with its blank leaves out the "receiver_render2" lines, which
        // "receiver_render" alone would count too.
        return static_cast<size_t>(std::count_if(
            lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(text, 0) == 0; }));
    }
    size_t CountContaining(const std::string& text) const
    {
        return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(text) != std::string::npos;
        }));
    }
    std::string All() const
    {
        // Cuts each line to 300 characters, so a long hex dump cannot swamp the rest.
        std::string all;
        for (const std::string& l : lines)
            all += l.substr(0, 300) + "\n";
        return all;
    }
};

// One tlmedia process on the script, in a folder of its own.
inline TlmediaRun RunTlmedia(const std::string& script, const std::vector<std::string>& environment = {})
{
    std::string pattern = (fs::temp_directory_path() / "tlmedia-tunnel-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, so it needs the string's own writable
    // buffer. On failure the caller gets a run without lines.
    if (!mkdtemp(pattern.data()))
        return {};
    const fs::path folder = pattern;
    const fs::path path = folder / "script.txt";
    // The temporary stream is closed at the end of the statement, so the script is complete before
    // the process starts.
    std::ofstream(path) << script;
    // env sets the variables for this child alone. Setting them in the test process would be
    // shared by the two runs that go on side by side, and each needs its own tone. The quotes keep
    // a value with a blank, such as "600 48000", in one word, so a value must not hold a single
    // quote.
    std::string command = "env";
    for (const std::string& assignment : environment)
        command += " '" + assignment + "'";
    command += " " TLMEDIA_PATH " --library " TALVORO_LIBRARY_PATH " '" + path.string() + "' 2>&1";
    const tlmediatest::ScriptRun printed = tlmediatest::RunCommand(command);
    TlmediaRun run;
    run.status = printed.status;
    run.lines = printed.lines;
    std::error_code ignored;
    // The overload with an error code does not throw, so a failed clean-up cannot lose the result
    // already gathered.
    fs::remove_all(folder, ignored);
    return run;
}

// Two participants, each sending on a channel of its own (channel n on base + 10 (n + 1)), meet
// through the relaying peer; the first records the meeting after writing the conference
// configuration into it. The microphones sound 600 Hz (channel 1) and 900 Hz (channel 2). With a
// screen mode (`ss_codec`) of 0 or more the recorder also shares its screen on the screen port
// (base + 4) while it records: tlmedia's 320 x 240 pictures, seeds 1 and 2 by turns, ten a second.
struct RecordedMeeting
{
    // The conference base port; 0 means that no free ports were found and nothing ran.
    uint32_t base = 0;
    fs::path folder;
    std::string session;
    std::string configuration;
    TlmediaRun recorder;
    TlmediaRun other;
};

// Blocks until both processes have ended. The default screen mode of -1 records without a shared
// screen.
inline RecordedMeeting RecordMeeting(const tunnelpeer::TunnelPeer& peer, int screenMode = -1)
{
    RecordedMeeting meeting;
    const uint16_t found = zev::test::FreeEvenPortBase();
    if (found == 0)
        return meeting;
    // If the free ports start at 40000, the base is 39990: the script then gives 40000 and 40010
    // as r_local_port for channels 1 and 2, and 39994 as the screen port.
    const uint32_t base = found - 10u; // channel 0 on the free ports
    meeting.base = base;
    std::string folderPattern = (fs::temp_directory_path() / "tlmedia-recording-XXXXXX").string();
    if (!mkdtemp(folderPattern.data()))
        return meeting;
    meeting.folder = folderPattern;
    const std::string session = (meeting.folder / "meeting.ivc").string();
    meeting.session = session;
    const std::string done = (meeting.folder / "recorded").string();
    // Size, frame rate, codec numbers, channel count and base port repeat what the scripts set
    // below. Change them in both places, or the recorded configuration no longer describes the
    // recorded streams.
    const std::string configuration =
        "conference_channels=2?conference_audio_channels=1?conference_base_port=" + std::to_string(base) +
        "?r_image_width=160?r_image_height=120?r_image_fps=10?video_codec_idx=6?audio_codec_idx=6"
        "?video_bitrate=300000?audio_bitrate=32000";
    meeting.configuration = configuration;
    const auto script = [&](int channel) {
        const bool recorder = channel == 1;
        // The own preview is switched off first, so its pictures do not fill the output. The
        // tunnel is set up before the receivers start, and sending begins only after
        // "startReceivers done" was seen.
        std::string text =
            "off preview_render\n"
            "off preview_render2\n"
            "get 64 tl_mic_counter\n"
            "get 64 tl_speaker_counter\n"
            "get 64 tl_camera_counter\n"
            "set enable_tunnel=1?t_connection_mode=udp?t_dest_addr=127.0.0.1?t_crypto_type=8"
            "?t_crypto_context=3 00112233445566778899aabbccddeeff 0102030405060708090a0b0c0d0e "
            "0?t_dest_port=" +
            std::to_string(peer.udpPort()) + "?t_source_tag=" + std::to_string(1000 + channel) +
            "\n"
            "set r_local_address=127.0.0.1?r_source_address=127.0.0.1?s_dest_address=127.0.0.1"
            "?conference_channels=2?rl_channels=0?conference_base_port=" +
            std::to_string(base) +
            "?audio_codec_idx=6?video_codec_idx=6?s_audio_spx_denoise=0?r_image_width=160?r_image_height=120"
            "?r_image_fps=10?video_k_interval=1?r_image_fourcc=" +
            std::to_string(kMeetingI420) + "?r_local_port=1 " + std::to_string(base + 10) +
            "?r_local_port=2 " + std::to_string(base + 20) +
            "\n"
            "set tl_start_receivers=1\n"
            "wait startReceivers done 20000\n"
            "set tl_receiver_clear_window=1 0\n"
            "set tl_receiver_clear_window=2 0\n";
        if (recorder)
            text += "set tl_session_writter_filename=" + session + "\nsaveconf " + configuration +
                    "\nset tl_start_session_writter=1\n";
        text += "set tl_enable_sender=1 " + std::to_string(channel) +
                "\n"
                "set tl_start_audio_capture=1?tl_start_video_capture=1\n";
        if (recorder && screenMode >= 0) {
            // Sharing starts once a picture of channel 2 has arrived, so the other participant is
            // already being received when the screen pictures begin.
            text += "set s_dest_address=127.0.0.1?ss_dest_port=" + std::to_string(base + 4) +
                    "?ss_codec=" + std::to_string(screenMode) +
                    "?ss_fps=10\n"
                    "set tl_start_screen_sender=4\n"
                    "wait receiver_render2 channel=2 160x120 30000\n";
            // 60 pictures at 100 ms make about six seconds, as long as the sleep in the branch
            // without a screen. Going from seed 1 to 2 moves the 12-pixel stripes by one stripe,
            // so light and dark swap and each picture differs from the one before.
            for (int i = 0; i < 60; ++i)
                text += "screen 320 240 10 20 " + std::to_string(1 + i % 2) + "\nsleep 100\n";
            // The writer is stopped before the marker file is made, so the other side is still
            // sending up to the end of the recording.
            text += "set tl_start_session_writter=0\n"
                    "set tl_start_screen_sender=0\n"
                    "touch " +
                    done + "\n";
        } else if (recorder) {
            text += "wait receiver_render2 channel=2 160x120 30000\n"
                    "sleep 6000\n"
                    "set tl_start_session_writter=0\n"
                    "touch " +
                    done + "\n";
        } else {
            // 90 seconds outlast the recorder's own limits of 20 and 30 seconds plus its six
            // seconds of recording.
            text += "waitfile " + done + " 90000\n";
        }
        return text + "set tl_start_audio_capture=0?tl_start_video_capture=0\nset tl_quit=1\n";
    };
    // std::launch::async is required: a deferred call would run only inside get(), so the first
    // participant would finish before the second one started. The threads use script and the local
    // strings by reference, which holds because both get() calls come before the return.
    auto a = std::async(std::launch::async,
                        [&] { return RunTlmedia(script(1), {"TALVORO_DEVICES_TONE=600 48000"}); });
    auto b = std::async(std::launch::async,
                        [&] { return RunTlmedia(script(2), {"TALVORO_DEVICES_TONE=900 48000"}); });
    meeting.recorder = a.get();
    meeting.other = b.get();
    return meeting;
}

} // namespace tlmediameeting
