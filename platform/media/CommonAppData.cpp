#include "media/CommonAppData.h"

#include <cstdlib>

namespace {

const char* NonEmptyVariable(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

std::string WithoutTrailingSeparators(std::string path)
{
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

} // namespace

std::optional<std::string> ZEV_CommonAppDataFolder()
{
    if (const char* folder = NonEmptyVariable("TALVORO_COMMON_APPDATA")) {
        return WithoutTrailingSeparators(folder);
    }
    if (const char* state = NonEmptyVariable("XDG_STATE_HOME")) {
        return WithoutTrailingSeparators(state);
    }
    if (const char* home = NonEmptyVariable("HOME")) {
        return WithoutTrailingSeparators(std::string(home) + "/.local/state");
    }
    return std::nullopt;
}
