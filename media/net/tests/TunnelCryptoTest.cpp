// The tunnel's packet protection, checked against Debian's python3-cryptography as the oracle
// (AES-GCM with 16-byte nonces) and against itself only where a property is about ourselves.
#include "net/TunnelCrypto.h"
#include "core/Clock.h"
#include "core/Results.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Checks the packet protection of CZEV_TunnelCrypto from key derivation through sealing and
// opening to its refusals. The first helpers turn bytes into hex and back, so that keys, nonces
// and packets can travel through a command line to a Python process, whose output serves as the
// expected value. Tests of type 8 start from Transport, which holds one keyed context, and pin the
// packet index where a result depends on it. A receiver must select its keys for a context and
// index before it can open anything. Time is moved by advancing a test clock, so no test waits.
std::string Hex(const uint8_t* data, size_t size)
{
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

std::string Hex(const std::vector<uint8_t>& bytes)
{
    return Hex(bytes.data(), bytes.size());
}

// Reads two digits at a time, and the bound i + 1 leaves out an odd last digit: "abc" gives the
// single byte 0xab. std::stoi throws when a pair does not start with a hex digit, so an oracle
// answer of "invalid" ends the test with an exception instead of passing as data.
std::vector<uint8_t> Bytes(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Runs the oracle: AESGCM(key).encrypt(nonce, data) or decrypt, printing hex (or "invalid").
std::string Oracle(const std::string& operation, const std::string& key, const std::string& nonce,
                   const std::string& data)
{
    // With -c, Python puts "-c" in sys.argv[0], so the operation is argv[1] and the three hex
    // values are argv[2] to argv[4]. The script uses only single quotes because the shell wraps it
    // in double ones, and it needs real newlines because try cannot follow a semicolon. Empty data
    // is passed as '' since otherwise the argument would vanish and the unpacking into k, n, d
    // would fail.
    const std::string command =
        "/usr/bin/python3 -c \"import sys; from cryptography.hazmat.primitives.ciphers.aead import AESGCM; "
        "from cryptography.exceptions import InvalidTag; k,n,d=[bytes.fromhex(a) for a in sys.argv[2:5]]\n"
        "try:\n print((AESGCM(k).encrypt(n,d,None) if sys.argv[1]=='enc' else "
        "AESGCM(k).decrypt(n,d,None)).hex())\n"
        "except InvalidTag:\n print('invalid')\" " +
        operation + " " + key + " " + nonce + " " + (data.empty() ? "''" : data);
    // The deleter closes the process on return and is not called for a null pointer. If popen
    // fails, the read loop is skipped and the result is an empty string.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string output;
    char buffer[4096];
    while (pipe && fgets(buffer, sizeof buffer, pipe.get()))
        output += buffer;
    // Python's print ends with a newline, which would make every comparison with plain hex fail.
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    return output;
}

// The oracle's derivation of one key: AES-256-GCM over the salt with label and r mixed in.
std::string OracleKey(const std::string& masterKey32, const std::vector<uint8_t>& salt16, uint8_t r,
                      uint8_t label)
{
    // Works on a copy, so the caller's salt can be used again for the next label.
    std::vector<uint8_t> x = salt16;
    x[0] ^= r;
    x[7] ^= label;
    // The nonce is two zero bytes and the first 14 bytes of the mixed salt, 16 in all. The same
    // mixed salt is also the plaintext below.
    std::vector<uint8_t> iv = {0, 0};
    iv.insert(iv.end(), x.begin(), x.begin() + 14);
    // Label 2 yields the 14-byte salt key, the other labels 16-byte keys.
    const size_t length = label == 2 ? 14 : 16;
    const std::string sealed = Oracle("enc", masterKey32, Hex(iv), Hex(x.data(), length));
    // The oracle appends a 16-byte tag to the ciphertext, and only the ciphertext is the key. For
    // label 2 that is the first 28 of 60 hex digits.
    return sealed.substr(0, length * 2);
}

const std::vector<uint8_t> kMasterKey = Bytes("00112233445566778899aabbccddeeff"); // 16 bytes
const std::vector<uint8_t> kMasterSalt = Bytes("a0a1a2a3a4a5a6a7a8a9aaab");        // 12 bytes

// Gives a transport with context 7 as its only context. The type must be set before the context is
// added, because an addition is ignored for types other than 8. The tag's eight bytes all differ,
// so a wrong byte order would show in the IV. A rate of 0 means the keys are derived once.
std::unique_ptr<CZEV_TunnelCrypto> Transport(uint32_t rate = 0)
{
    auto crypto = std::make_unique<CZEV_TunnelCrypto>();
    crypto->cryptoType = 8;
    crypto->sourceTag = 0x0102030405060708ULL;
    crypto->AddCryptoContext(7, kMasterKey.data(), 16, kMasterSalt.data(), 12, rate);
    return crypto;
}

TEST(ZevTunnelCrypto, DerivationMatchesTheOracleWithShortKeyAndSalt)
{
    auto crypto = Transport();
    // Only the first 16 key bytes and 12 salt bytes are filled in below. The rest must already be
    // zero for the result to match the padded oracle inputs.
    ZEV_CryptoContext context;
    context.id = 7;
    std::copy(kMasterKey.begin(), kMasterKey.end(), context.masterKey.begin());
    std::copy(kMasterSalt.begin(), kMasterSalt.end(), context.masterSalt.begin());
    ZEV_CryptoContext keys;
    // With rate 0 the index has no influence and r is 0, which is what the oracle is given below.
    ASSERT_TRUE(crypto->DeriveKeys(context, 12345, keys));
    // A 16-byte master key is a 32-byte AES key with 16 zero bytes; a 12-byte salt has zeros 12-15.
    const std::string key32 = Hex(kMasterKey) + std::string(32, '0');
    std::vector<uint8_t> salt16 = kMasterSalt;
    salt16.resize(16, 0);
    EXPECT_EQ(Hex(keys.encryptionKey.data(), 16), OracleKey(key32, salt16, 0, 0));
    EXPECT_EQ(Hex(keys.authenticationKey.data(), 16), OracleKey(key32, salt16, 0, 1));
    EXPECT_EQ(Hex(keys.saltKey.data(), 14), OracleKey(key32, salt16, 0, 2));
    EXPECT_EQ(keys.encryptionKeyLength, 16u);
    EXPECT_EQ(keys.saltKeyLength, 14u);
    EXPECT_EQ(keys.id, 7u);
}

// r is the index divided by the rate, and only its low byte reaches the salt, so r = 256 gives the
// same keys as r = 0. The rate comes from the transport: the context passed in is given only a key
// and a salt.
TEST(ZevTunnelCrypto, RateEntersThroughTheLowEightBitsOfR)
{
    auto crypto = Transport(1000);
    ZEV_CryptoContext context;
    std::copy(kMasterKey.begin(), kMasterKey.end(), context.masterKey.begin());
    std::copy(kMasterSalt.begin(), kMasterSalt.end(), context.masterSalt.begin());
    ZEV_CryptoContext zero, one, wrapped;
    ASSERT_TRUE(crypto->DeriveKeys(context, 999, zero));       // r = 0
    ASSERT_TRUE(crypto->DeriveKeys(context, 1000, one));       // r = 1
    ASSERT_TRUE(crypto->DeriveKeys(context, 256000, wrapped)); // r = 256
    EXPECT_NE(zero.encryptionKey, one.encryptionKey);
    EXPECT_EQ(zero.encryptionKey, wrapped.encryptionKey);
    std::vector<uint8_t> salt16 = kMasterSalt;
    salt16.resize(16, 0);
    EXPECT_EQ(Hex(one.encryptionKey.data(), 16),
              OracleKey(Hex(kMasterKey) + std::string(32, '0'), salt16, 1, 0));
}

// The IV is the tag's eight bytes and the low 48 bits of the index, both big-endian, XORed with
// the 14 salt bytes and followed by two zeros. The index's top 0xFFFF must not show. Byte 10, for
// example, is 0xAA ^ 0x1A = 0xB0.
TEST(ZevTunnelCrypto, PacketIvFromTagIndexAndSalt)
{
    std::array<uint8_t, 14> salt{};
    for (size_t i = 0; i < 14; ++i)
        salt[i] = static_cast<uint8_t>(0x10 + i);
    const auto iv = CZEV_TunnelCrypto::PacketIV(0x0102030405060708ULL, 0xFFFF0000AABBCCDDULL, salt);
    const std::vector<uint8_t> expected = {0x01 ^ 0x10, 0x02 ^ 0x11, 0x03 ^ 0x12, 0x04 ^ 0x13,
                                           0x05 ^ 0x14, 0x06 ^ 0x15, 0x07 ^ 0x16, 0x08 ^ 0x17,
                                           0x00 ^ 0x18, 0x00 ^ 0x19, 0xAA ^ 0x1A, 0xBB ^ 0x1B,
                                           0xCC ^ 0x1C, 0xDD ^ 0x1D, 0,           0};
    EXPECT_EQ(std::vector<uint8_t>(iv.begin(), iv.end()), expected);
}

TEST(ZevTunnelCrypto, OurPacketOpensWithTheOracleAndTheOraclesOpensWithUs)
{
    auto crypto = Transport();
    // A fixed index lets the test rebuild the IV. Encrypt seals with the current index and then
    // advances it, so the packet belongs to 500 although 501 is read afterwards.
    crypto->RestartPacketIndexForTest(500);
    const std::string text = "media over the tunnel";
    std::vector<uint8_t> sealed(text.size() + 16);
    uint32_t length = 0;
    // The guard lasts to the end of the test, so the reference taken from SendKeys is used under
    // the lock throughout.
    CZEV_AutoLock guard(crypto->Lock());
    crypto->Encrypt(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()),
                    sealed.data(), length);
    ASSERT_EQ(length, text.size() + 16);
    EXPECT_EQ(crypto->GetPacketIndex(), 501u);
    EXPECT_EQ(crypto->GetLastContextId(), 7u);
    const auto& keys = crypto->SendKeys();
    // The 16-byte key is filled up with 16 zero bytes, since packets are sealed with AES-256.
    const std::string key = Hex(keys.encryptionKey.data(), 16) + std::string(32, '0');
    const auto iv = CZEV_TunnelCrypto::PacketIV(crypto->sourceTag, 500, keys.saltKey);
    EXPECT_EQ(Oracle("dec", key, Hex(iv.data(), 16), Hex(sealed)),
              Hex(reinterpret_cast<const uint8_t*>(text.data()), text.size()));

    // The oracle seals a packet for index 777; the receive side opens it.
    const auto iv777 = CZEV_TunnelCrypto::PacketIV(crypto->sourceTag, 777, keys.saltKey);
    const auto theirs = Bytes(Oracle("enc", key, Hex(iv777.data(), 16), Hex(Bytes("cafebabe"))));
    // Decrypt takes no context id, so the keys for context 7 must be chosen first.
    ASSERT_TRUE(crypto->SelectReceiveKeys(7, 777));
    std::vector<uint8_t> opened(theirs.size());
    uint32_t openedLength = 0;
    EXPECT_EQ(crypto->Decrypt(crypto->sourceTag, 777, theirs.data(), static_cast<uint32_t>(theirs.size()),
                              opened.data(), openedLength),
              0);
    EXPECT_EQ(openedLength, 4u);
    opened.resize(openedLength);
    EXPECT_EQ(opened, Bytes("cafebabe"));

    // A flipped byte, a wrong index or a context nobody knows: nothing opens.
    auto flipped = theirs;
    // Byte 1 lies in the four bytes of ciphertext, ahead of the tag. The tag check must still
    // catch it.
    flipped[1] ^= 0x01;
    EXPECT_EQ(crypto->Decrypt(crypto->sourceTag, 777, flipped.data(), static_cast<uint32_t>(flipped.size()),
                              opened.data(), openedLength),
              1);
    EXPECT_EQ(openedLength, 0u);
    // The index is part of the IV, so an intact packet fails its tag under 778.
    EXPECT_EQ(crypto->Decrypt(crypto->sourceTag, 778, theirs.data(), static_cast<uint32_t>(theirs.size()),
                              opened.data(), openedLength),
              1);
    // A failed selection also drops the keys chosen before. The packet that opened above now
    // returns ZEV_E_FAIL, for no keys, and not 1, for a tag that does not match.
    EXPECT_FALSE(crypto->SelectReceiveKeys(8, 777));
    EXPECT_EQ(crypto->Decrypt(crypto->sourceTag, 777, theirs.data(), static_cast<uint32_t>(theirs.size()),
                              opened.data(), openedLength),
              ZEV_E_FAIL);
}

// Sealing has no random part: equal key, salt, tag and index give equal bytes, here 100 of
// ciphertext and 16 of tag.
TEST(ZevTunnelCrypto, AnotherKeyOpensNothingAndSameSettingsSealAlike)
{
    auto first = Transport();
    auto second = Transport();
    first->RestartPacketIndexForTest(42);
    second->RestartPacketIndexForTest(42);
    const std::vector<uint8_t> plain(100, 0x5A);
    std::vector<uint8_t> a(116), b(116);
    uint32_t la = 0, lb = 0;
    first->Encrypt(plain.data(), 100, a.data(), la);
    second->Encrypt(plain.data(), 100, b.data(), lb);
    EXPECT_EQ(a, b);
    // The random start differs between transports.
    EXPECT_NE(CZEV_TunnelCrypto().GetPacketIndex(), CZEV_TunnelCrypto().GetPacketIndex());

    CZEV_TunnelCrypto stranger;
    stranger.cryptoType = 8;
    const auto otherKey = Bytes("ffeeddccbbaa99887766554433221100");
    stranger.AddCryptoContext(7, otherKey.data(), 16, kMasterSalt.data(), 12, 0);
    // Selection goes by the context id, so it succeeds with the wrong master key. Only the tag
    // check in Decrypt tells the keys apart.
    ASSERT_TRUE(stranger.SelectReceiveKeys(7, 42));
    std::vector<uint8_t> out(116);
    uint32_t length = 0;
    EXPECT_EQ(stranger.Decrypt(first->sourceTag, 42, a.data(), la, out.data(), length), 1);
}

TEST(ZevTunnelCrypto, KeysAreDerivedAgainAtTheRate)
{
    auto crypto = Transport(4);
    crypto->RestartPacketIndexForTest(2);
    const uint8_t byte = 1;
    std::vector<uint8_t> out(17);
    uint32_t length = 0;
    crypto->Encrypt(&byte, 1, out.data(), length); // index 2: first derivation, r = 0
    // This must be a copy, because the transport replaces its send keys when it derives again.
    const auto first = crypto->SendKeys().encryptionKey;
    crypto->Encrypt(&byte, 1, out.data(), length); // index 3
    EXPECT_EQ(crypto->SendKeys().encryptionKey, first);
    crypto->Encrypt(&byte, 1, out.data(), length); // index 4: a multiple of the rate, r = 1
    EXPECT_NE(crypto->SendKeys().encryptionKey, first);
    // Without a rate: derived once.
    auto once = Transport(0);
    // The start index is random here, so the keys must hold wherever the eleven packets fall.
    once->Encrypt(&byte, 1, out.data(), length);
    const auto keys = once->SendKeys().encryptionKey;
    for (int i = 0; i < 10; ++i)
        once->Encrypt(&byte, 1, out.data(), length);
    EXPECT_EQ(once->SendKeys().encryptionKey, keys);
}

// Context 8 is added at 0 s and context 9 at 6 s, so the switch is due after 16 s. At 12 s context
// 8 is already older than ten seconds, yet 7 still sends. At 16.001 s the next packet moves to 8,
// the successor of 7, and not to the newest.
TEST(ZevTunnelCrypto, ContextSwitchTenSecondsAfterTheLastAddition)
{
    auto crypto = Transport();
    crypto->RestartPacketIndexForTest(100);
    const uint8_t byte = 1;
    std::vector<uint8_t> out(17);
    uint32_t length = 0;
    crypto->Encrypt(&byte, 1, out.data(), length);
    EXPECT_EQ(crypto->GetLastContextId(), 7u);
    const auto key = Bytes("0f0e0d0c0b0a09080706050403020100");
    crypto->AddCryptoContext(8, key.data(), 16, kMasterSalt.data(), 12, 0);
    zev::AdvanceClockForTest(6000);
    crypto->Encrypt(&byte, 1, out.data(), length);
    EXPECT_EQ(crypto->GetLastContextId(), 7u);
    // A third context before the switch moves it to 10 s after its addition, and the switch goes
    // to the context after the first.
    crypto->AddCryptoContext(9, key.data(), 16, kMasterSalt.data(), 12, 0);
    zev::AdvanceClockForTest(6000);
    crypto->Encrypt(&byte, 1, out.data(), length);
    EXPECT_EQ(crypto->GetLastContextId(), 7u);
    zev::AdvanceClockForTest(4001);
    // Read before sending, as this is the first index of the new context. Packets 100 to 102 went
    // out under context 7, so this is 103 and the last usable index becomes 102.
    const uint64_t switchedAt = crypto->GetPacketIndex();
    crypto->Encrypt(&byte, 1, out.data(), length);
    EXPECT_EQ(length, 17u);
    EXPECT_EQ(crypto->GetLastContextId(), 8u);
    EXPECT_EQ(crypto->GetLastUsableIndex(), switchedAt - 1);
    EXPECT_EQ(crypto->ContextCount(), 3u);
}

TEST(ZevTunnelCrypto, RefusalsAndTheLastUsableIndex)
{
    const uint8_t byte = 1;
    std::vector<uint8_t> out(200);
    // Starting from 99 shows that a refused call sets the length to zero itself.
    uint32_t length = 99;
    CZEV_TunnelCrypto empty;
    empty.cryptoType = 8;
    empty.Encrypt(&byte, 1, out.data(), length);
    EXPECT_EQ(length, 0u);
    CZEV_TunnelCrypto legacy;
    legacy.cryptoType = 4;
    legacy.AddCryptoContext(1, kMasterKey.data(), 16, kMasterSalt.data(), 12, 0);
    EXPECT_EQ(legacy.ContextCount(), 0u); // ignored unless type 8
    length = 99;
    EXPECT_EQ(legacy.Decrypt(0, 0, out.data(), 20, out.data() + 100, length), 1);
    EXPECT_EQ(length, 0u);
    auto crypto = Transport();
    EXPECT_EQ(crypto->Decrypt(0, 0, out.data(), 20, out.data() + 100, length), ZEV_E_FAIL); // no receive keys
    // At the last usable index sending stops.
    crypto->RestartPacketIndexForTest(50, 51);
    crypto->Encrypt(&byte, 1, out.data(), length);
    EXPECT_EQ(length, 17u);
    crypto->Encrypt(&byte, 1, out.data(), length);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(crypto->GetPacketIndex(), 51u);
}

TEST(ZevTunnelCrypto, LegacyBodiesCarryTheirLength)
{
    CZEV_TunnelCrypto crypto;
    crypto.cryptoType = 4;
    // Legacy types use this cipher directly and need no crypto context.
    crypto.sendCipher.SetKey(std::string("legacy key"), 4);
    CZEV_Crypto receiving;
    receiving.SetKey(std::string("legacy key"), 4);
    const std::vector<uint8_t> plain(13, 0x61);
    std::vector<uint8_t> out(200, 0xEE);
    uint32_t length = 200;
    crypto.EncryptLegacy(plain.data(), 13, out.data(), length);
    // The 13 bytes are padded to two 8-byte blocks. Before them stands the length in two bytes,
    // low byte first, and after them two zeros: 2 + 16 + 2 = 20. The 0xEE fill proves that the
    // zeros are written.
    ASSERT_EQ(length, 16u + 4u);
    EXPECT_EQ(out[0], 13);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[18], 0);
    EXPECT_EQ(out[19], 0);
    std::vector<uint8_t> back(13);
    receiving.Crypt(out.data() + 2, back.data(), 13, 0);
    EXPECT_EQ(back, plain);
    // Refused: no room for 100 spare bytes, an empty or an oversized payload.
    length = 112;
    crypto.EncryptLegacy(plain.data(), 13, out.data(), length);
    EXPECT_EQ(length, 0u);
    length = 200;
    crypto.EncryptLegacy(plain.data(), 0, out.data(), length);
    EXPECT_EQ(length, 0u);
    // 65536 is one more than the two-byte length field can hold. The output has ample room, so the
    // payload size alone causes the refusal.
    std::vector<uint8_t> huge(65536, 1);
    std::vector<uint8_t> room(65536 + 200);
    length = static_cast<uint32_t>(room.size());
    crypto.EncryptLegacy(huge.data(), 65536, room.data(), length);
    EXPECT_EQ(length, 0u);
}

} // namespace
