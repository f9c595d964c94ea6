#pragma once
// `openssl s_server` on a loopback port of the system's choosing, as an independent TLS peer for
// handshake tests. Started by the constructor, stopped by the destructor.
//
// Threading: owned by one test thread.
#include <string>
#include <sys/types.h>
#include <vector>

namespace transport_test {

class OpenSslServer
{
public:
    // aArgs are s_server options besides -accept (for example -cert, -key, -tls1_2). Throws
    // std::runtime_error when the server does not report its port within 10 s.
    explicit OpenSslServer(const std::vector<std::string>& aArgs);
    ~OpenSslServer();
    OpenSslServer(const OpenSslServer&) = delete;
    OpenSslServer& operator=(const OpenSslServer&) = delete;

    unsigned short port() const { return FPort; }

private:
    void stop();

    pid_t FPid = -1;
    int FInput = -1;  // kept open so that the server does not see the end of its input
    int FOutput = -1; // its standard output and error
    unsigned short FPort = 0;
};

} // namespace transport_test
