// Every operation of the password mechanism and of the value codecs that takes an input and an
// output by reference gives the same result when both are one object as when the input is a
// separate copy. Run under AddressSanitizer, this also shows that no call reads the input's
// buffer after the output has moved it. The mechanism is set up in this process of its own.
#include "keldcodec/message_parameter.h"
#include "keldcodec/message_serializer.h"
#include "keldcodec/password_mechanism.h"
#include "keldcodec/replace_all.h"

#include "codec_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

namespace {

using mp = message_parameter;

// One operation, called with its output bound to the same object as one of its inputs, or to
// a separate string that holds the same text beforehand.
struct InPlaceCase
{
    const char* name;
    std::function<void(const std::string& aInput, std::string& aOutput)> run;
};

std::string RandomBytes(std::size_t aLength, std::uint32_t aSeed)
{
    std::mt19937 random(aSeed);
    std::string bytes(aLength, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

class InPlace : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The built-in secrets only, whatever the developer's environment holds.
        unsetenv("TALVORO_KELD_SECRETS_FILE");
        setenv("XDG_CONFIG_HOME", "/nonexistent/talvoro-in-place-test", 1);
        PasswordMechanism::Initialise();
    }
};

TEST_F(InPlace, OutputThatIsAlsoAnInputGivesTheSameAsASeparateOutput)
{
    message_serializer record = make_record_serializer(2);
    new mp(record, mp::mptString, 0, "A", "a$b");
    new mp(record, mp::mptInt, 1, "B", 7);

    const InPlaceCase cases[] = {
        {"EncryptWithKey data",
         [](const std::string& in, std::string& out) { PasswordMechanism::EncryptWithKey("key", in, out); }},
        {"DecryptWithKey data",
         [](const std::string& in, std::string& out) { PasswordMechanism::DecryptWithKey("key", in, out); }},
        {"EncryptWithKey key",
         [](const std::string& in, std::string& out) {
             PasswordMechanism::EncryptWithKey(in, "some clear text", out);
         }},
        {"DecryptWithKey key",
         [](const std::string& in, std::string& out) {
             PasswordMechanism::DecryptWithKey(in, "some enciphered text", out);
         }},
        {"EncryptToBase64 clear text",
         [](const std::string& in, std::string& out) { PasswordMechanism::EncryptToBase64("key", in, out); }},
        {"EncryptToBase64 key",
         [](const std::string& in, std::string& out) {
             PasswordMechanism::EncryptToBase64(in, "some clear text", out);
         }},
        {"SHA1Digest into the text",
         [](const std::string& in, std::string& out) {
             if (out.size() >= 20)
                 SHA1Digest(in, reinterpret_cast<std::uint8_t*>(out.data()));
         }},
        {"replace_all of a piece of the text",
         [](const std::string& in, std::string& out) {
             // The text's second and third bytes replaced by its first four.
             replace_all(out, in.data() + 1, 2, in.data(), 4);
         }},
        {"encode with the text as separator",
         [&record](const std::string& in, std::string& out) { record.encode(out, in, false); }},
    };
    // Short texts stay inside the string object itself; 8209 and 10000 bytes cross a piece of
    // the cipher.
    const std::size_t lengths[] = {5, 20, 33, 8192 + 17, 10000};

    for (const InPlaceCase& c : cases) {
        for (const std::size_t length : lengths) {
            const std::string input = RandomBytes(length, static_cast<std::uint32_t>(length));

            std::string separateInput = input;
            std::string separateOutput = input;
            c.run(separateInput, separateOutput);

            std::string same = input;
            c.run(same, same);
            // Compared without printing: some rows hold cipher output.
            EXPECT_TRUE(same == separateOutput) << c.name << ", " << length << " bytes";
            EXPECT_TRUE(separateInput == input) << c.name << " changed its input";
        }
    }
}

} // namespace
