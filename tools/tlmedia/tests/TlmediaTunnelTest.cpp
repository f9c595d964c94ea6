// The tunnel and the light receivers through tlmedia: meetings of two tlmedia processes through
// the tunnel peer (UDP with crypto type 8, and TCP), one of them recorded, the tunnel's start rules
// of the commands, and light pictures from a second process.
#include "../../../media/core/interface/tests/FreePorts.h"
#include "../../../media/core/tests/TestWaits.h"
#include "../../../media/net/tests/SessionFileReader.h"

#include "RecordedMeeting.h"
#include "TlmediaTestSupport.h"
#include "TunnelPeer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uint32_t kI420 = 'I' | '4' << 8 | '2' << 16 | '0' << 24;

using tlmediameeting::RunTlmedia;
using tlmediameeting::TlmediaRun;

// A datagram that reached a plain socket on the port within the time.
bool DatagramArrives(uint16_t port, std::chrono::milliseconds within)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return true; // someone holds the port: a flow opened its own socket
    }
    pollfd entry{fd, POLLIN, 0};
    const bool arrived = ::poll(&entry, 1, static_cast<int>(within.count())) > 0;
    ::close(fd);
    return arrived;
}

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

// The receivers start the tunnel once until tl_quit; the sender and light commands try again.
// A failed start leaves no tunnel, and the receivers say so.
TEST(TlmediaTunnel, ReceiversStartTheTunnelOnceAndTheOtherCommandsRetry)
{
    const uint16_t base = zev::test::FreeEvenPortBase();
    ASSERT_NE(base, 0);
    const TlmediaRun run = RunTlmedia(
        "set "
        "r_local_address=127.0.0.1?r_source_address=127.0.0.1?s_dest_address=127.0.0.1?conference_channels=1?rl_channels=2?r_local_port="
        "1 " +
            std::to_string(base) + "?rl_local_port=1 " + std::to_string(base + 4) + "?rl_local_port=2 " +
            std::to_string(base + 6) +
            "\n"
            "set enable_tunnel=1?t_connection_mode=proxy?t_tcp_server_addr=127.0.0.1?t_tcp_proxy_addr=\n"
            "set tl_start_receivers=1\n"
            "wait startReceivers done 20000\n"
            "set tl_start_receivers=1\n"
            "wait startReceivers done 20000\n"
            "set tl_enable_sender=1 1\n"
            "set tl_start_receiver_light=1 1\n"
            "sleep 300\n"
            "get 8192 tl_status\n"
            "set tl_quit=1\n"
            // After tl_quit the receivers start the tunnel again; its texts are no longer delivered, the
            // status shows the tunnel.
            "set t_tcp_proxy_addr=127.0.0.1?t_tcp_proxy_port=" +
            std::to_string(base + 8) +
            "\n"
            "set tl_start_receivers=1\n"
            "get 8192 tl_status\n"
            "set tl_quit=1\n",
        {"https_proxy=", "HTTPS_PROXY=", "http_proxy=", "HTTP_PROXY="});
    ASSERT_EQ(run.status, 0) << run.All();
    // One of the two receiver starts, the sender and the light channel.
    EXPECT_EQ(run.CountContaining("Getting proxy configuration."), 3u) << run.All();
    EXPECT_GE(run.CountContaining("Audio Receivers : Tunnel enabled but not initialized."), 2u) << run.All();
    EXPECT_GE(run.CountContaining("Viedo Receivers : Tunnel enabled but not initialized."), 2u) << run.All();
    EXPECT_GE(run.CountContaining("Receiver light : Tunnel enabled but not initialized."), 1u) << run.All();
    EXPECT_GE(run.CountContaining("Viedo Receivers light : Tunnel enabled but not initialized."), 1u)
        << run.All();
    EXPECT_EQ(run.CountContaining("Tunnel : NO \\n"), 1u) << run.All();
    EXPECT_EQ(run.CountContaining("__Tunnel__"), 1u) << run.All();
}

// Two tlmedia processes meet through the relaying tunnel peer: audio and video arrive, and no
// flow opened a socket of its own (nothing reaches the meeting's ports outside the tunnel).
class TlmediaTunnelMeeting : public ::testing::TestWithParam<std::string>
{
};

TEST_P(TlmediaTunnelMeeting, AudioAndVideoFlowThroughTheTunnelOnly)
{
    tunnelpeer::TunnelPeer peer(tunnelpeer::Mode::Relay);
    const uint16_t base = zev::test::FreeEvenPortBase();
    ASSERT_NE(base, 0);
    const bool tcp = GetParam() == "tcp";
    const std::string tunnel =
        tcp ? "enable_tunnel=1?t_connection_mode=tcp?t_tcp_server_addr=127.0.0.1?t_tcp_server_port=" +
                  std::to_string(peer.tcpPort())
            : "enable_tunnel=1?t_connection_mode=udp?t_dest_addr=127.0.0.1?t_crypto_type=8"
              "?t_crypto_context=3 00112233445566778899aabbccddeeff 0102030405060708090a0b0c0d0e "
              "0?t_dest_port=" +
                  std::to_string(peer.udpPort());
    const auto script = [&](int tag) {
        return "off preview_render\n"
               "off preview_render2\n"
               "get 64 tl_mic_counter\n"
               "get 64 tl_speaker_counter\n"
               "get 64 tl_camera_counter\n"
               "set " +
               tunnel + "?t_source_tag=" + std::to_string(tag) +
               "\n"
               "set r_local_address=127.0.0.1?r_source_address=127.0.0.1?s_dest_address=127.0.0.1?conference_channels=1?rl_channels=0"
               "?audio_codec_idx=6?video_codec_idx=6?s_audio_spx_denoise=0?r_image_width=160?r_image_height="
               "120"
               "?r_image_fps=10?video_k_interval=1?r_image_fourcc=" +
               std::to_string(kI420) + "?r_local_port=1 " + std::to_string(base) +
               "\n"
               "set tl_start_receivers=1\n"
               "wait startReceivers done 20000\n"
               "set tl_receiver_clear_window=1 0\n"
               "set tl_enable_sender=1 1\n"
               "set tl_start_audio_capture=1?tl_start_video_capture=1\n"
               "sleep 5000\n"
               "get 64 tl_receiver_audio_pck_lost=1\n"
               "get 8192 tl_status\n"
               "set tl_start_audio_capture=0?tl_start_video_capture=0\n"
               "set tl_quit=1\n";
    };
    auto a = std::async(std::launch::async,
                        [&] { return RunTlmedia(script(1001), {"TALVORO_DEVICES_TONE=600 44100"}); });
    auto b = std::async(std::launch::async,
                        [&] { return RunTlmedia(script(1002), {"TALVORO_DEVICES_TONE=900 44100"}); });
    // While they meet, the meeting's own ports see nothing outside the tunnel. An absence: the
    // check listens in the middle of their five seconds of media (a slow start only makes it
    // weaker; what they rendered through the tunnel is checked below).
    std::this_thread::sleep_for(2500ms);
    EXPECT_FALSE(DatagramArrives(static_cast<uint16_t>(base + 2), 1000ms));
    for (const TlmediaRun& run : {a.get(), b.get()}) {
        ASSERT_EQ(run.status, 0) << run.All();
        EXPECT_GT(run.CountPrefix("receiver_render2 channel=1 160x120"), 3u) << run.All();
        EXPECT_EQ(run.CountContaining("not initialized"), 0u) << run.All();
        EXPECT_EQ(run.CountContaining("ReceiverThread : OK\\nSenderThread : OK\\n"), 1u) << run.All();
        // The audio receiver counted packets (lost/total with total above 0).
        const auto answer = std::find_if(run.lines.begin(), run.lines.end(), [](const std::string& l) {
            return l.rfind("get 0 text=", 0) == 0 && l.find('/') != std::string::npos && l.size() < 200;
        });
        ASSERT_NE(answer, run.lines.end()) << run.All();
        const std::string counts = answer->substr(11, answer->find(' ', 11) - 11);
        EXPECT_GT(std::stoul(counts.substr(counts.find('/') + 1)), 20u) << *answer;
    }
    // Everything the peer carried was a tunnel packet, never a bare RTP datagram.
    const auto packets = peer.packets();
    EXPECT_GT(packets.size(), 100u);
    for (const auto& packet : packets) {
        ASSERT_FALSE(packet.bytes.empty());
        EXPECT_NE(static_cast<uint8_t>(packet.bytes[0]) & 0xC0, 0x80) << "an RTP packet on the tunnel's wire";
    }
    if (tcp) {
        EXPECT_EQ(peer.tcpConnectionCount(), 2u);
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, TlmediaTunnelMeeting, ::testing::Values("udp", "tcp"));

using tlmediameeting::RecordedMeeting;
using tlmediameeting::RecordMeeting;

// The file is read back by the tests' own reader.
TEST(TlmediaRecording, AMeetingThroughTheTunnelIsRecordedWithItsConfiguration)
{
    tunnelpeer::TunnelPeer peer(tunnelpeer::Mode::Relay);
    const RecordedMeeting meeting = RecordMeeting(peer);
    ASSERT_NE(meeting.base, 0u);
    ASSERT_FALSE(meeting.folder.empty());
    const uint32_t base = meeting.base;
    const fs::path& folder = meeting.folder;
    const std::string& session = meeting.session;
    const std::string& configuration = meeting.configuration;
    const TlmediaRun& recorder = meeting.recorder;
    const TlmediaRun& other = meeting.other;
    ASSERT_EQ(recorder.status, 0) << recorder.All();
    ASSERT_EQ(other.status, 0) << other.All();
    EXPECT_EQ(recorder.CountPrefix("saveconf 0"), 3u) << recorder.All();
    EXPECT_EQ(recorder.CountContaining("session file"), 0u) << recorder.All();

    const sessionfile::File file = sessionfile::Read(session);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    // Finished: duration, index and end offset in the header.
    ASSERT_EQ(file.magic, "ZEVS");
    EXPECT_EQ(file.version, 3u);
    ASSERT_TRUE(file.Finished());
    EXPECT_EQ(file.endOffset, file.bytes.size());
    ASSERT_GE(file.records.size(), 5u);
    EXPECT_EQ(file.records.front().type, 2u);
    EXPECT_EQ(file.records.back().type, 3u);
    EXPECT_EQ(file.indexOffset, file.records.back().offset);
    // The three configuration packets come first, in order, with tag 0.
    for (size_t i = 0; i < 3; ++i) {
        const auto& r = file.records[1 + i];
        EXPECT_EQ(r.type, 1u);
        EXPECT_EQ(r.tag, 0u);
        EXPECT_EQ(r.time, 0u);
        ASSERT_GE(r.data.size(), 8u);
        EXPECT_EQ(r.data.substr(0, 4), "ZCFG");
        EXPECT_EQ(static_cast<uint8_t>(r.data[4]), i);
    }
    std::string joined;
    for (size_t i = 0; i < 3; ++i)
        joined += file.records[1 + i].data.substr(8);
    EXPECT_EQ(joined, configuration);
    // Both participants' RTP on their channel's ports: video on base + 10 (n + 1), audio 2 above.
    std::map<uint32_t, std::set<int>> payloadTypes;
    uint32_t lastTime = 0;
    for (const auto& r : file.Packets()) {
        EXPECT_GE(r.time, lastTime) << "record times go back";
        lastTime = r.time;
        if (r.type != 0)
            continue;
        ASSERT_GE(r.data.size(), 12u);
        EXPECT_EQ(static_cast<uint8_t>(r.data[0]) & 0xC0, 0x80) << "not RTP version 2 on port " << r.tag;
        payloadTypes[r.tag].insert(static_cast<uint8_t>(r.data[1]) & 0x7F);
    }
    const std::set<int> audioTypes = {112, 114, 115, 122};
    for (const uint32_t video : {base + 10, base + 20}) {
        ASSERT_EQ(payloadTypes.count(video), 1u) << "no video on " << video;
        ASSERT_EQ(payloadTypes.count(video + 2), 1u) << "no audio on " << video + 2;
        for (const int type : payloadTypes[video])
            EXPECT_EQ(audioTypes.count(type), 0u) << type << " on the video port " << video;
        for (const int type : payloadTypes[video + 2])
            EXPECT_EQ(audioTypes.count(type), 1u) << type << " on the audio port " << video + 2;
    }
    for (const auto& [port, types] : payloadTypes)
        EXPECT_TRUE(port == base + 10 || port == base + 12 || port == base + 20 || port == base + 22)
            << "a record on port " << port;
    // The index: one entry per 5 s up to the duration, each a record's offset at or before the
    // first record of its slot.
    EXPECT_EQ(file.duration, lastTime);
    ASSERT_EQ(file.index.size(), file.duration / 5000 + 1);
    EXPECT_GE(file.index.size(), 2u);
    EXPECT_EQ(file.index[0], 48u);
    std::set<uint64_t> boundaries;
    for (const auto& r : file.records)
        boundaries.insert(r.offset);
    for (size_t k = 1; k < file.index.size(); ++k) {
        EXPECT_GE(file.index[k], file.index[k - 1]);
        EXPECT_EQ(boundaries.count(file.index[k]), 1u) << "entry " << k << " is no record's offset";
        const auto first = std::find_if(file.records.begin(), file.records.end(), [&](const auto& r) {
            return r.type <= 1 && r.time >= 5000 * k;
        });
        ASSERT_NE(first, file.records.end());
        EXPECT_LE(file.index[k], first->offset) << "entry " << k << " misses the start of its slot";
    }
}

// The recorded meeting played back by a third tlmedia process: the player's tunnel hands the
// recorded packets to its receivers, which render both participants' pictures and play both
// microphones' tones on the speaker. The player pauses itself at the second configuration packet;
// the receivers come up then, and the script resumes it.
TEST(TlmediaRecording, ARecordedMeetingPlaysBackThroughTheReceivers)
{
    tunnelpeer::TunnelPeer peer(tunnelpeer::Mode::Relay);
    const RecordedMeeting meeting = RecordMeeting(peer);
    ASSERT_NE(meeting.base, 0u);
    ASSERT_FALSE(meeting.folder.empty());
    ASSERT_EQ(meeting.recorder.status, 0) << meeting.recorder.All();
    ASSERT_EQ(meeting.other.status, 0) << meeting.other.All();
    const uint32_t base = meeting.base;
    const fs::path wav = meeting.folder / "speaker.wav";
    const TlmediaRun player = RunTlmedia(
        "off preview_render\n"
        "off preview_render2\n"
        "get 64 tl_speaker_counter\n"
        "set r_local_address=127.0.0.1?r_source_address=127.0.0.1?s_dest_address=127.0.0.1"
        "?conference_channels=2?rl_channels=0?conference_base_port=" +
            std::to_string(base) +
            "?audio_codec_idx=6?video_codec_idx=6?r_image_width=160?r_image_height=120"
            "?r_image_fps=10?r_image_fourcc=" +
            std::to_string(kI420) + "?r_local_port=1 " + std::to_string(base + 10) + "?r_local_port=2 " +
            std::to_string(base + 20) + "?sp_file_path=" + meeting.session +
            "\n"
            // The speaker starts before the player: while a session plays, the host starts no device.
            "set tl_start_audio_render=1\n"
            "set tl_start_session_player=1\n"
            // The second configuration packet (its part 1) pauses the player.
            "wait session_reader_data 5a43464701 30000\n"
            "set tl_start_receivers=1\n"
            "wait startReceivers done 20000\n"
            "set tl_receiver_clear_window=1 0\n"
            "set tl_receiver_clear_window=2 0\n"
            "set tl_start_session_player=2\n"
            "wait session_reader_end 90000\n"
            "set tl_start_audio_render=0\n"
            "set tl_start_session_player=0\n"
            "set tl_quit=1\n",
        {"TALVORO_DEVICES=scripted", "TALVORO_DEVICES_SPEAKER_WAV=" + wav.string()});
    const std::vector<int16_t> samples = WavSamples(wav);
    std::error_code ignored;
    fs::remove_all(meeting.folder, ignored);
    ASSERT_EQ(player.status, 0) << player.All();
    EXPECT_EQ(player.CountContaining("ERROR : "), 0u) << player.All();
    // The three configuration packets reach the host, in order.
    std::vector<std::string> parts;
    for (const std::string& line : player.lines)
        if (line.rfind("session_reader_data 5a434647", 0) == 0)
            parts.push_back(line.substr(28, 2));
    EXPECT_EQ(parts, (std::vector<std::string>{"00", "01", "02"})) << player.All();
    // Both participants' recorded pictures are rendered.
    for (int channel = 1; channel <= 2; ++channel)
        EXPECT_GT(player.CountPrefix("receiver_render2 channel=" + std::to_string(channel) + " 160x120"), 3u)
            << channel << "\n"
            << player.All();
    // Both recorded tones sound in one second of the speaker's file, a pitch nobody sent does not.
    ASSERT_GT(samples.size(), 48000u * 2) << player.All();
    double best = 0.0;
    double strayInBest = 1.0;
    for (size_t at = 0; at + 48000 <= samples.size(); at += 24000) {
        const std::vector<int16_t> second(samples.begin() + static_cast<long>(at),
                                          samples.begin() + static_cast<long>(at + 48000));
        const double both = std::min(ToneShare(second, 600, 48000), ToneShare(second, 900, 48000));
        if (both > best) {
            best = both;
            strayInBest = ToneShare(second, 1500, 48000);
        }
    }
    EXPECT_GT(best, 0.2) << "stray " << strayInBest;
    EXPECT_LT(strayInBest, best / 10) << "both " << best;
}

// The recorded meeting converted by the session tool through a third tlmedia process: the audio
// export sums both participants' tones, the save of channel slot 1 holds the other participant's
// pictures with the meeting's audio.
TEST(TlmediaRecording, ARecordedMeetingConvertsToAudioAndToASave)
{
    tunnelpeer::TunnelPeer peer(tunnelpeer::Mode::Relay);
    const RecordedMeeting meeting = RecordMeeting(peer);
    ASSERT_NE(meeting.base, 0u);
    ASSERT_FALSE(meeting.folder.empty());
    ASSERT_EQ(meeting.recorder.status, 0) << meeting.recorder.All();
    ASSERT_EQ(meeting.other.status, 0) << meeting.other.All();
    const std::string wav = (meeting.folder / "meeting.wav").string();
    const std::string mp4 = (meeting.folder / "saved.mp4").string();
    const std::string raw = (meeting.folder / "meeting.raw").string();
    const TlmediaRun tool = RunTlmedia("set tl_st_source_file=" + meeting.session +
                                           "?tl_st_destination_file_format=wav\n"
                                           "set tl_st_start=audio\n"
                                           "wait session_tool_end " +
                                           meeting.session + " " + wav +
                                           " 120000\n"
                                           "set tl_st_source_file=" +
                                           meeting.session + "?tl_st_destination_file=" + mp4 +
                                           "?tl_st_channel=1\n"
                                           "set tl_st_start=save\n"
                                           "wait session_tool_end " +
                                           meeting.session + " " + mp4 +
                                           " 120000\n"
                                           "set tl_quit=1\n",
                                       {});
    std::string probed;
    if (std::FILE* pipe = ::popen(("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                   "stream=codec_name,width,height,nb_read_frames -of csv=p=0 '" +
                                   mp4 + "' 2>/dev/null")
                                      .c_str(),
                                  "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            probed += buffer;
        ::pclose(pipe);
    }
    const int decoded = std::system(
        ("ffmpeg -nostdin -v error -y -i '" + wav + "' -f s16le -ac 1 -ar 48000 '" + raw + "' </dev/null")
            .c_str());
    std::vector<int16_t> samples;
    {
        std::ifstream in(raw, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            samples.push_back(
                static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) |
                                     static_cast<uint16_t>(static_cast<uint8_t>(bytes[i + 1])) << 8));
    }
    std::error_code ignored;
    fs::remove_all(meeting.folder, ignored);
    ASSERT_EQ(tool.status, 0) << tool.All();
    EXPECT_EQ(tool.CountPrefix("session_tool_error"), 0u) << tool.All();

    // Both tones sound together in the mix, a pitch nobody sent does not.
    ASSERT_EQ(decoded, 0);
    ASSERT_GT(samples.size(), 48000u * 3) << tool.All();
    double best = 0.0;
    double strayInBest = 1.0;
    for (size_t at = 0; at + 48000 <= samples.size(); at += 24000) {
        const std::vector<int16_t> second(samples.begin() + static_cast<long>(at),
                                          samples.begin() + static_cast<long>(at + 48000));
        const double both = std::min(ToneShare(second, 600, 48000), ToneShare(second, 900, 48000));
        if (both > best) {
            best = both;
            strayInBest = ToneShare(second, 1500, 48000);
        }
    }
    EXPECT_GT(best, 0.2) << "stray " << strayInBest;
    EXPECT_LT(strayInBest, best / 10) << "both " << best;

    // The other participant's pictures, ten a second of the recording, in H.264 at its size.
    char codec[32] = {};
    int width = 0, height = 0, frames = 0;
    ASSERT_EQ(std::sscanf(probed.c_str(), "%31[^,],%d,%d,%d", codec, &width, &height, &frames), 4) << probed;
    EXPECT_STREQ(codec, "h264");
    EXPECT_EQ(width, 160);
    EXPECT_EQ(height, 120);
    const double seconds = samples.size() / 48000.0;
    RecordProperty("frames", frames);
    RecordProperty("audio_ms", static_cast<int>(seconds * 1000));
    RecordProperty("both_tones_share_permille", static_cast<int>(best * 1000));
    EXPECT_GT(frames, 20) << probed;
    EXPECT_NEAR(frames, seconds * 10, seconds * 10 * 0.25 + 3) << probed << " over " << seconds << " s";
}

// A second tlmedia sends small VP8 pictures on three light channels in turn (the light sender,
// tl_enable_sender kind 0); the first renders them through the light render thread.
TEST(TlmediaLight, PicturesOfAnotherProcessReachTheLightRecord)
{
    uint16_t ports[3] = {0, 0, 0};
    for (auto& port : ports) {
        const uint16_t base = zev::test::FreeEvenPortBase();
        ASSERT_NE(base, 0);
        port = base;
    }
    const std::string lightPorts = "?rl_local_port=1 " + std::to_string(ports[0]) + "?rl_local_port=2 " +
                                   std::to_string(ports[1]) + "?rl_local_port=3 " + std::to_string(ports[2]);
    const std::string common = "set r_local_address=127.0.0.1?r_source_address=127.0.0.1?s_dest_address=127.0.0.1?conference_channels=0"
                               "?rl_channels=3?video_codec_idx=6?rl_image_width=160?rl_image_height=120"
                               "?rl_image_period=5?rl_image_fourcc=" +
                               std::to_string(kI420) + lightPorts + "\n";
    auto receiver = std::async(std::launch::async, [&] {
        return RunTlmedia(common + "set tl_start_receivers=1\n"
                                   "wait startReceivers done 20000\n"
                                   "wait receiver_light_render2 channel=3 30000\n"
                                   "sleep 500\n"
                                   "set tl_quit=1\n");
    });
    // The sender starts once the receiver's three light ports are open.
    ASSERT_TRUE(mediatest::Eventually(
        [&] {
            return mediatest::UdpPortBound(ports[0]) && mediatest::UdpPortBound(ports[1]) &&
                   mediatest::UdpPortBound(ports[2]);
        },
        std::chrono::seconds(60)));
    const TlmediaRun sender = RunTlmedia(common + "off preview_render\n"
                                                  "off preview_render2\n"
                                                  "get 64 tl_camera_counter\n"
                                                  "set tl_start_video_capture=1\n"
                                                  "set tl_enable_sender=0 1\n"
                                                  "sleep 2500\n"
                                                  "set tl_enable_sender=0 2\n"
                                                  "sleep 2500\n"
                                                  "set tl_enable_sender=0 3\n"
                                                  "sleep 2500\n"
                                                  "set tl_start_video_capture=0\n"
                                                  "set tl_quit=1\n");
    const TlmediaRun received = receiver.get();
    ASSERT_EQ(sender.status, 0) << sender.All();
    ASSERT_EQ(received.status, 0) << received.All();
    for (int c = 1; c <= 3; ++c)
        EXPECT_GT(received.CountPrefix("receiver_light_render2 channel=" + std::to_string(c) + " 160x120"),
                  0u)
            << c << "\n"
            << received.All();
    EXPECT_EQ(received.CountContaining("error "), 0u) << received.All();
}

} // namespace

namespace {

// Two tlmedia processes meet through the relaying tunnel peer; one receives files (its ports the
// sender's, exchanged), the other sends one: the file and the answers travel through the tunnels.
TEST(TlmediaDataCast, AFileThroughTheTunnels)
{
    tunnelpeer::TunnelPeer peer(tunnelpeer::Mode::Relay);
    std::string pattern = (fs::temp_directory_path() / "tlmedia-datacast-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    const fs::path inbox = folder / "inbox";
    fs::create_directory(inbox);
    const fs::path source = folder / "agenda.pdf";
    std::string content(40000, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 17 + i / 950);
    std::ofstream(source, std::ios::binary) << content;
    const std::string ready = (folder / "ready").string();
    const std::string done = (folder / "done").string();
    const uint16_t base = zev::test::FreeEvenPortBase();
    ASSERT_NE(base, 0);
    const auto tunnel = [&](int tag) {
        return "set enable_tunnel=1?t_connection_mode=udp?t_dest_addr=127.0.0.1?t_crypto_type=8"
               "?t_crypto_context=3 00112233445566778899aabbccddeeff 0102030405060708090a0b0c0d0e 0?t_dest_port=" +
               std::to_string(peer.udpPort()) + "?t_source_tag=" + std::to_string(tag) +
               "\n"
               "set r_local_address=127.0.0.1?r_source_address=127.0.0.1?s_dest_address=127.0.0.1"
               "?conference_channels=0?rl_channels=0\n"
               "set tl_start_receivers=1\n"
               "wait startReceivers done 20000\n";
    };
    const std::string dataPort = std::to_string(base);
    const std::string answerPort = std::to_string(base + 1);
    const std::vector<std::string> environment = {"TALVORO_LOCAL_HOST_ADDRESS=127.0.0.1"};
    auto receiving = std::async(std::launch::async, [&] {
        return RunTlmedia(tunnel(3001) + "set dc_file_path=" + inbox.string() + "?dc_snd_port=" + answerPort +
                              "?dc_rcv_port=" + dataPort + "?dc_user_id=55\n"
                              "set tl_start_datacast_receiver=1\n"
                              "touch " + ready + "\n"
                              "wait datacast_receiver_end 60000\n"
                              "waitfile " + done + " 60000\n"
                              "set tl_start_datacast_receiver=0\n"
                              "set tl_quit=1\n",
                          environment);
    });
    const TlmediaRun sender = RunTlmedia(tunnel(3002) + "waitfile " + ready + " 60000\n"
                                             "set dc_file_path=" + source.string() + "?dc_snd_port=" + dataPort +
                                             "?dc_rcv_port=" + answerPort + "?dc_user_id=66?dc_bitrate=200\n"
                                             "set tl_start_datacast_sender=1\n"
                                             "wait datacast_sender_client_end 60000\n"
                                             "touch " + done + "\n"
                                             "set tl_start_datacast_sender=0\n"
                                             "set tl_quit=1\n",
                                         environment);
    const TlmediaRun receiver = receiving.get();
    ASSERT_EQ(sender.status, 0) << sender.All();
    ASSERT_EQ(receiver.status, 0) << receiver.All();
    EXPECT_EQ(sender.CountPrefix("datacast_sender_client_end "), 1u) << sender.All();
    EXPECT_EQ(receiver.CountPrefix("datacast_receiver_start "), 1u) << receiver.All();
    const auto end = std::find_if(receiver.lines.begin(), receiver.lines.end(),
                                  [](const std::string& l) { return l.rfind("datacast_receiver_end ", 0) == 0; });
    ASSERT_NE(end, receiver.lines.end()) << receiver.All();
    const std::string transfer = end->substr(22, end->find(' ', 22) - 22);
    EXPECT_EQ(*end, "datacast_receiver_end " + transfer + " agenda.pdf");
    EXPECT_EQ(sender.CountPrefix("datacast_sender_client_end " + transfer + " 55"), 1u) << sender.All();
    std::ifstream in(inbox / transfer, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), content);
    EXPECT_EQ(receiver.CountContaining("ERROR"), 0u) << receiver.All();
    // The peer carried it: without the tunnels the sender, given no destination address, sends nothing.
    EXPECT_GT(peer.countKind(2), 43u) << "the file's packets and the answers";
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

} // namespace
