#pragma once
// Twofish (128-bit block, 16 rounds, 128/192/256-bit keys) with the key-dependent S-boxes and the
// MDS matrix folded into lookup tables at key set-up ("full keying"), plus a CBC chain kept in
// the object. Callers feed whole 16-byte blocks, one or a run of them per call, and handle a
// partial last block themselves.
//
// Threading: an object has no lock and is used by one thread at a time. Objects share only the
// read-only q permutations, so separate objects may run on separate threads at once.
//
// The data members are public on purpose: the password mechanism sets initialIV and reads
// currentIV directly.
#include <cstddef>
#include <cstdint>

class Twofish
{
public:
    static constexpr unsigned BlockSize = 16;

    // Zeroes every member and builds the key-independent MDS tables; the object is unkeyed.
    Twofish();
    // Wipes the key schedule and both chaining values so that no key material outlives the object.
    ~Twofish();

    Twofish(const Twofish&) = delete;
    Twofish& operator=(const Twofish&) = delete;

    // aKeyLength is in bytes and must lie in 1..32; otherwise a message goes to standard output
    // and nothing changes. Keys shorter than 16/24/32 bytes are padded with zero bytes to the
    // next size. With aIV both chaining values take its 16 bytes, without one they are zero.
    void SetKey(const std::uint8_t* aKey, std::uint32_t aKeyLength, const std::uint8_t* aIV = nullptr);

    // All four accept the same buffer as input and output.
    void EncryptBlock(const std::uint8_t* aInput, std::uint8_t* aOutput) const;
    void DecryptBlock(const std::uint8_t* aInput, std::uint8_t* aOutput) const;
    void EncryptCBC(const std::uint8_t* aInput, std::uint8_t* aOutput);
    void DecryptCBC(const std::uint8_t* aInput, std::uint8_t* aOutput);
    // The same over aLength / 16 whole blocks in one call (a partial last block is left alone,
    // the caller handles it); the same bytes and the same chaining value as block by block.
    void EncryptCBC(const std::uint8_t* aInput, std::uint8_t* aOutput, std::size_t aLength);
    void DecryptCBC(const std::uint8_t* aInput, std::uint8_t* aOutput, std::size_t aLength);

    // currentIV = initialIV, so that the same chain can be run again.
    void ResetCBC();
    // Zeroes the key schedule and both chaining values (the MDS tables stay); key again before use.
    void Clear();

    std::uint32_t keySize;     // bits: 128, 192 or 256; 0 while unkeyed
    std::uint32_t subKeys[40]; // K0-K3 input whitening, K4-K7 output whitening, K8-K39 rounds
    std::uint32_t sBoxKeys[4]; // the S vector in the order h consumes it (first pair's word last)
    // The four key-dependent S-boxes with the MDS columns folded in. Tables 0 and 1 are stored
    // interleaved entry by entry, and so are 2 and 3, so that the two lookups of a pair of byte
    // positions fall near each other: see SBoxIndex.
    std::uint32_t sBoxTables[4 * 256];
    std::uint32_t mdsTables[4][256]; // MDS column j times the last q permutation of position j
    std::uint8_t initialIV[16];
    std::uint8_t currentIV[16];

    // Position of entry aByte of S-box table aTable inside sBoxTables.
    static constexpr unsigned SBoxIndex(unsigned aTable, unsigned aByte)
    {
        return ((aTable >> 1) << 9) | (aByte << 1) | (aTable & 1);
    }

private:
    // The standard's h function over aKeyWordCount words of aKeyWords (aKeyWords[0] is applied last).
    std::uint32_t h(std::uint32_t aInput, const std::uint32_t* aKeyWords, unsigned aKeyWordCount) const;
    void BuildMdsTables();
    std::uint32_t g(std::uint32_t aWord) const;
    void EncryptWords(std::uint32_t& aW0, std::uint32_t& aW1, std::uint32_t& aW2, std::uint32_t& aW3) const;
    void DecryptWords(std::uint32_t& aW0, std::uint32_t& aW1, std::uint32_t& aW2, std::uint32_t& aW3) const;
    void DecryptWordsTwice(std::uint32_t* aA, std::uint32_t* aB) const;
};
