/*
 * Builds wave format records and converts text between wide strings and UTF-8. Both converters
 * treat one wide character as one whole code point, and both give up on the first invalid unit,
 * returning an empty string instead of a partly converted one.
 */
#include "capture/AudioSystem.h"

ZEV_WaveFormat ZEV_MakeWaveFormat(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits)
{
    ZEV_WaveFormat format;
    format.formatTag = tag;
    format.channels = channels;
    format.samplesPerSec = rate;
    format.bitsPerSample = bits;
    // Bytes per frame over all channels, from which the byte rate follows: mono 16-bit at 48000 Hz
    // gives 1 * 16 / 8 = 2 and 96000 bytes a second. The extra size keeps its default of 0.
    format.blockAlign = static_cast<uint16_t>(channels * bits / 8);
    format.avgBytesPerSec = rate * format.blockAlign;
    return format;
}

std::string ZEV_WideToUtf8(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    for (const wchar_t wide : text) {
        auto c = static_cast<uint32_t>(wide);
        // Surrogate halves are refused, so a UTF-16 pair is not joined into one character.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return {};
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // For example 0xE9 becomes 0xC3 0xA9: the top bits (3) go into the lead byte, the low
            // six (0x29) into the continuation byte.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::wstring ZEV_Utf8ToWide(const std::string& text)
{
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        uint32_t c = 0;
        size_t length = 0;
        if (lead < 0x80) {
            c = lead;
            length = 1;
        } else if ((lead & 0xE0) == 0xC0) {
            c = lead & 0x1F;
            length = 2;
        } else if ((lead & 0xF0) == 0xE0) {
            c = lead & 0x0F;
            length = 3;
        } else if ((lead & 0xF8) == 0xF0) {
            c = lead & 0x07;
            length = 4;
        } else {
            return {};
        }
        // Checked before the continuation bytes are read, so a sequence cut off by the end of the
        // text is refused.
        if (i + length > text.size())
            return {};
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return {};
            c = (c << 6) | (next & 0x3F);
        }
        // Indexed by sequence length: the smallest code point that needs that many bytes. It
        // refuses overlong forms; 0xC0 0x80 decodes to 0, below the 0x80 required for two bytes.
        static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return {};
        out += static_cast<wchar_t>(c);
        i += length;
    }
    return out;
}

