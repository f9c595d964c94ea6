// Building the TLS context from the settings record: every refusal with its code and exact text,
// the option masks, verification flags, CA and CRL modes, key passphrase, DER files, server role.
#include "base/KeldHelpers.h"
#include "base/ProtocolConstants.h"
#include "transport/wspTips.h"

#include "BlockedThread.h"
#include "TestCertificates.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

using transport_test::TempDir;
using transport_test::TestCertificates;

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t VersionAndTicketBits = SSL_OP_NO_TICKET | SSL_OP_NO_SSLv3 | SSL_OP_NO_TLSv1 |
                                               SSL_OP_NO_TLSv1_1 | SSL_OP_NO_TLSv1_2 | SSL_OP_NO_TLSv1_3 |
                                               SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION;

class TlsContext : public ::testing::Test
{
public:
    void SetUp() override
    {
        certs = TestCertificates::Create(dir.path());
        keldDefaultTlsSettings(config, certs.folder().string());
    }

    std::unique_ptr<asio::ssl::context> build(LibHTCriticalSection* aLock = nullptr)
    {
        return std::unique_ptr<asio::ssl::context>(wspTips::wspCreateSSLCTX(config, aLock));
    }

    // The code and text of the TLS_Exception that building throws.
    std::pair<std::int32_t, std::string> refusal()
    {
        try {
            build();
        } catch (const TLS_Exception& e) {
            return {e.code(), e.what()};
        }
        return {0, "built"};
    }

    void writeFile(const std::string& aName, const std::string& aText)
    {
        std::ofstream(dir.path() / aName) << aText;
    }

    // Settings of the server role with the test files.
    void serverRole()
    {
        config.role = 0;
        config.certificateFile = "server_cert.pem";
        config.privateKeyFile = "server_key.pem";
        config.dhFileCount = 1;
        config.serverGroups = "P-256:X25519";
        config.serverCipherList = transport_test::serverCipherOfThisLibrary();
    }

    TempDir dir;
    TestCertificates certs;
    TwspSSLConfig config;
};

std::vector<std::string> clientCANames(SSL_CTX* aContext)
{
    std::vector<std::string> names;
    STACK_OF(X509_NAME)* list = SSL_CTX_get_client_CA_list(aContext);
    for (int i = 0; list && i < sk_X509_NAME_num(list); ++i) {
        char text[256];
        X509_NAME_oneline(sk_X509_NAME_value(list, i), text, sizeof text);
        names.emplace_back(text);
    }
    return names;
}

std::string cipherList(SSL_CTX* aContext)
{
    std::string list;
    STACK_OF(SSL_CIPHER)* ciphers = SSL_CTX_get_ciphers(aContext);
    for (int i = 0; i < sk_SSL_CIPHER_num(ciphers); ++i)
        list += std::string(SSL_CIPHER_get_name(sk_SSL_CIPHER_value(ciphers, i))) + ":";
    return list;
}

std::string expectedCipherList(const char* aList)
{
    SSL_CTX* reference = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_cipher_list(reference, aList);
    std::string list = cipherList(reference);
    SSL_CTX_free(reference);
    return list;
}

} // namespace

TEST_F(TlsContext, ClientDefaultsGiveTheDocumentedContext)
{
    const auto context = build();
    SSL_CTX* ctx = context->native_handle();
    EXPECT_EQ(0x16004000u, SSL_CTX_get_options(ctx) & VersionAndTicketBits);
    EXPECT_EQ(SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, SSL_CTX_get_verify_mode(ctx));
    EXPECT_EQ(100, SSL_CTX_get_verify_depth(ctx));
    EXPECT_EQ(0x4080u, X509_VERIFY_PARAM_get_flags(SSL_CTX_get0_param(ctx)));
    EXPECT_NE(0, SSL_CTX_get_mode(ctx) & SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    EXPECT_EQ(expectedCipherList(wspTips::ClientCipherList), cipherList(ctx));
    EXPECT_EQ(std::vector<std::string>{"/CN=Talvoro Test CA"}, clientCANames(ctx));
    EXPECT_EQ(nullptr, SSL_CTX_get_default_passwd_cb_userdata(ctx))
        << "no reference to the passphrase is kept";
    EXPECT_NE(nullptr, SSL_CTX_get0_certificate(ctx));
    EXPECT_NE(nullptr, SSL_CTX_get0_privatekey(ctx));
}

TEST_F(TlsContext, ProtocolLevelSelectsTheOptionMask)
{
    const std::pair<int, std::uint64_t> masks[] = {{4, 0x16004000}, {3, 0x1E004000}, {2, 0x36004000}};
    for (const auto& [level, mask] : masks) {
        config.protocolLevel = level;
        EXPECT_EQ(mask, SSL_CTX_get_options(build()->native_handle()) & VersionAndTicketBits) << level;
    }
    // The server role adds the renegotiation bit.
    serverRole();
    config.protocolLevel = 4;
    EXPECT_EQ(0x16014000u, SSL_CTX_get_options(build()->native_handle()) & VersionAndTicketBits);

    for (int level : {0, 1, 5, -4}) {
        config.protocolLevel = level;
        EXPECT_EQ(
            std::make_pair(-2, std::string("wspTips::wspCreateSSLCTX: Error in CONFIG protocol too low ")),
            refusal())
            << level;
    }
}

TEST_F(TlsContext, ClientRoleIgnoresTheServerCipherAndGroupLists)
{
    config.serverCipherList = "NOT-A-CIPHER";
    config.serverGroups = "not-a-group";
    const auto context = build();
    EXPECT_EQ(expectedCipherList(wspTips::ClientCipherList), cipherList(context->native_handle()));
}

TEST_F(TlsContext, EveryRefusalHasItsCodeAndText)
{
    struct Case
    {
        const char* what;
        std::function<void(TlsContext&)> change;
        std::int32_t code;
        std::string text;
    };
    const std::string w = "wspTips::wspCreateSSLCTX: ";
    const std::vector<Case> cases = {
        {"file format", [](TlsContext& t) { t.config.fileFormat = 2; }, -32,
         w + "certificate file format not supported"},
        {"no CA file", [](TlsContext& t) { t.config.caFile = "missing.pem"; }, -3, w + "no cacert file"},
        {"empty base folder", [](TlsContext& t) { t.config.baseDirectory.clear(); }, -3,
         w + "no cacert file"},
        {"empty base folder, no CA",
         [](TlsContext& t) {
             t.config.baseDirectory.clear();
             t.config.caMode = 7;
         },
         -3, w + "no cacert file"},
        {"no CA folder",
         [](TlsContext& t) {
             t.config.caMode = 1;
             t.config.caDirectory = "missing";
         },
         -23, w + "no ca path file"},
        {"CA folder is a file",
         [](TlsContext& t) {
             t.config.caMode = 1;
             t.config.caDirectory = "ca_cert.pem";
         },
         -23, w + "no ca path file"},
        {"no CRL folder",
         [](TlsContext& t) {
             t.config.crlMode = 1;
             t.config.crlDirectory = "missing";
         },
         -25, w + "no crl files"},
        {"corrupt CA file",
         [](TlsContext& t) {
             t.writeFile("bad_ca.pem", "not a certificate\n");
             t.config.caFile = "bad_ca.pem";
         },
         -4, w + "CA certificate is corrupt"},
        {"no certificate", [](TlsContext& t) { t.config.certificateFile = "missing.pem"; }, -5,
         w + "no certfile"},
        {"expired", [](TlsContext& t) { t.config.certificateFile = "expired_cert.pem"; }, -7,
         w + "certificate expired"},
        {"not yet valid", [](TlsContext& t) { t.config.certificateFile = "not_yet_valid_cert.pem"; }, -8,
         w + "certificate not yet valid"},
        {"certificate the library refuses",
         [](TlsContext& t) {
             t.config.certificateFile = "weak_cert.pem";
             t.config.privateKeyFile = "weak_key.pem";
         },
         -6, w + "bad certificate file"},
        {"no key", [](TlsContext& t) { t.config.privateKeyFile = "missing.pem"; }, -9, w + "no keyfile"},
        {"host name with a NUL",
         [](TlsContext& t) {
             t.config.checkHostName = true;
             t.config.expectedHostName = std::string("local\0host", 10);
         },
         -30, w + "X509 set host name check"},
        {"server cipher list",
         [](TlsContext& t) {
             t.serverRole();
             t.config.serverCipherList = "NOT-A-CIPHER";
         },
         -21, w + "cipher mismatch"},
        {"server groups",
         [](TlsContext& t) {
             t.serverRole();
             t.config.serverGroups = "not-a-group";
         },
         -21, w + "curves mismatch"},
        {"server without DH file",
         [](TlsContext& t) {
             t.serverRole();
             t.config.dhKeyBits = 4096;
         },
         -18, "wspTips::ReloadDHFile: error loading"},
        {"server with DH file count 0",
         [](TlsContext& t) {
             t.serverRole();
             t.config.dhFileCount = 0;
         },
         -18, "wspTips::ReloadDHFile: error loading"},
    };
    for (const auto& c : cases) {
        keldDefaultTlsSettings(config, certs.folder().string());
        c.change(*this);
        EXPECT_EQ(std::make_pair(c.code, c.text), refusal()) << c.what;
    }
}

TEST_F(TlsContext, UnreadableCertificateGivesTheLibraryText)
{
    writeFile("garbage_cert.pem", "-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n");
    config.certificateFile = "garbage_cert.pem";
    const auto [code, text] = refusal();
    EXPECT_EQ(-6, code);
    EXPECT_EQ(0u, text.find("wspTips::wspCreateSSLCTX: error:")) << text;
}

// OpenSSL 3 compares the key with the loaded certificate while it loads the key, so a key of
// another certificate is refused there with the library's error number, before the separate
// check (-11) that follows it.
TEST_F(TlsContext, KeyOfAnotherCertificateIsRefusedWithTheLibraryError)
{
    config.privateKeyFile = "other_key.pem";
    const auto [code, text] = refusal();
    EXPECT_EQ("wspTips::wspCreateSSLCTX: Private key use error", text);
    ASSERT_GT(code, 0);
    EXPECT_EQ(ERR_LIB_X509, ERR_GET_LIB(static_cast<unsigned long>(code)));
    EXPECT_EQ(X509_R_KEY_VALUES_MISMATCH, ERR_GET_REASON(static_cast<unsigned long>(code)));
}

TEST_F(TlsContext, EncryptedKeyNeedsItsPassphrase)
{
    config.privateKeyFile = "client_key_encrypted.pem";
    config.keyPassphrase = certs.passphrase();
    const auto context = build();
    EXPECT_NE(nullptr, SSL_CTX_get0_privatekey(context->native_handle()));
    EXPECT_EQ(nullptr, SSL_CTX_get_default_passwd_cb_userdata(context->native_handle()));

    // A wrong or missing passphrase gives the library's error number, never a prompt.
    for (const std::string& wrong : {std::string("wrong"), std::string()}) {
        config.keyPassphrase = wrong;
        const auto [code, text] = refusal();
        EXPECT_GT(code, 0);
        EXPECT_EQ("wspTips::wspCreateSSLCTX: Private key use error", text);
        EXPECT_EQ(std::string::npos, text.find(certs.passphrase()));
    }
}

TEST_F(TlsContext, DerFilesAreReadWithFileFormatOne)
{
    config.fileFormat = 1;
    config.caFile = "ca_cert.der";
    config.certificateFile = "client_cert.der";
    config.privateKeyFile = "client_key.der";
    const auto context = build();
    SSL_CTX* ctx = context->native_handle();
    EXPECT_NE(nullptr, SSL_CTX_get0_certificate(ctx));
    EXPECT_EQ(1, sk_X509_OBJECT_num(X509_STORE_get0_objects(SSL_CTX_get_cert_store(ctx))));

    // PEM files read as DER are refused at the first file, the CA.
    keldDefaultTlsSettings(config, certs.folder().string());
    config.fileFormat = 1;
    EXPECT_EQ(-4, refusal().first);
    // DER files read as PEM likewise.
    keldDefaultTlsSettings(config, certs.folder().string());
    config.caFile = "ca_cert.der";
    EXPECT_EQ(-4, refusal().first);
}

TEST_F(TlsContext, CaModes)
{
    // caMode 0: the CA file is in the trust store.
    auto context = build();
    EXPECT_EQ(1,
              sk_X509_OBJECT_num(X509_STORE_get0_objects(SSL_CTX_get_cert_store(context->native_handle()))));

    // caMode 1: the hashed folder; its certificates name the client CAs.
    config.caMode = 1;
    config.caFile = "missing.pem";
    context = build();
    EXPECT_EQ(std::vector<std::string>{"/CN=Talvoro Test CA"}, clientCANames(context->native_handle()));

    // Any other mode: no CA at all, and a missing CA file is no error.
    config.caMode = 7;
    context = build();
    EXPECT_TRUE(clientCANames(context->native_handle()).empty());
    EXPECT_EQ(0,
              sk_X509_OBJECT_num(X509_STORE_get0_objects(SSL_CTX_get_cert_store(context->native_handle()))));
}

TEST_F(TlsContext, CrlModeOneAddsTheRevocationFlags)
{
    config.crlMode = 1;
    EXPECT_EQ(0x408Cu, X509_VERIFY_PARAM_get_flags(SSL_CTX_get0_param(build()->native_handle())));
    config.crlMode = 2; // only 1 checks revocation, and then the folder need not exist
    config.crlDirectory = "missing";
    EXPECT_EQ(0x4080u, X509_VERIFY_PARAM_get_flags(SSL_CTX_get0_param(build()->native_handle())));
}

TEST_F(TlsContext, HostNameCheckOnlyWhenAsked)
{
    config.expectedHostName = "localhost";
    auto context = build();
    EXPECT_EQ(nullptr, X509_VERIFY_PARAM_get0_host(SSL_CTX_get0_param(context->native_handle()), 0));
    config.checkHostName = true;
    context = build();
    EXPECT_STREQ("localhost", X509_VERIFY_PARAM_get0_host(SSL_CTX_get0_param(context->native_handle()), 0));
}

TEST_F(TlsContext, ServerRoleWithDhGroupsAndCiphers)
{
    serverRole();
    LibHTCriticalSection dhLock;
    const auto context = build(&dhLock);
    SSL_CTX* ctx = context->native_handle();
    EXPECT_EQ(expectedCipherList(config.serverCipherList.c_str()), cipherList(ctx));
    EXPECT_EQ(SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, SSL_CTX_get_verify_mode(ctx));
    EXPECT_EQ(std::vector<std::string>{"/CN=Talvoro Test CA"}, clientCANames(ctx));

    // A library without the finite-field DHE suites refuses the settings' default list.
    if (!transport_test::libraryOffersCipher(std::string(DEFAULT_TLS_CIPHER))) {
        const std::string offered = config.serverCipherList;
        config.serverCipherList = std::string(DEFAULT_TLS_CIPHER);
        EXPECT_EQ(std::make_pair(-21, std::string("wspTips::wspCreateSSLCTX: cipher mismatch")), refusal());
        config.serverCipherList = offered;
    }

    // TLS 1.2 only: the group list is not consulted.
    config.protocolLevel = 2;
    config.serverGroups = "not-a-group";
    EXPECT_NO_THROW(build());
}

TEST_F(TlsContext, ReloadDHFileHoldsItsLock)
{
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    LibHTCriticalSection lock;
    EXPECT_NO_THROW(wspTips::ReloadDHFile(nullptr, 2048, 1, &lock, dir.base()));
    EXPECT_NO_THROW(wspTips::ReloadDHFile(ctx, 2048, 1, nullptr, dir.base()));

    // While another thread holds the lock the reload waits for it.
    lock.Enter();
    std::atomic<bool> reloaded{false};
    std::atomic<pid_t> task{0};
    std::thread reload([&] {
        task = blockedthread::currentTask();
        wspTips::ReloadDHFile(ctx, 2048, 1, &lock, dir.base());
        reloaded = true;
    });
    // The reload takes the lock before it reads anything: its thread sleeps there.
    EXPECT_TRUE(blockedthread::heldUntilReleased(task, [&] { return reloaded.load(); }));
    const bool reloadedWhileHeld = reloaded;
    lock.Leave();
    reload.join();
    EXPECT_FALSE(reloadedWhileHeld);
    EXPECT_TRUE(reloaded);
    SSL_CTX_free(ctx);
}

TEST_F(TlsContext, CertStoreRefusals)
{
    const std::string base = dir.base();
    writeFile("garbage.pem", "garbage\n");
    struct Case
    {
        std::string caFile, caDirectory, crlFile, crlDirectory;
        int format;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {"", "", "", "", 2, -32, "file format not supported"},
        {base + "garbage.pem", "", "", "", 0, -4, "CA certificate is corrupt"},
        {base + "missing.pem", "", "", "", 0, -4, "CA certificate is corrupt"},
        {"", "", base + "garbage.pem", "", 0, -26, "CRL certificate is corrupt"},
        {base + "ca_cert.pem", base + "ca_repository", base + "crl.pem", base + "crl_repository", 0, 0, ""},
        {"", "", "", "", 0, 0, ""},
    };
    for (const auto& c : cases) {
        int code = 99;
        std::string text = "stale";
        X509_STORE* store = wspTips::CreateCertStore(c.caFile, c.caDirectory, c.crlFile, c.crlDirectory,
                                                     c.format, code, text);
        EXPECT_EQ(c.code, code) << c.text;
        EXPECT_EQ(c.text, text);
        EXPECT_EQ(c.code == 0, store != nullptr);
        X509_STORE_free(store);
    }
}
