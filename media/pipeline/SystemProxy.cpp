// The meeting connection's look-up of the system proxy for its tunnel.

#include "media/SystemProxy.h"
#include "pipeline/CZEV_TLConnection.h"

#include <string>

namespace {

// The text goes into the command language: only host characters and the port's colon, so that
// no "?" or "=" of the environment can add settings of its own.
bool IsHostText(const std::string& text)
{
    if (text.empty())
        return false;
    for (const char c : text) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             c == '.' || c == '-' || c == '_' || c == ':';
        if (!allowed)
            return false;
    }
    return true;
}

} // namespace

bool CZEV_TLConnection::GetSystemProxy()
{
    const auto text = ZEV_SystemProxyText();
    if (!text || !IsHostText(*text))
        return false;
    std::string address;
    uint16_t port = 0;
    ZEV_SplitProxyText(*text, address, port);
    const std::string items = "t_tcp_proxy_addr=" + address + "?t_tcp_proxy_port=" + std::to_string(port);
    return m_configuration.SetValue(items.c_str()) >= 0;
}
