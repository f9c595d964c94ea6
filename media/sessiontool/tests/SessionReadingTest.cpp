// The reading side of the session tool on bytes written by hand: the record walk, the recorded
// conference configuration, channels of tags, RTP headers, packet order and frame joining, and
// the tool's common services (time arguments, progress, default destinations, error texts).
#include "sessiontool/SessionTool.h"
#include "sessiontool/SessionToolThread.h"

#include "core/Clock.h"
#include "core/Exceptions.h"
#include "vesk/vesk.h"

#include "../../net/tests/SessionFileWriter.h"
#include "../../net/tests/WireHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Lays out type, time, tag and length as four little-endian 32-bit numbers, 16 bytes in all, then
// the data. The default length of -2 stands for the data's real size. Any other value, -1
// included, is written as given, so a test can announce a length that the data does not have.
Bytes Record(uint32_t type, uint32_t time, uint32_t tag, const Bytes& data, int32_t length = -2)
{
    Bytes out;
    sessionfile::PutLe(out, type, 4);
    sessionfile::PutLe(out, time, 4);
    sessionfile::PutLe(out, tag, 4);
    sessionfile::PutLe(out, static_cast<uint32_t>(length == -2 ? static_cast<int32_t>(data.size()) : length),
                       4);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes Join(const std::vector<Bytes>& parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Returns the message of an exc_SessionTool thrown by run, or an empty string when nothing was
// thrown. Other exception types pass through and fail the calling test, so an error of the wrong
// class is not mistaken for the expected one.
std::string ErrorOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const exc_SessionTool& e) {
        return e.GetMessageText();
    }
    return "";
}

// The records a walk yields from the bytes after the file header, as "type:length" words, and
// the error text that ended it, if any.
std::string Walk(const Bytes& bytes, bool stopped = false)
{
    // The string is built from the byte range, not from a C string, so the zero bytes that fill
    // the record headers survive.
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::atomic<bool> stop{stopped};
    CZEV_SessionRecordWalk walk(in, &stop);
    std::string seen;
    // The lambda appends to seen by reference, so the records read before a throw stay in the
    // result: a good 3-byte record followed by a bad one gives "0:3 error ...".
    const std::string error = ErrorOf([&] {
        IVCRecordHeader header;
        while (walk.Next(header))
            seen += std::to_string(header.type) + ":" + std::to_string(header.length) + " ";
    });
    return seen + (error.empty() ? "end" : "error " + error);
}

TEST(SessionRecordWalk, EndsAtTheIndexOrTheLastWholeRecordAndRefusesDamage)
{
    const Bytes a = Record(0, 10, 60015, {1, 2, 3});
    const Bytes b = Record(1, 20, 7, {4, 5});
    // The header still announces 8 bytes, but dropping the last 4 leaves only half of them: a
    // recording that broke off inside a record.
    Bytes shortData = Record(0, 30, 60015, {1, 2, 3, 4, 5, 6, 7, 8});
    shortData.resize(shortData.size() - 4);
    const Bytes index = Record(3, 99, 0xFFFFFFFFu, Bytes(8, 0));
    struct Case
    {
        const char* name;
        Bytes bytes;
        const char* result;
    };
    // Two kinds of ending are told apart. Input that merely stops, inside a header or inside the
    // data, ends the walk quietly after the last whole record, while an impossible type or length
    // is an error. The length limit is inclusive: 64 MiB exactly is accepted and then ends as
    // short data, one byte more is refused.
    const Case cases[] = {
        {"empty", {}, "end"},
        {"short header", Join({a, Bytes(10, 0)}), "0:3 end"},
        {"short data", Join({a, b, shortData}), "0:3 1:2 end"},
        {"index ends the walk", Join({a, index, b}), "0:3 end"},
        {"index with no data read", Join({Record(3, 0, 0, {}, 4000), b}), "end"},
        {"empty records", Join({Record(2, 0, 0xFFFFFFFFu, {}), Record(1, 0, 0, {})}), "2:0 1:0 end"},
        {"type 4", Join({a, Record(4, 0, 0, {1})}), "0:3 error Packet FILE not yet implemented."},
        {"type 7", Join({a, Record(7, 0, 0, {1})}), "0:3 error Packet read not valid"},
        {"type all ones", Record(0xFFFFFFFFu, 0, 0, {}), "error Packet read not valid"},
        {"negative length", Join({a, Record(0, 0, 0, {}, -1)}), "0:3 error Packet read not valid"},
        {"length above 64 MiB", Record(1, 0, 0, {}, 64 * 1024 * 1024 + 1), "error Packet read not valid"},
        {"64 MiB announced, file ends", Record(1, 0, 0, {1, 2}, 64 * 1024 * 1024), "end"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Walk(c.bytes), c.result) << c.name;
    // The flag is set before the first Next, so even two good records give no word, and stopping
    // counts as a normal end, not an error.
    EXPECT_EQ(Walk(Join({a, b}), true), "end") << "a stopped walk reads nothing";
}

// The second record is shorter than the first, so the header's length, not the size of the buffer,
// tells how many bytes at Data() belong to the current record. The bytes must be used before the
// following Next, which puts the next record there.
TEST(SessionRecordWalk, KeepsTheLargestBufferAndEachRecordsOwnBytes)
{
    const Bytes bytes = Join({Record(1, 0, 0, {9, 8, 7, 6}), Record(1, 0, 0, {1})});
    std::istringstream stream(std::string(bytes.begin(), bytes.end()));
    CZEV_SessionRecordWalk walk(stream, nullptr);
    IVCRecordHeader header;
    ASSERT_TRUE(walk.Next(header));
    EXPECT_EQ(Bytes(walk.Data(), walk.Data() + 4), (Bytes{9, 8, 7, 6}));
    ASSERT_TRUE(walk.Next(header));
    EXPECT_EQ(header.length, 1);
    EXPECT_EQ(walk.Data()[0], 1);
    EXPECT_FALSE(walk.Next(header));
}

// The configuration packets of a text, fed as external packets.
std::string Load(CZEV_SessionTool& tool, const std::string& text, int packets = 3)
{
    // The reset takes no tool, so the state it clears is not tied to one. It has to come before
    // the feeding, or packets from an earlier test could count towards this load.
    VeskReset();
    const auto parts = ZEV_VeskConfigurationPackets(text);
    return ErrorOf([&] {
        // The index wraps round the list, so a caller may ask for more packets than the text
        // makes. A throw leaves the loop at once and the remaining packets are not fed.
        for (int i = 0; i < packets; ++i)
            tool.FeedConfiguration(parts[static_cast<size_t>(i) % parts.size()].data(),
                                   static_cast<int32_t>(parts[static_cast<size_t>(i) % parts.size()].size()));
    });
}

TEST(SessionConfiguration, ThreeExternalPacketsLoadItAndTwoNever)
{
    const std::string text = "conference_channels=4?conference_audio_channels=1?conference_base_port=61000"
                             "?audio_codec_idx=2?audio_bitrate=16?video_codec_idx=4?video_bitrate=900"
                             "?r_image_width=640?r_image_height=480?r_image_fps=25";
    // With two packets there is neither an error nor a configuration, and the base port keeps its
    // default of 60000. Code that runs before the third packet therefore works with defaults.
    CZEV_SessionTool two(nullptr);
    EXPECT_EQ(Load(two, text, 2), "");
    EXPECT_FALSE(two.ConfigurationLoaded());
    EXPECT_EQ(two.basePort, 60000);

    CZEV_SessionTool tool(nullptr);
    EXPECT_EQ(Load(tool, text), "");
    ASSERT_TRUE(tool.ConfigurationLoaded());
    EXPECT_EQ(tool.channels, 4);
    EXPECT_EQ(tool.audioChannels, 1);
    EXPECT_EQ(tool.basePort, 61000);
    EXPECT_EQ(tool.audioCodecIndex, 2);
    EXPECT_EQ(tool.audioBitrate, 16);
    EXPECT_EQ(tool.videoCodecIndex, 4);
    EXPECT_EQ(tool.videoBitrate, 900);
    EXPECT_EQ(tool.imageWidth, 640);
    EXPECT_EQ(tool.imageHeight, 480);
    EXPECT_EQ(tool.frameRate, 25);
    // Later external packets are not decoded again: a different text changes nothing.
    EXPECT_EQ(Load(tool, "conference_base_port=62000"), "");
    EXPECT_EQ(tool.basePort, 61000);
}

TEST(SessionConfiguration, TheThirdExternalPacketLoadsWhateverItIs)
{
    // Foreign packets, the host's own data: the decoder has nothing to give.
    VeskReset();
    // Load is not used here because it would make genuine packets. The nine bytes are fed three
    // times instead, and the failed decoding has to leave the tool marked as not loaded.
    CZEV_SessionTool tool(nullptr);
    const Bytes foreign = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const std::string error = ErrorOf([&] {
        for (int i = 0; i < 3; ++i)
            tool.FeedConfiguration(foreign.data(), static_cast<int32_t>(foreign.size()));
    });
    EXPECT_EQ(error, "Invalid property from conference configuration");
    EXPECT_FALSE(tool.ConfigurationLoaded());
}

TEST(SessionConfiguration, EachKeyIsCheckedAgainstItsRange)
{
    const std::string invalid = "Invalid property from conference configuration";
    // Two texts are possible. A value that can be read but lies outside the tool's range is
    // refused with the key's name in the message, while a text that the configuration itself
    // rejects gives the general message without a name.
    auto refusal = [](const char* key) {
        return std::string("Invalid ") + key + " property from conference configuration";
    };
    struct Case
    {
        std::string text;
        std::string error;
    };
    // Limits are tested in pairs where both sides matter: width 7680 passes and 7681 fails, 16
    // passes and 15 fails. Each text sets just the key under test, so the accepted cases also show
    // that the defaults of all other keys pass the checks.
    const Case cases[] = {
        {"r_image_width=7680", ""},
        {"r_image_width=7681", refusal("r_image_width")},
        {"r_image_width=16", ""},
        {"r_image_width=15", refusal("r_image_width")},
        {"r_image_height=4320", ""},
        {"r_image_height=4321", refusal("r_image_height")},
        {"r_image_height=15", refusal("r_image_height")},
        {"conference_audio_channels=2", refusal("conference_audio_channels")},
        {"conference_channels=0", refusal("conference_channels")},
        {"conference_channels=20", ""},
        {"conference_channels=21", invalid}, // the configuration itself refuses it
        {"conference_base_port=65535", ""},
        {"conference_base_port=65536", refusal("conference_base_port")},
        {"conference_base_port=0", refusal("conference_base_port")},
        {"audio_codec_idx=1", refusal("audio_codec_idx")},
        {"audio_codec_idx=7", refusal("audio_codec_idx")}, // no codec, no sample rate
        {"audio_codec_idx=8", refusal("audio_codec_idx")},
        {"audio_bitrate=0", refusal("audio_bitrate")},
        {"video_codec_idx=13", ""},
        {"video_codec_idx=14", refusal("video_codec_idx")},
        {"video_codec_idx=-1", refusal("video_codec_idx")},
        {"video_bitrate=0", refusal("video_bitrate")},
        {"r_image_fps=100", ""},
        {"r_image_fps=101", refusal("r_image_fps")},
        {"r_image_fps=0", refusal("r_image_fps")},
        {"no_such_key=1", invalid},
        // The first value out of range, in the order of reading: channels before the width.
        {"r_image_width=1?conference_channels=0", refusal("conference_channels")},
    };
    for (const Case& c : cases) {
        // Each case needs its own tool, because a tool that has loaded a configuration ignores
        // later packets and would report no error for the next text.
        CZEV_SessionTool tool(nullptr);
        EXPECT_EQ(Load(tool, c.text), c.error) << c.text;
        // Loaded and refused exclude each other: a refused value must not leave a tool that claims
        // to have a configuration.
        EXPECT_EQ(tool.ConfigurationLoaded(), c.error.empty()) << c.text;
    }
}

TEST(SessionConfiguration, TheAudioCodecGivesPacketSizeAndSampleRate)
{
    struct Case
    {
        int codec;
        int32_t samples;
        int32_t rate;
    };
    // These pairs must agree with SamplesPerPacket and RateOf in the media fixture, which cuts its
    // audio by them. They give the packet's duration: 640 samples at 8000 Hz are 80 ms, 2304 at
    // 32000 Hz are 72 ms, 960 at 48000 Hz are 20 ms.
    for (const Case& c : {Case{2, 640, 8000}, Case{3, 2560, 32000}, Case{4, 2304, 32000},
                          Case{5, 3840, 48000}, Case{6, 960, 48000}}) {
        CZEV_SessionTool tool(nullptr);
        ASSERT_EQ(Load(tool, "audio_codec_idx=" + std::to_string(c.codec)), "") << c.codec;
        EXPECT_EQ(tool.samplesPerPacket, c.samples) << c.codec;
        EXPECT_EQ(tool.sampleRate, c.rate) << c.codec;
    }
}

TEST(SessionConfiguration, ACryptoContextInTheTextLoadsAndStaysWithTheRun)
{
    CZEV_SessionTool tool(nullptr);
    // The crypto value contains spaces and is followed by another key. The port of 61500 shows
    // that reading goes on after it, up to the next question mark.
    EXPECT_EQ(Load(tool, "t_crypto_context=1 00112233445566778899aabbccddeeff 0011223344556677 8"
                         "?conference_base_port=61500"),
              "");
    EXPECT_TRUE(tool.ConfigurationLoaded());
    EXPECT_EQ(tool.basePort, 61500);
    // A second run starts from the defaults: runs share no configuration.
    CZEV_SessionTool other(nullptr);
    EXPECT_EQ(Load(other, "r_image_fps=30"), "");
    EXPECT_EQ(other.basePort, 60000);
}

TEST(SessionChannels, ATagMapsToItsChannelByTheBasePort)
{
    CZEV_SessionTool tool(nullptr);
    struct Case
    {
        uint32_t tag;
        uint32_t channel;
    };
    // Each channel owns ten ports, beginning ten above the base. With the default base of 60000,
    // tag 60015 lies in the first ten and is channel 0, 60020 begins channel 1, and 60209 is the
    // last port of channel 19. Tag 60210 gives 20, one past the highest channel, so callers still
    // have to compare the result with the channel count.
    for (const Case& c :
         {Case{60015, 0}, Case{60010, 0}, Case{60019, 0}, Case{60020, 1}, Case{60209, 19}, Case{60210, 20}}) {
        EXPECT_EQ(tool.ChannelOfTag(c.tag), c.channel) << c.tag;
    }
    // Tags below the first channel's ports give no error, just a number too large to be a channel.
    // The exact number is left open; what counts is that a comparison with the channel count
    // rejects it.
    EXPECT_GT(tool.ChannelOfTag(60004), 20u); // the screen-sharing port: no meeting channel
    EXPECT_GT(tool.ChannelOfTag(59999), 20u);
    // The mapping follows the loaded base port: 5015 with base 5000 is channel 0, as 60015 was
    // with the default.
    ASSERT_EQ(Load(tool, "conference_base_port=5000"), "");
    EXPECT_EQ(tool.ChannelOfTag(5015), 0u);
}

// An RTP packet with the given first two bytes (flags, CSRC count; marker and payload type).
Bytes Rtp(uint8_t first, uint8_t second, uint16_t sequence, uint32_t timestamp, uint32_t ssrc,
          const Bytes& rest)
{
    // RtpPacket builds a regular header, then the first byte is overwritten, so a test can set
    // version, padding, extension and CSRC count freely. The header is not adjusted to match:
    // whatever those bits announce must be supplied in rest, or left out on purpose.
    Bytes packet = RtpPacket(second & 0x7F, (second & 0x80) != 0, sequence, timestamp, ssrc, rest);
    packet[0] = first;
    return packet;
}

TEST(SessionRtpHeader, ReadsTheFixedHeaderAndFindsThePayload)
{
    struct Case
    {
        const char* name;
        Bytes data;
        int result;
        uint32_t offset;
        int32_t length;
    };
    // The parts are sized for the offsets below. Two CSRCs take 8 bytes; the extension is a 4-byte
    // header announcing one 32-bit word plus that word, 8 bytes again. The last padding byte
    // counts itself, so 3 removes the three added bytes and leaves the payload's four.
    const Bytes payload = {0xA1, 0xA2, 0xA3, 0xA4};
    Bytes csrc = {0, 0, 0, 1, 0, 0, 0, 2};
    Bytes extension = {0xBE, 0xDE, 0x00, 0x01, 9, 9, 9, 9};
    Bytes padded = payload;
    padded.insert(padded.end(), {0, 0, 3});
    // The first byte chooses the case: 0x80 is version 2 alone, 0x20 adds padding, 0x10 an
    // extension, and the low four bits count CSRCs. So 0xB2 has all three, and its payload begins
    // at 12 + 8 + 8 = 28. In the refused cases the header announces more than the packet holds,
    // such as three CSRCs (12 bytes) with 8 present, or padding of 9 in a 3-byte payload.
    const Case cases[] = {
        {"plain", Rtp(0x80, 0x76, 1, 2, 3, payload), 0, 12, 4},
        {"header only", Rtp(0x80, 0x76, 1, 2, 3, {}), 0, 12, 0},
        {"two CSRCs", Rtp(0x82, 0x76, 1, 2, 3, Join({csrc, payload})), 0, 20, 4},
        {"extension", Rtp(0x90, 0x76, 1, 2, 3, Join({extension, payload})), 0, 20, 4},
        {"padding", Rtp(0xA0, 0x76, 1, 2, 3, padded), 0, 12, 4},
        {"all three", Rtp(0xB2, 0x76, 1, 2, 3, Join({csrc, extension, padded})), 0, 28, 4},
        {"11 bytes", Bytes(11, 0x80), -1, 0, 0},
        {"version 1", Rtp(0x40, 0x76, 1, 2, 3, payload), -1, 0, 0},
        {"version 3", Rtp(0xC0, 0x76, 1, 2, 3, payload), -1, 0, 0},
        {"CSRCs beyond the data", Rtp(0x83, 0x76, 1, 2, 3, csrc), -1, 0, 0},
        {"extension header cut", Rtp(0x90, 0x76, 1, 2, 3, {0xBE, 0xDE, 0}), -1, 0, 0},
        {"extension beyond the data", Rtp(0x90, 0x76, 1, 2, 3, {0xBE, 0xDE, 0, 2, 1, 2, 3, 4}), -1, 0, 0},
        {"padding with nothing left", Rtp(0xA0, 0x76, 1, 2, 3, {}), -1, 0, 0},
        {"padding above the payload", Rtp(0xA0, 0x76, 1, 2, 3, {1, 2, 9}), -1, 0, 0},
    };
    for (const Case& c : cases) {
        RTPHeaderInfo info;
        ASSERT_EQ(ParseRTPHeader(c.data.data(), static_cast<int32_t>(c.data.size()), info), c.result)
            << c.name;
        // After a refusal the offset and length carry no meaning, so they are not compared.
        if (c.result != 0)
            continue;
        EXPECT_EQ(info.payloadOffset, c.offset) << c.name;
        EXPECT_EQ(info.payloadLength, c.length) << c.name;
    }
    RTPHeaderInfo info;
    // The second byte 0xF6 is the marker bit 0x80 plus payload type 0x76. The numbers have a
    // different value in each byte, so a wrong byte order would show. The extended sequence number
    // equals the plain one here, since a single header cannot tell of earlier wraps.
    const Bytes data = Rtp(0x80, 0xF6, 0xABCD, 0x01020304, 0xDEADBEEF, payload);
    ASSERT_EQ(ParseRTPHeader(data.data(), static_cast<int32_t>(data.size()), info), 0);
    EXPECT_EQ(info.sequenceNumber, 0xABCDu);
    EXPECT_EQ(info.extendedSequenceNumber, 0xABCDu);
    EXPECT_EQ(info.timestamp, 0x01020304u);
    EXPECT_EQ(info.ssrc, 0xDEADBEEFu);
    EXPECT_EQ(info.payloadType, 0x76);
    EXPECT_EQ(info.marker, 1);
}

// One channel's frame joining, driven packet by packet; each result as "241:<payload bytes>",
// "245" or "246".
class FrameJoining : public ::testing::Test
{
protected:
    // Feeds one packet to channel 0. The full sequence goes into the extended number and its low
    // 16 bits into the plain one.
    std::string Put(uint32_t sequence, uint32_t timestamp, bool marker, uint8_t payloadType = 118,
                    uint32_t ssrc = 7, Bytes payload = {})
    {
        // The default payload is the low byte of the sequence number, so the returned text shows
        // which packets a frame was made of: 7 reads as "7", 65535 as "255".
        if (payload.empty())
            payload = {static_cast<uint8_t>(sequence)};
        RTPHeaderData packet;
        packet.ssrc = ssrc;
        packet.timestamp = timestamp;
        packet.sequenceNumber = static_cast<uint16_t>(sequence);
        packet.extendedSequenceNumber = sequence;
        packet.payloadType = payloadType;
        packet.marker = marker ? 1 : 0;
        // This points into Put's own copy, which is gone when Put returns. A packet that
        // AssembleFrame holds for a later call must therefore have its bytes copied.
        packet.payload = payload.data();
        packet.paylen = static_cast<int32_t>(payload.size());
        // Goes in as the room in the buffer and comes back as the size of the finished frame. The
        // buffer is read only after a delivery.
        uint32_t length = capacity;
        const int result = tool.AssembleFrame(0, packet, buffer.data(), length);
        if (result != kZEV_Delivered)
            return std::to_string(result);
        std::string text = "241:";
        for (uint32_t i = 0; i < length; ++i)
            text += (i ? "," : "") + std::to_string(buffer[i]);
        return text;
    }

    CZEV_SessionTool tool{nullptr};
    // What AssembleFrame is told about the buffer's size. A test may lower it to provoke the
    // too-large result, but must not raise it above the 64 bytes allocated below.
    uint32_t capacity = 64;
    Bytes buffer = Bytes(64);
};

TEST_F(FrameJoining, PacketsFiveSevenSixEightComeOutInOrder)
{
    // A call delivers at most one frame. When 6 fills the gap, 6 itself comes out and 7 stays
    // held; 8 then releases 7 and is held in its place. After one swap the output therefore runs a
    // packet behind the input. The even timestamps make each packet the beginning of a frame, and
    // the marker its end.
    EXPECT_EQ(Put(5, 100, true), "241:5");
    EXPECT_EQ(Put(7, 102, true), "246"); // held
    EXPECT_EQ(Put(6, 104, true), "241:6");
    EXPECT_EQ(Put(8, 106, true), "241:7"); // 8 held, 7 released
    EXPECT_EQ(tool.Slot(0).held.size(), 1u);
    EXPECT_EQ(Put(9, 108, true), "241:8");
}

TEST_F(FrameJoining, FragmentsJoinIntoOneFrame)
{
    // The timestamp's low bit tells the fragments apart: 200 is even and begins the frame, 201 is
    // odd and continues it, and the marker on the third packet completes it. The next even
    // timestamp starts a new frame.
    EXPECT_EQ(Put(1, 200, false), "246");
    EXPECT_EQ(Put(2, 201, false), "246");
    EXPECT_EQ(Put(3, 201, true), "241:1,2,3");
    EXPECT_EQ(Put(4, 300, true), "241:4");
}

TEST_F(FrameJoining, LatePacketsAreDroppedAndALostFragmentLosesItsFrame)
{
    EXPECT_EQ(Put(100, 200, true), "241:100");
    // After 100 the expected number is 101, so 99 is 2 below it and 62 is 39 below. Both are
    // dropped without entering the held list.
    EXPECT_EQ(Put(99, 190, true), "246"); // late: within the 40 below the expected number
    EXPECT_EQ(Put(62, 190, true), "246");
    EXPECT_TRUE(tool.Slot(0).held.empty());
    // Frame 101-103 loses 102: 103 waits, is forced out and dropped for not beginning a frame.
    EXPECT_EQ(Put(101, 300, false), "246");
    EXPECT_EQ(Put(103, 301, true), "246");
    EXPECT_EQ(Put(104, 402, true), "246"); // 101 ahead of 103: 103 leaves the list and is dropped
    // The frame delivered by this call is the one held by the previous call, not the packet just
    // put in.
    EXPECT_EQ(Put(105, 502, true), "241:104");
}

TEST_F(FrameJoining, FortyHeldPacketsForceTheHeadOut)
{
    // Number 6 never arrives. The packets 7 to 45 make 39 held ones, and 46, the fortieth, forces
    // 7 out. They all share timestamp 2, so the rule about timestamps running ahead plays no part
    // and the count alone decides.
    EXPECT_EQ(Put(5, 0, true), "241:5");
    for (uint32_t sequence = 7; sequence < 46; ++sequence)
        ASSERT_EQ(Put(sequence, 2, true), "246") << sequence;
    EXPECT_EQ(tool.Slot(0).held.size(), 39u);
    EXPECT_EQ(Put(46, 2, true), "241:7");
}

TEST_F(FrameJoining, ATimestampOneHundredAheadForcesTheHeadOut)
{
    EXPECT_EQ(Put(5, 0, true), "241:5");
    EXPECT_EQ(Put(7, 10, true), "246");
    EXPECT_EQ(Put(8, 108, true), "246"); // 98 ahead
    // The distance is measured from the oldest held packet: 110 - 10 = 100 is enough, while the 98
    // of the call before was not. The missing 6 is given up.
    EXPECT_EQ(Put(9, 110, true), "241:7");
}

TEST_F(FrameJoining, ASequenceWrapIsOutOfOrderUntilForcedOut)
{
    // After 65535 the expected number does not wrap to 0, so 0 looks out of order, yet is too far
    // below to be dropped as late. It is held until 1102 lies 100 beyond its timestamp of 1002.
    // From then on 1 is expected, and numbering goes on as usual.
    EXPECT_EQ(Put(65535, 1000, true), "241:255");
    EXPECT_EQ(Put(0, 1002, true), "246");
    EXPECT_EQ(Put(1, 1050, true), "246");
    EXPECT_EQ(Put(2, 1102, true), "241:0");
    EXPECT_EQ(Put(3, 1104, true), "241:1");
}

TEST_F(FrameJoining, ANewSsrcStartsOverAndDropsWhatWasHeld)
{
    EXPECT_EQ(Put(5, 0, true), "241:5");
    EXPECT_EQ(Put(7, 2, true), "246");
    // A different ssrc counts as a new sender. The held 7 belongs to the old one and is thrown
    // away, and 900 is delivered at once although the sequence jumps, because no earlier number is
    // expected of the new sender.
    EXPECT_EQ(Put(900, 4, true, 118, 8), "241:132"); // 900 & 0xFF
    EXPECT_TRUE(tool.Slot(0).held.empty());
    EXPECT_EQ(tool.Slot(0).ssrc, 8u);
}

TEST_F(FrameJoining, TooLargeAndNotBegunFramesAreRefused)
{
    // With room for 4 bytes, a frame of 3 + 2 is refused with 245 at the fragment that no longer
    // fits, while one of exactly 4 is delivered. After a refusal the remaining fragments are
    // swallowed until an even timestamp begins another frame.
    capacity = 4;
    tool.reorder = false;                       // so that the frame after the refused one begins at once
    EXPECT_EQ(Put(1, 201, true), "246");        // no first fragment yet
    EXPECT_EQ(Put(2, 201, true, 112), "241:2"); // audio ('p') always begins a frame
    EXPECT_EQ(Put(3, 300, false, 118, 7, {1, 2, 3}), "246");
    EXPECT_EQ(Put(4, 301, true, 118, 7, {4, 5}), "245");
    EXPECT_EQ(Put(5, 301, true), "246"); // the slot waits for the next frame
    EXPECT_EQ(Put(6, 400, true, 118, 7, {1, 2, 3, 4}), "241:1,2,3,4");
}

TEST_F(FrameJoining, WithoutReorderingEveryGapLosesItsFrame)
{
    // Nothing is held in this mode, so the missing 2 cannot be waited for: 3 is dropped, the frame
    // begun by 1 is lost, and 4 begins the next one immediately.
    tool.reorder = false;
    EXPECT_EQ(Put(1, 200, false), "246");
    EXPECT_EQ(Put(3, 201, true), "246");
    EXPECT_TRUE(tool.Slot(0).held.empty());
    EXPECT_EQ(Put(4, 300, true), "241:4");
}

TEST(SessionToolServices, TimeArgumentsAreTwoDigitFields)
{
    const std::string wrong = "time argument format(hh:mm:ss) for this option is wrong.";
    struct Case
    {
        const char* text;
        int64_t ms;
        bool fails;
    };
    // Only the places of the colons and the presence of two characters per field are checked. The
    // fields are then read leniently: "+1" is 1, "-1" is minus one hour, " 1" is 1 and letters
    // give 0. What follows the eighth character is ignored, so ".5" adds nothing. 01:02:03 is
    // (3600 + 120 + 3) * 1000 = 3723000 ms.
    const Case cases[] = {
        {"00:01:30", 90000, false},
        {"00:01:30.5", 90000, false},
        {"10:00:00", 36000000, false},
        {"+1:00:00", 3600000, false},
        {"-1:00:00", -3600000, false},
        {" 1:02:03", 3723000, false},
        {"ab:cd:ef", 0, false},
        {"1:30:00", 0, true},
        {"00:01:3", 0, true},
        {"00:1", 0, true},
        {"000:01:30", 0, true},
        {"00:01", 0, true},
        {"", 0, true},
    };
    for (const Case& c : cases) {
        int64_t ms = -1;
        const std::string error = ErrorOf([&] { ms = CZEV_SessionTool::ParseTimeArgument(c.text); });
        EXPECT_EQ(error, c.fails ? wrong : "") << c.text;
        if (!c.fails) {
            EXPECT_EQ(ms, c.ms) << c.text;
        }
    }
}

TEST(SessionToolServices, DefaultDestinations)
{
    struct Case
    {
        const char* command;
        const char* source;
        const char* format;
        const char* destination;
    };
    // Converting commands swap the source's extension for the format. The commands that write a
    // recording ignore the format and end in ".ivc_" and their own name, even when the source was
    // a .ses file. A dot in a directory name is not taken for an extension, and command names are
    // case-sensitive: an unknown one gives an empty destination.
    const Case cases[] = {
        {"convert", "a.ivc", "mp4", "a.mp4"},
        {"save", "/rec/a.ivc", "webm", "/rec/a.webm"},
        {"audio", "/rec/a.ivc", "wav", "/rec/a.wav"},
        {"fix", "/rec/a.ivc", "mp4", "/rec/a.ivc_fix"},
        {"cut", "a.ses", "mp4", "a.ivc_cut"},
        {"nomsg", "a.ivc", "mp4", "a.ivc_nomsg"},
        {"audiofix", "a.ivc", "mp4", "a.ivc_audiofix"},
        {"convert", "/rec/meeting", "mp4", "/rec/meeting.mp4"},
        {"fix", "/rec/meeting", "mp4", "/rec/meeting.ivc_fix"},
        {"convert", "/rec.d/meeting", "mp4", "/rec.d/meeting.mp4"},
        // A backslash is part of a name here: the output stays beside the source.
        {"convert", "D:\\rec\\m1.ivc", "mp4", "D:\\rec\\m1.mp4"},
        {"cut", "D:\\rec\\m1.ivc", "mp4", "D:\\rec\\m1.ivc_cut"},
        {"audio", "/deep/in/a\\..\\..\\x.ivc", "mp4", "/deep/in/a\\..\\..\\x.mp4"},
        {"Convert", "a.ivc", "mp4", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZEV_SessionToolDefaultDestination(c.command, c.source, c.format), c.destination)
            << c.command << " " << c.source;
}

TEST(SessionToolServices, ErrorTextHasFiveLinesAndAtMost1023Utf16Units)
{
    // The last line break leaves an empty fifth line. The fourth line holds the system error code
    // in hex and its text, which is empty for code 0.
    EXPECT_EQ(ZEV_SessionToolErrorText(exc_SessionTool(42, "Packet read not valid")),
              "Packet read not valid\nSessionTool\nlibtalvoro/src/SessionTool(42)\n0x00000000 \n");
    EXPECT_EQ(ZEV_SessionToolErrorText(exc_ZEVSocket(7, "m", 2)),
              "m\nZEVSocket\nCTunnel_library/src/CZEVSocket(7)\n0x00000002 No such file or directory\n");

    // Two-byte characters count one unit, four-byte ones two: never half a pair.
    std::string accents;
    for (int i = 0; i < 1500; ++i)
        accents += "\xC3\xA9";
    // The limit applies to the whole text, so a long message pushes out the lines after it. Here
    // 1023 characters of one unit and two bytes each remain, 2046 bytes.
    const std::string cut = ZEV_SessionToolErrorText(exc_SessionTool(1, accents.c_str()));
    EXPECT_EQ(cut, accents.substr(0, 2 * 1023));
    std::string emoji;
    for (int i = 0; i < 600; ++i)
        emoji += "\xF0\x9F\x98\x80";
    // Each character takes two units, so 511 of them use 1022. The one unit left cannot hold
    // another, and the text ends there instead of splitting a character.
    EXPECT_EQ(ZEV_SessionToolErrorText(exc_SessionTool(1, emoji.c_str())), emoji.substr(0, 4 * 511));
}

// The progress callback captures nothing, so it reaches the list through this function. The list
// outlives a single attempt and has to be cleared before each one.
std::vector<std::string>& Progress()
{
    static std::vector<std::string> seen;
    return seen;
}

TEST(SessionToolServices, ProgressIsReportedAtMostOnceASecondAndEndsWithOneHundred)
{
    ZEV_SessionToolEvents events;
    events.OnProgress = [](const char* source, const char* text) {
        Progress().push_back(std::string(source) + " " + text);
    };
    // The clock also runs by itself, and the second's edge is one millisecond wide: an attempt
    // counts only where the clock moved by exactly what the test moved it, nothing more.
    constexpr int64_t kMoved = 1000 + 1 + 5000;
    for (int attempt = 0; attempt < 200; ++attempt) {
        Progress().clear();
        CZEV_SessionTool tool(&events);
        const int64_t before = zev::MonotonicMs();
        tool.ReportProgress("s", 0, 10000, 0);
        tool.ReportProgress("s", 0, 10000, 2500);
        // The observation is stored and judged later, because an attempt during which the real
        // clock ticked is thrown away and must not fail the test.
        const bool noneAtFirst = Progress().empty();
        zev::AdvanceClockForTest(1000);
        tool.ReportProgress("s", 0, 10000, 2500);
        const bool noneAtASecond = Progress().empty(); // 1000 ms is not yet more than a second
        zev::AdvanceClockForTest(1);
        // 1001 ms have now passed, so this call reports: 3333 of 10000 is 33 percent, rounded
        // down. It also restarts the one-second wait that silences the next call.
        tool.ReportProgress("s", 0, 10000, 3333);
        tool.ReportProgress("s", 0, 10000, 5000); // less than a second after the last report
        zev::AdvanceClockForTest(5000);
        tool.ReportProgress("s", 0, 10000, 10001); // outside the span
        tool.ReportProgress("s", 2000, 10000, 1999);
        // Reaching the end of the span gives "s 100" twice from this one call. The empty span
        // further down shows the same pair, and there the clock has not been advanced since the
        // last report, so the end is not subject to the wait.
        tool.ReportProgress("s", 0, 10000, 10000);
        if (zev::MonotonicMs() - before != kMoved)
            continue;
        EXPECT_TRUE(noneAtFirst);
        EXPECT_TRUE(noneAtASecond);
        EXPECT_EQ(Progress(), (std::vector<std::string>{"s 33", "s 100", "s 100"}));
        Progress().clear();
        tool.ReportProgress("s", 500, 500, 500); // an empty span is done
        EXPECT_EQ(Progress(), (std::vector<std::string>{"s 100", "s 100"}));
        // One undisturbed attempt is enough. The failure below the loop is reached only if all 200
        // were discarded.
        return;
    }
    FAIL() << "the clock moved by itself during every attempt";
}

TEST(SessionToolServices, ReadingForConversionJoinsTheFramesOfLoadedChannels)
{
    // Three configuration packets, then two frames on channel 1, a parity packet, a record for
    // the screen port and one for a channel above the meeting's.
    const auto parts = ZEV_VeskConfigurationPackets("conference_channels=2?conference_base_port=61000");
    std::vector<Bytes> records;
    records.push_back(Record(0, 1, 61020, Rtp(0x80, 0xF6, 1, 0, 5, {1}))); // before the configuration
    for (const auto& part : parts)
        records.push_back(Record(1, 2, 0, part));
    // With base 61000, port 61020 is channel 1. This packet and number 3 form the first frame:
    // timestamp 10 begins it, 11 with the marker ends it. The parity packet between them also
    // carries number 3, so it has to be passed over before the sequence is looked at, or the real
    // 3 would count as late.
    records.push_back(Record(0, 3, 61020, Rtp(0x80, 0x76, 2, 10, 5, {1, 2})));
    records.push_back(Record(0, 3, 61020, Rtp(0x80, 0xFF, 3, 11, 5, {9}))); // parity: passed over
    records.push_back(Record(0, 4, 61020, Rtp(0x80, 0xF6, 3, 11, 5, {3})));
    records.push_back(Record(0, 5, 61020, Rtp(0x80, 0xF6, 4, 20, 5, {4})));
    records.push_back(Record(0, 6, 61004, Rtp(0x80, 0xF1, 1, 0, 6, {1})));
    records.push_back(Record(0, 7, 61030, Rtp(0x80, 0xF6, 1, 0, 7, {1}))); // channel 2 of 2
    records.push_back(Record(0, 8, 61020, {1, 2, 3}));                     // no RTP packet
    const Bytes bytes = Join(records);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    VeskReset();
    CZEV_SessionTool tool(nullptr);
    // Frames are counted, not packets: 2 and 3 make one, 4 makes the other. The packet from before
    // the configuration, the ones on foreign ports and the 3-byte record add nothing and raise no
    // error.
    EXPECT_EQ(tool.ReadForConversion(in, "s", 0, 10), 2u);
    EXPECT_TRUE(tool.ConfigurationLoaded());
    EXPECT_EQ(tool.Slot(1).ssrc, 5u);
    // Number 4 was the last one used on channel 1. Slot 2 still has ssrc 0, so the packet on port
    // 61030 never reached the frame joining: a meeting of two channels has only 0 and 1.
    EXPECT_EQ(tool.Slot(1).expectedSequence, 5u);
    EXPECT_EQ(tool.Slot(2).ssrc, 0u);
}

} // namespace
