// The conference string against texts written by hand from its field table: the blank and colon
// markers as bytes, the invitation PIN for an empty one, with and without a stored token.
#include "plugin/ConferenceString.h"

#include "keldcodec/password_mechanism.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ConferenceString, FieldsEscapedAndJoinedWithTheInvitationPinForAnEmptyOne)
{
    ConferenceStringFields fields;
    fields.role = 2;
    fields.user = QStringLiteral("ann.lee");
    fields.conference = QStringLiteral("Room 7:a");
    fields.server = QStringLiteral("keld.example");
    fields.video = true;
    fields.commMode = 1;
    const std::string withoutToken =
        "2:ann.lee::Room__$\xA3\xA3$__7__$++$__a:pinq:1:keld.example:8010:9010:0:1";
    EXPECT_EQ(conferenceString(fields, QStringLiteral("pinq")), withoutToken);
    EXPECT_EQ(conferenceStringFields(fields, QStringLiteral("pinq")).size(), 11);

    fields.pin = QStringLiteral("own pin");
    fields.video = false;
    fields.commMode = 0;
    fields.token = "t0k:en";
    fields.deviceId = QStringLiteral("device 9");
    const std::string withToken =
        "2:ann.lee::Room__$\xA3\xA3$__7__$++$__a:own__$\xA3\xA3$__pin:1:keld.example:8010:"
        "9010:1:0:t0k__$++$__en:device__$\xA3\xA3$__9";
    EXPECT_EQ(conferenceString(fields, QStringLiteral("pinq")), withToken);
    EXPECT_EQ(conferenceStringFields(fields, QStringLiteral("pinq")).size(), 13);

    // A name in UTF-8 keeps its bytes.
    fields.conference = QStringLiteral("Zoë");
    EXPECT_NE(conferenceString(fields, QString()).find("::Zo\xC3\xAB:"), std::string::npos);
}

TEST(ConferenceString, TheScrambledTextUnscramblesToTheString)
{
    ConferenceStringFields fields;
    fields.user = QStringLiteral("me");
    fields.conference = QStringLiteral("room-8");
    fields.server = QStringLiteral("keld.example");
    const QString scrambled = scrambledConferenceString(fields, QStringLiteral("pinq"));
    const std::string plain = conferenceString(fields, QStringLiteral("pinq"));
    EXPECT_EQ(scrambled.size(), 2 * qsizetype(plain.size()));
    EXPECT_FALSE(scrambled.contains(QStringLiteral("room-8")));
    EXPECT_EQ(UnscrambleString(scrambled.toStdString()), plain);
}

} // namespace
