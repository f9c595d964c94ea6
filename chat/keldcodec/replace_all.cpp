#include "keldcodec/replace_all.h"

#include "base/StringUtils.h"

#include <string_view>

void replace_all(std::string& text, const char* searched, std::size_t searched_length,
                 const char* replacement, std::size_t replacement_length)
{
    const std::string_view search(searched, searched_length);
    // Most texts hold nothing to replace; they are left as they are, without a copy.
    if (search.empty() || text.find(search) == std::string::npos)
        return;
    const TextReplacement replacements[] = {{search, std::string_view(replacement, replacement_length)}};
    text = StringReplaceEach(text, replacements);
}
