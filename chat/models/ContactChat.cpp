/*
 * Stores the summary of a chat's last message on top of the contact's own data and tells listeners
 * which roles changed. The raw delivery bits and the displayed mark are kept as a pair: code that
 * changes the bits derives the mark again through updateFlag. The moment and its display text are
 * likewise set together, in setLastMessageMoment. setLastMessageInfo takes over a new message in
 * one step, setLastFlag and setLastAltTag later refine it, and clearLastMessage leaves the role
 * announcement to its caller.
 */
#include "models/ContactChat.h"

#include "models/ZevUtility.h"

ContactChat::ContactChat(int aDBID, const QString& aName, const QString& aSurname, const QString& aUsername,
                         const QString& aSenderName, const QString& aLastTag, const QString& aLastAltTag,
                         int aStatus, bool aIsGroup, const QString& aEmail, const QString& aPhone,
                         bool aIsEliminated, bool aArchived, int aPrefPf, const QString& aTimeLastActive,
                         const QString& aTimeTouch, const QString& aTimeUntilMuted, const QString& aDraft,
                         const QString& aLastMessage, int aUnread, const QString& aLastDateTime,
                         int aFlagBits, bool aPersonal, int aKind, int /*aSenderDBID*/, QObject* aParent)
    : Contact(aDBID, aName, aSurname, aUsername, aStatus, aIsGroup, aEmail, aPhone, aIsEliminated, aArchived,
              aPrefPf, aTimeLastActive, aTimeTouch, aTimeUntilMuted, aParent),
      mLastMessage(aLastMessage), mLastTag(aLastTag), mLastAltTag(aLastAltTag), mSenderName(aSenderName),
      mUnread(aUnread), mKind(aKind), mFlagBits(aFlagBits), mFlag(updateFlag(aFlagBits)), mPersonal(aPersonal)
{
    setDraft(aDraft);
    setLastMessageTime(aLastDateTime);
}

// The row starts without a message: zero bits give mark 5 and the unread count stays 0.
ContactChat::ContactChat(const std::shared_ptr<Contact>& aContact, QObject* aParent)
    : Contact(aContact, aParent), mFlag(updateFlag(0))
{
}

int ContactChat::updateFlag(int aBits)
{
    // The strongest state wins, so read is tested before delivered and delivered before sent. Bits
    // 13 (8+4+1) give 0, bits 3 give 3, and bits 9 give 4, because 8 counts only together with 2
    // or 4.
    if (aBits & 4)
        return (aBits & 8) ? 0 : 1;
    if (aBits & 2)
        return (aBits & 8) ? 2 : 3;
    return (aBits & 1) ? 4 : 5;
}

void ContactChat::setLastMessage(const QString& aLastMessage)
{
    if (mLastMessage == aLastMessage)
        return;
    mLastMessage = aLastMessage;
    emit propertiesChanged(DBID(), {LastMessageRole});
    emit lastMessageChanged();
}

void ContactChat::setUnread(int aUnread)
{
    if (mUnread == aUnread)
        return;
    mUnread = aUnread;
    emit propertiesChanged(DBID(), {UnreadRole});
}

void ContactChat::setLastMessageDeleted(bool aDeleted)
{
    if (mLastMessageDeleted == aDeleted)
        return;
    mLastMessageDeleted = aDeleted;
    emit propertiesChanged(DBID(), {LastMessageDeletedRole});
    emit lastMessageDeletedChanged();
}

void ContactChat::setLastAltTag(const QString& aLastAltTag)
{
    mLastAltTag = aLastAltTag;
}

void ContactChat::setLastFlag(int aFlagBits, bool aClearUnread)
{
    QList<int> roles;
    // Bits only accumulate here: with 3 stored, a report of 4 gives 7 and the mark goes from 3 to
    // 1. A report of 1 leaves the stored 3 as it is, yet the role is still announced.
    if (aFlagBits != mFlagBits) {
        mFlagBits |= aFlagBits;
        mFlag = updateFlag(mFlagBits);
        roles.append(FlagRole);
        emit lastFlagChanged();
    }
    if (aClearUnread) {
        mUnread = 0;
        roles.append(UnreadRole);
        emit lastUnreadChanged();
    }
    emit propertiesChanged(DBID(), roles);
}

void ContactChat::setLastMessageInfo(const QString& aSenderName, const QString& aLastMessage,
                                     const QString& aDateTime, const QString& aTag, bool aResetUnread,
                                     int aFlagBits, bool aPersonal, int aKind)
{
    // The signals of single properties fire midway, so a slot connected directly to one can still
    // see old values in the later fields; propertiesChanged follows once all fields are set.
    QList<int> roles;
    const int unread = aResetUnread ? 0 : mUnread + 1;
    if (unread != mUnread) {
        mUnread = unread;
        roles.append(UnreadRole);
        emit lastUnreadChanged();
    }
    if (aFlagBits != mFlagBits) {
        mFlagBits = aFlagBits;
        mFlag = updateFlag(mFlagBits);
        roles.append(FlagRole);
        emit lastFlagChanged();
    }
    if (aKind != mKind) {
        mKind = aKind;
        roles.append(KindRole);
    }
    if (aLastMessage != mLastMessage) {
        mLastMessage = aLastMessage;
        roles.append(LastMessageRole);
        emit lastMessageChanged();
    }
    if (aPersonal != mPersonal) {
        mPersonal = aPersonal;
        roles.append(PersonalRole);
    }
    if (aSenderName != mSenderName) {
        mSenderName = aSenderName;
        roles.append(SenderNameRole);
        emit lastSenderNameChanged();
    }
    // The tag has no role to announce; it serves to match later delivery reports to this message.
    if (aTag != mLastTag)
        mLastTag = aTag;
    if (mLastMessageDeleted) {
        mLastMessageDeleted = false;
        roles.append(LastMessageDeletedRole);
        emit lastMessageDeletedChanged();
    }
    // QDateTime compares instants, so a UTC moment equals the stored local one when both mean the
    // same time.
    if (const QDateTime moment = ZevUtility::readUtc(aDateTime); moment != mLastDateTime) {
        setLastMessageMoment(moment);
        roles.append(DateRole);
        roles.append(TimeRole);
    }
    emit propertiesChanged(DBID(), roles);
}

void ContactChat::clearLastMessage()
{
    mLastTag.clear();
    mSenderName.clear();
    mLastMessage.clear();
    mFlagBits = 0;
    mUnread = 0;
    mPersonal = false;
    mFlag = updateFlag(mFlagBits);
    emit lastFlagChanged();
    emit lastUnreadChanged();
    emit lastMessageChanged();
    emit lastSenderNameChanged();
}

void ContactChat::setLastMessageTime(const QString& aDateTime)
{
    setLastMessageMoment(ZevUtility::readUtc(aDateTime));
}

void ContactChat::setLastMessageMoment(const QDateTime& aMoment)
{
    mLastDateTime = aMoment.isValid() ? aMoment.toLocalTime() : QDateTime();
    if (!mLastDateTime.isValid()) {
        mTime.clear();
        return;
    }
    // daysTo counts calendar dates, not spans of 24 hours: from 23:59 yesterday to 00:01 today is
    // 1, so the date is shown.
    if (mLastDateTime.daysTo(QDateTime::currentDateTime()) != 0)
        mTime = ZevUtility::getShortDate(mLastDateTime);
    else
        mTime = ZevUtility::getTime(mLastDateTime);
}
