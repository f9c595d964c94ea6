#pragma once
// Protection of small secrets for the current user: what the Windows data-protection API does
// there, done here with libsodium under a per-user key file (see README.md).
//
// Threading: no shared state besides the key file, which is read on every call; reentrant.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dataprotection {

// The label every protected output of the plug-in carries.
inline constexpr std::string_view userLabel = "zev_user_dpl";

// Enciphers aSize bytes under the user's key (made on first use); the label is stored inside the
// output. False when the key cannot be had, with the reason on the log.
bool protect(const unsigned char* aData, std::size_t aSize, std::string_view aLabel,
             std::vector<unsigned char>& aProtected);

// The reverse; false for anything protect did not make under this user's key. aClear holds the
// clear bytes on success and is empty otherwise; the caller wipes it after use.
bool unprotect(const unsigned char* aProtected, std::size_t aSize, std::vector<unsigned char>& aClear);

// Where the user's key lies; empty when neither XDG_CONFIG_HOME nor HOME names a folder.
std::string keyFilePath();

} // namespace dataprotection
