#pragma once
// One conversation with the key store on behalf of the chat database: each operation is a whole
// cycle (initialise, log in, at most one password fetch, clear), so no secret outlives the call.
// A value on the stack of one thread; it holds no secret itself.
#include <cstdint>
#include <string>

struct KeyStoreCredential
{
    std::string secret;
    // Exactly 1 is a token; any other value is a password.
    std::int32_t kind = 0;

    bool isToken() const { return kind == 1; }
};

// The key store's codes that let the user in: 0, and 9 (a record rebuilt but not written).
inline bool keyStoreAccepted(int aCode)
{
    return aCode == 0 || aCode == 9;
}

class KeyStoreSession
{
public:
    explicit KeyStoreSession(std::string aKeyStorePath);

    // Note the order: user name first.
    void setAccount(const std::string& aUsername, const std::string& aServer);
    int lastResult() const { return FLastResult; }

    // The database key as 64 hexadecimal characters, or empty when the store refused. Never writes
    // a new row (format and level upgrades excepted).
    void getDbKey(std::string& aOutput, const KeyStoreCredential& aLogin,
                  const KeyStoreCredential& aPrevious);
    // Logs in and writes what the login creates or re-keys; true for 0 and 9.
    bool unlock(const KeyStoreCredential& aLogin, const KeyStoreCredential& aPrevious);
    // unlock (aWrite) or check, and after a login of 0 the database key as getDbKey gives it, all
    // in one login: the key derivation, which is nearly all of an open's cost, runs once.
    bool unlockForKey(std::string& aDbKey, const KeyStoreCredential& aLogin,
                      const KeyStoreCredential& aPrevious, bool aWrite);
    // The same without writing.
    bool check(const KeyStoreCredential& aLogin, const KeyStoreCredential& aPrevious);
    // Logs in (and so creates the first row) with one credential alone; true only for 0.
    bool unlockWithPassword(const KeyStoreCredential& aCredential);

private:
    bool hasAccount();
    int login(const KeyStoreCredential& aLogin, const KeyStoreCredential& aPrevious, bool aWrite);

    std::string FKeyStorePath;
    std::string FServer;
    std::string FUsername;
    std::int32_t FLastResult = 1;
};
