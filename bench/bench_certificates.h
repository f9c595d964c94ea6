#pragma once
// A throw-away CA, server and client certificate for one benchmark run, made with the openssl
// command and removed at exit. The chain is what the engine verifies: a CA marked as one, leaves
// with their usages and the loopback names.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace bench {

struct Certificates
{
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("talvoro-bench-certs-" + std::to_string(::getpid()));
    Certificates()
    {
        std::filesystem::create_directories(dir);
        const std::string script =
            "cd '" + dir.string() +
            "' && printf 'basicConstraints=CA:FALSE\\nextendedKeyUsage=serverAuth,clientAuth\\n"
            "subjectAltName=DNS:localhost,IP:127.0.0.1\\n' > leaf.cnf && "
            "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca_key.pem -out ca_cert.pem -days 1 "
            "-subj /CN=BenchCA -addext basicConstraints=critical,CA:TRUE "
            "-addext keyUsage=critical,keyCertSign,cRLSign && for n in server client; do "
            "openssl req -newkey rsa:2048 -nodes -keyout ${n}_key.pem -out $n.csr -subj /CN=$n && "
            "openssl x509 -req -in $n.csr -CA ca_cert.pem -CAkey ca_key.pem -CAcreateserial "
            "-extfile leaf.cnf -out ${n}_cert.pem -days 1 || exit 1; done";
        if (std::system(("(" + script + ") >/dev/null 2>&1").c_str()) != 0)
            throw std::runtime_error("openssl could not make the benchmark's certificates");
    }
    ~Certificates()
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    Certificates(const Certificates&) = delete;
    Certificates& operator=(const Certificates&) = delete;
    std::string file(const char* name) const { return (dir / name).string(); }
};

// Made on first use, once per process.
inline const Certificates& certificates()
{
    static Certificates c;
    return c;
}

} // namespace bench
