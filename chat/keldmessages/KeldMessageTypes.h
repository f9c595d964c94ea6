#pragma once
// The one-byte type codes of the KELD protocol and the table of their names.
//
// The table is constant-initialised, so it is complete before any code of the plug-in runs and
// may be read from any thread.
#include <array>
#include <cstddef>
#include <string_view>

enum KeldMessageType : int
{
    MSGT_KELD_AUTH_REQ = 1,
    MSGT_KELD_AUTH_REPLY = 2,
    MSGT_KELD_UPDATE_DUPLICATE = 3,
    MSGT_KELD_NEWS_REPLY = 4,
    MSGT_KELD_PREF_REFRESH = 5,
    MSGT_KELD_REJECT = 6,
    MSGT_KELD_CALL_REQ = 7,
    MSGT_KELD_CALL_REPLY = 8,
    MSGT_KELD_CALL_JOIN = 9,
    MSGT_KELD_INVITE_REQ = 10,
    MSGT_KELD_INVITE_REPLY = 11,
    MSGT_KELD_DUMMY = 12,
    MSGT_KELD_SEARCH_REQ = 13,
    MSGT_KELD_SEARCH_REPLY = 14,
    MSGT_KELD_SAVE_PREF_REQ = 15,
    MSGT_KELD_SAVE_PREF_REPLY = 16,
    MSGT_KELD_SEND_MSG = 17,
    MSGT_KELD_RECV_MSG = 18,
    MSGT_KELD_CHANGE_ST_REQ = 19,
    MSGT_KELD_QUIT = 20,
    MSGT_KELD_PROFILE_REQ = 21,
    MSGT_KELD_PROFILE_REPLY = 22,
    MSGT_KELD_GROUP_REQ = 23,
    MSGT_KELD_GROUP_REPLY = 24,
    MSGT_KELD_POST_INVITE = 25,
    MSGT_KELD_INVITE_REFUSED_TIMEOUT = 26,
    MSGT_KELD_ENTER_BY_BACKDOOR = 27,
    MSGT_KELD_REDIRECT = 28,
    MSGT_KELD_WATCHD_HB = 29,
    MSGT_KELD_FORCE_STATUS = 30,
    MSGT_KELD_KILL_CLIENTMM = 31,
    MSGT_KELD_FORCE_PREF = 32,
    MSGT_KELD_MNG_GROUP = 33,
    MSGT_KELD_KERB_AUTH = 34,
    MSGT_KELD_STOP_CALL = 35,
    MSGT_KELD_INVITE_NEW_CONTACT = 36,
    MSGT_KELD_RESPONSE_NEW_CONTACT = 37,
    MSGT_KELD_REFRESH_CONTACTS = 38,
    MSGT_KELD_CHANGE_LANG = 39,
    MSGT_KELD_GENERIC = 40,
    MSGT_KELD_APP2NUC_REQ = 41,
    MSGT_KELD_APP2NUC_REPLY = 42,
    MSGT_KELD_SEND_FILE = 43,
    MSGT_KELD_RECV_FILE = 44,
    MSGT_KELD_APP2NUC_PASS_REQ = 45,
    MSGT_KELD_APP2NUC_PASS_REPLY = 46,
    MSGT_KELD_SEND_GEOPOS = 47,
    MSGT_KELD_SEND_VCARD = 48,
    MSGT_KELD_VAR_SIZE = 49,
    MSGT_KELD_CHAT_NOTIFY = 50,
    MSGT_KELD_CHAT = 51,
    MSGT_KELD_CHAT_SYNC_REQ = 52,
    MSGT_KELD_CHAT_SYNC_REPLY = 53,
    MSGT_KELD_DIGEST = 54,
    MSGT_KELD_ALERT = 55,
    MSGT_KELD_CHAT_CHAIN = 56,
    MSGT_KELD_SAVE_PREF_DIFF = 57,
    MSGT_KELD_DEP_REQ = 58,
    MSGT_KELD_DEP_REPLY = 59,
    MSGT_KELD_MNG_GROUP_CHAT = 60,
    MSGT_KELD_UPDATE_INFO = 61,
    MSGT_KELD_PUSH_NOTIFY = 62,
    MSGT_KELD_AUTH_MSG_REQ = 63,
    MSGT_KELD_BLOCK_CONTACT = 64,
    MSGT_KELD_VALIDATE_PWD = 65,
    MSGT_KELD_MANAGE_SESSION = 66,
    MSGT_KELD_CHAT_NOTIFY_RECEIPT_REPLY = 67,
    MSGT_KELD_CHAT_NOTIFY_RECEIPT_REQ = 68,
    MSGT_KELD_CALL_REPORT = 69,
    MSGT_KELD_USER_KEYS_REQ = 70,
    MSGT_KELD_USER_KEYS_REPLY = 71,
    MSGT_KELD_CHAT_CMD = 72,
    MSGT_KELD_UPDATE_IMAGE = 73,
    MSGT_KELD_AUTH_REQ_API = 74,
    MSGT_KELD_AUTH_REPLY_API = 75,
};

// Names indexed by type code: entry 0 is the empty text, entry n "MSGT_KELD_" and the message
// name. A frame carries any byte as its type, so a code outside 0 to 75 (negative or not) also
// reads as the empty text rather than past the table.
class KeldMessageTypeNameTable
{
public:
    static constexpr std::size_t Count = 76;

    constexpr std::string_view operator[](int aCode) const
    {
        if (aCode < 0 || static_cast<std::size_t>(aCode) >= Count) {
            return std::string_view();
        }
        return FNames[static_cast<std::size_t>(aCode)];
    }
    constexpr std::size_t size() const { return Count; }

private:
    static constexpr std::array<std::string_view, Count> FNames = {
        "",
        "MSGT_KELD_AUTH_REQ",                  // 1
        "MSGT_KELD_AUTH_REPLY",                // 2
        "MSGT_KELD_UPDATE_DUPLICATE",          // 3
        "MSGT_KELD_NEWS_REPLY",                // 4
        "MSGT_KELD_PREF_REFRESH",              // 5
        "MSGT_KELD_REJECT",                    // 6
        "MSGT_KELD_CALL_REQ",                  // 7
        "MSGT_KELD_CALL_REPLY",                // 8
        "MSGT_KELD_CALL_JOIN",                 // 9
        "MSGT_KELD_INVITE_REQ",                // 10
        "MSGT_KELD_INVITE_REPLY",              // 11
        "MSGT_KELD_DUMMY",                     // 12
        "MSGT_KELD_SEARCH_REQ",                // 13
        "MSGT_KELD_SEARCH_REPLY",              // 14
        "MSGT_KELD_SAVE_PREF_REQ",             // 15
        "MSGT_KELD_SAVE_PREF_REPLY",           // 16
        "MSGT_KELD_SEND_MSG",                  // 17
        "MSGT_KELD_RECV_MSG",                  // 18
        "MSGT_KELD_CHANGE_ST_REQ",             // 19
        "MSGT_KELD_QUIT",                      // 20
        "MSGT_KELD_PROFILE_REQ",               // 21
        "MSGT_KELD_PROFILE_REPLY",             // 22
        "MSGT_KELD_GROUP_REQ",                 // 23
        "MSGT_KELD_GROUP_REPLY",               // 24
        "MSGT_KELD_POST_INVITE",               // 25
        "MSGT_KELD_INVITE_REFUSED_TIMEOUT",    // 26
        "MSGT_KELD_ENTER_BY_BACKDOOR",         // 27
        "MSGT_KELD_REDIRECT",                  // 28
        "MSGT_KELD_WATCHD_HB",                 // 29
        "MSGT_KELD_FORCE_STATUS",              // 30
        "MSGT_KELD_KILL_CLIENTMM",             // 31
        "MSGT_KELD_FORCE_PREF",                // 32
        "MSGT_KELD_MNG_GROUP",                 // 33
        "MSGT_KELD_KERB_AUTH",                 // 34
        "MSGT_KELD_STOP_CALL",                 // 35
        "MSGT_KELD_INVITE_NEW_CONTACT",        // 36
        "MSGT_KELD_RESPONSE_NEW_CONTACT",      // 37
        "MSGT_KELD_REFRESH_CONTACTS",          // 38
        "MSGT_KELD_CHANGE_LANG",               // 39
        "MSGT_KELD_GENERIC",                   // 40
        "MSGT_KELD_APP2NUC_REQ",               // 41
        "MSGT_KELD_APP2NUC_REPLY",             // 42
        "MSGT_KELD_SEND_FILE",                 // 43
        "MSGT_KELD_RECV_FILE",                 // 44
        "MSGT_KELD_APP2NUC_PASS_REQ",          // 45
        "MSGT_KELD_APP2NUC_PASS_REPLY",        // 46
        "MSGT_KELD_SEND_GEOPOS",               // 47
        "MSGT_KELD_SEND_VCARD",                // 48
        "MSGT_KELD_VAR_SIZE",                  // 49
        "MSGT_KELD_CHAT_NOTIFY",               // 50
        "MSGT_KELD_CHAT",                      // 51
        "MSGT_KELD_CHAT_SYNC_REQ",             // 52
        "MSGT_KELD_CHAT_SYNC_REPLY",           // 53
        "MSGT_KELD_DIGEST",                    // 54
        "MSGT_KELD_ALERT",                     // 55
        "MSGT_KELD_CHAT_CHAIN",                // 56
        "MSGT_KELD_SAVE_PREF_DIFF",            // 57
        "MSGT_KELD_DEP_REQ",                   // 58
        "MSGT_KELD_DEP_REPLY",                 // 59
        "MSGT_KELD_MNG_GROUP_CHAT",            // 60
        "MSGT_KELD_UPDATE_INFO",               // 61
        "MSGT_KELD_PUSH_NOTIFY",               // 62
        "MSGT_KELD_AUTH_MSG_REQ",              // 63
        "MSGT_KELD_BLOCK_CONTACT",             // 64
        "MSGT_KELD_VALIDATE_PWD",              // 65
        "MSGT_KELD_MANAGE_SESSION",            // 66
        "MSGT_KELD_CHAT_NOTIFY_RECEIPT_REPLY", // 67
        "MSGT_KELD_CHAT_NOTIFY_RECEIPT_REQ",   // 68
        "MSGT_KELD_CALL_REPORT",               // 69
        "MSGT_KELD_USER_KEYS_REQ",             // 70
        "MSGT_KELD_USER_KEYS_REPLY",           // 71
        "MSGT_KELD_CHAT_CMD",                  // 72
        "MSGT_KELD_UPDATE_IMAGE",              // 73
        "MSGT_KELD_AUTH_REQ_API",              // 74
        "MSGT_KELD_AUTH_REPLY_API",            // 75
    };
};

inline constexpr KeldMessageTypeNameTable keldMessageTypeNames{};
