// A recording whose process was killed: one tlmedia process records its own pictures, echoed by
// the tunnel peer, and is killed while it records; a second one repairs the file with the session
// tool's fix command, and a third plays the repaired file back through its receivers.
#include "../../../media/core/interface/tests/FreePorts.h"
#include "../../../media/net/tests/SessionFileReader.h"

#include "TlmediaTestSupport.h"
#include "TunnelPeer.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs tlmedia three times over one temporary folder, each run leaving the file that the next one
// needs. The recorder goes through StartKillable, because the test needs its process id while it
// still runs; the fix and the playback go through RunScript, which returns only after tlmedia has
// ended. Recorded polls the growing file to decide when to kill, and the span it last measured
// becomes the least duration that the repaired file may have.
constexpr uint32_t kI420 = 'I' | '4' << 8 | '2' << 16 | '0' << 24;

std::string TlmediaCommand(const fs::path& script)
{
    // popen reads standard output only, so error output is folded into it. The single quotes keep
    // a path with spaces one word; the path itself must hold no single quote.
    return TLMEDIA_PATH " --library " TALVORO_LIBRARY_PATH " '" + script.string() + "' 2>&1";
}

// The environment words, such as TALVORO_DEVICES=scripted, are NAME=value pairs that env sets for
// this run alone.
ScriptRun RunScript(const fs::path& folder, const std::string& name, const std::string& script,
                    const std::string& environment = "")
{
    const fs::path path = folder / name;
    // The unnamed stream closes at the end of the statement, so the script is on disk before
    // tlmedia opens it.
    std::ofstream(path) << script;
    return tlmediatest::RunCommand("env " + environment + " " + TlmediaCommand(path));
}

// tlmedia started through a shell that prints its own process id and then becomes tlmedia, so
// that the test can kill it.
struct KilledRun
{
    // Must be checked to be above 0 before it goes to kill: kill(-1, SIGKILL) reaches every
    // process the user may signal.
    pid_t pid = -1;
    // Comes from std::async, so its destructor also waits until the process closes its output.
    std::future<ScriptRun> lines;
};

// Returns as soon as the process id is known, while a second thread goes on reading the output.
// The id crosses over through the promise; the printed lines and the exit status come through the
// future once the process is gone.
KilledRun StartKillable(const fs::path& folder, const std::string& script)
{
    const fs::path path = folder / "recorder.txt";
    std::ofstream(path) << script;
    // Shared, so that the thread still has a promise to set when the 30 s wait below has given up
    // and this function has returned.
    auto ready = std::make_shared<std::promise<pid_t>>();
    KilledRun run;
    run.lines = std::async(std::launch::async, [command = "echo $$; exec " + TlmediaCommand(path), ready] {
        ScriptRun out;
        FILE* pipe = popen(command.c_str(), "r"); // the shell's $$ is the process exec makes tlmedia
        if (!pipe) {
            ready->set_value(-1);
            return out;
        }
        // A printed line longer than the buffer arrives in pieces, each kept as an entry of its
        // own.
        std::array<char, 65536> line{};
        bool first = true;
        while (fgets(line.data(), static_cast<int>(line.size()), pipe)) {
            std::string text(line.data());
            if (!text.empty() && text.back() == '\n')
                text.pop_back();
            // The id line is not kept among the output lines. The flag also guards the promise,
            // which throws when it is set twice.
            if (first)
                ready->set_value(static_cast<pid_t>(std::strtol(text.c_str(), nullptr, 10)));
            else
                out.lines.push_back(text);
            first = false;
        }
        // With no output at all the promise is still unset, and the caller would sit out its full
        // 30 s.
        if (first)
            ready->set_value(-1);
        // Since exec replaced the shell, the status is that of tlmedia itself, and a SIGKILL shows
        // in it as a signal.
        out.status = pclose(pipe);
        return out;
    });
    auto pid = ready->get_future();
    run.pid = pid.wait_for(30s) == std::future_status::ready ? pid.get() : -1;
    return run;
}

// Tunnel packets recorded on `port` so far, and the span of their times.
void Recorded(const std::string& session, uint32_t port, size_t& packets, uint32_t& span)
{
    // Reads the whole file anew on each call, while the recorder may still be writing it.
    const sessionfile::File file = sessionfile::Read(session);
    packets = 0;
    uint32_t first = 0;
    uint32_t last = 0;
    for (const sessionfile::Record& r : file.records)
        if (r.type == 0 && r.tag == port) {
            if (packets++ == 0)
                first = r.time;
            last = r.time;
        }
    // Zero for no packet or a single one. Packets at 100, 1200 and 2150 give 2050.
    span = last - first;
}

TEST(TlmediaSessionFix, AKilledRecordingIsFixedAndPlaysBack)
{
    tunnelpeer::TunnelPeer peer(tunnelpeer::Mode::Echo);
    const uint16_t found = zev::test::FreeEvenPortBase();
    ASSERT_NE(found, 0);
    // Channel 1's port is base + 10, so a free port of 40000 gives a base of 39990 and records
    // tagged 40000.
    const uint32_t base = found - 10u; // channel 1's video on the free ports
    std::string pattern = (fs::temp_directory_path() / "tlmedia-fix-XXXXXX").string();
    // mkdtemp writes the final name into the pattern itself, so the folder path is taken from it
    // only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    // Removed however the test ends.
    const std::unique_ptr<const fs::path, void (*)(const fs::path*)> removal(
        &folder, [](const fs::path* path) {
            // The error_code overload does not throw on a failed removal, which matters in a
            // deleter. The recorder is declared later and so destroyed first: its output is read
            // to the end before the folder goes.
            std::error_code ignored;
            fs::remove_all(*path, ignored);
        });
    const std::string session = (folder / "killed.ivc").string();
    const std::string fixed = (folder / "fixed.ivc").string();
    const std::string configuration =
        "conference_channels=1?conference_audio_channels=1?conference_base_port=" + std::to_string(base) +
        "?r_image_width=160?r_image_height=120?r_image_fps=10?video_codec_idx=6?audio_codec_idx=6"
        "?video_bitrate=300000?audio_bitrate=32000";
    // Shared by the recorder and the player, so both use the same ports and the recorded tags
    // match the player's receivers. The final newline is cut off again where the player adds its
    // file to the same set line.
    const std::string receivers =
        "set r_local_address=127.0.0.1?r_source_address=127.0.0.1?s_dest_address=127.0.0.1"
        "?conference_channels=1?rl_channels=0?conference_base_port=" +
        std::to_string(base) +
        "?audio_codec_idx=6?video_codec_idx=6?r_image_width=160?r_image_height=120"
        "?r_image_fps=10?video_k_interval=1?r_image_fourcc=" +
        std::to_string(kI420) + "?r_local_port=1 " + std::to_string(base + 10) + "\n";

    // The recorder never ends by itself: it records until it is killed.
    KilledRun recorder = StartKillable(
        folder,
        "off preview_render\n"
        "off preview_render2\n"
        "get 64 tl_camera_counter\n"
        "set enable_tunnel=1?t_connection_mode=udp?t_dest_addr=127.0.0.1?t_crypto_type=8"
        "?t_crypto_context=3 00112233445566778899aabbccddeeff 0102030405060708090a0b0c0d0e 0?t_dest_port=" +
            std::to_string(peer.udpPort()) + "?t_source_tag=1001\n" + receivers +
            "set tl_start_receivers=1\n"
            "wait startReceivers done 20000\n"
            "set tl_receiver_clear_window=1 0\n"
            "set tl_session_writter_filename=" +
            session + "\nsaveconf " + configuration +
            "\nset tl_start_session_writter=1\n"
            "set tl_enable_sender=1 1\n"
            "set tl_start_video_capture=1\n"
            "waitfile " +
            (folder / "never").string() + " 240000\n");
    ASSERT_GT(recorder.pid, 0);
    // Killed once two seconds of its pictures are on disk.
    size_t packets = 0;
    uint32_t span = 0;
    // Running out of time does not fail here; the counts are checked after the kill.
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    while (std::chrono::steady_clock::now() < deadline) {
        Recorded(session, base + 10, packets, span);
        if (packets >= 20 && span >= 2000)
            break;
        std::this_thread::sleep_for(50ms);
    }
    // Killed before the counts are checked, so that a recorder that fell short also ends and its
    // output reaches the failure message.
    ASSERT_EQ(::kill(recorder.pid, SIGKILL), 0);
    const ScriptRun recorded = recorder.lines.get();
    ASSERT_TRUE(packets >= 20 && span >= 2000) << packets << " packets over " << span << " ms\n"
                                               << recorded.All();
    // A shell left in between would report the kill as exit status 137 (128 + 9) instead of a
    // signal.
    EXPECT_TRUE(WIFSIGNALED(recorded.status) || WEXITSTATUS(recorded.status) != 0) << recorded.status;
    const sessionfile::File killed = sessionfile::Read(session);
    ASSERT_EQ(killed.magic, "ZEVS");
    EXPECT_FALSE(killed.Finished()) << "a killed recording keeps its recording header";

    const ScriptRun fix = RunScript(folder, "fix.txt",
                                    "set tl_st_source_file=" + session + "?tl_st_destination_file=" + fixed +
                                        "?tl_st_start=fix\n"
                                        "wait session_tool_end 60000\n"
                                        "set tl_quit=1\n");
    ASSERT_EQ(fix.status, 0) << fix.All();
    EXPECT_TRUE(fix.Has("session_tool_end " + session + " " + fixed)) << fix.All();
    const sessionfile::File repaired = sessionfile::Read(fixed);
    ASSERT_TRUE(repaired.Finished());
    EXPECT_EQ(repaired.endOffset, repaired.bytes.size());
    // More packets may land between the last poll and the kill, so the duration may exceed the
    // polled span but not fall below it.
    EXPECT_GE(repaired.duration, span);

    const ScriptRun player =
        RunScript(folder, "player.txt",
                  "off preview_render\n"
                  "off preview_render2\n" +
                      receivers.substr(0, receivers.size() - 1) + "?sp_file_path=" + fixed +
                      "\n"
                      "set tl_start_session_player=1\n"
                      // The second configuration packet pauses the player.
                      "wait session_reader_data 5a43464701 30000\n"
                      "set tl_start_receivers=1\n"
                      "wait startReceivers done 20000\n"
                      "set tl_receiver_clear_window=1 0\n"
                      "set tl_start_session_player=2\n"
                      "wait session_reader_end 90000\n"
                      "set tl_start_session_player=0\n"
                      "set tl_quit=1\n",
                  "TALVORO_DEVICES=scripted");
    ASSERT_EQ(player.status, 0) << player.All();
    size_t pictures = 0;
    for (const std::string& line : player.lines)
        pictures += line.rfind("receiver_render2 channel=1 160x120", 0) == 0;
    // Two seconds at 10 pictures a second make about 20; four are enough to show that playback
    // works.
    EXPECT_GT(pictures, 3u) << player.All();
}

} // namespace
