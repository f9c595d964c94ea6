#pragma once
// Certificates for the TLS tests of the channel: a test CA, the server's certificate for the
// loopback test server and the client's own certificate, made once per test process with the
// openssl command in a folder of its own, and the client settings that point at them.
#include "KeldPeer.h"
#include "base/KeldHelpers.h"
#include "base/TwspSSLConfig.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace tlsfixture {

struct Folder
{
    std::filesystem::path dir;
    bool ok = false;
    Folder()
    {
        dir = std::filesystem::temp_directory_path() / ("twsp-chan-certs-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        const std::string script =
            "cd '" + dir.string() +
            "' && "
            "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca_key.pem -out ca_cert.pem -days 2 "
            "-subj /CN=TalvoroTestCA && "
            "for n in server client; do "
            "openssl req -newkey rsa:2048 -nodes -keyout ${n}_key.pem -out $n.csr -subj /CN=$n && "
            "openssl x509 -req -in $n.csr -CA ca_cert.pem -CAkey ca_key.pem -CAcreateserial "
            "-out ${n}_cert.pem -days 2 || exit 1; done";
        ok = std::system(("(" + script + ") >/dev/null 2>&1").c_str()) == 0;
    }
    ~Folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

inline const Folder& folder()
{
    static Folder f;
    return f;
}

inline std::string file(const char* aName)
{
    return (folder().dir / aName).string();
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
        keldDefaultTlsSettings(c, folder().dir.string());
        c.baseDirectory = folder().dir.string() + "/";
        return c;
    }();
    return settings;
}

inline std::string token()
{
    return keldpeer::PeerOptions{}.token;
}

} // namespace tlsfixture
