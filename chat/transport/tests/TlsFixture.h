#pragma once
// Certificates for the TLS tests of the channel, made once per test process with the openssl
// command (the transport tests' shared helper), and the client settings that point at them.
#include "KeldPeer.h"
#include "TestCertificates.h"
#include "base/KeldHelpers.h"
#include "base/TwspSSLConfig.h"

#include <memory>
#include <string>

namespace tlsfixture {

struct Folder
{
    transport_test::TempDir dir;
    transport_test::TestCertificates certificates = transport_test::TestCertificates::Create(dir.path());
};

inline const Folder& folder()
{
    static Folder f;
    return f;
}

inline std::string file(const char* aName)
{
    return folder().certificates.path(aName);
}

inline keldpeer::PeerOptions peerOptions()
{
    keldpeer::PeerOptions o;
    o.certificateFile = file("server_cert.pem");
    o.privateKeyFile = file("server_key.pem");
    o.caFile = file("ca_cert.pem");
    return o;
}

// The client defaults, with the test folder as certificate folder.
inline const TwspSSLConfig& clientSettings()
{
    static const TwspSSLConfig settings = [] {
        TwspSSLConfig c;
        keldDefaultTlsSettings(c, folder().dir.path().string());
        c.baseDirectory = folder().dir.base();
        return c;
    }();
    return settings;
}

inline std::string token()
{
    return keldpeer::PeerOptions{}.token;
}

} // namespace tlsfixture
