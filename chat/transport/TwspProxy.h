#pragma once
// The HTTP/1.0 CONNECT client that opens a tunnel to the KELD server through a web proxy, over
// the raw TCP socket of the session's socket holder, before any TLS. It tries no credentials,
// then NTLM, then Basic, as far as the proxy offers them and a user and password are set, and
// reports the outcome through onResult (0: tunnel up; other codes: below).
//
// Threading: every handler runs on the session's I/O thread, and the session calls Start and
// Continue from that thread. One read is outstanding at a time and requests are written
// synchronously between reads, so there is no lock. A write blocked by would-block can hold the
// thread for about 2 s.
#include "transport/TwspSocket.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

class TwspProxy
{
public:
    // Result codes for onResult.
    enum Result : int
    {
        ResultConnected = 0,
        ResultGenericError = 1,
        ResultClosedByProxy = 2,    // a read ended without error and without data
        ResultSendAuthFailed = 3,   // a Basic or NTLM request could not be sent
        ResultReconnect = 4,        // refused without keep-alive: reconnect, then Continue
        ResultSendFailed = 5,       // the request without credentials could not be sent
        ResultBadResponse = 6,      // the received data could not be processed
        ResultReadFailed = 7,       // a read failed
        ResultWriteFailed = 8,      // a write failed with an error other than would-block
        ResultNoAuthentication = 9, // no usable method, or an authentication message not built
        ResultException = 10,       // an exception interrupted a step
        ResultBasicRefused = 11,    // the Basic request was refused
    };

    // authMethods bits.
    static constexpr std::int32_t AuthBasic = 1;
    static constexpr std::int32_t AuthDigest = 8;
    static constexpr std::int32_t AuthNtlm = 32;
    static constexpr std::int32_t AuthKerberos = 128;

    static constexpr std::size_t ReadSize = 65536;
    static constexpr std::size_t WritePieceSize = 65536;
    // A proxy response header longer than this is refused (result 6).
    static constexpr std::size_t MaxHeaderSize = 64 * 1024;
    // An NTLM message whose Base64 form is this long or longer is not sent.
    static constexpr std::size_t MaxTokenSize = 4096;

    TwspProxy(TwspSocket* aSocket, const std::string& aDestinationHost, std::int32_t aDestinationPort,
              const std::string& aUser, const std::string& aPassword);
    TwspProxy(const TwspProxy&) = delete;
    TwspProxy& operator=(const TwspProxy&) = delete;
    virtual ~TwspProxy();

    // Once the TCP connection to the proxy is up: sends the request without credentials.
    void Start();
    // After result 4, once the new TCP connection to the proxy is up: the next method there.
    void Continue();

    std::function<void(const std::string& aSource, const std::string& aText, int aLevel)> onLog;
    std::function<void(int aCode, const std::string& aText)> onResult;

    std::int32_t State() const { return state; }
    std::int32_t AuthMethods() const { return authMethods; }
    // Received bytes after the last complete response.
    const std::string& Pending() const { return pending; }

    // The request texts (line order and headers as the proxy protocol of this client fixes them).
    // An IPv6 literal destination is written in brackets. Builders of NTLM tokens give false
    // when the message cannot be built.
    std::string BuildNoAuthRequest() const;
    std::string BuildBasicRequest() const;
    bool BuildNtlmNegotiateRequest(std::string& aRequest) const;
    bool BuildNtlmAuthenticateRequest(const std::string& aChallengeAnswer, std::string& aRequest) const;

    // Header lookups, all without regard to case. GetHeaderValue finds aName anywhere at or
    // after aStart (not tied to a line start, no colon required), then the first blank after it;
    // the value runs from after that blank to the next line end. It gives the position where the
    // value starts, or npos.
    static std::size_t GetHeaderValue(const std::string& aResponse, const std::string& aName,
                                      std::size_t aStart, std::string& aValue);
    static int GetStatusCode(const std::string& aResponse);
    // -1 for a value that is negative or does not fit an int32.
    static long long GetContentLength(const std::string& aResponse);
    static std::int32_t GetAuthMethods(const std::string& aResponse);
    static bool IsKeepAlive(const std::string& aResponse);

    // Appends received bytes to the pending ones and takes one response off the front when it is
    // complete: 0 incomplete, 1 one response moved to aResponse, 2 failure (a negative or
    // oversized Content-Length, or a header beyond MaxHeaderSize).
    int ExtractResponse(const char* aData, std::size_t aCount, std::string& aResponse);

    static std::string Base64Encode(const std::string& aData);
    // Blanks are skipped and "=" padding is honoured; false on an invalid character, broken
    // padding, or more than aLimit bytes of output.
    static bool Base64Decode(const std::string& aText, std::size_t aLimit, std::string& aData);

private:
    std::string BuildRequest(const std::string& aAuthorization) const;
    int SendMessageProxy(const std::string& aText);
    int SafeSendText(const std::string& aText);
    void ReadNext();
    void Async_Read(const std::error_code& aError, std::size_t aBytes);
    bool TryNextAuth();
    bool TryBasicAuth();

    void NegotiationInitialise();
    void NegotiationNoAuthCheck(const std::string& aResponse);
    void NegotiationStartNTLMAuth();
    void NegotiationStartNTLM2Auth(const std::string& aResponse);
    void ProxyNegotiateNTLM(const std::string& aResponse);
    void ProxyNegotiateBasic();
    void ProxyNegotiateBasic2(const std::string& aResponse);

    void Log(const char* aSource, const std::string& aText, int aLevel);
    void Report(int aCode, const std::string& aText);
    void ReportException(const char* aSource, const std::exception& aError);

    TwspSocket* socket;
    std::string destinationHost;
    std::int32_t destinationPort;
    std::string proxyUser;
    std::string proxyPassword; // secret: never logged
    const std::string httpVersion = "HTTP/1.0";
    std::int32_t authMethods = 0;
    std::string pending;
    std::array<char, ReadSize> readBuffer{};
    std::int32_t state = 0;
    // Expires with the object: a read completing after the session deleted it does nothing.
    std::shared_ptr<bool> alive;
};
