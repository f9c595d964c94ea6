#include "keldcodec/password_mechanism.h"

#include "base/Exception.h"
#include "base/StringUtils.h"
#include "keldcodec/secret_settings.h"
#include "keldcodec/twofish.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

namespace {

std::string gReadyMarker;
std::string gProviderPath;
std::string gMasterKey;
std::string gMechanismKey;
std::string gTransportKeyPassphrase;
std::string gLegacyDatabaseKey;
// Why the last set-up left the mechanism not ready: a path and a line at most, never a value.
std::string gNotReadyReason;
// The secrets file's values, kept by the set-up until the secrets are filled.
std::optional<std::string> gMechanismKeySetting;
std::optional<std::string> gTransportKeyPassphraseSetting;
std::optional<std::string> gLegacyDatabaseKeySetting;
std::once_flag gSecretsFilled;

// Any 43-character text; it only marks the ready state.
constexpr char kReadyText[] = "KELD password mechanism is set up and ready";
static_assert(sizeof kReadyText - 1 == 43);

constexpr char kNotReadyMessage[] = "CRITICAL ERROR: password mechanism not ready";

// The master key is never held whole in the program: four masked pieces, stored out of order.
constexpr std::uint8_t kMasterKeyPieces[4][8] = {
    {0x19, 0x25, 0x3B, 0x3A, 0x2C, 0x25, 0x68, 0x1D},
    {0xF2, 0xAF, 0xD3, 0xAC, 0xF5, 0xEF, 0xF8, 0xEB},
    {0x8B, 0xB6, 0xA8, 0x82, 0x9C, 0x86, 0xFC, 0x9F},
    {0xCB, 0xC1, 0xCC, 0xB0, 0xF0, 0xF6, 0xAC, 0xD7},
};
constexpr std::uint8_t kMasterKeyPieceMasks[4] = {0x5C, 0x82, 0xCC, 0x86};
constexpr unsigned kMasterKeyPieceOrder[4] = {1, 3, 0, 2};

// The built-in secrets, enciphered under the master key, as Base64. Peers and existing files
// depend on these values: never change them.
constexpr char kStoredMechanismKey[] = "c5DWejFj2m6sArY1";
constexpr char kStoredTransportKeyPassphrase[] = "dhoCj4awzGr1Cb2Akf0Ih3qTpVk3";
constexpr char kStoredLegacyDatabaseKey[] =
    "MgLvUgGWMkxja5cqp6OSDxp5FivpT25Ru3lfVxE+igX6I1VrlWQUUdNIThHySl33N6DU";

// Scrambler parameters, shared with every peer that reads scrambled strings.
constexpr std::uint8_t kScrambleConstant = 0x65;
constexpr std::uint8_t kScrambleSeed = 0x8C;
constexpr unsigned kScrambleBitA = 1;
constexpr unsigned kScrambleBitB = 6;
constexpr bool kFirstPairExchangesHighNibbles = true;

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kLowerHexDigits[] = "0123456789abcdef";
constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

constexpr std::size_t kCipherPieceSize = 8192;

void SetNotReady(const std::string& aReason)
{
    gNotReadyReason = aReason;
    std::fprintf(stderr, "password mechanism: %s\n", aReason.c_str());
}

// The error of every entry point that needs the set-up, with the reason.
Exception NotReadyError()
{
    return Exception(std::string(kNotReadyMessage) + ": " +
                     (gNotReadyReason.empty() ? std::string("the set-up has not run") : gNotReadyReason));
}

bool IsReady()
{
    return gReadyMarker.size() == sizeof kReadyText - 1 &&
           std::memcmp(gReadyMarker.data(), kReadyText, sizeof kReadyText - 1) == 0;
}

std::string BuildMasterKey()
{
    std::string key;
    key.reserve(sizeof kMasterKeyPieces);
    for (unsigned slot : kMasterKeyPieceOrder)
        for (std::uint8_t byte : kMasterKeyPieces[slot])
            key.push_back(static_cast<char>(byte ^ kMasterKeyPieceMasks[slot]));
    return key;
}

void RunCipher(const std::string& aKey, const std::string& aData, std::string& aOutput, bool aEncrypt)
{
    if (aData.empty()) {
        aOutput.clear();
        return;
    }

    std::uint8_t digest[20];
    SHA1Digest(aKey, digest);
    Twofish cipher;
    cipher.SetKey(digest, sizeof digest, nullptr);
    OPENSSL_cleanse(digest, sizeof digest);

    // Both chaining values are zero now, so this yields E(0), the start of every chain.
    std::uint8_t zeroEncrypted[Twofish::BlockSize] = {};
    cipher.EncryptCBC(zeroEncrypted, zeroEncrypted);
    std::memcpy(cipher.initialIV, zeroEncrypted, sizeof zeroEncrypted);
    cipher.ResetCBC();
    OPENSSL_cleanse(zeroEncrypted, sizeof zeroEncrypted);

    // The data is appended first and then ciphered where it lies in the output. So the output
    // may be the data itself (or the key, digested above): nothing is read from either after
    // the output starts to change.
    const std::size_t start = aOutput.size();
    const std::size_t size = aData.size();
    aOutput.append(aData);
    std::uint8_t work[kCipherPieceSize];
    for (std::size_t offset = 0; offset < size; offset += kCipherPieceSize) {
        const std::size_t pieceSize = std::min(kCipherPieceSize, size - offset);
        char* piece = aOutput.data() + start + offset;
        std::memcpy(work, piece, pieceSize);
        const std::size_t wholeBlocks = pieceSize - pieceSize % Twofish::BlockSize;
        if (aEncrypt)
            cipher.EncryptCBC(work, work, wholeBlocks);
        else
            cipher.DecryptCBC(work, work, wholeBlocks);
        const std::size_t tail = pieceSize - wholeBlocks;
        if (tail != 0) {
            // E(currentIV XOR currentIV) = E(0) whatever the chain holds. The tail's first byte
            // stays as it is; peers and stored values rely on exactly this rule.
            std::uint8_t mask[Twofish::BlockSize];
            std::memcpy(mask, cipher.currentIV, sizeof mask);
            cipher.EncryptCBC(mask, mask);
            for (std::size_t i = 1; i < tail; ++i)
                work[wholeBlocks + i] ^= mask[i];
            OPENSSL_cleanse(mask, sizeof mask);
        }
        std::memcpy(piece, work, pieceSize);
    }
    OPENSSL_cleanse(work, sizeof work);
    cipher.Clear();
}

void FillSecret(std::string& aValue, const std::optional<std::string>& aSetting, const char* aStoredText)
{
    aValue.clear();
    if (aSetting)
        aValue = *aSetting;
    else
        PasswordMechanism::DecryptWithKey(gMasterKey, Base64Decode(aStoredText), aValue);
}

// The secrets are filled on their first use, once, whichever thread asks first: deciphering a
// built-in one takes OpenSSL's first digest, which sets up the library's providers, and a start
// that shows the sign-in screen needs none of them yet. Only after a set-up that made the
// mechanism ready. An exception (no SHA-1) leaves them to the next use.
void FillSecrets()
{
    std::call_once(gSecretsFilled, [] {
        gMasterKey = BuildMasterKey();
        FillSecret(gMechanismKey, gMechanismKeySetting, kStoredMechanismKey);
        FillSecret(gTransportKeyPassphrase, gTransportKeyPassphraseSetting, kStoredTransportKeyPassphrase);
        FillSecret(gLegacyDatabaseKey, gLegacyDatabaseKeySetting, kStoredLegacyDatabaseKey);
        gMechanismKeySetting.reset();
        gTransportKeyPassphraseSetting.reset();
        gLegacyDatabaseKeySetting.reset();
    });
}

// A secret once the mechanism is ready, else the empty text.
const std::string& Secret(const std::string& aValue)
{
    static const std::string empty;
    if (!IsReady())
        return empty;
    FillSecrets();
    return aValue;
}

// --- Scrambler steps, each its own inverse except the chaining ------------------------------

void ExchangeMirroredNibbles(std::string& aBytes)
{
    const std::size_t n = aBytes.size();
    for (std::size_t k = 0; k < n / 2; ++k) {
        const bool high = (k % 2 == 0) == kFirstPairExchangesHighNibbles;
        const std::uint8_t nibbleMask = high ? 0xF0 : 0x0F;
        auto& left = reinterpret_cast<std::uint8_t&>(aBytes[k]);
        auto& right = reinterpret_cast<std::uint8_t&>(aBytes[n - 1 - k]);
        const std::uint8_t difference = (left ^ right) & nibbleMask;
        left ^= difference;
        right ^= difference;
    }
}

void XorConstant(std::string& aBytes)
{
    for (char& byte : aBytes)
        byte = static_cast<char>(static_cast<std::uint8_t>(byte) ^ kScrambleConstant);
}

void ExchangeBits(std::string& aBytes)
{
    for (char& byte : aBytes) {
        const auto value = static_cast<std::uint8_t>(byte);
        if (((value >> kScrambleBitA) ^ (value >> kScrambleBitB)) & 1)
            byte = static_cast<char>(value ^ ((1u << kScrambleBitA) | (1u << kScrambleBitB)));
    }
}

std::uint8_t ByteAt(const std::string& aBytes, std::size_t aIndex)
{
    return static_cast<std::uint8_t>(aBytes[aIndex]);
}

} // namespace

namespace PasswordMechanism {

const std::string& providerPath = gProviderPath;

const std::string& transportKeyPassphrase()
{
    return Secret(gTransportKeyPassphrase);
}

const std::string& legacyDatabaseKey()
{
    return Secret(gLegacyDatabaseKey);
}

void Initialise()
{
    // Provider loading stays off here; SetProviderPath records the engine's data folder only.
    Setup(std::string());
}

void Setup(const std::string& aProviderSearchPath)
{
    if (IsReady())
        return;
    if (!aProviderSearchPath.empty() && !load_oqs_provider(aProviderSearchPath)) {
        SetNotReady("the OpenSSL provider oqsprovider could not be loaded from " + aProviderSearchPath);
        return;
    }
    keld_secret_settings settings;
    read_keld_secret_settings(settings);
    if (!settings.problem.empty()) {
        SetNotReady(settings.problem);
        return;
    }

    gMechanismKeySetting = std::move(settings.mechanism_key);
    gTransportKeyPassphraseSetting = std::move(settings.transport_key_passphrase);
    gLegacyDatabaseKeySetting = std::move(settings.legacy_database_key);
    gNotReadyReason.clear();
    gReadyMarker = kReadyText;
}

void SetProviderPath(const std::string& aPath)
{
    if (&aPath == &gProviderPath)
        return;
    gProviderPath = aPath;
}

void EncryptWithKey(const std::string& aKey, const std::string& aData, std::string& aOutput)
{
    RunCipher(aKey, aData, aOutput, true);
}

void DecryptWithKey(const std::string& aKey, const std::string& aData, std::string& aOutput)
{
    RunCipher(aKey, aData, aOutput, false);
}

void EncryptToBase64(const std::string& aKey, const std::string& aClearText, std::string& aOutput)
{
    // The output is written last: it may be the key or the clear text.
    if (aClearText.empty()) {
        aOutput.clear();
        return;
    }
    if (!IsReady()) {
        aOutput.clear();
        throw NotReadyError();
    }
    std::string enciphered;
    EncryptWithKey(aKey, aClearText, enciphered);
    aOutput = Base64Encode(enciphered);
}

std::string EncryptToHex(const std::string& aClearText)
{
    if (aClearText.empty())
        return std::string();
    if (!IsReady())
        throw NotReadyError();
    FillSecrets();
    std::string enciphered;
    EncryptWithKey(gMechanismKey, aClearText, enciphered);
    return BytesToHex(enciphered);
}

std::string Decrypt(const std::string& aHexText)
{
    if (aHexText.empty())
        return std::string();
    if (!IsReady())
        throw NotReadyError();
    FillSecrets();
    std::string clear;
    DecryptWithKey(gMechanismKey, HexToBytes(aHexText), clear);
    return clear;
}

} // namespace PasswordMechanism

namespace {

// Steps 2 to 5 of loading; false sends the caller to the error-queue dump.
bool LoadAndCheckProvider(const char* aName)
{
    int returned = OSSL_PROVIDER_available(nullptr, aName);
    if (returned != 0) {
        std::fprintf(stderr, "OSSL_PROVIDER_available returned %i, but 0 was expected\n", returned);
        return false;
    }
    OSSL_PROVIDER* provider = OSSL_PROVIDER_load(nullptr, aName);
    if (provider == nullptr) {
        std::fprintf(stderr, "OSSL_PROVIDER_load failed\n");
        return false;
    }
    returned = OSSL_PROVIDER_available(nullptr, aName);
    if (returned != 1) {
        std::fprintf(stderr, "OSSL_PROVIDER_available returned %i, but 1 was expected\n", returned);
        return false;
    }
    returned = OSSL_PROVIDER_self_test(provider);
    if (returned != 1) {
        std::fprintf(stderr, "OSSL_PROVIDER_self_test failed with returned code %i\n", returned);
        return false;
    }
    return true;
}

} // namespace

bool load_oqs_provider(const std::string& aSearchPath)
{
    const int returned = OSSL_PROVIDER_set_default_search_path(nullptr, aSearchPath.c_str());
    if (returned != 1) {
        std::fprintf(stderr, "OSSL_PROVIDER_set_default_search_path returned %i, but 1 was expected\n",
                     returned);
        return false;
    }
    if (LoadAndCheckProvider("oqsprovider"))
        return true;
    std::fprintf(stderr, "load_oqs_provider failed. Dumping OpenSSL error queue.\n");
    ERR_print_errors_fp(stderr);
    return false;
}

void SHA1Digest(const std::string& aText, std::uint8_t* aDigest)
{
    // Computed aside and copied at the end: the 20 bytes may lie inside the text.
    std::uint8_t digest[20] = {};
    EVP_MD* sha1 = EVP_MD_fetch(nullptr, "sha1", nullptr);
    unsigned int length = 0;
    const bool done = sha1 != nullptr &&
                      EVP_Digest(aText.data(), aText.size(), digest, &length, sha1, nullptr) == 1 &&
                      length == 20;
    EVP_MD_free(sha1);
    if (!done) {
        // Keying a cipher with undefined bytes would lose the data; refuse instead.
        ERR_clear_error();
        std::memset(aDigest, 0, sizeof digest);
        throw Exception("SHA-1 digest is not available");
    }
    std::memcpy(aDigest, digest, sizeof digest);
    OPENSSL_cleanse(digest, sizeof digest);
}

std::string SHA1Hex(const std::string& aText)
{
    if (aText.empty())
        return std::string();
    std::uint8_t digest[20];
    SHA1Digest(aText, digest);
    std::string hex;
    hex.reserve(40);
    for (std::uint8_t byte : digest) {
        hex.push_back(kUpperHexDigits[byte >> 4]);
        hex.push_back(kUpperHexDigits[byte & 0x0F]);
    }
    return hex;
}

std::string BytesToHex(const std::string& aBytes)
{
    std::string hex;
    hex.reserve(2 * aBytes.size());
    for (char c : aBytes) {
        const auto byte = static_cast<std::uint8_t>(c);
        hex.push_back(kLowerHexDigits[byte >> 4]);
        hex.push_back(kLowerHexDigits[byte & 0x0F]);
    }
    return hex;
}

std::string HexToBytes(const std::string& aText)
{
    static const std::array<int, 256> digitValues = [] {
        std::array<int, 256> values{};
        values.fill(-1);
        for (int i = 0; i < 16; ++i)
            values[static_cast<std::uint8_t>(kLowerHexDigits[i])] = i;
        return values;
    }();
    const std::string lower = LowerCase(aText);
    std::string bytes;
    bytes.reserve(lower.size() / 2);
    for (std::size_t i = 0; i + 1 < lower.size(); i += 2) {
        const int value = 16 * digitValues[static_cast<std::uint8_t>(lower[i])] +
                          digitValues[static_cast<std::uint8_t>(lower[i + 1])];
        bytes.push_back(static_cast<char>(static_cast<std::uint8_t>(value & 0xFF)));
    }
    return bytes;
}

std::string ScrambleString(const std::string& aText)
{
    std::string result;
    try {
        std::string bytes = aText;
        ExchangeMirroredNibbles(bytes);
        XorConstant(bytes);
        ExchangeBits(bytes);
        if (!bytes.empty()) {
            bytes[0] = static_cast<char>(ByteAt(bytes, 0) ^ kScrambleSeed);
            for (std::size_t i = 1; i < bytes.size(); ++i)
                bytes[i] = static_cast<char>(ByteAt(bytes, i) ^ ByteAt(bytes, i - 1));
        }
        result = BytesToHex(bytes);
    } catch (...) {
        // Only memory exhaustion gets here; the caller gets what was built.
    }
    return result;
}

std::string UnscrambleString(const std::string& aHexText)
{
    std::string result;
    try {
        std::string bytes = HexToBytes(LowerCase(aHexText));
        for (std::size_t i = bytes.size(); i-- > 1;)
            bytes[i] = static_cast<char>(ByteAt(bytes, i) ^ ByteAt(bytes, i - 1));
        if (!bytes.empty())
            bytes[0] = static_cast<char>(ByteAt(bytes, 0) ^ kScrambleSeed);
        ExchangeBits(bytes);
        XorConstant(bytes);
        ExchangeMirroredNibbles(bytes);
        result = std::move(bytes);
    } catch (...) {
        // Only memory exhaustion gets here; the caller gets what was built.
    }
    return result;
}

std::string Base64Encode(const std::string& aBytes)
{
    std::string text;
    text.reserve((aBytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= aBytes.size(); i += 3) {
        const std::uint32_t group =
            (ByteAt(aBytes, i) << 16) | (ByteAt(aBytes, i + 1) << 8) | ByteAt(aBytes, i + 2);
        text.push_back(kBase64Alphabet[(group >> 18) & 0x3F]);
        text.push_back(kBase64Alphabet[(group >> 12) & 0x3F]);
        text.push_back(kBase64Alphabet[(group >> 6) & 0x3F]);
        text.push_back(kBase64Alphabet[group & 0x3F]);
    }
    const std::size_t rest = aBytes.size() - i;
    if (rest != 0) {
        std::uint32_t group = static_cast<std::uint32_t>(ByteAt(aBytes, i)) << 16;
        if (rest == 2)
            group |= static_cast<std::uint32_t>(ByteAt(aBytes, i + 1)) << 8;
        text.push_back(kBase64Alphabet[(group >> 18) & 0x3F]);
        text.push_back(kBase64Alphabet[(group >> 12) & 0x3F]);
        text.push_back(rest == 2 ? kBase64Alphabet[(group >> 6) & 0x3F] : '=');
        text.push_back('=');
    }
    return text;
}

std::string Base64Decode(const std::string& aText)
{
    std::string bytes;
    bytes.reserve(aText.size() / 4 * 3 + 2);
    std::uint32_t group = 0;
    unsigned count = 0;
    for (char c : aText) {
        const char* found = c == '\0' ? nullptr : std::strchr(kBase64Alphabet, c);
        if (found == nullptr)
            break; // "=" or a foreign character ends the text
        group = (group << 6) | static_cast<std::uint32_t>(found - kBase64Alphabet);
        if (++count == 4) {
            bytes.push_back(static_cast<char>(group >> 16));
            bytes.push_back(static_cast<char>((group >> 8) & 0xFF));
            bytes.push_back(static_cast<char>(group & 0xFF));
            group = 0;
            count = 0;
        }
    }
    if (count >= 2) {
        group <<= 6 * (4 - count);
        bytes.push_back(static_cast<char>(group >> 16));
        if (count == 3)
            bytes.push_back(static_cast<char>((group >> 8) & 0xFF));
    }
    return bytes;
}
