#include "keldcodec/replace_all.h"

#include "base/StringUtils.h"

#include <functional>
#include <string_view>
#include <utility>

namespace {
bool lies_within(const std::string& text, const char* bytes, std::size_t length)
{
    const std::less<const char*> before;
    return length != 0 && !before(bytes, text.data()) && before(bytes, text.data() + text.size());
}
} // namespace

void replace_all(std::string& text, const char* searched, std::size_t searched_length,
                 const char* replacement, std::size_t replacement_length)
{
    // A searched text or replacement taken from the text itself is copied first: the text is
    // rewritten below.
    std::string searched_copy;
    std::string replacement_copy;
    if (lies_within(text, searched, searched_length)) {
        searched_copy.assign(searched, searched_length);
        searched = searched_copy.data();
    }
    if (lies_within(text, replacement, replacement_length)) {
        replacement_copy.assign(replacement, replacement_length);
        replacement = replacement_copy.data();
    }
    const TextReplacement replacements[] = {
        {std::string_view(searched, searched_length), std::string_view(replacement, replacement_length)}};
    text = StringReplaceEach(std::move(text), replacements);
}
