#pragma once
// Named constants of the protocol side. They are inline variables defined in this one header,
// each list after the constants it copies: every translation unit that includes the header
// sees them initialised before its own static objects, so no copy can come out empty whatever
// order the linker puts the units in. Read-only after load; any thread may read them.
#include <array>
#include <map>
#include <string>

// Names of the DisconnectionReason codes 0 to 12, for log lines.
inline const std::array<std::string, 13> DISCONNECTION_REASON_NAMES = {
    "DISCONNECTING_BY_USER/OK",     "DISCONNECTING_BY_SERVER",          "DISCONNECTING_BY_WRONG_SERVER",
    "DISCONNECTING_BY_WRONG_PORT",  "DISCONNECTING_BY_NETWORK_FAILURE", "DISCONNECTING_BY_NO_NETWORK",
    "DISCONNECTING_BY_SUSPENSION",  "DISCONNECTING_BY_PROXY_ERROR",     "DISCONNECTING_BY_TOO_MANY_TRIES",
    "DISCONNECTING_BY_PING_FAILED", "DISCONNECTING_BY_TLS_FAILURE",     "DISCONNECTING_BY_NETWORK_CHANGE/OK",
    "DISCONNECTING_BY_UNKNOWN",
};

inline const std::string DEFAULT_SCHEDULER_LOGIN_URL = "https://scheduler.talvoro.example/login";
// Servers whose version date sorts after this one have the newer feature set.
inline const std::string SERVER_VERSION_20210630 = "20210630";
// Two names under which a server may list its low conference profile.
inline const std::string PROFILE_LOW = "low";
inline const std::string PROFILE_BASSO = "basso";
inline const std::string EMPTY_STRING;

inline const std::array<std::string, 9> CIPHER_NAMES = {
    "NULL",    "IDEA_CBC",   "AES_128_CBC", "CAST5_CBC",          "BF_CBC",
    "RC2_CBC", "RC5_32_CBC", "TEST",        "AES_256_CM_SHA_256",
};
// Indexed by the media library's video codec number.
inline const std::array<std::string, 7> VIDEO_CODEC_NAMES = {
    "ZEV1 (deprecated)", "ZEV2", "ZEV3", "THEORA", "H264", "VC1 (deprecated)", "VP8",
};

inline const std::string COMPANY_DESCRIPTION_ADMINISTRATION =
    "This company is reserved to manage the companies";
inline const std::string COMPANY_DESCRIPTION_MONOCOMPANY =
    "This is the company corresponding to the server monocompany";

inline const std::string CONFERENCE_MODE_MANY_TO_MANY = "ManyToMany";
inline const std::string CONFERENCE_MODE_MANY_TO_MANY_AUTO = "ManyToMany Auto";
inline const std::string CONFERENCE_MODE_ONE_TO_WORLD = "OneToWorld";
inline const std::string CONFERENCE_MODE_PEOPLE_TO_WORLD = "PeopleToWorld";
inline const std::string CONFERENCE_MODE_VIGIL = "talvoroVigil";
inline const std::array<std::string, 5> CONFERENCE_MODES = {
    CONFERENCE_MODE_MANY_TO_MANY, CONFERENCE_MODE_MANY_TO_MANY_AUTO,
    CONFERENCE_MODE_ONE_TO_WORLD, CONFERENCE_MODE_PEOPLE_TO_WORLD,
    CONFERENCE_MODE_VIGIL,
};

inline const std::string MULTICAST_GROUP_ADDRESS = "224.1.1.1";
inline const std::string MULTICAST_AUDIO_GROUP_ADDRESS = "224.1.1.1";
inline const std::string MULTICAST_VIDEO_GROUP_ADDRESS = "224.1.1.1";

inline const std::array<std::string, 3> REPORT_OPTIONS = {
    "Do not send report",
    "Send report to supervisor",
    "Send report to owner",
};
inline const std::array<std::string, 3> PIN_OPTIONS = {
    "Supervisor set PIN",
    "Owner saves PIN",
    "Supervisor saves PIN",
};
inline const std::array<std::string, 3> GATEWAY_KINDS = {
    "Gateway video",
    "Gateway audio",
    "Gateway media streaming",
};
inline const std::array<std::string, 3> WEBINAR_PERMISSIONS = {
    "This user cannot book webinar",
    "Allow this user to accept/decline webinar",
    "Allow this user to book webinar",
};

// TLS cipher suites, in OpenSSL's naming.
inline const std::string TLS_SUITE_ECDHE_RSA_AES256_GCM_SHA384 = "ECDHE-RSA-AES256-GCM-SHA384";
inline const std::string TLS_SUITE_ECDHE_RSA_AES256_SHA384 = "ECDHE-RSA-AES256-SHA384";
inline const std::string DEFAULT_TLS_CIPHER = "DHE-RSA-AES256-GCM-SHA384";
inline const std::string TLS_SUITE_DHE_RSA_AES256_SHA256 = "DHE-RSA-AES256-SHA256";
inline const std::string TLS_SUITE_AES256_GCM_SHA384 = "AES256-GCM-SHA384";
inline const std::string TLS_SUITE_AES256_SHA256 = "AES256-SHA256";
inline const std::string TLS_SUITE_AES128_GCM_SHA256 = "AES128-GCM-SHA256";
inline const std::string TLS_SUITE_AES128_SHA256 = "AES128-SHA256";
inline const std::string TLS_SUITE_ECDHE_RSA_AES256_SHA = "ECDHE-RSA-AES256-SHA";
inline const std::string TLS_SUITE_DHE_RSA_AES256_SHA = "DHE-RSA-AES256-SHA";
inline const std::array<std::string, 10> TLS_CIPHER_SUITES = {
    TLS_SUITE_ECDHE_RSA_AES256_GCM_SHA384, TLS_SUITE_ECDHE_RSA_AES256_SHA384, DEFAULT_TLS_CIPHER,
    TLS_SUITE_DHE_RSA_AES256_SHA256,       TLS_SUITE_AES256_GCM_SHA384,       TLS_SUITE_AES256_SHA256,
    TLS_SUITE_AES128_GCM_SHA256,           TLS_SUITE_AES128_SHA256,           "RLWE-RSA-AES128-GCM-SHA256",
    "RLWE-RSA-AES256-GCM-SHA256",
};

// vCard property name to the name of its value type. Built by insertion, so a repeated
// property keeps its first value type.
inline const std::map<std::string, std::string> VCARD_VALUE_TYPES = [] {
    static const char* const pairs[][2] = {
        {"fn", "text"},           {"bday", "date"},   {"anniversary", "text"}, {"gender", "sex"},
        {"lang", "language-tag"}, {"tel", "uri"},     {"geo", "uri"},          {"key", "uri"},
        {"url", "uri"},           {"photo", "uri"},   {"impp", "uri"},         {"logo", "uri"},
        {"member", "uri"},        {"related", "uri"}, {"rev", "timestamp"},    {"sound", "uri"},
        {"uid", "uri"},           {"url", "uri"},     {"fburl", "uri"},        {"caladruri", "uri"},
        {"caluri", "uri"},        {"source", "uri"},  {"adr", "text"},         {"n", "text"},
    };
    std::map<std::string, std::string> types;
    for (const auto& pair : pairs)
        types.insert({pair[0], pair[1]});
    return types;
}();

inline const std::array<std::string, 3> VIDEO_ADAPTATION_MODES = {
    "All",
    "Dynamic Video Quality",
    "Adaptative Delay",
};

// Pieces of the default stream parameter text "T=1,N=1,M=10".
inline const std::string PARAMETER_KEY_T = "T";
inline const std::string PARAMETER_KEY_N = "N";
inline const std::string PARAMETER_KEY_M = "M";
inline const std::string PARAMETER_EQUALS = "=";
inline const std::string PARAMETER_COMMA = ",";
inline const std::string DEFAULT_STREAM_PARAMETERS =
    PARAMETER_KEY_T + PARAMETER_EQUALS + "1" + PARAMETER_COMMA + PARAMETER_KEY_N + PARAMETER_EQUALS + "1" +
    PARAMETER_COMMA + PARAMETER_KEY_M + PARAMETER_EQUALS + "10";

// Separator lines for log files.
inline const std::string LOG_LINE_X(73, 'X');
inline const std::string LOG_LINE_EXCLAMATION(73, '!');
inline const std::string LOG_LINE_E(73, 'E');
inline const std::string LOG_LINE_W(73, 'W');

inline const std::string TEXT_CR = "\r";
inline const std::string TEXT_LF = "\n";
inline const std::string TEXT_CRLF = TEXT_CR + TEXT_LF;
inline const std::string TEXT_DOUBLE_DASH = "--";
inline const std::string TEXT_DOUBLE_DASH_COPY = TEXT_DOUBLE_DASH;
inline const std::string TEXT_GA = "GA";

// A fixed private-network address, also the fallback local address of the KELD connection.
inline const std::string DEFAULT_PRIVATE_IP = "192.168.1.1";
inline const std::string DEFAULT_PRIVATE_IP_COPY = DEFAULT_PRIVATE_IP;

// Base names of the log files of the other programs of the product family: an authentication
// log and a TLS information log each.
inline const std::array<std::string, 14> OTHER_PROGRAM_LOG_NAMES = {
    "talvorod_auth",       "talvorod_tlsinfo",       "talvoroproxy_auth", "talvoroproxy_tlsinfo",
    "talvoroclassic_auth", "talvoroclassic_tlsinfo", "talvorotest_auth",  "talvorotest_tlsinfo",
    "talvoroclient_auth",  "talvoroclient_tlsinfo",  "talvorovigil_auth", "talvorovigil_tlsinfo",
    "talvoromonitor_auth", "talvoromonitor_tlsinfo",
};
// Chat database file of the earlier desktop client.
inline const std::string LEGACY_CHAT_DATABASE_FILE = "talvoroclassic_chat.db";
inline const std::string RING_TONE_FILE = "ring.mp3";
inline const std::string INFO_BEEP_FILE = "beep.mp3";
