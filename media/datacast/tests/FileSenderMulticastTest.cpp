// The file sender to a multicast group, and a file receiver that joined it, in a network
// namespace of the test's own (media/net/tests/netns-run.sh): the group exists only inside it.
#include "datacast/FileReceiver.h"
#include "datacast/FileSender.h"

#include "net/NetworkSocket.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* kGroup = "239.255.42.43";

TEST(FileSenderMulticast, TheGroupsMembersGetTheDatagrams)
{
    if (std::getenv("ZEV_NO_NETNS"))
        GTEST_SKIP() << "no network namespace can be made here";
    ::setenv("TALVORO_LOCAL_HOST_ADDRESS", "127.0.0.1", 1);
    CZEV_NetworkSocket member;
    ASSERT_TRUE(member.OpenUDP(nullptr));
    ASSERT_EQ(member.SetReuseAddress(), 0);
    // Port 0 lets the system choose a free port. GetLocalEndpoint then reads the number back,
    // since the sender needs it as its send port.
    ASSERT_EQ(member.Bind(nullptr, 0), 0);
    std::string address;
    uint16_t port = 0;
    ASSERT_EQ(member.GetLocalEndpoint(address, port), 0);
    ASSERT_EQ(member.JoinMulticastGroup(kGroup), 0) << member.GetErrorText();

    const auto path = std::filesystem::temp_directory_path() / ("zev-multicast-" + std::to_string(::getpid()) + ".bin");
    // The stream is a temporary, so the file is flushed and closed by the end of this statement,
    // before the sender opens it. The 1000 bytes split into 950 and 50, and the name makes a third
    // packet.
    std::ofstream(path, std::ios::binary) << std::string(1000, 'm');
    IDataCastEvents2 events;
    CFileSender sender(&events);
    sender.filePath = path.string();
    sender.destinationAddress = kGroup;
    sender.sendPort = port;
    sender.answerPort = 4243;
    sender.Start(9);
    std::vector<uint32_t> indexes;
    std::vector<uint8_t> buffer(2048);
    std::string from;
    uint16_t fromPort = 0;
    // Nine datagrams are three passes of three packets. 32 bytes is the header alone, so a shorter
    // datagram ends the test.
    while (indexes.size() < 9) {
        const int got = member.ReceiveFrom(from, fromPort, buffer.data(), 2048, 10000);
        ASSERT_GE(got, 32);
        // The index is a little-endian number at offset 0. Its lowest byte is enough here because
        // the indexes stay below 256.
        indexes.push_back(buffer[0]);
        EXPECT_EQ(buffer[4], 3) << "1000 bytes: two data packets and the name";
    }
    EXPECT_EQ(indexes, (std::vector<uint32_t>{0, 1, 2, 0, 1, 2, 0, 1, 2}));
    sender.Stop();
    std::filesystem::remove(path);
}

// The event callbacks below capture nothing, so they count through these variables at namespace
// scope.
std::atomic<int> g_receiverEnds{0};
std::atomic<int> g_clientEnds{0};
std::mutex g_endsLock;
std::condition_variable g_ended;

void Ended(std::atomic<int>& count)
{
    {
        // The count is atomic, but it still has to change under the lock. Otherwise the waiting
        // test could find its condition false, miss the notification and sleep on until its
        // timeout.
        std::lock_guard<std::mutex> guard(g_endsLock);
        ++count;
    }
    g_ended.notify_all();
}

uint16_t FreePort()
{
    CZEV_NetworkSocket probe;
    probe.OpenUDP(nullptr);
    probe.Bind(nullptr, 0);
    std::string address;
    uint16_t port = 0;
    probe.GetLocalEndpoint(address, port);
    return port;
}

TEST(FileReceiverMulticast, AReceiverThatJoinedTheGroupTakesTheFile)
{
    if (std::getenv("ZEV_NO_NETNS"))
        GTEST_SKIP() << "no network namespace can be made here";
    ::setenv("TALVORO_LOCAL_HOST_ADDRESS", "127.0.0.1", 1);
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("zev-multicast-to-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path path = folder.parent_path() / ("zev-multicast-from-" + std::to_string(::getpid()) + ".bin");
    std::string content(5000, '\0');
    // The pattern repeats every 256 bytes, and 950 is no multiple of that, so packets written in
    // the wrong place show: packet 0 begins with byte 7, packet 1 with 17.
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 31 + 7);
    std::ofstream(path, std::ios::binary) << content;
    const uint16_t dataPort = FreePort();
    const uint16_t answerPort = FreePort();

    IDataCastEvents2 receiverEvents;
    receiverEvents.OnEnd.store([](const char*, const char*) { Ended(g_receiverEnds); });
    CFileReceiver receiver(&receiverEvents);
    receiver.folder = folder.string();
    receiver.destinationAddress = kGroup;
    receiver.receivePort = dataPort;
    receiver.answerPort = answerPort;
    // The receiver is set up before the sender starts, so it can take the first pass too.
    ASSERT_TRUE(receiver.Init(4));

    IDataCastEvents2 senderEvents;
    senderEvents.OnClientEnd.store([](const char*, const char*) { Ended(g_clientEnds); });
    CFileSender sender(&senderEvents);
    sender.filePath = path.string();
    sender.destinationAddress = kGroup;
    sender.sendPort = dataPort;
    sender.answerPort = answerPort;
    sender.bitRate = 1000;
    sender.Start(9);
    {
        std::unique_lock<std::mutex> guard(g_endsLock);
        // The condition is checked before sleeping, so ends that came earlier aren't missed. After
        // 30 seconds the test goes on, and the counts below show which end is missing.
        g_ended.wait_for(guard, std::chrono::seconds(30),
                         [] { return g_receiverEnds.load() > 0 && g_clientEnds.load() > 0; });
    }
    sender.Stop();
    receiver.Stop();
    EXPECT_EQ(g_receiverEnds.load(), 1);
    EXPECT_EQ(g_clientEnds.load(), 1) << "the answer reached the sender";
    // The received file is named after the transfer id, not after the source file.
    std::ifstream in(folder / std::to_string(sender.TransferId()), std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), content);
    fs::remove_all(folder);
    fs::remove(path);
}

} // namespace
