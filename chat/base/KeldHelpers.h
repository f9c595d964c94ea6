#pragma once
// Stateless helpers of the KELD side: presence and call-result texts, address scheme and host
// resolution, record and conference-text escaping, random tokens, display names, the
// capability text of the sign-in exchange and the client's default TLS settings. They keep no
// state and take no locks: any thread may call them.
#include "base/StringUtils.h"
#include "base/TStringList.h"
#include "base/TwspSSLConfig.h"

#include <cstdint>
#include <string>

struct addrinfo;

// Presence code of a contact or of the user.
using KeldAgentStatus = std::int32_t;
// Outcome code of a call or invitation.
using CallJoinResult = std::int32_t;

// Texts for log lines, each with its own double quotes, e.g. "\"Online\"".
std::string keldPresenceText(KeldAgentStatus aStatus);
std::string keldCallResultText(CallJoinResult aResult);

bool keldStatusIsValid(KeldAgentStatus aStatus);       // 0 to 7, 101, 102
bool keldStatusIsAway(KeldAgentStatus aStatus);        // 101, 102
bool keldStatusIsUnavailable(KeldAgentStatus aStatus); // 2, 101, 102
bool keldStatusIsWaiting(KeldAgentStatus aStatus);     // 5, 6, 7: a call or invitation pending
bool keldIsGroupChatEvent(int aOption);                // 20 to 28
bool IntToBool(int aValue);                            // > 0

// Lower-cases the address and removes everything up to its scheme: true for TLS ("tls://" or
// no scheme), false for plain TCP ("tcp://").
bool keldStripScheme(std::string& aAddress);

// The resolver GetHostIPAddress calls: getaddrinfo and freeaddrinfo by default; tests put a
// stand-in here.
struct KeldResolverFunctions
{
    int (*resolve)(const char* aNode, const char* aService, const addrinfo* aHints, addrinfo** aResult);
    void (*release)(addrinfo* aResult);
};
const KeldResolverFunctions& keldSystemResolver();

// Result codes of GetHostIPAddress.
enum : int
{
    KELD_RESOLVE_OK = 0,
    KELD_RESOLVE_HOST_NOT_FOUND = 2,
    KELD_RESOLVE_FAILED = 4,
    KELD_RESOLVE_NO_ADDRESS = 5
};
// Replaces aHost by the text of its first IPv4 or IPv6 address and gives 0; otherwise leaves
// aHost unchanged and gives 2 (no such host), 4 (resolution failed) or 5 (no usable address).
int GetHostIPAddress(std::string& aHost);
int GetHostIPAddress(std::string& aHost, const KeldResolverFunctions& aResolver);

// A private IPv4 address, used in place of an empty or loopback local address.
std::string DefaultLocalIP();

// Appends the pieces of aText between delimiters to aList (clearing it first when asked);
// every piece counts, empty ones included, and a trailing delimiter gives a last empty piece.
// An empty text adds nothing.
void SplitString(const std::string& aText, char aDelimiter, TStringList* aList, bool aClearFirst);

// The four level separators to their markers and back (stored records), one pass per level;
// what comes back is written down with the markers in base/KeldSeparators.h.
std::string escapeSeparators(const std::string& aText);
std::string unescapeSeparators(const std::string& aText);
// Blanks and ":" to their markers in the conference start text; there is no reverse.
std::string escapeConferenceText(const std::string& aText);

std::string Trim(const std::string& aText);
// "First Surname" (aFirstNameFirst) or "Surname, First"; one part alone when the other is
// empty; "_Unnamed_" when both are.
std::string keldDisplayName(const std::string& aFirstName, const std::string& aSurname, bool aFirstNameFirst);

// Uniform in 0 to aN - 1 (aN below 1 counts as 1), from the system's random source.
int RandomInt(int aN);
// aLength characters of 0-9, A-Z, a-z, from the system's random source.
std::string RandomAlnumString(int aLength);

// Capability text: capability n is bit n % 4 of the hex digit at index n / 4 (n from 0 to 4).
// Copy and From convert between the kept order and the two-digit sign-in order.
std::string keldCapabilitiesCopy(const std::string& aCapabilities);
std::string keldCapabilitiesFrom(const std::string& aCapabilities);
// The digit at aIndex; '\0' at the text's length; throws Exception beyond it.
char keldCapabilityDigit(const std::string& aCapabilities, std::size_t aIndex);
// Both throw Exception "Capabilities required not available" for n outside 0 to 4 and
// "Required block is not available" for a digit beyond the text; the text is then unchanged.
bool keldCapabilityIsSet(const std::string& aCapabilities, int aCapability);
void keldCapabilitySet(std::string& aCapabilities, int aCapability, bool aOn);

// Appends one "\" unless the text is empty or already ends in one.
std::string WithTrailingBackslash(const std::string& aFolder);

// Resets the record and fills in the client defaults; baseDirectory is aFolder with the
// platform's path separator appended.
TwspSSLConfig& keldDefaultTlsSettings(TwspSSLConfig& aConfig, const std::string& aFolder);
