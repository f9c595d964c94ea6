/*
 * Holds a contact's fields and keeps the derived ones in step: display name, initials, status text
 * and muted mark. A typical setter returns early on an equal value, stores the new one, and then
 * emits propertiesChanged with the contact's id and the affected roles, which list models such as
 * CallList turn into row updates. update merges another contact and gathers its roles into one
 * such signal. A mute runs from its end text through setMuted and startMuteTimer to onMuteTimeout,
 * which lifts it.
 */
#include "models/Contact.h"

#include "models/ZevUtility.h"

#include <QTimer>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <limits>

namespace {

const QString kNoName = QStringLiteral("[NO_NAME]");

// QString::simplified, keeping the text itself (shared, not copied) when it is simple already:
// single spaces between words and none at either end, as names mostly come.
QString simplifiedText(const QString& aText)
{
    // One pass decides. "Ann Lee" comes back as it is, while a second space in a row, a space at
    // either end or other white space such as a tab hands the text to simplified().
    const QChar* chars = aText.constData();
    const qsizetype size = aText.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = chars[i];
        if (c == u' ') {
            if (i == 0 || i == size - 1 || chars[i - 1] == u' ')
                return aText.simplified();
        } else if (c.isSpace()) {
            return aText.simplified();
        }
    }
    return aText;
}

} // namespace

Contact::Contact(QObject* aParent)
    : QObject(aParent), mStatusString(ZevUtility::stringForStatus(-1)),
      mAvatarColor(ZevUtility::getAvatarColor(-1))
{
}

Contact::Contact(int aDBID, const QString& aName, const QString& aSurname, const QString& aUsername,
                 int aStatus, bool aIsGroup, const QString& aEmail, const QString& aPhone, bool aIsEliminated,
                 bool aArchived, int aPrefPf, const QString& aTimeLastActive, const QString& aTimeTouch,
                 const QString& aTimeUntilMuted, QObject* aParent)
    : QObject(aParent), mDBID(aDBID), mName(simplifiedText(aName)), mSurname(simplifiedText(aSurname)),
      mUsername(aUsername), mIsGroup(aIsGroup), mIsEliminated(aIsEliminated), mArchived(aArchived),
      mTimeLastActive(aTimeLastActive), mTimeTouch(aTimeTouch), mTimeUntilMuted(aTimeUntilMuted),
      mPrefPf(aPrefPf), mStatus(aStatus), mPhone(aPhone), mEmail(aEmail)
{
    // "name surname" without the space when either is empty (both are simplified: no space at
    // their ends); a name alone is shared, not copied.
    if (mSurname.isEmpty())
        mDisplayName = mName;
    else if (mName.isEmpty())
        mDisplayName = mSurname;
    else
        mDisplayName = mName + QLatin1Char(' ') + mSurname;
    if (mDisplayName.isEmpty())
        mDisplayName = kNoName;
    // The initials are not computed here; the first call of avatarUID does it, so contacts that
    // are never drawn do not pay for it.
    mAvatarUIDStale = true;
    mStatusString = ZevUtility::stringForStatus(mStatus);
    mAvatarColor = ZevUtility::getAvatarColor(mDBID);
    // The blocked mark is part of the stored preference word; writing the contact back puts the
    // mark into that bit again, so it has to start from it.
    mBlocked = (mPrefPf & PrefBlockedBit) != 0;
    // Derives the muted mark from the end text and starts the timer if the end lies ahead. Text
    // that is already past is cleared again.
    if (!mTimeUntilMuted.isEmpty())
        setMuted();
}

// Copies the data but not the running state: the muted mark is worked out again with a timer of
// this object's own, and the group admin marks and the sort stamp are not taken over. A null
// source leaves the default values.
Contact::Contact(const std::shared_ptr<Contact>& aOther, QObject* aParent) : QObject(aParent)
{
    if (!aOther)
        return;
    mDBID = aOther->mDBID;
    mName = aOther->mName;
    mSurname = aOther->mSurname;
    mUsername = aOther->mUsername;
    mDisplayName = aOther->mDisplayName;
    mIsGroup = aOther->mIsGroup;
    mIsEliminated = aOther->mIsEliminated;
    mArchived = aOther->mArchived;
    mTimeLastActive = aOther->mTimeLastActive;
    mTimeTouch = aOther->mTimeTouch;
    mTimeUntilMuted = aOther->mTimeUntilMuted;
    mPrefPf = aOther->mPrefPf;
    mStatus = aOther->mStatus;
    mStatusString = aOther->mStatusString;
    mDraft = aOther->mDraft;
    mAvatarUID = aOther->mAvatarUID;
    mAvatarUIDStale = aOther->mAvatarUIDStale;
    mAvatarColor = aOther->mAvatarColor;
    mBlocked = (mPrefPf & PrefBlockedBit) != 0;
    if (!mTimeUntilMuted.isEmpty())
        setMuted();
}

Contact::~Contact() = default;

quint64 Contact::nextSortStamp()
{
    // One counter for the whole process, so a later stamp is always larger than an earlier one,
    // whichever contact took it. The first stamp given out is 1.
    static std::atomic<quint64> last{0};
    return ++last;
}

QString Contact::avatarUID() const
{
    // Fills the cache on first read after a name change. Whoever changes mDisplayName must set the
    // stale flag or bring matching initials along, or old ones remain.
    if (mAvatarUIDStale) {
        mAvatarUID = ZevUtility::getInitials(mDisplayName);
        mAvatarUIDStale = false;
    }
    return mAvatarUID;
}

void Contact::setDBID(int aDBID)
{
    if (mDBID == aDBID)
        return;
    mDBID = aDBID;
    emit dbidChanged();
}

void Contact::setName(const QString& aName)
{
    if (mName == aName)
        return;
    mName = aName;
    mSortStamp = nextSortStamp();
    // Handlers of this signal see the new name but still the old display name, which is replaced
    // in the next step.
    emit nameChanged();
    setDisplayName(mName + QLatin1Char(' ') + mSurname);
    emit propertiesChanged(mDBID, {NameRole, DisplayNameRole});
}

void Contact::setSurname(const QString& aSurname)
{
    if (mSurname == aSurname)
        return;
    mSurname = aSurname;
    mSortStamp = nextSortStamp();
    emit surnameChanged();
    setDisplayName(mName + QLatin1Char(' ') + mSurname);
}

void Contact::setDisplayName(const QString& aDisplayName)
{
    if (mDisplayName == aDisplayName)
        return;
    mDisplayName = aDisplayName;
    // Set before the signals, so a handler reading avatarUID gets initials of the new name.
    mAvatarUIDStale = true;
    mSortStamp = nextSortStamp();
    emit displayNameChanged();
    emit avatarUIDChanged();
    emit propertiesChanged(mDBID, {AvatarUIDRole, DisplayNameRole});
}

void Contact::setStatus(int aStatus)
{
    if (mStatus == aStatus)
        return;
    mStatus = aStatus;
    // The text is derived from the number and has to be renewed before the signals go out.
    mStatusString = ZevUtility::stringForStatus(mStatus);
    emit statusChanged();
    emit statusStringChanged();
    static const QList<int> roles{StatusRole, StatusStringRole};
    emit propertiesChanged(mDBID, roles);
}

bool Contact::updateStatus(int aStatus)
{
    // Values above 100 are shifted down by 97, so 101 becomes 4 and 103 becomes 6; 100 and below
    // pass unchanged.
    const int status = aStatus > 100 ? aStatus - 97 : aStatus;
    // Compared before setStatus, which overwrites mStatus.
    const bool changed = status != mStatus;
    setStatus(status);
    return changed;
}

void Contact::setDraft(const QString& aDraft)
{
    if (mDraft == aDraft)
        return;
    mDraft = aDraft;
    emit propertiesChanged(mDBID, {DraftRole});
}

void Contact::setEliminated(bool aEliminated)
{
    if (mIsEliminated == aEliminated)
        return;
    mIsEliminated = aEliminated;
    emit isEliminatedChanged();
    static const QList<int> roles{EliminatedRole};
    emit propertiesChanged(mDBID, roles);
}

void Contact::setIsGroup(bool aIsGroup)
{
    if (mIsGroup == aIsGroup)
        return;
    mIsGroup = aIsGroup;
    emit isGroupChanged();
    emit propertiesChanged(mDBID, {IsGroupRole});
}

void Contact::setGroupAdmin(int aGroupDBID, bool aAdmin)
{
    const auto byGroup = [](const std::pair<int, bool>& aMark, int aGroup) { return aMark.first < aGroup; };
    // The marks are kept sorted by group id, at most one per group, which both this search and the
    // one in isGroupAdmin rely on. With marks for groups 3 and 9, a mark for 5 is inserted in
    // front of 9.
    auto it = std::lower_bound(mGroupAdmin.begin(), mGroupAdmin.end(), aGroupDBID, byGroup);
    if (it != mGroupAdmin.end() && it->first == aGroupDBID) {
        if (it->second == aAdmin)
            return;
        it->second = aAdmin;
    } else {
        // A group without a mark gets one even when aAdmin is false, and that first mark is
        // announced as well.
        mGroupAdmin.insert(it, {aGroupDBID, aAdmin});
    }
    mSortStamp = nextSortStamp();
    // Shared, not made for each emission: a merge marks every member of a large group.
    static const QList<int> roles{IsGroupAdminRole};
    // Unlike the other signals here, this one names the group, because the mark holds for that
    // group only.
    emit propertiesChanged(mDBID, roles, aGroupDBID);
}

bool Contact::isGroupAdmin(int aGroupDBID) const
{
    const auto byGroup = [](const std::pair<int, bool>& aMark, int aGroup) { return aMark.first < aGroup; };
    const auto it = std::lower_bound(mGroupAdmin.begin(), mGroupAdmin.end(), aGroupDBID, byGroup);
    // lower_bound may stop at the next larger group, so the id is checked; a group without a mark
    // counts as not admin.
    return it != mGroupAdmin.end() && it->first == aGroupDBID && it->second;
}

void Contact::setTimeTouch(const QString& aTimeTouch)
{
    mTimeTouch = aTimeTouch;
}

void Contact::setTimeUntilMuted(const QString& aTimeUntilMuted)
{
    spdlog::debug("Contact::setTimeUntilMuted");
    mTimeUntilMuted = aTimeUntilMuted;
    setMuted();
}

void Contact::setMuted()
{
    spdlog::debug("Contact::setMuted");
    // A timer left from an earlier mute would otherwise end the new one too early.
    if (mMuteTimer && mMuteTimer->isActive())
        mMuteTimer->stop();
    if (mTimeUntilMuted.isEmpty()) {
        mIsMuted = false;
    } else {
        const QDateTime moment = ZevUtility::readUtc(mTimeUntilMuted);
        // A moment exactly at the epoch means muted with no end, so no timer is started. The
        // validity check keeps unreadable text from being taken for it.
        if (moment.isValid() && moment.toSecsSinceEpoch() == 0)
            mIsMuted = true;
        else
            mIsMuted = startMuteTimer(moment);
    }
    // Sent on every call, even if the muted mark kept its value.
    emit propertiesChanged(mDBID, {IsMutedRole});
}

bool Contact::startMuteTimer(const QDateTime& aMoment)
{
    spdlog::debug("Contact::startMuteTimer | {}", mDBID);
    if (!aMoment.isValid()) {
        mTimeUntilMuted.clear();
        return false;
    }
    const qint64 remaining = QDateTime::currentDateTimeUtc().msecsTo(aMoment);
    // An end already reached is no mute: the text is cleared so that it agrees with the false
    // result.
    if (remaining <= 0) {
        mTimeUntilMuted.clear();
        return false;
    }
    // One timer per contact, created at the first need and reused. It is connected only here, so
    // restarting never adds a second connection.
    if (!mMuteTimer) {
        mMuteTimer = new QTimer(this);
        mMuteTimer->setSingleShot(true);
        connect(mMuteTimer, &QTimer::timeout, this, &Contact::onMuteTimeout);
    } else {
        mMuteTimer->stop();
    }
    // Remembers the true end, since the interval below may cover only part of the way. A mute of
    // 60 days is 5184000000 ms: two full steps of 2147483647 ms and a third of 889032706 ms.
    mMuteEnd = aMoment;
    // The timer's interval is a 32-bit count of ms (about 24.8 days); a longer mute runs in steps.
    mMuteTimer->setInterval(static_cast<int>(std::min<qint64>(remaining, std::numeric_limits<int>::max())));
    mMuteTimer->start();
    return true;
}

void Contact::onMuteTimeout()
{
    // The step ran out but the mute did not: start the next step, with the muted mark untouched
    // and nothing announced.
    if (mMuteEnd.isValid() && QDateTime::currentDateTimeUtc().msecsTo(mMuteEnd) > 0) {
        startMuteTimer(mMuteEnd);
        return;
    }
    spdlog::debug("Contact::timeoutUnMuteContactChat");
    mIsMuted = false;
    mTimeUntilMuted.clear();
    mMuteEnd = QDateTime();
    emit propertiesChanged(mDBID, {IsMutedRole});
}

bool Contact::update(const std::shared_ptr<Contact>& aOther)
{
    if (!aOther)
        return false;
    // Collects the changed roles so that the views get one propertiesChanged for the whole merge.
    // Group flag, draft, mute and archive state are not merged.
    QList<int> roles;
    if (mDBID != aOther->mDBID) {
        mDBID = aOther->mDBID;
        roles.append(DBIDRole);
    }
    if (mName != aOther->mName) {
        mName = aOther->mName;
        roles.append(NameRole);
    }
    if (mSurname != aOther->mSurname) {
        mSurname = aOther->mSurname;
        roles.append(SurnameRole);
    }
    // No role stands for the username; a change in it alone leaves the result false.
    mUsername = aOther->mUsername;
    // The initials follow from the display name: only another name can give other ones.
    if (mDisplayName != aOther->mDisplayName) {
        // Has to run before the display name is replaced, because avatarUID may still compute the
        // old initials from it.
        const bool otherInitials = avatarUID() != aOther->avatarUID();
        mDisplayName = aOther->mDisplayName;
        mAvatarUID = aOther->mAvatarUID;
        // Cached text and stale flag travel as a pair, so the initials keep matching the name just
        // copied.
        mAvatarUIDStale = aOther->mAvatarUIDStale;
        roles.append(DisplayNameRole);
        if (otherInitials)
            roles.append(AvatarUIDRole);
    }
    if (mAvatarColor != aOther->mAvatarColor) {
        mAvatarColor = aOther->mAvatarColor;
        roles.append(AvatarColorRole);
    }
    if (mStatus != aOther->mStatus) {
        mStatus = aOther->mStatus;
        mStatusString = ZevUtility::stringForStatus(mStatus);
        roles.append(StatusRole);
        roles.append(StatusStringRole);
        emit statusChanged();
        emit statusStringChanged();
    }
    if (mIsEliminated != aOther->mIsEliminated) {
        mIsEliminated = aOther->mIsEliminated;
        roles.append(EliminatedRole);
        emit isEliminatedChanged();
    }
    if (roles.isEmpty())
        return false;
    // The stamp is renewed before the signal, so listeners already find the new one. The signal
    // carries the id after the merge, not the former one.
    mSortStamp = nextSortStamp();
    emit propertiesChanged(mDBID, roles);
    return true;
}

bool Contact::equals(const Contact& aOther) const
{
    // Compares names, username, group flag and eliminated flag only; contacts with different ids
    // or statuses can still be equal here.
    return mName == aOther.mName && mSurname == aOther.mSurname && mUsername == aOther.mUsername &&
           mIsGroup == aOther.mIsGroup && mIsEliminated == aOther.mIsEliminated;
}
