#pragma once
// Result codes of opening the chat database with the key store (TSQLite_ChatDB::openWithKeyStore
// returns them as int).
namespace ChatDbSec {

enum OpenResult : int
{
    Opened = 0,
    Failure = 1,
    NoDatabaseKey = 2,
    SchemaUpdateNeeded = 3,
    FormatUpgradeNeeded = 4,
    SchemaUpdateAndFormatUpgradeNeeded = 5,
    // 101 to 109: the key store refused (its codes 7, 1, 2, 3, 4, 5, 6, 8 and 10).
    KeyStoreDamagedSlot = 101,
    // No account named, or the key store not initialised.
    KeyStoreNoAccount = 102,
    KeyStoreWrongCredential = 103,
    // The user's sealed database key does not open.
    KeyStoreSealedKeyUnreadable = 104,
    // A first record without the certificate it seals.
    KeyStoreNoCertificate = 105,
    KeyStoreNoProofOfPreviousPassword = 106,
    KeyStoreNoPreviousCredential = 107,
    KeyStoreOlderFormatRow = 108,
    KeyStoreTokenWithoutUser = 109,
};

// The refusals after which the user is asked for the previous password.
constexpr bool needsOldPassword(int aCode)
{
    return aCode == 103 || aCode == 104 || aCode == 106 || aCode == 107;
}

} // namespace ChatDbSec
