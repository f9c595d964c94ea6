/*
 * Checks the configuration object through its text interface, where items of the form "key=value"
 * are joined by "?", and through its typed getters and its report. One table lists, per key, the
 * id, the kind of value, the default, and how setting and reading behave; three tests walk it with
 * a fresh object or a shared one. The remaining tests cover what the table cannot express: limits,
 * per-channel ports, coupled keys, refusals in the middle of a list, the crypto context and the
 * report compared with stored texts.
 */
#include "core/Configuration.h"
#include "core/Results.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

using namespace zev::cfg;

// Selects the conversion that the table-driven tests expect for a key, and the typed getter that
// reads it back. The composite kinds (Context, Addport, Remport, Ports) fall through to the
// default branches and are covered by separate tests.
enum class K
{
    Text,
    Int,
    // A nonzero number counts as on: 2 and -1 are both stored as 1.
    Flag,
    // On for positive numbers: 2 is stored as 1, but -1 as 0. This is the one difference from
    // Flag.
    Flagpos,
    Float,
    U64,
    // No typed getter is checked for these keys; the table pairs this kind with Refused or
    // Ignored.
    None,
    Context,
    Addport,
    Remport,
    Ports
};
// What SetValue does with the key. Refused returns ZEV_E_INVALIDARG and leaves an error text;
// Ignored returns ZEV_S_OK, yet the report stays as it was and no error text appears.
enum class Set
{
    Yes,
    Refused,
    Ignored
};
// Which text-keyed getter serves the key. The getter that does not serve it answers
// ZEV_E_INVALIDARG from GetIntValue or an empty string from GetStringValue. A key can be settable
// and still be No, as enable_tunnel is.
enum class Get
{
    No,
    Int,
    Str
};

// One key as seen from outside. A new key needs a row here and a new name count in the first test
// below.
struct KeyRow
{
    const char* name;
    // Cast to Key for the typed getters, so it must equal the enumerator's value. Two names may
    // share an id: ss_image_vflip and sr_image_vflip are both 108.
    int id;
    K kind;
    // Kept as text and parsed according to kind, so it must be a number for the numeric kinds. It
    // is nullptr where the generic default check does not apply; std::stoi must not be reached
    // with it.
    const char* defaultValue;
    Set set;
    Get get;
};

// The key table as the report, the command layer and the components know it.
const KeyRow kKeyTable[] = {
    {"tl_version", 1, K::Text, nullptr, Set::Refused, Get::Str},
    {"conference_channels", 2, K::Int, "2", Set::Yes, Get::Int},
    {"conference_audio_channels", 3, K::Int, "1", Set::Yes, Get::Int},
    {"conference_base_port", 4, K::Int, "60000", Set::Yes, Get::Int},
    {"enable_tunnel", 5, K::Flag, "0", Set::Yes, Get::No},
    {"audio_codec_idx", 6, K::Int, "3", Set::Yes, Get::Int},
    {"audio_bitrate", 7, K::Int, "32", Set::Yes, Get::Int},
    {"audio_codec_sound_level", 8, K::Int, "0", Set::Refused, Get::Int},
    {"video_codec_idx", 9, K::Int, "2", Set::Yes, Get::Int},
    {"video_codec_rc", 10, K::None, nullptr, Set::Ignored, Get::No},
    {"video_bitrate", 11, K::Int, "350", Set::Yes, Get::Int},
    {"video_k_interval", 12, K::Int, "4", Set::Yes, Get::Int},
    {"video_quality", 13, K::Int, "4", Set::Yes, Get::Int},
    {"video_decoder_hardware", 14, K::Flagpos, "0", Set::Yes, Get::Int},
    {"video_encoder_hardware", 15, K::Flagpos, "0", Set::Yes, Get::Int},
    {"audio_render", 16, K::Int, "0", Set::Yes, Get::Int},
    {"video_render", 17, K::Int, "0", Set::Yes, Get::Int},
    {"speaker_idx", 18, K::Int, "0", Set::Yes, Get::Int},
    {"speaker_gain", 19, K::Float, "1.0", Set::Yes, Get::No},
    {"speaker_volume", 20, K::Float, "0.5", Set::Yes, Get::No},
    {"mic_idx", 21, K::Int, "0", Set::Yes, Get::Int},
    {"mic_gain", 22, K::Float, "1.0", Set::Yes, Get::No},
    {"mic_volume", 23, K::Float, "0.5", Set::Yes, Get::No},
    {"camera_idx", 24, K::Int, "0", Set::Yes, Get::Int},
    {"enable_aec", 25, K::Int, "0", Set::Yes, Get::Int},
    {"aec_rec_index", 26, K::None, nullptr, Set::Refused, Get::No},
    {"enable_vcontrol_aec", 27, K::None, nullptr, Set::Refused, Get::No},
    {"enable_fec", 28, K::Int, "0", Set::Yes, Get::No},
    {"t_connection_mode", 29, K::Text, "auto", Set::Yes, Get::Str},
    {"t_local_address", 30, K::Text, "0.0.0.0", Set::Yes, Get::No},
    {"t_local_port", 31, K::Int, "60000", Set::Yes, Get::No},
    {"t_dest_addr", 32, K::Text, "224.76.12.19", Set::Yes, Get::No},
    {"t_dest_port", 33, K::Int, "60000", Set::Yes, Get::No},
    {"t_rcv_addr", 34, K::Text, "0.0.0.0", Set::Yes, Get::No},
    {"t_snd_nic", 35, K::Text, "0.0.0.0", Set::Yes, Get::No},
    {"t_rcv_nic", 36, K::Text, "0.0.0.0", Set::Yes, Get::No},
    {"t_source_tag", 37, K::U64, "123", Set::Yes, Get::No},
    {"t_crypto_context", 38, K::Context, nullptr, Set::Yes, Get::No},
    {"t_crypto_key", 39, K::Text, "Il vento porta nuvole sopra il colle.", Set::Yes, Get::No},
    {"t_crypto_type", 40, K::Int, "0", Set::Yes, Get::No},
    {"t_stack_instance", 41, K::None, nullptr, Set::Refused, Get::No},
    {"t_filename", 42, K::None, nullptr, Set::Ignored, Get::No},
    {"t_internal_dest_addr", 44, K::Text, "127.42.42.42", Set::Yes, Get::No},
    {"t_tcp_server_addr", 45, K::Text, "", Set::Yes, Get::Str},
    {"t_tcp_server_port", 46, K::Int, "443", Set::Yes, Get::Int},
    {"t_tcp_proxy_addr", 47, K::Text, "", Set::Yes, Get::No},
    {"t_tcp_proxy_port", 48, K::Int, "0", Set::Yes, Get::Int},
    {"t_tcp_proxy_usr", 49, K::Text, "", Set::Yes, Get::Str},
    {"t_tcp_proxy_pwd", 50, K::Text, "", Set::Yes, Get::Str},
    {"t_tcp_proxy_dom", 51, K::Text, "", Set::Yes, Get::Str},
    {"t_add_ext_port", 52, K::Addport, nullptr, Set::Yes, Get::No},
    {"t_rem_ext_port", 53, K::Remport, nullptr, Set::Yes, Get::No},
    {"r_image_width", 54, K::Int, "352", Set::Yes, Get::Int},
    {"r_image_height", 55, K::Int, "288", Set::Yes, Get::Int},
    {"r_image_fps", 56, K::Int, "20", Set::Yes, Get::Int},
    {"r_image_fourcc", 57, K::Int, "1162760014", Set::Yes, Get::Int},
    {"r_source_address", 58, K::Text, "224.76.12.19", Set::Yes, Get::No},
    {"r_local_address", 59, K::Text, "0.0.0.0", Set::Yes, Get::No},
    {"r_local_port", 60, K::Ports, nullptr, Set::Yes, Get::Int},
    {"r_receive_audio", 61, K::Flag, "1", Set::Yes, Get::Int},
    {"r_receive_video", 62, K::Flag, "1", Set::Yes, Get::Int},
    {"r_draw_logo", 63, K::Flag, "0", Set::Yes, Get::Int},
    {"r_bg_color", 64, K::Int, "1", Set::Yes, Get::Int},
    {"r_sync_kframe", 65, K::Flag, "0", Set::Yes, Get::No},
    {"r_audio_buffer_len", 66, K::Int, "4", Set::Yes, Get::No},
    {"r_video_buffer_len", 67, K::Int, "15", Set::Yes, Get::No},
    {"r_reordering_buffer_len", 68, K::Int, "10", Set::Yes, Get::No},
    {"r_pplevel", 69, K::Int, "3", Set::Yes, Get::Int},
    {"s_image_fourcc", 70, K::Int, "808596553", Set::Yes, Get::Int},
    {"s_image_width", 71, K::Int, "352", Set::Yes, Get::Int},
    {"s_image_height", 72, K::Int, "288", Set::Yes, Get::Int},
    {"s_image_fps", 73, K::Int, "20", Set::Yes, Get::Int},
    {"s_k_interval", 74, K::Int, "80", Set::Yes, Get::Int},
    {"s_bitrate", 75, K::Int, "350", Set::Yes, Get::Int},
    {"s_local_address", 76, K::Text, "0.0.0.0", Set::Refused, Get::No},
    {"s_local_port", 77, K::Int, "0", Set::Refused, Get::No},
    {"s_dest_address", 78, K::Text, "224.76.12.19", Set::Yes, Get::No},
    {"s_dest_port", 79, K::Int, "60020", Set::Yes, Get::No},
    {"s_send_audio", 80, K::Flag, "1", Set::Yes, Get::Int},
    {"s_send_video", 81, K::Flag, "1", Set::Yes, Get::Int},
    {"s_throughput", 82, K::Int, "0", Set::Yes, Get::No},
    {"s_strict_bitrate", 83, K::Flag, "0", Set::Yes, Get::No},
    {"s_audio_pck_size", 84, K::Int, "1024", Set::Yes, Get::No},
    {"s_video_pck_size", 85, K::Int, "1024", Set::Yes, Get::No},
    {"s_audio_aec_denoise", 86, K::Int, "0", Set::Yes, Get::Int},
    {"s_audio_rnn_denoise", 87, K::Int, "0", Set::Yes, Get::Int},
    {"s_audio_spx_denoise", 88, K::Int, "-25", Set::Yes, Get::Int},
    {"rl_channels", 89, K::Int, "20", Set::Yes, Get::Int},
    {"rl_image_period", 90, K::Int, "30", Set::Yes, Get::Int},
    {"rl_image_width", 91, K::Int, "176", Set::Yes, Get::Int},
    {"rl_image_height", 92, K::Int, "144", Set::Yes, Get::Int},
    {"rl_image_fourcc", 93, K::Int, "1162760014", Set::Yes, Get::Int},
    {"rl_local_port", 94, K::Ports, nullptr, Set::Yes, Get::Int},
    {"ss_codec", 95, K::Int, "1", Set::Yes, Get::Int},
    {"ss_color_mode", 96, K::Int, "1", Set::Yes, Get::Int},
    {"ss_quality", 97, K::Int, "90", Set::Yes, Get::Int},
    {"ss_k_interval", 98, K::Float, "3.0", Set::Yes, Get::No},
    {"ss_dest_port", 99, K::Int, "60004", Set::Yes, Get::Int},
    {"ss_local_port", 100, K::Int, "60004", Set::Yes, Get::Int},
    {"ss_width", 101, K::Int, "800", Set::Yes, Get::Int},
    {"ss_height", 102, K::Int, "600", Set::Yes, Get::Int},
    {"ss_bitrate", 103, K::Int, "250", Set::Yes, Get::Int},
    {"ss_fps", 104, K::Int, "20", Set::Yes, Get::Int},
    {"sr_fps", 105, K::Int, "20", Set::Yes, Get::Int},
    {"ss_hwnd", 106, K::Int, "0", Set::Yes, Get::Int},
    {"sr_image_fourcc", 107, K::Int, "1162760014", Set::Yes, Get::Int},
    {"ss_image_vflip", 108, K::Flag, "0", Set::Yes, Get::Int},
    {"sr_image_vflip", 108, K::Flag, "0", Set::Yes, Get::Int},
    {"sr_palette_cc", 109, K::Flag, "0", Set::Yes, Get::Int},
    {"ss_rc_dest_addr", 110, K::Text, "", Set::Yes, Get::No},
    {"ss_rc_local_addr", 111, K::Text, "", Set::Yes, Get::No},
    {"ss_rc_base_port", 112, K::Int, "0", Set::Yes, Get::No},
    {"ss_scale_factor", 113, K::Float, "1.0", Set::Yes, Get::No},
    {"ss_enable_t_sender", 114, K::Flag, "0", Set::Yes, Get::No},
    {"ss_t_sender_buffer_size", 115, K::Int, "10", Set::Yes, Get::No},
    {"dc_file_path", 116, K::Text, "", Set::Yes, Get::No},
    {"dc_user_id", 117, K::Int, "0", Set::Yes, Get::Int},
    {"dc_bitrate", 118, K::Int, "250", Set::Yes, Get::Int},
    {"dc_dst_addr", 119, K::Text, "", Set::Yes, Get::No},
    {"dc_snd_port", 120, K::Int, "4242", Set::Yes, Get::Int},
    {"dc_rcv_port", 121, K::Int, "4243", Set::Yes, Get::Int},
    {"sp_file_path", 122, K::Text, "", Set::Yes, Get::No},
    {"sp_enable_loop", 123, K::Flag, "0", Set::Yes, Get::No},
    {"ms_file_path", 124, K::Text, "", Set::Yes, Get::No},
    {"ms_enable_loop", 125, K::Flag, "0", Set::Yes, Get::No},
    {"ms_enable_sender", 126, K::Flag, "0", Set::Yes, Get::Int},
    {"sshot_width", 127, K::Int, "352", Set::Yes, Get::Int},
    {"sshot_height", 128, K::Int, "288", Set::Yes, Get::Int},
    {"dc_max_transfers", 129, K::Int, "16", Set::Yes, Get::Int},
};

// Used as a snapshot too: equal reports before and after a call show that a refused or ignored
// item changed nothing the report prints.
std::string DumpOf(const CZEV_Configuration& config)
{
    std::ostringstream out;
    config.Dump(out);
    return out.str();
}

// Opens in binary mode so that line ends reach the comparison untranslated. MEDIA_CORE_TEST_DATA
// must be defined by the build as the fixture directory. A file that cannot be opened fails the
// test here, but the function still returns.
std::string ReadFixture(const char* name)
{
    std::ifstream in(std::string(MEDIA_CORE_TEST_DATA) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Hands the result code back unchecked, since callers expect three different ones: ZEV_S_OK,
// ZEV_E_INVALIDARG and ZEV_CRYPTO_CONTEXT_SET.
int Set1(CZEV_Configuration& config, const std::string& item)
{
    return config.SetValue(item.c_str());
}

TEST(ZevConfigurationKeys, TheMapHoldsExactly129NamesAndNoId43)
{
    CZEV_Configuration config;
    std::set<std::string> names;
    for (const KeyRow& row : kKeyTable) {
        names.insert(row.name);
        EXPECT_EQ(config.GetPropertyId(row.name), row.id) << row.name;
    }
    // The set would hide a name listed twice, so the count also proves the names distinct. Ids 1
    // to 129 without 43 make 128, and the second name for id 108 makes 129.
    EXPECT_EQ(names.size(), 129u);
    EXPECT_EQ(config.GetPropertyId("nokey"), 0);
    // Key names are case-sensitive; an unknown name yields id 0, which no row uses.
    EXPECT_EQ(config.GetPropertyId("Conference_channels"), 0);
}

TEST(ZevConfigurationKeys, DefaultsAndTheReadableSet)
{
    CZEV_Configuration config;
    for (const KeyRow& row : kKeyTable) {
        // Adds the key name to a failure message, as the checks in this loop do not name the row
        // themselves.
        SCOPED_TRACE(row.name);
        const auto key = static_cast<Key>(row.id);
        switch (row.kind) {
        case K::Int:
        case K::Flag:
        case K::Flagpos:
            EXPECT_EQ(config.GetInt(key), std::stoi(row.defaultValue));
            break;
        case K::Float:
            EXPECT_FLOAT_EQ(config.GetFloat(key), std::stof(row.defaultValue));
            break;
        case K::U64:
            EXPECT_EQ(config.GetU64(key), std::stoull(row.defaultValue));
            break;
        case K::Text:
            // tl_version has no default in the table; its text is checked after the loop.
            if (row.defaultValue) {
                EXPECT_EQ(config.GetText(key), row.defaultValue);
            }
            break;
        default:
            break;
        }
        // The port keys are left out because they need a channel number after the name, and their
        // null default could not be parsed.
        if (row.get == Get::Int && row.kind != K::Ports) {
            EXPECT_EQ(config.GetIntValue(row.name), std::stoi(row.defaultValue));
        } else if (row.get != Get::Int) {
            EXPECT_EQ(config.GetIntValue(row.name), ZEV_E_INVALIDARG);
        }
        // An empty default looks the same as an unreadable key here. The difference shows in the
        // next test, which stores a nonempty text and reads it back.
        if (row.get == Get::Str && row.id != tl_version) {
            EXPECT_EQ(config.GetStringValue(row.name), row.defaultValue);
        } else if (row.get != Get::Str) {
            EXPECT_EQ(config.GetStringValue(row.name), "");
        }
    }
    EXPECT_EQ(config.GetStringValue("tl_version"), "10.8.0.2");
    EXPECT_EQ(config.GetIntValue("nokey"), ZEV_E_INVALIDARG);
    EXPECT_TRUE(config.GetDecodeAll());
}

TEST(ZevConfigurationKeys, EachKeyIsStoredRefusedOrIgnoredWithItsConversion)
{
    for (const KeyRow& row : kKeyTable) {
        SCOPED_TRACE(row.name);
        // A new object per row, so that neither a coupled key nor an error text left by an earlier
        // row can affect this one.
        CZEV_Configuration config;
        const auto key = static_cast<Key>(row.id);
        const std::string before = DumpOf(config);
        if (row.set == Set::Refused) {
            EXPECT_EQ(Set1(config, std::string(row.name) + "=1"), ZEV_E_INVALIDARG);
            // The error text carries the value, not the key: the 1 is what stood after the "=".
            EXPECT_EQ(config.GetLastError(), "Invalid property: 1");
            EXPECT_EQ(DumpOf(config), before);
            // Reads the typed value as well, so that a change the report does not print would
            // still be noticed.
            if (row.kind == K::Int) {
                EXPECT_EQ(config.GetInt(key), std::stoi(row.defaultValue));
            }
            continue;
        }
        if (row.set == Set::Ignored) {
            EXPECT_EQ(Set1(config, std::string(row.name) + "=7"), ZEV_S_OK);
            EXPECT_EQ(DumpOf(config), before);
            EXPECT_EQ(config.GetLastError(), "");
            continue;
        }
        switch (row.kind) {
        case K::Int:
            // Leading space and a plus sign are accepted and reading stops at the first character
            // that is not a digit, so " +7 apples" gives 7. Text without a number gives 0 and is
            // not refused.
            EXPECT_EQ(Set1(config, std::string(row.name) + "= +7 apples"), ZEV_S_OK);
            EXPECT_EQ(config.GetInt(key), 7);
            if (row.get == Get::Int) {
                EXPECT_EQ(config.GetIntValue(row.name), 7);
            }
            EXPECT_EQ(Set1(config, std::string(row.name) + "=none"), ZEV_S_OK);
            EXPECT_EQ(config.GetInt(key), 0);
            break;
        case K::Flag:
        case K::Flagpos:
            EXPECT_EQ(Set1(config, std::string(row.name) + "=2"), ZEV_S_OK);
            EXPECT_EQ(config.GetInt(key), 1);
            EXPECT_EQ(Set1(config, std::string(row.name) + "=-1"), ZEV_S_OK);
            // The negative number is what separates the two flag kinds: 1 for Flag, 0 for Flagpos.
            EXPECT_EQ(config.GetInt(key), row.kind == K::Flag ? 1 : 0);
            EXPECT_EQ(Set1(config, std::string(row.name) + "=0"), ZEV_S_OK);
            EXPECT_EQ(config.GetInt(key), 0);
            break;
        case K::Float:
            EXPECT_EQ(Set1(config, std::string(row.name) + "= 2.5kg"), ZEV_S_OK);
            EXPECT_FLOAT_EQ(config.GetFloat(key), 2.5f);
            // Float keys cannot be read as integers through their name, even after a successful
            // set.
            EXPECT_EQ(config.GetIntValue(row.name), ZEV_E_INVALIDARG);
            break;
        case K::U64:
            // The largest 64-bit unsigned number; a conversion through a signed or 32-bit type
            // would not bring it back.
            EXPECT_EQ(Set1(config, std::string(row.name) + "= 18446744073709551615x"), ZEV_S_OK);
            EXPECT_EQ(config.GetU64(key), UINT64_MAX);
            break;
        case K::Text:
            // The item is split at its first "=", so a later one belongs to the value. Spaces at
            // both ends are kept, unlike with the numeric kinds, which skip them.
            EXPECT_EQ(Set1(config, std::string(row.name) + "= a b=c "), ZEV_S_OK);
            EXPECT_EQ(config.GetText(key), " a b=c ");
            if (row.get == Get::Str) {
                EXPECT_EQ(config.GetStringValue(row.name), " a b=c ");
            }
            break;
        default:
            break; // the composite keys have tests of their own
        }
        EXPECT_EQ(config.GetLastError(), "");
    }
}

TEST(ZevConfiguration, ChannelCountLimits)
{
    CZEV_Configuration config;
    // 20 is the highest count accepted, and a refused 21 leaves the default of 2 in place.
    EXPECT_EQ(Set1(config, "conference_channels=21"), ZEV_E_INVALIDARG);
    EXPECT_EQ(config.GetLastError(), "Setting conference channels, maximum value exceeded: 21");
    EXPECT_EQ(config.GetIntValue("conference_channels"), 2);
    EXPECT_EQ(Set1(config, "conference_channels=20"), ZEV_S_OK);
    // No lower bound.
    EXPECT_EQ(Set1(config, "conference_channels=-3"), ZEV_S_OK);
    EXPECT_EQ(config.GetIntValue("conference_channels"), -3);
    // A successful call keeps the last refusal's text.
    EXPECT_EQ(config.GetLastError(), "Setting conference channels, maximum value exceeded: 21");

    EXPECT_EQ(Set1(config, "rl_channels=0"), ZEV_S_OK);
    EXPECT_EQ(config.GetIntValue("rl_channels"), 0);
    // Unlike conference_channels, this count is limited at both ends, to 0 through 20. The same
    // "maximum value exceeded" text is used for -1.
    for (const char* bad : {"21", "-1"}) {
        EXPECT_EQ(Set1(config, std::string("rl_channels=") + bad), ZEV_E_INVALIDARG);
        EXPECT_EQ(config.GetLastError(),
                  std::string("Setting receiver light channels, maximum value exceeded: ") + bad);
        EXPECT_EQ(config.GetIntValue("rl_channels"), 0);
    }
}

TEST(ZevConfiguration, PerChannelPorts)
{
    CZEV_Configuration config;
    // Defaults step by 10 per channel: 60000 + 10 * channel for r_local_port and 60020 + 10 *
    // channel for rl_local_port, so channel 20 gives 60200 and 60220.
    EXPECT_EQ(config.GetIntValue("r_local_port 1"), 60010);
    EXPECT_EQ(config.GetIntValue("r_local_port 20"), 60200);
    EXPECT_EQ(config.GetIntValue("rl_local_port 1"), 60030);
    EXPECT_EQ(config.GetIntValue("rl_local_port 20"), 60220);
    // Without a channel number there is no port to pick, so the bare name is refused.
    EXPECT_EQ(config.GetIntValue("r_local_port"), ZEV_E_INVALIDARG);

    // The value holds two fields, the channel (1 to 20) and the port. The text-keyed getter and
    // GetLocalPort must then report the same number.
    EXPECT_EQ(Set1(config, "r_local_port=3 60500"), ZEV_S_OK);
    EXPECT_EQ(config.GetIntValue("r_local_port 3"), 60500);
    EXPECT_EQ(config.GetLocalPort(3), 60500);
    EXPECT_EQ(config.GetIntValue("r_local_port 21"), ZEV_E_INVALIDARG);
    EXPECT_EQ(config.GetIntValue("r_local_port 0"), ZEV_E_INVALIDARG);
    // Other readable keys ignore a channel.
    EXPECT_EQ(config.GetIntValue("ss_fps 7"), 20);

    EXPECT_EQ(Set1(config, "r_local_port=0 60500"), ZEV_E_INVALIDARG);
    EXPECT_EQ(config.GetLastError(), "Setting local ports, maximum value exceeded or invalid value: 0 60500");
    // The channel is valid here; it is the negative port that causes the refusal.
    EXPECT_EQ(Set1(config, "r_local_port=4 -1"), ZEV_E_INVALIDARG);
    EXPECT_EQ(Set1(config, "rl_local_port=21 5"), ZEV_E_INVALIDARG);
    EXPECT_EQ(config.GetLastError(),
              "Setting receiver light channels, maximum value exceeded or invalid value: 21 5");
    // One field: refused without a new text.
    EXPECT_EQ(Set1(config, "r_local_port=60500"), ZEV_E_INVALIDARG);
    EXPECT_EQ(config.GetLastError(),
              "Setting receiver light channels, maximum value exceeded or invalid value: 21 5");
    EXPECT_EQ(Set1(config, "rl_local_port=2 61000"), ZEV_S_OK);
    EXPECT_EQ(config.GetIntValue("rl_local_port 2"), 61000);
    // The light defaults do not follow the channel count.
    EXPECT_EQ(Set1(config, "conference_channels=5"), ZEV_S_OK);
    EXPECT_EQ(config.GetIntValue("rl_local_port 3"), 60050);
}

TEST(ZevConfiguration, CoupledKeys)
{
    CZEV_Configuration config;
    // Both names map to id 108, so setting one is setting the other.
    EXPECT_EQ(Set1(config, "ss_image_vflip=1"), ZEV_S_OK);
    EXPECT_EQ(config.GetIntValue("sr_image_vflip"), 1);
    // The two interval keys start with different defaults, 4 and 80, but a set on either one
    // writes both.
    EXPECT_EQ(Set1(config, "video_k_interval=7"), ZEV_S_OK);
    EXPECT_EQ(config.GetIntValue("video_k_interval"), 7);
    EXPECT_EQ(config.GetIntValue("s_k_interval"), 7);
    EXPECT_EQ(Set1(config, "s_k_interval=9"), ZEV_S_OK);
    EXPECT_EQ(config.GetIntValue("video_k_interval"), 9);
    EXPECT_EQ(config.GetIntValue("s_k_interval"), 9);
    // The bitrate coupling runs one way: video_bitrate also sets s_bitrate, while s_bitrate leaves
    // video_bitrate alone. The order of the two sets matters for this check, because 200 must not
    // reach video_bitrate.
    EXPECT_EQ(Set1(config, "video_bitrate=500"), ZEV_S_OK);
    EXPECT_EQ(config.GetIntValue("s_bitrate"), 500);
    EXPECT_EQ(Set1(config, "s_bitrate=200"), ZEV_S_OK);
    EXPECT_EQ(config.GetIntValue("video_bitrate"), 500);
}

TEST(ZevConfiguration, RefusalsKeepTheEarlierItemsAndStopTheLaterOnes)
{
    CZEV_Configuration config;
    EXPECT_EQ(Set1(config, "audio_codec_sound_level=1"), ZEV_E_INVALIDARG);
    EXPECT_EQ(config.GetLastError(), "Invalid property: 1");
    EXPECT_EQ(Set1(config, "nokey=5"), ZEV_E_INVALIDARG);
    EXPECT_EQ(config.GetLastError(), "Invalid property: 5");
    // Items are applied from left to right up to the first refusal. Here the unknown key comes
    // first, so the codec index keeps its default of 2.
    EXPECT_EQ(Set1(config, "a=1?video_codec_idx=4"), ZEV_E_INVALIDARG);
    EXPECT_EQ(config.GetIntValue("video_codec_idx"), 2);
    // The codec index before the unknown key is stored as 4 and is not rolled back; the quality
    // after it is not reached and stays at its default, also 4.
    EXPECT_EQ(Set1(config, "video_codec_idx=4?a=1?video_quality=9"), ZEV_E_INVALIDARG);
    EXPECT_EQ(config.GetIntValue("video_codec_idx"), 4);
    EXPECT_EQ(config.GetIntValue("video_quality"), 4);
    // Reading ends quietly at an empty item or one without "=".
    EXPECT_EQ(Set1(config, ""), ZEV_S_OK);
    EXPECT_EQ(Set1(config, "video_quality"), ZEV_S_OK);
    // The empty item between the two "?" ends the reading: quality becomes 5, while the codec
    // index keeps the 4 from the call above and the result is still ZEV_S_OK.
    EXPECT_EQ(Set1(config, "video_quality=5??video_codec_idx=6"), ZEV_S_OK);
    EXPECT_EQ(config.GetIntValue("video_quality"), 5);
    EXPECT_EQ(config.GetIntValue("video_codec_idx"), 4);
    // A null pointer is refused without a new error text; the 1 shown below is left from the "a=1"
    // item.
    EXPECT_EQ(config.SetValue(nullptr), ZEV_E_INVALIDARG);
    EXPECT_EQ(config.GetLastError(), "Invalid property: 1");
}

TEST(ZevConfiguration, ExtraPorts)
{
    CZEV_Configuration config;
    // Adding a port twice keeps one entry, and the list stays in the order of first adding.
    EXPECT_EQ(Set1(config, "t_add_ext_port=5000?t_add_ext_port=5002?t_add_ext_port=5000"), ZEV_S_OK);
    EXPECT_EQ(config.GetExtraPorts(), (std::vector<int32_t>{5000, 5002}));
    EXPECT_EQ(Set1(config, "t_rem_ext_port=5000"), ZEV_S_OK);
    EXPECT_EQ(config.GetExtraPorts(), (std::vector<int32_t>{5002}));
    // Removing a port that is not in the list succeeds and changes nothing.
    EXPECT_EQ(Set1(config, "t_rem_ext_port=7"), ZEV_S_OK);
    EXPECT_EQ(config.GetExtraPorts(), (std::vector<int32_t>{5002}));
}

TEST(ZevConfiguration, CryptoContext)
{
    CZEV_Configuration config;
    // Four fields separated by spaces: the context id, the key in hex, the salt in hex and a last
    // number.
    const std::string value = "5 0102a0ff 11223344 9";
    EXPECT_EQ(Set1(config, "t_crypto_context=" + value), ZEV_CRYPTO_CONTEXT_SET);
    ZEV_ConfigCryptoContext context = config.GetCryptoContext();
    EXPECT_EQ(context.contextId, 5);
    EXPECT_EQ(context.fourthNumber, 9);
    // The lengths count hex digits, not bytes: the key text has 8 digits that decode to 4 bytes.
    // Code that uses a length as a byte count would read twice too far.
    EXPECT_EQ(context.masterKeyLength, 8);
    EXPECT_EQ(context.masterSaltLength, 8);
    EXPECT_EQ(context.masterKey[0], 0x01);
    EXPECT_EQ(context.masterKey[3], 0xFF);
    // The byte after the decoded key is zero.
    EXPECT_EQ(context.masterKey[4], 0x00);
    EXPECT_EQ(context.masterSalt[3], 0x44);
    // Setting a context also overwrites t_crypto_key with the whole value text, so the two keys
    // are not independent.
    EXPECT_EQ(config.GetText(t_crypto_key), value);
    // The result stays 38 when later items apply too, and is E_INVALIDARG when one is refused
    // (the context stays stored).
    EXPECT_EQ(Set1(config, "t_crypto_context=" + value + "?video_quality=3"), ZEV_CRYPTO_CONTEXT_SET);
    EXPECT_EQ(Set1(config, "t_crypto_context=6 aa bb 1?nokey=1"), ZEV_E_INVALIDARG);
    EXPECT_EQ(config.GetCryptoContext().contextId, 6);

    // Three fields where four are needed: refused, with the context from the call above still in
    // place.
    EXPECT_EQ(Set1(config, "t_crypto_context=1 aa bb"), ZEV_E_INVALIDARG);
    EXPECT_EQ(config.GetLastError(), "Setting tunnel context, error reading master kies");
    EXPECT_EQ(config.GetCryptoContext().contextId, 6);

    // A refused context leaves the previous one whole: neither its lengths nor zero bytes stay.
    struct Refusal
    {
        std::string text;
        std::string error;
    };
    // One row per way to fail: a key of 130 digits, a salt that is not hex, and a key whose very
    // last digit is bad. The last row matters most, as three good bytes have been read before the
    // error shows.
    const std::vector<Refusal> refusals = {
        {"7 " + std::string(130, 'a') + " bb 3", "Setting tunnel context, error reading master key"},
        {"8 abcd zz 3", "Setting tunnel context, error reading master salt key"},
        {"9 0102a0fg 11223344 9", "Setting tunnel context, error reading master key"},
    };
    for (const auto& refusal : refusals) {
        EXPECT_EQ(Set1(config, "t_crypto_context=" + refusal.text), ZEV_E_INVALIDARG) << refusal.text;
        EXPECT_EQ(config.GetLastError(), refusal.error);
        context = config.GetCryptoContext();
        // These are the values of "6 aa bb 1", the last context accepted: one byte each for key
        // and salt, hence a length of 2 digits.
        EXPECT_EQ(context.contextId, 6);
        EXPECT_EQ(context.fourthNumber, 1);
        EXPECT_EQ(context.masterKeyLength, 2);
        EXPECT_EQ(context.masterSaltLength, 2);
        EXPECT_EQ(context.masterKey[0], 0xAA);
        EXPECT_EQ(context.masterSalt[0], 0xBB);
        EXPECT_EQ(config.GetText(t_crypto_key), "6 aa bb 1");
    }
    // A first context refused leaves none.
    CZEV_Configuration fresh;
    // The key is valid and the fault sits in the last digit of the salt, yet the key length must
    // stay 0 as well: key and salt are taken over together or not at all.
    EXPECT_EQ(Set1(fresh, "t_crypto_context=3 00112233 0011223x 0"), ZEV_E_INVALIDARG);
    EXPECT_EQ(fresh.GetCryptoContext().masterKeyLength, 0);
    EXPECT_EQ(fresh.GetCryptoContext().masterSaltLength, 0);
}

TEST(ZevConfiguration, CodecNames)
{
    // The position in the array is the index passed to GetVideoCodecName, so a reordering of names
    // fails here. Indexes outside 0 to 12, negative ones included, give the null name.
    const char* video[] = {"ZEV1", "ZEV2", "ZEV3", "Theora", "H264",    "VC1",           "VP8",
                           "VP9",  "JPEG", "ZLIB", "AV1",    "AV1_SVC", "VP8+Partitions"};
    for (int i = 0; i < 13; ++i)
        EXPECT_STREQ(CZEV_Configuration::GetVideoCodecName(i), video[i]);
    EXPECT_STREQ(CZEV_Configuration::GetVideoCodecName(13), "ZEV_VC_NULL");
    EXPECT_STREQ(CZEV_Configuration::GetVideoCodecName(-1), "ZEV_VC_NULL");
    // Seven audio names, indexes 0 to 6; 7 is the first one past the end.
    const char* audio[] = {"GSM", "G72x", "Speex", "SpeexHQ", "MP3", "Opus", "OpusFEC"};
    for (int i = 0; i < 7; ++i)
        EXPECT_STREQ(CZEV_Configuration::GetAudioCodecName(i), audio[i]);
    for (int i : {7, 12, 100, -1})
        EXPECT_STREQ(CZEV_Configuration::GetAudioCodecName(i), "ZEV_AC_NULL");
}

TEST(ZevConfigurationDump, FreshConfigurationMatchesTheReport)
{
    CZEV_Configuration config;
    // The whole text is compared, so a changed default, label or line order in the report also
    // requires a new fixture.
    EXPECT_EQ(DumpOf(config), ReadFixture("configuration_dump_fresh.txt"));
}

TEST(ZevConfigurationDump, TunnelSectionShowsNoPasswordAndNoKey)
{
    CZEV_Configuration config;
    ASSERT_EQ(Set1(config,
                   "enable_tunnel=1?t_connection_mode=tcp?t_tcp_proxy_addr=127.0.0.1?t_tcp_proxy_port=3128"
                   "?t_tcp_proxy_usr=alice?t_tcp_proxy_pwd=Sesame-42?t_tcp_proxy_dom=CORP?t_source_tag=77"
                   "?t_crypto_key=Legacy-Key-Text?t_crypto_type=2"),
              ZEV_S_OK);
    // A call of its own, because a list containing a context returns ZEV_CRYPTO_CONTEXT_SET and
    // would not match the ZEV_S_OK expected above.
    ASSERT_EQ(Set1(config, "t_crypto_context=1 00112233 44556677 0"), ZEV_CRYPTO_CONTEXT_SET);
    const std::string dump = DumpOf(config);
    EXPECT_EQ(dump, ReadFixture("configuration_dump_tunnel.txt"));
    // Searched for separately from the fixture comparison: if the fixture were recorded again with
    // one of these texts in it, the comparison would pass but this loop would fail.
    for (const char* secret : {"Sesame-42", "Legacy-Key-Text", "00112233", "44556677"})
        EXPECT_EQ(dump.find(secret), std::string::npos) << secret;
}

TEST(ZevConfigurationDump, NegativeChannelCountAndFlaggedRate)
{
    CZEV_Configuration config;
    // The frame rate is 0x8000000F as a 32-bit pattern: the top bit is reported as FLAG and the
    // remaining bits as 15.
    ASSERT_EQ(Set1(config, "conference_channels=-3?s_image_fps=-2147483633?rl_channels=2?rl_image_period=35"),
              ZEV_S_OK);
    const std::string dump = DumpOf(config);
    // Numbers are reported unsigned; a negative count lists no receiver port.
    EXPECT_NE(dump.find("\nChannels : 4294967293\n"), std::string::npos);
    // The newline at the start of each searched text ties it to the beginning of a line, so a
    // longer label with the same ending cannot match.
    EXPECT_NE(dump.find("\nLocal ports : \n"), std::string::npos);
    EXPECT_NE(dump.find("\nfps : 15 + FLAG\n"), std::string::npos);
    // A period of 35 is printed as 3sec, a tenth with the fraction cut off, and two light channels
    // list exactly two ports.
    EXPECT_NE(dump.find("\nRL period : 3sec\nRL ports : 60030 60040 \n"), std::string::npos);
}

} // namespace
