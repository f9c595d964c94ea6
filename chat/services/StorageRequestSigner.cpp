/*
 * Builds the URL, the headers and the HMAC-SHA256 signature of one storage request. signRequest()
 * first turns the operation into a path and a verb, then writes both with the signed headers and
 * the payload hash into a canonical text, hashes that, and signs the hash with a key derived from
 * the secret and the local date. Uploads in several chunks form a chain: each call leaves its
 * signature in lastHash, and chunks from the second on sign the previous one, so they must be
 * signed in order. The free functions supply the hexadecimal and percent encoding that the
 * canonical text depends on byte for byte.
 */
#include "services/StorageRequestSigner.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <array>
#include <cstring>

#ifndef TALVORO_STORAGE_KEY_PREFIX
#error "TALVORO_STORAGE_KEY_PREFIX must be set by the build"
#endif

namespace {

// Lower case matters: these digits end up in hashed text, where upper case would give another
// signature.
constexpr char HexDigits[] = "0123456789abcdef";
// Used as the payload hash when a request has a null payload.
constexpr char EmptyHash[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
// Both lists must name the header lines of the canonical text in the very order signRequest()
// appends them; a header added there has to be added here too.
constexpr char ShortSignedHeaders[] = "host;x-zev-chksize;x-zev-content-sha256;x-zev-date;x-zev-totsize";
constexpr char LongSignedHeaders[] =
    "host;x-zev-chksize;x-zev-content-sha256;x-zev-date;x-zev-fileuid;x-zev-lasthash;x-zev-totsize";

using Digest = std::array<unsigned char, 32>;

Digest hmacSha256(const void* key, size_t keyLength, const std::string& data)
{
    Digest out{};
    unsigned int length = 0;
    HMAC(EVP_sha256(), key, int(keyLength), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
         out.data(), &length);
    return out;
}

// Name and value are encoded separately, so the colon between them stays literal while one inside
// a value becomes "%3a", as in a host with a port.
std::string headerLine(const std::string& name, const std::string& value)
{
    return uriEncode(name, true) + ":" + uriEncode(value, true) + "\n";
}

void eraseFirst(std::string& text, const std::string& what)
{
    const auto at = text.find(what);
    if (at != std::string::npos)
        text.erase(at, what.size());
}

std::string localDate(std::time_t now)
{
    // localtime_r fills a local struct; localtime would share one static buffer between threads.
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[16];
    const size_t length = std::strftime(buffer, sizeof buffer, "%Y%m%d", &local);
    return std::string(buffer, length);
}

} // namespace

std::string percentEncodeByte(unsigned char byte)
{
    // Space, 0x20, gives "%20": the high nibble 2 and the low nibble 0 each index one digit.
    return std::string{'%', HexDigits[byte >> 4], HexDigits[byte & 0x0f]};
}

std::string bytesToHex(const unsigned char* bytes, size_t length)
{
    std::string out(length * 2, '0');
    for (size_t i = 0; i < length; ++i) {
        out[2 * i] = HexDigits[bytes[i] >> 4];
        out[2 * i + 1] = HexDigits[bytes[i] & 0x0f];
    }
    return out;
}

std::string sha256Hex(const void* data, size_t length)
{
    Digest digest{};
    SHA256(static_cast<const unsigned char*>(data), length, digest.data());
    return bytesToHex(digest.data(), digest.size());
}

std::string uriEncode(const std::string& text, bool encodeSlash)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // char may be signed, and a byte such as 0xc3 would then be negative and index outside
        // HexDigits after the shift. A UTF-8 "é", the bytes c3 a9, becomes "%c3%a9".
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~';
        if (unreserved || (byte == '/' && !encodeSlash))
            out += c;
        else if (byte == '/')
            out += "%2f";
        else
            out += percentEncodeByte(byte);
    }
    return out;
}

const char* StorageRequestSigner::keyPrefix()
{
    return TALVORO_STORAGE_KEY_PREFIX;
}

// An empty std::function throws when called, so a missing clock is replaced here once and
// signRequest() can call mClock unchecked.
StorageRequestSigner::StorageRequestSigner(Clock aClock)
    : mClock(aClock ? std::move(aClock) : Clock([] { return std::time(nullptr); }))
{
}

std::map<std::string, std::string> StorageRequestSigner::signRequest(
    bool iisMode, const std::string& address, const std::string& operation, std::string& url,
    const std::string& credential, int pathId, int peerId, int chunkNumber, int chunkLength, int totalSize,
    int chunkSize, const std::string& fileUid, const std::string& fileName, const void* payload,
    std::string& lastHash, const std::string& secret, bool dynamic) const
{
    using std::to_string;
    // Stays empty for an unknown operation, which is how such an operation is recognised below.
    std::string path;
    // The verb goes only into the signed text and is not returned, so the caller must send the
    // request with the same one.
    std::string method = "GET";
    if (operation == "put" || operation == "put2") {
        method = "PUT";
        // With "put", pathId 7, peerId 9, chunk 2, length 1000 and the name "a b.txt", the path is
        // "/put/7/9/2/1000/a%20b.txt".
        path = "/" + operation + "/" + to_string(pathId) + "/" + to_string(peerId) + "/" +
               to_string(chunkNumber) + "/" + to_string(chunkLength) + "/" + uriEncode(fileName, false);
    } else if (operation == "putimage" || operation == "putimagegroup") {
        method = "PUT";
        path = "/" + operation + "/" + to_string(pathId) + "/" + to_string(chunkLength);
    } else if (operation == "get") {
        path = "/get/" + to_string(pathId) + "/" + to_string(chunkNumber) + "/" + to_string(chunkSize) + "/" +
               fileUid;
    } else if (operation == "getimage") {
        path = "/getimage/" + to_string(pathId) + "/" + fileUid;
    } else if (operation == "deleteimage" || operation == "deleteimagegroup") {
        method = "DELETE";
        path = "/" + operation + "/" + to_string(pathId);
    } else if (operation == "list") {
        path = "/list/" + to_string(pathId);
    }
    // Downloads never chain: their requests carry no file identifier or previous signature.
    if (operation == "get" || operation == "getimage")
        chunkNumber = 0;
    // Must follow the path building: the number reset above is already part of a "get" path, and
    // clearing it now only turns chaining off.
    const bool known = !path.empty();
    if (known)
        url = address + path;
    // Replaces the direct URL: the whole path travels as the parameter p.
    if (iisMode)
        url = address + "/ServerMain.js?p=" + path;

    // The time of day never enters: every request of one local day carries the same stamp.
    const std::string date = localDate(mClock());
    // Eight digits of date and the fixed tail make 16 characters. The clock is read once, so
    // stamp, key and credential agree even if midnight passes meanwhile.
    const std::string stamp = date + "T000000Z";

    std::string host = address;
    eraseFirst(host, "http://");
    eraseFirst(host, "https://");
    std::string basePath;
    if (const auto slash = host.find('/'); slash != std::string::npos) {
        // Copied before the resize below cuts it off. A port stays in host, as it stands before
        // the slash.
        basePath = host.substr(slash + 1);
        host.resize(slash);
    }

    // A negative length is hashed as zero bytes instead of wrapping to a huge size_t.
    const std::string payloadHash =
        payload != nullptr ? sha256Hex(payload, size_t(chunkLength > 0 ? chunkLength : 0)) : EmptyHash;
    const bool chained = chunkNumber > 1;
    const std::string signedHeaders = chained ? LongSignedHeaders : ShortSignedHeaders;

    // The path is encoded a second time here, so the "%20" of a file name is signed as "%2520". In
    // iisMode its slashes are encoded as well, because it is signed as a parameter value.
    std::string canonical = method + "\n";
    if (iisMode)
        canonical +=
            uriEncode("/" + basePath + "/ServerMain.js", false) + "\n" + "p=" + uriEncode(path, true) + "\n";
    else
        canonical += uriEncode(path, false) + "\n\n";
    canonical += headerLine("host", host);
    canonical += headerLine("x-zev-chksize", to_string(chunkSize));
    canonical += headerLine("x-zev-content-sha256", payloadHash);
    canonical += headerLine("x-zev-date", stamp);
    if (chained) {
        canonical += headerLine("x-zev-fileuid", fileUid);
        canonical += headerLine("x-zev-lasthash", lastHash);
    }
    canonical += headerLine("x-zev-totsize", to_string(totalSize));
    canonical += "\n";
    canonical += signedHeaders + "\n";
    canonical += payloadHash;

    // The same scheme name is signed and sent in the authentication header, so the two cannot
    // differ.
    const std::string scheme = dynamic ? "ZEV-DYN-HMAC-SHA256" : "ZEV-HMAC-SHA256";
    const std::string toSign =
        scheme + "\n" + stamp + "\n" + date + "\n" + sha256Hex(canonical.data(), canonical.size());

    // Exactly three bytes are read from the prefix, so the build setting must supply at least that
    // many.
    std::string firstKey = std::string(keyPrefix(), 3) + secret;
    Digest dateKey = hmacSha256(firstKey.data(), firstKey.size(), date);
    Digest signatureBytes = hmacSha256(dateKey.data(), dateKey.size(), toSign);
    const std::string signature = bytesToHex(signatureBytes.data(), signatureBytes.size());
    // The key material is not left behind in freed memory.
    OPENSSL_cleanse(firstKey.data(), firstKey.size());
    // OPENSSL_cleanse is not optimised away as a plain memset before the end of a lifetime may be.
    // It comes after the last use of each buffer.
    OPENSSL_cleanse(dateKey.data(), dateKey.size());
    OPENSSL_cleanse(signatureBytes.data(), signatureBytes.size());

    std::map<std::string, std::string> headers;
    headers["x-zev-chksize"] = to_string(chunkSize);
    headers["x-zev-content-sha256"] = payloadHash;
    headers["x-zev-date"] = stamp;
    if (chained) {
        headers["x-zev-fileuid"] = fileUid;
        headers["x-zev-lasthash"] = lastHash;
    }
    headers["x-zev-totsize"] = to_string(totalSize);
    headers["authentication"] = scheme + " Credential=" + credential + "/" + date +
                                ",SignedHeaders=" + signedHeaders + ",Signature=" + signature;
    // Overwritten by every call, downloads included. Signing a later chunk again gives the same
    // signature only if the caller puts the previous value back first.
    lastHash = signature;
    return headers;
}
