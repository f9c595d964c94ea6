// The exported functions of the built library, loaded as a host loads it.
#include "FreePorts.h"
#include "TalvoroLibrary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

using zev::test::Delivered;
using zev::test::kFail;
using zev::test::kInvalidArg;
using zev::test::TalvoroLibrary;

namespace {

// The number is E_INVALIDARG, 0x80070057, printed as a signed decimal; refusals are expected with
// this prefix.
std::string Refused(const std::string& text)
{
    return "ERROR : -2147024809 : " + text;
}

} // namespace

// The packet exports must fail in two different states: before a command has created the library's
// objects, and afterwards while no tunnel has been started.
TEST(TalvoroExports, PacketEntryPointsFailBeforeTheFirstCommandAndWithoutATunnel)
{
    TalvoroLibrary lib;
    const uint8_t data[4] = {1, 2, 3, 4};
    EXPECT_EQ(
        lib.Get<int32_t (*)(const uint8_t*, uint32_t, uint32_t)>("SendTunnelExternalPacket")(data, 4, 5000),
        kFail);
    EXPECT_EQ(lib.Get<int32_t (*)(const uint8_t*, uint32_t, uint32_t)>("SaveExternalPacket")(data, 4, 7),
              kFail);
    // The two empty exports change nothing, before and after the objects exist.
    lib.Get<void (*)()>("SetScreenSenderFrame")();
    lib.Get<void (*)()>("SetScreenReceiverMouseEvent")();
    // This command creates the objects, so the calls after it test the second state.
    ASSERT_EQ(lib.Set("video_bitrate=500"), 0);
    lib.Get<void (*)()>("SetScreenSenderFrame")();
    EXPECT_EQ(lib.Answer("video_bitrate"), "500");
    EXPECT_EQ(
        lib.Get<int32_t (*)(const uint8_t*, uint32_t, uint32_t)>("SendTunnelExternalPacket")(data, 4, 5000),
        kFail);
    EXPECT_EQ(lib.Get<int32_t (*)(const uint8_t*, uint32_t, uint32_t)>("SaveExternalPacket")(data, 4, 7),
              kFail);
}

// Command names are matched with their case, so the capitals make this an unknown property. Its
// refusal echoes the item as it was written, and it can only arrive if the callbacks set before
// the first call were kept for the new message thread.
TEST(TalvoroExports, CallbacksRegisteredBeforeTheFirstCallReceiveItsTexts)
{
    TalvoroLibrary lib;
    lib.RegisterTexts();
    EXPECT_EQ(lib.Set("TL_START_RECEIVER=1 1"), kInvalidArg);
    EXPECT_TRUE(Delivered::Get().WaitForLog("Running CZEV_MessageThread"));
    EXPECT_TRUE(Delivered::Get().WaitForError(Refused("Invalid property : TL_START_RECEIVER=1 1")));
}

TEST(TalvoroExports, NullErrorCallbackDiscardsTextsUntilOneIsRegisteredAgain)
{
    TalvoroLibrary lib;
    lib.RegisterTexts();
    const auto setError = lib.Get<void (*)(ZEV_OnErrorFunc)>("SetOnErrorFunction");
    setError(nullptr);
    EXPECT_EQ(lib.Set("dropped_key=1"), kInvalidArg);
    // Two logs behind the refusal: once the second is delivered, the message thread has taken the
    // refusal and discarded it.
    EXPECT_EQ(lib.Set("tl_start_receivers=0?tl_start_receivers=0"), 0);
    ASSERT_TRUE(Delivered::Get().WaitForLog("stopReceivers done"));
    {
        // WaitForLog is satisfied by the first match, so the second copy of the same text needs
        // its own count, taken under the lock that guards the list.
        std::unique_lock<std::mutex> guard(Delivered::Get().lock);
        ASSERT_TRUE(Delivered::Get().changed.wait_for(guard, std::chrono::seconds(20), [] {
            return std::count(Delivered::Get().logs.begin(), Delivered::Get().logs.end(),
                              "stopReceivers done") == 2;
        }));
    }
    setError(&Delivered::OnError);
    EXPECT_EQ(lib.Set("delivered_key=1"), kInvalidArg);
    ASSERT_TRUE(Delivered::Get().WaitForError(Refused("Invalid property : delivered_key=1")));
    // Comparing the whole list shows that the text for dropped_key was thrown away and not held
    // back for the callback registered later.
    EXPECT_EQ(Delivered::Get().Errors(),
              std::vector<std::string>{Refused("Invalid property : delivered_key=1")});
}

// The texts that arrive prove the order: the objects and the message thread exist before the null
// buffer is refused. A length of 0 is refused as well, and the byte behind the pointer must stay
// as it was.
TEST(TalvoroExports, FirstQueryWithNoBufferCreatesTheObjectsBeforeRefusing)
{
    TalvoroLibrary lib;
    lib.RegisterTexts();
    EXPECT_EQ(lib.GetRaw(nullptr, 16), kInvalidArg);
    EXPECT_TRUE(Delivered::Get().WaitForLog("Running CZEV_MessageThread"));
    EXPECT_TRUE(Delivered::Get().WaitForError(Refused("GetProperties")));
    char one = 'x';
    EXPECT_EQ(lib.GetRaw(&one, 0), kInvalidArg);
    EXPECT_EQ(one, 'x');
}

// One command text with the outcome it must have.
struct DispatchCase
{
    const char* text;
    int32_t result;
    const char* error; // the error text reported, or null for none
};

// All rows run against one library in table order, so what an accepted row sets is still in force
// for the rows after it.
TEST(TalvoroDispatch, EdgeCasesAndRefusalsGiveTheirResultAndErrorText)
{
    TalvoroLibrary lib;
    lib.RegisterTexts();
    // Names are matched exactly: capitals or a space before the equals sign make them unknown.
    // Channels 0 and 21 lie just outside the range 1 to 20, and 3 alone lacks its second number.
    // Only the first equals sign splits an item, so a path with another one in it is accepted.
    // Some refusals echo the item, some name the command, and those with null give their result
    // without an error text.
    const DispatchCase cases[] = {
        {"", 0, nullptr},
        {"tl_status", 0, nullptr},
        {"tl_sender_video_mute=1?tl_preview_mirror=0", 0, nullptr},
        {"TL_START_RECEIVER=1 1", kInvalidArg, "Invalid property : TL_START_RECEIVER=1 1"},
        {"tl_start_receiver =1 1", kInvalidArg, "Invalid property : tl_start_receiver =1 1"},
        {"tl_start_receiver=21 1", kInvalidArg, "TL_P_START_RECEIVER"},
        {"tl_start_receiver=0 1", kInvalidArg, "TL_P_START_RECEIVER"},
        {"tl_start_receiver=3", kInvalidArg, "TL_P_START_RECEIVER"},
        {"tl_start_receiver_light=0 1", kInvalidArg, "TL_P_START_RECEIVER_LIGHT"},
        {"tl_receiver_clear_window=1", kInvalidArg, "TL_P_R_CLEAR"},
        {"tl_rl_clear_window=x", kInvalidArg, "TL_P_RL_CLEAR"},
        {"tl_enable_sender=1", kInvalidArg, "Invalid property(TL_P_S_ENABLE) tl_enable_sender, params : 1"},
        {"tl_enable_sender=-1 2", kInvalidArg,
         "Invalid property(TL_P_S_ENABLE) tl_enable_sender, params : -1 2"},
        {"tl_enable_sender=1 0", kInvalidArg, nullptr},
        {"tl_start_sender=1", 0, nullptr},
        {"tl_sender_ai_model_idx=2", kInvalidArg, "Invalid property : tl_sender_ai_model_idx=2"},
        {"tl_camera_counter=1", kInvalidArg, "Invalid property : tl_camera_counter=1"},
        {"tl_st_source_file=D:\\a=b.ivc", 0, nullptr},
        {"tl_log_level=3", kInvalidArg, nullptr},
        {"tl_log_level=x 7", 0, nullptr},
        {"camera_idx=0", kInvalidArg, nullptr},
        {"tl_mic_volume=abc", kInvalidArg, "Invalid property : tl_mic_volume=abc"},
        {"tl_speaker_volume=nan", kInvalidArg, "Invalid property : tl_speaker_volume=nan"},
        {"tl_mic_volume=0.25", 0, nullptr},
        {"tl_tunnel_add_socket_listener=127.0.0.1", kInvalidArg, nullptr},
    };
    std::vector<std::string> expected;
    for (const DispatchCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(lib.Set(c.text), c.result);
        if (c.error) {
            expected.push_back(Refused(c.error));
            EXPECT_TRUE(Delivered::Get().WaitForError(expected.back()));
        }
    }
    // The whole list is compared, so a text from a row marked null shows up as an extra entry
    // ahead of a later row's text.
    EXPECT_EQ(Delivered::Get().Errors(), expected);
}

// Items are applied from left to right as they are read, with no rollback. In the last text 600 is
// set, receiver 99 is refused, and the reading ends there, so 700 is not applied.
TEST(TalvoroDispatch, CommandsAndItemsMixInOrderAndARefusalKeepsWhatCameBefore)
{
    TalvoroLibrary lib;
    EXPECT_EQ(
        lib.Set("s_image_width=640?tl_log_level=x 3?s_image_height=480?tl_start_sender=1?video_bitrate=500"),
        0);
    EXPECT_EQ(lib.Answer("s_image_width"), "640");
    EXPECT_EQ(lib.Answer("s_image_height"), "480");
    EXPECT_EQ(lib.Answer("video_bitrate"), "500");
    // An empty item ends the reading.
    EXPECT_EQ(lib.Set("tl_preview_mirror=0??video_bitrate=777"), 0);
    // The text with the empty item gave 0 all the same; the value is still 500 because 777 was not
    // reached.
    EXPECT_EQ(lib.Answer("video_bitrate"), "500");
    EXPECT_EQ(lib.Set("video_bitrate=600?tl_start_receiver=99 1?video_bitrate=700"), kInvalidArg);
    EXPECT_EQ(lib.Answer("video_bitrate"), "600");
}

// The zz after the key makes the value malformed, so the command is refused, and the refusal shows
// stars where other commands echo their value. The loop searches each reported text, so the key
// must not leak through a second message either.
TEST(TalvoroDispatch, RefusedSecretsAreShownAsStars)
{
    TalvoroLibrary lib;
    lib.RegisterTexts();
    const std::string key = "00112233445566778899aabbccddeeff";
    EXPECT_EQ(lib.Set("t_crypto_context=1 " + key + "zz 0011 0"), kInvalidArg);
    EXPECT_TRUE(Delivered::Get().WaitForError(Refused("Invalid property : t_crypto_context=***")));
    for (const std::string& text : Delivered::Get().Errors())
        EXPECT_EQ(text.find(key), std::string::npos) << text;
    // The proxy password stays readable by the host that set it.
    EXPECT_EQ(lib.Set("t_tcp_proxy_pwd=s3cret"), 0);
    EXPECT_EQ(lib.Answer("t_tcp_proxy_pwd"), "s3cret");
}

// The start with two audio channels posts an error but does not fail, so the reading continues and
// the bitrate behind it takes effect.
TEST(TalvoroDispatch, AudioReceivingWithTwoAudioChannelsReportsAndGoesOn)
{
    TalvoroLibrary lib;
    lib.RegisterTexts();
    const uint16_t base = zev::test::FreeEvenPortBase();
    // Zero means that no usable port was found, and the case cannot go on without one.
    ASSERT_NE(base, 0);
    EXPECT_EQ(lib.Set("conference_audio_channels=2?r_local_address=127.0.0.1?r_source_address=127.0.0.1?r_"
                      "receive_video=0?r_local_port=1 " +
                      std::to_string(base) + "?tl_start_receiver=1 1?video_bitrate=123"),
              0);
    EXPECT_TRUE(
        Delivered::Get().WaitForError(Refused("Audio Receiver : More than 1 audio channel not supported.")));
    EXPECT_EQ(lib.Answer("video_bitrate"), "123");
}

// The sender's s_ values are taken from the receiver's picture settings and the general bitrate.
// Its key frame interval is a product: video_k_interval 4 times 15 frames per second gives 60.
TEST(TalvoroDispatch, EnableSenderSetsTheSenderFromTheReceiverSettingsAndKeepsTheKeyFrameInterval)
{
    TalvoroLibrary lib;
    const uint16_t base = zev::test::FreeEvenPortBase();
    ASSERT_NE(base, 0);
    ASSERT_EQ(
        lib.Set("s_dest_address=127.0.0.1?r_local_port=2 " + std::to_string(base) +
                "?video_k_interval=4?r_image_fps=15?r_image_width=640?r_image_height=360?video_bitrate=400"),
        0);
    // The second round catches a product written back to its source: video_k_interval would then
    // be 60, and the next s_k_interval 60 times 15, which is 900.
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call);
        ASSERT_EQ(lib.Set("tl_enable_sender=1 2"), 0);
        EXPECT_EQ(lib.Answer("video_k_interval"), "4");
        EXPECT_EQ(lib.Answer("s_k_interval"), "60");
        EXPECT_EQ(lib.Answer("s_image_width"), "640");
        EXPECT_EQ(lib.Answer("s_image_height"), "360");
        EXPECT_EQ(lib.Answer("s_image_fps"), "15");
        EXPECT_EQ(lib.Answer("s_bitrate"), "400");
    }
    const std::string status = lib.Answer("tl_status");
    EXPECT_NE(status.find("Audio sender : OK"), std::string::npos) << status;
    // Quitting takes the audio sender down, yet the status query after it must still be answered.
    ASSERT_EQ(lib.Set("tl_quit=1"), 0);
    EXPECT_NE(lib.Answer("tl_status").find("Audio sender : NO"), std::string::npos);
}

// Quitting ends the delivery of texts, not the library: later commands still give their results
// and keep their settings.
TEST(TalvoroObjects, AfterQuitTheNextCommandsRunWithoutDeliveringTexts)
{
    TalvoroLibrary lib;
    lib.RegisterTexts();
    ASSERT_TRUE(lib.Set("tl_start_receivers=0") == 0);
    ASSERT_TRUE(Delivered::Get().WaitForLog("stopReceivers done"));
    ASSERT_EQ(lib.Set("tl_quit=1"), 0);
    // The log lines from before the quit stay in the list, so their number is noted under the lock
    // and compared at the end instead of expecting an empty list.
    const size_t logs = [] {
        std::lock_guard<std::mutex> guard(Delivered::Get().lock);
        return Delivered::Get().logs.size();
    }();
    EXPECT_EQ(lib.Set("video_bitrate=900"), 0);
    EXPECT_EQ(lib.Answer("video_bitrate"), "900");
    // The refusal would post an error and the next command a log line, so a message thread that
    // still ran would betray itself in both lists.
    EXPECT_EQ(lib.Set("unknown_after_quit=1"), kInvalidArg);
    EXPECT_EQ(lib.Set("tl_start_receivers=0"), 0);
    // No message thread runs any more: nothing is delivered. Give it the time a delivery takes.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    std::lock_guard<std::mutex> guard(Delivered::Get().lock);
    EXPECT_EQ(Delivered::Get().logs.size(), logs);
    EXPECT_TRUE(Delivered::Get().errors.empty());
}
