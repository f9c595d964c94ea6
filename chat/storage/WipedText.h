#pragma once
// A text that holds a secret (a database key, its raw-key form): wiped before its memory goes
// back, however the scope is left.
#include <sodium.h>

#include <string>
#include <utility>

struct WipedText
{
    std::string text;

    WipedText() = default;
    explicit WipedText(std::string aText) : text(std::move(aText)) {}
    // A move leaves nothing of the secret behind in the source.
    WipedText(WipedText&& aOther) noexcept : text(std::move(aOther.text)) { aOther.wipe(); }
    WipedText(const WipedText&) = delete;
    WipedText& operator=(const WipedText&) = delete;
    ~WipedText() { wipe(); }

    void wipe()
    {
        if (!text.empty())
            sodium_memzero(text.data(), text.size());
        text.clear();
    }
};
