#pragma once
// The context object "settingsBench" of the views' QML tests: the files the settings views touch
// (the settings store and the autostart entry, read as bytes), the engine's root-context flags,
// and the views' test server's side of the settings frame: the device-session report it pushes
// and the presence requests it received and the session a sign-out closes.
//
// Threading: GUI thread only, like the views.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

class QQmlEngine;

namespace keldserver {
class KeldServer;
}

class RecordingUpdater;

class SettingsBench : public QObject
{
    Q_OBJECT

public:
    explicit SettingsBench(QQmlEngine* aEngine, QObject* aParent = nullptr)
        : QObject(aParent), mEngine(aEngine)
    {
    }

    void setServer(keldserver::KeldServer* aServer) { mServer = aServer; }
    // Where the update client the state manager made is kept (null when the run records none).
    void setUpdater(RecordingUpdater* const* aUpdater) { mUpdater = aUpdater; }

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
    // The same report naming the other devices: each entry a map of "device", "os" and "ip";
    // this device's own session reports the system aOwnOs.
    Q_INVOKABLE bool serverReportsDevices(const QVariantList& aOthers,
                                          const QString& aOwnOs = QStringLiteral("Linux"));
    // The device ids of the end-session requests the test server received, in order.
    Q_INVOKABLE QStringList serverEndSessionRequests() const;
    // The test server's answer that aDevice's session has ended.
    Q_INVOKABLE bool serverEndsSession(const QString& aDevice);

    // The update checks asked for since the start, as their update stages, oldest first; empty
    // unless the run records its updates (VIEW_RECORD_UPDATES=1).
    Q_INVOKABLE QVariantList updateChecks() const;
    // The recording update client's side of the update road: an announcement of the service, the
    // progress of the running download, a failed request (check or download), and the download
    // aIndex (oldest first) ended, its file as the client left it; false when the run records no
    // updates (or there is no such download).
    Q_INVOKABLE bool serviceAnnounces(const QString& aUrl, const QString& aVersion, const QString& aCreatedAt,
                                      const QString& aNotes);
    Q_INVOKABLE bool downloadProgresses(qlonglong aSent, qlonglong aTotal);
    Q_INVOKABLE bool requestFails(const QString& aError);
    Q_INVOKABLE bool downloadEnds(int aIndex);
    // The URLs of the downloads asked for since the start, oldest first.
    Q_INVOKABLE QStringList packageDownloads() const;

    // Whether the protected store holds aValue under aKey, exactly; whether it holds anything.
    Q_INVOKABLE bool protectedSecretIs(const QString& aKey, const QString& aValue) const;
    Q_INVOKABLE bool hasProtectedSecret(const QString& aKey) const;

    // The presence values of the status changes the test server received, in order.
    Q_INVOKABLE QVariantList serverStatusRequests() const;
    // Whether the client's session that the test server last heard from still has an open
    // connection (a sign-out closes it).
    Q_INVOKABLE bool serverSessionOpen() const;

private:
    QQmlEngine* mEngine;
    keldserver::KeldServer* mServer = nullptr;
    RecordingUpdater* const* mUpdater = nullptr;
};
