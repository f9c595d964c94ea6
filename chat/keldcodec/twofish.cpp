/*
 * Turns a key into round words and four lookup tables, then encrypts and decrypts 16-byte blocks
 * with table reads, additions, XORs and rotations. The constructor builds key-independent tables
 * that SetKey reads twice: through h for the round words, and directly for the key-dependent
 * tables that g reads in each round. The block and CBC methods load little-endian words, whiten
 * them, run the rounds and whiten again with the other four words. CBC calls also move currentIV
 * on, so each continues the chain the previous one left, and changing direction needs ResetCBC or
 * a new SetKey first. SetKey must come before any block work, and again after Clear.
 */
#include "keldcodec/twofish.h"

#include <openssl/crypto.h>

#include <array>
#include <cstdio>
#include <cstring>

namespace {

using Permutation = std::array<std::uint8_t, 256>;

// The q permutations are generated at compile time from the standard's 4-bit S-boxes rather
// than typed in as 512 literal bytes.
constexpr std::uint8_t Ror4(std::uint8_t aNibble, unsigned aCount)
{
    // The mask drops what the left shift pushes above the nibble: 0x3 turned by 1 gives 0x01 |
    // 0x18 = 0x19, masked to 0x9.
    return static_cast<std::uint8_t>(((aNibble >> aCount) | (aNibble << (4 - aCount))) & 0x0F);
}

// Splits the index into nibbles and sends them twice through a mix and a pair of 4-bit tables. For
// x = 0 in q0: both mixed nibbles are 0, the tables give 8 and E, these mix to 6 and F, and the
// last tables give 9 and A, so the entry is 0xA9.
constexpr Permutation MakeQ(const std::uint8_t (&aT0)[16], const std::uint8_t (&aT1)[16],
                            const std::uint8_t (&aT2)[16], const std::uint8_t (&aT3)[16])
{
    Permutation q{};
    for (unsigned x = 0; x < 256; ++x) {
        std::uint8_t a = static_cast<std::uint8_t>(x >> 4);
        std::uint8_t b = static_cast<std::uint8_t>(x & 0x0F);
        std::uint8_t a1 = a ^ b;
        // Modulo 16 only the lowest bit of a survives the shift by 3, as the value 8. The mask is
        // needed because the result indexes a 16-entry table.
        std::uint8_t b1 = static_cast<std::uint8_t>((a ^ Ror4(b, 1) ^ (a << 3)) & 0x0F);
        a = aT0[a1];
        b = aT1[b1];
        a1 = a ^ b;
        b1 = static_cast<std::uint8_t>((a ^ Ror4(b, 1) ^ (a << 3)) & 0x0F);
        a = aT2[a1];
        b = aT3[b1];
        // The halves change places here: b, which began as the low nibble, becomes the high one.
        q[x] = static_cast<std::uint8_t>((b << 4) | a);
    }
    return q;
}

// Each of these 16-entry tables holds every value from 0 to 15 exactly once. With a duplicate, q
// would map two indexes to one value and no longer be a permutation.
constexpr std::uint8_t kQ0T0[16] = {0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2,
                                    0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4};
constexpr std::uint8_t kQ0T1[16] = {0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5,
                                    0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD};
constexpr std::uint8_t kQ0T2[16] = {0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0,
                                    0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1};
constexpr std::uint8_t kQ0T3[16] = {0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE,
                                    0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA};
constexpr std::uint8_t kQ1T0[16] = {0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE,
                                    0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5};
constexpr std::uint8_t kQ1T1[16] = {0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7,
                                    0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8};
constexpr std::uint8_t kQ1T2[16] = {0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA,
                                    0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF};
constexpr std::uint8_t kQ1T3[16] = {0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE,
                                    0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA};

constexpr Permutation kQ0 = MakeQ(kQ0T0, kQ0T1, kQ0T2, kQ0T3);
constexpr Permutation kQ1 = MakeQ(kQ1T0, kQ1T1, kQ1T2, kQ1T3);
// Spot check on the first two entries of each permutation. Encryption and decryption share these
// tables, so a wrong entry would still let data round-trip and would show only against another
// Twofish implementation.
static_assert(kQ0[0] == 0xA9 && kQ0[1] == 0x67 && kQ1[0] == 0x75 && kQ1[1] == 0xF3);

constexpr const Permutation* Q0 = &kQ0;
constexpr const Permutation* Q1 = &kQ1;

// The permutation of each layer of h, by byte position and by key word (index 0 is the layer
// applied last, before the final permutation that lives in the MDS tables).
constexpr const Permutation* kLayerQ[4][4] = {
    {Q0, Q0, Q1, Q1}, // position 0
    {Q0, Q1, Q1, Q0}, // position 1
    {Q1, Q0, Q0, Q0}, // position 2
    {Q1, Q1, Q0, Q1}, // position 3
};
// The final permutation of each byte position, folded into mdsTables.
constexpr const Permutation* kLastQ[4] = {Q1, Q0, Q1, Q0};

// Carry-less shift-and-add multiplication in GF(2^8), where addition is XOR. With 0x80 times 0x02
// and polynomial 0x169, the first step doubles left to 0x100 and reduces it to 0x69, and the
// second adds that to the product, giving 0x69.
constexpr std::uint8_t GfMultiply(std::uint8_t aLeft, std::uint8_t aRight, unsigned aPolynomial)
{
    unsigned product = 0;
    unsigned left = aLeft;
    for (unsigned right = aRight; right != 0; right >>= 1) {
        if (right & 1)
            product ^= left;
        left <<= 1;
        // The polynomial includes its x^8 bit, so this XOR also clears bit 8 and left fits in a
        // byte again before the next doubling.
        if (left & 0x100)
            left ^= aPolynomial;
    }
    return static_cast<std::uint8_t>(product);
}

// Two different fields: the first serves the MDS tables, the second only the key slices in SetKey.
// Swapping them would still round-trip but give other ciphertext.
constexpr unsigned kMdsPolynomial = 0x169; // x^8+x^6+x^5+x^3+1
constexpr unsigned kRsPolynomial = 0x14D;  // x^8+x^6+x^3+x^2+1

// The column is the input byte position and the row the output byte, row 0 being the lowest byte
// of the word.
constexpr std::uint8_t kMds[4][4] = {
    {0x01, 0xEF, 0x5B, 0x5B},
    {0x5B, 0xEF, 0xEF, 0x01},
    {0xEF, 0x5B, 0x01, 0xEF},
    {0xEF, 0x01, 0xEF, 0x5B},
};

// Each row combines the eight bytes of one key slice into one byte, so a slice of 8 bytes shrinks
// to a word of 4.
constexpr std::uint8_t kRs[4][8] = {
    {0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
    {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
    {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
    {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03},
};

// aCount must lie in 1..31: with 0 the right shift would be by 32, which is undefined for a 32-bit
// word. The callers here pass 1, 8 or 9.
inline std::uint32_t Rol(std::uint32_t aWord, unsigned aCount)
{
    return (aWord << aCount) | (aWord >> (32 - aCount));
}

inline std::uint32_t Ror(std::uint32_t aWord, unsigned aCount)
{
    return (aWord >> aCount) | (aWord << (32 - aCount));
}

// Position 0 is the lowest byte: ByteOf(0x11223344, 1) is 0x33.
inline std::uint8_t ByteOf(std::uint32_t aWord, unsigned aPosition)
{
    return static_cast<std::uint8_t>(aWord >> (8 * aPosition));
}

// Built byte by byte, so neither host byte order nor alignment matters: 01 02 03 04 becomes
// 0x04030201. The casts come before the shifts because a plain byte promotes to int, and shifting
// it by 24 could reach the sign bit.
inline std::uint32_t LoadLittleEndian(const std::uint8_t* aBytes)
{
    return static_cast<std::uint32_t>(aBytes[0]) | (static_cast<std::uint32_t>(aBytes[1]) << 8) |
           (static_cast<std::uint32_t>(aBytes[2]) << 16) | (static_cast<std::uint32_t>(aBytes[3]) << 24);
}

inline void StoreLittleEndian(std::uint32_t aWord, std::uint8_t* aBytes)
{
    aBytes[0] = static_cast<std::uint8_t>(aWord);
    aBytes[1] = static_cast<std::uint8_t>(aWord >> 8);
    aBytes[2] = static_cast<std::uint8_t>(aWord >> 16);
    aBytes[3] = static_cast<std::uint8_t>(aWord >> 24);
}

constexpr char kKeyLengthMessage[] = "TWOFISH ERROR! Key (passw|d) has to be between 1 & 32 uint8_ts.\n"
                                     "If you want to use a longer passw|d please check\n"
                                     "\"Use Hash of passw|d\" in the passw|d dialog.";

} // namespace

Twofish::Twofish()
{
    // The block methods do not look at keySize, so keying the object first is up to the caller.
    keySize = 0;
    std::memset(subKeys, 0, sizeof subKeys);
    std::memset(sBoxKeys, 0, sizeof sBoxKeys);
    std::memset(sBoxTables, 0, sizeof sBoxTables);
    std::memset(mdsTables, 0, sizeof mdsTables);
    std::memset(initialIV, 0, sizeof initialIV);
    std::memset(currentIV, 0, sizeof currentIV);
    BuildMdsTables();
}

Twofish::~Twofish()
{
    Clear();
}

// Folds the last permutation and one matrix column into a word, so that a matrix product becomes
// four lookups joined by XOR. For j = 0 and b = 0, z is 0x75, column 0 turns it into the bytes 75,
// 32, BC, BC from row 0 up, and the entry is 0xBCBC3275.
void Twofish::BuildMdsTables()
{
    for (unsigned j = 0; j < 4; ++j) {
        for (unsigned b = 0; b < 256; ++b) {
            const std::uint8_t z = (*kLastQ[j])[b];
            std::uint32_t word = 0;
            for (unsigned row = 0; row < 4; ++row)
                word |= static_cast<std::uint32_t>(GfMultiply(kMds[row][j], z, kMdsPolynomial)) << (8 * row);
            mdsTables[j][b] = word;
        }
    }
}

// Sends each input byte through its own chain of permutations and key bytes, then joins the four
// matrix columns. aKeyWordCount may be at most 4, the number of layers in kLayerQ. The MDS tables
// must already be built.
std::uint32_t Twofish::h(std::uint32_t aInput, const std::uint32_t* aKeyWords, unsigned aKeyWordCount) const
{
    std::uint32_t result = 0;
    for (unsigned position = 0; position < 4; ++position) {
        std::uint8_t y = ByteOf(aInput, position);
        // The test comes before the decrement, so a count of 2 runs layers 1 and 0 and stops
        // without using a wrapped unsigned value.
        for (unsigned layer = aKeyWordCount; layer-- > 0;)
            y = (*kLayerQ[position][layer])[y] ^ ByteOf(aKeyWords[layer], position);
        result ^= mdsTables[position][y];
    }
    return result;
}

void Twofish::SetKey(const std::uint8_t* aKey, std::uint32_t aKeyLength, const std::uint8_t* aIV)
{
    // Checked before anything is written, so a refused key leaves the previous key and chain in
    // force.
    if (aKeyLength < 1 || aKeyLength > 32) {
        std::printf("%s", kKeyLengthMessage);
        std::fflush(stdout);
        return;
    }

    // Both copies start equal: the CBC calls advance currentIV, while initialIV keeps the start
    // for ResetCBC. Rekeying without an IV therefore also resets the chain, to zero.
    if (aIV != nullptr) {
        std::memcpy(initialIV, aIV, sizeof initialIV);
        std::memcpy(currentIV, aIV, sizeof currentIV);
    } else {
        std::memset(initialIV, 0, sizeof initialIV);
        std::memset(currentIV, 0, sizeof currentIV);
    }

    // Short keys are padded with zero bytes up to the key size, as the standard prescribes.
    std::uint8_t keyBytes[32] = {};
    std::memcpy(keyBytes, aKey, aKeyLength);
    std::uint32_t keyWords[8];
    for (unsigned i = 0; i < 8; ++i)
        keyWords[i] = LoadLittleEndian(keyBytes + 4 * i);

    // Rounds the length up to the next size: 5 bytes give 128, 17 give 192 and 25 give 256. k is
    // then 2, 3 or 4, the number of 8-byte slices and of key layers in h.
    keySize = aKeyLength <= 16 ? 128 : aKeyLength <= 24 ? 192 : 256;
    const unsigned k = keySize / 64;

    // S vector: RS code of each 8-byte slice of the key; h wants the first slice's word last.
    std::memset(sBoxKeys, 0, sizeof sBoxKeys);
    // Slices are stored in reverse: with k = 2, key bytes 0-7 end in sBoxKeys[1] and bytes 8-15 in
    // sBoxKeys[0]. Words from k upwards stay zero.
    for (unsigned i = 0; i < k; ++i) {
        std::uint32_t word = 0;
        for (unsigned row = 0; row < 4; ++row) {
            std::uint8_t s = 0;
            for (unsigned column = 0; column < 8; ++column)
                s ^= GfMultiply(kRs[row][column], keyBytes[8 * i + column], kRsPolynomial);
            word |= static_cast<std::uint32_t>(s) << (8 * row);
        }
        sBoxKeys[k - 1 - i] = word;
    }

    // Even-numbered key words drive a and odd-numbered ones drive b below. h reads just the first
    // k of each, so the zero words of a shorter key are not used.
    std::uint32_t evenWords[4];
    std::uint32_t oddWords[4];
    for (unsigned i = 0; i < 4; ++i) {
        evenWords[i] = keyWords[2 * i];
        oddWords[i] = keyWords[2 * i + 1];
    }
    // Multiplying by rho copies a small number into all four bytes: 6 becomes 0x06060606. The
    // largest number used is 39, so no byte carries into the next.
    constexpr std::uint32_t rho = 0x01010101;
    for (std::uint32_t i = 0; i < 20; ++i) {
        const std::uint32_t a = h(2 * i * rho, evenWords, k);
        // The two results are mixed as a + b and a + 2b, with wrap-around modulo 2^32. The
        // rotations by 8 and 9 are part of the standard's schedule, and twenty passes fill all 40
        // words.
        const std::uint32_t b = Rol(h((2 * i + 1) * rho, oddWords, k), 8);
        subKeys[2 * i] = a + b;
        subKeys[2 * i + 1] = Rol(a + 2 * b, 9);
    }

    // Full keying: every layer of h but the last permutation goes into the table index; the last
    // permutation and the MDS column come from mdsTables.
    const std::uint32_t* s = sBoxKeys;
    for (unsigned j = 0; j < 4; ++j) {
        // All four layers and key bytes are fetched whatever the key size. For smaller keys the
        // unused ones are ignored by the case chosen below.
        const Permutation& layer3 = *kLayerQ[j][3];
        const Permutation& layer2 = *kLayerQ[j][2];
        const Permutation& layer1 = *kLayerQ[j][1];
        const Permutation& layer0 = *kLayerQ[j][0];
        const std::uint8_t s0 = ByteOf(s[0], j);
        const std::uint8_t s1 = ByteOf(s[1], j);
        const std::uint8_t s2 = ByteOf(s[2], j);
        const std::uint8_t s3 = ByteOf(s[3], j);
        // k can only be 2, 3 or 4 here, so default is the 256-bit case. Each case is the chain of
        // h written out for one byte position, which makes g(w) equal to h(w, sBoxKeys, k). A
        // change to the layer order must be made in both places.
        switch (k) {
        case 2:
            for (unsigned b = 0; b < 256; ++b)
                sBoxTables[SBoxIndex(j, b)] = mdsTables[j][layer0[layer1[b] ^ s1] ^ s0];
            break;
        case 3:
            for (unsigned b = 0; b < 256; ++b)
                sBoxTables[SBoxIndex(j, b)] = mdsTables[j][layer0[layer1[layer2[b] ^ s2] ^ s1] ^ s0];
            break;
        default:
            for (unsigned b = 0; b < 256; ++b)
                sBoxTables[SBoxIndex(j, b)] =
                    mdsTables[j][layer0[layer1[layer2[layer3[b] ^ s3] ^ s2] ^ s1] ^ s0];
            break;
        }
    }

    // These locals hold the key itself and are dead from here on, so an ordinary memset could be
    // dropped by the compiler.
    OPENSSL_cleanse(keyBytes, sizeof keyBytes);
    OPENSSL_cleanse(keyWords, sizeof keyWords);
    OPENSSL_cleanse(evenWords, sizeof evenWords);
    OPENSSL_cleanse(oddWords, sizeof oddWords);
}

inline std::uint32_t Twofish::g(std::uint32_t aWord) const
{
    // SBoxIndex spelt out so that the table offsets fold into the addressing: entry b of a pair
    // of interleaved tables sits at 2b, the second table of the pair one word further on.
    const std::uint32_t* pair01 = sBoxTables;
    // Tables 2 and 3 start after the 2 * 256 words of the first pair. Entry 5 of table 3 is
    // pair23[11], the same word as SBoxIndex(3, 5) = 523.
    const std::uint32_t* pair23 = sBoxTables + 512;
    return pair01[2u * ByteOf(aWord, 0)] ^ pair01[2u * ByteOf(aWord, 1) + 1] ^ pair23[2u * ByteOf(aWord, 2)] ^
           pair23[2u * ByteOf(aWord, 3) + 1];
}

// The rounds on four words already whitened with K0-K3 (encryption) or K4-K7 (decryption); the
// words come out in output order, not yet whitened. Inline, so that the CBC loops below keep
// the words and the chaining value in registers from block to block.
inline void Twofish::EncryptWords(std::uint32_t& aW0, std::uint32_t& aW1, std::uint32_t& aW2,
                                  std::uint32_t& aW3) const
{
    std::uint32_t r0 = aW0, r1 = aW1, r2 = aW2, r3 = aW3;
    // The first eight words are for whitening. Eight passes of four words use subKeys[8] to
    // subKeys[39].
    const std::uint32_t* roundKeys = subKeys + 8;
    // Two rounds per pass, with the halves' roles exchanged instead of the words swapped.
    for (unsigned round = 0; round < 16; round += 2, roundKeys += 4) {
        // One round: two words pass through g, and their sums t0 + t1 and t0 + 2 * t1, each with a
        // round word added, change the other two. The inputs r0 and r1 stay as they are, which is
        // what lets decryption compute the same sums again.
        std::uint32_t t0 = g(r0);
        std::uint32_t t1 = g(Rol(r1, 8));
        // The two targets are treated differently: r2 is XORed and then rotated right, r3 is
        // rotated left and then XORed. Decryption has to undo each in the opposite order.
        r2 = Ror(r2 ^ (t0 + t1 + roundKeys[0]), 1);
        r3 = Rol(r3, 1) ^ (t0 + 2 * t1 + roundKeys[1]);

        t0 = g(r2);
        t1 = g(Rol(r3, 8));
        r0 = Ror(r0 ^ (t0 + t1 + roundKeys[2]), 1);
        r1 = Rol(r1, 1) ^ (t0 + 2 * t1 + roundKeys[3]);
    }
    // The halves leave crossed over, which cancels the exchange after the last round as the
    // standard's output order requires.
    aW0 = r2;
    aW1 = r3;
    aW2 = r0;
    aW3 = r1;
}

inline void Twofish::DecryptWords(std::uint32_t& aW0, std::uint32_t& aW1, std::uint32_t& aW2,
                                  std::uint32_t& aW3) const
{
    // Encryption delivered its words in the order r2, r3, r0, r1, so they are taken back under
    // those names.
    std::uint32_t r2 = aW0, r3 = aW1, r0 = aW2, r1 = aW3;
    // The last pass of encryption used words 36-39, so decryption starts there and steps back to
    // 8-11.
    const std::uint32_t* roundKeys = subKeys + 36;
    for (unsigned round = 16; round > 0; round -= 2, roundKeys -= 4) {
        std::uint32_t t0 = g(r2);
        std::uint32_t t1 = g(Rol(r3, 8));
        // Undoes r0 = Ror(r0 ^ x, 1): rotating left by 1 gives r0 ^ x, and XOR with the same x
        // leaves r0. The sums can be recomputed because r2 and r3 still hold the values encryption
        // fed to g. The second round of the pair is undone first.
        r0 = Rol(r0, 1) ^ (t0 + t1 + roundKeys[2]);
        r1 = Ror(r1 ^ (t0 + 2 * t1 + roundKeys[3]), 1);

        t0 = g(r0);
        t1 = g(Rol(r1, 8));
        r2 = Rol(r2, 1) ^ (t0 + t1 + roundKeys[0]);
        r3 = Ror(r3 ^ (t0 + 2 * t1 + roundKeys[1]), 1);
    }
    aW0 = r0;
    aW1 = r1;
    aW2 = r2;
    aW3 = r3;
}

// DecryptWords on two independent blocks at once, round by round.
inline void Twofish::DecryptWordsTwice(std::uint32_t* aA, std::uint32_t* aB) const
{
    std::uint32_t a2 = aA[0], a3 = aA[1], a0 = aA[2], a1 = aA[3];
    std::uint32_t b2 = aB[0], b3 = aB[1], b0 = aB[2], b1 = aB[3];
    const std::uint32_t* roundKeys = subKeys + 36;
    for (unsigned round = 16; round > 0; round -= 2, roundKeys -= 4) {
        // The two blocks share nothing but the round words. The steps must stay equal to those of
        // DecryptWords, because a CBC run with an odd number of blocks uses both.
        std::uint32_t ta0 = g(a2);
        std::uint32_t tb0 = g(b2);
        std::uint32_t ta1 = g(Rol(a3, 8));
        std::uint32_t tb1 = g(Rol(b3, 8));
        a0 = Rol(a0, 1) ^ (ta0 + ta1 + roundKeys[2]);
        b0 = Rol(b0, 1) ^ (tb0 + tb1 + roundKeys[2]);
        a1 = Ror(a1 ^ (ta0 + 2 * ta1 + roundKeys[3]), 1);
        b1 = Ror(b1 ^ (tb0 + 2 * tb1 + roundKeys[3]), 1);

        ta0 = g(a0);
        tb0 = g(b0);
        ta1 = g(Rol(a1, 8));
        tb1 = g(Rol(b1, 8));
        a2 = Rol(a2, 1) ^ (ta0 + ta1 + roundKeys[0]);
        b2 = Rol(b2, 1) ^ (tb0 + tb1 + roundKeys[0]);
        a3 = Ror(a3 ^ (ta0 + 2 * ta1 + roundKeys[1]), 1);
        b3 = Ror(b3 ^ (tb0 + 2 * tb1 + roundKeys[1]), 1);
    }
    aA[0] = a0;
    aA[1] = a1;
    aA[2] = a2;
    aA[3] = a3;
    aB[0] = b0;
    aB[1] = b1;
    aB[2] = b2;
    aB[3] = b3;
}

// Works on a single block outside any chain: currentIV is neither read nor changed.
void Twofish::EncryptBlock(const std::uint8_t* aInput, std::uint8_t* aOutput) const
{
    // All four words are loaded before the first store, which is what allows output over the
    // input.
    std::uint32_t w0 = LoadLittleEndian(aInput) ^ subKeys[0];
    std::uint32_t w1 = LoadLittleEndian(aInput + 4) ^ subKeys[1];
    std::uint32_t w2 = LoadLittleEndian(aInput + 8) ^ subKeys[2];
    std::uint32_t w3 = LoadLittleEndian(aInput + 12) ^ subKeys[3];
    EncryptWords(w0, w1, w2, w3);
    StoreLittleEndian(w0 ^ subKeys[4], aOutput);
    StoreLittleEndian(w1 ^ subKeys[5], aOutput + 4);
    StoreLittleEndian(w2 ^ subKeys[6], aOutput + 8);
    StoreLittleEndian(w3 ^ subKeys[7], aOutput + 12);
}

void Twofish::DecryptBlock(const std::uint8_t* aInput, std::uint8_t* aOutput) const
{
    // Whitening runs backwards: K4-K7, applied last in encryption, come off first, and K0-K3 come
    // off after the rounds.
    std::uint32_t w0 = LoadLittleEndian(aInput) ^ subKeys[4];
    std::uint32_t w1 = LoadLittleEndian(aInput + 4) ^ subKeys[5];
    std::uint32_t w2 = LoadLittleEndian(aInput + 8) ^ subKeys[6];
    std::uint32_t w3 = LoadLittleEndian(aInput + 12) ^ subKeys[7];
    DecryptWords(w0, w1, w2, w3);
    StoreLittleEndian(w0 ^ subKeys[0], aOutput);
    StoreLittleEndian(w1 ^ subKeys[1], aOutput + 4);
    StoreLittleEndian(w2 ^ subKeys[2], aOutput + 8);
    StoreLittleEndian(w3 ^ subKeys[3], aOutput + 12);
}

void Twofish::EncryptCBC(const std::uint8_t* aInput, std::uint8_t* aOutput)
{
    EncryptCBC(aInput, aOutput, BlockSize);
}

void Twofish::DecryptCBC(const std::uint8_t* aInput, std::uint8_t* aOutput)
{
    DecryptCBC(aInput, aOutput, BlockSize);
}

void Twofish::EncryptCBC(const std::uint8_t* aInput, std::uint8_t* aOutput, std::size_t aLength)
{
    // The chaining value lives in four words for the whole run; each block is read before its
    // output is written, so input and output may be the same buffer.
    std::uint32_t c0 = LoadLittleEndian(currentIV);
    std::uint32_t c1 = LoadLittleEndian(currentIV + 4);
    std::uint32_t c2 = LoadLittleEndian(currentIV + 8);
    std::uint32_t c3 = LoadLittleEndian(currentIV + 12);
    // Rounds down: 40 bytes make 2 blocks and the last 8 are neither read nor written. Below 16
    // bytes no block runs and currentIV keeps its value.
    const std::size_t blocks = aLength / BlockSize;
    for (std::size_t i = 0; i < blocks; ++i, aInput += BlockSize, aOutput += BlockSize) {
        // Chaining value and input whitening are both XORs, so they go in together.
        std::uint32_t w0 = LoadLittleEndian(aInput) ^ c0 ^ subKeys[0];
        std::uint32_t w1 = LoadLittleEndian(aInput + 4) ^ c1 ^ subKeys[1];
        std::uint32_t w2 = LoadLittleEndian(aInput + 8) ^ c2 ^ subKeys[2];
        std::uint32_t w3 = LoadLittleEndian(aInput + 12) ^ c3 ^ subKeys[3];
        EncryptWords(w0, w1, w2, w3);
        // The finished cipher word is both the output and the chaining value for the next block,
        // which is why encryption cannot run blocks side by side.
        c0 = w0 ^ subKeys[4];
        c1 = w1 ^ subKeys[5];
        c2 = w2 ^ subKeys[6];
        c3 = w3 ^ subKeys[7];
        StoreLittleEndian(c0, aOutput);
        StoreLittleEndian(c1, aOutput + 4);
        StoreLittleEndian(c2, aOutput + 8);
        StoreLittleEndian(c3, aOutput + 12);
    }
    // Stored once, after the last block. Without it the next call would start again from the old
    // chaining value.
    StoreLittleEndian(c0, currentIV);
    StoreLittleEndian(c1, currentIV + 4);
    StoreLittleEndian(c2, currentIV + 8);
    StoreLittleEndian(c3, currentIV + 12);
}

void Twofish::DecryptCBC(const std::uint8_t* aInput, std::uint8_t* aOutput, std::size_t aLength)
{
    std::uint32_t c0 = LoadLittleEndian(currentIV);
    std::uint32_t c1 = LoadLittleEndian(currentIV + 4);
    std::uint32_t c2 = LoadLittleEndian(currentIV + 8);
    std::uint32_t c3 = LoadLittleEndian(currentIV + 12);
    // Five blocks run as two pairs and then the single block below.
    std::size_t blocks = aLength / BlockSize;
    // Unlike encryption, the blocks of a CBC decryption do not wait for each other: two at a time,
    // their rounds interleaved, keep more table lookups in flight. Both cipher blocks are read
    // before either output is written, so input and output may be the same buffer.
    for (; blocks >= 2; blocks -= 2, aInput += 2 * BlockSize, aOutput += 2 * BlockSize) {
        // a and b keep the cipher words as read, since the rounds overwrite wa and wb and the
        // chain still needs the originals.
        std::uint32_t a[4];
        std::uint32_t b[4];
        std::uint32_t wa[4];
        std::uint32_t wb[4];
        for (unsigned i = 0; i < 4; ++i) {
            a[i] = LoadLittleEndian(aInput + 4 * i);
            b[i] = LoadLittleEndian(aInput + BlockSize + 4 * i);
            wa[i] = a[i] ^ subKeys[4 + i];
            wb[i] = b[i] ^ subKeys[4 + i];
        }
        DecryptWordsTwice(wa, wb);
        // The first block of the pair is unchained with the value from before the pair, the second
        // with the first cipher block, held in a.
        StoreLittleEndian(wa[0] ^ subKeys[0] ^ c0, aOutput);
        StoreLittleEndian(wa[1] ^ subKeys[1] ^ c1, aOutput + 4);
        StoreLittleEndian(wa[2] ^ subKeys[2] ^ c2, aOutput + 8);
        StoreLittleEndian(wa[3] ^ subKeys[3] ^ c3, aOutput + 12);
        for (unsigned i = 0; i < 4; ++i) {
            StoreLittleEndian(wb[i] ^ subKeys[i] ^ a[i], aOutput + BlockSize + 4 * i);
        }
        // The second cipher block chains into whatever follows, be it the next pair, the single
        // block or the next call.
        c0 = b[0];
        c1 = b[1];
        c2 = b[2];
        c3 = b[3];
    }
    if (blocks == 1) {
        // The cipher block is kept before the output is written: it is the next chaining value.
        const std::uint32_t in0 = LoadLittleEndian(aInput);
        const std::uint32_t in1 = LoadLittleEndian(aInput + 4);
        const std::uint32_t in2 = LoadLittleEndian(aInput + 8);
        const std::uint32_t in3 = LoadLittleEndian(aInput + 12);
        std::uint32_t w0 = in0 ^ subKeys[4];
        std::uint32_t w1 = in1 ^ subKeys[5];
        std::uint32_t w2 = in2 ^ subKeys[6];
        std::uint32_t w3 = in3 ^ subKeys[7];
        DecryptWords(w0, w1, w2, w3);
        StoreLittleEndian(w0 ^ subKeys[0] ^ c0, aOutput);
        StoreLittleEndian(w1 ^ subKeys[1] ^ c1, aOutput + 4);
        StoreLittleEndian(w2 ^ subKeys[2] ^ c2, aOutput + 8);
        StoreLittleEndian(w3 ^ subKeys[3] ^ c3, aOutput + 12);
        c0 = in0;
        c1 = in1;
        c2 = in2;
        c3 = in3;
    }
    StoreLittleEndian(c0, currentIV);
    StoreLittleEndian(c1, currentIV + 4);
    StoreLittleEndian(c2, currentIV + 8);
    StoreLittleEndian(c3, currentIV + 12);
}

// The key schedule stays, so this is enough to decrypt with the same object what it has just
// encrypted from initialIV.
void Twofish::ResetCBC()
{
    std::memcpy(currentIV, initialIV, BlockSize);
}

void Twofish::Clear()
{
    // OPENSSL_cleanse rather than memset: the destructor's wipe must not be optimised away.
    keySize = 0;
    // mdsTables is left out on purpose: it depends on no key and only the constructor builds it.
    // If it were zeroed, a later SetKey would derive all its words and tables from zeros.
    OPENSSL_cleanse(subKeys, sizeof subKeys);
    OPENSSL_cleanse(sBoxKeys, sizeof sBoxKeys);
    OPENSSL_cleanse(sBoxTables, sizeof sBoxTables);
    OPENSSL_cleanse(initialIV, sizeof initialIV);
    OPENSSL_cleanse(currentIV, sizeof currentIV);
}
