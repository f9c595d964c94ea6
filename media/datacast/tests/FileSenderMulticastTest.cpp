// The file sender to a multicast group, in a network namespace of the test's own
// (media/net/tests/netns-run.sh): the group exists only inside it.
#include "datacast/FileSender.h"

#include "net/NetworkSocket.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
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
    ASSERT_EQ(member.Bind(nullptr, 0), 0);
    std::string address;
    uint16_t port = 0;
    ASSERT_EQ(member.GetLocalEndpoint(address, port), 0);
    ASSERT_EQ(member.JoinMulticastGroup(kGroup), 0) << member.GetErrorText();

    const auto path = std::filesystem::temp_directory_path() / ("zev-multicast-" + std::to_string(::getpid()) + ".bin");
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
    while (indexes.size() < 9) {
        const int got = member.ReceiveFrom(from, fromPort, buffer.data(), 2048, 10000);
        ASSERT_GE(got, 32);
        indexes.push_back(buffer[0]);
        EXPECT_EQ(buffer[4], 3) << "1000 bytes: two data packets and the name";
    }
    EXPECT_EQ(indexes, (std::vector<uint32_t>{0, 1, 2, 0, 1, 2, 0, 1, 2}));
    sender.Stop();
    std::filesystem::remove(path);
}

} // namespace
