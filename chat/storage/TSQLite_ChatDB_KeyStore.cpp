// Opening the chat database with the key store: the file's key is never kept by the chat
// database; every open asks the key store for it under the credentials the user signs in with.
#include "storage/TSQLite_ChatDB.h"

#include "storage/KeyStoreSession.h"
#include "storage/WipedText.h"

#include <sodium.h>

#include <filesystem>

namespace {

// The refusals of the key store as the caller sees them; codes without an entry become 1.
int mapKeyStoreRefusal(int aKeyStoreCode)
{
    switch (aKeyStoreCode) {
    case 7:
        return 101;
    case 1:
        return 102;
    case 2:
        return 103;
    case 3:
        return 104;
    case 4:
        return 105;
    case 5:
        return 106;
    case 6:
        return 107;
    case 8:
        return 108;
    case 10:
        return 109;
    default:
        return 1;
    }
}

KeyStoreCredential credentialOf(const std::string& aText, bool aIsToken)
{
    return KeyStoreCredential{aText, aIsToken ? 1 : 0};
}

} // namespace

int TSQLite_ChatDB::openWithKeyStore(const std::string& aBasePath, const std::string& aServer,
                                     const std::string& aUsername, const std::string& aNewCredential,
                                     bool aNewIsToken, const std::string& aCredential,
                                     bool aCredentialIsToken, bool aAllowWrite)
{
    db_name = aBasePath;
    db_name_v4 = aBasePath + "4";
    keystore_path = aBasePath + "4_encrypt";
    server = aServer;
    username = aUsername;
    new_credential = aNewCredential;
    new_credential_is_token = aNewIsToken;
    credential = aCredential;
    credential_is_token = aCredentialIsToken;

    // Any failure to examine the path other than "not found" passes out as filesystem_error.
    const bool exists = std::filesystem::exists(std::filesystem::path(db_name_v4));
    if (!exists && !aAllowWrite)
        return 0;

    WipedText key;
    const int code = unlockKeyStoreForKey(!exists, aAllowWrite, key);
    if (!keyStoreAccepted(code))
        return mapKeyStoreRefusal(code);
    if (key.text.empty())
        return 2;

    switch (openDatabase(aBasePath, key.text)) {
    case 0:
        return 0;
    case 3:
        return 3;
    case 4:
        return 4;
    case 5:
        return 5;
    case 1:
        return 2;
    default:
        return 1;
    }
}

void TSQLite_ChatDB::setNewCredential(const std::string& aCredential, bool aIsToken)
{
    new_credential = aCredential;
    new_credential_is_token = aIsToken;
}

void TSQLite_ChatDB::setCredential(const std::string& aCredential, bool aIsToken)
{
    credential = aCredential;
    credential_is_token = aIsToken;
}

int TSQLite_ChatDB::unlockKeyStore(bool aNewRecordCase, bool aWrite)
{
    KeyStoreSession session(keystore_path);
    session.setAccount(username, server);
    if (aNewRecordCase && !new_credential.empty() && !credential.empty() &&
        new_credential_is_token != credential_is_token) {
        // A first record for a password and a token: made for the password, then the token added.
        const KeyStoreCredential password{new_credential_is_token ? credential : new_credential, 0};
        const KeyStoreCredential token{new_credential_is_token ? new_credential : credential, 1};
        if (aWrite) {
            if (session.unlockWithPassword(password))
                session.unlock(token, password);
        } else {
            session.check(password, token);
        }
    } else {
        const KeyStoreCredential login = credentialOf(new_credential, new_credential_is_token);
        const KeyStoreCredential previous = credentialOf(credential, credential_is_token);
        if (aWrite)
            session.unlock(login, previous);
        else
            session.check(login, previous);
    }
    return session.lastResult();
}

int TSQLite_ChatDB::unlockKeyStoreForKey(bool aNewRecordCase, bool aWrite, WipedText& aKey)
{
    if (aNewRecordCase && !new_credential.empty() && !credential.empty() &&
        new_credential_is_token != credential_is_token) {
        // The first record for a password and a token takes logins of its own; the key then
        // comes from a login of its own too.
        const int code = unlockKeyStore(aNewRecordCase, aWrite);
        if (keyStoreAccepted(code))
            aKey.text = fetchDbKey();
        return code;
    }
    KeyStoreSession session(keystore_path);
    session.setAccount(username, server);
    session.unlockForKey(aKey.text, credentialOf(new_credential, new_credential_is_token),
                         credentialOf(credential, credential_is_token), aWrite);
    return session.lastResult();
}

std::string TSQLite_ChatDB::fetchDbKey()
{
    KeyStoreSession session(keystore_path);
    session.setAccount(username, server);
    std::string key;
    session.getDbKey(key, credentialOf(new_credential, new_credential_is_token),
                     credentialOf(credential, credential_is_token));
    return key;
}

int TSQLite_ChatDB::changeCredential(bool aWrite)
{
    const int code = unlockKeyStore(false, aWrite);
    // A refused change leaves the record under the old credential, so that one stays current.
    if (keyStoreAccepted(code)) {
        credential = new_credential;
        credential_is_token = new_credential_is_token;
    }
    return code;
}

int TSQLite_ChatDB::tryUpdateVersion()
{
    try {
        updateVersion();
        return 0;
    } catch (const TSQLite_Exception&) {
        return 1;
    }
}

bool TSQLite_ChatDB::upgradeWithKeyStore()
{
    WipedText key;
    if (!keyStoreAccepted(unlockKeyStoreForKey(true, true, key)) || key.text.empty())
        return false;
    try {
        return upgradeSQLiteVersion3to4(key.text);
    } catch (const TSQLite_Exception&) {
        return false;
    }
}
