// The HTTP/1.0 CONNECT login of the TCP transport: a first request without credentials, and after
// a 407 a fresh connection with NTLM (preferred when offered) or Basic credentials.

#include "core/Results.h"
#include "net/TCPTunnelSocket.h"

#include <ntlm.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <vector>

namespace {

constexpr const char* kLineEnd = "\r\n";
constexpr size_t kMaxAnswer = ZEV_TUNNEL_MAX_TCP_BUFFER_SIZE;
constexpr size_t kMaxRequest = ZEV_TUNNEL_MAX_TCP_BUFFER_SIZE;

std::string Base64(const uint8_t* data, size_t length)
{
    std::string text(4 * ((length + 2) / 3) + 1, '\0');
    const uint32_t written = CZEV_TCPTunnelSocket::Base64Encode(
        data, static_cast<uint32_t>(length), text.data(), static_cast<uint32_t>(text.size()));
    text.resize(written == UINT32_MAX ? 0 : written);
    return text;
}

// White space is skipped; decoding stops at "=" or at the first character outside the alphabet,
// and at most `limit` bytes come out.
std::vector<uint8_t> Base64Decode(const std::string& text, size_t limit)
{
    std::vector<uint8_t> out;
    uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        int value = -1;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '+')
            value = 62;
        else if (c == '/')
            value = 63;
        if (value < 0)
            break;
        bits = (bits << 6 | static_cast<uint32_t>(value)) & 0xffffff;
        if (++count == 4) {
            for (int shift = 16; shift >= 0; shift -= 8) {
                if (out.size() >= limit)
                    return out;
                out.push_back(static_cast<uint8_t>(bits >> shift));
            }
            count = 0;
            bits = 0;
        }
    }
    // A partial quantum: two sextets give one byte, three give two.
    if (count >= 2) {
        bits <<= 6 * (4 - count);
        for (int i = 0; i < count - 1 && out.size() < limit; ++i)
            out.push_back(static_cast<uint8_t>(bits >> (16 - 8 * i)));
    }
    return out;
}

uint16_t Le16(const uint8_t* at)
{
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}

uint32_t Le32(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

std::string RequestHead(const std::string& host, uint16_t port, bool firstRequest)
{
    std::string text = "CONNECT " + host + ":" + std::to_string(port) + " HTTP/1.0\r\n";
    text += "User-Agent: talvoro\r\n";
    text += firstRequest ? "proxy-Connection: Keep-Alive\r\n" : "Proxy-Connection: Keep-Alive\r\n";
    text += "Pragma: no-cache\r\n";
    return text;
}

void Wipe(std::string& text)
{
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

} // namespace

uint32_t CZEV_TCPTunnelSocket::Base64Encode(const uint8_t* data, uint32_t length, char* out,
                                            uint32_t capacity)
{
    const uint64_t needed = 4 * ((static_cast<uint64_t>(length) + 2) / 3);
    if (!out || needed + 1 > capacity || (!data && length > 0))
        return UINT32_MAX;
    if (length == 0) {
        out[0] = '\0';
        return 0;
    }
    return static_cast<uint32_t>(
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out), data, static_cast<int>(length)));
}

bool CZEV_TCPTunnelSocket::EqualsNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

int CZEV_TCPTunnelSocket::GetContentLength(const std::string& text, size_t length)
{
    const size_t at = text.find("Content-Length: ");
    if (at == std::string::npos)
        return 0;
    const size_t blank = text.find(' ', at);
    if (blank == std::string::npos || blank >= length)
        return -1;
    // As atoi reads it: blanks, a sign, digits; the end of the line ends it. Clamped, not wrapped.
    size_t i = blank + 1;
    const size_t end = std::min(text.find(kLineEnd, i), text.size());
    while (i < end && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < end && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    while (i < end && std::isdigit(static_cast<unsigned char>(text[i]))) {
        value = std::min<long long>(value * 10 + (text[i] - '0'), INT_MAX);
        ++i;
    }
    return static_cast<int>(negative ? -value : value);
}

size_t CZEV_TCPTunnelSocket::ProxyAnswerLength(const std::string& text)
{
    const size_t end = text.find("\r\n\r\n");
    if (end == std::string::npos)
        return 0;
    const size_t header = end + 4;
    const int content = GetContentLength(text.substr(0, header), header);
    if (content <= 0)
        return header;
    const size_t whole = header + static_cast<size_t>(content);
    return text.size() >= whole ? whole : 0;
}

uint32_t CZEV_TCPTunnelSocket::ParseProxyAuthenticate(const std::string& text, size_t length)
{
    uint32_t mask = 0;
    size_t at = text.find("Proxy-Authenticate");
    while (at != std::string::npos) {
        const size_t blank = text.find(' ', at);
        if (blank == std::string::npos || blank >= length)
            break;
        const size_t start = blank + 1;
        const size_t stop = std::min(text.find_first_of(" \r\n", start), text.size());
        const std::string scheme = text.substr(start, stop - start);
        if (EqualsNoCase(scheme, "negotiate"))
            mask |= kSchemeNegotiate;
        else if (EqualsNoCase(scheme, "basic"))
            mask |= kSchemeBasic;
        else if (EqualsNoCase(scheme, "ntlm"))
            mask |= kSchemeNtlm;
        else if (EqualsNoCase(scheme, "kerberos"))
            mask |= kSchemeKerberos;
        at = text.find("Proxy-Authenticate", at + 20);
    }
    return mask;
}

bool CZEV_TCPTunnelSocket::GetNtlmChallenge(const std::string& text, std::string& challenge)
{
    const size_t at = text.find("Proxy-Authenticate: ");
    if (at == std::string::npos)
        return false;
    // The scheme word "NTLM" and its blank come first.
    const size_t start = at + 20 + 5;
    if (start > text.size())
        return false;
    const size_t end = std::min(text.find(kLineEnd, start), text.size());
    challenge = text.substr(start, end - start);
    return true;
}

bool CZEV_TCPTunnelSocket::ParseProxyStatus(const std::string& answer, std::string& status,
                                            std::string& reason)
{
    status.clear();
    reason.clear();
    if (answer.empty())
        return false;
    std::string line = answer;
    if (answer.find("HTTP/1.0") != std::string::npos || answer.find("HTTP/1.1") != std::string::npos) {
        line = answer.size() > 9 ? answer.substr(9) : std::string();
        line = line.substr(0, line.find(kLineEnd));
    }
    if (line.size() >= 3)
        status = line.substr(0, 3);
    if (line.size() >= 4) {
        reason = line.substr(4);
        reason = reason.substr(0, reason.find(kLineEnd));
    }
    return status == "200";
}

bool CZEV_TCPTunnelSocket::ReadProxyResponse(std::string& answer, std::string& status, std::string& reason)
{
    answer.clear();
    const auto socket = CurrentSocket();
    std::string text;
    size_t whole = 0;
    if (socket) {
        std::vector<uint8_t> buffer(kMaxAnswer);
        while (text.size() < kMaxAnswer) {
            const int received = socket->ReceiveTCP(
                buffer.data(), static_cast<uint32_t>(kMaxAnswer - text.size()), kProxyReadWaitMs);
            if (received <= 0)
                break;
            text.append(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(received));
            whole = ProxyAnswerLength(text);
            if (whole > 0)
                break;
        }
    }
    if (whole == 0)
        whole = text.size();
    answer = text.substr(0, whole);
    const bool ok = ParseProxyStatus(answer, status, reason);
    if (ok && whole < text.size()) {
        // The tunnel server may speak at once: its first bytes came with the answer.
        CZEV_AutoLock guard(m_socketLock);
        m_proxyLeftover = text.substr(whole);
    }
    return ok;
}

bool CZEV_TCPTunnelSocket::WriteRequest(const std::string& text)
{
    const auto socket = CurrentSocket();
    return socket && WriteWhole(*socket, reinterpret_cast<const uint8_t*>(text.data()),
                                static_cast<uint32_t>(text.size()));
}

bool CZEV_TCPTunnelSocket::SendConnectRequest()
{
    return WriteRequest(RequestHead(destinationHost, destinationPort, true) + kLineEnd);
}

bool CZEV_TCPTunnelSocket::SendBasicConnectRequest()
{
    std::string request = RequestHead(destinationHost, destinationPort, false);
    if (!m_proxyUser.empty() && !m_proxyPassword.empty()) {
        std::string credentials = m_proxyUser + ":" + m_proxyPassword;
        std::string token = Base64(reinterpret_cast<const uint8_t*>(credentials.data()), credentials.size());
        request += "Proxy-Authorization: Basic " + token + kLineEnd;
        Wipe(credentials);
        Wipe(token);
    }
    request += kLineEnd;
    const bool ok = WriteRequest(request);
    Wipe(request);
    return ok;
}

bool CZEV_TCPTunnelSocket::BuildNtlmNegotiateRequest(const char* user, const char* domain,
                                                     std::string& request)
{
    tSmbNtlmAuthRequest message;
    std::memset(&message, 0, sizeof message);
    // libntlm dereferences the user: an absent one goes as an empty text.
    buildSmbNtlmAuthRequest(&message, user ? user : "", domain);
    const auto* raw = reinterpret_cast<const uint8_t*>(&message);
    const std::string token = Base64(raw, static_cast<size_t>(SmbLength(&message)));
    request = RequestHead(destinationHost, destinationPort, false) + "Proxy-Authorization: NTLM " + token +
              kLineEnd + kLineEnd;
    return !token.empty() && request.size() <= kMaxRequest;
}

bool CZEV_TCPTunnelSocket::BuildNtlmAuthenticateRequest(const char* user, const char* password,
                                                        const std::string& answer, std::string& request)
{
    std::string challengeText;
    if (!GetNtlmChallenge(answer, challengeText))
        return false;
    const std::vector<uint8_t> decoded = Base64Decode(challengeText, kNtlmChallengeMax);
    // Shorter than its fixed part (nothing at all included) is no challenge.
    if (decoded.size() < 32)
        return false;
    tSmbNtlmAuthChallenge challenge;
    static_assert(sizeof(challenge) >= kNtlmChallengeMax);
    std::memset(&challenge, 0, sizeof challenge);
    std::memcpy(&challenge, decoded.data(), decoded.size());
    // libntlm reads the target name through the offset and length the proxy sent: both must stay
    // inside what was received.
    const uint64_t targetEnd = static_cast<uint64_t>(Le32(decoded.data() + 16)) + Le16(decoded.data() + 12);
    if (targetEnd > decoded.size())
        return false;
    tSmbNtlmAuthResponse message;
    std::memset(&message, 0, sizeof message);
    buildSmbNtlmAuthResponse(&challenge, &message, user ? user : "", password ? password : "");
    const std::string token =
        Base64(reinterpret_cast<const uint8_t*>(&message), static_cast<size_t>(SmbLength(&message)));
    OPENSSL_cleanse(&message, sizeof message);
    request = RequestHead(destinationHost, destinationPort, false) + "Proxy-Authorization: NTLM " + token +
              kLineEnd + kLineEnd;
    return !token.empty() && request.size() <= kMaxRequest;
}

bool CZEV_TCPTunnelSocket::NtlmLogin(const char* user, const char* password, const char* domain)
{
    std::string request;
    if (!BuildNtlmNegotiateRequest(user, domain, request))
        return false;
    if (!WriteRequest(request)) {
        SetErrorText("Proxy NTLM login : sendPacket() error");
        return false;
    }
    std::string answer;
    std::string status;
    std::string reason;
    ReadProxyResponse(answer, status, reason);
    if (!BuildNtlmAuthenticateRequest(user, password, answer, request))
        return false;
    if (!WriteRequest(request)) {
        Wipe(request);
        SetErrorText("Proxy NTLM login : sendPacket(2) error");
        return false;
    }
    Wipe(request);
    return ReadProxyResponse(answer, status, reason);
}

bool CZEV_TCPTunnelSocket::ProxyLogin()
{
    if (!SendConnectRequest()) {
        SetErrorText("Proxy login : sendPacket() error");
        return false;
    }
    std::string answer;
    std::string status;
    std::string reason;
    if (ReadProxyResponse(answer, status, reason))
        return true;
    if (status.size() != 3 || status != "407") {
        SetErrorText("Proxy login : invalid proxy response : " + status + " : " + m_proxyHost);
        return false;
    }
    const uint32_t schemes = ParseProxyAuthenticate(answer, answer.size());
    // Each credentialed try runs on a connection of its own.
    const auto reconnect = [this]() {
        const std::string address = CZEV_NetworkSocket::ResolveHostName(m_proxyHost.c_str());
        if (address.empty() || !OpenSocket(address)) {
            SetErrorText("Proxy login : Creating TCP socket : " + m_proxyHost);
            return false;
        }
        const int result = CurrentSocket()->ConnectTCP(address.c_str(), m_proxyPort);
        if (result != ZEV_S_OK) {
            SetErrorText("Proxy login : connect(" + m_proxyHost + ":" + std::to_string(m_proxyPort) +
                         ") failed : " + std::to_string(result));
            return false;
        }
        return true;
    };
    std::string schemeLine;
    // NTLM first: it never sends the password itself.
    if (schemes & kSchemeNtlm) {
        schemeLine = "NTLM.\n";
        if (!reconnect())
            return false;
        if (m_proxyUser.empty()) {
            if (NtlmLogin(nullptr, nullptr, nullptr))
                return true;
        } else {
            if (NtlmLogin(m_proxyUser.c_str(), m_proxyPassword.c_str(),
                          m_proxyDomain.empty() ? nullptr : m_proxyDomain.c_str()))
                return true;
            if (!reconnect())
                return false;
            if (NtlmLogin(nullptr, nullptr, nullptr))
                return true;
        }
    }
    if (schemes & kSchemeBasic) {
        schemeLine = "Basic.\n";
        if (!reconnect())
            return false;
        if (!SendBasicConnectRequest()) {
            SetErrorText("Proxy login : sendPacket() error");
        } else if (ReadProxyResponse(answer, status, reason)) {
            return true;
        }
    }
    if (schemeLine.empty()) {
        if (schemes & kSchemeNegotiate)
            schemeLine = "Negotiate scheme not supported.\n";
        else if (schemes & kSchemeKerberos)
            schemeLine = "Kerberos scheme not supported.\n";
        else
            schemeLine = "Authentication scheme not supported.\n";
    }
    SetErrorText("Proxy Authentication failed : " + schemeLine + GetErrorText());
    return false;
}
