#pragma once
// The plug-in's secure storage as the database worker reads it: the server's authentication
// token ("token") and the local cipher token ("cipher_token") under which the key store is keyed
// after a sign-in. The shell's SecUtility implements it.
//
// Threading: read from the database thread; an implementation must allow that.
#include <string>

class SecretStore
{
public:
    virtual ~SecretStore() = default;
    // The value, empty when absent.
    virtual std::string loadSecret(const std::string& aKey) const = 0;
    virtual bool containsSecret(const std::string& aKey) const = 0;
};
