#include "keldcodec/separator_passes.h"

#include "keldcodec/replace_all.h"

#include <cstring>

void separator_passes::add(std::string_view separator, std::string_view marker)
{
    pairs_.emplace_back(std::string(separator), std::string(marker));
    const std::string_view searched[2] = {separator, marker};
    for (int reading = 0; reading < 2; ++reading) {
        if (searched[reading].empty()) {
            continue; // an empty searched text replaces nothing
        }
        const auto byte = static_cast<unsigned char>(searched[reading].front());
        first_bytes_[reading][byte] = true;
        int& single = single_first_byte_[reading];
        single = single == -2 || single == byte ? byte : -1;
    }
}

bool separator_passes::may_occur(std::string_view text, bool reading) const
{
    const int single = single_first_byte_[reading ? 1 : 0];
    if (single == -2) {
        return false; // nothing is searched in this direction
    }
    if (single >= 0) {
        return !text.empty() && std::memchr(text.data(), single, text.size()) != nullptr;
    }
    const auto& starts = first_bytes_[reading ? 1 : 0];
    bool found = false;
    // No early exit: a branch-free loop over short values is quicker than stopping at a hit.
    for (const char c : text) {
        found |= starts[static_cast<unsigned char>(c)];
    }
    return found;
}

void separator_passes::apply(std::string& text, bool reading) const
{
    if (!may_occur(text, reading)) {
        return;
    }
    for (const auto& [separator, marker] : pairs_) {
        const std::string& searched = reading ? marker : separator;
        const std::string& replacement = reading ? separator : marker;
        if (searched.empty() || text.find(searched) == std::string::npos) {
            continue;
        }
        replace_all(text, searched.data(), searched.size(), replacement.data(), replacement.size());
    }
}

void separator_passes::apply_every_pass(std::string& text, bool reading) const
{
    for (const auto& [separator, marker] : pairs_) {
        const std::string& searched = reading ? marker : separator;
        const std::string& replacement = reading ? separator : marker;
        replace_all(text, searched.data(), searched.size(), replacement.data(), replacement.size());
    }
}
