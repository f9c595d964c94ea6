#pragma once
#include <cstddef>
#include <string>

// Replaces every occurrence of searched by replacement, left to right; the search resumes behind
// the inserted text, so inserted text is never searched again. An empty searched text does nothing.
// The searched text and the replacement may point into text.
void replace_all(std::string& text, const char* searched, std::size_t searched_length,
                 const char* replacement, std::size_t replacement_length);
