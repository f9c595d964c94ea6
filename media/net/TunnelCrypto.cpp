/*
 * Seals and opens tunnel packets with AES-256-GCM under keys derived from a list of contexts,
 * signs data with HMAC-SHA256, and wraps the legacy ciphers in a length prefix. For sending,
 * Encrypt picks the context, derives keys when an epoch starts, runs Gcm and advances the packet
 * index. For receiving, SelectReceiveKeys has to succeed before Decrypt will work, and
 * AcceptReceivedIndex then rules out repeats. Send and receive keep separate keys, cipher contexts
 * and MAC states but share the context list and the derivation rate. Only AddCryptoContext takes
 * the lock itself.
 */
#include "net/TunnelCrypto.h"

#include "core/Clock.h"
#include "core/Results.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>

// The packet index starts at a random 48-bit value; if no random bytes are available it stays 0.
// The last usable index is the one just before the start, modulo 2^48. Starting at 5, for
// instance, indexes 5 up to 2^48 - 1 and then 0 to 3 can be used, and Encrypt refuses at 4, before
// the index comes round to its start.
CZEV_TunnelCrypto::CZEV_TunnelCrypto()
{
    uint8_t random[6] = {};
    if (RAND_bytes(random, sizeof random) == 1) {
        for (uint8_t byte : random)
            m_packetIndex = m_packetIndex << 8 | byte;
    }
    m_lastUsable = (m_packetIndex - 1) & kIndexMask;
}

CZEV_TunnelCrypto::~CZEV_TunnelCrypto()
{
    // The OpenSSL free functions accept null, so contexts that were never created need no test.
    EVP_CIPHER_CTX_free(m_sendContext);
    EVP_CIPHER_CTX_free(m_receiveContext);
    // OPENSSL_cleanse is used because a plain memset of memory about to be freed may be optimised
    // away.
    for (GcmKey* key : {&m_sendGcmKey, &m_receiveGcmKey})
        OPENSSL_cleanse(key->key.data(), key->key.size());
    for (MacState* state : {&m_sendMac, &m_receiveMac}) {
        EVP_MAC_CTX_free(state->context);
        OPENSSL_cleanse(state->key.data(), state->key.size());
    }
}

bool CZEV_TunnelCrypto::Sign(MacState& state, const ZEV_CryptoContext& keys, const uint8_t* data,
                             size_t length, uint8_t out[32])
{
    // One fetch of the algorithm for the process; a keyed state is reused for the next packet
    // under the same key.
    static EVP_MAC* const hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    // The fetch runs once, so if it fails, signing fails for the rest of the process.
    if (!hmac)
        return false;
    if (!state.context) {
        state.context = EVP_MAC_CTX_new(hmac);
        state.keyed = false;
        if (!state.context)
            return false;
    }
    const uint8_t* key = keys.authenticationKey.data();
    bool started = false;
    // Initialising with a null key restarts the MAC under the key it already holds, which saves
    // the key set-up. The kept copy is compared to make sure it is the same key.
    if (state.keyed && CRYPTO_memcmp(state.key.data(), key, state.key.size()) == 0) {
        started = EVP_MAC_init(state.context, nullptr, 0, nullptr) == 1;
    } else {
        char digest[] = "SHA256";
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                     OSSL_PARAM_construct_end()};
        // Cleared before the attempt, so that a failed initialisation is not mistaken later for a
        // state keyed with the old key.
        state.keyed = false;
        started = EVP_MAC_init(state.context, key, state.key.size(), params) == 1;
        if (started) {
            std::memcpy(state.key.data(), key, state.key.size());
            state.keyed = true;
        }
    }
    size_t written = 0;
    return started && EVP_MAC_update(state.context, data, length) == 1 &&
           EVP_MAC_final(state.context, out, &written, 32) == 1 && written == 32;
}

bool CZEV_TunnelCrypto::SignSend(const ZEV_CryptoContext& keys, const uint8_t* data, size_t length,
                                 uint8_t out[32])
{
    return Sign(m_sendMac, keys, data, length, out);
}

bool CZEV_TunnelCrypto::SignReceive(const ZEV_CryptoContext& keys, const uint8_t* data, size_t length,
                                    uint8_t out[32])
{
    return Sign(m_receiveMac, keys, data, length, out);
}

void CZEV_TunnelCrypto::RestartPacketIndexForTest(uint64_t index)
{
    m_packetIndex = index & kIndexMask;
    m_lastUsable = (m_packetIndex - 1) & kIndexMask;
}

// With both arguments equal the next Encrypt is refused at once, which reaches the end of the
// index range without sending up to it.
void CZEV_TunnelCrypto::RestartPacketIndexForTest(uint64_t index, uint64_t lastUsable)
{
    m_packetIndex = index & kIndexMask;
    m_lastUsable = lastUsable & kIndexMask;
}

void CZEV_TunnelCrypto::AddCryptoContext(uint32_t id, const uint8_t* masterKey, uint32_t masterKeyLength,
                                         const uint8_t* masterSalt, uint32_t masterSaltLength, uint32_t rate)
{
    CZEV_AutoLock guard(m_lock);
    // The type has to be set before contexts are added: under another type the context is dropped
    // without a report.
    if (cryptoType != 8)
        return;
    // A rate of 0 keeps the rate set earlier; the rate is shared by all contexts, not stored with
    // each.
    if (rate != 0)
        m_rate = rate;
    ZEV_CryptoContext context;
    context.id = id;
    context.masterKeyLength = std::min<uint32_t>(masterKeyLength, 64);
    context.masterSaltLength = std::min<uint32_t>(masterSaltLength, 64);
    if (masterKey)
        std::memcpy(context.masterKey.data(), masterKey, context.masterKeyLength);
    if (masterSalt)
        std::memcpy(context.masterSalt.data(), masterSalt, context.masterSaltLength);
    const bool first = m_contexts.empty();
    m_contexts.push_back(context);
    // The rate may have changed: kept receive keys are derived again.
    m_receiveReady = false;
    // The first context is used at once. With a later one, sending stays on the current keys until
    // the delay has passed, while SelectReceiveKeys can find the new context immediately. Adding
    // another one meanwhile starts the delay again.
    if (!first)
        m_switchTime = zev::MonotonicMs() + kSwitchDelayMs;
}

// Derives three keys by enciphering a block made from the master salt, once per label: 0 gives the
// encryption key, 1 the authentication key, 2 the 14-byte salt key. GCM serves only as a key
// stream here, and its tag is not read. `result` is cleared first, so it must not be the same
// object as `context`; after false it may be partly filled and must not be used.
bool CZEV_TunnelCrypto::DeriveKeys(const ZEV_CryptoContext& context, uint64_t index,
                                   ZEV_CryptoContext& result)
{
    // The key epoch: with a rate of 1000, index 2500 gives 2. A rate of 0 means one epoch for all
    // indexes.
    const uint8_t r = static_cast<uint8_t>(m_rate == 0 ? 0 : index / m_rate);
    result = ZEV_CryptoContext{};
    result.id = context.id;
    result.masterKey = context.masterKey;
    result.masterKeyLength = context.masterKeyLength;
    result.masterSalt = context.masterSalt;
    result.masterSaltLength = context.masterSaltLength;
    uint8_t* outputs[3] = {result.encryptionKey.data(), result.authenticationKey.data(),
                           result.saltKey.data()};
    for (uint8_t label = 0; label < 3; ++label) {
        uint8_t x[16];
        std::memcpy(x, context.masterSalt.data(), 16);
        // Epoch and label change the block, and through the copy below the IV too, so each label
        // gets its own key stream.
        x[0] ^= r;
        x[7] ^= label;
        uint8_t iv[16] = {0, 0};
        std::memcpy(iv + 2, x, 14);
        const int length = label == 2 ? 14 : 16;
        EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
        int written = 0;
        int finished = 0;
        // The cipher reads 32 bytes of the master key array whatever its stated length; a shorter
        // key is followed by the zeros the array started with. The IV length must be set before
        // the IV is given, since GCM expects 12 bytes by default.
        const bool ok =
            cipher && EVP_EncryptInit_ex(cipher, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(cipher, EVP_CTRL_AEAD_SET_IVLEN, 16, nullptr) == 1 &&
            EVP_EncryptInit_ex(cipher, nullptr, nullptr, context.masterKey.data(), iv) == 1 &&
            EVP_EncryptUpdate(cipher, outputs[label], &written, x, length) == 1 && written <= length &&
            EVP_EncryptFinal_ex(cipher, outputs[label] + written, &finished) == 1;
        EVP_CIPHER_CTX_free(cipher);
        if (!ok)
            return false;
    }
    result.encryptionKeyLength = 16;
    result.authenticationKeyLength = 16;
    result.saltKeyLength = 14;
    return true;
}

// Bytes 0 to 7 hold the tag and 8 to 13 the index, both big-endian and XORed with the salt; bytes
// 14 and 15 stay 0. Index 0x2A, for example, changes only byte 13, to 0x2A ^ salt[13], and leaves
// 8 to 12 equal to the salt.
std::array<uint8_t, 16> CZEV_TunnelCrypto::PacketIV(uint64_t tag, uint64_t index,
                                                    const std::array<uint8_t, 14>& salt)
{
    std::array<uint8_t, 16> iv{};
    for (int i = 0; i < 8; ++i)
        iv[static_cast<size_t>(i)] = static_cast<uint8_t>(tag >> (56 - 8 * i)) ^ salt[static_cast<size_t>(i)];
    for (int i = 0; i < 6; ++i)
        iv[static_cast<size_t>(8 + i)] =
            static_cast<uint8_t>(index >> (40 - 8 * i)) ^ salt[static_cast<size_t>(8 + i)];
    return iv;
}

// Handles both directions; `gcmTag` is written when encrypting and read when decrypting. `context`
// is a reference because it is created on first use and set to null after a failure.
bool CZEV_TunnelCrypto::Gcm(evp_cipher_ctx_st*& context, bool encrypt, const ZEV_CryptoContext& keys,
                            uint64_t tag, uint64_t index, const uint8_t* in, uint32_t length, uint8_t* out,
                            uint8_t* gcmTag)
{
    // One fetch of the cipher for the process; a context keeps its cipher, and its key while the
    // key stays the same, so that a packet only sets its IV.
    static EVP_CIPHER* const fetched = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    const EVP_CIPHER* const cipher = fetched ? fetched : EVP_aes_256_gcm();
    GcmKey& last = encrypt ? m_sendGcmKey : m_receiveGcmKey;
    const auto init = encrypt ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
    bool ok = true;
    if (!context) {
        context = EVP_CIPHER_CTX_new();
        last.keyed = false;
        ok = context && init(context, cipher, nullptr, nullptr, nullptr) == 1 &&
             EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_SET_IVLEN, 16, nullptr) == 1;
    }
    // The key field: 16 derived bytes and 16 zero bytes.
    const auto iv = PacketIV(tag, index, keys.saltKey);
    const bool sameKey =
        last.keyed && CRYPTO_memcmp(last.key.data(), keys.encryptionKey.data(), last.key.size()) == 0;
    // A null key leaves the key schedule in place and sets only the IV.
    ok = ok && init(context, nullptr, nullptr, sameKey ? nullptr : keys.encryptionKey.data(), iv.data()) == 1;
    if (ok && !sameKey) {
        std::memcpy(last.key.data(), keys.encryptionKey.data(), last.key.size());
        last.keyed = true;
    }
    int written = 0;
    int finished = 0;
    if (encrypt) {
        ok = ok &&
             (length == 0 || EVP_EncryptUpdate(context, out, &written, in, static_cast<int>(length)) == 1) &&
             EVP_EncryptFinal_ex(context, out + written, &finished) == 1 &&
             EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_GET_TAG, kTagSize, gcmTag) == 1;
    } else {
        // An empty payload skips the update, so `in` is not read then. The expected tag must be
        // set before the final call, which does the check; by then `out` already holds unverified
        // plaintext, so a caller must not use it after false.
        ok = ok &&
             (length == 0 || EVP_DecryptUpdate(context, out, &written, in, static_cast<int>(length)) == 1) &&
             EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_SET_TAG, kTagSize, gcmTag) == 1 &&
             EVP_DecryptFinal_ex(context, out + written, &finished) == 1;
    }
    // A failed decryption also lands here. Dropping the context and its key mark makes the next
    // packet start from a fresh, fully keyed one.
    if (!ok) {
        EVP_CIPHER_CTX_free(context);
        context = nullptr;
        last.keyed = false;
    }
    return ok;
}

// `output` needs room for `length` + 16 bytes. When nothing is sent, `outputLength` stays 0 and
// the packet index does not move.
void CZEV_TunnelCrypto::Encrypt(const uint8_t* plain, uint32_t length, uint8_t* output,
                                uint32_t& outputLength)
{
    outputLength = 0;
    if (m_contexts.empty() || cryptoType != 8 || m_packetIndex == m_lastUsable || (!plain && length > 0) ||
        !output)
        return;
    if (!m_sendReady) {
        m_current = 0;
        // A multiple of the rate opens a new epoch: with a rate of 1000, the packet with index
        // 2000 is the first under the keys of epoch 2.
        m_sendReady = DeriveKeys(m_contexts[0], m_packetIndex, m_sendKeys);
    } else if (m_rate != 0 && m_packetIndex % m_rate == 0) {
        m_sendReady = DeriveKeys(m_contexts[m_current], m_packetIndex, m_sendKeys);
    }
    if (m_switchTime != 0 && zev::MonotonicMs() >= m_switchTime) {
        if (m_current + 1 >= m_contexts.size())
            return;
        ++m_current;
        m_sendReady = DeriveKeys(m_contexts[m_current], m_packetIndex, m_sendKeys);
        m_switchTime = 0;
        // The new context has new keys, so the index range is counted afresh from here, though the
        // index itself runs on.
        m_lastUsable = (m_packetIndex - 1) & kIndexMask;
    }
    if (!m_sendReady)
        return;
    m_lastContextId = m_contexts[m_current].id;
    if (!Gcm(m_sendContext, true, m_sendKeys, sourceTag, m_packetIndex, plain, length, output,
             output + length))
        return;
    outputLength = length + kTagSize;
    // Advanced only after success; using an index twice under one key would repeat the IV, which
    // GCM does not tolerate.
    m_packetIndex = (m_packetIndex + 1) & kIndexMask;
}

// Must run before Decrypt, which uses whatever keys are left here. If an id was added twice, the
// first entry is taken.
bool CZEV_TunnelCrypto::SelectReceiveKeys(uint32_t contextId, uint64_t index)
{
    // Cut to 8 bits exactly as in DeriveKeys, so that for one context and rate an equal epoch
    // means equal keys.
    const auto epoch = static_cast<uint8_t>(m_rate == 0 ? 0 : index / m_rate);
    for (size_t i = 0; i < m_contexts.size(); ++i) {
        if (m_contexts[i].id != contextId)
            continue;
        if (m_receiveReady && m_receiveContextIndex == i && m_receiveEpoch == epoch)
            return true;
        m_receiveReady = DeriveKeys(m_contexts[i], index, m_receiveKeys);
        m_receiveContextIndex = i;
        m_receiveEpoch = epoch;
        return m_receiveReady;
    }
    // For an unknown id the kept keys are given up, so that Decrypt fails instead of using those
    // of another context.
    m_receiveReady = false;
    return false;
}

// Call this only once the packet has verified: an index ahead moves the window, and a forged one
// could push genuine packets out of it. With 100 as the highest, 103 shifts the window by 3, so
// bit 3 now stands for 100. Then 101 is 2 behind and is taken once; a second 101 is refused.
bool CZEV_TunnelCrypto::AcceptReceivedIndex(uint32_t contextId, uint64_t tag, uint64_t index)
{
    index &= kIndexMask;
    const auto [entry, created] = m_replay.try_emplace({contextId, tag});
    ReplayWindow& window = entry->second;
    if (created) {
        window.highest = index;
        window.seen[0] = 1;
        return true;
    }
    auto bit = [&window](uint64_t behind) -> bool {
        return (window.seen[behind / 64] >> (behind % 64) & 1) != 0;
    };
    // Indexes run modulo 2^48: less than half the range ahead counts as ahead.
    const uint64_t ahead = (index - window.highest) & kIndexMask;
    if (ahead != 0 && ahead < (kIndexMask >> 1)) {
        // Shift the window forward by `ahead`.
        constexpr size_t words = kReplayWindow / 64;
        if (ahead >= kReplayWindow) {
            window.seen.fill(0);
        } else {
            const size_t wordShift = static_cast<size_t>(ahead / 64);
            const unsigned bitShift = static_cast<unsigned>(ahead % 64);
            // Goes from the top word down, since each word is built from lower ones that must
            // still hold their old bits. For 70 ahead, the word shift is 1 and the bit shift 6, so
            // old bit 0 ends up as bit 6 of word 1.
            for (size_t w = words; w-- > 0;) {
                uint64_t value = w >= wordShift ? window.seen[w - wordShift] << bitShift : 0;
                // Without the test for 0 this would shift a 64-bit value by 64, which is
                // undefined.
                if (bitShift != 0 && w >= wordShift + 1)
                    value |= window.seen[w - wordShift - 1] >> (64 - bitShift);
                window.seen[w] = value;
            }
        }
        window.seen[0] |= 1;
        window.highest = index;
        return true;
    }
    const uint64_t behind = (window.highest - index) & kIndexMask;
    // The range test comes first because it keeps the lookup inside the array. The highest index
    // itself is 0 behind, and its bit is set, so a repeat of it is refused.
    if (behind >= kReplayWindow || bit(behind))
        return false;
    window.seen[behind / 64] |= uint64_t{1} << (behind % 64);
    return true;
}

int CZEV_TunnelCrypto::Decrypt(uint64_t tag, uint64_t index, const uint8_t* input, uint32_t length,
                               uint8_t* output, uint32_t& outputLength)
{
    outputLength = 0;
    if (cryptoType != 8)
        return 1;
    if (m_contexts.empty() || !m_receiveReady || !input || !output)
        return ZEV_E_FAIL;
    if (length < kTagSize)
        return 1;
    // Gcm takes the tag through a non-const pointer, so it gets a copy and the input stays
    // untouched.
    uint8_t expected[kTagSize];
    std::memcpy(expected, input + length - kTagSize, kTagSize);
    if (!Gcm(m_receiveContext, false, m_receiveKeys, tag, index, input, length - kTagSize, output, expected))
        return 1; // the tag does not verify: nothing is delivered
    outputLength = length - kTagSize;
    return 0;
}

// `outputLength` is the room on entry and the bytes written on return.
void CZEV_TunnelCrypto::EncryptLegacy(const uint8_t* plain, uint32_t length, uint8_t* output,
                                      uint32_t& outputLength)
{
    const uint32_t room = outputLength;
    outputLength = 0;
    // The limit of 65535 fits the two length bytes, and being tested first it also keeps `length +
    // 100` from overflowing.
    if (!plain || !output || length == 0 || length > 65535 || room < length + 100)
        return;
    output[0] = static_cast<uint8_t>(length);
    output[1] = static_cast<uint8_t>(length >> 8);
    sendCipher.Crypt(plain, output + 2, length, 1);
    const uint32_t block = CZEV_Crypto::BlockSize(cryptoType);
    // Rounds up to whole blocks: with a block of 16, a length of 20 gives 32, and 36 bytes in all
    // with the prefix and the two trailing bytes.
    const uint32_t padded = (length + block - 1) / block * block;
    // The two bytes after the blocks mean nothing: zeros.
    output[2 + padded] = 0;
    output[3 + padded] = 0;
    outputLength = padded + 4;
}
