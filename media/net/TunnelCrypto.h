#pragma once
// The protection of tunnel packets: legacy ciphers (types 1 to 7) with a length prefix and no
// authentication, or (type 8) AES-256-GCM with per-packet keys derived from a list of crypto
// contexts, plus an HMAC-SHA256 that the packet forms add.
//
// Threading: the crypto lock serialises adding contexts with the packet writers and the reader;
// writers hold it from enciphering to the end of signing, the reader from selecting the receive
// keys to the end of deciphering. Encrypt, Decrypt and SelectReceiveKeys expect the caller to hold
// it. The legacy states change only at set-up.

#include "core/Sync.h"
#include "net/LegacyCrypto.h"

#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

struct evp_cipher_ctx_st;
struct evp_mac_ctx_st;

struct ZEV_CryptoContext
{
    uint32_t id = 0; // only the low 16 bits travel in packets
    std::array<uint8_t, 64> masterKey{};
    uint32_t masterKeyLength = 0;
    std::array<uint8_t, 64> masterSalt{};
    uint32_t masterSaltLength = 0;
    std::array<uint8_t, 64> encryptionKey{};
    uint32_t encryptionKeyLength = 0;
    std::array<uint8_t, 64> authenticationKey{};
    uint32_t authenticationKeyLength = 0;
    std::array<uint8_t, 14> saltKey{};
    uint32_t saltKeyLength = 0;
};

class CZEV_TunnelCrypto
{
public:
    static constexpr uint32_t kTagSize = 16;
    static constexpr uint64_t kIndexMask = (uint64_t{1} << 48) - 1;
    static constexpr int64_t kSwitchDelayMs = 10000;
    // Indexes behind the highest one seen that are still taken once (reordered packets).
    static constexpr uint64_t kReplayWindow = 256;

    CZEV_TunnelCrypto();
    virtual ~CZEV_TunnelCrypto();
    CZEV_TunnelCrypto(const CZEV_TunnelCrypto&) = delete;
    CZEV_TunnelCrypto& operator=(const CZEV_TunnelCrypto&) = delete;

    // Type 8 only; lengths are clipped to 64. A context after the first is switched to 10 s later.
    void AddCryptoContext(uint32_t id, const uint8_t* masterKey, uint32_t masterKeyLength,
                          const uint8_t* masterSalt, uint32_t masterSaltLength, uint32_t keyDerivationRate);
    bool DeriveKeys(const ZEV_CryptoContext& context, uint64_t index, ZEV_CryptoContext& result);
    // Ciphertext and 16-byte tag; `outputLength` 0 when refused.
    void Encrypt(const uint8_t* plain, uint32_t length, uint8_t* output, uint32_t& outputLength);
    // 0 when the tag verifies, 1 when not (or for another type), E_FAIL without keys or on failure.
    int Decrypt(uint64_t sourceTag, uint64_t index, const uint8_t* input, uint32_t length, uint8_t* output,
                uint32_t& outputLength);
    // Derives the receive keys of a context for an index; the keys of the last context and key
    // epoch (the index divided by the derivation rate) are kept and reused.
    bool SelectReceiveKeys(uint32_t contextId, uint64_t index);
    // After a packet verified: false when its index was seen already from that context and source
    // tag, or is older than the window; otherwise the index is marked seen.
    bool AcceptReceivedIndex(uint32_t contextId, uint64_t sourceTag, uint64_t index);
    // The length as 16 bits little-endian, then the legacy encipherment; refused (0) for an empty
    // or too long payload or without 100 spare bytes.
    void EncryptLegacy(const uint8_t* plain, uint32_t length, uint8_t* output, uint32_t& outputLength);

    // The per-packet IV: the source tag and the index's low 48 bits, XORed with the salt key.
    static std::array<uint8_t, 16> PacketIV(uint64_t sourceTag, uint64_t index,
                                            const std::array<uint8_t, 14>& salt);

    CZEV_CriticalSection& Lock() { return m_lock; }
    // HMAC-SHA256 under the first 16 bytes of the keys' authentication key (crypto lock held):
    // the writer's and the reader's MAC states are kept keyed, so a packet under the same key
    // only restarts one.
    bool SignSend(const ZEV_CryptoContext& keys, const uint8_t* data, size_t length, uint8_t out[32]);
    bool SignReceive(const ZEV_CryptoContext& keys, const uint8_t* data, size_t length, uint8_t out[32]);
    // Room for a packet being opened, used under the crypto lock (kept from packet to packet).
    std::vector<uint8_t>& OpenBuffer() { return m_openBuffer; }
    uint64_t GetPacketIndex() const { return m_packetIndex; }
    uint64_t GetLastUsableIndex() const { return m_lastUsable; }
    uint32_t GetLastContextId() const { return m_lastContextId; }
    const ZEV_CryptoContext& SendKeys() const { return m_sendKeys; }
    const ZEV_CryptoContext& ReceiveKeys() const { return m_receiveKeys; }
    bool ReceiveKeysReady() const { return m_receiveReady; }
    size_t ContextCount() const { return m_contexts.size(); }
    // Tests start the index where they need it (the last usable index as at construction, or given).
    void RestartPacketIndexForTest(uint64_t index);
    void RestartPacketIndexForTest(uint64_t index, uint64_t lastUsable);

    uint64_t sourceTag = 0;
    uint32_t cryptoType = 0;
    CZEV_Crypto sendCipher;
    CZEV_Crypto receiveCipher;

private:
    bool Gcm(evp_cipher_ctx_st*& context, bool encrypt, const ZEV_CryptoContext& keys, uint64_t tag,
             uint64_t index, const uint8_t* in, uint32_t length, uint8_t* out, uint8_t* gcmTag);

    CZEV_CriticalSection m_lock;
    std::vector<ZEV_CryptoContext> m_contexts;
    uint32_t m_rate = 0;
    uint64_t m_packetIndex = 0;
    uint64_t m_lastUsable = 0;
    size_t m_current = 0;
    ZEV_CryptoContext m_sendKeys;
    bool m_sendReady = false;
    int64_t m_switchTime = 0;
    uint32_t m_lastContextId = 0;
    ZEV_CryptoContext m_receiveKeys;
    bool m_receiveReady = false;
    // What the receive keys were derived for: the context's place in the list and the epoch.
    size_t m_receiveContextIndex = 0;
    uint8_t m_receiveEpoch = 0;

    struct ReplayWindow
    {
        uint64_t highest = 0;
        // Bit i: index highest - i was taken.
        std::array<uint64_t, kReplayWindow / 64> seen{};
    };
    std::map<std::pair<uint32_t, uint64_t>, ReplayWindow> m_replay;
    struct MacState
    {
        evp_mac_ctx_st* context = nullptr;
        std::array<uint8_t, 16> key{};
        bool keyed = false;
    };
    static bool Sign(MacState& state, const ZEV_CryptoContext& keys, const uint8_t* data, size_t length,
                     uint8_t out[32]);
    struct GcmKey
    {
        std::array<uint8_t, 32> key{};
        bool keyed = false;
    };
    // The key each cipher context was last given.
    GcmKey m_sendGcmKey;
    GcmKey m_receiveGcmKey;
    MacState m_sendMac;
    MacState m_receiveMac;
    std::vector<uint8_t> m_openBuffer;
    evp_cipher_ctx_st* m_sendContext = nullptr;
    evp_cipher_ctx_st* m_receiveContext = nullptr;
};
