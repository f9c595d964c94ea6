/*
 * Holds one session's values as given and turns its three moments into display text whenever they
 * are asked for.
 */
#include "storage/Replica.h"

namespace {

QString shownMoment(const QDateTime& aMoment)
{
    // Converted at each call, so the text follows the current time zone: 0 seconds UTC reads 01:00
    // in a zone one hour ahead. An invalid moment gives an empty string.
    return aMoment.toLocalTime().toString(QStringLiteral("dd MMM yyyy hh:mm"));
}

} // namespace

Replica::Replica(int aUserID, QString aDeviceID, QDateTime aExpire, int aClientType, QString aOsType,
                 QString aLastIP, QString aPacketVersion, QDateTime aFirstLogin, QDateTime aLastLogin,
                 int aFlag, QObject* aParent)
    : QObject(aParent), mUserID(aUserID), mDeviceID(std::move(aDeviceID)), mExpire(std::move(aExpire)),
      mClientType(aClientType), mOsType(std::move(aOsType)), mLastIP(std::move(aLastIP)),
      mPacketVersion(std::move(aPacketVersion)), mFirstLogin(std::move(aFirstLogin)),
      mLastLogin(std::move(aLastLogin)), mFlag(aFlag)
{
}

QString Replica::expire() const
{
    return shownMoment(mExpire);
}

QString Replica::firstLogin() const
{
    return shownMoment(mFirstLogin);
}

QString Replica::lastLogin() const
{
    return shownMoment(mLastLogin);
}
