#include "media/SystemProxy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

TEST(ZevSystemProxy, TheTextIsSplitAsThePlatformSplitsIt)
{
    struct Case
    {
        std::string text;
        std::string address;
        uint16_t port;
    };
    const std::vector<Case> cases = {
        {"192.0.2.10:3128", "192.0.2.10", 3128},
        {"192.0.2.10", "192.0.2.10", 0},
        {"proxy.test:8080", "proxy.test", 8080},
        {"http=proxy.test:80;https=other.test:8443", "http=proxy.test", 8443}, // the platform's rule
        {"proxy.test:99999", "proxy.test", 0},
        {"", "", 0},
    };
    for (const auto& c : cases) {
        std::string address;
        uint16_t port = 1;
        ZEV_SplitProxyText(c.text, address, port);
        EXPECT_EQ(address, c.address) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
}

TEST(ZevSystemProxy, UrlsLoseSchemeCredentialsAndPath)
{
    EXPECT_EQ(ZEV_ProxyTextFromUrl("http://proxy.test:3128/"), "proxy.test:3128");
    EXPECT_EQ(ZEV_ProxyTextFromUrl("https://user:secret@proxy.test:8443/path?q"), "proxy.test:8443");
    EXPECT_EQ(ZEV_ProxyTextFromUrl("192.0.2.10:3128"), "192.0.2.10:3128");
}

TEST(ZevSystemProxy, TheFirstSetVariableWins)
{
    const char* names[] = {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"};
    for (const char* name : names)
        ::unsetenv(name);
    EXPECT_FALSE(ZEV_SystemProxyText().has_value());
    ::setenv("HTTP_PROXY", "http://last.test:1/", 1);
    EXPECT_EQ(ZEV_SystemProxyText().value_or(""), "last.test:1");
    ::setenv("http_proxy", "plain.test:2", 1);
    EXPECT_EQ(ZEV_SystemProxyText().value_or(""), "plain.test:2");
    ::setenv("HTTPS_PROXY", "", 1); // empty counts as unset
    ::setenv("https_proxy", "http://first.test:3", 1);
    EXPECT_EQ(ZEV_SystemProxyText().value_or(""), "first.test:3");
    for (const char* name : names)
        ::unsetenv(name);
}

} // namespace
