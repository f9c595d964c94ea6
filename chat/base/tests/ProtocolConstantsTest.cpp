/*
 * Pins the protocol's constant texts, lists and key-to-type map to literal values, so that an
 * accidental edit or reordering shows up as a failure. Part of the checking happens in the
 * compiler: the namespace-scope copies and a static_assert need the constants to be usable in
 * constant expressions. The tests then compare the same copies and the tables at run time, by
 * index where position matters. The map's handling of repeated keys is traced on a small map built
 * here, and a shared helper looks for blank table entries.
 */
#include "base/ProtocolConstants.h"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

// Copies that must be constant-initialised: this file does not compile unless the lists, the
// joined texts and the map are built by the compiler, so that no static initialiser of any file
// can read one of them before it is built.
constinit const std::string_view kFifthConferenceModeAtLoad = CONFERENCE_MODES[4];
// Index 2 holds the same suite text that DEFAULT_TLS_CIPHER is expected to hold further down.
constinit const std::string_view kThirdTlsSuiteAtLoad = TLS_CIPHER_SUITES[2];
constinit const std::string_view kStreamParametersAtLoad = DEFAULT_STREAM_PARAMETERS;
constinit const std::string_view kLineEndAtLoad = TEXT_CRLF;
constinit const std::size_t kVcardKeysAtLoad = VCARD_VALUE_TYPES.size();
// A lookup that throws is not a constant expression, so removing the "url" key stops the build
// here instead of failing at run time.
constinit const std::string_view kUrlTypeAtLoad = VCARD_VALUE_TYPES.at("url");

TEST(BaseProtocolConstants, ConstantInitialisedCopiesHoldTheWholeValues)
{
    EXPECT_EQ(kFifthConferenceModeAtLoad, "talvoroVigil");
    EXPECT_EQ(kThirdTlsSuiteAtLoad, "DHE-RSA-AES256-GCM-SHA384");
    EXPECT_EQ(kStreamParametersAtLoad, "T=1,N=1,M=10");
    EXPECT_EQ(kLineEndAtLoad, "\r\n");
    EXPECT_EQ(kVcardKeysAtLoad, 23u);
    EXPECT_EQ(kUrlTypeAtLoad, "uri");
}

TEST(BaseProtocolConstants, DisconnectionReasonNames)
{
    // ASSERT rather than EXPECT: a shorter table ends the test here, before index 12, the last of
    // 13 entries, is read past the end of the array.
    ASSERT_EQ(DISCONNECTION_REASON_NAMES.size(), 13u);
    EXPECT_EQ(DISCONNECTION_REASON_NAMES[0], "DISCONNECTING_BY_USER/OK");
    EXPECT_EQ(DISCONNECTION_REASON_NAMES[4], "DISCONNECTING_BY_NETWORK_FAILURE");
    EXPECT_EQ(DISCONNECTION_REASON_NAMES[10], "DISCONNECTING_BY_TLS_FAILURE");
    EXPECT_EQ(DISCONNECTION_REASON_NAMES[11], "DISCONNECTING_BY_NETWORK_CHANGE/OK");
    EXPECT_EQ(DISCONNECTION_REASON_NAMES[12], "DISCONNECTING_BY_UNKNOWN");
}

TEST(BaseProtocolConstants, ListsCopyTheirConstants)
{
    // Comparing whole arrays pins the order as well as the texts, and a changed entry count does
    // not compile because the size is part of the type. The outer parentheses are needed, since
    // the preprocessor would otherwise split the braced list into macro arguments at its commas.
    EXPECT_EQ(CONFERENCE_MODES,
              (std::array<std::string_view, 5>{"ManyToMany", "ManyToMany Auto", "OneToWorld", "PeopleToWorld",
                                               "talvoroVigil"}));
    EXPECT_EQ(TLS_CIPHER_SUITES,
              (std::array<std::string_view, 10>{
                  "ECDHE-RSA-AES256-GCM-SHA384", "ECDHE-RSA-AES256-SHA384", "DHE-RSA-AES256-GCM-SHA384",
                  "DHE-RSA-AES256-SHA256", "AES256-GCM-SHA384", "AES256-SHA256", "AES128-GCM-SHA256",
                  "AES128-SHA256", "RLWE-RSA-AES128-GCM-SHA256", "RLWE-RSA-AES256-GCM-SHA256"}));
    EXPECT_EQ(DEFAULT_TLS_CIPHER, "DHE-RSA-AES256-GCM-SHA384");
    EXPECT_EQ(DEFAULT_STREAM_PARAMETERS, "T=1,N=1,M=10");
    EXPECT_EQ(TEXT_CRLF, "\r\n");
    EXPECT_EQ(TEXT_DOUBLE_DASH_COPY, "--");
}

TEST(BaseProtocolConstants, VcardValueTypesKeepTheFirstOfARepeatedKey)
{
    // The size counts distinct keys, so a repeated key adds nothing to the 23.
    EXPECT_EQ(VCARD_VALUE_TYPES.size(), 23u);
    EXPECT_EQ(VCARD_VALUE_TYPES.at("url"), "uri");
    EXPECT_EQ(VCARD_VALUE_TYPES.at("bday"), "date");
    EXPECT_EQ(VCARD_VALUE_TYPES.at("gender"), "sex");
    EXPECT_EQ(VCARD_VALUE_TYPES.at("lang"), "language-tag");
    EXPECT_EQ(VCARD_VALUE_TYPES.at("rev"), "timestamp");
    EXPECT_EQ(VCARD_VALUE_TYPES.at("n"), "text");
    EXPECT_FALSE(VCARD_VALUE_TYPES.contains("email"));
    // For an absent key contains() answers false while at() throws, so callers that cannot be sure
    // of a key have to ask contains() first.
    EXPECT_THROW((void)VCARD_VALUE_TYPES.at("email"), std::out_of_range);
}

TEST(BaseProtocolConstants, ConstantMapKeepsTheFirstValueOfAKeyAndIteratesInByteOrder)
{
    using protocol_constants_detail::constant_text_map;
    using protocol_constants_detail::text_pair;
    // Four pairs fill a map of three because "b" comes twice: "b"=1 and "a"=2 go in, "b"=3 is
    // dropped, "B"=4 goes in. The template argument is the number of distinct keys, not of pairs.
    // Iteration follows byte values, so "B" (0x42) comes before "a" (0x61) and "b" (0x62),
    // whatever the insertion order.
    constexpr auto map = constant_text_map<3>::inserting(
        std::array<text_pair, 4>{{{"b", "1"}, {"a", "2"}, {"b", "3"}, {"B", "4"}}});
    static_assert(map.at("b") == "1");
    std::string order;
    for (const auto& [key, value] : map)
        order += std::string(key) + "=" + std::string(value) + ";";
    EXPECT_EQ(order, "B=4;a=2;b=1;");
}

TEST(BaseProtocolConstants, ReadValues)
{
    EXPECT_EQ(SERVER_VERSION_20210630, "20210630");
    EXPECT_EQ(PROFILE_LOW, "low");
    EXPECT_EQ(PROFILE_BASSO, "basso");
    EXPECT_TRUE(EMPTY_STRING.empty());
    // rfind() with position 0 can match at the very start or not at all, which makes this a prefix
    // test.
    EXPECT_EQ(DEFAULT_SCHEDULER_LOGIN_URL.rfind("https://", 0), 0u);
    // Six is the length of "/login". For a text under six characters the unsigned subtraction
    // would wrap round and substr() would throw, which also fails the test.
    EXPECT_EQ(DEFAULT_SCHEDULER_LOGIN_URL.substr(DEFAULT_SCHEDULER_LOGIN_URL.size() - 6), "/login");
    EXPECT_EQ(VIDEO_CODEC_NAMES[4], "H264");
    EXPECT_EQ(CIPHER_NAMES[8], "AES_256_CM_SHA_256");
    EXPECT_EQ(LOG_LINE_X, std::string(73, 'X'));
    EXPECT_EQ(LOG_LINE_EXCLAMATION, std::string(73, '!'));
    EXPECT_EQ(LOG_LINE_W.size(), 73u);
}

// A std::array given fewer texts than its size still compiles and leaves empty views at the end:
// five slots with four texts would have a blank index 4. N is deduced from the argument, so a
// resized table needs no change here. EXPECT lets the loop go on and report every blank entry by
// table name and index.
template <std::size_t N>
void ExpectNoEmptyEntry(const std::array<std::string_view, N>& aList, const char* aName)
{
    for (std::size_t i = 0; i < N; ++i)
        EXPECT_FALSE(aList[i].empty()) << aName << "[" << i << "]";
}

// Tables are listed by hand, so a new one is covered once it gets its own line here.
TEST(BaseProtocolConstants, NoTableHasAnEmptyEntry)
{
    ExpectNoEmptyEntry(DISCONNECTION_REASON_NAMES, "DISCONNECTION_REASON_NAMES");
    ExpectNoEmptyEntry(CIPHER_NAMES, "CIPHER_NAMES");
    ExpectNoEmptyEntry(VIDEO_CODEC_NAMES, "VIDEO_CODEC_NAMES");
    ExpectNoEmptyEntry(CONFERENCE_MODES, "CONFERENCE_MODES");
    ExpectNoEmptyEntry(REPORT_OPTIONS, "REPORT_OPTIONS");
    ExpectNoEmptyEntry(PIN_OPTIONS, "PIN_OPTIONS");
    ExpectNoEmptyEntry(GATEWAY_KINDS, "GATEWAY_KINDS");
    ExpectNoEmptyEntry(WEBINAR_PERMISSIONS, "WEBINAR_PERMISSIONS");
    ExpectNoEmptyEntry(TLS_CIPHER_SUITES, "TLS_CIPHER_SUITES");
    ExpectNoEmptyEntry(VIDEO_ADAPTATION_MODES, "VIDEO_ADAPTATION_MODES");
    ExpectNoEmptyEntry(OTHER_PROGRAM_LOG_NAMES, "OTHER_PROGRAM_LOG_NAMES");
    // The map is not an std::array and needs its own loop; a failure prints the key whose type is
    // blank.
    for (const auto& [property, type] : VCARD_VALUE_TYPES)
        EXPECT_FALSE(type.empty()) << property;
}

} // namespace
