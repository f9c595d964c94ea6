#pragma once
// The system's proxy setting as the platform's per-connection query gives it: here the first
// non-empty of https_proxy, HTTPS_PROXY, http_proxy and HTTP_PROXY. The variables often hold URLs
// ("http://user:secret@proxy:3128/"); scheme, credentials and path are taken off so that the text
// is "host:port" as the platform query gives it.

#include <cstdint>
#include <optional>
#include <string>

// None when no variable is set (or all are empty).
std::optional<std::string> ZEV_SystemProxyText();
// "scheme://user:password@host:port/path" to "host:port"; other texts unchanged.
std::string ZEV_ProxyTextFromUrl(const std::string& text);
// The platform's split: the address is the text before the first ':' (all of it without one), the
// port the decimal value after the last ':' (0 without one). An IPv6 literal is therefore split
// at its first colon.
void ZEV_SplitProxyText(const std::string& text, std::string& address, uint16_t& port);
