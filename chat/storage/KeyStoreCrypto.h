#pragma once
// The key store's thin layer over libsodium: Argon2id key derivation and credential verifiers at
// four cost levels, the random source, nonces, the X25519 key pair, the hexadecimal form in which
// every byte value is stored, and zevException, the one error type of the whole key store.
//
// Nothing here keeps state between calls; libsodium itself is initialised by keyStoreInit.
// Every function may be called from any thread, but levels 0, 2 and 3 take 256 MiB each, so the
// key store runs one derivation or verification at a time, except for a first record's password:
// made at once, its key and verifier are made side by side (512 MiB for the time of one
// derivation); prepared beside a sign-in, the verifier is made once the record is written, on a
// thread of its own, and may still run beside the next derivation.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

namespace keystore {

inline constexpr std::size_t kSaltBytes = 16;
inline constexpr std::size_t kDerivedKeyBytes = 32;
inline constexpr std::size_t kSecretBoxKeyBytes = 32;
inline constexpr std::size_t kNonceBytes = 24;
inline constexpr std::size_t kMacBytes = 16;
inline constexpr std::size_t kVerifierChars = 128;
inline constexpr std::size_t kX25519KeyBytes = 32;

// Cost of each hashing level: passes and memory in bytes. Level 1 is for tokens, level 3 for
// passwords, level 0 for rows that record no level; level 2 is not used by the key store.
inline constexpr std::uint8_t kHighestLevel = 3;
inline constexpr std::uint32_t kOpsLimits[4] = {3, 1, 3, 4};
inline constexpr std::uint32_t kMemLimits[4] = {268435456u, 8192u, 268435456u, 268435456u};

} // namespace keystore

class zevException : public std::exception
{
public:
    explicit zevException(std::string aMessage) : FMessage(std::move(aMessage)) {}
    const char* what() const noexcept override { return FMessage.c_str(); }

private:
    std::string FMessage;
};

// 24 random bytes, wiped when the object goes.
class Nonce
{
public:
    Nonce();
    virtual ~Nonce();
    Nonce(const Nonce&) = delete;
    Nonce& operator=(const Nonce&) = delete;

    unsigned char* bytes() { return FBytes; }
    const unsigned char* bytes() const { return FBytes; }

private:
    unsigned char FBytes[keystore::kNonceBytes];
};

// A fresh X25519 key pair, wiped when the object goes.
class keyPairGenerator
{
public:
    keyPairGenerator();
    virtual ~keyPairGenerator();
    keyPairGenerator(const keyPairGenerator&) = delete;
    keyPairGenerator& operator=(const keyPairGenerator&) = delete;

    const unsigned char* secretKey() const { return FSecretKey; }
    const unsigned char* publicKey() const { return FPublicKey; }

private:
    unsigned char FSecretKey[keystore::kX25519KeyBytes];
    unsigned char FPublicKey[keystore::kX25519KeyBytes];
};

void randomBytes(void* aBuffer, std::size_t aLength);

// Argon2id (version 1.3) key of 32 bytes from the credential and a 16-byte salt at the level's
// cost. Throws zevException "Wrong level", "Wrong size of password" or
// "hashing user password failed".
void deriveKey(const std::string& aCredential, const unsigned char* aSalt, unsigned char* aOutput,
               std::uint8_t aLevel);

// The encoded Argon2id verifier, padded with NUL characters to 128 characters; the cost is
// written into the verifier itself. Same failures as deriveKey.
void hashCredential(const std::string& aCredential, std::string& aOutput, std::uint8_t aLevel);

// True when the credential matches the verifier (read up to its first NUL). The cost comes from
// the verifier text, so the caller need not know the level it was made at.
bool verifyCredential(const std::string& aCredential, const std::string& aVerifier);

// Exactly 2 * aLength lower-case hexadecimal characters.
void binToHex(const unsigned char* aBytes, std::size_t aLength, std::string& aOutput);
// Decodes exactly aExpected bytes or throws zevException: "hex2bin failure" for more digits than
// fit or an odd count, otherwise "hex2bin different size returned [n] expected [m]".
void hexToBin(const std::string& aText, unsigned char* aOutput, std::size_t aExpected);
std::string nonceToHex(const Nonce& aNonce);

// A ciphertext and its nonce to and from their two texts, in that order.
void binToHex(const unsigned char* aCipher, std::size_t aCipherLength, const unsigned char* aNonce,
              std::string& aCipherHex, std::string& aNonceHex);
void hexToBin(const std::string& aCipherHex, unsigned char* aCipher, std::size_t aCipherLength,
              const std::string& aNonceHex, unsigned char* aNonce);
