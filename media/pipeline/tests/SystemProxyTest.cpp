#include "PipelineTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using pipetest::TestConnection;

namespace {

void ClearProxyVariables()
{
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"})
        ::unsetenv(name);
}

TEST(ConnectionSystemProxy, FillsTheProxyAddressAndPort)
{
    ClearProxyVariables();
    TestConnection connection;
    EXPECT_FALSE(connection.GetSystemProxy());
    ::setenv("https_proxy", "http://user:secret@192.0.2.10:3128/", 1);
    ASSERT_TRUE(connection.GetSystemProxy());
    EXPECT_EQ(connection.Configuration().GetText(zev::cfg::t_tcp_proxy_addr), "192.0.2.10");
    EXPECT_EQ(connection.Configuration().GetInt(zev::cfg::t_tcp_proxy_port), 3128);
    ::setenv("https_proxy", "192.0.2.11", 1);
    ASSERT_TRUE(connection.GetSystemProxy());
    EXPECT_EQ(connection.Configuration().GetText(zev::cfg::t_tcp_proxy_addr), "192.0.2.11");
    EXPECT_EQ(connection.Configuration().GetInt(zev::cfg::t_tcp_proxy_port), 0);
    ClearProxyVariables();
}

TEST(ConnectionSystemProxy, ATextThatWouldAddSettingsIsRefused)
{
    ClearProxyVariables();
    TestConnection connection;
    ::setenv("http_proxy", "proxy.test:3128?t_tcp_proxy_usr=intruder", 1);
    EXPECT_FALSE(connection.GetSystemProxy());
    EXPECT_EQ(connection.Configuration().GetText(zev::cfg::t_tcp_proxy_usr), "");
    EXPECT_EQ(connection.Configuration().GetText(zev::cfg::t_tcp_proxy_addr), "");
    ClearProxyVariables();
}

} // namespace
