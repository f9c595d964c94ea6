#include "keldcodec/secret_settings.h"

#include <openssl/crypto.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

namespace {

constexpr char kSecretsFileVariable[] = "TALVORO_KELD_SECRETS_FILE";
constexpr std::size_t kSecretsFileLimit = 64 * 1024;

void wipe(std::string& text)
{
    if (!text.empty()) {
        OPENSSL_cleanse(text.data(), text.size());
    }
    text.clear();
}

void forget_values(keld_secret_settings& settings)
{
    for (auto* value : {&settings.mechanism_key, &settings.transport_key_passphrase,
                        &settings.legacy_database_key, &settings.attachment_key, &settings.invitation_pin}) {
        if (*value) {
            wipe(**value);
            value->reset();
        }
    }
}

std::string problem_of(const std::string& path, const std::string& reason)
{
    return "secrets file " + path + ": " + reason;
}

// The file to read and whether it must exist.
std::optional<std::pair<std::string, bool>> secrets_file_location()
{
    const char* named = std::getenv(kSecretsFileVariable);
    if (named != nullptr && *named != '\0') {
        return std::make_pair(std::string(named), true);
    }
    const char* config_home = std::getenv("XDG_CONFIG_HOME");
    if (config_home != nullptr && config_home[0] == '/') {
        return std::make_pair(std::string(config_home) + "/talvoro/keld-secrets.conf", false);
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::make_pair(std::string(home) + "/.config/talvoro/keld-secrets.conf", false);
    }
    return std::nullopt;
}

// The whole file, or a reason why it cannot be used; empty reason and no content when an
// optional file is absent.
bool read_private_file(const std::string& path, bool required, std::string& content, std::string& reason)
{
    // Non-blocking so that a FIFO in its place cannot stall the set-up; it is refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT && !required) {
            return true;
        }
        reason = std::strerror(errno);
        return false;
    }
    struct stat status
    {
    };
    if (::fstat(fd, &status) != 0) {
        reason = std::strerror(errno);
    } else if (!S_ISREG(status.st_mode)) {
        reason = "not a regular file";
    } else if (status.st_uid != ::geteuid()) {
        reason = "not owned by this user";
    } else if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        reason = "readable or writable by others (use chmod 600)";
    } else if (static_cast<std::size_t>(status.st_size) > kSecretsFileLimit) {
        reason = "too large";
    }
    if (reason.empty()) {
        content.resize(static_cast<std::size_t>(status.st_size));
        std::size_t done = 0;
        while (done < content.size()) {
            const ssize_t got = ::read(fd, content.data() + done, content.size() - done);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                reason = got < 0 ? std::strerror(errno) : "changed while being read";
                wipe(content);
                break;
            }
            done += static_cast<std::size_t>(got);
        }
    }
    ::close(fd);
    return reason.empty();
}

} // namespace

keld_secret_settings::~keld_secret_settings()
{
    forget_values(*this);
}

bool parse_keld_secret_settings(const std::string& path, const std::string& content,
                                keld_secret_settings& settings)
{
    std::size_t line_start = 0;
    unsigned line_number = 0;
    const auto refuse = [&](const char* reason) {
        settings.problem = problem_of(path, "line " + std::to_string(line_number) + " " + reason);
        forget_values(settings);
        return false;
    };
    while (line_start < content.size()) {
        std::size_t line_end = content.find('\n', line_start);
        if (line_end == std::string::npos) {
            line_end = content.size();
        }
        ++line_number;
        std::size_t content_end = line_end;
        if (content_end > line_start && content[content_end - 1] == '\r') {
            --content_end;
        }
        const std::string_view line(content.data() + line_start, content_end - line_start);
        line_start = line_end + 1;

        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos || line[first] == '#') {
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            return refuse("is not name=value");
        }
        std::string_view name = line.substr(first, equals - first);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) {
            name.remove_suffix(1);
        }

        std::optional<std::string>* target = nullptr;
        if (name == "mechanism_key") {
            target = &settings.mechanism_key;
        } else if (name == "transport_key_passphrase") {
            target = &settings.transport_key_passphrase;
        } else if (name == "legacy_database_key") {
            target = &settings.legacy_database_key;
        } else if (name == "attachment_key") {
            target = &settings.attachment_key;
        } else if (name == "invitation_pin") {
            target = &settings.invitation_pin;
        }
        if (target == nullptr) {
            return refuse("has an unknown name");
        }
        if (target->has_value()) {
            return refuse("repeats a name");
        }
        *target = std::string(line.substr(equals + 1));
    }
    return true;
}

void read_keld_secret_settings(keld_secret_settings& settings)
{
    const auto location = secrets_file_location();
    if (!location) {
        return;
    }
    const std::string& path = location->first;
    std::string content;
    std::string reason;
    if (!read_private_file(path, location->second, content, reason)) {
        settings.problem = problem_of(path, reason);
        return;
    }
    parse_keld_secret_settings(path, content, settings);
    wipe(content);
}
