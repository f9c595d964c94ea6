#pragma once
// One device session of the signed-in account: a device on which the account is or was signed
// in. Read-only after construction; made by the sessions repository from a cache row and by the
// sessions manager from the server's list.
//
// Threading: created and read on the main thread; held by std::shared_ptr.
#include <QDateTime>
#include <QObject>
#include <QString>

#include <memory>

class Replica : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int userID READ userID CONSTANT)
    Q_PROPERTY(QString deviceID READ deviceID CONSTANT)
    Q_PROPERTY(QString expire READ expire CONSTANT)
    Q_PROPERTY(int clientType READ clientType CONSTANT)
    Q_PROPERTY(QString osType READ osType CONSTANT)
    Q_PROPERTY(QString lastIP READ lastIP CONSTANT)
    Q_PROPERTY(QString packetVersion READ packetVersion CONSTANT)
    Q_PROPERTY(QString firstLogin READ firstLogin CONSTANT)
    Q_PROPERTY(QString lastLogin READ lastLogin CONSTANT)
    Q_PROPERTY(int flag READ flag CONSTANT)

public:
    Replica(int aUserID, QString aDeviceID, QDateTime aExpire, int aClientType, QString aOsType,
            QString aLastIP, QString aPacketVersion, QDateTime aFirstLogin, QDateTime aLastLogin, int aFlag,
            QObject* aParent = nullptr);

    int userID() const { return mUserID; }
    QString deviceID() const { return mDeviceID; }
    QDateTime expireDateTime() const { return mExpire; }
    int clientType() const { return mClientType; }
    QString osType() const { return mOsType; }
    QString lastIP() const { return mLastIP; }
    QString packetVersion() const { return mPacketVersion; }
    QDateTime firstLoginDateTime() const { return mFirstLogin; }
    QDateTime lastLoginDateTime() const { return mLastLogin; }
    int flag() const { return mFlag; }

    // The three moments as the sessions screen shows them: local time, "dd MMM yyyy hh:mm".
    QString expire() const;
    QString firstLogin() const;
    QString lastLogin() const;

private:
    int mUserID;
    QString mDeviceID;
    QDateTime mExpire;
    int mClientType;
    QString mOsType;
    QString mLastIP;
    QString mPacketVersion;
    QDateTime mFirstLogin;
    QDateTime mLastLogin;
    int mFlag;
};
