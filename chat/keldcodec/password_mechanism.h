#pragma once
// The password mechanism: a Twofish cipher for short texts under a key text hashed with SHA-1,
// SHA-1 digest texts, a reversible scrambling of short strings, a small Base64 codec and the
// hexadecimal conversions, and a one-time set-up that provides the process-wide secrets.
//
// Threading: PasswordMechanism::Initialise runs once on the host's main thread before anything
// else uses the mechanism; afterwards the process-wide values are only read and every operation
// may be called from any thread (each call works on its own locals and its own Twofish object;
// the secrets are filled once, under std::call_once, by the first call that needs them).
//
// Secrets: the built-in secrets are carried enciphered only. A deployment may replace any of
// them with a secrets file read by the set-up (keldcodec/secret_settings.h). A file that cannot
// be used, or a provider that does not load, leaves the mechanism not ready; the reason (a path
// and a line, never a value) goes to standard error and into the not-ready error,
// "CRITICAL ERROR: password mechanism not ready: <reason>".
#include <cstdint>
#include <string>

namespace PasswordMechanism {

// Set-up with no provider search path. Call once, early.
void Initialise();
// Makes the mechanism ready and fills the secrets; does nothing once ready. A non-empty path
// first loads the "oqsprovider" OpenSSL provider from it; if that fails the mechanism stays not
// ready and a later call tries again.
void Setup(const std::string& aProviderSearchPath);
void SetProviderPath(const std::string& aPath);

// The cipher: Twofish under SHA-1(key text), CBC with E(0) as chaining start; a partial last
// block is masked with E(0) except its first byte. The output has the input's length.
// Both append to aOutput, except that empty data empties aOutput. Raise Exception only when
// OpenSSL cannot compute SHA-1 (see SHA1Digest). The output may be the key or the data itself
// (then the result follows the data), here and in EncryptToBase64.
void EncryptWithKey(const std::string& aKey, const std::string& aData, std::string& aOutput);
void DecryptWithKey(const std::string& aKey, const std::string& aData, std::string& aOutput);

// aOutput = Base64 of the cipher output. Empty clear text gives empty output; otherwise raises
// the not-ready Exception (and empties aOutput) when the mechanism is not ready.
void EncryptToBase64(const std::string& aKey, const std::string& aClearText, std::string& aOutput);
// Under the mechanism's own key, as lower-case hexadecimal text. Both raise Exception when the
// mechanism is not ready and the argument is not empty.
std::string EncryptToHex(const std::string& aClearText);
std::string Decrypt(const std::string& aHexText);

// Process-wide values, read-only for everyone but the set-up. Empty until the set-up has run.
extern const std::string& providerPath;
// The secrets, filled on the first use after the set-up (from any thread); empty before it.
// Raise Exception only when OpenSSL cannot compute SHA-1.
const std::string& transportKeyPassphrase();
const std::string& legacyDatabaseKey();

} // namespace PasswordMechanism

// Loads the OpenSSL provider "oqsprovider" from aSearchPath into the default library context.
// Reports every failure on standard error. True on success.
bool load_oqs_provider(const std::string& aSearchPath);

// SHA-1 of the text's bytes into 20 bytes, which may lie inside the text. Raises Exception if OpenSSL cannot
// compute it, so that no caller ever keys a cipher with undefined bytes.
void SHA1Digest(const std::string& aText, std::uint8_t* aDigest);
// 40 upper-case hexadecimal digits; empty text gives empty text.
std::string SHA1Hex(const std::string& aText);

// Two lower-case digits per byte, high nibble first.
std::string BytesToHex(const std::string& aBytes);
// Lenient: case-insensitive, a digit outside 0-9a-f counts as -1 (so "0g" is 0xFF), a trailing
// odd digit is ignored; never fails.
std::string HexToBytes(const std::string& aText);

// Reversible scrambling into lower-case hexadecimal text twice as long as the input.
std::string ScrambleString(const std::string& aText);
// Accepts upper-case digits too.
std::string UnscrambleString(const std::string& aHexText);

// RFC 4648 with "=" padding and no line breaks.
std::string Base64Encode(const std::string& aBytes);
// Lenient: reads up to the first "=" or foreign character and ignores the rest; a single
// leftover character gives nothing; never fails.
std::string Base64Decode(const std::string& aText);
