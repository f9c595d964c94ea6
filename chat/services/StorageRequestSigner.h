#pragma once
// Signing of file-storage requests: the URL to call, the headers to send and the request's
// HMAC-SHA256 signature over its canonical form, keyed by a key derived from the local date and
// the signing secret of the sign-in reply.
//
// Threading: no shared state. One signer may be used from any thread, also concurrently; the
// clock it was given must then be safe to call concurrently (the default one is).
#include <cstddef>
#include <ctime>
#include <functional>
#include <map>
#include <string>

// "%" and the byte's two lower-case hexadecimal digits.
std::string percentEncodeByte(unsigned char byte);
// Two lower-case hexadecimal digits per byte, high nibble first.
std::string bytesToHex(const unsigned char* bytes, size_t length);
// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256Hex(const void* data, size_t length);
// Copies letters, digits and "-._~" (and "/" unless encodeSlash); every other byte becomes
// percentEncodeByte of it.
std::string uriEncode(const std::string& text, bool encodeSlash);

class StorageRequestSigner
{
public:
    // The current time; the signer takes its local calendar date.
    using Clock = std::function<std::time_t()>;

    // The three bytes placed in front of the secret to form the first key (the build setting
    // TALVORO_STORAGE_KEY_PREFIX, shared with the storage server).
    static const char* keyPrefix();

    // aClock defaults to the machine's clock.
    explicit StorageRequestSigner(Clock aClock = {});

    // Returns the headers of the request (ordered by name, without "host"), writes the URL to
    // call into url (left as it was for an unknown operation outside iisMode) and replaces
    // lastHash by this request's signature. The first chunkLength bytes of payload are hashed;
    // payload may be null only with a chunkLength of 0.
    std::map<std::string, std::string>
    signRequest(bool iisMode, const std::string& address, const std::string& operation, std::string& url,
                const std::string& credential, int pathId, int peerId, int chunkNumber, int chunkLength,
                int totalSize, int chunkSize, const std::string& fileUid, const std::string& fileName,
                const void* payload, std::string& lastHash, const std::string& secret, bool dynamic) const;

private:
    Clock mClock;
};
