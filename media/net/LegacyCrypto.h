#pragma once
// The tunnel's legacy payload ciphers (crypto types below 8): IDEA, AES-128, CAST-128, Blowfish,
// RC2 and RC5-32/12/16 in CBC mode, or a plain copy. The initialisation vector is a fixed pattern
// and restarts with every call, and the key is the configuration's key text repeated, whose
// built-in default peers share: these types hide the payload from a casual reader only. Only the
// authenticated crypto type 8 protects the tunnel.
//
// Threading: no lock; one object serves one thread at a time (a socket's sending or receiving
// path). SetKey runs before those threads use the object.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

struct evp_cipher_ctx_st;

class CZEV_Crypto
{
public:
    static constexpr uint32_t kPatternSize = 256;

    CZEV_Crypto();
    virtual ~CZEV_Crypto();
    CZEV_Crypto(const CZEV_Crypto&) = delete;
    CZEV_Crypto& operator=(const CZEV_Crypto&) = delete;

    // 0 success; 1 without key text or for a type above 7 (nothing changes); 4 for an empty key
    // text (the type is kept, the schedules are not changed).
    int SetKey(const std::string* keyText, uint32_t type);
    int SetKey(const std::string& keyText, uint32_t type) { return SetKey(&keyText, type); }
    // direction 1 encrypts (length rounded up to the block size is written), 0 decrypts (the input
    // holds the whole last block; `length` bytes are written).
    void Crypt(const uint8_t* in, uint8_t* out, uint32_t length, int direction);

    uint32_t GetType() const { return m_type; }
    bool IsKeyed() const { return m_keyed; }
    // Bytes a block of the type: 16 for AES, 1 for the copies, else 8.
    static uint32_t BlockSize(uint32_t type);
    // The fixed chaining pattern; its first block is the initialisation vector.
    static const std::array<uint8_t, kPatternSize>& Pattern();

    // The two ciphers written here from their definitions, one block each (for their vectors).
    static void IdeaExpand(const uint8_t key[16], uint16_t encrypt[52], uint16_t decrypt[52]);
    static void IdeaBlock(const uint16_t keys[52], const uint8_t in[8], uint8_t out[8]);
    static void Rc5Expand(const uint8_t key[16], uint32_t schedule[26]);
    static void Rc5Encrypt(const uint32_t schedule[26], const uint8_t in[8], uint8_t out[8]);
    static void Rc5Decrypt(const uint32_t schedule[26], const uint8_t in[8], uint8_t out[8]);

private:
    void EncipherBlock(const uint8_t* in, uint8_t* out);
    void DecipherBlock(const uint8_t* in, uint8_t* out);
    void FreeContexts();

    uint32_t m_type = 0;
    bool m_keyed = false;
    std::array<uint16_t, 52> m_ideaEncrypt{};
    std::array<uint16_t, 52> m_ideaDecrypt{};
    std::array<uint32_t, 26> m_rc5{};
    // The library ciphers (AES, CAST-128, Blowfish, RC2) run from a private library context.
    evp_cipher_ctx_st* m_encrypt = nullptr;
    evp_cipher_ctx_st* m_decrypt = nullptr;
    std::array<uint8_t, kPatternSize> m_initial{};
    std::array<uint8_t, kPatternSize> m_chain{};
};
