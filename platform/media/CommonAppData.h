#pragma once
// The folder shared by all users for application data. Nothing is created: the caller gets the
// path whether or not it exists.
#include <optional>
#include <string>

// TALVORO_COMMON_APPDATA, else $XDG_STATE_HOME, else $HOME/.local/state; none of them set or all
// empty: no folder. The path has no trailing separator.
std::optional<std::string> ZEV_CommonAppDataFolder();
