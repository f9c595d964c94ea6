// The mechanism's functions that need no set-up: the cipher under an explicit key text, SHA-1,
// hex, scrambling and Base64.
#include "keldcodec/password_mechanism.h"

#include "base/Exception.h"
#include "cipher_test_hex.h"

#include <gtest/gtest.h>
#include <nettle/cbc.h>
#include <nettle/sha1.h>
#include <nettle/twofish.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::string BytesOf(const std::vector<std::uint8_t>& aBytes)
{
    return std::string(aBytes.begin(), aBytes.end());
}

// The generator comes in by reference, so calls in a row carry on one sequence and give different
// texts, while a fixed seed repeats the same texts in each run. An extra call shifts the texts of
// the calls after it.
std::string RandomText(std::mt19937& aRandom, std::size_t aLength)
{
    std::string text(aLength, '\0');
    // The conversion keeps the low eight bits of a draw, so zero bytes and bytes above 0x7F occur
    // as well.
    for (auto& c : text)
        c = static_cast<char>(aRandom());
    return text;
}

// The construction written out with libnettle: key = SHA-1(key text) padded to 24 bytes, CBC
// from E(0) over the whole blocks, and a partial tail XORed with E(0) except its first byte.
std::string ReferenceCipher(const std::string& aKey, const std::string& aData, bool aEncrypt)
{
    sha1_ctx hash;
    sha1_init(&hash);
    sha1_update(&hash, aKey.size(), reinterpret_cast<const std::uint8_t*>(aKey.data()));
    // SHA-1 fills 20 of the 24 bytes; the initialiser leaves the last four zero, and they are part
    // of the key.
    std::uint8_t key[24] = {};
    sha1_digest(&hash, SHA1_DIGEST_SIZE, key);
    twofish_ctx cipher;
    twofish_set_key(&cipher, sizeof key, key);

    std::uint8_t zero[16] = {};
    std::uint8_t e0[16];
    // E(0) is made with the encrypting function in both directions, since it serves as the chain's
    // start and as the mask of the tail.
    twofish_encrypt(&cipher, 16, e0, zero);

    std::vector<std::uint8_t> data(aData.begin(), aData.end());
    // Integer division cuts to full blocks: 37 bytes give 37 / 16 * 16 = 32, which leaves a tail
    // of 5.
    const std::size_t whole = data.size() / 16 * 16;
    std::uint8_t iv[16];
    // The CBC functions overwrite their IV with the last cipher block, so they get a copy and e0
    // stays intact for the tail.
    std::memcpy(iv, e0, 16);
    if (whole != 0) {
        if (aEncrypt)
            cbc_encrypt(&cipher, reinterpret_cast<nettle_cipher_func*>(twofish_encrypt), 16, iv, whole,
                        data.data(), data.data());
        else
            cbc_decrypt(&cipher, reinterpret_cast<nettle_cipher_func*>(twofish_decrypt), 16, iv, whole,
                        data.data(), data.data());
    }
    // With 37 bytes, i runs from 33 to 36 and uses e0[1] to e0[4]; byte 32 stays as it is. With 32
    // or 33 bytes the loop does not run. XOR undoes itself, so both directions share this loop.
    for (std::size_t i = whole + 1; i < data.size(); ++i)
        data[i] ^= e0[i - whole];
    return BytesOf(data);
}

// EncryptWithKey appends to its output, so a fresh string is needed to get the cipher text alone.
std::string Encipher(const std::string& aKey, const std::string& aData)
{
    std::string out;
    PasswordMechanism::EncryptWithKey(aKey, aData, out);
    return out;
}

std::string Decipher(const std::string& aKey, const std::string& aData)
{
    std::string out;
    PasswordMechanism::DecryptWithKey(aKey, aData, out);
    return out;
}

// --- The mechanism cipher --------------------------------------------------------------

TEST(MechanismCipher, MatchesIndependentConstructionAndRoundTripsEveryLengthUpTo100)
{
    std::mt19937 random(42);
    // The third key text needs its explicit length of 20: built from the bare literal, it would
    // end at the zero byte after 16 characters.
    for (const std::string& key :
         {std::string(), std::string("k"), std::string("a key text, with\0nul", 20)}) {
        // Lengths 0 to 100 cover zero to six whole blocks, together with every tail length from 0
        // to 15.
        for (std::size_t length = 0; length <= 100; ++length) {
            SCOPED_TRACE(testing::Message() << "key length " << key.size() << ", data length " << length);
            const std::string data = RandomText(random, length);
            const std::string enciphered = Encipher(key, data);
            // A wrong size ends the test here, before the tail check below indexes into the text.
            ASSERT_EQ(enciphered.size(), length);
            EXPECT_TRUE(enciphered == ReferenceCipher(key, data, true));
            EXPECT_TRUE(Decipher(key, enciphered) == data);
            // The random data is deciphered as if it were cipher text. This checks the decrypting
            // direction against the reference by itself, where a round trip could hide an error
            // made in both directions.
            EXPECT_TRUE(Decipher(key, data) == ReferenceCipher(key, data, false));
            if (length % 16 != 0) {
                const std::size_t tailStart = length / 16 * 16;
                EXPECT_EQ(enciphered[tailStart], data[tailStart]) << "first byte of a partial block is kept";
            }
        }
    }
}

TEST(MechanismCipher, ChainRunsOnAcrossInternalPieces)
{
    std::mt19937 random(8192);
    // The lengths lie around multiples of 8192: a 15-byte tail, no tail, a one-byte tail, one more
    // block, and 16405 bytes, which is two pieces, a block and 5 bytes. The reference enciphers
    // the whole blocks in one call, so a chain restarted between pieces would show as a
    // difference.
    for (std::size_t length : {8191u, 8192u, 8193u, 8192u + 16u, 2u * 8192u + 21u}) {
        SCOPED_TRACE(length);
        const std::string data = RandomText(random, length);
        const std::string enciphered = Encipher("piece test", data);
        EXPECT_TRUE(enciphered == ReferenceCipher("piece test", data, true));
        EXPECT_TRUE(Decipher("piece test", enciphered) == data);
    }
}

TEST(MechanismCipher, AppendsToOutputAndEmptyDataEmptiesIt)
{
    std::string out = "prefix:";
    PasswordMechanism::EncryptWithKey("key", "abc", out);
    // Seven bytes of prefix and three of cipher text: the output is as long as the input, without
    // padding.
    EXPECT_EQ(out.size(), 10u);
    EXPECT_EQ(out.substr(0, 7), "prefix:");
    EXPECT_TRUE(out.substr(7) == Encipher("key", "abc"));

    // The output still holds ten bytes here, so an empty result shows that empty data clears it
    // instead of appending nothing.
    PasswordMechanism::DecryptWithKey("key", "", out);
    EXPECT_TRUE(out.empty());
    out = "stale";
    PasswordMechanism::EncryptWithKey("key", "", out);
    EXPECT_TRUE(out.empty());
}

TEST(MechanismCipher, DifferentKeyTextsGiveDifferentOutput)
{
    const std::string data = "a text of more than one block, with a tail";
    EXPECT_FALSE(Encipher("key one", data) == Encipher("key two", data));
    // Deciphering under the wrong key text raises no error; it just yields other bytes, so a
    // caller can't take a normal return as proof of the right key.
    EXPECT_FALSE(Decipher("key two", Encipher("key one", data)) == data);
}

TEST(MechanismCipher, EncryptToBase64GivesEmptyTextForEmptyClearTextAtAnyTime)
{
    std::string out = "stale";
    // No set-up runs in this test: empty clear text has to be answered without the mechanism being
    // ready, and the old content must go.
    PasswordMechanism::EncryptToBase64("key", "", out);
    EXPECT_TRUE(out.empty());
}

// --- SHA-1 -------------------------------------------------------------------------------

TEST(MechanismSha1, DigestsOfTheStandardExamples)
{
    const struct
    {
        std::string text;
        const char* digest;
    } examples[] = {
        {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmno"
         "pqrs"
         "tnopqrstu",
         "A49B2446A02C645BF419F995B67091253A04A259"},
        {std::string(1000000, 'a'), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"},
    };
    // Each text goes through both functions, which must agree. The 56-byte example needs a second
    // 64-byte block for its padding (56 + 1 + 8 = 65), and the million letters fill 15625 blocks.
    for (const auto& example : examples) {
        // The cut keeps the million-letter text out of the trace.
        SCOPED_TRACE(example.text.substr(0, 16));
        EXPECT_EQ(SHA1Hex(example.text), example.digest);
        std::uint8_t digest[20];
        SHA1Digest(example.text, digest);
        EXPECT_EQ(ToHex(digest, sizeof digest), example.digest);
    }
}

TEST(MechanismSha1, EmptyTextGivesEmptyHexButTheDigestOfNothing)
{
    // The two functions differ for empty text, so SHA1Hex can't stand in for SHA1Digest where the
    // digest of nothing is wanted.
    EXPECT_EQ(SHA1Hex(""), "");
    std::uint8_t digest[20];
    SHA1Digest("", digest);
    EXPECT_EQ(ToHex(digest, sizeof digest), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
}

// --- Hex ---------------------------------------------------------------------------------

TEST(MechanismHex, BytesToHexIsLowerCaseHighNibbleFirst)
{
    EXPECT_EQ(BytesToHex(""), "");
    // The explicit length is needed because the literal begins with a zero byte. Digits are lower
    // case here, whereas ToHex writes upper case.
    EXPECT_EQ(BytesToHex(std::string("\x00\x01\x7f\x80\xab\xff", 6)), "00017f80abff");
}

TEST(MechanismHex, HexToBytesIsLenient)
{
    const struct
    {
        const char* text;
        std::string bytes;
    } cases[] = {
        {"", ""},
        {"00017f80abff", std::string("\x00\x01\x7f\x80\xab\xff", 6)},
        {"00017F80ABFF", std::string("\x00\x01\x7f\x80\xab\xff", 6)},
        {"abc", "\xab"}, // trailing odd digit ignored
        {"0g", "\xff"},  // foreign digit counts as -1
        {"g0", "\xf0"},  // 16 * -1 + 0, modulo 256
        {"zz", "\xef"},  // 16 * -1 - 1
        {"7", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Both sides are turned into hex so that a failure stays readable; this relies on
        // BytesToHex, which the test above checks.
        EXPECT_EQ(BytesToHex(HexToBytes(c.text)), BytesToHex(c.bytes));
    }
}

// --- Scrambling --------------------------------------------------------------------------

TEST(MechanismScramble, KnownStringsGiveTheFixedForm)
{
    // Worked out by hand from the four steps with this system's constant 0x65, seed 0x8C, bits
    // 1 and 6, and high nibbles for the first mirrored pair; peers decode the same way.
    EXPECT_EQ(ScrambleString(""), "");
    EXPECT_EQ(ScrambleString("Az"), "98f5");
    EXPECT_EQ(ScrambleString("Hello"), "81888181e9");
    EXPECT_EQ(UnscrambleString("81888181e9"), "Hello");
    // Scrambling writes lower-case digits, but unscrambling has to take upper case too.
    EXPECT_EQ(UnscrambleString("81888181E9"), "Hello");
}

TEST(MechanismScramble, RoundTripsEveryByteValueAndLength)
{
    std::string allBytes;
    for (int b = 0; b < 256; ++b)
        allBytes.push_back(static_cast<char>(b));
    // The reversed copy puts each value at the mirrored position, so it passes through the other
    // half of a pair.
    std::vector<std::string> texts = {allBytes, std::string(allBytes.rbegin(), allBytes.rend())};
    for (int b = 0; b < 256; ++b)
        texts.push_back(std::string(1, static_cast<char>(b)));
    std::mt19937 random(3);
    for (std::size_t length = 0; length <= 40; ++length)
        texts.push_back(RandomText(random, length));
    // One odd and one even length, with and without an unpaired middle byte.
    texts.push_back(std::string(17, '\0'));
    texts.push_back(std::string(18, '\xff'));

    for (const auto& text : texts) {
        SCOPED_TRACE(BytesToHex(text));
        const std::string scrambled = ScrambleString(text);
        ASSERT_EQ(scrambled.size(), 2 * text.size());
        EXPECT_EQ(scrambled.find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_EQ(UnscrambleString(scrambled), text);
    }
}

// --- Base64 ------------------------------------------------------------------------------

TEST(MechanismBase64, EncodesWithPaddingAndNoLineBreaks)
{
    // The last row reaches the two non-alphanumeric characters: FB FF BF splits into the six-bit
    // groups 62, 63, 62, 63, which gives "+/+/".
    const struct
    {
        std::string bytes;
        const char* text;
    } cases[] = {
        {"", ""},
        {"M", "TQ=="},
        {"Ma", "TWE="},
        {"Man", "TWFu"},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xfb\xff\xbf", 3), "+/+/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Base64Encode(c.bytes), c.text);
        EXPECT_EQ(Base64Decode(c.text), c.bytes);
    }
    const std::string long_text = Base64Encode(std::string(200, 'x'));
    EXPECT_EQ(long_text.find('\n'), std::string::npos);
    // 200 bytes make 67 groups of three, the last one padded, and 67 * 4 = 268.
    EXPECT_EQ(long_text.size(), 268u);
}

TEST(MechanismBase64, DecodeStopsAtPaddingOrForeignCharacter)
{
    // Decoding reports no error and returns what was complete before the stop. "TWE" holds 18
    // bits, enough for two bytes; "T" holds six, too few for one. In "TQ==TWFu" the valid group
    // after the padding is not read.
    const struct
    {
        const char* text;
        std::string bytes;
    } cases[] = {
        {"TWE=", "Ma"},    {"TWE", "Ma"},        {"T", ""},     {"TWFu!abc", "Man"},
        {"TQ==TWFu", "M"}, {"TWFu TWFu", "Man"}, {"!TWFu", ""}, {"TWFuT", "Man"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Base64Decode(c.text), c.bytes);
    }
}

TEST(MechanismBase64, RoundTripsEveryByteValue)
{
    std::string allBytes;
    for (int b = 0; b < 256; ++b)
        allBytes.push_back(static_cast<char>(b));
    for (std::size_t length = 0; length <= allBytes.size(); length += 37) {
        // The extra bytes vary the padding: length 37 becomes 38, 74 becomes 76 and 111 stays,
        // with remainders 2, 1 and 0 modulo 3.
        const std::string bytes = allBytes.substr(0, length) + allBytes.substr(0, length % 3);
        EXPECT_EQ(Base64Decode(Base64Encode(bytes)), bytes);
    }
}

} // namespace
