#include "transport/TwspProxy.h"

#include "keldcodec/password_mechanism.h"
#include "transport/TwspErrorLine.h"
#include "win32/WinErrors.h"

#include <asio/buffer.hpp>
#include <asio/error.hpp>
#include <asio/ip/address.hpp>

#include <ntlm.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>

namespace {

const char* const LineEnd = "\r\n";
const char* const HeaderEnd = "\r\n\r\n";

char lower(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

std::size_t findNoCase(const std::string& aText, const std::string& aWhat, std::size_t aStart = 0)
{
    if (aWhat.empty() || aStart > aText.size())
        return std::string::npos;
    auto it = std::search(aText.begin() + static_cast<std::ptrdiff_t>(aStart), aText.end(), aWhat.begin(),
                          aWhat.end(), [](char a, char b) { return lower(a) == lower(b); });
    return it == aText.end() ? std::string::npos : static_cast<std::size_t>(it - aText.begin());
}

bool equalNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

bool containsNoCase(const std::string& aText, const std::string& aWhat)
{
    return findNoCase(aText, aWhat) != std::string::npos;
}

bool isIpv6Literal(const std::string& aHost)
{
    std::error_code error;
    auto address = asio::ip::make_address(aHost, error);
    return !error && address.is_v6();
}

// The user name split into domain and user at its first backslash, or else its first "+".
bool splitDomainUser(const std::string& aName, std::string& aDomain, std::string& aUser)
{
    std::size_t at = aName.find('\\');
    if (at == std::string::npos)
        at = aName.find('+');
    if (at == std::string::npos)
        return false;
    aDomain = aName.substr(0, at);
    aUser = aName.substr(at + 1);
    return true;
}

// Wipes a string that held a secret before it is released.
void wipe(std::string& aText)
{
    volatile char* p = aText.data();
    for (std::size_t i = 0; i < aText.size(); ++i)
        p[i] = 0;
    aText.clear();
}

std::uint16_t le16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t le32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

} // namespace

TwspProxy::TwspProxy(TwspSocket* aSocket, const std::string& aDestinationHost, std::int32_t aDestinationPort,
                     const std::string& aUser, const std::string& aPassword)
    : socket(aSocket), destinationHost(aDestinationHost), destinationPort(aDestinationPort), proxyUser(aUser),
      proxyPassword(aPassword), alive(std::make_shared<bool>(true))
{
}

TwspProxy::~TwspProxy()
{
    alive.reset();
    onLog = nullptr;
    onResult = nullptr;
    wipe(proxyPassword);
}

void TwspProxy::Log(const char* aSource, const std::string& aText, int aLevel)
{
    if (onLog)
        onLog(aSource, aText, aLevel);
}

void TwspProxy::Report(int aCode, const std::string& aText)
{
    if (onResult)
        onResult(aCode, aText);
}

void TwspProxy::ReportException(const char* aSource, const std::exception& aError)
{
    Log(aSource, std::string("raised: ") + aError.what(), 5);
    Report(ResultException, std::string("raised: ") + aError.what());
}

// ---- requests

std::string TwspProxy::BuildRequest(const std::string& aAuthorization) const
{
    const std::string host = isIpv6Literal(destinationHost) ? "[" + destinationHost + "]" : destinationHost;
    std::string text =
        "CONNECT " + host + ":" + std::to_string(destinationPort) + " " + httpVersion + LineEnd;
    text += std::string("Proxy-Connection: Keep-Alive") + LineEnd;
    text += std::string("Content-Length: 0") + LineEnd;
    text += std::string("Pragma: no-cache") + LineEnd;
    text += "Host: " + host + LineEnd;
    if (!aAuthorization.empty())
        text += "Proxy-authorization: " + aAuthorization + LineEnd;
    text += LineEnd;
    return text;
}

std::string TwspProxy::BuildNoAuthRequest() const
{
    return BuildRequest({});
}

std::string TwspProxy::BuildBasicRequest() const
{
    std::string joined = proxyUser + ":" + proxyPassword;
    // A domain and user joined by a plus sign become joined by a backslash.
    const std::size_t plus = joined.find('+');
    if (plus != std::string::npos)
        joined[plus] = '\\';
    std::string token = "Basic " + Base64Encode(joined);
    wipe(joined);
    std::string request = BuildRequest(token);
    wipe(token);
    return request;
}

bool TwspProxy::BuildNtlmNegotiateRequest(std::string& aRequest) const
{
    tSmbNtlmAuthRequest message;
    std::memset(&message, 0, sizeof message);
    std::string domain;
    std::string user;
    if (splitDomainUser(proxyUser, domain, user)) {
        buildSmbNtlmAuthRequest(&message, user.c_str(), domain.c_str());
    } else {
        buildSmbNtlmAuthRequest(&message, proxyUser.c_str(), nullptr);
        const auto* raw = reinterpret_cast<const unsigned char*>(&message);
        // Without a user or a domain field the message must not claim to supply them.
        if (le16(raw + 16) == 0 || le16(raw + 24) == 0) {
            std::uint32_t flags = le32(raw + 12) & ~0x3000u;
            auto* out = reinterpret_cast<unsigned char*>(&message) + 12;
            for (int i = 0; i < 4; ++i)
                out[i] = static_cast<unsigned char>(flags >> (8 * i));
        }
    }
    const std::string token =
        Base64Encode(std::string(reinterpret_cast<const char*>(&message), SmbLength(&message)));
    if (token.size() >= MaxTokenSize)
        return false;
    aRequest = BuildRequest("NTLM " + token);
    return true;
}

bool TwspProxy::BuildNtlmAuthenticateRequest(const std::string& aChallengeAnswer, std::string& aRequest) const
{
    const std::size_t at = aChallengeAnswer.find("NTLM");
    if (at == std::string::npos)
        return false;
    const std::size_t start = at + 4;
    const std::size_t end = aChallengeAnswer.find(LineEnd, start);
    if (end == std::string::npos || end == start)
        return false;

    tSmbNtlmAuthChallenge challenge;
    std::memset(&challenge, 0, sizeof challenge);
    std::string decoded;
    if (!Base64Decode(aChallengeAnswer.substr(start, end - start), sizeof challenge, decoded))
        return false;
    std::memcpy(&challenge, decoded.data(), decoded.size());
    // libntlm reads the target domain through the offset and length the proxy sent: both must
    // stay inside what was received.
    const auto* raw = reinterpret_cast<const unsigned char*>(&challenge);
    const std::uint64_t domainEnd = static_cast<std::uint64_t>(le32(raw + 16)) + le16(raw + 12);
    if (domainEnd > decoded.size())
        return false;

    std::string domain;
    std::string user = proxyUser;
    splitDomainUser(proxyUser, domain, user);
    tSmbNtlmAuthResponse response;
    std::memset(&response, 0, sizeof response);
    buildSmbNtlmAuthResponse(&challenge, &response, user.c_str(), proxyPassword.c_str());
    std::string token =
        Base64Encode(std::string(reinterpret_cast<const char*>(&response), SmbLength(&response)));
    std::memset(&response, 0, sizeof response);
    if (token.size() >= MaxTokenSize)
        return false;
    aRequest = BuildRequest("NTLM " + token);
    return true;
}

// ---- Base64: the codec's, with the checks a challenge from the proxy needs

std::string TwspProxy::Base64Encode(const std::string& aData)
{
    return ::Base64Encode(aData);
}

bool TwspProxy::Base64Decode(const std::string& aText, std::size_t aLimit, std::string& aData)
{
    aData.clear();
    // The codec reads leniently; text from the proxy is checked first: the alphabet, padding
    // only at the end completing a quantum of two or three sextets, and no lone sextet.
    std::string compact;
    int padding = 0;
    for (char c : aText) {
        if (std::isspace(static_cast<unsigned char>(c)))
            continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        const bool inAlphabet = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/';
        if (!inAlphabet || padding > 0)
            return false;
        compact += c;
    }
    const std::size_t rest = compact.size() % 4;
    if (rest == 1 || padding > 2 || (padding > 0 && rest + static_cast<std::size_t>(padding) != 4))
        return false;
    if (compact.size() / 4 * 3 + (rest == 0 ? 0 : rest - 1) > aLimit)
        return false;
    aData = ::Base64Decode(compact);
    return true;
}

// ---- header lookups

std::size_t TwspProxy::GetHeaderValue(const std::string& aResponse, const std::string& aName,
                                      std::size_t aStart, std::string& aValue)
{
    aValue.clear();
    const std::size_t name = findNoCase(aResponse, aName, aStart);
    if (name == std::string::npos)
        return std::string::npos;
    const std::size_t blank = aResponse.find(' ', name + aName.size());
    if (blank == std::string::npos)
        return std::string::npos;
    const std::size_t end = aResponse.find(LineEnd, blank + 1);
    if (end == std::string::npos)
        return std::string::npos;
    aValue = aResponse.substr(blank + 1, end - blank - 1);
    return blank + 1;
}

int TwspProxy::GetStatusCode(const std::string& aResponse)
{
    std::string value;
    if (GetHeaderValue(aResponse, "HTTP", 0, value) == std::string::npos)
        return 0;
    return std::atoi(value.substr(0, value.find(' ')).c_str());
}

long long TwspProxy::GetContentLength(const std::string& aResponse)
{
    std::string value;
    if (GetHeaderValue(aResponse, "Content-Length", 0, value) == std::string::npos)
        return 0;
    // strtoll rather than atoi: a huge value must not overflow.
    const long long length = std::strtoll(value.c_str(), nullptr, 10);
    if (length < 0 || length > std::numeric_limits<std::int32_t>::max())
        return -1;
    return length;
}

std::int32_t TwspProxy::GetAuthMethods(const std::string& aResponse)
{
    std::int32_t methods = 0;
    std::string value;
    std::size_t at = GetHeaderValue(aResponse, "Proxy-Authenticate", 0, value);
    while (at != std::string::npos) {
        if (equalNoCase(value, "Kerberos"))
            methods |= AuthKerberos;
        else if (equalNoCase(value, "NTLM"))
            methods |= AuthNtlm;
        else if (containsNoCase(value, "Digest"))
            methods |= AuthDigest;
        else if (containsNoCase(value, "Basic"))
            methods |= AuthBasic;
        at = GetHeaderValue(aResponse, "Proxy-Authenticate", at, value);
    }
    return methods;
}

bool TwspProxy::IsKeepAlive(const std::string& aResponse)
{
    std::string value;
    if (GetHeaderValue(aResponse, "Proxy-Connection", 0, value) != std::string::npos &&
        equalNoCase(value, "Keep-Alive"))
        return true;
    // "Connection" also matches inside "Proxy-Connection": the first of the two decides.
    return GetHeaderValue(aResponse, "Connection", 0, value) != std::string::npos &&
           equalNoCase(value, "Keep-Alive");
}

// ---- sending and reading

int TwspProxy::SendMessageProxy(const std::string& aText)
{
    if (aText.empty() || !socket)
        return -1;
    try {
        return SafeSendText(aText);
    } catch (const std::exception& e) {
        Log("TwspProxy::SendMessageProxy", std::string(": raised: ") + e.what(), 5);
    } catch (const std::string& text) {
        Log("TwspProxy::SendMessageProxy", ": raised: " + text, 5);
    }
    return -1;
}

int TwspProxy::SafeSendText(const std::string& aText)
{
    auto& tcp = socket->GetSocket();
    const auto firstAttempt = std::chrono::steady_clock::now();
    for (;;) {
        std::size_t written = 0;
        std::error_code error;
        while (written < aText.size()) {
            const std::size_t piece = std::min(WritePieceSize, aText.size() - written);
            const std::size_t n = tcp.write_some(asio::buffer(aText.data() + written, piece), error);
            written += n;
            if (error)
                break;
        }
        if (written > 0)
            return 0;
        if (WinErrorNumber(error) == WIN_WSAEWOULDBLOCK) {
            if (std::chrono::steady_clock::now() - firstAttempt > std::chrono::milliseconds(2000))
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        Report(ResultWriteFailed, "raised:" + error.message());
        return -1;
    }
}

void TwspProxy::ReadNext()
{
    if (!socket)
        return;
    try {
        std::weak_ptr<bool> guard = alive;
        socket->GetSocket().async_read_some(asio::buffer(readBuffer),
                                            [this, guard](const std::error_code& aError, std::size_t aBytes) {
                                                if (guard.expired())
                                                    return; // the session deleted this client
                                                Async_Read(aError, aBytes);
                                            });
    } catch (const std::string& text) {
        Log("TwspProxy::ReadNext", "raised: " + text, 5);
        Report(ResultException, "raised: " + text);
    }
}

void TwspProxy::Async_Read(const std::error_code& aError, std::size_t aBytes)
{
    try {
        // The end of the proxy's data is a read of zero bytes, as Windows sockets report it.
        if (aError && aError != asio::error::eof) {
            Log("TwspProxy::Async_Read()", errorLine(aError), 5);
            Report(ResultReadFailed, "zev_system_error_code::" + aError.message());
            return;
        }
        if (aBytes == 0) {
            Report(ResultClosedByProxy, {});
            return;
        }
        std::string response;
        const int extracted = ExtractResponse(readBuffer.data(), aBytes, response);
        if (extracted == 0) {
            ReadNext();
        } else if (extracted == 2) {
            Report(ResultBadResponse, {});
        } else {
            switch (state) {
            case 1:
                NegotiationNoAuthCheck(response);
                break;
            case 5:
                NegotiationStartNTLM2Auth(response);
                break;
            case 7:
                ProxyNegotiateNTLM(response);
                break;
            case 11:
                ProxyNegotiateBasic2(response);
                break;
            default:
                break; // not awaiting an answer: dropped, and nothing more is read
            }
        }
    } catch (const std::exception& e) {
        Log("TwspProxy::Async_Read", std::string(": raised: ") + e.what(), 5);
    }
}

int TwspProxy::ExtractResponse(const char* aData, std::size_t aCount, std::string& aResponse)
{
    try {
        pending.append(aData, aCount);
        const std::size_t end = findNoCase(pending, HeaderEnd);
        if (end == std::string::npos || findNoCase(pending.substr(0, 4), "HTTP") != 0) {
            // A header that never ends must not grow the buffer without bound.
            return pending.size() > MaxHeaderSize ? 2 : 0;
        }
        const std::size_t headerLength = end + 4;
        if (headerLength > MaxHeaderSize)
            return 2;
        const long long bodyLength = GetContentLength(pending.substr(0, headerLength));
        if (bodyLength < 0)
            return 2;
        const std::size_t total = headerLength + static_cast<std::size_t>(bodyLength);
        if (pending.size() < total)
            return 0;
        aResponse = pending.substr(0, total);
        pending.erase(0, total);
        return 1;
    } catch (const std::exception& e) {
        Log("TwspProxy::SendMessageProxy", std::string(": raised: ") + e.what(), 5);
        return 2;
    }
}

// ---- method choice and negotiation steps

bool TwspProxy::TryNextAuth()
{
    if ((authMethods & AuthNtlm) && !proxyUser.empty() && !proxyPassword.empty()) {
        NegotiationStartNTLMAuth();
        return true;
    }
    return TryBasicAuth();
}

bool TwspProxy::TryBasicAuth()
{
    if ((authMethods & AuthBasic) && !proxyUser.empty() && !proxyPassword.empty()) {
        ProxyNegotiateBasic();
        return true;
    }
    return false;
}

void TwspProxy::Start()
{
    state = 0;
    NegotiationInitialise();
}

void TwspProxy::Continue()
{
    try {
        // What is left of the refused answer (a body without Content-Length, as proxies send
        // before they close) came on the old connection and is no part of the next answer.
        if (state == 3 || state == 9)
            pending.clear();
        bool started = true;
        if (state == 3)
            started = TryNextAuth();
        else if (state == 9)
            started = TryBasicAuth();
        if (!started)
            Report(ResultNoAuthentication, "Impossible to authenticate proxy");
    } catch (const std::exception& e) {
        Log("TwspProxy::Continue", std::string("Expcepion raised") + e.what(), 0);
        Report(ResultException, std::string("raised: ") + e.what());
    }
}

void TwspProxy::NegotiationInitialise()
{
    try {
        if (SendMessageProxy(BuildNoAuthRequest()) != 0) {
            Log("TwspProxy::Negotiation", "SendMessageProxy", 5);
            Report(ResultSendFailed, "SendMessageProxy");
        }
        state = 1;
        ReadNext();
    } catch (const std::exception& e) {
        ReportException("TwspProxy::NegotiationInitialise", e);
    }
}

void TwspProxy::NegotiationNoAuthCheck(const std::string& aResponse)
{
    try {
        state = 2;
        if (GetStatusCode(aResponse) == 200) {
            state = 12;
            Log("TwspProxy::Negotiation", "Connected vai Proxy with no credentials\n\n", 1);
            Report(ResultConnected, {});
            return;
        }
        authMethods = GetAuthMethods(aResponse);
        if (!IsKeepAlive(aResponse)) {
            state = 3;
            Report(ResultReconnect, "NegotiationNoAuthCheck");
        } else if (!TryNextAuth()) {
            Report(ResultNoAuthentication, "Impossible to authenticate proxy");
        }
    } catch (const std::exception& e) {
        ReportException("TwspProxy::NegotiationNoAthCheck", e);
    }
}

void TwspProxy::NegotiationStartNTLMAuth()
{
    try {
        state = 4;
        std::string request;
        if (!BuildNtlmNegotiateRequest(request)) {
            Report(ResultNoAuthentication, "Get AuthenticationNTLM failed");
            return;
        }
        if (SendMessageProxy(request) == 0) {
            state = 5;
            ReadNext();
        } else {
            Log("TwspProxy::ProxyNegotiateNTLM", "SendMessageProxy", 5);
            Report(ResultSendAuthFailed, "SendMessageProxy");
        }
    } catch (const std::exception& e) {
        ReportException("TwspProxy::NegotiationStartNTLMAuth", e);
    }
}

void TwspProxy::NegotiationStartNTLM2Auth(const std::string& aResponse)
{
    try {
        state = 6;
        std::string request;
        if (!BuildNtlmAuthenticateRequest(aResponse, request)) {
            Report(ResultNoAuthentication, "Get AuthenticationNTLM2 failed");
            return;
        }
        if (SendMessageProxy(request) == 0) {
            state = 7;
            ReadNext();
        } else {
            Log("TwspProxy::ProxyNegotiateNTLM", "SendMessageProxy", 5);
            Report(ResultSendAuthFailed, "SendMessageProxy");
        }
    } catch (const std::exception& e) {
        ReportException("TwspProxy::NegotiationStartNTLM2Auth", e);
    }
}

void TwspProxy::ProxyNegotiateNTLM(const std::string& aResponse)
{
    try {
        if (GetStatusCode(aResponse) == 200) {
            state = 12;
            Log("TwspProxy::ProxyNegotiateNTLM", "Connected vai Proxy using NTLM\n\n", 1);
            Report(ResultConnected, {});
            return;
        }
        if (!IsKeepAlive(aResponse)) {
            state = 9;
            Report(ResultReconnect, {});
        } else if (!TryBasicAuth()) {
            Report(ResultNoAuthentication, "Impossible to authenticate proxy");
        }
    } catch (const std::exception& e) {
        ReportException("TwspProxy::NegotiationStartNTLM2Auth", e);
    }
}

void TwspProxy::ProxyNegotiateBasic()
{
    try {
        state = 10;
        std::string request = BuildBasicRequest();
        const int sent = SendMessageProxy(request);
        wipe(request);
        if (sent == 0) {
            state = 11;
            ReadNext();
        } else {
            Log("TwspProxy::ProxyNegotiateBasic", "SendMessageProxy", 5);
            Report(ResultSendAuthFailed, "SendMessageProxy");
        }
    } catch (const std::exception& e) {
        ReportException("TwspProxy::NegotiationStartNTLM2Auth", e);
    }
}

void TwspProxy::ProxyNegotiateBasic2(const std::string& aResponse)
{
    try {
        const int status = GetStatusCode(aResponse);
        if (status == 200) {
            state = 12;
            Log("TwspProxy::ProxyNegotiateBasic2", "Connected vai Proxy using BASIC\n\n", 1);
            Report(ResultConnected, {});
            return;
        }
        Log("TwspProxy::ProxyNegotiateBasic2", std::to_string(status), 1);
        Report(ResultBasicRefused, "NegotiationBasicAuthCheck: " + std::to_string(status));
    } catch (const std::exception& e) {
        ReportException("TwspProxy::NegotiationStartNTLM2Auth", e);
    }
}
