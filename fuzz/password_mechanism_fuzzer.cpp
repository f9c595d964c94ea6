// Texts from the server read by the password mechanism: Base64 and hexadecimal texts, scrambled
// values and enciphered blocks. Every decoder is lenient and must never crash; where an encoder
// exists, its output must decode back to the input.
#include "keldcodec/password_mechanism.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    PasswordMechanism::Initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);

    (void)Base64Decode(input);
    (void)HexToBytes(input);
    (void)UnscrambleString(input);
    (void)PasswordMechanism::Decrypt(input);

    if (Base64Decode(Base64Encode(input)) != input)
        __builtin_trap();
    if (HexToBytes(BytesToHex(input)) != input)
        __builtin_trap();
    if (UnscrambleString(ScrambleString(input)) != input)
        __builtin_trap();
    if (PasswordMechanism::Decrypt(PasswordMechanism::EncryptToHex(input)) != input)
        __builtin_trap();

    // A key of its own, taken from the input's first bytes.
    const std::string key = input.substr(0, input.size() / 4);
    std::string enciphered;
    std::string deciphered;
    PasswordMechanism::EncryptWithKey(key, input, enciphered);
    PasswordMechanism::DecryptWithKey(key, enciphered, deciphered);
    if (deciphered != input || enciphered.size() != input.size())
        __builtin_trap();
    return 0;
}
