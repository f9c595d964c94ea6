/*
 * Checks the Twofish cipher against published vectors, against nettle's implementation, and
 * against itself where two call patterns have to agree. Small helpers turn the pointer-based block
 * calls into comparable values and supply repeatable random data and zero-padded keys. The CBC
 * tests depend on state carried inside the cipher: SetKey loads the initial and current chaining
 * values, a CBC call advances the current one, and ResetCBC has to run before the same chain is
 * replayed or decrypted. The last tests read the members, and finally raw storage, to confirm what
 * Clear and the destructor wipe.
 */
#include "keldcodec/twofish.h"

#include "cipher_test_hex.h"

#include <gtest/gtest.h>
#include <nettle/cbc.h>
#include <nettle/twofish.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Goes through the unchained block call on a const cipher, so tests can use it between CBC calls
// to compute a reference value. aBlock must hold at least 16 bytes; its size is not checked.
Bytes Encrypt(const Twofish& aCipher, const Bytes& aBlock)
{
    Bytes out(16);
    aCipher.EncryptBlock(aBlock.data(), out.data());
    return out;
}

Bytes Decrypt(const Twofish& aCipher, const Bytes& aBlock)
{
    Bytes out(16);
    aCipher.DecryptBlock(aBlock.data(), out.data());
    return out;
}

// Keeps the low 8 bits of one generator draw per byte. The tests seed the generator with
// constants, so the data repeats from run to run, but adding, removing or resizing a call changes
// every value drawn after it.
Bytes RandomBytes(std::mt19937& aRandom, std::size_t aLength)
{
    Bytes bytes(aLength);
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(aRandom());
    return bytes;
}

// The key as the standard pads it: zero bytes up to 16, 24 or 32 bytes.
Bytes PaddedKey(const Bytes& aKey)
{
    Bytes padded = aKey;
    // A 20-byte key grows to 24 bytes and a 25-byte key to 32. Anything above 32 bytes would be
    // cut to 32, so callers stay within that length.
    padded.resize(aKey.size() <= 16 ? 16 : aKey.size() <= 24 ? 24 : 32, 0);
    return padded;
}

// One vector, held as hex text. The key's length in bytes follows from its string, and results are
// compared as text, so the digits must be in the case that ToHex writes.
struct KnownAnswer
{
    const char* key;
    const char* plain;
    const char* cipher;
    // In bits, unlike the length passed to SetKey: a key of 48 hex digits is 24 bytes and gives
    // 192 here.
    std::uint32_t keySize;
};

// The published known-answer values of the Twofish submission: the all-zero keys, the
// intermediate-value vectors with the counting keys, and the third entries of the iterated tables.
const KnownAnswer kKnownAnswers[] = {
    {"00000000000000000000000000000000", "00000000000000000000000000000000",
     "9F589F5CF6122C32B6BFEC2F2AE8C35A", 128},
    {"000000000000000000000000000000000000000000000000", "00000000000000000000000000000000",
     "EFA71F788965BD4453F860178FC19101", 192},
    {"0000000000000000000000000000000000000000000000000000000000000000", "00000000000000000000000000000000",
     "57FF739D4DC92C1BD7FC01700CC8216F", 256},
    {"0123456789ABCDEFFEDCBA98765432100011223344556677", "00000000000000000000000000000000",
     "CFD1D2E5A9BE9CDF501F13B892BD2248", 192},
    {"0123456789ABCDEFFEDCBA987654321000112233445566778899AABBCCDDEEFF", "00000000000000000000000000000000",
     "37527BE0052334B89F0CFCCAE87CFA20", 256},
    {"9F589F5CF6122C32B6BFEC2F2AE8C35A", "D491DB16E7B1C39E86CB086B789F5419",
     "019F9809DE1711858FAAC3A3BA20FBC3", 128},
    {"EFA71F788965BD4453F860178FC191010000000000000000", "88B2B2706B105E36B446BB6D731A1E88",
     "39DA69D6BA4997D585B6DC073CA341B2", 192},
    {"57FF739D4DC92C1BD7FC01700CC8216F00000000000000000000000000000000", "D43BB7556EA32E46F2A282B7D45B4E0D",
     "90AFE91BB288544F2C32DC239B2635E6", 256},
};

TEST(TwofishKnownAnswer, PublishedVectorsEncryptAndDecrypt)
{
    for (const auto& vector : kKnownAnswers) {
        SCOPED_TRACE(vector.key);
        const Bytes key = FromHex(vector.key);
        // A new cipher for each vector, so no key schedule or chaining value carries over from the
        // one before.
        Twofish cipher;
        cipher.SetKey(key.data(), static_cast<std::uint32_t>(key.size()));
        EXPECT_EQ(cipher.keySize, vector.keySize);
        EXPECT_EQ(ToHex(Encrypt(cipher, FromHex(vector.plain))), vector.cipher);
        EXPECT_EQ(ToHex(Decrypt(cipher, FromHex(vector.cipher))), vector.plain);
    }
}

// The iterated tables (I=1..49): each key is the previous plaintext followed by the start of the
// previous key, each plaintext the previous ciphertext. The values after 49 steps are published.
TEST(TwofishKnownAnswer, IteratedTablesReachPublishedFinalValues)
{
    const struct
    {
        // In bytes; it also sets how much of the previous key survives a step: 0, 8 or 16 bytes.
        std::size_t keyLength;
        const char* finalCipher;
    } chains[] = {
        {16, "5D9D4EEFFA9151575524F115815A12E0"},
        {24, "E75449212BEEF9F4A390BD860A640941"},
        {32, "37FE26FF1CF66175F5DDF4C33B97A205"},
    };
    for (const auto& chain : chains) {
        SCOPED_TRACE(chain.keyLength);
        Bytes key(chain.keyLength, 0);
        Bytes plain(16, 0);
        Bytes cipherText;
        // The first three steps can be checked by hand against the table above: for 16-byte keys,
        // step 3 uses step 1's ciphertext 9F589F5C... as its key and step 2's ciphertext
        // D491DB16... as its plaintext.
        for (int i = 1; i <= 49; ++i) {
            Twofish cipher;
            cipher.SetKey(key.data(), static_cast<std::uint32_t>(key.size()));
            cipherText = Encrypt(cipher, plain);
            // Fatal on purpose: each step feeds the next, so one wrong block would make every
            // later comparison meaningless.
            ASSERT_EQ(Decrypt(cipher, cipherText), plain) << "step " << i;
            // The old key has to move up before its first 16 bytes are overwritten, and plain has
            // to reach the key before it is replaced by the ciphertext. With a 24-byte key 8 bytes
            // move, with a 16-byte key none do.
            std::memmove(key.data() + 16, key.data(), key.size() - 16);
            std::memcpy(key.data(), plain.data(), 16);
            plain = cipherText;
        }
        EXPECT_EQ(ToHex(cipherText), chain.finalCipher);
    }
}

TEST(TwofishAgainstNettle, EcbAndCbcMatchForEveryKeyLength)
{
    // The standard fixes the output of mt19937 for a given seed, so a failing length fails again
    // with the same bytes.
    std::mt19937 random(20261221);
    constexpr std::size_t kBlocks = 8;
    for (std::uint32_t length = 1; length <= 32; ++length) {
        SCOPED_TRACE(length);
        const Bytes key = RandomBytes(random, length);
        const Bytes iv = RandomBytes(random, 16);
        const Bytes plain = RandomBytes(random, 16 * kBlocks);

        // nettle only takes full-size keys, so it gets the standard's zero padding.
        const Bytes padded = PaddedKey(key);
        twofish_ctx reference;
        twofish_set_key(&reference, padded.size(), padded.data());

        Twofish cipher;
        // The IV is loaded here although the block calls come first. The CBC comparison below
        // therefore also shows that EncryptBlock and DecryptBlock leave the chaining value alone.
        cipher.SetKey(key.data(), length, iv.data());

        Bytes ours(plain.size());
        Bytes theirs(plain.size());
        // EncryptBlock handles a single block, so the loop walks the buffer in steps of 16, while
        // nettle takes the whole length in one call.
        for (std::size_t b = 0; b < plain.size(); b += 16)
            cipher.EncryptBlock(plain.data() + b, ours.data() + b);
        twofish_encrypt(&reference, plain.size(), theirs.data(), plain.data());
        EXPECT_EQ(ToHex(ours), ToHex(theirs)) << "ECB";
        Bytes back(plain.size());
        for (std::size_t b = 0; b < plain.size(); b += 16)
            cipher.DecryptBlock(ours.data() + b, back.data() + b);
        EXPECT_EQ(back, plain) << "ECB decryption";

        // Overwrites the ECB result in ours. The chain runs on inside the cipher from one call to
        // the next, so the blocks must be passed in order.
        for (std::size_t b = 0; b < plain.size(); b += 16)
            cipher.EncryptCBC(plain.data() + b, ours.data() + b);
        // nettle writes the advanced chaining value back into the buffer it is given, so it gets a
        // copy and iv stays usable for the decryption below.
        Bytes chain = iv;
        // The cast is needed because nettle's generic CBC functions expect a cipher function with
        // an untyped context pointer, while twofish_encrypt takes a twofish_ctx.
        cbc_encrypt(&reference, reinterpret_cast<nettle_cipher_func*>(twofish_encrypt), 16, chain.data(),
                    plain.size(), theirs.data(), plain.data());
        EXPECT_EQ(ToHex(ours), ToHex(theirs)) << "CBC";

        // After encryption the current chaining value is the last ciphertext block. Decryption has
        // to start from the IV again, otherwise the first block would come out wrong.
        cipher.ResetCBC();
        for (std::size_t b = 0; b < plain.size(); b += 16)
            cipher.DecryptCBC(ours.data() + b, back.data() + b);
        EXPECT_EQ(back, plain) << "CBC decryption";
        chain = iv;
        cbc_decrypt(&reference, reinterpret_cast<nettle_cipher_func*>(twofish_decrypt), 16, chain.data(),
                    theirs.size(), back.data(), theirs.data());
        EXPECT_EQ(back, plain) << "nettle deciphers our CBC output";
    }
}

// One call over a run of blocks must give the bytes and the chaining value that block-by-block
// calls give, in place or not, for even and odd block counts (decryption pairs blocks), and
// nettle must read it; a partial last block is left alone.
TEST(TwofishCbc, OneCallOverManyBlocksEqualsBlockByBlock)
{
    std::mt19937 random(20261227);
    // Zero blocks leaves just the partial tail, 1, 3 and 9 leave an unpaired block in decryption,
    // and 4096 makes a 64 KiB run.
    for (const std::size_t blocks : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3},
                                     std::size_t{8}, std::size_t{9}, std::size_t{4096}}) {
        SCOPED_TRACE(blocks);
        const Bytes key = RandomBytes(random, 20);
        const Bytes iv = RandomBytes(random, 16);
        // Five extra bytes: a partial block that the whole-buffer call must not touch.
        const Bytes plain = RandomBytes(random, 16 * blocks + 5);
        const std::size_t whole = 16 * blocks;

        Twofish single;
        single.SetKey(key.data(), 20, iv.data());
        // Starts as a copy of plain, so its last five bytes remain the plain tail and whole-buffer
        // comparisons cover the tail as well.
        Bytes expected = plain;
        for (std::size_t b = 0; b < whole; b += 16)
            single.EncryptCBC(expected.data() + b, expected.data() + b);

        Twofish run;
        run.SetKey(key.data(), 20, iv.data());
        // The filler makes a skipped block visible. The tail is then preset to the plain bytes, so
        // a call that writes other bytes there breaks the comparison with expected.
        Bytes separate(plain.size(), 0xEE);
        std::memcpy(separate.data() + whole, plain.data() + whole, 5);
        // The length includes the five extra bytes: with 3 blocks it is 53, of which 48 are to be
        // enciphered.
        run.EncryptCBC(plain.data(), separate.data(), plain.size());
        EXPECT_EQ(ToHex(separate), ToHex(expected)) << "encryption into another buffer";
        // Equal output alone would not show that a following call continues correctly, so the
        // stored chaining value is compared too. With zero blocks both ciphers must still hold the
        // IV.
        EXPECT_EQ(0, std::memcmp(run.currentIV, single.currentIV, 16)) << "chaining value after encryption";

        // The previous call advanced the chain; without the reset the in-place run would start
        // from its last ciphertext block.
        run.ResetCBC();
        Bytes in_place = plain;
        run.EncryptCBC(in_place.data(), in_place.data(), in_place.size());
        EXPECT_EQ(in_place, expected) << "encryption in place";

        twofish_ctx reference;
        const Bytes padded = PaddedKey(key);
        twofish_set_key(&reference, padded.size(), padded.data());
        Bytes chain = iv;
        Bytes theirs(whole);
        // Given the whole-block length because nettle's CBC functions require a multiple of the
        // block size. With zero blocks theirs is empty and the comparison below holds trivially.
        cbc_decrypt(&reference, reinterpret_cast<nettle_cipher_func*>(twofish_decrypt), 16, chain.data(),
                    whole, theirs.data(), expected.data());
        EXPECT_TRUE(std::equal(theirs.begin(), theirs.end(), plain.begin())) << "nettle reads it";

        single.ResetCBC();
        // Decrypting in place overwrites the ciphertext block that the next block is chained with,
        // so this passes only if the cipher keeps that block before writing its output.
        Bytes single_back = expected;
        for (std::size_t b = 0; b < whole; b += 16)
            single.DecryptCBC(single_back.data() + b, single_back.data() + b);
        run.ResetCBC();
        Bytes back(plain.size(), 0xEE);
        std::memcpy(back.data() + whole, expected.data() + whole, 5);
        run.DecryptCBC(expected.data(), back.data(), expected.size());
        EXPECT_EQ(back, plain) << "decryption into another buffer";
        // After decryption the chaining value is the last ciphertext block, not the last plaintext
        // block.
        EXPECT_EQ(0, std::memcmp(run.currentIV, single.currentIV, 16)) << "chaining value after decryption";
        run.ResetCBC();
        run.DecryptCBC(in_place.data(), in_place.data(), in_place.size());
        EXPECT_EQ(in_place, plain) << "decryption in place";
        EXPECT_EQ(single_back, plain);
    }
}

TEST(TwofishKey, ShortKeysActAsTheirZeroPaddedSize)
{
    // Lengths in bytes against sizes in bits. The pairs 16 and 17, and 24 and 25, sit on either
    // side of the points where the padded size changes.
    const struct
    {
        std::uint32_t length;
        std::uint32_t keySize;
    } cases[] = {{1, 128}, {16, 128}, {17, 192}, {20, 192}, {24, 192}, {25, 256}, {32, 256}};
    std::mt19937 random(7);
    const Bytes block = RandomBytes(random, 16);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const Bytes key = RandomBytes(random, c.length);
        const Bytes padded = PaddedKey(key);
        Twofish shortKey;
        Twofish fullKey;
        shortKey.SetKey(key.data(), c.length);
        fullKey.SetKey(padded.data(), static_cast<std::uint32_t>(padded.size()));
        EXPECT_EQ(shortKey.keySize, c.keySize);
        // Equal ciphertext shows that the padding reached the key schedule; keySize alone would
        // not.
        EXPECT_EQ(Encrypt(shortKey, block), Encrypt(fullKey, block));
    }
}

TEST(TwofishKey, LengthOutsideOneToThirtyTwoPrintsMessageAndChangesNothing)
{
    // Compared exactly, so the line breaks and the lack of a final newline are part of what is
    // checked.
    const char* const expected = "TWOFISH ERROR! Key (passw|d) has to be between 1 & 32 uint8_ts.\n"
                                 "If you want to use a longer passw|d please check\n"
                                 "\"Use Hash of passw|d\" in the passw|d dialog.";
    const Bytes key = FromHex("00112233445566778899AABBCCDDEEFF");
    const Bytes iv = FromHex("0F0E0D0C0B0A09080706050403020100");
    // One byte over the limit, so the length 33 case is backed by real memory. For 0xFFFFFFFF the
    // refusal has to come before the key is read.
    const Bytes longKey(33, 0x5A);
    const Bytes block = FromHex("000102030405060708090A0B0C0D0E0F");

    for (std::uint32_t badLength : {0u, 33u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(badLength);
        Twofish cipher;
        // Keyed first, so that there is a schedule and a chain which the refused call could
        // damage.
        cipher.SetKey(key.data(), 16, iv.data());
        const Bytes before = Encrypt(cipher, block);
        // A byte image of the whole object catches a change in any member, including the tables
        // and both chaining values, which encrypting one block would not reveal.
        std::vector<unsigned char> snapshot(sizeof cipher);
        std::memcpy(snapshot.data(), &cipher, sizeof cipher);

        testing::internal::CaptureStdout();
        // The null IV matters as well: a refused call must not reset the chaining values that the
        // earlier SetKey loaded.
        cipher.SetKey(longKey.data(), badLength, nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);

        EXPECT_EQ(std::memcmp(snapshot.data(), &cipher, sizeof cipher), 0);
        EXPECT_EQ(Encrypt(cipher, block), before);
    }

    // A refused first key must leave the cipher unkeyed, which keySize 0 stands for.
    Twofish unkeyed;
    testing::internal::CaptureStdout();
    unkeyed.SetKey(longKey.data(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
    EXPECT_EQ(unkeyed.keySize, 0u);
}

// With no IV given the chain starts at zero, and XOR with zero changes nothing, so the first CBC
// block equals the plain block encryption. That ciphertext then becomes the chaining value.
TEST(TwofishCbc, FirstBlockWithoutIvIsThePlainBlockEncryption)
{
    const Bytes key = FromHex("0123456789ABCDEFFEDCBA9876543210");
    const Bytes block = FromHex("6BC1BEE22E409F96E93D7E117393172A");
    Twofish cipher;
    cipher.SetKey(key.data(), 16);
    Bytes chained(16);
    cipher.EncryptCBC(block.data(), chained.data());
    EXPECT_EQ(chained, Encrypt(cipher, block));
    EXPECT_EQ(0, std::memcmp(cipher.currentIV, chained.data(), 16));
}

// Two ciphers with the same key and IV, one writing to a second buffer and one over its input,
// must agree in both directions. Each needs its own object, because the chain position belongs to
// the cipher.
TEST(TwofishCbc, InPlaceChainEqualsSeparateBuffersAndResetReplaysIt)
{
    std::mt19937 random(99);
    const Bytes key = RandomBytes(random, 20);
    const Bytes iv = RandomBytes(random, 16);
    const Bytes plain = RandomBytes(random, 16 * 5);

    Twofish separate;
    separate.SetKey(key.data(), 20, iv.data());
    Bytes cipherText(plain.size());
    for (std::size_t b = 0; b < plain.size(); b += 16)
        separate.EncryptCBC(plain.data() + b, cipherText.data() + b);

    Twofish inPlace;
    inPlace.SetKey(key.data(), 20, iv.data());
    Bytes buffer = plain;
    for (std::size_t b = 0; b < buffer.size(); b += 16)
        inPlace.EncryptCBC(buffer.data() + b, buffer.data() + b);
    EXPECT_EQ(buffer, cipherText);

    inPlace.ResetCBC();
    for (std::size_t b = 0; b < buffer.size(); b += 16)
        inPlace.DecryptCBC(buffer.data() + b, buffer.data() + b);
    EXPECT_EQ(buffer, plain);

    separate.ResetCBC();
    Bytes back(plain.size());
    for (std::size_t b = 0; b < plain.size(); b += 16)
        separate.DecryptCBC(cipherText.data() + b, back.data() + b);
    EXPECT_EQ(back, plain);
}

TEST(TwofishCbc, ChainStartsFromTheGivenOrWrittenInitialValue)
{
    const Bytes key = FromHex("000102030405060708090A0B0C0D0E0F1011121314151617");
    const Bytes iv = FromHex("F0E0D0C0B0A090807060504030201000");
    const Bytes block = FromHex("00112233445566778899AABBCCDDEEFF");
    // Does the CBC mixing by hand, so the expected block comes from Encrypt alone. For block and
    // iv below the first bytes are 00^F0=F0, 11^E0=F1 and 22^D0=F2.
    auto xored = [](const Bytes& a, const Bytes& b) {
        Bytes out(16);
        for (int i = 0; i < 16; ++i)
            out[i] = a[i] ^ b[i];
        return out;
    };

    Twofish cipher;
    cipher.SetKey(key.data(), 24, iv.data());
    EXPECT_EQ(0, std::memcmp(cipher.initialIV, iv.data(), 16));
    EXPECT_EQ(0, std::memcmp(cipher.currentIV, iv.data(), 16));
    Bytes out(16);
    cipher.EncryptCBC(block.data(), out.data());
    EXPECT_EQ(out, Encrypt(cipher, xored(block, iv)));

    const Bytes written = FromHex("11111111222222223333333344444444");
    // A caller may write initialIV directly, but it takes effect through ResetCBC, which copies it
    // to currentIV. Without that call the next block would be chained to the previous ciphertext.
    std::memcpy(cipher.initialIV, written.data(), 16);
    cipher.ResetCBC();
    cipher.EncryptCBC(block.data(), out.data());
    EXPECT_EQ(out, Encrypt(cipher, xored(block, written)));
}

// Views the memory as bytes, so it works for arrays of any element type. A length of zero counts
// as all zero.
bool AllZero(const void* aData, std::size_t aLength)
{
    const auto* bytes = static_cast<const std::uint8_t*>(aData);
    for (std::size_t i = 0; i < aLength; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

TEST(TwofishClear, ZeroesKeyAndChainButKeepsMdsTables)
{
    const Bytes key = FromHex("0123456789ABCDEFFEDCBA987654321000112233445566778899AABBCCDDEEFF");
    const Bytes iv(16, 0xA5);
    // Never keyed, so its mdsTables show what construction alone produces.
    const Twofish fresh;
    Twofish cipher;
    cipher.SetKey(key.data(), 32, iv.data());
    cipher.Clear();

    EXPECT_EQ(cipher.keySize, 0u);
    EXPECT_TRUE(AllZero(cipher.subKeys, sizeof cipher.subKeys));
    EXPECT_TRUE(AllZero(cipher.sBoxKeys, sizeof cipher.sBoxKeys));
    EXPECT_TRUE(AllZero(cipher.sBoxTables, sizeof cipher.sBoxTables));
    EXPECT_TRUE(AllZero(cipher.initialIV, sizeof cipher.initialIV));
    EXPECT_TRUE(AllZero(cipher.currentIV, sizeof cipher.currentIV));
    EXPECT_EQ(0, std::memcmp(cipher.mdsTables, fresh.mdsTables, sizeof fresh.mdsTables));
    // Guards the comparison above: two tables of zeros would also be equal.
    EXPECT_FALSE(AllZero(fresh.mdsTables, sizeof fresh.mdsTables));
}

TEST(TwofishClear, DestructionWipesTheKeySchedule)
{
    const Bytes key = FromHex("0123456789ABCDEFFEDCBA987654321000112233445566778899AABBCCDDEEFF");
    const Bytes iv(16, 0x3C);
    // Raw storage with the object's alignment, so the destructor can be run by hand and the bytes
    // read afterwards. There is nothing to free.
    alignas(Twofish) unsigned char storage[sizeof(Twofish)];
    auto* cipher = new (storage) Twofish;
    cipher->SetKey(key.data(), 32, iv.data());
    // Proves that the wipe has something to remove; if subKeys were still zero here, the checks
    // after destruction would pass without showing anything.
    ASSERT_FALSE(AllZero(storage + offsetof(Twofish, subKeys), sizeof cipher->subKeys));
    cipher->~Twofish();

    // The storage outlives the object: whatever a later user of this memory finds must not
    // include the key schedule or the chain.
    EXPECT_TRUE(AllZero(storage + offsetof(Twofish, keySize), sizeof(std::uint32_t)));
    // Read through storage and offsetof because the object's lifetime has ended and cipher may no
    // longer be used to reach its members.
    EXPECT_TRUE(AllZero(storage + offsetof(Twofish, subKeys), sizeof(Twofish::subKeys)));
    EXPECT_TRUE(AllZero(storage + offsetof(Twofish, sBoxKeys), sizeof(Twofish::sBoxKeys)));
    EXPECT_TRUE(AllZero(storage + offsetof(Twofish, sBoxTables), sizeof(Twofish::sBoxTables)));
    EXPECT_TRUE(AllZero(storage + offsetof(Twofish, initialIV), sizeof(Twofish::initialIV)));
    EXPECT_TRUE(AllZero(storage + offsetof(Twofish, currentIV), sizeof(Twofish::currentIV)));
}

} // namespace
