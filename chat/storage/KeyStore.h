#pragma once
// The key store: for each pair of KELD server and user name, the chat database's password and the
// user's key pair and certificate, sealed under a random master key; the master key is stored once
// per kind of credential (password or token), sealed under a key derived from that credential.
//
// The unlocked state is one per process, in static storage, without a lock: calls must come from
// one thread at a time (the chat database's thread, or the legacy import's worker, never both).
// Secrets stay sealed under the master key in that state; a plain secret exists only inside the
// operation that needs it and is wiped before it returns.
#include <functional>
#include <string>

// Result codes of keyStoreLogin.
namespace keystore {
inline constexpr int kLoginOk = 0;
inline constexpr int kNotInitialised = 1;
inline constexpr int kBadCredential = 2;
inline constexpr int kNoCertificate = 4;
inline constexpr int kNoMatchingRow = 5;
inline constexpr int kNoPreviousCredential = 6;
inline constexpr int kCryptoFailure = 7;
inline constexpr int kTokenOnOldRow = 8;
inline constexpr int kRebuiltNotWritten = 9;
inline constexpr int kTokenWithoutUser = 10;

inline constexpr int kKindPassword = 0;
inline constexpr int kKindToken = 1;
} // namespace keystore

// Initialises libsodium (throws zevException "Cannot initialize libsodium"), wipes the secrets of
// an earlier login and remembers the key-store file.
void keyStoreInit(const char* aKeyStorePath);

// Unlocks the user's row, creating, converting or re-keying it as needed; 0 on success, otherwise
// one of the codes above, with the state wiped and not logged in. With aWrite false the user's row
// is not added or re-keyed in the file, except that an older row format or cost level is always
// upgraded in place. The first row of an empty file is made for a password; a token given as the
// previous credential then gets its slot in that row too.
int keyStoreLogin(const std::string& aServer, const std::string& aUsername, bool aLoginIsToken,
                  const std::string& aLogin, bool aPreviousIsToken, const std::string& aPrevious,
                  const std::string& aCertificate, bool aWrite);

// 0 and the database password as 64 lower-case hexadecimal characters; 1 not initialised, 2 not
// logged in, 3 an empty tag or a sealed password that does not open.
int keyStoreGetDbPassword(const std::string& aTag, std::string& aOutput);

// Wipes every secret and leaves the store not initialised and not logged in.
void keyStoreClear();

// Begins working out, on a thread of its own, the password's key of a first record of
// (aServer, aUsername), as keyStoreLogin would derive it when it creates that record for this
// password: the next record made for the password takes it instead of deriving it again. Such a
// record is written without the password's verifier, which keyStoreStartPreparedVerifier then makes
// on a thread of its own and keyStoreCompletePreparedRecord writes into the record; until then the
// record opens under the password's slot alone, and a password login that finds a record without
// its verifier (a program that stopped in between) adds it.
// It is the one prepared record of the process (an earlier one is dropped), is taken by the next
// record made for a password, whichever, and is otherwise kept until keyStoreDropPreparedRecord.
// Callable from any thread; the derivation takes 256 MiB while it runs.
void keyStorePrepareFirstRecord(const std::string& aServer, const std::string& aUsername,
                                const std::string& aPassword);
// Starts making the verifier of the last record written from a preparation, on a thread of its own
// (256 MiB while it runs); aReady, when given, is called on that thread once it is made. False when
// there is no such record or its verifier is under way already.
bool keyStoreStartPreparedVerifier(std::function<void()> aReady = {});
// Writes the verifier of the last record written from a preparation into it, making it or waiting
// for it if need be; true when it was written. Nothing is written when the record has been made
// again or given a verifier since. From the thread that logs in (it writes the key-store file).
bool keyStoreCompletePreparedRecord();
// Waits for a preparation under way and wipes what it worked out, a verifier not yet written too.
void keyStoreDropPreparedRecord();
