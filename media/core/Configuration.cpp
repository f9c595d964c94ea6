/*
 * Drives the settings store from one constant table that gives each key its name, value type,
 * write and read permission and default. The constructor copies the defaults into arrays indexed
 * by identifier. SetValue then splits a text into items, and ApplyItem picks the conversion and
 * checks by the row's type. Component getters read those arrays by identifier, while the by-name
 * getters first consult the row to see whether the key may be read. Numbers sit in atomics; texts,
 * extra ports, the crypto context and the last error share m_lock, which is not recursive and so
 * must not be held when calling Refuse or GetText.
 */
#include "core/Configuration.h"

#include "core/Results.h"

#include <algorithm>

namespace {

using namespace zev::cfg;

// How ApplyItem converts and stores the value of an item. Flag and FlagPositive differ only for
// negative numbers, and the last four before the end of the list write to the crypto context, the
// extra ports or a per-channel table instead of the key's own slot.
enum class T
{
    None,
    Int,
    Flag,
    FlagPositive,
    Float,
    U64,
    Text,
    CryptoContext,
    AddPort,
    RemovePort,
    PortTable
};
// What a write does: Store converts and keeps the value, Refused fails the item and so ends the
// whole SetValue call, Ignored reports success and drops the value so that the following items
// still apply.
enum class S
{
    Store,
    Refused,
    Ignored
};
// Which by-name getter may return the key. None hides it from GetIntValue and GetStringValue only;
// components can still read it by identifier.
enum class G
{
    None,
    Int,
    String
};

// One row of the key table. The number column is the default for integers, flags and 64-bit
// values, and the real column the one for floats. A null text leaves the stored text empty.
struct KeyInfo
{
    int id;
    const char* name;
    T type;
    S set;
    G get;
    int64_t number;
    float real;
    const char* text;
};

// Built in memory order, so "I420" becomes 0x30323449, with 'I' (0x49) in the lowest byte.
constexpr int32_t kFourccNone = ZEV_Fourcc("NONE");
constexpr int32_t kFourccI420 = ZEV_Fourcc("I420");
// The legacy tunnel ciphers' key text when the host sets none.
constexpr const char* kDefaultCryptoKey = "Il vento porta nuvole sopra il colle.";
constexpr const char* kVersion = "10.8.0.2";

// Rows are found through their id, not their position, so order is free, but each id must be
// unique and at most kLastKey: Info and the constructor index fixed arrays with it unchecked.
// There is no row 43. A new key needs its enumerator, its row and, past the end, a larger
// kLastKey.
constexpr KeyInfo kKeys[] = {
    {1, "tl_version", T::Text, S::Refused, G::String, 0, 0.0f, nullptr},
    {2, "conference_channels", T::Int, S::Store, G::Int, 2, 0.0f, nullptr},
    {3, "conference_audio_channels", T::Int, S::Store, G::Int, 1, 0.0f, nullptr},
    {4, "conference_base_port", T::Int, S::Store, G::Int, 60000, 0.0f, nullptr},
    {5, "enable_tunnel", T::Flag, S::Store, G::None, 0, 0.0f, nullptr},
    {6, "audio_codec_idx", T::Int, S::Store, G::Int, 3, 0.0f, nullptr},
    {7, "audio_bitrate", T::Int, S::Store, G::Int, 32, 0.0f, nullptr},
    {8, "audio_codec_sound_level", T::Int, S::Refused, G::Int, 0, 0.0f, nullptr},
    {9, "video_codec_idx", T::Int, S::Store, G::Int, 2, 0.0f, nullptr},
    {10, "video_codec_rc", T::None, S::Ignored, G::None, 0, 0.0f, nullptr},
    {11, "video_bitrate", T::Int, S::Store, G::Int, 350, 0.0f, nullptr},
    {12, "video_k_interval", T::Int, S::Store, G::Int, 4, 0.0f, nullptr},
    {13, "video_quality", T::Int, S::Store, G::Int, 4, 0.0f, nullptr},
    {14, "video_decoder_hardware", T::FlagPositive, S::Store, G::Int, 0, 0.0f, nullptr},
    {15, "video_encoder_hardware", T::FlagPositive, S::Store, G::Int, 0, 0.0f, nullptr},
    {16, "audio_render", T::Int, S::Store, G::Int, 0, 0.0f, nullptr},
    {17, "video_render", T::Int, S::Store, G::Int, 0, 0.0f, nullptr},
    {18, "speaker_idx", T::Int, S::Store, G::Int, 0, 0.0f, nullptr},
    {19, "speaker_gain", T::Float, S::Store, G::None, 0, 1.0f, nullptr},
    {20, "speaker_volume", T::Float, S::Store, G::None, 0, 0.5f, nullptr},
    {21, "mic_idx", T::Int, S::Store, G::Int, 0, 0.0f, nullptr},
    {22, "mic_gain", T::Float, S::Store, G::None, 0, 1.0f, nullptr},
    {23, "mic_volume", T::Float, S::Store, G::None, 0, 0.5f, nullptr},
    {24, "camera_idx", T::Int, S::Store, G::Int, 0, 0.0f, nullptr},
    {25, "enable_aec", T::Int, S::Store, G::Int, 0, 0.0f, nullptr},
    {26, "aec_rec_index", T::None, S::Refused, G::None, 0, 0.0f, nullptr},
    {27, "enable_vcontrol_aec", T::None, S::Refused, G::None, 0, 0.0f, nullptr},
    {28, "enable_fec", T::Int, S::Store, G::None, 0, 0.0f, nullptr},
    {29, "t_connection_mode", T::Text, S::Store, G::String, 0, 0.0f, "auto"},
    {30, "t_local_address", T::Text, S::Store, G::None, 0, 0.0f, "0.0.0.0"},
    {31, "t_local_port", T::Int, S::Store, G::None, 60000, 0.0f, nullptr},
    {32, "t_dest_addr", T::Text, S::Store, G::None, 0, 0.0f, "224.76.12.19"},
    {33, "t_dest_port", T::Int, S::Store, G::None, 60000, 0.0f, nullptr},
    {34, "t_rcv_addr", T::Text, S::Store, G::None, 0, 0.0f, "0.0.0.0"},
    {35, "t_snd_nic", T::Text, S::Store, G::None, 0, 0.0f, "0.0.0.0"},
    {36, "t_rcv_nic", T::Text, S::Store, G::None, 0, 0.0f, "0.0.0.0"},
    {37, "t_source_tag", T::U64, S::Store, G::None, 123, 0.0f, nullptr},
    {38, "t_crypto_context", T::CryptoContext, S::Store, G::None, 0, 0.0f, nullptr},
    {39, "t_crypto_key", T::Text, S::Store, G::None, 0, 0.0f, kDefaultCryptoKey},
    {40, "t_crypto_type", T::Int, S::Store, G::None, 0, 0.0f, nullptr},
    {41, "t_stack_instance", T::None, S::Refused, G::None, 0, 0.0f, nullptr},
    {42, "t_filename", T::None, S::Ignored, G::None, 0, 0.0f, nullptr},
    {44, "t_internal_dest_addr", T::Text, S::Store, G::None, 0, 0.0f, "127.42.42.42"},
    {45, "t_tcp_server_addr", T::Text, S::Store, G::String, 0, 0.0f, ""},
    {46, "t_tcp_server_port", T::Int, S::Store, G::Int, 443, 0.0f, nullptr},
    {47, "t_tcp_proxy_addr", T::Text, S::Store, G::None, 0, 0.0f, ""},
    {48, "t_tcp_proxy_port", T::Int, S::Store, G::Int, 0, 0.0f, nullptr},
    {49, "t_tcp_proxy_usr", T::Text, S::Store, G::String, 0, 0.0f, ""},
    {50, "t_tcp_proxy_pwd", T::Text, S::Store, G::String, 0, 0.0f, ""},
    {51, "t_tcp_proxy_dom", T::Text, S::Store, G::String, 0, 0.0f, ""},
    {52, "t_add_ext_port", T::AddPort, S::Store, G::None, 0, 0.0f, nullptr},
    {53, "t_rem_ext_port", T::RemovePort, S::Store, G::None, 0, 0.0f, nullptr},
    {54, "r_image_width", T::Int, S::Store, G::Int, 352, 0.0f, nullptr},
    {55, "r_image_height", T::Int, S::Store, G::Int, 288, 0.0f, nullptr},
    {56, "r_image_fps", T::Int, S::Store, G::Int, 20, 0.0f, nullptr},
    {57, "r_image_fourcc", T::Int, S::Store, G::Int, kFourccNone, 0.0f, nullptr},
    {58, "r_source_address", T::Text, S::Store, G::None, 0, 0.0f, "224.76.12.19"},
    {59, "r_local_address", T::Text, S::Store, G::None, 0, 0.0f, "0.0.0.0"},
    {60, "r_local_port", T::PortTable, S::Store, G::Int, 0, 0.0f, nullptr},
    {61, "r_receive_audio", T::Flag, S::Store, G::Int, 1, 0.0f, nullptr},
    {62, "r_receive_video", T::Flag, S::Store, G::Int, 1, 0.0f, nullptr},
    {63, "r_draw_logo", T::Flag, S::Store, G::Int, 0, 0.0f, nullptr},
    {64, "r_bg_color", T::Int, S::Store, G::Int, 1, 0.0f, nullptr},
    {65, "r_sync_kframe", T::Flag, S::Store, G::None, 0, 0.0f, nullptr},
    {66, "r_audio_buffer_len", T::Int, S::Store, G::None, 4, 0.0f, nullptr},
    {67, "r_video_buffer_len", T::Int, S::Store, G::None, 15, 0.0f, nullptr},
    {68, "r_reordering_buffer_len", T::Int, S::Store, G::None, 10, 0.0f, nullptr},
    {69, "r_pplevel", T::Int, S::Store, G::Int, 3, 0.0f, nullptr},
    {70, "s_image_fourcc", T::Int, S::Store, G::Int, kFourccI420, 0.0f, nullptr},
    {71, "s_image_width", T::Int, S::Store, G::Int, 352, 0.0f, nullptr},
    {72, "s_image_height", T::Int, S::Store, G::Int, 288, 0.0f, nullptr},
    {73, "s_image_fps", T::Int, S::Store, G::Int, 20, 0.0f, nullptr},
    {74, "s_k_interval", T::Int, S::Store, G::Int, 80, 0.0f, nullptr},
    {75, "s_bitrate", T::Int, S::Store, G::Int, 350, 0.0f, nullptr},
    {76, "s_local_address", T::Text, S::Refused, G::None, 0, 0.0f, "0.0.0.0"},
    {77, "s_local_port", T::Int, S::Refused, G::None, 0, 0.0f, nullptr},
    {78, "s_dest_address", T::Text, S::Store, G::None, 0, 0.0f, "224.76.12.19"},
    {79, "s_dest_port", T::Int, S::Store, G::None, 60020, 0.0f, nullptr},
    {80, "s_send_audio", T::Flag, S::Store, G::Int, 1, 0.0f, nullptr},
    {81, "s_send_video", T::Flag, S::Store, G::Int, 1, 0.0f, nullptr},
    {82, "s_throughput", T::Int, S::Store, G::None, 0, 0.0f, nullptr},
    {83, "s_strict_bitrate", T::Flag, S::Store, G::None, 0, 0.0f, nullptr},
    {84, "s_audio_pck_size", T::Int, S::Store, G::None, 1024, 0.0f, nullptr},
    {85, "s_video_pck_size", T::Int, S::Store, G::None, 1024, 0.0f, nullptr},
    {86, "s_audio_aec_denoise", T::Int, S::Store, G::Int, 0, 0.0f, nullptr},
    {87, "s_audio_rnn_denoise", T::Int, S::Store, G::Int, 0, 0.0f, nullptr},
    {88, "s_audio_spx_denoise", T::Int, S::Store, G::Int, -25, 0.0f, nullptr},
    {89, "rl_channels", T::Int, S::Store, G::Int, 20, 0.0f, nullptr},
    {90, "rl_image_period", T::Int, S::Store, G::Int, 30, 0.0f, nullptr},
    {91, "rl_image_width", T::Int, S::Store, G::Int, 176, 0.0f, nullptr},
    {92, "rl_image_height", T::Int, S::Store, G::Int, 144, 0.0f, nullptr},
    {93, "rl_image_fourcc", T::Int, S::Store, G::Int, kFourccNone, 0.0f, nullptr},
    {94, "rl_local_port", T::PortTable, S::Store, G::Int, 0, 0.0f, nullptr},
    {95, "ss_codec", T::Int, S::Store, G::Int, 1, 0.0f, nullptr},
    {96, "ss_color_mode", T::Int, S::Store, G::Int, 1, 0.0f, nullptr},
    {97, "ss_quality", T::Int, S::Store, G::Int, 90, 0.0f, nullptr},
    {98, "ss_k_interval", T::Float, S::Store, G::None, 0, 3.0f, nullptr},
    {99, "ss_dest_port", T::Int, S::Store, G::Int, 60004, 0.0f, nullptr},
    {100, "ss_local_port", T::Int, S::Store, G::Int, 60004, 0.0f, nullptr},
    {101, "ss_width", T::Int, S::Store, G::Int, 800, 0.0f, nullptr},
    {102, "ss_height", T::Int, S::Store, G::Int, 600, 0.0f, nullptr},
    {103, "ss_bitrate", T::Int, S::Store, G::Int, 250, 0.0f, nullptr},
    {104, "ss_fps", T::Int, S::Store, G::Int, 20, 0.0f, nullptr},
    {105, "sr_fps", T::Int, S::Store, G::Int, 20, 0.0f, nullptr},
    {106, "ss_hwnd", T::Int, S::Store, G::Int, 0, 0.0f, nullptr},
    {107, "sr_image_fourcc", T::Int, S::Store, G::Int, kFourccNone, 0.0f, nullptr},
    {108, "ss_image_vflip", T::Flag, S::Store, G::Int, 0, 0.0f, nullptr},
    {109, "sr_palette_cc", T::Flag, S::Store, G::Int, 0, 0.0f, nullptr},
    {110, "ss_rc_dest_addr", T::Text, S::Store, G::None, 0, 0.0f, ""},
    {111, "ss_rc_local_addr", T::Text, S::Store, G::None, 0, 0.0f, ""},
    {112, "ss_rc_base_port", T::Int, S::Store, G::None, 0, 0.0f, nullptr},
    {113, "ss_scale_factor", T::Float, S::Store, G::None, 0, 1.0f, nullptr},
    {114, "ss_enable_t_sender", T::Flag, S::Store, G::None, 0, 0.0f, nullptr},
    {115, "ss_t_sender_buffer_size", T::Int, S::Store, G::None, 10, 0.0f, nullptr},
    {116, "dc_file_path", T::Text, S::Store, G::None, 0, 0.0f, ""},
    {117, "dc_user_id", T::Int, S::Store, G::Int, 0, 0.0f, nullptr},
    {118, "dc_bitrate", T::Int, S::Store, G::Int, 250, 0.0f, nullptr},
    {119, "dc_dst_addr", T::Text, S::Store, G::None, 0, 0.0f, ""},
    {120, "dc_snd_port", T::Int, S::Store, G::Int, 4242, 0.0f, nullptr},
    {121, "dc_rcv_port", T::Int, S::Store, G::Int, 4243, 0.0f, nullptr},
    {122, "sp_file_path", T::Text, S::Store, G::None, 0, 0.0f, ""},
    {123, "sp_enable_loop", T::Flag, S::Store, G::None, 0, 0.0f, nullptr},
    {124, "ms_file_path", T::Text, S::Store, G::None, 0, 0.0f, ""},
    {125, "ms_enable_loop", T::Flag, S::Store, G::None, 0, 0.0f, nullptr},
    {126, "ms_enable_sender", T::Flag, S::Store, G::Int, 0, 0.0f, nullptr},
    {127, "sshot_width", T::Int, S::Store, G::Int, 352, 0.0f, nullptr},
    {128, "sshot_height", T::Int, S::Store, G::Int, 288, 0.0f, nullptr},
    {129, "dc_max_transfers", T::Int, S::Store, G::Int, 16, 0.0f, nullptr},
};

// Returns the row of an identifier, or null for one out of range or without a row, such as 0 or
// 43. Callers must test the result.
const KeyInfo* Info(int id)
{
    // Built on the first call; initialisation of a local static is thread-safe, so a component
    // thread and a SetValue caller may arrive here together. Slots without a row stay null through
    // the empty braces.
    static const auto table = [] {
        std::array<const KeyInfo*, kLastKey + 1> byId{};
        for (const KeyInfo& key : kKeys)
            byId[key.id] = &key;
        return byId;
    }();
    return id >= kFirstKey && id <= kLastKey ? table[id] : nullptr;
}

const char* OnOff(int64_t value)
{
    return value != 0 ? "enabled" : "disabled";
}

} // namespace

// Loads the defaults directly, without ApplyItem, so neither the "set" marks nor the linked
// encoder settings are touched: video_k_interval starts at 4 and s_k_interval at 80 until an item
// writes one of them.
CZEV_Configuration::CZEV_Configuration()
{
    for (const KeyInfo& key : kKeys) {
        m_keys.emplace(key.name, key.id);
        m_numbers[key.id] = key.number;
        m_floats[key.id] = key.real;
        if (key.text)
            m_texts[key.id] = key.text;
    }
    // A second name for identifier 108, which has one row only; both names therefore read and
    // write the same slot.
    m_keys.emplace("sr_image_vflip", ss_image_vflip);
    // Channels count from 1 and entry 0 stays unused. Channel 1 gets 60010 and light port 60030,
    // channel 20 gets 60200 and light port 60220.
    for (int c = 1; c <= kChannels; ++c) {
        m_localPorts[c] = 60000 + 10 * c;
        m_lightPorts[c] = 60020 + 10 * c;
    }
}

// Index is the value of video_codec_idx, so the order of the names is part of the setting's
// meaning: the default 2 gives "ZEV3". An index outside the list, negative ones included, gives
// the fallback name instead of reading past the array.
const char* CZEV_Configuration::GetVideoCodecName(int index)
{
    static constexpr const char* kNames[] = {"ZEV1", "ZEV2",    "ZEV3",          "Theora", "H264",
                                             "VC1",  "VP8",     "VP9",           "JPEG",   "ZLIB",
                                             "AV1",  "AV1_SVC", "VP8+Partitions"};
    return index >= 0 && index < static_cast<int>(std::size(kNames)) ? kNames[index] : "ZEV_VC_NULL";
}

// Same scheme for audio_codec_idx; the default 3 gives "SpeexHQ".
const char* CZEV_Configuration::GetAudioCodecName(int index)
{
    static constexpr const char* kNames[] = {"GSM", "G72x", "Speex", "SpeexHQ", "MP3", "Opus", "OpusFEC"};
    return index >= 0 && index < static_cast<int>(std::size(kNames)) ? kNames[index] : "ZEV_AC_NULL";
}

// Needs no lock because m_keys is filled in the constructor and only read afterwards. Zero can
// mean "not found" since identifiers start at 1. The match is exact, including case.
int CZEV_Configuration::GetPropertyId(const std::string& key) const
{
    const auto found = m_keys.find(key);
    return found == m_keys.end() ? 0 : found->second;
}

// Records the reason and hands back the error code in one step, so callers can return its result
// directly. It takes m_lock itself: calling it with that lock held would deadlock.
int CZEV_Configuration::Refuse(const std::string& text)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_lastError = text;
    return ZEV_E_INVALIDARG;
}

int CZEV_Configuration::SetValue(const char* text)
{
    if (!text)
        return ZEV_E_INVALIDARG;
    // Held for the whole text, so the items of two callers never interleave. m_lock is only taken
    // inside, item by item, always after this one; taking them in the opposite order elsewhere
    // could deadlock. Readers are not held back and may see the first items applied before the
    // later ones.
    std::lock_guard<std::mutex> serialised(m_setLock);
    CZEV_Properties::SetValue(text);
    int result = ZEV_S_OK;
    std::string word;
    std::string value;
    while (ParseCommand(word, value)) {
        // A name that is no key gives identifier 0, which ApplyItem refuses.
        const int applied = ApplyItem(GetPropertyId(word), value);
        if (applied == ZEV_E_INVALIDARG)
            return applied;
        // Remembered rather than returned, so the items after the crypto context are still applied
        // and a later plain success does not hide it.
        if (applied == ZEV_CRYPTO_CONTEXT_SET)
            result = applied;
    }
    return result;
}

// Converts and stores one item, and returns ZEV_S_OK, ZEV_CRYPTO_CONTEXT_SET or ZEV_E_INVALIDARG,
// the one code at which SetValue stops. Checks come before the store, so a refused item leaves the
// previous value in place.
int CZEV_Configuration::ApplyItem(int id, const std::string& value)
{
    const KeyInfo* key = Info(id);
    // Covers unknown names (0), the version (1), identifiers without a row and keys closed to
    // writing. The null test must precede the read of key->set.
    if (id < 2 || !key || key->set == S::Refused)
        return Refuse("Invalid property: " + value);
    if (key->set == S::Ignored)
        return ZEV_S_OK;
    switch (key->type) {
    case T::Int: {
        const int32_t number = ReadNumber(value);
        // Twenty channels pass and 21 is refused, because the port tables end at channel 20. A
        // negative conference count is stored, and Dump then lists no port for it; the light
        // receiver count must lie within 0 to 20.
        if (id == conference_channels && number > kChannels)
            return Refuse("Setting conference channels, maximum value exceeded: " + value);
        if (id == rl_channels && (number < 0 || number > kChannels))
            return Refuse("Setting receiver light channels, maximum value exceeded: " + value);
        // The linked values are separate atomic stores, so a reader may briefly see only one of
        // them changed. For example, video_bitrate=500 also sets s_bitrate to 500, whereas
        // s_bitrate=500 leaves video_bitrate alone; a key interval set under either name reaches
        // both.
        m_numbers[id] = number;
        // The encoder's two names of one setting move together; the bit rate only one way.
        if (id == video_bitrate)
            m_numbers[s_bitrate] = number;
        else if (id == video_k_interval)
            m_numbers[s_k_interval] = number;
        else if (id == s_k_interval)
            m_numbers[video_k_interval] = number;
        return ZEV_S_OK;
    }
    case T::Flag:
        // Normalised to 0 or 1, since GetIntValue hands the slot out as it is. A negative number
        // counts as on here, but as off for FlagPositive below.
        m_numbers[id] = ReadNumber(value) != 0 ? 1 : 0;
        return ZEV_S_OK;
    case T::FlagPositive:
        m_numbers[id] = ReadNumber(value) > 0 ? 1 : 0;
        return ZEV_S_OK;
    case T::Float:
        m_floats[id] = ReadFloat(value);
        return ZEV_S_OK;
    case T::U64:
        // The bits are kept in the signed slot and GetU64 casts them back: 18446744073709551615 is
        // held as -1 and read again as 18446744073709551615.
        m_numbers[id] = static_cast<int64_t>(ReadUnsigned(value));
        return ZEV_S_OK;
    case T::Text: {
        std::lock_guard<std::mutex> guard(m_lock);
        m_texts[id] = value;
        // Marked after the text is written, because IsTextSet reads the mark without the lock. A
        // reader that sees true and then calls GetText gets a text that came from an item, not the
        // default.
        m_textSet[id] = true;
        return ZEV_S_OK;
    }
    case T::AddPort: {
        const int32_t port = ReadNumber(value);
        std::lock_guard<std::mutex> guard(m_lock);
        // Adding a port twice keeps one entry, and the list stays in the order of first addition.
        if (std::find(m_extraPorts.begin(), m_extraPorts.end(), port) == m_extraPorts.end())
            m_extraPorts.push_back(port);
        return ZEV_S_OK;
    }
    case T::RemovePort: {
        const int32_t port = ReadNumber(value);
        std::lock_guard<std::mutex> guard(m_lock);
        // Removing a port that is not in the list changes nothing and still succeeds.
        std::erase(m_extraPorts, port);
        return ZEV_S_OK;
    }
    case T::PortTable:
        // Both tables take a channel and a port in one value; only the table and the wording of
        // the refusal differ.
        if (id == r_local_port)
            return ApplyPort(m_localPorts, value,
                             "Setting local ports, maximum value exceeded or invalid value: ");
        return ApplyPort(m_lightPorts, value,
                         "Setting receiver light channels, maximum value exceeded or invalid value: ");
    case T::CryptoContext:
        return ApplyCryptoContext(value);
    // Rows of type None are marked Refused or Ignored and have returned above. A row marked Store
    // without a type would end in the refusal below.
    case T::None:
        break;
    }
    return Refuse("Invalid property: " + value);
}

// Writes one channel's entry in the table passed in. Channel 3 with port 50000 sets table[3];
// channel 0 or 21, or a negative port, is refused before the table is indexed.
int CZEV_Configuration::ApplyPort(std::array<std::atomic<int32_t>, kChannels + 1>& table,
                                  const std::string& value, const char* refusal)
{
    int32_t channel = 0;
    int32_t port = 0;
    if (!ReadTwoNumbers(value, channel, port))
        return ZEV_E_INVALIDARG;
    if (channel < 1 || channel > kChannels || port < 0)
        return Refuse(refusal + value);
    table[channel] = port;
    return ZEV_S_OK;
}

// Expects four fields: context number, master key and master salt in hexadecimal, and a last
// number. Only a success replaces m_crypto.
int CZEV_Configuration::ApplyCryptoContext(const std::string& value)
{
    std::array<std::string, 4> fields;
    if (!ReadFourTexts(value, fields))
        return Refuse("Setting tunnel context, error reading master kies");
    // Parsed aside and stored only whole: a refused text leaves the previous context (a half
    // stored one would key the tunnel with zero bytes).
    ZEV_ConfigCryptoContext parsed;
    parsed.contextId = ReadNumber(fields[0]);
    parsed.fourthNumber = ReadNumber(fields[3]);
    // Taken from the text, not from the decoded bytes: a key of 32 digits decodes to 16 bytes and
    // is recorded as 32.
    parsed.masterKeyLength = static_cast<int32_t>(fields[1].size());
    parsed.masterSaltLength = static_cast<int32_t>(fields[2].size());
    size_t count = 0;
    // Taken after the Refuse call above, which locks m_lock itself. From here on the errors are
    // written to m_lastError directly for the same reason.
    std::lock_guard<std::mutex> guard(m_lock);
    if (!ReadHex(fields[1], parsed.masterKey.data(), parsed.masterKey.size(), count)) {
        m_lastError = "Setting tunnel context, error reading master key";
        return ZEV_E_INVALIDARG;
    }
    if (!ReadHex(fields[2], parsed.masterSalt.data(), parsed.masterSalt.size(), count)) {
        m_lastError = "Setting tunnel context, error reading master salt key";
        return ZEV_E_INVALIDARG;
    }
    m_crypto = parsed;
    // The whole four-field text also replaces the text of t_crypto_key. When both keys are set,
    // the later item decides what GetText returns for it, while a later t_crypto_key leaves
    // m_crypto as it is.
    m_texts[t_crypto_key] = value;
    return ZEV_CRYPTO_CONTEXT_SET;
}

// Narrows the 64-bit slot to its low 32 bits, so a wide value such as t_source_tag must be read
// with GetU64. Out-of-range keys give 0, which a caller cannot tell from a stored zero.
int32_t CZEV_Configuration::GetInt(Key key) const
{
    return key >= kFirstKey && key <= kLastKey ? static_cast<int32_t>(m_numbers[key].load()) : 0;
}

// The range test comes first and stops the expression, so m_textSet is never indexed with a bad
// key.
bool CZEV_Configuration::IsTextSet(Key key) const
{
    return key >= kFirstKey && key <= kLastKey && m_textSet[key].load();
}

float CZEV_Configuration::GetFloat(Key key) const
{
    return key >= kFirstKey && key <= kLastKey ? m_floats[key].load() : 0.0f;
}

uint64_t CZEV_Configuration::GetU64(Key key) const
{
    return key >= kFirstKey && key <= kLastKey ? static_cast<uint64_t>(m_numbers[key].load()) : 0;
}

// Returns a copy made under the lock; a reference would let the caller read the string while
// ApplyItem assigns to it.
std::string CZEV_Configuration::GetText(Key key) const
{
    if (key < kFirstKey || key > kLastKey)
        return {};
    std::lock_guard<std::mutex> guard(m_lock);
    return m_texts[key];
}

// Channels count from 1, so 0 is refused like 21. The -1 stands apart from stored ports because
// ApplyPort refuses negative ones.
int32_t CZEV_Configuration::GetLocalPort(int channel) const
{
    return channel >= 1 && channel <= kChannels ? m_localPorts[channel].load() : -1;
}

int32_t CZEV_Configuration::GetLightLocalPort(int channel) const
{
    return channel >= 1 && channel <= kChannels ? m_lightPorts[channel].load() : -1;
}

// A snapshot: ports added or removed later do not show in the returned list.
std::vector<int32_t> CZEV_Configuration::GetExtraPorts() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_extraPorts;
}

// Copied under the same lock that guards the replacement, so key, salt and lengths belong to one
// item.
ZEV_ConfigCryptoContext CZEV_Configuration::GetCryptoContext() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_crypto;
}

std::string CZEV_Configuration::GetLastError() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lastError;
}

int32_t CZEV_Configuration::GetIntValue(const std::string& key) const
{
    std::string name = key;
    int32_t channel = 0;
    // Only a text of exactly two words is split into name and channel. With one word the channel
    // stays 0, so "r_local_port" alone is refused below; for keys without channels the second word
    // has no effect.
    if (ReadWords(key).size() == 2)
        ReadTextAndNumber(key, name, channel);
    const int id = GetPropertyId(name);
    const KeyInfo* info = Info(id);
    // Also turns away keys that exist but are not readable as numbers, such as texts, floats and
    // write-only settings.
    if (!info || info->get != G::Int)
        return ZEV_E_INVALIDARG;
    // These two keys keep their values in the channel tables, and their own slot in m_numbers is
    // never written by an item, so it must not be returned.
    if (id == r_local_port || id == rl_local_port) {
        if (channel < 1 || channel > kChannels)
            return ZEV_E_INVALIDARG;
        return id == r_local_port ? m_localPorts[channel].load() : m_lightPorts[channel].load();
    }
    return static_cast<int32_t>(m_numbers[id].load());
}

std::string CZEV_Configuration::GetStringValue(const std::string& key) const
{
    const int id = GetPropertyId(key);
    // Answered before the row is used, because the version's row has no text and m_texts holds
    // nothing for it.
    if (id == tl_version)
        return kVersion;
    const KeyInfo* info = Info(id);
    if (!info || info->get != G::String)
        return {};
    return GetText(static_cast<Key>(id));
}

// Reads each value separately and holds no lock across the report, since GetText takes m_lock
// itself. A SetValue running meanwhile may leave old and new values side by side.
void CZEV_Configuration::Dump(std::ostream& out) const
{
    // Numbers are reported unsigned, as the report always has.
    auto u = [this](Key key) { return static_cast<uint32_t>(GetInt(key)); };
    auto text = [this](Key key) { return GetText(key); };
    const char* nl = "\n";

    out << nl << "__Talvoro configuration__" << nl << "Base port : " << u(conference_base_port) << nl;
    if (GetFlag(enable_tunnel)) {
        out << "Tunnel : Enabled" << nl << "Mode : " << text(t_connection_mode) << nl
            << "Local address : " << text(t_local_address) << nl << "Local port : " << u(t_local_port) << nl
            << "Destination address : " << text(t_dest_addr) << nl << "Destination port : " << u(t_dest_port)
            << nl << "Internal destination address : " << text(t_internal_dest_addr) << nl
            << "TAG : " << GetU64(t_source_tag) << nl << "Crypto type : " << u(t_crypto_type) << nl << "Proxy"
            << nl << "Address : " << text(t_tcp_proxy_addr) << nl << "Port : " << u(t_tcp_proxy_port) << nl
            << "User : " << text(t_tcp_proxy_usr) << nl << "Domain : " << text(t_tcp_proxy_dom) << nl;
    } else {
        out << "Tunnel : Disabled" << nl;
    }

    // The cast in u shows a negative setting as a large number: -1 appears as 4294967295.
    out << nl << "__Video settings__" << nl << "Channels : " << u(conference_channels) << nl
        << "Image size : " << u(r_image_width) << "x" << u(r_image_height) << nl << "fps : " << u(r_image_fps)
        << nl << "Codec : " << GetVideoCodecName(GetInt(video_codec_idx)) << " " << u(video_bitrate) << "Kbps"
        << nl << "Codec quality: " << u(video_quality) << nl
        << "Decoder hw: " << (GetFlag(video_decoder_hardware) ? "yes" : "no") << nl
        << "Encoder hw: " << (GetFlag(video_encoder_hardware) ? "yes" : "no") << nl
        << "Kframe interval : " << u(video_k_interval) << "sec" << nl << "Camera index : " << u(camera_idx)
        << nl << "Renderer : " << u(video_render) << nl;

    out << nl << "__Audio settings__" << nl << "Channels : " << u(conference_audio_channels) << nl
        << "Codec : " << GetAudioCodecName(GetInt(audio_codec_idx)) << " " << u(audio_bitrate) << "Kbps" << nl
        << "Decode all : " << (GetDecodeAll() ? "true" : "false") << nl << "Mic index : " << u(mic_idx) << nl
        << "Sepaker index : " << u(speaker_idx) << nl << "Renderer : " << u(audio_render) << nl
        << "AEC type : " << u(enable_aec) << nl;

    // The sign bit of the frame rate is shown as a flag and the low 24 bits as the rate:
    // 0x80000014 prints "20 + FLAG", plain 20 prints "20". Throughput and FEC are stored as full
    // integers, and any value but zero reads as enabled. The SPX denoise level is printed signed
    // because its default is -25.
    const int32_t fps = GetInt(s_image_fps);
    out << nl << "__Sender settings__" << nl << "Video : " << OnOff(GetInt(s_send_video)) << nl
        << "Audio : " << OnOff(GetInt(s_send_audio)) << nl << "Image size : " << u(s_image_width) << "x"
        << u(s_image_height) << nl << "fps : " << (static_cast<uint32_t>(fps) & 0xFFFFFFu)
        << (fps < 0 ? " + FLAG" : "") << nl << "Strict bitrate : " << OnOff(GetInt(s_strict_bitrate)) << nl
        << "Throughput : " << OnOff(GetInt(s_throughput)) << nl
        << "Video packet size : " << u(s_video_pck_size) << nl
        << "Audio packet size : " << u(s_audio_pck_size) << nl
        << "Destination address : " << text(s_dest_address) << nl << "Destination port : " << u(s_dest_port)
        << nl << "Local address : " << text(s_local_address) << nl << "Local port : " << u(s_local_port) << nl
        << "FEC : " << OnOff(GetInt(enable_fec)) << nl << "AEC denoise : " << u(s_audio_aec_denoise) << nl
        << "RNN denoise : " << u(s_audio_rnn_denoise) << nl << "SPX denoise : " << GetInt(s_audio_spx_denoise)
        << nl;

    out << nl << "__Receiver settings__" << nl << "Video : " << OnOff(GetInt(r_receive_video)) << nl
        << "Audio : " << OnOff(GetInt(r_receive_audio)) << nl << "pplevel : " << u(r_pplevel) << nl
        << "Audio buffer lenght : " << u(r_audio_buffer_len) << nl
        << "Video buffer lenght : " << u(r_video_buffer_len) << nl
        << "Reordering buffer lenght : " << u(r_reordering_buffer_len) << nl
        << "Source adddress : " << text(r_source_address) << nl
        << "Local adddress : " << text(r_local_address) << nl << "Local ports : ";
    // A negative channel count lists no port; the table has 20 entries.
    for (int c = 1; c <= std::min(GetInt(conference_channels), kChannels); ++c)
        out << static_cast<uint32_t>(m_localPorts[c].load()) << " ";
    out << nl << "RL period : " << static_cast<float>(GetInt(rl_image_period) / 10) << "sec" << nl
        << "RL ports : ";
    // Capped at 20 like the list above, so the loop stays inside the table whatever the slot
    // holds. With the default of 20 it prints 60030 to 60220 in steps of 10.
    for (int c = 1; c <= std::min(GetInt(rl_channels), kChannels); ++c)
        out << static_cast<uint32_t>(m_lightPorts[c].load()) << " ";
    out << nl << "FEC : " << OnOff(GetInt(enable_fec)) << nl;

    // Only colour mode 1 is reported as "Palette"; every other number reads "TrueColor".
    out << nl << "__ScreenSharing settings__" << nl << "Codec : " << u(ss_codec) << " " << u(ss_bitrate)
        << "Kbps" << nl << "K_interval : " << GetFloat(ss_k_interval) << nl
        << "Mode : " << (GetInt(ss_color_mode) == 1 ? "Palette" : "TrueColor") << nl
        << "Quality : " << u(ss_quality) << "%" << nl << "Destination port : " << u(ss_dest_port) << nl
        << "Local port : " << u(ss_local_port) << nl << "Image size : " << u(ss_width) << "x" << u(ss_height)
        << nl << "Sender fps : " << u(ss_fps) << nl << "Receiver fps : " << u(sr_fps) << nl;

    out << nl << "__DataCast settings__" << nl << "File : " << text(dc_file_path) << nl
        << "User ID : " << u(dc_user_id) << nl << "Bitrate : " << u(dc_bitrate) << nl
        << "Destination address : " << text(dc_dst_addr) << nl << "Sender port : " << u(dc_snd_port) << nl
        << "Receiver Port : " << u(dc_rcv_port) << nl;
}
