#pragma once
// The stores on disk hold the user's chats, the key that opens them, the links found in them and
// the addresses of the user's devices: their folders are the user's alone (0700) and so are their
// files (0600), whatever the umask of the process. Files made before this rule are tightened when
// they are next opened. Failures are not fatal here: the caller's open reports what matters.
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace private_files {

inline constexpr mode_t kFolderMode = 0700;
inline constexpr mode_t kFileMode = 0600;

// Makes the folder and its missing parents (each new one 0700) and sets the folder itself to
// 0700. False when it is not a folder afterwards.
inline bool makeFolder(const std::string& aFolder)
{
    if (aFolder.empty())
        return false;
    std::error_code error;
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path p(aFolder); !p.empty(); p = p.parent_path()) {
        if (std::filesystem::exists(p, error))
            break;
        missing.push_back(p);
        if (p == p.parent_path())
            break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), kFolderMode) != 0 && errno != EEXIST)
            return false;
    }
    if (!std::filesystem::is_directory(aFolder, error))
        return false;
    ::chmod(aFolder.c_str(), kFolderMode);
    return true;
}

// An existing file is set to 0600; a missing one is left to its creator.
inline void tightenFile(const std::string& aFile)
{
    struct stat status
    {
    };
    if (::stat(aFile.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        (status.st_mode & 07777) != kFileMode)
        ::chmod(aFile.c_str(), kFileMode);
}

// Creates an empty file 0600 when it is missing (an engine that opens it later keeps the mode,
// and its journals take the mode of the file), and tightens an existing one.
inline void makeFile(const std::string& aFile)
{
    const int descriptor = ::open(aFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
    if (descriptor >= 0) {
        ::fchmod(descriptor, kFileMode);
        ::close(descriptor);
        return;
    }
    tightenFile(aFile);
}

} // namespace private_files
