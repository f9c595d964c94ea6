#pragma once
// The deployment's secrets file of the password mechanism: a deployment may replace any of the
// built-in secrets with its own. The file is the one named by the environment variable
// TALVORO_KELD_SECRETS_FILE when that is set (it must then exist), otherwise
// $XDG_CONFIG_HOME/talvoro/keld-secrets.conf (or ~/.config/talvoro/keld-secrets.conf), used when
// present. It must be a regular file of the user's own that nobody else may read or write
// (mode 600). One "name=value" per line, the value taken byte for byte up to the end of the line
// (a carriage return before the line feed is dropped); blank lines and lines starting with '#'
// are ignored. Names: mechanism_key, transport_key_passphrase, legacy_database_key and
// attachment_key (the attachment crypto's key, 64 hexadecimal digits) and invitation_pin (the PIN
// of the conferences a call invitation joins, four lower-case letters), each at most once.
//
// Problems are reported by the file's path and, where a line is at fault, its number; never by
// a value.
//
// Threading: none of its own; the mechanism's set-up reads the file once, on the host's main
// thread.
#include <optional>
#include <string>

struct keld_secret_settings
{
    keld_secret_settings() = default;
    keld_secret_settings(const keld_secret_settings&) = delete;
    keld_secret_settings& operator=(const keld_secret_settings&) = delete;
    // The values are wiped from memory.
    ~keld_secret_settings();

    // A value the file names; empty optionals keep the built-in secret.
    std::optional<std::string> mechanism_key;
    std::optional<std::string> transport_key_passphrase;
    std::optional<std::string> legacy_database_key;
    // Not a secret of the mechanism: the attachment crypto's configured key; absent, it is empty.
    std::optional<std::string> attachment_key;
    // Not a secret of the mechanism either: the PIN that joining an invited conference passes;
    // absent, it is empty.
    std::optional<std::string> invitation_pin;
    // Why the file cannot be used, as "secrets file <path>: <reason>"; empty when it can be used
    // or when there is none.
    std::string problem;
};

// Reads the file that the environment selects into settings; without a file it sets nothing.
void read_keld_secret_settings(keld_secret_settings& settings);
// Reads the contents of a secrets file (path only names it in a problem). False, with problem
// set and no value kept, when a line is not a known name=value or repeats a name.
bool parse_keld_secret_settings(const std::string& path, const std::string& content,
                                keld_secret_settings& settings);
