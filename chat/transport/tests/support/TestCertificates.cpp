/*
 * Produces keys, certificates, CRLs and DH parameters by running the openssl command, and tells
 * which cipher the linked library can serve. TestCertificates::Create drives the work: a Maker
 * bound to the folder sets up two CAs, then keys, then certificates, and derives the CRLs, hashed
 * folders, DER and encrypted forms from them. The steps pass results to each other as files in
 * that folder, so their order matters: a CA's database must exist before it signs. A failing
 * command throws and ends the run, leaving the earlier files and openssl.log in place.
 */
#include "TestCertificates.h"

#include "base/ProtocolConstants.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <stdexcept>

extern char** environ;

namespace transport_test {
namespace fs = std::filesystem;

TempDir::TempDir()
{
    // mkdtemp replaces the six X characters in place, so it needs this writable copy; the text
    // names a real folder only after it succeeds.
    std::string pattern = (fs::temp_directory_path() / "talvoro-transport-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    fs::remove_all(FPath, ignored);
}

void runOpenssl(const std::vector<std::string>& aArgs, const fs::path& aLogFolder,
                const std::vector<std::string>& aEnvironment)
{
    std::vector<std::string> args{"openssl"};
    args.insert(args.end(), aArgs.begin(), aArgs.end());
    // posix_spawnp wants a null-ended array of mutable pointers. They refer into the strings of
    // args, which must not change until the child is started.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // The caller's entries come before the inherited ones. A name present in both stays in the
    // block twice, the caller's value first.
    std::vector<std::string> env(aEnvironment);
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const std::string log = (aLogFolder / "openssl.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Actions run in the order added, so descriptor 1 is already the log here and errors go there
    // too, not to the test's output.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    std::string what = "openssl";
    for (std::size_t i = 0; i < aArgs.size() && i < 2; ++i)
        what += " " + aArgs[i];
    // posix_spawnp returns its error number directly. Without a child there is nothing to wait
    // for, so this must come before waitpid.
    if (rc != 0)
        throw std::runtime_error("cannot start " + what);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    // A child ended by a signal has no exit status, so WIFEXITED is tested first and such an end
    // counts as a failure too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(what + " failed (see openssl.log)");
}

namespace {

// Date text for openssl ca: YYYYMMDDHHMMSSZ, aOffset from now.
std::string caDate(std::chrono::seconds aOffset)
{
    // A negative offset gives a past date: at 2025-03-01 00:30:00 UTC, -3600 gives
    // 20250228233000Z. The Z stands for UTC, hence gmtime_r below.
    const std::time_t t = std::time(nullptr) + aOffset.count();
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%SZ", &utc);
    return text;
}

void writeFile(const fs::path& aPath, const std::string& aText)
{
    std::ofstream out(aPath);
    out << aText;
    if (!out)
        throw std::runtime_error("cannot write " + aPath.string());
}

class Maker
{
public:
    explicit Maker(fs::path aFolder) : FFolder(std::move(aFolder)) {}

    std::string p(const std::string& aName) const { return (FFolder / aName).string(); }
    void run(const std::vector<std::string>& aArgs, const std::vector<std::string>& aEnv = {}) const
    {
        runOpenssl(aArgs, FFolder, aEnv);
    }

    void key(const std::string& aName) const
    {
        run({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", p(aName)});
    }

    // A CA with its own database for `openssl ca`.
    void ca(const std::string& aName, const std::string& aSubject) const
    {
        key(aName + "_key.pem");
        run({"req", "-x509", "-new", "-sha256", "-key", p(aName + "_key.pem"), "-out", p(aName + "_cert.pem"),
             "-days", "3650", "-subj", aSubject, "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
             "keyUsage=critical,keyCertSign,cRLSign"});
        const fs::path db = FFolder / (aName + "_db");
        fs::create_directories(db / "new");
        writeFile(db / "index.txt", "");
        writeFile(db / "crlnumber", "01\n");
        // Serial numbers are hexadecimal and counted up by openssl ca. Different starts keep the
        // two CAs' numbers apart: 1000, 1001 and on for "ca".
        writeFile(db / "serial", aName == "ca" ? "1000\n" : "2000\n");
        // Each extension section below is picked by name in issue(). With copy_extensions = none
        // the certificate takes its extensions from that section and not from the request, and
        // unique_subject = no lets one CA issue several certificates for /CN=localhost.
        writeFile(FFolder / (aName + ".cnf"), "[ca]\ndefault_ca = test_ca\n"
                                              "[test_ca]\n"
                                              "dir = " +
                                                  db.string() +
                                                  "\n"
                                                  "database = $dir/index.txt\n"
                                                  "new_certs_dir = $dir/new\n"
                                                  "serial = $dir/serial\n"
                                                  "crlnumber = $dir/crlnumber\n"
                                                  "certificate = " +
                                                  p(aName + "_cert.pem") +
                                                  "\n"
                                                  "private_key = " +
                                                  p(aName + "_key.pem") +
                                                  "\n"
                                                  "default_md = sha256\n"
                                                  "default_crl_days = 30\n"
                                                  "policy = any\n"
                                                  "unique_subject = no\n"
                                                  "copy_extensions = none\n"
                                                  "[any]\ncommonName = supplied\n"
                                                  "[server]\n"
                                                  "basicConstraints = CA:FALSE\n"
                                                  "keyUsage = digitalSignature,keyEncipherment\n"
                                                  "extendedKeyUsage = serverAuth\n"
                                                  "subjectAltName = DNS:localhost,IP:127.0.0.1\n"
                                                  "[dns_only]\n"
                                                  "basicConstraints = CA:FALSE\n"
                                                  "keyUsage = digitalSignature,keyEncipherment\n"
                                                  "extendedKeyUsage = serverAuth\n"
                                                  "subjectAltName = DNS:localhost\n"
                                                  "[wrong_host]\n"
                                                  "basicConstraints = CA:FALSE\n"
                                                  "keyUsage = digitalSignature,keyEncipherment\n"
                                                  "extendedKeyUsage = serverAuth\n"
                                                  "subjectAltName = DNS:elsewhere.invalid\n"
                                                  "[client]\n"
                                                  "basicConstraints = CA:FALSE\n"
                                                  "keyUsage = digitalSignature,keyEncipherment\n"
                                                  "extendedKeyUsage = clientAuth\n");
    }

    // A certificate for aKey signed by the CA aCa, valid from aStart to aEnd from now.
    void issue(const std::string& aCa, const std::string& aName, const std::string& aKey,
               const std::string& aSubject, const std::string& aExtensions, std::chrono::seconds aStart,
               std::chrono::seconds aEnd) const
    {
        const std::string csr = p(aName + ".csr");
        run({"req", "-new", "-sha256", "-key", p(aKey), "-subj", aSubject, "-out", csr});
        // Signing also records the certificate in the CA's index.txt, which a later -revoke looks
        // up. -batch suppresses the confirmation questions, and -notext leaves only the PEM block
        // in the output.
        run({"ca", "-batch", "-notext", "-config", p(aCa + ".cnf"), "-extensions", aExtensions, "-startdate",
             caDate(aStart), "-enddate", caDate(aEnd), "-in", csr, "-out", p(aName)});
    }

private:
    fs::path FFolder;
};

std::string randomPassphrase()
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device device;
    std::string result;
    // sizeof counts the terminating zero, so one is taken off: the index runs from 0 to 61 over
    // the 62 characters.
    for (int i = 0; i < 24; ++i)
        result.push_back(alphabet[device() % (sizeof alphabet - 1)]);
    return result;
}

} // namespace

TestCertificates TestCertificates::Create(const fs::path& aFolder)
{
    using namespace std::chrono_literals;
    constexpr auto day = std::chrono::seconds(24h);
    TestCertificates result;
    result.FFolder = aFolder;
    result.FPassphrase = randomPassphrase();
    fs::create_directories(aFolder);
    const Maker m(aFolder);

    m.ca("ca", "/CN=Talvoro Test CA");
    m.ca("foreign_ca", "/CN=Talvoro Foreign Test CA");
    m.key("server_key.pem");
    m.key("client_key.pem");
    m.key("other_key.pem");

    const std::string localhost = "/CN=localhost";
    m.issue("ca", "server_cert.pem", "server_key.pem", localhost, "server", -1h, 30 * day);
    m.issue("ca", "client_cert.pem", "client_key.pem", "/CN=Talvoro Test Client", "client", -1h, 30 * day);
    // This one and the next keep the server's key, subject and extensions and move only the dates,
    // to isolate the validity check.
    m.issue("ca", "expired_cert.pem", "server_key.pem", localhost, "server", -10 * day, -1 * day);
    m.issue("ca", "not_yet_valid_cert.pem", "server_key.pem", localhost, "server", 1 * day, 10 * day);
    // Names the host only by its DNS name, as most public servers' certificates do.
    m.issue("ca", "dns_only_cert.pem", "server_key.pem", localhost, "dns_only", -1h, 30 * day);
    m.issue("ca", "wrong_host_cert.pem", "server_key.pem", "/CN=elsewhere.invalid", "wrong_host", -1h,
            30 * day);
    // The client section gives clientAuth and no subjectAltName, so the host name appears in the
    // CN alone.
    m.issue("ca", "client_purpose_server_cert.pem", "server_key.pem", localhost, "client", -1h, 30 * day);
    m.issue("ca", "revoked_cert.pem", "server_key.pem", localhost, "server", -1h, 30 * day);
    m.issue("foreign_ca", "foreign_server_cert.pem", "server_key.pem", localhost, "server", -1h, 30 * day);
    m.run({"req", "-x509", "-new", "-sha256", "-key", m.p("server_key.pem"), "-out",
           m.p("self_signed_cert.pem"), "-days", "30", "-subj", localhost, "-addext",
           "subjectAltName=DNS:localhost,IP:127.0.0.1"});

    // RSA 1024: readable, but below the TLS library's security level.
    m.run({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024", "-out", m.p("weak_key.pem")});
    m.issue("ca", "weak_cert.pem", "weak_key.pem", "/CN=Talvoro Weak Client", "client", -1h, 30 * day);
    // The revocation is recorded in index.txt, and -gencrl builds the CRL from that file, so this
    // must come first.
    m.run({"ca", "-batch", "-config", m.p("ca.cnf"), "-revoke", m.p("revoked_cert.pem")});
    m.run({"ca", "-batch", "-config", m.p("ca.cnf"), "-gencrl", "-out", m.p("crl.pem")});
    fs::create_directories(aFolder / "crl_repository");
    // copy_file refuses an existing target, so Create needs a folder it has not filled before.
    fs::copy_file(aFolder / "crl.pem", aFolder / "crl_repository" / "crl.pem");
    // Adds an entry named by the hash of the issuer's name, with .r0 for the first such CRL; a
    // directory lookup opens that name.
    m.run({"rehash", m.p("crl_repository")});
    // The same CRL in DER under the hashed name that rehash gave it (rehash reads PEM only).
    fs::create_directories(aFolder / "der_crl_repository");
    for (const auto& entry : fs::directory_iterator(aFolder / "crl_repository")) {
        // The folder now holds crl.pem and its hashed entry; only the hashed one matches, and its
        // name is reused below.
        if (entry.path().extension() == ".r0")
            m.run({"crl", "-in", m.p("crl.pem"), "-outform", "DER", "-out",
                   (aFolder / "der_crl_repository" / entry.path().filename()).string()});
    }
    fs::create_directories(aFolder / "ca_repository");
    fs::copy_file(aFolder / "ca_cert.pem", aFolder / "ca_repository" / "ca_cert.pem");
    m.run({"rehash", m.p("ca_repository")});

    // The passphrase travels in the child's environment, so it appears neither in the argument
    // list nor in runOpenssl's error text.
    m.run({"pkey", "-in", m.p("client_key.pem"), "-aes256", "-passout", "env:TALVORO_TEST_KEY_PASS", "-out",
           m.p("client_key_encrypted.pem")},
          {"TALVORO_TEST_KEY_PASS=" + result.FPassphrase});
    m.run({"x509", "-in", m.p("ca_cert.pem"), "-outform", "DER", "-out", m.p("ca_cert.der")});
    m.run({"x509", "-in", m.p("client_cert.pem"), "-outform", "DER", "-out", m.p("client_cert.der")});
    m.run({"pkey", "-in", m.p("client_key.pem"), "-outform", "DER", "-out", m.p("client_key.der")});

    // ReloadDHFile composes the file name from the key bits and a number. With 2048 bits and a
    // file count of 1 the number is random % 1 + 1 = 1; a higher count would need more files.
    fs::create_directories(aFolder / "dhparam");
    m.run({"genpkey", "-genparam", "-algorithm", "DH", "-pkeyopt", "group:ffdhe2048", "-out",
           m.p("dhparam/dh_2048_1.pem")});
    return result;
}

// Tries the name on a throwaway context; the call succeeds when a cipher for TLS 1.2 or below
// matches. A TLS 1.3 suite name gives false, as those are set through another function.
bool libraryOffersCipher(const std::string& aName)
{
    SSL_CTX* context = SSL_CTX_new(TLS_method());
    if (!context)
        throw std::runtime_error("no TLS context");
    const bool offered = SSL_CTX_set_cipher_list(context, aName.c_str()) == 1;
    SSL_CTX_free(context);
    // A refused name leaves an entry in the thread's error queue, which a later OpenSSL step could
    // take for its own.
    ERR_clear_error();
    return offered;
}

std::string serverCipherOfThisLibrary()
{
    const std::string settingsDefault(DEFAULT_TLS_CIPHER);
    // The fallback also authenticates with RSA, so it works with the RSA key behind the server
    // certificates.
    return libraryOffersCipher(settingsDefault) ? settingsDefault : "ECDHE-RSA-AES256-GCM-SHA384";
}

} // namespace transport_test
