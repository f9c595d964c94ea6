// Audio receivers whose source is a multicast group join it and hear a sender to that group. Run in
// a network namespace of the test's own (netns-run.sh): the group exists only inside it.
#include "PipelineTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

using pipetest::CollectReceived;
using pipetest::Contains;
using pipetest::FreeEvenPort;
using pipetest::TestConnection;
using pipetest::ToneShare;

namespace {

constexpr const char* kGroup = "239.255.42.44";

// Whether some socket of the namespace is a member of kGroup, as the kernel lists it.
bool GroupJoined()
{
    std::ifstream igmp("/proc/net/igmp");
    const std::string text((std::istreambuf_iterator<char>(igmp)), {});
    return text.find("2C2AFFEF") != std::string::npos; // 239.255.42.44, as a little-endian word
}

class AudioMulticast : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::getenv("ZEV_NO_NETNS"))
            GTEST_SKIP() << "no network namespace can be made here";
    }

    // Channel 1 of `receiver` listens on any address at `port` with `source` as its source; the
    // sender sends GSM periods to the group at that port.
    static void Connect(TestConnection& sender, TestConnection& receiver, uint16_t port,
                        const std::string& source)
    {
        receiver.Set("audio_codec_idx=0?conference_channels=1?r_local_address=0.0.0.0?r_source_address=" +
                     source + "?r_local_port=1 " + std::to_string(port - 2));
        sender.Set("audio_codec_idx=0?s_audio_spx_denoise=0?s_dest_address=" + std::string(kGroup) +
                   "?s_dest_port=" + std::to_string(port - 2));
    }
};

} // namespace

TEST_F(AudioMulticast, AGroupSourceIsJoinedAndAUnicastSourceHearsNothingSentToTheGroup)
{
    struct Row
    {
        std::string source;
        bool hears;
    };
    for (const Row& row : {Row{kGroup, true}, Row{"127.0.0.1", false}}) {
        SCOPED_TRACE(row.source);
        TestConnection sender;
        TestConnection receiver;
        const uint16_t port = FreeEvenPort();
        Connect(sender, receiver, port, row.source);
        receiver.StartAudioReceivers();
        ASSERT_TRUE(Contains(receiver.Logs(), "[094] Running TalvoroAudioReceivers."))
            << receiver.Errors().size();
        EXPECT_EQ(GroupJoined(), row.hears);
        sender.StartAudioSender();
        sender.AudioInputEvent().Set();

        const int blocks = row.hears ? 12 : 1;
        const auto wait = row.hears ? std::chrono::seconds(20) : std::chrono::seconds(2);
        const std::vector<int16_t> samples = CollectReceived(receiver, 640, blocks, nullptr, wait);
        sender.StopAudioSender();
        if (!row.hears) {
            EXPECT_TRUE(samples.empty());
            continue;
        }
        ASSERT_EQ(samples.size(), 12u * 640);
        receiver.StopAudioReceivers();
        EXPECT_FALSE(GroupJoined()); // the membership ends with the receiver
        const std::vector<int16_t> settled(samples.begin() + 1280, samples.end());
        EXPECT_GT(ToneShare(settled, 1000.0, 8000), 0.5);
    }
}

// The built-in group is joined only once the host names it (or the interface), and the first
// refusal says so.
TEST_F(AudioMulticast, TheDefaultGroupIsJoinedOnlyOnTheHostsWord)
{
    const auto defaultJoined = [] {
        std::ifstream igmp("/proc/net/igmp");
        const std::string text((std::istreambuf_iterator<char>(igmp)), {});
        return text.find("130C4CE0") != std::string::npos; // 224.76.12.19
    };
    const std::string refusal =
        "Default multicast address 224.76.12.19 of r_source_address not used: nothing "
        "is joined or sent there until the host sets it.";
    TestConnection receiver(true);
    receiver.Set("audio_codec_idx=0?conference_channels=1?r_local_port=1 " +
                 std::to_string(FreeEvenPort() - 2));
    receiver.StartAudioReceivers();
    const auto first = receiver.Logs();
    ASSERT_TRUE(Contains(first, "[094] Running TalvoroAudioReceivers."));
    EXPECT_TRUE(Contains(first, refusal));
    EXPECT_FALSE(defaultJoined());
    receiver.StopAudioReceivers();
    receiver.StartAudioReceivers();
    EXPECT_FALSE(Contains(receiver.Logs(), refusal)) << "logged once";
    receiver.StopAudioReceivers();
    receiver.Set("r_source_address=224.76.12.19");
    receiver.StartAudioReceivers();
    EXPECT_TRUE(defaultJoined());
    receiver.StopAudioReceivers();
}

TEST_F(AudioMulticast, WithTheTunnelEnabledNoGroupIsJoined)
{
    TestConnection receiver;
    receiver.Set(
        "audio_codec_idx=0?conference_channels=1?enable_tunnel=1?r_local_address=0.0.0.0?r_source_address=" +
        std::string(kGroup) + "?r_local_port=1 " + std::to_string(FreeEvenPort() - 2));
    receiver.StartAudioReceivers();
    EXPECT_TRUE(Contains(receiver.Errors(), "ERROR : Audio Receivers : Tunnel enabled but not initialized."));
    EXPECT_FALSE(GroupJoined());
}
