#pragma once
// The text that tells the conference application which conference to join and as whom: fields
// joined by ":", each with its blanks and colons turned into markers first, then scrambled. It
// carries the sign-in token when one is stored, so it is never logged, and kept only through the
// secure storage.
//
// Threading: none of its own; pure functions.
#include <QString>
#include <QStringList>

#include <string>

struct ConferenceStringFields
{
    int role = 1;
    QString user;
    QString conference;
    // Empty: the deployment's invitation PIN takes its place.
    QString pin;
    QString server;
    bool video = false;
    int commMode = 0;
    // Empty: neither the token nor the device id is in the string.
    std::string token;
    QString deviceId;
};

// The fields in order, each escaped (UTF-8 bytes as Latin-1 text, so the markers' bytes stay as
// they are); 11 fields, 13 with a token.
QStringList conferenceStringFields(const ConferenceStringFields& aFields, const QString& aInvitationPin);
// The fields joined by ":", as bytes.
std::string conferenceString(const ConferenceStringFields& aFields, const QString& aInvitationPin);
// The same, scrambled: what the host hands the conference application.
QString scrambledConferenceString(const ConferenceStringFields& aFields, const QString& aInvitationPin);
