#pragma once
// The store of protected secrets: each value protected for the current user, written as Base64
// text under the settings group "LoginData" ("token", "cipher_token", "token_open_ai",
// "KeldConfString"), and the generator of new chat database keys.
//
// Threading: no state of its own; every call opens its own QSettings object. Called from the main
// thread and from the database thread (as the database worker's SecretStore).
#include "managers/SecretStore.h"

#include <string>

class SecUtilityBase
{
public:
    virtual ~SecUtilityBase() = default;

    // Protects and stores the value; false (the stored value kept) when it cannot be protected.
    virtual bool saveSecret(const std::string& aKey, const std::string& aValue) = 0;
    // The clear value, empty when absent or when it cannot be unprotected.
    virtual std::string loadSecret(const std::string& aKey) const = 0;
    virtual bool containsSecret(const std::string& aKey) const = 0;
    virtual void removeSecret(const std::string& aKey) = 0;

    // aCount bytes of the cryptographic random generator; throws std::runtime_error when it fails.
    static std::string generateSecureRandomBytes(int aCount);
    // A new chat database key: 32 random bytes as 64 lower-case hexadecimal digits.
    static std::string generateCipherToken();
};

class SecUtility : public SecUtilityBase, public SecretStore
{
public:
    bool saveSecret(const std::string& aKey, const std::string& aValue) override;
    std::string loadSecret(const std::string& aKey) const override;
    bool containsSecret(const std::string& aKey) const override;
    void removeSecret(const std::string& aKey) override;

    // The stored text of a clear value (empty when it cannot be protected), and the reverse.
    static std::string encodeSecret(const std::string& aValue);
    static std::string decodeSecret(const std::string& aText);
};
