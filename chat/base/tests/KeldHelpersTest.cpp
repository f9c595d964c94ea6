/*
 * Pins down the helpers for status texts, separator escaping, display names, random text,
 * capability digits, TLS defaults and host resolution. Most tests walk a table of inputs and exact
 * results. Several of these formats are read back from stored records or sent on, so the tests
 * compare whole texts, including quotes, markers and byte order. The first host resolution test
 * asks the system's resolver; the later ones call FakeResolver::Reset, pass its functions to
 * GetHostIPAddress and then check what it recorded.
 */
#include "base/KeldHelpers.h"
#include "base/Exception.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <sys/un.h>

namespace {

TEST(BaseKeldHelpers, PresenceTextsCarryTheirQuotes)
{
    // The codes are not contiguous: 0 to 7 and then 101 and 102. The last entries probe the values
    // next to those ranges, which must fall back to "Unknown" with its quotes.
    const std::pair<int, const char*> cases[] = {
        {0, "\"Offline\""},
        {1, "\"Online\""},
        {2, "\"Do not disturb\""},
        {3, "\"In keld conference\""},
        {4, "\"In standard conference\""},
        {5, "\"Waiting for call reply\""},
        {6, "\"Waiting for call join\""},
        {7, "\"Waiting for invite reply\""},
        {101, "\"Not present\""},
        {102, "\"Not available\""},
        {8, "\"Unknown\""},
        {100, "\"Unknown\""},
        {103, "\"Unknown\""},
        {-1, "\"Unknown\""},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(keldPresenceText(code), text) << code;
}

TEST(BaseKeldHelpers, CallResultTextsCarryTheirQuotes)
{
    // Code 7 lies inside the range but has no text of its own, so it reads the same as 10 and -1,
    // which lie outside.
    const std::pair<int, const char*> cases[] = {
        {0, "\"OK\""},
        {1, "\"No resource\""},
        {2, "\"Db problem\""},
        {3, "\"Internal problem\""},
        {4, "\"User invited\""},
        {5, "\"User inviting\""},
        {6, "\"All the invited users are busy\""},
        {7, "\"Unknown\""},
        {8, "\"All the invited users are busy or unreachable\""},
        {9, "\"All the invited users are unreachable\""},
        {10, "\"Unknown\""},
        {-1, "\"Unknown\""},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(keldCallResultText(code), text) << code;
}

TEST(BaseKeldHelpers, PresenceTests)
{
    struct Case
    {
        int code;
        bool valid, away, unavailable, waiting;
    };
    // The groups overlap: 101 and 102 are both away and unavailable, while 2 is unavailable
    // without being away. Waiting covers 5 to 7, and a code that is not valid belongs to no group.
    const Case cases[] = {
        {0, true, false, false, false},    {1, true, false, false, false},   {2, true, false, true, false},
        {3, true, false, false, false},    {4, true, false, false, false},   {5, true, false, false, true},
        {6, true, false, false, true},     {7, true, false, false, true},    {8, false, false, false, false},
        {100, false, false, false, false}, {101, true, true, true, false},   {102, true, true, true, false},
        {103, false, false, false, false}, {-1, false, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keldStatusIsValid(c.code), c.valid) << c.code;
        EXPECT_EQ(keldStatusIsAway(c.code), c.away) << c.code;
        EXPECT_EQ(keldStatusIsUnavailable(c.code), c.unavailable) << c.code;
        EXPECT_EQ(keldStatusIsWaiting(c.code), c.waiting) << c.code;
    }
}

TEST(BaseKeldHelpers, GroupChatEventsAndIntToBool)
{
    // The range includes both of its ends, 20 and 28.
    EXPECT_FALSE(keldIsGroupChatEvent(19));
    EXPECT_TRUE(keldIsGroupChatEvent(20));
    EXPECT_TRUE(keldIsGroupChatEvent(28));
    EXPECT_FALSE(keldIsGroupChatEvent(29));
    EXPECT_FALSE(IntToBool(0));
    // Only values above zero count as true, unlike the built-in conversion to bool, which turns -5
    // into true.
    EXPECT_FALSE(IntToBool(-5));
    EXPECT_TRUE(IntToBool(1));
    EXPECT_TRUE(IntToBool(42));
}

TEST(BaseKeldHelpers, StripSchemeLowerCasesAndTellsTls)
{
    struct Case
    {
        const char* address;
        const char* stripped;
        bool tls;
    };
    const Case cases[] = {
        {"TLS://Host.Example:9010", "host.example:9010", true},
        {"tcp://a", "a", false},
        {"TCP://Server:80", "server:80", false},
        {"a", "a", true},
        {"Host.Example", "host.example", true},
        {"x-tls://h", "h", true},
        {"tcp://tls://h", "h", true}, // "tls://" wins wherever it stands
        {"", "", true},
    };
    for (const Case& c : cases) {
        std::string address = c.address;
        // The address is changed in place and the return value carries the TLS choice, so the call
        // has to come before the check of the text.
        EXPECT_EQ(keldStripScheme(address), c.tls) << c.address;
        EXPECT_EQ(address, c.stripped) << c.address;
    }
}

TEST(BaseKeldHelpers, SplitStringKeepsEmptyPieces)
{
    struct Case
    {
        const char* text;
        std::vector<std::string> items;
    };
    // Each separator adds a piece, so "$" gives two empty ones. Empty text is the exception: it
    // gives no piece at all, not a single empty one.
    const Case cases[] = {
        {"a$b", {"a", "b"}}, {"a$$b", {"a", "", "b"}}, {"a$", {"a", ""}}, {"$", {"", ""}},
        {"$a", {"", "a"}},   {"abc", {"abc"}},         {"", {}},
    };
    for (const Case& c : cases) {
        // Starting with an item shows that the list is really cleared, also for the empty text,
        // which adds nothing.
        TStringList list(std::vector<std::string>{"old"});
        SplitString(c.text, '$', &list, true);
        EXPECT_EQ(list.FItems, c.items) << c.text;
    }
}

TEST(BaseKeldHelpers, SplitStringAppendsUnlessToldToClear)
{
    TStringList list(std::vector<std::string>{"old"});
    // Empty text adds no piece, so without clearing the list stays as it was; with clearing,
    // further down, it ends up empty.
    SplitString("", '$', &list, false);
    EXPECT_EQ(list.FItems, (std::vector<std::string>{"old"}));
    SplitString("x~y", '~', &list, false);
    EXPECT_EQ(list.FItems, (std::vector<std::string>{"old", "x", "y"}));
    SplitString("", '$', &list, true);
    EXPECT_TRUE(list.IsEmpty());
}

TEST(BaseKeldHelpers, EscapeSeparatorsWritesTheMarkers)
{
    // The four separators map to $ = __S.S__, 0xA7 = __P.P__, ~ = __Z.Z__ and 0xA3 = __E.E__. The
    // literals are broken after the hex escapes because the following c and e would otherwise be
    // read as part of them.
    EXPECT_EQ(escapeSeparators("a$b\xA7"
                               "c~d\xA3"
                               "e"),
              "a__S.S__b__P.P__c__Z.Z__d__E.E__e");
    EXPECT_EQ(unescapeSeparators("a__S.S__b__P.P__c__Z.Z__d__E.E__e"), "a$b\xA7"
                                                                       "c~d\xA3"
                                                                       "e");
    // A marker already in the text comes back as its separator.
    EXPECT_EQ(unescapeSeparators(escapeSeparators("x__S.S__y")), "x$y");
}

TEST(BaseKeldHelpers, EscapedRecordFieldsRoundTrip)
{
    const std::string fields[] = {
        "plain",
        "$~$~",
        "Fran\xC3\xA7ois \xC2\xA3"
        "5", // c with cedilla ends in 0xA7, the pound sign in 0xA3
        "",
        "__S.S_",
        // Escaped neighbours put marker ends around the text between them, but no whole marker.
        "\xC2\xA3Z.Z\xC2\xA7",
        // Here the escaped form holds extra markers, each overlapping one put in before it, so
        // every pass still finds the inserted one first.
        "$P.P$E.E~",
        "$$S.S$$",
    };
    for (const std::string& field : fields) {
        // "$P.P$E.E~" is stored as "__S.S__P.P__S.S__E.E__Z.Z__", which also contains "__P.P__" by
        // accident. The pass for $ runs first and uses up the underscores on both sides of P.P, so
        // the later pass for 0xA7 finds nothing to replace.
        const std::string escaped = escapeSeparators(field);
        // None of the four separator bytes may remain, or the field would be split when its record
        // is read.
        EXPECT_EQ(escaped.find_first_of("$~\xA7\xA3"), std::string::npos) << field;
        EXPECT_EQ(unescapeSeparators(escaped), field);
    }
}

TEST(BaseKeldHelpers, UnescapingRunsOneLevelAfterTheOtherAsStoredRecordsAreRead)
{
    // Escaping is not one-to-one: both texts are stored as "__E.E__S.S__E.E__", which reads back
    // as the second one.
    EXPECT_EQ(escapeSeparators("\xA3S.S\xA3"), "__E.E__S.S__E.E__");
    // The single $ becomes "__S.S__" between "__E.E" and "E.E__", which gives the same stored text
    // as the line above.
    EXPECT_EQ(escapeSeparators("__E.E$E.E__"), "__E.E__S.S__E.E__");

    // Stored texts read level 0 first, each pass on the result of the one before: a separator
    // put back splits what would have been a later marker, and no pass looks at text it wrote.
    struct Case
    {
        const char* stored;
        const char* read;
    };
    // In "__S.S__S.S__" the first match takes the shared underscores, so "S.S__" stays behind as
    // plain text. In "_____S.S__" the marker needs only the two underscores next to the S, and the
    // other three remain.
    const Case cases[] = {
        {"__E.E__S.S__E.E__", "__E.E$E.E__"}, {"__Z.Z__S.S__Z.Z__", "__Z.Z$Z.Z__"},
        {"__P.P__Z.Z__", "\xA7Z.Z__"},        {"__Z.Z__P.P__", "__Z.Z\xA7"},
        {"__S.S__S.S__", "$S.S__"},           {"_____S.S__", "___$"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(unescapeSeparators(c.stored), c.read) << c.stored;
}

TEST(BaseKeldHelpers, EscapeConferenceTextBytes)
{
    const std::string expected =
        std::string("a") + "\x5F\x5F\x24\xA3\xA3\x24\x5F\x5F" + "b" + "__$++$__" + "c";
    // The space becomes "__$", two 0xA3 bytes and "$__", while the colon becomes "__$++$__". The b
    // in the expected text is a separate piece because directly after \x5F it would be read as one
    // more hex digit.
    EXPECT_EQ(escapeConferenceText("a b:c"), expected);
    EXPECT_EQ(escapeConferenceText("none"), "none");
}

TEST(BaseKeldHelpers, DisplayNames)
{
    struct Case
    {
        const char* first;
        const char* surname;
        bool firstNameFirst;
        const char* name;
    };
    // Both parts are trimmed before they are tested for emptiness, so white space alone counts as
    // missing. A missing part takes its space or comma with it, and spaces inside a name stay.
    const Case cases[] = {
        {"  Alpha ", "Beta", true, "Alpha Beta"},
        {"  Alpha ", "Beta", false, "Beta, Alpha"},
        {" ", "Beta", true, "Beta"},
        {"Alpha", "\t\n", false, "Alpha"},
        {"  ", " ", true, "_Unnamed_"},
        {"", "", false, "_Unnamed_"},
        {"Ana Maria", " de la Cruz ", true, "Ana Maria de la Cruz"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keldDisplayName(c.first, c.surname, c.firstNameFirst), c.name);
    EXPECT_EQ(Trim(" \tx \r\n"), "x");
}

TEST(BaseKeldHelpers, RandomIntStaysInRangeAndReachesBothEnds)
{
    // The upper bound is exclusive, so 1 leaves only 0; zero and negative bounds also give 0 and
    // do not fail.
    for (int n : {0, 1, -3}) {
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(RandomInt(n), 0);
    }
    std::set<int> seen;
    // With fair draws, the chance that 200 of them miss one of the two values is about 2 to the
    // power of -199.
    for (int i = 0; i < 200; ++i) {
        const int value = RandomInt(2);
        ASSERT_TRUE(value == 0 || value == 1);
        seen.insert(value);
    }
    EXPECT_EQ(seen.size(), 2u);
}

TEST(BaseKeldHelpers, RandomAlnumStringUsesTheWholeAlphabet)
{
    const std::string alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // A length of zero or below gives an empty text, not an error.
    EXPECT_EQ(RandomAlnumString(0), "");
    EXPECT_EQ(RandomAlnumString(-4), "");
    EXPECT_EQ(RandomAlnumString(9).size(), 9u);
    // 62 * 100 draws: every character shows up (each misses with chance below 1e-40).
    const std::string text = RandomAlnumString(6200);
    ASSERT_EQ(text.size(), 6200u);
    // Comparing the sets works both ways: no character of the alphabet is missing and no other one
    // turns up.
    EXPECT_EQ(std::set<char>(text.begin(), text.end()), std::set<char>(alphabet.begin(), alphabet.end()));
    // Two equal texts would come up by chance once in 62 to the power of 20, so a match would mean
    // that the generator starts over on each call.
    EXPECT_NE(RandomAlnumString(20), RandomAlnumString(20));
}

TEST(BaseKeldHelpers, CapabilitiesSwapBetweenKeptAndSignInOrder)
{
    // The result is the last digit followed by the one before it, with 0 for a missing digit. So
    // "5" becomes "50", and "ABC" becomes "CB", losing its first digit.
    const std::pair<const char*, const char*> cases[] = {
        {"", "00"}, {"5", "50"}, {"1F", "F1"}, {"ABC", "CB"}, {"31", "13"},
    };
    for (const auto& [text, converted] : cases) {
        EXPECT_EQ(keldCapabilitiesCopy(text), converted);
        EXPECT_EQ(keldCapabilitiesFrom(text), converted);
    }
    // Swapping twice restores a two-digit text, and the lower-case letter is kept.
    EXPECT_EQ(keldCapabilitiesCopy(keldCapabilitiesCopy("7a")), "7a");
}

TEST(BaseKeldHelpers, CapabilityBitsAreReadAndWritten)
{
    std::string caps = "00";
    // Capability n is bit n % 4 of the digit at position n / 4, counted from the left. For 4 that
    // is bit 0 of the second digit, giving "01"; for 3, further down, it is bit 3 of the first
    // digit, giving "80".
    keldCapabilitySet(caps, 4, true);
    EXPECT_EQ(caps, "01");
    EXPECT_TRUE(keldCapabilityIsSet(caps, 4));
    EXPECT_FALSE(keldCapabilityIsSet(caps, 0));

    caps = "00";
    keldCapabilitySet(caps, 3, true);
    EXPECT_EQ(caps, "80");

    // The sign-in request: 0, 1 and 4 set give "31", sent as "13".
    caps = keldCapabilitiesFrom("");
    // Converting the empty text supplied "00" to start from. Bits 0 and 1 make the first digit 3,
    // and capability 4 makes the second digit 1.
    for (int n : {0, 1, 4})
        keldCapabilitySet(caps, n, true);
    EXPECT_EQ(caps, "31");
    EXPECT_EQ(keldCapabilitiesFrom(caps), "13");

    caps = "f1";
    // F is 1111 in binary; without bit 2 it is 1011, which is B.
    keldCapabilitySet(caps, 2, false);
    EXPECT_EQ(caps, "B1"); // read in either case, written upper case
    // Capability 4 is looked up in the second digit, so the z in front, which is no hex digit,
    // does not matter. A is 1010 in binary: bit 0 is clear and bit 1 is set, as the next two
    // checks show for a lower-case a.
    EXPECT_TRUE(keldCapabilityIsSet("zA", 4) == false);
    EXPECT_TRUE(keldCapabilityIsSet("a", 1));
    EXPECT_FALSE(keldCapabilityIsSet("a", 0));
}

// Runs aCall and expects an Exception with exactly this text. The failure it adds is not fatal, so
// the remaining checks of the calling test still run. An exception of another type is not caught
// here and ends that test.
void ExpectException(const std::function<void()>& aCall, const char* aText)
{
    try {
        aCall();
        ADD_FAILURE() << "no exception, expected " << aText;
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), aText);
    }
}

TEST(BaseKeldHelpers, CapabilityErrorsLeaveTheTextUnchanged)
{
    // The text has a digit for capability 5, yet the number is refused: the limit lies in the
    // capability number and not in the length of the text.
    ExpectException([] { keldCapabilityIsSet("01", 5); }, "Capabilities required not available");
    ExpectException([] { keldCapabilityIsSet("01", -1); }, "Capabilities required not available");
    std::string caps = "01";
    ExpectException([&] { keldCapabilitySet(caps, 5, true); }, "Capabilities required not available");
    EXPECT_EQ(caps, "01");

    // At the text's length a digit reads as 0; beyond it there is no digit.
    EXPECT_FALSE(keldCapabilityIsSet("1", 4));
    caps = "1";
    // Writing is stricter than reading: position 1 of a one-digit text reads as 0, but there is no
    // digit there to change.
    ExpectException([&] { keldCapabilitySet(caps, 4, true); }, "Required block is not available");
    EXPECT_EQ(caps, "1");
    EXPECT_FALSE(keldCapabilityIsSet("", 0));
    // Capability 4 needs position 1, which is beyond the length 0 of the empty text. Capability 0
    // needs position 0, which equals the length and therefore still reads as 0.
    ExpectException([] { keldCapabilityIsSet("", 4); }, "Required block is not available");

    EXPECT_EQ(keldCapabilityDigit("AB", 1), 'B');
    // The position equal to the length gives the zero character; one further on throws.
    EXPECT_EQ(keldCapabilityDigit("AB", 2), '\0');
    ExpectException([] { keldCapabilityDigit("AB", 3); }, "Required block is not available");
}

TEST(BaseKeldHelpers, WithTrailingBackslash)
{
    EXPECT_EQ(WithTrailingBackslash("certs"), "certs\\");
    EXPECT_EQ(WithTrailingBackslash("certs\\"), "certs\\");
    // Empty text stays empty and does not become a lone separator. A forward slash does not count
    // as the trailing backslash, so "certs/" gets one as well.
    EXPECT_EQ(WithTrailingBackslash(""), "");
    EXPECT_EQ(WithTrailingBackslash("certs/"), "certs/\\");
}

TEST(BaseKeldHelpers, DefaultTlsSettingsReplaceEveryField)
{
    TwspSSLConfig config;
    // The fields set here get values that differ from the defaults, so a field that the call
    // leaves alone shows up in the checks below.
    config.role = 0;
    config.protocolLevel = 9;
    config.serverCipherList = "x";
    config.verifyDepth = 3;
    config.checkHostName = true;
    config.expectedHostName = "h";
    config.optionFlags = 1;
    config.auxFlag = true;
    config.keyPassphrase = "not-empty";
    config.serverGroups = "X25519";
    config.caMode = 7;
    config.crlMode = 1;
    config.fileFormat = 1;

    TwspSSLConfig& filled = keldDefaultTlsSettings(config, "");
    // The returned reference is the caller's own record, filled in place, not a copy.
    EXPECT_EQ(&filled, &config);
    EXPECT_EQ(config.role, 1);
    EXPECT_EQ(config.protocolLevel, 4);
    EXPECT_EQ(config.serverCipherList, "DHE-RSA-AES256-GCM-SHA384");
    EXPECT_EQ(config.dhKeyBits, 2048);
    EXPECT_EQ(config.dhFileCount, 10);
    // An empty folder gets no separator, so the file names below remain relative paths instead of
    // pointing to the root folder.
    EXPECT_EQ(config.baseDirectory, "");
    EXPECT_EQ(config.certificateFile, "client_cert.pem");
    EXPECT_EQ(config.privateKeyFile, "client_key.pem");
    EXPECT_EQ(config.fileFormat, 0);
    EXPECT_EQ(config.caMode, 0);
    EXPECT_EQ(config.caFile, "ca_cert.pem");
    EXPECT_EQ(config.caDirectory, "ca_repository");
    EXPECT_EQ(config.crlMode, 0);
    EXPECT_EQ(config.crlDirectory, "crl_repository");
    EXPECT_EQ(config.verifyDepth, 100);
    EXPECT_FALSE(config.checkHostName);
    EXPECT_EQ(config.expectedHostName, "");
    EXPECT_EQ(config.optionFlags, 0);
    EXPECT_FALSE(config.auxFlag);
    EXPECT_TRUE(config.keyPassphrase.empty());
    EXPECT_EQ(config.serverGroups, "");
}

TEST(BaseKeldHelpers, DefaultTlsBaseFolderEndsInThePathSeparator)
{
    TwspSSLConfig config;
    keldDefaultTlsSettings(config, "/opt/chat/certs");
    EXPECT_EQ(config.baseDirectory, "/opt/chat/certs/");
    // Files are found by concatenation.
    EXPECT_EQ(config.baseDirectory + config.caFile, "/opt/chat/certs/ca_cert.pem");
    // A separator that is already there is not doubled, and a second call on the same record
    // replaces the folder instead of adding to it.
    keldDefaultTlsSettings(config, "/opt/chat/certs/");
    EXPECT_EQ(config.baseDirectory, "/opt/chat/certs/");
}

TEST(BaseKeldHelpers, FreshTlsRecordIsEmpty)
{
    // A fresh record is not usable as it stands: role 0 means server, and protocol level 0 is one
    // of the refused values. It has to be filled before a TLS context is built from it.
    const TwspSSLConfig config;
    EXPECT_EQ(config.role, 0);
    EXPECT_EQ(config.protocolLevel, 0);
    EXPECT_EQ(config.dhKeyBits + config.dhFileCount + config.fileFormat + config.caMode + config.crlMode +
                  config.verifyDepth + config.optionFlags,
              0);
    EXPECT_FALSE(config.checkHostName || config.auxFlag);
    EXPECT_TRUE(config.serverCipherList.empty() && config.baseDirectory.empty() &&
                config.certificateFile.empty() && config.privateKeyFile.empty() && config.caFile.empty() &&
                config.caDirectory.empty() && config.crlDirectory.empty() &&
                config.expectedHostName.empty() && config.keyPassphrase.empty() &&
                config.serverGroups.empty());
}

TEST(BaseKeldHelpers, DefaultLocalIpIsAPrivateDottedAddress)
{
    const std::string ip = DefaultLocalIP();
    EXPECT_EQ(ip.size(), 11u);
    in_addr address{};
    ASSERT_EQ(inet_pton(AF_INET, ip.c_str(), &address), 1);
    // Converted to host order so that the first octet is in the top byte; the shifts below depend
    // on that.
    const std::uint32_t host = ntohl(address.s_addr);
    // These are the three private IPv4 ranges: first octet 10; first octet 172 with a second one
    // from 16 to 31, where 0xAC1 is the top 12 bits; and 192 followed by 168.
    const bool isPrivate = (host >> 24) == 10 || (host >> 20) == 0xAC1 || (host >> 16) == 0xC0A8;
    EXPECT_TRUE(isPrivate) << ip;
}

// --- Host resolution -----------------------------------------------------------------------------

TEST(BaseHostResolution, ResolvesLocalhostAndNumericAddresses)
{
    std::string host = "localhost";
    EXPECT_EQ(GetHostIPAddress(host), 0);
    // Which of the two comes back depends on how the machine orders its IPv4 and IPv6 answers.
    EXPECT_TRUE(host == "127.0.0.1" || host == "::1") << host;

    // Numeric input is not returned as typed but in its standard short form, so the long IPv6 text
    // comes back with "::" and a dotted IPv4 ending.
    const std::pair<const char*, const char*> numeric[] = {
        {"127.0.0.1", "127.0.0.1"},
        {"::1", "::1"},
        {"0:0:0:0:0:ffff:7f00:1", "::ffff:127.0.0.1"},
    };
    for (const auto& [input, text] : numeric) {
        host = input;
        EXPECT_EQ(GetHostIPAddress(host), 0) << input;
        EXPECT_EQ(host, text);
    }
}

// A stand-in for the system resolver: it answers from a prepared list and records what it was
// asked, so that every outcome shows without a DNS query.
struct FakeResolver
{
    // The state is static because Resolve and Release are static functions, so it is shared by all
    // tests and Reset has to run before each use. Reset leaves node, hints and serviceGiven alone;
    // these change with the next call of Resolve.
    static inline int error = 0;
    static inline addrinfo* answers = nullptr;
    static inline addrinfo hints{};
    static inline std::string node;
    static inline bool serviceGiven = false;
    static inline int releases = 0;

    static int Resolve(const char* aNode, const char* aService, const addrinfo* aHints, addrinfo** aResult)
    {
        node = aNode;
        serviceGiven = aService != nullptr;
        // Copied by value, because the caller's hints may be gone by the time the test looks at
        // them.
        hints = *aHints;
        *aResult = error == 0 ? answers : nullptr;
        return error;
    }
    static void Release(addrinfo* aResult)
    {
        // The release must get the head of the list that Resolve handed out. Nothing is freed
        // here, since the nodes are members of an Answers object in the test.
        EXPECT_EQ(aResult, answers);
        ++releases;
    }
    static KeldResolverFunctions Functions() { return {&Resolve, &Release}; }
    static void Reset(int aError, addrinfo* aAnswers)
    {
        // The answers are only pointed to, so the object that holds them must outlive the call
        // under test.
        error = aError;
        answers = aAnswers;
        releases = 0;
    }
};

// One answer of each kind, linked in the order given.
struct Answers
{
    sockaddr_un local{};
    sockaddr_in6 v6{};
    sockaddr_in v4{};
    addrinfo localAnswer{}, v6Answer{}, v4Answer{};

    // Fills each address and points its answer at it. These pointers lead into the object itself,
    // so a copy of an Answers would still refer to the addresses of the original.
    Answers()
    {
        local.sun_family = AF_UNIX;
        localAnswer.ai_family = AF_UNIX;
        localAnswer.ai_addr = reinterpret_cast<sockaddr*>(&local);
        v6.sin6_family = AF_INET6;
        inet_pton(AF_INET6, "2001:db8::7", &v6.sin6_addr);
        v6Answer.ai_family = AF_INET6;
        v6Answer.ai_addr = reinterpret_cast<sockaddr*>(&v6);
        v4.sin_family = AF_INET;
        inet_pton(AF_INET, "192.0.2.9", &v4.sin_addr);
        v4Answer.ai_family = AF_INET;
        v4Answer.ai_addr = reinterpret_cast<sockaddr*>(&v4);
    }
    // Links the answers in the given order and returns the first, or null for an empty list. An
    // answer has a single ai_next, so it can be part of only one chain at a time.
    static addrinfo* Chain(std::initializer_list<addrinfo*> aList)
    {
        addrinfo* previous = nullptr;
        for (addrinfo* answer : aList) {
            // Clears a link left by an earlier chain; the last answer keeps this null as the end
            // of the list.
            answer->ai_next = nullptr;
            if (previous)
                previous->ai_next = answer;
            previous = answer;
        }
        return aList.size() ? *aList.begin() : nullptr;
    }
};

TEST(BaseHostResolution, AsksForStreamTcpAnyFamilyWithoutService)
{
    Answers a;
    FakeResolver::Reset(0, Answers::Chain({&a.v4Answer}));
    std::string host = "chat.example";
    EXPECT_EQ(GetHostIPAddress(host, FakeResolver::Functions()), 0);
    EXPECT_EQ(host, "192.0.2.9");
    EXPECT_EQ(FakeResolver::node, "chat.example");
    EXPECT_FALSE(FakeResolver::serviceGiven);
    // The family is left open so that IPv6 answers come back too, while stream and TCP keep the
    // resolver from listing each address once per socket type.
    EXPECT_EQ(FakeResolver::hints.ai_family, AF_UNSPEC);
    EXPECT_EQ(FakeResolver::hints.ai_socktype, SOCK_STREAM);
    EXPECT_EQ(FakeResolver::hints.ai_protocol, IPPROTO_TCP);
    EXPECT_EQ(FakeResolver::releases, 1);
}

TEST(BaseHostResolution, FirstIpAnswerInResolverOrderWins)
{
    Answers a;
    // The Unix socket answer is passed over, and the IPv6 one wins only because it comes before
    // the IPv4 one: the order of the resolver decides, not a preference for a family.
    FakeResolver::Reset(0, Answers::Chain({&a.localAnswer, &a.v6Answer, &a.v4Answer}));
    std::string host = "chat.example";
    EXPECT_EQ(GetHostIPAddress(host, FakeResolver::Functions()), 0);
    EXPECT_EQ(host, "2001:db8::7");
    EXPECT_EQ(FakeResolver::releases, 1);
}

TEST(BaseHostResolution, FailuresGiveTheirCodesAndKeepTheHost)
{
    Answers a;
    struct Case
    {
        int error;
        addrinfo* answers;
        int result;
        int releases;
    };
    // Result 2 means that the name is unknown, 4 that no answer was obtained and 5 that there were
    // answers but none usable. The list is released exactly when one was handed out, so the
    // success without answers expects 0 releases.
    const Case cases[] = {
        {EAI_NONAME, nullptr, 2, 0},                 // no such host
        {EAI_AGAIN, nullptr, 4, 0},                  // resolver unreachable
        {EAI_FAIL, nullptr, 4, 0},                   //
        {EAI_NODATA, nullptr, 4, 0},                 // host without addresses
        {0, nullptr, 4, 0},                          // success with an empty answer
        {0, Answers::Chain({&a.localAnswer}), 5, 1}, // no IPv4 or IPv6 answer
    };
    for (const Case& c : cases) {
        FakeResolver::Reset(c.error, c.answers);
        std::string host = "chat.example";
        EXPECT_EQ(GetHostIPAddress(host, FakeResolver::Functions()), c.result) << c.error;
        // On failure the name must survive, so the caller can still show it or try it again.
        EXPECT_EQ(host, "chat.example");
        EXPECT_EQ(FakeResolver::releases, c.releases);
    }
}

} // namespace
