#include "keldcodec/zev_base_cipher.h"

#include "keldcodec/zev_exception.h"

#include <openssl/bio.h>
#include <openssl/buffer.h>
#include <openssl/evp.h>

#include <climits>
#include <cstring>

namespace {

// OpenSSL takes lengths as int: a longer value is refused rather than silently cut or wrapped.
int bio_length(std::uint64_t length)
{
    if (length > static_cast<std::uint64_t>(INT_MAX)) {
        throw zev_exception("Value too long for Base64", 0);
    }
    return static_cast<int>(length);
}

struct bio_chain
{
    BIO* bio = nullptr;
    ~bio_chain() { BIO_free_all(bio); }
};

// Writes all of data into bio, repeating while OpenSSL asks for a retry.
bool write_all(BIO* bio, const void* data, int length)
{
    int written = 0;
    do {
        written = BIO_write(bio, data, length);
    } while (written <= 0 && BIO_should_retry(bio));
    return written == length;
}

zev_byte_buffer copy_of(const void* data, std::uint64_t length)
{
    zev_byte_buffer buffer;
    if (length == 0) {
        return buffer;
    }
    buffer.block = std::make_unique<unsigned char[]>(length);
    std::memcpy(buffer.block.get(), data, length);
    buffer.length = length;
    return buffer;
}

zev_byte_buffer mem_contents(BIO* mem)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(mem, &data);
    if (size <= 0 || data == nullptr) {
        return zev_byte_buffer();
    }
    return copy_of(data, static_cast<std::uint64_t>(size));
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// One pair of characters read as an unsigned hexadecimal number the way formatted stream input
// reads it: leading blanks skipped, digits of either case up to the first other character. A
// pair without any digit gives 0.
unsigned char hex_pair(char first, char second)
{
    const char pair[2] = {first, second};
    std::size_t index = 0;
    while (index < 2 && is_blank(pair[index])) {
        ++index;
    }
    unsigned value = 0;
    for (; index < 2; ++index) {
        const int digit = hex_digit(pair[index]);
        if (digit < 0) {
            break;
        }
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return static_cast<unsigned char>(value & 0xFF);
}

} // namespace

zev_byte_buffer raw_to_bytes(const std::string& text)
{
    return copy_of(text.data(), text.size());
}

zev_byte_buffer base64_block_to_bytes(const char* text, std::uint64_t length)
{
    if (length == 0) {
        return zev_byte_buffer();
    }
    const int text_length = bio_length(length);

    bio_chain input;
    input.bio = BIO_new(BIO_s_mem());
    if (input.bio == nullptr) {
        return zev_byte_buffer();
    }
    // An empty source reads as the end of the data, not as "try again later".
    BIO_set_mem_eof_return(input.bio, 0);
    if (!write_all(input.bio, text, text_length) || BIO_flush(input.bio) != 1) {
        return zev_byte_buffer();
    }
    BIO* filter = BIO_new(BIO_f_base64());
    if (filter == nullptr) {
        return zev_byte_buffer();
    }
    BIO_set_flags(filter, BIO_FLAGS_BASE64_NO_NL);
    input.bio = BIO_push(filter, input.bio);

    bio_chain output;
    output.bio = BIO_new(BIO_s_mem());
    if (output.bio == nullptr) {
        return zev_byte_buffer();
    }
    unsigned char piece[256];
    while (true) {
        const int read = BIO_read(input.bio, piece, sizeof piece);
        if (read <= 0) {
            break;
        }
        if (!write_all(output.bio, piece, read)) {
            return zev_byte_buffer();
        }
    }
    if (BIO_flush(output.bio) != 1) {
        return zev_byte_buffer();
    }
    return mem_contents(output.bio);
}

zev_byte_buffer base64_to_bytes(const std::string& text)
{
    return base64_block_to_bytes(text.data(), text.size());
}

zev_byte_buffer hex_to_bytes(const std::string& text)
{
    zev_byte_buffer buffer;
    const std::uint64_t length = text.size() / 2;
    if (length == 0) {
        return buffer;
    }
    buffer.block = std::make_unique<unsigned char[]>(length);
    buffer.length = length;
    for (std::uint64_t index = 0; index < length; ++index) {
        buffer.block[index] = hex_pair(text[2 * index], text[2 * index + 1]);
    }
    return buffer;
}

zev_byte_buffer base64url_to_bytes(const std::string& text)
{
    std::string standard = text;
    for (char& c : standard) {
        if (c == '-') {
            c = '+';
        } else if (c == '_') {
            c = '/';
        }
    }
    while (standard.size() % 4 != 0) {
        standard.push_back('=');
    }
    return base64_to_bytes(standard);
}

std::string bytes_to_raw(const unsigned char* block, std::uint64_t length)
{
    if (length == 0) {
        return std::string();
    }
    return std::string(reinterpret_cast<const char*>(block), length);
}

std::string bytes_to_base64(const unsigned char* block, std::uint64_t length)
{
    if (length == 0) {
        return std::string();
    }
    const int byte_count = bio_length(length);

    bio_chain chain;
    chain.bio = BIO_new(BIO_s_mem());
    if (chain.bio == nullptr) {
        return std::string();
    }
    BIO* mem = chain.bio;
    BIO* filter = BIO_new(BIO_f_base64());
    if (filter == nullptr) {
        return std::string();
    }
    BIO_set_flags(filter, BIO_FLAGS_BASE64_NO_NL);
    chain.bio = BIO_push(filter, mem);
    if (!write_all(chain.bio, block, byte_count) || BIO_flush(chain.bio) != 1) {
        return std::string();
    }
    char* data = nullptr;
    const long size = BIO_get_mem_data(mem, &data);
    if (size <= 0 || data == nullptr) {
        return std::string();
    }
    return std::string(data, static_cast<std::size_t>(size));
}

std::string bytes_to_hex(const unsigned char* block, std::uint64_t length)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.resize(length * 2);
    for (std::uint64_t index = 0; index < length; ++index) {
        text[2 * index] = digits[block[index] >> 4];
        text[2 * index + 1] = digits[block[index] & 0x0F];
    }
    return text;
}

std::string bytes_to_base64url(const unsigned char* block, std::uint64_t length)
{
    std::string text = bytes_to_base64(block, length);
    std::string url;
    url.reserve(text.size());
    for (char c : text) {
        if (c == '+') {
            url.push_back('-');
        } else if (c == '/') {
            url.push_back('_');
        } else if (c != '=') {
            url.push_back(c);
        }
    }
    return url;
}

zev_base_cipher::zev_base_cipher(std::uint32_t clear_encoding, std::uint32_t ciphered_encoding,
                                 std::uint32_t key_encoding)
    : clear_type(clear_encoding), ciphered_type(ciphered_encoding), key_type(key_encoding)
{
}

namespace {

// Decodes text by encoding into buffer; false for a code that is not a text encoding.
bool decode_text(std::uint32_t encoding, const std::string& text, zev_byte_buffer& buffer)
{
    switch (encoding) {
    case zev_base_cipher::raw:
        buffer = raw_to_bytes(text);
        return true;
    case zev_base_cipher::none:
        return true;
    case zev_base_cipher::base64:
        buffer = base64_to_bytes(text);
        return true;
    case zev_base_cipher::hex:
        buffer = hex_to_bytes(text);
        return true;
    case zev_base_cipher::base64url:
        buffer = base64url_to_bytes(text);
        return true;
    default:
        return false;
    }
}

bool encode_bytes(std::uint32_t encoding, const zev_byte_buffer& buffer, std::string& text)
{
    switch (encoding) {
    case zev_base_cipher::raw:
        text = bytes_to_raw(buffer.data(), buffer.length);
        return true;
    case zev_base_cipher::none:
        return true;
    case zev_base_cipher::base64:
        text = bytes_to_base64(buffer.data(), buffer.length);
        return true;
    case zev_base_cipher::hex:
        text = bytes_to_hex(buffer.data(), buffer.length);
        return true;
    case zev_base_cipher::base64url:
        text = bytes_to_base64url(buffer.data(), buffer.length);
        return true;
    default:
        return false;
    }
}

} // namespace

void zev_base_cipher::decode_key()
{
    key_bytes.release();
    if (key_type == base64url || !decode_text(key_type, key_text, key_bytes)) {
        throw zev_exception("Unsupported key type", 0);
    }
    prepare_key();
}

void zev_base_cipher::to_clear()
{
    decode_key();
    result_bytes.release();
    if (!decode_text(ciphered_type, source_text, source_bytes)) {
        throw zev_exception("Unsupported ciphered type", 0);
    }
    decipher();
    std::string text = result_text;
    if (!encode_bytes(clear_type, result_bytes, text)) {
        throw zev_exception("Unsupported clear type", 0);
    }
    result_text = std::move(text);
}

void zev_base_cipher::to_ciphered()
{
    decode_key();
    result_bytes.release();
    if (!decode_text(clear_type, source_text, source_bytes)) {
        throw zev_exception("Unsupported clear type", 0);
    }
    cipher();
    std::string text = result_text;
    if (!encode_bytes(ciphered_type, result_bytes, text)) {
        throw zev_exception("Unsupported ciphered type", 0);
    }
    result_text = std::move(text);
}

void zev_base_cipher::cipher()
{
    result_bytes = copy_of(source_bytes.data(), source_bytes.length);
}

void zev_base_cipher::decipher()
{
    result_bytes = copy_of(source_bytes.data(), source_bytes.length);
}

void zev_base_cipher::prepare_key() {}

std::string zev_convert_text(const std::string& text, std::uint32_t ciphered_encoding, bool to_ciphered)
{
    zev_base_cipher codec(zev_base_cipher::raw, ciphered_encoding, zev_base_cipher::raw);
    codec.source = text;
    if (to_ciphered) {
        codec.to_ciphered();
    } else {
        codec.to_clear();
    }
    return codec.result;
}

std::string keld_to_hex(const std::string& text)
{
    return zev_convert_text(text, zev_base_cipher::hex, true);
}

std::string keld_from_hex(const std::string& text)
{
    return zev_convert_text(text, zev_base_cipher::hex, false);
}
