#include "storage/KeyStore.h"

#include "storage/KeyStoreCrypto.h"
#include "storage/SQLiteManager.h"

#include <sodium.h>

#include <cstring>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace keystore;

namespace {

constexpr std::size_t kMasterKeyBytes = 32;
constexpr std::size_t kDbPasswordBytes = 32;
constexpr std::size_t kSealedKeyBytes = kMasterKeyBytes + kMacBytes;
constexpr std::size_t kSealedDbPasswordBytes = kDbPasswordBytes + kMacBytes;
constexpr std::size_t kSealedX25519Bytes = kX25519KeyBytes + kMacBytes;

// A fixed-size secret on the stack, wiped however the scope is left.
template <std::size_t N> struct Secret
{
    unsigned char bytes[N];
    Secret() { sodium_memzero(bytes, N); }
    ~Secret() { sodium_memzero(bytes, N); }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    unsigned char* data() { return bytes; }
};

// A buffer from libsodium's guarded allocator; sodium_free wipes it.
class GuardedBuffer
{
public:
    GuardedBuffer() = default;
    explicit GuardedBuffer(std::size_t aLength) { allocate(aLength); }
    ~GuardedBuffer() { release(); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    void allocate(std::size_t aLength)
    {
        release();
        // One byte at least: a zero-length allocation need not give a usable pointer.
        FData = static_cast<unsigned char*>(sodium_allocarray(aLength ? aLength : 1, 1));
        if (!FData)
            throw std::bad_alloc();
        FLength = aLength;
        sodium_memzero(FData, aLength ? aLength : 1);
    }
    void release()
    {
        if (FData)
            sodium_free(FData);
        FData = nullptr;
        FLength = 0;
    }
    void wipe()
    {
        if (FData)
            sodium_memzero(FData, FLength);
    }
    unsigned char* data() { return FData; }
    const unsigned char* data() const { return FData; }
    std::size_t size() const { return FLength; }

private:
    unsigned char* FData = nullptr;
    std::size_t FLength = 0;
};

// The process-wide unlocked state. No lock: see the header.
struct UnlockedState
{
    bool initialised = false;
    bool loggedIn = false;
    std::string keyStorePath;
    unsigned char masterKey[kMasterKeyBytes] = {};
    unsigned char salt[kSaltBytes] = {};
    unsigned char sealedDbPassword[kSealedDbPasswordBytes] = {};
    unsigned char dbPasswordNonce[kNonceBytes] = {};
    unsigned char sealedSecretKey[kSealedX25519Bytes] = {};
    unsigned char secretKeyNonce[kNonceBytes] = {};
    unsigned char publicKey[kX25519KeyBytes] = {};
    GuardedBuffer sealedCertificate;
    unsigned char certificateNonce[kNonceBytes] = {};
};

UnlockedState& state()
{
    static UnlockedState instance;
    return instance;
}

void wipeSecrets()
{
    UnlockedState& s = state();
    sodium_memzero(s.publicKey, sizeof s.publicKey);
    sodium_memzero(s.sealedSecretKey, sizeof s.sealedSecretKey);
    sodium_memzero(s.secretKeyNonce, sizeof s.secretKeyNonce);
    sodium_memzero(s.salt, sizeof s.salt);
    sodium_memzero(s.sealedDbPassword, sizeof s.sealedDbPassword);
    sodium_memzero(s.dbPasswordNonce, sizeof s.dbPasswordNonce);
    sodium_memzero(s.masterKey, sizeof s.masterKey);
    s.sealedCertificate.wipe();
    sodium_memzero(s.certificateNonce, sizeof s.certificateNonce);
}

// A password's key (under a fresh salt) and its verifier: two independent Argon2id runs, made side
// by side on two threads, so that a first record waits for one of them instead of both.
void deriveKeyAndVerifier(const std::string& aCredential, const unsigned char* aSalt, unsigned char* aKey,
                          std::string& aVerifier, std::uint8_t aLevel)
{
    std::exception_ptr hashFailure;
    std::thread hashing([&] {
        try {
            hashCredential(aCredential, aVerifier, aLevel);
        } catch (...) {
            hashFailure = std::current_exception();
        }
    });
    std::exception_ptr deriveFailure;
    try {
        deriveKey(aCredential, aSalt, aKey, aLevel);
    } catch (...) {
        deriveFailure = std::current_exception();
    }
    hashing.join();
    if (deriveFailure)
        std::rethrow_exception(deriveFailure);
    if (hashFailure)
        std::rethrow_exception(hashFailure);
}

// The verifier of a first record written from a preparation, which is written without it: made
// afterwards (keyStoreStartPreparedVerifier) on a thread of its own, so that neither the key, which
// the sign-in waits for, nor the work that follows the record's writing is slowed by a second
// derivation beside it. The text is empty when the hashing failed.
struct PreparedVerifier
{
    std::string server;
    std::string username;
    std::string credential;
    std::uint8_t level = 0;
    std::string rowSalt;
    std::string keyStorePath;
    std::future<std::string> text;

    ~PreparedVerifier() { sodium_memzero(credential.data(), credential.size()); }
};

// The password's half of a first record, worked out before the record is made
// (keyStorePrepareFirstRecord): what createUserKeys would derive, under a salt of its own.
struct PreparedPassword
{
    std::string server;
    std::string username;
    std::string credential;
    std::uint8_t level = 0;
    Secret<kSaltBytes> salt;
    Secret<kDerivedKeyBytes> key;
    bool ready = false;

    PreparedPassword() = default;
    PreparedPassword(const PreparedPassword&) = delete;
    PreparedPassword& operator=(const PreparedPassword&) = delete;
    ~PreparedPassword() { sodium_memzero(credential.data(), credential.size()); }
};

// The one preparation of the process; its own lock, as it is made on a thread of its own. A record
// written from it leaves its verifier in "unwritten" until keyStoreCompletePreparedRecord writes it.
struct Preparation
{
    std::mutex lock;
    std::future<std::unique_ptr<PreparedPassword>> pending;
    std::shared_ptr<PreparedVerifier> unwritten;
};

Preparation& preparation()
{
    static Preparation instance;
    return instance;
}

// The preparation, waited for, taken out of the slot (which is empty afterwards).
std::unique_ptr<PreparedPassword> takePreparation()
{
    Preparation& p = preparation();
    std::future<std::unique_ptr<PreparedPassword>> pending;
    {
        std::lock_guard<std::mutex> guard(p.lock);
        pending = std::move(p.pending);
    }
    return pending.valid() ? pending.get() : nullptr;
}

// The verifier's text once it is made; empty when it failed or was never started.
std::string waitForVerifier(PreparedVerifier& aVerifier)
{
    return aVerifier.text.valid() ? aVerifier.text.get() : std::string();
}

// Keeps what the verifier of a record just written from a preparation is made from.
void keepUnwrittenVerifier(const std::string& aServer, const std::string& aUsername,
                           const std::string& aPassword, std::uint8_t aLevel, const KeyRecord& aRow)
{
    auto verifier = std::make_shared<PreparedVerifier>();
    verifier->server = aServer;
    verifier->username = aUsername;
    verifier->credential = aPassword;
    verifier->level = aLevel;
    verifier->rowSalt = aRow.salt;
    verifier->keyStorePath = state().keyStorePath;
    Preparation& p = preparation();
    std::shared_ptr<PreparedVerifier> earlier;
    std::lock_guard<std::mutex> guard(p.lock);
    earlier = std::move(p.unwritten);
    p.unwritten = std::move(verifier);
}

// Starts making the verifier on a thread of its own, unless it is under way already.
void startVerifier(PreparedVerifier& aVerifier, std::function<void()> aReady)
{
    if (aVerifier.text.valid())
        return;
    aVerifier.text = std::async(std::launch::async, [credential = aVerifier.credential, level = aVerifier.level,
                                                     ready = std::move(aReady)]() mutable {
        std::string text;
        try {
            hashCredential(credential, text, level);
        } catch (const std::exception&) {
            text.clear();
        }
        sodium_memzero(credential.data(), credential.size());
        if (ready)
            ready();
        return text;
    });
}

bool sameSecret(const std::string& aLeft, const std::string& aRight)
{
    return aLeft.size() == aRight.size() && sodium_memcmp(aLeft.data(), aRight.data(), aLeft.size()) == 0;
}

std::uint8_t standardLevel(int aKind)
{
    return static_cast<std::uint8_t>((aKind ^ 1) * 2 + 1);
}

std::uint8_t& recordedLevel(KeyRecord& aRow, int aKind)
{
    return aKind == kKindToken ? aRow.tokenLevel : aRow.passwordLevel;
}

std::string& verifierOf(KeyRecord& aRow, int aKind)
{
    return aKind == kKindToken ? aRow.tcheck : aRow.check;
}

std::string& slotKeyOf(KeyRecord& aRow, int aKind)
{
    return aKind == kKindToken ? aRow.te_key : aRow.e_key;
}

std::string& slotNonceOf(KeyRecord& aRow, int aKind)
{
    return aKind == kKindToken ? aRow.noncete_key : aRow.noncee_key;
}

// Rows other than format 0 and 1 come from a later program version: they are neither opened nor
// rewritten here, so that nothing of them is lost.
void requireKnownFormat(const KeyRecord& aRow)
{
    if (aRow.row_ver != 0 && aRow.row_ver != 1)
        throw zevException("Unknown key row format");
}

void seal(const unsigned char* aPlain, std::size_t aLength, const unsigned char* aNonce,
          const unsigned char* aKey, unsigned char* aCipher)
{
    if (crypto_secretbox_easy(aCipher, aPlain, aLength, aNonce, aKey) != 0)
        throw zevException("Failed close");
}

// Seals into a hexadecimal text.
std::string sealToHex(const unsigned char* aPlain, std::size_t aLength, const unsigned char* aNonce,
                      const unsigned char* aKey)
{
    std::vector<unsigned char> cipher(aLength + kMacBytes);
    seal(aPlain, aLength, aNonce, aKey, cipher.data());
    std::string text;
    binToHex(cipher.data(), cipher.size(), text);
    return text;
}

void open(const unsigned char* aCipher, std::size_t aCipherLength, const unsigned char* aNonce,
          const unsigned char* aKey, unsigned char* aPlain)
{
    if (aCipherLength < kMacBytes ||
        crypto_secretbox_open_easy(aPlain, aCipher, aCipherLength, aNonce, aKey) != 0)
        throw zevException("Failed open");
}

// Opens a sealed hexadecimal text of a known plain length.
void openHex(const std::string& aCipherHex, std::size_t aPlainLength, const std::string& aNonceHex,
             const unsigned char* aKey, unsigned char* aPlain)
{
    std::vector<unsigned char> cipher(aPlainLength + kMacBytes);
    Secret<kNonceBytes> nonce;
    hexToBin(aCipherHex, cipher.data(), cipher.size(), aNonceHex, nonce.data());
    open(cipher.data(), cipher.size(), nonce.data(), aKey, aPlain);
}

// The sealed certificate is the one value of any length: half its text's length in bytes.
std::size_t sealedLengthOf(const std::string& aHex)
{
    return aHex.size() / 2;
}

void loadSalt(const KeyRecord& aRow, unsigned char* aSalt)
{
    hexToBin(aRow.salt, aSalt, kSaltBytes);
}

// Opens the certificate of a row into a guarded buffer.
void openCertificate(const KeyRecord& aRow, const unsigned char* aKey, GuardedBuffer& aPlain)
{
    const std::size_t sealedLength = sealedLengthOf(aRow.cert);
    if (sealedLength < kMacBytes)
        throw zevException("Failed open");
    std::vector<unsigned char> cipher(sealedLength);
    Secret<kNonceBytes> nonce;
    hexToBin(aRow.cert, cipher.data(), sealedLength, aRow.noncecert, nonce.data());
    aPlain.allocate(sealedLength - kMacBytes);
    open(cipher.data(), sealedLength, nonce.data(), aKey, aPlain.data());
}

// Puts the master key of a row of format 1 into the state and takes over its sealed secrets. The
// slot of the credential's kind is opened under the key derived from the credential; false when
// it does not open (authenticated encryption: the credential is not the one it was sealed for).
bool openRow(KeyRecord& aRow, const std::string& aCredential, int aKind)
{
    UnlockedState& s = state();
    Secret<kNonceBytes> publicKeyNonce;
    hexToBin(aRow.noncedb, s.dbPasswordNonce, kNonceBytes);
    hexToBin(aRow.noncepri, s.secretKeyNonce, kNonceBytes);
    hexToBin(aRow.noncecert, s.certificateNonce, kNonceBytes);
    loadSalt(aRow, s.salt);
    hexToBin(aRow.noncepub, publicKeyNonce.data(), kNonceBytes);

    Secret<kDerivedKeyBytes> key;
    deriveKey(aCredential, s.salt, key.data(), recordedLevel(aRow, aKind));
    {
        std::vector<unsigned char> sealed(kSealedKeyBytes);
        Secret<kNonceBytes> slotNonce;
        hexToBin(slotKeyOf(aRow, aKind), sealed.data(), sealed.size(), slotNonceOf(aRow, aKind),
                 slotNonce.data());
        if (crypto_secretbox_open_easy(s.masterKey, sealed.data(), sealed.size(), slotNonce.data(),
                                       key.data()) != 0) {
            sodium_memzero(s.masterKey, sizeof s.masterKey);
            return false;
        }
    }

    hexToBin(aRow.dbpwd, s.sealedDbPassword, kSealedDbPasswordBytes);
    hexToBin(aRow.keypri, s.sealedSecretKey, kSealedX25519Bytes);
    s.sealedCertificate.allocate(sealedLengthOf(aRow.cert));
    hexToBin(aRow.cert, s.sealedCertificate.data(), s.sealedCertificate.size());

    std::vector<unsigned char> sealedPublic(kSealedX25519Bytes);
    hexToBin(aRow.keypub, sealedPublic.data(), sealedPublic.size());
    open(sealedPublic.data(), sealedPublic.size(), publicKeyNonce.data(), s.masterKey, s.publicKey);
    return true;
}

// openRow where a damaged row is not yet known to be the credential's: any failure leaves the
// decision to the verifiers, with the state wiped.
bool opensDirectly(KeyRecord& aRow, const std::string& aCredential, int aKind)
{
    try {
        if (openRow(aRow, aCredential, aKind))
            return true;
    } catch (const zevException&) {
    }
    wipeSecrets();
    return false;
}

// The same for a credential already verified: a slot that does not open is a damaged row.
int unlockRow(KeyRecord& aRow, const std::string& aCredential, int aKind)
{
    if (!openRow(aRow, aCredential, aKind))
        throw zevException("Failed open");
    return kLoginOk;
}

// Makes a new row for one credential: fresh salt, master key and key pair around the given
// database password and certificate. A password's row may take a token's slot at once
// (aAddedToken), as a re-key by the password would give it, without deriving the password again.
int createUserKeys(SQLiteManager& aDb, const std::string& aServer, const std::string& aUsername, int aKind,
                   const std::string& aCredential, const unsigned char* aDbPassword,
                   const GuardedBuffer& aCertificate, bool aWrite, bool aReplace,
                   const std::string& aAddedToken = std::string())
{
    UnlockedState& s = state();
    s.sealedCertificate.allocate(aCertificate.size() + kMacBytes);

    KeyRecord row;
    row.row_ver = 1;
    keyPairGenerator pair;
    Nonce publicKeyNonce;
    Nonce slotNonce;
    Nonce dbPasswordNonce;
    Nonce secretKeyNonce;
    Nonce certificateNonce;

    randomBytes(s.masterKey, kMasterKeyBytes);

    const std::uint8_t level = standardLevel(aKind);
    Secret<kDerivedKeyBytes> key;
    // The password's key and verifier may have been worked out already, beside the sign-in.
    std::unique_ptr<PreparedPassword> prepared = aKind == kKindPassword ? takePreparation() : nullptr;
    // A record written from a preparation gets its verifier afterwards (keyStoreCompletePreparedRecord):
    // until then it opens under the password's slot alone, which proves the password as well. A
    // record that is not written needs none.
    bool verifierFollows = false;
    if (prepared && prepared->ready && prepared->level == level && prepared->server == aServer &&
        prepared->username == aUsername && sameSecret(prepared->credential, aCredential)) {
        std::memcpy(s.salt, prepared->salt.data(), kSaltBytes);
        std::memcpy(key.data(), prepared->key.data(), kDerivedKeyBytes);
        verifierFollows = true;
    } else {
        randomBytes(s.salt, kSaltBytes);
        deriveKeyAndVerifier(aCredential, s.salt, key.data(), verifierOf(row, aKind), level);
    }
    prepared.reset();
    slotNonceOf(row, aKind) = nonceToHex(slotNonce);
    slotKeyOf(row, aKind) = sealToHex(s.masterKey, kMasterKeyBytes, slotNonce.bytes(), key.data());
    if (aKind == kKindPassword && !aAddedToken.empty()) {
        Secret<kDerivedKeyBytes> tokenKey;
        deriveKey(aAddedToken, s.salt, tokenKey.data(), standardLevel(kKindToken));
        hashCredential(aAddedToken, verifierOf(row, kKindToken), standardLevel(kKindToken));
        Nonce tokenSlotNonce;
        slotNonceOf(row, kKindToken) = nonceToHex(tokenSlotNonce);
        slotKeyOf(row, kKindToken) =
            sealToHex(s.masterKey, kMasterKeyBytes, tokenSlotNonce.bytes(), tokenKey.data());
    }

    row.passwordLevel = standardLevel(kKindPassword);
    row.tokenLevel = standardLevel(kKindToken);
    binToHex(s.salt, kSaltBytes, row.salt);

    std::memcpy(s.dbPasswordNonce, dbPasswordNonce.bytes(), kNonceBytes);
    std::memcpy(s.secretKeyNonce, secretKeyNonce.bytes(), kNonceBytes);
    std::memcpy(s.certificateNonce, certificateNonce.bytes(), kNonceBytes);
    seal(aDbPassword, kDbPasswordBytes, s.dbPasswordNonce, s.masterKey, s.sealedDbPassword);
    seal(pair.secretKey(), kX25519KeyBytes, s.secretKeyNonce, s.masterKey, s.sealedSecretKey);
    seal(aCertificate.data(), aCertificate.size(), s.certificateNonce, s.masterKey,
         s.sealedCertificate.data());
    std::memcpy(s.publicKey, pair.publicKey(), kX25519KeyBytes);

    binToHex(s.sealedDbPassword, kSealedDbPasswordBytes, s.dbPasswordNonce, row.dbpwd, row.noncedb);
    binToHex(s.sealedSecretKey, kSealedX25519Bytes, s.secretKeyNonce, row.keypri, row.noncepri);
    row.keypub = sealToHex(pair.publicKey(), kX25519KeyBytes, publicKeyNonce.bytes(), s.masterKey);
    row.noncepub = nonceToHex(publicKeyNonce);
    binToHex(s.sealedCertificate.data(), s.sealedCertificate.size(), s.certificateNonce, row.cert,
             row.noncecert);

    if (aWrite) {
        if (aReplace)
            aDb.UpdateUser(aServer, aUsername, row);
        else
            aDb.CreateUser(aServer, aUsername, row);
        if (verifierFollows)
            keepUnwrittenVerifier(aServer, aUsername, aCredential, level, row);
    }
    return kLoginOk;
}

// Opens a sealed value of a row under one key and seals it again under another with the same
// nonce (a nonce is never used twice under one key: the new key is fresh).
void reseal(std::string& aCipherHex, std::size_t aPlainLength, const std::string& aNonceHex,
            const unsigned char* aOldKey, const unsigned char* aNewKey, unsigned char* aPlain)
{
    Secret<kNonceBytes> nonce;
    openHex(aCipherHex, aPlainLength, aNonceHex, aOldKey, aPlain);
    hexToBin(aNonceHex, nonce.data(), kNonceBytes);
    aCipherHex = sealToHex(aPlain, aPlainLength, nonce.data(), aNewKey);
}

// Takes the four secrets of a row of format 0 from the key it was sealed under to a new master key.
// The state keeps the public key in plain and the others sealed.
void resealFormat0Secrets(KeyRecord& aRow, const unsigned char* aOldKey, const unsigned char* aNewMasterKey)
{
    UnlockedState& s = state();
    Secret<kX25519KeyBytes> plainKey;
    reseal(aRow.keypub, kX25519KeyBytes, aRow.noncepub, aOldKey, aNewMasterKey, s.publicKey);
    reseal(aRow.keypri, kX25519KeyBytes, aRow.noncepri, aOldKey, aNewMasterKey, plainKey.data());

    GuardedBuffer certificate;
    const std::size_t sealedLength = sealedLengthOf(aRow.cert);
    if (sealedLength < kMacBytes)
        throw zevException("Failed open");
    certificate.allocate(sealedLength - kMacBytes);
    reseal(aRow.cert, certificate.size(), aRow.noncecert, aOldKey, aNewMasterKey, certificate.data());

    Secret<kDbPasswordBytes> dbPassword;
    reseal(aRow.dbpwd, kDbPasswordBytes, aRow.noncedb, aOldKey, aNewMasterKey, dbPassword.data());

    hexToBin(aRow.noncedb, s.dbPasswordNonce, kNonceBytes);
    hexToBin(aRow.noncepri, s.secretKeyNonce, kNonceBytes);
    hexToBin(aRow.noncecert, s.certificateNonce, kNonceBytes);
    hexToBin(aRow.dbpwd, s.sealedDbPassword, kSealedDbPasswordBytes);
    hexToBin(aRow.keypri, s.sealedSecretKey, kSealedX25519Bytes);
    s.sealedCertificate.allocate(sealedLengthOf(aRow.cert));
    hexToBin(aRow.cert, s.sealedCertificate.data(), s.sealedCertificate.size());
}

// Converts a row of format 0, whose password verified at the standard level, to format 1 and
// writes it whatever the caller's write flag.
int upgradeRowFormat(SQLiteManager& aDb, KeyRecord& aRow, const std::string& aServer,
                     const std::string& aUsername, const std::string& aPassword)
{
    UnlockedState& s = state();
    loadSalt(aRow, s.salt);
    Secret<kDerivedKeyBytes> oldKey;
    deriveKey(aPassword, s.salt, oldKey.data(), aRow.passwordLevel);
    Secret<kMasterKeyBytes> masterKey;
    randomBytes(masterKey.data(), kMasterKeyBytes);

    resealFormat0Secrets(aRow, oldKey.data(), masterKey.data());

    aRow.te_key.clear();
    aRow.noncete_key.clear();
    Nonce slotNonce;
    aRow.noncee_key = nonceToHex(slotNonce);
    aRow.e_key = sealToHex(masterKey.data(), kMasterKeyBytes, slotNonce.bytes(), oldKey.data());
    aRow.row_ver = 1;
    aDb.UpdateUser(aServer, aUsername, aRow);
    std::memcpy(s.masterKey, masterKey.data(), kMasterKeyBytes);
    return kLoginOk;
}

// Opens a slot under credential A and seals its master key again under credential B.
std::string rewrapMasterKey(const std::string& aSaltText, const std::string& aCredentialA,
                            std::uint8_t aLevelA, std::uint8_t aLevelB, const std::string& aCredentialB,
                            const std::string& aSlotKey, const std::string& aSlotNonce,
                            std::string& aNewNonce)
{
    Secret<kSaltBytes> salt;
    hexToBin(aSaltText, salt.data(), kSaltBytes);
    Secret<kDerivedKeyBytes> keyA;
    Secret<kDerivedKeyBytes> keyB;
    deriveKey(aCredentialA, salt.data(), keyA.data(), aLevelA);
    deriveKey(aCredentialB, salt.data(), keyB.data(), aLevelB);
    Nonce nonce;

    Secret<kSealedKeyBytes> sealed;
    Secret<kNonceBytes> slotNonce;
    hexToBin(aSlotKey, sealed.data(), kSealedKeyBytes, aSlotNonce, slotNonce.data());
    Secret<kMasterKeyBytes> masterKey;
    open(sealed.data(), kSealedKeyBytes, slotNonce.data(), keyA.data(), masterKey.data());
    Secret<kSealedKeyBytes> resealed;
    seal(masterKey.data(), kMasterKeyBytes, nonce.bytes(), keyB.data(), resealed.data());

    aNewNonce = nonceToHex(nonce);
    std::string text;
    binToHex(resealed.data(), kSealedKeyBytes, text);
    return text;
}

// Gives the new credential (of the new kind) a slot in the row, proven by the old credential.
int rekeyRow(SQLiteManager& aDb, KeyRecord& aRow, const std::string& aServer, const std::string& aUsername,
             int aOldKind, int aNewKind, const std::string& aOldCredential, const std::string& aNewCredential,
             bool aWrite)
{
    if (aRow.row_ver == 0) {
        if (aOldKind == kKindToken)
            return kTokenOnOldRow;
        Secret<kSaltBytes> salt;
        loadSalt(aRow, salt.data());
        Secret<kDerivedKeyBytes> oldKey;
        Secret<kDerivedKeyBytes> newKey;
        deriveKey(aOldCredential, salt.data(), oldKey.data(), aRow.passwordLevel);
        deriveKey(aNewCredential, salt.data(), newKey.data(), standardLevel(aNewKind));
        Secret<kMasterKeyBytes> masterKey;
        randomBytes(masterKey.data(), kMasterKeyBytes);

        // The unlock at the end rebuilds the state from the converted row.
        resealFormat0Secrets(aRow, oldKey.data(), masterKey.data());

        const std::uint8_t oldLevel = aRow.passwordLevel;
        aRow.passwordLevel = standardLevel(kKindPassword);
        aRow.tokenLevel = standardLevel(kKindToken);
        Nonce passwordSlotNonce;
        aRow.noncee_key = nonceToHex(passwordSlotNonce);
        if (aNewKind == kKindPassword) {
            hashCredential(aNewCredential, aRow.check, aRow.passwordLevel);
            aRow.tcheck.clear();
            aRow.e_key =
                sealToHex(masterKey.data(), kMasterKeyBytes, passwordSlotNonce.bytes(), newKey.data());
            aRow.te_key.clear();
            aRow.noncete_key.clear();
        } else {
            hashCredential(aOldCredential, aRow.check, aRow.passwordLevel);
            hashCredential(aNewCredential, aRow.tcheck, aRow.tokenLevel);
            // The password slot is sealed at the level the row records from now on, the one the
            // next password login derives with; the old row's level may have been another.
            Secret<kDerivedKeyBytes> passwordKey;
            if (oldLevel == aRow.passwordLevel)
                std::memcpy(passwordKey.data(), oldKey.data(), kDerivedKeyBytes);
            else
                deriveKey(aOldCredential, salt.data(), passwordKey.data(), aRow.passwordLevel);
            aRow.e_key =
                sealToHex(masterKey.data(), kMasterKeyBytes, passwordSlotNonce.bytes(), passwordKey.data());
            Nonce tokenSlotNonce;
            aRow.noncete_key = nonceToHex(tokenSlotNonce);
            aRow.te_key = sealToHex(masterKey.data(), kMasterKeyBytes, tokenSlotNonce.bytes(), newKey.data());
        }
        aRow.row_ver = 1;
    } else {
        const std::uint8_t newLevel = standardLevel(aNewKind);
        std::string newNonce;
        slotKeyOf(aRow, aNewKind) =
            rewrapMasterKey(aRow.salt, aOldCredential, recordedLevel(aRow, aOldKind), newLevel,
                            aNewCredential, slotKeyOf(aRow, aOldKind), slotNonceOf(aRow, aOldKind), newNonce);
        slotNonceOf(aRow, aNewKind) = newNonce;
        hashCredential(aNewCredential, verifierOf(aRow, aNewKind), newLevel);
        recordedLevel(aRow, aNewKind) = newLevel;
    }
    if (aWrite)
        aDb.UpdateUser(aServer, aUsername, aRow);
    return unlockRow(aRow, aNewCredential, aNewKind);
}

// A current row's re-key when the previous credential's slot is at the standard level: the slot
// is opened under the key derived from the previous credential, which proves that credential as
// its verifier would (authenticated encryption), and the master key it yields is sealed again for
// the new credential. The previous credential is derived once instead of verified and derived.
// kBadCredential when the slot does not open: the verifiers then decide as before.
int rekeyOpenedRow(SQLiteManager& aDb, KeyRecord& aRow, const std::string& aServer,
                   const std::string& aUsername, int aOldKind, int aNewKind,
                   const std::string& aOldCredential, const std::string& aNewCredential, bool aWrite)
{
    Secret<kSaltBytes> salt;
    loadSalt(aRow, salt.data());
    Secret<kMasterKeyBytes> masterKey;
    {
        Secret<kDerivedKeyBytes> oldKey;
        deriveKey(aOldCredential, salt.data(), oldKey.data(), recordedLevel(aRow, aOldKind));
        Secret<kSealedKeyBytes> sealed;
        Secret<kNonceBytes> slotNonce;
        try {
            hexToBin(slotKeyOf(aRow, aOldKind), sealed.data(), kSealedKeyBytes, slotNonceOf(aRow, aOldKind),
                     slotNonce.data());
        } catch (const zevException&) {
            return kBadCredential;
        }
        if (crypto_secretbox_open_easy(masterKey.data(), sealed.data(), kSealedKeyBytes, slotNonce.data(),
                                       oldKey.data()) != 0)
            return kBadCredential;
    }
    const std::uint8_t newLevel = standardLevel(aNewKind);
    Secret<kDerivedKeyBytes> newKey;
    deriveKey(aNewCredential, salt.data(), newKey.data(), newLevel);
    Nonce nonce;
    slotKeyOf(aRow, aNewKind) = sealToHex(masterKey.data(), kMasterKeyBytes, nonce.bytes(), newKey.data());
    slotNonceOf(aRow, aNewKind) = nonceToHex(nonce);
    hashCredential(aNewCredential, verifierOf(aRow, aNewKind), newLevel);
    recordedLevel(aRow, aNewKind) = newLevel;
    if (aWrite)
        aDb.UpdateUser(aServer, aUsername, aRow);
    return unlockRow(aRow, aNewCredential, aNewKind);
}

// Builds the user's row around the database password and certificate of the first row of the file
// that the previous credential opens.
int adoptFromOtherRow(SQLiteManager& aDb, const std::string& aServer, const std::string& aUsername,
                      int aPreviousKind, int aNewKind, const std::string& aPrevious, const std::string& aNew,
                      bool aWrite, bool aReplace)
{
    std::vector<KeyRecord> rows;
    aDb.FindUser(rows);
    KeyRecord* source = nullptr;
    for (KeyRecord& row : rows) {
        if (verifyCredential(aPrevious, verifierOf(row, aPreviousKind))) {
            source = &row;
            break;
        }
    }
    if (!source)
        return kNoMatchingRow;
    requireKnownFormat(*source);

    Secret<kSaltBytes> salt;
    loadSalt(*source, salt.data());
    Secret<kDerivedKeyBytes> key;
    deriveKey(aPrevious, salt.data(), key.data(), recordedLevel(*source, aPreviousKind));
    Secret<kMasterKeyBytes> openingKey;
    if (source->row_ver == 1)
        openHex(slotKeyOf(*source, aPreviousKind), kMasterKeyBytes, slotNonceOf(*source, aPreviousKind),
                key.data(), openingKey.data());
    else
        std::memcpy(openingKey.data(), key.data(), kMasterKeyBytes);

    Secret<kDbPasswordBytes> dbPassword;
    openHex(source->dbpwd, kDbPasswordBytes, source->noncedb, openingKey.data(), dbPassword.data());
    GuardedBuffer certificate;
    openCertificate(*source, openingKey.data(), certificate);

    return createUserKeys(aDb, aServer, aUsername, aNewKind, aNew, dbPassword.data(), certificate, aWrite,
                          aReplace);
}

// A first row written before its password's verifier was ready, by a program that stopped before
// it could add it: the password its slot just opened under gets its verifier now, whatever the
// caller's write flag. The login stands even when this fails; the next password login tries again.
void writeMissingVerifier(SQLiteManager& aDb, KeyRecord& aRow, const std::string& aServer,
                          const std::string& aUsername, const std::string& aPassword)
{
    try {
        hashCredential(aPassword, aRow.check, aRow.passwordLevel);
        aDb.UpdateUser(aServer, aUsername, aRow);
    } catch (const zevException&) {
        aRow.check.clear();
    }
}

int loginWithFile(const std::string& aServer, const std::string& aUsername, int aLoginKind,
                  const std::string& aLogin, int aPreviousKind, const std::string& aPrevious,
                  const std::string& aCertificate, bool aWrite)
{
    SQLiteManager db(state().keyStorePath);
    KeyRecord row;
    if (db.FindUser(aServer, aUsername, row)) {
        requireKnownFormat(row);
        // The road of every start-up: a current row at the standard level. Opening the slot
        // proves the credential as well as the verifier would, so one derivation does both;
        // when it does not open, the verifiers below decide as before.
        if (row.row_ver == 1 && recordedLevel(row, aLoginKind) == standardLevel(aLoginKind) &&
            !slotKeyOf(row, aLoginKind).empty() && opensDirectly(row, aLogin, aLoginKind)) {
            if (aLoginKind == kKindPassword && row.check.empty())
                writeMissingVerifier(db, row, aServer, aUsername, aLogin);
            return kLoginOk;
        }
        if (verifyCredential(aLogin, verifierOf(row, aLoginKind))) {
            if (recordedLevel(row, aLoginKind) != standardLevel(aLoginKind))
                return rekeyRow(db, row, aServer, aUsername, aLoginKind, aLoginKind, aLogin, aLogin, true);
            if (row.row_ver == 0)
                return upgradeRowFormat(db, row, aServer, aUsername, aLogin);
            return unlockRow(row, aLogin, aLoginKind);
        }
        if (aPrevious.empty())
            return kBadCredential;
        if (row.row_ver == 1 && recordedLevel(row, aPreviousKind) == standardLevel(aPreviousKind) &&
            slotKeyOf(row, aPreviousKind).size() == 2 * kSealedKeyBytes) {
            const int result = rekeyOpenedRow(db, row, aServer, aUsername, aPreviousKind, aLoginKind,
                                              aPrevious, aLogin, aWrite);
            if (result != kBadCredential)
                return result;
        }
        if (verifyCredential(aPrevious, verifierOf(row, aPreviousKind)))
            return rekeyRow(db, row, aServer, aUsername, aPreviousKind, aLoginKind, aPrevious, aLogin,
                            aWrite);
        const int result = adoptFromOtherRow(db, aServer, aUsername, aPreviousKind, aLoginKind, aPrevious,
                                             aLogin, aWrite, true);
        return result == kLoginOk && !aWrite ? kRebuiltNotWritten : result;
    }

    if (aLoginKind == kKindToken)
        return kTokenWithoutUser;
    if (db.isEmpty()) {
        if (aCertificate.empty())
            return kNoCertificate;
        GuardedBuffer certificate(aCertificate.size());
        std::memcpy(certificate.data(), aCertificate.data(), aCertificate.size());
        Secret<kDbPasswordBytes> dbPassword;
        randomBytes(dbPassword.data(), kDbPasswordBytes);
        // The first row of the file: a token given beside the password gets its slot in it.
        return createUserKeys(db, aServer, aUsername, kKindPassword, aLogin, dbPassword.data(), certificate,
                              aWrite, false, aPreviousKind == kKindToken ? aPrevious : std::string());
    }
    if (aPrevious.empty())
        return kNoPreviousCredential;
    return adoptFromOtherRow(db, aServer, aUsername, aPreviousKind, kKindPassword, aPrevious, aLogin, aWrite,
                             false);
}

} // namespace

void keyStoreInit(const char* aKeyStorePath)
{
    if (sodium_init() < 0)
        throw zevException("Cannot initialize libsodium");
    wipeSecrets();
    state().keyStorePath = aKeyStorePath ? aKeyStorePath : "";
    state().initialised = true;
}

int keyStoreLogin(const std::string& aServer, const std::string& aUsername, bool aLoginIsToken,
                  const std::string& aLogin, bool aPreviousIsToken, const std::string& aPrevious,
                  const std::string& aCertificate, bool aWrite)
{
    UnlockedState& s = state();
    if (!s.initialised)
        return kNotInitialised;
    wipeSecrets();
    // A failed login leaves no earlier login standing: the wiped state must not pass for unlocked.
    s.loggedIn = false;
    if (aLogin.empty())
        return kBadCredential;

    int result;
    try {
        result =
            loginWithFile(aServer, aUsername, aLoginIsToken ? kKindToken : kKindPassword, aLogin,
                          aPreviousIsToken ? kKindToken : kKindPassword, aPrevious, aCertificate, aWrite);
    } catch (const zevException&) {
        result = kCryptoFailure;
    } catch (...) {
        wipeSecrets();
        throw;
    }
    if (result == kLoginOk)
        s.loggedIn = true;
    else
        wipeSecrets();
    return result;
}

int keyStoreGetDbPassword(const std::string& aTag, std::string& aOutput)
{
    UnlockedState& s = state();
    if (!s.initialised)
        return 1;
    if (!s.loggedIn)
        return 2;
    if (aTag.empty())
        return 3;
    Secret<kDbPasswordBytes> dbPassword;
    if (crypto_secretbox_open_easy(dbPassword.data(), s.sealedDbPassword, kSealedDbPasswordBytes,
                                   s.dbPasswordNonce, s.masterKey) != 0)
        return 3;
    binToHex(dbPassword.data(), kDbPasswordBytes, aOutput);
    return 0;
}

void keyStoreClear()
{
    UnlockedState& s = state();
    if (!s.initialised)
        return;
    wipeSecrets();
    s.sealedCertificate.release();
    s.initialised = false;
    s.loggedIn = false;
}

void keyStorePrepareFirstRecord(const std::string& aServer, const std::string& aUsername,
                                const std::string& aPassword)
{
    keyStoreDropPreparedRecord();
    if (aPassword.empty() || sodium_init() < 0)
        return;
    auto prepared = std::make_unique<PreparedPassword>();
    prepared->server = aServer;
    prepared->username = aUsername;
    prepared->credential = aPassword;
    prepared->level = standardLevel(kKindPassword);
    Preparation& p = preparation();
    std::lock_guard<std::mutex> guard(p.lock);
    p.pending = std::async(std::launch::async, [prepared = std::move(prepared)]() mutable {
        try {
            randomBytes(prepared->salt.data(), kSaltBytes);
            deriveKey(prepared->credential, prepared->salt.data(), prepared->key.data(), prepared->level);
            prepared->ready = true;
        } catch (const std::exception&) {
            // Nothing prepared: the record derives as it would have.
            prepared->ready = false;
        }
        return std::move(prepared);
    });
}

bool keyStoreStartPreparedVerifier(std::function<void()> aReady)
{
    Preparation& p = preparation();
    std::lock_guard<std::mutex> guard(p.lock);
    if (!p.unwritten || p.unwritten->text.valid())
        return false;
    startVerifier(*p.unwritten, std::move(aReady));
    return true;
}

bool keyStoreCompletePreparedRecord()
{
    Preparation& p = preparation();
    std::shared_ptr<PreparedVerifier> verifier;
    {
        std::lock_guard<std::mutex> guard(p.lock);
        verifier = std::move(p.unwritten);
    }
    if (!verifier)
        return false;
    startVerifier(*verifier, {});
    const std::string text = waitForVerifier(*verifier);
    if (text.empty())
        return false;
    try {
        SQLiteManager db(verifier->keyStorePath);
        KeyRecord row;
        // Only the row the verifier was made for, and only while nothing else gave it one: a row
        // made again since has another salt, a re-keyed password its own verifier.
        if (!db.FindUser(verifier->server, verifier->username, row) || row.row_ver != 1 ||
            row.salt != verifier->rowSalt || !row.check.empty() || row.e_key.empty() ||
            row.passwordLevel != verifier->level)
            return false;
        row.check = text;
        db.UpdateUser(verifier->server, verifier->username, row);
        return true;
    } catch (const zevException&) {
        return false;
    }
}

void keyStoreDropPreparedRecord()
{
    takePreparation();
    Preparation& p = preparation();
    std::shared_ptr<PreparedVerifier> unwritten;
    {
        std::lock_guard<std::mutex> guard(p.lock);
        unwritten = std::move(p.unwritten);
    }
    if (unwritten)
        waitForVerifier(*unwritten);
}
