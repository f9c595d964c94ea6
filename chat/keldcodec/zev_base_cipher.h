#pragma once
// The value codec: source text -> bytes (one text encoding) -> cipher step -> bytes -> result
// text (another text encoding). The base cipher step copies the bytes, so every use here is a
// change of encoding, e.g. a record text carried as hex:
//     zev_base_cipher codec(zev_base_cipher::raw, zev_base_cipher::hex, zev_base_cipher::raw);
//     codec.source = record_text;
//     codec.to_ciphered();
//     std::string hex_text = codec.result;
//
// Threading: none; each use creates, uses and destroys its own object on one thread.
#include "keldcodec/message_property.h"

#include <cstdint>
#include <memory>
#include <string>

// Bytes owned by the codec: a length and a block (no block when the length is 0).
struct zev_byte_buffer
{
    std::uint64_t length = 0;
    std::unique_ptr<unsigned char[]> block;

    const unsigned char* data() const { return block.get(); }
    void release()
    {
        block.reset();
        length = 0;
    }
};

class zev_base_cipher
{
public:
    // Text encodings of a byte sequence; the constructor takes any unsigned code and the
    // conversions refuse the ones they do not know.
    enum cipher_encoding : std::uint32_t
    {
        raw = 0,       // the text is the bytes
        none = 1,      // no text: the bytes stay in the buffer
        base64 = 2,    // RFC 4648 section 4, "=" padding, no line breaks
        hex = 3,       // two lower-case digits a byte
        base64url = 4, // RFC 4648 section 5, no padding
    };

    zev_base_cipher(std::uint32_t clear_encoding, std::uint32_t ciphered_encoding,
                    std::uint32_t key_encoding);
    zev_base_cipher(const zev_base_cipher&) = delete;
    zev_base_cipher& operator=(const zev_base_cipher&) = delete;
    virtual ~zev_base_cipher() = default;

    // result = clear form of source. Throws zev_exception code 0 "Unsupported key type",
    // "Unsupported ciphered type" or (after the cipher step) "Unsupported clear type".
    void to_clear();
    // result = ciphered form of source; the same checks with the sides exchanged.
    void to_ciphered();
    void decode_key();

    message_property<std::string> source{&source_text};
    message_property<std::string> result{&result_text};
    message_property<std::string> key{&key_text};
    zev_byte_buffer source_bytes;
    zev_byte_buffer result_bytes;
    zev_byte_buffer key_bytes;
    std::uint32_t clear_type;
    std::uint32_t ciphered_type;
    std::uint32_t key_type;
    std::string source_text;
    std::string result_text;
    std::string key_text;

protected:
    // Cipher steps: read source_bytes (and key_bytes), set result_bytes. Base: a copy.
    virtual void cipher();
    virtual void decipher();
    // Called each time the key has been decoded. Base: nothing.
    virtual void prepare_key();
};

// Text encodings. A text or a byte count beyond INT_MAX is refused for the Base64 forms with
// zev_exception code 0 "Value too long for Base64" (OpenSSL takes the length as an int).
zev_byte_buffer raw_to_bytes(const std::string& text);
zev_byte_buffer base64_to_bytes(const std::string& text);
zev_byte_buffer hex_to_bytes(const std::string& text);
zev_byte_buffer base64url_to_bytes(const std::string& text);
std::string bytes_to_raw(const unsigned char* block, std::uint64_t length);
std::string bytes_to_base64(const unsigned char* block, std::uint64_t length);
std::string bytes_to_hex(const unsigned char* block, std::uint64_t length);
std::string bytes_to_base64url(const unsigned char* block, std::uint64_t length);

// Lower-level Base64 decoder of the text functions, on a pointer and a length.
zev_byte_buffer base64_block_to_bytes(const char* text, std::uint64_t length);

// One conversion through a codec whose clear side and key are raw: to_ciphered gives the text in
// ciphered_encoding, otherwise the text is read from it.
std::string zev_convert_text(const std::string& text, std::uint32_t ciphered_encoding, bool to_ciphered);
// Hex form of a text (two lower-case digits a byte) and back; the reverse ignores a last odd
// character, so "=" and "" both read as the empty text. Records nested in message fields and
// the hex list kinds of the serializer use this pair.
std::string keld_to_hex(const std::string& text);
std::string keld_from_hex(const std::string& text);
