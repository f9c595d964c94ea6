#pragma once
// One person or one group chat as the views see it: names, presence, avatar, draft, flags and the
// mute state. Held by std::shared_ptr and shared by the contact list, the chat lists and the call
// items. Every change a list shows is announced by `propertiesChanged` with the role numbers of
// the shared contact roles (257 DBID ... 274 isGroupAdmin); the lists answer with dataChanged.
//
// Threading: created and changed on the main thread, where the mute timer runs; no locks.
// Signals are emitted directly on the calling thread.
#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVarLengthArray>

#include <memory>
#include <utility>
#include <vector>

class QTimer;

class Contact : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int DBID READ DBID WRITE setDBID NOTIFY dbidChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString surname READ surname WRITE setSurname NOTIFY surnameChanged)
    Q_PROPERTY(QString displayName READ displayName WRITE setDisplayName NOTIFY displayNameChanged)
    Q_PROPERTY(QString avatarUID READ avatarUID NOTIFY avatarUIDChanged)
    Q_PROPERTY(QColor avatarColor READ avatarColor NOTIFY avatarColorChanged)
    Q_PROPERTY(int status READ status WRITE setStatus NOTIFY statusChanged)
    Q_PROPERTY(QString statusString READ statusString NOTIFY statusStringChanged)
    Q_PROPERTY(QString draft READ draft NOTIFY draftChanged)
    Q_PROPERTY(QString email READ email CONSTANT)
    Q_PROPERTY(QString phone READ phone CONSTANT)
    Q_PROPERTY(bool isGroup READ isGroup NOTIFY isGroupChanged)
    Q_PROPERTY(bool isEliminated READ isEliminated WRITE setEliminated NOTIFY isEliminatedChanged)
    Q_PROPERTY(bool isMuted READ isMuted NOTIFY isMutedChanged)

public:
    // Role numbers of the shared contact roles that the item announces.
    enum Role
    {
        DBIDRole = 257,
        NameRole = 258,
        SurnameRole = 259,
        StatusStringRole = 260,
        StatusRole = 261,
        DisplayNameRole = 262,
        AvatarUIDRole = 263,
        AvatarColorRole = 264,
        IsGroupRole = 266,
        EliminatedRole = 270,
        BlockedRole = 271,
        IsMutedRole = 272,
        DraftRole = 273,
        IsGroupAdminRole = 274,
    };
    // Bits of the preference-flag word.
    static constexpr int PrefGroupAdminBit = 1;
    static constexpr int PrefBlockedBit = 2;

    // A placeholder (and the QML-created item): DBID -1, empty texts, status -1.
    explicit Contact(QObject* aParent = nullptr);
    Contact(int aDBID, const QString& aName, const QString& aSurname, const QString& aUsername, int aStatus,
            bool aIsGroup, const QString& aEmail, const QString& aPhone, bool aIsEliminated, bool aArchived,
            int aPrefPf, const QString& aTimeLastActive, const QString& aTimeTouch,
            const QString& aTimeUntilMuted, QObject* aParent = nullptr);
    // The base of a chat entry built from a contact: names, flags, times, presence and avatar;
    // phone, e-mail and the admin table start empty.
    explicit Contact(const std::shared_ptr<Contact>& aOther, QObject* aParent = nullptr);
    ~Contact() override;

    int DBID() const { return mDBID; }
    QString name() const { return mName; }
    QString surname() const { return mSurname; }
    QString username() const { return mUsername; }
    QString displayName() const { return mDisplayName; }
    bool blocked() const { return mBlocked; }
    bool isGroup() const { return mIsGroup; }
    bool isEliminated() const { return mIsEliminated; }
    bool archived() const { return mArchived; }
    bool isMuted() const { return mIsMuted; }
    QString timeLastActive() const { return mTimeLastActive; }
    QString timeTouch() const { return mTimeTouch; }
    QString timeUntilMuted() const { return mTimeUntilMuted; }
    int prefPf() const { return mPrefPf; }
    int status() const { return mStatus; }
    QString statusString() const { return mStatusString; }
    QString draft() const { return mDraft; }
    // The initials of the display name, worked out when first asked for: a merge of a large
    // member list makes many contacts whose initials no view shows.
    QString avatarUID() const;
    // Changes whenever the name, surname, display name or an administrator mark changes, and
    // differs between any two contacts of the process: a sorted view caches what it compares
    // under it.
    quint64 sortStamp() const { return mSortStamp; }
    QColor avatarColor() const { return mAvatarColor; }
    QString phone() const { return mPhone; }
    QString email() const { return mEmail; }
    // The mute timer, null until a timed mute armed it.
    const QTimer* muteTimer() const { return mMuteTimer; }

    void setDBID(int aDBID);
    void setName(const QString& aName);
    void setSurname(const QString& aSurname);
    void setDisplayName(const QString& aDisplayName);
    void setStatus(int aStatus);
    // Maps the codes above 100 to code - 97 (101 to 4, 102 to 5), then as setStatus; returns
    // whether the status changed.
    bool updateStatus(int aStatus);
    void setDraft(const QString& aDraft);
    void setEliminated(bool aEliminated);
    void setIsGroup(bool aIsGroup);
    void setGroupAdmin(int aGroupDBID, bool aAdmin);
    bool isGroupAdmin(int aGroupDBID) const;
    void setTimeTouch(const QString& aTimeTouch);
    void setTimeUntilMuted(const QString& aTimeUntilMuted);
    // Recomputes the mute state from timeUntilMuted: empty is not muted, the epoch is muted
    // without end, a later moment arms the timer; always announces role 272.
    void setMuted();
    // Arms the single-shot mute timer for aMoment; false (and the mute text emptied) for an
    // invalid or past moment.
    bool startMuteTimer(const QDateTime& aMoment);
    // Copies the names, presence and avatar of aOther; false when nothing changed or aOther is
    // null.
    bool update(const std::shared_ptr<Contact>& aOther);
    bool equals(const Contact& aOther) const;

signals:
    // Declared first: every list holding the contact connects to it, and a connection costs a
    // slot for each signal up to the one connected.
    void propertiesChanged(int aDBID, QList<int> aRoles, int aGroupID = -1);
    void dbidChanged();
    void nameChanged();
    void surnameChanged();
    void displayNameChanged();
    void avatarUIDChanged();
    void avatarColorChanged();
    void statusChanged();
    void isEliminatedChanged();
    void isGroupChanged();
    void statusStringChanged();
    void draftChanged();
    void isMutedChanged();

private:
    void onMuteTimeout();

    int mDBID = -1;
    QString mName;
    QString mSurname;
    QString mUsername;
    QString mDisplayName;
    bool mBlocked = false;
    bool mIsGroup = false;
    bool mIsEliminated = false;
    bool mArchived = false;
    bool mIsMuted = false;
    QString mTimeLastActive;
    QString mTimeTouch;
    QString mTimeUntilMuted;
    int mPrefPf = 0;
    int mStatus = -1;
    QString mStatusString;
    QString mDraft;
    static quint64 nextSortStamp();
    quint64 mSortStamp = nextSortStamp();
    mutable QString mAvatarUID;
    mutable bool mAvatarUIDStale = false; // mAvatarUID is not yet that of mDisplayName
    QColor mAvatarColor;
    QString mPhone;
    QString mEmail;
    // The administrator marks by group, in group order (a contact is in few groups; the first
    // mark is held in place: a member of one group allocates nothing for it).
    QVarLengthArray<std::pair<int, bool>, 1> mGroupAdmin;
    QTimer* mMuteTimer = nullptr;
    // The moment the armed timer stands for: a mute longer than one timer interval is re-armed.
    QDateTime mMuteEnd;
};

using ContactPtr = std::shared_ptr<Contact>;
