#include "media/SystemProxy.h"

#include <cctype>
#include <cstdlib>

std::optional<std::string> ZEV_SystemProxyText()
{
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return ZEV_ProxyTextFromUrl(value);
    }
    return std::nullopt;
}

std::string ZEV_ProxyTextFromUrl(const std::string& text)
{
    std::string rest = text;
    const size_t scheme = rest.find("://");
    if (scheme != std::string::npos)
        rest = rest.substr(scheme + 3);
    const size_t path = rest.find('/');
    if (path != std::string::npos)
        rest = rest.substr(0, path);
    // Credentials never become part of the address.
    const size_t at = rest.rfind('@');
    if (at != std::string::npos)
        rest = rest.substr(at + 1);
    return rest;
}

void ZEV_SplitProxyText(const std::string& text, std::string& address, uint16_t& port)
{
    address = text.substr(0, text.find(':'));
    // Without a colon there is no port: the decimal value of a bare address ("192.0.2.10" read
    // as 192) would name a port nobody gave.
    const size_t last = text.rfind(':');
    port = 0;
    if (last == std::string::npos)
        return;
    const std::string digits = text.substr(last + 1);
    // As a decimal reader takes it: leading digits, the rest ignored; clamped to a port.
    unsigned long value = 0;
    for (const char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            break;
        value = value * 10 + static_cast<unsigned long>(c - '0');
        if (value > 65535) {
            value = 0;
            break;
        }
    }
    port = static_cast<uint16_t>(value);
}
