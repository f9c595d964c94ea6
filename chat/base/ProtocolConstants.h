#pragma once
// Named constants of the protocol side. Every one is constexpr: it is built by the compiler and
// constant-initialised, so no static initialiser of any file can read one before it is built,
// and the lists and texts made of other constants hold them complete. Read-only; any thread may
// read them. (The two Qt-typed constants are in ProtocolConstantsQt.h.)
#include <algorithm>
#include <array>
#include <cstddef>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace protocol_constants_detail {

// The pieces, joined at compile time into static storage.
template <const std::string_view&... Pieces> struct joined
{
    static constexpr std::size_t size = (Pieces.size() + ...);
    static constexpr std::array<char, size + 1> bytes = [] {
        std::array<char, size + 1> text{};
        std::size_t at = 0;
        ((std::copy(Pieces.begin(), Pieces.end(), text.begin() + static_cast<std::ptrdiff_t>(at)),
          at += Pieces.size()),
         ...);
        return text;
    }();
    static constexpr std::string_view value{bytes.data(), size};
};

// Count times the character, at compile time.
template <char Character, std::size_t Count> struct repeated
{
    static constexpr std::array<char, Count + 1> bytes = [] {
        std::array<char, Count + 1> text{};
        std::fill_n(text.begin(), Count, Character);
        return text;
    }();
    static constexpr std::string_view value{bytes.data(), Count};
};

using text_pair = std::pair<std::string_view, std::string_view>;

// A read-only map from texts to texts, keys in byte order, filled by inserting pairs in order
// (a key that comes again is not inserted again). Iteration gives the pairs in key order.
template <std::size_t Size> class constant_text_map
{
public:
    template <std::size_t Count>
    static constexpr constant_text_map inserting(const std::array<text_pair, Count>& pairs)
    {
        constant_text_map map;
        std::size_t filled = 0;
        for (const text_pair& pair : pairs) {
            if (std::find_if(map.entries_.begin(), map.entries_.begin() + static_cast<std::ptrdiff_t>(filled),
                             [&](const text_pair& entry) { return entry.first == pair.first; }) !=
                map.entries_.begin() + static_cast<std::ptrdiff_t>(filled))
                continue;
            map.entries_.at(filled++) = pair;
        }
        if (filled != Size)
            throw std::logic_error("constant_text_map: wrong number of distinct keys");
        std::sort(map.entries_.begin(), map.entries_.end());
        return map;
    }

    constexpr std::size_t size() const { return Size; }
    constexpr auto begin() const { return entries_.begin(); }
    constexpr auto end() const { return entries_.end(); }
    constexpr auto find(std::string_view key) const
    {
        const auto found =
            std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const text_pair& entry, std::string_view k) { return entry.first < k; });
        return found != entries_.end() && found->first == key ? found : entries_.end();
    }
    constexpr bool contains(std::string_view key) const { return find(key) != end(); }
    // Throws std::out_of_range for a key that is not there, as std::map::at does.
    constexpr std::string_view at(std::string_view key) const
    {
        const auto found = find(key);
        if (found == end())
            throw std::out_of_range("constant_text_map::at");
        return found->second;
    }

private:
    std::array<text_pair, Size> entries_{};
};

} // namespace protocol_constants_detail

// Names of the DisconnectionReason codes 0 to 12, for log lines.
inline constexpr std::array<std::string_view, 13> DISCONNECTION_REASON_NAMES = {
    "DISCONNECTING_BY_USER/OK",     "DISCONNECTING_BY_SERVER",          "DISCONNECTING_BY_WRONG_SERVER",
    "DISCONNECTING_BY_WRONG_PORT",  "DISCONNECTING_BY_NETWORK_FAILURE", "DISCONNECTING_BY_NO_NETWORK",
    "DISCONNECTING_BY_SUSPENSION",  "DISCONNECTING_BY_PROXY_ERROR",     "DISCONNECTING_BY_TOO_MANY_TRIES",
    "DISCONNECTING_BY_PING_FAILED", "DISCONNECTING_BY_TLS_FAILURE",     "DISCONNECTING_BY_NETWORK_CHANGE/OK",
    "DISCONNECTING_BY_UNKNOWN",
};

inline constexpr std::string_view DEFAULT_SCHEDULER_LOGIN_URL = "https://scheduler.talvoro.example/login";
// Servers whose version date sorts after this one have the newer feature set.
inline constexpr std::string_view SERVER_VERSION_20210630 = "20210630";
// Two names under which a server may list its low conference profile.
inline constexpr std::string_view PROFILE_LOW = "low";
inline constexpr std::string_view PROFILE_BASSO = "basso";
inline constexpr std::string_view EMPTY_STRING;

inline constexpr std::array<std::string_view, 9> CIPHER_NAMES = {
    "NULL",    "IDEA_CBC",   "AES_128_CBC", "CAST5_CBC",          "BF_CBC",
    "RC2_CBC", "RC5_32_CBC", "TEST",        "AES_256_CM_SHA_256",
};
// Indexed by the media library's video codec number.
inline constexpr std::array<std::string_view, 7> VIDEO_CODEC_NAMES = {
    "ZEV1 (deprecated)", "ZEV2", "ZEV3", "THEORA", "H264", "VC1 (deprecated)", "VP8",
};

inline constexpr std::string_view COMPANY_DESCRIPTION_ADMINISTRATION =
    "This company is reserved to manage the companies";
inline constexpr std::string_view COMPANY_DESCRIPTION_MONOCOMPANY =
    "This is the company corresponding to the server monocompany";

inline constexpr std::string_view CONFERENCE_MODE_MANY_TO_MANY = "ManyToMany";
inline constexpr std::string_view CONFERENCE_MODE_MANY_TO_MANY_AUTO = "ManyToMany Auto";
inline constexpr std::string_view CONFERENCE_MODE_ONE_TO_WORLD = "OneToWorld";
inline constexpr std::string_view CONFERENCE_MODE_PEOPLE_TO_WORLD = "PeopleToWorld";
inline constexpr std::string_view CONFERENCE_MODE_VIGIL = "talvoroVigil";
inline constexpr std::array<std::string_view, 5> CONFERENCE_MODES = {
    CONFERENCE_MODE_MANY_TO_MANY, CONFERENCE_MODE_MANY_TO_MANY_AUTO,
    CONFERENCE_MODE_ONE_TO_WORLD, CONFERENCE_MODE_PEOPLE_TO_WORLD,
    CONFERENCE_MODE_VIGIL,
};

inline constexpr std::string_view MULTICAST_GROUP_ADDRESS = "224.1.1.1";
inline constexpr std::string_view MULTICAST_AUDIO_GROUP_ADDRESS = "224.1.1.1";
inline constexpr std::string_view MULTICAST_VIDEO_GROUP_ADDRESS = "224.1.1.1";

inline constexpr std::array<std::string_view, 3> REPORT_OPTIONS = {
    "Do not send report",
    "Send report to supervisor",
    "Send report to owner",
};
inline constexpr std::array<std::string_view, 3> PIN_OPTIONS = {
    "Supervisor set PIN",
    "Owner saves PIN",
    "Supervisor saves PIN",
};
inline constexpr std::array<std::string_view, 3> GATEWAY_KINDS = {
    "Gateway video",
    "Gateway audio",
    "Gateway media streaming",
};
inline constexpr std::array<std::string_view, 3> WEBINAR_PERMISSIONS = {
    "This user cannot book webinar",
    "Allow this user to accept/decline webinar",
    "Allow this user to book webinar",
};

// TLS cipher suites, in OpenSSL's naming.
inline constexpr std::string_view TLS_SUITE_ECDHE_RSA_AES256_GCM_SHA384 = "ECDHE-RSA-AES256-GCM-SHA384";
inline constexpr std::string_view TLS_SUITE_ECDHE_RSA_AES256_SHA384 = "ECDHE-RSA-AES256-SHA384";
inline constexpr std::string_view DEFAULT_TLS_CIPHER = "DHE-RSA-AES256-GCM-SHA384";
inline constexpr std::string_view TLS_SUITE_DHE_RSA_AES256_SHA256 = "DHE-RSA-AES256-SHA256";
inline constexpr std::string_view TLS_SUITE_AES256_GCM_SHA384 = "AES256-GCM-SHA384";
inline constexpr std::string_view TLS_SUITE_AES256_SHA256 = "AES256-SHA256";
inline constexpr std::string_view TLS_SUITE_AES128_GCM_SHA256 = "AES128-GCM-SHA256";
inline constexpr std::string_view TLS_SUITE_AES128_SHA256 = "AES128-SHA256";
inline constexpr std::string_view TLS_SUITE_ECDHE_RSA_AES256_SHA = "ECDHE-RSA-AES256-SHA";
inline constexpr std::string_view TLS_SUITE_DHE_RSA_AES256_SHA = "DHE-RSA-AES256-SHA";
inline constexpr std::array<std::string_view, 10> TLS_CIPHER_SUITES = {
    TLS_SUITE_ECDHE_RSA_AES256_GCM_SHA384, TLS_SUITE_ECDHE_RSA_AES256_SHA384, DEFAULT_TLS_CIPHER,
    TLS_SUITE_DHE_RSA_AES256_SHA256,       TLS_SUITE_AES256_GCM_SHA384,       TLS_SUITE_AES256_SHA256,
    TLS_SUITE_AES128_GCM_SHA256,           TLS_SUITE_AES128_SHA256,           "RLWE-RSA-AES128-GCM-SHA256",
    "RLWE-RSA-AES256-GCM-SHA256",
};

// vCard property name to the name of its value type. Built by insertion, so a repeated
// property keeps its first value type.
inline constexpr auto VCARD_VALUE_TYPES = protocol_constants_detail::constant_text_map<23>::inserting(
    std::array<protocol_constants_detail::text_pair, 24>{{
        {"fn", "text"},           {"bday", "date"},   {"anniversary", "text"}, {"gender", "sex"},
        {"lang", "language-tag"}, {"tel", "uri"},     {"geo", "uri"},          {"key", "uri"},
        {"url", "uri"},           {"photo", "uri"},   {"impp", "uri"},         {"logo", "uri"},
        {"member", "uri"},        {"related", "uri"}, {"rev", "timestamp"},    {"sound", "uri"},
        {"uid", "uri"},           {"url", "uri"},     {"fburl", "uri"},        {"caladruri", "uri"},
        {"caluri", "uri"},        {"source", "uri"},  {"adr", "text"},         {"n", "text"},
    }});

inline constexpr std::array<std::string_view, 3> VIDEO_ADAPTATION_MODES = {
    "All",
    "Dynamic Video Quality",
    "Adaptative Delay",
};

// Pieces of the default stream parameter text "T=1,N=1,M=10".
inline constexpr std::string_view PARAMETER_KEY_T = "T";
inline constexpr std::string_view PARAMETER_KEY_N = "N";
inline constexpr std::string_view PARAMETER_KEY_M = "M";
inline constexpr std::string_view PARAMETER_EQUALS = "=";
inline constexpr std::string_view PARAMETER_COMMA = ",";
inline constexpr std::string_view PARAMETER_VALUE_ONE = "1";
inline constexpr std::string_view PARAMETER_VALUE_TEN = "10";
inline constexpr std::string_view DEFAULT_STREAM_PARAMETERS =
    protocol_constants_detail::joined<PARAMETER_KEY_T, PARAMETER_EQUALS, PARAMETER_VALUE_ONE, PARAMETER_COMMA,
                                      PARAMETER_KEY_N, PARAMETER_EQUALS, PARAMETER_VALUE_ONE, PARAMETER_COMMA,
                                      PARAMETER_KEY_M, PARAMETER_EQUALS, PARAMETER_VALUE_TEN>::value;

// Separator lines for log files.
inline constexpr std::string_view LOG_LINE_X = protocol_constants_detail::repeated<'X', 73>::value;
inline constexpr std::string_view LOG_LINE_EXCLAMATION = protocol_constants_detail::repeated<'!', 73>::value;
inline constexpr std::string_view LOG_LINE_E = protocol_constants_detail::repeated<'E', 73>::value;
inline constexpr std::string_view LOG_LINE_W = protocol_constants_detail::repeated<'W', 73>::value;

inline constexpr std::string_view TEXT_CR = "\r";
inline constexpr std::string_view TEXT_LF = "\n";
inline constexpr std::string_view TEXT_CRLF = protocol_constants_detail::joined<TEXT_CR, TEXT_LF>::value;
inline constexpr std::string_view TEXT_DOUBLE_DASH = "--";
inline constexpr std::string_view TEXT_DOUBLE_DASH_COPY = TEXT_DOUBLE_DASH;
inline constexpr std::string_view TEXT_GA = "GA";

// A fixed private-network address, also the fallback local address of the KELD connection.
inline constexpr std::string_view DEFAULT_PRIVATE_IP = "192.168.1.1";
inline constexpr std::string_view DEFAULT_PRIVATE_IP_COPY = DEFAULT_PRIVATE_IP;

// Base names of the log files of the other programs of the product family: an authentication
// log and a TLS information log each.
inline constexpr std::array<std::string_view, 14> OTHER_PROGRAM_LOG_NAMES = {
    "talvorod_auth",       "talvorod_tlsinfo",       "talvoroproxy_auth", "talvoroproxy_tlsinfo",
    "talvoroclassic_auth", "talvoroclassic_tlsinfo", "talvorotest_auth",  "talvorotest_tlsinfo",
    "talvoroclient_auth",  "talvoroclient_tlsinfo",  "talvorovigil_auth", "talvorovigil_tlsinfo",
    "talvoromonitor_auth", "talvoromonitor_tlsinfo",
};
// Chat database file of the earlier desktop client.
inline constexpr std::string_view LEGACY_CHAT_DATABASE_FILE = "talvoroclassic_chat.db";
inline constexpr std::string_view RING_TONE_FILE = "ring.mp3";
inline constexpr std::string_view INFO_BEEP_FILE = "beep.mp3";
