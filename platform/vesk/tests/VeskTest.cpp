// The configuration decoder: packets written by hand and made by ZEV_VeskConfigurationPackets,
// joined, refused and forgotten; two threads decoding at once.
#include "vesk/vesk.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<uint8_t> Packet(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

void Decode(const std::vector<uint8_t>& packet)
{
    VeskDecodeConferenceConfiguration(packet.data(), static_cast<uint32_t>(packet.size()));
}

// The text Get gives on an 8000-byte buffer; "<none>" for size 0.
std::string Get()
{
    std::vector<char> buffer(8000, 'z');
    uint32_t size = 8000;
    VeskGetConferenceConfiguration(buffer.data(), &size);
    if (size == 0)
        return "<none>";
    EXPECT_EQ(buffer[size - 1], '\0');
    return std::string(buffer.data(), size - 1);
}

class Vesk : public ::testing::Test
{
protected:
    void SetUp() override { VeskReset(); }
};

TEST_F(Vesk, MadePacketsAreTheWireFormAndJoinInAnyOrder)
{
    const std::string text = "conference_channels=2?conference_base_port=41000";
    const auto packets = ZEV_VeskConfigurationPackets("abcdefgh");
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[0], Packet(std::string("ZCFG\x00\x03\x02\x00", 8) + "ab"));
    EXPECT_EQ(packets[1], Packet(std::string("ZCFG\x01\x03\x02\x00", 8) + "cd"));
    EXPECT_EQ(packets[2], Packet(std::string("ZCFG\x02\x03\x04\x00", 8) + "efgh"));

    const auto made = ZEV_VeskConfigurationPackets(text);
    ASSERT_EQ(made.size(), 3u);
    Decode(made[2]);
    Decode(made[0]);
    EXPECT_EQ(Get(), "<none>") << "a part is missing";
    Decode(made[1]);
    EXPECT_EQ(Get(), text);
    uint32_t size = 8000;
    std::vector<char> buffer(8000);
    VeskGetConferenceConfiguration(buffer.data(), &size);
    EXPECT_EQ(size, text.size() + 1);
}

TEST_F(Vesk, ForeignAndMalformedPacketsAreIgnored)
{
    const auto made = ZEV_VeskConfigurationPackets("a=1?b=2?c=3");
    const std::vector<std::vector<uint8_t>> foreign = {
        Packet("hello host"),
        Packet(std::string("ZCFG\x03\x03\x01\x00", 8) + "x"), // index out of range
        Packet(std::string("ZCFG\x00\x02\x01\x00", 8) + "x"), // count other than 3
        Packet(std::string("ZCFG\x00\x03\x05\x00", 8) + "x"), // length longer than the data
        Packet("ZCF"),
    };
    Decode(made[0]);
    for (const auto& packet : foreign)
        EXPECT_EQ(VeskDecodeConferenceConfiguration(packet.data(), static_cast<uint32_t>(packet.size())), -1);
    EXPECT_EQ(VeskDecodeConferenceConfiguration(nullptr, 10), -1);
    Decode(made[1]);
    Decode(made[2]);
    EXPECT_EQ(Get(), "a=1?b=2?c=3");
}

TEST_F(Vesk, ATextBeyondTheBufferGivesSizeZero)
{
    for (const auto& [length, fits] : std::vector<std::pair<size_t, bool>>{{7999, true}, {8000, false}, {9000, false}}) {
        VeskReset();
        const std::string text(length, 'k');
        for (const auto& packet : ZEV_VeskConfigurationPackets(text))
            Decode(packet);
        EXPECT_EQ(Get(), fits ? text : "<none>") << length;
    }
    // A smaller buffer than the text needs.
    VeskReset();
    for (const auto& packet : ZEV_VeskConfigurationPackets("abcdef"))
        Decode(packet);
    char small[6];
    uint32_t size = sizeof small;
    VeskGetConferenceConfiguration(small, &size);
    EXPECT_EQ(size, 0u);
    EXPECT_TRUE(ZEV_VeskConfigurationPackets(std::string(3 * 65536, 'x')).empty());
}

TEST_F(Vesk, ResetForgetsTheParts)
{
    for (const auto& packet : ZEV_VeskConfigurationPackets("x=1?y=2"))
        Decode(packet);
    EXPECT_EQ(Get(), "x=1?y=2");
    EXPECT_EQ(Get(), "x=1?y=2") << "Get alone keeps them";
    VeskReset();
    EXPECT_EQ(Get(), "<none>");
}

TEST_F(Vesk, TwoThreadsDecodeWithoutMixing)
{
    std::string got[2];
    auto run = [&](int which) {
        const std::string text = std::string(which == 0 ? "first" : "second") + "=" + std::string(600, 'a' + which);
        const auto packets = ZEV_VeskConfigurationPackets(text);
        for (int round = 0; round < 200; ++round) {
            VeskReset();
            for (const auto& packet : packets)
                Decode(packet);
            if (Get() != text)
                return;
        }
        got[which] = text;
    };
    std::thread a(run, 0);
    std::thread b(run, 1);
    a.join();
    b.join();
    EXPECT_EQ(got[0].substr(0, 6), "first=");
    EXPECT_EQ(got[1].substr(0, 7), "second=");
    EXPECT_EQ(Get(), "<none>") << "the main thread kept nothing";
}

} // namespace
