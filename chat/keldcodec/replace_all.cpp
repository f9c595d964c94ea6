#include "keldcodec/replace_all.h"

void replace_all(std::string& text, const char* searched, std::size_t searched_length,
                 const char* replacement, std::size_t replacement_length)
{
    if (searched_length == 0) {
        return;
    }
    std::size_t position = 0;
    while (position + searched_length <= text.size()) {
        const std::size_t found = text.find(searched, position, searched_length);
        if (found == std::string::npos) {
            return;
        }
        text.replace(found, searched_length, replacement, replacement_length);
        position = found + replacement_length;
    }
}
