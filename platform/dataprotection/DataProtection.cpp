#include "dataprotection/DataProtection.h"

#include <sodium.h>
#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dataprotection {

namespace {

constexpr unsigned char magic[4] = {'T', 'L', 'D', 'P'};
constexpr unsigned char version = 1;
constexpr std::size_t keySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr std::size_t nonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t tagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;

// The key, wiped when it goes out of scope.
struct Key
{
    unsigned char bytes[keySize];
    ~Key() { sodium_memzero(bytes, sizeof bytes); }
};

std::string configFolder()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.config";
    return std::string();
}

bool makeFolder(const std::string& aPath)
{
    if (::mkdir(aPath.c_str(), 0700) == 0)
        return ::chmod(aPath.c_str(), 0700) == 0; // whatever the umask
    return errno == EEXIST;
}

bool readAll(int aFd, unsigned char* aBuffer, std::size_t aSize)
{
    std::size_t done = 0;
    while (done < aSize) {
        const ssize_t n = ::read(aFd, aBuffer + done, aSize - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

bool writeAll(int aFd, const unsigned char* aBuffer, std::size_t aSize)
{
    std::size_t done = 0;
    while (done < aSize) {
        const ssize_t n = ::write(aFd, aBuffer + done, aSize - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

enum class Opened
{
    Ok,
    Missing,
    Refused
};

// Reads an existing key file; refuses one that another user could have placed or read.
Opened readKeyFile(const std::string& aPath, Key& aKey, std::string& aReason)
{
    const int fd = ::open(aPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return Opened::Missing;
        aReason =
            errno == ELOOP ? "is a symbolic link" : std::string("cannot be opened: ") + std::strerror(errno);
        return Opened::Refused;
    }
    struct stat info
    {
    };
    Opened result = Opened::Refused;
    if (::fstat(fd, &info) != 0)
        aReason = std::string("cannot be examined: ") + std::strerror(errno);
    else if (!S_ISREG(info.st_mode))
        aReason = "is not a regular file";
    else if (info.st_uid != ::geteuid())
        aReason = "is not the user's own";
    else if ((info.st_mode & 077) != 0)
        aReason = "may be read or written by others";
    else if (info.st_size != off_t(keySize) || !readAll(fd, aKey.bytes, keySize))
        aReason = "does not hold a key";
    else
        result = Opened::Ok;
    ::close(fd);
    return result;
}

// Makes a new key file. The key is written to a private temporary file and linked into place,
// so a reader never sees a partial key and of two processes creating it at once one wins: the
// other reads the winner's key.
Opened createKeyFile(const std::string& aFolder, const std::string& aPath, Key& aKey, std::string& aReason)
{
    std::string temporary = aFolder + "/.dataprotection.key.XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        aReason = std::string("cannot be created: ") + std::strerror(errno);
        return Opened::Refused;
    }
    Key fresh;
    randombytes_buf(fresh.bytes, keySize);
    const bool written = ::fchmod(fd, 0600) == 0 && writeAll(fd, fresh.bytes, keySize) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        aReason = std::string("cannot be written: ") + std::strerror(errno);
        ::unlink(temporary.c_str());
        return Opened::Refused;
    }
    const int linked = ::link(temporary.c_str(), aPath.c_str());
    const int linkError = errno;
    ::unlink(temporary.c_str());
    if (linked == 0) {
        std::memcpy(aKey.bytes, fresh.bytes, keySize);
        return Opened::Ok;
    }
    if (linkError != EEXIST) {
        aReason = std::string("cannot be created: ") + std::strerror(linkError);
        return Opened::Refused;
    }
    // Another process was first: its key is the user's key.
    return readKeyFile(aPath, aKey, aReason);
}

bool userKey(Key& aKey)
{
    if (sodium_init() < 0) {
        spdlog::error("Data protection: the crypto library cannot start");
        return false;
    }
    const std::string base = configFolder();
    if (base.empty()) {
        spdlog::error("Data protection: neither XDG_CONFIG_HOME nor HOME names a folder for the key");
        return false;
    }
    const std::string folder = base + "/talvoro";
    const std::string path = folder + "/dataprotection.key";
    std::string reason;
    Opened opened = Opened::Refused;
    if (!makeFolder(base) || !makeFolder(folder))
        reason = std::string("cannot be placed: ") + std::strerror(errno);
    else
        opened = readKeyFile(path, aKey, reason);
    if (opened == Opened::Missing)
        opened = createKeyFile(folder, path, aKey, reason);
    if (opened != Opened::Ok) {
        spdlog::error("Data protection: the key file {} {}", path, reason);
        return false;
    }
    return true;
}

std::vector<unsigned char> header(std::string_view aLabel)
{
    std::vector<unsigned char> bytes(std::begin(magic), std::end(magic));
    bytes.push_back(version);
    bytes.push_back(static_cast<unsigned char>(aLabel.size()));
    bytes.insert(bytes.end(), aLabel.begin(), aLabel.end());
    return bytes;
}

} // namespace

std::string keyFilePath()
{
    const std::string base = configFolder();
    return base.empty() ? base : base + "/talvoro/dataprotection.key";
}

bool protect(const unsigned char* aData, std::size_t aSize, std::string_view aLabel,
             std::vector<unsigned char>& aProtected)
{
    aProtected.clear();
    if ((aData == nullptr && aSize != 0) || aLabel.size() > 255)
        return false;
    Key key;
    if (!userKey(key))
        return false;
    std::vector<unsigned char> out = header(aLabel);
    const std::size_t headerSize = out.size() + nonceSize;
    out.resize(headerSize + aSize + tagSize);
    randombytes_buf(out.data() + headerSize - nonceSize, nonceSize);
    unsigned long long cipherSize = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(out.data() + headerSize, &cipherSize, aData, aSize, out.data(),
                                               headerSize, nullptr, out.data() + headerSize - nonceSize,
                                               key.bytes);
    out.resize(headerSize + std::size_t(cipherSize));
    aProtected = std::move(out);
    return true;
}

bool unprotect(const unsigned char* aProtected, std::size_t aSize, std::vector<unsigned char>& aClear)
{
    aClear.clear();
    constexpr std::size_t fixed = sizeof magic + 2;
    if (aProtected == nullptr || aSize < fixed || std::memcmp(aProtected, magic, sizeof magic) != 0 ||
        aProtected[sizeof magic] != version)
        return false;
    const std::size_t headerSize = fixed + aProtected[sizeof magic + 1] + nonceSize;
    if (aSize < headerSize + tagSize)
        return false;
    Key key;
    if (!userKey(key))
        return false;
    std::vector<unsigned char> clear(aSize - headerSize - tagSize);
    unsigned long long clearSize = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(clear.data(), &clearSize, nullptr, aProtected + headerSize,
                                                   aSize - headerSize, aProtected, headerSize,
                                                   aProtected + headerSize - nonceSize, key.bytes) != 0) {
        sodium_memzero(clear.data(), clear.size());
        return false;
    }
    aClear = std::move(clear);
    return true;
}

} // namespace dataprotection
