#pragma once
// The context object "settingsBench" of the views' QML tests: the files the settings views touch
// (the settings store and the autostart entry, read as bytes), the engine's root-context flags,
// and the views' test server's side of the settings frame: the device-session report it pushes
// and the presence requests it received and the session a sign-out closes.
//
// Threading: GUI thread only, like the views.
#include <QObject>
#include <QString>
#include <QVariantList>

class QQmlEngine;

namespace keldserver {
class KeldServer;
}

class SettingsBench : public QObject
{
    Q_OBJECT

public:
    explicit SettingsBench(QQmlEngine* aEngine, QObject* aParent = nullptr)
        : QObject(aParent), mEngine(aEngine)
    {
    }

    void setServer(keldserver::KeldServer* aServer) { mServer = aServer; }

    // The settings store's file, and its bytes in hexadecimal ("missing" when there is none).
    Q_INVOKABLE QString settingsFile() const;
    Q_INVOKABLE QString settingsFileBytes() const;
    // The program's start-with-the-session entry, and its bytes in hexadecimal ("missing" when
    // there is none).
    Q_INVOKABLE QString autostartEntryFile() const;
    Q_INVOKABLE QString autostartEntryBytes() const;

    // Sets the root-context flag AI_FUNCTIONALITIES, as the engine set-up does.
    Q_INVOKABLE void setAiFunctionalities(bool aEnabled);

    // The test server tells the signed-in client, on the session it last heard from, that the
    // account is signed in on this device and on aOthers other ones; false without a server or a
    // session.
    Q_INVOKABLE bool serverReportsSessions(int aOthers);
    // The presence values of the status changes the test server received, in order.
    Q_INVOKABLE QVariantList serverStatusRequests() const;
    // Whether the client's session that the test server last heard from still has an open
    // connection (a sign-out closes it).
    Q_INVOKABLE bool serverSessionOpen() const;

private:
    QQmlEngine* mEngine;
    keldserver::KeldServer* mServer = nullptr;
};
