/*
 * Fills a notification once at construction; the avatar's initials and colour are derived here
 * from the opponent, not passed in.
 */
#include "models/Notification.h"

#include "models/ZevUtility.h"

Notification::Notification(QObject* aParent) : QObject(aParent) {}

// The opponent's display name comes before the source's, the reverse of the two DBIDs; both are
// QString, so swapped arguments would still compile.
Notification::Notification(const QString& aID, int aSrcDBID, int aOpponentDBID, bool aIsGroup,
                           const QString& aOpponentDisplayName, const QString& aSrcDisplayName,
                           const QString& aBodyText, NType aType, const QDateTime& aDateTime,
                           QObject* aParent)
    : QObject(aParent), mID(aID), mSrcDBID(aSrcDBID), mOpponentDBID(aOpponentDBID), mIsGroup(aIsGroup),
      mSrcDisplayName(aSrcDisplayName), mOpponentDisplayName(aOpponentDisplayName), mBodyText(aBodyText),
      mType(aType), mDateTime(aDateTime), mAvatarUID(ZevUtility::getInitials(aOpponentDisplayName)),
      mAvatarColor(ZevUtility::getAvatarColor(aOpponentDBID))
{
}
