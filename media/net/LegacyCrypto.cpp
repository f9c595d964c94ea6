/*
 * Turns key text into cipher schedules and runs payloads through cipher block chaining one block
 * at a time. SetKey stores the type and prepares either the schedules computed here (types 1 and
 * 6) or a pair of OpenSSL contexts (types 2 to 5). Crypt does the chaining itself and hands single
 * blocks to EncipherBlock or DecipherBlock, which pick the cipher by the stored type. For types 1
 * to 6 SetKey has to succeed before Crypt, since it also fills the initial chaining bytes.
 */
#include "net/LegacyCrypto.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <tuple>
#include <utility>

namespace {

// The library ciphers come from a library context of our own with the default and legacy
// providers, so that the host's default context is never changed.
OSSL_LIB_CTX* CipherContext()
{
    static OSSL_LIB_CTX* context = [] {
        OSSL_LIB_CTX* made = OSSL_LIB_CTX_new();
        if (made) {
            // Both are loaded by name, because loading one provider explicitly stops OpenSSL from
            // adding the default one by itself. AES comes from the default provider, the other
            // three ciphers from the legacy one.
            OSSL_PROVIDER_load(made, "default");
            OSSL_PROVIDER_load(made, "legacy");
        }
        return made;
    }();
    return context;
}

// The names are ECB because Crypt does the chaining; a CBC cipher would chain a second time inside
// its context.
const char* CipherName(uint32_t type)
{
    switch (type) {
    case 2:
        return "AES-128-ECB";
    case 3:
        return "CAST5-ECB";
    case 4:
        return "BF-ECB";
    case 5:
        return "RC2-ECB";
    default:
        return nullptr;
    }
}

// Multiplies modulo the prime 65537 with 0 standing for 65536, so that every operand has an
// inverse. 0 and 0 give 65536 * 65536 = 2^32, which needs the 64-bit product and leaves 1; 0 and 1
// leave 65536, returned as 0.
uint16_t IdeaMul(uint32_t a, uint32_t b)
{
    if (a == 0)
        a = 65536;
    if (b == 0)
        b = 65536;
    const uint64_t product = (static_cast<uint64_t>(a) * b) % 65537;
    return static_cast<uint16_t>(product == 65536 ? 0 : product);
}

uint16_t IdeaInverse(uint16_t x)
{
    if (x <= 1)
        return x; // 0 stands for 65536, its own inverse; 1 is its own
    // Extended Euclid modulo 65537.
    int64_t t0 = 0, t1 = 1, r0 = 65537, r1 = x;
    // When r1 reaches 0, r0 is 1 and t0 is the inverse, possibly negative. For x = 2 the quotients
    // are 32768 and 2, t0 ends at -32768, and adding 65537 gives 32769; 2 * 32769 = 65538 leaves
    // 1.
    while (r1 != 0) {
        const int64_t q = r0 / r1;
        std::tie(t0, t1) = std::make_pair(t1, t0 - q * t1);
        std::tie(r0, r1) = std::make_pair(r1, r0 - q * r1);
    }
    if (t0 < 0)
        t0 += 65537;
    return static_cast<uint16_t>(t0);
}

uint32_t Rotl(uint32_t value, uint32_t shift)
{
    // Only the low five bits count, so RC5 can pass a whole data word as the shift. Zero is
    // handled apart because shifting a 32-bit value by 32 is undefined.
    shift &= 31;
    return shift == 0 ? value : (value << shift) | (value >> (32 - shift));
}

uint32_t Rotr(uint32_t value, uint32_t shift)
{
    shift &= 31;
    return shift == 0 ? value : (value >> shift) | (value << (32 - shift));
}

uint32_t Le32(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

void PutLe32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace

const std::array<uint8_t, CZEV_Crypto::kPatternSize>& CZEV_Crypto::Pattern()
{
    // Ours, the same in every peer: byte i is (167 i + 13) mod 256.
    static const auto pattern = [] {
        std::array<uint8_t, kPatternSize> bytes{};
        for (uint32_t i = 0; i < kPatternSize; ++i)
            bytes[i] = static_cast<uint8_t>(167 * i + 13);
        return bytes;
    }();
    return pattern;
}

uint32_t CZEV_Crypto::BlockSize(uint32_t type)
{
    if (type == 0 || type >= 7)
        return 1;
    return type == 2 ? 16 : 8;
}

CZEV_Crypto::CZEV_Crypto() = default;

CZEV_Crypto::~CZEV_Crypto()
{
    FreeContexts();
}

void CZEV_Crypto::FreeContexts()
{
    // OpenSSL ignores a null context here. The pointers are cleared because SetKey and the
    // destructor may both come here for the same object.
    EVP_CIPHER_CTX_free(m_encrypt);
    EVP_CIPHER_CTX_free(m_decrypt);
    m_encrypt = m_decrypt = nullptr;
}

void CZEV_Crypto::IdeaExpand(const uint8_t key[16], uint16_t encrypt[52], uint16_t decrypt[52])
{
    uint8_t rotating[16];
    std::memcpy(rotating, key, 16);
    for (int i = 0; i < 52; ++i) {
        const int within = i % 8;
        if (within == 0 && i > 0) {
            // The 128-bit key rotated left by 25 bits.
            uint8_t next[16];
            for (int b = 0; b < 16; ++b)
                next[b] = static_cast<uint8_t>(rotating[(b + 3) % 16] << 1 | rotating[(b + 4) % 16] >> 7);
            std::memcpy(rotating, next, 16);
        }
        encrypt[i] = static_cast<uint16_t>(rotating[2 * within] << 8 | rotating[2 * within + 1]);
    }
    // The inverse schedule, from the last round back.
    const uint16_t* ek = encrypt;
    // p counts down while ek counts up: 4 words, 7 rounds of 6 and a last 6 make 52 and bring p to
    // 0. Multiplied keys become their inverse modulo 65537, added keys their negative modulo
    // 65536, so IdeaBlock decrypts without any change.
    int p = 52;
    auto neg = [](uint16_t x) { return static_cast<uint16_t>(0x10000 - x); };
    uint16_t t1 = IdeaInverse(*ek++);
    uint16_t t2 = neg(*ek++);
    uint16_t t3 = neg(*ek++);
    decrypt[--p] = IdeaInverse(*ek++);
    decrypt[--p] = t3;
    decrypt[--p] = t2;
    decrypt[--p] = t1;
    for (int round = 0; round < 7; ++round) {
        t1 = *ek++;
        decrypt[--p] = *ek++;
        decrypt[--p] = t1;
        t1 = IdeaInverse(*ek++);
        t2 = neg(*ek++);
        t3 = neg(*ek++);
        decrypt[--p] = IdeaInverse(*ek++);
        // The two added keys change places in these rounds because IdeaBlock crosses its middle
        // words at the end of a round. The first and last groups keep their order, as the output
        // step undoes that crossing.
        decrypt[--p] = t2;
        decrypt[--p] = t3;
        decrypt[--p] = t1;
    }
    t1 = *ek++;
    decrypt[--p] = *ek++;
    decrypt[--p] = t1;
    t1 = IdeaInverse(*ek++);
    t2 = neg(*ek++);
    t3 = neg(*ek++);
    decrypt[--p] = IdeaInverse(*ek++);
    decrypt[--p] = t3;
    decrypt[--p] = t2;
    decrypt[--p] = t1;
}

void CZEV_Crypto::IdeaBlock(const uint16_t keys[52], const uint8_t in[8], uint8_t out[8])
{
    uint16_t x1 = static_cast<uint16_t>(in[0] << 8 | in[1]);
    uint16_t x2 = static_cast<uint16_t>(in[2] << 8 | in[3]);
    uint16_t x3 = static_cast<uint16_t>(in[4] << 8 | in[5]);
    uint16_t x4 = static_cast<uint16_t>(in[6] << 8 | in[7]);
    const uint16_t* k = keys;
    for (int round = 0; round < 8; ++round, k += 6) {
        x1 = IdeaMul(x1, k[0]);
        x2 = static_cast<uint16_t>(x2 + k[1]);
        x3 = static_cast<uint16_t>(x3 + k[2]);
        x4 = IdeaMul(x4, k[3]);
        const uint16_t s3 = x3;
        x3 = IdeaMul(static_cast<uint16_t>(x3 ^ x1), k[4]);
        const uint16_t s2 = x2;
        x2 = IdeaMul(static_cast<uint16_t>((x2 ^ x4) + x3), k[5]);
        x3 = static_cast<uint16_t>(x3 + x2);
        x1 ^= x2;
        x4 ^= x3;
        x2 ^= s3;
        x3 ^= s2;
    }
    // k now points at the last four words (8 * 6 = 48). Taking x3 before x2 undoes the crossing of
    // the last round.
    const uint16_t y1 = IdeaMul(x1, k[0]);
    const auto y2 = static_cast<uint16_t>(x3 + k[1]);
    const auto y3 = static_cast<uint16_t>(x2 + k[2]);
    const uint16_t y4 = IdeaMul(x4, k[3]);
    const uint16_t words[4] = {y1, y2, y3, y4};
    for (int i = 0; i < 4; ++i) {
        out[2 * i] = static_cast<uint8_t>(words[i] >> 8);
        out[2 * i + 1] = static_cast<uint8_t>(words[i]);
    }
}

void CZEV_Crypto::Rc5Expand(const uint8_t key[16], uint32_t schedule[26])
{
    uint32_t words[4];
    for (int i = 0; i < 4; ++i)
        words[i] = Le32(key + 4 * i);
    schedule[0] = 0xB7E15163u;
    for (int i = 1; i < 26; ++i)
        schedule[i] = schedule[i - 1] + 0x9E3779B9u;
    uint32_t a = 0, b = 0;
    int i = 0, j = 0;
    // 78 steps are three passes over the 26 schedule words, while the four key words are gone
    // through nineteen and a half times. The second line must use the a just computed by the
    // first.
    for (int step = 0; step < 78; ++step) {
        a = schedule[i] = Rotl(schedule[i] + a + b, 3);
        b = words[j] = Rotl(words[j] + a + b, a + b);
        i = (i + 1) % 26;
        j = (j + 1) % 4;
    }
}

void CZEV_Crypto::Rc5Encrypt(const uint32_t s[26], const uint8_t in[8], uint8_t out[8])
{
    uint32_t a = Le32(in) + s[0];
    uint32_t b = Le32(in + 4) + s[1];
    for (int round = 1; round <= 12; ++round) {
        a = Rotl(a ^ b, b) + s[2 * round];
        b = Rotl(b ^ a, a) + s[2 * round + 1];
    }
    PutLe32(out, a);
    PutLe32(out + 4, b);
}

void CZEV_Crypto::Rc5Decrypt(const uint32_t s[26], const uint8_t in[8], uint8_t out[8])
{
    uint32_t a = Le32(in);
    uint32_t b = Le32(in + 4);
    // Undoes the rounds from the last back, and b before a: b was rotated by the finished a, which
    // is still at hand only at this point.
    for (int round = 12; round >= 1; --round) {
        b = Rotr(b - s[2 * round + 1], a) ^ a;
        a = Rotr(a - s[2 * round], b) ^ b;
    }
    PutLe32(out, a - s[0]);
    PutLe32(out + 4, b - s[1]);
}

int CZEV_Crypto::SetKey(const std::string* keyText, uint32_t type)
{
    if (!keyText || type > 7)
        return 1;
    m_type = type;
    if (type == 0)
        return 0;
    if (keyText->empty())
        return 4;
    m_initial = Pattern();
    m_chain = Pattern();
    // The text is repeated to fill 256 bytes, so with three characters byte 3 holds the first
    // again. The ciphers read the first 16 bytes, type 5 the first 128.
    std::array<uint8_t, 256> block{};
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>((*keyText)[i % keyText->size()]);
    // m_keyed stays false until the end, so a failed setup leaves an object without contexts that
    // reports itself as not keyed.
    FreeContexts();
    m_keyed = false;
    switch (type) {
    case 1:
        IdeaExpand(block.data(), m_ideaEncrypt.data(), m_ideaDecrypt.data());
        break;
    case 6:
        Rc5Expand(block.data(), m_rc5.data());
        break;
    case 7:
        break;
    default: {
        EVP_CIPHER* cipher = EVP_CIPHER_fetch(CipherContext(), CipherName(type), nullptr);
        if (!cipher)
            return 1;
        const int keyLength = type == 5 ? 128 : 16;
        bool ok = true;
        // Each direction has its own context. The first init names only the cipher, because the
        // key length must be settled before the second init loads the key. After a failure ok
        // stays false and skips the remaining calls, but the context is still stored so that
        // FreeContexts releases it.
        for (int direction : {1, 0}) {
            EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
            ok = ok && context &&
                 EVP_CipherInit_ex2(context, cipher, nullptr, nullptr, direction, nullptr) == 1 &&
                 EVP_CIPHER_CTX_set_key_length(context, keyLength) == 1;
            if (ok && type == 5)
                ok = EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_SET_RC2_KEY_BITS, 128, nullptr) == 1;
            // Padding is off because OpenSSL would otherwise hold back the last block when
            // decrypting, and the one-block calls in DecipherBlock would get no output.
            ok = ok && EVP_CipherInit_ex2(context, nullptr, block.data(), nullptr, direction, nullptr) == 1 &&
                 EVP_CIPHER_CTX_set_padding(context, 0) == 1;
            (direction == 1 ? m_encrypt : m_decrypt) = context;
        }
        EVP_CIPHER_free(cipher);
        if (!ok) {
            FreeContexts();
            return 1;
        }
        break;
    }
    }
    m_keyed = true;
    return 0;
}

void CZEV_Crypto::EncipherBlock(const uint8_t* in, uint8_t* out)
{
    int written = 0;
    switch (m_type) {
    case 1:
        IdeaBlock(m_ideaEncrypt.data(), in, out);
        break;
    case 6:
        Rc5Encrypt(m_rc5.data(), in, out);
        break;
    default:
        // Without a context the block becomes zeros, so Crypt does not go on with uninitialised
        // bytes.
        if (m_encrypt)
            EVP_CipherUpdate(m_encrypt, out, &written, in, static_cast<int>(BlockSize(m_type)));
        else
            std::memset(out, 0, BlockSize(m_type));
        break;
    }
}

void CZEV_Crypto::DecipherBlock(const uint8_t* in, uint8_t* out)
{
    int written = 0;
    switch (m_type) {
    case 1:
        IdeaBlock(m_ideaDecrypt.data(), in, out);
        break;
    case 6:
        Rc5Decrypt(m_rc5.data(), in, out);
        break;
    default:
        if (m_decrypt)
            EVP_CipherUpdate(m_decrypt, out, &written, in, static_cast<int>(BlockSize(m_type)));
        else
            std::memset(out, 0, BlockSize(m_type));
        break;
    }
}

void CZEV_Crypto::Crypt(const uint8_t* in, uint8_t* out, uint32_t length, int direction)
{
    m_chain = m_initial;
    const uint32_t size = BlockSize(m_type);
    if (size == 1) {
        if (length > 0 && in != out)
            std::memmove(out, in, length);
        return;
    }
    uint8_t previous[16];
    std::memcpy(previous, m_chain.data(), size);
    uint8_t block[16];
    uint8_t result[16];
    for (uint32_t at = 0; at < length; at += size) {
        // With 13 bytes and blocks of 8 the second pass takes 5. Encrypting fills them up with
        // three zeros and writes 16 bytes in all; decrypting reads 16 and writes 13. The padding
        // is not marked in the data, so the decrypting caller has to know the length.
        const uint32_t take = std::min(size, length - at);
        if (direction == 1) {
            std::memset(block, 0, size);
            std::memcpy(block, in + at, take);
            for (uint32_t i = 0; i < size; ++i)
                block[i] ^= previous[i];
            EncipherBlock(block, result);
            std::memcpy(out + at, result, size);
            std::memcpy(previous, result, size);
        } else {
            // A partial last block is read whole from the input.
            std::memcpy(block, in + at, size);
            DecipherBlock(block, result);
            for (uint32_t i = 0; i < size; ++i)
                result[i] ^= previous[i];
            std::memcpy(out + at, result, take);
            // The next block is chained with the ciphertext, kept in block since before the output
            // was written. That is why in and out may be the same buffer.
            std::memcpy(previous, block, size);
        }
    }
}
