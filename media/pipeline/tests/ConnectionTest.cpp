/*
 * Checks the audio codec table, the choice of network addresses, the life of the audio sender
 * inside a connection, and the conversion of denoised samples to PCM. The connection tests share a
 * pattern: Set takes key=value items joined by '?', an operation runs, and its outcome is read
 * back from the errors, the logs, the status text and the sender pointers. Connections are built
 * inside the test or the loop turn that uses them, so one case leaves no configuration or messages
 * to the next. Within a test the order counts, because settings must precede the start or creation
 * that reads them.
 */
#include "PipelineTestSupport.h"
#include "pipeline/DenoiserState.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

using pipetest::Contains;
using pipetest::TestConnection;

namespace {

std::string Status(CZEV_TLConnection& connection)
{
    std::ostringstream out;
    connection.WriteStatus(out);
    return out.str();
}

} // namespace

TEST(AudioCodecTable, GivesPeriodSamplesSizeAndPayloadTypeByIndex)
{
    struct Row
    {
        uint32_t index;
        uint64_t periodMs;
        uint32_t samples;
        // For a row without a period the 0 means something else: the size must then be exactly 0.
        uint32_t largest; // 0: only checked to be positive (it depends on the bit rate's frame size)
        uint8_t payloadType;
        // Whole periods that fit in 400 ms, rounded down: 400 / 72 gives 5, 400 / 20 gives 20. A
        // period of 0 gives 0 frames, which also keeps the check below from dividing by zero.
        uint32_t ringFrames;
    };
    const Row rows[] = {
        {0, 80, 640, 4 * 33, 112, 5}, {1, 80, 640, 0, 112, 5},  {2, 80, 640, 0, 112, 5},
        {3, 80, 2560, 0, 112, 5},     {4, 72, 2304, 0, 114, 5}, {5, 80, 3840, 7680, 115, 5},
        {6, 20, 960, 1920, 122, 20},  {7, 0, 0, 0, 0, 0},       {9, 0, 0, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        CZEV_AudioEncoder encoder(row.index, 32);
        const ZEV_AudioCodecInfo info = ZEV_GetAudioCodecInfo(encoder);
        EXPECT_EQ(info.periodMs, row.periodMs);
        EXPECT_EQ(info.samplesPerPeriod, row.samples);
        EXPECT_EQ(info.payloadType, row.payloadType);
        if (row.largest)
            EXPECT_EQ(info.largestEncodedPeriod, row.largest);
        else if (row.periodMs)
            EXPECT_GT(info.largestEncodedPeriod, 0u);
        else
            EXPECT_EQ(info.largestEncodedPeriod, 0u);
        EXPECT_EQ(row.periodMs ? 400 / row.periodMs : 0, row.ringFrames);
    }
    // The MP3 frame carries 1152 samples of 2 bytes; the largest period holds two frames' PCM.
    CZEV_AudioEncoder mp3(4, 32);
    // Row 4 agrees with this: its 2304 samples per period are two frames of 1152.
    EXPECT_EQ(ZEV_GetAudioCodecInfo(mp3).largestEncodedPeriod, 2 * mp3.m_mp3FramePcmBytes);
}

// A built-in multicast group is used only on the host's word: its own setting of the address or
// of the interface; a unicast default is used as it stands.
TEST(Connection, DefaultMulticastGroupsAreNotUsedUntilTheHostSetsThem)
{
    using namespace zev::cfg;
    struct Case
    {
        Key key;
        const char* name;
        // Key of the interface setting that also counts as the host's word for this address. Where
        // the address has no such partner in the table, its own key is repeated here.
        Key nic;
        std::string items;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {r_source_address, "r_source_address", r_local_address, "", ""},
        {r_source_address, "r_source_address", r_local_address, "r_local_address=0.0.0.0", "224.76.12.19"},
        {r_source_address, "r_source_address", r_local_address, "r_source_address=224.76.12.19",
         "224.76.12.19"},
        {s_dest_address, "s_dest_address", s_dest_address, "", ""},
        {s_dest_address, "s_dest_address", s_dest_address, "s_dest_address=127.0.0.1", "127.0.0.1"},
        {t_dest_addr, "t_dest_addr", t_snd_nic, "", ""},
        {t_dest_addr, "t_dest_addr", t_snd_nic, "t_snd_nic=0.0.0.0", "224.76.12.19"},
        {t_internal_dest_addr, "t_internal_dest_addr", t_internal_dest_addr, "", "127.42.42.42"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + (" " + c.items));
        TestConnection connection(true);
        if (!c.items.empty())
            connection.Set(c.items);
        // Takes out what the setup may have logged, so that the count below sees the messages of
        // the two lookups.
        connection.Logs();
        // Asked twice on purpose: the answer must stay the same, while the refusal is logged once
        // and not once per call.
        EXPECT_EQ(connection.HostChosenAddress(c.key, c.name, c.nic), c.expected);
        EXPECT_EQ(connection.HostChosenAddress(c.key, c.name, c.nic), c.expected);
        const auto logs = connection.Logs();
        const std::string refusal = std::string("Default multicast address 224.76.12.19 of ") + c.name +
                                    " not used: nothing is joined or sent there until the host sets it.";
        EXPECT_EQ(std::count(logs.begin(), logs.end(), refusal), c.expected.empty() ? 1 : 0);
        // The default stays the configured value.
        EXPECT_FALSE(connection.Configuration().GetText(c.key).empty());
    }
}

// Stop must tolerate a connection where nothing was started. The status text is taken beforehand
// and compared as a whole, so a change in any of its lines would show.
TEST(Connection, StopOnAFreshConnectionPostsNothingAndCanRepeat)
{
    TestConnection connection;
    const std::string before = Status(connection);
    connection.Stop();
    connection.Stop();
    EXPECT_TRUE(connection.Errors().empty());
    EXPECT_TRUE(connection.Logs().empty());
    EXPECT_EQ(Status(connection), before);
    EXPECT_EQ(connection.AudioSenderThread(), nullptr);
    for (int c = 0; c < CZEV_TLConnection::kMaxChannels; ++c)
        EXPECT_EQ(connection.AudioReceiverThread(c), nullptr);
}

TEST(Connection, StatusOfAFreshConnectionAndWithNoChannels)
{
    TestConnection connection;
    // The comparison is exact, including the space after the tunnel's NO. With two channels
    // configured and no receiver running the receivers read NO; with zero channels none is
    // missing, so they read OK.
    EXPECT_EQ(Status(connection), "\n__Talvoro connection__\n"
                                  "Audio sender : NO\n"
                                  "Video sender : NO\n"
                                  "Audio receivers : 2 NO\n"
                                  "Video receivers : 2 NO\n"
                                  "Tunnel : NO \n");
    connection.Set("conference_channels=0");
    EXPECT_EQ(Status(connection), "\n__Talvoro connection__\n"
                                  "Audio sender : NO\n"
                                  "Video sender : NO\n"
                                  "Audio receivers : 0 OK\n"
                                  "Video receivers : 0 OK\n"
                                  "Tunnel : NO \n");
}

// Index 7 has a period of 0 in the codec table, which makes the start fail. The thread object
// survives that failure, so a non-null pointer does not mean a working sender; IsRunning tells the
// two apart.
TEST(Connection, FailedSenderStartReadsNoAndTheNextStartRunsTheSender)
{
    TestConnection connection;
    connection.Set("audio_codec_idx=7?s_dest_address=127.0.0.1?s_dest_port=40000");
    connection.StartAudioSender();
    const auto errors = connection.Errors();
    EXPECT_TRUE(Contains(errors, "ERROR : [092] Running Talvoro audio sender, period = 0."));
    EXPECT_TRUE(Contains(errors, "ERROR : [041] Audio encoder creation error."));
    ASSERT_NE(connection.AudioSenderThread(), nullptr); // the object is kept, as before
    EXPECT_FALSE(connection.AudioSenderThread()->IsRunning());
    EXPECT_NE(Status(connection).find("Audio sender : NO\n"), std::string::npos);

    // A start that finds the dead object replaces it instead of doing nothing.
    connection.Set("audio_codec_idx=5");
    connection.Logs();
    connection.StartAudioSender();
    ASSERT_NE(connection.AudioSenderThread(), nullptr);
    EXPECT_TRUE(connection.AudioSenderThread()->IsRunning());
    EXPECT_TRUE(Contains(connection.Logs(), "[092] Running Talvoro audio sender."));
    EXPECT_NE(Status(connection).find("Audio sender : OK\n"), std::string::npos);
    // Codec 5 has a period of 80 ms, so the replacement sender works with the new index and not
    // with the failed one.
    EXPECT_EQ(connection.GetAudioSenderPeriod(), 80u);

    // A second start while it runs changes nothing.
    CZEV_TLAudioSenderThread* running = connection.AudioSenderThread();
    connection.StartAudioSender();
    EXPECT_EQ(connection.AudioSenderThread(), running);

    connection.StopAudioSender();
    EXPECT_EQ(connection.AudioSenderThread(), nullptr);
    EXPECT_EQ(connection.AudioNetworkSender(), nullptr);
    EXPECT_TRUE(Contains(connection.Logs(), "[093] Talvoro audio sender stopped."));
    EXPECT_NE(Status(connection).find("Audio sender : NO\n"), std::string::npos);
}

TEST(Connection, SenderWhoseSessionCannotBeMadeNamesTheRtpErrorAndKeepsNothing)
{
    // An odd local port is refused by the RTP session; a held even port fails at the bind.
    const uint16_t held = pipetest::FreeEvenPort();
    // A datagram socket, because RTP runs over UDP and a TCP socket on the same number would not
    // block the bind. It stays open through both rows.
    const int holder = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(held);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    struct Row
    {
        uint16_t port;
        const char* text;
    };
    for (const Row row : {Row{41001, "Specified portbase not even"}, Row{held, "Can't bind a socket"}}) {
        SCOPED_TRACE(row.port);
        TestConnection connection;
        connection.Set("audio_codec_idx=0?s_dest_address=127.0.0.1");
        connection.Configuration().SetComponentInt(zev::cfg::s_local_port, row.port);
        EXPECT_FALSE(connection.CreateAudioSender());
        EXPECT_TRUE(Contains(connection.Errors(),
                             std::string("ERROR : [042] Audio sender creation error : ") + row.text));
        EXPECT_EQ(connection.AudioNetworkSender(), nullptr);
        // Nothing was left behind: the next creation on a usable port goes through.
        connection.Configuration().SetComponentInt(zev::cfg::s_local_port, 0);
        // Creation succeeds without a stop in between, which it would not if the failed attempt
        // had kept its objects: a second creation over existing ones is refused.
        EXPECT_TRUE(connection.CreateAudioSender());
    }
    close(holder);
}

// A missing tunnel is reported but does not end the start, unlike a codec without a period: the
// error is posted and the thread runs all the same.
TEST(Connection, SenderWithTunnelEnabledButNoTunnelSaysSoAndStillSends)
{
    TestConnection connection;
    connection.Set("enable_tunnel=1?audio_codec_idx=0?s_dest_address=127.0.0.1?s_dest_port=40000");
    connection.StartAudioSender();
    EXPECT_TRUE(
        Contains(connection.Errors(), "ERROR : Audio Receivers : Tunnel enabled but not initialized."));
    ASSERT_NE(connection.AudioSenderThread(), nullptr);
    EXPECT_TRUE(connection.AudioSenderThread()->IsRunning());
}

// Three channels are refused before anything is kept, so the same connection can be lowered to two
// and used.
TEST(Connection, TwoSenderChannelsAreRefusedAboveTwo)
{
    TestConnection connection;
    connection.Set("conference_audio_channels=3?audio_codec_idx=0?s_dest_address=127.0.0.1");
    EXPECT_FALSE(connection.CreateAudioSender());
    EXPECT_EQ(connection.AudioNetworkSender(), nullptr);
    connection.Set("conference_audio_channels=2");
    EXPECT_TRUE(connection.CreateAudioSender());
    // Leftovers refuse a second creation.
    EXPECT_FALSE(connection.CreateAudioSender());
}

// Samples are scaled by 32768: 0.5 gives 16384, and 1.0 gives 32768, one above the int16_t range,
// hence 32767. Without the clamp 1.5 would become 49152 and wrap to -16384, a loud click. The last
// case fixes the rounding: -0.00001 scales to about -0.33 and must give -1, so values go down to
// the next integer, not toward zero or to the nearest.
TEST(AudioSenderDenoise, DenoisedSamplesAreClampedNotWrapped)
{
    const std::pair<float, int16_t> cases[] = {
        {1.0f, 32767}, {1.5f, 32767},   {-1.0f, -32768}, {-2.0f, -32768},
        {0.5f, 16384}, {-0.5f, -16384}, {0.0f, 0},       {-0.00001f, -1},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(ZEV_DenoisedToPcm(value), expected) << value;
}
