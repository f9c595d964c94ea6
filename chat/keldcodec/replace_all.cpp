#include "keldcodec/replace_all.h"

#include <utility>

void replace_all(std::string& text, const char* searched, std::size_t searched_length,
                 const char* replacement, std::size_t replacement_length)
{
    if (searched_length == 0) {
        return;
    }
    std::size_t found = text.find(searched, 0, searched_length);
    if (found == std::string::npos) {
        return;
    }
    // One pass into a new text: resuming behind the inserted replacement is resuming behind the
    // occurrence in the original, and the tail is copied once instead of once per occurrence.
    std::string replaced;
    replaced.reserve(text.size());
    std::size_t position = 0;
    while (found != std::string::npos) {
        replaced.append(text, position, found - position);
        replaced.append(replacement, replacement_length);
        position = found + searched_length;
        found = text.find(searched, position, searched_length);
    }
    replaced.append(text, position, std::string::npos);
    text = std::move(replaced);
}
