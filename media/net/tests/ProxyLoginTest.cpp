#include "net/TCPTunnelSocket.h"

#include "ScriptedProxy.h"
#include "TinyProxyProcess.h"
#include "TunnelEventsRecorder.h"
#include "TunnelPeer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using scriptedproxy::ConnectionScript;
using scriptedproxy::httpReply;
using scriptedproxy::Reply;
using scriptedproxy::ScriptedProxy;
using tunnelpeer::formAPacket;
using tunnelpeer::frame;

namespace {

// A type 2 message written by hand: signature, type 2, target name "CORP" (UTF-16, at offset
// 48), flags 0x8205, challenge 01 23 45 67 89 ab cd ef, zero context and target information.
const std::string kChallenge = "TlRMTVNTUAACAAAACAAIADAAAAAFggAAASNFZ4mrze8AAAAAAAAAAAAAAAAAAAAAQwBPAFIAUAA=";
// The same with a target name that claims 200 bytes beyond the message.
const std::string kOverlongChallenge =
    "TlRMTVNTUAACAAAAyADIADAAAAAFggAAASNFZ4mrze8AAAAAAAAAAAAAAAAAAAAAQwBPAFIAUAA=";

std::string Head(const std::string& host, uint16_t port)
{
    return "CONNECT " + host + ":" + std::to_string(port) +
           " HTTP/1.0\r\nUser-Agent: talvoro\r\nProxy-Connection: Keep-Alive\r\nPragma: no-cache\r\n";
}

std::string Decode(const std::string& text)
{
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        const size_t value = alphabet.find(c);
        if (value == std::string::npos)
            break;
        bits = bits << 6 | static_cast<uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>(bits >> count & 0xff));
        }
    }
    return out;
}

std::string Utf16(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

// The token after "Proxy-Authorization: NTLM " in a request.
std::string NtlmToken(const std::string& request)
{
    const std::string marker = "Proxy-Authorization: NTLM ";
    const size_t at = request.find(marker);
    if (at == std::string::npos)
        return {};
    const size_t start = at + marker.size();
    return request.substr(start, request.find("\r\n", start) - start);
}

class ZevProxyLogin : public ::testing::Test
{
protected:
    void SetUp() override { TunnelEventsRecorder::Get().Clear(); }

    std::unique_ptr<CZEV_TCPTunnelSocket> Transport(uint16_t proxyPort, const char* user,
                                                    const char* password,
                                                    const std::string& host = "media.test")
    {
        auto socket = std::make_unique<CZEV_TCPTunnelSocket>(&TunnelEventsRecorder::Record());
        socket->tunnelMarker = 2;
        socket->destinationHost = host; // as configured: the proxy resolves it
        socket->destinationPort = 4443;
        socket->SetProxy("localhost", proxyPort, user, password);
        return socket;
    }

    static bool WaitConnected()
    {
        auto& events = TunnelEventsRecorder::Get();
        return events.WaitFor([&] { return !events.connects.empty(); });
    }

    tunnelpeer::TunnelPeer peer;
};

class ZevProxyFirstAnswer : public ZevProxyLogin, public ::testing::WithParamInterface<std::string>
{
};

TEST_P(ZevProxyFirstAnswer, AnsweredWith200TheTunnelStartsWithTheMarker)
{
    ScriptedProxy proxy({ConnectionScript{{Reply{GetParam()}}}}, peer.tcpPort());
    auto socket = Transport(proxy.port(), "user1", "pw1");
    ASSERT_TRUE(socket->Start());
    ASSERT_TRUE(WaitConnected());
    ASSERT_TRUE(proxy.waitForRequests(0, 1));
    EXPECT_EQ(proxy.requests(0)[0], "CONNECT media.test:4443 HTTP/1.0\r\nUser-Agent: talvoro\r\n"
                                    "proxy-Connection: Keep-Alive\r\nPragma: no-cache\r\n\r\n");
    const std::string payload = "through";
    EXPECT_EQ(socket->WritePacket(reinterpret_cast<const uint8_t*>(payload.data()), 7, 5004, 0), 1);
    ASSERT_TRUE(peer.waitForPackets(1));
    EXPECT_EQ(peer.markers(), std::vector<int>{2});
    EXPECT_EQ(peer.packets()[0].payload, "through");
}

INSTANTIATE_TEST_SUITE_P(StatusLines, ZevProxyFirstAnswer,
                         ::testing::Values(std::string("HTTP/1.1 200 Connection established\r\n\r\n"),
                                           std::string("HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"),
                                           std::string("200 OK\r\n\r\n")));

TEST_F(ZevProxyLogin, BytesAfterThe200HeaderAreTheStartOfTheStream)
{
    // The answer and the server's first frame arrive in one piece; the frame is delivered also
    // when the proxy closes right after it.
    for (const bool closeAfter : {false, true}) {
        SCOPED_TRACE(closeAfter);
        TunnelEventsRecorder::Get().Clear();
        const std::string answer =
            "HTTP/1.1 200 Connection established\r\n\r\n" + frame(formAPacket(2, 6000, "early"));
        ScriptedProxy proxy({ConnectionScript{{Reply{answer, closeAfter}}}}, peer.tcpPort());
        auto socket = Transport(proxy.port(), nullptr, nullptr);
        ASSERT_TRUE(socket->Start());
        ASSERT_TRUE(WaitConnected());
        CZEV_TunnelPacket packet;
        if (closeAfter) {
            ASSERT_TRUE(proxy.waitClosed(0));
        }
        ASSERT_TRUE(Eventually([&] {
            socket->ReadStream();
            return socket->TakePacket(packet) == 1;
        }));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(packet.GetData()), packet.GetLength()), "early");
        socket->Stop();
    }
}

class ZevProxyBasic : public ZevProxyLogin, public ::testing::WithParamInterface<bool>
{
};

TEST_P(ZevProxyBasic, A407OfferingBasicIsAnsweredOnANewConnection)
{
    const bool withBody = GetParam();
    std::vector<std::string> lines = {"HTTP/1.1 407 Proxy Authentication Required",
                                      "Proxy-Authenticate: Basic realm=\"tunnel\""};
    if (withBody)
        lines.push_back("Content-Length: 13");
    const std::string denied = httpReply(lines, withBody ? "access denied" : "");
    // With a body the reply is written in pieces: the reader waits for all of it.
    const Reply first{denied, true, withBody ? 7u : 0u};
    ScriptedProxy proxy(
        {ConnectionScript{{first}}, ConnectionScript{{Reply{"HTTP/1.1 200 Connection established\r\n\r\n"}}}},
        peer.tcpPort());
    auto socket = Transport(proxy.port(), "user1", "pw1");
    ASSERT_TRUE(socket->Start());
    ASSERT_TRUE(WaitConnected());
    ASSERT_TRUE(proxy.waitForRequests(1, 1));
    EXPECT_EQ(proxy.requests(1)[0],
              Head("media.test", 4443) + "Proxy-Authorization: Basic dXNlcjE6cHcx\r\n\r\n");
    ASSERT_TRUE(Eventually([&] { return peer.markers() == std::vector<int>{2}; }));
    socket->Stop();
}

INSTANTIATE_TEST_SUITE_P(ContentLength, ZevProxyBasic, ::testing::Bool());

TEST_F(ZevProxyLogin, NtlmIsPreferredAndCarriesTheDomainAndUser)
{
    const std::string offer =
        httpReply({"HTTP/1.1 407 Proxy Authentication Required", "Proxy-Authenticate: Basic realm=\"tunnel\"",
                   "Proxy-Authenticate: NTLM", "Content-Length: 0"});
    const std::string challenge = httpReply({"HTTP/1.1 407 Proxy Authentication Required",
                                             "Proxy-Authenticate: NTLM " + kChallenge, "Content-Length: 0"});
    ScriptedProxy proxy(
        {ConnectionScript{{Reply{offer, true}}},
         ConnectionScript{{Reply{challenge}, Reply{"HTTP/1.1 200 Connection established\r\n\r\n"}}}},
        peer.tcpPort());
    auto socket = Transport(proxy.port(), "CORP\\user1", "pw1");
    ASSERT_TRUE(socket->Start());
    ASSERT_TRUE(WaitConnected());
    ASSERT_TRUE(proxy.waitForRequests(1, 2));
    const auto requests = proxy.requests(1);
    EXPECT_EQ(requests[0].rfind(Head("media.test", 4443) + "Proxy-Authorization: NTLM TlRMTVNTUAABAAAA", 0),
              0u);
    EXPECT_EQ(requests[1].rfind(Head("media.test", 4443) + "Proxy-Authorization: NTLM TlRMTVNTUAADAAAA", 0),
              0u);
    const std::string negotiate = Decode(NtlmToken(requests[0]));
    EXPECT_NE(negotiate.find("CORP"), std::string::npos);
    const std::string authenticate = Decode(NtlmToken(requests[1]));
    EXPECT_NE(authenticate.find(Utf16("user1")), std::string::npos);
    EXPECT_NE(authenticate.find(Utf16("CORP")), std::string::npos);
    // Never the password itself.
    for (const auto& request : requests) {
        EXPECT_EQ(request.find("pw1"), std::string::npos);
        EXPECT_EQ(request.find("Basic"), std::string::npos);
    }
}

TEST_F(ZevProxyLogin, AFailedNtlmLoginFallsBackToBasicOnANewConnection)
{
    const std::string offer =
        httpReply({"HTTP/1.1 407 Proxy Authentication Required", "Proxy-Authenticate: NTLM",
                   "Proxy-Authenticate: Basic realm=\"x\""});
    const std::string challenge =
        httpReply({"HTTP/1.1 407 Proxy Authentication Required", "Proxy-Authenticate: NTLM " + kChallenge});
    const std::string refused = httpReply({"HTTP/1.1 407 Proxy Authentication Required"});
    ScriptedProxy proxy({ConnectionScript{{Reply{offer, true}}},
                         ConnectionScript{{Reply{challenge}, Reply{refused, true}}},
                         ConnectionScript{{Reply{challenge}, Reply{refused, true}}},
                         ConnectionScript{{Reply{"HTTP/1.1 200 OK\r\n\r\n"}}}},
                        peer.tcpPort());
    auto socket = Transport(proxy.port(), "user1", "pw1");
    ASSERT_TRUE(socket->Start());
    ASSERT_TRUE(WaitConnected());
    // NTLM with the credentials, NTLM without them, then Basic.
    const std::string anonymous = Decode(NtlmToken(proxy.requests(2)[1]));
    EXPECT_EQ(anonymous.find(Utf16("user1")), std::string::npos);
    EXPECT_NE(Decode(NtlmToken(proxy.requests(1)[1])).find(Utf16("user1")), std::string::npos);
    EXPECT_EQ(proxy.requests(3)[0],
              Head("media.test", 4443) + "Proxy-Authorization: Basic dXNlcjE6cHcx\r\n\r\n");
}

TEST_F(ZevProxyLogin, AnEmptyPasswordSendsBasicWithoutCredentials)
{
    const std::string offer =
        httpReply({"HTTP/1.1 407 Proxy Authentication Required", "Proxy-Authenticate: Basic realm=\"x\""});
    ScriptedProxy proxy({ConnectionScript{{Reply{offer, true}}}, ConnectionScript{{Reply{offer, true}}}},
                        peer.tcpPort());
    auto socket = Transport(proxy.port(), "user1", "");
    ASSERT_TRUE(socket->Start());
    ASSERT_TRUE(proxy.waitForRequests(1, 1));
    EXPECT_EQ(proxy.requests(1)[0], Head("media.test", 4443) + "\r\n");
    ASSERT_TRUE(Eventually(
        [&] { return socket->GetErrorText().rfind("Proxy Authentication failed : Basic.\n", 0) == 0; }));
    socket->Stop();
}

TEST_F(ZevProxyLogin, AChallengeWhoseFieldsPointOutsideItIsRefused)
{
    CZEV_TCPTunnelSocket socket(nullptr);
    std::string request;
    const std::string head = "HTTP/1.1 407 x\r\nProxy-Authenticate: NTLM ";
    EXPECT_TRUE(socket.BuildNtlmAuthenticateRequest("user1", "pw1", head + kChallenge + "\r\n\r\n", request));
    EXPECT_FALSE(
        socket.BuildNtlmAuthenticateRequest("user1", "pw1", head + kOverlongChallenge + "\r\n\r\n", request));
    EXPECT_FALSE(socket.BuildNtlmAuthenticateRequest("user1", "pw1", "HTTP/1.1 407 x\r\n\r\n", request));
    // Challenges that decode to nothing, or to less than the fixed part.
    for (const std::string token : {"", "=", "!!!!", "TlRMTVNTUAACAAAA"})
        EXPECT_FALSE(socket.BuildNtlmAuthenticateRequest("user1", "pw1", head + token + "\r\n\r\n", request))
            << token;
    // Absent user and password go to the library as empty texts.
    EXPECT_TRUE(socket.BuildNtlmAuthenticateRequest(nullptr, nullptr, head + kChallenge + "\r\n", request));
    EXPECT_TRUE(socket.BuildNtlmNegotiateRequest(nullptr, nullptr, request));
}

struct FailureCase
{
    const char* name;
    std::string answer;
    std::string expectedStart;
};

class ZevProxyFailure : public ZevProxyLogin, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(ZevProxyFailure, IsRecordedAndRetried)
{
    ScriptedProxy proxy({ConnectionScript{{Reply{GetParam().answer, true}}},
                         ConnectionScript{{Reply{GetParam().answer, true}}}},
                        peer.tcpPort());
    auto socket = Transport(proxy.port(), "user1", "pw1");
    ASSERT_TRUE(socket->Start());
    ASSERT_TRUE(Eventually([&] { return socket->GetErrorText().rfind(GetParam().expectedStart, 0) == 0; }));
    EXPECT_FALSE(socket->IsConnected());
    // The next attempt, 2 s later, goes through the proxy again.
    EXPECT_TRUE(proxy.waitForRequests(1, 1, 10s));
    socket->Stop();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ZevProxyFailure,
    ::testing::Values(
        FailureCase{
            "Negotiate",
            httpReply({"HTTP/1.1 407 Proxy Authentication Required", "Proxy-Authenticate: Negotiate"}),
            "Proxy Authentication failed : Negotiate scheme not supported.\n"},
        FailureCase{"Kerberos",
                    httpReply({"HTTP/1.1 407 Proxy Authentication Required", "Proxy-Authenticate: Kerberos"}),
                    "Proxy Authentication failed : Kerberos scheme not supported.\n"},
        FailureCase{
            "Digest",
            httpReply({"HTTP/1.1 407 Proxy Authentication Required", "Proxy-Authenticate: Digest realm=x"}),
            "Proxy Authentication failed : Authentication scheme not supported.\n"},
        FailureCase{"Unavailable", httpReply({"HTTP/1.1 503 Service Unavailable"}),
                    "Proxy login : invalid proxy response : 503 : localhost"},
        FailureCase{"ShortStatus", "HTTP/1.1 20\r\n\r\n",
                    "Proxy login : invalid proxy response :  : localhost"},
        FailureCase{"Nothing", "", "Proxy login : invalid proxy response :  : localhost"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZevProxyLogin, TinyproxyWithBasicAuthCarriesTheTunnel)
{
    const auto folder =
        std::filesystem::temp_directory_path() / ("zev-tinyproxy-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    {
        scriptedproxy::TinyProxyProcess proxy(folder, "user1", "pw1");
        auto socket = Transport(proxy.port(), "user1", "pw1", "127.0.0.1");
        socket->destinationPort = peer.tcpPort();
        ASSERT_TRUE(socket->Start());
        ASSERT_TRUE(WaitConnected()) << proxy.log();
        const std::string payload = "via tinyproxy";
        EXPECT_EQ(socket->WritePacket(reinterpret_cast<const uint8_t*>(payload.data()),
                                      static_cast<uint32_t>(payload.size()), 5004, 0),
                  1);
        ASSERT_TRUE(peer.waitForPackets(1));
        EXPECT_EQ(peer.markers(), std::vector<int>{2});
        EXPECT_EQ(peer.packets()[0].payload, payload);
        CZEV_TunnelPacket echoed;
        ASSERT_TRUE(Eventually([&] {
            socket->ReadStream();
            return socket->TakePacket(echoed) == 1;
        }));
        EXPECT_EQ(echoed.GetLength(), payload.size());
        socket->Stop();
    }
    std::filesystem::remove_all(folder);
}

// ---- the parsers and the small helpers

TEST(ZevProxyParsers, ContentLength)
{
    struct Case
    {
        std::string text;
        int expected;
    };
    const std::vector<Case> cases = {
        {"HTTP/1.1 407 x\r\n\r\n", 0},
        {"HTTP/1.1 407 x\r\nContent-Length: 12\r\n\r\n", 12},
        {"HTTP/1.1 407 x\r\nContent-Length: 7abc\r\n\r\n", 7},
        {"HTTP/1.1 407 x\r\nContent-Length: -3\r\n\r\n", -3},
        {"HTTP/1.1 407 x\r\nContent-Length: 99999999999999\r\n\r\n", 2147483647},
        {"HTTP/1.1 407 x\r\ncontent-length: 12\r\n\r\n", 0}, // case as written
    };
    for (const auto& c : cases)
        EXPECT_EQ(CZEV_TCPTunnelSocket::GetContentLength(c.text, c.text.size()), c.expected) << c.text;
    const std::string text = "Content-Length: 5\r\n";
    EXPECT_EQ(CZEV_TCPTunnelSocket::GetContentLength(text, 10), -1); // the blank lies beyond the length
}

TEST(ZevProxyParsers, AnswerLengthWaitsForTheHeaderAndTheBody)
{
    EXPECT_EQ(CZEV_TCPTunnelSocket::ProxyAnswerLength("HTTP/1.1 200 OK\r\n"), 0u);
    EXPECT_EQ(CZEV_TCPTunnelSocket::ProxyAnswerLength("HTTP/1.1 200 OK\r\n\r\nXY"), 19u);
    EXPECT_EQ(CZEV_TCPTunnelSocket::ProxyAnswerLength("HTTP/1.1 407 x\r\nContent-Length: 4\r\n\r\nab"), 0u);
    EXPECT_EQ(CZEV_TCPTunnelSocket::ProxyAnswerLength("HTTP/1.1 407 x\r\nContent-Length: 4\r\n\r\nabcdXY"),
              41u);
}

TEST(ZevProxyParsers, SchemesOfferedByProxyAuthenticate)
{
    struct Case
    {
        std::string text;
        uint32_t mask;
    };
    const std::vector<Case> cases = {
        {"HTTP/1.1 407 x\r\n\r\n", 0},
        {"Proxy-Authenticate: Basic realm=\"a b\"\r\n", CZEV_TCPTunnelSocket::kSchemeBasic},
        {"Proxy-Authenticate: NTLM\r\nProxy-Authenticate: BASIC realm=x\r\n",
         CZEV_TCPTunnelSocket::kSchemeNtlm | CZEV_TCPTunnelSocket::kSchemeBasic},
        {"Proxy-Authenticate: negotiate\r\nProxy-Authenticate: Kerberos\r\n",
         CZEV_TCPTunnelSocket::kSchemeNegotiate | CZEV_TCPTunnelSocket::kSchemeKerberos},
        {"Proxy-Authenticate: Digest realm=x\r\n", 0},
        {"Proxy-Authenticate", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CZEV_TCPTunnelSocket::ParseProxyAuthenticate(c.text, c.text.size()), c.mask) << c.text;
}

TEST(ZevProxyParsers, StatusAndReason)
{
    struct Case
    {
        std::string answer;
        std::string status;
        std::string reason;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"HTTP/1.1 200 Connection established\r\n\r\n", "200", "Connection established", true},
        {"HTTP/1.0 407 Proxy Authentication Required\r\nX: y\r\n\r\n", "407", "Proxy Authentication Required",
         false},
        {"200 OK\r\n\r\n", "200", "OK", true},
        {"HTTP/1.1 20", "", "", false},
        {"", "", "", false},
    };
    for (const auto& c : cases) {
        std::string status;
        std::string reason;
        EXPECT_EQ(CZEV_TCPTunnelSocket::ParseProxyStatus(c.answer, status, reason), c.ok) << c.answer;
        EXPECT_EQ(status, c.status) << c.answer;
        EXPECT_EQ(reason, c.reason) << c.answer;
    }
}

TEST(ZevProxyParsers, Base64OfRfc4648AndTheRoomItNeeds)
{
    const std::vector<std::pair<std::string, std::string>> vectors = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        char out[16];
        const uint32_t length =
            CZEV_TCPTunnelSocket::Base64Encode(reinterpret_cast<const uint8_t*>(plain.data()),
                                               static_cast<uint32_t>(plain.size()), out, sizeof out);
        ASSERT_EQ(length, encoded.size());
        EXPECT_EQ(std::string(out, length), encoded);
    }
    char tight[8];
    // "foobar" needs 8 characters and the terminating zero.
    EXPECT_EQ(CZEV_TCPTunnelSocket::Base64Encode(reinterpret_cast<const uint8_t*>("foobar"), 6, tight, 8),
              UINT32_MAX);
    EXPECT_TRUE(CZEV_TCPTunnelSocket::EqualsNoCase("NtLm", "ntlm"));
    EXPECT_FALSE(CZEV_TCPTunnelSocket::EqualsNoCase("ntlm", "ntlm2"));
}

TEST(ZevProxyParsers, SetProxySplitsTheDomainOffTheUser)
{
    struct Case
    {
        const char* user;
        std::string expectedUser;
        std::string expectedDomain;
    };
    const std::vector<Case> cases = {
        {"CORP\\user1", "user1", "CORP"},
        {"CORP+user1", "user1", "CORP"},
        {"user1", "user1", ""},
        {"A+B\\c", "c", "A+B"}, // the backslash is looked for first
    };
    for (const auto& c : cases) {
        CZEV_TCPTunnelSocket socket(nullptr);
        socket.SetProxy("127.0.0.1", 3128, c.user, "pw");
        EXPECT_EQ(socket.ProxyUser(), c.expectedUser) << c.user;
        EXPECT_EQ(socket.ProxyDomain(), c.expectedDomain) << c.user;
        EXPECT_TRUE(socket.UsesProxy());
    }
}

} // namespace
