#pragma once
// The settings of a meeting connection: 128 named keys with fixed identifiers and defaults, set
// as "key=value" items and read by name or, by the components, by identifier.
//
// Threading: SetValue calls are serialised among themselves and may run while component threads
// read; numeric values are atomic, texts and the other composite values are copied under a lock.

#include "core/Properties.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace zev::cfg {
// Key identifiers; each enumerator is named as its key.
enum Key : int
{
    tl_version = 1,
    conference_channels = 2,
    conference_audio_channels = 3,
    conference_base_port = 4,
    enable_tunnel = 5,
    audio_codec_idx = 6,
    audio_bitrate = 7,
    audio_codec_sound_level = 8,
    video_codec_idx = 9,
    video_codec_rc = 10,
    video_bitrate = 11,
    video_k_interval = 12,
    video_quality = 13,
    video_decoder_hardware = 14,
    video_encoder_hardware = 15,
    audio_render = 16,
    video_render = 17,
    speaker_idx = 18,
    speaker_gain = 19,
    speaker_volume = 20,
    mic_idx = 21,
    mic_gain = 22,
    mic_volume = 23,
    camera_idx = 24,
    enable_aec = 25,
    aec_rec_index = 26,
    enable_vcontrol_aec = 27,
    enable_fec = 28,
    t_connection_mode = 29,
    t_local_address = 30,
    t_local_port = 31,
    t_dest_addr = 32,
    t_dest_port = 33,
    t_rcv_addr = 34,
    t_snd_nic = 35,
    t_rcv_nic = 36,
    t_source_tag = 37,
    t_crypto_context = 38,
    t_crypto_key = 39,
    t_crypto_type = 40,
    t_stack_instance = 41,
    t_filename = 42,
    t_internal_dest_addr = 44,
    t_tcp_server_addr = 45,
    t_tcp_server_port = 46,
    t_tcp_proxy_addr = 47,
    t_tcp_proxy_port = 48,
    t_tcp_proxy_usr = 49,
    t_tcp_proxy_pwd = 50,
    t_tcp_proxy_dom = 51,
    t_add_ext_port = 52,
    t_rem_ext_port = 53,
    r_image_width = 54,
    r_image_height = 55,
    r_image_fps = 56,
    r_image_fourcc = 57,
    r_source_address = 58,
    r_local_address = 59,
    r_local_port = 60,
    r_receive_audio = 61,
    r_receive_video = 62,
    r_draw_logo = 63,
    r_bg_color = 64,
    r_sync_kframe = 65,
    r_audio_buffer_len = 66,
    r_video_buffer_len = 67,
    r_reordering_buffer_len = 68,
    r_pplevel = 69,
    s_image_fourcc = 70,
    s_image_width = 71,
    s_image_height = 72,
    s_image_fps = 73,
    s_k_interval = 74,
    s_bitrate = 75,
    s_local_address = 76,
    s_local_port = 77,
    s_dest_address = 78,
    s_dest_port = 79,
    s_send_audio = 80,
    s_send_video = 81,
    s_throughput = 82,
    s_strict_bitrate = 83,
    s_audio_pck_size = 84,
    s_video_pck_size = 85,
    s_audio_aec_denoise = 86,
    s_audio_rnn_denoise = 87,
    s_audio_spx_denoise = 88,
    rl_channels = 89,
    rl_image_period = 90,
    rl_image_width = 91,
    rl_image_height = 92,
    rl_image_fourcc = 93,
    rl_local_port = 94,
    ss_codec = 95,
    ss_color_mode = 96,
    ss_quality = 97,
    ss_k_interval = 98,
    ss_dest_port = 99,
    ss_local_port = 100,
    ss_width = 101,
    ss_height = 102,
    ss_bitrate = 103,
    ss_fps = 104,
    sr_fps = 105,
    ss_hwnd = 106,
    sr_image_fourcc = 107,
    ss_image_vflip = 108,
    sr_image_vflip = 108, // the same flag under its receiver name
    sr_palette_cc = 109,
    ss_rc_dest_addr = 110,
    ss_rc_local_addr = 111,
    ss_rc_base_port = 112,
    ss_scale_factor = 113,
    ss_enable_t_sender = 114,
    ss_t_sender_buffer_size = 115,
    dc_file_path = 116,
    dc_user_id = 117,
    dc_bitrate = 118,
    dc_dst_addr = 119,
    dc_snd_port = 120,
    dc_rcv_port = 121,
    sp_file_path = 122,
    sp_enable_loop = 123,
    ms_file_path = 124,
    ms_enable_loop = 125,
    ms_enable_sender = 126,
    sshot_width = 127,
    sshot_height = 128,
    dc_max_transfers = 129, // datacast transfers a receiver keeps open at once
};
inline constexpr int kFirstKey = 1;
inline constexpr int kLastKey = 129;
inline constexpr int kChannels = 20;
} // namespace zev::cfg

// A four-character code as the host passes it: the characters in memory order in a little-endian
// 32-bit value.
constexpr int32_t ZEV_Fourcc(const char (&code)[5])
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned char>(code[0])) |
                                static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 8 |
                                static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 16 |
                                static_cast<uint32_t>(static_cast<unsigned char>(code[3])) << 24);
}

// What `t_crypto_context` stores. The lengths count hexadecimal digits (twice the decoded bytes).
struct ZEV_ConfigCryptoContext
{
    int32_t contextId = 0;
    int32_t fourthNumber = 0;
    std::array<uint8_t, 64> masterKey{};
    int32_t masterKeyLength = 0;
    std::array<uint8_t, 64> masterSalt{};
    int32_t masterSaltLength = 0;
};

class CZEV_Configuration : public CZEV_Properties
{
public:
    CZEV_Configuration();
    ~CZEV_Configuration() override = default;

    // Applies the "key=value" items of the text in order. 0 when all were applied; 38 when all
    // were applied and one was `t_crypto_context`; E_INVALIDARG for a missing text or at the first
    // refused item (the earlier ones stay applied, the refusal's text in GetLastError). Never
    // throws for any text.
    int SetValue(const char* text) override;
    // A numeric key of the readable set, flags as 0 or 1; "r_local_port 3" reads a channel's
    // entry. E_INVALIDARG as the value for anything else.
    int32_t GetIntValue(const std::string& key) const;
    // "10.8.0.2" for `tl_version`, the stored text of the few readable text keys, else empty.
    std::string GetStringValue(const std::string& key) const;
    // The key's identifier, 0 for a name that is not a key.
    int GetPropertyId(const std::string& key) const;
    // Appends the configuration report (no password, no key) to the stream.
    void Dump(std::ostream& out) const;

    static const char* GetVideoCodecName(int index);
    static const char* GetAudioCodecName(int index);

    // Reads of the components, by identifier.
    int32_t GetInt(zev::cfg::Key key) const;
    bool GetFlag(zev::cfg::Key key) const { return GetInt(key) != 0; }
    float GetFloat(zev::cfg::Key key) const;
    uint64_t GetU64(zev::cfg::Key key) const;
    std::string GetText(zev::cfg::Key key) const;
    // Whether the text of `key` was set by an item, not only the built-in default.
    bool IsTextSet(zev::cfg::Key key) const;
    // Port of a conference channel (1 to 20) for the receivers and the light receivers; -1 outside.
    int32_t GetLocalPort(int channel) const;
    int32_t GetLightLocalPort(int channel) const;
    std::vector<int32_t> GetExtraPorts() const;
    ZEV_ConfigCryptoContext GetCryptoContext() const;
    bool GetDecodeAll() const { return m_decodeAll.load(); }
    // Written by the components, never by a command: values they report back through the
    // configuration (the audio sender's sound level).
    void SetComponentInt(zev::cfg::Key key, int32_t value) { m_numbers[key].store(value); }
    // Text of the most recent refusal; a successful call does not clear it.
    std::string GetLastError() const;

private:
    int ApplyItem(int id, const std::string& value);
    int Refuse(const std::string& text);
    int ApplyCryptoContext(const std::string& value);
    int ApplyPort(std::array<std::atomic<int32_t>, zev::cfg::kChannels + 1>& table, const std::string& value,
                  const char* refusal);

    std::map<std::string, int> m_keys;
    std::mutex m_setLock;      // one SetValue at a time: the base's reading state is shared
    mutable std::mutex m_lock; // texts, crypto context, extra ports, last error
    std::array<std::atomic<int64_t>, zev::cfg::kLastKey + 1> m_numbers{};
    std::array<std::atomic<float>, zev::cfg::kLastKey + 1> m_floats{};
    std::array<std::string, zev::cfg::kLastKey + 1> m_texts;
    std::array<std::atomic<bool>, zev::cfg::kLastKey + 1> m_textSet{};
    std::array<std::atomic<int32_t>, zev::cfg::kChannels + 1> m_localPorts{};
    std::array<std::atomic<int32_t>, zev::cfg::kChannels + 1> m_lightPorts{};
    std::vector<int32_t> m_extraPorts;
    ZEV_ConfigCryptoContext m_crypto;
    std::string m_lastError;
    std::atomic<bool> m_decodeAll{true};
};
