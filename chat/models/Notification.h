#pragma once
// One in-app notification (a message, an incoming audio or video call, an outgoing call or a
// service notice) as the notification window shows it. Never changes after construction.
//
// Threading: created on the main thread and read there; no lock.
#include <QColor>
#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <memory>

class Notification : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString ID READ ID CONSTANT)
    Q_PROPERTY(int srcDBID READ srcDBID CONSTANT)
    Q_PROPERTY(int opponentDBID READ opponentDBID CONSTANT)
    Q_PROPERTY(QString srcDisplayName READ srcDisplayName CONSTANT)
    Q_PROPERTY(QString opponentDisplayName READ opponentDisplayName CONSTANT)
    Q_PROPERTY(QString bodyText READ bodyText CONSTANT)
    Q_PROPERTY(NType type READ type CONSTANT)
    Q_PROPERTY(QDateTime dateTime READ dateTime CONSTANT)
    Q_PROPERTY(QString avatarUID READ avatarUID CONSTANT)
    Q_PROPERTY(QColor avatarColor READ avatarColor CONSTANT)

public:
    // The notification manager's kinds; the proxy shows the higher kinds first.
    enum NType
    {
        MessageType = 0,
        AudioCallType = 1,
        VideoCallType = 2,
        OutgoingCallType = 3,
        ServiceType = 4,
    };
    Q_ENUM(NType)

    // Empty texts, invalid moment and colour; the DBIDs -1 and the message kind until the caller
    // fills a real one.
    explicit Notification(QObject* aParent = nullptr);
    Notification(const QString& aID, int aSrcDBID, int aOpponentDBID, bool aIsGroup,
                 const QString& aOpponentDisplayName, const QString& aSrcDisplayName,
                 const QString& aBodyText, NType aType, const QDateTime& aDateTime,
                 QObject* aParent = nullptr);
    ~Notification() override = default;

    QString ID() const { return mID; }
    int srcDBID() const { return mSrcDBID; }
    int opponentDBID() const { return mOpponentDBID; }
    bool isGroup() const { return mIsGroup; }
    QString srcDisplayName() const { return mSrcDisplayName; }
    QString opponentDisplayName() const { return mOpponentDisplayName; }
    QString bodyText() const { return mBodyText; }
    NType type() const { return mType; }
    QDateTime dateTime() const { return mDateTime; }
    QString avatarUID() const { return mAvatarUID; }
    QColor avatarColor() const { return mAvatarColor; }

private:
    QString mID;
    int mSrcDBID = -1;
    int mOpponentDBID = -1;
    bool mIsGroup = false;
    QString mSrcDisplayName;
    QString mOpponentDisplayName;
    QString mBodyText;
    NType mType = MessageType;
    QDateTime mDateTime;
    QString mAvatarUID;
    QColor mAvatarColor;
};

using NotificationPtr = std::shared_ptr<Notification>;
Q_DECLARE_METATYPE(std::shared_ptr<Notification>)
