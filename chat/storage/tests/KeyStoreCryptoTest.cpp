// The key store's cryptography against the reference implementations (argon2-cffi for Argon2id),
// and its hexadecimal conversions.
#include "keystore_test_support.h"

#include "storage/KeyStoreCrypto.h"

#include <sodium.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace keystore_test;

namespace {

// Checks key derivation, credential verifiers, hexadecimal conversion, nonces and key pairs. Salts
// are random, so expected keys are asked of the reference while the test runs, and verifiers are
// checked both ways: ours by the reference, the reference's by ours. Byte arrays and exceptions
// are turned into text first, so that plain string comparisons cover values, exact error messages
// and the absence of an error.
class KeyStoreCrypto : public testing::Test
{
protected:
    // sodium_init gives 0 the first time, 1 when already initialised and -1 on failure, so both 0
    // and 1 pass.
    static void SetUpTestSuite() { ASSERT_GE(sodium_init(), 0); }
};

// Relies on the tested binToHex itself; the fixed string in the hexadecimal test is what pins its
// output.
std::string hexOf(const unsigned char* aBytes, std::size_t aLength)
{
    std::string text;
    binToHex(aBytes, aLength, text);
    return text;
}

// Only zevException is caught; any other type escapes and fails the test. The marker text keeps
// "nothing thrown" distinct from an empty message.
std::string thrownText(const std::function<void()>& aCall)
{
    try {
        aCall();
    } catch (const zevException& error) {
        return error.what();
    }
    return "<nothing thrown>";
}

// Level 3 costs a second and 256 MiB on each side: it is the one expensive case of this file.
// Level 0 is the one rows of the older format were sealed at: their conversion derives with it.
TEST_F(KeyStoreCrypto, DerivedKeysMatchTheReferenceArgon2idAtTheOlderTokenAndPasswordLevels)
{
    for (const std::uint8_t level : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{3}}) {
        // The cast makes the trace print a number; a std::uint8_t would print as a character.
        SCOPED_TRACE(static_cast<int>(level));
        unsigned char salt[keystore::kSaltBytes];
        randomBytes(salt, sizeof salt);
        // Non-ASCII letters, spaces and quotes must reach the reference byte for byte, or the keys
        // differ.
        const std::string credential = "pässwörd with spaces & \"quotes\"";
        unsigned char key[keystore::kDerivedKeyBytes];
        deriveKey(credential, salt, key, level);
        const auto answer = reference(Request("derive")
                                          .add("credential", credential)
                                          .add("salt", hexOf(salt, sizeof salt))
                                          .add("level", level));
        // Comparing inside EXPECT_TRUE keeps both keys out of the failure output.
        EXPECT_TRUE(answer.at("key") == hexOf(key, sizeof key));
    }
}

TEST_F(KeyStoreCrypto, LevelAboveThreeIsRefusedBeforeHashing)
{
    unsigned char salt[keystore::kSaltBytes] = {};
    unsigned char key[keystore::kDerivedKeyBytes];
    // A known text beforehand shows that a refused call leaves its output argument alone.
    std::string verifier = "unchanged";
    EXPECT_EQ(thrownText([&] { deriveKey("x", salt, key, 4); }), "Wrong level");
    EXPECT_EQ(thrownText([&] { hashCredential("x", verifier, 4); }), "Wrong level");
    EXPECT_EQ(verifier, "unchanged");
}

TEST_F(KeyStoreCrypto, VerifiersArePaddedToTheirFixedWidthAndAgreeWithTheReference)
{
    std::string verifier;
    hashCredential("token-1", verifier, 1);
    ASSERT_EQ(verifier.size(), keystore::kVerifierChars);
    const std::size_t end = verifier.find('\0');
    // At least one NUL must follow, so the verifier text is shorter than the fixed width.
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(verifier.find_first_not_of('\0', end), std::string::npos) << "only NULs after the verifier";
    // rfind from position 0 is a prefix test; level 1 stands for 8 KiB, one pass and one lane.
    EXPECT_EQ(verifier.rfind("$argon2id$v=19$m=8,t=1,p=1$", 0), 0u);

    EXPECT_TRUE(verifyCredential("token-1", verifier));
    EXPECT_FALSE(verifyCredential("token-2", verifier));
    // An empty verifier answers false and does not throw.
    EXPECT_FALSE(verifyCredential("token-1", ""));
    // c_str() ends at the first NUL, so the reference receives the text without its padding.
    EXPECT_EQ(reference(Request("verifies").add("credential", "token-1").add("verifier", verifier.c_str()))
                  .at("verifies"),
              "true");

    // A verifier of the reference's, made at level 1: its cost is read from the text itself.
    const std::string foreign =
        reference(Request("verifier").add("credential", "token-3").add("level", 1)).at("verifier");
    EXPECT_TRUE(verifyCredential("token-3", foreign));
    EXPECT_FALSE(verifyCredential("token-1", foreign));
}

TEST_F(KeyStoreCrypto, HexConversionsKeepExactLengthsAndNameTheMismatch)
{
    unsigned char bytes[16];
    for (int i = 0; i < 16; ++i)
        bytes[i] = static_cast<unsigned char>(0xF0 + i);
    EXPECT_EQ(hexOf(bytes, 16), "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");

    struct Case
    {
        std::string text;
        std::size_t expected;
        std::string error;
    };
    // 47 digits are odd and 50 make 25 bytes, too many for 24: both fail outright. 46 digits
    // convert but give 23 bytes, a size mismatch. "abzz" stops at the first z after one byte.
    const Case cases[] = {
        {std::string(48, 'a'), 24, ""},
        {"F0F1", 2, ""},
        {std::string(47, 'a'), 24, "hex2bin failure"},
        {std::string(50, 'a'), 24, "hex2bin failure"},
        {std::string(46, 'a'), 24, "hex2bin different size returned [23] expected [24]"},
        {"", 24, "hex2bin different size returned [0] expected [24]"},
        {"", 0, ""},
        {"abzz", 2, "hex2bin different size returned [1] expected [2]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " into " + std::to_string(c.expected));
        // Larger than the biggest expected size, 24.
        unsigned char out[32];
        const std::string error = thrownText([&] { hexToBin(c.text, out, c.expected); });
        EXPECT_EQ(error, c.error.empty() ? "<nothing thrown>" : c.error);
    }
}

TEST_F(KeyStoreCrypto, NoncesAndKeyPairsAreFreshAndConsistent)
{
    const Nonce first;
    const Nonce second;
    // 24 bytes, two digits each.
    EXPECT_EQ(nonceToHex(first).size(), 48u);
    EXPECT_NE(nonceToHex(first), nonceToHex(second));

    const keyPairGenerator pair;
    const keyPairGenerator other;
    unsigned char derivedPublic[keystore::kX25519KeyBytes];
    // An X25519 public key is the secret key times the base point, so recomputing it proves that
    // the two halves belong together.
    ASSERT_EQ(crypto_scalarmult_base(derivedPublic, pair.secretKey()), 0);
    EXPECT_EQ(hexOf(derivedPublic, sizeof derivedPublic), hexOf(pair.publicKey(), keystore::kX25519KeyBytes));
    EXPECT_NE(hexOf(pair.publicKey(), keystore::kX25519KeyBytes),
              hexOf(other.publicKey(), keystore::kX25519KeyBytes));
}

} // namespace
