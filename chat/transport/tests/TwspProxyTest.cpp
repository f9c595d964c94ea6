// The HTTP CONNECT proxy client against the scripted loopback proxy: the request bytes, the
// method order (none, NTLM, Basic) on keep-alive and closed connections, and the failures.
#include "transport/TwspProxy.h"
#include "ScriptedProxy.h"
#include "transport/TwspSocket.h"

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

using scriptedproxy::ConnectionScript;
using scriptedproxy::httpReply;
using scriptedproxy::Reply;
using scriptedproxy::ScriptedProxy;
using namespace std::chrono_literals;

namespace {

// A test value, not a real secret.
const std::string Password = "pw+test";

const std::string Ok200 = httpReply({"HTTP/1.0 200 Connection established"});

std::string refusal(const std::vector<std::string>& aHeaders)
{
    std::vector<std::string> lines{"HTTP/1.1 407 Proxy Authentication Required"};
    lines.insert(lines.end(), aHeaders.begin(), aHeaders.end());
    lines.push_back("Content-Length: 0");
    return httpReply(lines);
}

// The proxy client on a socket holder without TLS, as the session runs it, on an io_context that
// the test drives itself.
struct ProxyRun
{
    asio::io_context io;
    TwspSocket holder{io, nullptr};
    std::unique_ptr<TwspProxy> proxy;
    std::vector<std::pair<int, std::string>> results;
    std::vector<std::tuple<std::string, std::string, int>> logs;

    void connect(std::uint16_t aPort)
    {
        holder.GetSocket().connect(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), aPort));
    }

    void start(std::uint16_t aPort, const std::string& aUser, const std::string& aPassword,
               const std::string& aHost = "keld.example.test", int aDestinationPort = 443)
    {
        connect(aPort);
        proxy = std::make_unique<TwspProxy>(&holder, aHost, aDestinationPort, aUser, aPassword);
        proxy->onResult = [this](int aCode, const std::string& aText) { results.emplace_back(aCode, aText); };
        proxy->onLog = [this](const std::string& aSource, const std::string& aText, int aLevel) {
            logs.emplace_back(aSource, aText, aLevel);
        };
        proxy->Start();
    }

    // What the session does on result 4.
    void reconnectAndContinue(std::uint16_t aPort)
    {
        holder.Recreate();
        connect(aPort);
        proxy->Continue();
    }

    bool runUntil(const std::function<bool()>& aDone, std::chrono::milliseconds aTimeout = 5s)
    {
        const auto end = std::chrono::steady_clock::now() + aTimeout;
        while (!aDone() && std::chrono::steady_clock::now() < end) {
            io.restart();
            io.run_for(10ms);
        }
        return aDone();
    }

    bool waitResults(std::size_t aCount)
    {
        return runUntil([&] { return results.size() >= aCount; });
    }

    bool logged(const std::string& aSource, const std::string& aText, int aLevel) const
    {
        for (const auto& [source, text, level] : logs)
            if (source == aSource && text == aText && level == aLevel)
                return true;
        return false;
    }
};

// The token of a "Proxy-authorization: <scheme> <token>" line of a request, decoded.
std::string authorization(const std::string& aRequest, const std::string& aScheme)
{
    const std::string name = "Proxy-authorization: " + aScheme + " ";
    const std::size_t at = aRequest.find(name);
    if (at == std::string::npos)
        return {};
    const std::size_t end = aRequest.find("\r\n", at);
    std::string decoded;
    if (!TwspProxy::Base64Decode(aRequest.substr(at + name.size(), end - at - name.size()), 1 << 20, decoded))
        return {};
    return decoded;
}

std::uint32_t le32(const std::string& s, std::size_t at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.data() + at);
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The field at a string header (length, room, offset) of an NTLM message.
std::string ntlmField(const std::string& aMessage, std::size_t aHeader)
{
    const std::uint32_t length = (aMessage[aHeader] & 0xFF) | ((aMessage[aHeader + 1] & 0xFF) << 8);
    const std::uint32_t offset = le32(aMessage, aHeader + 4);
    if (offset + length > aMessage.size())
        return "<outside>";
    return aMessage.substr(offset, length);
}

std::string utf16(const std::string& aAscii)
{
    std::string out;
    for (char c : aAscii) {
        out += c;
        out += '\0';
    }
    return out;
}

// A challenge (type 2) message written from the NTLM layout: signature, type, target name
// header, flags (Unicode, NTLM), the server challenge, reserved bytes, an empty target info
// header, then the target name "CORP" in UTF-16LE at offset 48.
std::string challengeMessage()
{
    std::string m("NTLMSSP\0", 8);
    m += std::string("\x02\x00\x00\x00", 4);
    m += std::string("\x08\x00\x08\x00\x30\x00\x00\x00", 8);
    m += std::string("\x01\x02\x00\x00", 4);
    m += std::string("\x01\x23\x45\x67\x89\xab\xcd\xef", 8);
    m += std::string(8, '\0');
    m += std::string(8, '\0');
    m += utf16("CORP");
    return m;
}

std::string challengeReply(const std::string& aMessage)
{
    return refusal(
        {"Proxy-Authenticate: NTLM " + TwspProxy::Base64Encode(aMessage), "Proxy-Connection: Keep-Alive"});
}

} // namespace

TEST(TwspProxyTest, OkWithoutCredentialsSendsTheExactRequestAndNoCredentials)
{
    ScriptedProxy proxy({ConnectionScript{{Reply{Ok200}}}});
    ProxyRun run;
    run.start(proxy.port(), "alice", Password);
    ASSERT_TRUE(run.waitResults(1));
    EXPECT_EQ(run.results[0], (std::pair<int, std::string>{0, ""}));
    EXPECT_EQ(run.proxy->State(), 12);
    EXPECT_TRUE(run.logged("TwspProxy::Negotiation", "Connected vai Proxy with no credentials\n\n", 1));
    ASSERT_TRUE(proxy.waitForRequests(0, 1));
    EXPECT_EQ(proxy.requests(0)[0], "CONNECT keld.example.test:443 HTTP/1.0\r\n"
                                    "Proxy-Connection: Keep-Alive\r\n"
                                    "Content-Length: 0\r\n"
                                    "Pragma: no-cache\r\n"
                                    "Host: keld.example.test\r\n"
                                    "\r\n");
}

TEST(TwspProxyTest, Ipv6DestinationIsBracketedInRequestLineAndHost)
{
    ScriptedProxy proxy({ConnectionScript{{Reply{Ok200}}}});
    ProxyRun run;
    run.start(proxy.port(), "", "", "2001:db8::7", 8443);
    ASSERT_TRUE(run.waitResults(1));
    const std::string request = proxy.requests(0).at(0);
    EXPECT_EQ(request.substr(0, request.find("\r\n")), "CONNECT [2001:db8::7]:8443 HTTP/1.0");
    EXPECT_NE(request.find("\r\nHost: [2001:db8::7]\r\n"), std::string::npos);
}

TEST(TwspProxyTest, NtlmOnAKeepAliveConnection)
{
    ScriptedProxy proxy({ConnectionScript{{
        Reply{refusal({"Proxy-Authenticate: NTLM", "Proxy-Authenticate: Basic realm=\"corp\"",
                       "Proxy-Connection: Keep-Alive"})},
        Reply{challengeReply(challengeMessage())},
        Reply{Ok200},
    }}});
    ProxyRun run;
    run.start(proxy.port(), "CORP\\bob", Password);
    ASSERT_TRUE(run.waitResults(1));
    EXPECT_EQ(run.results[0].first, 0);
    EXPECT_EQ(run.proxy->AuthMethods(), TwspProxy::AuthNtlm | TwspProxy::AuthBasic);
    EXPECT_TRUE(run.logged("TwspProxy::ProxyNegotiateNTLM", "Connected vai Proxy using NTLM\n\n", 1));
    EXPECT_EQ(proxy.connectionCount(), 1u);
    const auto requests = proxy.requests(0);
    ASSERT_EQ(requests.size(), 3u);

    const std::string negotiate = authorization(requests[1], "NTLM");
    ASSERT_GE(negotiate.size(), 32u);
    EXPECT_EQ(negotiate.substr(0, 8), std::string("NTLMSSP\0", 8));
    EXPECT_EQ(le32(negotiate, 8), 1u);
    EXPECT_EQ(ntlmField(negotiate, 16), "bob");
    EXPECT_EQ(ntlmField(negotiate, 24), "CORP");

    const std::string authenticate = authorization(requests[2], "NTLM");
    ASSERT_GE(authenticate.size(), 64u);
    EXPECT_EQ(authenticate.substr(0, 8), std::string("NTLMSSP\0", 8));
    EXPECT_EQ(le32(authenticate, 8), 3u);
    const std::string user = ntlmField(authenticate, 36);
    EXPECT_TRUE(user == "bob" || user == utf16("bob")) << "user field of " << user.size() << " bytes";
    EXPECT_EQ(ntlmField(authenticate, 20).size(), 24u); // the NT response of NTLMv1
}

// How the user name is split for the negotiate message: a backslash or a plus sign separates a
// domain; without one no domain is sent and the "supplied" flags are cleared; libntlm itself
// takes a user of the form user@domain apart.
TEST(TwspProxyTest, NtlmNegotiateUserAndDomainByUserNameForm)
{
    struct Case
    {
        std::string name, user, domain;
        bool suppliedFlagsCleared;
    };
    const std::vector<Case> cases = {
        {"CORP\\bob", "bob", "CORP", false},
        {"CORP+bob", "bob", "CORP", false},
        {"bob", "bob", "", true},
        {"bob@corp.example", "bob", "corp.example", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        asio::io_context io;
        TwspSocket holder(io, nullptr);
        TwspProxy proxy(&holder, "h", 443, c.name, Password);
        std::string request;
        ASSERT_TRUE(proxy.BuildNtlmNegotiateRequest(request));
        const std::string message = authorization(request, "NTLM");
        ASSERT_GE(message.size(), 32u);
        EXPECT_EQ(ntlmField(message, 16), c.user);
        EXPECT_EQ(ntlmField(message, 24), c.domain);
        EXPECT_EQ((le32(message, 12) & 0x3000u) == 0, c.suppliedFlagsCleared);
    }
}

TEST(TwspProxyTest, NtlmAfterTheProxyClosedTheConnectionGoesOnANewOne)
{
    ScriptedProxy proxy({
        ConnectionScript{
            {Reply{refusal({"Proxy-Authenticate: NTLM", "Proxy-Authenticate: Basic realm=\"corp\"",
                            "Proxy-Connection: close"}),
                   true}}},
        ConnectionScript{{Reply{challengeReply(challengeMessage())}, Reply{Ok200}}},
    });
    ProxyRun run;
    run.start(proxy.port(), "bob", Password);
    ASSERT_TRUE(run.waitResults(1));
    EXPECT_EQ(run.results[0], (std::pair<int, std::string>{4, "NegotiationNoAuthCheck"}));
    EXPECT_EQ(run.proxy->State(), 3);

    run.reconnectAndContinue(proxy.port());
    ASSERT_TRUE(run.waitResults(2));
    EXPECT_EQ(run.results[1].first, 0);
    ASSERT_EQ(proxy.connectionCount(), 2u);
    EXPECT_EQ(proxy.requests(0).size(), 1u);
    ASSERT_EQ(proxy.requests(1).size(), 2u);
    EXPECT_EQ(authorization(proxy.requests(1)[0], "NTLM").substr(0, 8), std::string("NTLMSSP\0", 8));
}

// A refusal without Content-Length whose page runs until the proxy closes: the page stays behind
// with the old connection, and the answer on the new one is read on its own.
TEST(TwspProxyTest, PageOfAClosedRefusalDoesNotSpoilTheNextAnswer)
{
    ScriptedProxy proxy({
        ConnectionScript{{Reply{httpReply({"HTTP/1.0 407 Proxy Authentication Required",
                                           "Proxy-Authenticate: Basic realm=\"corp\"", "Connection: close"},
                                          "<html><body>Proxy Authentication Required</body></html>\n"),
                                true}}},
        ConnectionScript{{Reply{Ok200}}},
    });
    ProxyRun run;
    run.start(proxy.port(), "bob", Password);
    ASSERT_TRUE(run.waitResults(1));
    EXPECT_EQ(run.results[0], (std::pair<int, std::string>{4, "NegotiationNoAuthCheck"}));
    run.reconnectAndContinue(proxy.port());
    ASSERT_TRUE(run.waitResults(2));
    EXPECT_EQ(run.results[1], (std::pair<int, std::string>{0, ""}));
    EXPECT_TRUE(authorization(proxy.requests(1).at(0), "Basic") == "bob:pw\\test");
}

// "Connection" is looked up anywhere, so it finds the one inside "Proxy-Connection: close" first.
TEST(TwspProxyTest, ProxyConnectionCloseHidesALaterKeepAliveConnectionHeader)
{
    ScriptedProxy proxy({ConnectionScript{{Reply{refusal(
        {"Proxy-Connection: close", "Connection: Keep-Alive", "Proxy-Authenticate: Basic realm=\"x\""})}}}});
    ProxyRun run;
    run.start(proxy.port(), "bob", Password);
    ASSERT_TRUE(run.waitResults(1));
    EXPECT_EQ(run.results[0], (std::pair<int, std::string>{4, "NegotiationNoAuthCheck"}));
}

TEST(TwspProxyTest, NtlmRefusedWithoutKeepAliveThenBasicOnANewConnection)
{
    ScriptedProxy proxy({
        ConnectionScript{
            {Reply{refusal({"Proxy-Authenticate: NTLM", "Proxy-Authenticate: Basic realm=\"corp\"",
                            "Proxy-Connection: Keep-Alive"})},
             Reply{challengeReply(challengeMessage())}, Reply{refusal({"Proxy-Connection: close"}), true}}},
        ConnectionScript{{Reply{Ok200}}},
    });
    ProxyRun run;
    run.start(proxy.port(), "bob", Password);
    ASSERT_TRUE(run.waitResults(1));
    EXPECT_EQ(run.results[0], (std::pair<int, std::string>{4, ""}));
    EXPECT_EQ(run.proxy->State(), 9);
    run.reconnectAndContinue(proxy.port());
    ASSERT_TRUE(run.waitResults(2));
    EXPECT_EQ(run.results[1].first, 0);
    EXPECT_TRUE(run.logged("TwspProxy::ProxyNegotiateBasic2", "Connected vai Proxy using BASIC\n\n", 1));
    EXPECT_TRUE(authorization(proxy.requests(1).at(0), "Basic") == "bob:pw\\test");
}

TEST(TwspProxyTest, BasicRefusedIsReportedOnceWithItsStatus)
{
    ScriptedProxy proxy({ConnectionScript{{
        Reply{refusal({"Proxy-Authenticate: Basic realm=\"corp\"", "Proxy-Connection: Keep-Alive"})},
        Reply{refusal({"Proxy-Authenticate: Basic realm=\"corp\"", "Proxy-Connection: Keep-Alive"})},
    }}});
    ProxyRun run;
    run.start(proxy.port(), "dom+bob", Password);
    ASSERT_TRUE(run.waitResults(1));
    EXPECT_EQ(run.results[0], (std::pair<int, std::string>{11, "NegotiationBasicAuthCheck: 407"}));
    EXPECT_TRUE(run.logged("TwspProxy::ProxyNegotiateBasic2", "407", 1));
    // Only the first plus sign of user:password (the user's) becomes a backslash.
    const auto requests = proxy.requests(0);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(authorization(requests[1], "Basic") == "dom\\bob:pw+test");
    run.runUntil([] { return false; }, 200ms);
    EXPECT_EQ(run.results.size(), 1u);
    EXPECT_EQ(proxy.requests(0).size(), 2u);
}

TEST(TwspProxyTest, NoUsableMethodIsReportedAsImpossible)
{
    struct Case
    {
        std::string offer, user, password;
    };
    const std::vector<Case> cases = {
        {"Digest realm=\"corp\", nonce=\"abc\"", "bob", Password},
        {"Kerberos", "bob", Password},
        {"NTLM", "bob", ""},
        {"Basic realm=\"corp\"", "", Password},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offer);
        ScriptedProxy proxy({ConnectionScript{
            {Reply{refusal({"Proxy-Authenticate: " + c.offer, "Proxy-Connection: Keep-Alive"})}}}});
        ProxyRun run;
        run.start(proxy.port(), c.user, c.password);
        ASSERT_TRUE(run.waitResults(1));
        EXPECT_EQ(run.results[0], (std::pair<int, std::string>{9, "Impossible to authenticate proxy"}));
        EXPECT_EQ(proxy.requests(0).size(), 1u);
    }
}

TEST(TwspProxyTest, ResponseSplitOverReadsIsJoinedAndWhatFollowsStaysPending)
{
    const std::string body(120, 'b');
    ScriptedProxy proxy({ConnectionScript{{
        Reply{
            httpReply({"HTTP/1.1 407 Proxy Authentication Required", "Proxy-Authenticate: Basic realm=\"x\"",
                       "Proxy-Connection: Keep-Alive", "Content-Length: 120"},
                      body),
            false, 25},
        Reply{Ok200 + "EXTRA"},
    }}});
    ProxyRun run;
    run.start(proxy.port(), "bob", Password);
    ASSERT_TRUE(run.waitResults(1));
    EXPECT_EQ(run.results[0].first, 0);
    // The Basic request came only after the whole body: one request per complete answer.
    EXPECT_EQ(proxy.requests(0).size(), 2u);
    EXPECT_EQ(run.proxy->Pending(), "EXTRA");
}

TEST(TwspProxyTest, UnprocessableAnswersReportSix)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"negative Content-Length", httpReply({"HTTP/1.1 407 No", "Content-Length: -5"})},
        {"Content-Length beyond int32", httpReply({"HTTP/1.1 407 No", "Content-Length: 99999999999"})},
        {"header beyond 64 KiB", "HTTP/1.1 407 No\r\nX-Filler: " + std::string(70 * 1024, 'x')},
    };
    for (const auto& [name, reply] : cases) {
        SCOPED_TRACE(name);
        ScriptedProxy proxy({ConnectionScript{{Reply{reply}}}});
        ProxyRun run;
        run.start(proxy.port(), "bob", Password);
        ASSERT_TRUE(run.waitResults(1));
        EXPECT_EQ(run.results[0], (std::pair<int, std::string>{6, ""}));
    }
}

TEST(TwspProxyTest, ReadEndsReportTwoOnCloseAndSevenOnReset)
{
    {
        ScriptedProxy proxy({ConnectionScript{{Reply{"", true}}}});
        ProxyRun run;
        run.start(proxy.port(), "bob", Password);
        ASSERT_TRUE(run.waitResults(1));
        EXPECT_EQ(run.results[0], (std::pair<int, std::string>{2, ""}));
    }
    {
        Reply reset{""};
        reset.resetAfter = true;
        ScriptedProxy proxy({ConnectionScript{{reset}}});
        ProxyRun run;
        run.start(proxy.port(), "bob", Password);
        ASSERT_TRUE(run.waitResults(1));
        EXPECT_EQ(run.results[0].first, 7);
        EXPECT_EQ(run.results[0].second.rfind("zev_system_error_code::", 0), 0u);
        ASSERT_FALSE(run.logs.empty());
        const auto& [source, text, level] = run.logs.back();
        EXPECT_EQ(source, "TwspProxy::Async_Read()");
        EXPECT_EQ(text.rfind("Error occurred [", 0), 0u);
        EXPECT_NE(text.find(", 10054]"), std::string::npos) << text;
        EXPECT_EQ(level, 5);
    }
}

// A challenge whose target name points past the received bytes is not handed to libntlm.
TEST(TwspProxyTest, ChallengeReachingOutsideItsBytesIsRefused)
{
    std::string bad = challengeMessage();
    bad[16] = '\x70'; // target name offset 0x70, beyond the 56 bytes sent
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"offset outside", challengeReply(bad)},
        {"not Base64", refusal({"Proxy-Authenticate: NTLM !!!!", "Proxy-Connection: Keep-Alive"})},
        {"empty", refusal({"Proxy-Authenticate: NTLM", "Proxy-Connection: Keep-Alive"})},
    };
    for (const auto& [name, reply] : cases) {
        SCOPED_TRACE(name);
        ScriptedProxy proxy({ConnectionScript{{
            Reply{refusal({"Proxy-Authenticate: NTLM", "Proxy-Connection: Keep-Alive"})},
            Reply{reply},
        }}});
        ProxyRun run;
        run.start(proxy.port(), "bob", Password);
        ASSERT_TRUE(run.waitResults(1));
        EXPECT_EQ(run.results[0], (std::pair<int, std::string>{9, "Get AuthenticationNTLM2 failed"}));
    }
}

TEST(TwspProxyTest, HeaderLookups)
{
    const std::string answer = "HTTP/1.1 407 Proxy Authentication Required\r\n"
                               "proxy-authenticate: ntlm\r\n"
                               "Proxy-Authenticate: Negotiate\r\n"
                               "Proxy-Authenticate: Digest realm=\"d\"\r\n"
                               "Proxy-Authenticate: Kerberos\r\n"
                               "Proxy-Authenticate: Basic realm=\"b\"\r\n"
                               "content-length: 12\r\n"
                               "Connection: keep-alive\r\n"
                               "\r\n";
    EXPECT_EQ(TwspProxy::GetStatusCode(answer), 407);
    EXPECT_EQ(TwspProxy::GetAuthMethods(answer), 32 | 8 | 128 | 1);
    EXPECT_EQ(TwspProxy::GetContentLength(answer), 12);
    EXPECT_TRUE(TwspProxy::IsKeepAlive(answer));
    EXPECT_EQ(TwspProxy::GetStatusCode("garbage\r\n\r\n"), 0);
    EXPECT_EQ(TwspProxy::GetContentLength("HTTP/1.0 200 OK\r\n\r\n"), 0);
    EXPECT_FALSE(TwspProxy::IsKeepAlive("HTTP/1.0 200 OK\r\n\r\n"));
    EXPECT_TRUE(TwspProxy::IsKeepAlive("HTTP/1.0 407 No\r\nProxy-Connection: Keep-Alive\r\n\r\n"));
}

TEST(TwspProxyTest, Base64)
{
    EXPECT_EQ(TwspProxy::Base64Encode(""), "");
    EXPECT_EQ(TwspProxy::Base64Encode("f"), "Zg==");
    EXPECT_EQ(TwspProxy::Base64Encode("fo"), "Zm8=");
    EXPECT_EQ(TwspProxy::Base64Encode("foobar"), "Zm9vYmFy");
    struct Case
    {
        std::string text;
        bool ok;
        std::string data;
    };
    const std::vector<Case> cases = {
        {"Zm9v YmE=", true, "fooba"}, {" Zg==\t", true, "f"},  {"Zm8", true, "fo"}, {"Zg=", false, ""},
        {"Z===", false, ""},          {"Zg==Zg==", false, ""}, {"Zm9*", false, ""}, {"Z", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string data;
        EXPECT_EQ(TwspProxy::Base64Decode(c.text, 100, data), c.ok);
        if (c.ok) {
            EXPECT_EQ(data, c.data);
        }
    }
    std::string data;
    EXPECT_TRUE(TwspProxy::Base64Decode("Zm9vYmFy", 6, data));
    EXPECT_FALSE(TwspProxy::Base64Decode("Zm9vYmFy", 5, data));
}
