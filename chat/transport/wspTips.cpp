#include "transport/wspTips.h"

#include "transport/TSSLFilter.h"

#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/opensslv.h>
#include <openssl/rand.h>

#include <filesystem>
#include <memory>
#include <system_error>

namespace wspTips {
namespace {

namespace fs = std::filesystem;

const std::string Where = "wspTips::wspCreateSSLCTX: ";

// Protocol option masks by protocol level (session tickets are off in each).
constexpr std::uint64_t Mask12And13 =
    SSL_OP_NO_TICKET | SSL_OP_NO_SSLv3 | SSL_OP_NO_TLSv1 | SSL_OP_NO_TLSv1_1;
static_assert(Mask12And13 == 0x16004000);
static_assert((Mask12And13 | SSL_OP_NO_TLSv1_2) == 0x1E004000);
static_assert((Mask12And13 | SSL_OP_NO_TLSv1_3) == 0x36004000);
static_assert(SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION == 0x00010000);

constexpr unsigned long VerifyFlags = X509_V_FLAG_POLICY_CHECK | X509_V_FLAG_CHECK_SS_SIGNATURE;
constexpr unsigned long CrlVerifyFlags = VerifyFlags | X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL;
static_assert(VerifyFlags == 0x4080 && CrlVerifyFlags == 0x408C);

[[noreturn]] void fail(std::int32_t aCode, const std::string& aText)
{
    // What OpenSSL queued while this step failed must not be taken for a later step's error.
    ERR_clear_error();
    throw TLS_Exception(aCode, Where + aText);
}

bool isFile(const std::string& aPath)
{
    std::error_code ec;
    return fs::exists(aPath, ec);
}

bool isDirectory(const std::string& aPath)
{
    std::error_code ec;
    return fs::is_directory(aPath, ec);
}

// The client-CA names (sent only by a server) from every certificate file of a CA folder.
void addClientCANamesFromFolder(SSL_CTX* aContext, const std::string& aFolder)
{
    STACK_OF(X509_NAME)* names = sk_X509_NAME_new_null();
    if (!names)
        return;
    // A listing error leaves as the standard filesystem error, as the folder is unusable.
    for (const auto& entry : fs::directory_iterator(aFolder)) {
        if (entry.is_regular_file())
            SSL_add_file_cert_subjects_to_stack(names, entry.path().c_str());
    }
    ERR_clear_error(); // files that hold no certificate are skipped
    SSL_CTX_set_client_CA_list(aContext, names);
}

// Hands a passphrase to the context for the extent of a block.
class PassphraseScope
{
public:
    PassphraseScope(SSL_CTX* aContext, const std::string& aPassphrase) : FContext(aContext)
    {
        SSL_CTX_set_default_passwd_cb_userdata(FContext, const_cast<char*>(aPassphrase.c_str()));
    }
    ~PassphraseScope() { SSL_CTX_set_default_passwd_cb_userdata(FContext, nullptr); }
    PassphraseScope(const PassphraseScope&) = delete;
    PassphraseScope& operator=(const PassphraseScope&) = delete;

private:
    SSL_CTX* FContext;
};

struct BioFree
{
    void operator()(BIO* aBio) const { BIO_free(aBio); }
};
struct PkeyFree
{
    void operator()(EVP_PKEY* aKey) const { EVP_PKEY_free(aKey); }
};
struct DecoderFree
{
    void operator()(OSSL_DECODER_CTX* aDecoder) const { OSSL_DECODER_CTX_free(aDecoder); }
};

} // namespace

void ReloadDHFile(SSL_CTX* aContext, int aDHBits, int aFileCount, LibHTCriticalSection* aLock,
                  const std::string& aBaseDirectory)
{
    if (!aContext)
        return;
    Lock guard(aLock);
    const TLS_Exception failure(-18, "wspTips::ReloadDHFile: error loading");
    unsigned char random = 0;
    if (aFileCount < 1 || RAND_bytes(&random, 1) != 1) {
        ERR_clear_error();
        throw failure;
    }
    const int number = random % aFileCount + 1;
    const std::string path =
        aBaseDirectory + "dhparam/dh_" + std::to_string(aDHBits) + "_" + std::to_string(number) + ".pem";

    std::unique_ptr<BIO, BioFree> file(BIO_new_file(path.c_str(), "r"));
    EVP_PKEY* parameters = nullptr;
    std::unique_ptr<OSSL_DECODER_CTX, DecoderFree> decoder(OSSL_DECODER_CTX_new_for_pkey(
        &parameters, "PEM", nullptr, "DH", OSSL_KEYMGMT_SELECT_DOMAIN_PARAMETERS, nullptr, nullptr));
    if (!file || !decoder || OSSL_DECODER_from_bio(decoder.get(), file.get()) != 1 || !parameters) {
        EVP_PKEY_free(parameters);
        ERR_clear_error();
        throw failure;
    }
    std::unique_ptr<EVP_PKEY, PkeyFree> owned(parameters);
    // The context takes the parameters over only on success.
    if (SSL_CTX_set0_tmp_dh_pkey(aContext, owned.get()) != 1) {
        ERR_clear_error();
        throw failure;
    }
    owned.release();
}

X509_STORE* CreateCertStore(const std::string& aCAFile, const std::string& aCADirectory,
                            const std::string& aCRLFile, const std::string& aCRLDirectory, int aFileFormat,
                            int& aCode, std::string& aText)
{
    aCode = 0;
    aText.clear();
    if (aFileFormat != 0 && aFileFormat != 1) {
        aCode = -32;
        aText = "file format not supported";
        return nullptr;
    }
    const int type = aFileFormat == 0 ? X509_FILETYPE_PEM : X509_FILETYPE_ASN1;
    X509_STORE* store = X509_STORE_new();
    if (!store)
        return nullptr;
    auto failed = [&](int aFailureCode, const char* aFailureText) {
        aCode = aFailureCode;
        aText = aFailureText;
        X509_STORE_free(store);
        ERR_clear_error();
        return nullptr;
    };
    auto lookupFailed = [&]() {
        X509_STORE_free(store);
        ERR_clear_error();
        return nullptr;
    };

    if (!aCAFile.empty()) {
        X509_LOOKUP* lookup = X509_STORE_add_lookup(store, X509_LOOKUP_file());
        if (!lookup)
            return lookupFailed();
        if (X509_LOOKUP_load_file(lookup, aCAFile.c_str(), type) <= 0)
            return failed(-4, "CA certificate is corrupt");
    }
    if (!aCADirectory.empty()) {
        X509_LOOKUP* lookup = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir());
        if (!lookup)
            return lookupFailed();
        if (X509_LOOKUP_add_dir(lookup, aCADirectory.c_str(), type) <= 0)
            return failed(-24, "CA repository is invalid");
    }
    if (!aCRLFile.empty()) {
        X509_LOOKUP* lookup = X509_STORE_add_lookup(store, X509_LOOKUP_file());
        if (!lookup)
            return lookupFailed();
        if (X509_load_crl_file(lookup, aCRLFile.c_str(), type) <= 0)
            return failed(-26, "CRL certificate is corrupt");
    }
    if (!aCRLDirectory.empty()) {
        X509_LOOKUP* lookup = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir());
        if (!lookup)
            return lookupFailed();
        if (X509_LOOKUP_add_dir(lookup, aCRLDirectory.c_str(), type) <= 0)
            return failed(-26, "CRL repository is invalid");
    }
    return store;
}

asio::ssl::context* wspCreateSSLCTX(const TwspSSLConfig& aConfig, LibHTCriticalSection* aDHLock)
{
    // Protocol versions.
    std::uint64_t mask = 0;
    switch (aConfig.protocolLevel) {
    case 4:
        mask = Mask12And13;
        break;
    case 3:
        mask = Mask12And13 | SSL_OP_NO_TLSv1_2;
        break;
    case 2:
        mask = Mask12And13 | SSL_OP_NO_TLSv1_3;
        break;
    default:
        fail(-2, "Error in CONFIG protocol too low ");
    }

    // Run-time library.
    if (OpenSSL_version_num() < OldestOpenSslVersion)
        fail(-2, std::string("Error in SSL version too low: Ver = ") + OpenSSL_version(OPENSSL_VERSION));

    // File format.
    int fileType = 0;
    if (aConfig.fileFormat == 0)
        fileType = SSL_FILETYPE_PEM;
    else if (aConfig.fileFormat == 1)
        fileType = SSL_FILETYPE_ASN1;
    else
        fail(-32, "certificate file format not supported");

    // Every file is named relative to the base folder; without one they would be read from
    // whatever the working directory happens to be.
    if (aConfig.baseDirectory.empty())
        fail(-3, "no cacert file");

    // Role, purpose and trust.
    const bool server = aConfig.role == 0;
    const bool checkPurpose = (aConfig.optionFlags & 1) != 0;
    int purpose = X509_PURPOSE_ANY;
    int trust = 0;
    if (checkPurpose) {
        purpose = server ? X509_PURPOSE_SSL_CLIENT : X509_PURPOSE_SSL_SERVER;
        trust = server ? X509_TRUST_SSL_CLIENT : X509_TRUST_SSL_SERVER;
    }
    if (server)
        mask |= SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION;
    auto context = std::make_unique<asio::ssl::context>(server ? asio::ssl::context::tls_server
                                                               : asio::ssl::context::tls_client);
    SSL_CTX* ctx = context->native_handle();

    // Key exchange and ciphers.
    if (server) {
        ReloadDHFile(ctx, aConfig.dhKeyBits, aConfig.dhFileCount, aDHLock, aConfig.baseDirectory);
        const int ecdhGroup = NID_X9_62_prime256v1;
        if (SSL_CTX_set1_groups(ctx, &ecdhGroup, 1) != 1)
            fail(-19, "load ecdh failed");
        if (SSL_CTX_set_cipher_list(ctx, aConfig.serverCipherList.c_str()) != 1)
            fail(-21, "cipher mismatch");
        if ((aConfig.protocolLevel == 3 || aConfig.protocolLevel == 4) &&
            SSL_CTX_set1_groups_list(ctx, aConfig.serverGroups.c_str()) != 1)
            fail(-21, "curves mismatch");
    } else if (SSL_CTX_set_cipher_list(ctx, ClientCipherList) != 1) {
        fail(-21, "cipher mismatch");
    }

    // The key passphrase is handed over only while the key is read, below.
    SSL_CTX_set_mode(ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);

    // CA.
    std::string caFilePath;
    std::string caDirectoryPath;
    if (aConfig.caMode == 0) {
        caFilePath = aConfig.baseDirectory + aConfig.caFile;
        if (!isFile(caFilePath))
            fail(-3, "no cacert file");
        if (STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(caFilePath.c_str()))
            SSL_CTX_set_client_CA_list(ctx, names);
        ERR_clear_error(); // a DER file holds no PEM names
    } else if (aConfig.caMode == 1) {
        caDirectoryPath = aConfig.baseDirectory + aConfig.caDirectory;
        if (!isDirectory(caDirectoryPath))
            fail(-23, "no ca path file");
        addClientCANamesFromFolder(ctx, caDirectoryPath);
    }

    // CRL.
    std::string crlDirectoryPath;
    unsigned long verifyFlags = VerifyFlags;
    if (aConfig.crlMode == 1) {
        crlDirectoryPath = aConfig.baseDirectory + aConfig.crlDirectory;
        if (!isDirectory(crlDirectoryPath))
            fail(-25, "no crl files");
        verifyFlags = CrlVerifyFlags;
    }

    // Trust store.
    int storeCode = 0;
    std::string storeText;
    X509_STORE* store = CreateCertStore(caFilePath, caDirectoryPath, "", crlDirectoryPath, aConfig.fileFormat,
                                        storeCode, storeText);
    if (storeCode != 0)
        fail(storeCode, storeText);
    // Going on without the store would verify against nothing we chose: refuse instead.
    if (!store)
        fail(-4, "trust store could not be built");
    SSL_CTX_set_cert_store(ctx, store);

    // Own certificate.
    const std::string certificatePath = aConfig.baseDirectory + aConfig.certificateFile;
    if (!isFile(certificatePath))
        fail(-5, "no certfile");
    int validityCode = 0;
    std::string validityText;
    const int validity = cert_check_validity(certificatePath, aConfig.fileFormat, validityCode, validityText);
    if (validityCode != 0)
        fail(validityCode, validityText);
    if (validity == -1)
        fail(-7, "certificate expired");
    if (validity == 1)
        fail(-8, "certificate not yet valid");
    if (SSL_CTX_use_certificate_file(ctx, certificatePath.c_str(), fileType) != 1)
        fail(-6, "bad certificate file");

    // Private key.
    const std::string keyPath = aConfig.baseDirectory + aConfig.privateKeyFile;
    if (!isFile(keyPath))
        fail(-9, "no keyfile");
    ERR_clear_error();
    int keyLoaded = 0;
    {
        // The library's default password callback takes the user data as the passphrase. The
        // context must not keep it: asio's context frees its user data as its own callback object,
        // and a stale pointer to the passphrase outlives the settings record.
        PassphraseScope passphrase(ctx, aConfig.keyPassphrase);
        keyLoaded = SSL_CTX_use_PrivateKey_file(ctx, keyPath.c_str(), fileType);
    }
    if (keyLoaded != 1) {
        auto code = static_cast<std::int32_t>(ERR_get_error());
        // A failure must never read as code 0.
        if (code == 0)
            code = -10;
        fail(code, "Private key use error");
    }
    // OpenSSL 3 already refuses a key that does not match the certificate while loading it
    // (above, with its own error number); this check stays for what loading lets pass.
    if (SSL_CTX_check_private_key(ctx) == 0)
        fail(-11, "Private key check error");

    // Peer verification and options.
    SSL_CTX_set_verify_depth(ctx, aConfig.verifyDepth);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, &TSSLFilter::verify_callback);
    SSL_CTX_set_options(ctx, mask);

    // Verification parameters.
    X509_VERIFY_PARAM* param = SSL_CTX_get0_param(ctx);
    if (X509_VERIFY_PARAM_set_flags(param, verifyFlags) != 1)
        fail(-30, "X509 set flags");
    if (X509_VERIFY_PARAM_set_purpose(param, purpose) != 1)
        fail(-30, "X509 set purpose");
    if (purpose != X509_PURPOSE_ANY && X509_VERIFY_PARAM_set_trust(param, trust) != 1)
        fail(-30, "X509 set trust");
    if (aConfig.checkHostName && X509_VERIFY_PARAM_set1_host(param, aConfig.expectedHostName.c_str(),
                                                             aConfig.expectedHostName.size()) != 1)
        fail(-30, "X509 set host name check");

    return context.release();
}

} // namespace wspTips
