/*
 * Wraps libsodium for the key store: credentials go through Argon2id to become either a raw key or
 * a self-describing verifier text, and bytes travel to and from hexadecimal for storage. The
 * functions share no state, and failures of hashing or decoding surface as zevException, while a
 * credential that does not match is just a false result.
 */
#include "storage/KeyStoreCrypto.h"

#include <sodium.h>

#include <limits>

namespace {

// Must run before the cost tables are indexed: they have four entries, so level 3 is the last
// valid index and 4 throws.
void checkLevelAndSize(const std::string& aCredential, std::uint8_t aLevel)
{
    if (aLevel > keystore::kHighestLevel)
        throw zevException("Wrong level");
    if (aCredential.size() > std::numeric_limits<std::uint32_t>::max())
        throw zevException("Wrong size of password");
}

} // namespace

Nonce::Nonce()
{
    sodium_memzero(FBytes, sizeof FBytes);
    randombytes_buf(FBytes, sizeof FBytes);
}

Nonce::~Nonce()
{
    // sodium_memzero rather than memset, which the compiler may drop for an object about to die.
    sodium_memzero(FBytes, sizeof FBytes);
}

keyPairGenerator::keyPairGenerator()
{
    sodium_memzero(FSecretKey, sizeof FSecretKey);
    sodium_memzero(FPublicKey, sizeof FPublicKey);
    crypto_box_keypair(FPublicKey, FSecretKey);
}

keyPairGenerator::~keyPairGenerator()
{
    sodium_memzero(FSecretKey, sizeof FSecretKey);
    sodium_memzero(FPublicKey, sizeof FPublicKey);
}

void randomBytes(void* aBuffer, std::size_t aLength)
{
    randombytes_buf(aBuffer, aLength);
}

// The same key comes back only for the same credential, salt and level, so a caller has to keep
// the salt and level to derive it again.
void deriveKey(const std::string& aCredential, const unsigned char* aSalt, unsigned char* aOutput,
               std::uint8_t aLevel)
{
    checkLevelAndSize(aCredential, aLevel);
    if (crypto_pwhash(aOutput, keystore::kDerivedKeyBytes, aCredential.data(), aCredential.size(), aSalt,
                      keystore::kOpsLimits[aLevel], keystore::kMemLimits[aLevel],
                      crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw zevException("hashing user password failed");
}

// libsodium draws a fresh salt on each call, so two verifiers of one credential differ and can't
// be compared as text; use verifyCredential.
void hashCredential(const std::string& aCredential, std::string& aOutput, std::uint8_t aLevel)
{
    checkLevelAndSize(aCredential, aLevel);
    static_assert(crypto_pwhash_STRBYTES == keystore::kVerifierChars);
    aOutput.clear();
    aOutput.resize(keystore::kVerifierChars, '\0');
    if (crypto_pwhash_str(aOutput.data(), aCredential.data(), aCredential.size(),
                          keystore::kOpsLimits[aLevel], keystore::kMemLimits[aLevel]) != 0)
        throw zevException("hashing user password failed");
}

bool verifyCredential(const std::string& aCredential, const std::string& aVerifier)
{
    // c_str() ends the verifier at its first NUL: stored verifiers carry NUL padding.
    return crypto_pwhash_str_verify(aVerifier.c_str(), aCredential.data(), aCredential.size()) == 0;
}

void binToHex(const unsigned char* aBytes, std::size_t aLength, std::string& aOutput)
{
    aOutput.clear();
    // One extra character for the NUL that sodium_bin2hex writes: 24 bytes need 49, cut back to 48
    // below.
    aOutput.resize(aLength * 2 + 1);
    sodium_bin2hex(aOutput.data(), aOutput.size(), aBytes, aLength);
    aOutput.resize(aLength * 2);
}

void hexToBin(const std::string& aText, unsigned char* aOutput, std::size_t aExpected)
{
    std::size_t decoded = 0;
    const char* end = nullptr;
    // With an end pointer given, decoding stops at the first non-hexadecimal character and still
    // returns 0, so short input is caught only by the count below: 46 digits for a 24-byte nonce
    // decode to 23 and throw.
    if (sodium_hex2bin(aOutput, aExpected, aText.c_str(), aText.size(), nullptr, &decoded, &end) != 0)
        throw zevException("hex2bin failure");
    if (decoded != aExpected)
        throw zevException("hex2bin different size returned [" + std::to_string(decoded) + "] expected [" +
                           std::to_string(aExpected) + "]");
}

std::string nonceToHex(const Nonce& aNonce)
{
    std::string text;
    binToHex(aNonce.bytes(), keystore::kNonceBytes, text);
    return text;
}

void binToHex(const unsigned char* aCipher, std::size_t aCipherLength, const unsigned char* aNonce,
              std::string& aCipherHex, std::string& aNonceHex)
{
    binToHex(aCipher, aCipherLength, aCipherHex);
    binToHex(aNonce, keystore::kNonceBytes, aNonceHex);
}

// The ciphertext is decoded first, so aCipher is already filled when a bad nonce throws.
void hexToBin(const std::string& aCipherHex, unsigned char* aCipher, std::size_t aCipherLength,
              const std::string& aNonceHex, unsigned char* aNonce)
{
    hexToBin(aCipherHex, aCipher, aCipherLength);
    hexToBin(aNonceHex, aNonce, keystore::kNonceBytes);
}
