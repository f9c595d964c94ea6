#include "keldcodec/replace_all.h"

#include "base/StringUtils.h"

#include <string_view>
#include <utility>

void replace_all(std::string& text, const char* searched, std::size_t searched_length,
                 const char* replacement, std::size_t replacement_length)
{
    const TextReplacement replacements[] = {
        {std::string_view(searched, searched_length), std::string_view(replacement, replacement_length)}};
    text = StringReplaceEach(std::move(text), replacements);
}
