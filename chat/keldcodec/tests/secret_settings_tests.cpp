// The secrets file's contents as the settings unit reads them; the file's location, ownership
// and mode are shown through the mechanism's set-up (password_setup_tests.cpp).
//
// Values are compared with EXPECT_TRUE(a == b) so that a failure never prints them.
#include "keldcodec/secret_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SecretSettings, ValuesAreTakenByteForByteAndUnnamedOnesStayUnset)
{
    keld_secret_settings settings;
    // The path serves to name the file in messages; the text to parse is passed in directly.
    ASSERT_TRUE(parse_keld_secret_settings("/p",
                                           "# comment\n"
                                           "   \n"
                                           "\t# indented comment\n"
                                           "mechanism_key=a=b \r\n"
                                           " legacy_database_key \t= spaced \n"
                                           "attachment_key=00ff\n"
                                           "invitation_pin=abcd\n"
                                           "transport_key_passphrase=",
                                           settings));
    EXPECT_TRUE(settings.problem.empty());
    // The first "=" splits the line, so the second belongs to the value. The blank before the line
    // end stays and the carriage return goes.
    EXPECT_TRUE(settings.mechanism_key == "a=b ");
    // Blanks and tabs around the name are dropped, those around the value are kept.
    EXPECT_TRUE(settings.legacy_database_key == " spaced ");
    // The last line has nothing after "=" and no newline; it is accepted and gives an empty value.
    EXPECT_TRUE(settings.transport_key_passphrase == "");
    EXPECT_TRUE(settings.attachment_key == "00ff");
    EXPECT_TRUE(settings.invitation_pin == "abcd");

    keld_secret_settings nothing;
    // Empty content is no fault: parsing succeeds and sets nothing.
    ASSERT_TRUE(parse_keld_secret_settings("/p", "", nothing));
    EXPECT_FALSE(nothing.mechanism_key || nothing.transport_key_passphrase || nothing.legacy_database_key ||
                 nothing.attachment_key || nothing.invitation_pin);
}

TEST(SecretSettings, AFaultyLineIsNamedByPathAndNumberAndNoValueIsKept)
{
    struct Case
    {
        const char* content;
        const char* problem;
    };
    const Case cases[] = {
        {"mechanism_key=s3cr3t\nnot a setting\n", "secrets file /etc/x: line 2 is not name=value"},
        {"mechanism_key=s3cr3t\r\n\r\nmechanism_kye=s3cr3t\n",
         "secrets file /etc/x: line 3 has an unknown name"},
        {"legacy_database_key=s3cr3t\nlegacy_database_key=s3cr3t\n",
         "secrets file /etc/x: line 2 repeats a name"},
        {"=s3cr3t", "secrets file /etc/x: line 1 has an unknown name"},
        {"attachment_key=00\nattachment_key=00\n", "secrets file /etc/x: line 2 repeats a name"},
        {"invitation_pin=abcd\ninvitation_pin=abcd\n", "secrets file /etc/x: line 2 repeats a name"},
    };
    for (const Case& c : cases) {
        // Fresh settings for each case, so that no value or problem carries over from the one
        // before.
        keld_secret_settings settings;
        EXPECT_FALSE(parse_keld_secret_settings("/etc/x", c.content, settings));
        EXPECT_EQ(settings.problem, c.problem);
        // Values from good lines before the fault must be gone too, so a caller can't go on with
        // half a file.
        EXPECT_FALSE(settings.mechanism_key || settings.legacy_database_key || settings.attachment_key ||
                     settings.invitation_pin)
            << c.problem;
    }
}

} // namespace
