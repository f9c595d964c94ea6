// The endpoint's services: the sent picture's snapshot (read back by ffprobe), remote control over
// UDP and through a pair of tunnels, file transfer with its start failures, and the session player
// replaying a hand-written session into the local receivers.
#include "PipelineTestSupport.h"
#include "ServiceTestSupport.h"
#include "TunnelPeer.h"
#include "VideoTestSupport.h"
#include "core/Configuration.h"
#include "core/RemoteControl.h"
#include "core/Results.h"
#include "net/NetworkSocket.h"
#include "net/Tunnel.h"
#include "pipeline/CZEV_TLEndPoint.h"

#include "../../net/tests/SessionFileWriter.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using pipetest::FreeEvenPort;

namespace {

namespace fs = std::filesystem;
using servicetest::Eventually;
using servicetest::Folder;
using servicetest::Listener;
using servicetest::Set;

std::vector<std::string> Errors(CZEV_TLEndPoint& endpoint)
{
    return servicetest::Drain(endpoint, true);
}

std::string Output(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[256];
        while (fgets(chunk, sizeof chunk, pipe))
            out += chunk;
        pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// An endpoint whose connection tunnel the test chooses (the connection's own start comes from the
// tunnel settings, which these tests do not need).
class TunnelEndPoint : public CZEV_TLEndPoint
{
public:
    void UseTunnel(std::shared_ptr<CZEV_Tunnel> tunnel)
    {
        CZEV_AutoLock lock(m_connectionLock);
        m_tunnel = std::move(tunnel);
    }
    std::shared_ptr<CZEV_Tunnel> Tunnel() { return GetTunnel(); }
};

// The screen source a remote-control receiver injects into: every record, in order.
class RecordingScreenSource : public IZEV_ScreenSharing
{
public:
    void UpdateColorMode(uint32_t) override {}
    void SetWindowName(const std::string&) override {}
    void SetMonitorName(const std::string&) override {}
    void SetSourceType(uint32_t) override {}
    void SetFrame() override {}
    void InjectRemoteControlEvent(const RemoteControlEvent* event) override
    {
        const auto record = event->ToBytes();
        std::lock_guard<std::mutex> guard(m_lock);
        m_records.emplace_back(record.begin(), record.end());
    }
    std::vector<std::vector<uint8_t>> Records()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_records;
    }

private:
    std::mutex m_lock;
    std::vector<std::vector<uint8_t>> m_records;
};

std::array<uint8_t, RemoteControlEvent::kSize> Event(uint32_t x, uint32_t y)
{
    RemoteControlEvent event;
    event.kind = 0;
    event.x = x;
    event.y = y;
    event.mouseFlags = 0x201;
    return event.ToBytes();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Snapshots

TEST(EndPointSnapshots, TheCameraPictureIsAJpegOfTheSnapshotSize)
{
    CZEV_TLEndPoint endpoint;
    std::vector<uint8_t> jpeg(1 << 20);
    EXPECT_EQ(endpoint.TakeSenderSnapshot(jpeg.data(), static_cast<uint32_t>(jpeg.size())), 0);

    Set(endpoint, "sshot_width=176?sshot_height=144");
    ASSERT_TRUE(endpoint.InitInputVideoBuffer(320, 240));
    std::vector<uint8_t> y(320 * 240);
    std::vector<uint8_t> u(160 * 120, 90);
    std::vector<uint8_t> v(160 * 120, 200);
    for (size_t i = 0; i < y.size(); ++i)
        y[i] = static_cast<uint8_t>(i % 320);
    const uint8_t* const planes[3] = {y.data(), u.data(), v.data()};
    const int32_t strides[3] = {320, 160, 160};
    endpoint.PutInputVideo(planes, strides);
    const int32_t length = endpoint.TakeSenderSnapshot(jpeg.data(), static_cast<uint32_t>(jpeg.size()));
    ASSERT_GT(length, 0);
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    Folder folder;
    const fs::path file = folder.path / "sent.jpg";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), length);
    EXPECT_EQ(
        Output(
            "ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height -of csv=p=0 " +
            file.string()),
        "mjpeg,176,144");
    // A buffer too small for the image gets nothing.
    EXPECT_EQ(endpoint.TakeSenderSnapshot(jpeg.data(), 64), 0);
    EXPECT_EQ(endpoint.TakeSenderSnapshot(nullptr, 1 << 20), 0);
}

TEST(EndPointSnapshots, ReceiverChannelsOutsideOneToTwentyGiveNothing)
{
    CZEV_TLEndPoint endpoint;
    std::vector<uint8_t> jpeg(1 << 16);
    for (const int channel : {-1, 0, 21, 1000})
        EXPECT_EQ(
            endpoint.TakeReceiverSnapshot(channel, false, jpeg.data(), static_cast<uint32_t>(jpeg.size())), 0)
            << channel;
    // A channel in range without any received frame.
    EXPECT_EQ(endpoint.TakeReceiverSnapshot(1, true, jpeg.data(), static_cast<uint32_t>(jpeg.size())), 0);
}

namespace {

// A JPEG decoded by ffmpeg into 8-bit grey pixels of its size.
std::vector<uint8_t> Grey(const Folder& folder, const std::vector<uint8_t>& jpeg, const std::string& name)
{
    const fs::path in = folder.path / (name + ".jpg");
    const fs::path out = folder.path / (name + ".grey");
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
    Output("ffmpeg -v error -y -i " + in.string() + " -f rawvideo -pix_fmt gray " + out.string());
    std::ifstream file(out, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Mean absolute difference of two grey pictures of width w, the second read mirrored or not.
double Difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t w, bool mirrored)
{
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const size_t x = i % w;
        const size_t j = mirrored ? i - x + (w - 1 - x) : i;
        sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[j]));
    }
    return a.empty() ? 1e9 : sum / static_cast<double>(a.size());
}

} // namespace

TEST(EndPointSnapshots, AMirroredReceiverSnapshotOfBgraFramesShowsThePictureTurnedLeftToRight)
{
    // A numbered camera (bits in its first rows over a diagonal ramp: no two sides alike) sent to
    // the endpoint's receiver of channel 1, which decodes to BGRA.
    const uint16_t port = FreeEvenPort();
    auto endpoint = std::make_shared<CZEV_TLEndPoint>();
    Set(*endpoint, "video_codec_idx=6?conference_channels=1?r_local_address=127.0.0.1?r_source_address=127.0.0.1?r_image_width=320"
                   "?r_image_height=240?r_image_fourcc=" +
                       std::to_string(ZEV_Fourcc("BGRA")) + "?r_local_port=1 " + std::to_string(port) +
                       "?sshot_width=160?sshot_height=120");
    endpoint->StartVideoReceivers();
    pipetest::CameraConnection sender;
    sender.Set("video_codec_idx=6?s_image_width=320?s_image_height=240?s_image_fps=30?s_bitrate=500"
               "?s_dest_address=127.0.0.1?s_dest_port=" +
               std::to_string(port));
    sender.StartCamera(320, 240, 30);
    sender.StartVideoSender();
    std::vector<uint8_t> jpeg(1 << 20);
    // No frame taken into the channel yet: nothing to encode.
    EXPECT_EQ(endpoint->TakeReceiverSnapshot(1, false, jpeg.data(), static_cast<uint32_t>(jpeg.size())), 0);
    std::vector<uint8_t> destination(320 * 240 * 4);
    uint8_t* planes[3] = {destination.data(), nullptr, nullptr};
    const int32_t strides[3] = {320 * 4, 0, 0};
    uint64_t time = 0;
    ASSERT_TRUE(
        Eventually([&] { return endpoint->GetReceiverFrame(0, planes, strides, 320, 240, time) == 1; }));
    sender.StopVideoSender();
    sender.StopCamera();

    Folder folder;
    std::vector<std::vector<uint8_t>> grey;
    for (const bool mirror : {false, true}) {
        const int32_t length =
            endpoint->TakeReceiverSnapshot(1, mirror, jpeg.data(), static_cast<uint32_t>(jpeg.size()));
        ASSERT_GT(length, 0) << mirror;
        grey.push_back(Grey(folder, std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + length),
                            mirror ? "mirrored" : "plain"));
        ASSERT_EQ(grey.back().size(), 160u * 120u);
    }
    // The mirrored snapshot is the plain one read right to left, and differs from it as it stands.
    EXPECT_LT(Difference(grey[0], grey[1], 160, true), 4.0);
    EXPECT_GT(Difference(grey[0], grey[1], 160, false), 4 * Difference(grey[0], grey[1], 160, true) + 4.0);
    // The channel's own frame is left as received: a plain snapshot after the mirrored one is the same.
    const int32_t again =
        endpoint->TakeReceiverSnapshot(1, false, jpeg.data(), static_cast<uint32_t>(jpeg.size()));
    ASSERT_GT(again, 0);
    EXPECT_LT(Difference(grey[0],
                         Grey(folder, std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + again), "again"), 160,
                         false),
              4.0);
    // Frames made again for another size are not handed to the snapshot maker made for 320 x 240.
    Set(*endpoint, "r_image_width=160?r_image_height=120");
    std::vector<uint8_t> small(160 * 120 * 4);
    uint8_t* smallPlanes[3] = {small.data(), nullptr, nullptr};
    const int32_t smallStrides[3] = {160 * 4, 0, 0};
    endpoint->GetReceiverFrame(0, smallPlanes, smallStrides, 160, 120, time);
    EXPECT_EQ(endpoint->TakeReceiverSnapshot(1, false, jpeg.data(), static_cast<uint32_t>(jpeg.size())), 0);
    endpoint->StopVideoReceivers();
}

// ---------------------------------------------------------------------------------------------
// Remote control

TEST(EndPointRemoteControl, WithoutASenderNothingIsSent)
{
    Listener listener;
    CZEV_TLEndPoint endpoint;
    Set(endpoint, "ss_rc_dest_addr=127.0.0.1?ss_rc_base_port=" + std::to_string(listener.port));
    const auto record = Event(1, 2);
    std::vector<uint8_t> got;
    EXPECT_FALSE(endpoint.SendRemoteControlEvent(record.data(), static_cast<uint32_t>(record.size())));
    EXPECT_LE(listener.Receive(got, 300), 0);
    // After the sender is deleted again, nothing goes either.
    ASSERT_TRUE(endpoint.StartRemoteControlSender());
    endpoint.DeleteRemoteControlSender();
    EXPECT_FALSE(endpoint.SendRemoteControlEvent(record.data(), static_cast<uint32_t>(record.size())));
    EXPECT_LE(listener.Receive(got, 300), 0);
}

TEST(EndPointRemoteControl, EachRecordIsOneDatagramToTheDestinationAndBasePort)
{
    Listener listener;
    CZEV_TLEndPoint endpoint;
    Set(endpoint, "ss_rc_dest_addr=127.0.0.1?ss_rc_local_addr=127.0.0.1?ss_rc_base_port=" +
                      std::to_string(listener.port));
    ASSERT_TRUE(endpoint.StartRemoteControlSender());
    for (uint32_t i = 1; i <= 3; ++i) {
        const auto record = Event(i * 10, i * 20);
        ASSERT_TRUE(endpoint.SendRemoteControlEvent(record.data(), static_cast<uint32_t>(record.size())));
        std::vector<uint8_t> got;
        ASSERT_EQ(listener.Receive(got, 5000), 24);
        EXPECT_EQ(got, std::vector<uint8_t>(record.begin(), record.end()));
    }
}

TEST(EndPointRemoteControl, ThroughTunnelsTheViewersRecordsAreInjectedOnTheSharingSideInOrder)
{
    tunnelpeer::TunnelPeer relay(tunnelpeer::Mode::Relay);
    auto tunnelOf = [&relay](uint64_t tag) {
        auto tunnel = std::make_shared<CZEV_Tunnel>();
        tunnel->SetSourceTag(tag);
        tunnel->SetupUDP("127.0.0.1", nullptr, relay.udpPort(), 0, "", 0);
        return tunnel;
    };
    auto viewerTunnel = tunnelOf(0xA);
    auto sharerTunnel = tunnelOf(0xB);
    ASSERT_TRUE(viewerTunnel->Start());
    ASSERT_TRUE(sharerTunnel->Start());
    // The relay knows both once their keep-alives arrived.
    ASSERT_TRUE(relay.waitForPackets(2));
    ASSERT_TRUE(Eventually([&] { return relay.countKind(3) >= 2; }));

    const std::string settings = "ss_rc_dest_addr=127.0.0.1?ss_rc_local_addr=127.0.0.1?ss_rc_base_port=6300";
    TunnelEndPoint sharer;
    sharer.UseTunnel(sharerTunnel);
    Set(sharer, settings);
    auto source = std::make_shared<RecordingScreenSource>();
    sharer.SetRemoteControlSource(source);
    ASSERT_TRUE(sharer.StartRemoteControlReceiver());

    TunnelEndPoint viewer;
    viewer.UseTunnel(viewerTunnel);
    Set(viewer, settings);
    ASSERT_TRUE(viewer.StartRemoteControlSender());
    std::vector<std::vector<uint8_t>> sent;
    for (uint32_t i = 1; i <= 5; ++i) {
        const auto record = Event(i, 100 + i);
        sent.emplace_back(record.begin(), record.end());
        EXPECT_TRUE(viewer.SendRemoteControlEvent(record.data(), static_cast<uint32_t>(record.size())));
    }
    ASSERT_TRUE(Eventually([&] { return source->Records().size() >= 5; }));
    EXPECT_EQ(source->Records(), sent);
    // Nothing of it went past the tunnels as plain UDP.
    viewer.DeleteRemoteControlSender();
    sharer.StopRemoteControlReceiver();
    EXPECT_FALSE(sharer.HasRemoteControlReceiver());
    viewerTunnel->Stop();
    sharerTunnel->Stop();
}

// ---------------------------------------------------------------------------------------------
// File transfer

namespace {

std::mutex g_castLock;
std::vector<std::string> g_cast;

void Cast(const std::string& line)
{
    std::lock_guard<std::mutex> guard(g_castLock);
    g_cast.push_back(line);
}

bool CastSeen(const std::string& line)
{
    return Eventually([&] {
        std::lock_guard<std::mutex> guard(g_castLock);
        return std::find(g_cast.begin(), g_cast.end(), line) != g_cast.end();
    });
}

} // namespace

TEST(EndPointDataCast, StartFailuresAreReportedInThe500FormAndGiveFalse)
{
    Folder folder;
    const fs::path file = folder.path / "a.bin";
    std::ofstream(file) << "data";
    struct Case
    {
        bool sender;
        std::string settings;
        const char* message;
    };
    const Case cases[] = {
        {true, "dc_file_path=/nonexistent/a.bin", "This file couldn't be opened or doesn't exist."},
        {true, "dc_file_path=" + file.string() + "?dc_snd_port=0", "Invalid port. "},
        {true, "dc_file_path=" + file.string() + "?dc_dst_addr=receiver.example",
         "Network has not been initialized.(destination ip) "},
        {false, "dc_file_path=/nonexistent/folder", "Receiver Path doesn't exist. "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        CZEV_TLEndPoint endpoint;
        Set(endpoint, c.settings);
        IDataCastEvents2 events;
        EXPECT_FALSE(c.sender ? endpoint.StartDataCastSender(&events)
                              : endpoint.StartDataCastReceiver(&events));
        const auto errors = Errors(endpoint);
        ASSERT_EQ(errors.size(), 1u);
        const std::string expected =
            std::string("ERROR : [500] Exception : \n") + (c.sender ? "FileSender\n" : "FileReceiver\n");
        EXPECT_EQ(errors[0].rfind(expected, 0), 0u) << errors[0];
        EXPECT_NE(errors[0].find(std::string("\n") + c.message + "\n"), std::string::npos) << errors[0];
        endpoint.StopDataCastSender();
        endpoint.StopDataCastReceiver();
    }
}

// The endpoint's sender with the datacast keys: three passes of the file's datagrams reach a plain
// socket at the destination, then the host's progress and end.
TEST(EndPointDataCast, TheSenderSendsTheFileThreeTimesAndReportsItsEnd)
{
    ::setenv("TALVORO_LOCAL_HOST_ADDRESS", "127.0.0.1", 1);
    Folder from;
    std::vector<char> content(2000);
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 11);
    const fs::path source = from.path / "slides.pdf";
    std::ofstream(source, std::ios::binary)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
    Listener receiver;
    const uint16_t answers = Listener().port;

    IDataCastEvents2 senderEvents;
    senderEvents.OnProgress.store(
        [](const char* t, const char* x) { Cast(std::string("s-progress ") + t + " " + x); });
    senderEvents.OnEnd.store([](const char* t, const char* x) { Cast(std::string("s-end ") + t + " " + x); });
    CZEV_TLEndPoint sending;
    Set(sending, "dc_file_path=" + source.string() + "?dc_dst_addr=127.0.0.1?dc_snd_port=" +
                     std::to_string(receiver.port) + "?dc_rcv_port=" + std::to_string(answers) +
                     "?dc_user_id=7?dc_bitrate=500");
    ASSERT_TRUE(sending.StartDataCastSender(&senderEvents));
    std::vector<uint32_t> indexes;
    std::vector<uint8_t> datagram;
    std::string received;
    int64_t transferId = 0;
    while (indexes.size() < 12 && receiver.Receive(datagram, 10000) > 0) {
        ASSERT_GE(datagram.size(), 32u);
        indexes.push_back(datagram[0]);
        transferId = 0;
        for (int i = 7; i >= 0; --i)
            transferId = transferId << 8 | datagram[16 + static_cast<size_t>(i)];
        EXPECT_EQ(datagram[4], 4) << "packet count: 950, 950, 100 bytes and the name";
        if (datagram[0] < 3)
            received.append(datagram.begin() + 32, datagram.end());
    }
    EXPECT_EQ(indexes, (std::vector<uint32_t>{0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3}));
    EXPECT_EQ(received, std::string(content.begin(), content.end()) + std::string(content.begin(), content.end()) +
                            std::string(content.begin(), content.end()));
    EXPECT_EQ(transferId >> 32, 7) << "the user id above the clock";
    const std::string transfer = std::to_string(transferId);
    EXPECT_TRUE(CastSeen("s-progress " + transfer + " 100"));
    EXPECT_TRUE(CastSeen("s-end " + transfer + " " + source.string()));
    EXPECT_TRUE(Errors(sending).empty());
}

// The endpoint's receiver with the datacast keys (its ports the sender's, exchanged) takes a file
// from the endpoint's sender: the file in the folder under the transfer's identifier, the end on
// both sides and the receiver's user id in the sender's client end.
TEST(EndPointDataCast, TheReceiverTakesAFileFromTheSender)
{
    ::setenv("TALVORO_LOCAL_HOST_ADDRESS", "127.0.0.1", 1);
    Folder from;
    Folder to;
    std::string content(5000, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 29 + 3);
    const fs::path source = from.path / "minutes.txt";
    std::ofstream(source, std::ios::binary) << content;
    const uint16_t dataPort = Listener().port;
    const uint16_t answerPort = Listener().port;

    IDataCastEvents2 receiverEvents;
    receiverEvents.OnStart.store([](const char* t, const char* x) { Cast(std::string("r-start ") + t + " " + x); });
    receiverEvents.OnEnd.store([](const char* t, const char* x) { Cast(std::string("r-end ") + t + " " + x); });
    CZEV_TLEndPoint receiving;
    Set(receiving, "dc_file_path=" + to.path.string() + "?dc_snd_port=" + std::to_string(answerPort) +
                       "?dc_rcv_port=" + std::to_string(dataPort) + "?dc_user_id=31");
    ASSERT_TRUE(receiving.StartDataCastReceiver(&receiverEvents));

    IDataCastEvents2 senderEvents;
    senderEvents.OnEnd.store([](const char* t, const char* x) { Cast(std::string("s-end ") + t + " " + x); });
    senderEvents.OnClientEnd.store(
        [](const char* t, const char* x) { Cast(std::string("s-client ") + t + " " + x); });
    CZEV_TLEndPoint sending;
    Set(sending, "dc_file_path=" + source.string() + "?dc_dst_addr=127.0.0.1?dc_snd_port=" +
                     std::to_string(dataPort) + "?dc_rcv_port=" + std::to_string(answerPort) +
                     "?dc_user_id=8?dc_bitrate=2000");
    ASSERT_TRUE(sending.StartDataCastSender(&senderEvents));
    int64_t transferId = 0;
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard<std::mutex> guard(g_castLock);
        for (const std::string& line : g_cast)
            if (line.rfind("r-end ", 0) == 0)
                transferId = std::stoll(line.substr(6));
        return transferId != 0;
    }));
    const std::string transfer = std::to_string(transferId);
    EXPECT_EQ(transferId >> 32, 8);
    EXPECT_TRUE(CastSeen("r-start " + transfer + " OnStart Event"));
    EXPECT_TRUE(CastSeen("r-end " + transfer + " minutes.txt"));
    EXPECT_TRUE(CastSeen("s-client " + transfer + " 31"));
    EXPECT_TRUE(CastSeen("s-end " + transfer + " " + source.string()));
    std::ifstream in(to.path / transfer, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), content);
    receiving.StopDataCastReceiver();
    sending.StopDataCastSender();
    EXPECT_TRUE(Errors(receiving).empty());
}

// A transfer whose file cannot be made reaches the endpoint's error queue once, with its path.
TEST(EndPointDataCast, AFileThatCannotBeMadeIsReportedOnce)
{
    ::setenv("TALVORO_LOCAL_HOST_ADDRESS", "127.0.0.1", 1);
    Folder to;
    fs::create_directory(to.path / "77"); // in the place of transfer 77's file
    const uint16_t dataPort = Listener().port;
    IDataCastEvents2 events;
    CZEV_TLEndPoint receiving;
    Set(receiving, "dc_file_path=" + to.path.string() + "?dc_rcv_port=" + std::to_string(dataPort));
    ASSERT_TRUE(receiving.StartDataCastReceiver(&events));
    Listener sender;
    for (uint8_t index = 0; index < 3; ++index) {
        std::vector<uint8_t> datagram(32 + 5, 'd');
        std::fill(datagram.begin(), datagram.begin() + 32, 0);
        datagram[0] = index % 2;
        datagram[4] = 2;           // packet count
        datagram[8] = 950 & 0xFF;  // chunk size
        datagram[9] = 950 >> 8;
        datagram[16] = 77;         // transfer
        datagram[24] = 127;
        datagram[27] = 1;
        sender.socket.SendTo("127.0.0.1", dataPort, datagram.data(), static_cast<uint32_t>(datagram.size()));
    }
    ASSERT_TRUE(Eventually([&] { return receiving.Messages().QueuedErrors() > 0; }));
    receiving.StopDataCastReceiver();
    EXPECT_EQ(Errors(receiving),
              std::vector<std::string>{"ERROR : Receiving file error: " + (to.path / "77").string()});
}

// ---------------------------------------------------------------------------------------------
// Session player

namespace {

// A finished session file written by hand, records {type, time, tag (the tunnel port), payload}.
struct Record
{
    uint8_t type;
    uint32_t time;
    uint32_t tag;
    std::vector<uint8_t> payload;
};

std::string WriteSession(const fs::path& path, uint32_t durationMs, const std::vector<Record>& records)
{
    std::vector<sessionfile::Rec> recs;
    for (const Record& r : records)
        recs.push_back({r.type, r.time, r.tag, {r.payload.begin(), r.payload.end()}});
    return sessionfile::WriteFile(path.string(), sessionfile::Build(durationMs, recs).bytes);
}

// An RTP packet (version 2, no CSRC) of the payload type with a marker, written from the format.
std::vector<uint8_t> RtpPacket(uint8_t payloadType, uint16_t sequence, uint32_t timestamp)
{
    std::vector<uint8_t> packet = {0x80, static_cast<uint8_t>(0x80 | payloadType),
                                   static_cast<uint8_t>(sequence >> 8), static_cast<uint8_t>(sequence)};
    for (int shift = 24; shift >= 0; shift -= 8)
        packet.push_back(static_cast<uint8_t>(timestamp >> shift));
    for (const uint8_t b : {0x12, 0x34, 0x56, 0x78})
        packet.push_back(b);
    packet.resize(packet.size() + 40, 0x55);
    return packet;
}

std::mutex g_playerLock;
std::vector<std::string> g_external;
std::atomic<int> g_ends{0};

class SessionPlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::lock_guard<std::mutex> guard(g_playerLock);
        g_external.clear();
        g_ends.store(0);
        events.OnExternalData.store([](const uint8_t* data, int32_t length) {
            std::lock_guard<std::mutex> guard(g_playerLock);
            g_external.emplace_back(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
        });
        events.OnEnd.store([] { g_ends.fetch_add(1); });
    }
    static std::vector<std::string> External()
    {
        std::lock_guard<std::mutex> guard(g_playerLock);
        return g_external;
    }

    Folder folder;
    IZEV_SessionReaderEvents2 events;
};

} // namespace

TEST_F(SessionPlayerTest, AMissingFileGivesItsErrorZeroAndAFreshUnstartedTunnel)
{
    TunnelEndPoint endpoint;
    auto meeting = std::make_shared<CZEV_Tunnel>();
    endpoint.UseTunnel(meeting);
    Set(endpoint, "sp_file_path=" + (folder.path / "absent.ses").string());
    EXPECT_FALSE(endpoint.StartSessionPlayer(&events));
    const auto errors = Errors(endpoint);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("absent.ses"), std::string::npos) << errors[0];
    EXPECT_TRUE(endpoint.Configuration().GetFlag(zev::cfg::enable_tunnel));
    const auto fresh = endpoint.Tunnel();
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, meeting);
    EXPECT_FALSE(fresh->IsReceiving());
}

TEST_F(SessionPlayerTest, ADamagedFilesReasonReachesTheHost)
{
    TunnelEndPoint endpoint;
    auto finished = sessionfile::Build(100, {{1, 0, 1, {'x'}}});
    auto wrongMagic = finished.bytes;
    wrongMagic[0] = 'X';
    auto unfinished = finished.bytes;
    sessionfile::SetLe(unfinished, 16, 0, 8);
    const std::vector<std::pair<std::vector<uint8_t>, std::string>> cases = {
        {wrongMagic, "Invalid file header."},
        {unfinished, "Index error. Use SessionFix utility to correct session file and retry playing."}};
    for (const auto& [bytes, text] : cases) {
        Set(endpoint, "sp_file_path=" + sessionfile::WriteFile((folder.path / "damaged.ivc").string(), bytes));
        EXPECT_FALSE(endpoint.StartSessionPlayer(&events));
        EXPECT_EQ(Errors(endpoint), std::vector<std::string>{"ERROR : " + text});
    }
    endpoint.StopSessionPlayer();
}

TEST_F(SessionPlayerTest, AStopWithoutAPlayerLeavesARunningMeetingsTunnelAlone)
{
    tunnelpeer::TunnelPeer server;
    TunnelEndPoint endpoint;
    auto meeting = std::make_shared<CZEV_Tunnel>();
    meeting->SetupUDP("127.0.0.1", nullptr, server.udpPort(), 0, "", 0);
    ASSERT_TRUE(meeting->Start());
    ASSERT_TRUE(Eventually([&] { return meeting->IsReceiving(); }));
    endpoint.UseTunnel(meeting);
    // What tl_start_session_player=0 does when no session plays.
    endpoint.StopSessionPlayer();
    EXPECT_EQ(endpoint.Tunnel(), meeting);
    EXPECT_TRUE(meeting->IsReceiving());
    // The meeting's tunnel still carries traffic.
    const size_t before = server.packets().size();
    const uint8_t payload[] = {'m', 'e', 'e', 't'};
    EXPECT_EQ(meeting->SendExternalPacket(payload, sizeof payload, 7000), 0);
    EXPECT_TRUE(Eventually([&] { return server.packets().size() > before; }));
    // A player's stop ends its own playback tunnel.
    const std::string path = WriteSession(folder.path / "short.ses", 60000, {{1, 0, 1, {'x'}}});
    Set(endpoint, "sp_file_path=" + path);
    ASSERT_TRUE(endpoint.StartSessionPlayer(&events));
    EXPECT_NE(endpoint.Tunnel(), meeting);
    endpoint.StopSessionPlayer();
    EXPECT_FALSE(endpoint.HasTunnel());
    EXPECT_FALSE(endpoint.HasSessionPlayer());
    meeting->Stop();
}

TEST_F(SessionPlayerTest, ARecordedSessionReachesTheLocalReceiversAndTheHost)
{
    const uint16_t port = FreeEvenPort();
    // From 500 ms on: one external packet, then ten packets of the audio channel (the channel's
    // port + 2), 20 ms apart.
    std::vector<Record> records = {{1, 500, 9, {'h', 'e', 'l', 'l', 'o'}}};
    for (uint16_t n = 0; n < 10; ++n)
        records.push_back(
            {0, 500u + 20u * n, port + 2u, RtpPacket(122, static_cast<uint16_t>(100 + n), 960u * n)});
    const std::string path = WriteSession(folder.path / "meeting.ses", 1000, records);

    TunnelEndPoint endpoint;
    Set(endpoint, "audio_codec_idx=6?conference_channels=1?r_local_address=127.0.0.1?r_source_address=127.0.0.1?r_local_port=1 " +
                      std::to_string(port) + "?sp_file_path=" + path);
    // The player makes the tunnel; held until the receivers have taken it as their socket stack.
    ASSERT_TRUE(endpoint.StartSessionPlayer(&events));
    endpoint.PauseSessionPlayer();
    endpoint.StartAudioReceivers();
    ASSERT_TRUE(endpoint.HasAudioReceiver(0));
    endpoint.PauseSessionPlayer();
    ASSERT_TRUE(Eventually([&] { return g_ends.load() >= 1; }));
    uint32_t lost = 0;
    uint32_t total = 0;
    endpoint.TakeAudioPacketLoss(1, lost, total);
    EXPECT_EQ(total, 10u);
    EXPECT_EQ(lost, 0u);
    EXPECT_EQ(External(), std::vector<std::string>{"hello"});
    endpoint.StopAudioReceivers();
    endpoint.StopSessionPlayer();
}

TEST_F(SessionPlayerTest, PauseSeekPositionAndLoop)
{
    TunnelEndPoint endpoint;
    EXPECT_EQ(endpoint.SeekSessionPlayer(1000), 0); // no player
    int64_t length = -1;
    int64_t position = -1;
    EXPECT_FALSE(endpoint.GetSessionPlayerTimes(length, position));
    endpoint.PauseSessionPlayer();
    endpoint.SetSessionPlayerLoop(true);

    // "a" at once, the tunnel packets 2 s later; the second of them waits 30 s before "b", the
    // second external packet, which pauses playback.
    const std::string path =
        WriteSession(folder.path / "long.ses", 60000,
                     {{1, 0, 1, {'a'}}, {0, 0, 9, {'t'}}, {0, 30000, 9, {'u'}}, {1, 30000, 1, {'b'}}, {0, 60000, 9, {'v'}}});
    Set(endpoint, "sp_file_path=" + path);
    ASSERT_TRUE(endpoint.StartSessionPlayer(&events));
    ASSERT_TRUE(endpoint.GetSessionPlayerTimes(length, position));
    EXPECT_EQ(length, 60000);
    ASSERT_TRUE(Eventually([] { return External().size() == 1; }));
    endpoint.PauseSessionPlayer();
    ASSERT_TRUE(endpoint.GetSessionPlayerTimes(length, position));
    const int32_t paused = position;
    // Time passes while paused (the behaviour under test): the position stays.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(endpoint.GetSessionPlayerTimes(length, position));
    EXPECT_EQ(position, paused);
    EXPECT_EQ(endpoint.SeekSessionPlayer(29990), 0);
    EXPECT_EQ(endpoint.SeekSessionPlayer(70000), ZEV_E_INVALIDARG);
    endpoint.PauseSessionPlayer(); // resumes; the seek lands on the 25 s slot
    ASSERT_TRUE(Eventually([] { return External().size() >= 2 && External().back() == "b"; }));
    ASSERT_TRUE(endpoint.GetSessionPlayerTimes(length, position));
    EXPECT_GE(position, 25000);
    endpoint.StopSessionPlayer();
    EXPECT_EQ(g_ends.load(), 0);

    // With the loop flag a short session starts again after its end, without OnEnd; its second
    // external packet pauses, and without the flag the run then ends.
    {
        std::lock_guard<std::mutex> guard(g_playerLock);
        g_external.clear();
    }
    const std::string shortPath = WriteSession(folder.path / "short.ses", 100, {{1, 0, 1, {'c'}}});
    Set(endpoint, "sp_file_path=" + shortPath + "?sp_enable_loop=1");
    ASSERT_TRUE(endpoint.StartSessionPlayer(&events));
    ASSERT_TRUE(Eventually([] { return External().size() == 2; }));
    EXPECT_EQ(g_ends.load(), 0);
    endpoint.SetSessionPlayerLoop(false);
    endpoint.PauseSessionPlayer();
    ASSERT_TRUE(Eventually([] { return g_ends.load() == 1; }));
    // The pause takes effect at the player's next step: the run that delivered the second packet
    // may already have started over (a third copy) before the flag was cleared, or not.
    const size_t delivered = External().size();
    EXPECT_GE(delivered, 2u);
    EXPECT_LE(delivered, 3u);
    endpoint.StopSessionPlayer();
}
