/*
 * Turns status codes, addresses, names, record fields and capability digits into the forms the
 * rest of the program uses, mostly by returning a new value and in a few places by editing an
 * argument passed by reference. Larger functions rest on smaller ones: the one-argument
 * GetHostIPAddress hands the system resolver to the two-argument one, both random functions draw
 * from the same kernel-backed generator, and reading or setting a capability shares one range
 * check and one hex decoder. No call depends on an earlier one. Host resolution reports failure by
 * a result code, while random draws and checked capability access throw.
 */
#include "base/KeldHelpers.h"

#include "base/Exception.h"
#include "base/KeldSeparators.h"
#include "base/ProtocolConstants.h"

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <random>
#include <string_view>
#include <sys/random.h>
#include <sys/socket.h>
#include <system_error>
#include <utility>

namespace {
std::string Quoted(const char* aWords)
{
    return std::string("\"") + aWords + "\"";
}
} // namespace

std::string keldPresenceText(KeldAgentStatus aStatus)
{
    switch (aStatus) {
    case 0:
        return Quoted("Offline");
    case 1:
        return Quoted("Online");
    case 2:
        return Quoted("Do not disturb");
    case 3:
        return Quoted("In keld conference");
    case 4:
        return Quoted("In standard conference");
    case 5:
        return Quoted("Waiting for call reply");
    case 6:
        return Quoted("Waiting for call join");
    case 7:
        return Quoted("Waiting for invite reply");
    case 101:
        return Quoted("Not present");
    case 102:
        return Quoted("Not available");
    default:
        return Quoted("Unknown");
    }
}

// Code 7 has no text of its own and reads as "Unknown", like everything above 9.
std::string keldCallResultText(CallJoinResult aResult)
{
    // Taken as unsigned: negative codes fall through to "Unknown".
    switch (static_cast<std::uint32_t>(aResult)) {
    case 0:
        return Quoted("OK");
    case 1:
        return Quoted("No resource");
    case 2:
        return Quoted("Db problem");
    case 3:
        return Quoted("Internal problem");
    case 4:
        return Quoted("User invited");
    case 5:
        return Quoted("User inviting");
    case 6:
        return Quoted("All the invited users are busy");
    case 8:
        return Quoted("All the invited users are busy or unreachable");
    case 9:
        return Quoted("All the invited users are unreachable");
    default:
        return Quoted("Unknown");
    }
}

// These are exactly the codes with their own text in keldPresenceText, so a new code has to be
// added in both places.
bool keldStatusIsValid(KeldAgentStatus aStatus)
{
    return (aStatus >= 0 && aStatus <= 7) || aStatus == 101 || aStatus == 102;
}

bool keldStatusIsAway(KeldAgentStatus aStatus)
{
    return aStatus == 101 || aStatus == 102;
}

bool keldStatusIsUnavailable(KeldAgentStatus aStatus)
{
    return aStatus == 2 || keldStatusIsAway(aStatus);
}

bool keldStatusIsWaiting(KeldAgentStatus aStatus)
{
    return aStatus >= 5 && aStatus <= 7;
}

bool keldIsGroupChatEvent(int aOption)
{
    return aOption >= 20 && aOption <= 28;
}

bool IntToBool(int aValue)
{
    return aValue > 0;
}

bool keldStripScheme(std::string& aAddress)
{
    constexpr std::string_view tlsScheme = "tls://";
    constexpr std::string_view tcpScheme = "tcp://";
    aAddress = LowerCase(aAddress);
    const std::size_t tls = aAddress.find(tlsScheme);
    if (tls != std::string::npos) {
        aAddress.erase(0, tls + tlsScheme.size());
        return true;
    }
    const std::size_t tcp = aAddress.find(tcpScheme);
    if (tcp == std::string::npos)
        return true; // no scheme means TLS
    aAddress.erase(0, tcp + tcpScheme.size());
    return false;
}

const KeldResolverFunctions& keldSystemResolver()
{
    // A function-local static is initialised once, even with several threads calling, and the
    // returned reference stays valid for the life of the program.
    static const KeldResolverFunctions system = {&::getaddrinfo, &::freeaddrinfo};
    return system;
}

int GetHostIPAddress(std::string& aHost)
{
    return GetHostIPAddress(aHost, keldSystemResolver());
}

int GetHostIPAddress(std::string& aHost, const KeldResolverFunctions& aResolver)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type and protocol keeps getaddrinfo from listing the same address once for
    // each kind of socket.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* answers = nullptr;
    const int error = aResolver.resolve(aHost.c_str(), nullptr, &hints, &answers);
    if (error != 0)
        return error == EAI_NONAME ? KELD_RESOLVE_HOST_NOT_FOUND : KELD_RESOLVE_FAILED;
    if (answers == nullptr)
        return KELD_RESOLVE_FAILED;

    std::string address;
    // Stops at the first answer that can be written as text. Entries of other families, or without
    // an address, leave raw null and are passed over.
    for (const addrinfo* answer = answers; answer != nullptr && address.empty(); answer = answer->ai_next) {
        // Large enough for either family: the longest IPv6 text takes 46 bytes with its
        // terminator.
        char text[65];
        const void* raw = nullptr;
        if (answer->ai_family == AF_INET && answer->ai_addr != nullptr)
            raw = &reinterpret_cast<const sockaddr_in*>(answer->ai_addr)->sin_addr;
        else if (answer->ai_family == AF_INET6 && answer->ai_addr != nullptr)
            raw = &reinterpret_cast<const sockaddr_in6*>(answer->ai_addr)->sin6_addr;
        if (raw != nullptr && inet_ntop(answer->ai_family, raw, text, sizeof text) != nullptr)
            address = text;
    }
    // The text has already been copied into address, so the list can go. Releasing it before the
    // emptiness test covers both remaining returns.
    aResolver.release(answers);
    if (address.empty())
        return KELD_RESOLVE_NO_ADDRESS;
    aHost = address;
    return KELD_RESOLVE_OK;
}

std::string DefaultLocalIP()
{
    return std::string(DEFAULT_PRIVATE_IP);
}

void SplitString(const std::string& aText, char aDelimiter, TStringList* aList, bool aClearFirst)
{
    if (aList == nullptr)
        return;
    // Clearing comes before the test for empty text, so an empty text with aClearFirst set leaves
    // the list empty instead of keeping its old entries.
    if (aClearFirst)
        aList->Clear();
    if (aText.empty())
        return;
    std::size_t start = 0;
    for (;;) {
        // For "a;;b" split at ";", start moves 0, 2, 3 and the pieces are "a", "" and "b". After a
        // trailing delimiter start equals the text's length, which find and substr both accept,
        // giving the empty last piece.
        const std::size_t end = aText.find(aDelimiter, start);
        if (end == std::string::npos) {
            // The rest after the last delimiter, empty when the text ends with one.
            aList->Add(aText.substr(start));
            return;
        }
        aList->Add(aText.substr(start, end - start));
        start = end + 1;
    }
}

namespace {
// One pass of the record escaping: every occurrence, left to right, in one linear scan.
void ReplaceEvery(std::string& aText, std::string_view aSearch, std::string_view aReplacement)
{
    const TextReplacement replacement[] = {{aSearch, aReplacement}};
    aText = StringReplaceEach(std::move(aText), replacement);
}
} // namespace

std::string escapeSeparators(const std::string& aText)
{
    std::string text = aText;
    // No marker contains a level separator, so a later pass never touches what an earlier one
    // inserted: "a$b~c" becomes "a__S.S__b~c" and then "a__S.S__b__Z.Z__c". A changed marker must
    // keep this property.
    for (std::size_t level = 0; level < KELD_LEVEL_SEPARATORS.size(); ++level)
        ReplaceEvery(text, KELD_LEVEL_SEPARATORS[level], KELD_LEVEL_MARKERS[level]);
    return text;
}

std::string unescapeSeparators(const std::string& aText)
{
    // Level 0 first, as every stored record and peer reads them (see base/KeldSeparators.h).
    std::string text = aText;
    for (std::size_t level = 0; level < KELD_LEVEL_MARKERS.size(); ++level)
        ReplaceEvery(text, KELD_LEVEL_MARKERS[level], KELD_LEVEL_SEPARATORS[level]);
    return text;
}

// The markers themselves contain "$" and the byte 0xA3, so passing the result through
// escapeSeparators would rewrite them.
std::string escapeConferenceText(const std::string& aText)
{
    const std::string blanksEscaped = StringReplaceAll(aText, " ", std::string(KELD_CONFERENCE_BLANK_MARKER));
    return StringReplaceAll(blanksEscaped, ":", std::string(KELD_CONFERENCE_COLON_MARKER));
}

std::string Trim(const std::string& aText)
{
    std::string result = aText;
    trim(result);
    return result;
}

std::string keldDisplayName(const std::string& aFirstName, const std::string& aSurname, bool aFirstNameFirst)
{
    const std::string first = Trim(aFirstName);
    const std::string surname = Trim(aSurname);
    std::string name;
    if (surname.empty())
        name = first;
    else if (first.empty())
        name = surname;
    else if (aFirstNameFirst)
        name = first + " " + surname;
    else
        name = surname + ", " + first;
    return name.empty() ? std::string("_Unnamed_") : name;
}

namespace {
// Every draw comes straight from the kernel's random source: these values feed nonces, so
// no seeded generator stands between them and the caller.
struct SystemRandomBits
{
    using result_type = std::uint32_t;
    // uniform_int_distribution scales and rejects draws according to these bounds, so they must
    // match what operator() can return: any 32-bit value.
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return UINT32_MAX; }
    result_type operator()()
    {
        result_type value = 0;
        auto* bytes = reinterpret_cast<unsigned char*>(&value);
        std::size_t filled = 0;
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // goes on from the bytes already filled. Any other error is thrown and reaches the callers
        // of RandomInt and RandomAlnumString.
        while (filled < sizeof value) {
            const ssize_t got = getrandom(bytes + filled, sizeof value - filled, 0);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                throw std::system_error(errno, std::generic_category(), "getrandom");
            }
            filled += static_cast<std::size_t>(got);
        }
        return value;
    }
};

constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
} // namespace

int RandomInt(int aN)
{
    // The comparison comes before the subtraction, so even the smallest int cannot overflow. An aN
    // of 5 gives 0 to 4; an aN of 1 or less always gives 0.
    const int upper = aN < 1 ? 0 : aN - 1;
    SystemRandomBits bits;
    std::uniform_int_distribution<int> distribution(0, upper);
    return distribution(bits);
}

std::string RandomAlnumString(int aLength)
{
    std::string result;
    if (aLength <= 0)
        return result;
    result.reserve(static_cast<std::size_t>(aLength));
    SystemRandomBits bits;
    // sizeof counts the terminating zero: 62 characters make 63, and 63 - 2 = 61 is the last valid
    // index.
    std::uniform_int_distribution<int> distribution(0, static_cast<int>(sizeof kAlphabet) - 2);
    for (int i = 0; i < aLength; ++i)
        result.push_back(kAlphabet[distribution(bits)]);
    return result;
}

std::string keldCapabilitiesCopy(const std::string& aCapabilities)
{
    // The last two characters are taken in reverse and missing ones stay "0": "A3" gives "3A", "7"
    // gives "70", "123" gives "32" and an empty text "00". Reversing a two-character text twice
    // restores it, which lets keldCapabilitiesFrom use the same code.
    std::string result = "00";
    const std::size_t size = aCapabilities.size();
    if (size >= 1)
        result[0] = aCapabilities[size - 1];
    if (size >= 2)
        result[1] = aCapabilities[size - 2];
    return result;
}

std::string keldCapabilitiesFrom(const std::string& aCapabilities)
{
    return keldCapabilitiesCopy(aCapabilities);
}

char keldCapabilityDigit(const std::string& aCapabilities, std::size_t aIndex)
{
    if (aIndex < aCapabilities.size())
        return aCapabilities[aIndex];
    if (aIndex == aCapabilities.size())
        return '\0'; // read as digit 0
    throw Exception("Required block is not available");
}

namespace {
constexpr int kHighestCapability = 4;

int HexDigitValue(char aDigit)
{
    if (aDigit >= '0' && aDigit <= '9')
        return aDigit - '0';
    if (aDigit >= 'a' && aDigit <= 'f')
        return aDigit - 'a' + 10;
    if (aDigit >= 'A' && aDigit <= 'F')
        return aDigit - 'A' + 10;
    // Any other character counts as 0, including the '\0' that keldCapabilityDigit returns at the
    // text's length.
    return 0;
}

void CheckCapabilityNumber(int aCapability)
{
    if (aCapability < 0 || aCapability > kHighestCapability)
        throw Exception("Capabilities required not available");
}
} // namespace

bool keldCapabilityIsSet(const std::string& aCapabilities, int aCapability)
{
    // Checked before any arithmetic, so a negative number never reaches the cast to an unsigned
    // index or the shift.
    CheckCapabilityNumber(aCapability);
    const char digit = keldCapabilityDigit(aCapabilities, static_cast<std::size_t>(aCapability / 4));
    // With "20", capability 1 is at index 0: 2 >> 1 is 1, so it is set. With the one-digit text
    // "3", capability 4 falls at the text's length and reads as off.
    return ((HexDigitValue(digit) >> (aCapability % 4)) & 1) != 0;
}

void keldCapabilitySet(std::string& aCapabilities, int aCapability, bool aOn)
{
    CheckCapabilityNumber(aCapability);
    const std::size_t index = static_cast<std::size_t>(aCapability / 4);
    // Stricter than reading: an index equal to the length is refused too, because there is no
    // character to overwrite.
    if (index >= aCapabilities.size())
        throw Exception("Required block is not available");
    int value = HexDigitValue(aCapabilities[index]);
    const int bit = 1 << (aCapability % 4);
    value = aOn ? (value | bit) : (value & ~bit);
    // The value stays within 0 to 15, so the lookup is in range. Switching capability 2 on in "30"
    // gives 3 | 4 = 7 and "70". The digit is written in upper case, so an "a" becomes "A" even if
    // its bit was already right.
    aCapabilities[index] = "0123456789ABCDEF"[value];
}

std::string WithTrailingBackslash(const std::string& aFolder)
{
    if (aFolder.empty() || aFolder.back() == '\\')
        return aFolder;
    return aFolder + "\\";
}

namespace {
// The TLS files are found by plain concatenation with the base folder, so it must end in the
// separator of the platform's paths.
std::string WithTrailingPathSeparator(const std::string& aFolder)
{
#ifdef _WIN32
    return WithTrailingBackslash(aFolder);
#else
    // An empty folder stays empty, keeping the file names relative; adding "/" would point them at
    // the root directory.
    if (aFolder.empty() || aFolder.back() == '/')
        return aFolder;
    return aFolder + "/";
#endif
}
} // namespace

TwspSSLConfig& keldDefaultTlsSettings(TwspSSLConfig& aConfig, const std::string& aFolder)
{
    // Fields not assigned below get their default-constructed values, so nothing survives from
    // earlier use. aFolder is read only after this reset and therefore must not refer to a string
    // inside aConfig.
    aConfig = TwspSSLConfig();
    aConfig.role = 1;
    aConfig.protocolLevel = 4;
    aConfig.serverCipherList = DEFAULT_TLS_CIPHER;
    aConfig.dhKeyBits = 2048;
    aConfig.dhFileCount = 10;
    aConfig.fileFormat = 0;
    aConfig.caMode = 0;
    aConfig.baseDirectory = WithTrailingPathSeparator(aFolder);
    aConfig.certificateFile = "client_cert.pem";
    aConfig.privateKeyFile = "client_key.pem";
    aConfig.caFile = "ca_cert.pem";
    aConfig.caDirectory = "ca_repository";
    aConfig.verifyDepth = 100;
    aConfig.crlDirectory = "crl_repository";
    aConfig.crlMode = 0;
    aConfig.checkHostName = false;
    aConfig.expectedHostName.clear();
    aConfig.optionFlags = 0; // no purpose check
    return aConfig;
}
