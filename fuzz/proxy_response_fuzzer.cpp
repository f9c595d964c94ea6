// Bytes from a web proxy, as the CONNECT client reads them: cut into responses, looked up, and
// every response handed to the NTLM step as a challenge answer (whose token goes to libntlm).
// Any byte stream must be taken without a crash, hang or leak; every response taken begins with
// "HTTP" and holds a header end.
#include "transport/TwspProxy.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* aData, std::size_t aSize)
{
    if (aSize == 0)
        return 0;
    // The first byte sets the size of the reads the stream arrives in.
    const std::size_t piece = std::size_t(aData[0]) * 8 + 1;
    const char* stream = reinterpret_cast<const char*>(aData + 1);
    const std::size_t size = aSize - 1;

    TwspProxy proxy(nullptr, "keld.example.test", 443, "CORP\\bob", "password");
    for (std::size_t at = 0; at < size; at += piece) {
        std::string response;
        int result = proxy.ExtractResponse(stream + at, std::min(piece, size - at), response);
        while (result == 1) {
            if (response.size() < 8 || response.find("\r\n\r\n") == std::string::npos ||
                std::toupper(static_cast<unsigned char>(response[0])) != 'H')
                std::abort();
            (void)TwspProxy::GetStatusCode(response);
            (void)TwspProxy::GetAuthMethods(response);
            (void)TwspProxy::IsKeepAlive(response);
            if (TwspProxy::GetContentLength(response) < 0)
                std::abort(); // refused before it was taken
            std::string request;
            if (proxy.BuildNtlmAuthenticateRequest(response, request) && request.rfind("CONNECT ", 0) != 0)
                std::abort();
            result = proxy.ExtractResponse("", 0, response);
        }
        if (result == 2)
            break;
    }
    return 0;
}
