#include "plugin/ConferenceString.h"

#include "base/KeldHelpers.h"
#include "keldcodec/password_mechanism.h"

namespace {

// The conference application's fixed ports and flag.
constexpr char kFlagField[] = "1";
constexpr char kFirstPort[] = "8010";
constexpr char kSecondPort[] = "9010";

QString escaped(const std::string& aText)
{
    return QString::fromLatin1(escapeConferenceText(aText));
}

QString escaped(const QString& aText)
{
    return escaped(aText.toUtf8().toStdString());
}

} // namespace

QStringList conferenceStringFields(const ConferenceStringFields& aFields, const QString& aInvitationPin)
{
    QStringList fields;
    fields << escaped(QString::number(aFields.role)) << escaped(aFields.user) << escaped(QString())
           << escaped(aFields.conference) << escaped(aFields.pin.isEmpty() ? aInvitationPin : aFields.pin)
           << escaped(QString::fromLatin1(kFlagField)) << escaped(aFields.server)
           << escaped(QString::fromLatin1(kFirstPort)) << escaped(QString::fromLatin1(kSecondPort))
           << escaped(QString::fromLatin1(aFields.video ? "0" : "1"))
           << escaped(QString::number(aFields.commMode));
    if (!aFields.token.empty())
        fields << escaped(aFields.token) << escaped(aFields.deviceId);
    return fields;
}

std::string conferenceString(const ConferenceStringFields& aFields, const QString& aInvitationPin)
{
    return conferenceStringFields(aFields, aInvitationPin).join(QLatin1Char(':')).toLatin1().toStdString();
}

QString scrambledConferenceString(const ConferenceStringFields& aFields, const QString& aInvitationPin)
{
    return QString::fromStdString(ScrambleString(conferenceString(aFields, aInvitationPin)));
}
