// Multicast and failing look-ups, run in a network namespace of the test's own (netns-run.sh):
// the groups used here exist only inside it.
#include "core/Results.h"
#include "net/NetworkSocket.h"
#include "net/Rtp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr const char* kGroup = "239.255.42.42";

class ZevMulticast : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::getenv("ZEV_NO_NETNS"))
            GTEST_SKIP() << "no network namespace can be made here";
    }

    // A receiver joined to the group on an ephemeral port.
    uint16_t OpenReceiver(CZEV_NetworkSocket& receiver)
    {
        EXPECT_TRUE(receiver.OpenUDP(nullptr));
        EXPECT_EQ(receiver.SetReuseAddress(), ZEV_S_OK);
        EXPECT_EQ(receiver.Bind(nullptr, 0), ZEV_S_OK);
        std::string address;
        uint16_t port = 0;
        EXPECT_EQ(receiver.GetLocalEndpoint(address, port), ZEV_S_OK);
        EXPECT_EQ(receiver.JoinMulticastGroup(kGroup), ZEV_S_OK) << receiver.GetErrorText();
        return port;
    }

    int Receive(CZEV_NetworkSocket& receiver, uint32_t timeoutMs)
    {
        std::vector<uint8_t> buffer(2048);
        std::string from;
        uint16_t port = 0;
        return receiver.ReceiveFrom(from, port, buffer.data(), 2048, timeoutMs);
    }
};

TEST_F(ZevMulticast, JoinLoopAndLeave)
{
    CZEV_NetworkSocket receiver;
    const uint16_t port = OpenReceiver(receiver);
    CZEV_NetworkSocket sender;
    ASSERT_TRUE(sender.OpenUDP(nullptr));
    ASSERT_EQ(sender.SetMulticastInterface("127.0.0.1"), ZEV_S_OK) << sender.GetErrorText();
    ASSERT_EQ(sender.SetMulticastLoop(true), ZEV_S_OK);
    const uint8_t datagram[3] = {7, 8, 9};
    ASSERT_EQ(sender.SendTo(kGroup, port, datagram, 3), 3) << sender.GetErrorText();
    EXPECT_EQ(Receive(receiver, 5000), 3);

    // (Switching loop-back off shows nothing here: on lo every datagram comes back in.)
    ASSERT_EQ(receiver.LeaveMulticastGroup(kGroup), ZEV_S_OK);
    ASSERT_EQ(sender.SendTo(kGroup, port, datagram, 3), 3);
    EXPECT_EQ(Receive(receiver, 200), 0);
    // Leaving twice is refused by the system.
    EXPECT_EQ(receiver.LeaveMulticastGroup(kGroup), ZEV_E_FAIL);
    EXPECT_EQ(receiver.GetErrorText().rfind("set_option: ", 0), 0u);
    EXPECT_EQ(receiver.JoinMulticastGroup("not a group"), ZEV_E_FAIL);
}

TEST_F(ZevMulticast, NameThatDoesNotResolveGivesEmptyText)
{
    // The namespace has no way out: the look-up fails (and fails fast).
    EXPECT_EQ(CZEV_NetworkSocket::ResolveHostName("media-relay.invalid"), "");
}

TEST_F(ZevMulticast, RtpConnectionJoinsOnceAndReceivesTheGroup)
{
    RTPConnection receiver;
    ASSERT_EQ(receiver.Create(0, nullptr, false), 0);
    EXPECT_EQ(receiver.JoinMulticastGroup(kGroup), 0);
    EXPECT_EQ(receiver.JoinMulticastGroup(kGroup), 0);
    EXPECT_EQ(receiver.MulticastGroups().size(), 1u);
    std::string address;
    uint16_t port = 0;
    receiver.Socket().GetLocalEndpoint(address, port);

    RTPConnection sender;
    ASSERT_EQ(sender.Create(0, "127.0.0.1", true), 0);
    sender.DrawSSRC();
    sender.AddDestination(kGroup, port);
    const uint8_t payload[2] = {4, 2};
    ASSERT_EQ(sender.SendRTPData(payload, 2, 96, true, 1, 1), 14);
    std::vector<uint8_t> buffer(65535);
    uint32_t length = 65535;
    RTPHeaderData header;
    EXPECT_EQ(receiver.ReceiveRTPData(buffer.data(), &length, header, 5000), 14);
    EXPECT_EQ(header.paylen, 2);
    receiver.LeaveAllMulticastGroups();
    EXPECT_TRUE(receiver.MulticastGroups().empty());
}

} // namespace
