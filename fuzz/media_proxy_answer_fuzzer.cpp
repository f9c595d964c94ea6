// Proxy answers as the TCP transport's login reads them: status and reason, content length,
// answer end, offered schemes, and the NTLM challenge decoded and answered through libntlm.
#include "net/TCPTunnelSocket.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 140000)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string status;
    std::string reason;
    CZEV_TCPTunnelSocket::ParseProxyStatus(text, status, reason);
    check(status.empty() || status.size() == 3);
    CZEV_TCPTunnelSocket::GetContentLength(text, text.size());
    check(CZEV_TCPTunnelSocket::ProxyAnswerLength(text) <= text.size());
    const uint32_t mask = CZEV_TCPTunnelSocket::ParseProxyAuthenticate(text, text.size());
    check((mask & ~0x8421u) == 0);
    static CZEV_TCPTunnelSocket socket(nullptr);
    socket.destinationHost = "media.test";
    socket.destinationPort = 443;
    std::string request;
    if (socket.BuildNtlmAuthenticateRequest("user", "password", text, request))
        check(request.rfind("CONNECT media.test:443 HTTP/1.0\r\n", 0) == 0);
    return 0;
}
