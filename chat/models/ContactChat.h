#pragma once
// One row of the chats list: a contact plus the summary of the chat's last message (text,
// sender, moment, delivery mark, unread count). Changes are announced by `propertiesChanged`
// with the chat list's roles (275 lastMessage ... 284 lastMessageDeleted).
//
// Threading: as Contact, main thread only.
#include "models/Contact.h"

class ContactChat : public Contact
{
    Q_OBJECT
    Q_PROPERTY(QString lastMessage READ lastMessage NOTIFY lastMessageChanged)
    Q_PROPERTY(int unread READ unread NOTIFY lastUnreadChanged)
    Q_PROPERTY(QString time READ time NOTIFY lastMessageChanged)
    Q_PROPERTY(bool personal READ personal NOTIFY lastMessageChanged)
    Q_PROPERTY(int flag READ flag NOTIFY lastFlagChanged)
    Q_PROPERTY(QString senderName READ senderName NOTIFY lastSenderNameChanged)
    Q_PROPERTY(int kind READ kind CONSTANT)

public:
    enum ChatRole
    {
        LastMessageRole = 275,
        UnreadRole = 276,
        DateRole = 277,
        TimeRole = 278,
        FlagRole = 279,
        PersonalRole = 280,
        KindRole = 282,
        SenderNameRole = 283,
        LastMessageDeletedRole = 284,
    };

    ContactChat(int aDBID, const QString& aName, const QString& aSurname, const QString& aUsername,
                const QString& aSenderName, const QString& aLastTag, const QString& aLastAltTag, int aStatus,
                bool aIsGroup, const QString& aEmail, const QString& aPhone, bool aIsEliminated,
                bool aArchived, int aPrefPf, const QString& aTimeLastActive, const QString& aTimeTouch,
                const QString& aTimeUntilMuted, const QString& aDraft, const QString& aLastMessage,
                int aUnread, const QString& aLastDateTime, int aFlagBits, bool aPersonal, int aKind,
                int aSenderDBID, QObject* aParent = nullptr);
    explicit ContactChat(const std::shared_ptr<Contact>& aContact, QObject* aParent = nullptr);

    // The displayed delivery mark of the delivery bits (1 sent, 2 delivered, 4 read, 8
    // downloaded): 0 read and downloaded, 1 read, 2 downloaded, 3 delivered, 4 sent, 5 waiting.
    static int updateFlag(int aBits);

    QString lastMessage() const { return mLastMessage; }
    int unread() const { return mUnread; }
    QString time() const { return mTime; }
    QDateTime lastDateTime() const { return mLastDateTime; }
    bool personal() const { return mPersonal; }
    int flag() const { return mFlag; }
    int flagBits() const { return mFlagBits; }
    QString senderName() const { return mSenderName; }
    int kind() const { return mKind; }
    QString lastTag() const { return mLastTag; }
    QString lastAltTag() const { return mLastAltTag; }
    bool lastMessageDeleted() const { return mLastMessageDeleted; }

    void setLastMessage(const QString& aLastMessage);
    void setUnread(int aUnread);
    void setLastMessageDeleted(bool aDeleted);
    void setLastAltTag(const QString& aLastAltTag);
    // ORs the bits into the delivery bits; with aClearUnread the unread count becomes 0.
    void setLastFlag(int aFlagBits, bool aClearUnread);
    // Replaces the whole last-message summary; the delivery bits are replaced, not combined.
    void setLastMessageInfo(const QString& aSenderName, const QString& aLastMessage, const QString& aDateTime,
                            const QString& aTag, bool aResetUnread, int aFlagBits, bool aPersonal, int aKind);
    void clearLastMessage();
    // Sets the moment (read as UTC when the text has no zone, kept in local time) and its text:
    // "HH:mm" today, else "dd MMM"; empty for an invalid moment.
    void setLastMessageTime(const QString& aDateTime);

signals:
    void lastMessageChanged();
    void lastMessageDeletedChanged();
    void lastUnreadChanged();
    void lastFlagChanged();
    void lastSenderNameChanged();

private:
    // setLastMessageTime for the moment read already (UTC).
    void setLastMessageMoment(const QDateTime& aMoment);
    QString mLastMessage;
    QDateTime mLastDateTime;
    QString mTime;
    QString mLastTag;
    QString mLastAltTag;
    QString mSenderName;
    int mUnread = 0;
    int mKind = 0;
    int mFlagBits = 0;
    int mFlag = 5;
    bool mPersonal = false;
    bool mLastMessageDeleted = false;
};

using ContactChatPtr = std::shared_ptr<ContactChat>;
