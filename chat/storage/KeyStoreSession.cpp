#include "storage/KeyStoreSession.h"

#include "storage/KeyStore.h"

#include <utility>

namespace {

// The certificate text of a new row; it has no other use.
const std::string kCertificate = "42";

// Clears the key store however the operation ends, so that no secret outlives it.
struct ClearOnExit
{
    ~ClearOnExit() { keyStoreClear(); }
};

} // namespace

KeyStoreSession::KeyStoreSession(std::string aKeyStorePath) : FKeyStorePath(std::move(aKeyStorePath)) {}

void KeyStoreSession::setAccount(const std::string& aUsername, const std::string& aServer)
{
    FUsername = aUsername;
    FServer = aServer;
}

bool KeyStoreSession::hasAccount()
{
    if (FKeyStorePath.empty() || FServer.empty() || FUsername.empty()) {
        FLastResult = 1;
        return false;
    }
    return true;
}

int KeyStoreSession::login(const KeyStoreCredential& aLogin, const KeyStoreCredential& aPrevious, bool aWrite)
{
    return keyStoreLogin(FServer, FUsername, aLogin.isToken(), aLogin.secret, aPrevious.isToken(),
                         aPrevious.secret, kCertificate, aWrite);
}

void KeyStoreSession::getDbKey(std::string& aOutput, const KeyStoreCredential& aLogin,
                               const KeyStoreCredential& aPrevious)
{
    aOutput.clear();
    if (!hasAccount())
        return;
    ClearOnExit clear;
    keyStoreInit(FKeyStorePath.c_str());
    FLastResult = login(aLogin, aPrevious, false);
    if (FLastResult != 0)
        return;
    FLastResult = keyStoreGetDbPassword(kCertificate, aOutput);
    if (FLastResult != 0)
        aOutput.clear();
}

bool KeyStoreSession::unlockForKey(std::string& aDbKey, const KeyStoreCredential& aLogin,
                                   const KeyStoreCredential& aPrevious, bool aWrite)
{
    aDbKey.clear();
    if (!hasAccount())
        return false;
    ClearOnExit clear;
    keyStoreInit(FKeyStorePath.c_str());
    FLastResult = login(aLogin, aPrevious, aWrite);
    // The key is handed out only for a plain login, as getDbKey does; a rebuilt row that was
    // not written (9) is accepted but gives no key.
    if (FLastResult == 0 && keyStoreGetDbPassword(kCertificate, aDbKey) != 0)
        aDbKey.clear();
    return keyStoreAccepted(FLastResult);
}

bool KeyStoreSession::unlock(const KeyStoreCredential& aLogin, const KeyStoreCredential& aPrevious)
{
    if (!hasAccount())
        return false;
    ClearOnExit clear;
    keyStoreInit(FKeyStorePath.c_str());
    FLastResult = login(aLogin, aPrevious, true);
    return keyStoreAccepted(FLastResult);
}

bool KeyStoreSession::check(const KeyStoreCredential& aLogin, const KeyStoreCredential& aPrevious)
{
    if (!hasAccount())
        return false;
    ClearOnExit clear;
    keyStoreInit(FKeyStorePath.c_str());
    FLastResult = login(aLogin, aPrevious, false);
    return keyStoreAccepted(FLastResult);
}

bool KeyStoreSession::unlockWithPassword(const KeyStoreCredential& aCredential)
{
    if (!hasAccount())
        return false;
    ClearOnExit clear;
    // Without this the login would always answer "not initialised", and a first row for a password
    // and a token could never be made.
    keyStoreInit(FKeyStorePath.c_str());
    FLastResult = login(aCredential, KeyStoreCredential{}, true);
    return FLastResult == 0;
}
