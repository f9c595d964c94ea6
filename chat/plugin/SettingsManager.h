#pragma once
// The plug-in's persistent user settings: appearance, call and notification preferences, the
// connection method, start with the session, the main window's geometry and the sign-in data the
// application state keeps between runs. The store is the process's default QSettings (the
// application's organisation and application names, user scope); every access opens a
// QSettings object of its own, so no object lives from one call to the next.
//
// Threading: the manager lives on the main thread and its setters run there (QML and the
// managers). getInstance is safe from any thread. The cached fields have no lock; the generic
// accessors, getDeviceId and the store itself may be used from worker threads.
#include "managers/ShellServices.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <utility>

class QQuickWindow;
class QWindow;

class SettingsManager : public QObject, public SettingsManagerInterface
{
    Q_OBJECT
    Q_PROPERTY(QString theme READ theme WRITE setTheme NOTIFY themeChanged)
    Q_PROPERTY(int textSize READ textSize WRITE setTextSize NOTIFY textSizeChanged)
    Q_PROPERTY(int callsTimeout READ callsTimeout WRITE setCallsTimeout NOTIFY callsTimeoutChanged)
    Q_PROPERTY(
        bool autoAnswerCalls READ autoAnswerCalls WRITE setAutoAnswerCalls NOTIFY autoAnswerCallsChanged)
    Q_PROPERTY(QString msgNotifSound READ msgNotifSound WRITE setMsgNotifSound NOTIFY msgNotifSoundChanged)
    Q_PROPERTY(
        QString callNotifSound READ callNotifSound WRITE setCallNotifSound NOTIFY callNotifSoundChanged)
    Q_PROPERTY(QString commMode READ commMode WRITE setCommMode NOTIFY commModeChanged)
    Q_PROPERTY(bool autoStartup READ autoStartup WRITE setAutoStartup NOTIFY autoStartupChanged)
    Q_PROPERTY(QString logLevel READ logLevel WRITE setLogLevel NOTIFY logLevelChanged)
    Q_PROPERTY(bool passiveRole READ passiveRole WRITE setPassiveRole NOTIFY passiveRoleChanged)
    Q_PROPERTY(QString server READ server WRITE setServer NOTIFY serverChanged)

public:
    // The fixed connection values the sign-in hands to the engine.
    static constexpr int defaultTcpPort = 8014;
    static constexpr int defaultTunnelPort = 443;
    static constexpr int defaultTlsPort = 9014;

    // The views and the managers use the singleton; a manager of its own is for tests.
    explicit SettingsManager(QObject* parent = nullptr);
    ~SettingsManager() override = default;

    static SettingsManager* getInstance();

    QString theme();
    void setTheme(const QString& aTheme);
    int textSize();
    void setTextSize(int aSize);
    int callsTimeout();
    void setCallsTimeout(int aTimeout);
    bool autoAnswerCalls();
    void setAutoAnswerCalls(bool aAutoAnswer);
    QString msgNotifSound();
    void setMsgNotifSound(const QString& aSound);
    QString callNotifSound();
    void setCallNotifSound(const QString& aSound);
    QString commMode();
    void setCommMode(const QString& aCommMode);
    bool autoStartup();
    void setAutoStartup(bool aAutoStartup);
    QString logLevel() const;
    void setLogLevel(const QString& aLogLevel);
    bool passiveRole();
    void setPassiveRole(bool aPassiveRole);
    QString server();
    void setServer(const QString& aServer);

    // Keys without a property: straight to the store, nothing cached, nothing emitted.
    bool getBool(const QString& aKey, const QString& aGroup, bool aDefault = false);
    int getInt(const QString& aKey, const QString& aGroup);
    QString getString(const QString& aKey, const QString& aGroup);
    void setBool(const QString& aKey, bool aValue, const QString& aGroup);
    void setInt(const QString& aKey, int aValue, const QString& aGroup);
    void setString(const QString& aKey, const QString& aValue, const QString& aGroup);

    // Stores the window's position and size (the host's SaveWindow event).
    void saveWindowGeometry(QWindow* aWindow);
    // Makes the start-with-the-session entry match the setting (once at start-up).
    void applyAutoStartup();

    QString getDeviceId() override;
    bool isEncryptionEnabled() override;
    int logLevelValue() const;
    int commModeValue();

    int tcpPort() const { return mTcpPort; }
    int tunnelPort() const { return mTunnelPort; }
    int tlsPort() const { return mTlsPort; }
    bool useProxy() const { return false; }

    int stage();
    void setStage(int aStage);
    bool isCleanupDone();
    void setCleanupDone(bool aDone);

    // The title bar's caption and caption text colours for a theme, as the window manager takes
    // them (red in the lowest byte).
    static std::pair<std::uint32_t, std::uint32_t> titleBarColors(const QString& aTheme);

    Q_INVOKABLE void restoreWindowGeometry(QQuickWindow* aWindow);
    Q_INVOKABLE int restoreChatListGeometry();
    Q_INVOKABLE void saveChatListGeometry(int aWidth);
    Q_INVOKABLE void setWindowCustomTitleBarColor(QQuickWindow* aWindow);
    // Empties the store, but for the chat database's key, the device id and the migration marks.
    Q_INVOKABLE void clearSettings();
    // The map service's page of a position message ("Advanced/mapServiceUrl" with the query key
    // "q" = latitude,longitude); empty, with a log line, when the service is not set or not a web
    // address, or when the two texts are not numbers in range (they come from a peer).
    Q_INVOKABLE QString positionLink(const QString& aLatitude, const QString& aLongitude) const;

signals:
    void themeChanged();
    void textSizeChanged();
    void callsTimeoutChanged(int aTimeout);
    void autoAnswerCallsChanged(bool aAutoAnswer);
    void msgNotifSoundChanged(QString aSound);
    void callNotifSoundChanged(QString aSound);
    void commModeChanged(QString aCommMode);
    void autoStartupChanged(bool aAutoStartup);
    void logLevelChanged(QString aLogLevel);
    void passiveRoleChanged();
    void serverChanged();

private:
    void writeAutoStartupEntry(bool aEnabled);
    void readConnectionPorts();

    QString mTheme;
    int mTextSize = 0;
    int mCallsTimeout = -1;
    int mAutoAnswer = -1;
    QString mMsgSound;
    QString mCallSound;
    QString mCommMode;
    int mEncryption = -1;
    QString mLogLevelName;
    int mLogLevelValue = 0;

    int mTcpPort = defaultTcpPort;
    int mTunnelPort = defaultTunnelPort;
    int mTlsPort = defaultTlsPort;
};
