/*
 * Checks a block-cipher class that runs CBC from a fixed IV against published vectors, other
 * crypto libraries and its own round trips. A text key is repeated or cut to the cipher's key
 * length, so the tests build those same bytes by hand before giving them to a reference library.
 * SetKey comes before Crypt, whose last argument is 1 to encrypt and 0 to decrypt. Chaining starts
 * again from the IV on each Crypt call, which lets one object serve several calls in either
 * direction. Random inputs come from generators with fixed seeds, so a failing round can be
 * repeated.
 */
#include "net/LegacyCrypto.h"

#include <gcrypt.h>
#include <nettle/aes.h>
#include <nettle/arctwo.h>
#include <nettle/blowfish.h>
#include <nettle/cast128.h>
#include <tomcrypt.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Reads two hex digits per byte, so "0001ff" gives 00, 01, ff. A trailing odd digit is dropped,
// and std::stoi throws when a pair does not start with a hex digit.
std::vector<uint8_t> Hex(const std::string& text)
{
    std::vector<uint8_t> bytes;
    // Written as i + 1 < size() because size() - 1 would wrap around for an empty text.
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Builds the string from a byte range, so zero bytes inside a key are kept and the length stays
// that of the key.
std::string Text(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// The first block through Crypt: the plaintext is XORed with the fixed IV first, so a published
// block vector shows as the first ciphertext block of (plaintext XOR IV).
std::vector<uint8_t> FirstBlock(CZEV_Crypto& crypto, const std::vector<uint8_t>& plain)
{
    // Crypt XORs the same pattern bytes in again, so the two cancel and the cipher sees the plain
    // block itself. The input must be no longer than the pattern and a whole number of blocks,
    // because the output buffer gets the input's size while Crypt writes full blocks.
    std::vector<uint8_t> in = plain;
    for (size_t i = 0; i < in.size(); ++i)
        in[i] ^= CZEV_Crypto::Pattern()[i];
    std::vector<uint8_t> out(in.size());
    crypto.Crypt(in.data(), out.data(), static_cast<uint32_t>(in.size()), 1);
    return out;
}

TEST(ZevLegacyCrypto, PublishedVectorsPerCipher)
{
    struct Vector
    {
        // The number SetKey takes to choose the cipher. Type 5 is missing from this table and has
        // its own test below.
        uint32_t type;
        const char* key; // repeated to the key length
        const char* plain;
        const char* cipher;
    };
    const Vector vectors[] = {
        // IDEA (Lai's thesis)
        {1, "00010002000300040005000600070008", "0000000100020003", "11fbed2b01986de5"},
        // AES-128, FIPS-197 C.1
        {2, "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
         "69c4e0d86a7b0430d8cdb78070b4c55a"},
        // CAST-128, RFC 2144 B.1
        {3, "0123456712345678234567893456789a", "0123456789abcdef", "238b4fe5847e44b2"},
        // Blowfish, Schneier's set (an 8-byte key repeated is the same key to Blowfish)
        {4, "ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
        {4, "3000000000000000", "1000000000000001", "7d856f9a613063f2"},
        // RC5-32/12/16, Rivest's paper
        {6, "00000000000000000000000000000000", "0000000000000000", "21a5dbee154b8f6d"},
        {6, "915f4619be41b2516355a50110a9ce91", "21a5dbee154b8f6d", "f7c013ac5b2b8952"},
    };
    for (const Vector& v : vectors) {
        SCOPED_TRACE(testing::Message() << "type " << v.type << " key " << v.key);
        // A new object per vector, so no key schedule carries over from the row before.
        CZEV_Crypto crypto;
        // A failed ASSERT leaves the whole test, so the later vectors are not tried; the EXPECT
        // below lets the loop go on.
        ASSERT_EQ(crypto.SetKey(Text(Hex(v.key)), v.type), 0);
        EXPECT_EQ(FirstBlock(crypto, Hex(v.plain)), Hex(v.cipher));
    }
}

TEST(ZevLegacyCrypto, Rc2WithItsLongKeyMatchesNettle)
{
    // The 128-byte key of the repeated text, 128 effective bits.
    const std::string keyText = "an RC2 key text!";
    // The text has 16 characters, so it fills the 128 bytes exactly eight times.
    std::vector<uint8_t> key(128);
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<uint8_t>(keyText[i % keyText.size()]);
    arctwo_ctx reference;
    // The first 128 is the key length in bytes, the last the effective key size in bits. Without
    // that limit nettle would use all 1024 bits and derive a different key schedule.
    arctwo_set_key_ekb(&reference, 128, key.data(), 128);
    const std::vector<uint8_t> plain = Hex("0011223344556677");
    std::vector<uint8_t> expected(8);
    arctwo_encrypt(&reference, 8, expected.data(), plain.data());
    CZEV_Crypto crypto;
    ASSERT_EQ(crypto.SetKey(keyText, 5), 0);
    EXPECT_EQ(FirstBlock(crypto, plain), expected);
}

TEST(ZevLegacyCrypto, RandomBlocksAgainstNettleAndRoundTrips)
{
    std::mt19937 random(5);
    for (int round = 0; round < 20; ++round) {
        // Rounds 0 to 19 give texts of 1 to 20 characters, so both repeating and cutting at 16
        // bytes are covered. The characters run from 1 to 255, which keeps zero bytes out of the
        // key text.
        std::string keyText;
        for (int i = 0; i < 1 + round % 23; ++i)
            keyText.push_back(static_cast<char>(1 + random() % 255));
        std::vector<uint8_t> key(16);
        for (size_t i = 0; i < 16; ++i)
            key[i] = static_cast<uint8_t>(keyText[i % keyText.size()]);
        // Sixteen bytes suit AES; the ciphers with 8-byte blocks use only the first half.
        std::vector<uint8_t> block(16);
        for (auto& b : block)
            b = static_cast<uint8_t>(random());
        // AES-128, CAST-128 and Blowfish against libnettle.
        aes128_ctx aes;
        aes128_set_encrypt_key(&aes, key.data());
        std::vector<uint8_t> aesOut(16);
        aes128_encrypt(&aes, 16, aesOut.data(), block.data());
        cast128_ctx cast;
        cast128_set_key(&cast, key.data());
        std::vector<uint8_t> castOut(8);
        cast128_encrypt(&cast, 8, castOut.data(), block.data());
        blowfish_ctx fish;
        blowfish_set_key(&fish, 16, key.data());
        std::vector<uint8_t> fishOut(8);
        blowfish_encrypt(&fish, 8, fishOut.data(), block.data());
        const std::pair<uint32_t, std::vector<uint8_t>> expected[] = {
            {2, aesOut}, {3, castOut}, {4, fishOut}};
        for (const auto& [type, out] : expected) {
            CZEV_Crypto crypto;
            ASSERT_EQ(crypto.SetKey(keyText, type), 0);
            // Cuts the input to the size of the reference output, 16 bytes for AES and 8 for the
            // other two, so that FirstBlock handles exactly one block.
            EXPECT_EQ(FirstBlock(crypto, std::vector<uint8_t>(block.begin(),
                                                              block.begin() + static_cast<long>(out.size()))),
                      out)
                << "type " << type;
        }
        // Every type round-trips any length, a partial last block included.
        for (uint32_t type = 0; type <= 7; ++type) {
            // Separate objects for the two directions show that decryption needs only the key text
            // and type, not state left behind by encrypting.
            CZEV_Crypto sending;
            CZEV_Crypto receiving;
            sending.SetKey(keyText, type);
            receiving.SetKey(keyText, type);
            const uint32_t length = 1 + static_cast<uint32_t>(random() % 100);
            std::vector<uint8_t> plain(length);
            for (auto& b : plain)
                b = static_cast<uint8_t>(random());
            const uint32_t size = CZEV_Crypto::BlockSize(type);
            // Rounds up to whole blocks, since a partial last block is still written in full: 13
            // bytes with 8-byte blocks need (13 + 7) / 8 * 8 = 16.
            std::vector<uint8_t> cipher((length + size - 1) / size * size);
            sending.Crypt(plain.data(), cipher.data(), length, 1);
            std::vector<uint8_t> back(length);
            // Takes the plaintext length, not the padded one, so that only that many bytes are
            // written to back, which has no room for padding.
            receiving.Crypt(cipher.data(), back.data(), length, 0);
            EXPECT_EQ(back, plain) << "type " << type << " length " << length;
        }
    }
}

// IDEA and RC5-32/12/16, written here, against libgcrypt's IDEA and libtomcrypt's RC5 in their own
// CBC with the pattern's first block as IV: random key texts and lengths of 1 to 8 blocks, both
// directions.
TEST(ZevLegacyCrypto, IdeaAndRc5AgainstLibgcryptAndLibtomcrypt)
{
    // libgcrypt expects this call before its other functions, as it also initialises the library.
    ASSERT_TRUE(gcry_check_version(GCRYPT_VERSION));
    // libtomcrypt addresses ciphers by their index in its table; registering returns that index,
    // or -1 on failure, and cbc_start needs it.
    const int rc5 = register_cipher(&rc5_desc);
    ASSERT_GE(rc5, 0);
    std::mt19937 random(11);
    for (int round = 0; round < 20; ++round) {
        std::string keyText;
        for (int i = 0; i < 1 + round % 19; ++i)
            keyText.push_back(static_cast<char>(1 + random() % 255));
        std::vector<uint8_t> key(16);
        for (size_t i = 0; i < 16; ++i)
            key[i] = static_cast<uint8_t>(keyText[i % keyText.size()]);
        // A multiple of 8 from 8 to 64, because neither library's plain CBC call accepts a partial
        // block.
        const size_t length = 8 * (1 + random() % 8);
        std::vector<uint8_t> plain(length);
        for (auto& b : plain)
            b = static_cast<uint8_t>(random());
        // The pointer is used well after this statement, so it relies on Pattern() returning a
        // reference to lasting storage and not a temporary.
        const uint8_t* iv = CZEV_Crypto::Pattern().data();

        std::vector<uint8_t> idea(length);
        gcry_cipher_hd_t handle = nullptr;
        ASSERT_EQ(gcry_cipher_open(&handle, GCRY_CIPHER_IDEA, GCRY_CIPHER_MODE_CBC, 0), 0u);
        ASSERT_EQ(gcry_cipher_setkey(handle, key.data(), 16), 0u);
        ASSERT_EQ(gcry_cipher_setiv(handle, iv, 8), 0u);
        ASSERT_EQ(gcry_cipher_encrypt(handle, idea.data(), length, plain.data(), length), 0u);
        gcry_cipher_close(handle);

        std::vector<uint8_t> rc5Out(length);
        symmetric_CBC cbc;
        // The 16 is the key length in bytes and the 12 the number of rounds; both have to match
        // the RC5 variant under test.
        ASSERT_EQ(cbc_start(rc5, iv, key.data(), 16, 12, &cbc), CRYPT_OK);
        ASSERT_EQ(cbc_encrypt(plain.data(), rc5Out.data(), length, &cbc), CRYPT_OK);
        cbc_done(&cbc);

        const std::pair<uint32_t, std::vector<uint8_t>> expected[] = {{1, idea}, {6, rc5Out}};
        for (const auto& [type, theirs] : expected) {
            SCOPED_TRACE(testing::Message() << "type " << type << " round " << round);
            CZEV_Crypto crypto;
            ASSERT_EQ(crypto.SetKey(keyText, type), 0);
            std::vector<uint8_t> ours(length);
            crypto.Crypt(plain.data(), ours.data(), static_cast<uint32_t>(length), 1);
            EXPECT_EQ(ours, theirs);
            std::vector<uint8_t> back(length);
            // Decrypts the library's ciphertext instead of our own, so an error that encryption
            // and decryption share cannot cancel out. The object has just encrypted, which must
            // not affect this call.
            crypto.Crypt(theirs.data(), back.data(), static_cast<uint32_t>(length), 0);
            EXPECT_EQ(back, plain);
        }
    }
}

TEST(ZevLegacyCrypto, CbcWithTheFixedIvAndPartialBlocks)
{
    CZEV_Crypto crypto;
    ASSERT_EQ(crypto.SetKey(std::string("1234567890abcdef"), 2), 0);
    // Standard AES-128-CBC with the pattern's first block as IV.
    aes128_ctx aes;
    const std::string key = "1234567890abcdef";
    aes128_set_encrypt_key(&aes, reinterpret_cast<const uint8_t*>(key.data()));
    std::vector<uint8_t> plain(48);
    // The product passes 255 from i = 37 on and wraps in the cast: 37 * 7 = 259 is stored as 3.
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> expected(48);
    std::vector<uint8_t> chain(CZEV_Crypto::Pattern().begin(), CZEV_Crypto::Pattern().begin() + 16);
    // CBC by hand from single-block calls: each block is XORed with the previous ciphertext block,
    // and the first with the IV.
    for (size_t at = 0; at < 48; at += 16) {
        uint8_t block[16];
        for (size_t i = 0; i < 16; ++i)
            block[i] = plain[at + i] ^ chain[i];
        aes128_encrypt(&aes, 16, expected.data() + at, block);
        // The ciphertext just made becomes the XOR input of the next block.
        chain.assign(expected.begin() + static_cast<long>(at), expected.begin() + static_cast<long>(at) + 16);
    }
    std::vector<uint8_t> out(48);
    crypto.Crypt(plain.data(), out.data(), 48, 1);
    EXPECT_EQ(out, expected);
    // The IV restarts: the same input gives the same output.
    std::vector<uint8_t> again(48);
    crypto.Crypt(plain.data(), again.data(), 48, 1);
    EXPECT_EQ(again, expected);

    // Blowfish: 5 bytes in give 8 out, and 8 back with length 5 give the 5 bytes.
    CZEV_Crypto fish;
    ASSERT_EQ(fish.SetKey(std::string("fish"), 4), 0);
    std::vector<uint8_t> five = {1, 2, 3, 4, 5};
    std::vector<uint8_t> eight(8, 0xEE);
    // One byte longer than the block Crypt should write; the ninth keeps its 0xEE fill unless the
    // call writes too far.
    std::vector<uint8_t> guard(9, 0xEE);
    fish.Crypt(five.data(), guard.data(), 5, 1);
    EXPECT_EQ(guard[8], 0xEE); // exactly one block written
    std::vector<uint8_t> back(5);
    fish.Crypt(guard.data(), back.data(), 5, 0);
    EXPECT_EQ(back, five);
}

TEST(ZevLegacyCrypto, CopiesKeysAndSetKeyResults)
{
    const std::vector<uint8_t> data = {9, 8, 7};
    // These two types pass data through unchanged in both directions, and 3 bytes in give 3 bytes
    // out with no padding.
    for (uint32_t type : {0u, 7u}) {
        CZEV_Crypto copy;
        ASSERT_EQ(copy.SetKey(std::string("k"), type), 0);
        std::vector<uint8_t> out(3);
        copy.Crypt(data.data(), out.data(), 3, 1);
        EXPECT_EQ(out, data);
        copy.Crypt(data.data(), out.data(), 3, 0);
        EXPECT_EQ(out, data);
    }
    // Four characters give the 16-byte key of the text four times; texts sharing 16 characters
    // share the key (types 1 to 4 and 6), RC2 counts 128 bytes.
    for (uint32_t type : {1u, 2u, 3u, 4u, 6u}) {
        CZEV_Crypto short4;
        CZEV_Crypto long16;
        CZEV_Crypto longer;
        short4.SetKey(std::string("abcd"), type);
        long16.SetKey(std::string("abcdabcdabcdabcd"), type);
        longer.SetKey(std::string("abcdabcdabcdabcdXYZ"), type);
        // Two blocks for the ciphers with 8-byte blocks, so the second is chained. The comparisons
        // still hold, since both sides go through the same steps and differ only in key text.
        const std::vector<uint8_t> plain(16, 0x42);
        EXPECT_EQ(FirstBlock(short4, plain), FirstBlock(long16, plain)) << type;
        EXPECT_EQ(FirstBlock(long16, plain), FirstBlock(longer, plain)) << type;
    }
    CZEV_Crypto rc2a;
    CZEV_Crypto rc2b;
    // The two texts first differ at index 18, past the 16 bytes the other ciphers use, so
    // different output shows that RC2 takes in the later characters.
    rc2a.SetKey(std::string("abcdabcdabcdabcdXYZ"), 5);
    rc2b.SetKey(std::string("abcdabcdabcdabcdXYW"), 5);
    const std::vector<uint8_t> plain(8, 1);
    EXPECT_NE(FirstBlock(rc2a, plain), FirstBlock(rc2b, plain));

    CZEV_Crypto crypto;
    EXPECT_EQ(crypto.SetKey(nullptr, 2), 1);
    EXPECT_EQ(crypto.SetKey(std::string("key"), 3), 0);
    // An unknown type is refused and leaves the earlier choice in place, which is why GetType
    // still reports 3.
    EXPECT_EQ(crypto.SetKey(std::string("key"), 8), 1);
    EXPECT_EQ(crypto.GetType(), 3u);
    EXPECT_EQ(crypto.SetKey(std::string(""), 4), 4);
    EXPECT_EQ(crypto.GetType(), 4u);
    EXPECT_EQ(CZEV_Crypto::BlockSize(2), 16u);
    EXPECT_EQ(CZEV_Crypto::BlockSize(5), 8u);
    // With a block size of 1 every length is a whole number of blocks, so the rounding in the
    // round-trip test leaves the length as it is.
    EXPECT_EQ(CZEV_Crypto::BlockSize(7), 1u);
}

} // namespace
