/*
 * Turns a clear secret into protected Base64 text kept in the settings and back again, and makes
 * random bytes and new keys. Saving encodes the value before the settings are opened; loading
 * reads the text and then decodes it, so both directions pass through runTwoCalls. Along that path
 * an empty string stands for failure or absence, while the random generator throws instead.
 */
#include "plugin/SecUtility.h"

#include "keldcodec/password_mechanism.h"
#include "plugin/ZevProtect.h"

#include <QSettings>
#include <QString>

#include <openssl/err.h>
#include <openssl/rand.h>
#include <sodium.h>
#include <spdlog/spdlog.h>

#include <limits>
#include <stdexcept>
#include <vector>

namespace {

const QString group = QStringLiteral("LoginData");

using ProtectCall = int (*)(const unsigned char*, uint32_t, unsigned char*, uint32_t*);

// The two-call size protocol of the exports; the temporary buffer is wiped before release.
std::string runTwoCalls(ProtectCall aCall, const std::string& aInput)
{
    // The exports take 32-bit lengths: the cast below would cut a longer input, and only a part of
    // it would be processed.
    if (aInput.size() > std::numeric_limits<uint32_t>::max())
        return std::string();
    const auto* input = reinterpret_cast<const unsigned char*>(aInput.data());
    const auto inputLength = uint32_t(aInput.size());
    uint32_t size = 0;
    // With a null output the call only reports the needed size, and 2 is the answer that says so;
    // any other code ends here with an empty result.
    if (aCall(input, inputLength, nullptr, &size) != 2)
        return std::string();
    std::vector<unsigned char> buffer(size);
    std::string result;
    // The size goes in by pointer again, so the result takes the length it holds after this call
    // rather than buffer.size().
    if (aCall(input, inputLength, buffer.data(), &size) == 0)
        result.assign(reinterpret_cast<const char*>(buffer.data()), size);
    sodium_memzero(buffer.data(), buffer.size());
    return result;
}

} // namespace

std::string SecUtilityBase::generateSecureRandomBytes(int aCount)
{
    std::string bytes(std::size_t(aCount > 0 ? aCount : 0), '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), aCount) != 1) {
        char text[256] = {};
        ERR_error_string_n(ERR_get_error(), text, sizeof text);
        spdlog::error("SecUtilityBase::generateSecureRandomBytes Failed to generate secure random bytes: {}",
                      text);
        throw std::runtime_error(std::string("SecUtilityBase::generateCipherToken: RAND_bytes failed: ") +
                                 text);
    }
    return bytes;
}

std::string SecUtilityBase::generateCipherToken()
{
    static const char digits[] = "0123456789abcdef";
    std::string bytes = generateSecureRandomBytes(32);
    std::string token;
    token.reserve(64);
    for (unsigned char byte : bytes) {
        // High half first, so the byte 0xA7 gives "a7". The loop variable must stay unsigned: a
        // negative char would shift to a negative index.
        token += digits[byte >> 4];
        token += digits[byte & 0x0F];
    }
    sodium_memzero(bytes.data(), bytes.size());
    return token;
}

std::string SecUtility::encodeSecret(const std::string& aValue)
{
    const std::string sealed = runTwoCalls(zev_protect_encrypt, aValue);
    return sealed.empty() ? std::string() : Base64Encode(sealed);
}

std::string SecUtility::decodeSecret(const std::string& aText)
{
    // An absent key arrives from loadSecret as empty text and ends here, without a call to
    // unprotect it.
    if (aText.empty())
        return std::string();
    return runTwoCalls(zev_protect_decrypt, Base64Decode(aText));
}

bool SecUtility::saveSecret(const std::string& aKey, const std::string& aValue)
{
    const std::string encoded = encodeSecret(aValue);
    if (encoded.empty()) {
        // Storing an empty text would erase the only copy of the earlier value (for
        // "cipher_token" the chat database's key).
        spdlog::error(
            "SecUtility::saveSecret - the value of {} cannot be protected; the stored value is kept", aKey);
        return false;
    }
    QSettings settings;
    settings.beginGroup(group);
    settings.setValue(QString::fromStdString(aKey), QString::fromStdString(encoded));
    settings.endGroup();
    return true;
}

std::string SecUtility::loadSecret(const std::string& aKey) const
{
    QSettings settings;
    settings.beginGroup(group);
    const QString text = settings.value(QString::fromStdString(aKey), QString()).toString();
    settings.endGroup();
    return decodeSecret(text.toStdString());
}

bool SecUtility::containsSecret(const std::string& aKey) const
{
    QSettings settings;
    settings.beginGroup(group);
    // Looks only for the key, so it can be true where loadSecret returns an empty string because
    // the text cannot be unprotected.
    const bool found = settings.contains(QString::fromStdString(aKey));
    settings.endGroup();
    return found;
}

void SecUtility::removeSecret(const std::string& aKey)
{
    QSettings settings;
    settings.beginGroup(group);
    settings.remove(QString::fromStdString(aKey));
    settings.endGroup();
}
